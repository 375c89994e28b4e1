/*
 * Plays the first motion of a group on a model without drawing and writes the parameter values and
 * part opacities of each frame as text. Run reads the arguments and keeps the framework up while
 * Trace works. Trace finds the settings file, loads what it names and steps the model by a fixed
 * 1/60 s. Motion, expression, physics and pose act in that order on the same model, so moving a
 * step changes the trace. The model file is required; a motion, expression, physics or pose that
 * isn't there is left out.
 */
#include "tools/common/rigtrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "rig2d/app/app_allocator.h"
#include "rig2d/framework/model_setting.h"
#include "rig2d/framework/rig_expression.h"
#include "rig2d/framework/rig_motion_queue.h"
#include "rig2d/framework/rig_physics.h"
#include "rig2d/framework/rig_pose.h"
#include "rig2d/framework/rig_rmd.h"
#include "tools/common/rig_framework_use.h"
#include "tools/common/tool_files.h"

namespace rigtrace {

namespace detail_rigtrace {

constexpr float kFrameSeconds = 1.0f / 60.0f;

const std::uint8_t* Data(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

void Append(std::string* out, const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  *out += text;
}

int Trace(const std::string& folder, const std::string& group, int frames, std::string* out) {
  namespace fs = std::filesystem;
  std::vector<fs::path> settings_files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The suffix has 9 characters; a file called just ".rig.json" is passed over.
    if (name.size() > 9 && name.compare(name.size() - 9, 9, ".rig.json") == 0) settings_files.push_back(entry.path());
  }
  // A folder that can't be opened gives an empty listing and ends here as well.
  if (settings_files.empty()) {
    *out = "rigtrace: no *.rig.json in " + folder + "\n";
    return 1;
  }
  // The order of a directory listing is unspecified; sorting makes the choice of the first file
  // repeatable.
  std::sort(settings_files.begin(), settings_files.end());
  const auto read = [&](const std::string& name, std::string* bytes) {
    // An empty name counts as unreadable, which is how files the settings don't name are skipped.
    return !name.empty() && toolfiles::ReadAll((fs::path(folder) / name).string(), bytes);
  };
  std::string bytes;
  if (!toolfiles::ReadAll(settings_files[0].string(), &bytes)) {
    *out = "rigtrace: cannot read " + settings_files[0].string() + "\n";
    return 1;
  }
  rig2d::ModelSettingJsonEx settings(Data(bytes), bytes.size());
  // The model's bytes get a string of their own, because `bytes` is overwritten by each read
  // below.
  std::string rmd_bytes;
  if (!read(settings.GetRmdFileName(), &rmd_bytes)) {
    *out = "rigtrace: cannot read the model file\n";
    return 1;
  }
  rig2d::RigRmd* rmd = rig2d::RigRmd::Create(Data(rmd_bytes), rmd_bytes.size(), true);
  rig2d::RigModel* model = rmd ? rmd->CreateModel() : nullptr;
  if (!model) {
    rig2d::RigRmd::Delete(rmd);
    *out = "rigtrace: the model file is not usable\n";
    return 1;
  }

  rig2d::RigMotionManager motions, expressions;
  if (settings.GetMotionCount(group.c_str()) > 0 && read(settings.GetMotionFileName(group.c_str(), 0), &bytes)) {
    rig2d::RigMotion* motion = rig2d::RigMotion::Create(Data(bytes), bytes.size());
    rig2d::rigVector<rig2d::RigIdHandle> eyes, lips;
    for (int i = 0; i < settings.GetEyeBlinkParameterCount(); ++i) eyes.PushBack(settings.GetEyeBlinkParameterId(i));
    for (int i = 0; i < settings.GetLipSyncParameterCount(); ++i) lips.PushBack(settings.GetLipSyncParameterId(i));
    motion->SetEffectIds(eyes, lips);
    motions.EnqueueMotionWithPriority(motion, true, 2);
  }
  if (settings.GetExpressionCount() > 0 && read(settings.GetExpressionFileName(0), &bytes))
    expressions.EnqueueMotion(rig2d::RigExpressionMotion::Create(Data(bytes), bytes.size()), true, 0);
  rig2d::RigPhysics* physics = nullptr;
  if (read(settings.GetPhysicsFileName(), &bytes)) physics = rig2d::RigPhysics::Create(Data(bytes), bytes.size());
  rig2d::RigPose* pose = nullptr;
  if (read(settings.GetPoseFileName(), &bytes)) pose = rig2d::RigPose::Create(Data(bytes), bytes.size());

  rigModel* core = model->GetModel();
  const int parameters = rigGetParameterCount(core);
  const char** parameter_ids = rigGetParameterIds(core);
  const int parts = rigGetPartCount(core);
  const char** part_ids = rigGetPartIds(core);
  out->clear();
  for (int frame = 1; frame <= frames; ++frame) {
    model->LoadParameters();
    motions.UpdateMotions(model, kFrameSeconds);
    // Saved between motion and expression, so that the next frame's load starts from the motion's
    // result and not from values already changed by expression, physics or pose.
    model->SaveParameters();
    expressions.UpdateMotions(model, kFrameSeconds);
    if (physics) physics->Evaluate(model, kFrameSeconds);
    if (pose) pose->UpdateParameters(model, kFrameSeconds);
    // The values are printed after the update, so a line shows the finished frame.
    model->Update();
    *out += "frame " + std::to_string(frame);
    for (int i = 0; i < parameters; ++i) {
      *out += std::string(" ") + parameter_ids[i];
      Append(out, "=%.5f", model->GetParameterValue(i));
    }
    for (int i = 0; i < parts; ++i) {
      *out += std::string(" part:") + part_ids[i];
      Append(out, "=%.5f", model->GetPartOpacity(i));
    }
    *out += "\n";
  }
  rig2d::RigPose::Delete(pose);
  rig2d::RigPhysics::Delete(physics);
  motions.StopAllMotions();
  expressions.StopAllMotions();
  // The model came from rmd and is handed back to it, so rmd has to be deleted last.
  rmd->DeleteModel(model);
  rig2d::RigRmd::Delete(rmd);
  return 0;
}

}  // namespace detail_rigtrace

int Run(const std::vector<std::string>& args, std::string* out) {
  std::string folder, group;
  int frames = 120;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--motion" && i + 1 < args.size()) {
      group = args[++i];
    } else if (args[i] == "--frames" && i + 1 < args.size()) {
      frames = std::atoi(args[++i].c_str());
    } else if (folder.empty() && args[i].rfind("--", 0) != 0) {
      folder = args[i];
    } else {
      // An unknown option, an option without its value or a second folder lands here; the emptied
      // folder then leads to the usage text.
      folder.clear();
      break;
    }
  }
  // Zero frames is accepted and gives an empty trace.
  if (folder.empty() || group.empty() || frames < 0) {
    *out = "usage: rigtrace <model folder> --motion <group> [--frames N]\n";
    return 2;
  }
  // Declared before the call, so the framework outlives everything Trace creates.
  rigtools::FrameworkUse framework;
  return detail_rigtrace::Trace(folder, group, frames, out);
}

}  // namespace rigtrace
