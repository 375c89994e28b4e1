// What both catalogues share beyond the first tracks: the uniform draw under
// EffectRandom at its rounding edge, the two-leg, glide, flutter and size
// tracks (a leg of no length is complete, an arc that cannot come down ends
// with its life), and the camera spells' release of the camera path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/release.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "tests/render/render_test_app.h"
#include "tests/support/allocation_count.h"
#include "tests/support/draw_ledger.h"
#include "vlib/d3dx_math.h"
#include "vlib/fmath.h"
#include "vlib/global_xorshift.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

// Each row seeds all four words of the generator, so the draw that follows is fixed and can be
// compared exactly. The first two rows share a seed: what comes out as 1.0 over 0..1 comes out as
// 5.0 over 2..5, so callers can meet the upper bound itself. The third row gives the double just
// below 1.
TEST(SharedRandom, TheDrawReachesItsUpperBoundWhenTheSumRoundsUp) {
  struct case_t {
    std::uint32_t seed[4];
    double lo, hi;  // EffectRandom when lo = 0 and hi = 1
    double expected;
  } cases[] = {
      {{3341223167u, 132185116u, 2u, 3u}, 0.0, 1.0, 1.0},
      {{3341223167u, 132185116u, 2u, 3u}, 2.0, 5.0, 5.0},
      {{957924103u, 4192156644u, 2u, 3u}, 0.0, 1.0, 0.9999999999999999},
      // Bounds in either order draw over [min, max].
      {{123456789u, 362436069u, 521288629u, 88675123u}, 2.0, 1.0, 1.1067060769679645},
  };
  for (const case_t& c : cases) {
    varune::global_xorshift_seed(c.seed[0], c.seed[1], c.seed[2], c.seed[3]);
    // The 0..1 rows go through EffectRandom and the others through EffectRandomBetween, so one
    // table covers both entry points.
    const double v = c.lo == 0.0 && c.hi == 1.0 ? EffectRandom() : EffectRandomBetween(c.lo, c.hi);
    EXPECT_EQ(v, c.expected) << c.seed[0] << " " << c.lo << ".." << c.hi;
  }
  // This value depends on the seed of the last row and on that row having drawn once. A row added
  // after it, or a change in the order, changes the number expected here.
  EXPECT_EQ(EffectRandom(), 0.8459015303715783);  // the next draw goes on from there
  // The whole generator state is compared byte by byte around the call. Equal bounds return the
  // bound and leave the sequence where it was, so later draws don't shift.
  const auto before = varune::global_xorshift_state();
  EXPECT_EQ(EffectRandomBetween(1.5, 1.5), 1.5);
  const auto after = varune::global_xorshift_state();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "an empty range draws nothing";
}

// Seven draws give seven letters, in call order. Of the three random_unit_float calls only the one
// whose upper bound is the float just below 1 gets a star, while 0..1 and -30..30 are both a plain
// U. The index 2 further down counts from zero and so means that starred draw.
TEST(SharedRandom, TheLedgerLettersEachKindOfDraw) {
  testsupport::DrawLedger ledger;
  EffectRandom();
  varune::random_unit_float({0.0f, 1.0f});
  varune::random_unit_float({0.0f, 0.99999994f});
  varune::random_unit_float({-30.0f, 30.0f});
  varune::global_int_draw();
  varune::global_unit_draw();
  varune::global_xorshift_next();
  EXPECT_EQ(ledger.Letters(), "E U U* U I F X");
  EXPECT_EQ(ledger.draws[2], "random_unit_float") << "both ranges keep the one name";
  ledger.Restore();
}

// One call of a channel function and what it must give. start, a and b are its three float
// vectors, and their meaning changes with the function: b[0] is a moment for LerpValue2TwoStage
// but part of a vector for BallisticMotion. width is how many floats it may write, and goesOn is
// the bool it returns.
struct row_t {
  const char* name;
  ChannelFunction fn;
  EaseFunction ease;
  int phase;
  float start[4], a[4], b[4];
  double elapsed;
  int width;
  float expected[4];
  bool goesOn;
};

