// Warp and rotation deformers, their hierarchy, and the version-4 blend
// shapes, colours and joints, seen in the vertices of writer-made models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rig2d/core/rig_core.h"
#include "rig2d/core/rmd3_layout.h"
#include "tests/rig2d/rig_models.h"

namespace VARUNE_TEST_NS {

using rigtest::Bytes;
using Points = std::vector<float>;

// A mesh of the given points (X, Y pairs) under one warp deformer of one
// cell with the given corner points; Y is reversed, so the Core leaves Y.
Bytes UnderWarp(const Points& corners, bool quad, const Points& points, int version = 4) {
  rmd3builder::Builder b(version);
  b.canvas.flags = 1;
  const int none = b.AddBindingSet({});
  rmd3builder::WarpDeformer warp;
  warp.id = "W";
  warp.binding_set = none;
  warp.quad = quad;
  warp.keys = {{1, corners}};
  const int w = b.AddWarp(warp);
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = none;
  mesh.parent_deformer = w;
  mesh.uvs = Points(points.size(), 0.0f);
  mesh.keys = {{1, 500, points}};
  b.AddArtMesh(mesh);
  return b.Build();
}

Points Transformed(const Bytes& file) {
  auto m = rigtest::Load(file);
  EXPECT_TRUE(m);
  if (!m) return {};
  const rigVector2* p = m->Positions("M");
  Points out;
  for (int i = 0; i < rigGetDrawableVertexCounts(m->model)[0]; ++i) {
    out.push_back(p[i].X);
    out.push_back(p[i].Y);
  }
  return out;
}

void ExpectNear(const Points& actual, const Points& expected, float tolerance, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST(RigDeformers, IdentityWarpMapsPointsToThemselves) {
  const Points identity = {0, 0, 1, 0, 0, 1, 1, 1};
  // Inside, in every border region, and far outside (the affine extension).
  const Points points = {0.3f, 0.6f, -1, 0.5f, 5, 0.5f, -1, -1, 2, 2, 0.5f, -1.5f, 0.5f, 2.5f,
                         2, 0.5f, -1.5f, 2, 2.5f, -1.5f, 0, 0, 0.999f, 0.999f, 10, -20};
  for (bool quad : {false, true}) {
    ExpectNear(Transformed(UnderWarp(identity, quad, points)), points, 1e-5f, quad ? "quad" : "triangles");
  }
  // Version 1 has no quad flag: triangles.
  ExpectNear(Transformed(UnderWarp(identity, false, points, 1)), points, 1e-5f, "version 1");
}

TEST(RigDeformers, WarpCellTrianglesAndBilinear) {
  const Points corners = {0, 0, 1, 0, 0, 1, 2, 2};
  // (0.75, 0.75): t + u > 1, the second triangle; the bilinear mix with the flag.
  ExpectNear(Transformed(UnderWarp(corners, false, {0.75f, 0.75f})), {1.25f, 1.25f}, 1e-6f, "triangles");
  ExpectNear(Transformed(UnderWarp(corners, true, {0.75f, 0.75f})), {1.3125f, 1.3125f}, 1e-6f, "bilinear");
  // (0.25, 0.25): the first triangle.
  ExpectNear(Transformed(UnderWarp(corners, false, {0.25f, 0.25f})), {0.25f, 0.25f}, 1e-6f, "first triangle");
}

TEST(RigDeformers, WarpGridOfSeveralCells) {
  // A 2 x 2 grid over (0, 0)..(4, 2): a point maps linearly into its cell.
  rmd3builder::Builder b(4);
  b.canvas.flags = 1;
  const int none = b.AddBindingSet({});
  rmd3builder::WarpDeformer warp;
  warp.id = "W";
  warp.binding_set = none;
  warp.rows = 2;
  warp.columns = 2;
  warp.keys = {{1, rmd3builder::GridPoints(2, 2, 0, 0, 4, 2)}};
  const int w = b.AddWarp(warp);
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = none;
  mesh.parent_deformer = w;
  mesh.uvs = Points(6, 0.0f);
  mesh.keys = {{1, 500, {0.6f, 0.3f, 0.1f, 0.9f, 1.5f, 0.5f}}};
  b.AddArtMesh(mesh);
  ExpectNear(Transformed(b.Build()), {2.4f, 0.6f, 0.4f, 1.8f, 6.0f, 1.0f}, 1e-5f, "grid");
}

// A mesh with one vertex at (1, 0) under a rotation deformer.
Bytes UnderRotation(float angle, float scale, float ox, float oy, bool reflect_x, bool reflect_y, float base = 0) {
  rmd3builder::Builder b(4);
  b.canvas.flags = 1;
  const int none = b.AddBindingSet({});
  rmd3builder::RotationDeformer rotation;
  rotation.id = "R";
  rotation.binding_set = none;
  rotation.base_angle = base;
  rmd3builder::RotationKey key;
  key.angle = angle;
  key.scale = scale;
  key.origin_x = ox;
  key.origin_y = oy;
  key.reflect_x = reflect_x;
  key.reflect_y = reflect_y;
  rotation.keys = {key};
  const int r = b.AddRotation(rotation);
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = none;
  mesh.parent_deformer = r;
  mesh.uvs = {0, 0, 0, 0};
  mesh.keys = {{1, 500, {1, 0, 0, 1}}};
  b.AddArtMesh(mesh);
  return b.Build();
}

TEST(RigDeformers, RotationTransform) {
  struct Case {
    const char* name;
    Bytes file;
    Points expected;
  };
  const Case cases[] = {
      {"90 degrees, scale 2, origin (10, 0)", UnderRotation(90, 2, 10, 0, false, false), {10, 2, 8, 0}},
      {"reflect X", UnderRotation(90, 2, 10, 0, true, false), {10, -2, 8, 0}},
      {"reflect Y", UnderRotation(90, 2, 10, 0, false, true), {10, 2, 12, 0}},
      {"base angle adds", UnderRotation(60, 1, 0, 0, false, false, 30), {0, 1, -1, 0}},
      {"identity", UnderRotation(0, 1, 0, 0, false, false), {1, 0, 0, 1}},
  };
  for (const Case& c : cases) ExpectNear(Transformed(c.file), c.expected, 1e-5f, c.name);
}

// M2 seen from outside: rotation about the origin, then the warp's grid.
TEST(RigDeformers, RotationCarriesAWarpChild) {
  auto m = rigtest::Load(rigtest::M2());
  ASSERT_TRUE(m);
  // At rest: the 3 x 3 grid over the unit square spans (-1, -1)..(1, 1); Y negated.
  const rigVector2* p = m->Positions("Body");
  EXPECT_NEAR(p[0].X, -1, 1e-5);
  EXPECT_NEAR(p[0].Y, 1, 1e-5);
  EXPECT_NEAR(p[4].X, 0, 1e-5);
  EXPECT_NEAR(p[4].Y, 0, 1e-5);
  // Bent: the middle column moves by 0.5.
  m->Set("ParamBend", 1);
  m->Update();
  EXPECT_NEAR(p[4].X, 0.5f, 1e-5);
  EXPECT_NEAR(p[1].X, 0.5f, 1e-5);
  // Turned by 30 degrees about the origin (before the Y negation).
  m->Set("ParamBend", 0);
  m->Set("ParamAngle", 30);
  m->Update();
  const float c = std::cos(3.1415927f / 6), s = std::sin(3.1415927f / 6);
  EXPECT_NEAR(p[0].X, -c + s, 1e-5);
  EXPECT_NEAR(p[0].Y, -(-s - c), 1e-5);
  EXPECT_NEAR(p[4].X, 0, 1e-5);
}

// A rotation deformer under a warp that maps every point to (0, 0) (exactly:
// any other single point picks up rounding in the cell formulas).
Bytes CollapsedParent(bool with_angle_parameter) {
  rmd3builder::Builder b(4);
  b.canvas.flags = 1;
  const int none = b.AddBindingSet({});
  rmd3builder::WarpDeformer warp;
  warp.id = "W";
  warp.binding_set = none;
  warp.keys = {{1, {0, 0, 0, 0, 0, 0, 0, 0}}};
  const int w = b.AddWarp(warp);
  rmd3builder::RotationDeformer rotation;
  rotation.id = "R";
  rotation.parent_deformer = w;
  rmd3builder::RotationKey key;
  key.angle = 90;
  key.origin_x = 0.5f;
  key.origin_y = 0.5f;
  if (with_angle_parameter) {
    const int p = b.AddParameter({"ParamAngle", 0, 1, 0});
    rotation.binding_set = b.AddBindingSet({b.AddBinding(p, {0, 1})});
    rmd3builder::RotationKey turned = key;
    turned.angle = 180;
    rotation.keys = {key, turned};
  } else {
    rotation.binding_set = none;
    rotation.keys = {key};
  }
  const int r = b.AddRotation(rotation);
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = none;
  mesh.parent_deformer = r;
  mesh.uvs = {0, 0};
  mesh.keys = {{1, 500, {1, 0}}};
  b.AddArtMesh(mesh);
  return b.Build();
}

TEST(RigDeformers, RotationWithoutATransformedDirectionKeepsItsAngle) {
  const std::string warning = "[RIG] [W]RotationDeformer: Not found transformed Direction.\n";
  rigtest::RigLogCapture log;
  auto m = rigtest::Load(CollapsedParent(true));
  ASSERT_TRUE(m);
  EXPECT_EQ(log.text(), warning);  // the first update
  // The origin moves to (0, 0); the angle of 90 stays: (1, 0) -> (0, 1).
  ExpectNear(Transformed(CollapsedParent(false)), {0, 1}, 1e-5f, "kept angle");
  log.clear();
  m->Set("ParamAngle", 1);
  m->Update();
  m->Update();
  EXPECT_EQ(log.text(), warning + warning);
  EXPECT_NEAR(m->Positions("M")[0].X, -1, 1e-5);  // 180 degrees
  EXPECT_NEAR(m->Positions("M")[0].Y, 0, 1e-5);
}

TEST(RigDeformers, RotationUnderARotationTurnsWithIt) {
  // Parent turns by 90 degrees about (0, 0); the child sits at (2, 0) with
  // angle 0, and its mesh vertex is at (1, 0) in the child's space.
  rmd3builder::Builder b(4);
  b.canvas.flags = 1;
  const int none = b.AddBindingSet({});
  rmd3builder::RotationDeformer parent;
  parent.id = "P";
  parent.binding_set = none;
  rmd3builder::RotationKey turn;
  turn.angle = 90;
  turn.scale = 2;
  parent.keys = {turn};
  const int p = b.AddRotation(parent);
  rmd3builder::RotationDeformer child;
  child.id = "C";
  child.binding_set = none;
  child.parent_deformer = p;
  rmd3builder::RotationKey at;
  at.origin_x = 2;
  child.keys = {at};
  const int c = b.AddRotation(child);
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = none;
  mesh.parent_deformer = c;
  mesh.uvs = {0, 0};
  mesh.keys = {{1, 500, {1, 0}}};
  b.AddArtMesh(mesh);
  // The child's origin goes to (0, 4); it turns by 90 and scales by 2: (1, 0) -> (0, 6).
  ExpectNear(Transformed(b.Build()), {0, 6}, 1e-4f, "nested rotation");
}

TEST(RigDeformers, Version4BlendShapesColoursAndJoints) {
  auto m = rigtest::Load(rigtest::M4());
  ASSERT_TRUE(m);
  // Head vertex i at local (lx, ly) + (0, 0.25 x smile weight x constraint),
  // through the Face warp (-1..1, moved 0.5 in X by the smile), Y negated.
  const auto head = [&](int vertex) { return m->Positions("Head")[vertex]; };
  struct Case {
    float x, smile, constraint, face_shift;
  };
  const Case cases[] = {{0, 0, 1, 0}, {0, 1, 1, 0.5f}, {0, 0.5f, 1, 0.25f}, {0.5f, 1, 0.5f, 0.5f}, {1, 1, 0, 0.5f}};
  for (const Case& c : cases) {
    m->Set("ParamX", c.x);
    m->Set("ParamSmile", c.smile);
    m->Update();
    const float ly = 0.25f + 0.25f * c.smile * c.constraint;
    EXPECT_NEAR(head(0).X, -1 + 2 * 0.25f + c.face_shift, 1e-5) << c.x << " " << c.smile;
    EXPECT_NEAR(head(0).Y, -(-1 + 2 * ly), 1e-5) << c.x << " " << c.smile;
    EXPECT_NEAR(head(1).X, -1 + 2 * 0.75f + c.face_shift, 1e-5) << c.x << " " << c.smile;
  }

  // Colours: the Head's own (by ParamX) with the Face's multiply 0.5 and screen (0.2, 0, 0).
  m->Set("ParamX", 0);
  m->Update();
  const int h = m->DrawableIndex("Head");
  const rigVector4 mul = rigGetDrawableMultiplyColors(m->model)[h];
  const rigVector4 scr = rigGetDrawableScreenColors(m->model)[h];
  EXPECT_FLOAT_EQ(mul.X, 0.25f);
  EXPECT_FLOAT_EQ(mul.Y, 0);
  EXPECT_FLOAT_EQ(mul.Z, 0.25f);
  EXPECT_FLOAT_EQ(mul.W, 1);
  EXPECT_FLOAT_EQ(scr.X, 0.2f);
  EXPECT_FLOAT_EQ(scr.Y, 0.25f);
  EXPECT_FLOAT_EQ(scr.Z, 0);
  EXPECT_FLOAT_EQ(scr.W, 1);
  // A mesh without a deformer keeps its own colours.
  const rigVector4 arm = rigGetDrawableMultiplyColors(m->model)[m->DrawableIndex("Arm")];
  EXPECT_FLOAT_EQ(arm.X, 1);
  EXPECT_FLOAT_EQ(rigGetDrawableScreenColors(m->model)[m->DrawableIndex("Arm")].X, 0);
  // Colour change sets bit 6 after a reset.
  rigResetDrawableDynamicFlags(m->model);
  m->Set("ParamX", 1);
  m->Update();
  EXPECT_EQ(rigGetDrawableDynamicFlags(m->model)[h] & rigBlendColorDidChange, rigBlendColorDidChange);
  EXPECT_EQ(rigGetDrawableDynamicFlags(m->model)[m->DrawableIndex("Arm")], 33);

  // The joint pulls Arm vertex 1 (1, 0) and Hand vertex 0 (2, 0) halfway together.
  EXPECT_FLOAT_EQ(m->Positions("Arm")[1].X, 1.5f);
  EXPECT_FLOAT_EQ(m->Positions("Hand")[0].X, 1.5f);
  EXPECT_FLOAT_EQ(m->Positions("Arm")[0].X, 0);
  EXPECT_FLOAT_EQ(m->Positions("Hand")[1].X, 3);
}

TEST(RigDeformers, ColoursAreClampedOnArtMeshes) {
  rmd3builder::Builder b = rigtest::M4Builder();
  // Head's first key record: multiply red 3, screen green 4.
  b.faults.PokeFloat(rig2d::rmd3::kMultiplyRed, 1, 3);
  b.faults.PokeFloat(rig2d::rmd3::kScreenGreen, 1, 4);
  auto m = rigtest::Load(b.Build());
  ASSERT_TRUE(m);
  m->Set("ParamX", -1);
  m->Update();
  const int h = m->DrawableIndex("Head");
  EXPECT_FLOAT_EQ(rigGetDrawableMultiplyColors(m->model)[h].X, 1);  // 3 x 0.5 clamped
  EXPECT_FLOAT_EQ(rigGetDrawableScreenColors(m->model)[h].Y, 1);    // 0 + 4 - 0 clamped
}

TEST(RigDeformers, BigEndianM4BehavesAsLittleEndian) {
  auto little = rigtest::Load(rigtest::M4(false));
  auto big = rigtest::Load(rigtest::M4(true));
  ASSERT_TRUE(little && big);
  for (auto* m : {little.get(), big.get()}) {
    m->Set("ParamX", 0.5f);
    m->Set("ParamSmile", 0.75f);
    m->Update();
  }
  for (const char* id : {"Head", "Arm", "Hand"})
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(little->Positions(id)[v].X, big->Positions(id)[v].X) << id;
      EXPECT_EQ(little->Positions(id)[v].Y, big->Positions(id)[v].Y) << id;
    }
}

}  // namespace VARUNE_TEST_NS
