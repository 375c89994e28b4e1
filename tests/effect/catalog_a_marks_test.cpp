// Status marks, magic circles, skill auras, heals, enchantments, combos and
// arias on the stage: their clocks, their ends, their setters, the ids that
// build them, and the golden trace of each builder at one seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/catalog/a/marks.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_scene.h"
#include "effect/shared/easings.h"
#include "effect/shared/tracks.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "tests/support/recording_catalog.h"
#include "vlib/d3dx_math.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Long;
namespace fx = efEffect;

// Checks effects by what they leave behind: the parts, models, child effects and sound cues on the
// stage, and the public fields of the effect itself. A test builds an effect directly, through a
// spawn function or through a request id, then steps it alone by hand or runs the whole stage.
// Stepping alone leaves the parts standing, so a count covers everything emitted since the last
// ClearEffects, which is why tests with several cases clear between them. Effects stepped by hand
// either belong to the test, which destroys them, or stay with the stage.
const float kAt[3] = {1.0f, 0.0f, -2.0f};

class MarksTest : public FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    // Runs after the base set-up, so that each test begins with the same generator state whatever
    // ran before it; a failing random value can then be reproduced by running that test alone.
    seed(123456789u, 362436069u, 521288629u, 88675123u);
  }
  static std::size_t Count(const char* texture) { return PartsTextured(texture).size(); }
  // Steps one effect as the engine does (elapsed first), leaving its parts
  // unstepped so that none of them ends: what it made stays countable.
  static bool Step(CEffect& e, double dt) {
    // A step of 0.0 gives an effect its first update at time zero. A false result from Update only
    // reports the end: nothing is removed here, so a test can still count parts and read fields
    // afterwards.
    e.Advance(dt);
    return e.Update(dt);
  }
  static std::size_t Models() { return Effects<CEffectModel>().size(); }
};

// ---- status marks ----

TEST_P(MarksTest, ABatStatusMakesItsSmokeColumnOnlyWithAHeight) {
  fx::SpawnBatStatus(kAt, 0xA032C832u, 0.0f, 3.0f, 0x7832C832u, 5);
  EXPECT_EQ(Effects<fx::CBatStatus>().size(), 1u);
  EXPECT_TRUE(Effects<fx::CSmoke>().empty()) << "h = 0: the mark alone";
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef072", "ef098"}));
  ClearEffects();
  fx::SpawnBatStatus(kAt, 0xA032C832u, 1.5f, 3.0f, 0x7832C832u, 5);
  const auto smokes = Effects<fx::CSmoke>();
  ASSERT_EQ(smokes.size(), 1u);
  EXPECT_FLOAT_EQ(smokes[0]->pos[1], kAt[1] + 1.5f);
  EXPECT_FLOAT_EQ(smokes[0]->spread, 1.5f);
  EXPECT_FLOAT_EQ(smokes[0]->size, 3.0f);
  EXPECT_DOUBLE_EQ(smokes[0]->elapsed, 0.2) << "a fifth of a second into its life";
  EXPECT_DOUBLE_EQ(smokes[0]->interval, 0.012);
}

TEST_P(MarksTest, ABatStatusSmokesThenBubblesAndTheFrameCrossingItsEndStillEmits) {
  auto* mark = new fx::CBatStatus(kAt, 0xA032C832u, 0x7832C832u, 5);
  EXPECT_TRUE(Step(*mark, 0.0));
  // One long step has to catch up on the ticks it crosses: at 0.04 s apart, 0.04 to 0.68 makes 17
  // ticks of three smokes each, and the zero step before it adds none.
  EXPECT_TRUE(Step(*mark, 0.68));
  EXPECT_EQ(Count("smoke_00"), 17u * 3u) << "a trio every 0.04 s";
  EXPECT_EQ(Count("bubble_00"), 0u);
  EXPECT_TRUE(Step(*mark, 0.1)) << "0.68 → 0.78: both ticks bubbles";
  EXPECT_EQ(Count("smoke_00"), 17u * 3u);
  EXPECT_EQ(Count("bubble_00"), 2u);
  // 0.78 + 0.44 = 1.22 crosses the ticks 0.80 to 1.20, eleven of them, which with the two bubbles
  // before gives 13. An effect that tested its end before emitting would stay at 2.
  EXPECT_FALSE(Step(*mark, 0.44)) << "past 1.2 s it ends";
  EXPECT_EQ(Count("bubble_00"), 13u) << "but emits that frame's ticks first";
  for (CBillboard* b : PartsTextured("bubble_00")) {
    auto* s = dynamic_cast<CBBSprite*>(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sheet.mode, 2) << "holds its last cell";
    EXPECT_EQ(s->sheet.frameCount, 4u);
    EXPECT_EQ(s->sheet.columns, 2u);
    EXPECT_FLOAT_EQ(s->sheet.cellSize[0], 0.5f);
    EXPECT_EQ(s->current.color & 0x00FFFFFFu, 0x32C832u);
    EXPECT_EQ(s->depthTest, 0);
    // The position channel holds the target, so the difference is the height a bubble climbs: 1.5
    // plus a part below 1.
    const float rise = s->channels[CHANNEL_POSITION].a[1] - s->initial.position[1];
    EXPECT_GE(rise, 1.5f);
    EXPECT_LT(rise, 2.5f);
  }
  delete mark;
}

