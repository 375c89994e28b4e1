// The large spells on the stage: the laser's ring pairs and their stop, the
// curves, the shikigami card, the curse's doubled clock and late events,
// the resonance's rings per mark, the element rows, the circles' counts
// and colours, the spirals' delays, the smoke screen's disc facing the
// camera, the storms; golden traces and the ids on the built catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/elements.h"
#include "effect/catalog/a/marks.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/b/knives.h"
#include "effect/catalog/b/spells.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::Frames;
using testsupport::FxStage;
using testsupport::Long;
namespace fx = efEffect;

// Three different coordinates, none of them zero, so a swapped axis or a forgotten offset shows in
// the numbers.
const float kAt[3] = {1.0f, 0.5f, -2.0f};

// Stage for the numeric tests. The scene is one shared object that a test may change, as the smoke
// screen's does with the view direction, so a copy is taken before the test and written back after
// it.
class LaserStorms : public FxStage {
 protected:
  void SetUp() override {
    // The base goes first here and last in TearDown, so the scene is saved and restored while the
    // stage is up.
    FxStage::SetUp();
    saved_ = CEffectScene::Get();
  }
  void TearDown() override {
    CEffectScene::Get() = saved_;
    FxStage::TearDown();
  }
  static int Count(const char* texture) { return static_cast<int>(PartsTextured(texture).size()); }
  // The cues played at once and those waiting as "name@delay".
  static std::vector<std::string> Sounds() {
    std::vector<std::string> out = Cues();
    for (CSoundEffect* e : Effects<CSoundEffect>()) {
      char text[64];
      std::snprintf(text, sizeof text, "%s@%g", e->name.c_str(), -e->elapsed);
      out.push_back(text);
    }
    return out;
  }
  // A channel's value at a time of the part's life.
  static std::array<float, 4> At(const CBillboard* b, int channel, double elapsed) {
    const BillboardChannel& c = b->channels[channel];
    const float* start = channel == CHANNEL_POSITION ? b->initial.position : b->initial.size;
    std::array<float, 4> out{};
    c.fn(out.data(), start, elapsed, b->life, c.user, c.a, c.b);
    return out;
  }
  // Sends a request through the dispatcher and gives back the newest effect of type T, or null
  // when there is none. Taking the last one relies on the list being in order of creation.
  template <class T>
  static T* Placed(int id, float scale = 10.0f) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, scale);
    DispatchEffect(r);
    std::vector<T*> all = Effects<T>();
    return all.empty() ? nullptr : all.back();
  }
  // Searches for a piece of text within the captured log lines, so the caller need not know the
  // full message.
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  CEffectScene saved_;
};

// ---- laser ----

