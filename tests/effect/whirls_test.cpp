// The whirl blow, the stone blast and the ring pillars on the stage: the
// rising sparks and flames, the stones along the blast's direction, the
// stacked rings and rising sparks; golden traces of every builder and the
// ids on the built catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effect/catalog/a/hits.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/whirls.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.5f, -2.0f};

// Fixture for this suite, adding a part count and a log search to the stage.
class Whirls : public FxStage {
 protected:
  // Counts the parts present at the call, so it has to follow the spawn and any ClearEffects that
  // belongs to the case.
  static int Count(const char* texture) { return static_cast<int>(PartsTextured(texture).size()); }
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_P(Whirls, TheWhirlBlowRaisesFortySparksAndFortyFlamesWithinItsDelay) {
  const float s = 2.0f;
  fx::SpawnWhirlBlow(kAt, s);
  // Limits for s = 2. The sparks start 1 to 2 units out and all rise exactly 12; the flames start
  // 1.4 to 2.8 out and rise between 6 and 9.
  struct case_t {
    const char* texture;
    float nearest, farthest;  // from the centre on the ground
    float lowestRise, highestRise;
  } cases[] = {{"ball_03", 0.5f * s, s, 6.0f * s, 6.0f * s}, {"effect06", 0.7f * s, 1.4f * s, 3.0f * s, 4.5f * s}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.texture);
    std::vector<CBillboard*> parts = PartsTextured(c.texture);
    ASSERT_EQ(parts.size(), 40u);
    for (CBillboard* b : parts) {
      auto* p = dynamic_cast<CPrimitive*>(b);
      ASSERT_NE(p, nullptr);
      // Distance on the ground, from x and z alone; the height is checked separately.
      const float r = std::hypot(b->initial.position[0] - kAt[0], b->initial.position[2] - kAt[2]);
      EXPECT_GE(r, c.nearest - 1e-5f);
      EXPECT_LE(r, c.farthest + 1e-5f);
      EXPECT_FLOAT_EQ(b->initial.position[1], kAt[1]);
      // The position channel holds the place where the part ends up, so the rise is that height
      // less the starting one.
      const float rise = b->channels[CHANNEL_POSITION].a[1] - b->initial.position[1];
      EXPECT_GE(rise, c.lowestRise - 1e-4f);
      EXPECT_LE(rise, c.highestRise + 1e-4f);
      EXPECT_LE(b->elapsed, 0.0);
      // The start delays are spread over 0 to 0.8 s. No run has happened, so elapsed still holds
      // the negated delay.
      EXPECT_GE(b->elapsed, -0.8);
      EXPECT_EQ(p->orient, 1);
      EXPECT_EQ(p->faceCamera, 1);
    }
  }
  for (CBillboard* b : PartsTextured("effect06")) {
    EXPECT_EQ(b->initial.color & 0x00FFFFFFu, 0xC85032u);
    // 0.6 of 255 is 153. The line above masks alpha out, so this is where it is checked.
    EXPECT_GE(b->initial.color >> 24, 153u) << "alpha of 0.6 and above";
  }
  std::vector<fx::CRotateBlow*> blows = Effects<fx::CRotateBlow>();
  ASSERT_EQ(blows.size(), 1u);
  EXPECT_DOUBLE_EQ(blows[0]->duration, 0.9);
  EXPECT_FLOAT_EQ(blows[0]->r, s / 3.0f);
  EXPECT_FLOAT_EQ(blows[0]->h, s);
  EXPECT_EQ(blows[0]->blue, 0);
  EXPECT_EQ(CueCount("ef810"), 1);
  // One cue has already sounded, and a second of the same name waits as a sound effect of its own.
  // Comparing the whole list also shows that there is just one waiting, 0.3 s away.
  std::vector<double> later;
  for (CSoundEffect* e : Effects<CSoundEffect>())
    if (e->name == "ef810") later.push_back(-e->elapsed);
  EXPECT_EQ(later, (std::vector<double>{0.3}));
}