TEST_P(MarksTest, StatusBurstsMakeTheirBallStreamsThroughTheCatalogue) {
  testsupport::RecordingCatalog recording;
  fx::SpawnBatStatusBurst(kAt, 0xA0969632u, 1.0f, 0.0f, 0x78969632u, 5);
  ASSERT_EQ(recording.Builders(), "SpawnBallStream SpawnBallStream SpawnBallStream");
  const char* delays[3] = {"delay=0", "delay=0.3", "delay=0.6"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recording.calls[i].Arg("delay"), std::string(delays[i]).substr(6));
    EXPECT_EQ(recording.calls[i].Arg("scale"), "1.8") << "z = 0 counts as 3";
    EXPECT_EQ(recording.calls[i].Arg("count"), "5");
  }
  const auto smokes = Effects<fx::CSmoke>();
  ASSERT_EQ(smokes.size(), 1u);
  // The same zero meets two different rules: the streams replace it by 3, while the smoke keeps
  // the raw value.
  EXPECT_FLOAT_EQ(smokes[0]->size, 0.0f) << "z = 0 is passed on";
  const auto marks = Effects<fx::CBatStatus>();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->bubbleColour, 0x78969632u) << "the bubbles take the ball colour";

  ClearEffects();
  recording.Clear();
  fx::SpawnStatusMarkAll(kAt, 3.0f);
  std::size_t streams = 0;
  for (const auto& call : recording.calls) streams += call.builder == "SpawnBallStream" ? 1u : 0u;
  EXPECT_EQ(streams, 6u);
  EXPECT_EQ(Effects<fx::CSmoke>().size(), 6u);
  EXPECT_EQ(Effects<fx::CBatStatus>().size(), 5u);
}

// ---- magic circles and skill auras ----

TEST_P(MarksTest, TheMagicCirclePairEmitsNineRingsEachAndEndsAtItsDuration) {
  DispatchEffect(MakeEffectRequest(9, kAt, nullptr, 2.0f));
  const auto squares = Effects<fx::CMagicSquare>();
  ASSERT_EQ(squares.size(), 2u);
  // The request's scale of 2 gives 2.6 and 2.0, so the first square is the larger by a factor of
  // 1.3, and the two turn against each other.
  EXPECT_FLOAT_EQ(squares[0]->size, 2.6f);
  EXPECT_FLOAT_EQ(squares[0]->spinSpeed, -1.0f);
  EXPECT_EQ(squares[0]->colour, 0x286464C8u);
  EXPECT_FLOAT_EQ(squares[1]->size, 2.0f);
  EXPECT_FLOAT_EQ(squares[1]->spinSpeed, 1.0f);
  std::unique_ptr<fx::CMagicSquare> big(squares[0]), small(squares[1]);
  int frames = 0;
  Step(*big, 0.0);
  Step(*small, 0.0);
  // A step of 1/64 is exact in binary, so 64 of them add up to exactly 1.0 and the end falls on a
  // known frame; 1/60 would leave it to rounding. The limit of 80 stops the loop if the end does
  // not come.
  for (; frames < 80; ++frames) {
    const bool bigGoesOn = Step(*big, 1.0 / 64.0);
    EXPECT_EQ(Step(*small, 1.0 / 64.0), bigGoesOn);
    if (!bigGoesOn) break;
  }
  EXPECT_EQ(frames + 1, 64) << "ends at the first frame at or past 1.0 s";
  EXPECT_EQ(Count("s_ring0"), 2u * 9u) << "a ring at 0.1 … 0.9 s each";
  for (CBillboard* r : PartsTextured("s_ring0")) {
    // A ring does not name its maker, but its starting size does: above 2.1 it comes from the 2.6
    // circle, whose spin of -1 turns it by -0.2; the 2.0 circle turns its rings by +0.2.
    EXPECT_NEAR(r->channels[CHANNEL_ROTATION].a[0] - r->initial.rotation,
                0.2f * (r->initial.size[0] > 2.1f ? -1.0f : 1.0f), 1e-5);
  }
}

