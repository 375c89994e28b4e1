// The weakening and binding effects of the second catalogue on the stage:
// the stat-down streaks' count and paths, the ring curves and the spiral,
// the poison vortex's jets and clouds, the webs, sparkles, seal rings, the
// ids through the dispatcher, and golden traces of every builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_scene.h"
#include "effect/shared/tracks.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "vlib/d3dx_math.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;
namespace cat = efEffect::catalog;

// Checks the effects that weaken or bind a unit by reading the parts they leave on a headless
// stage. Some tests call a builder directly and others go through a dispatched request id, which
// adds the colours, delays and sounds tied to that id. Paths are checked without running time, by
// evaluating a part's position channel at a fraction of its life. Tests with several cases mostly
// call Restart between them, and a hook that refuses parts must be put back after use. The last
// tests compare golden traces and check the catalogue's own record of what is built.
const float kAt[3] = {1.0f, 0.5f, -2.0f};

// PositionAt calls the channel's function directly with the part's start, life and channel values,
// so any moment can be checked without moving the stage's clock. It calls `fn` without looking
// first and ignores the result, so use it only on parts whose position channel has been set.
class Status : public FxStage {
 protected:
  // A part's position channel evaluated at a fraction of its life.
  static D3DXVECTOR3 PositionAt(const CBillboard* b, double fraction) {
    const BillboardChannel& c = b->channels[CHANNEL_POSITION];
    float out[3] = {0.0f, 0.0f, 0.0f};
    c.fn(out, b->initial.position, fraction * b->life, b->life, c.user, c.a, c.b);
    return {out[0], out[1], out[2]};
  }
  static float Distance(const D3DXVECTOR3& a, const float b[3]) {
    return std::hypot(a.x - b[0], a.y - b[1], a.z - b[2]);
  }
};

// ---- the stat-down streaks ----

TEST_P(Status, TheStreaksEndWithTheSixtiethInAnyFrameRhythm) {
  // The end must depend on the streaks counted, not on the length of the frames or on whether a
  // streak was accepted. Frame 58 of 1/64 s ends at 0.906 s, which with the still update makes 59.
  // Refusing every streak gives the same 59, so a refused one still counts towards the sixty.
  struct case_t {
    const char* name;
    std::vector<testsupport::FxStep> frames;
    bool refuse;
    int updates;  // updates until it ends, the still first one included
  } cases[] = {{"1/64 s frames", {Frames(100)}, false, 59},
               {"one 2 s frame", {Long(2.0)}, false, 2},
               {"0.5 s then 0.5 s", {Long(0.5), Long(0.5)}, false, 3},
               {"every streak refused", {Frames(100)}, true, 59}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // The hook is process-wide in effect: the call returns the previous one, which is put back
    // once the case has run.
    const AttachRefusal previous = SetAttachRefusal(c.refuse ? AttachRefusal([](const CBillboard*) { return true; })
                                                            : AttachRefusal(nullptr));
    auto* downer = new fx::CDowner(kAt, 0xC8969632u, 3.0f, 2.0f);
    const auto life = downer->LifeToken();
    int updates = 0, streaks = 0;
    run({Long(0.0)});
    ++updates;
    // Updates run one at a time, so the one in which the effect ends can be counted. New parts are
    // added up after each, because a streak lives 0.8 s and the first ones are gone before the
    // last appear. The inner loop stops as soon as the token expires.
    for (const testsupport::FxStep& step : c.frames)
      for (int i = 0; i < step.count && !life.expired(); ++i) {
        run({Long(step.seconds)});
        ++updates;
        streaks += static_cast<int>(NewParts("ball_02").size());
      }
    SetAttachRefusal(previous);
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(updates, c.updates);
    EXPECT_EQ(streaks, c.refuse ? 0 : 60);
  }
}

