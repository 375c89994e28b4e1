#pragma once
// Model-layer tests: the framework at level 0 with its log captured, the
// program log captured, a temporary folder for writer-made models, and the
// manager emptied afterwards (its models deleted through the queue).
//
// The logic folder "logic": model M1 (ParamX moves "Quad"), groups
//   "idle"  three motions of 0.5 s (ParamX to 0.2, 0.4, 0.6)
//   "q"     two motions of 0.5 s (ParamX to -0.2, -0.4)
//   "solo"  one motion of 0.5 s with a fade-in of 0.5 in the settings
// and the expressions "e0" (layer 0) and "e2" (PartsNo 2).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rig2d/app/app_model.h"
#include "rig2d/framework/rig_model.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/rig2d/rig_models.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tools/common/rig_folder.h"

namespace rigtest {

inline rigfolder::MotionDocument ParamXMotion(double to, double duration = 0.5) {
  rigfolder::MotionDocument m;
  m.duration = duration;
  m.fade_in = 0.1;
  m.fade_out = 0.1;
  m.curves.push_back({"Parameter", "ParamX", {0, 0, 0, duration, to}, {}, {}});
  return m;
}

inline rigfolder::ModelFolder LogicFolder() {
  rigfolder::ModelFolder f;
  f.name = "logic";
  f.rmd = M1();
  f.settings.rmd = "logic.rmd3";
  std::vector<rigfolder::MotionEntry> idle(3), q(2), solo(1);
  for (int i = 0; i < 3; ++i) {
    const std::string file = "motions/idle" + std::to_string(i) + ".json";
    idle[static_cast<std::size_t>(i)].file = file;
    f.motions[file] = ParamXMotion(0.2 * (i + 1));
  }
  for (int i = 0; i < 2; ++i) {
    const std::string file = "motions/q" + std::to_string(i) + ".json";
    q[static_cast<std::size_t>(i)].file = file;
    f.motions[file] = ParamXMotion(-0.2 * (i + 1));
  }
  solo[0].file = "motions/solo.json";
  solo[0].fade_in = 0.5;
  f.motions["motions/solo.json"] = ParamXMotion(0.9);
  f.settings.motions = {{"idle", idle}, {"q", q}, {"solo", solo}};
  rigfolder::ExpressionDocument e;
  e.parameters = {{"ParamX", 0.1, "Add"}};
  f.expressions["e0.exp.json"] = e;
  f.expressions["e2.exp.json"] = e;
  f.settings.expressions = {{"e0", "e0.exp.json", std::nullopt, {}}, {"e2", "e2.exp.json", 2, {}}};
  f.settings.hit_areas = {{"Quad", "Body", 0, 0, 1, 1}};
  return f;
}

class RigAppTest : public ::testing::Test {
 protected:
  void SetUp() override { rig2d::CreateR2DFrameTime(); }
  void TearDown() override {
    rig2d::AppRig2DManager* manager = rig2d::AppRig2DManager::GetInstance();
    manager->ReleaseAllModels();
    manager->StepDeletionQueue();
    manager->StepDeletionQueue();
    rig2d::ReleaseR2DFrameTime();
  }
  // Writes the folder under <temp>/<sub> and answers its settings path.
  std::string Write(const rigfolder::ModelFolder& folder, const std::string& sub = "m") {
    const std::filesystem::path dir = temp.path() / sub;
    EXPECT_TRUE(rigfolder::WriteModelFolder(dir.string(), folder));
    return (dir / (folder.name + ".rig.json")).string();
  }
  // A model loaded from the path (owned by the manager), or null.
  rig2d::AppModel* Load(const std::string& path) {
    auto* model = new rig2d::AppModel();
    if (model->LoadAssets(path.c_str())) return model;
    delete model;
    return nullptr;
  }
  static float Param(rig2d::AppModel* m, const char* id) {
    return m->GetModel()->GetParameterValue(rig2d::GetRigId(id));
  }

  FrameworkScope framework{0};
  testsupport::LogCapture log;
  testsupport::TempDir temp;
};

}  // namespace rigtest