TEST_P(MarksTest, SetAlphaKeepsAMagicCircleGoingUntilAnAlphaOfZero) {
  auto* circle = new fx::CMagicSquare(kAt, 0x506464C8u, 1.0f, 1.0, 1.0f);
  // A non-zero alpha set from outside lifts the duration of 1.0: the step to 1.55 crosses the
  // ticks 0.1 to 1.5 and emits all 15, five of them past the normal end.
  circle->SetAlpha(1);
  EXPECT_TRUE(Step(*circle, 0.0));
  EXPECT_TRUE(Step(*circle, 1.55));
  EXPECT_EQ(Count("s_ring0"), 15u) << "past its duration";
  // An alpha of zero is what stops such a circle. The following 0.2 s would cross the ticks 1.6
  // and 1.7, yet the count stays at 15, so the end is tested before anything is emitted.
  circle->SetAlpha(0);
  EXPECT_FALSE(Step(*circle, 0.2));
  EXPECT_EQ(Count("s_ring0"), 15u) << "ends without emitting";
  delete circle;
}

TEST_P(MarksTest, ASkillAuraFollowsTheTickRuleInDouble) {
  struct Row {
    std::vector<double> frames;
    std::size_t streaks, pillars;
  };
  std::vector<double> sixtieths(30, 1.0 / 60.0);
  // The counts fit one streak each 0.02 s: 25/60 s holds 20.8 intervals and gives 20, while a
  // single frame of 0.45 s holds 22.5 and gives 22. Circles and pillars stop at four in both rows.
  const Row rows[] = {{sixtieths, 20, 4}, {{0.45}, 22, 4}};
  for (const Row& row : rows) {
    ClearEffects();
    auto* skill = new fx::CSkill(kAt, 0x6464C8u, 1.0, 3.0f, 12.0f);
    Step(*skill, 0.0);
    int frames = 0;
    for (double dt : row.frames) {
      ++frames;
      if (!Step(*skill, dt)) break;
    }
    EXPECT_EQ(Count("effect06"), row.streaks);
    EXPECT_EQ(Count("circle_18"), 4u);
    EXPECT_EQ(Models(), row.pillars);
    EXPECT_EQ(skill->ringCount, 4);
    if (row.frames.size() > 1) { EXPECT_EQ(frames, 25) << "ends at 25/60 s, not 24/60"; }
    delete skill;
  }
}

TEST_P(MarksTest, SkillPillarsAreClearAtTheTopAndTheAuraEndsAtOnceWithoutSpeedOrAlpha) {
  auto* skill = new fx::CSkill(kAt, 0xFF6464C8u, 1.0, 3.0f, 12.0f);
  Step(*skill, 0.0);
  Step(*skill, 0.11);
  const auto pillars = Effects<CEffectModel>();
  ASSERT_EQ(pillars.size(), 1u);
  EXPECT_EQ(pillars[0]->start.colour0 >> 24, 0u) << "top ring transparent";
  EXPECT_EQ(pillars[0]->start.colour1, 0x646464C8u) << "bottom ring alpha 0x64";
  EXPECT_EQ(pillars[0]->alphaTween.user, &EaseSquare);
  EXPECT_FLOAT_EQ(pillars[0]->alphaTween.a[0], 0.2f);
  EXPECT_FLOAT_EQ(pillars[0]->alphaTween.b[0], 0.6f);
  skill->SetAlpha(0);
  EXPECT_FALSE(Step(*skill, 0.01));
  delete skill;
  // Not a number compares false with everything, so a plain test for speed <= 0 would let it
  // through; it has to end the aura on the first update like zero and negative speeds, even with
  // no time elapsed.
  for (double speed : {0.0, -1.0, std::nan("")}) {
    fx::CSkill still(kAt, 0x6464C8u, speed, 3.0f, 12.0f);
    EXPECT_FALSE(Step(still, 0.0)) << speed;
  }
}