TEST_P(LaserStorms, TheCurvesOfTheLaserAndTheCard) {
  // The overshoot climbs as 3√(x / 0.3), which gives 3√0.5 = 2.1213 at 0.15, then falls from 3 to
  // 1 with the square of the way: at 0.45 it is 3 − 2 · 0.5² = 2.5. From 0.6 on it stays at 1. The
  // other curve is back at half by 0.95 and at zero by 1.
  struct case_t {
    double x;
    float overshoot, riseHoldFall;
  } cases[] = {{0.0, 0.0f, 0.0f},          {0.025, 0.8660254f, 0.5f},  {0.15, 2.1213202f, 1.0f}, {0.3, 3.0f, 1.0f},
               {0.45, 2.5f, 1.0f},         {0.6, 1.0f, 1.0f},    {0.9, 1.0f, 1.0f},        {0.95, 1.0f, 0.5f},
               {1.0, 1.0f, 0.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(fx::EaseOvershoot3(c.x), c.overshoot, 2e-6f);
    EXPECT_NEAR(fx::EaseRiseHoldFallLate(c.x), c.riseHoldFall, 2e-6f);
  }
}

TEST_P(LaserStorms, TheLaserShootsAlongItsFacingAndStopsItsRingsAtNineTenths) {
  // The angle is a quarter turn, which must point the beam along +x; a facing of 0 would leave it
  // along z.
  auto* laser = new fx::CLaser(kAt, 1.5707964f, 200.0f, 2.0f, 2.0);
  std::vector<CBillboard*> beams = PartsTextured("beam_02");
  ASSERT_EQ(beams.size(), 1u);
  auto* beam = dynamic_cast<CPrimitive*>(beams[0]);
  ASSERT_NE(beam, nullptr);
  EXPECT_NEAR(beam->axis[0], 1.0f, 1e-6f);
  EXPECT_NEAR(beam->axis[2], 0.0f, 1e-6f);
  EXPECT_EQ(beam->orient, 1);
  EXPECT_EQ(beam->faceCamera, 1);
  EXPECT_DOUBLE_EQ(beam->life, 2.0);
  // The texture's far edge grows with the ratio of the two sizes, 0.25 · 200 / 2 = 25, so a longer
  // beam repeats the picture and does not stretch it.
  EXPECT_FLOAT_EQ(beam->initial.uv[3], 0.25f * 200.0f / 2.0f);
  EXPECT_EQ(beam->channels[CHANNEL_SIZE].user, &fx::EaseRiseHoldFallLate);
  EXPECT_FLOAT_EQ(beam->channels[CHANNEL_SIZE].a[0], 1.0f);

  // One pair per 0.05 s mark up to 1.8 s: 36 rings and 36 cones.
  int rings = 0, cones = 0;
  // The laser ends itself during the loop, so the token is watched and the pointer is not touched
  // again.
  const auto life = laser->LifeToken();
  // 200 frames of 1/64 s are 3.125 s, well past the life of 2 s; the bound keeps a laser that does
  // not end from hanging the test.
  for (int n = 0; n < 200 && !life.expired(); ++n) {
    run({Frames(1)});
    rings += static_cast<int>(NewParts("circle_02").size());
    cones += static_cast<int>(FreshEffects<CEffectModel>().size());
  }
  EXPECT_TRUE(life.expired());
  // The rings stop at nine tenths of the life, 0.9 · 2.0 = 1.8 s, and 1.8 / 0.05 = 36.
  EXPECT_EQ(rings, 36);
  EXPECT_EQ(cones, 36);

  // A frame from 1.77 s to 1.87 s crosses the marks 1.80 and 1.85: only the
  // step before 1.8 s is made.
  ClearEffects();
  ForgetNewParts();
  auto* late = new fx::CLaser(kAt, 0.0f, 200.0f, 2.0f, 2.0);
  run({Frames(1)});
  // The result is dropped on purpose: the call marks the rings made so far as seen, so the count
  // below holds the long frame's ring alone.
  NewParts("circle_02");
  late->elapsed = 1.77;
  run({Long(0.1)});
  EXPECT_EQ(NewParts("circle_02").size(), 1u);
}

TEST_P(LaserStorms, TheShikigamiCardRisesToThreeTimesItsHeightAndSettles) {
  // Zero is tried as well because a direction taken from the card's height would then have no
  // length to normalise.
  for (const float s : {2.0f, 0.0f}) {
    SCOPED_TRACE(s);
    ClearEffects();
    ClearCues();
    fx::SpawnShikigami(kAt, s);
    std::vector<CBillboard*> cards = PartsTextured("shikigami");
    ASSERT_EQ(cards.size(), 1u);
    auto* card = dynamic_cast<CPrimitive*>(cards[0]);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->axis[0], 0.0f);
    EXPECT_EQ(card->axis[1], 1.0f) << "straight up, also without height";
    EXPECT_EQ(card->axis[2], 0.0f);
    EXPECT_EQ(card->orient, 1);
    EXPECT_EQ(card->faceCamera, 1);
    // With s = 2 the card stands at 0.5 + 6 = 6.5 at the top of its leap and settles at 2.5. With
    // s = 0 both heights are that of the point itself.
    EXPECT_NEAR(At(card, CHANNEL_POSITION, 0.3)[1], kAt[1] + 3.0f * s, 1e-5f);
    EXPECT_NEAR(At(card, CHANNEL_POSITION, 0.9)[1], kAt[1] + s, 1e-5f);
    std::vector<fx::CCombo*> combos = Effects<fx::CCombo>();
    ASSERT_EQ(combos.size(), 2u);
    // The two combos and the two sounds share one delay of 0.7 s, so they arrive together after
    // the card has shot up.
    for (fx::CCombo* c : combos) EXPECT_DOUBLE_EQ(c->elapsed, -0.7);
    std::vector<std::string> sounds = Sounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "ef082@0.7"), 1);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "ef109@0.7"), 1);
  }
}

// ---- last curse ----

TEST_P(LaserStorms, TheCurseRunsOnADoubledClockAndEndsAfterThreeAndAQuarterSeconds) {
  auto* curse = Placed<fx::CLastCurse>(221, 10.0f);
  ASSERT_NE(curse, nullptr);
  const auto life = curse->LifeToken();
  run({Frames(1)});  // the first update starts it
  // Ten frames without time. They come after the starting update, so a clock that moved by a fixed
  // step per update would show here.
  run({{0.0, 10}});
  EXPECT_EQ(curse->elapsed, 0.0) << "dt 0 holds the clock";
  run({Frames(207)});
  ASSERT_FALSE(life.expired());
  EXPECT_EQ(curse->phase, 1);
  // A frame is 1/64 s and the clock takes twice that, 1/32. Powers of two add up without rounding,
  // so 207 frames give 6.46875 exactly and the end at 6.5 falls on a known update.
  EXPECT_DOUBLE_EQ(curse->elapsed, 207.0 / 32.0);
  run({Frames(1)});
  EXPECT_TRUE(life.expired()) << "ends in the 208th update, at 6.5 on its clock";
}