TEST_P(Status, AStreakFallsAlongItsOwnAxisThroughTheUnitsColumn) {
  // With these numbers a streak starts 9 to 10.5 above the point and ends 3 to 4.5 below it, so it
  // crosses the whole column. Its start lies 0.6 to 2 from the centre line.
  const float height = 3.0f, radius = 2.0f;
  new fx::CDowner(kAt, 0xC8643296u, height, radius);
  EXPECT_EQ(CueCount("ef064"), 1);
  EXPECT_EQ(CueCount("ef098"), 1);
  // At sixty streaks in about 0.9 s they come some 0.015 s apart, so 0.31 s gives twenty. This is
  // also below their life of 0.8 s, so none has ended yet.
  run({Long(0.0), Long(0.31)});
  const auto streaks = PartsTextured("ball_02");
  ASSERT_EQ(streaks.size(), 20u);
  for (const CBillboard* b : streaks) {
    const auto* p = dynamic_cast<const CPrimitive*>(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 2);
    EXPECT_EQ(p->initial.color, 0xC8643296u);
    EXPECT_DOUBLE_EQ(p->life, 0.8);
    // Long and thin: twice the width against 0.4 of it.
    EXPECT_FLOAT_EQ(p->initial.size[1], 5.0f * p->initial.size[0]);
    const float* S = p->initial.position;
    const float out = std::hypot(S[0] - kAt[0], S[2] - kAt[2]);
    EXPECT_LE(out, radius * 1.0001f);
    EXPECT_GE(out, 0.3f * radius * 0.999f);
    EXPECT_GE(S[1] - kAt[1], 3.0f * height - 1e-4f);
    EXPECT_LE(S[1] - kAt[1], 3.5f * height + 1e-4f);
    const D3DXVECTOR3 T = PositionAt(p, 1.0);
    EXPECT_LE(T.y - kAt[1], -1.0f * height + 1e-4f);
    EXPECT_GE(T.y - kAt[1], -1.5f * height - 1e-4f);
    // The path leans inwards: a streak that starts 2 from the centre line ends 1.5 from it.
    EXPECT_NEAR(std::hypot(T.x - kAt[0], T.z - kAt[2]), 0.75f * out, 1e-4f);
    // The axis is the unit path from start to end; it faces the camera about it.
    const D3DXVECTOR3 d(T.x - S[0], T.y - S[1], T.z - S[2]);
    // The axis has to be the normalised path, because the streak is a long quad that turns about
    // it towards the camera. Any other axis would show it at an angle to its own movement.
    const float len = D3DXVec3Length(&d);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p->axis[i], (&d.x)[i] / len, 1e-5f);
    EXPECT_EQ(p->orient, 1);
    EXPECT_EQ(p->faceCamera, 1);
    EXPECT_EQ(p->channels[CHANNEL_ALPHA].fn, fx::FadeAlpha);
    EXPECT_FLOAT_EQ(p->channels[CHANNEL_ALPHA].a[0], 0.2f);
    EXPECT_FLOAT_EQ(p->channels[CHANNEL_ALPHA].b[0], 0.8f);
  }
}

TEST_P(Status, TheDownerIdsColourTheirStreaks) {
  // Several ids share a colour, such as 39 with 355 and 40 with 356. Only 391 brings sparkles as
  // well, so its row is the one with 40 and the others must show none.
  struct row_t {
    int id;
    std::uint32_t colour;
    int sparkles;
  } rows[] = {{38, 0xC8969632u, 0},  {357, 0xC8643296u, 0}, {358, 0xC832C832u, 0},
              {359, 0xC83232C8u, 0}, {39, 0xC8C83232u, 0},  {355, 0xC8C83232u, 0},
              {40, 0xC8C86432u, 0},  {356, 0xC8C86432u, 0}, {391, 0xC86464C8u, 40}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.id);
    Restart();
    DispatchEffect(MakeEffectRequest(r.id, kAt, nullptr, 2.0f));
    const auto downers = Effects<fx::CDowner>();
    ASSERT_EQ(downers.size(), 1u);
    EXPECT_EQ(downers[0]->colour, r.colour);
    EXPECT_FLOAT_EQ(downers[0]->height, 3.0f);
    // The radius is the scale plus one, here 2 + 1 = 3.
    EXPECT_FLOAT_EQ(downers[0]->radius, 3.0f);
    EXPECT_EQ(static_cast<int>(PartsTextured("cross_01").size()), r.sparkles);
  }
}

