#pragma once
// The Rig Framework for one fuzz input: started once with the program's
// allocator and its log switched off, initialised afresh per input so that
// ids and shared values never pile up across inputs.
#include <cstdint>
#include <string>
#include <vector>

#include "rig2d/app/app_allocator.h"
#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_rmd.h"
#include "tests/rig2d/rig_models.h"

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

// Writer-made model M2 ("ParamAngle", "ParamBend") for the input to act on.
class WriterModel {
 public:
  WriterModel() {
    static const rigtest::Bytes bytes = rigtest::M2();
    rmd_ = rig2d::RigRmd::Create(bytes.data(), bytes.size(), true);
    if (rmd_) model_ = rmd_->CreateModel();
  }
  ~WriterModel() {
    if (rmd_) rmd_->DeleteModel(model_);
    rig2d::RigRmd::Delete(rmd_);
  }
  WriterModel(const WriterModel&) = delete;
  WriterModel& operator=(const WriterModel&) = delete;
  rig2d::RigModel* get() const { return model_; }

 private:
  rig2d::RigRmd* rmd_ = nullptr;
  rig2d::RigModel* model_ = nullptr;
};

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace fuzz_rig
