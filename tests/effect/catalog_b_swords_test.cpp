// The weapon and character skills of the second catalogue on the stage: the
// fire storm's spiral, smoke and bursts by scale, the flame pillar's cones,
// the slash impacts' line across the view and the spiral slash; golden
// traces of every builder and the ids on the built catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/tracks.h"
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

// Three different non-zero coordinates, so a swapped axis or a forgotten offset shows up in the
// position checks.
const float kAt[3] = {1.0f, 0.5f, -2.0f};
// A power of two, so adding frames up is exact in a double: 32 frames make exactly 0.5 s and 64
// make exactly 1 s.
constexpr double kFrame = 1.0 / 64.0;

// Stage fixture for the tests below. They build an effect, step it with run() and then look at the
// live parts, models and cues. Some of them change the shared effect scene, so the fixture keeps a
// copy of it and puts it back after each test.
class Swords : public FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    // Taken after the base set-up, so the copy holds the scene as the stage prepared it.
    saved_ = CEffectScene::Get();
  }
  void TearDown() override {
    // Restored before the base tear-down, so a view or yaw set by one test does not reach the
    // next.
    CEffectScene::Get() = saved_;
    FxStage::TearDown();
  }
  // Sets the view direction alone. The yaw, pitch and right vector keep their values, so a test
  // that depends on those must set them itself.
  static void Look(float x, float y, float z) {
    CEffectScene& scene = CEffectScene::Get();
    scene.viewDir[0] = x, scene.viewDir[1] = y, scene.viewDir[2] = z;
  }
  static int CueCount(const std::string& name) {
    return static_cast<int>(std::count(Cues().begin(), Cues().end(), name));
  }
  // Parts that are still waiting, with a negative elapsed time, are counted too. The slash tests
  // rely on this to see delayed impacts at once.
  static int Count(const char* texture) { return static_cast<int>(PartsTextured(texture).size()); }
  // Looks for the text anywhere within a logged line, so callers can pass just the start of a
  // message.
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  CEffectScene saved_;
};

// ---- the fire storm ----

TEST_P(Swords, TheFireStormsSpiralSmokeAndBurstsByScale) {
  struct case_t {
    const char* name;
    float scale;
    int sets, bursts;
    // For scale 1 this is 36 sets * 0.02 / 5 + 0.4 = 0.544 s, which is 34.8 frames, so the storm
    // ends in frame 35. Scale 2 gives 0.688 s and frame 45. With no sets just the 0.4 s remain,
    // which ends in frame 26. A scale that is not a number must behave like scale 0.
    double end;  // the first 1/64 s frame at or past it ends the storm
  } cases[] = {{"scale 1", 1.0f, 36, 5, 0.544},
               {"scale 2", 2.0f, 72, 6, 72 * 0.02 / 5 + 0.4},
               {"scale 0", 0.0f, 0, 4, 0.4},
               {"not a number", std::numeric_limits<float>::quiet_NaN(), 0, 4, 0.4}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    ClearCues();
    auto* storm = new fx::CFireStorm(kAt, false, c.scale);
    // The storm goes away by itself when it ends. The token tells when that has happened, and the
    // raw pointer must not be read afterwards.
    const auto life = storm->LifeToken();
    int frames = 0, sets = 0, winds = 0, smokes = 0;
    std::size_t discs = 0;
    run({Long(0.0)});  // the first update starts it
    // The cap turns a storm that never ends into a failed check instead of an endless loop.
    while (!life.expired() && frames < 200) {
      run({Frames(1)});
      ++frames;
      // Read only while the storm lives, so the last value seen before its end is the one compared
      // below.
      if (!life.expired()) sets = storm->spirals;
      // Keeps the peak, because swirls may finish before the storm does. At scale 1 the peak
      // equals the full total of 3 * 36 = 108, so none may have gone before the last is made.
      winds = std::max(winds, Count("wind_00"));
      // Sampled at 3/64 = 0.047 s, after the steps at 0.02 and 0.04 s and before the one at 0.06
      // s.
      if (frames == 3) smokes = Count("smoke_00"), discs = Effects<CEffectModel>().size();
    }
    EXPECT_TRUE(life.expired());
    // The small slack keeps a quotient that rounding has pushed just above a whole number from
    // being raised to the next frame.
    EXPECT_EQ(frames, static_cast<int>(std::ceil(c.end / kFrame - 1e-9))) << "ended at the first frame past the end";
    EXPECT_EQ(sets, c.sets);
    if (c.scale == 1.0f) {
      EXPECT_EQ(winds, 108) << "three swirls a set, all out at once";
    }
    EXPECT_EQ(Count("ball_05"), c.bursts);
    EXPECT_EQ(Count("ball_02"), 8 * c.bursts) << "eight sparks a burst";
    EXPECT_EQ(smokes, 3 * 2) << "three puffs for each 0.02 s step (two by 3/64 s)";
    EXPECT_EQ(discs, 3u) << "three discs";
    EXPECT_EQ(Cues().size(), 6u);
  }
}

