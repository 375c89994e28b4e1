// The second catalogue on the stage: the fatal hit's opening burst and its
// crossed streaks by the step clock, the streak hit's angle, the cross
// impact's fixed offsets, the impact burst's draws, the aura ring; the
// rising burst's cones and streaks by the frame, its colour cycle, its
// variants, and the builders the dispatcher, the auras and the camp reach.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "tests/support/draw_ledger.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;
namespace cat = efEffect::catalog;

// Three different, non-zero coordinates, so a swapped or dropped axis shows up. All three are
// exact in binary, which lets a copied position be compared with EXPECT_EQ.
const float kAt[3] = {1.0f, 0.5f, -2.0f};
constexpr float kPi = 3.1415927f;

// The stage for these tests, parameterised by graphics backend. It adds a reset of the bursts'
// shared colour cycle and two lookups, one over the parts on the stage and one over the log lines.
class CatalogB : public FxStage {
 protected:
  // The colour cycle is static and outlives a burst. Without the reset, the colours of a black
  // burst would depend on which tests ran before in the same process.
  void SetUp() override {
    FxStage::SetUp();
    fx::CUpper::ResetColourCycle();
  }
  // Keeps the order of PartsTextured, which callers index as spawn order. The match covers the
  // alpha byte too, so 0x78C83232 and 0xA0C83232 count as different parts though their red, green
  // and blue agree.
  static std::vector<CBillboard*> Coloured(const char* texture, std::uint32_t colour) {
    std::vector<CBillboard*> out;
    for (CBillboard* b : PartsTextured(texture))
      if (b->initial.color == colour) out.push_back(b);
    return out;
  }
  // A substring search over the collected log lines. The tests use it negatively, to show that no
  // "not built yet" report was written.
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// ---- the fatal hit ----

TEST_P(CatalogB, TheFatalHitOpensWithGlowsStarsAndSparks) {
  // The two colours differ so that the parts tinted by each can be told apart: the sparks below
  // carry the second one, the circles and stars the red, green and blue of the first.
  auto* hit = new fx::CFatalHit(kAt, 0xC8C83232u, 1.0f, 0xC8FFFF00u);
  EXPECT_FLOAT_EQ(hit->length, 6.0f);
  // Only the alpha changes: 0xC8 is 200, and 0.6 of it is 120, or 0x78.
  EXPECT_EQ(hit->colour, 0x78C83232u);
  struct case_t {
    const char* texture;
    std::uint32_t colour;
    int kind;
    double life;
  } cases[] = {{"ball_03", 0x78F0F0F0u, 6, 0.4}, {"circle_11", 0x64C83232u, 5, 0.4}, {"hit1", 0xA0C83232u, 5, 0.2}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.texture);
    const std::vector<CBillboard*> parts = Coloured(c.texture, c.colour);
    ASSERT_EQ(parts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // A negative elapsed time is a start delay: the first of each pair starts at once, the
      // second 0.05 s later.
      EXPECT_DOUBLE_EQ(parts[i]->elapsed, -0.05 * static_cast<double>(i));
      EXPECT_EQ(parts[i]->kind, c.kind);
      EXPECT_EQ(parts[i]->life, c.life);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(parts[i]->initial.position[k], kAt[k]);
    }
  }
  // The stars grow from nothing to 1.6 by √t and fade from 0.7.
  CBillboard* star = Coloured("hit1", 0xA0C83232u)[0];
  EXPECT_EQ(star->initial.size[0], 0.0f);
  // The channel holds a function and an easing passed to it as user data, so both pointers are
  // compared. Together with the end value they fix the growth curve without running a frame.
  EXPECT_EQ(star->channels[CHANNEL_SIZE].fn, fx::LerpValue2);
  EXPECT_EQ(star->channels[CHANNEL_SIZE].user, EaseRoot2);
  EXPECT_FLOAT_EQ(star->channels[CHANNEL_SIZE].a[0], 1.6f);
  EXPECT_EQ(star->channels[CHANNEL_ALPHA].b[0], 0.7f);
  // Twelve sparks of size 1.2: their length runs to 0.4..0.6 of it.
  const std::vector<CBillboard*> sparks = Coloured("hit2", 0xC8FFFF00u);
  ASSERT_EQ(sparks.size(), 12u);
  for (CBillboard* s : sparks) {
    // With size 1.2 the bounds are 0.48 and 0.72. The end length is drawn at random, so only the
    // range can be tested, with a small margin for float rounding.
    EXPECT_GE(s->channels[CHANNEL_SIZE].a[1], 0.4f * 1.2f - 1e-5f);
    EXPECT_LE(s->channels[CHANNEL_SIZE].a[1], 0.6f * 1.2f + 1e-5f);
  }
  EXPECT_EQ(Cues(), (std::vector<std::string>{"sb021", "sb023"}));
}

