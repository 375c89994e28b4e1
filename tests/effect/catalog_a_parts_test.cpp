// The spawn functions of effect parts on the stage: what each function
// makes (a row per function), the draws they take from the program-wide
// generator and in which order, the golden trace of every function at one
// seed, refused parts, and the colour tables by type.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "tests/support/draw_ledger.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "vlib/fmath.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
namespace fx = efEffect;

// Calls the spawn functions one by one and reads back the billboards they left, in order of
// creation, so an index into Parts() stands for a definite part. What a function makes is fixed
// either as trace text or by single fields; what it draws from the shared generator is fixed by a
// ledger around the call. Tests that compare exact random results seed or rewind the generator
// first, while others check ranges. The tests that change the attach hook or the scene's view keep
// the former value and put it back at their end, since both outlive a test.
const float kAt[3] = {1.0f, 2.0f, 3.0f};

class PartsTest : public FxStage {
 protected:
  // The parts whose texture is `name`.
  static std::vector<CBillboard*> WithTexture(const std::string& name) {
    std::vector<CBillboard*> out;
    // The slash before and the dot after pin the whole file name, so circle_1 would not find
    // circle_11; parts without a texture or path are passed over.
    for (CBillboard* b : Parts())
      if (b->texture && b->texture->path && std::string(b->texture->path).find("/" + name + ".") != std::string::npos)
        out.push_back(b);
    return out;
  }
};

TEST_P(PartsTest, AFlashIsTwoShinesAndABallTurningTogetherToTheEndColour) {
  fx::SpawnFlash(kAt, 0xC86432u, 2.0f, 0x00C83232u, 0.2, 0.3);
  // Sizes 0.6, 1.4 and 0.4 of 2; alphas 200, 100, 240 over C86432; all
  // kind 5, 0.3 s late, turning linearly to (200, 50, 50, 0) / 255.
  const std::string tail =
      " uv=(0,0,1,1) life=0.20000000000000001 elapsed=-0.29999999999999999 depth=0"
      " colour=LerpValue4/EaseLinear a=(0.784313738,0.196078435,0.196078435,0) b=(0,0,0,0)\n";
  // The full text also fixes the order of the three and that nothing else is made; the shared tail
  // shows that they have the same delay, life and end colour.
  EXPECT_EQ(trace(),
            "CBillboard kind=5 masks=1/1 tex=shine_00 pos=(1,2,3) size=(1.20000005,1.20000005) pivot=(0,0) rot=0 "
            "colour=C8C86432" + tail +
            "CBillboard kind=5 masks=1/1 tex=shine_00 pos=(1,2,3) size=(2.79999995,2.79999995) pivot=(0,0) "
            "rot=0.100000001 colour=64C86432" + tail +
            "CBillboard kind=5 masks=1/1 tex=ball_03 pos=(1,2,3) size=(0.800000012,0.800000012) pivot=(0,0) rot=0 "
            "colour=F0C86432" + tail);
  // Nothing shows before 0.3 s; then the three change colour together.
  run({testsupport::Frames(19)});
  for (CBillboard* b : Parts()) EXPECT_LT(b->elapsed, 0.0);
  run({testsupport::Frames(13)});
  std::vector<std::uint32_t> alphas;
  for (CBillboard* b : Parts()) alphas.push_back(b->current.color >> 24);
  ASSERT_EQ(alphas.size(), 3u);
  EXPECT_LT(alphas[0], 200u);
  // Each alpha falls linearly to 0 over the same time, so at any moment the first and third keep
  // the same share of their start, 200 and 240. The tolerance covers rounding to whole bytes.
  EXPECT_NEAR(alphas[0] / 200.0, alphas[2] / 240.0, 0.02);
}