// The late events sit at 3.8, 4.0, 4.5 and 5.5 on the curse's clock, and one update handles at
// most one of them. From 3.75 a frame of 0.13 s reaches 4.01 and passes two marks, yet one disc
// appears. From 3.95 a frame of 0.3 s reaches 4.55, and the disc at 4.0 wins over the burst at
// 4.5.
TEST_P(LaserStorms, TheCurseRunsOneLateEventAnUpdate) {
  struct case_t {
    const char* name;
    double from, dt;  // clock before, frame time (the clock moves 2 dt)
    int discs;
    bool burst;
  } cases[] = {{"3.8 and 4.0 in one frame: one disc", 3.75, 0.13, 1, false},
               {"4.0 and 4.5 in one frame: only the disc", 3.95, 0.3, 1, false},
               {"4.5 alone: the burst", 4.4, 0.1, 0, true},
               {"between the events: nothing", 4.1, 0.1, 0, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    ClearCues();
    auto* curse = Placed<fx::CLastCurse>(221, 10.0f);
    ASSERT_NE(curse, nullptr);
    run({Frames(1)});
    // Phase and clock are set by hand to jump next to the event without playing the seconds before
    // it.
    curse->phase = 1;
    curse->elapsed = c.from;
    // Cues, fresh effects and fresh models made up to now are thrown away, so the counts below
    // belong to the one long frame.
    ClearCues();
    ForgetFresh();
    FreshEffects<CEffectModel>();
    run({Long(c.dt)});
    int discs = 0;
    // The discs are told from the curse's other models by their layer, 2.
    for (CEffectModel* m : FreshEffects<CEffectModel>()) discs += m->layer == 2 ? 1 : 0;
    EXPECT_EQ(discs, c.discs);
    EXPECT_EQ(CueCount("ef082"), c.discs);
    EXPECT_EQ(CueCount("ef929"), c.burst ? 1 : 0);
    EXPECT_EQ(Effects<fx::CExplode>().size(), c.burst ? 1u : 0u);
    EXPECT_EQ(Count("ball_02"), c.burst ? 2 : 0) << "no motes or bars on the late path, the burst's two bars";
  }
  // The screen goes black at 5.5.
  ClearEffects();
  auto* curse = Placed<fx::CLastCurse>(221, 10.0f);
  run({Frames(1)});
  // The clock is moved to 5.4, and 2 · 0.1 takes it to 5.6, past the mark.
  curse->elapsed = 5.4;
  run({Long(0.1)});
  std::vector<fx::CScreenFade*> fades = Effects<fx::CScreenFade>();
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0]->colour, 0xFF000000u);
}

TEST_P(LaserStorms, CurseMotesStreamUntilTheLatePathAndBarsRiseInPhaseOne) {
  auto* curse = Placed<fx::CLastCurse>(221, 10.0f);
  run({Frames(1)});
  // 31 frames bring the clock to 0.96875, and 0.96875 / 0.03 = 32.3, hence 32 motes. One more
  // frame lands exactly on 1.0, where the phase changes.
  run({Frames(31)});  // clock 31/32: phase 0, motes only
  const int early = static_cast<int>(NewParts("ball_02").size());
  EXPECT_EQ(early, 32) << "one per 0.03 of the clock";
  EXPECT_EQ(curse->phase, 0);
  run({Frames(1)});  // crossing 1.0
  EXPECT_EQ(curse->phase, 1);
  // 32 + 64 = 96 frames make the clock exactly 3.0, so the mark at 3.0 is still included: 1.2,
  // 1.5, 1.8, 2.1, 2.4, 2.7 and 3.0 are seven.
  run({Frames(64)});  // to 3.0 on the clock: 2 bars per 0.3 mark
  // Counted among the live parts: a bar may take the slot (and address) of
  // a mote that died, so NewParts could miss it. Every bar lives at least
  // 1 s, and the first came 0.9 s ago.
  int bars = 0;
  // Bars and motes share a texture; the anchor of −1 in y is what marks a bar.
  for (CBillboard* b : PartsTextured("ball_02")) bars += b->initial.anchor[1] == -1.0f ? 1 : 0;
  // Marks the parts present as seen, so that the next check finds just what the following eight
  // frames add.
  NewParts("ball_02");
  EXPECT_EQ(bars, 2 * 7) << "two per mark 1.2 … 3.0";
  run({Frames(8)});
  EXPECT_TRUE(NewParts("ball_02").empty()) << "the late path makes no motes";
}

// ---- resonance ----

TEST_P(LaserStorms, TheResonanceSendsSevenRingsOnePerMark) {
  auto* resonance = Placed<fx::CResonance>(584, 2.0f);
  ASSERT_NE(resonance, nullptr);
  run({Frames(1)});
  NewParts("circle_18");
  struct step_t {
    double from, dt;
    // The three frames follow on from one another, 0.17 to 0.37 to 0.57 to 0.77, so no mark is met
    // twice and 3 + 2 + 2 make the seven rings.
    std::size_t rings;
  } steps[] = {{0.17, 0.2, 3}, {0.37, 0.2, 2}, {0.57, 0.2, 2}};
  for (const step_t& s : steps) {
    SCOPED_TRACE(s.from);
    resonance->elapsed = s.from;
    run({Long(s.dt)});
    EXPECT_EQ(NewParts("circle_18").size(), s.rings);
  }
  // The registry is asked because the effect may already be gone once its last ring is out.
  EXPECT_FALSE(Registered(resonance)) << "ends on its seventh ring";
  // The last ring (colour 6) turns toward colour 0 at 0.625 of its alpha.
  const CBillboard* last = nullptr;
  for (CBillboard* b : PartsTextured("circle_18"))
    if (b->initial.color == fx::ResonanceColour(6)) last = b;
  ASSERT_NE(last, nullptr);
  EXPECT_FLOAT_EQ(last->channels[CHANNEL_COLOR].a[0], 200.0f / 255.0f);
  EXPECT_FLOAT_EQ(last->channels[CHANNEL_COLOR].a[1], 50.0f / 255.0f);
  // Channel colours run from 0 to 1 where stored colours are bytes, so the alpha is 200 / 255 ·
  // 0.625, about 0.49.
  EXPECT_FLOAT_EQ(last->channels[CHANNEL_COLOR].a[3], 200.0f / 255.0f * 0.625f);
}

// ---- element bursts ----

