// The elemental attacks on the stage: wind columns and sonic winds, fire
// breath and ground flames, blizzards, the black hole, the glow figures,
// the thunder bomb and the planet spark; the ids that build them, their
// bounded counts, and the golden trace of each builder at one seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/lightning.h"
#include "tests/support/draw_ledger.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::FxStep;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.0f, -2.0f};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Tests build an effect directly or through its id, step the stage by chosen times, and look at
// the parts, cues and hit boxes that result. Times are picked just before and just after a limit,
// so a changed tick or life shows.
class ElementsTest : public FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    // A fixed generator state makes the random positions and colours the same on each run.
    seed(123456789u, 362436069u, 521288629u, 88675123u);
  }
  static std::size_t Count(const char* texture) { return PartsTextured(texture).size(); }
  // The record's bytes begin with four floats, in the order left, top, right, bottom. Top is the
  // larger y. The copy avoids reading a byte array through a float pointer.
  static std::vector<float> Rect(const CEffect::Record& r) {
    float f[4];
    std::memcpy(f, r.bytes, sizeof f);
    return {f[0], f[1], f[2], f[3]};
  }
  static std::vector<std::vector<float>> Hits(CEffect& e) {
    std::vector<CEffect::Record> records;
    e.Collect(records);
    std::vector<std::vector<float>> out;
    for (const auto& r : records) out.push_back(Rect(r));
    return out;
  }
  // Steps frames of 1/64 s until the token expires; the seconds it took.
  static double RunUntilGone(const std::weak_ptr<const void>& life, double limit) {
    // Time is counted from the call, not from the effect's birth. If the effect outlives the
    // limit, the result is at least the limit, so a caller's upper bound fails instead of the loop
    // running on.
    double t = 0.0;
    while (!life.expired() && t < limit) {
      run({testsupport::Frames(1)});
      t += 1.0 / 64.0;
    }
    return t;
  }
};

// ---- wind ----

TEST_P(ElementsTest, ALowTornadoMakesOnlyCentreSwirlsAndEndsAfterTwoThirdsOfASecond) {
  auto* tornado = new fx::CTornado(kAt, 10.8f, 0.1f);
  EXPECT_EQ(tornado->total, 0);
  const auto life = tornado->LifeToken();
  run({Long(0.0), Long(0.6)});
  EXPECT_FALSE(life.expired());
  EXPECT_EQ(Count("wind_00"), 0u);
  // 0.6 s holds 4.5 intervals of 0.133 s, so four swirls are out.
  EXPECT_EQ(Count("wind_03"), 4u) << "one swirl per 0.2 / 1.5 s";
  // This lands on 0.667 s, the end itself, and the effect must still be alive there.
  run({Long(1.0 / 1.5 - 0.6)});
  EXPECT_FALSE(life.expired()) << "only once elapsed is past 1 / 1.5 s";
  run({Long(0.01)});
  EXPECT_TRUE(life.expired());
}

TEST_P(ElementsTest, Id59MakesItsColumnOfWispsAndAHugeFrameNeverMore) {
  DispatchEffect(MakeEffectRequest(59, kAt, nullptr, 1.0f));
  const std::vector<fx::CTornado*> tornadoes = Effects<fx::CTornado>();
  ASSERT_EQ(tornadoes.size(), 1u);
  fx::CTornado* t = tornadoes[0];
  EXPECT_EQ(t->total, 216);
  EXPECT_FLOAT_EQ(t->radius, 10.8f);
  EXPECT_FLOAT_EQ(t->centre[1], kAt[1] + 18.0f);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef077", "ef121"}));
  // One tick is 0.0133 s. At five wisps a tick, the 216 need 44 ticks, the last one not full.
  run({Long(0.0), Long(0.02 / 1.5)});
  EXPECT_EQ(t->spawned, 5) << "five wisps per tick";
  const auto life = t->LifeToken();
  // 100 s holds 7500 ticks, or 37500 wisps if total did not stop the loop.
  run({Long(100.0)});
  EXPECT_TRUE(life.expired()) << "every wisp out and long past 1 / 1.5 s";
  EXPECT_EQ(Count("wind_00"), 216u) << "the rest made in that frame, none more";
  // The wisps wind twice round the column, widest at foot and top.
  for (CBillboard* w : PartsTextured("wind_00")) {
    // The height as a fraction of the 36-unit column, 0 at the foot and 1 at the top.
    const float f = (w->initial.position[1] - kAt[1]) / 36.0f;
    // The angle runs from 0 to 4π over the height, which is two full turns.
    EXPECT_NEAR(w->channels[CHANNEL_POSITION].a[0], 4.0f * 3.1415927f * f, 1e-4);
    // This term is 0 at foot and top and 10.8 / 5 = 2.16 at half height, where the column is
    // pinched.
    EXPECT_NEAR(w->channels[CHANNEL_POSITION].a[2], 10.8f / 5.0f * std::sin(3.1415927f * f), 1e-4);
    EXPECT_EQ(w->current.color >> 24, 0u) << "it fades in";
  }
}

