// Physics over writer-made documents and model M2 ("ParamAngle" -30..30,
// "ParamBend" 0..1): steps and interpolation, input normalisation, outputs,
// and hostile rates and strands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rig2d/framework/rig_physics.h"
#include "rig2d/framework/rig_rmd.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/rig2d/rig_models.h"
#include "tools/common/rig_folder.h"

namespace VARUNE_TEST_NS {

using namespace rig2d;
using rigtest::FrameworkScope;

// Drives a small pendulum rig from one model parameter and checks what it writes to another.
// Strand builds a physics document, Physics turns it into a RigPhysics, and Evaluate reads
// ParamAngle from the Model, moves the particles and writes ParamBend. The tests then look at step
// counts, particle positions and the parameter. Every test declares its FrameworkScope first, so
// that it is destroyed last, after the model and the physics that depend on it.
struct Model {
  Model() {
    const rigtest::Bytes bytes = rigtest::M2();
    rmd = RigRmd::Create(bytes.data(), bytes.size(), true);
    if (rmd) model = rmd->CreateModel();
  }
  // The model goes back to the rmd that created it, so it must be deleted before the rmd is.
  ~Model() {
    if (rmd) rmd->DeleteModel(model);
    RigRmd::Delete(rmd);
  }
  float Get(const char* id) { return model->GetParameterValue(GetRigId(id)); }
  void Set(const char* id, float v) { model->SetParameterValue(GetRigId(id), v); }
  RigRmd* rmd = nullptr;
  RigModel* model = nullptr;
};

// Owns one RigPhysics made from a document. The written text lives only as long as the constructor
// runs.
struct Physics {
  explicit Physics(const rigfolder::PhysicsDocument& doc) {
    const std::string text = doc.Write();
    physics = RigPhysics::Create(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  ~Physics() { RigPhysics::Delete(physics); }
  RigPhysics* operator->() const { return physics; }
  RigPhysics* physics;
};

// One strand of three particles driven by ParamAngle (X), writing ParamBend.
rigfolder::PhysicsDocument Strand(double fps, const char* output_type = "Angle", double radius = 1) {
  rigfolder::PhysicsDocument doc;
  doc.fps = fps;
  rigfolder::PhysicsSetting s;
  s.id = "Hair";
  s.inputs.push_back({"ParamAngle", 100, "X", false});
  // Output taken from vertex 2, the last particle of the strand, at scale 1.
  s.outputs.push_back({"ParamBend", 2, 1, 100, output_type, false});
  // With radius 1 the particles start at Y 0, 1 and 2. With radius 0 all three start on the same
  // point, which is the degenerate strand used further down.
  s.vertices = {{0, 0, 1, 1, 1, 0}, {0, radius, 0.9, 0.9, 1.5, radius}, {0, 2 * radius, 0.9, 0.8, 1.5, radius}};
  // The input range is mapped onto this one: ParamAngle 30 becomes 10, before any sign change.
  s.position_min = -10;
  s.position_max = 10;
  s.position_default = 0;
  doc.settings.push_back(s);
  return doc;
}

TEST(RigPhysicsSteps, FixedRateStepsInterpolationAndGaps) {
  FrameworkScope framework;
  Model model;
  ASSERT_NE(model.model, nullptr);
  {
    Physics p(Strand(30));
    ASSERT_NE(p.physics, nullptr);
    p->Evaluate(model.model, 0.05f);
    EXPECT_EQ(p->GetLastStepCount(), 1);
    // 0.05 s at 30 steps a second is 1.5 steps: one is taken and half a step stays for the next
    // call.
    EXPECT_NEAR(p->GetRemainingTime() * 30.0f, 0.5f, 1e-4f);
    p->Evaluate(model.model, 0.0f);
    EXPECT_EQ(p->GetLastStepCount(), 0);
    // At this rate 6 s would otherwise mean 180 steps in one call.
    p->Evaluate(model.model, 6.0f);  // a gap: the time is dropped
    EXPECT_EQ(p->GetLastStepCount(), 0);
    EXPECT_EQ(p->GetRemainingTime(), 0.0f);
  }
  {
    Physics p(Strand(0));  // no rate: one step of the frame's length
    for (float dt : {0.05f, 0.02f, 0.1f}) {
      p->Evaluate(model.model, dt);
      EXPECT_EQ(p->GetLastStepCount(), 1) << dt;
    }
  }
  {
    Physics p(Strand(1e9));  // counts as 1000
    // 4.99 s at 1000 a second is about 4990 steps; the bounds below leave room for float rounding.
    // Taken literally, a rate of 1e9 would ask for billions.
    p->Evaluate(model.model, 4.99f);
    EXPECT_GE(p->GetLastStepCount(), 4980);
    EXPECT_LE(p->GetLastStepCount(), 5000);
    EXPECT_TRUE(std::isfinite(model.Get("ParamBend")));
  }
}

TEST(RigPhysicsInputs, NormalisationAndTheFirstParticle) {
  FrameworkScope framework;
  Model model;
  struct Case {
    const char* name;
    float angle;
    bool reflect;
    double position_default;
    float expected_x;
  } cases[] = {
      {"middle gives the default", 0, false, 2, -2},
      {"maximum gives the maximum, negated", 30, false, 0, -10},
      {"maximum with reflect", 30, true, 0, 10},
      {"minimum", -30, true, 0, -10},
      {"beyond the range is clamped", 90, true, 0, 10},
  };
  for (const Case& c : cases) {
    rigfolder::PhysicsDocument doc = Strand(0);
    doc.settings[0].inputs[0].reflect = c.reflect;
    doc.settings[0].position_default = c.position_default;
    // A new rig for each case, so no particle starts from where the case before left it. The model
    // is shared, which is why the angle is set every time.
    Physics p(doc);
    model.Set("ParamAngle", c.angle);
    p->Evaluate(model.model, 1 / 60.0f);
    const RigPhysicsParticle& first = p->GetRig()->Particles[0];
    EXPECT_NEAR(first.Position.X, std::fmax(-30.0f, std::fmin(30.0f, c.expected_x)), 1e-5f) << c.name;
    // An "X" input moves the first particle sideways only.
    EXPECT_EQ(first.Position.Y, 0.0f) << c.name;
  }
}

TEST(RigPhysicsOutputs, TranslationOutputsWriteZeroScaledByTheirWeight) {
  FrameworkScope framework;
  Model model;
  rigfolder::PhysicsDocument doc = Strand(0, "X");
  // Half weight blends evenly between the old value and the output's zero: 0.8 * 0.5 + 0 * 0.5 =
  // 0.4.
  doc.settings[0].outputs[0].weight = 50;
  Physics p(doc);
  model.Set("ParamBend", 0.8f);
  p->Evaluate(model.model, 1 / 60.0f);
  EXPECT_NEAR(model.Get("ParamBend"), 0.4f, 1e-6f);

  // Unknown input and output types take no part.
  rigfolder::PhysicsDocument odd = Strand(0, "Z");
  odd.settings[0].inputs[0].type = "W";
  Physics q(odd);
  model.Set("ParamBend", 0.8f);
  model.Set("ParamAngle", 30);
  q->Evaluate(model.model, 1 / 60.0f);
  EXPECT_FLOAT_EQ(model.Get("ParamBend"), 0.8f);
  // With a known "X" input, an angle of 30 would have put this particle at -10.
  EXPECT_EQ(q->GetRig()->Particles[0].Position.X, 0.0f);
}

TEST(RigPhysicsOutputs, AngleOutputSwingsAndStaysFiniteOnDegenerateStrands) {
  FrameworkScope framework;
  Model model;
  // Radius 0 gives segments of no length, where a division by the length would show up as a value
  // that is not finite.
  for (double radius : {1.0, 0.0}) {
    Physics p(Strand(60, "Angle", radius));
    // Started the wrong way round, at the ends of ParamBend's 0..1 range, so that the first frame
    // sets both.
    float lowest = 1, highest = 0;
    for (int frame = 0; frame < 60; ++frame) {
      // The input jumps from one end to the other after 20 frames, which forces a swing.
      model.Set("ParamAngle", frame < 20 ? 30.0f : -30.0f);
      p->Evaluate(model.model, 1 / 60.0f);
      const float bend = model.Get("ParamBend");
      ASSERT_TRUE(std::isfinite(bend)) << radius << " " << frame;
      lowest = std::fmin(lowest, bend);
      highest = std::fmax(highest, bend);
      for (const RigPhysicsParticle& particle : p->GetRig()->Particles) {
        ASSERT_TRUE(std::isfinite(particle.Position.X) && std::isfinite(particle.Position.Y)) << radius;
      }
    }
    if (radius > 0) {
      EXPECT_LT(lowest, highest);  // the strand moved the parameter
    }
  }
}

TEST(RigPhysicsReader, InvalidDocumentsAndWrongTotals) {
  FrameworkScope framework;
  const std::string bad = "{ not json";
  EXPECT_EQ(RigPhysics::Create(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()), nullptr);

  rigfolder::PhysicsDocument doc = Strand(30);
  // The declared counts are all wrong, from a billion down to a negative one. The rig must be
  // sized by the entries really present: 1 setting, 1 input, 1 output and 3 vertices.
  doc.setting_count = 1e9;
  rigfolder::Json json = doc.ToJson();
  json["Meta"]["TotalInputCount"] = 0;
  json["Meta"]["TotalOutputCount"] = -4;
  json["Meta"]["VertexCount"] = 1;
  const std::string text = json.Dump();
  RigPhysics* p = RigPhysics::Create(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetRig()->Settings.GetSize(), 1);
  EXPECT_EQ(p->GetRig()->Inputs.GetSize(), 1);
  EXPECT_EQ(p->GetRig()->Outputs.GetSize(), 1);
  EXPECT_EQ(p->GetRig()->Particles.GetSize(), 3);
  // The reader gives a gravity Y of -1 for a PhysicsDocument whose gravity was left alone, as
  // here, yet the rig keeps 0: the document's gravity is not taken over.
  EXPECT_EQ(p->GetRig()->Gravity.Y, 0.0f);
  RigPhysics::Delete(p);
}

}  // namespace VARUNE_TEST_NS
