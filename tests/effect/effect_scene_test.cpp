// The effect scene (fog factor, camera values), the camera path and its
// keys, the easing curves, the part callbacks and the effect random draws.
#include <cmath>
#include <cstring>

#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "render/d3d_transform.h"
#include "tests/effect/effect_fixture.h"
#include "tests/render/render_test_app.h"
#include "vlib/fmath.h"
#include "vlib/global_xorshift.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

// Checks the effect engine's arithmetic against values worked out by hand. The fog test fills in a
// scene object itself. The device tests set render states and matrices, call Apply and read the
// results from the shared scene. The camera path, easing and part callback tests feed exact keys,
// times and fractions. The random tests reseed the shared generator before each measurement,
// because every draw moves its state.
constexpr double kPi = 3.14159265358979323846;

// In linear mode the factor is (end - d) / (end - start), clamped to 0..1, scaled by 255 and
// truncated into the alpha byte, while the low 24 bits pass through. At d = 60 that is 50 / 100,
// so 127.5 becomes 127. Distances 5 and 200 lie outside the range and show both clamps.
TEST(EffectFogFactor, LinearExponentialAndTheDegenerateCases) {
  CEffectScene scene;
  scene.fog.active = 1;
  scene.fog.mode = D3DFOG_LINEAR;
  scene.fog.start = 10.0f;
  scene.fog.end = 110.0f;
  struct Case {
    float d;
    std::uint32_t alpha;
  };
  for (Case c : {Case{60.0f, 127}, Case{5.0f, 255}, Case{200.0f, 0}, Case{10.0f, 255}, Case{110.0f, 0}}) {
    EXPECT_EQ(scene.FogFactor(c.d, 0x00123456u), (c.alpha << 24) | 0x123456u) << c.d;
  }
  // A distance that is not a number must give the full factor, not an undefined float-to-integer
  // conversion.
  EXPECT_EQ(scene.FogFactor(std::nanf(""), 0x00123456u) >> 24, 255u);
  // With no range left the division has no meaning, so the fog acts as a step: full factor up to
  // the shared distance, zero beyond it.
  scene.fog.end = 10.0f;  // equal start and end
  EXPECT_EQ(scene.FogFactor(10.0f, 0) >> 24, 255u);
  EXPECT_EQ(scene.FogFactor(10.5f, 0) >> 24, 0u);
  scene.fog.mode = D3DFOG_EXP;
  // The exponential modes take their density from start. 0.01 * 100 is 1, and its square is also
  // 1, so both modes give exp(-1) * 255 = 93.8, truncated to 93.
  scene.fog.start = 0.01f;
  EXPECT_EQ(scene.FogFactor(100.0f, 0) >> 24, static_cast<std::uint32_t>(std::exp(-1.0) * 255.0));
  scene.fog.mode = D3DFOG_EXP2;
  EXPECT_EQ(scene.FogFactor(100.0f, 0) >> 24, static_cast<std::uint32_t>(std::exp(-1.0) * 255.0));
  // With no fog mode the colour returns whole, including its own alpha of 0x11.
  scene.fog.mode = 0;
  EXPECT_EQ(scene.FogFactor(100.0f, 0x11223344u), 0x11223344u);
}

class EffectSceneDevice : public rendertest::AppTest {};