TEST(SharedInterpolators, EachGivesItsHandComputedValue) {
  // Both sways are worked out here as 0.3 * sin(4 * time). Phase 100 adds 1.0 to the elapsed 0.3,
  // which gives 1.3. The held row runs to 0.8, yet its sway is taken at 0.6, so the sway has to
  // stop together with the glide.
  const float sway100 = static_cast<float>(0.3 * std::sin((1.0 + 0.3) * 4.0));
  const float sway0end = static_cast<float>(0.3 * std::sin(0.6 * 4.0));
  // Worked rows: FadeAlpha at 0.9 is past its fade-out moment 0.75, so 2 * (1 - 0.9) / 0.25 = 0.8.
  // The second leg of LerpValue2TwoStage at 0.6 is (0.6 - 0.2) / 0.8 = half way from 2 to 0.5, so
  // 1.25. ArcMotion at 0.25 has height 1 + 4 * 2 * 0.25 * 0.75 = 2.5; past its life the same curve
  // gives 0.12 at 1.1, where it goes on, and -1.5 at 1.25, where it returns false.
  const row_t rows[] = {
      // Life 1 throughout.
      {"FadeAlpha fade-in", fx::FadeAlpha, EaseLinear, 0, {2}, {0.2f}, {0.75f}, 0.1, 1, {1.0f}, true},
      {"FadeAlpha held", fx::FadeAlpha, EaseLinear, 0, {2}, {0.2f}, {0.75f}, 0.5, 1, {2.0f}, true},
      {"FadeAlpha fade-out", fx::FadeAlpha, EaseLinear, 0, {2}, {0.2f}, {0.75f}, 0.9, 1, {0.8f}, true},
      {"ArcMotion quarter", fx::ArcMotion, nullptr, 0, {0, 1, 0}, {4, 1, 0}, {0, 2, 0}, 0.25, 3, {1, 2.5f, 0}, true},
      {"ArcMotion falling past its life", fx::ArcMotion, nullptr, 0, {0, 1, 0}, {4, 1, 0}, {0, 2, 0}, 1.1, 3,
       {4.4f, 0.12f, 0}, true},
      {"ArcMotion down", fx::ArcMotion, nullptr, 0, {0, 1, 0}, {4, 1, 0}, {0, 2, 0}, 1.25, 3, {5, -1.5f, 0}, false},
      // An arc bent down that ends higher never comes back to the ground.
      {"ArcMotion that cannot land", fx::ArcMotion, nullptr, 0, {0, 1, 0}, {4, 2, 0}, {0, -0.5f, 0}, 1.0, 3,
       {4, 2, 0}, false},
      {"PulseSize pinched", fx::PulseSize, nullptr, 0, {9, 9}, {2, 4}, {}, 0.075, 2, {0, 1}, true},
      {"PulseSize grown", fx::PulseSize, nullptr, 0, {9, 9}, {2, 4}, {}, 0.3, 2, {2, 4}, true},
      {"LerpValue2TwoStage first leg", fx::LerpValue2TwoStage, EaseLinear, 0, {1, 1}, {2, 2}, {0.2f, 0.5f}, 0.1, 2,
       {1.5f, 1.5f}, true},
      {"LerpValue2TwoStage second leg", fx::LerpValue2TwoStage, EaseLinear, 0, {1, 1}, {2, 2}, {0.2f, 0.5f}, 0.6, 2,
       {1.25f, 1.25f}, true},
      {"LerpValue2TwoStage no second leg", fx::LerpValue2TwoStage, EaseLinear, 0, {1, 1}, {2, 2}, {1.0f, 0.5f}, 1.0,
       2, {0.5f, 0.5f}, true},
      {"LerpValue2TwoStage no first leg", fx::LerpValue2TwoStage, EaseLinear, 0, {1, 1}, {2, 2}, {0.0f, 0.5f}, 0.5,
       2, {1.25f, 1.25f}, true},
      {"LerpValue1Until half", fx::LerpValue1Until, EaseLinear, 0, {0}, {10}, {0.2f}, 0.1, 1, {5}, true},
      {"LerpValue1Until reached", fx::LerpValue1Until, EaseLinear, 0, {0}, {10}, {0.2f}, 0.2, 1, {10}, true},
      {"LerpValue1Until held", fx::LerpValue1Until, EaseSquare, 0, {0}, {10}, {0.2f}, 0.7, 1, {10}, true},
      {"LerpValue1Until no leg", fx::LerpValue1Until, EaseLinear, 0, {0}, {10}, {0.0f}, 0.0, 1, {10}, true},
      {"LerpValue1Early", fx::LerpValue1Early, EaseLinear, 0, {0}, {10}, {0.4f}, 0.1, 1, {2.5f}, true},
      {"LerpValue1Early held", fx::LerpValue1Early, EaseLinear, 0, {0}, {10}, {0.4f}, 0.9, 1, {10}, true},
      {"LerpValue2Early no leg", fx::LerpValue2Early, EaseLinear, 0, {0, 1}, {10, 3}, {0.0f}, 0.0, 2, {10, 3}, true},
      {"FlutterValueA rising", fx::FlutterValueA, nullptr, 0, {1, 2}, {3, 6}, {0.5f, 1.0f}, 0.375, 2,
       {1 + 2 * std::fabs(std::sin(1.0f)), 2 + 4 * std::fabs(std::sin(1.0f))}, true},
      {"FlutterValueA back at its start", fx::FlutterValueA, nullptr, 0, {1, 2}, {3, 6}, {0.5f, 1.0f}, 0.7, 2,
       {1, 2}, true},
      {"FlutterValueB late", fx::FlutterValueB, nullptr, 0, {0, 0}, {1, 1}, {0.0f, 3.0f}, 1.0, 2,
       {std::fabs(std::sin(3.0f)), std::fabs(std::sin(3.0f))}, true},
      {"SwayGlideA second stage", fx::SwayGlideA, nullptr, 100, {0, 0, 0}, {1, 2, 0}, {3, 2, 4}, 0.3, 3,
       {static_cast<float>(1 + 2 * std::pow(1.0 / 3.0, 1.5)) + sway100, 2, static_cast<float>(4 * std::pow(1.0 / 3.0, 1.5))},
       true},
      {"SwayGlideA held", fx::SwayGlideA, nullptr, 0, {0, 0, 0}, {1, 2, 0}, {3, 2, 4}, 0.8, 3, {3 + sway0end, 2, 4},
       true},
      {"SwayGlideB first stage", fx::SwayGlideB, nullptr, 0, {0, 0, 0}, {4, 4, 4}, {9, 9, 9}, 0.0625, 3,
       {2 + static_cast<float>(0.3 * std::sin(1.0)), 2, 2}, true},
      {"BounceMotion top of the first hop", fx::BounceMotion, EaseLinear, 0, {0, 1, 0}, {10, 2, 0}, {}, 0.125, 3,
       {1.75f, 2.4142137f, 0}, true},
      {"BounceMotion second hop", fx::BounceMotion, EaseLinear, 0, {0, 1, 0}, {10, 2, 0}, {}, 0.75, 3, {8.5f, 2, 0},
       true},
      {"HopMotion", fx::HopMotion, nullptr, 0, {0, 0, 0}, {4, 2, 8}, {}, 0.5, 3, {2, 2, 4}, true},
      {"ParabolaMotion", fx::ParabolaMotion, EaseLinear, 0, {0, 0, 0}, {4, 0, 0}, {0, 2, 0}, 0.5, 3, {2, 0.5f, 0},
       true},
      {"DriftValue1 seconds", fx::DriftValue1, EaseLinear, 0, {1}, {2}, {}, 0.25, 1, {1.5f}, true},
      {"DriftValue3 seconds", fx::DriftValue3, EaseLinear, 0, {1, 1, 1}, {2, 0, -2}, {}, 0.5, 3, {2, 1, 0}, true},
      {"BallisticMotion", fx::BallisticMotion, EaseLinear, 0, {0, 0, 0}, {0, 4, 1}, {0, -8, 0}, 0.5, 3, {0, 1, 0.5f},
       true},
      {"LerpValue3", fx::LerpValue3, EaseLinear, 0, {0, 0, 0}, {2, 4, 6}, {}, 0.5, 3, {1, 2, 3}, true},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    // The marker -99 fills all four slots before the call, so a function that writes more floats
    // than its width shows up in the last loop.
    float out[4] = {-99, -99, -99, -99};
    // The phase is set for the length of this scope, so the object must exist before the function
    // is called. Being declared inside the loop, it ends with its row.
    const ChannelPhaseScope phase(r.phase);
    EXPECT_EQ(r.fn(out, r.start, r.elapsed, 1.0, r.ease, r.a, r.b), r.goesOn);
    for (int i = 0; i < r.width; ++i) {
      // The rows with a leg of no length are the ones at risk here: LerpValue1Until with both
      // elapsed and leg at 0 would be 0/0 if it simply divided.
      EXPECT_FALSE(std::isnan(out[i])) << i;
      EXPECT_NEAR(out[i], r.expected[i], 1e-5) << i;
    }
    for (int i = r.width; i < 4; ++i) EXPECT_EQ(out[i], -99.0f) << "wrote past its width";
  }
}

