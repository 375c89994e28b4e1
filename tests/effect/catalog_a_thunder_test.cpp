// Lightning on the stage: the storm's grid strikes and its end, the delayed
// strike and its glow, the streak and its hit box, the railgun's volleys,
// rings and cones, the ids that build them, and the golden trace of each at
// one seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::FxStep;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.0f, -2.0f};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixture for the lightning tests: it fixes the random state and finds parts by texture or by
// where a bolt starts.
class ThunderTest : public FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    // Seeding comes after the base set-up, so each test starts from the same random state whatever
    // that set-up drew. The golden texts depend on these four words.
    seed(123456789u, 362436069u, 521288629u, 88675123u);
  }
  // Filters the stage's billboards by texture and keeps their order. The pointers are borrowed and
  // must not be used once the effects are cleared or have ended.
  static std::vector<CBillboard*> Textured(const std::string& name) {
    std::vector<CBillboard*> out;
    for (CBillboard* b : Parts())
      if (HasTexture(b->texture, name)) out.push_back(b);
    return out;
  }
  // The storm's own bolts: they start `height` above the ground point.
  static std::vector<CLightningVolt*> StrikeBolts(float top) {
    // The height is compared exactly, so callers must pass the same float sum that the bolt was
    // built with. Bolts starting elsewhere are left out.
    std::vector<CLightningVolt*> out;
    for (CLightningVolt* b : Effects<CLightningVolt>())
      if (b->startPoint[1] == top) out.push_back(b);
    return out;
  }
  // Copies the first four floats out of the record's raw bytes; memcpy avoids reading them through
  // a pointer of the wrong type. The tests take 0 and 2 as the horizontal edges, 1 and 3 as the
  // vertical ones.
  static std::vector<float> Rect(const CEffect::Record& r) {
    float f[4];
    std::memcpy(f, r.bytes, sizeof f);
    return {f[0], f[1], f[2], f[3]};
  }
};

TEST_P(ThunderTest, AStormStrikesEachFreeCellOnceAndEndsOnTheTickOfTheLast) {
  auto* storm = new fx::CThunder(kAt, 0.65f, 0.65f, 40.0f);
  // The token tells when the storm is gone. The raw pointer may be read only while it has not
  // expired, which is why the loop below tests the token first.
  const auto life = storm->LifeToken();
  run({Long(0.0)});
  EXPECT_TRUE(Effects<CThunderBall>().empty()) << "a frame of dt 0 strikes nothing";
  // Frames shorter than a tick: one strike at a time, in the order drawn.
  std::string order;
  int before[36];
  while (!life.expired() && storm->strikes < 30) {
    // The cells are compared with this snapshot after each frame to find the one just struck. With
    // more than one strike in a frame, they would be listed by index and not in the order drawn.
    std::memcpy(before, storm->cells, sizeof before);
    run({FxStep{1.0 / 128.0, 1}});
    for (int i = 0; i < 36; ++i)
      if (storm->cells[i] && !before[i]) order += std::to_string(i) + " ";
  }
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "thunder-storm-order", order + "\n"));
  // One long frame holds the last six ticks and more: it ends on the sixth.
  run({Long(0.25)});
  EXPECT_TRUE(life.expired());

  const std::vector<CThunderBall*> balls = Effects<CThunderBall>();
  ASSERT_EQ(balls.size(), 35u);
  std::set<std::pair<float, float>> cells;
  for (CThunderBall* b : balls) {
    const float x = b->centre[0] - kAt[0], z = b->centre[2] - kAt[2];
    // The cell centres lie at -15, -9, -3, 3, 9 and 15 from the storm's point, so adding 15 gives
    // a multiple of 6. Six by six makes 36 cells, and one is taken from the start, which leaves 35
    // strikes.
    EXPECT_EQ(std::fmod(x + 15.0f, 6.0f), 0.0f) << x;
    EXPECT_EQ(std::fmod(z + 15.0f, 6.0f), 0.0f) << z;
    EXPECT_LE(std::fabs(x), 15.0f);
    EXPECT_LE(std::fabs(z), 15.0f);
    cells.insert({x, z});
    EXPECT_FLOAT_EQ(b->size, 6.0f * 0.65f);
    EXPECT_FLOAT_EQ(b->widthFactor, 1.2f);
    EXPECT_EQ(b->blue, 1);
  }
  EXPECT_EQ(cells.size(), 35u) << "no cell struck twice";
  EXPECT_EQ(cells.count({3.0f, 3.0f}), 0u) << "the middle cell is taken from the start";

  const std::vector<CLightningVolt*> bolts = StrikeBolts(kAt[1] + 40.0f);
  // Three bolts a strike, one of full width and two of half: 35 × 3 = 105.
  ASSERT_EQ(bolts.size(), 105u);
  std::multiset<float> widths;
  for (CLightningVolt* b : bolts) {
    widths.insert(b->width);
    EXPECT_EQ(b->duration, 1.0);
    EXPECT_EQ(b->pointedEnds, 1);
    EXPECT_EQ(b->endPoint[1], kAt[1]);
    EXPECT_FLOAT_EQ(b->midPoint[1], kAt[1] + 20.0f);
  }
  // The multiset counts exact float values, so the expected width is written as a product and not
  // as the decimal 0.78.
  EXPECT_EQ(widths.count(1.2f * 0.65f), 35u);
  EXPECT_EQ(widths.count(0.5f * (1.2f * 0.65f)), 70u);
  // Rings on the odd strike counts 3, 5, … 35.
  std::size_t rings = 0;
  for (CBillboard* b : Textured("circle_11"))
    if (b->initial.color == 0x646464C8u) ++rings;
  // The odd counts from 3 to 35 number (35 - 3) / 2 + 1 = 17. The colour test keeps other uses of
  // the same texture out of the count.
  EXPECT_EQ(rings, 17u);
}