TEST_P(Status, TheSparklesFallDownTheColumnBeforeTheStreaks) {
  const float s = 2.0f;
  fx::SpawnDownerSparkle(kAt, s);
  const auto sparkles = PartsTextured("cross_01");
  ASSERT_EQ(sparkles.size(), 40u);
  // Both start far outside the possible range, so the first comparison replaces them. Only the
  // lowest of the first five and the highest of the last five are compared, which lets neighbours
  // in between stand out of order.
  float firstLow = 1e9f, lastHigh = -1e9f;
  for (std::size_t i = 0; i < sparkles.size(); ++i) {
    const CBillboard* b = sparkles[i];
    // Sparkle i waits 0.02 s times i, so the fortieth starts after 0.78 s. All forty exist from
    // the start and can be checked without running a frame.
    EXPECT_NEAR(b->elapsed, -0.02 * static_cast<double>(i), 1e-12);
    EXPECT_EQ(b->initial.color, 0xB46464C8u);
    EXPECT_LE(std::hypot(b->initial.position[0] - kAt[0], b->initial.position[2] - kAt[2]), 1.3f * s * 1.0001f);
    const float y = b->initial.position[1] - kAt[1];
    if (i < 5) firstLow = std::min(firstLow, y);
    if (i >= 35) lastHigh = std::max(lastHigh, y);
  }
  // The first ones sit near the top of the column, the last near its foot.
  EXPECT_GT(firstLow, lastHigh);
  const auto downers = Effects<fx::CDowner>();
  ASSERT_EQ(downers.size(), 1u);
  EXPECT_EQ(downers[0]->colour, 0xC86464C8u);
  // The streaks' column is one unit wider than the scale, 3 here, while the sparkles keep within
  // 1.3 × 2 = 2.6.
  EXPECT_FLOAT_EQ(downers[0]->radius, s + 1.0f);
}

// ---- the ring curves and the spiral ----

TEST_P(Status, TheRingCurvesHoldAndTurnWhereTheyShould) {
  // The moving curves are checked at the middle of their range as well as outside it. The late
  // rise from 0.65 is half done at 0.65 + 0.35 / 2 = 0.825, and the one from 0.3 at 0.3 + 0.7 / 2
  // = 0.65.
  struct case_t {
    const char* name;
    float (*curve)(double);
    double x;
    float y;
  } cases[] = {{"hold-fall held", fx::EaseHoldFall, 0.1, 1.0f},
               {"hold-fall half", fx::EaseHoldFall, 0.4, 0.5f},
               {"hold-fall gone", fx::EaseHoldFall, 0.6, 0.0f},
               {"late 65 before", fx::EaseLateRise65, 0.6, 0.0f},
               {"late 65 half", fx::EaseLateRise65, 0.825, 0.5f},
               {"late 65 end", fx::EaseLateRise65, 1.0, 1.0f},
               {"late 30 before", fx::EaseLateRise30, 0.29, 0.0f},
               {"late 30 half", fx::EaseLateRise30, 0.65, 0.5f},
               {"double pulse before", fx::EaseDoublePulse, 0.1, 0.0f},
               {"double pulse top", fx::EaseDoublePulse, 0.4, 1.0f},
               {"double pulse trough", fx::EaseDoublePulse, 0.6, 0.0f},
               {"double pulse second", fx::EaseDoublePulse, 0.7, 0.70710677f},
               {"double pulse after", fx::EaseDoublePulse, 0.9, 1.0f}};
  for (const case_t& c : cases) EXPECT_NEAR(c.curve(c.x), c.y, 1e-6f) << c.name;
}