TEST_P(ElementsTest, TheMovingTornadosRectangleIsItsCarriersShrunkAndNarrows) {
  EffectRequest r = MakeEffectRequest(341, kAt, nullptr, 2.0f);
  DispatchEffect(r);
  const std::vector<fx::CMoveTornado*> found = Effects<fx::CMoveTornado>();
  ASSERT_EQ(found.size(), 1u);
  fx::CMoveTornado* t = found[0];
  const float z = 4.5f;  // 2.25 × scale
  EXPECT_EQ(Count("wind_00"), 120u);
  const auto life = t->LifeToken();
  // The hit rectangle is the carrier less 20% on each side. Dividing its half width by 0.6 gives
  // the carrier's back: 3.24 / 0.6 = 5.4 at the start.
  auto halfWidth = [&] {
    const auto hits = Hits(*t);
    EXPECT_EQ(hits.size(), 1u);
    return hits.empty() ? 0.0f : (hits[0][2] - hits[0][0]) / 2.0f / 0.6f;
  };
  run({Long(0.0)});
  EXPECT_NEAR(halfWidth(), 1.2f * z, 1e-4);
  const auto start = Hits(*t)[0];
  // Carrier: half size (1.2 z, 2.4 z), pivot (0, 0.5) about pos − (0, 0, 1).
  EXPECT_NEAR(start[0], kAt[0] - 1.2f * z + 0.2f * 2.4f * z, 1e-4);
  // h is 10.8. With the pivot half a unit down, the carrier reaches from 1.5 h = 16.2 above the
  // point to 5.4 below it. Cutting 20% of its height of 21.6 at each end leaves 11.88 to -1.08.
  const float h = 2.4f * z;
  EXPECT_NEAR(start[1], kAt[1] + 1.5f * h - 0.2f * 2.0f * h, 1e-3);
  EXPECT_NEAR(start[3], kAt[1] - 0.5f * h + 0.2f * 2.0f * h, 1e-3);
  run({Long(2.9)});
  EXPECT_FALSE(life.expired());
  // The narrowing follows the square of the time, slow at first. At 2.9 of 3 s the factor is 1 -
  // 0.5 × 0.934 = 0.533, so the half width is about 2.88.
  const double f = 2.9 / 3.0;
  EXPECT_NEAR(halfWidth(), 1.2f * z * (1.0 - 0.5 * f * f), 1e-3) << "to half as wide over 15 / 5 s";
  run({Long(0.2)});
  EXPECT_TRUE(life.expired());
}

TEST_P(ElementsTest, ASonicWindGathersBurstsOnceAndEndsOnItsSecondWave) {
  auto* wind = new fx::CWindSonic(kAt, 0, 1.0f, 0.0, 2.0f);
  const auto life = wind->LifeToken();
  // 0.25 / 0.015 is 16.7, so sixteen whole ticks have run.
  run({Long(0.0), Long(0.25)});
  EXPECT_EQ(Count("wind_03"), 16u) << "one per 0.015 s";
  EXPECT_EQ(wind->stage, 0);
  // One long frame: the last swirls, the burst, the first wave at 0.4 and
  // the second at 0.6 with ticks left over.
  run({Long(1.0)});
  EXPECT_TRUE(life.expired());
  // The long frame holds time for far more than eight further swirls, so 24 is the limit and not a
  // matter of timing.
  EXPECT_EQ(Count("wind_03"), 24u);
  EXPECT_EQ(Effects<CEffectModel>().size(), 2u) << "two waves, not four";
  // The repeat guard keeps the second wave's cues of the same frame quiet.
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef075b", "ef810", "ef061", "ef075b"}));
}

