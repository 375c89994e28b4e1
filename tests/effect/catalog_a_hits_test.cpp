// Hits on the stage: the upper hits' bomb columns frame by frame and in long
// frames, their falling and straight forms, twinkle bombs, the burst, dash
// and thunder spawns, the thrust's timeline and failure, the flare burst's
// box, poison, blood, the swirl pillar, the skill streaks, and arrows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/catalog/a/arrows.h"
#include "effect/catalog/a/fire.h"
#include "effect/catalog/a/hits.h"
#include "effect/catalog/b/bombs.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_light.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/lightning.h"
#include "effect/shared/tracks.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "tests/support/recording_catalog.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::Frames;
using testsupport::FxStage;
using testsupport::FxStep;
using testsupport::Long;
namespace fx = efEffect;

// The three coordinates are nonzero, so a builder that drops the spawn point or one of its axes
// gives wrong numbers in the position checks below.
const float kAt[3] = {1.0f, 2.0f, -2.0f};
constexpr float kPi = 3.14159265f;

// Shared fixture of the tests. A test spawns an effect directly or through a request, steps the
// stage with run, then reads the objects the effect left behind: sprites by texture name, models
// and bombs by class, sound cues by name. A negative elapsed on such an object is a delay still to
// run, which is how the staggered spawns are checked.
class HitsTest : public FxStage {
 protected:
  // The effects of a class made since the last call (by address; a new
  // effect at an ended one's address is told apart by its life token).
  template <class T>
  std::vector<T*> Fresh() {
    return FreshEffects<T>();
  }
  static int CueCount(const std::string& name) {
    return static_cast<int>(std::count(Cues().begin(), Cues().end(), name));
  }
  // Builds a request at kAt. The facing goes into rotation[0], where 1 and -1 choose the side;
  // what param1 and param2 mean depends on the id. For 136 param1 is the dash length, for 151 it
  // sets the run length and param2 is the delay.
  static EffectRequest Request(int id, float scale, float facing = 1.0f, float paramA = 0.0f, float paramB = 0.0f) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, scale);
    r.rotation[0] = facing;
    r.param1 = paramA;
    r.param2 = paramB;
    return r;
  }
  // Copies the first four floats of each collected record, so a record must hold at least 16
  // bytes. For the flare's single record they read as left, top, right, bottom, with top the
  // larger. The memcpy avoids reading the byte buffer through a float pointer.
  static std::vector<float> Rect(CEffect& e) {
    std::vector<CEffect::Record> records;
    e.Collect(records);
    std::vector<float> out;
    for (const auto& r : records) {
      float f[4];
      std::memcpy(f, r.bytes, sizeof f);
      out.insert(out.end(), f, f + 4);
    }
    return out;
  }
  // Addresses of sprites already counted. insert(...).second is true just the first time an
  // address turns up, so a scan of the live sprites after each frame yields the frames on which
  // they were made.
  std::set<const void*> seen;
};

// ---- upper hits ----

TEST_P(HitsTest, TheUpperHitColumnMakesABombPerTwentiethAndEndsWithTheOnePastOne) {
  // The expected values fit progress = 2 x the clock before the frame + 0.1 x the bombs already
  // made. At 1/64 s the 0.05 s tick is passed in the fourth frame, which starts at 3/64 s: 2 x
  // 0.046875 = 0.09375. The last bomb comes in the frame starting at 19/64 s: 0.59375 + 0.5 =
  // 1.09375, which ends the hit.
  const struct {
    double frame;
    std::vector<float> progress;
  } rows[] = {{1.0 / 64.0, {0.09375f, 0.2875f, 0.48125f, 0.675f, 0.86875f, 1.09375f}},
              // At 1/60 s the summed frames land a hair short of some
              // ticks; the next frame counts them: six bombs, the last past 1.
              {1.0 / 60.0, {0.0666667f, 0.3f, 0.5f, 0.7f, 0.9f, 1.1f}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.frame);
    ClearEffects();
    seen.clear();
    // ForgetFresh drops the record of effects already reported, so that the second row starts its
    // count from nothing, like the cleared stage.
    ForgetFresh();
    const float s = 2.0f;
    auto* hit = new fx::CUpperHitEx(kAt, 0.0f, true, true, 1.0f, s);
    std::vector<float> progress;
    double ended = -1.0, clock = 0.0;
    for (int frame = 0; frame < 40 && ended < 0.0; ++frame) {
      // The first update has no time in it, so the clock is advanced from the second one on and
      // stays equal to the time the hit has seen.
      run({FxStep{frame == 0 ? 0.0 : row.frame, 1}});
      if (frame > 0) clock += row.frame;
      // The bomb does not store its progress, so it is solved back from its size, scale = (0.75 -
      // 0.4 p) s. With s = 2 a bomb of scale 1.425 gives (1.5 - 1.425) / 0.8 = 0.09375.
      for (fx::CTwinkleBom* b : Fresh<fx::CTwinkleBom>()) progress.push_back((0.75f * s - b->scale) / (0.4f * s));
      if (!Registered(hit)) ended = clock;
    }
    ASSERT_EQ(progress.size(), row.progress.size()) << ::testing::PrintToString(progress);
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_NEAR(progress[i], row.progress[i], 1e-4f) << i;
    // Sums of 1/64 are exact in binary, so the end can be compared exactly: 20 frames are 0.3125
    // s. Sums of 1/60 are rounded, so that row has no such check.
    if (row.frame == 1.0 / 64.0) {
      EXPECT_DOUBLE_EQ(ended, 0.3125);
    }
  }
}