TEST_P(Status, TheSpiralRingsWindFromTwoScalesOutOntoTheCentre) {
  const float s = 1.5f;
  fx::SpawnRingSpiral(kAt, s);
  const auto rings = PartsTextured("circle_17");
  ASSERT_EQ(rings.size(), 3u);
  for (std::size_t i = 0; i < rings.size(); ++i) {
    SCOPED_TRACE(i);
    const CBillboard* r = rings[i];
    const float* c = r->initial.position;
    EXPECT_FLOAT_EQ(c[1], kAt[1] + 0.25f * s * static_cast<float>(i));
    EXPECT_EQ(r->channels[CHANNEL_POSITION].fn, fx::SpiralMotion);
    // The distance follows the hold-fall curve times two scales. For s = 1.5 it stays at 3 up to a
    // fifth of the life, is 1.5 at 0.4, and is 0 from 0.6 on, so the ring rests on its centre for
    // the remaining time.
    for (double f : {0.0, 0.1, 0.2}) EXPECT_NEAR(Distance(PositionAt(r, f), c), 2.0f * s, 1e-4f) << f;
    EXPECT_NEAR(Distance(PositionAt(r, 0.4), c), s, 1e-4f);
    for (double f : {0.6, 0.8, 1.0}) EXPECT_NEAR(Distance(PositionAt(r, f), c), 0.0f, 1e-5f) << f;
    // Each starts a third of a turn from the one before, level with its centre.
    const D3DXVECTOR3 p = PositionAt(r, 0.0);
    EXPECT_FLOAT_EQ(p.y, c[1]);
    // The angle is measured from z towards x, hence x as the first argument.
    const float angle = std::atan2(p.x - c[0], p.z - c[2]);
    const float expected = static_cast<float>(i) * 2.0943952f;
    // atan2 returns values between -π and π, so the third ring gives -2.094 where 4.189 is
    // expected. The remainder takes away the full turn between them and leaves 0.
    EXPECT_NEAR(std::remainder(angle - expected, 6.2831855f), 0.0f, 1e-4f);
  }
  // The sounds do not all play at once, so the stage runs 100 frames, about 1.56 s, before the
  // cues are counted.
  run({Long(0.0), Frames(100)});
  for (const char* cue : {"ef075", "ef098", "ef103"}) EXPECT_EQ(CueCount(cue), 1) << cue;
  EXPECT_EQ(CueCount("ef075b"), 2);
}

TEST_P(Status, TheSealRingsShrinkLateInTheirPairs) {
  // The two ids build the same six rings and differ in colours, size curve, end size, the start of
  // the fade and sounds. One row holds all of these, so a changed id needs only its own row
  // changed.
  struct row_t {
    int id;
    std::uint32_t first, second;
    float (*curve)(double);
    float endSize, fadeFrom;
    std::vector<std::string> cues;
  } rows[] = {{647, 0xFFC86432u, 0xFFC83232u, fx::EaseLateRise30, 0.0f, 1.0f, {"ef098", "ef103"}},
              {657, 0xFFC86496u, 0xFF50283Cu, fx::EaseDoublePulse, 1.0f, 0.9f, {"ef098", "se027", "se027"}}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.id);
    Restart();
    DispatchEffect(MakeEffectRequest(r.id, kAt, nullptr, 2.0f));
    // The two textures lie in pairs at the same three heights, so both go through the same checks
    // and differ only in colour.
    for (const auto& [texture, colour] : {std::pair{"circle_17", r.first}, std::pair{"circle_11", r.second}}) {
      const auto rings = PartsTextured(texture);
      ASSERT_EQ(rings.size(), 3u) << texture;
      for (std::size_t i = 0; i < rings.size(); ++i) {
        const CBillboard* b = rings[i];
        EXPECT_EQ(b->initial.color, colour);
        EXPECT_DOUBLE_EQ(b->life, 1.4);
        EXPECT_FLOAT_EQ(b->initial.size[0], 2.0f);
        // The rings stand a quarter of the scale apart, 0.5 here. The default position channel
        // checked below means that they stay there, unlike the rings of the spiral.
        EXPECT_FLOAT_EQ(b->initial.position[1], kAt[1] + 0.5f * static_cast<float>(i));
        EXPECT_TRUE(b->channels[CHANNEL_POSITION].IsDefault());
        EXPECT_EQ(b->channels[CHANNEL_SIZE].user, r.curve);
        EXPECT_FLOAT_EQ(b->channels[CHANNEL_SIZE].a[0], r.endSize);
        EXPECT_FLOAT_EQ(b->channels[CHANNEL_ALPHA].b[0], r.fadeFrom);
      }
    }
    // One second of frames lets the late sounds play. The whole list is compared, so their order
    // and the repeated se027 matter as well.
    run({Long(0.0), Frames(64)});
    std::vector<std::string> heard = Cues();
    EXPECT_EQ(heard, r.cues);
  }
}

