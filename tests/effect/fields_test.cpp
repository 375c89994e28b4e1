// Thrown weapons, charged strikes, curse rain and petals, ground bursts and
// crush fields, ice bursts and thunder grids on the stage: paths and their
// one-frame events, counts, sizes and delays, the faults' sound behaviour,
// the ids on the built catalogue and golden traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/fields.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/tracks.h"
#include "sys/gfx/d3d9.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "vlib/global_xorshift.h"
#include "vlib/fmath.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::Frames;
using testsupport::FxStage;
using testsupport::Long;
namespace fx = efEffect;

// The three coordinates are nonzero and differ from one another, so a result that drops the anchor
// or swaps two axes cannot match by accident.
const float kAt[3] = {1.0f, 0.5f, -2.0f};
const float kFar[3] = {9.0f, 0.5f, 4.0f};

// Googletest builds a fresh fixture for each test, but the cases looped over inside one test share
// a stage. That is why the loops call ClearEffects first: the counts below take in whatever is
// still registered.
class Fields : public FxStage {
 protected:
  // Matches a substring anywhere in the gathered log lines, so a message left by an earlier case
  // also counts unless the caller clears lines first.
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The delays of the sounds still waiting, of one name.
  static std::vector<double> Waiting(const std::string& name) {
    // A waiting effect has a negative elapsed time that climbs to zero, so its negation is the
    // delay still to run. Sorting makes the result independent of the order in which the sounds
    // were made.
    std::vector<double> out;
    for (CSoundEffect* e : Effects<CSoundEffect>())
      if (e->name.find(name) != std::string::npos) out.push_back(-e->elapsed);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A spear that starts at P, hangs at A = (0, 10, 0) and thrusts to B.
  static fx::CFireSpear* Spear(float X, int Y, double t4, double t3 = 0.2) {
    // The timing is 0.5 s of flight from P to A, 1.0 s of hanging at A, then t3 seconds of thrust
    // to B. With the default t3 the life is 1.7 s and the thrust starts at 1.5 s. A negative t4
    // means no trail.
    const float P[3] = {-10.0f, 0.0f, 0.0f}, A[3] = {0.0f, 10.0f, 0.0f}, B[3] = {10.0f, 0.0f, 0.0f};
    return new fx::CFireSpear("spear_n", P, A, B, 5.0f, X, Y, 0.5, 1.0, t3, t4);
  }
};

// ---- thrown weapons ----

TEST_P(Fields, TheSpearFliesHangsAndThrustsAlongItsPath) {
  fx::CFireSpear* spear = Spear(0.0f, 0, -1.0);
  // The members a and b are the shares of the whole life at which the flight ends and the thrust
  // begins: 0.5 / 1.7 = 0.294 and 1.5 / 1.7 = 0.882.
  EXPECT_NEAR(spear->a, 0.5 / 1.7, 1e-6);
  EXPECT_NEAR(spear->b, 1.5 / 1.7, 1e-6);
  // The rows take the start, the middle and the end of each moving leg, and one point within the
  // hang. For instance u = 0.941 lies halfway between b = 0.882 and 1, so the spear is halfway
  // from A to B, at (5, 5).
  struct case_t {
    float u;
    float x, y;
  } cases[] = {{0.0f, -10.0f, 0.0f}, {0.147058824f, -5.0f, 5.0f}, {0.294117659f, 0.0f, 10.0f},
               {0.6f, 0.0f, 10.0f},  {0.941176474f, 5.0f, 5.0f}, {1.0f, 10.0f, 0.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.u);
    float at[3];
    spear->PathAt(c.u, at);
    EXPECT_NEAR(at[0], c.x, 1e-4f);
    EXPECT_NEAR(at[1], c.y, 1e-4f);
  }
  // The sprite follows the path, stretched along the thrust line.
  run({Long(0.0), Long(1.0)});
  // At 1.0 s u is 1.0 / 1.7 = 0.588, between a and b, so the sprite hangs at the height of A.
  EXPECT_FLOAT_EQ(spear->sprite->current.position[1], 10.0f);
  // D is the unit vector from A to B: (10, -10, 0) divided by its length, the root of 200.
  EXPECT_NEAR(spear->D[0], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(spear->D[1], -std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(spear->sprite->faceCamera, 1);
  EXPECT_EQ(spear->sprite->sheet.frameCount, 8u);
}

TEST_P(Fields, TheThrustOpensRingsAndTheEndBlastsByTrailAndBlastSize) {
  // Y sets the number of ring sets, five wind_00 rings and one circle_04 each. A nonzero X gives a
  // blast at the end, which is a fire when there is a trail and a ring impact when there is none.
  // With X = 0 the spear ends without either.
  struct case_t {
    const char* name;
    float X;
    int Y;
    double t4;
    std::size_t rings, fires, impacts;
    std::uint32_t ringColour;
    std::vector<std::string> thrust, end;
  } cases[] = {
      {"trail, rings, blast", 2.0f, 1, 0.0, 5, 1, 0, 0x78C85032u, {"ef044", "ef037"}, {"ef063", "ef064", "ef704", "ef703"}},
      {"no trail, two ring sets", 2.0f, 2, -1.0, 10, 0, 1, 0x786464C8u, {"ef044", "ef037"}, {"sb020"}},
      {"no rings, no blast", 0.0f, 0, -1.0, 0, 0, 0, 0u, {"ef037"}, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    fx::CFireSpear* spear = Spear(c.X, c.Y, c.t4);
    // The spear ends itself during the run, after which the raw pointer must not be used. The
    // token can still be asked.
    const auto life = spear->LifeToken();
    // Stops 0.01 s short of the thrust at 1.5 s, so the empty ring list shows that the rings do
    // not come early.
    run({Long(0.0), Long(1.49)});
    EXPECT_TRUE(PartsTextured("wind_00").empty());
    ClearCues();
    run({Long(0.02)});  // crosses the thrust at 1.5 s
    const std::vector<CBillboard*> rings = PartsTextured("wind_00");
    ASSERT_EQ(rings.size(), c.rings);
    for (CBillboard* r : rings) EXPECT_EQ(r->initial.color, c.ringColour);
    EXPECT_EQ(PartsTextured("circle_04").size(), static_cast<std::size_t>(c.Y));
    // ef063 and ef064 are left out of the comparison because a trail's sounds can fall in this
    // same frame. What remains is the thrust's own sounds, in order.
    std::vector<std::string> thrust;
    for (const std::string& cue : Cues())
      if (cue != "ef063" && cue != "ef064") thrust.push_back(cue);
    EXPECT_EQ(thrust, c.thrust);
    ClearCues();
    // The clock goes from 1.51 s to 1.61 s, still inside the thrust. The next step reaches 1.81 s,
    // past the end at 1.7 s, so the end is met within one long frame.
    run({Long(0.1)});
    EXPECT_TRUE(Cues().empty()) << "the thrust sounds once";
    run({Long(0.2)});
    EXPECT_TRUE(life.expired()) << "ends in the frame reaching u = 1";
    EXPECT_EQ(Effects<fx::CFire>().size(), c.fires);
    // The cues were last cleared before the 0.1 s step, which proved silent, so this list belongs
    // wholly to the ending.
    EXPECT_EQ(Cues(), c.end);
    if (c.impacts) { EXPECT_FALSE(PartsTextured("circle_11").empty()) << "the ring impact"; }
  }
}

// The puffs are timed by intervals, not by frames, so the totals are bounded by how many intervals
// fit into the window, with room for one more or less at the edges.
TEST_P(Fields, TheTrailPuffsEightAtATimeSlowlyBeforeTheThrustAndFastAfter) {
  Spear(0.0f, 0, 0.0);
  std::size_t hang = 0, thrust = 0;
  ForgetNewParts();
  run({Long(0.0), Long(0.5)});
  // The result is dropped on purpose: the call marks the smoke of the flight as seen, so the count
  // below starts with the hang.
  NewParts("smoke_00");
  for (int f = 0; f < 38; ++f) {  // 0.5 .. 1.09 s: hanging
    run({Frames(1)});
    hang += NewParts("smoke_00").size();
  }
  // Bridges the rest of the hang in one step. The 38 frames took 38 / 64 = 0.594 s, so 0.406 s
  // remain to land on 1.5 s exactly, and the smoke of that step is discarded as well.
  run({Long(1.5 - 0.5 - 38.0 / 64.0)});
  NewParts("smoke_00");
  for (int f = 0; f < 12; ++f) {  // 1.5 .. 1.69 s: thrusting
    run({Frames(1)});
    thrust += NewParts("smoke_00").size();
  }
  // Whole batches of eight are the rule, so a remainder would mean a batch was cut short or mixed
  // with other smoke.
  EXPECT_EQ(hang % 8, 0u);
  EXPECT_EQ(thrust % 8, 0u);
  // 0.594 s at one batch per 0.15 s gives about four batches. Three to five are allowed, which is
  // 24 to 40 puffs.
  EXPECT_GE(hang, 24u);
  EXPECT_LE(hang, 40u) << "every 0.15 s while hanging";
  // Twelve frames are 0.1875 s, or 7.5 intervals of 0.025 s. Seven to nine batches are allowed,
  // which is 56 to 72 puffs.
  EXPECT_GE(thrust, 56u) << "every 0.025 s while thrusting";
  EXPECT_LE(thrust, 72u);
}

TEST_P(Fields, ANegativeTrailStartIsSilentAndSmokeless) {
  Spear(0.0f, 0, -1.0);
  // 120 frames are 1.875 s, longer than the life of 1.7 s, so the flight, the hang, the thrust and
  // the ending are all covered. The thrust's ef037 must still sound once.
  run({Frames(120)});
  EXPECT_TRUE(PartsTextured("smoke_00").empty());
  EXPECT_EQ(CueCount("ef063"), 0);
  EXPECT_EQ(CueCount("ef037"), 1);
}

TEST_P(Fields, TheSpearDrawsItsSpriteUnlitAndDarkensUnderKindSix) {
  fx::CFireSpear* spear = Spear(0.0f, 0, -1.0);
  run({Long(0.6)});
  for (int kind : {2, 6}) {
    SCOPED_TRACE(kind);
    spear->sprite->kind = kind;
    // Taking the log also empties it, so what is read after Draw comes from this one call.
    sys::gfx::TakeCallLog();
    EXPECT_TRUE(spear->Draw());
    std::vector<std::string> states;
    // Lighting is taken to be on until the log says otherwise. A draw that comes before the
    // switch-off, or without one, is therefore counted as lit.
    bool drew = false, drewLit = false, lit = true;
    for (const std::string& l : sys::gfx::TakeCallLog()) {
      if (l.rfind("SetRenderState(137,", 0) == 0) lit = l != "SetRenderState(137, 0x0)";
      if (l.rfind("SetRenderState(19,", 0) == 0 || l.rfind("SetRenderState(20,", 0) == 0) states.push_back(l);
      if (l.rfind("Draw", 0) == 0) {
        drew = true;
        drewLit = drewLit || lit;
      }
    }
    EXPECT_TRUE(drew);
    EXPECT_FALSE(drewLit);
    EXPECT_TRUE(lit) << "lighting restored";
    // Direct3D 9 state 19 is the source blend and 20 the destination blend. Zero and inverse
    // source colour leave the background times one minus the sprite's colour, which can only
    // darken it. The other two entries are further writes of these states, and their values are
    // not checked.
    if (kind == 6) {
      ASSERT_EQ(states.size(), 4u);
      EXPECT_EQ(states[0], "SetRenderState(19, 0x1)");
      EXPECT_EQ(states[1], "SetRenderState(20, 0x4)");
    } else {
      // A sprite of another kind must leave the blend states alone during this call.
      EXPECT_TRUE(states.empty());
    }
  }
}

TEST_P(Fields, CoincidentPointsAndNoThrustTimeStayFinite) {
  // A at B: the thrust line has no length; t3 = 0: no time to thrust in.
  const float P[3] = {-10.0f, 0.0f, 0.0f}, A[3] = {0.0f, 10.0f, 0.0f};
  // A zero-length A to B cannot be normalised, so D falls back to the z axis instead of dividing
  // by zero.
  auto* still = new fx::CFireSpear("spear_n", P, A, A, 5.0f, 0.0f, 1, 0.5, 1.0, 0.2, -1.0);
  EXPECT_EQ(still->D[0], 0.0f);
  EXPECT_EQ(still->D[1], 0.0f);
  EXPECT_EQ(still->D[2], 1.0f);
  // With t3 = 0 the life is 1.5 s and b = 1.5 / 1.5 = 1, so the thrust has no span to divide by.
  // PathAt must then give B itself.
  fx::CFireSpear* sudden = Spear(0.0f, 0, -1.0, 0.0);
  float at[3];
  sudden->PathAt(sudden->b, at);
  EXPECT_FLOAT_EQ(at[0], 10.0f) << "at the target once the hang is over";
  const auto life = sudden->LifeToken();
  // With the three durations at zero the total life is zero too, so even the share u = elapsed /
  // life has no divisor. The spear must end in its first update.
  auto* none = new fx::CFireSpear("spear_n", P, A, kAt, 5.0f, 0.0f, 0, 0.0, 0.0, 0.0, -1.0);
  const auto noneLife = none->LifeToken();
  run({Long(0.0)});
  EXPECT_TRUE(noneLife.expired()) << "no time at all: over in its first update";
  // 97 frames are 1.516 s, just past the 1.5 s life of the sudden spear. The one with coincident
  // points lives 1.7 s and is still there for the finiteness check.
  run({Frames(97)});
  EXPECT_TRUE(life.expired());
  for (CBillboard* b : Parts())
    for (float v : b->current.position) EXPECT_TRUE(std::isfinite(v));
  // Caster and target on one vertical: the thrown weapon still has a line.
  ClearEffects();
  // Straight above the caster the horizontal distance is zero, so no direction can be taken from
  // it. The hang point is then expected 5.75 back along z, here at -2 - 5.75 = -7.75.
  const float above[3] = {kAt[0], kAt[1] + 5.0f, kAt[2]};
  fx::CFireSpear* thrown = fx::SpawnThrownWeapon("spear_n", kAt, above);
  for (float v : thrown->A) EXPECT_TRUE(std::isfinite(v));
  EXPECT_FLOAT_EQ(thrown->A[2], kAt[2] - 5.75f);
}

TEST_P(Fields, TheFanLightsEveryTrailOnePointSixSecondsAfterTheCall) {
  fx::SpawnSpearFan(kAt, kFar, 2.0f);
  const std::vector<fx::CFireSpear*> spears = Effects<fx::CFireSpear>();
  ASSERT_EQ(spears.size(), 9u);
  std::vector<double> delays;
  for (fx::CFireSpear* s : spears) {
    // Elapsed starts at minus the delay, so the trail start must shrink as the delay grows. The
    // first spear waits 0.8 s and has its trail start at 0.8 s of its own time, which together
    // make 1.6 s.
    EXPECT_NEAR(s->trailStart - s->elapsed, 1.6, 1e-12);
    EXPECT_FLOAT_EQ(s->X, 2.0f);
    EXPECT_EQ(s->Y, 1);
    delays.push_back(-s->elapsed);
  }
  // The delays are the steps 0.0 to 0.8 in shuffled order, compared by creation order. Changing
  // the order in which the fan makes its spears breaks this list.
  const std::vector<double> want = {0.8, 0.2, 0.6, 0.4, 0.0, 0.7, 0.1, 0.5, 0.3};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(delays[i], want[i], 1e-12);
  // No frame has run yet, so these two sounds belong to the call itself and not to a spear.
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef075", "ef109b"}));
}

TEST_P(Fields, RainAndStormAlternateSpearsAndSwords) {
  struct case_t {
    const char* name;
    bool storm;
    std::size_t weapons;
    std::vector<double> lateDelays;
  } cases[] = {{"rain", false, 30, {1.5}}, {"storm", true, 60, {1.75, 2.25}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    if (c.storm) fx::SpawnWeaponStorm(kAt, kFar, 3.0f);
    else fx::SpawnWeaponRain(kAt, 3.0f);
    const std::vector<fx::CFireSpear*> weapons = Effects<fx::CFireSpear>();
    ASSERT_EQ(weapons.size(), c.weapons);
    for (std::size_t i = 0; i < weapons.size(); ++i) {
      // Even places are spears with rings and a blast, odd places are swords with neither. Each
      // weapon starts 0.01 s after the one before, so the last of the rain waits 0.29 s and the
      // last of the storm 0.59 s.
      const bool spear = i % 2 == 0;
      EXPECT_TRUE(HasTexture(weapons[i]->sprite->texture, spear ? "spear_n" : "sword_n")) << i;
      EXPECT_FLOAT_EQ(weapons[i]->X, spear ? 3.0f : 0.0f);
      EXPECT_EQ(weapons[i]->Y, spear ? 1 : 0);
      EXPECT_NEAR(weapons[i]->elapsed, -0.01 * static_cast<double>(i), 1e-12);
      EXPECT_EQ(weapons[i]->trail, 0);
    }
    for (double at : c.lateDelays) {
      // Looks for the wanted delay among the waiting ef803 sounds, because others of that name may
      // be waiting as well. The tolerance covers the rounding of a delay built up by sums.
      const std::vector<double> late = Waiting("ef803");
      EXPECT_NE(std::find_if(late.begin(), late.end(), [at](double d) { return std::fabs(d - at) < 1e-12; }), late.end())
          << at;
    }
    EXPECT_EQ(Waiting("ef060").size(), c.lateDelays.size());
  }
}

// ---- charged strikes ----

TEST_P(Fields, TheStrongStrikeDoublesItsRingsDebrisAndStreaks) {
  seed(1u, 2u, 3u, 4u);
  // The strike includes a glow burst whose balls share textures with the debris and streaks.
  // Counting a burst of the same scale alone gives the number to add to the expected counts below.
  fx::SpawnGlowBurst(kAt, 0xC8C86432u, 2.0f, 0.0);
  const std::size_t glowBalls = PartsTextured("ball_02").size();
  const std::size_t glowCores = PartsTextured("ball_03").size();
  struct case_t {
    bool strong, upright;
    std::size_t circles, debris, streaks;
    float L;
  } cases[] = {{true, true, 6, 64, 6, 20.0f}, {false, false, 3, 32, 3, 15.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.strong);
    ClearEffects();
    fx::SpawnChargedStrike(kAt, c.strong, 2.0f, c.upright);
    EXPECT_EQ(PartsTextured("circle_30").size(), c.circles);
    EXPECT_EQ(PartsTextured("ball_02").size(), c.debris + glowBalls);
    std::vector<CBillboard*> streaks;
    // The texture alone does not tell streaks from glow cores, so the colour does. It also differs
    // between the strong and the weak strike.
    for (CBillboard* b : PartsTextured("ball_03"))
      if (b->initial.color == (c.strong ? 0x5AC85032u : 0x78C85032u)) streaks.push_back(b);
    ASSERT_EQ(streaks.size(), c.streaks);
    EXPECT_EQ(PartsTextured("ball_03").size(), c.streaks + glowCores);
    for (CBillboard* s : streaks) {
      // The channel's a holds the size the streak grows to. An upright one goes from L / 20 wide
      // and no height to no width and height L: at L = 20 from (1, 0) to (0, 20). A flat one
      // stretches along its width instead and is tilted by -0.1.
      const float* to = s->channels[CHANNEL_SIZE].a;
      if (c.upright) {
        EXPECT_FLOAT_EQ(s->initial.size[0], c.L / 20.0f);
        EXPECT_FLOAT_EQ(s->initial.size[1], 0.0f);
        EXPECT_FLOAT_EQ(to[0], 0.0f);
        EXPECT_FLOAT_EQ(to[1], c.L);
      } else {
        EXPECT_FLOAT_EQ(s->initial.size[1], c.L / 20.0f);
        EXPECT_FLOAT_EQ(to[0], c.L);
        EXPECT_FLOAT_EQ(s->initial.rotation, -0.1f);
      }
    }
    EXPECT_EQ(Effects<fx::CConcentrate>().size(), 1u);
  }
}

TEST_P(Fields, ALightOrHeavyStrikeOfScaleNoughtTakesSeven) {
  // Exactly zero is replaced by 7, while a negative scale is passed through unchanged: -2 gives a
  // ring size of 5.2 × -2 = -10.4, and 0 gives 5.2 × 7 = 36.4.
  struct case_t {
    float s, used;
    bool heavy;
  } cases[] = {{0.0f, 7.0f, false}, {0.0f, 7.0f, true}, {-2.0f, -2.0f, false}, {3.0f, 3.0f, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.s);
    ClearEffects();
    if (c.heavy) fx::SpawnChargedStrikeHeavy(kAt, c.s);
    else fx::SpawnChargedStrikeLight(kAt, c.s);
    std::vector<float> sizes;
    for (CBillboard* b : PartsTextured("circle_04")) sizes.push_back(b->channels[CHANNEL_SIZE].a[0]);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 5.2f * c.used), sizes.end());
    std::size_t streaks = 0;
    for (CBillboard* b : PartsTextured("ball_03"))
      streaks += b->initial.color == (c.heavy ? 0x5AC85032u : 0x78C85032u) ? 1 : 0;
    EXPECT_EQ(streaks, c.heavy ? 6u : 3u) << "heavy is strong";
  }
}

TEST_P(Fields, ElementExplosionsKeepTheirColoursAndPassTheElementOn) {
  // Elements 1, 4, 5 and 7 have ring colours of their own. The other numbers tried share one
  // default, including 0 and the large 12, so an unknown element still makes an explosion.
  struct case_t {
    int element;
    std::uint32_t colour;
  } cases[] = {{1, 0x64C86432u}, {4, 0x64969632u}, {5, 0x64C86496u}, {7, 0x646464C8u},
               {2, 0x6464FA14u}, {3, 0x6464FA14u}, {6, 0x6464FA14u}, {0, 0x6464FA14u}, {12, 0x6464FA14u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.element);
    ClearEffects();
    fx::SpawnElementExplosion(kAt, c.element, 2.0f, 0.25);
    const std::vector<CBillboard*> rings = PartsTextured("circle_11");
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0]->initial.color, c.colour);
    // The second ring comes 0.08 s after the given delay: 0.25 + 0.08 = 0.33.
    EXPECT_DOUBLE_EQ(rings[1]->elapsed, -0.33);
    const std::vector<fx::CExplosion*> blasts = Effects<fx::CExplosion>();
    ASSERT_EQ(blasts.size(), 1u);
    // The number goes on to the explosion as given, even where the rings fell back to the default
    // colour.
    EXPECT_EQ(blasts[0]->palette, c.element);
    EXPECT_DOUBLE_EQ(blasts[0]->elapsed, -0.25);
  }
}

TEST_P(Fields, ColdSparksNarrowAsTheyLengthenAndThePowerChargeSwirls) {
  fx::SpawnColdGather(kAt, 2.0f, 0.5);
  const std::vector<CBillboard*> sparks = PartsTextured("hit2");
  ASSERT_EQ(sparks.size(), 16u);
  for (CBillboard* s : sparks) {
    // The length is random per spark, so it is read back from the size channel and the widths are
    // checked against it. A spark of length 10 narrows from 1.47 to 0.49, a third of its first
    // width.
    const float w = s->channels[CHANNEL_SIZE].a[1];
    EXPECT_FLOAT_EQ(s->initial.size[0], 0.209999993f * 0.7f * w);
    EXPECT_FLOAT_EQ(s->initial.size[1], 0.0f);
    EXPECT_FLOAT_EQ(s->channels[CHANNEL_SIZE].a[0], 0.07f * 0.7f * w);
    // Each spark adds up to 0.04 s of its own to the delay of 0.5 s.
    EXPECT_LE(s->elapsed, -0.5);
    EXPECT_GE(s->elapsed, -0.54);
  }
  EXPECT_EQ(Effects<fx::CConcentrate>().size(), 2u);
  ClearEffects();
  fx::SpawnPowerCharge(kAt, 2.0f, 1.0f);
  std::vector<float> rates;
  for (CEffectModel* m : Effects<CEffectModel>())
    if (HasTexture(m->texture, "effect01")) rates.push_back(m->angleTween.a[0]);
  // Equal and opposite rates make the two models turn against each other. The order of the list is
  // the order of creation.
  EXPECT_EQ(rates, (std::vector<float>{0.942477882f, -0.942477882f}));
  std::vector<double> winds;
  for (CBillboard* b : PartsTextured("wind_00")) winds.push_back(-b->elapsed);
  ASSERT_EQ(winds.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_NEAR(winds[i], 0.025 * static_cast<double>(i), 1e-12);
}

// ---- curse rain and petals ----

TEST_P(Fields, TheCurseRainDropsThreeHundredFiftyASecondAndEndsAtSevenHundred) {
  auto* rain = new fx::CCurseRain(kAt, 0.2f);
  const auto life = rain->LifeToken();
  // The first of the 65 frames only starts the rain, which leaves 64 frames, or one second, of
  // dropping.
  run({Frames(65)});  // the first frame only starts it
  EXPECT_EQ(rain->drops, 350);
  run({Long(0.0)});
  EXPECT_EQ(rain->drops, 350) << "a frame of no time drops nothing";
  // Clears the first rain with its drops, as it has reached only half of its limit and would add
  // to the hit2 count below.
  ClearEffects();
  auto* once = new fx::CCurseRain(kAt, 0.2f);
  const auto onceLife = once->LifeToken();
  // Three seconds at 350 a second would be 1050 drops, so one long frame must be held to the 700
  // limit and also end the rain.
  run({Long(0.0), Long(3.0)});
  EXPECT_TRUE(onceLife.expired());
  EXPECT_EQ(PartsTextured("hit2").size(), 700u) << "never more than 700";
  EXPECT_TRUE(life.expired());
}

TEST_P(Fields, ADropSplashesWhenItLands) {
  fx::SpawnCurseDrop(kAt, 30.0f, 2.0f, 4.3982296f, 0.75, 0.25);
  const std::vector<CBillboard*> drop = PartsTextured("hit2");
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_DOUBLE_EQ(drop[0]->elapsed, -0.25);
  const std::vector<CBillboard*> rings = PartsTextured("wind_00");
  ASSERT_EQ(rings.size(), 6u);
  // The splash is made together with the drop and waits for the landing: 0.25 s of delay plus 0.75
  // s of fall make 1.0 s. A change to either time must move the rings and droplets too.
  for (CBillboard* r : rings) EXPECT_DOUBLE_EQ(r->elapsed, -1.0);
  const std::vector<CBillboard*> droplets = PartsTextured("ball_03");
  ASSERT_EQ(droplets.size(), 4u);
  for (CBillboard* d : droplets) EXPECT_DOUBLE_EQ(d->elapsed, -1.0);
}

TEST_P(Fields, BezierMotionAndPetalCells) {
  const float start[3] = {0.0f, 0.0f, 0.0f}, control[3] = {4.0f, 8.0f, -4.0f}, end[3] = {8.0f, 0.0f, 2.0f};
  float out[3];
  EXPECT_TRUE(fx::BezierMotion(out, start, 0.5, 1.0, EaseLinear, control, end));
  // Halfway along, a quadratic curve weighs its points 1/4, 1/2 and 1/4. For x that is (0 + 2 × 4
  // + 8) / 4 = 4, and for z (0 - 8 + 2) / 4 = -1.5.
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[k], (start[k] + 2.0f * control[k] + end[k]) / 4.0f);
  fx::BezierMotion(out, start, 1.0, 1.0, EaseLinear, control, end);
  EXPECT_FLOAT_EQ(out[0], 8.0f);
  fx::SpawnPetalSwirl(kAt, 0.5f, 3.0f, 2.0f, 0.6, 0.0);
  const std::vector<CBillboard*> petals = PartsTextured("kyper0");
  ASSERT_EQ(petals.size(), 30u);
  for (CBillboard* p : petals) {
    const float* uv = p->initial.uv;
    // The picture is cut into quarters both ways and a petal shows one cell of the second row. The
    // column must be a whole number from 0 to 3, or the petal would show parts of two cells.
    const float f = uv[0] / 0.25f;
    EXPECT_EQ(f, std::floor(f));
    EXPECT_LT(f, 4.0f);
    EXPECT_FLOAT_EQ(uv[1], 0.25f);
    EXPECT_FLOAT_EQ(uv[2], uv[0] + 0.25f);
    EXPECT_FLOAT_EQ(uv[3], 0.5f);
    EXPECT_EQ(p->channels[CHANNEL_POSITION].fn, fx::BezierMotion);
  }
  ClearEffects();
  fx::SpawnWhirlwindColumn(kAt, 2.0f);
  EXPECT_EQ(PartsTextured("kyper0").size(), 90u);
  std::vector<double> levels;
  for (CBillboard* b : PartsTextured("wind_00"))
    if (b->initial.color == 0x3CFFFFFFu) levels.push_back(b->initial.position[1] - kAt[1]);
  // The colour picks the column's own rings out from other parts that use the same texture.
  ASSERT_EQ(levels.size(), 40u) << "twenty levels of two rings";
  // The column is 1.1 × 2 + 3.3 = 5.5 high and its top level sits at 19/20 of that, so 5.225 above
  // the anchor.
  EXPECT_FLOAT_EQ(*std::max_element(levels.begin(), levels.end()), 0.95f * (1.1f * 2.0f + 3.3f));
  EXPECT_EQ(Waiting("ef703"), (std::vector<double>{0.2}));
}

// ---- ground bursts and crush fields ----

TEST_P(Fields, DiamondsWalkRowByRow) {
  // A diamond of size n holds the cells with |i| + |j| <= n - 1, which is 2R(R + 1) + 1 for R = n
  // - 1. For n = 3 that is 2 × 2 × 3 + 1 = 13.
  struct case_t {
    int n;
    std::size_t bursts;
  } cases[] = {{1, 1}, {2, 5}, {3, 13}, {0, 0}, {-4, 0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.n);
    ClearEffects();
    fx::SpawnGroundBurstDiamond(kAt, c.n, 4.0f, 0.1);
    const std::vector<CBillboard*> pillars = PartsTextured("ball_05");
    ASSERT_EQ(pillars.size(), c.bursts);
    // For n of zero or less R is negative, so the loops below run from a positive to a negative
    // bound and check nothing, in step with the empty pillar list.
    const int R = c.n - 1;
    int k = 0;
    for (int i = -R; i <= R; ++i)
      for (int j = -R; j <= R; ++j) {
        if (std::abs(i) + std::abs(j) > R) continue;
        // The cells are half the given size apart, 4 / 2 = 2. The inner loop walks x and the outer
        // one z, and the pillars must have been made in that same order.
        EXPECT_FLOAT_EQ(pillars[k]->initial.position[0], kAt[0] + 2.0f * j);
        EXPECT_FLOAT_EQ(pillars[k]->initial.position[2], kAt[2] + 2.0f * i);
        // The rows follow each other by 0.02 s around the given delay, so the first rows start
        // before it: for n = 3 row -2 waits 0.06 s and row 2 waits 0.14 s.
        EXPECT_NEAR(pillars[k]->elapsed, -0.02 * i - 0.1, 1e-12);
        ++k;
      }
  }
}

TEST_P(Fields, CrushHeightsFallRingByRing) {
  // The spawners take only a point and a size here. The cross also needs a delay, so a lambda
  // fixes it at zero to fit the shared pointer type.
  struct case_t {
    const char* name;
    void (*spawn)(const float*, float);
    std::size_t cells;
    float centre, outermost;
  } cases[] = {{"field", fx::SpawnCrushField, 13, 12.0f / 10.0f * 1.5f, 12.0f / 10.0f * 0.5f},
               {"large", fx::SpawnCrushFieldLarge, 25, 12.0f / 12.0f * 2.0f, 12.0f / 24.0f},
               {"cross", [](const float* p, float s) { fx::SpawnCrushCross(p, s, 0.0); }, 5, 12.0f / 12.0f * 1.5f,
                12.0f / 12.0f * 1.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    c.spawn(kAt, 12.0f);
    const std::vector<fx::CCrush*> crushes = Effects<fx::CCrush>();
    ASSERT_EQ(crushes.size(), c.cells);
    float high = 0.0f, low = 1e9f;
    for (fx::CCrush* k : crushes) {
      // A block's height is a quarter of its size in y, and it starts that far below the ground
      // point. Both values must change together.
      const float height = k->size[1] / 4.0f;
      EXPECT_FLOAT_EQ(k->position[1], kAt[1] - height);
      high = std::max(high, height);
      low = std::min(low, height);
    }
    // For the size of 12 the field falls from 1.8 at the centre to 0.6 outside, the large field
    // from 2.0 to 0.5 and the cross from 1.5 to 1.0.
    EXPECT_FLOAT_EQ(high, c.centre);
    EXPECT_FLOAT_EQ(low, c.outermost);
    EXPECT_GT(low, 0.0f);
  }
}

TEST_P(Fields, ADelayedCrossDelaysBurstsAndCrushesButNotTheirGroundFlashes) {
  fx::SpawnCrushCross(kAt, 12.0f, 0.5);
  for (fx::CCrush* k : Effects<fx::CCrush>()) EXPECT_DOUBLE_EQ(k->elapsed, -0.5);
  const std::vector<CBillboard*> pillars = PartsTextured("ball_05");
  ASSERT_EQ(pillars.size(), 5u);
  // The bound is 0.48 and not 0.5 because the row at -1 starts 0.02 s before the given delay.
  for (CBillboard* p : pillars) EXPECT_LE(p->elapsed, -0.48);
  const std::vector<CBillboard*> flashes = PartsTextured("circle_18");
  ASSERT_FALSE(flashes.empty());
  // The ground flashes take no delay, so they show at once while their blocks and pillars still
  // wait.
  for (CBillboard* f : flashes) EXPECT_GE(f->elapsed, 0.0);
  EXPECT_TRUE(Cues().empty()) << "the cross is silent";
}

// ---- ice bursts and thunder grids ----

TEST_P(Fields, TheIceBurstRaisesNineCrystalsAtUnturnedOffsetsLeaningAndTurned) {
  const float t = 1.5707964f;
  // The returned 0.8 s equals the life of the first crystal and does not include the delay of 0.1
  // s.
  EXPECT_DOUBLE_EQ(fx::SpawnIceBurst(kAt, 0.5f, 0.5f, t, 2.0f, 4.0f, 0.1), 0.8);
  const std::vector<CEffectModel*> crystals = Effects<CEffectModel>();
  ASSERT_EQ(crystals.size(), 9u);
  // The places stay as listed whatever the turn, while the leaning axes are turned by t. Each
  // crystal leans outwards from the centre.
  const float offsets[9][2] = {{0, 0}, {0, 4}, {0, -4}, {4, 0}, {-4, 0}, {2, -2}, {-2, 2}, {-2, -2}, {2, 2}};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    CEffectModel* m = crystals[i];
    EXPECT_FLOAT_EQ(m->position[0], kAt[0] + offsets[i][0]);
    EXPECT_FLOAT_EQ(m->position[2], kAt[2] + offsets[i][1]);
    // For the crystal at (0, 4) the vector is (0, 14, 8) with length 16.12. After the quarter turn
    // its axis is (0.496, 0.868, 0).
    float v[3] = {2.0f * offsets[i][0], 14.0f, 2.0f * offsets[i][1]};
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Turned a quarter: x takes z, z takes −x.
    EXPECT_NEAR(m->axis[0], v[2] / n, 1e-5f);
    EXPECT_NEAR(m->axis[1], v[1] / n, 1e-6f);
    EXPECT_NEAR(m->axis[2], -v[0] / n, 1e-5f);
    EXPECT_NEAR(m->duration, 0.8 - 0.01 * i, 1e-12);
    EXPECT_DOUBLE_EQ(m->elapsed, -0.1);
    EXPECT_EQ(m->expiryValue, 8) << "trunc(17 × 0.5)";
  }
  // Nine crystals with four winds each.
  EXPECT_EQ(PartsTextured("wind_00").size(), 36u);
}

TEST_P(Fields, NoWindSizeMakesNoWindsAndDrawsNothingForThem) {
  // The draws of one crystal without winds: its width, its sides, its
  // frost pattern (two), two glow heights, the flash's life, height and size.
  seed(5u, 6u, 7u, 8u);
  // These calls stand in for the draws of the first crystal and must match them in kind, number
  // and order. Whoever adds or moves a draw in the ice burst has to change this list as well.
  varune::random_unit_float({0.0f, 1.0f});
  varune::global_xorshift_next();
  varune::random_unit_float({0.0f, 1.0f});
  varune::random_unit_float({0.0f, 1.0f});
  varune::random_unit_float({0.0f, 1.0f});
  varune::random_unit_float({0.0f, 1.0f});
  EffectRandom();
  varune::random_unit_float({0.0f, 1.0f});
  varune::random_unit_float({0.0f, 1.0f});
  // The next draw is the width of the second crystal, between 1.8 and 2.2 here. If the absent
  // winds still used up random numbers, this value would be a different one.
  const float secondWidth = (0.9f + 0.2f * varune::random_unit_float({0.0f, 1.0f})) * 4.0f * 0.5f;
  // The same seed again, so the real burst starts from the state that the calls above started
  // from.
  seed(5u, 6u, 7u, 8u);
  fx::SpawnIceBurst(kAt, 0.5f, 0.0f, 0.0f, 1.0f, 4.0f, 0.0);
  EXPECT_TRUE(PartsTextured("wind_00").empty());
  const std::vector<CEffectModel*> crystals = Effects<CEffectModel>();
  ASSERT_EQ(crystals.size(), 9u);
  EXPECT_FLOAT_EQ(crystals[1]->start.scale[0], secondWidth);
}

TEST_P(Fields, ACrystalWhoseMeshFailsGoesButItsGlowsAndFlashStay) {
  // One vertex buffer fails, so one of the nine crystals is lost. The glows, three per crystal,
  // and the flashes, one per crystal, must not depend on the mesh having been built.
  sys::gfx::FailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  fx::SpawnIceBurst(kAt, 0.5f, 0.0f, 0.0f, 1.0f, 4.0f, 0.0);
  // Lifts the failure before the tower is built, so that its count of 45, five levels of nine, is
  // not affected.
  sys::gfx::ClearFailures();
  EXPECT_EQ(Effects<CEffectModel>().size(), 8u);
  EXPECT_EQ(PartsTextured("ball_02").size(), 27u);
  EXPECT_EQ(PartsTextured("cross_01").size(), 9u);
  ClearEffects();
  fx::SpawnIceTower(kAt, 2.0f, 0.0);
  EXPECT_EQ(Effects<CEffectModel>().size(), 45u) << "five levels";
  EXPECT_EQ(PartsTextured("wind_00").size(), 20u) << "the tower's own winds only";
}

// A square of size n has 2n - 1 cells a side, so n = 3 gives 25. A diamond of size 6 gives 61, and
// larger sizes are held to that. The glow's alpha falls as the grid grows, from 180 for one cell
// to 32 for size 6.
TEST_P(Fields, ThunderStrikesEachCellOfItsGrid) {
  struct case_t {
    const char* name;
    int n;
    bool diamond, centreOnly;
    std::size_t cells, balls;
    std::uint32_t alpha;
  } cases[] = {{"one", 1, false, false, 1, 1, 180},      {"diamond 2", 2, true, false, 5, 5, 128},
               {"square 2", 2, false, false, 9, 9, 128}, {"centre only", 3, false, true, 25, 1, 96},
               {"six", 6, true, false, 61, 61, 32},      {"over six", 40, true, false, 61, 61, 32},
               {"none", 0, false, false, 0, 0, 0},      {"negative", -3, false, false, 0, 0, 0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    fx::SpawnThunderBurst(kAt, c.n, 1.0f, false, c.diamond, 0.5f, 5.0f, c.centreOnly, 0.2);
    const std::vector<CBillboard*> glows = PartsTextured("circle_11");
    ASSERT_EQ(glows.size(), c.cells);
    for (CBillboard* g : glows) EXPECT_EQ(g->initial.color, (c.alpha << 24) | 0xC86432u);
    const std::vector<::CLightningVolt*> bolts = Effects<::CLightningVolt>();
    // A diamond gets three bolts per cell and a square two. The count follows the shape and not
    // the size, and centreOnly thins out the balls but not the bolts.
    ASSERT_EQ(bolts.size(), c.cells * (c.diamond ? 3 : 2));
    for (::CLightningVolt* b : bolts) {
      EXPECT_TRUE(HasTexture(b->texture, "thunder_04"));
      EXPECT_DOUBLE_EQ(b->elapsed, -0.2);
      // Each bolt falls straight from 40 units above its end point.
      EXPECT_FLOAT_EQ(b->startPoint[1], b->endPoint[1] + 40.0f);
    }
    EXPECT_EQ(Effects<CThunderBall>().size(), c.balls);
    if (c.cells == 1) {
      EXPECT_FLOAT_EQ(glows[0]->initial.position[0], kAt[0]) << "only the point itself";
      EXPECT_FLOAT_EQ(glows[0]->initial.position[2], kAt[2]);
    }
  }
  EXPECT_EQ(fx::ThunderGridSize(7), 6);
  EXPECT_TRUE(Logged("thunder burst")) << "logged once";
}

// Ids 52 and 54 through the dispatcher: the grid size is param1 truncated,
// the diamond is param2 not 0 (NaN counts as set).
TEST_P(Fields, TheRequestSizesTheGridsOfIds52And54) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The fraction is cut towards zero, so 2.7 gives size 2 and -0.5 gives none. In C++ converting
  // NaN, an infinity or 1e12 to int is undefined, so such values have to be sorted out before the
  // conversion: 1e12 becomes 6, the other two give nothing.
  struct case_t {
    const char* name;
    float param1, param2;
    std::size_t cells;
    bool diamond;
    std::uint32_t alpha;
  } cases[] = {{"2.7 is two", 2.7f, 0.0f, 9, false, 128},  {"2.7 diamond", 2.7f, 1.0f, 5, true, 128},
               {"NaN flag is set", 3.0f, nan, 13, true, 96}, {"one", 1.0f, -2.0f, 1, true, 180},
               {"6.9 is six", 6.9f, 0.5f, 61, true, 32},    {"huge is six", 1e12f, 1.0f, 61, true, 32},
               {"zero", 0.0f, 1.0f, 0, true, 0},            {"minus one", -1.0f, 0.0f, 0, false, 0},
               {"minus a half", -0.5f, 0.0f, 0, false, 0},  {"NaN", nan, 1.0f, 0, true, 0},
               {"minus infinity", -inf, 0.0f, 0, false, 0}};
  for (const bool loud : {false, true}) {
    const int id = loud ? 54 : 52;
    // The ball's size grows with the square of this scale: 2.5 × 1.6 × 1.6 = 6.4 for id 52 and 2.5
    // × 2 × 2 = 10 for id 54.
    const float c = loud ? 2.0f : 1.6f;
    for (const case_t& k : cases) {
      SCOPED_TRACE(std::to_string(id) + " " + k.name);
      ClearEffects();
      ClearCues();
      EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
      r.param1 = k.param1;
      r.param2 = k.param2;
      DispatchEffect(r);
      const std::vector<CBillboard*> glows = PartsTextured("circle_11");
      ASSERT_EQ(glows.size(), k.cells);
      for (CBillboard* g : glows) EXPECT_EQ(g->initial.color, (k.alpha << 24) | 0x6464C8u);
      EXPECT_EQ(Effects<::CLightningVolt>().size(), k.cells * (k.diamond ? 3 : 2));
      const std::vector<CThunderBall*> balls = Effects<CThunderBall>();
      ASSERT_EQ(balls.size(), k.cells);
      for (CThunderBall* b : balls) {
        EXPECT_FLOAT_EQ(b->size, 2.5f * c * c);
        EXPECT_EQ(b->blue, 1);
      }
      if (k.cells == 1) {
        EXPECT_FLOAT_EQ(balls[0]->centre[0], kAt[0]);
        EXPECT_FLOAT_EQ(balls[0]->centre[2], kAt[2]);
      }
      // After one frame the id's own sound has been played once, whatever the size of the grid.
      // Even a request that makes no cells is heard.
      run({Frames(1)});
      EXPECT_EQ(CueCount("ef930b"), loud ? 0 : 1);
      EXPECT_EQ(CueCount("ef803"), loud ? 1 : 0);
    }
  }
}

// Ids 412 and 413 are blue diamond bursts of two and four cells a side.
TEST_P(Fields, IdsFourTwelveAndFourThirteenStrikeBlueDiamonds) {
  // The counts follow the diamond rule: size 2 gives 5 cells, and size 4 gives 2 × 3 × 4 + 1 = 25.
  const struct {
    int id;
    std::size_t cells;
    std::uint32_t alpha;
  } cases[] = {{412, 5, 128}, {413, 25, 64}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.id);
    ClearEffects();
    ClearCues();
    DispatchEffect(MakeEffectRequest(k.id, kAt, nullptr, 1.0f));
    const std::vector<CBillboard*> glows = PartsTextured("circle_11");
    ASSERT_EQ(glows.size(), k.cells);
    for (CBillboard* g : glows) EXPECT_EQ(g->initial.color, (k.alpha << 24) | 0x6464C8u);
    EXPECT_EQ(Effects<::CLightningVolt>().size(), k.cells * 3);
    const std::vector<CThunderBall*> balls = Effects<CThunderBall>();
    ASSERT_EQ(balls.size(), k.cells) << "no lone ball of the case besides the burst's";
    for (CThunderBall* b : balls) {
      EXPECT_FLOAT_EQ(b->size, 2.5f * 1.6f * 1.6f);
      EXPECT_EQ(b->blue, 1);
    }
  }
}

