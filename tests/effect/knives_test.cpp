// The knife skills on the stage: the streak clock, the impact colours and
// angles, the dash's delayed burst and its orbiting swirl, the crossing hits
// and the flurries with their counts from a request; golden traces of every
// builder and the ids on the built catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/knives.h"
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

// The three coordinates differ and none is 0, so a builder that swaps axes or drops the position
// gives values that cannot match by chance.
const float kAt[3] = {1.0f, 0.5f, -2.0f};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Knives : public FxStage {
 protected:
  // Counts the parts of one texture, whoever made them. Where a texture is shared between several
  // builders, the tests also filter by colour.
  static int Count(const char* texture) { return static_cast<int>(PartsTextured(texture).size()); }
  // Lists the seconds each waiting sound still has to go, taken from its negative elapsed time.
  // Sounds played at once appear in Cues() instead.
  static std::vector<double> SoundDelays(const std::string& name) {
    std::vector<double> out;
    for (CSoundEffect* e : Effects<CSoundEffect>())
      if (e->name == name) out.push_back(-e->elapsed);
    return out;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// ---- streaks ----

TEST_P(Knives, TheStreakLaysOneEachStepAndEndsInTheFrameOfTheThird) {
  // Five steps in 0.2 s make a step 0.04 s. Six frames (0.09375 s) pass 0.04 and 0.08; eight
  // (0.125 s) also pass 0.12. The remainder has to carry over between frames: starting afresh
  // after each streak would take three frames each, nine in all. A long frame catches up its steps
  // but stops at the third.
  struct case_t {
    const char* name;
    std::vector<testsupport::FxStep> frames;
    int streaks;
    bool ended;
  } cases[] = {{"a frame of 0 lays nothing", {Long(0.0), Long(0.0)}, 0, false},
               {"two steps in 1/64 s frames", {Long(0.0), Frames(6)}, 2, false},
               {"the third step ends it", {Long(0.0), Frames(8)}, 3, true},
               {"one frame over five steps", {Long(0.0), Long(0.2)}, 3, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* k = new fx::CKnifeSkill(kAt, 0x78C83232u, 0.3f, 0.5f, 6.0f);
    // The skill deletes itself after the third streak, so its end is read from the token. The
    // streaks are parts of their own and outlive it.
    const auto life = k->LifeToken();
    run(c.frames);
    EXPECT_EQ(Count("ball_03"), c.streaks);
    EXPECT_EQ(life.expired(), c.ended);
  }
  // Every streak: from a thin line to its full length, turned, fading.
  for (CBillboard* b : PartsTextured("ball_03")) {
    EXPECT_FLOAT_EQ(b->initial.size[0], 0.0f);
    // The starting thickness is a twentieth of the length times the thickness factor: 6 / 20 × 0.5
    // = 0.15. While the length grows from 0 to 6, the thickness shrinks to 0.
    EXPECT_FLOAT_EQ(b->initial.size[1], 6.0f / 20.0f * 0.5f);
    EXPECT_EQ(b->channels[CHANNEL_SIZE].fn, fx::LerpValue2);
    EXPECT_FLOAT_EQ(b->channels[CHANNEL_SIZE].a[0], 6.0f);
    EXPECT_FLOAT_EQ(b->channels[CHANNEL_SIZE].a[1], 0.0f);
    EXPECT_FLOAT_EQ(b->initial.rotation, 0.3f);
    EXPECT_EQ(b->initial.color, 0x78C83232u);
    EXPECT_DOUBLE_EQ(b->life, 0.2);
    EXPECT_FLOAT_EQ(b->channels[CHANNEL_ALPHA].a[0], 0.1f);
    EXPECT_FLOAT_EQ(b->channels[CHANNEL_ALPHA].b[0], 0.7f);
    EXPECT_EQ(b->depthTest, 0);
  }
}

// ---- impacts ----

TEST_P(Knives, TheKnifeHitTakesItsAlphasFromTheColour) {
  // The alpha 0xC8 is 200 and a fifth of it is 40. The flashes take four fifths (160, 0xA0), the
  // streak three fifths (120, 0x78) and the rings half (100, 0x64); red, green and blue stay as
  // given.
  fx::SpawnKnifeHit(kAt, 0xC8C83232u, 2.0f);
  std::vector<CBillboard*> rings = PartsTextured("circle_11");
  ASSERT_EQ(rings.size(), 2u);
  for (CBillboard* b : rings) EXPECT_EQ(b->initial.color, 0x64C83232u) << "half the alpha";
  EXPECT_DOUBLE_EQ(rings[1]->elapsed, -0.05);
  std::vector<CBillboard*> flashes = PartsTextured("hit1");
  ASSERT_EQ(flashes.size(), 2u);
  for (CBillboard* b : flashes) EXPECT_EQ(b->initial.color, 0xA0C83232u) << "4 × 40";
  std::vector<fx::CKnifeSkill*> streaks = Effects<fx::CKnifeSkill>();
  ASSERT_EQ(streaks.size(), 1u);
  EXPECT_EQ(streaks[0]->colour, 0x78C83232u) << "3 × 40";
  // At scale 2 the streak is 12 long, four fifths of the 15 that the slash below reaches at the
  // same scale.
  EXPECT_FLOAT_EQ(streaks[0]->length, 7.5f * 1.6f);
  EXPECT_FLOAT_EQ(streaks[0]->angle, -0.1f);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef908", "sb020"}));
  ClearEffects();
  fx::SpawnKnifeHitBlue(kAt, 1.0f);
  ASSERT_EQ(Effects<fx::CKnifeSkill>().size(), 1u);
  EXPECT_EQ(Effects<fx::CKnifeSkill>()[0]->colour, 0x786464C8u);
}

TEST_P(Knives, SlashAnglesWrapAndMirrorInDegrees) {
  // The angle comes out in radians between 0 and a full turn. -90 becomes 270; with a flip of -1
  // it is mirrored to 90 instead, and 30 becomes -30, which wraps to 330.
  struct case_t {
    float degrees, flip;
    float radians;
  } cases[] = {{30.0f, 1.0f, 30.0f * 0.0174532924f},
               {-90.0f, 1.0f, 270.0f * 0.0174532924f},
               {-90.0f, -1.0f, 1.5707964f},
               {30.0f, -1.0f, 330.0f * 0.0174532924f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " flip " + std::to_string(c.flip));
    ClearEffects();
    fx::SpawnKnifeSlashBlue(kAt, 1.0f, c.degrees, c.flip);
    std::vector<fx::CKnifeSkill*> streaks = Effects<fx::CKnifeSkill>();
    ASSERT_EQ(streaks.size(), 1u);
    EXPECT_FLOAT_EQ(streaks[0]->angle, c.radians);
    EXPECT_EQ(streaks[0]->colour, 0x786464C8u);
  }
  ClearEffects();
  ClearCues();
  fx::SpawnKnifeSlashOrange(kAt, 2.0f, 45.0f, 1.0f);
  std::vector<fx::CKnifeSkill*> streaks = Effects<fx::CKnifeSkill>();
  ASSERT_EQ(streaks.size(), 1u);
  // The alpha 0xDC is 220, a fifth is 44, and three fifths are 132, or 0x84.
  EXPECT_EQ(streaks[0]->colour, 0x84C85032u) << "3 × (220 / 5)";
  EXPECT_FLOAT_EQ(streaks[0]->length, 15.0f);
  EXPECT_EQ(Count("circle_11"), 3);
  EXPECT_EQ(Count("circle_04"), 2);
  EXPECT_EQ(Count("circle_30"), 3);
  int debris = 0;
  // The debris is told from other parts of this texture by its colour, which keeps the full alpha
  // of the slash.
  for (CBillboard* b : PartsTextured("ball_02")) debris += b->initial.color == 0xDCC85032u ? 1 : 0;
  EXPECT_EQ(debris, 32);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef909", "ef933", "ef044", "ef703"}));
}

TEST_P(Knives, TheDoubleBurstsShareTheirAngleAndDifferInTheirDraws) {
  fx::SpawnKnifeDoubleBurst(kAt, 1.0f);
  std::vector<fx::CKnifeSkill*> streaks = Effects<fx::CKnifeSkill>();
  ASSERT_EQ(streaks.size(), 2u);
  for (fx::CKnifeSkill* k : streaks) {
    // This is -(pi / 2 + 0.1), the same for both streaks, so the two lie over each other while
    // their debris scatters differently.
    EXPECT_FLOAT_EQ(k->angle, -1.6707964f);
    EXPECT_EQ(k->colour, 0x78643296u);
    EXPECT_FLOAT_EQ(k->length, 7.5f);
  }
  std::vector<CBillboard*> debris;
  for (CBillboard* b : PartsTextured("ball_02"))
    if (b->initial.color == 0xC8643296u) debris.push_back(b);
  ASSERT_EQ(debris.size(), 64u);
  // Two bursts of 32 that repeated the same random draws would leave at most 32 different x
  // values. The limit of 60 out of 64 leaves room for a few equal draws.
  std::set<float> xs;
  for (CBillboard* b : debris) xs.insert(b->initial.position[0]);
  EXPECT_GT(xs.size(), 60u) << "each burst its own draws";
  EXPECT_EQ(Count("circle_11"), 6);
  EXPECT_EQ(Count("circle_02"), 6);
  EXPECT_EQ(Count("circle_04"), 4);
  // Although there are two bursts, each sound stands in the list once.
  EXPECT_EQ(Cues(), (std::vector<std::string>{"sb006", "ef908", "ef909", "ef933", "ef044", "ef703"}));
}

TEST_P(Knives, TheBlueBurstWaitsItsDelayAndHasNoStreak) {
  fx::SpawnKnifeBurstBlue(kAt, 1.0f, 0.3);
  EXPECT_TRUE(Effects<fx::CKnifeSkill>().empty());
  std::vector<CBillboard*> rings = PartsTextured("circle_30");
  ASSERT_EQ(rings.size(), 3u);
  // The rings follow one another by 0.05 s on top of the delay: 0.3, 0.35 and 0.4 s.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rings[i]->elapsed, -(0.3 + 0.05 * i), 1e-12);
  int debris = 0;
  for (CBillboard* b : PartsTextured("ball_02")) {
    if (b->initial.color != 0xC86464C8u) continue;
    ++debris;
    // Each piece waits for the burst and then up to 0.2 s more, so the start times lie between 0.3
    // and 0.5 s. None may start before the burst itself.
    EXPECT_LE(b->elapsed, -0.3);
    EXPECT_GE(b->elapsed, -0.5);
  }
  EXPECT_EQ(debris, 32);
  // The mask compares the alpha alone: 0x64 is half of the burst's 0xC8, whatever the other
  // channels hold.
  for (CBillboard* b : PartsTextured("hit2")) EXPECT_EQ(b->initial.color & 0xFF000000u, 0x64000000u);
}

TEST_P(Knives, TheBigImpactMakesTwoRoundsOfBursts) {
  fx::SpawnBigImpact(kAt, 1.0f);
  // Each of the two magic rings adds two parts of circle_11 and two of circle_30, so the first
  // count mixes two sources and changes when either builder does.
  EXPECT_EQ(Count("circle_11"), 6 + 2 * 2) << "its rings and the magic rings'";
  EXPECT_EQ(Count("circle_02"), 6);
  EXPECT_EQ(Count("circle_30"), 2 * 2);
  EXPECT_TRUE(Effects<fx::CKnifeSkill>().empty());
  EXPECT_EQ(Cues(), (std::vector<std::string>{"sb005", "sb001", "sb006", "ef933", "ef044", "ef703"}));
}

// ---- the dash ----

TEST_P(Knives, TheOrbitPivotCirclesAtItsRadius) {
  // The pair holds the start and end angle, here pi / 2 and 5 pi / 2, one full turn. The pivot is
  // (r sin, -r cos) of the angle: a quarter of the way the angle is pi, which gives (0, 0.5).
  // Angle 0 therefore points straight down.
  const float start[2] = {1.5707964f, 7.853982f}, radii[2] = {0.5f, 0.5f};
  struct case_t {
    double t;
    float x, y;
  } cases[] = {{0.0, 0.5f, 0.0f}, {0.25, 0.0f, 0.5f}, {0.5, -0.5f, 0.0f}, {0.75, 0.0f, -0.5f}};
  for (const case_t& c : cases) {
    // Filled with 9 so that a call that leaves the output unwritten cannot pass.
    float out[2] = {9.0f, 9.0f};
    EXPECT_TRUE(fx::OrbitPivot(out, start, c.t, 1.0, EaseLinear, radii, nullptr));
    EXPECT_NEAR(out[0], c.x, 1e-6f) << c.t;
    EXPECT_NEAR(out[1], c.y, 1e-6f) << c.t;
  }
  // A growing radius: halfway the mean.
  const float growing[2] = {0.0f, 2.0f};
  float out[2];
  fx::OrbitPivot(out, start, 0.5, 1.0, EaseLinear, growing, nullptr);
  // Half way the angle is 3 pi / 2, whose sine is -1, and the radius is the mean of 0 and 2, so x
  // is -1.
  EXPECT_NEAR(out[0], -1.0f, 1e-6f);
}

TEST_P(Knives, TheDashBurstsOnceAfterItsDelayAheadOfTheUser) {
  const float angle = 0.5f;
  fx::CKnifeSkill04* burst = fx::SpawnKnifeDash(kAt, 2.0f, angle);
  ASSERT_NE(burst, nullptr);
  // The burst lies 0.8 times the scale ahead, 1.6 here, in the direction (sin, cos) of the angle
  // over x and z; an angle of 0 looks along +z.
  EXPECT_NEAR(burst->position[0], kAt[0] + std::sin(angle) * 1.6f, 1e-6f);
  EXPECT_NEAR(burst->position[2], kAt[2] + std::cos(angle) * 1.6f, 1e-6f);
  EXPECT_DOUBLE_EQ(burst->elapsed, -0.15);
  std::vector<CBillboard*> swirl = PartsTextured("wind_00");
  ASSERT_EQ(swirl.size(), 1u);
  EXPECT_EQ(swirl[0]->channels[CHANNEL_ANCHOR].fn, fx::OrbitPivot);
  // The target is the starting heading, a quarter turn on from the user's angle, less a full turn,
  // so the swirl turns once in the negative direction.
  EXPECT_FLOAT_EQ(swirl[0]->channels[CHANNEL_ROTATION].a[0], angle + 1.5707964f - 6.2831855f);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef907"}));
  const auto life = burst->LifeToken();
  // The delay is 0.15 s: nine frames are 0.140625 s and must still wait, the tenth reaches 0.15625
  // s and must burst.
  run({Long(0.0), Frames(9)});
  EXPECT_FALSE(life.expired()) << "still waiting at 9/64 s";
  EXPECT_EQ(Count("circle_30"), 0);
  run({Frames(1)});
  EXPECT_TRUE(life.expired()) << "burst and ended";
  EXPECT_EQ(Count("circle_30"), 3);
  EXPECT_EQ(Count("circle_11"), 3);
  EXPECT_TRUE(Effects<fx::CKnifeSkill>().empty()) << "no closing streak";
  EXPECT_EQ(CueCount("ef909"), 1);
  // The swirl orbits the position while it grows.
  std::vector<CBillboard*> still = PartsTextured("wind_00");
  ASSERT_EQ(still.size(), 1u);
  const float* pivot = still[0]->current.anchor;
  EXPECT_NEAR(std::hypot(pivot[0], pivot[1]), 0.5f, 1e-5f);
}

// ---- crossing hits and flurries ----

TEST_P(Knives, CrossHitsCycleTheirStreaksAQuarterTurnApart) {
  // A count of 0 becomes 2, and an interval of 0 or NaN becomes 0.2 s. NaN needs its own row
  // because every ordered comparison with it is false, so a plain test for values up to 0 would
  // let it through into the delays.
  struct case_t {
    const char* name;
    int count;
    double interval;
    std::vector<double> delays;
  } cases[] = {{"count 0: two, 0.2 s apart", 0, 0.0, {0.0, 0.2}},
               {"four at 0.1 s", 4, 0.1, {0.0, 0.1, 0.2, 0.3}},
               {"an interval that is not a number", 2, kNaN, {0.0, 0.2}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    ClearCues();
    fx::SpawnKnifeCrossHits(kAt, c.count, 1.0f, c.interval);
    std::vector<fx::CKnifeSkill*> streaks = Effects<fx::CKnifeSkill>();
    ASSERT_EQ(streaks.size(), c.delays.size());
    for (std::size_t i = 0; i < streaks.size(); ++i) {
      // The angles for four hits are 45, 135, 225 and 315 degrees, so neighbouring streaks cross
      // at right angles.
      EXPECT_NEAR(streaks[i]->angle, (45.0 + 90.0 * i) * 3.14159265358979 / 180.0, 1e-6);
      EXPECT_NEAR(-streaks[i]->elapsed, c.delays[i], 1e-12);
      EXPECT_EQ(streaks[i]->colour, 0x786464C8u);
      EXPECT_FLOAT_EQ(streaks[i]->thickness, 0.7f);
    }
    EXPECT_EQ(Count("hit1"), 2 * static_cast<int>(c.delays.size()));
    EXPECT_EQ(CueCount("ef908"), 1) << "the first now, the others delayed";
    // One sound plays in the call, and each later hit carries a delayed one of its own.
    EXPECT_EQ(SoundDelays("ef908").size(), c.delays.size() - 1);
  }
}

TEST_P(Knives, FlurriesCutRoundTheTargetInTheirColour) {
  // Here a count of 0 is taken literally, unlike the cross hits above; the defaults are filled in
  // by the wrappers, tested next.
  fx::SpawnKnifeFlurry(false, 0xA06464C8u, 0.03, kAt, 0, 1.0f);
  EXPECT_TRUE(Parts().empty());
  EXPECT_TRUE(Effects<CEffect>().empty());
  EXPECT_TRUE(Cues().empty()) << "count 0 makes nothing";
  // The streak takes three quarters of the given alpha, rounded down: 160 gives 120 (0x78), and
  // 255 gives 191 (0xBF). That is the same 4 to 3 ratio as between flash and streak in a knife
  // hit.
  EXPECT_EQ(fx::KnifeFlurryColour(0xA06464C8u), 0x786464C8u);
  EXPECT_EQ(fx::KnifeFlurryColour(0xFFC83232u), 0xBFC83232u);

  const float s = 2.0f;
  fx::SpawnKnifeFlurry(true, 0xA06464C8u, 0.05, kAt, 5, s);
  std::vector<fx::CKnifeSkill*> cuts = Effects<fx::CKnifeSkill>();
  ASSERT_EQ(cuts.size(), 5u);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const float* p = cuts[i]->position;
    // The cuts lie on a level circle round the target, 2.8 wide in radius at scale 2 and 1.4 above
    // it. Only the place on the circle and the angle vary from cut to cut.
    EXPECT_NEAR(std::hypot(p[0] - kAt[0], p[2] - kAt[2]), 1.4f * s, 1e-5f);
    EXPECT_FLOAT_EQ(p[1], kAt[1] + 0.7f * s);
    EXPECT_EQ(cuts[i]->colour, 0x786464C8u);
    EXPECT_NEAR(-cuts[i]->elapsed, 0.05 * i, 1e-12);
  }
  EXPECT_NE(cuts[0]->angle, cuts[1]->angle) << "each its own angle";
  for (CBillboard* b : PartsTextured("hit1")) EXPECT_EQ(b->initial.color, 0xA06464C8u);
  // Each cut has 12 hit sparks, and the flag adds 16 more, so five cuts make 140.
  EXPECT_EQ(Count("hit2"), 5 * (12 + 16)) << "hit sparks and, with the flag, the cut's sparks";
}

TEST_P(Knives, TheWrappersFillInTheirCountsAndIntervals) {
  // Counts and intervals of 0 or below select the wrapper's own values; positive ones pass
  // through.
  struct case_t {
    const char* name;
    void (*spawn)(const float*, float, int, double);
    int count;
    double interval;
    std::size_t cuts;
    double step;
  } cases[] = {{"N6 defaults", fx::SpawnKnifeFlurryN6, 0, 0.0, 6, 0.06},
               {"N16 defaults", fx::SpawnKnifeFlurryN16, -3, -1.0, 16, 0.03},
               {"N6 given", fx::SpawnKnifeFlurryN6, 3, 0.1, 3, 0.1}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    c.spawn(kAt, 1.0f, c.count, c.interval);
    std::vector<fx::CKnifeSkill*> cuts = Effects<fx::CKnifeSkill>();
    ASSERT_EQ(cuts.size(), c.cuts);
    // The first cut has no delay, so the last one waits one interval less than the count: 5 × 0.06
    // = 0.3 s for N6 and 15 × 0.03 = 0.45 s for N16.
    EXPECT_NEAR(-cuts.back()->elapsed, c.step * (c.cuts - 1), 1e-9);
    EXPECT_EQ(Count("hit2"), static_cast<int>(12 * c.cuts)) << "no cut sparks";
  }
  ClearEffects();
  fx::SpawnKnifeFlurry16(kAt, 1.0f);
  EXPECT_EQ(Effects<fx::CKnifeSkill>().size(), 16u);
  // Id 718: the red flurry, 24 cuts 0.03 s apart whatever the request's scale.
  ClearEffects();
  DispatchEffect(MakeEffectRequest(718, kAt, nullptr, 1.0f));
  const std::vector<fx::CKnifeSkill*> red = Effects<fx::CKnifeSkill>();
  ASSERT_EQ(red.size(), 24u);
  EXPECT_NEAR(-red.back()->elapsed, 0.03 * 23, 1e-9);
}

TEST_P(Knives, RequestCountsAreClampedBeforeTheyBecomeIntegers) {
  // Converting a NaN or an out-of-range float to an integer is undefined in C++, so the limits
  // must be applied while the value is still a float. Large counts stop at 64; NaN falls back to
  // the default of the id, 2 for the cross hits and 16 for N16, and a negative count does so for
  // the cross hits.
  struct case_t {
    const char* name;
    int id;
    double param1;
    std::size_t cuts;
  } cases[] = {{"cross hits, a billion", 228, 1e9, 64},   {"cross hits, NaN", 228, kNaN, 2},
               {"cross hits, negative", 228, -5.0, 2},    {"flurry N6, a billion", 229, 1e9, 64},
               {"flurry N16, NaN", 230, kNaN, 16},        {"flurry N6 of 3", 246, 3.0, 3}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    EffectRequest r = MakeEffectRequest(c.id, kAt, nullptr, 1.0f);
    // The narrowing keeps NaN as NaN, and 1e9 is exact in a float, so the cases reach the dispatch
    // as written.
    r.param1 = static_cast<float>(c.param1);
    DispatchEffect(r);
    EXPECT_EQ(Effects<fx::CKnifeSkill>().size(), c.cuts);
  }
}

// ---- traces and the seam ----

TEST_P(Knives, GoldenTraces) {
  // The streak needs one step of 0.04 s before it has a part, hence its frame of 0.05 s. The dash
  // is traced at 0.1 s, before its burst at 0.15 s, so the swirl is seen under way; the burst has
  // its own entry, run for the whole wait.
  const std::vector<NamedBuilder> builders = {
      {"CKnifeSkill", [this] {
         new fx::CKnifeSkill(kAt, 0x78C83232u, 0.3f, 1.0f, 6.0f);
         run({Long(0.0), Long(0.05)});
       }},
      {"SpawnKnifeHit", [] { fx::SpawnKnifeHit(kAt, 0xC8C83232u, 1.0f); }},
      {"SpawnKnifeHitBlue", [] { fx::SpawnKnifeHitBlue(kAt, 1.0f); }},
      {"SpawnKnifeBurst", [] { fx::SpawnKnifeBurst(kAt, 0xC86464C8u, 1.0f, 7.5f, 0.4f); }},
      {"SpawnKnifeBurstBlue", [] { fx::SpawnKnifeBurstBlue(kAt, 1.0f, 0.1); }},
      {"SpawnKnifeSlash", [] { fx::SpawnKnifeSlash(kAt, 0xDCC85032u, 1.0f, 0.7f); }},
      {"SpawnKnifeSlashBlue", [] { fx::SpawnKnifeSlashBlue(kAt, 1.0f, -90.0f, -1.0f); }},
      {"SpawnKnifeSlashOrange", [] { fx::SpawnKnifeSlashOrange(kAt, 1.0f, 30.0f, 1.0f); }},
      {"SpawnBigImpact", [] { fx::SpawnBigImpact(kAt, 1.0f); }},
      {"SpawnKnifeDoubleBurst", [] { fx::SpawnKnifeDoubleBurst(kAt, 1.0f); }},
      {"SpawnKnifeDash", [this] {
         fx::SpawnKnifeDash(kAt, 1.0f, 0.5f);
         run({Long(0.0), Long(0.1)});
       }},
      {"CKnifeSkill04", [this] {
         new fx::CKnifeSkill04(kAt, 1.0f);
         run({Long(0.0), Long(0.15)});
       }},
      {"SpawnKnifeCrossHits", [] { fx::SpawnKnifeCrossHits(kAt, 0, 1.0f, 0.0); }},
      {"SpawnKnifeFlurry", [] { fx::SpawnKnifeFlurry(true, 0xC8C83232u, 0.03, kAt, 3, 1.0f); }},
      {"SpawnKnifeFlurry16", [] { fx::SpawnKnifeFlurry16(kAt, 0.5f); }},
      {"SpawnKnifeFlurryN6", [] { fx::SpawnKnifeFlurryN6(kAt, 1.0f, 0, 0.0); }},
      {"SpawnKnifeFlurryN16", [] { fx::SpawnKnifeFlurryN16(kAt, 1.0f, 2, 0.1); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "knives", TraceEach(builders)));
}

TEST_P(Knives, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  for (int id : {157, 159, 203, 204, 206, 207, 228, 229, 230, 243, 246, 250, 251, 303, 304, 376, 378, 716, 719}) {
    SCOPED_TRACE(id);
    ClearEffects();
    lines.clear();
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    r.rotation[0] = 30.0f;
    DispatchEffect(r);
    EXPECT_GT(Parts().size() + RegistrySlots().size(), 0u);
    // 40 frames are 0.625 s, past the dash's wait of 0.15 s and the last default cut of N16 at
    // 0.45 s, so delayed builders have also run before the log is searched.
    run({Frames(40)});
    for (const char* name : {"CKnifeSkill", "SpawnKnifeHit", "SpawnKnifeDoubleBurst", "SpawnKnifeHitBlue", "SpawnKnifeSlashBlue", "SpawnKnifeDash",
                             "SpawnKnifeFlurry16", "SpawnKnifeCrossHits", "SpawnKnifeFlurryN6", "SpawnKnifeFlurryN16", "SpawnKnifeSlashOrange", "SpawnBigImpact"})
      EXPECT_FALSE(Logged(std::string("not built yet: ") + name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Null, Knives, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