TEST_P(HitsTest, OneLongFrameMakesSeveralBombsAndStopsAtTheFirstPastOne) {
  const float s = 1.0f;
  auto* hit = new fx::CUpperHitEx(kAt, 0.0f, true, true, 1.0f, s);
  // 0.21 s passes the ticks at 0.05, 0.10, 0.15 and 0.20 s, hence four bombs. Within one frame the
  // clock part of the progress stays put and just the count moves it, giving 0, 0.1, 0.2 and 0.3.
  run({Long(0.0), Long(0.21)});
  std::vector<float> p;
  for (fx::CTwinkleBom* b : Fresh<fx::CTwinkleBom>()) p.push_back((0.75f - b->scale) / 0.4f);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_NEAR(p[3], 0.3f, 1e-5f);
  EXPECT_TRUE(Registered(hit));
  EXPECT_EQ(hit->bombCount, 4);
  // This frame passes twenty more ticks, but the loop stops at the first bomb past 1. Its first
  // progress is 2 x 0.21 + 4 x 0.1 = 0.82, which shows that the count carries over between frames.
  run({Long(1.0)});
  p.clear();
  for (fx::CTwinkleBom* b : Fresh<fx::CTwinkleBom>()) p.push_back((0.75f - b->scale) / 0.4f);
  ASSERT_EQ(p.size(), 3u) << "0.82, 0.92, then 1.02 ends it";
  EXPECT_NEAR(p[2], 1.02f, 1e-4f);
  EXPECT_FALSE(Registered(hit));
}

TEST_P(HitsTest, AFallingHitDropsItsColumnAndLeansItsStreaksBy140DegreesTimesTheDirection) {
  const struct {
    bool rising;
    float direction, lean;
  } rows[] = {{true, 1.0f, 20.0f}, {false, 1.0f, 140.0f}, {false, -1.0f, -140.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lean);
    ClearEffects();
    seen.clear();
    ForgetFresh();
    new fx::CUpperHitEx(kAt, 0.0f, row.rising, true, row.direction, 1.0f);
    // Twelve frames of 1/64 s are 0.1875 s, past three bomb ticks and well before the column ends,
    // so bombs and streaks are both there to inspect.
    run({Long(0.0), Frames(12)});
    const auto bombs = Fresh<fx::CTwinkleBom>();
    ASSERT_GE(bombs.size(), 3u);
    // The first bomb already has a progress above 0, so it is strictly off the spawn point and
    // strict comparisons work: the height follows rising, the side follows direction.
    for (fx::CTwinkleBom* b : bombs) {
      EXPECT_EQ(b->pos[1] > kAt[1], row.rising);
      EXPECT_EQ(b->pos[0] > kAt[0], row.direction > 0.0f);
    }
    const auto streaks = PartsTextured("spark_ball");
    ASSERT_GE(streaks.size(), 10u);
    for (CBillboard* b : streaks) {
      // Each streak is turned at random about its lean, by at most a fifth of pi, or 36 degrees.
      // The small extra allows for float rounding.
      EXPECT_LE(std::fabs(b->initial.rotation - row.lean * kPi / 180.0f), kPi / 5.0f + 1e-5f);
    }
  }
}

TEST_P(HitsTest, TheLargeFormRisesStraightByThreeScalesTimesItsProgress) {
  const float s = 1.5f;
  new fx::CUpperHitEx2(kAt, 0.0f, true, s);
  run({Long(0.0), Frames(24)});
  const auto bombs = Fresh<fx::CTwinkleBom>();
  ASSERT_EQ(bombs.size(), 6u);
  for (fx::CTwinkleBom* b : bombs) {
    // This form uses twice the sizes of the other one, scale = (1.5 - 0.8 p) s. The progress found
    // from it must then also explain the height: at s = 1.5 and p = 0.09375 the bomb sits 4.5 x
    // 0.09375 = 0.42 above kAt, with x unchanged.
    const float p = (1.5f * s - b->scale) / (0.8f * s);
    EXPECT_FLOAT_EQ(b->pos[0], kAt[0]);
    EXPECT_NEAR(b->pos[1], kAt[1] + 3.0f * s * p, 1e-4f);
    EXPECT_EQ(b->colour, 0x804641C8u);
  }
  EXPECT_EQ(CueCount("ef803"), 1);
}

TEST_P(HitsTest, ATwinkleBombBurstsTwentySparksAtThreeFifthsThreeQuartersAndNineTenths) {
  auto* bomb = new fx::CTwinkleBom(kAt, 0x80C84146u, 1.0f, 0.64, 1.0f);
  std::vector<std::pair<int, int>> bursts;  // frame, sparks
  int sparks = 0, endFrame = -1;
  for (int frame = 0; frame < 60 && endFrame < 0; ++frame) {
    run({FxStep{frame == 0 ? 0.0 : 1.0 / 64.0, 1}});
    const int now = static_cast<int>(PartsTextured("ball_02").size());
    // A burst shows as a jump in the number of live sparks. Sparks of earlier bursts must still be
    // alive for the difference to be the size of the new one; if some had ended, the list would
    // get an extra entry and fail.
    if (now != sparks) bursts.push_back({frame, now - sparks});
    sparks = now;
    if (!Registered(bomb)) endFrame = frame;
  }
  EXPECT_EQ(PartsTextured("explo_00").size(), 2u);
  // 0.6 × 0.64 = 0.384 (frame 25), 0.48 (31), 0.576 with the end (37).
  const std::vector<std::pair<int, int>> expected = {{25, 20}, {31, 20}, {37, 20}};
  EXPECT_EQ(bursts, expected);
  EXPECT_EQ(endFrame, 37);
}

