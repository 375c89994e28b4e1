// Fire balls and wind blades on the stage: the ball's smoke steps (not
// capped at the end point), the element colour sets, the pillars of the
// arrival, embers when caster and target coincide; the waiting impact, the
// spinner and the blade throws; the ids on the built catalogue; golden
// traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/catalog_b.h"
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

// The flight runs along x only and is 10 long, so a part's x is ten times the fraction of the
// flight at which it was made, and sideways offsets at the target show directly in z.
const float kFrom[3] = {0.0f, 1.0f, 0.0f};
const float kTo[3] = {10.0f, 1.0f, 0.0f};
constexpr double kFrame = 1.0 / 64.0;

class Fireballs : public FxStage {
 protected:
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The x of each fire smoke (life 0.4; the trail's after-images live
  // 0.3 s) made since the last call.
  std::vector<float> NewSmokeX() {
    // Each call uses up the new parts, so a call whose result is dropped marks the start of the
    // next measurement. The life is compared exactly, so a change of the smoke's life in the
    // builder empties this list.
    std::vector<float> out;
    for (CBillboard* b : NewParts("smoke"))
      if (b->life == 0.4) out.push_back(b->initial.position[0]);
    return out;
  }
  // A waiting effect counts up from a negative elapsed time, so the negated value is the delay
  // still to go. A cue played at once is not found here but in Cues(); the blade request below has
  // three whooshes and lists two.
  static std::vector<double> DelayedCues(const char* name) {
    std::vector<double> out;
    for (CSoundEffect* e : Effects<CSoundEffect>())
      if (e->name == name) out.push_back(-e->elapsed);
    return out;
  }
};

// Five frames bring the clock to 0.078125 s, a fraction of 0.78125. The long frame then makes its
// steps 0.025 s apart from that point, at 0.78125 and 1.03125, and x follows as 7.8125 and
// 10.3125. Capping the fraction at 1 would turn the second into 10.
TEST_P(Fireballs, SmokeStepsAreNotCappedAtTheEndPoint) {
  // T = 0.1: five 1/64 s frames, then one of 0.05 s makes steps at t =
  // 0.78125 and 1.03125, the second beyond the end point.
  auto* ball = new fx::CFireball(kFrom, kTo, 0xC8C85032u, 0.1, 1.0f);
  // The ball deletes itself on arrival, so the pointer must not be read after the run. The token
  // is taken while the ball still exists and tells whether it has ended.
  const auto life = ball->LifeToken();
  run({Long(0.0), Frames(5)});
  // Drops the smoke of the first five frames, so that the list below holds only what the long
  // frame made.
  NewSmokeX();
  run({Long(0.05)});
  const std::vector<float> xs = NewSmokeX();
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_NEAR(xs[0], 7.8125f, 1e-4f);
  EXPECT_NEAR(xs[1], 10.3125f, 1e-4f);
  EXPECT_TRUE(life.expired());
  // In 1/64 s frames no step passes the end point.
  ClearEffects();
  // The count of ef064 at the end must cover the second flight alone, and the farthest x must not
  // include the smoke at 10.3125 from the first.
  ClearCues();
  ForgetNewParts();
  auto* steady = new fx::CFireball(kFrom, kTo, 0xC8C85032u, 0.1, 1.0f);
  const auto steadyLife = steady->LifeToken();
  run({Long(0.0)});
  float farthest = 0.0f;
  int frames = 0;
  // The bound of 50 frames ends the loop even if the ball never expires; the frame count below
  // then fails instead of the test hanging.
  while (!steadyLife.expired() && frames < 50) {
    run({Frames(1)});
    ++frames;
    for (float x : NewSmokeX()) farthest = std::max(farthest, x);
  }
  // Six frames are 0.09375 s, short of the 0.1 s flight, and seven are 0.109375 s. The frame of 0
  // before the loop is not counted.
  EXPECT_EQ(frames, 7);
  EXPECT_LE(farthest, 10.0f);
  EXPECT_EQ(CueCount("ef064"), 1);
}

// With a flight time of 0 the fraction elapsed / time has no finite value. The ball must still
// end, and its smoke must sit exactly on the end point, not at a NaN or infinite x.
TEST_P(Fireballs, AFlightOfNoTimePutsTheSmokeAtTheEnd) {
  auto* ball = new fx::CFireball(kFrom, kTo, 0xC8C85032u, 0.0, 1.0f);
  const auto life = ball->LifeToken();
  run({Long(0.0), Long(0.06)});
  EXPECT_TRUE(life.expired());
  for (float x : NewSmokeX()) EXPECT_FLOAT_EQ(x, 10.0f);
}

TEST_P(Fireballs, ElementsPickTheirColoursAndTheRedAndBlueAreSizeThree) {
  // The top byte is the alpha. In each row the ring has the ball's colour at four fifths of its
  // alpha: 0xC8 (200) gives 0xA0 (160), and 0x96 (150) gives 0x78 (120). Elements 0 and 3 share
  // the white set.
  struct case_t {
    const char* name;
    int element;
    std::uint32_t ball, ring;
  } cases[] = {{"fire", 1, 0xC8C85032u, 0xA0C85032u},  {"earth", 4, 0x96969632u, 0x78969632u},
               {"dark", 5, 0x96C86496u, 0x78C86496u},  {"water", 7, 0x966464C8u, 0x786464C8u},
               {"none", 0, 0x96FFFFFFu, 0x78FFFFFFu},  {"other", 3, 0x96FFFFFFu, 0x78FFFFFFu}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    fx::SpawnFireballElement(kFrom, kTo, 2.0f, c.element, 0.5);
    // No frame has run yet, so the ball and the five pillars are all made by the spawn call
    // itself; the pillars carry the flight time as their delay.
    std::vector<fx::CFireball*> balls = Effects<fx::CFireball>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_EQ(balls[0]->colour, c.ball);
    EXPECT_FLOAT_EQ(balls[0]->size, 2.0f);
    std::vector<fx::CFire*> pillars = Effects<fx::CFire>();
    ASSERT_EQ(pillars.size(), 5u);
    for (fx::CFire* p : pillars) EXPECT_EQ(p->ringColour, c.ring);
  }
  // These two take no size and no element, so the size of 3 and the colour come from the
  // functions. Their colours are those of elements 1 and 7 above.
  struct fixed_t {
    void (*spawn)(const float*, const float*, double);
    std::uint32_t ball;
  } fixed[] = {{fx::SpawnFireballRed, 0xC8C85032u}, {fx::SpawnFireballBlue, 0x966464C8u}};
  for (const fixed_t& f : fixed) {
    ClearEffects();
    f.spawn(kFrom, kTo, 0.5);
    std::vector<fx::CFireball*> balls = Effects<fx::CFireball>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_EQ(balls[0]->colour, f.ball);
    EXPECT_FLOAT_EQ(balls[0]->size, 3.0f);
  }
}

TEST_P(Fireballs, TheArrivalRaisesFivePillarsFromTheFlightTimeOn) {
  fx::SpawnFireballElement(kFrom, kTo, 3.0f, 1, 0.6);
  std::vector<fx::CFire*> pillars = Effects<fx::CFire>();
  ASSERT_EQ(pillars.size(), 5u);
  // The pillars stand in a line across the flight, in the order centre, then pairs outward. Each
  // pair starts 0.15 s after the one before: 0.6, 0.75, 0.9. Only the centre one has an ember
  // limit above 0, and its flame is larger. The rows are matched by index, so the order of
  // creation matters.
  struct want_t {
    float z;
    double delay;
    int limit;
    float flame;
  } want[] = {{0.0f, 0.6, 18, 4.0f}, {7.0f, 0.75, 0, 3.0f}, {-7.0f, 0.75, 0, 3.0f}, {14.0f, 0.9, 0, 3.0f},
              {-14.0f, 0.9, 0, 3.0f}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(pillars[i]->position[0], kTo[0]);
    EXPECT_FLOAT_EQ(pillars[i]->position[2], want[i].z);
    EXPECT_NEAR(-pillars[i]->elapsed, want[i].delay, 1e-12);
    EXPECT_EQ(pillars[i]->emberLimit, want[i].limit);
    EXPECT_FLOAT_EQ(pillars[i]->flameSize, want[i].flame);
    EXPECT_EQ(pillars[i]->emberColour, 0xC8F0321Fu);
  }
  // Comparing whole lists also fixes the number: each sound is queued once for the arrival, not
  // once for each pillar.
  for (const char* cue : {"ef063", "ef064", "ef704", "ef703"}) EXPECT_EQ(DelayedCues(cue), (std::vector<double>{0.6}));
}

TEST_P(Fireballs, EmbersFlyAtRandomWhenCasterAndTargetCoincide) {
  // The same point as start and end gives a direction of length 0, and normalising that would
  // divide by zero. One NaN would then spread to every position computed from it.
  fx::SpawnFireballElement(kFrom, kFrom, 1.0f, 1, 0.5);
  std::vector<CBillboard*> embers;
  for (CBillboard* b : PartsTextured("smoke"))
    if (b->life == 0.4) embers.push_back(b);
  ASSERT_EQ(embers.size(), 8u);
  for (CBillboard* b : embers) {
    // These are the values the position channel works from, checked before any frame so that a bad
    // direction shows at its source and not only in the drawn position.
    const float* v = b->channels[CHANNEL_POSITION].a;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(v[i])) << i;
  }
  // Four frames are 0.0625 s, well inside the embers' life of 0.4 s, so they are still there when
  // their moved positions are read.
  run({Long(0.0), Frames(4)});
  for (CBillboard* b : PartsTextured("smoke"))
    for (float p : b->current.position) EXPECT_TRUE(std::isfinite(p));
}

