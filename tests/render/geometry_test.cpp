// The geometry routines and the field camera steps.
#include "render/geometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "render/d3d_transform.h"
#include "tests/render/render_test_app.h"
#include "tests/render/x_fixture.h"
#include "vlib/global_xorshift.h"

namespace VARUNE_TEST_NS {

constexpr float kPi = 3.14159265f;

// A NaN element makes the `<=` false, so the negated test rejects it. Writing this as `>
// tolerance` would let a NaN matrix count as near.
bool Near(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!(std::fabs(a(r, c) - b(r, c)) <= tolerance)) return false;
    }
  }
  return true;
}

// The bound is inclusive, so a tolerance of 0 asks for exact equality; the checks that an output
// was left untouched rely on that. A NaN coordinate on either side gives false.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// For failure messages only: std::to_string prints six decimals, so two vectors that differ by
// less than about 1e-6 can look the same.
std::string Text(const D3DXVECTOR3& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

using Geometry = rendertest::AppTest;

TEST_P(Geometry, RoutinesOnTheirMainPathsFallbacksAndGuards) {
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), minusY(0, -1, 0), minusZ(0, 0, -1);
  D3DXMATRIX identity, m, expected;
  D3DXMatrixIdentity(&identity);

  // AlignToDirection: equal directions and ups leave everything alone.
  EXPECT_TRUE(Near(*AlignToDirection(&m, &z, &y, &z, &y), identity, 1e-6f));
  // Opposite directions: a half turn about x (the fallback axis), which
  // takes z to -z, so an up of -z needs no second turn.
  AlignToDirection(&m, &y, &z, &minusY, &minusZ);
  D3DXMatrixRotationX(&expected, kPi);
  EXPECT_TRUE(Near(m, expected, 1e-5f));
  // Vectors a little longer than 1: the asin input is clamped, the matrix finite.
  const D3DXVECTOR3 longX(1.001f, 0, 0), longY(0, 1.001f, 0);
  // The two lengths multiply to 1.001 x 1.001, about 1.002, which asin does not accept. Unclamped,
  // it would return NaN, the NaN would spread into the matrix, and Near would fail.
  AlignToDirection(&m, &longX, &z, &longY, &z);
  D3DXMatrixRotationZ(&expected, kPi / 2);
  EXPECT_TRUE(Near(m, expected, 1e-3f));

  // ProjectOnPlane.
  struct Projection {
    // The expected vectors have length 1: (3, 4, 0) loses its y and (3, 0, 0) becomes (1, 0, 0).
    // In the last row v is twice the normal, so the y axis is projected instead: (0, 1, 0) - 0.6 x
    // normal = (0, 0.64, -0.48), which divided by its length 0.8 gives (0, 0.8, -0.6).
    D3DXVECTOR3 normal, v, expected;
  } projections[] = {
      {y, D3DXVECTOR3(3, 4, 0), x},                  // the plain case
      {x, D3DXVECTOR3(2, 0, 0), y},                  // along the normal: the y axis
      {y, D3DXVECTOR3(0, 3, 0), z},                  // ... or z when the normal is y
      {D3DXVECTOR3(0, 0.6f, 0.8f), D3DXVECTOR3(0, 1.2f, 1.6f), D3DXVECTOR3(0, 0.8f, -0.6f)},
  };
  for (const Projection& p : projections) {
    D3DXVECTOR3 out;
    ProjectOnPlane(&out, &p.normal, &p.v);
    EXPECT_TRUE(Near(out, p.expected, 1e-5f)) << Text(p.normal) << " " << Text(p.v) << " -> " << Text(out);
  }

  // ScreenRay through the centre of the back buffer: the third row of
  // the inverse world-view matrix, from its fourth row.
  const float eye[3] = {3, 4, -10}, at[3] = {0, 1, 0}, up[3] = {0, 1, 0};
  ASSERT_EQ(SetLookAt(eye, at, up), D3D_OK);
  ASSERT_EQ(SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 1.0f, 1000.0f), D3D_OK);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 2, 3);
  // A world matrix other than the identity shows that the ray comes back in object space. The eye
  // (3, 4, -10) less the translation (1, 2, 3) puts the origin at (2, 2, -13).
  ASSERT_EQ(SetDeviceTransform(D3DTS_WORLD, &world), D3D_OK);
  // Vectors are rows here, so the world matrix stands on the left and is applied first.
  D3DXMATRIX worldView = g_d3dApp->world * g_d3dApp->view, inverse;
  ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &worldView), nullptr);
  D3DXVECTOR3 origin, direction;
  // At the exact centre the view-space ray has no x or y part, so the first two rows of the
  // inverse drop out of the direction. A null rectangle stands for the whole 1280 x 720 buffer.
  ASSERT_EQ(ScreenRay(&origin, &direction, 640, 360, nullptr), 1);
  EXPECT_TRUE(Near(direction, D3DXVECTOR3(inverse._31, inverse._32, inverse._33), 1e-5f)) << Text(direction);
  EXPECT_TRUE(Near(origin, D3DXVECTOR3(inverse._41, inverse._42, inverse._43), 1e-4f)) << Text(origin);
  // A rectangle: the same centre; its left and top do not shift the pixel.
  const RECT half{100, 100, 740, 460};
  // The rectangle is 640 x 360, so its centre is (320, 180) counted from its own corner, not (420,
  // 280) in the buffer.
  ASSERT_EQ(ScreenRay(&origin, &direction, 320, 180, &half), 1);
  EXPECT_TRUE(Near(direction, D3DXVECTOR3(inverse._31, inverse._32, inverse._33), 1e-5f)) << Text(direction);
  // Empty rectangles fail and write nothing.
  for (const RECT& r : {RECT{0, 0, 0, 720}, RECT{0, 0, 1280, 0}, RECT{5, 5, 5, 5}}) {
    // Marker values compared with tolerance 0 show that a failed call leaves both outputs alone.
    // The rectangle at 5, 5 has nonzero edges but no extent, so emptiness must come from right -
    // left and bottom - top.
    D3DXVECTOR3 o(7, 7, 7), d(8, 8, 8);
    EXPECT_EQ(ScreenRay(&o, &d, 1, 1, &r), 0);
    EXPECT_TRUE(Near(o, D3DXVECTOR3(7, 7, 7), 0) && Near(d, D3DXVECTOR3(8, 8, 8), 0));
  }

  // PointInTriangleXZ ignores heights.
  const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
  // Seen from above, the triangle is x >= 0, z >= 0, x + z <= 1. The point (0.8, 0.8) fails the
  // sum with 1.6, and the last two points each fail one of the other edges.
  struct Inside {
    D3DXVECTOR3 p;
    bool inside;
  } points[] = {{D3DXVECTOR3(0.2f, 0, 0.2f), true},  {D3DXVECTOR3(0.2f, 50, 0.2f), true},
                {D3DXVECTOR3(0.2f, -50, 0.2f), true}, {D3DXVECTOR3(0.8f, 0, 0.8f), false},
                {D3DXVECTOR3(-0.1f, 0, 0.1f), false}, {D3DXVECTOR3(0.1f, 0, -0.1f), false}};
  for (const Inside& p : points) EXPECT_EQ(PointInTriangleXZ(&p.p, &a, &b, &c), p.inside) << Text(p.p);

  // ClosestPointsOfLines: crossing lines, and parallel ones.
  D3DXVECTOR3 onP, onQ;
  float s = 0, t = 0;
  const D3DXVECTOR3 p0(0, 0, 0), p1(2, 0, 0), q0(0.5f, 1, -1), q1(0.5f, 1, 1);
  // The lines pass one unit apart in y without meeting. s and t are fractions of the way from the
  // first point to the second: x = 0.5 of 2 gives s = 0.25, and z = 0 lies halfway from -1 to 1,
  // so t = 0.5.
  EXPECT_TRUE(ClosestPointsOfLines(&onP, &onQ, &s, &t, &p0, &p1, &q0, &q1));
  EXPECT_TRUE(Near(onP, D3DXVECTOR3(0.5f, 0, 0), 1e-6f)) << Text(onP);
  EXPECT_TRUE(Near(onQ, D3DXVECTOR3(0.5f, 1, 0), 1e-6f)) << Text(onQ);
  EXPECT_FLOAT_EQ(s, 0.25f);
  EXPECT_FLOAT_EQ(t, 0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN in both points makes the later comparisons fail unless the parallel case writes them too,
  // although it returns false.
  onP = onQ = D3DXVECTOR3(nan, nan, nan);
  const D3DXVECTOR3 r0(1, 1, 0), r1(3, 1, 0);
  // Both directions are (2, 0, 0) and p0 - q0 is (-1, -1, 0), so s and t are each -2 / 4 = -0.5.
  // Neither is clamped to 0..1: the points are p0 + s x u = (-1, 0, 0) and q0 + t x v = (0, 1, 0),
  // beyond the given ends.
  EXPECT_FALSE(ClosestPointsOfLines(&onP, &onQ, &s, &t, &p0, &p1, &r0, &r1));
  // s = v.(p0 - q0) / v.v, t = u.(p0 - q0) / u.u
  EXPECT_FLOAT_EQ(s, -0.5f);
  EXPECT_FLOAT_EQ(t, -0.5f);
  EXPECT_TRUE(Near(onP, D3DXVECTOR3(-1, 0, 0), 1e-6f)) << Text(onP);
  EXPECT_TRUE(Near(onQ, D3DXVECTOR3(0, 1, 0), 1e-6f)) << Text(onQ);

  // MeshBoundingBox of the unit cube, plain and transformed.
  xtest::ObjectHolder cube;
  ASSERT_EQ(xtest::Load(xtest::TextPath("cube.x"), &cube), S_OK);
  ID3DXMesh* mesh = xtest::ContainerOf(*cube, "Box")->DrawnMesh();
  D3DXVECTOR3 lo, hi;
  ASSERT_EQ(MeshBoundingBox(mesh, &lo, &hi, nullptr), S_OK);
  EXPECT_TRUE(Near(lo, D3DXVECTOR3(-0.5f, -0.5f, -0.5f), 0) && Near(hi, D3DXVECTOR3(0.5f, 0.5f, 0.5f), 0));
  D3DXMATRIX scaling, turn, move, transform;
  D3DXMatrixScaling(&scaling, 2, 1, 1);
  D3DXMatrixRotationZ(&turn, kPi / 2);
  D3DXMatrixTranslation(&move, 10, 0, -3);
  // Scaling comes first, then the turn, then the move. The half extents (0.5, 0.5, 0.5) become (1,
  // 0.5, 0.5), then (0.5, 1, 0.5) about (10, 0, -3). With the turn before the scaling, the box
  // would be long in x instead of y.
  transform = scaling * turn * move;
  ASSERT_EQ(MeshBoundingBox(mesh, &lo, &hi, &transform), S_OK);
  EXPECT_TRUE(Near(lo, D3DXVECTOR3(9.5f, -1, -3.5f), 1e-5f)) << Text(lo);
  EXPECT_TRUE(Near(hi, D3DXVECTOR3(10.5f, 1, -2.5f), 1e-5f)) << Text(hi);

  // The faces of the one material of the skinned strip (whose container
  // keeps an attribute table) use every vertex once.
  xtest::ObjectHolder strip;
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &strip), S_OK);
  const MeshContainer* skin = xtest::ContainerOf(*strip, "Bip01");
  ASSERT_NE(skin, nullptr);
  std::vector<std::uint16_t> vertices;
  ASSERT_EQ(CollectMaterialVertices(skin, 0, &vertices), S_OK);
  ASSERT_EQ(vertices.size(), 10u);
  for (std::size_t i = 0; i < vertices.size(); ++i) EXPECT_EQ(vertices[i], i);
  // A material without faces is no error. The vector still holds ten entries from the call before,
  // so the routine has to empty it rather than append.
  ASSERT_EQ(CollectMaterialVertices(skin, 5, &vertices), S_OK);
  EXPECT_TRUE(vertices.empty());
  // Only the listed vertices count towards the box, here two that lie 0.5 apart in x and 2 apart
  // in y.
  ASSERT_EQ(IndexedVerticesBox(skin, {0, 9}, &lo, &hi), S_OK);
  EXPECT_TRUE(Near(lo, D3DXVECTOR3(-0.25f, 0, 0), 0) && Near(hi, D3DXVECTOR3(0.25f, 2, 0), 0)) << Text(lo) << Text(hi);
}