TEST_P(HitsTest, ADelayedBombPuffsAfterItsDelayAndALifelessOneEndsAtOnce) {
  auto* late = new fx::CTwinkleBom(kAt, 0x80C86432u, 1.0f, 0.4, 1.0f);
  // Setting elapsed below 0 delays the bomb. After five frames it stands at 0.078 - 0.1, still
  // below 0, so there is no puff; after eight frames, 0.125 s, it has crossed 0.
  late->elapsed = -0.1;
  run({Long(0.0), Frames(5)});
  EXPECT_TRUE(PartsTextured("explo_00").empty());
  run({Frames(3)});
  EXPECT_EQ(PartsTextured("explo_00").size(), 2u);
  ClearEffects();
  // With a life of 0 the bomb is over in its first update, even one without time. It still makes
  // its two puff sprites but no sparks.
  auto* none = new fx::CTwinkleBom(kAt, 0x80C86432u, 1.0f, 0.0, 1.0f);
  run({Long(0.0)});
  EXPECT_FALSE(Registered(none));
  EXPECT_EQ(PartsTextured("explo_00").size(), 2u);
  EXPECT_TRUE(PartsTextured("ball_02").empty());
}

TEST_P(HitsTest, TheUpperBurstsStreaksAreShorterFacingForwardThanBack) {
  std::vector<float> heights[2];
  for (int side = 0; side < 2; ++side) {
    ClearEffects();
    // Both sides start from the same random state, so the i-th streak draws the same numbers on
    // each and the ratio of heights depends on the facing alone.
    seed(123456789u, 362436069u, 521288629u, 88675123u);
    fx::SpawnUpperBurst(Request(130, 1.0f, side == 0 ? 1.0f : -1.0f));
    for (CBillboard* b : PartsTextured("spark_ball")) heights[side].push_back(b->initial.size[1]);
  }
  ASSERT_EQ(heights[0].size(), 12u);
  ASSERT_EQ(heights[1].size(), 12u);
  // The factor is 1 - 0.4 a facing forward and 1 + 0.4 a facing back, with a the 25 degrees in
  // radians, 0.4363. The ratio is 0.8255 / 1.1745, about 0.703.
  const float a = 25.0f * kPi / 180.0f;
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(heights[0][i] / heights[1][i], (1.0f - 0.4f * a) / (1.0f + 0.4f * a), 1e-5f);
  EXPECT_EQ(Effects<CEffectModel>().size(), 2u);
  EXPECT_EQ(Effects<fx::CSmoke>().size(), 1u);
}

TEST_P(HitsTest, TheThunderUpperMakesAFanOfEightAndAColumnOfThreeAfterItsDelay) {
  fx::SpawnThunderUpper(Request(151, 2.0f, 1.0f, 12.0f, 0.3f));
  const auto runs = Effects<CLightningRun>();
  ASSERT_EQ(runs.size(), 11u);
  // The delay travels as a float, so the expected value is widened from 0.3f. The double 0.3
  // differs from it by about 1e-8, too much for this comparison.
  for (CLightningRun* r : runs) EXPECT_DOUBLE_EQ(r->elapsed, -static_cast<double>(0.3f));
  EXPECT_DOUBLE_EQ(runs.back()->duration, 0.02 * 12.0);
  EXPECT_EQ(PartsTextured("spark_ball").size(), 12u) << "and the upper burst";
}

TEST_P(HitsTest, StoneChipsFlyInTheUprightPlaneAndTheDashSmokesShrink) {
  fx::SpawnStoneBurst(Request(134, 2.0f));
  const auto chips = PartsTextured("stone_01");
  ASSERT_EQ(chips.size(), 12u);
  // a is the end value of the position channel. A z equal to the spawn point's means the chip
  // gains no depth while it flies.
  for (CBillboard* b : chips) EXPECT_FLOAT_EQ(b->channels[CHANNEL_POSITION].a[2], kAt[2]);
  ClearEffects();
  fx::SpawnDashSmoke(Request(135, 1.0f, 1.0f, 10.0f));
  const auto smokes = Effects<fx::CSmoke>();
  ASSERT_EQ(smokes.size(), 4u);
  // The four smokes step down by 0.1 before the factor of 4: 2.8, 2.4, 2.0 and 1.6.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(smokes[i]->size, (0.7f - 0.1f * i) * 4.0f);
  EXPECT_EQ(PartsTextured("spark_ball").size(), 12u);
}

TEST_P(HitsTest, TheThunderDashMakesABombPerThreeUnitsUpToSixtyFourAndReturnsItsStreak) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The count is the length over 3, rounded down: 9 gives 3 and 2 gives none. 1e9 would ask for
  // about 333 million and is cut to 64 with a log line, while a NaN length gives no bombs and no
  // log line.
  const struct {
    float length;
    int bombs;
    bool logged;
  } rows[] = {{9.0f, 3, false}, {2.0f, 0, false}, {1e9f, 64, true}, {nan, 0, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    ClearEffects();
    lines.clear();
    CEffect* e = DispatchEffect(Request(136, 1.0f, 1.0f, row.length));
    // The dispatcher returns the streak, not one of the bombs, and the streak is registered
    // already. The bombs have to be looked up on the stage.
    auto* volt = dynamic_cast<fx::CLightningVolt*>(e);
    ASSERT_NE(volt, nullptr);
    EXPECT_TRUE(Registered(volt));
    const auto bombs = Effects<fx::CTwinkleBom>();
    ASSERT_EQ(static_cast<int>(bombs.size()), row.bombs);
    for (int i = 0; i < row.bombs && i < 3; ++i) EXPECT_DOUBLE_EQ(bombs[i]->elapsed, -0.04 * i);
    EXPECT_EQ(Logged("SpawnThunderDash: 3.33333e+08 bombs asked, 64 made"), row.logged) << LinesText();
  }
}

// ---- thrusts ----

