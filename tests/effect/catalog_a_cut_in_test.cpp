// The character cut-in on the stage: its picture names, its place in the
// registry, its life, the sweep of cut-in 10 and its trail histories.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effect/catalog/a/marks.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "tests/support/fx_stage.h"
#include "tests/support/log_capture.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Long;
namespace fx = efEffect;

const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
const float kUnit[2] = {1.0f, 1.0f};
// The time between two trail samples, a hair above 1/15 s. The path length and the history test
// both count in it.
constexpr double kInterval = 0.06666666766007741;

// These tests read the effects' fields and cues, never pixels. Some drive one effect by hand
// through Step, others let the stage's run advance the whole registry.
class CutInTest : public FxStage {
 protected:
  // One frame for a single effect: time moves first, then Update works from the new time. The
  // result is false once the effect has ended; nothing is deleted here.
  static bool Step(CEffect& e, double dt) {
    e.Advance(dt);
    return e.Update(dt);
  }
  static void ExpectAt(const float p[3], float x, float y, const char* what) {
    EXPECT_NEAR(p[0], x, 1e-2) << what;
    EXPECT_NEAR(p[1], y, 1e-2) << what;
  }
};

TEST_P(CutInTest, PictureNamesFollowTheNumberAndTheVariant) {
  struct Row {
    int number, variant;
    bool letter;
    const char* name;
  };
  // Variant -1 gives "cut" and at least three digits; 0 to 25 give "cutin", at least two digits
  // and a letter, so 25 is 'a' + 25 = 'z'. From 26 on there is no letter and no name, and the
  // letter flag rules out variant -1.
  const Row rows[] = {{7, 0, false, "effect\\cutin07a"},  {123, 2, false, "effect\\cutin123c"},
                      {5, -1, false, "effect\\cut005"},    {1234, -1, false, "effect\\cut1234"},
                      {8, 1, true, "effect\\cutin08b"},    {4321, 25, false, "effect\\cutin4321z"},
                      {7, 26, false, ""},                  {7, 200, false, ""},
                      {8, -1, true, ""}};
  for (const Row& r : rows) {
    // The buffer starts as "x", so the rows expecting an empty name prove that a failed call
    // clears it.
    char name[40] = "x";
    EXPECT_EQ(fx::CutInPictureName(r.number, r.variant, r.letter, name, sizeof name), r.name[0] != '\0')
        << r.number << "/" << r.variant;
    EXPECT_STREQ(name, r.name) << r.number << "/" << r.variant;
  }
}

TEST_P(CutInTest, ALetterPastZLoadsNoPictureAndLogsOnce) {
  testsupport::LogCapture log;
  fx::CCutIn first(7, 26, 8, 1.0f, kOrigin, kUnit, false, false);
  // A different variant that is also past z: the second failure must add no line to the log.
  fx::CCutIn second(7, 30, 0, 1.0f, kOrigin, kUnit, false, false);
  EXPECT_EQ(first.image, nullptr);
  EXPECT_EQ(first.image2, nullptr);
  EXPECT_EQ(second.image, nullptr);
  const std::string text = log.utf8();
  const auto at = text.find("has no picture letter");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.find("has no picture letter", at + 1), std::string::npos) << "one line";
}

TEST_P(CutInTest, ACutInIsAppendedOnLayerEightAndAStaticOneStaysUntilTheRegistryClears) {
  auto* a = new fx::CMagicSquare(kOrigin, 0, 1.0f, 1.0, 1.0f);
  // A second square behind the first keeps the slot freed below away from the registry's end, so
  // it is a real gap.
  new fx::CMagicSquare(kOrigin, 0, 1.0f, 1.0, 1.0f);
  const int freed = a->slot;
  delete a;  // a free slot before the end
  auto* cut = new fx::CCutIn(10, -1, 0, 1.0f, kOrigin, kUnit, false, false);
  delete cut;
  auto* still = new fx::CCutIn(20, -1, 0, 1.0f, kOrigin, kUnit, false, false);
  EXPECT_EQ(still->layer, 8);
  EXPECT_NE(still->slot, freed) << "never in a free slot";
  EXPECT_EQ(static_cast<std::size_t>(still->slot), RegistrySlots().size() - 1);
  EXPECT_EQ(still->image, nullptr) << "no picture 20 in the demo: it lives all the same";
  // The token tells whether the object is alive without touching the pointer, which dangles once
  // the registry has cleared.
  const auto life = still->LifeToken();
  run({Long(0.0), Long(100.0)});
  EXPECT_FALSE(life.expired()) << "a static cut-in does not end by itself";
  ClearEffects();
  EXPECT_TRUE(life.expired());
}

