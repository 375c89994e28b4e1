#pragma once
// The Rig Framework started for one test: the program's allocator, a log
// function that captures every line, and the logging level of the test's
// choice (0 lets everything through).
#include <string>

#include "rig2d/app/app_allocator.h"
#include "rig2d/core/rig_core.h"
#include "rig2d/framework/rig_framework.h"

namespace rigtest {

inline std::string& FrameworkLogText() {
  static std::string text;
  return text;
}
inline void CaptureFrameworkLog(const char* message) { FrameworkLogText() += message; }

class FrameworkScope {
 public:
  explicit FrameworkScope(int level = 0, bool initialize = true) : previous_(rigGetLogHandler()) {
    rig2d::RigFramework::ResetForTesting();
    options_.LogFunction = &CaptureFrameworkLog;
    options_.LoggingLevel = level;
    rig2d::RigFramework::StartUp(&allocator_, &options_);
    if (initialize) rig2d::RigFramework::Initialize();
    FrameworkLogText().clear();
  }
  ~FrameworkScope() {
    rig2d::RigFramework::ResetForTesting();
    rigSetLogHandler(previous_);
  }
  FrameworkScope(const FrameworkScope&) = delete;
  FrameworkScope& operator=(const FrameworkScope&) = delete;

  const std::string& log() const { return FrameworkLogText(); }
  void clear() { FrameworkLogText().clear(); }
  rig2d::RigStartUpOptions& options() { return options_; }

 private:
  rigLogFunction previous_;
  rig2d::AppAllocator allocator_;
  rig2d::RigStartUpOptions options_;
};

}  // namespace rigtest