INSTANTIATE_TEST_SUITE_P(Null, Geometry, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

TEST(FieldCamera, SmoothPerspectiveSnapsAtSpeedOneAndClosesAnEleventhAtTen) {
  SFieldSettings s;
  const float target[4] = {1.0f, 2.0f, 10.0f, 1000.0f};
  // Puts at least one value away from its target, so the snap has something to change.
  s.perspective[0] = 0.0f;
  EXPECT_FALSE(SmoothPerspective(&s, 1.0 / 60.0, 1.0 / 60.0, target));  // the default speeds are 1.0
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.perspective[i], target[i]);

  std::fill(s.camera_factors, s.camera_factors + 4, 10.0f);
  std::fill(s.perspective, s.perspective + 4, 0.0f);
  // The result tells whether the values are still on their way. One frame at factor 10 covers an
  // eleventh of the gap: 1 / 11 = 0.0909 for the first value and 1000 / 11 = 90.9 for the last.
  // Floats near 90 are about 8e-6 apart, hence the wider tolerance there.
  EXPECT_TRUE(SmoothPerspective(&s, 1.0 / 60.0, 1.0 / 60.0, target));
  EXPECT_NEAR(s.perspective[0], 1.0f / 11.0f, 1e-6);
  EXPECT_NEAR(s.perspective[3], 1000.0f / 11.0f, 1e-3);
  const float before = s.perspective[0];
  // The second argument is the time elapsed and the third the frame period. With no time elapsed
  // the values stay short of the target, so the result is still true.
  EXPECT_TRUE(SmoothPerspective(&s, 0.0, 1.0 / 60.0, target));  // no time: no move
  EXPECT_EQ(s.perspective[0], before);
  EXPECT_FALSE(SmoothPerspective(&s, 1.0 / 60.0, 0.0, target));  // no frame period: snap
  EXPECT_EQ(s.perspective[0], 1.0f);
}