TEST_P(CutInTest, TheSoundsDependOnTheFlag) {
  {
    // The block destroys this cut-in before the next one is spawned, so the search further down
    // finds exactly one.
    fx::CCutIn quiet(20, -1, 0, 1.0f, kOrigin, kUnit, false, false);
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef720"}));
  }
  ClearCues();
  fx::SpawnCutIn(20, 0, 1.0f, -1, true);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef70z2"}));
  // 0.95 s passes the 0.9 s mark. Cues add up, so the first sound is still in the list.
  run({Long(0.0), Long(0.95)});
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef70z2", "ef906", "ef907"})) << "0.9 s later";
  const auto cuts = Effects<fx::CCutIn>();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0]->updateMask, 2u) << "built under the inherit flag";
  EXPECT_EQ(cuts[0]->mirror, 1) << "a negative mirror source";
}

TEST_P(CutInTest, CutInTenSweepsThroughItsKeysAndEndsAfterItsHold) {
  auto* cut = new fx::CCutIn(10, -1, 0, 1.0f, kOrigin, kUnit, false, false);
  ASSERT_EQ(cut->keys.size(), 4u);
  EXPECT_NE(cut->image, nullptr) << "the demo's cut010";
  EXPECT_FLOAT_EQ(cut->imageOffset[0], 50.0f);
  EXPECT_FLOAT_EQ(cut->imageOffset[1], 160.0f);
  ASSERT_NE(cut->bands[0], nullptr);
  ASSERT_NE(cut->bands[1], nullptr);
  EXPECT_DOUBLE_EQ(cut->bands[1]->elapsed, 0.1);
  const float W = 1280.0f, H = 720.0f;
  // Twice the screen's diagonal, about 2937: the distance from the centre at which the sweep
  // starts and ends.
  const float R = 2.0f * std::sqrt(W * W + H * H);
  // The unit vector along (-3, -2), about (-0.832, -0.555). Key 0 at -R times it is therefore
  // about (2444, 1629).
  const float ux = -3.0f / std::sqrt(13.0f), uy = -2.0f / std::sqrt(13.0f);
  // Three legs and a hold, about 1.8 s in all. The hold lasts ten trail intervals, as many as the
  // history has samples, so the trail can close up on the end point.
  const double total = 4.0 / 15.0 + 0.6 + 4.0 / 15.0 + 10 * kInterval;
  EXPECT_DOUBLE_EQ(cut->PathLength(), total);
  // A step of zero time places the pictures at their first keys.
  Step(*cut, 0.0);
  ExpectAt(cut->trailPos[0], -R * ux, -R * uy, "key 0");
  ExpectAt(cut->trailPos2[0], R * ux, R * uy, "picture 2 runs the keys backwards");
  Step(*cut, 4.0 / 15.0);
  ExpectAt(cut->trailPos[0], -40.0f * ux, -40.0f * uy, "key 1");
  // The middle leg covers 80 units in 0.6 s, while the outer two cover about 2897 in 4/15 s each:
  // fast in, slow across the centre, fast out.
  Step(*cut, 0.6);
  ExpectAt(cut->trailPos[0], 40.0f * ux, 40.0f * uy, "key 2");
  EXPECT_FLOAT_EQ(cut->flashLevel, 0.0f);
  Step(*cut, 4.0 / 15.0);
  ExpectAt(cut->trailPos[0], R * ux, R * uy, "the hold");
  EXPECT_FLOAT_EQ(cut->flashLevel, 1.0f);
  // The step is worked out from elapsed, so rounding in the earlier steps does not matter. It
  // stops 1e-6 s short of the end, and the next step goes 1e-6 s past it.
  EXPECT_TRUE(Step(*cut, total - cut->elapsed - 1e-6));
  EXPECT_FALSE(Step(*cut, 2e-6)) << "the first update at or past the path's end";
  // Step bypasses the stage, so an Update that returns false leaves the object for the test to
  // delete.
  delete cut;
}

