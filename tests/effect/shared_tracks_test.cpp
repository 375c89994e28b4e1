// The catalogues' shared pieces: the track functions beyond the engine's,
// their easing curves, and the emission clock with its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effect/engine/billboard.h"
#include "effect/engine/effect_scene.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;
// Kept in double for the sine check further down; the table casts it to float where it fills a
// float array.
constexpr double kPi = 3.14159265358979323846;

// One row is one call of a track function and what it must leave behind. Array items a row leaves
// out are zero, so {2} stands for {2, 0, 0, 0}, and width tells how many outputs the function may
// write.
struct track_case_t {
  const char* name;
  ChannelFunction fn;
  EaseFunction ease;
  float start[4], a[4], b[4];
  double elapsed, life;
  int width;
  float expected[4];
  // The return value wanted. False tells that the motion is over, as when the arc meets the
  // ground.
  bool goesOn;
};

TEST(SharedTracks, EachTrackGivesItsValueAtItsTime) {
  // The lerp without life must give its end value 8, where a plain 0 / 0 would give NaN. The drift
  // takes a as a rate per second, 1 − 5 · 0.5 = −1.5, so its life of 4 plays no part. The arc adds
  // raise · (1 − (2t − 1)²) to the straight line: at a quarter, y = 1 + 3 · 0.75 = 3.25. The
  // half-way vortex has climbed 3 · 0.5³ = 0.375.
  const track_case_t cases[] = {
      {"LerpValue1 half way", fx::LerpValue1, EaseLinear, {2}, {4}, {}, 0.5, 1.0, 1, {3}, true},
      {"LerpValue1 eased", fx::LerpValue1, EaseSquare, {0}, {8}, {}, 0.5, 1.0, 1, {2}, true},
      {"LerpValue1 no life", fx::LerpValue1, EaseLinear, {0}, {8}, {}, 0.0, 0.0, 1, {8}, true},
      {"LerpValue4 colour", fx::LerpValue4, EaseLinear, {1, 1, 1, 1}, {0, 0.5f, 1, 0}, {}, 0.25, 1.0, 4,
       {0.75f, 0.875f, 1, 0.75f}, true},
      // The same function serves a texture rectangle (the ice shards').
      {"LerpValue4 uv", fx::LerpValue4, EaseRoot2, {0, 0, 1, 1}, {0.5f, 0, 1.5f, 1}, {}, 0.25, 1.0, 4,
       {0.25f, 0, 1.25f, 1}, true},
      {"DriftValue4 seconds", fx::DriftValue4, EaseLinear, {0, 1, 0, 1}, {0, -5, 0, -5}, {}, 0.5, 4.0, 4,
       {0, -1.5f, 0, -1.5f}, true},
      {"ArcMotion apex", fx::ArcMotion, nullptr, {0, 1, 0}, {4, 1, 8}, {0, 3, 0}, 0.5, 1.0, 3, {2, 4, 4}, true},
      {"ArcMotion quarter", fx::ArcMotion, nullptr, {0, 1, 0}, {4, 1, 8}, {0, 3, 0}, 0.25, 1.0, 3, {1, 3.25f, 2},
       true},
      {"ArcMotion landing", fx::ArcMotion, nullptr, {0, 1, 0}, {4, 1, 8}, {0, 3, 0}, 1.0, 1.0, 3, {4, 1, 8}, true},
      // Past its life the shot keeps falling along the curve to the ground.
      {"ArcMotion ground", fx::ArcMotion, nullptr, {0, 1, 0}, {4, -2, 8}, {0, 3, 0}, 1.0, 1.0, 3, {4, -2, 8}, false},
      {"OrbitChannel level circle", OrbitChannel, EaseLinear, {1, 2, 3}, {0, 0, 2}, {static_cast<float>(kPi), 0, 2},
       0.5, 1.0, 3, {1, 2, 5}, true},
      {"TrackOrbitSlide3", fx::TrackOrbitSlide3, EaseLinear, {1, 2, 3}, {0, 0, 2},
       {static_cast<float>(kPi), 4, 2}, 0.5, 1.0, 3, {3, 2, 5}, true},
      {"TrackVortex start", fx::TrackVortex, EaseLinear, {1, 0, 0}, {0, 2, 3}, {}, 0.0, 1.0, 3, {1, 0, 2}, true},
      // Half way: e = 0.5, radius 2 (1 − 0.5^¼), angle π (one turn of two).
      {"TrackVortex half", fx::TrackVortex, EaseLinear, {1, 0, 0}, {0, 2, 3}, {}, 0.5, 1.0, 3,
       {1, 0.375f, -0.318207169f}, true},
      {"TrackVortex end", fx::TrackVortex, EaseLinear, {1, 0, 0}, {0, 2, 3}, {}, 1.0, 1.0, 3, {1, 3, 0}, true},
  };
  for (const track_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // −99 is no row's expected value, so a slot left alone can be told from a written one.
    float out[4] = {-99, -99, -99, -99};
    EXPECT_EQ(c.fn(out, c.start, c.elapsed, c.life, c.ease, c.a, c.b), c.goesOn);
    for (int i = 0; i < c.width; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5) << i;
    // Compared exactly, since an untouched slot still holds the very −99 put there.
    for (int i = c.width; i < 4; ++i) EXPECT_EQ(out[i], -99.0f) << "wrote past its width";
  }
}