TEST_P(PartsTest, MagicRingsAreTwoFlashesAndRingsAFiftiethApartAtHalfAlpha) {
  fx::SpawnMagicRings(kAt, 0xF0C85032u, 1.0f, 3, 1.0f, 0.1);
  EXPECT_EQ(Parts().size(), 6u + 6u);
  for (const char* ring : {"circle_11", "circle_30"}) {
    SCOPED_TRACE(ring);
    const std::vector<CBillboard*> rings = WithTexture(ring);
    ASSERT_EQ(rings.size(), 3u);
    // Ring i waits 0.1 + 0.05 i seconds, which a part stores as a negative clock; both ring
    // textures start in step. Their alpha of 0x78 is 120, half of the 240 passed in.
    const double starts[3] = {0.1, 0.15, 0.2};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(-rings[i]->elapsed, starts[i], 1e-12);
      EXPECT_EQ(rings[i]->initial.color, 0x78C85032u);
      EXPECT_EQ(rings[i]->life, 0.3);
      EXPECT_FLOAT_EQ(rings[i]->channels[CHANNEL_SIZE].a[0], std::string(ring) == "circle_11" ? 1.5f : 2.8f);
    }
  }
  // Flash sizes 1.5 and 2 times size times length factor.
  const std::vector<CBillboard*> shines = WithTexture("shine_00");
  ASSERT_EQ(shines.size(), 4u);
  EXPECT_FLOAT_EQ(shines[0]->initial.size[0], 0.6f * 1.5f);
  EXPECT_FLOAT_EQ(shines[2]->initial.size[0], 0.6f * 2.0f);
}

TEST_P(PartsTest, BallBurstsScaleSizeAndFallBetweenTheirLimits) {
  // The rows fit half sizes of 0.05 to 0.12 times the size, with the size held between 1.5 and
  // 4.5: 1 counts as 1.5 and gives 0.075 to 0.18, 2.5 stands as it is and gives 0.125 to 0.3, 5
  // counts as 4.5 and gives 0.225 to 0.54.
  struct case_t {
    float size;
    float gravity;
    float lo, hi;  // half sizes
  } cases[] = {{1.0f, -3.0f, 0.075f, 0.18f}, {5.0f, -33.0f, 0.225f, 0.54f}, {2.5f, -18.0f, 0.125f, 0.3f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.size);
    ClearEffects();
    fx::SpawnBallBurst(kAt, 0xC8C86432u, c.size);
    const std::vector<CBillboard*> balls = Parts();
    ASSERT_EQ(balls.size(), 16u);
    for (CBillboard* b : balls) {
      EXPECT_FLOAT_EQ(b->channels[CHANNEL_POSITION].b[1], c.gravity);
      EXPECT_GE(b->initial.size[0], c.lo * 0.99999f);
      EXPECT_LT(b->initial.size[0], c.hi);
      EXPECT_GE(b->life, 0.25);
      EXPECT_LT(b->life, 0.35);
    }
  }
}

TEST_P(PartsTest, AGlowBurstSoundsSmallUpToThreeAndLargeAbove) {
  for (const auto& [size, cue] : {std::pair{3.0f, "sb002"}, std::pair{3.01f, "sb000"}}) {
    SCOPED_TRACE(size);
    ClearEffects();
    ClearCues();
    fx::SpawnGlowBurstSound(kAt, 0xC8C86432u, size, 0xC86432u, 0x00C83232u);
    EXPECT_EQ(Parts().size(), 16u + 3u);
    ASSERT_EQ(Cues().size(), 1u);
    // Compares only the five leading characters, so whatever follows them in the cue name is left
    // open.
    EXPECT_EQ(Cues()[0].substr(0, 5), cue);
  }
}

TEST_P(PartsTest, ADirectedImpactTurnsToItsAngleMirroredForANegativeFacing) {
  // -90 degrees is the same turn as 270, or 4.712 radians, which is the form the parts store. A
  // facing below zero flips the sign first, giving 90 degrees or 1.571; a facing of zero counts as
  // unmirrored.
  for (const auto& [facing, radians] : {std::pair{0.0f, 4.71238898f}, std::pair{-1.0f, 1.57079633f}}) {
    SCOPED_TRACE(facing);
    ClearEffects();
    EffectRequest r = MakeEffectRequest(90, kAt, nullptr, 1.0f);
    r.param1 = -90.0f;
    // param2 picks the row of the impact colours; the two colours checked below are the first two
    // of row 2 in the table test further down.
    r.param2 = 2.0f;
    r.rotation[0] = facing;
    fx::SpawnDirectedImpact(r, 0.0);
    const std::vector<CBillboard*> parts = Parts();
    ASSERT_EQ(parts.size(), 4u);
    for (CBillboard* b : parts) EXPECT_NEAR(b->initial.rotation, radians, 1e-5);
    EXPECT_EQ(parts[0]->initial.color, 0xB43232C8u);  // type 2
    EXPECT_EQ(parts[1]->initial.color, 0xFF3232C8u);
    // The streak flies 4 units along (sin, cos) of the angle.
    EXPECT_NEAR(parts[3]->channels[CHANNEL_POSITION].a[0], kAt[0] + 4.0f * std::sin(radians), 1e-5);
  }
}