TEST_P(CutInTest, AFrameSpanningThreeTrailIntervalsShiftsTheHistoriesThreeTimes) {
  fx::CCutIn cut(10, -1, 0, 1.0f, kOrigin, kUnit, false, false);
  Step(cut, 0.0);
  const float start = cut.trailPos[9][0];
  // The extra 1e-4 s keeps rounding from losing the third interval.
  Step(cut, 3.0 * kInterval + 1e-4);
  // The three shifts all copy the newest position, so samples 1 to 3 equal sample 0 and no points
  // in between are worked out. The older samples move up to 4 and beyond, still at the start.
  for (int i = 0; i <= 3; ++i) EXPECT_FLOAT_EQ(cut.trailPos[i][0], cut.trailPos[0][0]) << i;
  for (int i = 4; i < 10; ++i) EXPECT_FLOAT_EQ(cut.trailPos[i][0], start) << i;
  EXPECT_NE(cut.trailPos[0][0], start);
  // A huge frame: at most one full history, every sample the newest.
  fx::CCutIn still(20, -1, 0, 1.0f, kOrigin, kUnit, false, false);
  still.trailPos[0][0] = 5.0f;
  // 1e9 s holds about 15 billion intervals, so the shifts have to stop at the history's length. A
  // static cut-in leaves sample 0 at the 5 set by hand.
  EXPECT_TRUE(Step(still, 1e9));
  for (int i = 1; i < 10; ++i) EXPECT_FLOAT_EQ(still.trailPos[i][0], 5.0f) << i;
}

TEST_P(CutInTest, TheIdsBuildTheirCutIns) {
  struct Row {
    int id;
    float param1, param2, facing;
    int number, variant;
    std::uint8_t mirror;
    std::vector<std::string> cues;
  };
  // Here param1 is the number and param2 the variant, except that 556 builds cut-in 10 whatever
  // param1 holds. A negative facing mirrors the picture; 0 does not.
  const Row rows[] = {{556, 0.0f, 0.0f, 0.0f, 10, -1, 0, {"ef720"}},
                      {666, 7.0f, 1.0f, -1.0f, 7, 1, 1, {"ef720"}},
                      {406, 7.0f, 2.0f, 0.0f, 7, 2, 0, {"ef720"}},
                      {599, 10.0f, -1.0f, -2.0f, 10, -1, 1, {"ef70z2"}}};
  for (const Row& row : rows) {
    ClearEffects();
    ClearCues();
    EffectRequest r = MakeEffectRequest(row.id, kOrigin, nullptr, 1.0f);
    r.param1 = row.param1;
    r.param2 = row.param2;
    r.rotation[0] = row.facing;
    DispatchEffect(r);
    const auto cuts = Effects<fx::CCutIn>();
    ASSERT_EQ(cuts.size(), 1u) << row.id;
    EXPECT_EQ(cuts[0]->mirror, row.mirror) << row.id;
    // Among these numbers 10 alone has keys, so an empty list tells a static cut-in from the
    // sweep.
    EXPECT_EQ(cuts[0]->keys.empty(), row.number != 10) << row.id;
    EXPECT_EQ(Cues(), row.cues) << row.id;
  }
  ClearEffects();
  EffectRequest bits = MakeEffectRequest(558, kOrigin, nullptr, 1.0f);
  // The integer's bits are stored in the float. Read as a number they are about 1.4e-44, which
  // would convert to picture 0, so four keys prove the bits were read.
  bits.param1 = EffectParam::Int(10);
  DispatchEffect(bits);
  const auto cuts = Effects<fx::CCutIn>();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0]->keys.size(), 4u) << "558 reads param1's bits: picture 10";
}

INSTANTIATE_TEST_SUITE_P(Null, CutInTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
