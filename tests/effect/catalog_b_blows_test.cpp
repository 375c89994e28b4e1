// The blows of the second catalogue on the stage: the skill hit's stages by
// the step clock and its spark's draws, the fire bombs' rings, embers and
// moving fire, the spark balls' streaks and bolts, the melee hits' wind
// streaks, rings and shocks, the dust through the seam, and the spinning
// attacks; golden traces of every builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/hits.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/lightning.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "sys/gfx/direct3d.h"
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

const float kAt[3] = {1.0f, 0.5f, -2.0f};
const float kUp[3] = {0.0f, 1.0f, 0.0f};
constexpr double kFrame = 1.0 / 64.0;

class Blows : public FxStage {
 protected:
  template <class T>
  std::vector<T*> Fresh() {
    return FreshEffects<T>();
  }
  static std::vector<CEffectModel*> ModelsOf(double life) {
    std::vector<CEffectModel*> out;
    for (CEffectModel* m : Effects<CEffectModel>())
      if (m->duration == life) out.push_back(m);
    return out;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// ---- the skill hit ----

struct SkillHitCount {
  int stageA = 0, stageB = 0, rings = 0, wind = 0, stageD = 0, sparks = 0;
};

TEST_P(Blows, TheSkillHitRunsItsStagesByTheStepClockAndEnds) {
  struct case_t {
    const char* name;
    std::vector<testsupport::FxStep> frames;
    SkillHitCount made;
  } cases[] = {{"1/64 s frames", {Frames(23)}, {2, 4, 4, 23, 3, 56}},
               {"one 0.36 s frame", {Long(0.36)}, {2, 4, 4, 24, 4, 64}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    ClearCues();
    ForgetFresh();
    ForgetNewParts();
    fx::CSkillHit10* hit = fx::NewSkillHit10(kAt, kUp, true, 0.5f);
    const auto life = hit->LifeToken();
    EXPECT_FLOAT_EQ(hit->reach, 6.0f);
    run({Long(0.0)});  // the first update starts it
    SkillHitCount made;
    int frames = 0;
    for (const testsupport::FxStep& step : c.frames) {
      for (int i = 0; i < step.count; ++i) {
        EXPECT_FALSE(life.expired()) << "ended early at frame " << frames;
        run({Long(step.seconds)});
        ++frames;
        for (CEffectModel* m : Fresh<CEffectModel>()) {
          if (m->duration == 0.42) ++made.stageA;
          if (m->duration == 0.37) ++made.stageB;
          if (m->duration == 0.29) ++made.stageD;
        }
        for (CBillboard* b : NewParts("circle_11")) made.rings += b->initial.color == 0xC83232C8u ? 1 : 0;
        made.wind += static_cast<int>(NewParts("wind_00").size());
        made.sparks += static_cast<int>(NewParts("ball_03").size() + NewParts("ball_05").size());
      }
    }
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(made.stageA, c.made.stageA);
    EXPECT_EQ(made.stageB, c.made.stageB);
    EXPECT_EQ(made.rings, c.made.rings);
    EXPECT_EQ(made.wind, c.made.wind);
    EXPECT_EQ(made.stageD, c.made.stageD);
    EXPECT_EQ(made.sparks, c.made.sparks);
    for (const char* cue : {"se910", "se911", "ef060", "ef073", "ef704"}) EXPECT_EQ(CueCount(cue), 1) << cue;
  }
}

TEST_P(Blows, TheSkillHitsWindAlphaAndStageAModels) {
  fx::NewSkillHit10(kAt, kUp, false, 1.0f);
  run({Long(0.0), Long(0.36)});
  const std::vector<CBillboard*> wind = PartsTextured("wind_00");
  ASSERT_FALSE(wind.empty());
  for (CBillboard* w : wind) {
    const std::uint32_t alpha = w->initial.color >> 24;
    EXPECT_GE(alpha, 100u);
    EXPECT_LE(alpha, 149u);
    EXPECT_EQ(w->initial.color & 0xFFFFFFu, 0xC83232u);
  }
  const std::vector<CEffectModel*> a = ModelsOf(0.42);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_GE(a[0]->angleTween.a[0], 0.0f);
  EXPECT_LT(a[0]->angleTween.a[0], 3.1415927f / 4.0f);
  EXPECT_LE(a[1]->angleTween.a[0], 0.0f);
  EXPECT_GT(a[1]->angleTween.a[0], -3.1415927f / 4.0f);
  EXPECT_EQ(a[0]->model.segments, 16u);
  EXPECT_EQ(a[0]->alignToAxis, 1);
  EXPECT_TRUE(Cues().empty());  // no hit sounds asked
}

TEST_P(Blows, AStageBMeshThatCannotBeBuiltEndsTheSkillHit) {
  fx::CSkillHit10* hit = fx::NewSkillHit10(kAt, kUp, false, 1.0f);
  const auto life = hit->LifeToken();
  run({Long(0.0), Frames(4)});
  sys::gfx::FailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  run({Frames(2)});  // the first stage-B step at 0.08 s
  sys::gfx::ClearFailures();
  EXPECT_TRUE(life.expired());
  EXPECT_TRUE(ModelsOf(0.37).empty());
}

TEST_P(Blows, TheInPlaceAndTheBuiltSkillHitRunTheSameBody) {
  auto traceOf = [this](const std::function<void()>& make) {
    ClearEffects();
    ClearCues();
    seed(1, 2, 3, 4);
    make();
    run({Long(0.0), Frames(12)});
    return trace();
  };
  const std::string placed = traceOf([] {
    EffectRequest r = MakeEffectRequest(184, kAt, nullptr, 2.0f);
    DispatchEffect(r);
  });
  const std::string built = traceOf([] {
    cat::Call call;
    call.builder = cat::Builder::CSkillHit10;
    call.args = {cat::PointArg("position", kAt[0], kAt[1], kAt[2]), cat::RealArg("scale", 2.0)};
    cat::Build(call);
  });
  // The in-place effect and the built one differ in their own line and in
  // the sounds of the id's case only.
  auto parts = [](const std::string& t) {
    std::string out;
    std::size_t at = 0;
    while (at < t.size()) {
      const std::size_t end = t.find('\n', at);
      const std::string line = t.substr(at, end - at);
      if (line.find("CSkillHit10") == std::string::npos && line.rfind("cue ", 0) != 0) out += line + "\n";
      at = end == std::string::npos ? t.size() : end + 1;
    }
    return out;
  };
  EXPECT_EQ(parts(placed), parts(built));
  EXPECT_NE(parts(placed).find("wind_00"), std::string::npos);
}

TEST_P(Blows, TheSkillHitLineGivesOnlyTheNearPairTheHitSounds) {
  fx::SpawnSkillHit10Line(kAt, 10.0f);
  const std::vector<fx::CSkillHit10*> hits = Effects<fx::CSkillHit10>();
  ASSERT_EQ(hits.size(), 7u);
  std::map<int, int> soundsAt;
  for (fx::CSkillHit10* h : hits) {
    const int distance = static_cast<int>(std::lround(std::fabs(h->position[0] - kAt[0])));
    soundsAt[distance] += h->sounds;
    EXPECT_DOUBLE_EQ(h->elapsed, -0.15 * (distance / 5));
  }
  EXPECT_EQ(soundsAt, (std::map<int, int>{{0, 1}, {5, 2}, {10, 0}, {15, 0}}));
  EXPECT_FLOAT_EQ(hits[0]->strength, 1.0f);
}

TEST_P(Blows, TheSkillSparkDrawsAndPicksItsPictureByTheSecondStep) {
  for (int round = 0; round < 6; ++round) {
    ClearEffects();
    testsupport::DrawLedger ledger;
    fx::SpawnSkillSpark(kAt, 0xC86432u, 0.3, 2.0f, 0.4f, 1);
    EXPECT_EQ(ledger.Letters(), "Xx2 U U*x2");
    ledger.Restore();
    const std::uint32_t first = varune::global_xorshift_next();
    const std::uint32_t second = varune::global_xorshift_next();
    const std::vector<CBillboard*> parts = Parts();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(HasTexture(parts[0]->texture, second % 2 == 0 ? "ball_03" : "ball_05"));
    EXPECT_EQ(parts[0]->initial.color >> 24, 128u + first % 127u);
  }
}

// ---- fire ----

TEST_P(Blows, TheFireBombsRingsComeAfterTheirStepsAndItEndsAt08) {
  auto* bomb = new fx::CMolotov(kAt, 0.5f, 3.0f, 4, 0xA0C85032u, 0xC8F0321Fu, 0.04, 1.2, 1.0f, 1.0f);
  const auto life = bomb->LifeToken();
  run({Long(0.0)});
  std::vector<double> ringTimes;
  double t = 0.0;
  int frames = 0;
  while (!life.expired() && frames < 100) {
    run({Frames(1)});
    t += kFrame;
    ++frames;
    if (!life.expired() && !Fresh<CEffectModel>().empty()) ringTimes.push_back(t);
  }
  EXPECT_EQ(ringTimes, (std::vector<double>{0.1875, 0.375, 0.546875}));
  EXPECT_DOUBLE_EQ(t, 0.8125);
  EXPECT_EQ(PartsTextured("ball_03").size(), 4u);  // embers up to the limit
}

TEST_P(Blows, EmbersAreCountedWhenRefusedAndASpreadOf0DrawsNoRange) {
  auto* bomb = new fx::CMolotov(kAt, 0.5f, 0.0f, 3, 0xA0C85032u, 0xC8F0321Fu, 0.04, 1.2, 1.0f, 0.0f);
  run({Long(0.0), Frames(2)});  // the smoke alone
  testsupport::DrawLedger ledger;
  run({Frames(1)});  // 3/64 s: the first ember
  EXPECT_EQ(bomb->embers, 1);
  // One smoke (its size, then six of its own) and one ember: E, U, U (no
  // draws for the distance and height).
  EXPECT_EQ(ledger.Letters(), "Ux7 E Ux2");
  const std::vector<CBillboard*> embers = PartsTextured("ball_03");
  ASSERT_EQ(embers.size(), 1u);
  EXPECT_EQ(embers[0]->channels[CHANNEL_POSITION].fn, fx::BounceMotion);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(embers[0]->channels[CHANNEL_POSITION].a[k], 0.0f);
  // Refused embers count all the same.
  const AttachRefusal previous = SetAttachRefusal([](const CBillboard*) { return true; });
  run({Long(0.2)});
  SetAttachRefusal(previous);
  EXPECT_EQ(bomb->embers, 3);
  EXPECT_EQ(PartsTextured("ball_03").size(), 1u);
}

TEST_P(Blows, TheBurningGroundMakesTwoVisibleRingsAndItsLowKindMovesThem) {
  struct case_t {
    std::uint8_t low;
    int kind, layer;
  } cases[] = {{0, 5, 5}, {1, 3, 3}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.low);
    ClearEffects();
    ForgetFresh();
    auto* fire = new fx::CFire(kAt, 0.5f, 3.0f, 4, 0xA0C85032u, 0xC8F0321Fu, c.low, 0.04, 1.2, 1.0f, 1.0f);
    const auto life = fire->LifeToken();
    run({Long(0.0), Frames(31)});
    EXPECT_FALSE(life.expired());
    run({Frames(1)});  // 0.5 s
    EXPECT_TRUE(life.expired());
    const std::vector<CEffectModel*> rings = Fresh<CEffectModel>();
    ASSERT_EQ(rings.size(), 2u);
    for (CEffectModel* m : rings) EXPECT_EQ(m->layer, c.layer);
    EXPECT_EQ(rings[0]->depthTest, 1);
    const std::vector<CBillboard*> ground = PartsTextured("circle_18");
    ASSERT_EQ(ground.size(), 2u);
    for (CBillboard* g : ground) {
      EXPECT_EQ(g->kind, c.kind);
      EXPECT_EQ(g->depthTest, 1);
    }
    for (CBillboard* s : PartsTextured("smoke_00")) EXPECT_EQ(s->kind, c.kind);
  }
}

TEST_P(Blows, TheMovingFireLaysItsTrailAndEnds) {
  const float to[3] = {11.0f, 0.5f, -2.0f};
  struct case_t {
    const char* name;
    double travel;
    std::vector<testsupport::FxStep> frames;
    int afterImages;
    std::size_t smokes;
    bool ended;
  } cases[] = {{"in 1/64 s frames", 0.1, {Frames(7)}, 1, 4, false},
               {"to its end", 0.1, {Frames(8)}, 1, 5, true},
               {"one long frame", 0.1, {Long(1.0)}, 1, 5, true},
               {"travel 0", 0.0, {}, 0, 1, true},
               {"travel -1", -1.0, {}, 0, 1, true},
               {"travel NaN", std::numeric_limits<double>::quiet_NaN(), {}, 0, 1, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    ClearCues();
    auto* fire = new fx::CMoveFire(kAt, to, 0xA0C85032u, c.travel, 1.0f);
    const auto life = fire->LifeToken();
    run({Long(0.0)});
    if (!life.expired()) run(c.frames);
    EXPECT_EQ(life.expired(), c.ended);
    int afterImages = 0;
    std::vector<CBillboard*> smokes;
    for (CBillboard* b : PartsTextured("smoke")) {
      if (dynamic_cast<CBBAfter*>(b)) ++afterImages;
      else if (b->life == 0.4) smokes.push_back(b);
    }
    EXPECT_EQ(afterImages, c.afterImages);
    EXPECT_EQ(smokes.size(), c.smokes);
    if (c.travel <= 0.0 || std::isnan(c.travel)) {
      ASSERT_EQ(smokes.size(), 1u);
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(smokes[0]->initial.position[k], to[k]);
    }
    for (const CBillboard* s : smokes)
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(s->initial.position[k]));
  }
}

TEST_P(Blows, TheFireBombIdsBuildTheirTabledBombs) {
  struct row_t {
    int id;
    float scale;
    int limit;
    double interval, life;
    float emberSize, spread, flame, ring;
    std::uint32_t ringColour, emberColour;
  } rows[] = {{333, 2.0f, 12, 0.04, 1.2, 0.4f, 6.0f, 2.0f, 1.8f, 0xA0C85032u, 0xC8F0321Fu},
              {334, 2.0f, 15, 0.035, 1.4, 0.4f, 6.0f, 2.0f, 2.0f, 0xA0C85032u, 0xC8F0321Fu},
              {335, 2.0f, 18, 0.03, 1.6, 0.4f, 6.0f, 2.0f, 2.0f, 0xA0C85032u, 0xC8F0321Fu},
              {532, 2.0f, 12, 0.04, 1.2, 0.4f, 6.0f, 2.0f, 1.8f, 0x786464C8u, 0xC83232C8u},
              {533, 2.0f, 15, 0.035, 1.4, 0.45f, 9.0f, 3.0f, 3.0f, 0x786464C8u, 0xC83232C8u},
              {534, 2.0f, 18, 0.03, 1.6, 0.45f, 9.0f, 4.0f, 4.0f, 0x786464C8u, 0xC83232C8u}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.id);
    ClearEffects();
    RequestEffect(r.id, kAt, nullptr, r.scale);
    const std::vector<fx::CMolotov*> bombs = Effects<fx::CMolotov>();
    ASSERT_EQ(bombs.size(), 1u);
    const fx::CMolotov& b = *bombs[0];
    EXPECT_EQ(b.emberLimit, r.limit);
    EXPECT_EQ(b.emberInterval, r.interval);
    EXPECT_EQ(b.emberLife, r.life);
    EXPECT_FLOAT_EQ(b.emberSize, r.emberSize);
    EXPECT_FLOAT_EQ(b.emberSpread, r.spread);
    EXPECT_FLOAT_EQ(b.flameSize, r.flame);
    EXPECT_FLOAT_EQ(b.ringSize, r.ring);
    EXPECT_EQ(b.ringColour, r.ringColour);
    EXPECT_EQ(b.emberColour, r.emberColour);
  }
  // The large bombs' three primitives.
  ClearEffects();
  fx::SpawnMolotovLarge(kAt, 2.0f);
  EXPECT_EQ(PartsTextured("circle_11").size(), 2u);
  EXPECT_EQ(PartsTextured("circle_04").size(), 1u);
  // Burning ground: ids 60 (blue) and 215 at s' = scale / 6.
  for (int id : {60, 215}) {
    ClearEffects();
    RequestEffect(id, kAt, nullptr, 12.0f);
    const std::vector<fx::CFire*> fires = Effects<fx::CFire>();
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0]->emberLimit, 13);
    EXPECT_FLOAT_EQ(fires[0]->emberSize, 0.9f);
    EXPECT_FLOAT_EQ(fires[0]->ringSize, 6.0f);
    EXPECT_EQ(fires[0]->lowKind, 1);
    EXPECT_EQ(fires[0]->ringColour, id == 60 ? 0xA06464C8u : 0xA0C85032u);
  }
}

