// The emitters on the stage: how many parts a frame makes by the tick
// clock, where smoke starts and how fast, smoke balls and their colours,
// the standard explosion's sizes, the streaks' textures; and the effects of
// ids and ports that now reach them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "render/texture.h"
#include "tests/support/draw_ledger.h"
#include "tests/support/fx_stage.h"
#include "vlib/fmath.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.0f, -2.0f};

class EmitterTest : public FxStage {
 protected:
  // The slash before the name and the dot after it make the whole file name match: "smoke_00"
  // finds ".../smoke_00.png" but not a texture whose name merely begins that way. Parts without a
  // texture or a path are passed over, so the tests need not guard against null.
  static std::vector<CBillboard*> Textured(const char* name) {
    std::vector<CBillboard*> out;
    for (CBillboard* b : Parts())
      if (b->texture && b->texture->path && std::string(b->texture->path).find(std::string("/") + name + ".") !=
                                                std::string::npos)
        out.push_back(b);
    return out;
  }
};

TEST_P(EmitterTest, AnExplosionPuffsFourATickAndNoneWithoutADuration) {
  auto* ring = new fx::CExplode(kAt, 3.0f, false, 0xC8C85032u, -1, false, 0.5, 1.0f, 1.0f);
  // The token is taken while the effect is alive, because the stage destroys an effect that has
  // ended and the raw pointer then dangles. expired() can still be asked afterwards, whereas a
  // field such as puffCount may be read only before the last run.
  const auto life = ring->LifeToken();
  run({Long(0.0), Long(0.05)});
  EXPECT_EQ(Textured("explo_00").size(), 0u);
  run({Long(0.25)});  // crosses 0.1 and 0.2
  const std::vector<CBillboard*> puffs = Textured("explo_00");
  ASSERT_EQ(puffs.size(), 8u);
  EXPECT_EQ(ring->puffCount, 8);
  for (CBillboard* p : puffs) {
    EXPECT_EQ(p->initial.color & 0xFFFFFFu, 0xC85032u);
    EXPECT_EQ(p->current.color >> 24, 0u) << "unseen until its first update";
    EXPECT_EQ(p->drawMask, 0xFFFFFFFFu);
    // The ring of the first tick (0.1 s in) has radius 1 + 2 · 0.05 / 0.5.
    const float dx = p->initial.position[0] - kAt[0], dz = p->initial.position[2] - kAt[2];
    // By the same formula 1.6 is 1 + 2 · 0.15 / 0.5, the ring 0.1 s further on, so one bound holds
    // for the puffs of both ticks. The factor 1.2 lets a puff lie up to a fifth outside its ring,
    // and 1e-4 absorbs float rounding.
    EXPECT_LE(std::sqrt(dx * dx + dz * dz), 1.6f * 1.2f + 1e-4f);
  }
  run({Long(0.25)});
  EXPECT_TRUE(life.expired()) << "over at its duration";

  // The frame that ended a hair below 0.3 s left that tick to the last
  // frame (0.3 to 0.55 s), which crossed 0.3, 0.4 and 0.5: twelve more.
  const std::size_t before = Textured("explo_00").size();
  EXPECT_EQ(before, 20u);
  // This frame has dt 0, so none of the 20 earlier puffs ages away and the count can be compared
  // directly. A duration of 0 has to end the effect on that frame without a tick and without
  // dividing by the duration.
  auto* none = new fx::CExplode(kAt, 3.0f, true, 0xC8C85032u, 1, true, 0.0, 1.0f, 1.0f);
  const auto noneLife = none->LifeToken();
  run({Long(0.0)});
  EXPECT_TRUE(noneLife.expired());
  EXPECT_EQ(Textured("explo_00").size(), before) << "no puff without a duration";
}

