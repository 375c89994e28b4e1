// Fuzz target of the model-settings reader: a document through every query
// of ModelSettingJsonEx (group names, motions, expressions and hit areas by
// the counts it reports, and one past), the ten-entry node table, the
// layout map and an EyeBlinkEx built from it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/rig_session.h"
#include "rig2d/framework/model_setting.h"
#include "rig2d/framework/rig_effects.h"
#include "tools/common/rig_folder.h"

namespace fuzz_rig_settings {

// Sends one byte buffer through a ModelSettingJsonEx and uses whatever comes back. The entry point
// opens a session, builds the settings object inside it, hands it to Query and deletes it before
// the session ends. Query adds results into one sum, so strings are read up to their terminator,
// and it aborts where two answers disagree. Touch counts a null string as 0, so a getter may
// answer null without failing the run.
std::size_t Touch(const char* text) { return text ? std::strlen(text) : 0; }

void Query(rig2d::ModelSettingJsonEx& s) {
  using rig2d::ModelSettingJsonEx;
  std::size_t sink = 0;
  // The node table is either empty or complete. The loop below still asks an empty table for every
  // index and accepts null.
  if (s.GetNodes().GetSize() != 0 && s.GetNodes().GetSize() != ModelSettingJsonEx::kNodeCount) std::abort();
  for (int i = 0; i < ModelSettingJsonEx::kNodeCount; ++i)
    if (rig2d::Utils::Value* node = s.GetNode(i)) sink += static_cast<std::size_t>(node->GetSize());
  sink += Touch(s.GetRmdFileName()) + Touch(s.GetTextureDirectory()) + Touch(s.GetPhysicsFileName()) +
          Touch(s.GetPoseFileName()) + Touch(s.GetDisplayInfoFileName()) + Touch(s.GetUserDataFileName());
  const int textures = s.GetTextureCount();
  // The bound is inclusive: with 2 textures, i runs 0, 1, 2, and the last is one past the end. The
  // cap of 64 bounds the work for a document with a huge list; from 64 entries on, the one-past
  // index is no longer reached.
  for (int i = 0; i <= textures && i < 64; ++i) sink += Touch(s.GetTextureFileName(i));
  const int hits = s.GetHitAreaCount();
  for (int i = 0; i <= hits && i < 64; ++i) {
    sink += s.GetHitAreaId(i) != nullptr;
    sink += Touch(s.GetHitAreaName(i));
  }
  // Both containers are reused by the lip getters below and never cleared here, so the size checks
  // in the motion loop also catch a getter that appends to old contents but returns only its own
  // count.
  rig2d::rigVector<rig2d::RigIdHandle> ids;
  rig2d::rigVector<float> values;
  const int expressions = s.GetExpressionCount();
  for (int i = 0; i <= expressions && i < 64; ++i) {
    sink += Touch(s.GetExpressionName(i)) + Touch(s.GetExpressionFileName(i));
    sink += static_cast<std::size_t>(s.GetExpressionLipIds(i, ids) + s.GetExpressionLipWeights(i, values) +
                                     s.GetExpressionLipTimers(i, values));
  }
  const int groups = s.GetMotionGroupCount();
  for (int g = 0; g <= groups && g < 64; ++g) {
    // The extra pass asks for a group by a name that ordinary documents lack. A null name for a
    // reported group aborts.
    const char* name = g < groups ? s.GetMotionGroupName(g) : "\x01missing";
    if (!name) std::abort();
    const int motions = s.GetMotionCount(name);
    for (int m = 0; m <= motions && m < 64; ++m) {
      sink += Touch(s.GetMotionFileName(name, m)) + Touch(s.GetMotionSoundFileName(name, m));
      const float times = s.GetMotionFadeInTime(name, m) + s.GetMotionFadeOutTime(name, m) + s.GetMotionEndDelay(name, m);
      // Adds the comparison, not the time: converting a negative, NaN or huge float to size_t is
      // undefined, while this yields 0 or 1.
      sink += times > 0.0f;
      sink += static_cast<std::size_t>(s.GetMotionJumpIndex(name, m));
      if (s.GetMotionLipIds(name, m, ids) != ids.GetSize()) std::abort();
      if (s.GetMotionLipWeights(name, m, values) != values.GetSize()) std::abort();
      if (s.GetMotionLipTimers(name, m, values) != values.GetSize()) std::abort();
    }
  }
  rig2d::rigMap<rig2d::rigString, float> layout;
  sink += s.GetLayoutMap(layout);
  sink += s.HasEyeBlinkGroup() + s.HasLipSyncGroup();
  const int blink = s.GetEyeBlinkParameterCount();
  for (int i = 0; i <= blink && i < 64; ++i) sink += s.GetEyeBlinkParameterId(i) != nullptr;
  const int lip = s.GetLipSyncParameterCount();
  for (int i = 0; i <= lip && i < 64; ++i) sink += s.GetLipSyncParameterId(i) != nullptr;
  // Bounds the cost of building the object from a very long id list.
  if (blink < 256) {
    rig2d::EyeBlinkEx eyes(&s);
    sink += static_cast<std::size_t>(eyes.GetParameterIds().GetSize());
  }
  // The volatile store keeps the optimiser from dropping the sum and the reads behind it.
  volatile std::size_t keep = sink;
  (void)keep;
}

}  // namespace fuzz_rig_settings

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;
  // Declared first, so it is destroyed after RigDelete has returned the settings object.
  fuzz_rig::Session session;
  auto* settings = rig2d::RigNew<rig2d::ModelSettingJsonEx>(data, size);
  fuzz_rig_settings::Query(*settings);
  rig2d::RigDelete(settings);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  rigfolder::ModelSettings s;
  s.rmd = "hero.rmd3";
  s.textures = {"hero.2048/texture_00.png"};
  s.physics = "hero.physics.json";
  s.pose = "hero.pose.json";
  s.user_data = "hero.userdata.json";
  s.expressions = {{"smile", "smile.exp.json", 1, {{"ParamMouthOpenY"}, {0.5}, {0.2}}}};
  rigfolder::MotionEntry idle;
  idle.file = "idle.motion.json";
  idle.sound = "idle.ogg";
  idle.fade_in = 0.5;
  idle.jump_index = 1;
  idle.end_delay = 0.5;
  idle.breath_weight = 0.5;
  idle.memo = "memo";
  idle.lip = {{"ParamMouthOpenY"}, {1}, {-1}};
  s.motions = {{"Idle", {idle}}, {"Tap", {idle, idle}}};
  s.eye_blink_ids = {"ParamEyeLOpen", "ParamEyeROpen"};
  s.lip_sync_ids = {"ParamMouthOpenY"};
  s.layout = {{"center_x", 0}, {"width", 2}};
  s.hit_areas = {{"HitAreaHead", "Head", 0, 0, 1, 1}};
  // Works on the JSON tree, as the typed settings cannot hold a string among the weights.
  rigfolder::Json odd = s.ToJson();
  odd["FileReferences"]["Motions"]["Idle"].items()[0]["LipWeight"] = rigfolder::Json::Array({0.5, "x", 2});
  // The layout now sits at the top level as well as under FileReferences.
  odd["Layout"] = odd["FileReferences"]["Layout"];
  rigfolder::ModelSettings empty;
  return {fuzz_rig::Bytes(s.Write()), fuzz_rig::Bytes(odd.Dump()), fuzz_rig::Bytes(empty.Write())};
}