TEST_P(LaserStorms, ElementBurstsLayRowsByLevel) {
  // Element numbers without a burst must leave no trace: no effect, no part and no cue. 5 is one
  // of them although 4, 6 and 7 have bursts.
  for (int element : {5, 0, 8, -1}) {
    SCOPED_TRACE(element);
    ClearEffects();
    ClearCues();
    fx::SpawnElementBurst(kAt, element, 2.0f, 3);
    EXPECT_TRUE(Effects<CEffect>().empty());
    EXPECT_TRUE(Parts().empty());
    EXPECT_TRUE(Cues().empty());
  }
  struct case_t {
    float x;
    int level;
    // Level 1 is the centre alone. Level 2 reaches two steps to either side and level 3 reaches
    // three, with 0.18 s more for a step outward.
    std::map<int, double> delays;  // offset along x in steps → delay
  } cases[] = {{2.0f, 1, {{0, 0.0}}},
               {2.0f, 2, {{0, 0.0}, {1, 0.18}, {-1, 0.18}, {2, 0.36}, {-2, 0.36}}},
               {6.0f, 3, {{0, 0.0}, {1, 0.18}, {-1, 0.18}, {2, 0.36}, {-2, 0.36}, {3, 0.54}, {-3, 0.54}}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.level);
    ClearEffects();
    fx::SpawnElementBurst(kAt, 1, c.x, c.level);
    std::vector<fx::CFire*> fires = Effects<fx::CFire>();
    ASSERT_EQ(fires.size(), c.delays.size());
    // The spacing follows the size but not below 4: a size of 2 puts the fires 4 apart, a size of
    // 6 puts them 6 apart.
    const float g = std::max(4.0f, c.x);
    // Looked up by the exact double, which works because the keys are the same literals as the
    // delays in the table above.
    static const std::map<double, float> kSize = {{0.0, 1.0f}, {0.18, 0.9f}, {0.36, 0.8f}, {0.54, 0.7f}};
    for (fx::CFire* f : fires) {
      // Turns a position back into a step number; rounding absorbs the float error, and the next
      // checks hold the exact offset and delay.
      const int step = static_cast<int>(std::lround((f->position[0] - kAt[0]) / g));
      ASSERT_TRUE(c.delays.count(step)) << step;
      EXPECT_NEAR(f->position[0] - kAt[0], step * g, 1e-5f);
      EXPECT_DOUBLE_EQ(-f->elapsed, c.delays.at(step));
      // One step out at size 2 the flame is 0.8 · (0.9 · 2) + 0.1 = 1.54, so the row shrinks
      // outward as well as starting later.
      EXPECT_FLOAT_EQ(f->flameSize, 0.8f * (kSize.at(c.delays.at(step)) * c.x) + 0.1f);
    }
  }
}

TEST_P(LaserStorms, ElementBurstsPlayTheirLevelsExtraSounds) {
  // A higher level keeps the extras of the one below and may add to them: element 1 has "ef704" at
  // level 2 and the same followed by "ef703" and "ef077" at level 3.
  struct case_t {
    int element, level;
    std::vector<std::string> extra;  // after the bursts' own cues
  } cases[] = {{1, 1, {}},
               {1, 2, {"ef704"}},
               {1, 3, {"ef704", "ef703", "ef077"}},
               {2, 3, {"ef933", "ef060", "ef061", "ef082", "ef077"}},
               {3, 2, {"ef121"}},
               {3, 3, {"ef121", "ef077"}},
               {6, 3, {"ef073", "ef810", "ef803", "ef806", "ef077"}},
               {7, 2, {"ef806", "ef803"}},
               {7, 3, {"ef806", "ef803", "ef382"}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.element) + " " + std::to_string(c.level));
    ClearEffects();
    ClearCues();
    fx::SpawnElementBurst(kAt, c.element, 2.0f, c.level);
    std::vector<std::string> cues = Cues();
    // Must hold before the tail is cut, or the iterator would step back past the beginning of the
    // list.
    ASSERT_GE(cues.size(), c.extra.size());
    // The tail is compared in order, so the extras have to come last and in this sequence,
    // whatever the bursts played before them.
    const std::vector<std::string> tail(cues.end() - static_cast<std::ptrdiff_t>(c.extra.size()), cues.end());
    EXPECT_EQ(tail, c.extra);
  }
  // The thunder row's own cues hold back its repeats; "ef930b" comes
  // after them.
  ClearEffects();
  ClearCues();
  fx::SpawnElementBurst(kAt, 4, 2.0f, 2);
  EXPECT_EQ(Cues().back(), "ef930b");
}

TEST_P(LaserStorms, FlashRingsFlashThreeTimes) {
  fx::SpawnFlashRings(kAt, 3.0f);
  for (const char* texture : {"circle_02", "circle_11"}) {
    std::vector<CBillboard*> parts = PartsTextured(texture);
    ASSERT_EQ(parts.size(), 3u) << texture;
    const double first = std::string(texture) == "circle_02" ? 0.0 : 0.104;
    // The starts are 0, 0.043 and 0.087 s for the one texture and 0.104, 0.147 and 0.191 s for the
    // other, so the second group begins after the first has fully started. Indexing by i relies on
    // the parts being listed as they were made.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(-parts[i]->elapsed, first + 0.043333333333333335 * i, 1e-12);
  }
  EXPECT_TRUE(Cues().empty());
}

// ---- magic circles ----