TEST_P(MarksTest, TheSkillAurasOfTheDispatcherDrawStreaksAndCirclesAt0x78AndPillarsAt0x64) {
  // 511 takes its colour from the sub-kind, 512 is the fixed one.
  for (int id : {511, 512}) {
    SCOPED_TRACE(id);
    Restart();
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 2.0f);
    r.sub_kind = 1;
    DispatchEffect(r);
    ASSERT_EQ(Effects<fx::CSkill>().size(), 1u);
    std::uint32_t foot = 0, top = 0;
    std::size_t streaks = 0, circles = 0, pillars = 0;
    for (int frame = 0; frame < 40; ++frame) {
      run({testsupport::Frames(1)});
      for (CBillboard* b : NewParts("effect06")) {
        EXPECT_EQ(b->initial.color >> 24, 0x78u);
        ++streaks;
      }
      for (CBillboard* b : NewParts("circle_18")) {
        EXPECT_EQ(b->initial.color >> 24, 0x78u);
        ++circles;
      }
      // The stepped pillars as drawn: the bottom ring up to 0x64, the top
      // one clear.
      for (CEffectModel* m : Effects<CEffectModel>()) {
        if (!HasTexture(m->texture, "effect09") || m->elapsed <= 0.0) continue;
        const std::vector<ModelVertex>& v = m->model.buffers->vertices;
        ASSERT_EQ(v.size(), 26u);
        // Vertices 0 to 12 are the top ring and 13 to 25 the bottom one. The maxima are kept over
        // all frames, because the alpha changes over a pillar's life and only its peak has a fixed
        // value.
        for (std::size_t k = 0; k < 13; ++k) top = std::max(top, v[k].diffuse >> 24);
        for (std::size_t k = 13; k < 26; ++k) foot = std::max(foot, v[k].diffuse >> 24);
        ++pillars;
      }
    }
    EXPECT_GT(streaks, 0u);
    EXPECT_EQ(circles, 4u);
    // The same pillar is counted on each frame it is seen, so this total says only that the vertex
    // checks ran at all.
    EXPECT_GT(pillars, 0u);
    EXPECT_EQ(foot, 0x64u);
    EXPECT_EQ(top, 0u);
  }
}

// ---- heals ----

TEST_P(MarksTest, TheHelixCapsItsParameterAndThePlainFormEndsAtSevenTenths) {
  auto* heal = new fx::CHeal(kAt, 0xC828C828u, 0, false, 1.0f, 1.0f);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef071"}));
  Step(*heal, 0.0);
  EXPECT_TRUE(Step(*heal, 0.6));
  const std::size_t before = Count("ball_05");
  EXPECT_FALSE(Step(*heal, 0.25)) << "ends at 0.7 s";
  int atTop = 0;
  for (CBillboard* b : PartsTextured("ball_05")) {
    // Exact comparison is intended: past the end the parameter is held at its limit, so the height
    // comes out as the same float each time. Seven held ticks of two strands give the 14; the
    // other five ticks of the step, ten parts, lie lower.
    if (b->initial.position[1] == kAt[1] + 5.0f) {
      ++atTop;
      EXPECT_FLOAT_EQ(b->initial.position[0], kAt[0]) << "radius 0 at the top";
      EXPECT_FLOAT_EQ(b->initial.position[2], kAt[2]);
    }
  }
  EXPECT_EQ(Count("ball_05") - before, 24u) << "twelve ticks, two strands";
  EXPECT_EQ(atTop, 14) << "the seven ticks at or after 0.7 s";
  delete heal;
}

TEST_P(MarksTest, TheBurstHealThrowsItsCrossesAndRunsItsRounds) {
  auto ballistic = [] {
    std::size_t n = 0;
    for (CBillboard* b : PartsTextured("cross_00")) {
      if (b->channels[CHANNEL_POSITION].fn == MoveBallistic) {
        ++n;
        EXPECT_FLOAT_EQ(b->channels[CHANNEL_POSITION].b[1], -10.0f);
      }
    }
    return n;
  };
  {
    // On the stack inside its own block, so that it is gone before the ClearEffects below, which
    // destroys the effects still on the stage.
    fx::CHeal none(kAt, 0xC85050F0u, 0, true, 1.0f, 1.0f);
    Step(none, 0.0);
    EXPECT_FALSE(Step(none, 0.7));
    EXPECT_EQ(ballistic(), 32u);
  }
  for (int negative : {-1, -5}) {
    ClearEffects();
    fx::CHeal heal(kAt, 0xC85050F0u, negative, true, 1.0f, 1.0f);
    Step(heal, 0.0);
    EXPECT_FALSE(Step(heal, 0.7)) << "a negative round count ends with the burst";
  }
  ClearEffects();
  ClearCues();
  // With rounds to run, passing 0.7 s does not end the effect but moves it to phase 1. The 0.05 s
  // of overshoot is dropped with the clock, so the rounds are timed from zero.
  fx::CHeal rounds(kAt, 0xC85050F0u, 3, true, 1.0f, 1.0f);
  Step(rounds, 0.0);
  EXPECT_TRUE(Step(rounds, 0.75));
  EXPECT_EQ(rounds.phase, 1);
  EXPECT_DOUBLE_EQ(rounds.elapsed, 0.0) << "its clock restarts";
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef071", "ef108"}));
  EXPECT_TRUE(Step(rounds, 0.06));
  EXPECT_EQ(Count("cross_01"), 2u) << "two twinkles a round";
  EXPECT_FALSE(Step(rounds, 0.5)) << "the third round ends it";
  EXPECT_EQ(Count("cross_01"), 6u);
  for (CBillboard* b : PartsTextured("cross_01")) EXPECT_EQ(b->current.color & 0x00FFFFFFu, 0x5050F0u);
}

