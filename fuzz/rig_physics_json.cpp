// Fuzz target of the physics-document reader: every getter over the
// settings, inputs, outputs and particles that the document declares and
// holds, and one past the end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/rig_session.h"
#include "rig2d/framework/rig_json_readers.h"
#include "rig2d/framework/rig_physics.h"
#include "tools/common/rig_folder.h"

// Reads the input twice, first by calling the document reader's getters setting by setting, then
// by building the physics and evaluating it on a model for a few steps. Counts taken from the
// document are limited before they drive a loop, and each loop is inclusive so that it also asks
// for one item past the count. The sum exists only to keep the getter calls alive. Reader, physics
// and model are all released before the session closes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;
  fuzz_rig::Session session;
  auto* p = rig2d::RigNew<rig2d::RigPhysicsJson>(data, size);
  float sink = p->GetGravity().X + p->GetGravity().Y + p->GetWind().X + p->GetWind().Y + p->GetFps();
  sink += static_cast<float>(p->GetTotalInputCount()) + static_cast<float>(p->GetTotalOutputCount()) +
          static_cast<float>(p->GetVertexCount());
  // A negative count becomes 0 and still reads setting 0; a huge one stops at setting 64.
  const int settings = std::clamp(p->GetSettingCount(), 0, 64);
  for (int s = 0; s <= settings; ++s) {
    sink += p->GetNormalizationPositionMinimumValue(s) + p->GetNormalizationPositionMaximumValue(s) +
            p->GetNormalizationPositionDefaultValue(s) + p->GetNormalizationAngleMinimumValue(s) +
            p->GetNormalizationAngleMaximumValue(s) + p->GetNormalizationAngleDefaultValue(s);
    // No lower limit is needed, since a negative count ends the loop before its first pass. With 2
    // inputs the loop reads indices 0, 1 and 2.
    const int inputs = std::min(p->GetInputCount(s), 256);
    for (int i = 0; i <= inputs; ++i) {
      sink += p->GetInputWeight(s, i) + static_cast<float>(p->GetInputReflect(s, i));
      // The type must be a valid string even past the end, because strlen reads through it; the
      // source id is only compared with null.
      sink += static_cast<float>(std::strlen(p->GetInputType(s, i)));
      sink += p->GetInputSourceId(s, i) != nullptr;
    }
    const int outputs = std::min(p->GetOutputCount(s), 256);
    for (int o = 0; o <= outputs; ++o) {
      sink += static_cast<float>(p->GetOutputVertexIndex(s, o)) + p->GetOutputScale(s, o) + p->GetOutputWeight(s, o);
      sink += static_cast<float>(p->GetOutputReflect(s, o) + std::strlen(p->GetOutputType(s, o)));
      sink += p->GetOutputDestinationId(s, o) != nullptr;
    }
    // The three inner loops have separate limits because a document can declare any mix of sizes
    // within one setting.
    const int particles = std::min(p->GetParticleCount(s), 256);
    for (int v = 0; v <= particles; ++v) {
      sink += p->GetParticleMobility(s, v) + p->GetParticleDelay(s, v) + p->GetParticleAcceleration(s, v) +
              p->GetParticleRadius(s, v) + p->GetParticlePosition(s, v).X + p->GetParticlePosition(s, v).Y;
    }
  }
  volatile float keep = sink;
  (void)keep;
  rig2d::RigDelete(p);

  // The physics itself, a few frames on a writer-made model.
  fuzz_rig::WriterModel model;
  if (!model.get()) return 0;
  rig2d::RigPhysics* physics = rig2d::RigPhysics::Create(data, size);
  // Unlike the reader above, creation can refuse the document, and then there is nothing to
  // evaluate or delete.
  if (!physics) return 0;
  // The particle total decides the cost of a step, so larger rigs are built and deleted but not
  // run.
  if (physics->GetRig()->Particles.GetSize() <= 512) {
    // The steps are uneven and include 0, so nothing may depend on time having passed between two
    // calls.
    for (float dt : {1 / 60.0f, 0.05f, 0.0f, 0.2f}) physics->Evaluate(model.get(), dt);
  }
  rig2d::RigPhysics::Delete(physics);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  rigfolder::PhysicsDocument d;
  d.fps = 30;
  rigfolder::PhysicsSetting s;
  s.id = "Hair";
  s.inputs = {{"ParamAngleX", 60, "X", false}, {"ParamAngleZ", 40, "Angle", true}};
  s.outputs = {{"ParamHairFront", 1, 1.5, 100, "Angle", false}};
  s.vertices = {{0, 0, 1, 1, 1, 0}, {0, 3, 0.95, 0.9, 1.5, 3}};
  // The same setting is used twice, so the second one's inputs, outputs and particles start at a
  // non-zero offset in any list that joins them.
  d.settings = {s, s};
  rigfolder::PhysicsDocument wrong = d;
  // Seven settings are declared and two are held, so the reader is asked for settings 2 to 7,
  // which do not exist.
  wrong.setting_count = 7;
  rigfolder::Json odd = d.ToJson();
  // The edit is made on the JSON form: the first setting's input list becomes an empty object,
  // while the counts beside it stay as written.
  odd["PhysicsSettings"].items()[0]["Input"] = rigfolder::Json::Object();
  rigfolder::PhysicsDocument driven = d;  // inputs and outputs on M2's parameters
  driven.fps = 1e9;
  for (auto& setting : driven.settings) {
    // ParamAngle and ParamBend are both read and written, so the result of one step can feed the
    // next. The type "Q" is neither of the two used elsewhere in the seeds.
    setting.inputs = {{"ParamAngle", 100, "X", false}, {"ParamBend", 50, "Angle", true}, {"ParamAngle", 10, "Q", false}};
    setting.outputs = {{"ParamBend", 1, 1, 100, "Angle", false}, {"ParamAngle", 1, 1, 50, "X", true}};
    setting.vertices.push_back({0, 0, 1, 1, 1, 0});
  }
  rigfolder::Json totals = driven.ToJson();
  // The totals contradict the content: two settings with three inputs each hold 6 inputs, not 1,
  // and their 6 vertices are declared as -3.
  totals["Meta"]["TotalInputCount"] = 1;
  totals["Meta"]["VertexCount"] = -3;
  return {fuzz_rig::Bytes(d.Write()), fuzz_rig::Bytes(wrong.Write()), fuzz_rig::Bytes(odd.Dump()),
          fuzz_rig::Bytes(driven.Write()), fuzz_rig::Bytes(totals.Dump())};
}