TEST_P(Whirls, TheStoneBlastThrowsAlongItsAngle) {
  // The angle is measured from +z towards +x, so the direction is (sin phi, 0, cos phi).
  struct case_t {
    const char* name;
    float phi;
    std::array<float, 3> d;
  } cases[] = {{"0 throws along +z", 0.0f, {0.0f, 0.0f, 1.0f}}, {"π/2 along +x", 1.5707964f, {1.0f, 0.0f, 0.0f}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    fx::SpawnStoneBlast(kAt, 1.0f, c.phi);
    std::vector<CBillboard*> stones = PartsTextured("stone_01");
    ASSERT_EQ(stones.size(), 24u);
    int thrown = 0;
    for (CBillboard* b : stones) {
      const float* to = b->channels[CHANNEL_POSITION].a;
      const float move[3] = {to[0] - b->initial.position[0], to[1] - b->initial.position[1],
                             to[2] - b->initial.position[2]};
      // The dot product gives how far the stone goes along the blast. It equals the full length n
      // only if the stone moves exactly that way: at angle 0 a move of (0, 0, 1.8) gives 1.8 for
      // both, while (1, 1, 0) gives 0 against 1.41.
      const float along = move[0] * c.d[0] + move[1] * c.d[1] + move[2] * c.d[2];
      const float n = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
      if (std::fabs(along - n) < 1e-5f) {
        ++thrown;
        EXPECT_GE(along, 1.2f - 1e-5f);
        EXPECT_LE(along, 2.4f + 1e-5f);
        // Started on a disc across the direction, 0.6 from the centre.
        const float off[3] = {b->initial.position[0] - kAt[0], b->initial.position[1] - kAt[1],
                              b->initial.position[2] - kAt[2]};
        // A dot product of 0 means the start offset is square to the direction, and the length of
        // 0.6 then puts it on the rim of the disc.
        EXPECT_NEAR(off[0] * c.d[0] + off[1] * c.d[1] + off[2] * c.d[2], 0.0f, 1e-5f);
        EXPECT_NEAR(std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]), 0.6f, 1e-5f);
      } else {
        EXPECT_NEAR(move[2], 0.0f, 1e-6f) << "the others scatter in the x-y plane";
      }
    }
    // Half of the 24 stones are thrown; the other 12 took the scatter branch.
    EXPECT_EQ(thrown, 12);
    for (CBillboard* b : PartsTextured("circle_11")) {
      auto* p = dynamic_cast<CPrimitive*>(b);
      ASSERT_NE(p, nullptr);
      // The rings' axis is the blast direction, so they stand across its path.
      EXPECT_NEAR(p->axis[0], c.d[0], 1e-6f);
      EXPECT_NEAR(p->axis[2], c.d[2], 1e-6f);
    }
    std::vector<fx::CHitThrust2*> thrusts = Effects<fx::CHitThrust2>();
    ASSERT_EQ(thrusts.size(), 1u);
    EXPECT_NEAR(thrusts[0]->direction[0], c.d[0], 1e-6f);
    EXPECT_NEAR(thrusts[0]->direction[2], c.d[2], 1e-6f);
    EXPECT_FLOAT_EQ(thrusts[0]->scale, 0.5f);
    EXPECT_EQ(Count("spark_ball"), 24) << "the spark shower";
  }
}

TEST_P(Whirls, EachStoneOfTheBlastSetsOffWithinAFifthOfASecond) {
  for (int id : {62, 192}) {
    SCOPED_TRACE(id);
    Restart();
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    DispatchEffect(r);
    std::vector<CBillboard*> stones = PartsTextured("stone_01");
    ASSERT_EQ(stones.size(), 24u);
    // The clocks go into a set, which drops equal ones. More than 20 different values out of 24
    // leaves room for a few chance repeats, but not for a delay shared by the whole blast.
    std::set<double> delays;
    for (CBillboard* b : stones) {
      EXPECT_LE(b->elapsed, 0.0);
      EXPECT_GT(b->elapsed, -0.2);
      delays.insert(b->elapsed);
    }
    EXPECT_GT(delays.size(), 20u) << "each stone draws its own delay";
    // A tenth of a second on, the late stones still wait where they lie.
    run({Frames(6)});
    int waiting = 0, flying = 0;
    for (CBillboard* b : PartsTextured("stone_01")) {
      // Exact comparison is right here: a waiting stone's current position has to be its initial
      // one to the bit, not merely close to it.
      const bool moved = b->current.position[0] != b->initial.position[0] ||
                         b->current.position[1] != b->initial.position[1] ||
                         b->current.position[2] != b->initial.position[2];
      if (b->elapsed < 0.0) {
        ++waiting;
        EXPECT_FALSE(moved);
      } else {
        ++flying;
      }
    }
    // Both groups must turn up. With nobody waiting, the check that waiting stones lie still would
    // never have run.
    EXPECT_GT(waiting, 0);
    EXPECT_GT(flying, 0);
  }
}