// ---- spark balls ----

TEST_P(Blows, TheSparkBallsStreaksColoursAndDelays) {
  fx::SpawnSparkBall(kAt, true, 2.0f, FLT_MAX, 1.0f, 3.0f, 0.0f, true, 0, 0.2);
  EXPECT_TRUE(PartsTextured("spark_ball").empty());
  ASSERT_EQ(PartsTextured("hit1").size(), 2u);
  EXPECT_DOUBLE_EQ(PartsTextured("hit1")[0]->elapsed, -0.3);
  EXPECT_EQ(PartsTextured("circle_11").size(), 2u);
  run({Long(0.0), Long(0.35)});  // the sounds held back to 0.3 s
  for (const char* cue : {"ef909", "ef060", "ef061", "ef933", "ef063", "ef064", "ef082", "ef703", "ef704"})
    EXPECT_EQ(CueCount(cue), 1) << cue;
  struct set_t {
    int set;
    std::uint32_t streak;
  } sets[] = {{0, 0xC8A0A032u}, {1, 0xC8A0A032u}, {2, 0xC8A0A032u}, {3, 0xC832D732u}, {4, 0xC8A0A032u}};
  for (const set_t& s : sets) {
    SCOPED_TRACE(s.set);
    ClearEffects();
    fx::SpawnSparkBall(kAt, false, 2.0f, 30.0f, 1.0f, 3.0f, 0.0f, false, s.set, 0.0);
    const std::vector<CBillboard*> streaks = PartsTextured("spark_ball");
    ASSERT_EQ(streaks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(streaks[i]->initial.color, s.streak);
      EXPECT_DOUBLE_EQ(streaks[i]->elapsed, -0.05 * static_cast<double>(i));
    }
  }
}