// Each step of the hit's clock adds one pair of streaks, and the third step ends the hit. A long
// frame catches up on the steps it covers but cannot go past the third, so six streaks is the
// ceiling.
TEST_P(CatalogB, TheFatalHitLaysTwoCrossedStreaksAStepAndEndsOnTheThird) {
  struct case_t {
    const char* name;
    std::vector<testsupport::FxStep> schedule;
    std::size_t streaks;
    bool alive;
  } cases[] = {
      {"still frames lay nothing", {Long(0.0), Long(0.0), Long(0.0)}, 0, true},
      {"first step at 3/64 s", {Long(0.0), Frames(3)}, 2, true},
      {"two steps by 6/64 s", {Long(0.0), Frames(6)}, 4, true},
      {"third step at 8/64 s ends it", {Long(0.0), Frames(8)}, 6, false},
      {"one long frame stops at the third step", {Long(0.0), Long(0.2)}, 6, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* hit = new fx::CFatalHit(kAt, 0xC8C83232u, 1.0f, 0xC8C83232u);
    // Taken before the run because the hit may end during it. Afterwards only the token may be
    // asked, since the raw pointer can dangle.
    const auto life = hit->LifeToken();
    run(c.schedule);
    // The opening glows use the same texture, but in 0x78F0F0F0, so the colour filter leaves only
    // the streaks.
    const std::vector<CBillboard*> streaks = Coloured("ball_03", 0x78C83232u);
    ASSERT_EQ(streaks.size(), c.streaks);
    EXPECT_EQ(!life.expired(), c.alive);
    for (std::size_t i = 0; i < streaks.size(); ++i) {
      // Streaks come in pairs, so the even index is the one at 45 degrees and the odd one its
      // partner at 135. Less the 0.1 offset, that gives about 0.685 and 2.256 radians.
      const float turn = i % 2 == 0 ? kPi / 4.0f : 3.0f * kPi / 4.0f;
      EXPECT_FLOAT_EQ(streaks[i]->initial.rotation, turn - 0.1f);
      EXPECT_FLOAT_EQ(streaks[i]->initial.size[1], 0.3f);
      EXPECT_FLOAT_EQ(streaks[i]->channels[CHANNEL_SIZE].a[0], 6.0f);
    }
  }
}

// ---- the impact composites ----

TEST_P(CatalogB, AStreakHitWrapsThenMirrorsItsAngle) {
  // A negative angle first gains 360, then a flip of -1 takes it from 360. So -90 becomes 270, and
  // flipped 360 - 270 = 90, while 30 flipped becomes 330.
  struct case_t {
    float degrees, flip, expected;
  } cases[] = {{-90.0f, 1.0f, 270.0f}, {30.0f, -1.0f, 330.0f}, {-90.0f, -1.0f, 90.0f}};
  for (const case_t& c : cases) {
    ClearEffects();
    fx::SpawnStreakHit(kAt, 1.0f, c.degrees, c.flip, 6.0f, 0.3);
    const std::vector<CBillboard*> streak = Coloured("ball_03", 0xC86464C8u);
    ASSERT_EQ(streak.size(), 1u) << c.degrees;
    // The axis belongs to CPrimitive, not to the CBillboard the lookup returns. The assertion
    // stops the test before a failed cast is dereferenced.
    auto* p = dynamic_cast<CPrimitive*>(streak[0]);
    ASSERT_NE(p, nullptr);
    const float t = c.expected * 0.0174532924f;
    // Compared as a raw angle, so a result one full turn off fails here even though its sine and
    // cosine would still pass the axis checks.
    EXPECT_NEAR(p->initial.rotation, t + kPi, 1e-5) << c.degrees << " " << c.flip;
    EXPECT_NEAR(p->axis[0], std::sin(t), 1e-6);
    EXPECT_NEAR(p->axis[1], std::cos(t), 1e-6);
    // It crosses the centre from 35 units before it to 35 beyond.
    EXPECT_NEAR(p->initial.position[0], kAt[0] - 35.0f * std::sin(t), 1e-4);
    // The start is checked on x and the end on y. For 90 degrees the sine is 1 and the cosine 0,
    // so the streak starts at x = 1 - 35 = -34 and ends at y = 0.5.
    EXPECT_NEAR(p->channels[CHANNEL_POSITION].a[1], kAt[1] + 35.0f * std::cos(t), 1e-4);
    // The last argument of the call, 0.3, is the delay, stored as negative elapsed time.
    EXPECT_DOUBLE_EQ(p->elapsed, -0.3);
    // The stars follow 0.1 s after it.
    for (CBillboard* star : Coloured("hit1", 0xC86464C8u)) EXPECT_LE(star->elapsed, -0.4 + 1e-12);
  }
}

TEST_P(CatalogB, CrossImpactOffsetsStayFiveUnitsWhateverTheScale) {
  // Each row is the time step, then the x and z offsets in units of five. The row {1, 1, -1} means
  // 0.1 s late at x = 1 + 5 = 6 and z = -2 - 5 = -7, with the height unchanged.
  const float table[12][3] = {{0, 1, 0},  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}, {1, 1, -1}, {1, -1, 1},
                              {1, 1, 1},  {1, -1, -1}, {2, 2, 0}, {2, -2, 0}, {2, 0, 2},  {2, 0, -2}};
  // The same table is expected at every scale. If the offsets were multiplied by the scale, the
  // passes at 0.5 and 3.0 would fail.
  for (const float s : {0.5f, 1.0f, 3.0f}) {
    SCOPED_TRACE(s);
    ClearEffects();
    // The cue list is compared whole at the end of each pass, so what the previous scale played
    // must be gone.
    ClearCues();
    fx::SpawnCrossImpact(kAt, s);
    const std::vector<CBillboard*> flashes = Coloured("ball_03", 0xA0C85032u);
    ASSERT_EQ(flashes.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_FLOAT_EQ(flashes[i]->initial.position[0] - kAt[0], 5.0f * table[i][1]);
      EXPECT_FLOAT_EQ(flashes[i]->initial.position[1], kAt[1]);
      EXPECT_FLOAT_EQ(flashes[i]->initial.position[2] - kAt[2], 5.0f * table[i][2]);
      EXPECT_DOUBLE_EQ(flashes[i]->elapsed, -0.1 * table[i][0]);
    }
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef044", "sb001", "sb022", "ef703"}));
  }
}