TEST(FieldCamera, SmoothCameraTurnsTheLongWayWithoutWrapping) {
  SFieldSettings s;
  std::fill(s.camera_speed, s.camera_speed + 6, 2.0f);
  const float degree = kPi / 180.0f;
  // From 350 to 10 degrees the short way would be 20 degrees up through 360. The axis is treated
  // as a plain number instead and falls by 340 degrees.
  s.camera.axis = 350.0f * degree;
  SFieldCamera target = s.camera;
  target.axis = 10.0f * degree;
  bool passedHalf = false;
  float previous = s.camera.axis;
  int frames = 0;
  // SmoothCamera stands first in the condition, so each test of the loop also makes a step; the
  // step that returns false ends the loop without entering the body. The frame limit stops a
  // camera that never arrives.
  while (SmoothCamera(&s, 1.0 / 60.0, 1.0 / 60.0, &target) && frames < 100) {
    // A turn the short way, or a wrap at 0 or 360 degrees, would make the axis rise at some step
    // and fail here.
    ASSERT_LT(s.camera.axis, previous);
    if (previous > kPi && s.camera.axis <= kPi) passedHalf = true;
    previous = s.camera.axis;
    ++frames;
  }
  EXPECT_TRUE(passedHalf);
  EXPECT_LT(frames, 100);
  EXPECT_NEAR(s.camera.axis, target.axis, 0.01f);
}