TEST_P(Blows, TheStreakAngleWrapsAndMirrors) {
  struct case_t {
    float degrees, flip, expected;
  } cases[] = {{-90.0f, 1.0f, 270.0f}, {30.0f, -1.0f, 330.0f}, {30.0f, 1.0f, 30.0f}, {-90.0f, -1.0f, 90.0f}};
  for (const case_t& c : cases) EXPECT_FLOAT_EQ(fx::SparkAngle(c.degrees, c.flip), c.expected * 0.0174532924f);
  // The streaks run 1.5 s × F (sin θ, cos θ, 0) either side of the point,
  // F turning the screen plane to the camera: for 90° across the view.
  fx::SpawnSparkBall(kAt, false, 2.0f, 90.0f, 1.0f, 1.0f, 0.0f, false, 0, 0.0);
  const std::vector<CBillboard*> streaks = PartsTextured("spark_ball");
  ASSERT_EQ(streaks.size(), 3u);
  const float* from = streaks[0]->initial.position;
  const float* to = streaks[0]->channels[CHANNEL_POSITION].a;
  EXPECT_NEAR(std::fabs(to[0] - from[0]), 6.0f, 1e-4f);
  EXPECT_NEAR(to[1] - from[1], 0.0f, 1e-4f);
}

TEST_P(Blows, ARequestsTurnInRadiansSetsTheStreaksInDegrees) {
  // Ids 199 and 321 facing a turn: the streak runs at that turn across the
  // view (0 up, 90° to the side), not near screen-up whatever the unit faces.
  struct case_t {
    int id;
    float facing, degrees;
  } cases[] = {{199, 0.0f, 0.0f},      {199, 1.5707964f, 90.0f},  {199, 3.1415927f, 180.0f},
               {199, -1.5707964f, 270.0f}, {305, 1.5707964f, 90.0f}, {321, 1.5707964f, 90.0f},
               {321, 0.7853982f, 45.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " facing " << c.facing);
    ClearEffects();
    EffectRequest r = MakeEffectRequest(c.id, kAt, nullptr, 1.0f);
    r.rotation[0] = c.facing;
    r.param1 = 1.0f;
    DispatchEffect(r);
    const std::vector<CBillboard*> streaks = PartsTextured("spark_ball");
    ASSERT_FALSE(streaks.empty());
    const float* from = streaks[0]->initial.position;
    const float* to = streaks[0]->channels[CHANNEL_POSITION].a;
    double angle = std::atan2(to[0] - from[0], to[1] - from[1]) * 57.29577951308232;
    if (angle < -1e-3) angle += 360.0;
    EXPECT_NEAR(angle, c.degrees, 0.01);
  }
}