TEST_P(EffectSceneDevice, ApplyReadsFogViewportAndCamera) {
  const float start = 10.0f, end = 110.0f;
  DWORD bits;
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  CEffectScene::Apply();
  // Get hands out the one shared scene, so this reference shows the result of each later Apply.
  CEffectScene& scene = CEffectScene::Get();
  EXPECT_EQ(scene.fog.active, 0);
  EXPECT_EQ(scene.applied, 1);

  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  // The vertex and table modes differ on purpose: the checks below show that the vertex mode is
  // the one taken when both are set.
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
  // SetRenderState takes a DWORD, so the float travels as its bit pattern. A plain conversion
  // would store the integer 10, which reads back as a tiny float.
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(D3DRS_FOGEND, bits);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030u);
  const float eye[3] = {0.0f, 10.0f, -10.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, static_cast<float>(kPi / 3.0), 16.0f / 9.0f, 1.0f, 1000.0f);
  SetDeviceTransform(D3DTS_PROJECTION, &projection);
  CEffectScene::Apply();
  EXPECT_EQ(scene.fog.active, 1);
  EXPECT_EQ(scene.fog.modeState, static_cast<std::uint32_t>(D3DRS_FOGVERTEXMODE));
  EXPECT_EQ(scene.fog.mode, static_cast<std::uint32_t>(D3DFOG_LINEAR));
  EXPECT_EQ(scene.fog.start, 10.0f);
  EXPECT_EQ(scene.fog.end, 110.0f);
  EXPECT_EQ(scene.fog.color, 0xFF102030u);
  EXPECT_EQ(scene.halfWidth, 640.0f);
  EXPECT_EQ(scene.halfHeight, 360.0f);
  EXPECT_EQ(scene.offsetX, 1.0f);
  // For this projection _11 is cot(30°) / (16 / 9) = 0.97428, and times the half width of 640 that
  // gives 623.538 pixels per unit at depth 1.
  EXPECT_NEAR(scene.pixelScale, projection._11 * 640.0f, 1e-3);
  EXPECT_NEAR(scene.pixelScale, 623.5383f, 1e-3);
  EXPECT_NEAR(scene.distance, std::sqrt(200.0f), 1e-4);
  // The eye is 10 above and 10 behind the target, so the view drops at 45 degrees. Looking down
  // counts as positive pitch, and facing +z is yaw 0.
  EXPECT_NEAR(scene.pitch, kPi / 4.0, 1e-6);
  EXPECT_NEAR(scene.yaw, 0.0, 1e-6);
  // The direction is (0, -0.7071, 0.7071). Crossing up with it gives (0.7071, 0, 0), so the right
  // vector checked next is not scaled to unit length.
  EXPECT_NEAR(scene.viewDir[2], std::sqrt(0.5), 1e-6);
  // right = up × dir
  EXPECT_NEAR(scene.right[0], std::sqrt(0.5), 1e-6);
  // View comes first because D3DX matrices transform row vectors.
  const D3DXMATRIX expected = g_d3dApp->view * projection;
  EXPECT_TRUE(scene.viewProj == expected);

  // A failed read leaves the fog inactive.
  sys::gfx::FailCall("GetRenderState", E_FAIL, 1);
  // Fog is still enabled on the device, so an inactive result here can come only from the failed
  // read.
  CEffectScene::Apply();
  EXPECT_EQ(scene.fog.active, 0);
  scene.ClearFlags();
  EXPECT_EQ(scene.applied, 0);
}