TEST(SharedTracks, TheArcGoesOnWhileAboveTheGroundAndTheVortexMakesTwoTurns) {
  // Start and target share one height, so y depends on the raise alone and peaks at 0.5 + 2 = 2.5.
  const float start[3] = {0, 0.5f, 0}, target[3] = {10, 0.5f, 0}, raise[3] = {0, 2, 0};
  float out[3];
  // Past its life the arc falls on along the curve: y = 2.5 − 2 (2t − 1)²
  // is still above the ground at t = 1.05 and below it at 1.5.
  EXPECT_TRUE(fx::ArcMotion(out, start, 1.05, 1.0, nullptr, target, raise));
  // At 1.05, 2t − 1 is 1.1 and y = 2.5 − 2.42 = 0.08; at 1.5 it is 2 and y = −5.5.
  EXPECT_NEAR(out[1], 2.5f - 2.0f * 1.1f * 1.1f, 1e-5);
  EXPECT_FALSE(fx::ArcMotion(out, start, 1.5, 1.0, nullptr, target, raise));
  // The vortex angle runs a.x + 4π e²: the sign changes of z (radius ·
  // cos angle) count the half turns.
  const float centre[3] = {0, 0, 0}, a[3] = {0, 5, 0};
  int crossings = 0;
  float last = 0.0f;
  // Both ends are left out: at e = 1 the radius is 0, so z would have no sign to compare. The
  // cosine is zero where e² is 1/8, 3/8, 5/8 and 7/8, which makes the four crossings.
  for (int i = 1; i < 1000; ++i) {
    fx::TrackVortex(out, centre, i / 1000.0, 1.0, EaseLinear, a, nullptr);
    // The first sample has no predecessor; compared with the initial 0 it would count as a
    // crossing.
    if (i > 1 && (out[2] > 0) != (last > 0)) ++crossings;
    last = out[2];
  }
  EXPECT_EQ(crossings, 4);  // two full turns
}