TEST_P(Blows, BoltsSwirlsAndShards) {
  fx::SpawnSparkBallBolts(kAt, 2.0f, 0.5, 0.1);
  const std::vector<CLightningRun*> runs = Effects<CLightningRun>();
  ASSERT_EQ(runs.size(), 30u);
  for (CLightningRun* r : runs) {
    EXPECT_LE(r->elapsed, -0.4 + 1e-12);
    EXPECT_GE(r->elapsed, -0.7);
  }
  ClearEffects();
  fx::SpawnSmokeSwirl(kAt, 0xC8DC4669u, 1.0f, 0.0f, 3.0f, 0.1);
  const std::vector<CBillboard*> wisps = PartsTextured("smoke_00");
  ASSERT_EQ(wisps.size(), 160u);
  EXPECT_NEAR(wisps.back()->elapsed, -(0.1 + 0.5 * 39.0 / 40.0), 1e-6);
  ClearEffects();
  fx::SpawnIceBall(kAt, true, 2.0f, 0.0f, 1.0f, 1.0f, 1, false);
  EXPECT_EQ(PartsTextured("ice_01").size(), 12u);
  EXPECT_TRUE(PartsTextured("smoke_00").empty());
}

TEST_P(Blows, TheSparkBallsLightningRunsEachLightAStretchOfTheirPath) {
  // 671 the bolts alone; 585, 725, 623 and 624 through their spark balls.
  for (int id : {671, 585, 725, 623, 624}) {
    SCOPED_TRACE(id);
    Restart();
    DispatchEffect(MakeEffectRequest(id, kAt, nullptr, 2.0f));
    const std::vector<CLightningRun*> runs = Effects<CLightningRun>();
    ASSERT_EQ(runs.size(), 30u);
    std::vector<std::weak_ptr<const void>> lives;
    for (CLightningRun* r : runs) lives.push_back(r->LifeToken());
    std::vector<int> longest(runs.size(), 0);
    int drawn = 0;
    for (int frame = 0; frame < 64; ++frame) {
      run({Frames(1)});
      for (std::size_t i = 0; i < runs.size(); ++i) {
        if (lives[i].expired() || runs[i]->elapsed <= 0.0) continue;
        const int lit = runs[i]->lastPoint - runs[i]->firstPoint;
        EXPECT_LE(lit, 7) << "0.4 of 15 segments, rounded up at most";
        longest[i] = std::max(longest[i], lit);
        if (lit == 0) continue;
        sys::gfx::TakeCallLog();
        runs[i]->Draw();
        for (const std::string& l : sys::gfx::TakeCallLog()) drawn += l.rfind("DrawPrimitiveUP", 0) == 0 ? 1 : 0;
      }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_GE(longest[i], 5) << "run " << i;
    EXPECT_GT(drawn, 0);
  }
}

TEST_P(Blows, TheModelImpactOfId585FlaresAfterATenthWithStarsSparksAndBolts) {
  // Id 585 routes to the model impact at the request's scale, no delay of
  // its own: everything starts 0.1 s on.
  DispatchEffect(MakeEffectRequest(585, kAt, nullptr, 2.0f));
  const std::vector<CBillboard*> stars = PartsTextured("hit1");
  ASSERT_EQ(stars.size(), 2u);
  EXPECT_EQ(stars[0]->initial.color, 0xC8A0A032u);
  EXPECT_DOUBLE_EQ(stars[0]->elapsed, -0.1);
  EXPECT_DOUBLE_EQ(stars[1]->elapsed, -0.15);
  const std::vector<CLightningRun*> runs = Effects<CLightningRun>();
  ASSERT_EQ(runs.size(), 30u);
  for (CLightningRun* r : runs) {  // the bolts' window, from the impact's 0.1 s
    EXPECT_LE(r->elapsed, 1e-12);
    EXPECT_GE(r->elapsed, -0.3);
  }
  run({Long(0.0), Long(0.15)});
  for (const char* cue : {"ef044", "ef048"}) EXPECT_EQ(CueCount(cue), 1) << cue;
}

// ---- melee ----

TEST_P(Blows, TheRotatingHitStreaksByTheStepClock) {
  struct case_t {
    const char* name;
    std::vector<testsupport::FxStep> frames;
    std::size_t streaks;
    bool alive;
  } cases[] = {{"1/64 s frames to the end", {Frames(20)}, 12, false},
               {"one 0.1 s frame", {Long(0.1)}, 4, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* hit = new fx::CRotateHit(kAt, 0xC8C83232u, 0.3, 2.0f);
    const auto life = hit->LifeToken();
    run({Long(0.0)});
    run(c.frames);
    EXPECT_EQ(!life.expired(), c.alive);
    const std::vector<CBillboard*> wind = PartsTextured("wind_00");
    EXPECT_EQ(wind.size(), c.streaks);
    for (CBillboard* w : wind) {
      EXPECT_GE(w->initial.color >> 24, 100u);
      EXPECT_LE(w->initial.color >> 24, 149u);
    }
  }
  // The rings: 32 segments, 1.2 → 0.65, "effect01", turning either way.
  ClearEffects();
  new fx::CRotateHit(kAt, 0xC8C83232u, 0.3, 2.0f);
  const std::vector<CEffectModel*> rings = Effects<CEffectModel>();
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0]->model.segments, 32u);
  EXPECT_TRUE(HasTexture(rings[0]->texture, "effect01"));
  EXPECT_EQ(rings[0]->angleTween.fn, fx::DriftValue1);
  EXPECT_FLOAT_EQ(rings[0]->angleTween.a[0], 0.9424779f);
  EXPECT_FLOAT_EQ(rings[1]->angleTween.a[0], -0.9424779f);
  // A ring whose mesh fails stays, untextured and still.
  ClearEffects();
  sys::gfx::FailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  new fx::CRotateHit(kAt, 0xC8C83232u, 0.3, 2.0f);
  sys::gfx::ClearFailures();
  const std::vector<CEffectModel*> after = Effects<CEffectModel>();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]->texture, nullptr);
  EXPECT_NE(after[0]->angleTween.fn, fx::DriftValue1);
  EXPECT_NE(after[1]->texture, nullptr);
}

