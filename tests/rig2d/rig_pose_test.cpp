// Pose groups, expressions, the target point and model user data over
// writer-made documents.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rig2d/framework/rig_expression.h"
#include "rig2d/framework/rig_motion_queue.h"
#include "rig2d/framework/rig_pose.h"
#include "rig2d/framework/rig_rmd.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/rig2d/rig_models.h"
#include "tools/common/rig_folder.h"

namespace VARUNE_TEST_NS {

using namespace rig2d;
using rigtest::FrameworkScope;

// Plays pose groups and an expression onto a model, and checks the target point and the user data
// by themselves. A Pose reads the parameters named after its parts, picks the visible part of each
// group and writes part opacities, which the tests read back through Model. The expression reaches
// the parameters through a motion manager instead. Opacities carry over from one update to the
// next, so the order of the calls within a test matters.
struct Model {
  Model() {
    const rigtest::Bytes bytes = rigtest::M1();
    rmd = RigRmd::Create(bytes.data(), bytes.size(), true);
    if (rmd) model = rmd->CreateModel();
  }
  // The model is returned to its rmd first; the rmd must still exist at that point.
  ~Model() {
    if (rmd) rmd->DeleteModel(model);
    RigRmd::Delete(rmd);
  }
  float Param(const char* id) { return model->GetParameterValue(GetRigId(id)); }
  void SetParam(const char* id, float v) { model->SetParameterValue(GetRigId(id), v); }
  // Opacity is read by part index, so the handle is looked up first; SetOpacity passes the handle
  // itself.
  float Opacity(const char* id) { return model->GetPartOpacity(model->GetPartIndex(GetRigId(id))); }
  void SetOpacity(const char* id, float v) { model->SetPartOpacity(GetRigId(id), v); }
  RigRmd* rmd = nullptr;
  RigModel* model = nullptr;
};

// The pointer leads into the caller's text and is good only while that text lives unchanged.
template <class T>
const std::uint8_t* Bytes(const T& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

struct Pose {
  explicit Pose(const rigfolder::PoseDocument& doc) : text(doc.Write()), pose(RigPose::Create(Bytes(text), text.size())) {}
  ~Pose() { RigPose::Delete(pose); }
  RigPose* operator->() const { return pose; }
  // Must stay declared before pose: members are initialised in declaration order, and pose is
  // created from this text.
  std::string text;
  RigPose* pose;
};

// Two groups of two parts each. HandA is no choice of its own but a link that takes ArmA's
// opacity. No fade time is set, so the default applies.
rigfolder::PoseDocument Arms() {
  rigfolder::PoseDocument doc;
  doc.groups.push_back({{"ArmA", {"HandA"}}, {"ArmB", {}}});
  doc.groups.push_back({{"CapA", {}}, {"CapB", {}}});
  return doc;
}

TEST(RigPose, ResetFirstVisibleChoiceAndFadeArithmetic) {
  FrameworkScope framework;
  Model model;
  ASSERT_NE(model.model, nullptr);
  Pose pose(Arms());
  ASSERT_NE(pose.pose, nullptr);
  EXPECT_FLOAT_EQ(pose->GetFadeTimeSeconds(), 0.5f);  // no "FadeInTime"
  // The first update resets the groups: the first entry of each is shown and the others hidden,
  // whatever the model held before.
  pose->UpdateParameters(model.model, 1 / 60.0f);
  EXPECT_EQ(model.Opacity("ArmA"), 1.0f);
  EXPECT_EQ(model.Opacity("ArmB"), 0.0f);
  EXPECT_EQ(model.Opacity("HandA"), 1.0f);  // follows its link
  EXPECT_EQ(model.Param("ArmA"), 1.0f);

  // ArmB rises too: ArmA stays the visible one.
  model.SetParam("ArmB", 1.0f);
  pose->UpdateParameters(model.model, 1 / 60.0f);
  EXPECT_EQ(model.Opacity("ArmA"), 1.0f);
  EXPECT_EQ(model.Opacity("ArmB"), 0.0f);

  // Switch to B: it gains 1/30 a frame; A is held to 1 - 0.15 / (1 - B).
  model.SetParam("ArmA", 0.0f);
  // One update adds (1/60) / 0.5 = 1/30, so starting that much lower brings ArmB to exactly 0.5.
  model.SetOpacity("ArmB", 0.5f - 1 / 30.0f);
  pose->UpdateParameters(model.model, 1 / 60.0f);
  EXPECT_NEAR(model.Opacity("ArmB"), 0.5f, 1e-6f);
  // 1 - 0.15 / (1 - 0.5) = 0.7. Held there, the share showing through both parts is 0.3 * 0.5 =
  // 0.15; a higher ArmA would let less through.
  EXPECT_NEAR(model.Opacity("ArmA"), 0.7f, 1e-6f);
  EXPECT_NEAR(model.Opacity("HandA"), 0.7f, 1e-6f);
  pose->UpdateParameters(model.model, 1 / 60.0f);
  EXPECT_NEAR(model.Opacity("ArmB"), 0.5f + 1 / 30.0f, 1e-6f);
}

TEST(RigPose, LaterGroupWithoutVisibleEntryFadesOut) {
  FrameworkScope framework;
  Model model;
  Pose pose(Arms());
  pose->UpdateParameters(model.model, 1 / 60.0f);
  EXPECT_EQ(model.Opacity("CapA"), 1.0f);
  // CapB's parameter was not raised, so the group has no visible entry left.
  model.SetParam("CapA", 0.0f);
  pose->UpdateParameters(model.model, 1 / 60.0f);
  // The drop from 1 to 0 takes a single update, not the 1/30 steps of a switch.
  EXPECT_EQ(model.Opacity("CapA"), 0.0f);
  EXPECT_EQ(model.Opacity("CapB"), 0.0f);

  rigfolder::PoseDocument odd = Arms();
  // A negative fade time is replaced by the default.
  odd.fade_in = -3;
  Pose negative(odd);
  EXPECT_FLOAT_EQ(negative->GetFadeTimeSeconds(), 0.5f);
  const std::string bad = "[[[";
  EXPECT_EQ(RigPose::Create(Bytes(bad), bad.size()), nullptr);
}

TEST(RigExpression, BlendKindsThroughTheQueue) {
  FrameworkScope framework;
  Model model;
  rigfolder::ExpressionDocument doc;
  // With no fade-in the expression has its full weight at the first update, so the results below
  // are exact.
  doc.fade_in = 0;
  doc.parameters = {{"Add", 0.5, "Add"}, {"Mul", 2, "Multiply"}, {"Over", 0.25, "Overwrite"}, {"Odd", 0.5, "Lerp"},
                    {"Default", 0.5, ""}};
  const std::string text = doc.Write();
  RigExpressionMotion* expression = RigExpressionMotion::Create(Bytes(text), text.size());
  ASSERT_EQ(expression->GetParameters().GetSize(), 5);
  // An unknown blend name, here "Lerp", falls back to adding.
  EXPECT_EQ(expression->GetParameters()[3].BlendType, RigExpressionMotion::ExpressionBlendType_Add);
  EXPECT_FLOAT_EQ(expression->GetFadeOutSeconds(), 1.0f);  // absent: one second
  // A negative duration means that the motion has no end, which the long loop below confirms.
  EXPECT_EQ(expression->GetDuration(), -1.0f);
  for (const char* id : {"Add", "Mul", "Over", "Odd", "Default"}) model.SetParam(id, 0.5f);
  RigMotionManager manager;
  manager.EnqueueMotion(expression, true, 0);
  manager.UpdateMotions(model.model, 0.5f);
  // From 0.5 each: 0.5 + 0.5 = 1 for adding, 0.5 * 2 = 1 for multiplying, and 0.25 simply replaces
  // the old value.
  EXPECT_FLOAT_EQ(model.Param("Add"), 1.0f);
  EXPECT_FLOAT_EQ(model.Param("Mul"), 1.0f);
  EXPECT_FLOAT_EQ(model.Param("Over"), 0.25f);
  EXPECT_FLOAT_EQ(model.Param("Odd"), 1.0f);
  EXPECT_FLOAT_EQ(model.Param("Default"), 1.0f);
  for (int i = 0; i < 100; ++i) manager.UpdateMotions(model.model, 1.0f);
  EXPECT_EQ(manager.GetEntryCount(), 1);  // never ends by itself
}

TEST(RigTargetPoint, BoundedAccelerationAndSpeed) {
  RigTargetPoint point;
  point.SetTarget(1.0f, 0.0f);
  point.Update(1 / 30.0f);  // only starts the clock
  EXPECT_EQ(point.GetX(), 0.0f);
  float last_velocity = 0.0f, last_x = 0.0f;
  for (int frame = 0; frame < 60; ++frame) {
    point.Update(1 / 30.0f);
    const float v = point.GetVelocityX();
    // Speed is counted per update, and fabs makes the limit hold for braking as well. The largest
    // step, 0.1333, is 4.5 times this limit, so top speed takes at least five updates to reach.
    EXPECT_LE(std::fabs(v - last_velocity), 0.029629632f + 1e-6f) << frame;
    EXPECT_LE(point.GetX() - last_x, 0.13333334f + 1e-6f) << frame;
    EXPECT_EQ(point.GetY(), 0.0f);
    last_velocity = v;
    last_x = point.GetX();
  }
  // Two seconds of updates must be enough to arrive, close to the target though not exactly on it.
  EXPECT_NEAR(point.GetX(), 1.0f, 0.02f);

  RigTargetPoint near;
  // So near the start that the point does not set off at all.
  near.SetTarget(0.01f, -0.01f);
  near.Update(1 / 30.0f);
  // The second update is the first that could move the point, as the one before only starts the
  // clock.
  near.Update(1 / 30.0f);
  EXPECT_EQ(near.GetX(), 0.0f);
  EXPECT_EQ(near.GetVelocityX(), 0.0f);
}

TEST(RigModelUserData, NodesAndArtMeshNodes) {
  FrameworkScope framework;
  rigfolder::UserDataDocument doc;
  doc.entries = {{"ArtMesh", "Quad", "soft"}, {"Part", "Body", "x"}, {"ArtMesh", "Eye", "blink"}};
  doc.count = 1;  // a wrong total: the entries count
  const std::string text = doc.Write();
  RigModelUserData* data = RigModelUserData::Create(Bytes(text), text.size());
  ASSERT_EQ(data->GetUserDatas().GetSize(), 3);
  // Only the ArtMesh entries are listed here, in document order, so index 1 is Eye and the Part
  // between them is passed over.
  ASSERT_EQ(data->GetArtMeshUserDatas().GetSize(), 2);
  EXPECT_EQ(data->GetArtMeshUserDatas()[1]->TargetId, GetRigId("Eye"));
  EXPECT_EQ(data->GetArtMeshUserDatas()[1]->Value, "blink");
  EXPECT_EQ(data->GetUserDatas()[1]->TargetType, GetRigId("Part"));
  RigModelUserData::Delete(data);
}

}  // namespace VARUNE_TEST_NS