TEST_P(PartsTest, CountsOfNothingOrLessMakeNothing) {
  const std::vector<std::pair<const char*, std::function<void(int)>>> cases = {
      {"SpawnBallSparks", [](int n) { fx::SpawnBallSparks(kAt, 0x8CC86432u, 0.15f, 1.0f, n, 0.6, 0.0); }},
      {"SpawnHitStreaks", [](int n) { fx::SpawnHitStreaks(kAt, 0xF0C83232u, 1.0f, n, 1.0f, 0.8, 0.0); }},
      {"SpawnHitSparks2", [](int n) { fx::SpawnHitSparks2(kAt, 0xF0C83232u, 1.0f, n, 1.0f, 0.8, 0.0); }},
      {"SpawnMagicRings (its rings)", [](int n) { fx::SpawnMagicRings(kAt, 0xF0C83232u, 1.0f, n, 1.0f, 0.0); }}};
  for (const auto& [name, spawn] : cases) {
    for (const int n : {0, -3, 2}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(n));
      ClearEffects();
      spawn(n);
      // SpawnMagicRings makes its two flashes whatever the count and then two rings per count: 6 +
      // 2 × 2 = 10 parts for 2, and 6 for 0 or -3.
      const std::size_t flashes = std::string(name).find("MagicRings") != std::string::npos ? 6u : 0u;
      const std::size_t perCount = flashes ? 2u : 1u;
      // The negative count is replaced by 0 before the cast, which would otherwise wrap it to a
      // huge size.
      EXPECT_EQ(Parts().size(), flashes + perCount * static_cast<std::size_t>(n > 0 ? n : 0));
    }
  }
}

// Refuses the first billboard offered, then takes the rest.
int g_refusals = 0;
// True means refused. The counter goes on falling below zero with each later offer, so g_refusals
// has to be set to 1 again before each spawn that shall lose its first part.
bool RefuseFirst(const CBillboard*) { return g_refusals-- > 0; }

TEST_P(PartsTest, ARefusedPartLoadsNoTextureAndTheNextPartIsMade) {
  g_refusals = 1;
  const AttachRefusal previous = SetAttachRefusal(RefuseFirst);
  EXPECT_EQ(fx::SpawnBillboard("circle_30", kAt, 0.3, 1.0f, 0xFFFFFFFFu, 5), nullptr);
  // The lookup would find circle_30 if something had loaded it earlier, so the refused spawn has
  // to be the first use of that texture.
  EXPECT_EQ(FindTexture(EffectTexturePath("circle_30").c_str(), 0, D3DFMT_UNKNOWN), nullptr);
  g_refusals = 1;
  fx::SpawnFlash(kAt, 0xC86432u, 1.0f, 0x00C83232u, 0.2, 0.0);
  const std::vector<CBillboard*> made = Parts();
  // Losing its first shine leaves the flash with the second shine and the ball, and the survivors
  // must still get their texture and colour change; the function therefore has to cope with a null
  // part before it sets any channel.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->initial.color, 0x64C86432u);  // the second shine
  EXPECT_NE(made[0]->texture, nullptr);
  EXPECT_EQ(made[0]->channels[CHANNEL_COLOR].fn, efEffect::LerpValue4);
  g_refusals = 1;
  EXPECT_EQ(fx::SpawnRingParticle(kAt, 1.0f, 0x3CC85032u, 0u, 5, 1.0), nullptr);
  SetAttachRefusal(previous);
}