TEST_P(Blows, TheGroundWaveShowsTwoWavesAndEndsOnTheSecond) {
  EffectRequest r = MakeEffectRequest(551, kAt, nullptr, 3.0f);
  DispatchEffect(r);
  const std::vector<fx::CWaveImpact*> waves = Effects<fx::CWaveImpact>();
  ASSERT_EQ(waves.size(), 1u);
  const auto life = waves[0]->LifeToken();
  run({Long(0.0)});
  EXPECT_EQ(Fresh<CEffectModel>().size(), 1u);
  run({Frames(6)});
  EXPECT_TRUE(Fresh<CEffectModel>().empty());
  EXPECT_FALSE(life.expired());
  run({Frames(1)});  // 7/64 s passes 0.1 s
  EXPECT_EQ(Fresh<CEffectModel>().size(), 1u);
  EXPECT_TRUE(life.expired());
}

TEST_P(Blows, TheDownwardBlowBySize) {
  struct case_t {
    float size;
    bool late;
  } cases[] = {{2.4f, false}, {2.5f, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.size);
    ClearEffects();
    ClearCues();
    auto* hit = new fx::CDownHitEx(kAt, c.size);
    const auto life = hit->LifeToken();
    EXPECT_EQ(Effects<fx::CExplode>().size(), 1u);
    EXPECT_EQ(PartsTextured("ball_02").size(), 24u);
    EXPECT_EQ(CueCount("ef803") + CueCount("ef078b"), c.late ? 2 : 0);
    EXPECT_EQ(CueCount("ef073") + CueCount("ef060") + CueCount("ef061"), 3);
    run({Frames(1)});
    EXPECT_EQ(life.expired(), !c.late);
    if (!c.late) continue;
    run({Frames(16)});  // 0.25 s
    std::size_t sparks = 0;
    for (CBillboard* b : PartsTextured("ball_03")) sparks += b->kind == 2 ? 1 : 0;
    EXPECT_EQ(sparks, 25u);
    run({Frames(15)});
    EXPECT_FALSE(life.expired());
    run({Frames(1)});  // 0.5 s
    EXPECT_TRUE(life.expired());
  }
}

