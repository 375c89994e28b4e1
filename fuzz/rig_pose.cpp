// Fuzz target of the pose document: the pose read and applied for a few
// frames to a writer-made model.
#include <cstdint>
#include <vector>

#include "fuzz/rig_session.h"
#include "rig2d/framework/rig_pose.h"
#include "tools/common/rig_folder.h"

// Builds a pose from the input and applies it repeatedly to one model, so that each step starts
// from the part state left by the last. The pose is deleted by hand, before the model and session
// end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;
  fuzz_rig::Session session;
  fuzz_rig::WriterModel model;
  if (!model.get()) return 0;
  rig2d::RigPose* pose = rig2d::RigPose::Create(data, size);
  if (!pose) return 0;
  // Poses with more than 256 groups are only built and deleted; the steps for the rest include
  // zero and negative time.
  if (pose->GetPartGroups().GetSize() <= 256) {
    for (float dt : {0.0f, 1 / 60.0f, 0.5f, -1.0f}) pose->UpdateParameters(model.get(), dt);
  }
  rig2d::RigPose::Delete(pose);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  rigfolder::PoseDocument pose;
  pose.groups = {{{"ParamAngle", {"Quad"}}, {"ParamBend", {}}}, {{"Body", {}}, {"Rotation", {"Warp", "Body"}}}};
  rigfolder::PoseDocument fade = pose;
  fade.fade_in = 0;
  rigfolder::Json odd = pose.ToJson();
  // The first group becomes an object where a list is expected.
  odd["Groups"].items()[0] = rigfolder::Json::Object();
  return {fuzz_rig::Bytes(pose.Write()), fuzz_rig::Bytes(fade.Write()), fuzz_rig::Bytes(odd.Dump())};
}