TEST(SharedEasings, CurvesRiseHoldAndFallWhereTheySay) {
  // The points sit where a curve's pieces meet or are half done. A root rise over the first 0.3
  // gives √(0.075 / 0.3) = 0.5, and the square rise gives (0.25 / 0.5)² = 0.25.
  struct case_t {
    const char* name;
    EaseFunction f;
    double t;
    float value;
  } cases[] = {
      {"SqrtFirst30 start", fx::EaseSqrtFirst30, 0.075, 0.5f},
      {"SqrtFirst30 held", fx::EaseSqrtFirst30, 0.3, 1.0f},
      {"SqrtFirst25", fx::EaseSqrtFirst25, 0.0625, 0.5f},
      {"SqrtFirst25 held", fx::EaseSqrtFirst25, 0.9, 1.0f},
      {"SqrtFirst20", fx::EaseSqrtFirst20, 0.05, 0.5f},
      {"SqrtFirst40", fx::EaseSqrtFirst40, 0.1, 0.5f},
      {"SqrtFirst40 held", fx::EaseSqrtFirst40, 0.4, 1.0f},
      {"QuickRise", fx::EaseQuickRise, 0.0375, 0.5f},
      {"QuickRise held", fx::EaseQuickRise, 0.15, 1.0f},
      {"SquareRise", fx::EaseSquareRise, 0.25, 0.25f},
      {"SquareRise landed", fx::EaseSquareRise, 0.5, 1.0f},
      {"RiseHoldFall rise", fx::EaseRiseHoldFall, 0.0375, 0.5f},
      {"RiseHoldFall hold", fx::EaseRiseHoldFall, 0.59, 1.0f},
      {"RiseHoldFall fall", fx::EaseRiseHoldFall, 0.8, 0.5f},
      {"RiseHoldFall end", fx::EaseRiseHoldFall, 1.0, 0.0f},
      {"StrikePulse rise", fx::EaseStrikePulse, 0.25, 0.5f},
      {"StrikePulse hold", fx::EaseStrikePulse, 0.85, 1.0f},
      {"StrikePulse fall", fx::EaseStrikePulse, 0.925, 0.5f},
      {"BeamPulse rise", fx::EaseBeamPulse, 0.025, 0.5f},
      {"BeamPulse hold", fx::EaseBeamPulse, 0.9, 1.0f},
      {"BeamPulse fall", fx::EaseBeamPulse, 0.95, 0.5f},
      {"AbsSin5 peak", fx::EaseAbsSin5, 0.05, 1.0f},
      {"AbsSin5 blink", fx::EaseAbsSin5, 0.1, 0.0f},
  };
  for (const case_t& c : cases) EXPECT_NEAR(c.f(c.t), c.value, 1e-6) << c.name;
  // The two rows above meet one peak and one zero; this sweep compares the whole range with |sin
  // 10πt|, which has ten humps between 0 and 1.
  for (int i = 0; i <= 200; ++i) {
    const double t = i / 200.0;
    EXPECT_NEAR(fx::EaseAbsSin5(t), std::fabs(std::sin(10.0 * kPi * t)), 1e-6) << t;
  }
}

TEST(SharedEasings, AFlickerOfOneIsOneOrNothingWithOneDrawACall) {
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  int ones = 0, zeros = 0;
  for (int i = 0; i < 64; ++i) {
    // The generator is shared and global, so its state is kept before the call. Putting it back
    // lets the test take the same draw the flicker took and work out the answer from its lowest
    // bit: set gives 0, clear gives 1.
    const varune::xorshift128_t before = varune::global_xorshift_state();
    const float v = EaseFlicker(1.0);
    varune::global_xorshift_seed(before);
    const std::uint32_t w = varune::global_xorshift_next();
    EXPECT_EQ(v, (w & 1u) ? 0.0f : 1.0f);
    (v == 1.0f ? ones : zeros) += 1;
  }
  // A loose bound, enough to show that both outcomes occur among the 64 calls.
  EXPECT_GT(ones, 10);
  EXPECT_GT(zeros, 10);
}

TEST(SharedTicks, AFrameEmitsTheTicksItCrossedAndBadClocksEmitNothing) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // elapsed is the clock at the end of the frame, and the span handed over begins at elapsed − dt.
  // A mark on the start is not counted and one on the end is: from 0.05 to 0.1 with interval 0.05
  // gives one tick. In doubles 0.05 + 0.25 falls just short of three times 0.1, hence two ticks
  // there. The huge frame would cross 10¹¹ marks and is held to 10,000.
  struct case_t {
    const char* name;
    double elapsed, dt, interval;
    int ticks;
  } cases[] = {
      {"first update", 0.0, 0.0, 0.1, 0},
      {"short frame", 0.05, 0.05, 0.1, 0},
      {"crossing 0.1 and 0.2", 0.05 + 0.25, 0.25, 0.1, 2},
      {"on a tick", 0.1, 0.05, 0.05, 1},
      {"1/64 s reaching 0.25", 16.0 / 64.0, 1.0 / 64.0, 0.25, 1},
      {"zero interval", 1.0, 0.5, 0.0, 0},
      {"negative interval", 1.0, 0.5, -0.1, 0},
      {"infinite interval", 1.0, 0.5, inf, 0},
      {"NaN interval", 1.0, 0.5, nan, 0},
      {"NaN time", nan, 0.5, 0.1, 0},
      {"infinite time", inf, 0.5, 0.1, 0},
      {"NaN frame", 1.0, nan, 0.1, 0},
      {"backwards frame", 1.0, -0.5, 0.1, 0},
      {"huge frame", 1e9, 1e9, 0.01, 10000},
  };
  for (const case_t& c : cases) EXPECT_EQ(fx::ticks({c.elapsed - c.dt, c.elapsed}, c.interval), c.ticks) << c.name;
}

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