TEST_P(Blows, TheDirectedShockRunsAlongItsAngle) {
  EffectRequest r = MakeEffectRequest(552, kAt, nullptr, 1.0f);
  r.rotation[0] = 3.1415927f / 2.0f;
  DispatchEffect(r);
  const std::vector<fx::CDirImpact*> shocks = Effects<fx::CDirImpact>();
  ASSERT_EQ(shocks.size(), 1u);
  EXPECT_NEAR(shocks[0]->direction[0], 1.0f, 1e-6f);
  EXPECT_NEAR(shocks[0]->direction[2], 0.0f, 1e-6f);
  const auto life = shocks[0]->LifeToken();
  run({Long(0.0)});
  std::vector<int> ringsAt, conesAt;
  for (int frame = 1; frame <= 40 && !life.expired(); ++frame) {
    const int rings = shocks[0]->rings, cones = shocks[0]->cones;
    run({Frames(1)});
    if (life.expired()) {
      conesAt.push_back(frame);
      break;
    }
    if (shocks[0]->rings != rings) ringsAt.push_back(frame);
    if (shocks[0]->cones != cones) conesAt.push_back(frame);
  }
  // Steps of 0.07 s and 0.04 s in 1/64 s frames.
  EXPECT_EQ(ringsAt, (std::vector<int>{5, 9, 14, 18}));
  EXPECT_EQ(conesAt, (std::vector<int>{3, 6, 8, 11, 13, 16, 18, 21}));
}