TEST_P(Whirls, TheBlastFrameTurnsUpOntoTheDirection) {
  // All of unit length (0.36 + 0.64 = 1). Straight up and straight down are the special cases: the
  // cross product of the up vector with either is zero, so it gives no axis to turn about.
  const std::array<float, 3> directions[] = {
      {0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.6f, -0.8f}};
  for (const auto& d : directions) {
    SCOPED_TRACE(std::to_string(d[0]) + " " + std::to_string(d[1]) + " " + std::to_string(d[2]));
    const D3DXMATRIX R = fx::StoneBlastFrame(d.data());
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 out;
    // Transforms as a direction, so a translation in the matrix would have no effect; only the
    // turn is tested.
    D3DXVec3TransformNormal(&out, &up, &R);
    EXPECT_NEAR(out.x, d[0], 1e-5f);
    EXPECT_NEAR(out.y, d[1], 1e-5f);
    EXPECT_NEAR(out.z, d[2], 1e-5f);
  }
}

TEST_P(Whirls, RingColumnsStandNineUnitsHighAtEveryScale) {
  for (const float size : {0.5f, 3.0f}) {
    SCOPED_TRACE(size);
    ClearEffects();
    fx::SpawnRingColumn(kAt, "s_ring0", size, 9.0f);
    std::vector<CBillboard*> rings = PartsTextured("s_ring0");
    ASSERT_EQ(rings.size(), 10u);
    for (int i = 0; i < 10; ++i) {
      CBillboard* b = rings[i];
      // The height of 9 is shared among ten rings, 0.9 apart, so the last one stands at 8.1. The
      // size widens the rings but leaves these heights alone.
      EXPECT_NEAR(b->initial.position[1] - kAt[1], 0.9f * i, 1e-5f);
      EXPECT_FLOAT_EQ(b->initial.size[0], size);
      // Each ring starts 0.06 s after the one below it, the tenth at 0.54 s. The same step of 0.06
      // also sets its starting angle, and from there it turns 0.4 further.
      EXPECT_NEAR(b->elapsed, -0.06 * i, 1e-12);
      EXPECT_FLOAT_EQ(b->initial.rotation, 0.06f * i);
      EXPECT_FLOAT_EQ(b->channels[CHANNEL_ROTATION].a[0], 0.06f * i + 0.4f);
      EXPECT_EQ(b->initial.color, 0x502828C8u);
    }
  }
}

