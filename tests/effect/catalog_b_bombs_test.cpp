// The item bombs on the stage: the lime bomb's rings, fires and end, its
// fires' glow, splash and meteor, the meteor's trail and landing; the
// sheena bomb's sliding rings, violet fires and seven crush ices, the crush
// ice's single growth, shatter reach and closing sounds; the ids through
// the dispatcher and golden traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/marks.h"
#include "effect/catalog/b/bombs.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/lightning.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;
namespace cat = efEffect::catalog;

// All three coordinates differ and none is zero, so a part placed at the origin instead of
// relative to its caller's position fails the position checks.
const float kAt[3] = {1.0f, 0.5f, -2.0f};

class Bombs : public FxStage {
 protected:
  // Drops the alpha in the top byte, so a colour check does not depend on how far the part has
  // faded.
  static std::uint32_t Rgb(const CBillboard* b) { return b->current.color & 0x00FFFFFFu; }
};

// Both curves take a fraction of life and hold at 0 and 1 outside their ramps. The first is linear
// from 0.2 to 0.5: at 0.35 it gives 0.15 / 0.3 = 0.5. The second is the square root of x / 0.2: at
// 0.05 it gives sqrt(0.25) = 0.5, and from 0.2 on it stays at 1.
TEST_P(Bombs, TheCurvesRampAndRise) {
  const struct {
    double x;
    float ramp, root;
  } cases[] = {{0.0, 0.0f, 0.0f},  {0.05, 0.0f, 0.5f}, {0.1, 0.0f, 0.70710677f}, {0.2, 0.0f, 1.0f},
               {0.35, 0.5f, 1.0f}, {0.5, 1.0f, 1.0f},  {0.9, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(fx::EaseRamp20To50(c.x), c.ramp, 1e-6f) << c.x;
    EXPECT_NEAR(fx::EaseSqrtRamp20(c.x), c.root, 1e-6f) << c.x;
  }
}

// ---- the lime bomb ----

TEST_P(Bombs, TheLimeBombShrinksItsRingLightsItsFiresAndEnds) {
  Restart();
  DispatchEffect(MakeEffectRequest(211, kAt, nullptr, 1.0f));
  const std::vector<fx::CAria*> arias = Effects<fx::CAria>();
  const std::vector<fx::CLimeBomb*> bombs = Effects<fx::CLimeBomb>();
  ASSERT_EQ(arias.size(), 1u);
  ASSERT_EQ(bombs.size(), 1u);
  EXPECT_LT(arias[0]->slot, bombs[0]->slot) << "the aria first";
  EXPECT_FLOAT_EQ(arias[0]->pos[1], kAt[1] + 4.0f);
  // The token tells whether the bomb still exists without touching it. The raw pointer must not be
  // read once the bomb has ended, which happens below at 1.0 s.
  const auto life = bombs[0]->LifeToken();
  ASSERT_EQ(PartsTextured("s_ring0").size(), 1u);
  CBillboard* ring = PartsTextured("s_ring0")[0];
  // The ring starts at 6 times the size S = 17 and closes to S. It lives 3 s, longer than the 1.5
  // s run here, so the raw pointer stays good to the last check.
  EXPECT_FLOAT_EQ(ring->initial.size[0], 102.0f);
  EXPECT_DOUBLE_EQ(ring->life, 3.0);

  // The bomb's moments are fractions of its 3 s life: the rings meet at 0.2 (0.6 s) and the fires
  // start at 0.3 (0.9 s). The frames stop on either side of each moment, at 0.5, 0.75 and 1.0 s.
  run({Long(0.0), Long(0.25), Long(0.25)});  // 0.5 s
  EXPECT_GT(ring->current.size[0], 17.0f) << "still shrinking";
  EXPECT_EQ(Rgb(ring), 0x286408u) << "still green";
  EXPECT_EQ(PartsTextured("s_ring0").size(), 1u);
  run({Long(0.25)});  // 0.75 s: the second ring at 0.6 s
  EXPECT_FLOAT_EQ(ring->current.size[0], 17.0f) << "shrunk to S by 0.6 s";
  EXPECT_EQ(PartsTextured("s_ring0").size(), 2u);
  EXPECT_TRUE(Effects<fx::CLimeBombFire>().empty());
  EXPECT_FALSE(life.expired());
  run({Long(0.25)});  // 1.0 s: the fires at 0.9 s, and the end
  EXPECT_TRUE(life.expired()) << "the bomb ends with its fires";
  // At 1.0 s of 3 the linear ramp gives (1/3 - 0.2) / 0.3 = 4/9. Red goes from 0x28 to 0xC8, 40 +
  // 160 * 4/9 = 111 = 0x6F; blue goes from 0x08 to 0x32, 8 + 42 * 4/9 = 26.7, cut to 26 = 0x1A;
  // green is 0x64 at both ends.
  EXPECT_EQ(Rgb(ring), 0x6F641Au) << "4/9 of the way to orange at 1/3 of its life";
  const std::vector<fx::CLimeBombFire*> fires = Effects<fx::CLimeBombFire>();
  ASSERT_EQ(fires.size(), 33u);
  int central = 0, loud = 0;
  for (const fx::CLimeBombFire* f : fires) {
    if (f->noFlame) {
      ++central;
      EXPECT_DOUBLE_EQ(f->life, 2.4);
      EXPECT_FLOAT_EQ(f->size, 5.1f);
    } else {
      // The other fires get varying lives, so only the range can be checked: from 0.9 s up to, but
      // not including, 2.1 s.
      EXPECT_GE(f->life, 0.9);
      EXPECT_LT(f->life, 2.1);
    }
    loud += f->sound;
  }
  EXPECT_EQ(central, 1);
  // Of the 33 fires only 17 sound: 16 on the outer ring and the one at the centre. The inner 16
  // stay silent.
  EXPECT_EQ(loud, 17) << "the outer ring and the centre";
  EXPECT_EQ(CueCount("ef063"), 1);
  EXPECT_EQ(CueCount("ef064"), 1);
  EXPECT_EQ(CueCount("ef077"), 1);
  run({Long(0.5)});  // 1.5 s
  EXPECT_EQ(Rgb(ring), 0xC86432u) << "orange from 0.5 of its life";
}

TEST_P(Bombs, OneLongFrameRunsBothStepsOfTheBomb) {
  Restart();
  auto* bomb = new fx::CLimeBomb(kAt, 17.0f, 3.0);
  const auto life = bomb->LifeToken();
  // The last frame covers 0.5 to 1.0 s and so crosses both the ring at 0.6 s and the fires at 0.9
  // s. Each step has to be tested on its own in that frame; running one step per frame would leave
  // out the fires or delay the end.
  run({Long(0.0), Long(0.5), Long(0.5)});
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(PartsTextured("s_ring0").size(), 2u);
  EXPECT_EQ(Effects<fx::CLimeBombFire>().size(), 33u);
}

// The flame balls come at 0.05 s, 0.10 s and so on while the fire lives: a life of 0.98 s gives
// 19, the last at 0.95 s, and 0.48 s gives 9. The glow is due at life - 0.5, which is -0.02 s for
// the short fire, so that one never glows. Without a flame there are no balls, but glow, splash
// and meteor still come.
TEST_P(Bombs, AFireSpraysGlowsSplashesAndLaunchesItsMeteor) {
  const struct {
    const char* name;
    double life;
    bool noFlame;
    std::size_t glows;
    std::size_t balls;
  } cases[] = {{"sprays and glows", 0.98, false, 1, 19},
               {"too short to glow", 0.48, false, 0, 9},
               {"no flame", 0.98, true, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* fire = new fx::CLimeBombFire(kAt, 2.0f, c.noFlame, true, c.life);
    const auto life = fire->LifeToken();
    std::size_t balls = 0;
    run({Long(0.0)});
    // Balls are counted frame by frame as they appear, since a count at the end would miss those
    // already gone. The limit of 200 frames, a little over 3 s, stops a fire that never ends from
    // hanging the test.
    for (int i = 0; i < 200 && !life.expired(); ++i) {
      run({Frames(1)});
      balls += NewParts("ball_02").size();
    }
    ASSERT_TRUE(life.expired());
    EXPECT_EQ(PartsTextured("ball_03").size(), c.glows) << "the glow from life - 0.5";
    EXPECT_EQ(balls, c.balls) << "a flame ball each 0.05 s";
    EXPECT_EQ(PartsTextured("ball_05").size(), 4u) << "the splash";
    const std::vector<fx::CLimeBombMeteo*> meteors = Effects<fx::CLimeBombMeteo>();
    ASSERT_EQ(meteors.size(), 1u);
    // The fire without a flame, the central one of a bomb, sends its meteor falling; the others
    // send theirs rising. The meteor's size is 0.7 of the fire's, 0.7 * 2 = 1.4.
    EXPECT_EQ(meteors[0]->drop, c.noFlame ? 1 : 0);
    EXPECT_FLOAT_EQ(meteors[0]->size, 1.4f);
    EXPECT_FLOAT_EQ(meteors[0]->height, 30.0f);
    EXPECT_DOUBLE_EQ(meteors[0]->flight, 1.0);
  }
}

TEST_P(Bombs, ADroppingMeteorTrailsOnlyInItsFallAndExplodes) {
  Restart();
  auto* meteor = new fx::CLimeBombMeteo(kAt, 30.0f, true, true, 1.0f, 1.0);
  CEffectBeam* beam = meteor->beam;
  ASSERT_NE(beam, nullptr);
  // No frame has run yet, so the first trail point, the beam's settings and the launch sound all
  // come from the constructor.
  EXPECT_EQ(beam->PointCount(), 1);
  EXPECT_FLOAT_EQ(beam->points[0][1], kAt[1] + 30.0f) << "the first point at the height";
  EXPECT_EQ(beam->uMin, 0.5f);
  EXPECT_EQ(beam->uMax, 0.75f);
  EXPECT_EQ(beam->depthTest, 0);
  ASSERT_EQ(beam->heads.size(), 1u);
  EXPECT_EQ(Cues(), std::vector<std::string>{"ef933"});
  run({Long(0.0), Long(0.25)});
  EXPECT_EQ(beam->PointCount(), 1) << "no trail point while t < 0.5";
  EXPECT_TRUE(PartsTextured("effect06").empty());
  run({Long(0.25)});  // t = 0.5: a point and a streak each 0.01 s of the frame
  EXPECT_EQ(beam->PointCount(), 2);
  // The fall begins only at half the flight, so the point added at t = 0.5 is still at the full
  // height.
  EXPECT_NEAR(beam->points[1][1], kAt[1] + 30.0f, 1e-4f);
  EXPECT_EQ(PartsTextured("effect06").size(), 25u);
  // The beam gains one point per frame however long the frame is, while the streaks follow time:
  // 0.25 s gave 25, and 0.125 s gives twelve whole steps of 0.01 s, 37 in all.
  run({Long(0.125)});  // one long frame: one point, twelve streaks
  EXPECT_EQ(beam->PointCount(), 3);
  EXPECT_EQ(PartsTextured("effect06").size(), 37u);
  while (meteor->elapsed + 1.0 / 64.0 < 1.0) run({Frames(1)});
  // The loop has stopped one frame short of the 1 s flight, at 0.984375 s. These frame lengths are
  // sums of powers of two, so the clock adds up without rounding and the next frame lands exactly
  // on 1.0.
  EXPECT_TRUE(Effects<fx::CExplosion>().empty());
  run({Frames(1)});
  const std::vector<fx::CExplosion*> blasts = Effects<fx::CExplosion>();
  ASSERT_EQ(blasts.size(), 1u);
  EXPECT_EQ(blasts[0]->palette, 1);
  EXPECT_FLOAT_EQ(blasts[0]->size, 5.0f);
  EXPECT_FLOAT_EQ(blasts[0]->position[1], kAt[1] + 0.1f);
  std::size_t glows = 0;
  // Other parts may use the same picture, so the ground glows are picked out by class and life.
  // The comparison is exact: it matches only a life that comes out as the same double as 1.1 *
  // 0.6.
  for (CBillboard* b : PartsTextured("ball_03")) glows += dynamic_cast<CPrimitive*>(b) && b->life == 1.1 * 0.6 ? 1 : 0;
  EXPECT_EQ(glows, 2u) << "two ground glows";
  EXPECT_TRUE(Effects<fx::CExplode>().empty());
}

// The height follows 30 * sin(pi * t) over the flight: 21.2 at t = 0.25, 30 at 0.5 and back to 0
// at 1.0. Unlike a falling meteor it adds trail points from the start, and it lands with a small
// puff and two stones instead of the big explosion. Without sound it must play no cue, neither at
// launch nor at landing.
TEST_P(Bombs, ARisingMeteorArcsUpAndDownAndBurstsIntoStones) {
  const struct {
    bool sound;
    std::vector<std::string> cues;
  } cases[] = {{true, {"ef933", "ef060", "ef061"}}, {false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    Restart();
    auto* meteor = new fx::CLimeBombMeteo(kAt, 30.0f, false, c.sound, 1.0f, 1.0);
    CEffectBeam* beam = meteor->beam;
    const auto life = meteor->LifeToken();
    run({Long(0.0), Long(0.25)});
    EXPECT_EQ(beam->PointCount(), 2);
    EXPECT_NEAR(beam->points[1][1], kAt[1] + 30.0f * std::sin(3.1415927f / 4.0f), 1e-4f);
    EXPECT_FLOAT_EQ(beam->points[1][0], kAt[0]) << "straight up";
    run({Long(0.25)});
    EXPECT_NEAR(beam->points[2][1], kAt[1] + 30.0f, 1e-4f) << "the top at t = 0.5";
    run({Long(0.5)});
    EXPECT_NEAR(beam->points[3][1], kAt[1], 1e-4f) << "down on the spot";
    const std::vector<fx::CExplode*> puffs = Effects<fx::CExplode>();
    ASSERT_EQ(puffs.size(), 1u);
    EXPECT_FLOAT_EQ(puffs[0]->endRadius, 3.0f);
    EXPECT_DOUBLE_EQ(puffs[0]->duration, 0.5);
    EXPECT_EQ(PartsTextured("stone_01").size(), 2u);
    EXPECT_TRUE(Effects<fx::CExplosion>().empty());
    EXPECT_EQ(Cues(), c.cues);
    // The meteor outlives its landing to let the trail fade: it is still there 0.55 s after
    // landing and gone by 0.65 s.
    run({Long(0.55)});
    EXPECT_FALSE(life.expired()) << "its trail still fades";
    run({Long(0.1)});
    EXPECT_TRUE(life.expired());
  }
}

TEST_P(Bombs, AMeteorWhoseBeamEndedGoesOnWithoutIt) {
  Restart();
  auto* meteor = new fx::CLimeBombMeteo(kAt, 30.0f, false, false, 1.0f, 1.0);
  const auto life = meteor->LifeToken();
  // The meteor must notice that its beam is gone: its pointer has to read null after the next
  // frame, or it would add trail points to a deleted object. The flight and the landing do not
  // depend on the beam.
  delete meteor->beam;  // the engine ended it
  run({Long(0.0), Long(0.25)});
  EXPECT_EQ(meteor->beam, nullptr);
  run({Long(0.8), Long(0.6)});
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(Effects<fx::CExplode>().size(), 1u) << "it still lands";
}

// ---- the sheena bomb ----

TEST_P(Bombs, TheSheenaBombSlidesItsRingsInAndRaisesSevenCrystals) {
  Restart();
  DispatchEffect(MakeEffectRequest(212, kAt, nullptr, 1.0f));
  ASSERT_EQ(Effects<fx::CAria>().size(), 1u);
  ASSERT_EQ(Effects<fx::CSheenaBomb>().size(), 1u);
  const std::vector<CBillboard*> rings = PartsTextured("s_ring0");
  ASSERT_EQ(rings.size(), 3u);
  // The rings start 6 * 17 = 102 from the centre. Just one of the three lies straight along
  // negative x, so exactly one match is expected.
  EXPECT_EQ(std::count_if(rings.begin(), rings.end(),
                          [](const CBillboard* r) { return std::fabs(r->initial.position[0] - (kAt[0] - 102.0f)) < 1e-3f; }),
            1)
      << "one from angle pi, 6 S out";
  run({Long(0.0), Long(0.25), Long(0.25), Long(0.25)});  // 0.75 s
  for (const CBillboard* r : PartsTextured("s_ring0")) {
    EXPECT_FLOAT_EQ(r->current.size[0], 17.0f) << "keeping its size";
  }
  // This uses the list taken before the first frame, so it holds the three sliding rings and not
  // the flash ring added at 0.6 s.
  for (const CBillboard* r : rings) {
    EXPECT_NEAR(r->current.position[0], kAt[0], 1e-4f) << "met at the centre by 0.6 s";
    EXPECT_NEAR(r->current.position[2], kAt[2], 1e-4f);
  }
  EXPECT_EQ(PartsTextured("s_ring0").size(), 4u) << "the flash ring at 0.6 s";
  run({Long(0.25)});  // 1.0 s
  EXPECT_TRUE(Effects<fx::CSheenaBomb>().empty());
  const std::vector<fx::CSheenaBombFire*> fires = Effects<fx::CSheenaBombFire>();
  ASSERT_EQ(fires.size(), 32u);
  for (const fx::CSheenaBombFire* f : fires) {
    // Its place on the ring tells its index: odd ones the deeper violet.
    const double a = std::atan2(f->position[2] - kAt[2], f->position[0] - kAt[0]);
    // The ring has 16 places, pi/8 apart. atan2 gives steps from -8 to 8, and adding 16 before the
    // remainder makes the index 0 to 15: an angle of -pi/8 is step -1 and becomes 15. Only odd or
    // even matters for the colour.
    const int i = (static_cast<int>(std::lround(a / (3.141592653589793 / 8.0))) + 16) % 16;
    EXPECT_EQ(f->colour, i % 2 ? 0xC83232C8u : 0xC85032C8u) << i;
  }
  std::vector<fx::CCrushIce*> ices = Effects<fx::CCrushIce>();
  ASSERT_EQ(ices.size(), 7u);
  // Life is 3 s less the start delay, so sorting by falling life puts the crystals in the order
  // they rise. The central one, with the longest delay, comes last at index 6.
  std::sort(ices.begin(), ices.end(), [](const fx::CCrushIce* a, const fx::CCrushIce* b) { return a->life > b->life; });
  const double delays[7] = {0.9, 1.08, 1.26, 1.44, 1.62, 1.86, 2.46};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    // A waiting crystal keeps its delay as a negative clock that counts up to 0. Delay and life
    // add up to 3 s for each of them, for example 0.9 + 2.1, so they all end together although
    // they start apart.
    EXPECT_NEAR(-ices[i]->elapsed, delays[i], 1e-9) << "its start delay";
    EXPECT_NEAR(ices[i]->life, 3.0 - delays[i], 1e-9) << "it ends 3 s after it was made";
    // The sizes are fractions of S = 17: 0.4 * 17 = 6.8 for the six outer crystals and 0.6 * 17 =
    // 10.2 for the central one, which is also the only one that closes with sounds.
    EXPECT_FLOAT_EQ(ices[i]->size, i == 6 ? 10.2f : 6.8f);
    EXPECT_EQ(ices[i]->closing, i == 6 ? 1 : 0);
    const float n = std::hypot(ices[i]->direction[0], ices[i]->direction[1], ices[i]->direction[2]);
    EXPECT_NEAR(n, 1.0f, 1e-6f);
  }
  EXPECT_EQ(std::vector<float>(ices[6]->start, ices[6]->start + 3), std::vector<float>(kAt, kAt + 3))
      << "the marker angle takes no offset";
  EXPECT_FLOAT_EQ(ices[6]->direction[1], 1.0f);
  EXPECT_NEAR(ices[4]->start[0], kAt[0] - 8.5f, 1e-5f) << "angle 0: half S back along x";

  // The crystals rise one after another: the first at 1.8 s on the bomb's clock.
  while (ices[0]->elapsed < 0.0) run({Frames(1)});
  // The frame that brings the clock to 0 does not grow the crystal yet; the one after it does.
  // Only the difference is checked, so models already on the stage do no harm.
  const std::size_t models = Effects<CEffectModel>().size();
  run({Frames(1)});
  EXPECT_EQ(Effects<CEffectModel>().size(), models + 1);
  // All of them end by 3.9 s (a frame or two later for the snap of a start
  // delay to 0), the central one with its sounds.
  ClearCues();
  int frames = 0;
  while (!Effects<fx::CCrushIce>().empty() && frames < 400) {
    run({Frames(1)});
    ++frames;
  }
  // From 1.0 s to 3.9 s is 2.9 * 64 = 185 whole frames, and 8 more are allowed. The limit of 400
  // in the loop only keeps a crystal that never ends from hanging the test.
  EXPECT_LE(frames, static_cast<int>((3.9 - 1.0) * 64.0) + 8);
  EXPECT_EQ(CueCount("ef806"), 1);
  EXPECT_EQ(CueCount("ef803"), 1);
}

TEST_P(Bombs, SheenaFiresOnlySpray) {
  Restart();
  auto* fire = new fx::CSheenaBombFire(kAt, 1.7f, 0xC83232C8u, 0.98);
  const auto life = fire->LifeToken();
  std::size_t balls = 0;
  run({Long(0.0)});
  for (int i = 0; i < 100 && !life.expired(); ++i) {
    run({Frames(1)});
    for (const CBillboard* b : NewParts("ball_02")) {
      EXPECT_EQ(b->initial.color, 0xC83232C8u);
      ++balls;
    }
  }
  EXPECT_TRUE(life.expired());
  // The same timing as the lime fire: a life of 0.98 s gives balls from 0.05 to 0.95 s, 19 in all.
  EXPECT_EQ(balls, 19u) << "one each 0.05 s";
  // A lime fire of this life would have left a glow, a splash and a meteor by its end, so these
  // are checked only after the fire has gone.
  EXPECT_TRUE(PartsTextured("ball_03").empty());
  EXPECT_TRUE(PartsTextured("ball_05").empty());
  EXPECT_TRUE(Effects<fx::CLimeBombMeteo>().empty());
}

TEST_P(Bombs, ACrushIceGrowsOnceHoweverLongItsFrame) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  // The growth comes at 0.01 s, which both frame lengths pass in one step. The long frame must not
  // repeat it, and the second frame must add nothing.
  for (const double frame : {1.0 / 64.0, 0.5}) {
    SCOPED_TRACE(frame);
    Restart();
    auto* ice = new fx::CCrushIce(kAt, up, 2.0f, false, 3.0);
    run({Long(0.0), Long(frame)});
    EXPECT_EQ(ice->stage, 1);
    ASSERT_EQ(Effects<CEffectModel>().size(), 1u) << "the crystal";
    // A three- or four-sided double pyramid, opaque at one tip and clear at
    // the other.
    const C3DModel& mesh = Effects<CEffectModel>()[0]->model;
    // The number of sides varies from crystal to crystal, so either is accepted and the vertex
    // checks below use the count found.
    EXPECT_TRUE(mesh.segments == 3u || mesh.segments == 4u) << mesh.segments;
    ASSERT_EQ(mesh.rings, 2u);
    ASSERT_NE(mesh.buffers, nullptr);
    const std::uint32_t ringAlphas[3] = {255u, 8u, 0u};
    for (std::uint32_t r = 0; r <= 2; ++r) {
      for (std::uint32_t k = 0; k <= mesh.segments; ++k) {
        // Two rings make three rows of vertices, each with one more than the number of sides
        // because the first corner is repeated to close the row. With four sides the middle row
        // starts at index 5. The alpha is the top byte.
        EXPECT_EQ(mesh.buffers->vertices[r * (mesh.segments + 1) + k].diffuse >> 24, ringAlphas[r]) << r;
      }
    }
    EXPECT_EQ(PartsTextured("wind_00").size(), 4u) << "2 x 2 winds";
    EXPECT_EQ(PartsTextured("ball_02").size(), 6u) << "2 x 3 balls";
    EXPECT_EQ(PartsTextured("cross_01").size(), 2u) << "2 cross flashes";
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef376", "ef051"}));
    run({Long(frame)});
    EXPECT_EQ(Effects<CEffectModel>().size(), 1u);
    EXPECT_EQ(PartsTextured("ball_02").size(), 6u);
  }
}

TEST_P(Bombs, TheCrystalShattersAsFarAsItsSizeSays) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  // The reach is 5 times the size with the fraction cut off: 6.8 gives 34, 10.2 gives 51, and 0.1
  // gives 0.5, so 0. A negative size gives 0 as well. So must NaN, which has to be caught before
  // the conversion, since turning NaN into an int is undefined in C++.
  const struct {
    float size;
    int reach;
  } cases[] = {{6.8f, 34}, {10.2f, 51}, {0.1f, 0}, {-1.0f, 0}, {NAN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Restart();
    new fx::CCrushIce(kAt, up, c.size, false, 3.0);
    run({Long(0.0), Long(0.02)});
    const std::vector<CEffectModel*> crystals = Effects<CEffectModel>();
    ASSERT_EQ(crystals.size(), 1u);
    EXPECT_EQ(crystals[0]->expiryValue, c.reach);
    EXPECT_NE(crystals[0]->onExpiry, nullptr);
    EXPECT_EQ(std::vector<float>(crystals[0]->axis, crystals[0]->axis + 3), std::vector<float>(up, up + 3));
  }
}

TEST_P(Bombs, OnlyTheClosingIceSoundsWhenItEnds) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  // The size decides how many closing sounds play: all four at 10.2, no ef803 at 0.7, and no ef806
  // either at 0.5. A crystal that is not closing ends in silence whatever its size.
  const struct {
    float size;
    bool closing;
    std::vector<std::string> cues;
  } cases[] = {{10.2f, true, {"ef095", "ef376", "ef806", "ef803"}},
               {0.7f, true, {"ef095", "ef376", "ef806"}},
               {0.5f, true, {"ef095", "ef376"}},
               {6.8f, false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Restart();
    auto* ice = new fx::CCrushIce(kAt, up, c.size, c.closing, 1.0);
    const auto life = ice->LifeToken();
    run({Long(0.0), Long(0.5)});
    // Growing plays ef376 too, so the cues up to 0.5 s are cleared first. Otherwise the sound of
    // the growth would be counted as one of the end.
    ClearCues();
    run({Long(0.4)});
    EXPECT_FALSE(life.expired());
    run({Long(0.2)});
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(Cues(), c.cues);
  }
}

// A frame that ends exactly on a one-shot's moment, then one whose start
// (elapsed − dt) rounds back below it: the one-shot still runs once.
TEST_P(Bombs, AOneShotRunsOnceWhenTheNextFrameStartsBackBelowItsMoment) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  // The lives are chosen so that each moment falls exactly on the end of the first frame: 0.2 *
  // 2.5 = 0.5 s for a bomb's flash ring, 1.0 - 0.5 for the fire's glow. The second frame ends at
  // 0.7 s, before the bomb's fires at 0.3 * 2.5 = 0.75 s. The ring counts subtract the rings
  // present from the start, one for the lime bomb and three for the sheena bomb.
  const struct {
    const char* name;
    double moment, next;
    std::function<void()> make;
    std::function<std::size_t()> count;
  } cases[] = {
      {"the bomb's flash ring", 0.5, 0.2, [] { new fx::CLimeBomb(kAt, 17.0f, 2.5); },
       [] { return PartsTextured("s_ring0").size() - 1; }},
      {"the sheena bomb's flash ring", 0.5, 0.2, [] { new fx::CSheenaBomb(kAt, 17.0f, 2.5); },
       [] { return PartsTextured("s_ring0").size() - 3; }},
      {"a fire's glow", 0.5, 0.2, [] { new fx::CLimeBombFire(kAt, 1.0f, true, false, 1.0); },
       [] { return PartsTextured("ball_03").size(); }},
      {"a meteor's landing", 0.5, 0.2, [] { new fx::CLimeBombMeteo(kAt, 30.0f, false, false, 1.0f, 0.5); },
       [] { return Effects<fx::CExplode>().size(); }},
      {"a crush ice's sounds", 0.01, 0.02, [up] { new fx::CCrushIce(kAt, up, 1.0f, false, 3.0); },
       [] { return static_cast<std::size_t>(CueCount("ef051")); }},
      {"the pan's impact", 0.5, 0.2, [] { new fx::CMorningShot(kAt, 3.0f); },
       [] { return static_cast<std::size_t>(CueCount("ef909")); }},
      {"the lightning charm's strike", 0.5, 0.2, [] { new fx::CHakutoGourai(kAt, kAt, 0.0f, 0.5, 0.5, 1.0f); },
       [] { return static_cast<std::size_t>(CueCount("ef104")); }},
      {"the burst charm's arrival", 0.5, 0.2, [] { new fx::CHakutoHold(kAt, kAt, 0.0f, 0.5, 1.0, 1.0f); },
       [] { return static_cast<std::size_t>(CueCount("ef075")); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks that the numbers really show the rounding: in doubles 0.5 + 0.2 - 0.2 gives
    // 0.49999999999999994. With a pair that came back exactly, the test would pass without trying
    // the case.
    ASSERT_LT((c.moment + c.next) - c.next, c.moment) << "the second frame starts below the moment";
    Restart();
    c.make();
    run({Long(0.0), Long(c.moment)});
    EXPECT_EQ(c.count(), 1u);
    run({Long(c.next)});
    EXPECT_EQ(c.count(), 1u) << "not again";
  }
}

TEST_P(Bombs, TheIdsAnswerOnTheBuiltCatalogue) {
  for (const char* name : {"CLimeBomb", "CSheenaBomb"}) {
    cat::Builder builder;
    // An ASSERT, because the builder is only filled in when the name is found and is used on the
    // next line.
    ASSERT_TRUE(cat::FindBuilder(name, &builder)) << name;
    EXPECT_TRUE(cat::BuiltAnswers(builder)) << name;
  }
}

TEST_P(Bombs, GoldenTraces) {
  // Runs an id for 320 frames of 1/64 s, which is 5 s. The inner function is called after this one
  // has returned, so it holds the id by value.
  auto over5s = [this](int id) {
    return [this, id] {
      DispatchEffect(MakeEffectRequest(id, kAt, nullptr, 1.0f));
      run({Frames(320)});
    };
  };
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const std::vector<NamedBuilder> builders = {
      {"id 211 over 5 s", over5s(211)},
      {"id 212 over 5 s", over5s(212)},
      {"SpawnFlameBall", [] { fx::SpawnFlameBall(kAt, 0xC8C85032u, 0.7, 1.7f, 0.0); }},
      {"SpawnFlameStreak", [] { fx::SpawnFlameStreak(kAt, 1.8f, 0.5); }},
      {"SpawnSplashDrops", [] { fx::SpawnSplashDrops("ball_05", kAt, 1.0f, 15.0f, 0.3f, 0xC8C85032u, 5, 4, 1, 0.0); }},
      {"CLimeBombFire", [this] {
         new fx::CLimeBombFire(kAt, 1.7f, false, true, 0.6);
         // The frames end at 0.2 and 0.7 s, so the trace takes in the glow due at 0.1 s and the
         // end of the fire at 0.6 s.
         run({Long(0.0), Long(0.2), Long(0.5)});
       }},
      {"CLimeBombMeteo", [this] {
         new fx::CLimeBombMeteo(kAt, 30.0f, false, true, 1.19f, 1.0);
         // The second frame ends at 1.05 s, just past the 1 s flight, so the landing is in the
         // trace.
         run({Long(0.0), Long(0.6), Long(0.45)});
       }},
      {"CCrushIce", [this, up] {
         new fx::CCrushIce(kAt, up, 6.8f, true, 0.5);
         // The first 0.02 s takes in the growth at 0.01 s, and the next 0.5 s passes the end of
         // the life, with the closing sounds.
         run({Long(0.0), Long(0.02), Long(0.5)});
       }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "bombs", TraceEach(builders)));
}

// The null device is enough here, since these tests read parts, effects and cues and not pixels.
INSTANTIATE_TEST_SUITE_P(Null, Bombs, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