// ---- the poison vortex, jets and webs ----

TEST_P(Status, AJetWithoutSpreadRisesStraightAndAWideOneFallsBackInward) {
  // The scale of 2 puts the end 7 to 10 above the start, 2 from the launch and 5 to 8 from the
  // lift. A spread of 0 must rise without drifting at all.
  const float s = 2.0f;
  for (float spread : {0.0f, 5.0f}) {
    SCOPED_TRACE(spread);
    Restart();
    CBillboard* b = fx::SpawnSmokeJet(kAt, 0xC8000000u, s, spread, 2, 0.6, 0.25);
    ASSERT_NE(b, nullptr);
    // The last argument goes into the elapsed time unchanged. A positive 0.25 makes the jet a
    // quarter of a second old at birth, and a caller that wants a delay has to pass a negative
    // number.
    EXPECT_DOUBLE_EQ(b->elapsed, 0.25);
    EXPECT_EQ(b->kind, 2);
    const D3DXVECTOR3 end = PositionAt(b, 1.0);
    const float out = std::hypot(end.x - kAt[0], end.z - kAt[2]);
    // Up by s at its launch speed and 2.5 to 4 s more from its lift.
    EXPECT_GE(end.y - kAt[1], 3.5f * s - 1e-3f);
    EXPECT_LE(end.y - kAt[1], 5.0f * s + 1e-3f);
    if (spread == 0.0f) {
      EXPECT_NEAR(out, 0.0f, 1e-5f);
    } else {
      // Pulled back to 0.2 to 0.35 of its throw, along one line out.
      EXPECT_LE(out, 0.35f * spread * s + 1e-3f);
      const D3DXVECTOR3 mid = PositionAt(b, 0.5);
      // This is the cross product of the two offsets on the ground. It is zero when the middle and
      // the end lie on one line through the start, so the jet comes back along its way out and
      // does not curve.
      EXPECT_NEAR((mid.x - kAt[0]) * (end.z - kAt[2]) - (mid.z - kAt[2]) * (end.x - kAt[0]), 0.0f, 1e-4f);
    }
  }
  // A refused jet must be reported as null, so callers have to be ready for that. The hook is put
  // back at once for the tests that follow.
  const AttachRefusal previous = SetAttachRefusal([](const CBillboard*) { return true; });
  EXPECT_EQ(fx::SpawnSmokeJet(kAt, 0xC8000000u, s, 5.0f, 2, 0.6, 0.0), nullptr);
  SetAttachRefusal(previous);
}