TEST_P(Blows, CompositesTakeTheirSizeWhenTheScaleIs0) {
  struct case_t {
    const char* name;
    std::function<void()> spawn;
    float size;
  } cases[] = {{"small burst", [] { fx::SpawnIbukiBurstSmall(kAt, 0.0f, 0); }, 6.0f},
               {"large burst", [] { fx::SpawnIbukiBurstLarge(kAt, 0.0f, 0); }, 12.0f},
               {"down hit combo", [] { fx::SpawnDownHitCombo(kAt, 0.0f); }, 6.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    c.spawn();
    const std::vector<fx::CDownHitEx*> blows = Effects<fx::CDownHitEx>();
    if (!blows.empty()) {
      EXPECT_FLOAT_EQ(blows[0]->size, 0.5f * c.size);  // the combo's closing blow
      continue;
    }
    // The bursts' three glows grow to 1.5 sizes.
    std::vector<CBillboard*> glows;
    for (CBillboard* b : PartsTextured("circle_30"))
      if (b->initial.color == 0x64C86496u) glows.push_back(b);
    ASSERT_EQ(glows.size(), 3u);
    for (CBillboard* g : glows) EXPECT_FLOAT_EQ(g->channels[CHANNEL_SIZE].a[0], 1.5f * c.size);
    EXPECT_EQ(Effects<fx::CIbukiSkill1>().size(), 1u);
  }
}

TEST_P(Blows, TheRotateHitBurstLaysSixteenGroundBursts) {
  fx::SpawnRotateHitBurst(kAt);
  const std::vector<CBillboard*> pillars = PartsTextured("ball_05");
  ASSERT_EQ(pillars.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_DOUBLE_EQ(pillars[i]->elapsed, -0.02 * static_cast<double>(i));
    EXPECT_EQ(pillars[i]->initial.position[0], pillars[i % 8]->initial.position[0]);
  }
  EXPECT_FLOAT_EQ(pillars[1]->initial.position[2], kAt[2] - 5.0f);
  EXPECT_EQ(Effects<fx::CRotateHit>().size(), 1u);
}

// ---- dust ----

TEST_P(Blows, DustThroughTheSeamStepsInGroupTwoWithNoStandIn) {
  {
    EffectSpawnFlagScope group(1);
    cat::Call call;
    call.builder = cat::Builder::SpawnDustPuff;
    call.args = {cat::PointArg("position", kAt[0], kAt[1], kAt[2]), cat::RealArg("scale", 2.0)};
    cat::Build(call);
    call.builder = cat::Builder::SpawnDustSmoke;
    cat::Build(call);
  }
  const std::vector<fx::CSmoke*> smokes = Effects<fx::CSmoke>();
  ASSERT_EQ(smokes.size(), 1u);
  EXPECT_EQ(smokes[0]->updateMask, 2u);
  EXPECT_DOUBLE_EQ(smokes[0]->elapsed, 0.4);
  EXPECT_DOUBLE_EQ(smokes[0]->interval, 0.015);
  EXPECT_FLOAT_EQ(smokes[0]->pos[1], kAt[1] + 0.5f);
  EXPECT_EQ(smokes[0]->colour, 0xA0F0F0F0u);
  const std::vector<CBillboard*> puffs = PartsTextured("smoke");
  EXPECT_GE(puffs.size(), 2u);
  for (CBillboard* p : puffs) EXPECT_EQ(p->initial.color, 0xA0F0F0F0u);
  EXPECT_FALSE(Logged("not built yet: SpawnDustPuff"));
  EXPECT_FALSE(Logged("not built yet: SpawnDustSmoke"));
}

// ---- spinning attacks ----

TEST_P(Blows, TheRotateAttackSparksTenTimesWhileItsTubesLive) {
  auto* attack = new fx::CRotateAttack(kAt, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, 3.0f, 9.0f);
  const auto life = attack->LifeToken();
  const std::vector<CEffectModel*> tubes = ModelsOf(1.3);
  ASSERT_EQ(tubes.size(), 2u);
  run({Long(0.0)});
  EXPECT_EQ(tubes[0]->model.segments, 12u);
  EXPECT_FLOAT_EQ(tubes[0]->angleTween.a[0], 4.0f * 3.1415927f * 1.3f);
  EXPECT_FLOAT_EQ(tubes[1]->angleTween.a[0], -4.0f * 3.1415927f * 1.3f);
  int rounds = 0;
  int frames = 0;
  while (!life.expired() && frames < 200) {
    run({Frames(1)});
    ++frames;
    if (!NewParts("hit2").empty()) ++rounds;
  }
  EXPECT_EQ(rounds, 10);
  EXPECT_EQ(frames, 64);  // the first frame at or past 1.0 s
  EXPECT_EQ(ModelsOf(1.3).size(), 2u);
}

TEST_P(Blows, TheSwordSlashMakesAtMostThreeRingSetsAndItsBoltsOnRequest) {
  struct case_t {
    const char* name;
    bool bolts;
    std::vector<testsupport::FxStep> frames;
  } cases[] = {{"one 0.5 s frame", false, {Long(0.5)}}, {"with bolts", true, {Frames(30)}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    ClearCues();
    auto* slash = new fx::CSwordSkill(kAt, 10.0f, 6.0f, 0.5f, c.bolts);
    run({Long(0.0)});
    run(c.frames);
    EXPECT_EQ(slash->rings, 3);
    EXPECT_EQ(ModelsOf(0.4).size(), 3u);
    EXPECT_EQ(Effects<::CLightningVolt>().size(), c.bolts ? 3u : 0u);
    EXPECT_EQ(CueCount("ef153") + CueCount("ef931"), c.bolts ? 2 : 0);
    EXPECT_EQ(CueCount("ef908"), 1);
  }
  struct ease_t {
    double x;
    float y;
  } eases[] = {{0.025, 0.5f}, {0.05, 1.0f}, {0.7, 1.0f}, {0.85, 0.5f}, {1.0, 0.0f}};
  for (const ease_t& e : eases) EXPECT_NEAR(fx::EaseSlashRiseHoldFall(e.x), e.y, 1e-6f) << e.x;
}

TEST_P(Blows, TheSwordSlashRingsRiseAndComeBackAndItsBoltsAreDrawnWhole) {
  for (int id : {194, 195}) {
    SCOPED_TRACE(id);
    Restart();
    DispatchEffect(MakeEffectRequest(id, kAt, nullptr, 1.0f));
    ASSERT_EQ(Effects<fx::CSwordSkill>().size(), 1u);
    const float H = Effects<fx::CSwordSkill>()[0]->height;
    CEffectModel* ring = nullptr;
    for (int frame = 0; frame < 20 && !ring; ++frame) {
      run({Frames(1)});
      if (!ModelsOf(0.4).empty()) ring = ModelsOf(0.4)[0];
    }
    ASSERT_NE(ring, nullptr);
    const auto life = ring->LifeToken();
    const float low = ring->start.scale[1];
    float highest = low, last = low;
    while (!life.expired()) {
      last = ring->scale[1];
      highest = std::max(highest, last);
      run({Frames(1)});
    }
    EXPECT_NEAR(highest, H, 0.01f * H) << "full height at half life";
    EXPECT_LT(last, low + 0.2f * (H - low)) << "and back down by the end";
  }
  // The bolts: three whole bolts with pointed ends, fading over 0.5 s.
  Restart();
  auto* slash = new fx::CSwordSkill(kAt, 10.0f, 6.0f, 0.5f, true);
  run({Long(0.0), Frames(8)});
  EXPECT_EQ(slash->bolts, 1);
  EXPECT_TRUE(Effects<CLightningRun>().empty());
  const std::vector<::CLightningVolt*> bolts = Effects<::CLightningVolt>();
  ASSERT_EQ(bolts.size(), 3u);
  for (::CLightningVolt* b : bolts) {
    EXPECT_EQ(b->pointedEnds, 1);
    EXPECT_DOUBLE_EQ(b->duration, 0.5);
    EXPECT_FLOAT_EQ(b->jitter, 4.0f);
    EXPECT_EQ(b->firstPoint, 0);
    EXPECT_EQ(b->lastPoint, b->segments);
    sys::gfx::TakeCallLog();
    EXPECT_TRUE(b->Draw());
    int strips = 0;
    for (const std::string& l : sys::gfx::TakeCallLog()) strips += l.rfind("DrawPrimitiveUP", 0) == 0 ? 1 : 0;
    EXPECT_GE(strips, 1);
  }
}

TEST_P(Blows, TheRotateBlowWaitsForTimeSparksForHalfAndEndsAt06) {
  auto* blow = new fx::CRotateBlow(kAt, true, 0.9, 1.0f, 3.0f);
  const auto life = blow->LifeToken();
  run({Long(0.0)});
  EXPECT_TRUE(PartsTextured("wind_00").empty());
  std::size_t sparks = 0;
  double t = 0.0;
  double lastSpark = 0.0;
  while (!life.expired() && t < 2.0) {
    run({Frames(1)});
    t += kFrame;
    const std::size_t fresh = NewParts("spark_ball").size();
    if (fresh > 0) lastSpark = t;
    sparks += fresh;
  }
  EXPECT_DOUBLE_EQ(t, 0.609375);  // the first frame past 0.6 s
  EXPECT_LE(lastSpark, 0.45 + kFrame);
  EXPECT_GT(lastSpark, 0.45 - kFrame);
  EXPECT_GT(sparks, 40u);
}

TEST_P(Blows, TheOneShotSkillHitMakesEverythingInOneUpdate) {
  struct case_t {
    float s;
    std::size_t discs;
  } cases[] = {{2.4f, 0}, {2.5f, 1}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.s);
    ClearEffects();
    auto* hit = new fx::CSkillHit1(kAt, c.s);
    EXPECT_EQ(Effects<CEffectModel>().size(), c.discs);
    const auto life = hit->LifeToken();
    run({Frames(1)});
    EXPECT_TRUE(life.expired());
    const std::vector<CEffectModel*> funnels = ModelsOf(0.25);
    ASSERT_EQ(funnels.size(), 2u);
    for (CEffectModel* f : funnels) {
      EXPECT_EQ(f->faceCamera, 1);
      EXPECT_EQ(f->depthTest, 0);
    }
    EXPECT_EQ(PartsTextured("circle_18").size(), 1u);
    std::vector<CBillboard*> rays;
    for (CBillboard* b : PartsTextured("ball_05"))
      if (b->initial.color == 0xFFC83232u) rays.push_back(b);
    ASSERT_EQ(rays.size(), 5u);
    for (std::size_t j = 1; j < 5; ++j)
      EXPECT_NEAR(rays[j]->initial.rotation - rays[0]->initial.rotation, 1.2566371f * j, 1e-4f);
    EXPECT_EQ(PartsTextured("ball_03").size() + PartsTextured("ball_05").size() - rays.size(), 10u);
  }
}

// ---- the builders on the stage ----

TEST_P(Blows, GoldenTraces) {
  const std::vector<NamedBuilder> builders = {
      {"CSkillHit10", [this] {
         fx::NewSkillHit10(kAt, kUp, true, 0.5f);
         run({Long(0.0), Long(0.1)});
       }},
      {"SpawnSkillHit10Ring", [] { fx::SpawnSkillHit10Ring(kAt, 2.0f); }},
      {"CSkillHit1", [this] {
         new fx::CSkillHit1(kAt, 2.5f);
         run({Long(0.0)});
       }},
      {"CMolotov", [this] {
         new fx::CMolotov(kAt, 0.4f, 3.0f, 12, 0xA0C85032u, 0xC8F0321Fu, 0.04, 1.2, 1.0f, 0.9f);
         run({Long(0.0), Long(0.2)});
       }},
      {"CFire", [this] {
         new fx::CFire(kAt, 0.4f, 3.0f, 13, 0xA0C85032u, 0xC8F0321Fu, 1, 0.035, 1.4, 1.0f, 1.0f);
         run({Long(0.0), Long(0.12)});
       }},
      {"CMoveFire", [this] {
         const float to[3] = {6.0f, 0.5f, -2.0f};
         new fx::CMoveFire(kAt, to, 0xA0C85032u, 0.3, 1.0f);
         run({Long(0.0), Long(0.06)});
       }},
      {"SpawnSparkBall", [] { fx::SpawnSparkBall(kAt, true, 2.0f, 45.0f, 1.0f, 3.0f, 2.0f, true, 3, 0.0); }},
      {"SpawnSparkBurstLarge", [] { fx::SpawnSparkBurstLarge(kAt, 1.0f, 30.0f, -1.0f); }},
      {"SpawnIceBall", [] { fx::SpawnIceBall(kAt, true, 1.0f, 30.0f, 1.0f, 1.0f, 1, true); }},
      {"CRotateHit", [this] {
         new fx::CRotateHit(kAt, 0xC8C83232u, 0.3, 2.0f);
         run({Long(0.0), Long(0.06)});
       }},
      {"CDownHitEx", [this] {
         new fx::CDownHitEx(kAt, 2.5f);
         run({Long(0.0), Long(0.03)});
       }},
      {"CDirImpact", [this] {
         const float d[3] = {0.0f, 0.0f, 1.0f};
         new fx::CDirImpact(kAt, d, 15.0f);
         run({Long(0.0), Long(0.08)});
       }},
      {"SpawnDustPuff", [] { fx::SpawnDustPuff(kAt, 2.0f); }},
      {"SpawnDustSmoke", [] { fx::SpawnDustSmoke(kAt, 2.0f); }},
      {"SpawnRotateHitBurst", [] { fx::SpawnRotateHitBurst(kAt); }},
      {"CRotateAttack", [this] {
         new fx::CRotateAttack(kAt, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, 3.0f, 9.0f);
         run({Long(0.0), Long(0.1)});
       }},
      {"CSwordSkill", [this] {
         new fx::CSwordSkill(kAt, 10.0f, 6.0f, 0.5f, true);
         run({Long(0.0), Long(0.12)});
       }},
      {"CRotateBlow", [this] {
         new fx::CRotateBlow(kAt, true, 0.9, 1.0f, 3.0f);
         run({Long(0.0), Long(0.03)});
       }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "blows", TraceEach(builders)));
}

TEST_P(Blows, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  const float at[3] = {0.0f, 1.0f, 2.0f}, target[3] = {3.0f, 1.0f, -2.0f};
  for (int id : {2, 3, 46, 60, 84, 181, 182, 184, 185, 199, 200, 201, 215, 223, 224, 241, 321, 333, 334, 335, 433,
                 527, 528, 529, 531, 532, 533, 534, 541, 542, 543, 546, 548, 550, 551, 552, 553, 554, 602, 623, 624,
                 627, 725}) {
    EffectRequest r = MakeEffectRequest(id, at, target, 1.0f);
    r.param1 = 0.3f;
    DispatchEffect(r);
    run({Long(1.0 / 60.0)});
  }
  run({Frames(120)});
  // No builder the built catalogue answers is reported missing.
  for (const std::string& l : lines) {
    const std::size_t p = l.find("not built yet: ");
    cat::Builder builder;
    if (p != std::string::npos && cat::FindBuilder(l.substr(p + 15, l.find_first_of(" \r\n", p + 15) - p - 15), &builder)) {
      EXPECT_FALSE(cat::BuiltAnswers(builder)) << l;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Null, Blows, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