TEST(SharedInterpolators, TheUntilLegEndsAtItsSinglePrecisionMomentAndNothingAllocates) {
  const float start = 0, target = 10, extra = 0.2f;
  float out = 0;
  // m = 0.2 as a float is a hair above 0.2: the value is within 1e-6 of
  // the target at 0.2 s and on it from m on.
  fx::LerpValue1Until(&out, &start, 0.2, 1.0, EaseLinear, &target, &extra);
  EXPECT_NEAR(out, 10.0f, 1e-6);
  // 0.2f is about 0.20000000298, so 0.2000000030 is just past the end of the leg. From there the
  // target must come back exactly, hence EXPECT_EQ and not a tolerance.
  fx::LerpValue1Until(&out, &start, 0.2000000030, 1.0, EaseLinear, &target, &extra);
  EXPECT_EQ(out, 10.0f);

  // These functions are run only to count allocations, and their values are not looked at. The 64
  // steps go from 0 to 1.26, so the code for the time after the life of 1.0 is run too.
  const ChannelFunction all[] = {fx::FadeAlpha,      fx::ArcMotion,         fx::PulseSize,       fx::SwayGlideA,
                                 fx::SwayGlideB,     fx::FlutterValueA,     fx::FlutterValueB,   fx::BounceMotion,
                                 fx::HopMotion,      fx::ParabolaMotion,    fx::LerpValue1Early, fx::LerpValue2Early,
                                 fx::LerpValue1Until, fx::LerpValue2TwoStage, fx::LerpValue3,     fx::DriftValue3};
  const float s[4] = {1, 2, 3, 4}, a[4] = {0.3f, 0.6f, 2, 1}, b[4] = {0.5f, 0.8f, 1, 1};
  float v[4];
  // The count is taken after the arrays are set up, and no check stands inside the loop, because a
  // failing one could allocate and spoil the count.
  const std::uint64_t before = testsupport::AllocationCount();
  for (int step = 0; step < 64; ++step)
    for (const ChannelFunction fn : all) fn(v, s, step / 50.0, 1.0, EaseLinear, a, b);
  EXPECT_EQ(testsupport::AllocationCount(), before);
}