TEST_P(ElementsTest, ADelayedSonicWindSpawnsNothingAndPlaysNothingUntilItsDelayRanOut) {
  auto* wind = new fx::CWindSonic(kAt, 1, 0.6f, 0.5, 1.0f);
  // 0.6 × 255 = 153.
  EXPECT_EQ(wind->alpha, 153);
  run({Long(0.0), Long(0.45)});
  EXPECT_TRUE(Parts().empty());
  EXPECT_TRUE(Cues().empty());
  // Two frames, ending at 0.55 and 0.75 s, put the two cues in different frames. In a single frame
  // the repeat guard would drop the second.
  run({Long(0.1), Long(0.2)});
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef075b", "ef075b"})) << "at 0.51 and 0.71 s";
  EXPECT_GT(Count("wind_03"), 0u);
  for (CBillboard* s : PartsTextured("wind_03")) EXPECT_EQ(s->initial.color, 0x786464C8u) << "alpha 0.6 × 200";
}

TEST_P(ElementsTest, TheTrailFormPlaysItsCuesAndRingsFromTheBurstOn) {
  const float at[3] = {0.0f, 1.0f, 0.0f};
  DispatchEffect(MakeEffectRequest(58, at, nullptr, 1.0f));
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef933", "ef810"}));
  // 0.29 s is just short of the burst, so no ring may exist yet.
  run({Long(0.0), Long(0.29)});
  EXPECT_EQ(Count("wind_00"), 0u);
  // The frames end at 0.31 and 0.37 s. Three ticks have come due since the burst, at two rings
  // each.
  run({Long(0.02), Long(0.06)});
  EXPECT_EQ(Count("wind_00"), 6u) << "two rings per 0.03 s from the burst at 0.3 s";
  for (CBillboard* b : PartsTextured("wind_00")) EXPECT_EQ(static_cast<CPrimitive*>(b)->orient, 1);
}

// ---- fire ----

TEST_P(ElementsTest, AGroundFlameRunsAgainstTheFacingWithBoxesAgedByTheirLateness) {
  EffectRequest r = MakeEffectRequest(97, kAt, nullptr, 2.0f);
  // The size of param1 gives the number of flames and its sign the way they run: -3 with a facing
  // of 1 makes three flames towards -x.
  r.param1 = -3.0f;
  r.rotation[0] = 1.0f;
  std::unique_ptr<CEffect> owned = DispatchEffectOwned(r);
  auto* flame = dynamic_cast<fx::CGroundFlame*>(owned.get());
  ASSERT_NE(flame, nullptr);
  EXPECT_EQ(flame->total, 3);
  EXPECT_EQ(flame->direction, -1.0f);
  // Ownership passes to the holder. The flame pointer above is only borrowed and may be read until
  // the holder reports the end.
  EffectHolder holder(owned.release());
  run({Long(0.0)});
  EXPECT_TRUE(Effects<fx::CFlame>().empty());
  // One long frame: all three flames are due at once.
  run({Long(0.35)});
  const std::vector<fx::CFlame*> flames = Effects<fx::CFlame>();
  ASSERT_EQ(flames.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The flames stand 1.5 × scale = 3 apart, at x = 1, -2 and -5.
    EXPECT_FLOAT_EQ(flames[i]->pos[0], kAt[0] - 1.5f * 2.0f * i);
    EXPECT_FLOAT_EQ(flames[i]->pos[1], kAt[1] + 0.3f);
    EXPECT_EQ(flames[i]->duration, 0.4);
  }
  ASSERT_EQ(flame->hitBoxes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The flames were due at 0, 0.1 and 0.2 s, so after one frame of 0.35 s their boxes are 0.35,
    // 0.25 and 0.15 s old, just as if the frame had been cut into small ones.
    EXPECT_DOUBLE_EQ(flame->hitBoxes[i]->elapsed, 0.35 - 0.1 * i) << "aged by the time since it was due";
    EXPECT_FLOAT_EQ(flame->hitBoxes[i]->channels[CHANNEL_SIZE].a[0], 2.0f);
    EXPECT_FLOAT_EQ(flame->hitBoxes[i]->channels[CHANNEL_SIZE].a[1], 3.0f);
  }
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef064"})) << "one frame: the repeat guard";
  const auto hits = Hits(*flame);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_FLOAT_EQ(hits[0][3], kAt[1] + 0.3f) << "the box stands on the ground point";
  EXPECT_EQ(PartsTextured("wind_00").size(), 12u) << "four winds a flame";
  // (3 − 1) × 0.1 + 0.8 s.
  run({Long(0.6)});
  // The time is 0.95 s of a life of 1.0 s; the next step ends at 1.01 s.
  EXPECT_FALSE(holder.Ended());
  run({Long(0.06)});
  EXPECT_TRUE(holder.Ended());
}