TEST_P(LaserStorms, TheMagicCircleIsMadeWholeEvenWithoutSize) {
  fx::SpawnMagicCircle(kAt, 0.0f);
  // A size of 0 must not make the builder skip pieces: the five parts and both cues are there as
  // they would be at full size.
  EXPECT_EQ(Count("magic_01"), 3);
  EXPECT_EQ(Count("magic_02"), 2);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef096b", "ef098"}));
  int late = 0;
  for (CBillboard* b : PartsTextured("magic_01")) {
    // The late glow shares its texture with two other parts and is picked out by its colour.
    if (b->initial.color != 0x50C86432u) continue;
    ++late;
    // This is 1.2f widened to double, not 1.2; the two differ by far more than the comparison
    // allows.
    EXPECT_DOUBLE_EQ(b->elapsed, -1.2000000476837158);
  }
  EXPECT_EQ(late, 1) << "the late glow";
}

TEST_P(LaserStorms, TheWhirlwindCureKeepsItsSparklesWhateverTheScale) {
  std::vector<float> radii[2];
  int k = 0;
  for (const float s : {1.0f, 3.0f}) {
    SCOPED_TRACE(s);
    ClearEffects();
    ClearCues();
    // Both passes start from the same seed, so they draw the same random numbers and the radii can
    // be compared item by item.
    seed(1, 2, 3, 4);
    fx::SpawnWhirlwindCure(kAt, s);
    EXPECT_EQ(Count("wind_00"), 200);
    std::vector<CBillboard*> sparkles = PartsTextured("cross_00");
    ASSERT_EQ(sparkles.size(), 1500u);
    for (CBillboard* b : sparkles) {
      // Distance in the ground plane from the axis; the height is left out.
      radii[k].push_back(std::hypot(b->initial.position[0] - kAt[0], b->initial.position[2] - kAt[2]));
      EXPECT_DOUBLE_EQ(b->timeScale, 1.5);
      EXPECT_LE(b->initial.size[0], 0.6f + 1e-6f);
      // The alpha channel is scaled back to a byte. The flicker lies between 100 and 199, with a
      // little slack for the float division.
      const float flicker = b->channels[CHANNEL_ALPHA].a[0] * 255.0f;
      EXPECT_GE(flicker, 100.0f - 1e-3f);
      EXPECT_LE(flicker, 199.0f + 1e-3f);
    }
    // The wind rings, unlike the sparkles, do follow the scale: at least 4 across at s = 1 and at
    // least 12 at s = 3.
    for (CBillboard* b : PartsTextured("wind_00")) EXPECT_GE(b->initial.size[0], 4.0f * s - 1e-5f);
    EXPECT_EQ(Effects<fx::CCureBadStatus>().size(), 2u);
    ++k;
  }
  EXPECT_EQ(radii[0], radii[1]) << "the sparkles' radius does not follow s";
}

TEST_P(LaserStorms, TheStarCircleTurnsFromRedToGreen) {
  // Colours are written alpha, red, green, blue. The spokes keep their red of C8 and lift green
  // from 32 to 50, while the ring swaps red and green completely.
  EXPECT_EQ(fx::StarSpokeColour(0.0f), 0xC8C83232u);
  EXPECT_EQ(fx::StarSpokeColour(1.0f), 0xC8C85032u);
  EXPECT_EQ(fx::StarRingColour(0.0f), 0xC8C83232u);
  EXPECT_EQ(fx::StarRingColour(1.0f), 0xC832C832u);
  const float s = 0.5f;
  fx::SpawnUpperStarCircle(kAt, s);
  std::vector<fx::CUpper*> bursts = Effects<fx::CUpper>();
  // The 55 spoke bursts come first and the 102 of the ring after them; the indices below depend on
  // that order.
  ASSERT_EQ(bursts.size(), 55u + 102u);
  int onCentre = 0;
  for (int i = 0; i < 55; ++i) {
    const fx::CUpper* b = bursts[i];
    // Five of the spoke bursts stand on the centre itself and start without delay.
    if (b->position[0] == kAt[0] && b->position[2] == kAt[2]) {
      ++onCentre;
      EXPECT_EQ(b->elapsed, 0.0);
    }
  }
  EXPECT_EQ(onCentre, 5);
  const fx::CUpper* first = bursts[55];
  // A hundred places after the first ring burst the circle has closed: the same spot, the last
  // delay of 2 s and the full green.
  const fx::CUpper* last = bursts[55 + 100];
  EXPECT_NEAR(last->position[0], first->position[0], 1e-4f);
  EXPECT_NEAR(last->position[2], first->position[2], 1e-4f);
  EXPECT_DOUBLE_EQ(last->elapsed, -2.0);
  EXPECT_EQ(last->colour, 0xC832C832u);
  std::vector<std::string> cues = Cues();
  EXPECT_EQ(std::count(cues.begin(), cues.end(), "ef064"), 1) << "the bursts play nothing of their own";
}

// ---- spirals ----