TEST_P(Whirls, RingPillarsStandColumnsOnACircleWithRisingSparks) {
  const float s = 2.0f;
  fx::SpawnRingPillar(kAt, s);
  std::vector<CBillboard*> outer = PartsTextured("s_ring0");
  // Five columns of ten rings.
  ASSERT_EQ(outer.size(), 50u);
  std::set<std::pair<int, int>> feet;
  for (CBillboard* b : outer) {
    const float dx = b->initial.position[0] - kAt[0], dz = b->initial.position[2] - kAt[2];
    EXPECT_NEAR(std::hypot(dx, dz), 0.6f * s, 1e-5f);
    // Whole degrees make the ten rings of a column fall on one entry despite rounding. atan2
    // answers from -180 to 180, so the columns at 216 and 288 degrees appear as -144 and -72.
    feet.insert({static_cast<int>(std::lround(std::atan2(dx, dz) * 180.0 / 3.14159265358979)), 0});
  }
  EXPECT_EQ(feet, (std::set<std::pair<int, int>>{{0, 0}, {72, 0}, {144, 0}, {-144, 0}, {-72, 0}})) << "72° apart";
  std::vector<CBillboard*> middle = PartsTextured("circle_04");
  ASSERT_EQ(middle.size(), 10u);
  EXPECT_FLOAT_EQ(middle[0]->initial.size[0], s);
  std::vector<CBillboard*> sparks = PartsTextured("ball_02");
  ASSERT_EQ(sparks.size(), 30u);
  std::map<double, int> byDelay;
  for (CBillboard* b : sparks) {
    // Rounded to hundredths, so that the three sparks sharing a delay get the same map key.
    ++byDelay[std::round(-b->elapsed * 100.0) / 100.0];
    // A fifth of the column height of 9, which is 1.8 above the point whatever the scale.
    EXPECT_FLOAT_EQ(b->initial.position[1], kAt[1] + 9.0f / 5.0f);
    EXPECT_LE(std::hypot(b->initial.position[0] - kAt[0], b->initial.position[2] - kAt[2]), 1.2f * s + 1e-5f);
    EXPECT_FLOAT_EQ(b->channels[CHANNEL_SIZE].a[1], 4.0f * s / 6.0f);
  }
  EXPECT_EQ(byDelay.size(), 10u);
  for (const auto& [delay, n] : byDelay) EXPECT_EQ(n, 3) << delay;
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef805", "ef071", "ef108", "ef107"}));

  ClearEffects();
  // Clears the large pillar's cues, since the list below is compared whole.
  ClearCues();
  fx::SpawnRingPillarSmall(kAt, s);
  // A single column of ten here, with no middle column and two thirds of the sparks. The cues are
  // the same except for the last, ef107.
  EXPECT_EQ(Count("s_ring0"), 10);
  EXPECT_EQ(Count("circle_04"), 0);
  EXPECT_EQ(Count("ball_02"), 20);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef805", "ef071", "ef108"}));
}

TEST_P(Whirls, GoldenTraces) {
  // None of these needs a run: each builder puts its parts on the stage at the call, and those
  // with delays wait there with negative clocks.
  const std::vector<NamedBuilder> builders = {
      {"SpawnWhirlBlow", [] { fx::SpawnWhirlBlow(kAt, 1.0f); }},
      {"SpawnStoneBlast", [] { fx::SpawnStoneBlast(kAt, 1.0f, 0.6f); }},
      {"SpawnRingColumn", [] { fx::SpawnRingColumn(kAt, "s_ring0", 1.0f, 9.0f); }},
      {"SpawnRisingSpark", [] { fx::SpawnRisingSpark(kAt, 1.0f, 9.0f, 0.2f, 0.1); }},
      {"SpawnRingPillar", [] { fx::SpawnRingPillar(kAt, 1.0f); }},
      {"SpawnRingPillarSmall", [] { fx::SpawnRingPillarSmall(kAt, 1.0f); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "whirls", TraceEach(builders)));
}

TEST_P(Whirls, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  for (int id : {62, 188, 192, 235, 236, 247, 258, 262, 263, 377}) {
    SCOPED_TRACE(id);
    ClearEffects();
    // Emptied for each id, so a message found below was logged by that id and not by an earlier
    // one.
    lines.clear();
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    DispatchEffect(r);
    EXPECT_GT(Parts().size() + RegistrySlots().size(), 0u);
    // About 0.67 s, so that parts with a start delay also get to log before the search.
    run({Frames(40)});
    for (const char* name : {"SpawnStoneBlast", "SpawnWhirlBlow", "SpawnStoneBlast", "SpawnRingPillarSmall", "SpawnRingPillar"})
      EXPECT_FALSE(Logged(std::string("not built yet: ") + name)) << name;
  }
}

// Runs each test of the suite once, on the Null backend; without an instantiation the TEST_P
// bodies would not run.
INSTANTIATE_TEST_SUITE_P(Null, Whirls, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
