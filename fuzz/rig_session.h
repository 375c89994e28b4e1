#pragma once
// The Rig Framework for one fuzz input: started once with the program's
// allocator and its log switched off, initialised afresh per input so that
// ids and shared values never pile up across inputs.
#include <cstdint>
#include <string>
#include <vector>

#include "rig2d/app/app_allocator.h"
#include "rig2d/framework/rig_framework.h"

namespace fuzz_rig {

class Session {
 public:
  Session() {
    static rig2d::AppAllocator allocator;
    static rig2d::RigStartUpOptions options{nullptr, rig2d::RigLogLevel_Off};
    if (!rig2d::RigFramework::IsStarted()) rig2d::RigFramework::StartUp(&allocator, &options);
    rig2d::RigFramework::Initialize();
  }
  ~Session() { rig2d::RigFramework::Dispose(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace fuzz_rig