TEST_P(ThunderTest, TheStormIdsPassTheirWidthsAndRingScales) {
  const struct {
    int id;
    float width, circle;
  } rows[] = {{538, 0.65f, 0.65f}, {539, 0.9f, 0.95f}, {540, 1.25f, 1.35f}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    ClearEffects();
    // The scale is 1 for every id, so the differing widths and ring scales come from the id alone.
    DispatchEffect(MakeEffectRequest(r.id, kAt, nullptr, 1.0f));
    const std::vector<fx::CThunder*> storms = Effects<fx::CThunder>();
    ASSERT_EQ(storms.size(), 1u);
    EXPECT_FLOAT_EQ(storms[0]->width, r.width);
    EXPECT_FLOAT_EQ(storms[0]->circleScale, r.circle);
    EXPECT_FLOAT_EQ(storms[0]->height, 40.0f);
    EXPECT_EQ(storms[0]->pos[2], kAt[2]);
  }
}

TEST_P(ThunderTest, ADelayedStrikeGlowsWhileItWaitsAndReportsItsBoxOnlyAfter) {
  auto* volt = new fx::CThunderVolt(kAt, 0, 2.0, 0.0, 1.5f);
  const auto life = volt->LifeToken();
  std::vector<CPrimitive*> glows;
  // The waiting glow is told from other billboards of the same texture by its being a CPrimitive.
  for (CBillboard* b : Textured("ball_02"))
    if (auto* p = dynamic_cast<CPrimitive*>(b)) glows.push_back(p);
  ASSERT_EQ(glows.size(), 1u);
  // The glow covers the whole effect: 2 s of delay and the 1 s that the strike lives.
  EXPECT_EQ(glows[0]->life, 3.0);
  EXPECT_EQ(glows[0]->elapsed, 0.0) << "it shows during the wait";
  // These are fractions of the glow's three-second life: 2.0 s, where the delay ends, and 2.5 s.
  EXPECT_FLOAT_EQ(glows[0]->channels[CHANNEL_ALPHA].a[0], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(glows[0]->channels[CHANNEL_ALPHA].b[0], 2.5f / 3.0f);
  // The bolts wait by a negative clock, which reaches zero when the delay is over.
  for (CLightningVolt* b : StrikeBolts(kAt[1] + 40.0f)) EXPECT_EQ(b->elapsed, -2.0);
  EXPECT_TRUE(Cues().empty()) << "its sounds wait too";

  std::vector<CEffect::Record> hits;
  // At 1.9 s the delay still has 0.1 s to run, so neither a box nor a sound may appear.
  run({Long(0.0), Long(1.9)});
  volt->Collect(hits);
  EXPECT_TRUE(hits.empty());
  EXPECT_TRUE(Cues().empty());
  run({Long(0.5)});  // 0.4 s after the delay
  volt->Collect(hits);
  ASSERT_EQ(hits.size(), 1u);
  const std::vector<float> r = Rect(hits[0]);
  EXPECT_FLOAT_EQ(r[2] - r[0], 2.0f * 1.5f) << "twice the box's width";
  EXPECT_FLOAT_EQ((r[0] + r[2]) / 2.0f, kAt[0]);
  EXPECT_NEAR(std::fabs(r[1] - r[3]), 80.0f, 1e-4) << "the height as it is";
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef153", "ef931"}));
  // This brings the clock to 2.9 s, just short of the end at 3.0; the 0.2 s after it goes past.
  run({Long(0.5)});
  EXPECT_FALSE(life.expired());
  run({Long(0.2)});
  EXPECT_TRUE(life.expired()) << "1 s after the delay";

  ClearEffects();
  new fx::CThunderVolt(kAt, 1, 0.0, 0.0, 1.5f);
  for (CBillboard* b : Textured("ball_02")) EXPECT_EQ(dynamic_cast<CPrimitive*>(b), nullptr) << "no glow without a delay";
}

TEST_P(ThunderTest, TheStreakRunsItsLengthAndReportsTwiceItsBoxHeight) {
  // Length 0 (the request builders' default), and lengths that never end.
  for (const double length : {0.0, std::numeric_limits<double>::infinity(), kNaN}) {
    SCOPED_TRACE(length);
    ClearEffects();
    // The streak is a local object, so it must stay out of the registry, which would otherwise
    // keep a pointer to it beyond this scope.
    fx::CLightningVolt streak(kAt, 1.0f, 0, 0.0, 0.5f, static_cast<float>(length));
    EXPECT_FALSE(streak.flags & CEffect::EFFECT_REGISTERED);
    EXPECT_FALSE(streak.Update(1.0 / 64.0));
    // Written as a negated comparison so that a NaN duration passes too, along with zero and
    // negative ones.
    for (CLightningRun* run : Effects<CLightningRun>()) EXPECT_FALSE(run->duration > 0.0);
  }

  ClearEffects();
  const float angle = 0.5f, length = 20.0f;
  fx::CLightningVolt streak(kAt, 2.0f, 0, 0.0, angle, length);
  const std::vector<CLightningRun*> runs = Effects<CLightningRun>();
  ASSERT_EQ(runs.size(), 3u);
  for (CLightningRun* run : runs) {
    EXPECT_DOUBLE_EQ(run->duration, 0.4);
    // The angle turns from +z towards +x: 0.5 rad and length 20 put the end about 9.59 along x and
    // 17.55 along z from the start. At 0.02 s a unit, the same length gives the 0.4 s duration.
    EXPECT_NEAR(run->endPoint[0], kAt[0] + length * std::sin(angle), 1e-4);
    EXPECT_NEAR(run->endPoint[2], kAt[2] + length * std::cos(angle), 1e-4);
    EXPECT_EQ(run->segments, 10);
  }
  // Nothing on the stage steps this streak, so the test sets both clocks itself before each
  // Update.
  streak.elapsed = 0.2;
  streak.elapsedBefore = streak.elapsed - (0.2);
  ASSERT_TRUE(streak.Update(0.2));
  std::vector<CEffect::Record> hits;
  streak.Collect(hits);
  ASSERT_EQ(hits.size(), 1u);
  float box[4];
  streak.hitBox->GetRect(box);
  const std::vector<float> r = Rect(hits[0]);
  EXPECT_FLOAT_EQ(r[0], box[0]);
  EXPECT_FLOAT_EQ(r[2], box[2]);
  // The height doubles about the same middle: a box from 1 to 3 is reported as 0 to 4, so the
  // difference goes from 2 to 4 while the sum stays 4.
  EXPECT_FLOAT_EQ(r[1] - r[3], 2.0f * (box[1] - box[3]));
  EXPECT_FLOAT_EQ(r[1] + r[3], box[1] + box[3]);
  streak.elapsed = 0.41;
  streak.elapsedBefore = streak.elapsed - (0.21);
  EXPECT_FALSE(streak.Update(0.21)) << "over after 0.02 s a unit";
}

TEST_P(ThunderTest, Id103HandsBackTheUnregisteredStreakAndTheRegisteredFormJoinsTheRegistry) {
  EffectRequest r = MakeEffectRequest(103, kAt, nullptr, 1.0f);
  r.param1 = 10.0f;
  // The streak is not in the registry, so the caller owns it and the unique_ptr frees it. The runs
  // it made are separate effects on the stage.
  std::unique_ptr<CEffect> owned = DispatchEffectOwned(r);
  auto* streak = dynamic_cast<fx::CLightningVolt*>(owned.get());
  ASSERT_NE(streak, nullptr);
  EXPECT_FALSE(streak->flags & CEffect::EFFECT_REGISTERED);
  EXPECT_EQ(streak->registered, 0);
  // Eight fanning runs and the streak's three.
  EXPECT_EQ(Effects<CLightningRun>().size(), 11u);

  // With 1 as the second argument the same builder registers the streak, and its slot must lead
  // back to it.
  fx::CLightningVolt* registered = fx::SpawnThunderStrike(r, 1);
  EXPECT_TRUE(registered->flags & CEffect::EFFECT_REGISTERED);
  EXPECT_EQ(EffectRegistry::At(registered->slot), registered);
}

TEST_P(ThunderTest, TheRailgunFiresItsVolleysByLengthBoundedAndColouredByParamB) {
  // Volleys are 0.2 s apart, so 0.5 s holds two. Zero and NaN still give one, and a huge length
  // stops at 64 and logs that it did.
  const struct {
    double length;
    int volleys;
    bool logged;
  } rows[] = {{0.0, 1, false}, {0.5, 2, false}, {1e9, 64, true}, {kNaN, 1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    ClearEffects();
    // Clears the log so that a "64 made" line from an earlier row cannot count for this one.
    lines.clear();
    EffectRequest r = MakeEffectRequest(104, kAt, nullptr, 1.0f);
    r.rotation[0] = 1.0f;
    r.param1 = static_cast<float>(row.length);
    fx::CRailgun* gun = fx::SpawnRailgun(r);
    const std::vector<CLightningRun*> runs = Effects<CLightningRun>();
    ASSERT_EQ(runs.size(), 8u * row.volleys);
    // The runs start one after another through negative clocks. With two volleys the last waits
    // 0.2 × 1 + 0.02 × 3 = 0.26 s.
    EXPECT_DOUBLE_EQ(runs.back()->elapsed, -(0.2 * (row.volleys - 1) + 0.02 * 3));
    EXPECT_EQ(LinesText().find("64 made") != std::string::npos, row.logged) << LinesText();
    if (row.length == 0.0) {
      // The token is taken before the frame runs, since the gun is gone afterwards.
      const auto life = gun->LifeToken();
      run({Long(0.0)});
      EXPECT_TRUE(life.expired()) << "a railgun of no life ends at once";
    }
  }
  // ParamB picks the blue set.
  for (const bool blue : {false, true}) {
    ClearEffects();
    ClearCues();
    EffectRequest r = MakeEffectRequest(104, kAt, nullptr, 1.0f);
    r.param1 = 0.2f;
    r.param2 = blue ? 1.0f : 0.0f;
    fx::SpawnRailgun(r);
    for (CLightningRun* run : Effects<CLightningRun>()) EXPECT_TRUE(HasTexture(run->texture, blue ? "thunder_00" : "thunder_04"));
    EXPECT_EQ(Textured(blue ? "beam_00" : "beam_02").size(), 1u);
    // The vectors are compared in order, so the sequence of sounds is fixed too. Only the first
    // two depend on the colour set.
    EXPECT_EQ(Cues(), (std::vector<std::string>{blue ? "ef925c" : "ef925b", blue ? "ef077d" : "ef077c", "ef048",
                                                "ef082", "ef153", "ef810", "ef931"}));
  }
}

TEST_P(ThunderTest, TheRailgunSpawnsRingsAndConesEveryTwentiethUntilNineTenthsOfItsLife) {
  auto* gun = new fx::CRailgun(kAt, 1.0f, 0, 1.0, 1.0f, 150.0f);
  // Uses at() so that a missing beam throws here and does not give a bad pointer later.
  CBillboard* beam = Textured("beam_02").at(0);
  // Steps the gun alone to a chosen time; the rings and cones it makes do not age in between. The
  // previous time is derived from dt, so each dt must reach back to the last step.
  auto step = [gun](double to, double dt) {
    gun->elapsed = to;
    gun->elapsedBefore = gun->elapsed - (dt);
    return gun->Update(dt);
  };
  auto rings = [] { return Textured("circle_02").size(); };
  auto cones = [] { return Effects<CEffectModel>().size(); };
  EXPECT_TRUE(step(0.0, 0.0));
  EXPECT_EQ(rings(), 0u);
  // (elapsed, dt, rings and cones made by then)
  const struct {
    double to, dt;
    std::size_t made;
  } rows[] = {{0.5, 0.5, 10}, {0.875, 0.375, 17}, {0.9375, 0.0625, 18}, {0.96875, 0.03125, 18}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.to);
    EXPECT_TRUE(step(row.to, row.dt));
    EXPECT_EQ(rings(), row.made);
    EXPECT_EQ(cones(), row.made);
  }
  EXPECT_FALSE(step(1.02, 0.05125)) << "over at its life";
  for (CEffectModel* m : Effects<CEffectModel>()) {
    EXPECT_EQ(m->start.colour0, 0x00C86432u) << "the band fades in from its narrow end";
    EXPECT_EQ(m->start.colour1, 0x64C86432u);
    EXPECT_EQ(m->alignToAxis, 1);
  }
  // The beam's texture scrolls 5 per second along v.
  beam->elapsed = 0.2;
  beam->Update(0.2);
  // Both v coordinates move by 5 × 0.2 = 1, so the texture slides without stretching.
  EXPECT_NEAR(beam->current.uv[1], beam->initial.uv[1] - 1.0f, 1e-5);
  EXPECT_NEAR(beam->current.uv[3], beam->initial.uv[3] - 1.0f, 1e-5);
}

TEST_P(ThunderTest, TheBeamsArmsWindOneAndAHalfTurnsToOppositeEndsOfTheZAxis) {
  auto* beam = new fx::CThunderBeam(kAt, 0.0f, 0, 0, 1.0, 0.4f, 20.0f);
  float p[3];
  // A tiny progress is used because the direction shows only once the point has left the centre.
  // The sideways offset must stay under a hundredth of the forward one.
  beam->ArmPoint(0, 1e-4, p);
  EXPECT_GT(p[2] - kAt[2], 0.0f) << "arm 1 leaves toward +z";
  EXPECT_LT(std::fabs(p[0] - kAt[0]), 0.01f * (p[2] - kAt[2]));
  run({Long(0.0)});
  EXPECT_EQ(beam->trails[0]->PointCount(), 0) << "the first update adds no point";
  EXPECT_TRUE(Effects<CLightningVolt>().empty());
  EXPECT_TRUE(Textured("ball_02").empty());
  run({testsupport::Frames(64)});
  // One and a half turns end facing opposite to the start: the first arm leaves towards +z and
  // finishes at -20, the second mirrors it at +20. The 64 frames before this make up the beam's
  // full second.
  const struct {
    int arm;
    float z;
  } ends[] = {{0, -20.0f}, {1, 20.0f}};
  for (const auto& e : ends) {
    const CEffectBeam& trail = *beam->trails[e.arm];
    const float* head = trail.points[trail.lastIndex];
    EXPECT_NEAR(head[0], kAt[0], 1e-4) << e.arm;
    EXPECT_EQ(head[1], kAt[1]);
    EXPECT_NEAR(head[2], kAt[2] + e.z, 1e-4) << e.arm;
  }
}

TEST_P(ThunderTest, TheBeamMakesOneBatchOfBoltsAndGlowsPerStepAtThatStepsTime) {
  const float w = 0.35f;
  auto* beam = new fx::CThunderBeam(kAt, 0.3f, 1, 1, 1.0, w, 14.0f);
  run({Long(0.0), Long(0.2)});  // crosses 0.06, 0.12 and 0.18
  const std::vector<CLightningVolt*> bolts = Effects<CLightningVolt>();
  // Each step makes two bolts on each of the two arms and ten glows, so three steps give 12 and
  // 30.
  ASSERT_EQ(bolts.size(), 12u);
  EXPECT_EQ(Textured("ball_02").size(), 30u);
  for (std::size_t i = 0; i < bolts.size(); ++i) {
    SCOPED_TRACE(i);
    // Bolts come in step order, then arm order, two to an arm. Bolt 7 is step 1, arm 1: it starts
    // at the arm's point for 0.06 s, and its middle is measured from the point for 0 s. The batch
    // made on crossing 0.06 therefore belongs to time 0.
    const int step = static_cast<int>(i / 4), arm = static_cast<int>(i % 4) / 2;
    const double t = 0.06 * step;
    float from[3], via[3];
    beam->ArmPoint(arm, beam->Progress(t), from);
    beam->ArmPoint(arm, beam->Progress(t - 0.06), via);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(bolts[i]->startPoint[k], from[k], 1e-5);
    const float dx = bolts[i]->midPoint[0] - via[0], dy = bolts[i]->midPoint[1] - via[1],
                dz = bolts[i]->midPoint[2] - via[2];
    // Only the distance is checked, 6 × 0.35 = 2.1, and not the direction of the jag.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 6.0f * w, 1e-5) << "the jag moves the middle by 6 w";
    EXPECT_FALSE(HasTexture(bolts[i]->texture, "thunder_04")) << "kept: the engine's own texture";
    EXPECT_EQ(bolts[i]->depthTest, 0);
    EXPECT_EQ(bolts[i]->pointedEnds, 1);
  }
}

TEST_P(ThunderTest, TheBeamEndsOnceBothTrailsFadedAndTheirHeadsEnded) {
  auto* beam = new fx::CThunderBeam(kAt, 0.0f, 0, 0, 1.0, 0.4f, 20.0f);
  const auto life = beam->LifeToken();
  run({Long(0.0)});
  double t = 0.0;
  // The five-second limit keeps the test from hanging if the beam never ends.
  while (!life.expired() && t < 5.0) {
    run({testsupport::Frames(1)});
    t += 1.0 / 64.0;
  }
  EXPECT_TRUE(life.expired());
  // The heads live 1.5 × the duration; the last points are added at most
  // 0.6 s and a step after it and fade over 0.7 s.
  EXPECT_GT(t, 1.5);
  // The bound comes to about 2.39 s, with two frames of 1/64 s allowed for stepping.
  EXPECT_LT(t, 1.0 + 0.6 + 0.06 + 0.7 + 2.0 / 64.0);
}

TEST_P(ThunderTest, Id242BuildsABlueBeamSizedByTheScale) {
  DispatchEffect(MakeEffectRequest(242, kAt, nullptr, 2.8f));
  const std::vector<fx::CThunderBeam*> beams = Effects<fx::CThunderBeam>();
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(beams[0]->blue, 1);
  EXPECT_EQ(beams[0]->keepBoltTexture, 1);
  EXPECT_FLOAT_EQ(beams[0]->radius, 4.0f);
  EXPECT_FLOAT_EQ(beams[0]->width, 0.35f);
  EXPECT_TRUE(HasTexture(beams[0]->trails[0]->texture, "beam_00"));
  EXPECT_FLOAT_EQ(beams[0]->trails[0]->uMin, 0.5f);
}

// Each builder of lightning traced at the seed: the first parts of every
// one were checked by hand.
TEST_P(ThunderTest, EachLightningBuilderTracesAsItsGolden) {
  EffectRequest strike = MakeEffectRequest(103, kAt, nullptr, 1.2f);
  strike.rotation[0] = 0.7f;
  strike.param1 = 8.0f;
  // The rail request starts as a copy, so it keeps the strike's place, scale and rotation; only
  // the id and the two parameters change.
  EffectRequest rail = strike;
  rail.id = 104;
  rail.param1 = 0.3f;
  rail.param2 = 1.0f;
  // Declared outside the builders because the streak is unregistered and would have no owner once
  // its builder returned. The callback given to TraceEach releases it.
  std::unique_ptr<fx::CLightningVolt> streak;
  const std::vector<NamedBuilder> builders = {
      {"CThunder first ticks", [this] {
         new fx::CThunder(kAt, 0.9f, 0.95f, 40.0f);
         run({Long(0.0), Long(0.02)});
       }},
      {"CThunderVolt", [] { new fx::CThunderVolt(kAt, 0, 0.5, 0.0, 1.0f); }},
      {"SpawnThunderStrike", [&] { streak.reset(fx::SpawnThunderStrike(strike, 0)); }},
      {"SpawnRailgun", [&] { fx::SpawnRailgun(rail); }},
      {"CRailgun first ring", [] {
         // The gun is stepped by hand to 0.05 s, when its first ring and cone fall due.
         auto* gun = new fx::CRailgun(kAt, 1.0f, 1, 0.5, -1.0f, 150.0f);
         gun->elapsed = 0.05;
         gun->elapsedBefore = gun->elapsed - (0.05);
         gun->Update(0.05);
       }},
      {"SpawnThunderBurst", [] { fx::SpawnThunderBurst(kAt, 2.0f); }},
      {"CThunderBeam first batch", [this] {
         // A run of 0.07 s crosses the 0.06 s step once, so the trace holds a single batch.
         new fx::CThunderBeam(kAt, 0.0f, 0, 0, 1.2, 0.4f, 20.0f);
         run({Long(0.0), Long(0.07)});
       }}};
  const std::string all = TraceEach(builders, [&] { streak.reset(); });
  // The builders' names and order are part of the expected text, and so are the random draws:
  // adding or moving a draw in any of them can change it.
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "thunder", all));
}

INSTANTIATE_TEST_SUITE_P(Null, ThunderTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