TEST_P(CatalogB, EachImpactBurstDebrisDrawsFourFloatsThenAStartTime) {
  // Must exist before the spawn, since it records the random draws made while it is in place. The
  // order of draws matters because each one shifts the values that all later ones receive.
  testsupport::DrawLedger ledger;
  fx::SpawnImpactBurst(kAt, 2.0f);
  ASSERT_GE(ledger.draws.size(), 160u);
  // The debris is drawn last: 32 pieces with 5 draws each make the final 160. Other parts may draw
  // before that, hence the tail, and the size check above keeps the subtraction inside the vector.
  const std::vector<std::string> tail(ledger.draws.end() - 160, ledger.draws.end());
  for (std::size_t i = 0; i < tail.size(); ++i)
    EXPECT_EQ(tail[i], i % 5 == 4 ? "EffectRandom" : "random_unit_float") << i;
  const std::vector<CBillboard*> debris = Coloured("ball_02", 0xC8643296u);
  ASSERT_EQ(debris.size(), 32u);
  for (CBillboard* b : debris) {
    EXPECT_GE(b->elapsed, -0.2);
    EXPECT_LE(b->elapsed, 0.0);
    // Out of a sphere of 0.8 s, half way at the start, 0.9 of it at the end.
    float r0 = 0.0f, r1 = 0.0f;
    for (int k = 0; k < 3; ++k) {
      r0 += (b->initial.position[k] - kAt[k]) * (b->initial.position[k] - kAt[k]);
      r1 += (b->channels[CHANNEL_POSITION].a[k] - kAt[k]) * (b->channels[CHANNEL_POSITION].a[k] - kAt[k]);
    }
    // At size 2.0 the sphere's radius is 0.8 × 2 = 1.6, so a piece starts at most 0.8 from the
    // centre. It ends at 0.9 of its own sphere point instead of 0.5, and 0.9 / 0.5 gives the 1.8
    // below.
    EXPECT_LE(std::sqrt(r0), 0.5f * 1.6f + 1e-4f);
    EXPECT_NEAR(std::sqrt(r1), 1.8f * std::sqrt(r0), 1e-4);
    EXPECT_GE(b->channels[CHANNEL_SIZE].a[0], 0.15f);
    EXPECT_LT(b->channels[CHANNEL_SIZE].a[0], 1.2f + 1e-5f);
  }
  EXPECT_EQ(Coloured("circle_11", 0x50644BC8u).size(), 6u);
  EXPECT_EQ(Coloured("circle_30", 0x64C86496u).size(), 3u);
}