TEST_P(Swords, OneLongFrameMakesNoMoreThanSixBurstsAndTheColdFlagTurnsItBlue) {
  // Scales 0, 1 and 2 give four, five and six bursts in the test above, so scale 4 would go past
  // six if the number were not capped.
  new fx::CFireStorm(kAt, true, 4.0f);
  run({Long(0.0), Long(0.75)});
  EXPECT_EQ(Count("ball_05"), 6);
  std::vector<CBillboard*> flames = PartsTextured("ball_05");
  for (CBillboard* b : flames) EXPECT_EQ(b->initial.color, 0x646464C8u);
  for (CBillboard* b : PartsTextured("smoke_00")) EXPECT_EQ(b->initial.color, 0x645FBEFFu);
  std::vector<std::uint32_t> swirls;
  // The alpha is masked off, so just the tint is compared. Each swirl must have one of the three
  // blue tints.
  for (CBillboard* b : PartsTextured("wind_00")) swirls.push_back(b->initial.color & 0x00FFFFFFu);
  ASSERT_FALSE(swirls.empty());
  for (std::uint32_t rgb : swirls) EXPECT_TRUE(rgb == 0x6464C8u || rgb == 0x5FBEFFu || rgb == 0x3232C8u) << rgb;
}

TEST_P(Swords, FireBurstSparksTakeAlphasFrom140To254AndFlyUp) {
  std::vector<std::uint32_t> alphas;
  // Forty bursts of eight sparks give 320 samples, enough for a random alpha or life outside its
  // range to be likely to show.
  for (int i = 0; i < 40; ++i) fx::SpawnFireBurst(kAt, false, 1.0f, 18.0f, 1.0);
  for (CBillboard* b : PartsTextured("ball_02")) {
    // The colour is packed with alpha in the top byte, followed by red, green and blue.
    alphas.push_back(b->initial.color >> 24);
    EXPECT_EQ(b->initial.color & 0x00FFFFFFu, 0xC86432u);
    EXPECT_GE(b->life, 0.8);
    EXPECT_LE(b->life, 1.2);
  }
  ASSERT_EQ(alphas.size(), 320u);
  EXPECT_GE(*std::min_element(alphas.begin(), alphas.end()), 140u);
  EXPECT_LE(*std::max_element(alphas.begin(), alphas.end()), 254u);
  // The check comes 0.05 s into the flight, while the sparks are still above their starting
  // height.
  run({Long(0.0), Long(0.05)});
  for (CBillboard* b : PartsTextured("ball_02")) EXPECT_GT(b->current.position[1], kAt[1]) << "thrown upward first";
}

TEST_P(Swords, TheScaledStormTakesASeventhOfTheRequestScale) {
  // 7 / 7 = 1, so the storm must match one built directly at scale 1, including its 36 spiral
  // sets.
  EffectRequest r = MakeEffectRequest(210, kAt, nullptr, 7.0f);
  fx::CFireStorm* storm = fx::SpawnFireStormScaled(r);
  EXPECT_FLOAT_EQ(storm->scale, 1.0f);
  EXPECT_EQ(storm->spiralTotal, 36);
  EXPECT_EQ(storm->cold, 0);
  EXPECT_EQ(std::vector<float>(storm->position, storm->position + 3), std::vector<float>(kAt, kAt + 3));
}

// ---- the flame pillar ----

TEST_P(Swords, TheFlamePillarOpensSixConesAndEndsWithTheSixth) {
  auto* pillar = new fx::CSwordSkill04(kAt, 2.0f);
  const auto life = pillar->LifeToken();
  // Looked up before any update, so the beam and the three balls have to come from the constructor
  // itself.
  std::vector<CBillboard*> beam = PartsTextured("beam_02");
  ASSERT_EQ(beam.size(), 1u);
  EXPECT_EQ(beam[0]->channels[CHANNEL_SIZE].user, fx::EaseSlashRiseHoldFall);
  EXPECT_EQ(beam[0]->channels[CHANNEL_UV].fn, fx::DriftValue4);
  EXPECT_EQ(Count("ball_02"), 3);
  int frames = 0;
  run({Long(0.0)});
  std::vector<int> coneFrames;
  std::size_t cones = 0;
  while (!life.expired() && frames < 100) {
    run({Frames(1)});
    ++frames;
    // The variable holds the highest number of live models so far, and a frame is listed only when
    // that number is beaten. A cone that merely replaces a finished one would not be listed.
    if (Effects<CEffectModel>().size() > cones) coneFrames.push_back(frames), cones = Effects<CEffectModel>().size();
  }
  // 0.1 s steps in 1/64 s frames: 7, 13, 20, 26, 32, 39 (the last ends it
  // with its cone made).
  EXPECT_EQ(coneFrames, (std::vector<int>{7, 13, 20, 26, 32}));
  // 0.6 s is 38.4 frames, so the pillar ends in frame 39. The mark at 0.5 s falls exactly on frame
  // 32, which shows that a step is due as soon as its time is reached.
  EXPECT_EQ(frames, 39);
  EXPECT_EQ(CueCount("ef909"), 1);
}

