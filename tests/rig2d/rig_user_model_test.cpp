// The user model: the model matrix and layouts, loading, the hit test and
// the loaders that replace what they made before.
#include "rig2d/framework/rig_user_model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rig2d/framework/rig_model.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/rig2d/rig_models.h"
#include "tools/common/rig_folder.h"

namespace rigtest {
namespace VARUNE_TEST_NS {

using rig2d::RigModelMatrix;

// Scale keys are applied before placing keys wherever they stand in the layout, because an edge or
// centre can only be placed once the scaled size is known. Among placing keys of one axis the last
// one wins.
TEST(RigModelMatrix, LayoutsSetScaleFirstThenPlace) {
  FrameworkScope framework;
  struct Case {
    const char* name;
    float width, height;
    std::vector<std::pair<const char*, float>> layout;
    float scale, tx, ty;
  };
  // In the first case width 2 over 4 gives scale 0.5, and centre 0 minus half the scaled width of
  // 2 gives x -1. For "bottom alone" the scale stays 0.4, and 3 - 5 * 0.4 gives y 1. In "right
  // before height" 2.5 / 5 gives 0.5, and 3 - 4 * 0.5 gives x 1; placing first with 0.4 would have
  // given 1.4.
  const Case cases[] = {
      {"center_x, y, width", 4, 5, {{"center_x", 0}, {"y", 1}, {"width", 2}}, 0.5f, -1.0f, 1.0f},
      {"bottom alone", 4, 5, {{"bottom", 3}}, 0.4f, 0.0f, 1.0f},
      {"right before height", 4, 5, {{"right", 3}, {"height", 2.5f}}, 0.5f, 1.0f, 0.0f},
      {"center_y, left, top wins by order", 4, 5, {{"center_y", 1}, {"left", -2}, {"top", 7}}, 0.4f, -2.0f, 7.0f},
      {"unknown and case-different keys", 4, 5, {{"X", 9}, {"Width", 9}, {"scale", 9}}, 0.4f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor sets the scale to 2 / height, here 2 / 5 = 0.4. Cases without a usable width
    // or height key keep it.
    RigModelMatrix m(c.width, c.height);
    rig2d::rigMap<rig2d::rigString, float> layout;
    // Keys go in one by one in the order of the case, which the "wins by order" case depends on.
    for (const auto& [key, value] : c.layout) layout[key] = value;
    m.ApplyLayout(layout);
    EXPECT_FLOAT_EQ(m.GetScaleX(), c.scale);
    EXPECT_FLOAT_EQ(m.GetScaleY(), c.scale);
    // Elements 12 and 13 of the 4 by 4 array hold the x and y translation.
    EXPECT_FLOAT_EQ(m.GetArray()[12], c.tx);
    EXPECT_FLOAT_EQ(m.GetArray()[13], c.ty);
  }
}

// A model of M1 plus a mesh "Empty" without vertices.
Bytes M1WithEmptyMesh() {
  rmd3builder::Builder b = M1Builder();
  rmd3builder::ArtMesh empty;
  empty.id = "Empty";
  empty.binding_set = 1;
  // The mesh still has one key record, but with no positions in it, so it is a real drawable with
  // zero vertices.
  empty.keys = {rmd3builder::MeshKey{}};
  b.AddArtMesh(empty);
  return b.Build();
}

TEST(RigUserModel, LoadsAModelAndHitsItsBoundingBoxEdgesIncluded) {
  FrameworkScope framework;
  rig2d::RigUserModel user;
  const Bytes bytes = M1WithEmptyMesh();
  user.LoadModel(bytes.data(), bytes.size(), true);
  ASSERT_NE(user.GetModel(), nullptr) << framework.log();
  ASSERT_NE(user.GetModelMatrix(), nullptr);
  EXPECT_FLOAT_EQ(user.GetModelMatrix()->GetScaleX(), 0.5f);  // 2 / canvas height of 4 units
  user.GetModel()->Update();
  const rig2d::RigIdHandle quad = rig2d::GetRigId("Quad");
  struct Probe {
    float x, y;
    // The quad's half size of 2 times the scale 0.5 is 1. The probes at exactly 1 and -1 must hit,
    // and those 0.001 further out must miss.
    bool hit;
  };
  // The quad spans -2..2 units, i.e. -1..1 through the model matrix.
  for (const Probe& p : {Probe{0, 0, true}, Probe{1, 1, true}, Probe{-1, -1, true}, Probe{1.001f, 0, false},
                         Probe{0, -1.001f, false}}) {
    EXPECT_EQ(user.HitTest(quad, p.x, p.y), p.hit) << p.x << ", " << p.y;
  }
  // An id the model does not know is a plain miss, not an error.
  EXPECT_FALSE(user.HitTest(rig2d::GetRigId("NoSuchMesh"), 0, 0));
  // The mesh is shown to exist first. The miss below then comes from its having no vertices and
  // not from an unknown id.
  ASSERT_GE(user.GetModel()->GetDrawableIndex(rig2d::GetRigId("Empty")), 0);
  EXPECT_EQ(user.GetModel()->GetDrawableVertexCount(user.GetModel()->GetDrawableIndex(rig2d::GetRigId("Empty"))), 0);
  EXPECT_FALSE(user.HitTest(rig2d::GetRigId("Empty"), 0, 0));
}

TEST(RigUserModel, RefusedDataLeavesNoModelAndLogs) {
  FrameworkScope framework;
  rig2d::RigUserModel user;
  Bytes bytes = M1();
  // 64 bytes is far below even the 1216 bytes that the Core's check refuses as too small.
  bytes.resize(64);
  user.LoadModel(bytes.data(), bytes.size(), true);
  EXPECT_EQ(user.GetModel(), nullptr);
  EXPECT_EQ(user.GetModelMatrix(), nullptr);
  EXPECT_NE(framework.log().find("[RIG][E]Failed to RigRmd::Create().\n"), std::string::npos);
  // Without a model the hit test answers false, so callers may ask before a load has succeeded.
  EXPECT_FALSE(user.HitTest(rig2d::GetRigId("Quad"), 0, 0));
}

TEST(RigUserModel, PosePhysicsAndUserDataLoadedTwiceReplaceTheFirst) {
  FrameworkScope framework;
  rig2d::RigUserModel user;
  const Bytes bytes = M1();
  user.LoadModel(bytes.data(), bytes.size());
  user.LoadModel(bytes.data(), bytes.size());  // a second model replaces the first
  ASSERT_NE(user.GetModel(), nullptr);

  rigfolder::PoseDocument pose;
  pose.groups = {{{"PartA", {}}, {"PartB", {}}}};
  rigfolder::PhysicsDocument physics;
  rigfolder::PhysicsSetting s;
  s.inputs = {{"ParamX", 100, "X", false}};
  s.outputs = {{"ParamX", 1, 1, 100, "Angle", false}};
  s.vertices = {{0, 0, 1, 1, 1, 0}, {0, 3, 0.9, 0.9, 1, 3}};
  physics.settings = {s};
  rigfolder::UserDataDocument data;
  data.entries = {{"ArtMesh", "Quad", "one"}};
  // The texts are kept in named strings because u8 only casts their data pointers; a temporary
  // would be gone before the loader read it.
  const std::string pose_text = pose.Write(), physics_text = physics.Write(), data_text = data.Write();
  const auto u8 = [](const std::string& t) { return reinterpret_cast<const std::uint8_t*>(t.data()); };
  for (int round = 0; round < 2; ++round) {
    user.LoadPose(u8(pose_text), pose_text.size());
    user.LoadPhysics(u8(physics_text), physics_text.size());
    user.LoadUserData(u8(data_text), data_text.size());
  }
  // The sanitizer build would report the first objects as leaks.
  EXPECT_NE(user.GetPose(), nullptr);
  EXPECT_NE(user.GetPhysics(), nullptr);
  ASSERT_NE(user.GetUserData(), nullptr);
  // One entry after two loads shows that the second load replaced the first one's data and did not
  // add to it.
  EXPECT_EQ(user.GetUserData()->GetArtMeshUserDatas().GetSize(), 1);
}

TEST(RigUserModel, AModelThatNeverLoadedIsDestroyedCleanly) {
  FrameworkScope framework;
  // The object is made with new so that its destruction is a step of the test itself, run while
  // the framework scope is still alive.
  auto* user = new rig2d::RigUserModel();
  EXPECT_NE(user->GetMotionManager(), nullptr);
  EXPECT_NE(user->GetExpressionManager(), nullptr);
  EXPECT_NE(user->GetDragManager(), nullptr);
  // The three managers above exist from construction on, while the renderer stays null here.
  EXPECT_EQ(user->GetRenderer(), nullptr);
  // The setters work on the object's own state and need no model.
  user->SetDragTarget(1, 0);
  user->SetAcceleration(1, 2, 3);
  EXPECT_EQ(user->GetAccelerationZ(), 3.0f);
  delete user;
}

}  // namespace VARUNE_TEST_NS
}  // namespace rigtest