TEST_P(Fireballs, TheHeartBurstGrowsThreefold) {
  fx::SpawnHeartBurst(kFrom, 2.0f);
  const std::vector<CBillboard*> any = Parts();
  ASSERT_FALSE(any.empty());
  // Relies on the heart being made before the flash's parts.
  CBillboard* heart = any.front();
  EXPECT_EQ(heart->initial.color, 0xC8C86496u);
  const float w = heart->initial.size[0];
  EXPECT_GE(w, 0.8f);
  EXPECT_LE(w, 1.2f);
  // The final width follows the width drawn at random, not the scale: a heart that starts at 1.1
  // ends at 3.3. At scale 2 the draw lies between 0.8 and 1.2.
  EXPECT_FLOAT_EQ(heart->channels[CHANNEL_SIZE].a[0], 3.0f * w);
  EXPECT_LE(std::fabs(heart->initial.rotation), 0.2f);
  EXPECT_EQ(any.size(), 4u) << "the heart and the flash's three";
}

// ---- wind blades ----

TEST_P(Fireballs, TheWaitingImpactIsSilentUntilItsDelayThenBurstsOnce) {
  // A delay of 0.25 s is 16 frames of 1/64 s. With a delay of 0 the impact bursts in the very
  // first update, even though that frame has no length.
  struct case_t {
    double delay;
    int silentFrames;
  } cases[] = {{0.0, 0}, {0.25, 16}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.delay);
    ClearEffects();
    ClearCues();
    auto* impact = new fx::CReppa(kTo, 2.0f, c.delay);
    const auto life = impact->LifeToken();
    run({Long(0.0)});
    // The state is checked before each frame, so the last silent check is after 15 frames, at
    // 0.234375 s. The extra frame after the loop carries the clock past the delay.
    for (int i = 0; i < c.silentFrames; ++i) {
      EXPECT_FALSE(life.expired());
      EXPECT_TRUE(Parts().empty());
      EXPECT_TRUE(Cues().empty());
      run({Frames(1)});
    }
    if (c.silentFrames) run({Frames(1)});
    EXPECT_TRUE(life.expired()) << "deleted in the update it bursts";
    // The full list in its order shows that the burst ran once; a second burst would repeat the
    // sounds and double the part counts below.
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef933", "ef044", "ef703", "sb020"}));
    EXPECT_EQ(PartsTextured("circle_11").size(), 3u);
    EXPECT_EQ(PartsTextured("circle_04").size(), 2u);
    EXPECT_EQ(PartsTextured("circle_30").size(), 3u);
    EXPECT_EQ(PartsTextured("hit2").size(), 24u);
    int debris = 0;
    for (CBillboard* b : PartsTextured("ball_02"))
      if (b->initial.color == 0xC86464C8u) ++debris;
    EXPECT_EQ(debris, 32);
  }
}