TEST_P(LaserStorms, TheFastFireSpiralHalvesEveryDelay) {
  struct layout_t {
    std::vector<std::array<float, 3>> where;
    std::vector<double> delays;
  } runs[2];
  for (int k = 0; k < 2; ++k) {
    ClearEffects();
    // The same seed for both speeds, so differences between the runs come from the speed argument
    // alone.
    seed(5, 6, 7, 8);
    fx::SpawnFireSpiral(kAt, 1.0f, k == 0 ? 1.0 : 2.0);
    for (fx::CFire* f : Effects<fx::CFire>()) {
      runs[k].where.push_back({f->position[0], f->position[1], f->position[2]});
      runs[k].delays.push_back(-f->elapsed);
    }
  }
  ASSERT_EQ(runs[0].where.size(), 102u);
  // Positions are compared bit for bit: the speed may change when a fire starts but not where it
  // stands.
  EXPECT_EQ(runs[0].where, runs[1].where);
  // Twice the speed halves the wait of each fire, so the spiral winds up in half the time.
  for (std::size_t i = 0; i < runs[0].delays.size(); ++i) EXPECT_NEAR(runs[1].delays[i], runs[0].delays[i] / 2.0, 1e-12);
  EXPECT_EQ(runs[0].where[100], runs[0].where[101]) << "the blaze pair stands on one spot";

  ClearEffects();
  fx::SpawnFireSpiralRings(kAt, 1.0f);
  // The variant with rings is the whole spiral of 102 fires with 24 more added to it.
  EXPECT_EQ(Effects<fx::CFire>().size(), 102u + 24u);
}

TEST_P(LaserStorms, WindVorticesBySizeCountAndFlare) {
  // With a g above zero a turn is made of three parts, 3 · 3 = 9; with zero or less it has two, 5
  // · 2 = 10. A count of 0 makes nothing.
  struct case_t {
    int n;
    float g;
    int parts;
  } cases[] = {{0, 3.2f, 0}, {3, 3.2f, 9}, {5, 0.0f, 10}, {5, -1.0f, 10}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.n);
    ClearEffects();
    fx::SpawnWindVortex(kAt, 0xC8C86432u, 2.0f, c.n, c.g);
    EXPECT_EQ(Count("wind_00"), c.parts);
  }
  ClearEffects();
  fx::SpawnWindVortexFlat(kAt, 2.0f, 3.2f);
  std::vector<CBillboard*> parts = PartsTextured("wind_00");
  // The flat form takes no count and comes out at nine parts, the first of them a CPrimitive.
  ASSERT_EQ(parts.size(), 9u);
  EXPECT_NE(dynamic_cast<CPrimitive*>(parts[0]), nullptr);
  EXPECT_EQ(parts[1]->initial.color, 0x50C85032u);
}

// ---- vortex, smoke, storms ----

TEST_P(LaserStorms, TheSmokeScreenFacesTheCamera) {
  // The views are unit vectors, so the dot products below are distances. Straight down is the hard
  // one: the view is parallel to the vertical, and a side axis built from the two would have no
  // length.
  struct case_t {
    const char* name;
    std::array<float, 3> look;
  } cases[] = {{"from the front", {0.0f, 0.0f, 1.0f}},
               {"from above at a slant", {0.0f, -0.6f, 0.8f}},
               {"straight down", {0.0f, -1.0f, 0.0f}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    CEffectScene& scene = CEffectScene::Get();
    // Set before the spawn, as the disc is laid out from the view direction when the puffs are
    // made.
    std::copy(c.look.begin(), c.look.end(), scene.viewDir);
    fx::SpawnSmokeScreen(kAt);
    std::vector<CBillboard*> puffs = PartsTextured("smoke_00");
    ASSERT_GE(puffs.size(), 600u);
    int screen = 0;
    for (CBillboard* b : puffs) {
      // Other puffs of the same texture are around, and kind 2 marks those of the screen.
      if (b->kind != 2) continue;
      ++screen;
      float v[3];
      for (int i = 0; i < 3; ++i) v[i] = b->initial.position[i] - kAt[i];
      // The minus sign makes the way back along the view positive: the disc must lie 10 units from
      // the point on the camera's side.
      const float toward = -(v[0] * c.look[0] + v[1] * c.look[1] + v[2] * c.look[2]);
      EXPECT_NEAR(toward, 10.0f, 1e-3f);
      float off[3];
      // Taking the disc's centre away leaves the offset within the disc, which may not be longer
      // than its radius of 30.
      for (int i = 0; i < 3; ++i) off[i] = v[i] + 10.0f * c.look[i];
      EXPECT_LE(std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]), 30.0f + 1e-3f);
      // The top byte is the alpha, so the puffs start out invisible.
      EXPECT_EQ(b->initial.color >> 24, 0u);
    }
    EXPECT_EQ(screen, 600);
    EXPECT_EQ(Effects<fx::CSmokeBall>().size(), 1u);
  }
}

TEST_P(LaserStorms, TheFireVortexWindsItsSmokeOneAndAHalfTurnsUp) {
  const float start[3] = {1.0f, 2.0f, 3.0f}, a[3] = {0.5f, 2.0f, 4.0f};
  float out[3];
  fx::RisingSpiralMotion(out, start, 1.0, 1.0, EaseLinear, a, nullptr);
  // a holds the first angle, the radius and the climb. At the end of its life the part has turned
  // by 3π = 9.424778, one and a half turns, and risen by the full 4.
  const float angle = 0.5f + 9.424778f;
  EXPECT_NEAR(out[0], 1.0f + 2.0f * std::sin(angle), 1e-5f);
  EXPECT_NEAR(out[1], 2.0f + 4.0f, 1e-5f);
  EXPECT_NEAR(out[2], 3.0f + 2.0f * std::cos(angle), 1e-5f);
  fx::SpawnFireVortex(kAt, 2.0f);
  int rings = 0;
  // The rings are recognised among the models by their duration of 0.7 s.
  for (CEffectModel* m : Effects<CEffectModel>()) rings += m->duration == 0.7 ? 1 : 0;
  EXPECT_EQ(rings, 5);
  EXPECT_EQ(Count("smoke_00"), 60);
  ASSERT_EQ(Effects<fx::CMolotov>().size(), 1u);
  ASSERT_EQ(Effects<fx::CFireStorm>().size(), 1u);
  EXPECT_DOUBLE_EQ(Effects<fx::CFireStorm>()[0]->elapsed, -0.6);
}