TEST_P(PartsTest, ColourTablesByTypeFallBackToTheirLastRow) {
  // The rows for 0, 7 and -1 are identical: these types outside 1 to 6 share the fallback row,
  // whether they lie below or above the table.
  struct row_t {
    int type;
    std::uint32_t burst, flash, flashEnd, impact[4];
  } rows[] = {
      {1, 0xC8C85032u, 0xC85032u, 0xC83232u, {0xB4C83232u, 0xFFC83232u, 0xA0C85032u, 0xF0C83232u}},
      {2, 0xC86464C8u, 0x6464C8u, 0x3232C8u, {0xB43232C8u, 0xFF3232C8u, 0xA06464C8u, 0xF03232C8u}},
      {3, 0xC832C832u, 0x32C832u, 0x145014u, {0x7864F064u, 0xC864F064u, 0x8C32C832u, 0xF064F064u}},
      {4, 0xC8969632u, 0x969632u, 0x969632u, {0x64969632u, 0xC8969632u, 0x8CC86432u, 0xF0969632u}},
      {5, 0xC8643296u, 0xC86496u, 0x28143Cu, {0xA0643296u, 0xF0643296u, 0x8CC86496u, 0xF0643296u}},
      {6, 0xC8C86432u, 0xC86432u, 0xC86432u, {0x6EC86432u, 0xDCC86432u, 0x8C502814u, 0xF0502814u}},
      {0, 0xC8C86432u, 0xC86432u, 0xC85032u, {0x8C6464C8u, 0xC86464C8u, 0xB43232C8u, 0xC86464C8u}},
      {7, 0xC8C86432u, 0xC86432u, 0xC85032u, {0x8C6464C8u, 0xC86464C8u, 0xB43232C8u, 0xC86464C8u}},
      {-1, 0xC8C86432u, 0xC86432u, 0xC85032u, {0x8C6464C8u, 0xC86464C8u, 0xB43232C8u, 0xC86464C8u}}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(fx::BurstColourByType(r.type), r.burst);
    EXPECT_EQ(fx::FlashColourByType(r.type), r.flash);
    EXPECT_EQ(fx::FlashEndColourByType(r.type), r.flashEnd);
    std::uint32_t c[4] = {0, 0, 0, 0};
    fx::ImpactColoursByType(r.type, &c[0], nullptr, &c[2], &c[3]);
    EXPECT_EQ(c[0], r.impact[0]);
    EXPECT_EQ(c[1], 0u);  // a null output is skipped
    EXPECT_EQ(c[2], r.impact[2]);
    EXPECT_EQ(c[3], r.impact[3]);
  }
}

TEST_P(PartsTest, BurstsDrawALifeThenFourFloatsPerParticleAndNothingForTheirFlash) {
  // Must stand before the spawn: it logs the draws from here on and remembers the generator's
  // state for Restore.
  testsupport::DrawLedger ledger;
  fx::SpawnGlowBurst(kAt, 0xC8C86432u, 1.0f, 0.0);
  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) {
    expected.push_back("EffectRandom");
    for (int k = 0; k < 4; ++k) expected.push_back("random_unit_float");
  }
  EXPECT_EQ(ledger.draws, expected);
  // The first particle by hand from the same draws.
  ledger.Restore();
  const double life = 0.35 + EffectRandom() * 0.15;
  const float half = 0.2f + varune::random_unit_float({0.0f, 1.0f}) * 0.3f;
  const float speed = 0.6f + varune::random_unit_float({0.0f, 1.0f}) * 0.6f;
  const float e = varune::random_unit_float({0.0f, 1.0f}) * 6.2831855f;
  const float a = varune::random_unit_float({0.0f, 1.0f}) * 6.2831855f;
  const CBillboard* first = Parts().front();
  EXPECT_EQ(first->life, life);
  EXPECT_EQ(first->initial.size[0], half);
  const float* v = first->channels[CHANNEL_POSITION].a;
  // e is the elevation and a the turn around the vertical axis: a unit direction times 2.5 ×
  // speed, with 1.8 added upwards. Products taken in another order may round differently, hence
  // the tolerance, while life and size must match exactly.
  EXPECT_NEAR(v[0], 2.5f * speed * std::cos(e) * std::cos(a), 1e-5);
  EXPECT_NEAR(v[1], 2.5f * speed * std::sin(e) + 1.8f, 1e-5);
  EXPECT_NEAR(v[2], 2.5f * speed * std::cos(e) * std::sin(a), 1e-5);
}