TEST_P(ElementsTest, AStrongGroundFlameRaisesARisingBurstPerFlameAndAFinalCue) {
  EffectRequest r = MakeEffectRequest(143, kAt, nullptr, 1.0f);
  r.param1 = 2.0f;
  r.rotation[0] = 1.0f;
  EffectHolder holder(DispatchEffectOwned(r).release());
  // Two flames, due at 0 and 0.1 s, so both are out and the last has played its cue.
  run({Long(0.0), Long(0.2)});
  const auto* flame = static_cast<fx::CGroundFlame*>(holder.Get());
  ASSERT_NE(flame, nullptr);
  EXPECT_FLOAT_EQ(flame->hitBoxes[0]->channels[CHANNEL_SIZE].a[0], 1.2f);
  EXPECT_EQ(Effects<fx::CUpper>().size(), 2u) << "one rising burst a flame";
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef064", "ef063"})) << "ef063 after the last";
  EXPECT_EQ(LinesText().find("not built yet"), std::string::npos) << LinesText();
}

TEST_P(ElementsTest, GroundFlameAndBreathCountsAreBounded) {
  const struct {
    // Flames are the whole part of param1 without its sign: -3.7 gives 3 and 0.1 gives none.
    // Streams are five per unit but at least one, and a negative value is not turned round, so
    // -3.7 gives 1. Both stop at 64 with a log line. NaN falls to the lowest count; it must be
    // caught before the conversion to an integer, which C++ leaves undefined for it.
    double paramA;
    int flames, streams;
    bool logged;
  } rows[] = {{0.0, 0, 1, false}, {0.1, 0, 1, false}, {-3.7, 3, 1, false},
              {1.0, 1, 5, false}, {1e9, 64, 64, true},  {kNaN, 0, 1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.paramA);
    // Both functions log the same words, so the log is emptied before each call to see which one
    // wrote them.
    lines.clear();
    EXPECT_EQ(fx::GroundFlames(row.paramA), row.flames);
    EXPECT_EQ(LinesText().find("64 made") != std::string::npos, row.logged);
    lines.clear();
    EXPECT_EQ(fx::BreathStreams(row.paramA), row.streams);
    EXPECT_EQ(LinesText().find("64 made") != std::string::npos, row.logged);
  }
  // A row of no flames ends at its first update.
  EffectRequest r = MakeEffectRequest(97, kAt, nullptr, 1.0f);
  EffectHolder holder(DispatchEffectOwned(r).release());
  run({Long(0.0)});
  EXPECT_TRUE(holder.Ended());
}

TEST_P(ElementsTest, Id462FansFiveStreamsAboutTheVertical) {
  const float from[3] = {0.0f, 1.0f, 0.0f};
  const float to[3] = {0.0f, 1.0f, 50.0f};
  EffectRequest r = MakeEffectRequest(462, from, to, 1.0f);
  r.sub_kind = 3;
  // 0.1 × 5 is 0.5, cut to 0 and raised to one stream in each of the five directions.
  r.param1 = 0.1f;
  DispatchEffect(r);
  const std::vector<fx::CFireBreath*> streams = Effects<fx::CFireBreath>();
  ASSERT_EQ(streams.size(), 5u) << "below 0.2 still one per direction";
  const double degrees[5] = {-36.0, -18.0, 0.0, 18.0, 36.0};
  for (int k = 0; k < 5; ++k) {
    const float* t = streams[k]->target;
    // The angle is measured from +z, the direction from source to target. The fan turns about the
    // y axis in steps of 18°, so height and distance stay as they were.
    EXPECT_NEAR(std::atan2(t[0], t[2]) * 180.0 / 3.14159265358979, degrees[k], 1e-3);
    EXPECT_FLOAT_EQ(t[1], 1.0f);
    EXPECT_NEAR(std::hypot(t[0], t[2]), 50.0f, 1e-4);
    EXPECT_EQ(streams[k]->colour, 0xA064FA14u);
  }
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef064", "ef063"}));
}