TEST_P(HitsTest, TheThrustMakesConesBandsAndRingPulsesOnItsTimeline) {
  const float along[3] = {1.0f, 0.0f, 0.0f};
  auto* thrust = new fx::CHitThrust2(kAt, along, false, 1.0f);
  // Each list holds the frame number of each model made, so two models in one frame give the same
  // number twice.
  std::vector<int> cones, bands, rings;
  int endFrame = -1;
  double clock = 0.0;
  int expectedEnd = -1;
  for (int frame = 0; frame < 30 && endFrame < 0; ++frame) {
    if (frame > 0) clock += 1.0 / 60.0;
    // The end frame is worked out from the same running sum of 1/60 as the effect sees. Writing 21
    // for 0.35 s would depend on which way that sum rounds.
    if (expectedEnd < 0 && clock >= 0.35) expectedEnd = frame;
    run({FxStep{frame == 0 ? 0.0 : 1.0 / 60.0, 1}});
    // The kinds of model are told apart by their duration: 0.3 s is a cone, 0.225 s a band,
    // anything else a ring. A changed duration in the effect therefore has to be changed here too.
    for (CEffectModel* m : Fresh<CEffectModel>()) {
      (m->duration == 0.3 ? cones : m->duration == 0.225 ? bands : rings).push_back(frame);
    }
    if (!Registered(thrust)) endFrame = frame;
  }
  // The band frames fit one band per 0.045 s: 0.045 s is first passed in frame 3 (0.05 s), 0.18 s
  // in frame 11 (0.183 s) and 0.315 s in frame 19 (0.317 s). The next would fall at 0.36 s, after
  // the end.
  EXPECT_EQ(cones, (std::vector<int>{1, 1})) << "the first update with time";
  EXPECT_EQ(bands, (std::vector<int>{3, 6, 9, 11, 14, 17, 19}));
  EXPECT_EQ(rings, (std::vector<int>{3, 5, 7, 9}));
  EXPECT_EQ(PartsTextured("circle_11").size(), 4u);
  EXPECT_EQ(endFrame, expectedEnd);
  EXPECT_EQ(CueCount("ef704"), 1);
}

TEST_P(HitsTest, ALongLastFrameMakesOneMoreBandOfNoWidth) {
  const float along[3] = {1.0f, 0.0f, 0.0f};
  auto* thrust = new fx::CHitThrust2(kAt, along, true, 1.0f);
  // 21 frames are 0.328 s, just short of the end at 0.35 s. The next frame runs to 0.368 s and so
  // passes both the end and the band mark at 0.36 s.
  run({Long(0.0), Frames(21)});
  ASSERT_TRUE(Registered(thrust));
  // Called for its side effect: it marks the models made so far as seen, so that the next call
  // returns just those of the last frame.
  Fresh<CEffectModel>();
  run({Long(0.04)});
  const auto made = Fresh<CEffectModel>();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->scaleTween.a[0], 0.0f);
  EXPECT_EQ(made[0]->scaleTween.a[2], 0.0f);
  EXPECT_FALSE(Registered(thrust));
}

TEST_P(HitsTest, AShapeThatCannotBeBuiltEndsTheThrustAtOnce) {
  const float along[3] = {1.0f, 0.0f, 0.0f};
  auto* thrust = new fx::CHitThrust2(kAt, along, false, 1.0f);
  // The zero-length update makes no cones yet, as they come with the first update that has time.
  // The failure is set up after it, so that it meets the building of the shapes.
  run({Long(0.0)});
  sys::gfx::FailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  run({Frames(1)});
  // Failures are cleared before the check, so that none stays armed for whatever runs next.
  sys::gfx::ClearFailures();
  EXPECT_FALSE(Registered(thrust));
}