TEST_P(PartsTest, SmokeSparksAndBloodDrawInTheOrderTheirPartsNeed) {
  const std::string U = "random_unit_float", E = "EffectRandom";
  struct case_t {
    const char* name;
    std::function<void()> spawn;
    // The draws of one repetition; the whole log must be this list repeated, since a different
    // order or number would also shift the values of whatever draws from the generator afterwards.
    std::vector<std::string> once;
    int times;
  };
  const std::vector<case_t> cases = {
      // Size and life of a billboard; angle, distance and size of the
      // second; size and life again.
      {"SpawnSmokePuff", [] { fx::SpawnSmokePuff(kAt, 0xA0F0F0F0u, 1.0f, nullptr, 0.0); }, {U, E, U, U, U, U, E}, 1},
      // Angle, width, length; direction (two); travel; start delay.
      {"SpawnHitSparks", [] { fx::SpawnHitSparks(kAt, 0xC8C83232u, 0.15f, 1.0f, 0.6, 0.0); }, {U, U, U, U, U, U, E}, 12},
      // Size and turn of each drop.
      {"SpawnBloodSplash", [] { fx::SpawnBloodSplash(kAt, 1.0f); }, {U, U}, 12}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::DrawLedger ledger;
    c.spawn();
    std::vector<std::string> expected;
    for (int i = 0; i < c.times; ++i) expected.insert(expected.end(), c.once.begin(), c.once.end());
    EXPECT_EQ(ledger.draws, expected);
  }
}