TEST_P(Fireballs, TheSpinnerFliesToTheTargetTurningThreeTimes) {
  fx::SpawnWindSpinner(kFrom, kTo, 0.8f, 0xC86464C8u, 0.5, 0.1);
  const std::vector<CBillboard*> spinners = PartsTextured("wind_00");
  ASSERT_EQ(spinners.size(), 1u);
  CBillboard* s = spinners[0];
  // From pi to -5 pi is a change of 6 pi, which makes the three turns, in the negative direction.
  EXPECT_FLOAT_EQ(s->initial.rotation, 3.1415927f);
  EXPECT_FLOAT_EQ(s->channels[CHANNEL_ROTATION].a[0], -15.707963f);
  EXPECT_EQ(std::vector<float>(s->channels[CHANNEL_POSITION].a, s->channels[CHANNEL_POSITION].a + 3),
            std::vector<float>(kTo, kTo + 3));
  // The pivot orbits from the angle pair (0, 0) at the radius 0.5: it stays
  // half a size below, all the way.
  EXPECT_EQ(s->initial.anchor[0], 0.0f);
  EXPECT_EQ(s->initial.anchor[1], 0.0f);
  EXPECT_EQ(s->channels[CHANNEL_ANCHOR].fn, fx::OrbitPivot);
  EXPECT_EQ(s->channels[CHANNEL_ANCHOR].user, EaseLinear);
  EXPECT_EQ(std::vector<float>(s->channels[CHANNEL_ANCHOR].a, s->channels[CHANNEL_ANCHOR].a + 2),
            (std::vector<float>{0.5f, 0.5f}));
  EXPECT_DOUBLE_EQ(s->elapsed, -0.1);
  run({Long(0.0)});
  for (double to : {0.05, 0.25, 0.45}) {
    SCOPED_TRACE(to);
    // The clock starts at -0.1, so each step is the distance from the present time to the wanted
    // one: first 0.15 s, then 0.2 s twice. The last stop, 0.45, stays below the life of 0.5 so
    // that the part can still be read.
    run({Long(to - s->elapsed)});
    EXPECT_NEAR(s->current.anchor[0], 0.0f, 1e-6f);
    EXPECT_NEAR(s->current.anchor[1], -0.5f, 1e-6f);
    if (to == 0.25) { EXPECT_NEAR(s->current.position[0], 5.0f, 1e-3f) << "half way at half its life"; }
  }
}

