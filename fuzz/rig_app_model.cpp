// Fuzz target of model loading: the input is the settings document of a
// folder of writer-made files (the demo character's); the model is loaded
// with AppModel::LoadAssets, started on its first motion group, given its
// first expression and updated a few frames, then released through the
// manager's queue.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/rig_session.h"
#include "rig2d/app/app_model.h"
#include "tools/common/rig_demo_character.h"
#include "tools/common/tool_files.h"

namespace fuzz_rig_app_model {

// The demo character's files in a folder of our own, written once and
// removed at exit.
class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/varune-fuzz-rig-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made || !rigdemo::WriteDemoCharacter(made)) std::abort();
    folder_ = made;
  }
  ~Workspace() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

void Run(const std::string& path) {
  rig2d::CreateR2DFrameTime();
  rig2d::AppRig2DManager* manager = rig2d::AppRig2DManager::GetInstance();
  auto* model = new rig2d::AppModel();
  if (model->LoadAssets(path.c_str())) {
    rig2d::ModelSettingJsonEx* settings = model->GetSettings();
    const char* group = settings->GetMotionGroupCount() > 0 ? settings->GetMotionGroupName(0) : "idle";
    model->StartNamedMotion(group, 2);
    if (settings->GetExpressionCount() > 0) model->SetExpression(settings->GetExpressionName(0));
    model->StartNamedMotion(group, 1);
    for (int i = 0; i < 4; ++i) manager->OnUpdate(0.25);
    model->SetLipValue(0.5f);
    model->StartRandomMotion(group, 3);
    manager->OnUpdate(0.5);
    model->HitTestArea("Head", 0.0f, 0.0f);
    manager->ReleaseAllModels();
    manager->StepDeletionQueue();
    manager->StepDeletionQueue();
  } else {
    delete model;
  }
  rig2d::ReleaseR2DFrameTime();
}

}  // namespace fuzz_rig_app_model

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;
  static const fuzz_rig_app_model::Workspace workspace;
  const std::string path = workspace.folder() + "/fuzz.rig.json";
  if (!toolfiles::WriteAll(path, data, size)) return 0;
  fuzz_rig::Session session;
  fuzz_rig_app_model::Run(path);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  rigfolder::ModelFolder demo = rigdemo::DemoCharacter();
  rigfolder::ModelSettings odd = demo.settings;
  odd.expressions[0].parts_no = -1;
  odd.expressions[1].parts_no = 100000;
  odd.motions[0].second[0].jump_index = 0;
  odd.motions[0].second[1].end_delay = -1;
  odd.motions[0].second[2].lip = {{"ParamMouthOpenY", "ParamA", "ParamB"}, {0.5}, {0.1}};
  rigfolder::ModelSettings missing = demo.settings;
  missing.physics = "none.json";
  missing.pose = "../none.json";
  missing.textures = {"missing.png"};
  rigfolder::ModelSettings no_rmd = demo.settings;
  no_rmd.rmd.clear();
  return {fuzz_rig::Bytes(demo.settings.Write()), fuzz_rig::Bytes(odd.Write()), fuzz_rig::Bytes(missing.Write()),
          fuzz_rig::Bytes(no_rmd.Write())};
}