TEST_P(HitsTest, AThrustTheOtherWayMirrorsTheFigure) {
  float x[2] = {0.0f, 0.0f};
  for (int side = 0; side < 2; ++side) {
    ClearEffects();
    seen.clear();
    ForgetFresh();
    const float along[3] = {side == 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
    new fx::CHitThrust2(kAt, along, false, 2.0f);
    run({Long(0.0), Long(0.05)});
    for (CEffectModel* m : Fresh<CEffectModel>())
      if (m->duration == 0.3) {
        // With scale 2 the cone starts 2.25 behind the point, against the thrust: x = 1 - 2.25 =
        // -1.25 one way and 1 + 2.25 = 3.25 the other.
        x[side] = m->start.position[0];
        EXPECT_FLOAT_EQ(m->axis[0], along[0]);
      }
  }
  EXPECT_FLOAT_EQ(x[0] - kAt[0], -(x[1] - kAt[0]));
  EXPECT_FLOAT_EQ(x[0], kAt[0] - 2.25f);
}

TEST_P(HitsTest, TheFlareBurstIsHandedBackUnregisteredAndEndsAfterItsOwnersSixTenths) {
  // The owned dispatch gives the flare itself to the caller, who must keep it alive and update it.
  // The thrust spawned along with it goes on the stage as usual.
  std::unique_ptr<CEffect> owned = DispatchEffectOwned(Request(144, 2.0f, 1.0f));
  auto* flare = dynamic_cast<fx::CFlareBurst*>(owned.get());
  ASSERT_NE(flare, nullptr);
  EXPECT_FALSE(Registered(flare));
  EXPECT_EQ(Effects<fx::CHitThrust2>().size(), 1u);
  const std::vector<float> r = Rect(*flare);
  ASSERT_EQ(r.size(), 4u);
  // At scale 2 the box is 5.6 wide and 4.8 high. Its centre lies 0.6 x 2.8 = 1.68 ahead of kAt, so
  // in x it runs from -0.12 to 5.48.
  EXPECT_FLOAT_EQ(r[2] - r[0], 2.8f * 2.0f);
  EXPECT_FLOAT_EQ(r[1] - r[3], 2.4f * 2.0f);
  EXPECT_NEAR((r[0] + r[2]) / 2.0f - kAt[0], 0.6f * 1.4f * 2.0f, 1e-5f) << "0.6 half widths off the point";
  // Counts the updates that still return true. 38 steps are 0.594 s and the 39th, at 0.609 s,
  // passes 0.6 s and returns false. The bound of 100 keeps a flare that does not end from hanging
  // the test.
  int steps = 0;
  while (flare->Update(1.0 / 64.0) && steps < 100) ++steps;
  EXPECT_EQ(steps, 38) << "0.6 s of 1/64 s steps";
}

// ---- poison, blood, swirl, skill streaks ----

TEST_P(HitsTest, BubblesComeTenAMarkAndSpreadAcrossTheirDirection) {
  const float dirs[][3] = {{0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
  for (const auto& d : dirs) {
    SCOPED_TRACE(d[0] + 2.0f * d[1] + 3.0f * d[2]);
    ClearEffects();
    auto* poison = new fx::CBubblePoison(kAt, d, 0xC832C832u, 2.0f);
    // 0.21 s passes two marks, each giving ten bubbles.
    run({Long(0.0), Long(0.21)});
    const auto bubbles = PartsTextured("bubble_00");
    ASSERT_EQ(bubbles.size(), 20u);
    for (CBillboard* b : bubbles) {
      // The bubble's end point is split into a part along the direction and the rest across it. At
      // scale 2 the first lies between 1.6 and 2.4, and the second is at most 0.6 of it, so the
      // bubbles fill a cone for any of the four directions.
      const float* to = b->channels[CHANNEL_POSITION].a;
      const float v[3] = {to[0] - kAt[0], to[1] - kAt[1], to[2] - kAt[2]};
      const float along = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
      // Rounding can take the difference slightly below 0 when a bubble lies on the axis; max
      // keeps sqrt from returning NaN.
      const float across = std::sqrt(std::max(0.0f, v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - along * along));
      EXPECT_GE(along, 0.8f * 2.0f - 1e-4f);
      EXPECT_LE(along, 1.2f * 2.0f + 1e-4f);
      EXPECT_LE(across, 0.6f * along + 1e-4f);
    }
    run({Long(1.0)});
    EXPECT_FALSE(Registered(poison));
  }
}

TEST_P(HitsTest, ABloodSprayOfNoSizeMakesAllItsSpritesAndItsDropsFollowInTurn) {
  // A size of 0 must shrink the sprites but not their number. The first 24 start one after
  // another, from 0.28 s to 0.28 + 0.02 x 23 = 0.74 s, and the last one starts at once.
  fx::SpawnBloodSpray(kAt, 0.0f);
  const auto sprites = PartsTextured("blood_00");
  ASSERT_EQ(sprites.size(), 25u);
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    EXPECT_EQ(sprites[i]->initial.size[0], 0.0f);
    EXPECT_FLOAT_EQ(sprites[i]->initial.position[1], kAt[1]);
    if (i < 24) {
      EXPECT_DOUBLE_EQ(sprites[i]->elapsed, -(0.28 + 0.02 * static_cast<double>(i)));
    }
  }
  EXPECT_DOUBLE_EQ(sprites[24]->elapsed, 0.0);
  ClearEffects();
  // The spray's cues are dropped here, because the check below compares the whole cue list with
  // the mark's single cue.
  ClearCues();
  fx::SpawnBloodMark(kAt, 3.0f);
  const auto marks = PartsTextured("blood_01");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_FLOAT_EQ(marks[0]->initial.size[0], 2.8f);
  EXPECT_EQ(Cues(), std::vector<std::string>{"se089"});
}

TEST_P(HitsTest, TheSwirlPillarSwingsTwentyBladesByHalfTurnsInTurnUnderTwoGlows) {
  fx::SpawnSwirlPillar(Request(141, 2.0f));
  const auto blades = PartsTextured("ball_02");
  ASSERT_EQ(blades.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    // Even blades turn by minus pi and odd ones by plus pi, so neighbours swing opposite ways.
    // Their delays grow by 0.05 s, up to 0.95 s for the last.
    EXPECT_FLOAT_EQ(blades[i]->channels[CHANNEL_ROTATION].a[0], i % 2 ? kPi : -kPi) << i;
    EXPECT_DOUBLE_EQ(blades[i]->elapsed, -0.05 * i);
    EXPECT_FLOAT_EQ(blades[i]->initial.position[1], kAt[1] - 2.0f);
  }
  EXPECT_EQ(PartsTextured("ball_03").size(), 2u);
  EXPECT_EQ(CueCount("ef104"), 1);
}

TEST_P(HitsTest, TheSkillStreaksComeEveryTwentyFifthAndOpenIntoFlatBands) {
  auto* skill = new fx::CIbukiSkill1(kAt, 0x786464C8u, -0.1f, 70.0f);
  std::vector<int> frames;
  int endFrame = -1;
  for (int frame = 0; frame < 20 && endFrame < 0; ++frame) {
    run({FxStep{frame == 0 ? 0.0 : 1.0 / 64.0, 1}});
    for (CBillboard* b : PartsTextured("ball_03"))
      if (seen.insert(b).second) frames.push_back(frame);
    if (!Registered(skill)) endFrame = frame;
  }
  // 0.04, 0.08, 0.12 s are passed at 3/64, 6/64 and 8/64 s.
  EXPECT_EQ(frames, (std::vector<int>{3, 6, 8}));
  EXPECT_EQ(endFrame, 8);
  // The streaks outlive the skill that made them, so they can still be read after it has ended.
  // The size channel's end value is 70 wide and 0 high: each streak widens while it flattens to a
  // line.
  for (CBillboard* b : PartsTextured("ball_03")) {
    EXPECT_FLOAT_EQ(b->channels[CHANNEL_SIZE].a[0], 70.0f);
    EXPECT_FLOAT_EQ(b->channels[CHANNEL_SIZE].a[1], 0.0f);
    EXPECT_FLOAT_EQ(b->initial.rotation, -0.1f);
  }
}

// ---- arrows ----

TEST_P(HitsTest, TheFlightCurvePassesItsThreePointsAndTurnsSmoothlyAtTheMiddle) {
  const float A[3] = {0.0f, 0.0f, 0.0f}, B[3] = {5.0f, 4.0f, 1.0f}, C[3] = {12.0f, -1.0f, 3.0f};
  fx::CArrow arrow(A, B, C, 1.0f, 0.0f, 0.0f, 0, 1, 0, 1.0);
  // The arrow is a local variable here, so it has to leave the registry before it goes out of
  // scope, or a pointer to a dead object would stay behind.
  arrow.Unregister();
  float q[3];
  for (const auto& [f, p] : {std::pair{0.0, A}, std::pair{0.5, B}, std::pair{1.0, C}}) {
    arrow.CurvePoint(f, q);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], p[i], 1e-5f) << f;
  }
  // Takes a short step to each side of the middle point. At the average 12 units per flight in x a
  // step is about 1.2e-3 long, so a tolerance of 1e-4 still shows a kink where the two halves of
  // the curve meet.
  float before[3], after[3];
  arrow.CurvePoint(0.5 - 1e-4, before);
  arrow.CurvePoint(0.5 + 1e-4, after);
  float d0[3], d1[3];
  for (int i = 0; i < 3; ++i) d0[i] = B[i] - before[i], d1[i] = after[i] - B[i];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(d0[i], d1[i], 1e-4f) << "one direction on both sides";
}