TEST_P(Status, TheVortexStartsInThePlaneFacingTheCamera) {
  // R is the starting distance, 12 here. The 800 jets are 200 steps of two opposite jets in each
  // of two kinds, and all of them exist from the first moment with their own delays.
  const float s = 3.0f, R = 4.0f * s;
  for (double delay : {0.0, 0.9}) {
    SCOPED_TRACE(delay);
    Restart();
    fx::SpawnPoisonVortex(kAt, s, R, 6.28318548f, delay);
    const auto jets = PartsTextured("smoke_00");
    ASSERT_EQ(jets.size(), 800u);
    const float* v = CEffectScene::Get().viewDir;
    // Each kind's manager holds its jets in their order: plus, minus, step by step.
    for (int kind : {2, 5}) {
      SCOPED_TRACE(kind);
      // The jets are sorted by kind before they are numbered, because k gives the step only within
      // one kind.
      std::vector<const CBillboard*> own;
      for (const CBillboard* b : jets)
        if (b->kind == kind) own.push_back(b);
      ASSERT_EQ(own.size(), 400u);
      for (std::size_t k = 0; k < own.size(); ++k) {
        const float* p = own[k]->initial.position;
        const float o[3] = {p[0] - kAt[0], p[1] - kAt[1], p[2] - kAt[2]};
        EXPECT_NEAR(o[0] * v[0] + o[1] * v[1] + o[2] * v[2], 0.0f, 1e-3f) << k;
        // The whole-number division k / 2 gives both jets of a pair the same step. Jet 399 belongs
        // to step 199, so t = 0.995, and with a delay of 0.9 it has an elapsed time of -0.8955.
        const double t = static_cast<double>(k / 2) / 200.0;
        EXPECT_NEAR(own[k]->elapsed, -delay * t, 1e-6) << k;
      }
      // The first pair sits R out on either side, the last near the centre.
      const float* a = own[0]->initial.position;
      const float* b = own[1]->initial.position;
      EXPECT_NEAR(std::hypot(a[0] - kAt[0], a[1] - kAt[1], a[2] - kAt[2]), R, 1e-3f);
      // The two offsets cancel when the jets lie opposite each other, so their sum is twice the
      // centre.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i] + b[i], 2.0f * kAt[i], 1e-4f);
      const float* z = own[399]->initial.position;
      EXPECT_LT(std::hypot(z[0] - kAt[0], z[1] - kAt[1], z[2] - kAt[2]), 0.01f * R);
    }
    const auto clouds = Effects<fx::CBatPoison>();
    ASSERT_EQ(clouds.size(), 2u);
    EXPECT_EQ(clouds[0]->smokeColour, 0xA0000000u);
    EXPECT_EQ(clouds[1]->smokeColour, 0xA0643296u);
    for (const fx::CBatPoison* c : clouds) {
      // The clouds wait out the whole delay, slightly longer than the last pair of jets, so they
      // rise once the vortex has closed in.
      EXPECT_DOUBLE_EQ(c->elapsed, -delay);
      EXPECT_FLOAT_EQ(c->size, s / 3.0f);
    }
  }
}

TEST_P(Status, TheVortexIdsWaitForTheirSounds) {
  // The delay belongs to the id and not to the request. The clouds carry it in full, so the first
  // of them is enough to read it back.
  for (const auto& [id, delay] : {std::pair{94, 0.9}, std::pair{397, 1.3}}) {
    SCOPED_TRACE(id);
    Restart();
    DispatchEffect(MakeEffectRequest(id, kAt, nullptr, 2.0f));
    EXPECT_EQ(PartsTextured("smoke_00").size(), 800u);
    const auto clouds = Effects<fx::CBatPoison>();
    ASSERT_EQ(clouds.size(), 2u);
    EXPECT_DOUBLE_EQ(clouds[0]->elapsed, -delay);
  }
}

TEST_P(Status, TheWebsSpreadFiveTimesWithThreeRustles) {
  const float s = 2.0f;
  fx::SpawnSpiderWeb(kAt, s);
  const auto webs = PartsTextured("s_spiderweb");
  ASSERT_EQ(webs.size(), 5u);
  for (std::size_t i = 0; i < webs.size(); ++i) {
    const CBillboard* w = webs[i];
    EXPECT_NEAR(w->elapsed, -0.07 * static_cast<double>(i), 1e-12);
    EXPECT_EQ(w->initial.size[0], 0.0f);
    EXPECT_EQ(w->channels[CHANNEL_SIZE].user, EaseRoot2);
    // The webs grow from nothing to a random size of 0.8 to 1.2 times 1.5 scales, which is 2.4 to
    // 3.6 here. The upper limit has a little room for rounding.
    EXPECT_GE(w->channels[CHANNEL_SIZE].a[0], 0.8f * 1.5f * s);
    EXPECT_LE(w->channels[CHANNEL_SIZE].a[0], 1.2f * 1.5f * s * 1.0001f);
    EXPECT_GE(w->initial.rotation, -3.1416f);
    EXPECT_LT(w->initial.rotation, 3.1416f);
  }
  // Thirty frames are 0.469 s, past the start of the fifth web at 0.28 s. There are five webs but
  // three rustles, so the sounds are not tied one to one to the webs.
  run({Long(0.0), Frames(30)});
  EXPECT_EQ(CueCount("ef044"), 3);
  EXPECT_EQ(CueCount("ef048"), 1);
}