TEST_P(ElementsTest, ABreathStreamPuffsEveryHundredthAndEndsAfterItsFlight) {
  const float to[3] = {kAt[0] + 30.0f, kAt[1], kAt[2]};
  EffectRequest r = MakeEffectRequest(217, kAt, to, 2.0f);
  // 0.5 × 5 = 2.5 gives two streams.
  r.param1 = 0.5f;
  DispatchEffect(r);
  const std::vector<fx::CFireBreath*> streams = Effects<fx::CFireBreath>();
  ASSERT_EQ(streams.size(), 2u);
  // A negative elapsed is a start delay: the second stream begins 0.2 s after the first.
  EXPECT_EQ(streams[1]->elapsed, -0.2);
  EXPECT_EQ(streams[0]->colour, 0xC86464C8u);
  const auto first = streams[0]->LifeToken();
  run({Long(0.0), Long(0.1)});
  EXPECT_EQ(Count("smoke"), 10u);
  for (CBillboard* b : PartsTextured("smoke")) {
    EXPECT_EQ(b->kind, 3);
    // The flight of 30 units takes 0.3 s. After 0.1 s the head has gone 10 units, and no puff may
    // start beyond it.
    EXPECT_LE(b->initial.position[0], kAt[0] + 30.0f * 0.1f / 0.3f + 1e-4);
  }
  // The total is now 0.29 s, just inside the flight; the next step takes it to 0.31 s.
  run({Long(0.19)});
  EXPECT_FALSE(first.expired());
  run({Long(0.02)});
  EXPECT_TRUE(first.expired()) << "30 units at 100 a second";
}

TEST_P(ElementsTest, GlintsFlickerAndBlink) {
  {
    testsupport::DrawLedger ledger;
    CBillboard* b = fx::SpawnGlintBall(kAt, kAt, 0xFFC85032u, 1.0, 1.0f);
    ASSERT_NE(b, nullptr);
    // The glint starts with its colour kept and its alpha at 0, whatever alpha was asked for.
    EXPECT_EQ(b->initial.color, 0x00C85032u);
    // Draws made while building are dropped, so the ledger shows the three updates alone.
    ledger.draws.clear();
    run({testsupport::Frames(3)});
    EXPECT_EQ(ledger.Text(), "global_xorshift_nextx3") << "one draw an update";
  }
  CBillboard* c = fx::SpawnCrossGlint(kAt, kAt, 0xFFFFFFFFu, 1.0, 1.0f);
  ASSERT_NE(dynamic_cast<CBBAfter*>(c), nullptr);
  EXPECT_EQ(c->depthTest, 0);
  int blinks = 0;
  bool was = false;
  for (int i = 0; i < 1000; ++i) {
    run({FxStep{0.001, 1}});
    // A blink is counted where alpha rises above 200, not for each lit frame. Steps of 1 ms are
    // fine enough to separate ten blinks in the 1 s life.
    const bool lit = (c->current.color >> 24) > 200u;
    if (lit && !was) ++blinks;
    was = lit;
  }
  EXPECT_EQ(blinks, 10);
}

// ---- frost and dark ----

TEST_P(ElementsTest, ABlizzardMakesFourStreaksAndAFlakePerTickInTheLedgersOrder) {
  auto* storm = new fx::CBlizzard(kAt, 1, 1, 3.0, 0.0, 8.0f, 12.0f);
  testsupport::DrawLedger ledger;
  run({Long(0.0)});
  EXPECT_TRUE(Parts().empty()) << "the first update makes nothing";
  ledger.draws.clear();
  // Three ticks of 0.01 s, with four streaks and one flake each.
  run({Long(0.03)});
  EXPECT_EQ(Count("spark_ball"), 12u);
  EXPECT_EQ(Count("ball_02"), 3u);
  // R u u w u u u per streak, then R u w u per flake; the parts draw nothing.
  std::vector<std::string> want;
  // Streaks and flakes share one random sequence, so the order of the draws is part of the result.
  // The twelve streaks, seven draws each, come before the three flakes at four each, 96 in all.
  // Swapping two draws would change the values of every later one.
  for (int i = 0; i < 12; ++i)
    for (const char* d : {"EffectRandom", "random_unit_float", "random_unit_float", "global_xorshift_next",
                          "random_unit_float", "random_unit_float", "random_unit_float"})
      want.push_back(d);
  for (int i = 0; i < 3; ++i)
    for (const char* d : {"EffectRandom", "random_unit_float", "global_xorshift_next", "random_unit_float"})
      want.push_back(d);
  EXPECT_EQ(ledger.draws, want);
  EXPECT_EQ(storm->layer, 16);
  EXPECT_EQ(storm->hitBox, nullptr);
}