TEST_P(LaserStorms, ThePetalStormsShowersAndColours) {
  fx::SpawnSakuraColumn(kAt);
  EXPECT_EQ(Effects<fx::CSakura>().size(), 8u);
  EXPECT_EQ(Effects<fx::CRotateBlow>().size(), 1u);

  ClearEffects();
  fx::SpawnSakuraStorm(kAt);
  std::vector<fx::CSakura*> showers = Effects<fx::CSakura>();
  ASSERT_EQ(showers.size(), 24u);
  static const std::uint32_t kFirst[4] = {0xF0C86496u, 0xF0643296u, 0xF0C83232u, 0xF0FFFFFFu};
  for (int i = 0; i < 24; ++i) {
    // i & 3 walks the four colours in turn, so they repeat six times around the circle of 24.
    EXPECT_EQ(showers[i]->colour, kFirst[i & 3]) << i;
    EXPECT_NEAR(-showers[i]->elapsed, 0.03 * i, 1e-12);
    const float dx = showers[i]->position[0] - kAt[0], dz = showers[i]->position[2] - kAt[2];
    // The showers stand on a circle of radius 11.2 around the point, and the last of them waits
    // 0.03 · 23 = 0.69 s.
    EXPECT_NEAR(std::hypot(dx, dz), 11.2f, 1e-4f);
  }
  EXPECT_EQ(Effects<fx::CKnifeSkill>().size(), 24u);

  ClearEffects();
  // Size 0 must still give the four showers. The floor lies one size below the point, which here
  // is the point's own height.
  fx::SpawnMapleBurst(kAt, 0.0f, 0.0);
  std::vector<fx::CSakura*> maple = Effects<fx::CSakura>();
  ASSERT_EQ(maple.size(), 4u);
  for (fx::CSakura* m : maple) {
    EXPECT_EQ(m->leafSize, 0.0f);
    EXPECT_EQ(m->floorHeight, kAt[1]);
  }
}

TEST_P(LaserStorms, TheMapleStormsLeavesGatherTwelveAboveThePoint) {
  fx::SpawnMapleStorm(kAt);
  std::vector<CBillboard*> leaves;
  // The bursts may use the same texture, so the gathering leaves are chosen by their motion
  // function.
  for (CBillboard* b : PartsTextured("maple"))
    if (b->channels[CHANNEL_POSITION].fn == &fx::ParabolaMotion) leaves.push_back(b);
  ASSERT_EQ(leaves.size(), 100u);
  for (CBillboard* b : leaves) {
    // Read at the very end of the life, where each of the 100 leaves must have come to the same
    // spot over the point.
    const std::array<float, 4> end = At(b, CHANNEL_POSITION, b->life);
    EXPECT_NEAR(end[0], kAt[0], 1e-4f);
    EXPECT_NEAR(end[1], kAt[1] + 12.0f, 1e-4f);
    EXPECT_NEAR(end[2], kAt[2], 1e-4f);
  }
  std::vector<fx::CSakura*> bursts = Effects<fx::CSakura>();
  ASSERT_EQ(bursts.size(), 20u);
  // Bursts are made of four showers, so every fourth entry opens a new one: 0.6, 0.75, 0.9, 1.05
  // and 1.2 s.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(-bursts[4 * i]->elapsed, 0.6 + 0.15 * i, 1e-12);
  EXPECT_EQ(Effects<fx::CFireStorm>().size(), 1u);
}