TEST_P(Status, TheDarkPoisonRaisesTwoClouds) {
  // The order of the clouds matters: the black one comes first and the coloured one second, and
  // each has its own bubble kind. A request scale of 3 gives a cloud size of 1, a third of it.
  DispatchEffect(MakeEffectRequest(720, kAt, nullptr, 3.0f));
  const auto clouds = Effects<fx::CBatPoison>();
  ASSERT_EQ(clouds.size(), 2u);
  EXPECT_EQ(clouds[0]->smokeColour, 0xA0000000u);
  EXPECT_EQ(clouds[0]->bubbleKind, 2);
  EXPECT_EQ(clouds[1]->smokeColour, 0xA0C83232u);
  EXPECT_EQ(clouds[1]->bubbleColour, 0x78C83232u);
  EXPECT_EQ(clouds[1]->bubbleKind, 5);
  for (const fx::CBatPoison* c : clouds) EXPECT_FLOAT_EQ(c->size, 1.0f);
  for (const char* cue : {"ef807z", "ef063", "ef064", "ef098", "sb022", "sb023"}) EXPECT_EQ(CueCount(cue), 1) << cue;
}

TEST_P(Status, ThePinkBubblePoolIsBuiltDirectly) {
  // No frame is run before the checks, so the bubbles, the smoke and the three cues must all exist
  // as soon as the request returns.
  DispatchEffect(MakeEffectRequest(363, kAt, nullptr, 3.0f));
  const auto bubbles = PartsTextured("bubble_00");
  ASSERT_EQ(bubbles.size(), 60u);
  for (const CBillboard* b : bubbles) EXPECT_EQ(b->initial.color, 0xA0C86496u);
  EXPECT_EQ(Effects<fx::CSmoke>().size(), 4u);
  for (const char* cue : {"ef072", "ef098", "ef077b"}) EXPECT_EQ(CueCount(cue), 1) << cue;
}

// ---- motes and the ring impact ----

TEST_P(Status, TheMoteIdsRiseInTheirOwnColours) {
  std::vector<std::uint32_t> seen;
  for (int id : {83, 312, 403, 453, 464}) {
    SCOPED_TRACE(id);
    Restart();
    DispatchEffect(MakeEffectRequest(id, kAt, nullptr, 2.0f));
    const auto motes = PartsTextured("ball_02");
    ASSERT_EQ(motes.size(), 120u);
    // The top byte of the colour is its alpha. The first mote must have 93 there for every id, so
    // the ids differ only in red, green and blue.
    EXPECT_EQ(motes[0]->initial.color >> 24, 93u);
    for (const CBillboard* m : motes)
      EXPECT_LE(std::hypot(m->initial.position[0] - kAt[0], m->initial.position[2] - kAt[2]), 2.0f * 1.0001f);
    seen.push_back(motes[0]->initial.color);
  }
  // unique drops only equal neighbours, so the colours are sorted first. If its result is the end
  // of the list, nothing was dropped and no two ids share a colour.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST_P(Status, TheRingImpactFlashesSparksAndOneRing) {
  // The parts are counted directly after the request, so ones that are still waiting count too.
  DispatchEffect(MakeEffectRequest(17, kAt, nullptr, 2.0f));
  EXPECT_EQ(PartsTextured("hit2").size(), 12u);
  EXPECT_EQ(PartsTextured("circle_11").size(), 1u);
  EXPECT_EQ(PartsTextured("circle_30").size(), 1u);
}