TEST_P(ElementsTest, TheOwnedBlizzardOfId100StepsItsBoxAndEndsWithIt) {
  EffectRequest r = MakeEffectRequest(100, kAt, nullptr, 5.0f);
  r.param1 = 1.0f;
  EffectHolder holder(DispatchEffectOwned(r).release());
  auto* storm = dynamic_cast<fx::CBlizzard*>(holder.Get());
  ASSERT_NE(storm, nullptr);
  ASSERT_NE(storm->hitBox, nullptr);
  EXPECT_FLOAT_EQ(storm->pos[2], kAt[2] - 1.0f);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef077b", "ef117c", "ef121"}));
  run({Long(0.0), Long(0.5)});
  const auto hits = Hits(*storm);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_GT(hits[0][2] - hits[0][0], 0.0f);
  // The box grows from nothing to at most twice the scale, 10 units wide.
  EXPECT_LE(hits[0][2] - hits[0][0], 2.0f * 5.0f);
  // param1 set a life of 1 s: this stops at 0.99 s, the next step at 1.01 s.
  run({Long(0.49)});
  EXPECT_FALSE(holder.Ended());
  run({Long(0.02)});
  EXPECT_TRUE(holder.Ended());
  // A life without end ends at the first update.
  r.param1 = std::numeric_limits<float>::infinity();
  EffectHolder endless(DispatchEffectOwned(r).release());
  run({Long(0.0)});
  EXPECT_TRUE(endless.Ended());
}

TEST_P(ElementsTest, ABlackHoleMakesItsPartsOnceEvenAcrossAJump) {
  EffectRequest r = MakeEffectRequest(107, kAt, nullptr, 3.0f);
  r.param1 = 1.0f;
  DispatchEffect(r);
  const std::vector<fx::CBlackHole*> holes = Effects<fx::CBlackHole>();
  ASSERT_EQ(holes.size(), 1u);
  const auto life = holes[0]->LifeToken();
  run({Long(0.0), Long(0.005)});
  EXPECT_TRUE(Effects<CThunderBall>().empty());
  // The steps reach 0.3 and then 0.4 s. A part made again by the second frame would raise the
  // counts below.
  run({Long(0.295)});
  run({Long(0.1)});
  ASSERT_EQ(Effects<CThunderBall>().size(), 1u);
  // 1.1 × the scale of 3.
  EXPECT_FLOAT_EQ(Effects<CThunderBall>()[0]->size, 3.3f);
  EXPECT_EQ(Count("circle_19"), 1u);
  EXPECT_EQ(Count("circle_02"), 2u);
  for (CBillboard* b : PartsTextured("circle_02")) EXPECT_EQ(b->kind, 6);
  // The count starts at 0.4 s, so less than 0.7 s more means the end came before 1.1 s.
  EXPECT_EQ(RunUntilGone(life, 2.0) < 0.7, true) << "it ends with its box";
}

TEST_P(ElementsTest, TheGlowFiguresTakeTheirColoursAndTheSphereEndsTogether) {
  const struct {
    int number;
    std::uint32_t sphere, ring;
  } rows[] = {{7, 0xA0FFFFFFu, 0xFF3232C8u}, {0, 0xA0FFFFFFu, 0xA06464C8u}, {3, 0xA064F064u, 0xA064F064u}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(fx::MagicSphereColour(row.number), row.sphere);
    EXPECT_EQ(fx::MagicRingColour(row.number), row.ring);
  }
  EffectRequest r = MakeEffectRequest(128, kAt, nullptr, 2.0f);
  // sub_kind carries the colour number, so the balls must take the white of row 7 above.
  r.sub_kind = 7;
  DispatchEffect(r);
  std::vector<CBillboard*> balls = PartsTextured("ball_02");
  ASSERT_EQ(balls.size(), 180u);
  for (CBillboard* b : balls) {
    EXPECT_EQ(b->initial.color, 0xA0FFFFFFu);
    // elapsed starts at minus the delay, so life less elapsed is the time left. A ball that waits
    // 0.4 s has a life of 1.2 s: 1.2 + 0.4 = 1.6, and the sphere goes out at one moment.
    EXPECT_NEAR(b->life - b->elapsed, 1.6, 1e-9) << "delay + life = 1.6 s for all";
  }
  EXPECT_EQ(Count("circle_11"), 3u);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef048", "ef075b"}));
}