TEST_P(MarksTest, HiddenHealsEndAtTheirNextUpdate) {
  fx::CHeal heal(kAt, 0xC828C828u, 0, false, 1.0f, 1.0f);
  heal.SetAlpha(0);
  // The setter only marks the heal; nothing ends until Update runs, so a later non-zero alpha can
  // still undo the zero.
  heal.SetAlpha(80);
  EXPECT_TRUE(Step(heal, 0.0)) << "any other alpha clears the hidden state";
  heal.SetAlpha(0);
  EXPECT_FALSE(Step(heal, 0.01));

  std::unique_ptr<CEffect> simple = RequestEffectOwned(281, kAt, nullptr, 1.0f);
  ASSERT_TRUE(dynamic_cast<fx::CSimpleHeal*>(simple.get()));
  simple->SetAlpha(0);
  EXPECT_FALSE(Step(*simple, 0.0));
}

TEST_P(MarksTest, TheSimpleHealShowersCrossesAndTwinklesTwiceUntilFourTenths) {
  std::unique_ptr<CEffect> owned = RequestEffectOwned(281, kAt, nullptr, 1.0f);
  auto* heal = dynamic_cast<fx::CSimpleHeal*>(owned.get());
  ASSERT_NE(heal, nullptr);
  const D3DXVECTOR3 moved(4.0f, 1.0f, 0.0f);
  heal->SetPosition(&moved);
  EXPECT_TRUE(Step(*heal, 0.0));
  EXPECT_TRUE(Step(*heal, 0.35));
  EXPECT_EQ(Count("cross_01"), 4u) << "two rounds of two twinkles, no more";
  EXPECT_EQ(heal->roundsDone, 2);
  for (CBillboard* b : PartsTextured("cross_00")) {
    EXPECT_NEAR(std::hypot(b->initial.position[0] - 4.0f, b->initial.position[2]), 0.0f, 3.6f + 1e-4f);
    EXPECT_EQ(b->channels[CHANNEL_ALPHA].user, &efEffect::EaseAbsSin5);
    EXPECT_LT(b->channels[CHANNEL_POSITION].a[1], b->initial.position[1] - 2.99f) << "sinks 3 to 5";
  }
  EXPECT_FALSE(Step(*heal, 0.06)) << "ends at 0.4 s";
}

// ---- enchantments ----

TEST_P(MarksTest, EnchantSparksWithoutRgbTakeConsecutiveColoursOfTheCycle) {
  const std::vector<std::uint32_t> cycle = {0xC83232u, 0xC86432u, 0x969632u, 0x32C832u,
                                            0x5FBEFFu, 0x3232C8u, 0x643296u};
  CPrimitive* a = fx::SpawnEnchantSpark(kAt, 0x64000000u, 1.0f, 1.0f);
  CPrimitive* b = fx::SpawnEnchantSpark(kAt, 0x64000000u, 1.0f, 1.0f);
  ASSERT_TRUE(a && b);
  // Where the cycle stands when the test starts is left open; only the step from one spark to the
  // next is checked, with % 7 for the wrap from the last colour to the first. A colour outside the
  // list gives 7 and stops the test.
  const auto i = std::find(cycle.begin(), cycle.end(), a->initial.color & 0x00FFFFFFu) - cycle.begin();
  ASSERT_LT(i, 7);
  EXPECT_EQ(b->initial.color & 0x00FFFFFFu, cycle[(i + 1) % 7]);
  EXPECT_EQ(b->initial.color >> 24, 0x64u) << "the alpha stays";
  EXPECT_EQ(b->orient, 1) << "stretched along its path";
}