TEST_P(EmitterTest, SmokeStartsAtItsStartRadiusAndEndsAtItsSizeStillEmittingOnItsLastFrame) {
  // One tick of 0.25 s in each frame.
  struct case_t {
    double elapsed;
    float radius, speed;
    bool goesOn;
  } cases[] = {{0.0, 0.5f, 2.0f, true}, {0.6, 2.0f, 0.6f, false}, {0.65, 2.0f, 0.6f, false}};
  // The tick interval is 0.25 s and each row covers one frame of that length: −0.25 to 0 holds the
  // tick at 0, 0.35 to 0.6 and 0.4 to 0.65 both hold the tick at 0.5. The last two rows expect
  // equal radius and speed, so the values stop at their end instead of running on past it. Update
  // returns false there although it has just made a puff.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.elapsed);
    ClearEffects();
    auto* smoke = new fx::CSmoke(kAt, 2.0f, 0x78F0F0F0u, nullptr, 0.25, 1.0f, 0.5f);
    smoke->elapsed = c.elapsed;
    // Update is called by hand here, so the test moves the clock itself. Both ends of the frame
    // have to be set, as far apart as the dt passed to Update, or the frame would cover other
    // ticks than the row describes.
    smoke->elapsedBefore = smoke->elapsed - (0.25);
    EXPECT_EQ(smoke->Update(0.25), c.goesOn);
    const std::vector<CBillboard*> puffs = Parts();
    ASSERT_EQ(puffs.size(), 1u);
    const CBillboard& p = *puffs[0];
    const float dx = p.initial.position[0] - kAt[0], dz = p.initial.position[2] - kAt[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), c.radius, 1e-5);
    const float* v = p.channels[CHANNEL_POSITION].a;
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[2] * v[2]), c.speed, 1e-5);
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.depthTest, 1);
  }
}

// Three puffs come from each tick: 6/64 s is 0.09375 s, which holds 9 ticks of 0.01 s and so gives
// 27. The first six parts, in the order they were made, show the colour changing from one cluster
// of three to the next. At speed 2 the ball lives 0.5 s, hence alive after 31 frames and gone
// after 32.
TEST_P(EmitterTest, ASmokeBallEmitsGreyThenWhiteClustersForItsTimeAndNothingWithoutASpeed) {
  auto* ball = new fx::CSmokeBall(kAt, 2.0);
  const auto life = ball->LifeToken();
  EXPECT_EQ(Cues(), std::vector<std::string>{"ef072"});
  run({Long(0.0), Frames(6)});  // 6/64 s: 9 ticks of 0.01 s
  const std::vector<CBillboard*> puffs = Textured("smoke_00");
  ASSERT_EQ(puffs.size(), 27u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(puffs[i]->initial.color & 0xFFFFFFu, i < 3 ? 0xB4B4B4u : 0xF0F0F0u) << i;
  for (CBillboard* p : puffs) {
    EXPECT_GE(p->initial.color >> 24, 70u);
    EXPECT_LT(p->initial.color >> 24, 140u);
  }
  run({Frames(25)});  // 31/64 s
  EXPECT_FALSE(life.expired());
  run({Frames(1)});  // 0.5 s
  EXPECT_TRUE(life.expired());

  // NaN stands beside 0 and −1 because it compares false with everything: a plain "speed <= 0"
  // test would let it through. Each of the three has to end on the first frame, which has dt 0,
  // and leave no part behind.
  for (const double speed : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    ClearEffects();
    auto* still = new fx::CSmokeBall(kAt, speed);
    const auto stillLife = still->LifeToken();
    run({Long(0.0)});
    EXPECT_TRUE(stillLife.expired()) << speed;
    EXPECT_TRUE(Parts().empty());
  }
}

TEST_P(EmitterTest, TheStandardExplosionSizesItsFireByTheSize) {
  struct case_t {
    float size;
    float puff;
    double duration;
  } cases[] = {{10.0f, 6.5f, 0.8}, {2.0f, 3.8f, 0.2}, {6.0f, 4.2f, 0.6}};
  // The sizes fall on different branches. Sizes 2 and 6 last a tenth of the size, 0.2 and 0.6 s,
  // but size 10 lasts 0.8 s and not 1.0. The puff grows by 0.4 from size 2 to 6 and by 2.3 from 6
  // to 10. Effects and cues are both cleared for each row, since the counts below are exact.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.size);
    ClearEffects();
    ClearCues();
    fx::SpawnExplosion(kAt, 0x8CC85032u, c.size);
    const std::vector<fx::CExplode*> fire = Effects<fx::CExplode>();
    ASSERT_EQ(fire.size(), 1u);
    EXPECT_FLOAT_EQ(fire[0]->puffSize, c.puff);
    EXPECT_DOUBLE_EQ(fire[0]->duration, c.duration);
    EXPECT_FLOAT_EQ(fire[0]->endRadius, c.size);
    EXPECT_EQ(fire[0]->partMask, -1);
    EXPECT_EQ(Effects<fx::CSmoke>().size(), 2u);
    EXPECT_EQ(Effects<CEffectModel>().size(), 2u);
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef060", "ef061"}));
  }
}

