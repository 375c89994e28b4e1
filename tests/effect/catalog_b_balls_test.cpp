// The galaxy ball's timeline and burst, the energy ball and the magma kept
// by their owners, and the machine-gun tracer its owner steps, on the stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/field_marks.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/lightning.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.5f, -2.0f};

class KeptBalls : public FxStage {
 protected:
  static bool Step(CEffect& e, double dt) {
    e.Advance(dt);
    return e.Update(dt);
  }
  static std::unique_ptr<CEffect> Owned(int id, float scale = 1.0f, int subKind = 0) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, scale);
    r.sub_kind = subKind;
    return DispatchEffectOwned(r);
  }
  static float Flat(const float a[3], const float b[3]) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

  static std::vector<std::string>& Draws() {
    static std::vector<std::string> d;
    return d;
  }
  static void Observe(varune::xorshift_draw_t kind) {
    using K = varune::xorshift_draw_t;
    Draws().push_back(kind == K::unit_float ? "U" : kind == K::unit_float_below_one ? "U*" : kind == K::next ? "X"
                      : kind == K::effect_random ? "E" : "?");
  }
};

// ---- the galaxy ball ----

TEST_P(KeptBalls, TheGalaxyBallGathersTurnsAndBurstsOnItsTimeline) {
  struct case_t {
    int id;
    double build, step, burst;
    bool themed;
  } cases[] = {{424, 0.7, 0.02, 2.7, false}, {661, 2.0 / 3.0 * 0.7, 2.0 / 150.0, 1.8, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    ClearEffects();
    ClearCues();
    DispatchEffect(MakeEffectRequest(c.id, kAt, nullptr, 1.0f));
    std::vector<CBillboard*> motes;
    CBillboard* core = nullptr;
    for (CBillboard* b : PartsTextured("ball_05")) {
      if (dynamic_cast<CPrimitive*>(b)) core = b;
      else motes.push_back(b);
    }
    ASSERT_EQ(motes.size(), 100u);
    for (std::size_t i = 0; i < motes.size(); ++i) {
      EXPECT_NEAR(motes[i]->elapsed, -c.step * static_cast<double>(i), 1e-9);
      EXPECT_NEAR(motes[i]->life, c.build, 1e-9);
    }
    ASSERT_NE(core, nullptr);
    EXPECT_NEAR(core->elapsed, -c.build, 1e-9);
    const auto balls = Effects<fx::CGalaxyBall>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_NEAR(balls[0]->elapsed, -c.build, 1e-9);
    EXPECT_FLOAT_EQ(balls[0]->centre[1], kAt[1] + 12.0f);
    const auto gathers = Effects<fx::CConcentrate>();
    ASSERT_EQ(gathers.size(), 2u);
    for (const auto* g : gathers) EXPECT_NEAR(g->elapsed, -c.burst, 1e-9);
    const auto models = Effects<CEffectModel>();
    ASSERT_EQ(models.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(models[i]->elapsed, -c.burst - 0.05 * i, 1e-9);
    const auto thunder = Effects<CThunderBall>();
    const auto bolts = Effects<::CLightningVolt>();
    ASSERT_EQ(thunder.size(), 16u);
    ASSERT_EQ(bolts.size(), 48u);
    ASSERT_EQ(PartsTextured("circle_11").size(), 16u);
    int near = 0, far = 0;
    for (std::size_t j = 0; j < 16; ++j) {
      const double d = -thunder[j]->elapsed;
      EXPECT_GE(d, c.burst - 1e-9);
      EXPECT_LE(d, c.burst + 0.2 + 1e-9);
      const float r = Flat(thunder[j]->centre, kAt);
      (std::fabs(r - 10.0f) < 1e-3f ? near : far) += 1;
      EXPECT_TRUE(std::fabs(r - 10.0f) < 1e-3f || std::fabs(r - 20.0f) < 1e-3f) << r;
      for (int n = 0; n < 3; ++n) {
        const ::CLightningVolt* bolt = bolts[3 * j + static_cast<std::size_t>(n)];
        EXPECT_DOUBLE_EQ(bolt->elapsed, thunder[j]->elapsed);
        EXPECT_GE(bolt->segments, 4);
        EXPECT_LE(bolt->segments, 7);
        EXPECT_FLOAT_EQ(bolt->width, n == 0 ? 1.5f : 0.75f);
        EXPECT_FLOAT_EQ(bolt->startPoint[1], kAt[1] + 12.0f);
        EXPECT_FLOAT_EQ(bolt->endPoint[1], kAt[1]);
        EXPECT_EQ(HasTexture(bolt->texture, "thunder_04"), c.themed);
      }
    }
    EXPECT_EQ(near, 8);
    EXPECT_EQ(far, 8);
    // The sounds: three at once, one after the build-up, four at the burst.
    run({Long(0.0)});
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef075", "ef104", "ef077"}));
    run({Frames(static_cast<int>(c.burst * 64.0) + 2)});
    for (const char* cue : {"ef075", "ef104", "ef077", "ef940", "ef146b", "ef930", "ef931", "ef933"})
      EXPECT_EQ(CueCount(cue), 1) << cue;
  }
}

TEST_P(KeptBalls, TheBallLaysItsDiscsOnceAndItsLightningQuickensThenStops) {
  auto* ball = new fx::CGalaxyBall(kAt, 3.0, 5.0f, 1, 0.0);
  auto fresh = [this] {
    std::size_t n = 0;
    for (auto* b : FreshEffects<::CLightningVolt>()) {
      EXPECT_DOUBLE_EQ(b->duration, 0.4);
      ++n;
    }
    return n;
  };
  ball->elapsed = 0.011;
  ball->elapsedBefore = ball->elapsed - (0.011);
  ASSERT_TRUE(ball->Update(0.011));
  const auto discs = PartsTextured("galaxy01");
  ASSERT_EQ(discs.size(), 3u);
  ASSERT_EQ(PartsTextured("circle_02").size(), 1u);
  for (const CBillboard* d : discs) {
    EXPECT_DOUBLE_EQ(d->elapsed, 0.011) << "a disc starts at the ball's own time";
    EXPECT_DOUBLE_EQ(d->life, 3.0);
    EXPECT_EQ(d->depthTest, 0);
  }
  (void)fresh();
  ball->elapsed = 0.02;
  ball->elapsedBefore = ball->elapsed - (0.009);
  ASSERT_TRUE(ball->Update(0.009));
  EXPECT_EQ(PartsTextured("galaxy01").size(), 3u) << "once only";
  // Grown (from 1.8 s): a mark every 0.15 s, three bolts each.
  ball->elapsed = 2.3;
  ball->elapsedBefore = ball->elapsed - (0.3);
  ASSERT_TRUE(ball->Update(0.3));
  EXPECT_EQ(fresh(), 6u);
  const auto bolts = Effects<::CLightningVolt>();
  const float k = 0.35f * 5.0f;
  EXPECT_FLOAT_EQ(bolts.back()->width, 0.5f * k);
  const D3DXVECTOR3 a(bolts.back()->startPoint[0] - kAt[0], bolts.back()->startPoint[1] - kAt[1],
                      bolts.back()->startPoint[2] - kAt[2]);
  EXPECT_NEAR(D3DXVec3Length(&a), 0.5f * k, 1e-4f);
  // Young: the period is near 0.3 s, one mark in 0.3 s.
  ball->elapsed = 0.33;
  ball->elapsedBefore = ball->elapsed - (0.3);
  ASSERT_TRUE(ball->Update(0.3));
  EXPECT_EQ(fresh(), 3u);
  // From 0.98 T − 0.2 = 2.74 s on, none.
  ball->elapsed = 2.99;
  ball->elapsedBefore = ball->elapsed - (0.25);
  ASSERT_TRUE(ball->Update(0.25));
  EXPECT_EQ(fresh(), 0u);
  ball->elapsed = 3.0;
  ball->elapsedBefore = ball->elapsed - (0.01);
  EXPECT_FALSE(ball->Update(0.01));
  delete ball;
}

// ---- the energy ball and the magma ----

TEST_P(KeptBalls, TheEnergyBallAndTheMagmaNeverEndMoveAndRestWhenMasked) {
  struct case_t {
    int id;
    const char* texture;
  } cases[] = {{679, "ball_05"}, {681, "ball_02"}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    ClearEffects();
    ForgetNewParts();
    std::unique_ptr<CEffect> owned = Owned(c.id, 2.0f, 1);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->slot, -1);
    EXPECT_EQ(owned->layer, 5);
    EffectHolder holder(owned.release());
    run({Long(0.0), Frames(640)});
    ASSERT_FALSE(holder.Ended());
    EXPECT_FALSE(NewParts(c.texture).empty());
    const D3DXVECTOR3 to(10.0f, 1.0f, 10.0f);
    holder.Get()->SetPosition(&to);
    run({Long(0.15)});
    const auto moved = NewParts(c.texture);
    ASSERT_FALSE(moved.empty());
    for (const CBillboard* b : moved) EXPECT_LT(Flat(b->initial.position, &to.x), 5.0f);
    CEffect* e = holder.Get();
    e->updateMask = 2;
    {
      EffectUpdateMaskScope mask(0xFFFFFFFDu);
      run({Long(0.5)});
    }
    EXPECT_TRUE(NewParts(c.texture).empty());
    EXPECT_FALSE(holder.Ended());
  }
}

TEST_P(KeptBalls, TheEnergyBallTakesItsColoursFromTheSubKind) {
  struct case_t {
    int subKind;
    std::uint32_t mote, disc;
  } cases[] = {{1, 0xC6C85032u, 0xB4C85032u}, {4, 0xB4C86432u, 0xB4FFD700u}, {5, 0xC6C86496u, 0xB4C86496u},
               {7, 0xB46464C8u, 0xB487CDEBu}, {0, 0xB432C832u, 0xB464FA14u}, {3, 0xB432C832u, 0xB464FA14u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.subKind);
    ClearEffects();
    std::unique_ptr<CEffect> ball = Owned(679, 1.0f, c.subKind);
    ASSERT_TRUE(Step(*ball, 0.26));
    EXPECT_EQ(PartsTextured("ball_05").size(), 13u);
    EXPECT_EQ(PartsTextured("ball_05")[0]->initial.color, c.mote);
    const auto discs = PartsTextured("galaxy01");
    ASSERT_EQ(discs.size(), 3u);
    EXPECT_EQ(discs[0]->initial.color, c.disc);
  }
}

TEST_P(KeptBalls, EachLavaDropDrawsItsNumbersInOrder) {
  std::unique_ptr<CEffect> magma = Owned(681, 1.0f);
  Draws().clear();
  const auto previous = varune::set_xorshift_observer(Observe);
  const bool alive = Step(*magma, 0.1);
  varune::set_xorshift_observer(previous);
  EXPECT_TRUE(alive);
  const std::vector<std::string> drop = {"U", "X", "E", "U*", "U*", "U", "U", "U"};
  std::vector<std::string> wanted;
  for (int i = 0; i < 8; ++i) wanted.insert(wanted.end(), drop.begin(), drop.end());
  EXPECT_EQ(Draws(), wanted);
  EXPECT_EQ(PartsTextured("ball_02").size(), 8u);
  EXPECT_EQ(PartsTextured("circle_02").size(), 2u);
}

// ---- the machine gun ----

class StubTracer : public CBillboard {
 public:
  StubTracer() : CBillboard(BillboardParam{}, 5, 1.0) {}
  void GetRect(float rect[4]) const override {
    const float r[4] = {100.0f, 200.0f, 300.0f, 250.0f};
    std::copy(r, r + 4, rect);
  }
};

TEST_P(KeptBalls, TheOwnerStepsTheGunWhichStepsItsTracer) {
  EffectRequest r = MakeEffectRequest(209, kAt, nullptr, 2.0f);
  r.time = 0.1;
  r.rotation[0] = 3.0f;
  r.param2 = 1.5f;
  std::unique_ptr<CEffect> owned = DispatchEffectOwned(r);
  auto* gun = dynamic_cast<fx::CMachineGun*>(owned.get());
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->slot, -1);
  EXPECT_EQ(gun->flags, 0u);
  EXPECT_DOUBLE_EQ(gun->elapsed, 0.1);
  EXPECT_FLOAT_EQ(gun->length, 3.0f);
  ASSERT_NE(gun->tracer, nullptr);
  EXPECT_DOUBLE_EQ(gun->tracer->elapsed, 0.0);
  EXPECT_FLOAT_EQ(gun->tracer->initial.anchor[0], -3.0f);
  EXPECT_FLOAT_EQ(gun->tracer->initial.size[1], 0.5f);
  EXPECT_FLOAT_EQ(gun->tracer->channels[CHANNEL_SIZE].a[0], 1.5f);
  EXPECT_EQ(gun->tracer->slot, -1) << "in no vertex manager";
  EXPECT_EQ(CueCount("ef044"), 1);
  EXPECT_EQ(PartsTextured("hit1").size(), 1u);
  EXPECT_EQ(PartsTextured("shine_00").size(), 1u);
  // The owner's step: the update of this moment, then the time moves on.
  double stepped = 0.0;
  while (gun->Update(0.05)) {
    gun->elapsed += 0.05;
    stepped += 0.05;
    ASSERT_LT(stepped, 1.0);
  }
  EXPECT_NEAR(stepped, 0.15, 1e-9);
  EXPECT_NEAR(gun->tracer->elapsed, 0.15, 1e-9);
}

TEST_P(KeptBalls, TheTracerRectangleIsItsStartHalfShavedTopAndBottom) {
  struct case_t {
    float length;
    float rect[4];
  } cases[] = {{2.0f, {100.0f, 210.0f, 200.0f, 240.0f}}, {0.0f, {100.0f, 210.0f, 200.0f, 240.0f}},
               {-2.0f, {200.0f, 210.0f, 300.0f, 240.0f}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.length);
    fx::CMachineGun gun(kAt, 1.0f, 0.25, 0.0, c.length, 0.5f);
    delete gun.tracer;
    gun.tracer = new StubTracer;
    std::vector<CEffect::Record> records;
    gun.Collect(records);
    ASSERT_EQ(records.size(), 1u);
    float got[4];
    std::memcpy(got, records[0].bytes, sizeof got);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.rect[i]) << i;
  }
  fx::CMachineGun bare(kAt, 1.0f, 0.25, 0.0, 1.0f, 0.5f);
  delete bare.tracer;
  bare.tracer = nullptr;
  std::vector<CEffect::Record> none;
  bare.Collect(none);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(bare.Update(0.01)) << "no tracer, no shot";
}

INSTANTIATE_TEST_SUITE_P(Null, KeptBalls, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