// The span is open at its start and closed at its end. From 0.4 to 0.5 the moment 0.5 fires and
// 0.4 does not, since it belonged to the frame before. A frame of no time is empty and fires
// nothing, and one that begins below zero, here at -0.1, catches the moment 0.
TEST(SharedTicks, AOneShotFiresOnTheFrameThatPassesItsMoment) {
  struct case_t {
    double elapsed, dt, t;
    bool fires;
  } cases[] = {{0.5, 0.1, 0.45, true}, {0.5, 0.1, 0.5, true}, {0.5, 0.1, 0.4, false}, {0.5, 0.0, 0.5, false},
               {0.5, 0.6, 0.0, true},  {0.5, 0.1, 0.55, false}};
  for (const case_t& c : cases)
    EXPECT_EQ(fx::crossed({c.elapsed - c.dt, c.elapsed}, c.t), c.fires) << c.elapsed << " " << c.t;
}

// An effect stepped by the engine that counts its 0.1 s ticks and the
// frames that pass 0.3 s.
class TickCounter : public CEffect {
 public:
  TickCounter() : CEffect(0, 1, 1, 0.0, 1) {}
  // The frame time passed in is not used: both counts come from the effect's own span. Ticks are
  // added up because one long frame can hold several, while a single moment can add at most one
  // shot per frame.
  bool Update(double) override {
    ticks += fx::ticks(fx::Span(*this), 0.1);
    if (fx::crossed(fx::Span(*this), 0.3)) ++shots;
    return true;
  }
  int ticks = 0, shots = 0;
};

TEST(SharedTicks, FramesShareTheirBorderSoNoMomentIsCountedTwiceOrLost) {
  // Frames whose sums round: 0.05 + 0.25 lands a hair below 0.3, and
  // 0.45 − 0.15 (the end minus the frame) a hair below it again.
  struct case_t {
    const char* name;
    std::vector<double> frames;
    int ticks, shots;
  } cases[] = {
      {"0.05, 0.25, 0.25", {0.05, 0.25, 0.25}, 5, 1},
      {"0.05, 0.25, 0.15", {0.05, 0.25, 0.15}, 4, 1},
      {"0.1, 0.2, 0.7", {0.1, 0.2, 0.7}, 10, 1},
      {"one frame of 0.55", {0.55}, 5, 1},
  };
  // The ticks expected are the multiples of 0.1 reached by the end: 0.05 + 0.25 + 0.15 = 0.45
  // holds 4, and a single frame of 0.55 holds 5.
  for (const case_t& c : cases) {
    ClearEffects();
    auto* counter = new TickCounter;
    // The engine can delete the effect during an update, which would leave the raw pointer
    // dangling. The weak token tells whether it still lives, and must be checked before the counts
    // are read.
    std::weak_ptr<const void> alive = counter->LifeToken();
    UpdateEffects(0.0);  // the first update starts it
    for (const double dt : c.frames) UpdateEffects(dt);
    ASSERT_FALSE(alive.expired()) << c.name;
    EXPECT_EQ(counter->ticks, c.ticks) << c.name;
    EXPECT_EQ(counter->shots, c.shots) << c.name;
    ClearEffects();
  }
}