TEST_P(Swords, ALongFrameMakesTheRemainingConesAndNoSmoke) {
  auto* pillar = new fx::CSwordSkill04(kAt, 2.0f);
  const auto life = pillar->LifeToken();
  // 0.305 s passes the cone marks at 0.1, 0.2 and 0.3 s in one update. The extra 0.005 s keeps the
  // result clear of rounding at the last mark.
  run({Long(0.0), Long(0.305)});
  EXPECT_EQ(pillar->cones, 3);
  const int smokes = Count("smoke_00");
  EXPECT_EQ(smokes, 30);
  // Brings the total to 0.655 s, past the sixth mark at 0.6 s, so this update is the one that ends
  // the pillar.
  run({Long(0.35)});
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(Count("smoke_00"), smokes) << "the update that ends makes no smoke";
}

// ---- slashes ----

TEST_P(Swords, SlashImpactsLieAcrossTheViewAndTurnWithIt) {
  const float phi = 0.7f, size = 2.0f;
  // Angle of the impacts' line within the view plane, a fixed amount less than the angle passed
  // in. For 0.7 it is about -0.557 rad.
  const float a = phi - 1.2566371f;
  struct case_t {
    const char* name;
    std::array<float, 3> view;
    // Expected unit direction of the line, at right angles to the view. Going from +z to +x moves
    // the sine part from x to -z, while looking along -z flips the sign of the vertical part.
    std::array<float, 3> d;
  } cases[] = {{"along +z", {0.0f, 0.0f, 1.0f}, {std::sin(a), std::cos(a), 0.0f}},
               {"along -z", {0.0f, 0.0f, -1.0f}, {std::sin(a), -std::cos(a), 0.0f}},
               {"along +x", {1.0f, 0.0f, 0.0f}, {0.0f, std::cos(a), -std::sin(a)}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    Look(c.view[0], c.view[1], c.view[2]);
    // The return value is the gap between neighbouring impacts, the same 0.025 s that separates
    // the delays below.
    EXPECT_EQ(fx::SpawnSlashImpacts(kAt, 0x8CC85032u, size, phi, 0xC8C85032u), 0.025);
    std::vector<CBillboard*> cores = PartsTextured("ball_03");
    ASSERT_EQ(cores.size(), 3u);
    // Offsets along the line. With size 2 the impacts sit at -1.2, 0 and 1.2 from the centre, so
    // the middle one is exactly at kAt.
    const float k[3] = {-0.6f * size, 0.0f, 0.6f * size};
    const double delay[3] = {0.0, 0.025, 0.05};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(cores[i]->initial.position[j], kAt[j] + c.d[j] * k[i], 1e-5) << i << j;
      // A negative elapsed time is a wait: the part starts once the time has counted up to zero.
      EXPECT_DOUBLE_EQ(cores[i]->elapsed, -delay[i]);
      EXPECT_EQ(cores[i]->initial.color, 0x8CC85032u);
    }
    EXPECT_EQ(Count("hit2"), 6) << "two streaks an impact";
  }
}

TEST_P(Swords, TheSpiralSlashWrapsTheImpactsInSmokeSparksAndStreaks) {
  Look(0.0f, 0.0f, 1.0f);
  fx::SpawnSpiralSlash(kAt, 1.5f, 0.3f);
  std::vector<CBillboard*> smoke = PartsTextured("smoke_00");
  ASSERT_EQ(smoke.size(), 160u);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 4; ++j) {
      // The puffs come in 40 steps of four, and the lookup relies on PartsTextured returning them
      // in the order they were made.
      CBillboard* b = smoke[4 * i + j];
      // The waits run from 0.1 s for the first step to 0.5875 s for the last. The division is
      // deliberately in float: done in double, it would differ by more than this near-exact
      // comparison allows.
      EXPECT_DOUBLE_EQ(b->elapsed, -(0.5 * (i / 40.0f) + 0.1)) << i;
      EXPECT_EQ(b->initial.color, 0xC8C85032u);
    }
  EXPECT_EQ(Count("ball_03"), 3 + 8) << "three impacts and eight ball sparks";
  for (const char* cue : {"sb020", "sb023", "ef063", "ef064"}) EXPECT_EQ(CueCount(cue), 1) << cue;
}

// ---- the critical slash ----