TEST_P(CatalogB, TheAuraRingPutsTenParticlesOnItsRadiusAndAnswersTheAuras) {
  // As an actor aura of kind 13 asks for it.
  cat::Call call;
  // The ring is built through the catalogue's generic call instead of its own function, so the
  // lookup of the builder and the reading of its arguments are tested along with the ring.
  call.builder = cat::Builder::SpawnAuraRing6;
  call.args = {cat::PointArg("position", kAt[0], kAt[1], kAt[2]), cat::RealArg("radius", 2.5),
               cat::RealArg("size", 1.2)};
  EXPECT_TRUE(cat::BuiltAnswers(call.builder));
  cat::Build(call);
  const std::vector<CBillboard*> ring = Parts();
  ASSERT_EQ(ring.size(), 10u);
  for (CBillboard* b : ring) {
    EXPECT_EQ(b->initial.color, 0x500000FFu);
    // The radius is measured in the x-z plane only, because the ring lies flat at the height of
    // the given point.
    const float dx = b->initial.position[0] - kAt[0], dz = b->initial.position[2] - kAt[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 2.5f, 1e-5);
    EXPECT_EQ(b->initial.position[1], kAt[1]);
  }
  EXPECT_FALSE(Logged("not built yet"));
}

// ---- the rising burst ----

TEST_P(CatalogB, TheRisingBurstMakesSixConesAndSixtyStreaksEndingInItsTwentiethFrame) {
  // After the colour come the height factor 1.0, the sound switch, the kind 5 and the size 2.0.
  // The two floats are easily swapped, as the size comes last.
  auto* burst = new fx::CUpper(kAt, 0xC8C85032u, 1.0f, true, 5, 2.0f);
  const auto life = burst->LifeToken();
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef064", "ef109", "ef802"}));
  run({Long(0.0), Frames(19)});
  EXPECT_FALSE(life.expired());
  // Read while the burst still lives: the next frame ends it, and the pointer must not be used
  // after that.
  EXPECT_EQ(burst->streaks, 59);
  EXPECT_EQ(Effects<CEffectModel>().size(), 5u);
  run({Frames(1)});
  EXPECT_TRUE(life.expired());
  // Collected after the burst has ended, which shows that cones and streaks are effects of their
  // own and outlive the burst that spawned them.
  const std::vector<CEffectModel*> cones = Effects<CEffectModel>();
  ASSERT_EQ(cones.size(), 6u);
  for (CEffectModel* c : cones) {
    EXPECT_EQ(c->layer, 5);
    EXPECT_EQ(c->duration, 0.3);
    ASSERT_NE(c->texture, nullptr);
    EXPECT_NE(std::string(c->texture->path).find("effect09"), std::string::npos);
    // The height is 4 × size × height factor, here 4 × 2.0 × 1.0 = 8. The same rule gives the 6.0
    // at size 1.5 in the height factor test.
    EXPECT_FLOAT_EQ(c->start.scale[1], 8.0f);
    EXPECT_FLOAT_EQ(c->start.scale[0], 1.4f);
    EXPECT_EQ(c->cull, 0);
  }
  const std::vector<CBillboard*> streaks = PartsTextured("ball_02");
  ASSERT_EQ(streaks.size(), 60u);
  for (CBillboard* s : streaks) {
    auto* p = dynamic_cast<CPrimitive*>(s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 5);
    EXPECT_EQ(p->life, 0.3);
    EXPECT_EQ(p->orient, 1);
    EXPECT_EQ(p->faceCamera, 1);
    // The axis runs along the flight, which ends higher than it starts.
    EXPECT_GT(p->axis[1], 0.0f);
    const float* to = p->channels[CHANNEL_POSITION].a;
    const float* from = p->initial.position;
    const float len = std::sqrt((to[0] - from[0]) * (to[0] - from[0]) + (to[1] - from[1]) * (to[1] - from[1]) +
                                (to[2] - from[2]) * (to[2] - from[2]));
    // The y part of the axis must equal that of the normalised flight direction, from the initial
    // position to the position channel's end value.
    EXPECT_NEAR(p->axis[1], (to[1] - from[1]) / len, 1e-5);
  }

  // One long frame: twenty cones, and the streaks stop at the sixtieth.
  ClearEffects();
  new fx::CUpper(kAt, 0xC8C85032u, 1.0f, false, 5, 2.0f);
  run({Long(0.0), Long(1.0)});
  // Cones have no cap of their own within a frame. Twenty in 1.0 s is one per 0.05 s, which fits
  // the five after 19/64 = 0.297 s and the sixth at 20/64 = 0.3125 s.
  EXPECT_EQ(Effects<CEffectModel>().size(), 20u);
  EXPECT_EQ(PartsTextured("ball_02").size(), 60u);
  EXPECT_TRUE(Effects<fx::CUpper>().empty());
}