TEST_P(MarksTest, AnEnchantmentEmitsUntilItsRequesterLetsItGo) {
  EffectRequest r = MakeEffectRequest(372, kAt, nullptr, 2.0f);
  r.param1 = 1.0f;  // no rising burst
  r.param2 = 1.5f;
  // The raw pointer goes to the holder, which reports through Get whether the effect still exists:
  // ClearEffects further down destroys it, and Get then gives null instead of a stale pointer.
  EffectHolder holder(DispatchEffectOwned(r).release());
  auto* enchant = dynamic_cast<fx::CEffectEnchant*>(holder.Get());
  ASSERT_NE(enchant, nullptr);
  EXPECT_FLOAT_EQ(enchant->size, 3.0f) << "param2 × scale";
  EXPECT_EQ(enchant->colour, 0x64000000u);
  EXPECT_EQ(enchant->layer, 5);
  Step(*enchant, 0.0);
  // 2000 sparks in 100 s is one each 0.05 s, and a single step produces them all, so a long frame
  // loses none.
  EXPECT_TRUE(Step(*enchant, 100.0)) << "never ends by itself";
  EXPECT_EQ(Count("ball_02"), 2000u);
  ClearEffects();
  EXPECT_EQ(holder.Get(), nullptr) << "the requester's token reports it gone";
}

TEST_P(MarksTest, TheSparkleAndTheEnchantCircleMakeTheirParts) {
  fx::SpawnSparkle(kAt, 0xC8FF4646u, 2.0f);
  EXPECT_EQ(Count("cross_01"), 1u);
  EXPECT_EQ(Count("shine_00"), 2u);
  EXPECT_EQ(Count("circle_01"), 1u);
  const auto rings = PartsTextured("ring00");
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_DOUBLE_EQ(rings[0]->elapsed, -0.05);
  // Alpha 0xC8 is 200: half is 100 or 0x64, and a third is 66.7, cut to 66 or 0x42.
  EXPECT_EQ(rings[0]->initial.color, 0x64FFFFFFu) << "white at half the alpha";
  EXPECT_EQ(PartsTextured("circle_01")[0]->initial.color, 0x42FF4646u) << "a third of the alpha";
  EXPECT_EQ(PartsTextured("cross_01")[0]->channels[CHANNEL_SIZE].user, &efEffect::EaseRiseHoldFall);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef906"}));

  ClearEffects();
  ClearCues();
  fx::SpawnEnchantCircle(kAt, 3);
  EXPECT_EQ(Count("circle_04"), 6u);
  const auto bursts = Effects<fx::CConcentrate>();
  ASSERT_EQ(bursts.size(), 3u);
  for (auto* c : bursts) {
    // These are the floats 0.005f and 0.15f widened to double. The comparison is exact, so writing
    // the constants as doubles would shift the tick times and fail here.
    EXPECT_EQ(c->interval, 0.004999999888241291);
    EXPECT_EQ(c->duration, 0.15000000596046448);
  }
  EXPECT_EQ(bursts[2]->colour, 0x5064FA14u);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef906", "ef802"}));
}

// Id 683: the two sparks in their colours, then six ring particles on a
// circle of the request's scale, alternating colours, half param1 in size.
TEST_P(MarksTest, TheEnchantRingMakesTwoSparksAndSixRingParticles) {
  EffectRequest r = MakeEffectRequest(683, kAt, nullptr, 2.0f);
  r.param1 = 1.5f;
  DispatchEffect(r);
  std::vector<std::uint32_t> sparks, particles;
  for (auto* p : PartsTextured("ball_02")) {
    if (dynamic_cast<CPrimitive*>(p)) {
      sparks.push_back(p->initial.color);
      continue;
    }
    particles.push_back(p->initial.color);
    const float dx = p->initial.position[0] - kAt[0], dz = p->initial.position[2] - kAt[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 2.0f, 1e-4f) << "on the circle";
    EXPECT_FLOAT_EQ(p->initial.position[1], kAt[1]);
  }
  EXPECT_EQ(sparks, (std::vector<std::uint32_t>{0x64C86432u, 0x64969632u}));
  EXPECT_EQ(particles, (std::vector<std::uint32_t>{0x5AC86432u, 0x3C969632u, 0x5AC86432u, 0x3C969632u, 0x5AC86432u,
                                                   0x3C969632u}));
}

// ---- combos and arias ----

