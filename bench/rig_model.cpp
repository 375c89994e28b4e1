// One frame of the demo character: AppModel::Update (motions, expression
// layers, blink, breath, face direction, physics, lip sync, pose and the
// Core update with its deformers), beside the Core update alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "rig2d/app/app_allocator.h"
#include "rig2d/app/app_model.h"
#include "rig2d/framework/rig_model.h"
#include "tools/common/rig_demo_character.h"

namespace {

// The demo character loaded from a temporary folder, playing "idle" with an
// expression on each of its two layers and the face following a target.
class DemoModel {
 public:
  DemoModel() {
    static rig2d::AppAllocator allocator;
    static rig2d::RigStartUpOptions options{nullptr, rig2d::RigLogLevel_Off};
    rig2d::RigFramework::StartUp(&allocator, &options);
    rig2d::RigFramework::Initialize();
    char pattern[] = "/tmp/varune-bench-rig-XXXXXX";
    if (mkdtemp(pattern)) folder_ = pattern;
    rigdemo::WriteDemoCharacter(folder_);
    rig2d::CreateR2DFrameTime();
    model_ = new rig2d::AppModel();
    if (!model_->LoadAssets((folder_ + "/" + rigdemo::kName + ".rig.json").c_str())) {
      delete model_;
      model_ = nullptr;
      return;
    }
    model_->StartNamedMotion("idle", 2);
    model_->SetExpression("smile");
    model_->SetExpression("wink");
    model_->SetDragTarget(0.5f, 0.2f);
    model_->SetLipValue(0.5f);
  }
  ~DemoModel() {
    rig2d::AppRig2DManager* manager = rig2d::AppRig2DManager::GetInstance();
    manager->ReleaseAllModels();
    manager->StepDeletionQueue();
    manager->StepDeletionQueue();
    rig2d::ReleaseR2DFrameTime();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    rig2d::RigFramework::Dispose();
  }
  rig2d::AppModel* get() const { return model_; }

 private:
  std::string folder_;
  rig2d::AppModel* model_ = nullptr;
};

void BM_AppModelUpdate(benchmark::State& state) {
  DemoModel demo;
  if (!demo.get()) {
    state.SkipWithError("the demo character did not load");
    return;
  }
  for (auto _ : state) demo.get()->Update(1.0 / 60.0);
}
BENCHMARK(BM_AppModelUpdate)->Unit(benchmark::kMicrosecond);

void BM_CoreUpdateAlone(benchmark::State& state) {
  DemoModel demo;
  if (!demo.get()) {
    state.SkipWithError("the demo character did not load");
    return;
  }
  rigModel* core = demo.get()->GetModel()->GetModel();
  float* values = rigGetParameterValues(core);
  const int count = rigGetParameterCount(core);
  float phase = 0.0f;
  for (auto _ : state) {
    // Parameters change every frame, as they do under the motions.
    phase += 0.01f;
    for (int i = 0; i < count; ++i) values[i] = 0.5f * static_cast<float>(i % 3 == 0) * phase;
    rigUpdateModel(core);
    rigResetDrawableDynamicFlags(core);
  }
}
BENCHMARK(BM_CoreUpdateAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