TEST_P(ElementsTest, TheFrostVortexMakesItsRingsPuffsAndSparklesWithTheirDelays) {
  DispatchEffect(MakeEffectRequest(674, kAt, nullptr, 1.0f));
  const std::vector<CEffectModel*> rings = Effects<CEffectModel>();
  ASSERT_EQ(rings.size(), 10u);
  // A delay is a negative elapsed: the tenth ring waits 0.9 s.
  EXPECT_DOUBLE_EQ(rings[9]->elapsed, -0.9);
  std::vector<CBillboard*> smoke = PartsTextured("smoke");
  ASSERT_EQ(smoke.size(), 300u);
  EXPECT_DOUBLE_EQ(smoke[299]->elapsed, -0.98);
  std::vector<CBillboard*> sparkles = PartsTextured("cross_01");
  ASSERT_EQ(sparkles.size(), 25u);
  // The sparkles begin at 0.4 s and follow 0.04 s apart, so the last waits 1.36 s.
  EXPECT_DOUBLE_EQ(sparkles[24]->elapsed, -(0.4 + 0.04 * 24));
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef048", "ef075", "ef098", "ef112", "ef077"}));
}

// ---- thunder bomb and planet spark ----

TEST_P(ElementsTest, ABombsFirstTwoSparksOfEveryFrameAreGoldAndItsFactorStaysAtOne) {
  auto* bomb = new fx::CThunderBomb(kAt, 2.0f);
  const auto life = bomb->LifeToken();
  run({Long(0.0), Long(0.02)});
  std::vector<CBillboard*> sparks = PartsTextured("ball_02");
  ASSERT_EQ(sparks.size(), 4u);
  // Alpha is masked out, as it changes with the fade; the order of the list is the order of
  // making.
  EXPECT_EQ(sparks[0]->initial.color & 0x00FFFFFFu, 0xC85032u);
  EXPECT_EQ(sparks[1]->initial.color & 0x00FFFFFFu, 0xC85032u);
  EXPECT_EQ(sparks[2]->initial.color & 0x00FFFFFFu, 0x969632u);
  EXPECT_EQ(sparks[3]->initial.color & 0x00FFFFFFu, 0x969632u);
  // elapsed is set by hand to a late moment to show that the factor does not fall with age.
  bomb->elapsed = 2.0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bomb->SurfaceFactor(0.5, i), 1.0);
  run({Long(1.0)});
  EXPECT_TRUE(life.expired());
}

TEST_P(ElementsTest, ThePlanetSparkFansItsBeamsBurstsOnceAndEndsAtThreePointTwo) {
  EffectRequest r = MakeEffectRequest(105, kAt, nullptr, 1.0f);
  EffectHolder holder(DispatchEffectOwned(r).release());
  auto* spark = dynamic_cast<fx::CPlanetThunderSpark*>(holder.Get());
  ASSERT_NE(spark, nullptr);
  // The first beam starts at time 0, without waiting for an interval.
  run({Long(0.0)});
  EXPECT_EQ(Effects<fx::CThunderBeam>().size(), 1u);
  run({Long(0.5)});  // passes 0.2 and 0.4: one beam
  EXPECT_EQ(Effects<fx::CThunderBeam>().size(), 2u);
  // The time stands past a beam's due moment, yet frames of zero length must not start another.
  run({Long(0.0), Long(0.0)});
  EXPECT_EQ(Effects<fx::CThunderBeam>().size(), 2u) << "a frozen frame starts nothing";
  // Three more intervals pass but just two beams are added, as four is the limit.
  run({Long(0.2), Long(0.2), Long(0.2)});
  const std::vector<fx::CThunderBeam*> beams = Effects<fx::CThunderBeam>();
  ASSERT_EQ(beams.size(), 4u) << "the fourth ends the series";
  // 0.17453292 rad is 10°, so the beams stand at 0, 10, 20 and 30°.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(beams[i]->spiralAngle, 0.17453292f * i);
  EXPECT_TRUE(Effects<fx::CThunderBomb>().empty());
  run({Long(0.4)});  // 1.5 s
  EXPECT_EQ(Effects<fx::CThunderBomb>().size(), 2u);
  EXPECT_EQ(Effects<fx::CExplode>().size(), 2u);
  // The total is 3.19 s; the step after it reaches 3.21 s.
  run({Long(1.69)});
  EXPECT_FALSE(holder.Ended());
  run({Long(0.02)});
  EXPECT_TRUE(holder.Ended());
  // Built past 3.2 s it ends at its first update.
  r.time = 5.0;
  EffectHolder late(DispatchEffectOwned(r).release());
  run({Long(0.0)});
  EXPECT_TRUE(late.Ended());
}