TEST_P(MarksTest, AComboKeepsItsBandAndWaveCountsWhateverTheFrames) {
  auto* combo = new fx::CCombo(kAt, 0x64C85050u, 0x78C83232u, true, 5, 1.0f);
  EXPECT_TRUE(Step(*combo, 0.0));
  EXPECT_EQ(Count("circle_02"), 1u) << "the disc on the first update";
  EXPECT_TRUE(Step(*combo, 0.1));
  EXPECT_EQ(Count("effect06"), 5u) << "five streaks in 0.1 s";
  // Five seconds would hold far more ticks, but the counters stop at four bands and three waves,
  // which together are the seven models counted.
  EXPECT_FALSE(Step(*combo, 5.0)) << "the fourth band ends it";
  EXPECT_EQ(combo->bandCount, 4);
  EXPECT_EQ(combo->waveCount, 3);
  EXPECT_EQ(Models(), 7u);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef802"}));
  delete combo;

  ClearEffects();
  fx::CCombo steady(kAt, 0x64C85050u, 0x78C83232u, false, 2, 1.0f);
  Step(steady, 0.0);
  int frames = 0;
  while (Step(steady, 1.0 / 64.0)) ++frames;
  // 25/64 s is 0.391 and 26/64 s is 0.406, so the 26th step is the first past 0.4 s; the loop does
  // not count the step that returned false, hence the + 1.
  EXPECT_EQ(frames + 1, 26) << "about 0.4 s";
}

TEST_P(MarksTest, AnAriaRingsOnlyInsideItsWindowAndItsSettersActOnTheNextUpdate) {
  {
    fx::CAria brief(kAt, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0.4, 1.0f);
    Step(brief, 0.0);
    while (Step(brief, 1.0 / 64.0)) {
    }
    // The window opens after 0.3 s and closes 0.1 s before the end, so a duration of 0.4 s leaves
    // no moment inside it.
    EXPECT_EQ(Count("circle_17"), 0u) << "0.3 < t < 0.3 is empty";
  }
  ClearEffects();
  fx::CAria* aria = fx::SpawnAria(kAt, 3, 4.0f, 2.0);
  EXPECT_FLOAT_EQ(aria->pos[2], kAt[2] - 1.0f);
  EXPECT_EQ(aria->ringColour, 0x64F064u);
  EXPECT_EQ(aria->sparkColour, aria->ringColour) << "element 3: needle and first spark the same green";
  const D3DXVECTOR3 there(5.0f, 0.0f, 5.0f);
  aria->SetPosition(&there);
  aria->SetScale(2.0f);
  aria->SetAlpha(128);
  Step(*aria, 0.0);
  Step(*aria, 0.5);
  std::vector<CBillboard*> shards = PartsTextured("spark_ball");
  ASSERT_FALSE(shards.empty());
  for (CBillboard* s : shards) {
    EXPECT_FLOAT_EQ(s->initial.position[2], 5.0f) << "no offset from the setter";
    // The shard's own alpha of 160 to 254 is scaled by 128/255, which in integers gives 80 to 127.
    EXPECT_LE(s->initial.color >> 24, (160u + 94u) * 128u / 255u);
    EXPECT_GE(s->initial.color >> 24, 160u * 128u / 255u);
  }
  EXPECT_GE(PartsTextured("circle_17").back()->channels[CHANNEL_SIZE].a[0], 2.4f * 2.0f * 3.0f - 1e-4f);
  aria->SetSwitch(0, 0);
  const std::size_t rings = Count("circle_17");
  // Moves to 1.0 s, still inside the window of a 2 s aria, so that only the switch can explain the
  // missing rings.
  Step(*aria, 0.5);
  EXPECT_EQ(Count("circle_17"), rings) << "rings off";
  const auto life = aria->LifeToken();
  run({Long(0.0), Long(2.0)});
  EXPECT_TRUE(life.expired());

  EffectRequest r = MakeEffectRequest(129, kAt, nullptr, 1.0f);
  std::unique_ptr<CEffect> fromRequest = DispatchEffectOwned(r);
  auto* plain = dynamic_cast<fx::CAria*>(fromRequest.get());
  ASSERT_NE(plain, nullptr);
  EXPECT_DOUBLE_EQ(plain->duration, 1.2) << "param2 0";
}