TEST_P(HitsTest, TheArrowMeshSitsAheadOfItsPointAndTheTrailIsTheArrowsOwn) {
  namespace fs = std::filesystem;
  // The mesh file must be in place before the arrow is made, as its mesh is checked straight after
  // the spawn. copy_file does not create missing folders, hence this call first.
  fs::create_directories(data.path() / "mesh" / "obj");
  fs::copy_file(testsupport::source_path("../demo/src/pak/mesh/obj/arrow01.x"),
                data.path() / "mesh" / "obj" / "arrow01.x");
  const float A[3] = {0.0f, 0.0f, 0.0f}, C[3] = {20.0f, 0.0f, 0.0f};
  fx::CArrow* arrow = fx::SpawnArrowShot(A, C, 1.0f, 0, 1.0);
  ASSERT_NE(arrow->mesh, nullptr);
  ASSERT_NE(arrow->trail, nullptr);
  EXPECT_FALSE(Registered(arrow->trail));
  EXPECT_EQ(arrow->trail->colour, 0x96FFFFFFu);
  EXPECT_FLOAT_EQ(arrow->trail->scrollSpeed, -20.0f);
  EXPECT_FLOAT_EQ(arrow->trail->uMin, 0.75f);
  EXPECT_FLOAT_EQ(arrow->trail->uMax, 1.0f);
  ASSERT_NE(arrow->headGlow, nullptr);
  run({Long(0.0)});
  D3DXVECTOR3 head;
  const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
  // Transforming the origin by the world matrix gives the place where the mesh is drawn. The lead
  // over the flight point shrinks from 3 units at launch to 0.6 at impact, so 64 frames, one
  // second, put it at 20 + 0.6.
  D3DXVec3TransformCoord(&head, &origin, &arrow->world);
  EXPECT_NEAR(head.x, 3.0f, 1e-4f) << "3 units ahead at launch";
  EXPECT_NEAR(head.y, 0.0f, 1e-4f);
  run({Frames(64)});
  D3DXVec3TransformCoord(&head, &origin, &arrow->world);
  EXPECT_NEAR(head.x, 20.6f, 1e-3f) << "0.6 ahead at the impact";
  EXPECT_LE(arrow->trail->PointCount(), kBeamMaxPoints);
  // The other kind of shot goes without mesh and head glow, and its trail takes the first quarter
  // of the texture where the first kind takes the last.
  fx::CArrow* blue = fx::SpawnArrowShot(A, C, 1.0f, 1, 1.0);
  EXPECT_EQ(blue->mesh, nullptr);
  EXPECT_EQ(blue->headGlow, nullptr);
  EXPECT_FLOAT_EQ(blue->trail->uMin, 0.0f);
  EXPECT_FLOAT_EQ(blue->trail->uMax, 0.25f);
}