TEST_P(EffectSceneDevice, AnOrthographicProjectionAndAnEyeOnTheTargetStayFinite) {
  const float eye[3] = {0.0f, 0.0f, -5.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  D3DXMATRIX ortho;
  // A volume 1280 wide has _11 = 2 / 1280, which times the half width of 640 gives exactly 1.
  D3DXMatrixOrthoLH(&ortho, 1280.0f, 720.0f, 1.0f, 100.0f);
  SetDeviceTransform(D3DTS_PROJECTION, &ortho);
  CEffectScene::Apply();
  CEffectScene& scene = CEffectScene::Get();
  EXPECT_TRUE(std::isfinite(scene.pixelScale));
  EXPECT_NEAR(scene.pixelScale, 1.0f, 1e-5);  // one pixel per unit
  // Copied by value, because the next Apply writes into the same shared scene.
  const float dir[3] = {scene.viewDir[0], scene.viewDir[1], scene.viewDir[2]};
  // The eye on the look-at point keeps the previous direction.
  g_d3dApp->eye[0] = g_d3dApp->lookAt[0];
  g_d3dApp->eye[1] = g_d3dApp->lookAt[1];
  g_d3dApp->eye[2] = g_d3dApp->lookAt[2];
  CEffectScene::Apply();
  // A zero distance cannot be used to normalise the direction: dividing by it would spread NaN
  // into the direction, the right vector and both angles.
  EXPECT_EQ(scene.distance, 0.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(scene.viewDir[i], dir[i]);
    EXPECT_TRUE(std::isfinite(scene.right[i]));
  }
  EXPECT_TRUE(std::isfinite(scene.yaw) && std::isfinite(scene.pitch));
}

// The TEST_P bodies above run only through this line, which gives them the Null backend.
INSTANTIATE_TEST_SUITE_P(Null, EffectSceneDevice, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

// Value i is base + i, so a result shows both which keys were blended and whether the index is
// right.
CameraKey Key(float base) {
  CameraKey k;
  for (int i = 0; i < 14; ++i) k.v[i] = base + static_cast<float>(i);
  return k;
}

TEST(EffectCameraPathTest, KeyInterpolationByFraction) {
  EffectCameraPath path;
  // Starting from -100 makes an untouched entry recognisable: entry 13 stays at -87 throughout.
  CameraKey out = Key(-100.0f);
  InterpolateCameraKey(path, &out, 0.5);  // empty: unchanged
  EXPECT_EQ(out.v[0], -100.0f);

  path.keys = {Key(0.0f), Key(100.0f)};
  path.keyTimes = {0.0, 1.0};
  InterpolateCameraKey(path, &out, 0.25);  // total 0: the last key
  EXPECT_EQ(out.v[0], 100.0f);
  path.total = 1.0;
  InterpolateCameraKey(path, &out, 0.25);
  // A quarter of the way from 0 to 100. Entry 12 moves the same way, from 12 to 112, and so gives
  // 37.
  EXPECT_EQ(out.v[0], 25.0f);
  EXPECT_EQ(out.v[12], 37.0f);
  EXPECT_EQ(out.v[13], -87.0f);  // the 14th value is left alone
  // Fractions outside the path do not extrapolate: below zero the first key is returned.
  InterpolateCameraKey(path, &out, -1.0);
  EXPECT_EQ(out.v[0], 0.0f);
  InterpolateCameraKey(path, &out, 1.0);
  EXPECT_EQ(out.v[0], 100.0f);

  path.keys = {Key(0.0f), Key(10.0f), Key(30.0f)};
  // Unequal segments show that the blend uses the time within a segment. 0.25 is half of the
  // first, giving 5, and 0.625 is half of the second, giving 10 + 0.5 * 20 = 20. 0.9 lies past the
  // last key time, though still below the total of 1.
  path.keyTimes = {0.0, 0.5, 0.75};
  InterpolateCameraKey(path, &out, 0.25);
  EXPECT_EQ(out.v[0], 5.0f);
  InterpolateCameraKey(path, &out, 0.625);
  EXPECT_EQ(out.v[0], 20.0f);
  InterpolateCameraKey(path, &out, 0.9);  // no segment holds it
  EXPECT_EQ(out.v[0], 30.0f);
}

TEST(EffectCameraPathTest, ATweenEndsWhenItsEasedFractionReachesOne) {
  // This is the shared path, so whatever the test leaves in it would reach later tests.
  EffectCameraPath& path = EffectCameraPath::Get();
  path.Reset();
  path.keys = {Key(0.0f), Key(100.0f)};
  path.keyTimes = {0.0, 1.0};
  path.total = 1.0;
  path.duration = 1.0;
  path.clock = 0.0;
  path.easing = EaseSquare;
  // Half the duration squared is 0.25, hence 25. The tween is still running, so its duration
  // stays.
  path.Step(0.5);
  EXPECT_EQ(path.current.v[0], 25.0f);
  EXPECT_EQ(path.duration, 1.0);
  path.Step(0.5);
  EXPECT_EQ(path.current.v[0], 100.0f);
  // A duration of zero marks the tween as finished, after the last key has been stored.
  EXPECT_EQ(path.duration, 0.0);
  path = EffectCameraPath{};  // Reset keeps the easing, the clock and the key
}

TEST(EaseCurvesTest, TheThirteenCurves) {
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  // Peeks at the output the flicker curve will draw, then the reseed below puts the generator
  // back. This holds only while the twelve curves before it draw nothing.
  const std::uint32_t first = varune::global_xorshift_next();
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  const double t = 0.3;
  // The last curve depends on the lowest bit of its draw: odd gives 0, even passes t through.
  const double expected[13] = {t,
                               std::sin(t * kPi / 2),
                               std::sin(t * kPi),
                               std::fabs(std::sin(t * kPi)),
                               std::fabs(std::sin(t * 2 * kPi)),
                               std::fabs(std::sin(t * 4 * kPi)),
                               std::pow(t, 0.5),
                               std::pow(t, 0.25),
                               std::pow(t, 0.125),
                               std::pow(t, 0.0625),
                               t * t,
                               t * t * t,
                               (first & 1u) ? 0.0 : t};
  for (int i = 0; i < 13; ++i) EXPECT_FLOAT_EQ(EaseCurves[i](t), static_cast<float>(expected[i])) << i;
  // At 0.3 the plain and absolute sine arches agree. At 1.5 the sine is -1, so only there does
  // taking the absolute value show.
  EXPECT_FLOAT_EQ(EaseSineArchAbs(1.5), 1.0f);
}

TEST(PartCallbacksTest, FadeMoveAndTarget) {
  float out[3];
  const float one = 2.0f, a = 0.25f, b = 0.75f;
  struct Fade {
    double elapsed;
    float value;
  };
  // a and b are fractions of the 4 s duration: the value rises until 1 s, holds at 2 until 3 s,
  // then falls to 0. At 3.5 s it is halfway down, so 1.
  for (Fade f : {Fade{0.5, 1.0f}, Fade{1.0, 2.0f}, Fade{2.0, 2.0f}, Fade{3.5, 1.0f}, Fade{4.0, 0.0f}}) {
    FadeWindow(out, &one, f.elapsed, 4.0, nullptr, &a, &b);
    EXPECT_FLOAT_EQ(out[0], f.value) << f.elapsed;
  }
  const float start[3] = {1.0f, 2.0f, 3.0f}, velocity[3] = {2.0f, 0.0f, -2.0f}, gravity[3] = {0.0f, -4.0f, 0.0f};
  // Position is start + v * t + g * t² / 2. For y that is 2 + 0 - 4 * 4 / 2 = -6.
  EXPECT_TRUE(MoveBallistic(out, start, 2.0, 10.0, nullptr, velocity, gravity));
  EXPECT_FLOAT_EQ(out[0], 5.0f);
  EXPECT_FLOAT_EQ(out[1], -6.0f);
  EXPECT_FLOAT_EQ(out[2], -1.0f);
  // The easing is applied to the elapsed seconds, not to the fraction of the duration: 2 squared
  // is 4, so x is 1 + 2 * 4 = 9.
  MoveByVelocity(out, start, 2.0, 10.0, EaseSquare, velocity, nullptr);
  EXPECT_FLOAT_EQ(out[0], 9.0f);
  const float rate = 3.0f;
  MoveByRate(out, start, 2.0, 10.0, nullptr, &rate, nullptr);
  EXPECT_FLOAT_EQ(out[0], 7.0f);
  const float target[3] = {11.0f, 2.0f, 13.0f};
  // Half the duration covers half the way: 1 to 11 gives 6, and 3 to 13 gives 8.
  MoveToTarget(out, start, 5.0, 10.0, nullptr, target, nullptr);
  EXPECT_FLOAT_EQ(out[0], 6.0f);
  EXPECT_FLOAT_EQ(out[2], 8.0f);
}

// The generator is shared, so a draw that took one output more or less would shift every random
// value after it.
TEST(EffectRandomTest, DrawsFromTheSharedGeneratorWithFixedCounts) {
  const std::uint32_t seed[4] = {123456789u, 362436069u, 521288629u, 88675123u};
  varune::global_xorshift_seed(seed[0], seed[1], seed[2], seed[3]);
  EXPECT_DOUBLE_EQ(EffectRandom(), 0.1067060769679645);
  // How many outputs each draw takes, against a copy of the generator.
  struct Draw {
    const char* name;
    std::function<void()> draw;
    int outputs;
  };
  const std::vector<Draw> draws = {
      {"EffectRandom", [] { EffectRandom(); }, 2},
      {"random_unit_float", [] { varune::random_unit_float({0.0f, 1.0f}); }, 1},
      {"RandomDirection", [] { RandomDirection(); }, 2},
      {"RandomFlatDirection", [] { RandomFlatDirection(); }, 1},
      {"EaseFlicker", [] { EaseFlicker(0.5); }, 1},
  };
  for (const Draw& d : draws) {
    varune::global_xorshift_seed(seed[0], seed[1], seed[2], seed[3]);
    d.draw();
    // The state after the draw is compared with the state after stepping the bare generator the
    // listed number of times from the same seed. Matching bytes mean matching counts.
    const auto after = varune::global_xorshift_state();
    varune::global_xorshift_seed(seed[0], seed[1], seed[2], seed[3]);
    for (int i = 0; i < d.outputs; ++i) varune::global_xorshift_next();
    const auto expected = varune::global_xorshift_state();
    EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0) << d.name;
  }
  // The first angle lifts the direction towards +y, and the second turns it in the ground plane
  // from +x to +z.
  const D3DXVECTOR3 up = DirectionFromAngles(static_cast<float>(kPi / 2), 0.0f);
  EXPECT_NEAR(up.y, 1.0f, 1e-6);
  EXPECT_NEAR(up.x, 0.0f, 1e-6);
  const D3DXVECTOR3 side = DirectionFromAngles(0.0f, static_cast<float>(kPi / 2));
  EXPECT_NEAR(side.z, 1.0f, 1e-6);
}

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