TEST_P(EmitterTest, StreaksTakeTheirPictureByACoin) {
  fx::CConcentrate streaks(kAt, 0xC8FFFFFFu, 5, 1.0, 0.05, 0.5f, 4.0f);
  // The ledger is made right before the update, so Restore takes the random generator back to
  // where the first streak began drawing. The test then draws the same numbers again and works out
  // what each streak must look like.
  testsupport::DrawLedger ledger;
  streaks.elapsed = 1.0;
  streaks.elapsedBefore = streaks.elapsed - (1.0);
  streaks.Update(1.0);  // 20 ticks
  const std::vector<CBillboard*> made = Parts();
  ASSERT_EQ(made.size(), 20u);
  // Each tick: life, angle, alpha word, length factor, reach, width, start
  // length, then the coin.
  ledger.Restore();
  int balls05 = 0;
  for (CBillboard* b : made) {
    // Eight draws belong to each streak: two floats, the alpha word, four floats and the coin.
    // Values that are not checked must still be drawn, in this order, or the replay falls out of
    // step from the next streak on.
    for (int i = 0; i < 2; ++i) varune::random_unit_float({0.0f, 1.0f});
    const std::uint32_t w = varune::global_xorshift_next();
    for (int i = 0; i < 4; ++i) varune::random_unit_float({0.0f, 1.0f});
    const bool five = (varune::global_xorshift_next() & 1u) != 0;
    balls05 += five ? 1 : 0;
    EXPECT_NE(std::string(b->texture->path).find(five ? "ball_05" : "ball_03"), std::string::npos);
    // The alpha is 200 scaled by a factor of 200 to 254 over 255, multiplied before the integer
    // division. With w % 55 = 10 it is 200 · 210 / 255 = 164; the range runs from 156 to 199.
    EXPECT_EQ(b->initial.color >> 24, 0xC8u * (200u + w % 55u) / 255u);
  }
  EXPECT_GT(balls05, 0);
  EXPECT_LT(balls05, 20);
}

// The effects that reached the stand-in before: id 1, the aura rings of
// ids 569-573 and 695, and the puppets' large smoke through the manifest.
TEST_P(EmitterTest, IdsAndPortsReachTheCatalogue) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  RequestEffectAt(1, at);
  const std::vector<fx::CExplode*> fire = Effects<fx::CExplode>();
  ASSERT_EQ(fire.size(), 1u);
  EXPECT_EQ(fire[0]->spherical, 1);
  EXPECT_FLOAT_EQ(fire[0]->startRadius, 1.3f);
  EXPECT_DOUBLE_EQ(fire[0]->duration, 0.5);
  struct case_t {
    int id;
    std::size_t parts;
  } cases[] = {{569, 10}, {570, 20}, {571, 10}, {572, 20}, {573, 10}, {695, 10}};
  // The same request goes to each id, so the part count comes from the id alone: 570 and 572 make
  // 20 parts, twice what the others make. Effects are cleared first because Parts() counts
  // whatever is on the stage.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    ClearEffects();
    EffectRequest r = MakeEffectRequest(c.id, at, nullptr, 2.0f);
    r.param1 = 1.0f;
    r.param2 = 2.0f;
    r.sub_kind = 3;
    DispatchEffect(r);
    EXPECT_EQ(Parts().size(), c.parts);
  }
  ClearEffects();
  namespace cat = efEffect::catalog;
  cat::Call smoke;
  ASSERT_TRUE(cat::FindBuilder("CSmoke", &smoke.builder));
  cat::Arg colour;
  colour.name = "colour";
  colour.kind = cat::ArgKind::kColour;
  colour.integer = 0xA0F0F0F0u;
  smoke.args = {cat::PointArg("position", 0, 1, 0), cat::RealArg("size", 2.0), colour, cat::RealArg("real0", 0.0),
                cat::RealArg("rate", 0.015), cat::RealArg("spread", 1.0), cat::RealArg("time0", 0.0)};
  auto* made = dynamic_cast<fx::CSmoke*>(cat::Build(smoke).effect);
  ASSERT_NE(made, nullptr);
  EXPECT_DOUBLE_EQ(made->interval, 0.015);
  EXPECT_EQ(made->drifts, 0);
  cat::Call ring;
  // The ring's call sets the builder's enumerator directly, while the smoke's call above looked it
  // up by name, so both ways into Build are covered. Element 2 has to come out as the colour with
  // alpha 0x50 and blue 0xC8.
  ring.builder = cat::Builder::SpawnAuraRing5;
  ring.args = {cat::PointArg("position", 0, 0, 0), cat::RealArg("radius", 1.5), cat::RealArg("size", 1.2),
               cat::IntegerArg("element", 2)};
  cat::Build(ring);
  EXPECT_EQ(Parts().size(), 10u);
  EXPECT_EQ(Parts()[0]->initial.color, 0x503232C8u);
}

INSTANTIATE_TEST_SUITE_P(Null, EmitterTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