TEST_P(CatalogB, ABlackBurstAtKindFiveCyclesSevenColoursAcrossBursts) {
  // The order of the cases matters: the second continues the cycle where the first left it, and
  // nothing resets it between them. Cones and streaks count separately: six cones lead to the
  // seventh colour, while sixty streaks, 60 mod 7 = 4, lead to the fifth.
  struct case_t {
    const char* name;
    std::uint32_t colour;
    int kind;
    std::vector<std::uint32_t> cones, streaks;  // the first ones
  } cases[] = {
      {"black at kind 5 cycles", 0xC8000000u, 5, {0xA0C83232u, 0xA0C86432u, 0xA0969632u},
       {0xC8C83232u, 0xC8C86432u, 0xC8969632u, 0xC832C832u, 0xC85FBEFFu, 0xC83232C8u, 0xC8643296u, 0xC8C83232u}},
      // Six cones and sixty streaks later (60 = 8 · 7 + 4).
      {"a second burst goes on", 0xC8000000u, 5, {0xA0643296u, 0xA0C83232u}, {0xC85FBEFFu, 0xC83232C8u}},
      {"black at kind 2 stays black", 0xC8000000u, 2, {0xA0000000u, 0xA0000000u}, {0xC8000000u, 0xC8000000u}},
      {"a colour is kept", 0x80102030u, 5, {0x66102030u}, {0x80102030u}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    new fx::CUpper(kAt, c.colour, 1.0f, false, c.kind, 1.0f);
    run({Long(0.0), Frames(20)});
    const std::vector<CEffectModel*> cones = Effects<CEffectModel>();
    const std::vector<CBillboard*> streaks = PartsTextured("ball_02");
    ASSERT_EQ(cones.size(), 6u);
    ASSERT_EQ(streaks.size(), 60u);
    for (std::size_t i = 0; i < c.cones.size(); ++i) {
      // A cone's alpha is 0.8 of the burst's: 0xC8 (200) gives 0xA0 (160), and 0x80 (128) gives
      // 102.4, cut to 0x66. Its other colour is the same tint with alpha zero.
      EXPECT_EQ(cones[i]->start.colour1, c.cones[i]) << i;
      EXPECT_EQ(cones[i]->start.colour0, c.cones[i] & 0xFFFFFFu) << i;
    }
    for (std::size_t i = 0; i < c.streaks.size(); ++i) EXPECT_EQ(streaks[i]->initial.color, c.streaks[i]) << i;
  }
}

TEST_P(CatalogB, AHeightFactorOfNothingCountsAsOne) {
  // Only zero is replaced by one. The 0.3 case shows that small factors are kept and not raised to
  // one.
  struct case_t {
    float given, stored;
  } cases[] = {{0.0f, 1.0f}, {0.3f, 0.3f}, {2.0f, 2.0f}};
  for (const case_t& c : cases) {
    ClearEffects();
    auto* burst = new fx::CUpper(kAt, 0xC8FFFFFFu, c.given, false, 5, 1.5f);
    EXPECT_EQ(burst->heightFactor, c.stored);
    // Four frames, 0.0625 s, are enough for the first cone and some streaks, and the burst is
    // still far from its end.
    run({Long(0.0), Frames(4)});
    ASSERT_FALSE(Effects<CEffectModel>().empty());
    EXPECT_FLOAT_EQ(Effects<CEffectModel>()[0]->start.scale[1], 6.0f * c.stored) << c.given;
    // Every streak ends between 1.0 and 1.5 × size × factor above the point
    // (its target lies twice as far again).
    for (CBillboard* s : PartsTextured("ball_02")) {
      // The channel's target is three times the real rise, so it is divided back. At size 1.5 and
      // factor 0.3 the rise must lie between 0.45 and 0.675.
      const float rise = (s->channels[CHANNEL_POSITION].a[1] - kAt[1]) / 3.0f;
      EXPECT_GE(rise, 1.5f * c.stored - 1e-4f);
      EXPECT_LE(rise, 2.25f * c.stored + 1e-4f);
    }
  }
}

TEST_P(CatalogB, TheVariantsBuildTheirBurstsAndSounds) {
  // What one burst should look like right after the spawn. No frame is run in this test, so a
  // negative elapsed time is exactly the delay the variant gave it.
  struct burst_t {
    std::uint32_t colour;
    float height;
    int kind;
    double elapsed;
  };
  struct case_t {
    const char* name;
    // All variants share one signature, position and size, so a plain function pointer can hold
    // each of them.
    void (*spawn)(const float*, float);
    std::vector<burst_t> bursts;
    std::vector<std::string> cues;
  } cases[] = {
      {"gold (41)", fx::SpawnUpperGold, {{0xC8C85032u, 1.0f, 5, 0.0}}, {"ef064", "ef109", "ef802"}},
      {"red (42)", fx::SpawnUpperRed, {{0xC8C83232u, 1.0f, 5, 0.0}}, {"ef064", "ef109", "ef802"}},
      {"white (45, 148)", fx::SpawnUpperWhite, {{0xC8FFFFFFu, 1.0f, 5, 0.0}}, {"ef064", "ef109", "ef802"}},
      {"stack (460)",
       fx::SpawnUpperStack,
       {{0xC8000000u, 1.0f, 2, 0.0},
        {0xC8C85032u, 1.0f, 2, 0.0},
        {0xC8000000u, 1.0f, 2, -0.3},
        {0xC8C85032u, 1.0f, 2, -0.3},
        {0xC8000000u, 1.0f, 2, -0.6},
        {0xC8C85032u, 1.0f, 2, -0.6}},
       {"ef026", "ef098"}},
      {"low stack (721)",
       fx::SpawnUpperStackLow,
       {{0xC8000000u, 0.3f, 2, 0.0},
        {0xC8C83232u, 0.3f, 2, 0.0},
        {0xC8000000u, 0.3f, 2, -0.3},
        {0xC8C83232u, 0.3f, 2, -0.3},
        {0xC8000000u, 0.3f, 2, -0.6},
        {0xC8C83232u, 0.3f, 2, -0.6}},
       {"ef026", "ef098", "sb022", "sb023"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    ClearCues();
    c.spawn(kAt, 1.5f);
    const std::vector<fx::CUpper*> bursts = Effects<fx::CUpper>();
    ASSERT_EQ(bursts.size(), c.bursts.size());
    // Bursts are matched by index, so the order in which a variant creates them is part of what is
    // tested.
    for (std::size_t i = 0; i < bursts.size(); ++i) {
      EXPECT_EQ(bursts[i]->colour, c.bursts[i].colour) << i;
      EXPECT_EQ(bursts[i]->heightFactor, c.bursts[i].height) << i;
      EXPECT_EQ(bursts[i]->kind, c.bursts[i].kind) << i;
      EXPECT_DOUBLE_EQ(bursts[i]->elapsed, c.bursts[i].elapsed) << i;
      EXPECT_EQ(bursts[i]->size, 1.5f);
    }
    EXPECT_EQ(Cues(), c.cues);
  }
}

TEST_P(CatalogB, TheCampsTwoBurstsComeFromTheBuiltCatalogue) {
  // The build-up effect's two calls: size 2.0, factor 1.0, sounds on, kind 5.
  for (const std::uint32_t colour : {0xC8C83232u, 0xC8C85032u}) {
    cat::Call call;
    call.builder = cat::Builder::CUpper;
    // The colour argument is filled in field by field, as an integer marked with the colour kind,
    // while the others go through helper functions.
    cat::Arg tint;
    tint.name = "colour";
    tint.kind = cat::ArgKind::kColour;
    tint.integer = colour;
    // The arguments carry names and stand in another order than in the constructor: size is second
    // here but last there. The height factor travels as real0, the sound switch as int0 and the
    // kind as int1.
    call.args = {cat::PointArg("position", kAt[0], kAt[1], kAt[2]), cat::RealArg("size", 2.0), tint,
                 cat::RealArg("real0", 1.0), cat::IntegerArg("int0", 1), cat::IntegerArg("int1", 5)};
    EXPECT_NE(cat::Build(call).effect, nullptr);
  }
  const std::vector<fx::CUpper*> bursts = Effects<fx::CUpper>();
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_EQ(bursts[0]->colour, 0xC8C83232u);
  EXPECT_EQ(bursts[1]->colour, 0xC8C85032u);
  for (fx::CUpper* b : bursts) {
    EXPECT_EQ(b->size, 2.0f);
    EXPECT_EQ(b->heightFactor, 1.0f);
    EXPECT_EQ(b->kind, 5);
  }
  // The second burst's cues fall within the repeat guard.
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef064", "ef109", "ef802"}));
  EXPECT_FALSE(Logged("not built yet"));
}

TEST_P(CatalogB, TracesOfTheFatalHitAndTheRisingBurstRepeat) {
  struct case_t {
    const char* name;
    // Spawning is wrapped in a function so that it happens after the reset and the seeding. The
    // constructors may draw random numbers, so an effect made earlier would not repeat.
    std::function<void()> spawn;
    std::vector<testsupport::FxStep> schedule;
  } cases[] = {
      {"fatal", [] { new fx::CFatalHit(kAt, 0xC8C83232u, 1.0f, 0xC8FFC832u); }, {Long(0.0), Frames(4)}},
      {"upper", [] { new fx::CUpper(kAt, 0xC8000000u, 0.0f, true, 5, 1.5f); }, {Long(0.0), Frames(4)}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::string runs[2];
    for (std::string& text : runs) {
      ClearEffects();
      ClearCues();
      // The black burst at kind 5 takes its tints from the shared cycle. Without this reset the
      // second run would start at a later colour and its trace would differ.
      fx::CUpper::ResetColourCycle();
      seed(123456789u, 362436069u, 521288629u, 88675123u);
      c.spawn();
      run(c.schedule);
      text = trace();
    }
    EXPECT_EQ(runs[0], runs[1]);
    // One run is enough for the stored text, as the two were just compared. The case name picks
    // the golden entry, so renaming a case also means renaming its golden data.
    EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", c.name, runs[0]));
  }
}

// Every id on the built catalogue: nothing crashes or leaks, and no name
// built here is reported missing.
TEST_P(CatalogB, EveryIdRunsOnTheBuiltCatalogue) {
  const float at[3] = {0.0f, 1.0f, 2.0f}, target[3] = {3.0f, 1.0f, -2.0f};
  for (int id = 0; id <= 726; ++id) {
    EffectRequest r = MakeEffectRequest(id, at, target, 1.0f);
    // Runs through 0 to 7 along with the ids, so requests that depend on the sub kind do not all
    // take the same branch.
    r.sub_kind = id % 8;
    r.param1 = 3.0f;
    r.param2 = 1.0f;
    DispatchEffect(r);
    // One frame per id and no clearing in between, so effects of many ids overlap on the stage.
    // The 90 frames after the loop let them play on with no new requests.
    run({Long(1.0 / 60.0)});
  }
  run({Frames(90)});
  // Only these names are forbidden in the reports. A builder outside the set may still be logged
  // as not built without failing the test.
  const std::set<std::string> built = {"CUpper",       "CFatalHit",    "SpawnAuraRing6", "SpawnUpperGold",
                                       "SpawnUpperRed",  "SpawnUpperWhite",  "CFatalHit",   "SpawnCrossImpact",
                                       "SpawnUpperStack", "SpawnStreakHit", "SpawnImpactBurst",   "SpawnUpperStackLow"};
  for (const std::string& l : lines) {
    const std::size_t at = l.find("not built yet: ");
    if (at == std::string::npos) continue;
    // The searched text is 15 characters long, so this starts at the name itself. The name is then
    // cut at the first space or line end, or kept whole if there is none.
    std::string name = l.substr(at + 15);
    name = name.substr(0, name.find_first_of(" \r\n"));
    EXPECT_EQ(built.count(name), 0u) << l;
  }
}

// Only the null backend is used, so each test runs once and needs no graphics device.
INSTANTIATE_TEST_SUITE_P(Null, CatalogB, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