TEST_P(MarksTest, TheComposedCasesBuildTheirCombosAriasAndSounds) {
  struct Row {
    int id;
    std::size_t combos, arias;
    std::vector<std::string> cues;
  };
  const Row rows[] = {{7, 2, 0, {"ef802", "ef082", "ef109"}},  {8, 2, 0, {"ef802", "ef082", "ef109"}},
                      {10, 2, 0, {"ef802", "ef082", "ef109"}}, {178, 1, 0, {"ef802", "ef109"}},
                      {179, 1, 0, {"ef802", "ef109"}},         {331, 1, 0, {"ef802", "ef109"}},
                      {667, 1, 0, {"ef802"}},                  {211, 0, 1, {"ef805"}},
                      {212, 0, 1, {"ef805"}}};
  for (const Row& row : rows) {
    ClearEffects();
    ClearCues();
    EffectRequest r = MakeEffectRequest(row.id, kAt, nullptr, 1.0f);
    r.param1 = 3.0f;
    r.sub_kind = 4;
    std::unique_ptr<CEffect> kept = DispatchEffectOwned(r);
    // A frame of zero length gives the effects their first update without ageing them, so none
    // reaches its end before it is counted.
    run({Long(0.0)});
    EXPECT_EQ(Effects<fx::CCombo>().size(), row.combos) << row.id;
    EXPECT_EQ(Effects<fx::CAria>().size(), row.arias) << row.id;
    std::vector<std::string> cues = Cues();
    for (const std::string& cue : row.cues)
      EXPECT_NE(std::find(cues.begin(), cues.end(), cue), cues.end()) << row.id << " " << cue;
  }
  ClearEffects();
  DispatchEffect(MakeEffectRequest(211, kAt, nullptr, 1.0f));
  const auto arias = Effects<fx::CAria>();
  ASSERT_EQ(arias.size(), 1u);
  EXPECT_FLOAT_EQ(arias[0]->pos[1], kAt[1] + 4.0f);
  EXPECT_DOUBLE_EQ(arias[0]->duration, 0.8);
  EXPECT_FLOAT_EQ(arias[0]->size, 7.5f);
  ClearEffects();
  EffectRequest ice = MakeEffectRequest(667, kAt, nullptr, 1.0f);
  ice.sub_kind = 4;
  std::unique_ptr<CEffect> enchant = DispatchEffectOwned(ice);
  auto* e = dynamic_cast<fx::CEffectEnchant*>(enchant.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->colour, 0x64969632u) << "the combo's colour at half alpha";
  const auto combos = Effects<fx::CCombo>();
  ASSERT_EQ(combos.size(), 1u);
  EXPECT_EQ(combos[0]->colour, 0x64969632u);
  EXPECT_EQ(combos[0]->colour2, 0x78502814u);
}

// ---- golden ----

TEST_P(MarksTest, EachBuilderTracesAsItsGolden) {
  // Each built and run for its first emissions (0.05 s; the aria into its
  // ring window); the trace holds the parts they made.
  auto ran = [](std::function<void()> build, double seconds = 0.05) {
    // Both are captured by value, because the closure is run after ran has returned and its
    // parameters are gone.
    return [build, seconds] {
      build();
      run({Long(0.0), Long(seconds)});
    };
  };
  // The times follow the clocks tested above: 0.72 s brings the first bubbles of a bat status,
  // 0.71 s takes the burst heal past the end of its first phase at 0.7 s, and 0.41 s lies in the
  // ring window of a 1 s aria, open from 0.3 to 0.9 s. The spawn functions listed without ran are
  // traced as built, with no frame run.
  const std::vector<NamedBuilder> builders = {
      {"CBatStatus", ran([] { new fx::CBatStatus(kAt, 0xA032C832u, 0x7832C832u, 5); })},
      {"CBatStatus bubbles", ran([] { new fx::CBatStatus(kAt, 0xA032C832u, 0x7832C832u, 5); }, 0.72)},
      {"CMagicSquare", ran([] { new fx::CMagicSquare(kAt, 0x506464C8u, 1.0f, 1.0, 1.0f); }, 0.1)},
      {"CSkill", ran([] { new fx::CSkill(kAt, 0x6464C8u, 1.0, 3.0f, 12.0f); }, 0.1)},
      {"CHeal", ran([] { new fx::CHeal(kAt, 0xC828C828u, 0, false, 1.0f, 1.0f); }, 0.03)},
      {"CHeal burst", ran([] { new fx::CHeal(kAt, 0xC85050F0u, 2, true, 1.0f, 1.0f); }, 0.71)},
      {"SpawnEnchantSpark", [] { fx::SpawnEnchantSpark(kAt, 0x64C86432u, 2.0f, 1.0f); }},
      {"SpawnSparkle", [] { fx::SpawnSparkle(kAt, 0xC8FFFFFFu, 1.0f); }},
      {"SpawnEnchantCircle", [] { fx::SpawnEnchantCircle(kAt, 2); }},
      {"CCombo", ran([] { new fx::CCombo(kAt, 0x64C85050u, 0x78C83232u, false, 5, 1.0f); }, 0.1)},
      {"CAria", ran([] { fx::SpawnAria(kAt, 1, 2.0f, 1.0); }, 0.41)},
  };
  const std::string all = TraceEach(builders);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "marks", all));
}

// GoogleTest runs TEST_P bodies only for an instantiated suite; the null backend is the one
// parameter given.
INSTANTIATE_TEST_SUITE_P(Null, MarksTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