TEST_P(Fireballs, TheBladeThrowAlwaysSpinsAtSizeThreeAndWaitsForIt) {
  struct case_t {
    const char* name;
    bool blue, sparks;
    std::uint32_t spinner;
  } cases[] = {{"pink", false, false, 0xC8C86496u}, {"blue", true, false, 0xC86464C8u},
               {"sparks", false, true, 0xC8969632u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    ClearCues();
    // The size of 7 is for the impact; the spinner below must stay at 3.
    fx::SpawnWindBladeThrow(kFrom, kTo, 7.0f, c.blue, c.sparks, 0.4);
    std::vector<CBillboard*> spinners;
    // The life equals the flight time passed in, which tells the flying spinner from other parts
    // with the same texture.
    for (CBillboard* b : PartsTextured("wind_00"))
      if (b->life == 0.4) spinners.push_back(b);
    ASSERT_EQ(spinners.size(), 1u);
    EXPECT_FLOAT_EQ(spinners[0]->initial.size[0], 3.0f);
    EXPECT_EQ(spinners[0]->initial.color, c.spinner);
    // The spinner's whoosh at once (the spark ball plays its own sounds).
    ASSERT_FALSE(Cues().empty());
    EXPECT_EQ(Cues().back(), "ef907");
    EXPECT_EQ(CueCount("ef907"), 1);
    // Everything at the target waits for the spinner.
    for (CBillboard* b : Parts()) {
      if (b == spinners[0]) continue;
      // A delay longer than the flight is allowed, a shorter one is not. The small margin absorbs
      // rounding where delays are added up.
      EXPECT_LE(b->elapsed, -0.4 + 1e-9) << b->kind;
    }
    if (!c.sparks) {
      EXPECT_EQ(DelayedCues("ef061"), (std::vector<double>{0.4}));
      EXPECT_EQ(PartsTextured("circle_30").size(), 2u);
    }
  }
  ClearEffects();
  fx::SpawnBlueWindBladeThrow(kFrom, kTo, 0.0f, false, 0.4);
  const std::vector<CBillboard*> rings = PartsTextured("circle_30");
  ASSERT_EQ(rings.size(), 2u);
  // With the default size of 5 the ring grows to 2.8 × 5 = 14; using the 0 as given would leave it
  // without any extent.
  EXPECT_FLOAT_EQ(rings[0]->channels[CHANNEL_SIZE].a[0], 2.8f * 5.0f) << "a size of 0 is 5";
  EXPECT_EQ(rings[0]->initial.color, 0x645A5AE6u);
}

TEST_P(Fireballs, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  for (int id : {64, 78, 79, 80, 621, 629, 668}) {
    SCOPED_TRACE(id);
    ClearEffects();
    lines.clear();
    EffectRequest r = MakeEffectRequest(id, kFrom, kTo, 0.0f);
    r.param1 = 0.3f;
    r.sub_kind = 7;
    DispatchEffect(r);
    // Either kind counts, because some ids make only waiting effects at first and have no parts
    // until later frames.
    const std::size_t made = Parts().size() + RegistrySlots().size();
    EXPECT_GT(made, 0u);
    if (id == 668) {
      EXPECT_EQ(Effects<fx::CFire>().size(), 5u) << "the pillars once, at the target";
      ASSERT_EQ(Effects<fx::CFireball>().size(), 1u);
      EXPECT_FLOAT_EQ(Effects<fx::CFireball>()[0]->size, 3.0f) << "a scale of 0 is 3";
    }
    if (id == 64) {
      std::vector<fx::CReppa*> impacts = Effects<fx::CReppa>();
      ASSERT_EQ(impacts.size(), 1u);
      EXPECT_FLOAT_EQ(impacts[0]->size, 5.0f);
      EXPECT_FLOAT_EQ(impacts[0]->position[0], kTo[0]);
      // The request holds a float, so the delay is 0.3f widened to double. That differs from the
      // double 0.3 by far more than this comparison allows.
      EXPECT_DOUBLE_EQ(-impacts[0]->elapsed, static_cast<double>(0.3f));
      EXPECT_EQ(DelayedCues("ef907").size(), 2u) << "at 0.1 and 0.2 s, the first at once";
    }
    // 80 frames are 1.25 s, long enough for the effects delayed by 0.3 s to start and for whatever
    // they spawn to write its log lines before the search.
    run({Frames(80)});
    for (const char* name : {"SpawnFireballElement", "CReppa", "SpawnWindSpinner", "SpawnFireballRed", "SpawnFireballBlue", "SpawnHeartBurst",
                             "SpawnBlueWindBladeThrow"})
      EXPECT_FALSE(Logged(std::string("not built yet: ") + name)) << name;
  }
}

TEST_P(Fireballs, GoldenTraces) {
  // The two classes get frames of their own because their constructors make no parts: the ball
  // lays smoke as its clock advances, and the impact bursts in its first update. The spawn
  // functions make their parts in the call.
  const std::vector<NamedBuilder> builders = {
      {"CFireball", [this] {
         new fx::CFireball(kFrom, kTo, 0xC8C85032u, 0.4, 1.0f);
         run({Long(0.0), Long(0.05)});
       }},
      {"SpawnFireballElement", [] { fx::SpawnFireballElement(kFrom, kTo, 1.5f, 5, 0.4); }},
      {"SpawnFireballRed", [] { fx::SpawnFireballRed(kFrom, kTo, 0.4); }},
      {"SpawnFireballBlue", [] { fx::SpawnFireballBlue(kFrom, kTo, 0.4); }},
      {"SpawnHeartBurst", [] { fx::SpawnHeartBurst(kFrom, 1.0f); }},
      {"CReppa", [this] {
         new fx::CReppa(kTo, 1.0f, 0.0);
         run({Long(0.0)});
       }},
      {"SpawnWindSpinner", [] { fx::SpawnWindSpinner(kFrom, kTo, 0.8f, 0xC86464C8u, 0.4, 0.1); }},
      {"SpawnWindBladeThrow", [] { fx::SpawnWindBladeThrow(kFrom, kTo, 1.0f, false, false, 0.4); }},
      {"SpawnWindBladeThrow sparks", [] { fx::SpawnWindBladeThrow(kFrom, kTo, 1.0f, false, true, 0.4); }},
      {"SpawnBlueWindBladeThrow", [] { fx::SpawnBlueWindBladeThrow(kFrom, kTo, 0.0f, false, 0.4); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "fireballs", TraceEach(builders)));
}

// A TEST_P suite runs only for the values given here. The checks read the effects' own state and
// cues, so the Null backend is enough.
INSTANTIATE_TEST_SUITE_P(Null, Fireballs, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