TEST_P(ElementsTest, Id343FlashesBeforeItsStrikeAnd673StrikesThreeTimesRoundThePoint) {
  EffectRequest flash = MakeEffectRequest(343, kAt, nullptr, 1.5f);
  DispatchEffect(flash);
  EXPECT_EQ(Effects<fx::CThunderVolt>().size(), 1u);
  EXPECT_EQ(Count("shine_00"), 2u);
  EXPECT_EQ(Count("ball_03"), 1u);
  // The first id's strike must go, or it would be counted with the three below.
  ClearEffects();
  EffectRequest three = MakeEffectRequest(673, kAt, nullptr, 1.5f);
  three.param1 = 0.2f;
  DispatchEffect(three);
  const std::vector<fx::CThunderVolt*> volts = Effects<fx::CThunderVolt>();
  ASSERT_EQ(volts.size(), 3u);
  std::vector<double> delays;
  for (fx::CThunderVolt* v : volts) {
    delays.push_back(v->delay);
    // The distance is taken on the ground plane: up to 3 × the scale, 4.5 units.
    EXPECT_LE(std::hypot(v->pos[0] - kAt[0], v->pos[2] - kAt[2]), 3.0f * 1.5f + 1e-4f);
    EXPECT_FLOAT_EQ(v->pos[1], kAt[1]);
  }
  // Sorting leaves the order in which the strikes were made open. The delays start at param1 and
  // grow by 0.1 s.
  std::sort(delays.begin(), delays.end());
  EXPECT_NEAR(delays[0], 0.2, 1e-6);
  EXPECT_NEAR(delays[1], 0.3, 1e-6);
  EXPECT_NEAR(delays[2], 0.4, 1e-6);
}

// Each builder traced at the seed: the first parts of every one were
// checked by hand.
TEST_P(ElementsTest, EachElementBuilderTracesAsItsGolden) {
  // One of the builders holds this by reference, so it must outlive the TraceEach call.
  const float to[3] = {kAt[0] + 10.0f, kAt[1], kAt[2]};
  const std::vector<NamedBuilder> builders = {
      {"CTornado first tick", [this] {
         new fx::CTornado(kAt, 10.8f, 36.0f);
         // 0.014 s just passes the first tick at 0.0133 s, which keeps the trace to one tick's
         // parts.
         run({Long(0.0), Long(0.014)});
       }},
      {"CMoveTornado", [] { delete new fx::CMoveTornado(kAt, 5.0, 0.0, 0.0f, 2.0f); }},
      {"CWindSonic burst", [this] {
         new fx::CWindSonic(kAt, 1, 1.0f, 0.0, 1.3f);
         // 0.016 s covers one swirl tick of 0.015 s, and the second frame goes on to 0.306 s.
         run({Long(0.0), Long(0.016), Long(0.29)});
       }},
      {"SpawnFireBreath", [this, &to] {
         fx::SpawnFireBreath(kAt, to, 1.0f, 1, 0.2);
         run({Long(0.0), Long(0.01)});
       }},
      {"CGroundFlame first flame", [this] {
         // This flame belongs to the local holder, while the winds, the storm, the hole and the
         // bomb are left to the registry.
         EffectHolder h(new fx::CGroundFlame(kAt, 1.0f, 1.0f, 0xC8C85032u, 1, 0, 0.0));
         run({Long(0.0), Long(0.1)});
       }},
      {"CBlizzard first tick", [this] {
         new fx::CBlizzard(kAt, 1, 0, 3.0, 0.0, 8.0f, 12.0f);
         run({Long(0.0), Long(0.01)});
       }},
      {"CBlackHole", [this] {
         new fx::CBlackHole(kAt, 0.0, 3.0f, 1.0);
         run({Long(0.0), Long(0.01)});
       }},
      {"SpawnMagicRing", [] { fx::SpawnMagicRing(kAt, 2, 1.0f); }},
      {"CThunderBomb first tick", [this] {
         new fx::CThunderBomb(kAt, 2.0f);
         run({Long(0.0), Long(0.02)});
       }}};
  // The traces are joined into one text and compared with the stored one. A changed draw order,
  // part count or start value in any builder shows up there.
  const std::string all = TraceEach(builders);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "elements", all));
}

INSTANTIATE_TEST_SUITE_P(Null, ElementsTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