TEST_P(HitsTest, TheImpactGrowsWithItsStrengthAndCallsTheSecondCatalogueForItsOwnParts) {
  const float A[3] = {0.0f, 0.0f, 0.0f}, C[3] = {8.0f, 0.0f, 0.0f};
  // Strength 2 adds a cue and a light to strength 1, and strength 3 adds a rotating hit with its
  // cue. The spark ball flag replaces the usual impact, dropping the light and the later cues even
  // at strength 3, while the sakura flag adds its burst to the usual one.
  const struct {
    int impact;
    std::uint8_t sparkBall, sakura;
    std::string recorded;
    std::vector<std::string> cues;
    bool light;
  } rows[] = {{1, 0, 0, "", {"ef044", "ef037", "sb023"}, false},
              {2, 0, 0, "", {"ef044", "ef037", "sb023", "ef060"}, true},
              {3, 0, 0, "CRotateHit", {"ef044", "ef037", "sb023", "ef060", "ef803"}, true},
              {3, 1, 0, "SpawnSparkBall", {"ef044", "ef037"}, false},
              {2, 0, 1, "SpawnSakuraBurst", {"ef044", "ef037", "sb023", "ef060"}, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.recorded + std::to_string(row.impact));
    ClearEffects();
    ClearCues();
    // Created inside the loop, so each row records just its own calls into the second catalogue.
    testsupport::RecordingCatalog rec;
    auto* arrow = new fx::CArrow(A, A, C, 1.0f, 0.3f, 0.0f, 0, row.impact, 0, 0.5);
    arrow->sparkBallImpact = row.sparkBall;
    arrow->sakuraImpact = row.sakura;
    // 31 frames are 0.484 s; the 32nd reaches the flight time of 0.5 s exactly, and the impact
    // comes in that very frame.
    run({Long(0.0), Frames(31)});
    EXPECT_EQ(PartsTextured("hit2").size(), 0u) << "no impact before the flight time";
    run({Frames(1)});
    EXPECT_EQ(rec.Builders(), row.recorded);
    EXPECT_EQ(Cues(), row.cues);
    EXPECT_EQ(!Effects<fx::CAutoLight>().empty(), row.light);
    EXPECT_EQ(PartsTextured("hit2").size(), row.sparkBall ? 0u : 12u);
    // 44 frames in total are 0.6875 s, still before 0.5 + 0.2 s. The 45th, at 0.703 s, is past it.
    run({Frames(12)});
    EXPECT_TRUE(Registered(arrow));
    run({Frames(1)});
    EXPECT_FALSE(Registered(arrow)) << "ends 0.2 s after its flight time";
  }
}

// Steady frames summed in doubles do not land on a moment: sixtieths pass
// 0.25 s at 0.24999999999999997 and 0.26666666666666666, thirtieths miss
// 0.5 the same way. Each one-shot still comes once, and the leaf shower
// throws ten leaves for every hundredth its clock passed (thirty sixtieths
// sum to 0.49999999999999994: 49 of them).
TEST_P(HitsTest, OneShotsComeOnceAtSteadyFramesWhateverTheSumsRoundTo) {
  const float A[3] = {0.0f, 0.0f, 0.0f}, C[3] = {8.0f, 0.0f, 0.0f};
  const struct {
    const char* what;
    std::function<void()> spawn;
    double frame;
    int frames;
    std::function<int()> count;
    int expected;
  } rows[] = {
      {"arrow in 0.25 s at 1/60", [&] { new fx::CArrow(A, A, C, 1.0f, 0.3f, 0.0f, 0, 1, 0, 0.25); }, 1.0 / 60.0, 30,
       [] { return CueCount("sb023"); }, 1},
      {"arrow in 0.5 s at 1/30", [&] { new fx::CArrow(A, A, C, 1.0f, 0.3f, 0.0f, 0, 1, 0, 0.5); }, 1.0 / 30.0, 30,
       [] { return CueCount("sb023"); }, 1},
      {"dark magic charged 0.25 s at 1/60", [] { new fx::CDarkMagic(kAt, false, 2, false, 0.25, 1.0f); }, 1.0 / 60.0,
       30, [] { return CueCount("ef153"); }, 1},
      {"special fire's 2 s cue at 1/60", [] { new fx::CSpecialFire(kAt, 0.0f); }, 1.0 / 60.0, 200,
       [] { return CueCount("ef077b"); }, 1},
      {"leaves for 0.5 s at 1/60", [] { new fx::CSakura("sakura", kAt, 0.5f, 0xFFFFFFFFu, 1.0f, 100000, 0.0f, 5, false,
                                                          10.0, 0.0); },
       1.0 / 60.0, 30, [this] { return static_cast<int>(PartsTextured("sakura").size()); }, 490},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ClearEffects();
    ClearCues();
    row.spawn();
    // Each row runs on well past its moment, for example 200 sixtieths, 3.3 s, for the cue at 2 s.
    // A one-shot that fired again on a later frame would therefore be counted.
    run({Long(0.0), FxStep{row.frame, row.frames}});
    EXPECT_EQ(row.count(), row.expected);
  }
}

TEST_P(HitsTest, AFlightTimeThatIsNotFiniteEndsTheArrowAtItsFirstUpdate) {
  const float A[3] = {0.0f, 0.0f, 0.0f}, C[3] = {8.0f, 0.0f, 0.0f};
  // A clock never reaches infinity, and comparing with NaN is false, so a plain end test would
  // leave such an arrow flying for good. It has to be gone after an update with no time at all.
  for (const double T : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    auto* arrow = fx::SpawnArrowArc3(A, C, 2.0f, 1.0f, T, 0);
    run({Long(0.0)});
    EXPECT_FALSE(Registered(arrow));
  }
}