// ---- the ids on the built catalogue ----

TEST_P(Fields, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  for (int id : {436, 438, 439, 440, 448, 449, 87, 387, 492, 565, 77, 444, 422, 466, 544, 55, 381, 411, 56, 380, 431,
                 432, 48, 50, 51, 53, 412, 413}) {
    SCOPED_TRACE(id);
    ClearEffects();
    // Without this, a message logged for one id would also fail the ids after it.
    lines.clear();
    DispatchEffect(MakeEffectRequest(id, kAt, kFar, 2.0f));
    // Counted before the frames run, because a short effect may be gone after 30 of them. The run
    // then gives delayed steps a chance to log.
    const std::size_t made = Parts().size() + RegistrySlots().size();
    run({Frames(30)});
    EXPECT_GT(made, 0u);
    // The last line is read only when the check fails, and then the log holds at least the line
    // that was found.
    EXPECT_FALSE(Logged("not built yet")) << lines.back();
  }
}

TEST_P(Fields, GoldenTraces) {
  // Each builder sets up one effect, and the resulting trace is compared with stored text. The
  // ones that capture this also run frames, because their effect makes parts over time and would
  // show little on the call alone.
  const std::vector<NamedBuilder> builders = {
      {"CFireSpear", [this] {
         // 1.45 s and four frames of 1/64 s make 1.5125 s, just past the thrust at 1.5 s, so the
         // trace includes the rings.
         Spear(2.0f, 1, 0.0);
         run({Long(0.0), Long(1.45), Frames(4)});
       }},
      {"SpawnThrownWeapon", [] { fx::SpawnThrownWeapon("sword_n", kAt, kFar); }},
      {"SpawnSpearFan", [] { fx::SpawnSpearFan(kAt, kFar, 2.0f); }},
      {"SpawnWeaponRain", [] { fx::SpawnWeaponRain(kAt, 2.0f); }},
      {"SpawnWeaponStorm", [] { fx::SpawnWeaponStorm(kAt, kFar, 2.0f); }},
      {"SpawnChargedStrike", [] { fx::SpawnChargedStrike(kAt, true, 1.0f, true); }},
      {"SpawnChargedStrikeLight", [] { fx::SpawnChargedStrikeLight(kAt, 0.0f); }},
      {"SpawnChargedStrikeHeavy", [] { fx::SpawnChargedStrikeHeavy(kAt, 1.0f); }},
      {"SpawnColdGatherRow", [] { fx::SpawnColdGatherRow(kAt, true, 1.0f); }},
      {"SpawnElementExplosion", [] { fx::SpawnElementExplosion(kAt, 7, 1.0f, 0.1); }},
      {"SpawnPowerCharge", [] { fx::SpawnPowerCharge(kAt, 1.0f, 1.0f); }},
      {"CCurseRain", [this] {
         // Two frames are needed, as the first one drops nothing.
         new fx::CCurseRain(kAt, 0.2f);
         run({Frames(2)});
       }},
      {"SpawnPetalSwirl", [] { fx::SpawnPetalSwirl(kAt, 0.5f, 3.0f, 2.0f, 0.6, 0.1); }},
      {"SpawnRisingSparks", [] { fx::SpawnRisingSparks(kAt, 0.5f, 3.0f, 0.1); }},
      {"SpawnWhirlwindColumn", [] { fx::SpawnWhirlwindColumn(kAt, 1.0f); }},
      {"SpawnGroundBurstDiamond", [] { fx::SpawnGroundBurstDiamond(kAt, 2, 4.0f, 0.1); }},
      {"SpawnGroundSmash", [] { fx::SpawnGroundSmash(kAt, 2.0f); }},
      {"SpawnCrushCross", [] { fx::SpawnCrushCross(kAt, 6.0f, 0.2); }},
      {"SpawnCrushField", [] { fx::SpawnCrushField(kAt, 6.0f); }},
      {"SpawnCrushFieldLarge", [] { fx::SpawnCrushFieldLarge(kAt, 6.0f); }},
      {"SpawnSmallImpact", [] { fx::SpawnSmallImpact(kAt, 2.0f); }},
      {"SpawnBlueRotateHit", [] { fx::SpawnBlueRotateHit(kAt, 2.0f); }},
      {"SpawnIceBurst", [] { fx::SpawnIceBurst(kAt, 0.6f, 0.9f, 0.5f, 1.0f, 4.0f, 0.1); }},
      {"SpawnIceTower", [] { fx::SpawnIceTower(kAt, 1.0f, 0.0); }},
      {"SpawnThunderGrid", [] { fx::SpawnThunderGrid(kAt, 2, 1.6f, true); }},
      {"SpawnThunderGridLoud", [] { fx::SpawnThunderGridLoud(kAt, 2, 2.0f, false); }},
      {"SpawnThunderBurst centre only", [] {
         fx::SpawnThunderBurst(kAt, 2, 0.5f, false, true, 1.0f, 1.0f, true, 0.3);
       }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "fields", TraceEach(builders)));
}

// The Null device draws no picture but still records its calls, which the tests on render states
// rely on.
INSTANTIATE_TEST_SUITE_P(Null, Fields, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