// Id 591: the sakura burst at 0.7 of the scale (four maple showers, one
// ring) and its case's "sb023"; id 593: four maple bursts stacked 0.8 apart
// and 0.1 s after each other, and the case's smoke ball.
TEST_P(LaserStorms, TheSakuraBurstAndTheMapleColumnComeFromTheirIds) {
  ClearCues();
  DispatchEffect(MakeEffectRequest(591, kAt, nullptr, 2.0f));
  std::vector<fx::CSakura*> showers = Effects<fx::CSakura>();
  ASSERT_EQ(showers.size(), 4u);
  for (fx::CSakura* m : showers) {
    // 0.7 · 2.0 = 1.4 is the burst's size, which gives leaves of 0.112 and a floor at 0.5 − 1.4 =
    // −0.9.
    EXPECT_FLOAT_EQ(m->leafSize, 0.08f * 1.4f);
    EXPECT_FLOAT_EQ(m->floorHeight, kAt[1] - 1.4f);
  }
  // The case's own sound is counted after one frame has run.
  run({Frames(1)});
  EXPECT_EQ(CueCount("sb023"), 1);

  ClearEffects();
  DispatchEffect(MakeEffectRequest(593, kAt, nullptr, 2.0f));
  showers = Effects<fx::CSakura>();
  ASSERT_EQ(showers.size(), 16u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The bases climb 0.5, 1.3, 2.1 and 2.9, and the size stays 4 although the request's scale is
    // 2.
    EXPECT_FLOAT_EQ(showers[4 * i]->position[1], kAt[1] + 0.8f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(showers[4 * i]->leafSize, 0.08f * 4.0f) << "the size does not follow the scale";
    EXPECT_NEAR(-showers[4 * i]->elapsed, 0.1 * i, 1e-12);
  }
  EXPECT_EQ(Effects<fx::CSmokeBall>().size(), 1u);
}

// ---- traces and ids ----

TEST_P(LaserStorms, GoldenTraces) {
  // Builders use small sizes and counts to keep the golden text short. Each is traced under its
  // name, so a difference can be put down to one spell.
  const std::vector<NamedBuilder> builders = {
      {"CLaser", [] { new fx::CLaser(kAt, 0.6f, 200.0f, 1.0f, 2.0); }},
      {"SpawnShikigami", [] { fx::SpawnShikigami(kAt, 1.0f); }},
      {"SpawnElementBurst", [] { fx::SpawnElementBurst(kAt, 1, 1.0f, 2); }},
      {"SpawnFlashRings", [] { fx::SpawnFlashRings(kAt, 1.0f); }},
      {"SpawnMagicCircle", [] { fx::SpawnMagicCircle(kAt, 1.0f); }},
      {"SpawnUpperStarCircle", [] { fx::SpawnUpperStarCircle(kAt, 0.3f); }},
      {"SpawnFireSpiral", [] { fx::SpawnFireSpiral(kAt, 0.3f, 2.0); }},
      {"SpawnWindVortex", [] { fx::SpawnWindVortex(kAt, 0xC8C85032u, 1.0f, 3, 3.2f); }},
      {"SpawnWindVortexFlat", [] { fx::SpawnWindVortexFlat(kAt, 1.0f, 3.2f); }},
      {"SpawnSakuraColumn", [] { fx::SpawnSakuraColumn(kAt); }},
      {"SpawnMapleBurst", [] { fx::SpawnMapleBurst(kAt, 4.0f, 0.1); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "spells", TraceEach(builders)));
}

TEST_P(LaserStorms, GoldenTracesOfTheLargeOnes) {
  const auto request = [](int id, float scale, double seconds) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, scale);
    DispatchEffect(r);
    // The first frame starts the effect and the second carries it to the wanted time in one long
    // step, so the trace shows what a single large update makes.
    run({Frames(1), Long(seconds)});
  };
  const std::vector<NamedBuilder> builders = {
      {"CLastCurse at 1.2 s", [&] { request(221, 10.0f, 1.2); }},
      {"CLastCurse at 2.3 s", [&] { request(221, 10.0f, 2.3); }},
      {"CResonance at 0.2 s", [&] { request(584, 2.0f, 0.2); }},
      {"SpawnFireSpiralRings", [] { fx::SpawnFireSpiralRings(kAt, 0.3f); }},
      {"SpawnSmokeScreen", [] { fx::SpawnSmokeScreen(kAt); }},
      {"SpawnSakuraStorm", [] { fx::SpawnSakuraStorm(kAt); }},
      {"SpawnMapleStorm", [] { fx::SpawnMapleStorm(kAt); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "spells-large", TraceEach(builders)));
}

// Takes every 25th part offered, so that a trace of the whirlwind cure's
// 1,700 parts stays short and still walks every section of it.
int g_offered = 0;
// True refuses the part. Number 0 is taken, then 25, 50 and so on, which leaves 68 of 1,700. The
// counter also moves for refused parts, so it ends as the number offered.
bool TakeEvery25th(const CBillboard*) { return g_offered++ % 25 != 0; }

TEST_P(LaserStorms, GoldenTraceOfTheWhirlwindCureAtAReducedCount) {
  // Starts from zero so that the parts kept, and the total checked below, do not depend on what
  // ran before.
  g_offered = 0;
  const AttachRefusal previous = SetAttachRefusal(TakeEvery25th);
  const std::vector<NamedBuilder> builders = {
      {"SpawnWhirlwindCure, every 25th part", [] { fx::SpawnWhirlwindCure(kAt, 1.0f); }}};
  const std::string traced = TraceEach(builders);
  // Put back right after the trace, before the checks, so later tests attach their parts as usual.
  SetAttachRefusal(previous);
  EXPECT_EQ(g_offered, 1700) << "200 rings and 1,500 sparkles offered";
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "whirlwind-cure", traced));
}

TEST_P(LaserStorms, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  for (int id : {4, 220, 221, 428, 441, 443, 580, 584, 587, 588, 591, 593, 594, 632, 606, 644, 638, 641, 635, 675, 676, 714}) {
    SCOPED_TRACE(id);
    ClearEffects();
    lines.clear();
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    DispatchEffect(r);
    // An id may show itself as a part or as a registered effect, so either kind counts as an
    // answer.
    EXPECT_GT(Parts().size() + RegistrySlots().size(), 0u);
    // 40 frames are 0.625 s, which gives pieces with a short delay the time to start and to log a
    // complaint.
    run({Frames(40)});
    EXPECT_FALSE(Logged("not built yet")) << id;
  }
}

// These tests read positions, delays and counts, not pixels, so they run on the Null backend
// without a graphics device.
INSTANTIATE_TEST_SUITE_P(Null, LaserStorms, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