TEST_P(HitsTest, ShotsDifferAsTabledAndSparksStopBeforeTheLastThirtieth) {
  const float A[3] = {0.0f, 0.0f, 0.0f}, C[3] = {20.0f, 0.0f, 0.0f};
  // The sizes hit, circle11 and circle04 are the final ones at the scale of 2 used below; trail
  // and spark are per unit of scale and are doubled in the checks.
  const struct {
    fx::CArrow* (*spawn)(const float*, const float*, float, std::uint8_t, double);
    float hit, circle11, circle04, trail, spark;
    std::size_t cues;
  } rows[] = {{fx::SpawnArrowShot, 4.0f, 10.0f, 20.0f, 0.7f, 0.0f, 2},
              {fx::SpawnArrowShot2, 6.0f, 15.0f, 30.0f, 0.7f, 4.0f, 4},
              {fx::SpawnArrowShot3, 8.0f, 20.0f, 40.0f, 2.1f, 6.0f, 7}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.hit);
    ClearEffects();
    ClearCues();
    fx::CArrow* arrow = row.spawn(A, C, 2.0f, 0, 0.5);
    EXPECT_FLOAT_EQ(arrow->trailWidth, row.trail * 2.0f);
    EXPECT_FLOAT_EQ(arrow->sparkScale, row.spark * 2.0f);
    const auto hits = PartsTextured("hit1");
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_FLOAT_EQ(hits[0]->channels[CHANNEL_SIZE].a[0], row.hit);
    const auto c11 = PartsTextured("circle_11");
    ASSERT_EQ(c11.size(), 2u);
    EXPECT_FLOAT_EQ(c11[0]->channels[CHANNEL_SIZE].a[0], row.circle11);
    EXPECT_DOUBLE_EQ(c11[1]->elapsed, -0.08);
    EXPECT_FLOAT_EQ(PartsTextured("circle_04")[0]->channels[CHANNEL_SIZE].a[0], row.circle04);
    run({Long(0.0), Frames(1)});
    EXPECT_EQ(Cues().size(), row.cues);
    // Sparks come only from 0.03 s steps that end before the flight time.
    std::vector<double> sparkFrames;
    // One timed frame has already run for the cue check, so the clock starts at 1/64 s.
    double clock = 1.0 / 64.0;
    for (int frame = 0; frame < 40; ++frame) {
      const double start = clock;
      clock += 1.0 / 64.0;
      run({Frames(1)});
      // A new spark is noted with the clock at the start of its frame. The flight lasts 0.5 s and
      // a spark step 0.03 s, so the start must lie below 0.47 s.
      for (CBillboard* b : PartsTextured("effect06"))
        if (seen.insert(b).second) sparkFrames.push_back(start);
    }
    EXPECT_EQ(sparkFrames.empty(), row.spark == 0.0f);
    for (const double start : sparkFrames) EXPECT_LT(start, 0.47);
    ClearEffects();
  }
}

TEST_P(HitsTest, ArrowPartsKeepTheirOwnAlphas) {
  const float P[3] = {0.0f, 0.0f, 0.0f}, d[3] = {0.0f, 1.0f, 0.0f};
  // The spark's alpha is drawn at random, so several are made. The 0 passed as alpha is ignored:
  // the least possible is 0.6 x 255 = 153, while the colour parts 1, 0.5 and 0.25 become FF, 80
  // and 40.
  for (int i = 0; i < 8; ++i) {
    CPrimitive* spark = fx::SpawnArrowSpark(P, d, 1.0f, 0.5f, 0.25f, 0.0f, 1.0f, 1.0f);
    ASSERT_NE(spark, nullptr);
    EXPECT_GE(spark->initial.color >> 24, 153u) << "0.6 + 0.4 u whatever is passed";
    EXPECT_EQ(spark->initial.color & 0xFFFFFFu, 0xFF8040u);
  }
  CEffectModel* cone = fx::SpawnArrowCone(P, d, 1.0f, 0.5f, 0.25f, 0.5f, 2.0f);
  ASSERT_NE(cone, nullptr);
  EXPECT_EQ(cone->start.colour0 >> 24, 150u);
  EXPECT_EQ(cone->start.colour1 >> 24, 100u);
  fx::SpawnArrowBurst(P, 0xC8C86432u, 2.0f);
  const auto balls = PartsTextured("ball_03");
  ASSERT_EQ(balls.size(), 24u);
  // Direction and alpha vary from sprite to sprite, so ranges are checked. The alpha stays from
  // 128 to 254 rather than taking over the one in the colour passed in.
  for (CBillboard* b : balls) {
    EXPECT_GE(b->channels[CHANNEL_POSITION].a[1], P[1]) << "always upward";
    EXPECT_GE(b->initial.color >> 24, 128u);
    EXPECT_LT(b->initial.color >> 24, 255u);
  }
  EXPECT_EQ(Effects<fx::CAutoLight>().size(), 1u);
}

TEST_P(HitsTest, EachHitBuilderTracesAsItsGolden) {
  const std::vector<NamedBuilder> builders = {
      {"CUpperHitEx", [this] {
         new fx::CUpperHitEx(kAt, 0.0f, true, true, 1.0f, 1.0f);
         // The hit makes its first bomb at the 0.05 s tick, so the trace needs a frame that passes
         // it; 0.06 s gives exactly one.
         run({Long(0.0), Long(0.06)});
       }},
      {"CUpperHitEx2", [] { new fx::CUpperHitEx2(kAt, 0.0f, false, 1.0f); }},
      {"SpawnThunderDash", [] { fx::SpawnThunderDash(Request(136, 1.0f, -1.0f, 6.0f)); }},
      {"SpawnStoneBurst", [] { fx::SpawnStoneBurst(Request(134, 1.0f)); }},
      {"CHitThrust2", [this] {
         const float along[3] = {0.0f, 0.0f, 1.0f};
         new fx::CHitThrust2(kAt, along, false, 1.0f);
         run({Long(0.0), Long(0.05)});
       }},
      {"SpawnIceThrust", [] { fx::SpawnIceThrust(Request(138, 1.0f)); }},
      {"CBubblePoison", [this] {
         const float d[3] = {0.0f, 0.0f, 1.0f};
         new fx::CBubblePoison(kAt, d, 0xC832C832u, 1.0f);
         run({Long(0.0), Long(0.1)});
       }},
      {"SpawnBloodSpray", [] { fx::SpawnBloodSpray(kAt, 3.0f); }},
      {"SpawnArrowShot3", [this] {
         const float C[3] = {10.0f, 2.0f, 0.0f};
         fx::SpawnArrowShot3(kAt, C, 1.0f, 0, 0.5);
         run({Long(0.0), Long(0.05)});
       }}};
  // The traces are compared as one text, so a new, renamed or moved entry in the list above
  // changes the golden file as well.
  const std::string all = TraceEach(builders);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "hits", all));
}

// Each test runs once, on the Null backend. They look at the objects and values the effects
// produce, not at drawn pixels.
INSTANTIATE_TEST_SUITE_P(Null, HitsTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