using FieldCameraShake = rendertest::AppTest;

TEST_P(FieldCameraShake, ASceneValueShakesTheLookAtEveryFrameWithinItsAmplitude) {
  SFieldSettings s;
  s.camera.position[0] = 5.0f;
  s.camera.axis = 0.5f;
  s.camera.angle = 0.3f;
  s.camera.zoom = 20.0f;
  s.camera_offset[1] = 2.0f;
  D3DXVECTOR3 eye;
  // CameraEye sees only the camera, not camera_offset or scene_value, so this eye serves as the
  // reference for the shaken frames below.
  CameraEye(&s.camera, &eye);
  const varune::xorshift128_t start = varune::global_xorshift_state();
  ApplyFieldCamera(&s);
  const D3DXMATRIX steady = g_d3dApp->view;
  EXPECT_EQ(g_d3dApp->lookAt[0], 5.0f);
  EXPECT_EQ(g_d3dApp->lookAt[1], 2.0f);
  ApplyFieldCamera(&s);
  EXPECT_TRUE(g_d3dApp->view == steady);
  // Each draw advances the generator's state, so equal words show that the two steady calls drew
  // nothing. Other users of the shared sequence are not disturbed while there is no shake.
  const varune::xorshift128_t after = varune::global_xorshift_state();
  EXPECT_TRUE(after.x == start.x && after.y == start.y && after.z == start.z && after.w == start.w);

  s.scene_value = -0.25f;  // the amplitude is its size
  D3DXMATRIX last = steady;
  for (int frame = 0; frame < 20; ++frame) {
    ApplyFieldCamera(&s);
    EXPECT_FALSE(g_d3dApp->view == last) << frame;
    last = g_d3dApp->view;
    const float base[3] = {5.0f, 2.0f, 0.0f};
    // Both bounds are inclusive, because adding the offset to the base in float can round onto the
    // limit itself.
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(g_d3dApp->lookAt[i], base[i] - 0.25f);
      EXPECT_LE(g_d3dApp->lookAt[i], base[i] + 0.25f);
    }
    EXPECT_TRUE(Near(D3DXVECTOR3(g_d3dApp->eye[0], g_d3dApp->eye[1], g_d3dApp->eye[2]), eye, 1e-5f));  // steady eye
  }
}