TEST_P(Swords, TheCriticalHitSlashesTwiceOneAnUpdateAndEnds) {
  struct case_t {
    const char* name;
    std::vector<double> frames;
    // The first mark lies between 0.005 s and one frame, the second between nine and ten frames.
    // An update makes at most one slash, so a frame that passes both marks leaves the second slash
    // to the next update.
    std::vector<int> slashesAfter;  // after each frame; the last frame ends it
  } cases[] = {{"1/64 s frames", std::vector<double>(10, kFrame), {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
               {"a first frame past both marks", {0.2, kFrame}, {1, 2}},
               {"a frame to 0.005, then one past both", {0.005, 0.2, kFrame}, {0, 1, 2}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* hit = new fx::CCriticalHit(kAt, 0x78C83232u, 0xA0C83232u, 1.0f);
    const auto life = hit->LifeToken();
    EXPECT_EQ(Effects<fx::CConcentrate>().size(), 1u);
    run({Long(0.0)});
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      // The hit must still be alive before each listed frame and gone after the last, which pins
      // its end to exactly one frame.
      ASSERT_FALSE(life.expired()) << "frame " << i;
      run({Long(c.frames[i])});
      // Each slash makes one circle_01 ring, so the number of rings stands for the number of
      // slashes.
      const int made = static_cast<int>(PartsTextured("circle_01").size());
      EXPECT_EQ(made, c.slashesAfter[i]) << "frame " << i;
    }
    EXPECT_TRUE(life.expired());
  }
}

TEST_P(Swords, EachCriticalSlashMakesItsStreakRingFlashesAndSpray) {
  new fx::CCriticalHit(kAt, 0x78C83232u, 0xA0C83232u, 2.0f);
  // 0.02 s is past the first slash and well before the second, so the parts below belong to a
  // single slash.
  run({Long(0.0), Long(0.02)});
  std::vector<CBillboard*> recite = PartsTextured("recite_0"), rings = PartsTextured("circle_01");
  ASSERT_EQ(recite.size(), 4u) << "the streak and three flashes";
  ASSERT_EQ(rings.size(), 1u);
  // The streak is expected first among the recite_0 parts, with the flashes after it. The cast is
  // needed because orient belongs to the more specific CPrimitive.
  auto* streak = dynamic_cast<CPrimitive*>(recite[0]);
  ASSERT_NE(streak, nullptr);
  EXPECT_EQ(std::vector<float>(streak->initial.uv, streak->initial.uv + 4),
            (std::vector<float>{0.6f, 0.1f, 0.9f, 0.4f}));
  EXPECT_EQ(streak->orient, 1);
  // The size is random, so the ring is checked against the streak of the same slash and not
  // against a fixed number.
  EXPECT_FLOAT_EQ(rings[0]->channels[CHANNEL_SIZE].a[0], 0.87f * streak->channels[CHANNEL_SIZE].a[0]);
  const float S = streak->channels[CHANNEL_SIZE].a[0];
  // 45 times the hit's size, give or take a tenth: for size 2 that is 81 up to, but not including,
  // 99.
  EXPECT_GE(S, 2.0f * 45.0f * 0.9f);
  EXPECT_LT(S, 2.0f * 45.0f * 1.1f);
  const struct {
    std::uint32_t colour;
    double life;
    float end;
  } flashes[] = {{0xA0C83232u, 0.4, 15.0f}, {0xA0C83232u, 0.28, 24.0f}, {0x3CFFFFFFu, 0.4, 24.0f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recite[1 + i]->initial.color, flashes[i].colour) << i;
    EXPECT_EQ(recite[1 + i]->life, flashes[i].life) << i;
    EXPECT_FLOAT_EQ(recite[1 + i]->channels[CHANNEL_SIZE].a[0], flashes[i].end) << i;
  }
  std::vector<CBillboard*> sparks;
  for (CBillboard* b : PartsTextured("ball_03"))
    if ((b->initial.color & 0x00FFFFFFu) == 0xC86432u) sparks.push_back(b);
  ASSERT_EQ(sparks.size(), 24u);
  for (CBillboard* b : sparks) {
    EXPECT_GE(b->initial.color >> 24, 128u);
    EXPECT_LE(b->initial.color >> 24, 254u);
  }
}

TEST_P(Swords, TheCriticalSlashTurnsWithTheCameraYaw) {
  CEffectScene& scene = CEffectScene::Get();
  auto axisAt = [&](float yaw) {
    ClearEffects();
    scene.yaw = yaw, scene.pitch = 0.0f;
    // The right vector is set to agree with the yaw, as a real camera would have it: (1, 0, 0) at
    // yaw 0 and (0, 0, -1) after a quarter turn.
    scene.right[0] = std::cos(yaw), scene.right[1] = 0.0f, scene.right[2] = -std::sin(yaw);
    // Both calls start from the same seed, so their random draws are equal and the two axes can
    // differ through the camera alone.
    seed(1u, 2u, 3u, 4u);
    new fx::CCriticalHit(kAt, 0x78C83232u, 0xA0C83232u, 1.0f);
    run({Long(0.0), Long(0.02)});
    auto* streak = dynamic_cast<CPrimitive*>(PartsTextured("recite_0").at(0));
    return std::array<float, 3>{streak->axis[0], streak->axis[1], streak->axis[2]};
  };
  // The initialisers run from left to right, but the order does not matter because each call
  // clears the effects and seeds again.
  const std::array<float, 3> a = axisAt(0.0f), b = axisAt(1.5707964f);
  // The same quarter turn about y as the camera's: (x, y, z) → (z, y, −x).
  EXPECT_NEAR(b[0], a[2], 1e-5);
  EXPECT_NEAR(b[1], a[1], 1e-5);
  EXPECT_NEAR(b[2], -a[0], 1e-5);
  EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0f, 1e-5);
}

TEST_P(Swords, Ids508And509GiveTheirColoursAndSounds) {
  const struct {
    int id;
    std::uint32_t slash, flash;
    std::vector<std::string> cues;
  } cases[] = {{508, 0x7864B4DCu, 0xA06464C8u, {"ef933"}}, {509, 0x78C83232u, 0xA0C83232u, {"sb023", "sb024"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ClearEffects();
    ClearCues();
    DispatchEffect(MakeEffectRequest(c.id, kAt, nullptr, 1.0f));
    std::vector<fx::CCriticalHit*> hits = Effects<fx::CCriticalHit>();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->slashColour, c.slash);
    EXPECT_EQ(hits[0]->flashColour, c.flash);
    EXPECT_FLOAT_EQ(hits[0]->size, 1.0f);
    // The cues are read after a zero-length update and compared as a whole list, so an extra sound
    // or a changed order fails as well.
    run({Long(0.0)});
    EXPECT_EQ(Cues(), c.cues);
  }
}

// ---- thrust hits ----

struct ThrustCount {
  // Running totals of what the thrust has made so far, not of what is still alive.
  int cones = 0, pulses = 0, sets = 0;
};

TEST_P(Swords, TheThrustsConesPulsesAndImpactSetsComeByTheirSteps) {
  const float along[3] = {0.0f, 0.0f, 1.0f};
  struct case_t {
    const char* name;
    std::vector<double> frames;
    // Entry n here belongs to the frame number in entry n of `at`. Totals depend on frame length:
    // short frames stop at four impact sets, while one long frame makes nine. The pulses reach
    // seven either way.
    std::vector<ThrustCount> after;  // after the frames listed in `at`
    std::vector<int> at;
  } cases[] = {{"1/64 s frames",
                std::vector<double>(23, kFrame),
                {{2, 0, 0}, {2, 1, 1}, {2, 1, 2}, {2, 2, 3}, {2, 3, 4}, {2, 7, 4}},
                {1, 3, 5, 7, 9, 23}},
               {"one 0.35 s frame", {0.35}, {{2, 7, 9}}, {1}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* hit = new fx::CHitThrust3(kAt, along, false, 1.0f);
    const auto life = hit->LifeToken();
    run({Long(0.0)});
    ThrustCount made;
    std::size_t next = 0;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      ASSERT_FALSE(life.expired()) << "frame " << i + 1;
      run({Long(c.frames[i])});
      // Every model counted once: the cones live 0.3 s, the pulses 0.225 s.
      for (CEffectModel* m : FreshEffects<CEffectModel>()) {
        // The kinds are told apart by their duration alone. If two kinds were given the same
        // duration, these counts would mix them up.
        if (m->duration == 0.3) ++made.cones;
        if (m->duration == 0.225) ++made.pulses;
        // A model that lives 0.2 s stands for one impact set.
        if (m->duration == 0.2) ++made.sets;
      }
      if (next < c.at.size() && static_cast<int>(i + 1) == c.at[next]) {
        SCOPED_TRACE(testing::Message() << "after frame " << i + 1);
        EXPECT_EQ(made.cones, c.after[next].cones);
        EXPECT_EQ(made.pulses, c.after[next].pulses);
        EXPECT_EQ(made.sets, c.after[next].sets);
        ++next;
      }
    }
    EXPECT_TRUE(life.expired()) << "ends in the frame reaching 0.35 s";
    // Clears the record behind FreshEffects, so that the next case starts its counting anew.
    ForgetFresh();
  }
}

TEST_P(Swords, TheThrustsConesAreAlignedAndTintedAndAFailingConeEndsIt) {
  // Already of unit length, since 0.36 + 0.64 = 1, so the cones' axis can be compared with it
  // exactly.
  const float d[3] = {0.6f, 0.0f, 0.8f};
  struct case_t {
    bool cold;
    std::uint32_t rgb;
  } cases[] = {{false, 0xFF6446u}, {true, 0x87CDEBu}};
  for (const case_t& c : cases) {
    ClearEffects();
    new fx::CHitThrust3(kAt, d, c.cold, 1.0f);
    // 0.01 s is enough for the two cones.
    run({Long(0.0), Long(0.01)});
    std::vector<CEffectModel*> cones;
    for (CEffectModel* m : Effects<CEffectModel>())
      if (m->duration == 0.3) cones.push_back(m);
    ASSERT_EQ(cones.size(), 2u);
    for (CEffectModel* m : cones) {
      EXPECT_EQ(m->colour0, 0x64000000u | c.rgb);
      EXPECT_EQ(m->colour1, 0x64000000u | c.rgb);
      EXPECT_EQ(m->alignToAxis, 1);
      EXPECT_EQ(std::vector<float>(m->axis, m->axis + 3), std::vector<float>(d, d + 3));
      // The cones start 2.25 behind the hit point along the thrust: -2 - 2.25 * 0.8 = -3.8 in z.
      EXPECT_FLOAT_EQ(m->position[2], kAt[2] - 2.25f * 0.8f);
    }
  }
  ClearEffects();
  auto* hit = new fx::CHitThrust3(kAt, d, false, 1.0f);
  const auto life = hit->LifeToken();
  run({Long(0.0)});
  // Armed after the starting update, so the failure strikes a vertex buffer created in the next
  // frame.
  sys::gfx::FailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  run({Frames(1)});
  // Cleared before the check, so the forced failure cannot carry over into later work.
  sys::gfx::ClearFailures();
  EXPECT_TRUE(life.expired());
}

TEST_P(Swords, TheSparkShowerDrawsItsStreaksInOrder) {
  // The ledger must exist before the shower is made, because it records the kind of each random
  // draw as it happens.
  testsupport::DrawLedger ledger;
  EXPECT_EQ(fx::SpawnSparkShower(kAt, 0u, 1.0f), 0);
  // Per streak: life, length, turn, width, the alpha step, stretch, wait.
  const std::vector<std::string> streak = {"E", "U", "U", "U", "X", "U", "E"};
  std::vector<std::string> wanted;
  for (int i = 0; i < 24; ++i) wanted.insert(wanted.end(), streak.begin(), streak.end());
  // The order is part of the contract: from a fixed seed, one draw added, dropped or swapped
  // shifts the values that follow. The whole list is 24 * 7 = 168 letters.
  EXPECT_EQ(ledger.letters, wanted);
  std::vector<CBillboard*> streaks = PartsTextured("spark_ball");
  ASSERT_EQ(streaks.size(), 24u);
  for (CBillboard* b : streaks) {
    EXPECT_GE(b->initial.color >> 24, 160u);
    EXPECT_LE(b->initial.color >> 24, 239u);
    EXPECT_EQ(b->initial.color & 0x00FFFFFFu, 0xFFFFFFu);
    // The last draw of each streak becomes a wait of up to 0.2 s, held as a negative elapsed time.
    EXPECT_LE(b->elapsed, 0.0);
    EXPECT_GE(b->elapsed, -0.2);
    EXPECT_GE(b->life, 0.4);
    EXPECT_LE(b->life, 0.5);
  }
}

TEST_P(Swords, TheThrustCompositesTurnTheAngleAndScaleTheSize) {
  const float angle = 0.5f;
  fx::CHitThrust3* hit = fx::SpawnThrustHitAt(kAt, 2.0f, angle);
  // The angle turns about the vertical starting from +z, so 0.5 rad gives roughly (0.479, 0,
  // 0.878).
  EXPECT_FLOAT_EQ(hit->direction[0], std::sin(angle));
  EXPECT_FLOAT_EQ(hit->direction[1], 0.0f);
  EXPECT_FLOAT_EQ(hit->direction[2], std::cos(angle));
  // The thrust gets half the requested size: 2 becomes 1.
  EXPECT_FLOAT_EQ(hit->size, 1.0f);
  EXPECT_EQ(hit->cold, 0);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef704", "ef044"}));
  ClearEffects();
  ClearCues();
  fx::SpawnThunderThrust(kAt, 2.0f, angle);
  std::vector<fx::CHitThrust3*> thrusts = Effects<fx::CHitThrust3>();
  ASSERT_EQ(thrusts.size(), 1u);
  EXPECT_EQ(thrusts[0]->cold, 1);
  std::vector<fx::CLightningVolt*> volts = Effects<fx::CLightningVolt>();
  EXPECT_EQ(volts.size(), 1u) << "the strike's bolt, registered";
  // The thunder version adds the same 24-streak spark shower that is tested on its own above.
  EXPECT_EQ(PartsTextured("spark_ball").size(), 24u);
}

TEST_P(Swords, EachThrustIdBuildsOneThrustOfItsKind) {
  const struct {
    int id;
    bool cold;
  } cases[] = {{90, false},  {189, false}, {231, false}, {249, false}, {259, false}, {191, true},
               {232, true},  {260, true},  {660, true},  {233, true},  {261, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ClearEffects();
    EffectRequest r = MakeEffectRequest(c.id, kAt, nullptr, 2.0f);
    // The dispatched ids take their angle in radians from the first rotation value, which must
    // reach the thrust's direction.
    r.rotation[0] = 0.5f;
    DispatchEffect(r);
    std::vector<fx::CHitThrust3*> thrusts = Effects<fx::CHitThrust3>();
    ASSERT_EQ(thrusts.size(), 1u);
    EXPECT_EQ(thrusts[0]->cold != 0, c.cold);
    EXPECT_FLOAT_EQ(thrusts[0]->size, 1.0f);
    EXPECT_NEAR(thrusts[0]->direction[0], std::sin(0.5f), 1e-6);
  }
}

// ---- spinning sword skills ----

TEST_P(Swords, TheSmokeSpiralLaysTwoPuffsAStepWideningOverASecond) {
  struct case_t {
    const char* name;
    float turns;
    // Counts steps, not puffs: one second in steps of 0.005 s is 200. Each step lays two puffs,
    // hence the doubling in the check below.
    std::uint32_t smokes;
  } cases[] = {{"two turns", 2.0f, 200u}, {"no turns", 0.0f, 0u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* spiral = new fx::CSwordSkill05(kAt, 2.0f);
    // Changed after construction but before the first update, so the spiral runs with this number
    // of turns from its start.
    spiral->turns = c.turns;
    const auto life = spiral->LifeToken();
    run({Long(0.0)});
    int frames = 0;
    // A puff by its address and where it started: a freed puff's address
    // may be taken by a new one.
    std::set<std::tuple<const void*, float, float>> seen;
    float nearest = 1e9f, farthest = 0.0f;
    while (!life.expired() && frames < 100) {
      run({Frames(1)});
      ++frames;
      for (CBillboard* b : PartsTextured("smoke_00")) {
        // Insertion fails for a puff already met in an earlier frame, so each one is measured
        // once.
        if (!seen.insert({b, b->initial.position[0], b->initial.position[2]}).second) continue;
        // Uses the starting position in the horizontal plane, so later drifting does not change
        // the measured radius.
        const float r = std::hypot(b->initial.position[0] - kAt[0], b->initial.position[2] - kAt[2]);
        nearest = std::min(nearest, r);
        farthest = std::max(farthest, r);
      }
    }
    EXPECT_EQ(frames, 64) << "lives its second";
    EXPECT_EQ(seen.size(), 2 * c.smokes) << "two puffs each 0.005 s";
    if (c.smokes > 0) {
      EXPECT_NEAR(nearest, 1.0f, 1e-4f) << "0.5 × scale at the start";
      // The wider tolerance leaves room for a last step just short of the end: 199/200 of the way
      // from 1 to 2 is 1.995.
      EXPECT_NEAR(farthest, 2.0f, 0.01f) << "1.0 × scale at the end";
    }
  }
}

TEST_P(Swords, TheSpinCompositesBuildTheirParts) {
  fx::SpawnSpinSlash(kAt, 3.0f);
  EXPECT_EQ(Effects<fx::CRotateAttack>().size(), 1u);
  ASSERT_EQ(Effects<fx::CSwordSkill05>().size(), 1u);
  EXPECT_FLOAT_EQ(Effects<fx::CSwordSkill05>()[0]->smokeSize, 0.6f);
  EXPECT_EQ(Effects<CEffectModel>().size(), 6u + 4u) << "six discs, the attack's two tubes and its hit's two rings";
  std::vector<double> later;
  for (CSoundEffect* e : Effects<CSoundEffect>())
    if (e->name == "ef810") later.push_back(-e->elapsed);
  EXPECT_EQ(later, (std::vector<double>{0.3, 0.6})) << "ef810 again after 0.3 s and 0.6 s";
  // No update has run yet, so the list holds just the sounds played at once. That is why ef810
  // appears a single time.
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef060", "ef073", "ef704", "ef810", "ef933", "ef063", "ef064", "ef072"}));
  ClearEffects();
  ClearCues();
  fx::SpawnThunderSpin(kAt, 3.0f);
  std::vector<CLightningRun*> runs = Effects<CLightningRun>();
  ASSERT_EQ(runs.size(), 30u);
  for (CLightningRun* r : runs) {
    // The 30 lightning runs do not start together; each waits between 0 and 0.8 s.
    EXPECT_LE(r->elapsed, 0.0);
    EXPECT_GE(r->elapsed, -0.8);
  }
  EXPECT_EQ(Effects<CThunderBall>().size(), 1u);
  EXPECT_EQ(Effects<fx::CRotateAttack>()[0]->sparkColour, 0xC83232C8u);
  EXPECT_EQ(CueCount("ef930b"), 1);
  ClearEffects();
  fx::SpawnSkillHitSmoke(kAt, 2.0f);
  std::vector<fx::CSmoke*> smokes = Effects<fx::CSmoke>();
  ASSERT_EQ(smokes.size(), 2u);
  for (fx::CSmoke* smoke : smokes) {
    // A positive starting time: the smoke begins 0.2 s into its life instead of waiting.
    EXPECT_DOUBLE_EQ(smoke->elapsed, 0.2);
    EXPECT_FLOAT_EQ(smoke->pos[1], kAt[1] + 0.25f);
  }
}

// ---- traces and the seam ----

TEST_P(Swords, GoldenTraces) {
  // Entries that capture `this` also run some frames, because those effects make parts during
  // their updates. The plain spawn functions are traced as they stand right after the call.
  const std::vector<NamedBuilder> builders = {
      {"CFireStorm", [this] {
         new fx::CFireStorm(kAt, false, 0.5f);
         run({Long(0.0), Long(0.05)});
       }},
      {"CFireStorm cold", [this] {
         new fx::CFireStorm(kAt, true, 0.3f);
         run({Long(0.0), Long(0.02)});
       }},
      {"SpawnSmokeRise", [] { fx::SpawnSmokeRise(kAt, 0x64C85032u, 0.4, 1.0f, 6.0f, 4.0f); }},
      {"SpawnFireBurst", [] { fx::SpawnFireBurst(kAt, true, 1.0f, 6.0f, 1.0); }},
      {"CSwordSkill04", [this] {
         new fx::CSwordSkill04(kAt, 2.0f);
         run({Long(0.0), Long(0.12)});
       }},
      {"SpawnSlashImpacts", [] { fx::SpawnSlashImpacts(kAt, 0x8CC85032u, 1.5f, 0.5f, 0xC8C85032u); }},
      {"SpawnSpiralSlash", [] { fx::SpawnSpiralSlash(kAt, 1.0f, 2.0f); }},
      {"CCriticalHit", [this] {
         new fx::CCriticalHit(kAt, 0x7864B4DCu, 0xA06464C8u, 1.0f);
         // The last step brings the time to 0.16 s, past the second mark, so the trace covers both
         // slashes.
         run({Long(0.0), Long(0.02), Long(0.14)});
       }},
      {"CHitThrust3", [this] {
         const float d[3] = {0.6f, 0.0f, 0.8f};
         new fx::CHitThrust3(kAt, d, false, 1.0f);
         run({Long(0.0), Long(0.05)});
       }},
      {"SpawnThrustHitRingsAt", [] { fx::SpawnThrustHitRingsAt(kAt, 1.5f, 0.4f); }},
      {"SpawnThunderThrust", [] { fx::SpawnThunderThrust(kAt, 1.0f, 0.4f); }},
      {"CSwordSkill05", [this] {
         new fx::CSwordSkill05(kAt, 1.5f);
         run({Long(0.0), Long(0.02)});
       }},
      {"SpawnSpinSlash", [] { fx::SpawnSpinSlash(kAt, 1.0f); }},
      {"SpawnThunderSpin", [] { fx::SpawnThunderSpin(kAt, 1.0f); }},
      {"SpawnSkillHitSmoke", [] { fx::SpawnSkillHitSmoke(kAt, 1.0f); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "swords", TraceEach(builders)));
}

TEST_P(Swords, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  const float at[3] = {0.0f, 1.0f, 2.0f};
  for (int id : {61, 90, 183, 189, 191, 197, 198, 202, 210, 231, 232, 233, 244, 249, 253, 254, 259, 260, 261, 375, 508,
                 509, 568, 618, 659, 660}) {
    SCOPED_TRACE(id);
    ClearEffects();
    // The log is emptied for each id, so a message found below belongs to this id.
    lines.clear();
    EffectRequest r = MakeEffectRequest(id, at, nullptr, 1.0f);
    r.param1 = 0.3f;
    DispatchEffect(r);
    // Counted right after dispatch and again after the frames. An id passes if its parts come at
    // once and are gone by then, or if they appear only later.
    const std::size_t made = Parts().size() + RegistrySlots().size();
    // 80 frames are 1.25 s. They run before the log is searched, so a builder that is called late
    // is covered too.
    run({Frames(80)});
    EXPECT_GT(made + Parts().size(), 0u);
    for (const char* name : {"CFireStorm", "CSwordSkill04", "SpawnFireStormScaled", "SpawnFireStormScaled", "SpawnSpiralSlash", "CCriticalHit", "CHitThrust3",
          "SpawnThrustHit", "SpawnThrustHitAt", "SpawnThrustHitRingsAt", "SpawnThunderThrust", "SpawnThrustHit", "SpawnThrustHitRings", "CSwordSkill05", "SpawnSpinSlash",
          "SpawnThunderSpin", "SpawnSkillHitSmoke", "SpawnSkillHitSmoke"})
      EXPECT_FALSE(Logged(std::string("not built yet: ") + name)) << name;
  }
}

// These tests check counts, values and traces rather than pixels, so the Null backend is enough
// for them.
INSTANTIATE_TEST_SUITE_P(Null, Swords, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