TEST_P(Status, GoldenTraces) {
  const std::vector<NamedBuilder> builders = {
      {"CDowner", [this] {
         // The streaks come only with time, so this effect runs 0.02 s to get its first one into
         // the trace. The other builders are traced just as they leave their call.
         new fx::CDowner(kAt, 0xC8969632u, 3.0f, 2.0f);
         run({Long(0.0), Long(0.02)});
       }},
      {"SpawnDownerRed", [] { fx::SpawnDownerRed(kAt, 1.0f); }},
      {"SpawnDownerOrange", [] { fx::SpawnDownerOrange(kAt, 1.0f); }},
      {"SpawnDownerSparkle", [] { fx::SpawnDownerSparkle(kAt, 1.0f); }},
      {"SpawnSpiderWeb", [] { fx::SpawnSpiderWeb(kAt, 1.0f); }},
      {"SpawnSmokeJet", [] { fx::SpawnSmokeJet(kAt, 0x78643296u, 1.0f, 5.0f, 5, 0.6, 0.1); }},
      {"SpawnPoisonVortex", [] {
         fx::SpawnPoisonVortex(kAt, 1.0f, 4.0f, 6.28318548f, 0.9);
       }},
      {"SpawnDarkPoison", [] { fx::SpawnDarkPoison(kAt, 1.0f); }},
      {"SpawnRingSpiral", [] { fx::SpawnRingSpiral(kAt, 1.0f); }},
      {"SpawnSealRings", [] { fx::SpawnSealRings(kAt, 1.0f); }},
      {"SpawnSealRingsPulse", [] { fx::SpawnSealRingsPulse(kAt, 1.0f); }},
      {"SpawnRingImpact", [] { fx::SpawnRingImpact(kAt, 1.0f); }},
      {"SpawnRisingMotes", [] { fx::SpawnRisingMotes(kAt, 0xC8C83232u, 1.0f, 5); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "status", TraceEach(builders)));
}

TEST_P(Status, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  const int ids[] = {17, 38, 363, 39, 40, 83, 93, 94, 312, 355, 356, 357, 358, 359, 388, 391, 397, 403, 453, 464, 647, 657, 720};
  // All ids run on one stage without a restart, and the log is read once at the end. The 200
  // frames after them, a little over 3 s, give late parts time to be asked for as well.
  for (int id : ids) {
    DispatchEffect(MakeEffectRequest(id, kAt, nullptr, 1.0f));
    run({Long(1.0 / 60.0)});
  }
  run({Frames(200)});
  for (const std::string& l : lines) {
    // The builder's name follows the marker, which is 15 characters long, and ends at the first
    // space or line end. A name that the manifest does not know is skipped. For a known one the
    // catalogue must agree that it is not built, otherwise the log and the record contradict each
    // other.
    const std::size_t p = l.find("not built yet: ");
    cat::Builder builder;
    if (p != std::string::npos &&
        cat::FindBuilder(l.substr(p + 15, l.find_first_of(" \r\n", p + 15) - p - 15), &builder)) {
      EXPECT_FALSE(cat::BuiltAnswers(builder)) << l;
    }
  }
  // The log alone says nothing about a builder that was not asked for, so these are looked up by
  // name and must count as built. ASSERT stops the test at an unknown name, before an unset
  // `builder` could be used.
  for (const char* name : {"CDowner", "SpawnRingImpact", "SpawnDownerRed", "SpawnDownerOrange", "SpawnRisingMotes", "SpawnSpiderWeb",
                           "SpawnRisingMotes", "SpawnRingSpiral", "SpawnDownerSparkle", "SpawnRisingMotes", "SpawnRisingMotes",
                           "SpawnRisingMotes", "SpawnSealRings", "SpawnSealRingsPulse", "SpawnDarkPoison"}) {
    cat::Builder builder;
    ASSERT_TRUE(cat::FindBuilder(name, &builder)) << name;
    EXPECT_TRUE(cat::BuiltAnswers(builder)) << name;
  }
}

// The null device is enough, because the tests read parts, cues and log lines and compare no
// picture.
INSTANTIATE_TEST_SUITE_P(Null, Status, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