TEST_P(FieldCameraShake, APrivateRecordSwappedAroundTheCameraLeavesTheSharedSequenceAlone) {
  SFieldSettings s;
  s.camera.zoom = 10.0f;
  // The amplitude must not be zero, or no numbers would be drawn and the comparison of states
  // would prove nothing.
  s.scene_value = 1.0f;
  const varune::xorshift128_t shared = varune::global_xorshift_state();
  varune::xorshift128_t mine{11u, 22u, 33u, 44u};
  varune::xorshift128_t expected = mine;
  for (int i = 0; i < 3; ++i) expected.next();  // one draw per coordinate
  for (int frame = 0; frame < 2; ++frame) {
    // The order matters: save the shared state, install the private one, draw, take the advanced
    // private state back, then restore. Restoring before reading `mine` would store the shared
    // state in it, and the second frame would not continue the private sequence.
    const varune::xorshift128_t saved = varune::global_xorshift_state();
    varune::global_xorshift_seed(mine);
    ApplyFieldCamera(&s);
    mine = varune::global_xorshift_state();
    varune::global_xorshift_seed(saved);
  }
  // The second frame's three draws, six in all; a private record that restarted each frame would
  // stop at three.
  for (int i = 0; i < 3; ++i) expected.next();
  EXPECT_TRUE(mine.x == expected.x && mine.y == expected.y && mine.z == expected.z && mine.w == expected.w);
  const varune::xorshift128_t now = varune::global_xorshift_state();
  EXPECT_TRUE(now.x == shared.x && now.y == shared.y && now.z == shared.z && now.w == shared.w);
}

INSTANTIATE_TEST_SUITE_P(Null, FieldCameraShake, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

TEST(FieldCamera, RandomUnitFloatStaysInItsHalfOpenRange) {
  const varune::xorshift128_t saved = varune::global_xorshift_state();
  for (float a : {1e-6f, 0.25f, 1.0f, 3e4f}) {
    const float range[2] = {-a, a};
    // The extremes start swapped, so the first value drawn replaces both.
    float lo = a, hi = -a;
    for (int i = 0; i < 20000; ++i) {
      const float v = random_unit_float(range);
      ASSERT_GE(v, -a);
      // The strict bound is the delicate one: a 32-bit output just below 2^32 rounds to 2^32 as a
      // float, which would give a fraction of 1 and the value a itself.
      ASSERT_LT(v, a);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // The lowest twentieth of the range runs from -a to -0.9a, so about 1000 of the 20000 draws
    // should land there, and as many at the top.
    EXPECT_LT(lo, -0.9f * a);  // the whole range is used
    EXPECT_GT(hi, 0.9f * a);
  }
  // The first output of the published start words is 3701687786: u ≈ 0.862.
  varune::global_xorshift_seed(varune::xorshift128_t{});
  const float range[2] = {-2.0f, 2.0f};
  // Dividing by 2^32 gives the fraction 0.8619, and -2 + 4 x 0.8619 is about 1.4475.
  EXPECT_NEAR(random_unit_float(range), -2.0f + 4.0f * (3701687786.0f / 4294967296.0f), 1e-6);
  // Puts the shared generator back where it stood before the test, so tests that run later do not
  // depend on the draws made here.
  varune::global_xorshift_seed(saved);
}

}  // namespace VARUNE_TEST_NS
