#pragma once
// The Rig Framework for a tool's run: started and initialised unless the
// caller (a test) has done so, and put back as it was afterwards.
#include "rig2d/app/app_allocator.h"
#include "rig2d/framework/rig_framework.h"

namespace rigtools {

class FrameworkUse {
 public:
  explicit FrameworkUse(rig2d::RigLogFunction log = nullptr, int level = rig2d::RigLogLevel_Off) {
    static rig2d::AppAllocator allocator;
    static rig2d::RigStartUpOptions options;
    options.LogFunction = log;
    options.LoggingLevel = level;
    if (!rig2d::RigFramework::IsStarted()) {
      rig2d::RigFramework::StartUp(&allocator, &options);
      started_ = true;
    }
    if (!rig2d::RigFramework::IsInitialized()) {
      rig2d::RigFramework::Initialize();
      initialized_ = true;
    }
  }
  ~FrameworkUse() {
    if (initialized_) rig2d::RigFramework::Dispose();
    if (started_) rig2d::RigFramework::ResetForTesting();
  }
  FrameworkUse(const FrameworkUse&) = delete;
  FrameworkUse& operator=(const FrameworkUse&) = delete;

 private:
  bool started_ = false, initialized_ = false;
};

}  // namespace rigtools