class CameraRelease : public rendertest::AppTest {
 protected:
  // The camera path is one shared object, so keys and users left in it would reach the next test.
  // The effects go first, among them the field fades that a release leaves in the registry.
  void TearDown() override {
    ClearEffects();
    EffectCameraPath::Get().Reset();
    rendertest::AppTest::TearDown();
  }
  // Counts by dynamic type, so other effects in the registry don't disturb the result.
  static int FieldFades() {
    int n = 0;
    for (int i = 0; i < EffectRegistry::Count(); ++i)
      if (dynamic_cast<fx::CFieldFade*>(EffectRegistry::At(i))) ++n;
    return n;
  }
};

// The inverse of a view matrix holds the eye position in its fourth row. A quarter turn at
// distance 10 from a look-at point at the origin puts the eye at (-10, 0, 0). The matrix is read
// back from the device, so Apply must really have set it there.
TEST_P(CameraRelease, AKeyTurnedByItsYawPutsTheEyeBesideTheLookAtPoint) {
  EffectCameraPath& path = EffectCameraPath::Get();
  path.Reset();
  CameraKey key;
  key.Up()[1] = 1.0f;
  key.Yaw() = 1.5707964f;
  key.Distance() = 10.0f;
  path.keys = {key};
  path.current = key;
  // No CameraSpellUse is made in this test, so the user count is set by hand.
  path.users = 1;
  path.Apply();
  D3DMATRIX view;
  ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &view), D3D_OK);
  const D3DXMATRIX m(view);
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, &m);
  EXPECT_NEAR(inverse._41, -10.0f, 1e-4);
  EXPECT_NEAR(inverse._42, 0.0f, 1e-4);
  EXPECT_NEAR(inverse._43, 0.0f, 1e-4);
}

// Making a CameraSpellUse adds a user and destroying it releases one. Each release starts a field
// fade, but only the one that brings the count to 0 empties the keys, extras, times and total.
TEST_P(CameraRelease, TheLastOfTwoSpellsEmptiesThePathThenFadesTheFieldBack) {
  EffectCameraPath& path = EffectCameraPath::Get();
  path.Reset();
  auto first = std::make_unique<fx::CameraSpellUse>();
  auto second = std::make_unique<fx::CameraSpellUse>();
  EXPECT_EQ(path.users, 2);
  path.keys.resize(3);
  path.extra = {1.0f};
  path.keyTimes = {0.0, 0.5, 1.0};
  path.total = 1.0;
  first.reset();
  EXPECT_EQ(path.users, 1);
  EXPECT_EQ(path.keys.size(), 3u) << "another spell still flies the camera";
  EXPECT_EQ(FieldFades(), 1);
  second.reset();
  EXPECT_EQ(path.users, 0);
  EXPECT_TRUE(path.keys.empty());
  EXPECT_TRUE(path.extra.empty());
  EXPECT_TRUE(path.keyTimes.empty());
  EXPECT_EQ(path.total, 0.0);
  ASSERT_EQ(FieldFades(), 2);
  // The newest effect is expected at the end of the registry, so this is the fade from the second
  // release.
  auto* fade = dynamic_cast<fx::CFieldFade*>(EffectRegistry::At(EffectRegistry::Count() - 1));
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->duration, 1.0);
  EXPECT_EQ(fade->target, 1.0f);
  EXPECT_EQ(fade->delay, 0.0);

  // A release with no use left changes nothing.
  path.keys.resize(1);
  // The count must stay at 0 and not go to -1, and the key put in just before must survive.
  fx::ReleaseCameraPathUse();
  EXPECT_EQ(path.users, 0);
  EXPECT_EQ(path.keys.size(), 1u);
}

// The TEST_P cases of this fixture run only through this line, once each, on the Null backend.
INSTANTIATE_TEST_SUITE_P(Null, CameraRelease, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