// The twin slash lays its strokes across the view turned flat; a view with
// no horizontal part (straight down, or not a number) turns nothing and
// gives the strokes of a view along +z, with finite positions.
TEST_P(PartsTest, ATwinSlashTurnsWithTheFlatViewAndNotAtAllForAViewFromAbove) {
  CEffectScene& scene = CEffectScene::Get();
  const CEffectScene saved = scene;
  auto slash = [&](float x, float y, float z) {
    ClearEffects();
    scene.viewDir[0] = x, scene.viewDir[1] = y, scene.viewDir[2] = z;
    // Seeded anew for each view, so that two traces can differ only through the view direction.
    seed(123456789u, 362436069u, 521288629u, 88675123u);
    fx::SpawnTwinSlash(kAt, 1.0f, 0.5f);
    return trace();
  };
  const std::string forward = slash(0.0f, -0.3f, 0.9f);
  // The horizontal length of the view is 0 for the first, not a number for the second and 1e-8 for
  // the third, which is not zero but counts as too short to give a direction; normalised, it would
  // turn the strokes as a view along +x does, and the trace would differ.
  for (const auto& [name, view] : {std::pair{"straight down", std::array{0.0f, -1.0f, 0.0f}},
                                   std::pair{"not a number", std::array{NAN, NAN, NAN}},
                                   std::pair{"a hair off down", std::array{1e-8f, -1.0f, 0.0f}}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(slash(view[0], view[1], view[2]), forward);
  }
  EXPECT_EQ(forward.find("nan"), std::string::npos);
  // Seen along +x the strokes' offset o = 0.6 (sin, cos)(0.5 − 0.4π)
  // turns from the x axis onto the z axis: the first pair stands at
  // pos − o, which then differs from kAt in z and not in x.
  slash(1.0f, 0.0f, 0.0f);
  const std::vector<CBillboard*> side = Parts();
  ASSERT_FALSE(side.empty());
  // 0.5 - 0.4π is -0.757 and its sine -0.686, so ox is -0.412: seen along +z the first stroke
  // stands at x = 1.412, and seen along +x it stands 0.412 away from kAt in z instead.
  const float ox = 0.6f * std::sin(0.5f - 0.4f * 3.1415927f);
  EXPECT_NEAR(side[0]->initial.position[0], kAt[0], 1e-5);
  EXPECT_NEAR(std::fabs(side[0]->initial.position[2] - kAt[2]), std::fabs(ox), 1e-5);
  slash(0.0f, 0.0f, 1.0f);
  EXPECT_NEAR(Parts()[0]->initial.position[0], kAt[0] - ox, 1e-5);
  scene = saved;
}

// Every spawn function of the parts at the published seed, traced: the
// golden's first two parts per function were checked by hand.
TEST_P(PartsTest, EverySpawnFunctionTracesAsItsGolden) {
  // One request serves the three functions that take one. For the directed impacts param1 is the
  // angle in degrees and param2 the colour type, and a rotation[0] above zero keeps the angle
  // unmirrored.
  EffectRequest typed = MakeEffectRequest(172, kAt, nullptr, 1.5f);
  typed.param1 = 3.0f;
  typed.param2 = 5.0f;
  typed.rotation[0] = 1.0f;
  const float v[3] = {0.5f, 1.0f, -0.5f};
  // The order of the rows is the order of the sections in the golden text. kAt needs no capture
  // because it lives at namespace scope, while v is a local and is copied into the lambdas that
  // pass it.
  const std::vector<std::pair<const char*, std::function<void()>>> spawns = {
      {"SpawnBillboard", [] { fx::SpawnBillboard("circle_11", kAt, 0.4, 1.5f, 0x78C85032u, 5); }},
      {"SpawnBillboardFast", [] { fx::SpawnBillboardFast("circle_11", kAt, 0.4, 1.5f, 0x78C85032u, 2); }},
      {"SpawnPrimitive", [] { fx::SpawnPrimitive("circle_30", kAt, 0.4, 1.5f, 0x78C85032u); }},
      {"SpawnPrimitive axis", [v] { fx::SpawnPrimitive("circle_30", kAt, 0.4, 1.5f, 0x78C85032u, v); }},
      {"SpawnPrimitiveFast", [] { fx::SpawnPrimitiveFast("circle_30", kAt, 0.4, 1.5f, 0x78C85032u, 2); }},
      {"SpawnTexturedModel", [] { fx::SpawnTexturedModel(kAt, 0x506464C8u, 2.0f, 0x64C85032u, 1.0f, 0.6); }},
      {"SpawnTexturedModel2", [] { fx::SpawnTexturedModel2(kAt, 0x506464C8u, 2.0f, 0x64C85032u, 1.0f, 0.6); }},
      {"SpawnFlash", [] { fx::SpawnFlash(kAt, 0xC86432u, 1.0f, 0x00C83232u, 0.2, 0.0); }},
      {"SpawnGlowBurst", [] { fx::SpawnGlowBurst(kAt, 0xC8C86432u, 1.0f, 0.1); }},
      {"SpawnGlowBurstSound", [] { fx::SpawnGlowBurstSound(kAt, 0xC8C86432u, 1.0f, 0xC86432u, 0x00C83232u); }},
      {"SpawnTypedGlowBurst", [typed] { fx::SpawnTypedGlowBurst(typed); }},
      {"SpawnBallBurst", [] { fx::SpawnBallBurst(kAt, 0xC8C86432u, 2.0f); }},
      {"SpawnHitSparks", [] { fx::SpawnHitSparks(kAt, 0xC8C83232u, 0.15f, 1.4f, 0.6, 0.0); }},
      {"SpawnBallSparks", [] { fx::SpawnBallSparks(kAt, 0x8CC86432u, 0.15f, 1.1f, 8, 0.6, 0.0); }},
      {"SpawnHitStreaks", [] { fx::SpawnHitStreaks(kAt, 0xF0C83232u, 1.2f, 6, 1.0f, 0.8, 0.0); }},
      {"SpawnHitSparks2", [] { fx::SpawnHitSparks2(kAt, 0xF0C83232u, 1.2f, 6, 1.0f, 0.8, 0.0); }},
      {"SpawnMagicRings", [] { fx::SpawnMagicRings(kAt, 0xF0C85032u, 1.0f, 2, 1.4f, 0.0); }},
      {"SpawnRingPair", [] { fx::SpawnRingPair(kAt, 0xF0C85032u, 1.0f, 0.1); }},
      {"SpawnImpact", [] { fx::SpawnImpact(kAt, 0xA0C85032u, 1.0f, 0.5f, 0xDCC85032u, 2.0f, true, 0.0); }},
      {"SpawnHitFlash", [] { fx::SpawnHitFlash(kAt, 0xDCC83232u, 1.0f, 0.05); }},
      {"SpawnDirectedImpact", [typed] { fx::SpawnDirectedImpact(typed, 0.1); }},
      {"SpawnDirectedImpactSound", [typed] { fx::SpawnDirectedImpactSound(typed); }},
      {"SpawnSlashStreakPair", [] { fx::SpawnSlashStreakPair(kAt, 1.0f, 0.5f, 1.2f, 0.2); }},
      {"SpawnTwinSlash", [] { fx::SpawnTwinSlash(kAt, 1.0f, 0.5f); }},
      {"SpawnCrossBurst", [] { fx::SpawnCrossBurst(kAt, 1.0f); }},
      {"SpawnSmokeBillboard", [v] { fx::SpawnSmokeBillboard(kAt, 0xA0F0F0F0u, 1.0f, v); }},
      {"SpawnSmokePuff", [] { fx::SpawnSmokePuff(kAt, 0xA0F0F0F0u, 1.0f, nullptr, -0.1); }},
      {"SpawnSmoke", [] { fx::SpawnSmoke(kAt, 0x78F0F0F0u, 1.0f); }},
      {"SpawnRaisedSmoke", [v] { fx::SpawnRaisedSmoke(kAt, 0x78F0F0F0u, 1.0f, v, 0.1); }},
      {"SpawnStreakPrimitive", [v] { fx::SpawnStreakPrimitive(kAt, 0xC8C86432u, 1.0f, 0.2f, v, 2.0f, 0.5); }},
      {"SpawnSparkBallOut", [] { fx::SpawnSparkBallOut(kAt, 0xC8C86432u, 0.5, 1.0f, 0.3f, 0.5f, 2.0f); }},
      {"SpawnSparkBallIn", [] { fx::SpawnSparkBallIn(kAt, 0xC8C86432u, 1.0f, 0.3f, 0.5f, 2.0f, 0.5); }},
      {"SpawnBloodSplash", [] { fx::SpawnBloodSplash(kAt, 1.0f); }},
      {"SpawnBloodBurst", [] { fx::SpawnBloodBurst(kAt, 1.0f); }},
      {"SpawnBurstRing", [] { fx::SpawnBurstRing(kAt, 1.0f); }},
      {"SpawnBurstRings", [] { fx::SpawnBurstRings(kAt, 1.0f); }},
      {"SpawnSparkFlash", [] { fx::SpawnSparkFlash(kAt, 1.0f); }},
      {"SpawnSparkFlash2", [] { fx::SpawnSparkFlash2(kAt, 1.0f); }},
      {"SpawnImpactSparks", [] { fx::SpawnImpactSparks(kAt, 1.0f, 0.5f); }},
      {"SpawnImpactSet", [] { fx::SpawnImpactSet(kAt, 1.0f, 0.5f, 0.1); }},
      {"SpawnImpactSetWide", [] { fx::SpawnImpactSetWide(kAt, 1.0f, 0.5f); }},
      {"SpawnImpactSmall", [] { fx::SpawnImpactSmall(kAt, 1.0f, 0.5f); }},
      {"SpawnImpactSet2", [] { fx::SpawnImpactSet2(kAt, 1.0f, 0.5f); }},
      {"SpawnSmokeTrio", [v] { fx::SpawnSmokeTrio(kAt, 0x78B4B4B4u, 2.0f, v, 0.0, 2.0); }},
      {"SpawnExplosion", [] { fx::SpawnExplosion(kAt, 0x8CC85032u, 4.0f); }},
      {"SpawnRingParticle", [] { fx::SpawnRingParticle(kAt, 1.0f, 0xB43232C8u, 0x32000000u, 2, 1.0); }},
      {"SpawnAuraRing", [] { fx::SpawnAuraRing(kAt, 2.0f, 1.2f); }},
      {"SpawnAuraRingRaised", [] { fx::SpawnAuraRingRaised(kAt, 2.0f, 0.7f); }},
      {"SpawnAuraRing3", [] { fx::SpawnAuraRing3(kAt, 2.0f, 1.2f); }},
      {"SpawnAuraRingRaised2", [] { fx::SpawnAuraRingRaised2(kAt, 2.0f, 0.7f); }},
      {"SpawnAuraRing4", [] { fx::SpawnAuraRing4(kAt, 3, 2.0f, 1.2f); }},
      {"SpawnAuraRing5", [] { fx::SpawnAuraRing5(kAt, 12, 2.0f, 1.2f); }},
      {"SpawnWind", [] { fx::SpawnWind(kAt, 0xA0FFFFFFu, 1.0f, 3.0f, 0.8, 5); }}};
  std::string all;
  for (const auto& [name, spawn] : spawns) {
    ClearEffects();
    ClearCues();
    // Each function starts from the same seed and a cleared stage, so a changed number of draws in
    // one alters its own section only and leaves those after it as they were.
    seed(123456789u, 362436069u, 521288629u, 88675123u);
    spawn();
    all += std::string("## ") + name + "\n" + trace();
  }
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "parts", all));
}

// Runs the suite once, on the null backend; without an instantiation GoogleTest would run none of
// the TEST_P bodies above.
INSTANTIATE_TEST_SUITE_P(Null, PartsTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
