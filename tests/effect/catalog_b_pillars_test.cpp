// The pillar skills, the gathering strike and the piercing thrust on the
// stage: their counters and ends, late starts, the crown facing the camera,
// the strike's one moment, the marching cones along any direction, the
// thrust composite by size and smoke; golden traces and the ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effect/catalog/a/hits.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::Frames;
using testsupport::FxStage;
using testsupport::Long;
namespace fx = efEffect;

// These tests build effects at one fixed point on a headless stage, advance time in chosen frames
// and check the parts found there: models, bolts, billboards and sounds. A timing test takes a
// life token from the effect, runs a zero-length frame and then steps on until the token has
// expired, so the end is seen without touching the effect's pointer. Parts are told apart by
// texture name or by exact duration, and a part still waiting has a negative elapsed time. The
// camera direction is global state, which the fixture saves and puts back; cases within one test
// clear the stage themselves.
const float kAt[3] = {1.0f, 0.5f, -2.0f};

// Keeps a full copy of the global scene around each test, because Look writes into it directly.
// The copy is taken after the base set-up and put back before the base tear-down, so a turned
// camera cannot reach the next test.
class Pillars : public FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    saved_ = CEffectScene::Get();
  }
  void TearDown() override {
    CEffectScene::Get() = saved_;
    FxStage::TearDown();
  }
  // Writes the three numbers as they are, without normalising them. A test that measures against
  // the view direction therefore has to pass a unit vector, such as (0.6, -0.48, 0.64).
  static void Look(float x, float y, float z) {
    CEffectScene& scene = CEffectScene::Get();
    scene.viewDir[0] = x, scene.viewDir[1] = y, scene.viewDir[2] = z;
  }
  // 1/64 s frames until the effect ends (at most `limit`).
  static int FramesToEnd(const CEffect* e, int limit = 400) {
    // The token is taken while the effect is still alive, and the loop asks only the token. The
    // effect may end inside any frame, after which `e` must not be read.
    const auto life = e->LifeToken();
    int n = 0;
    while (!life.expired() && n < limit) run({Frames(1)}), ++n;
    // An effect that does not end in time gives `limit` instead of hanging, so the caller's
    // comparison with the expected count fails.
    return n;
  }
  // Picks models by their exact duration, which serves as the mark of their kind: 0.3 for the
  // gathering cones, 0.4 for pillar rings, burst cones and marching cones, 0.56 for the thrust's
  // opening cone. Comparing with == works only while the caller gives the same literal as the
  // effect stores.
  static std::vector<CEffectModel*> ModelsLiving(double duration) {
    std::vector<CEffectModel*> out;
    for (CEffectModel* m : Effects<CEffectModel>())
      if (m->duration == duration) out.push_back(m);
    return out;
  }
  // A waiting sound counts up from minus its delay, so an elapsed time of -0.5 is reported as 0.5.
  // Call it before running a frame, or the result is only the wait that remains.
  static std::vector<double> SoundDelays() {
    std::vector<double> out;
    for (CSoundEffect* s : Effects<CSoundEffect>()) out.push_back(-s->elapsed);
    return out;
  }

 private:
  CEffectScene saved_;
};

// ---- the pillars ----

TEST_P(Pillars, ThePillarEndsWithItsNinthRingAndWaitsOutItsDelay) {
  struct case_t {
    const char* name;
    std::uint8_t colouring;
    double delay;
    bool ownBoltTexture;
  } cases[] = {{"red, at once", 0, 0.0, true}, {"blue, 0.5 s late", 1, 0.5, false}};
  // The expectations run in both cases, but the delay moves only part of the effect. Bolts, beam
  // and sounds start 0.5 s late, while the rings keep the same 58 frames to the end.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* pillar = new fx::CYayoiSkill7(kAt, c.colouring, c.delay, 2.0f);
    std::vector<::CLightningVolt*> bolts = Effects<::CLightningVolt>();
    ASSERT_EQ(bolts.size(), 4u);
    for (::CLightningVolt* b : bolts) {
      EXPECT_DOUBLE_EQ(b->elapsed, -c.delay);
      EXPECT_EQ(b->depthTest, 0);
      EXPECT_EQ(b->pointedEnds, 1);
      EXPECT_EQ(HasTexture(b->texture, "thunder_04"), c.ownBoltTexture);
      // Each bolt comes down from 40 units above its end. The end stands 0.25 of the size to the
      // side, which at size 2 is 0.5.
      EXPECT_FLOAT_EQ(b->startPoint[1] - b->endPoint[1], 40.0f);
      EXPECT_FLOAT_EQ(std::hypot(b->endPoint[0] - kAt[0], b->endPoint[2] - kAt[2]), 0.5f) << "0.25 w out";
    }
    std::vector<CBillboard*> beams = PartsTextured(c.colouring == 0 ? "beam_02" : "beam_00");
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_DOUBLE_EQ(beams[0]->elapsed, -c.delay);
    std::vector<CBillboard*> balls = PartsTextured("ball_02");
    ASSERT_EQ(balls.size(), c.delay > 0.0 ? 4u : 3u) << "three balls, and a waiting glow when late";
    if (c.delay > 0.0) {
      // Taking the last ball as the glow relies on the glow being created after the three balls of
      // the pillar.
      CBillboard* glow = balls.back();
      // The glow lives for the delay plus one second, and its alpha marks are fractions of that
      // life. For a delay of 0.5 the life is 1.5, so the marks are 0.5 / 1.5 = 0.333 and 1.0 / 1.5
      // = 0.667.
      const double L = c.delay + 1.0;
      EXPECT_DOUBLE_EQ(glow->life, L);
      EXPECT_DOUBLE_EQ(glow->elapsed, 0.0) << "the glow shows at once";
      EXPECT_FLOAT_EQ(glow->channels[CHANNEL_ALPHA].a[0], static_cast<float>(c.delay / L));
      EXPECT_FLOAT_EQ(glow->channels[CHANNEL_ALPHA].b[0], static_cast<float>((L - 0.5) / L));
    }
    if (c.delay > 0.0) {
      // With a delay the six sounds are still waiting effects; without one they have already
      // become cues. The two cases therefore have to look in different places.
      EXPECT_EQ(SoundDelays(), std::vector<double>(6, c.delay)) << "the sounds wait too";
    } else {
      EXPECT_EQ(Cues(), (std::vector<std::string>{"ef909", "ef153", "ef933", "ef931", "ef930b", "ef803"}));
    }
    // A zero-length frame goes first, so that the counted frames start from time 0. With frames of
    // 1/64 s, 57 of them reach 0.891 s and the 58th reaches 0.906 s, the first time past 0.9 s.
    run({Long(0.0)});
    // The rings follow the effect's own clock, one each 0.1 s.
    EXPECT_EQ(FramesToEnd(pillar), 58) << "the ninth ring at 0.9 s";
    ClearCues();
  }
}

// One long frame has to make up every ring it skipped and still respect the limit. After 2.05 s
// twenty steps of 0.1 s have passed, but the count must stop at nine. The rings outlive the
// pillar, so they can be counted after its token has expired.
TEST_P(Pillars, ALongFrameStopsAtTheNinthRing) {
  auto* pillar = new fx::CYayoiSkill7(kAt, 0, 0.0, 2.0f);
  const auto life = pillar->LifeToken();
  run({Long(0.0), Long(0.05)});
  EXPECT_EQ(pillar->rings, 0);
  run({Long(2.0)});
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(ModelsLiving(0.4).size(), 9u) << "twenty steps crossed, nine rings made";
}

// The views are unit vectors, so the dot product below measures the distance out of the view
// plane. The last one looks straight down, parallel to the world's up axis, where a cross product
// with up would vanish. The 26th frame ends at 0.406 s, just past 0.4 s.
TEST_P(Pillars, TheBlueCrownFacesTheCameraAndEndsAfterTwentySteps) {
  const float views[][3] = {{0.0f, 0.0f, 1.0f}, {0.6f, -0.48f, 0.64f}, {0.0f, -1.0f, 0.0f}};
  for (const auto& c : views) {
    SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1] << ", " << c[2]);
    ClearEffects();
    Look(c[0], c[1], c[2]);
    auto* pillar = new fx::CHoumeizan(kAt, 2.0f);
    run({Long(0.0)});
    EXPECT_EQ(FramesToEnd(pillar), 26) << "the 20th step at 0.4 s";
    int crown = 0;
    for (::CLightningVolt* b : Effects<::CLightningVolt>()) {
      // Duration separates the crown from the pillar's other bolts. The oldest crown bolt is about
      // 0.4 s old here, less than its 0.7 s, so all forty are still on the stage to be counted.
      if (b->duration != 0.7) continue;
      ++crown;
      const float d[3] = {b->endPoint[0] - kAt[0], b->endPoint[1] - kAt[1], b->endPoint[2] - kAt[2]};
      const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      EXPECT_GE(length, 40.0f - 1e-3f);
      EXPECT_LE(length, 60.0f + 1e-3f);
      // The offset must lie in the plane facing the camera. The tolerance grows with the length
      // because the rounding error does: a bolt 40 long may be 0.004 off.
      EXPECT_LE(std::fabs(d[0] * c[0] + d[1] * c[1] + d[2] * c[2]), 1e-4f * length);
    }
    EXPECT_EQ(crown, 2 * 20) << "two bolts a step";
  }
}

// ---- the gathering strike ----

TEST_P(Pillars, TheStrikeLandsOnceAtItsTimeThenSparklesAndCones) {
  // Six pulses put the strike at 0.9 s, while zero pulses mean no strike and an early end. From
  // the strike in frame 58 to the end in frame 88 there are 30 frames, or 0.469 s, just enough for
  // the 23 gaps of 0.02 s between 24 sparkles.
  struct case_t {
    int pulses;
    bool strikes;
    int frames;
  } cases[] = {{6, true, 88}, {0, false, 31}};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.pulses);
    ClearEffects();
    ClearCues();
    auto* power = new fx::CGodPower(kAt, up, c.pulses, 1.0f);
    EXPECT_EQ(ModelsLiving(0.3).size(), static_cast<std::size_t>(c.pulses)) << "a gathering cone a pulse";
    // Some gathering sounds may have played at once and others may still be waiting, so both the
    // cues and the waiting sound effects are added up to reach one a pulse.
    int gathers = CueCount("ef109");
    for (CSoundEffect* e : Effects<CSoundEffect>()) gathers += e->name == "ef109";
    EXPECT_EQ(gathers, c.pulses);
    const auto life = power->LifeToken();
    run({Long(0.0)});
    int frames = 0, thrusts = 0, strikeFrame = -1;
    // Steps one frame at a time to learn in which frame the thrust first appears. `thrusts` keeps
    // the highest number alive at once, not a total, and the single ef082 cue adds to that check.
    // The limit of 200 frames stops the loop if the effect does not end.
    while (!life.expired() && frames < 200) {
      run({Frames(1)});
      ++frames;
      const int now = static_cast<int>(Effects<fx::CHitThrust2>().size());
      if (now > thrusts && strikeFrame < 0) strikeFrame = frames;
      thrusts = std::max(thrusts, now);
    }
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(thrusts, c.strikes ? 1 : 0);
    if (c.strikes) {
      EXPECT_EQ(strikeFrame, 58) << "the frame passing 0.9 s";
      EXPECT_EQ(CueCount("ef082"), 1);
    }
    EXPECT_EQ(frames, c.frames) << "the 24th sparkle, 0.02 s after the one before, ends it";
  }
  // Straight up, the burst cones start at the point itself.
  std::vector<CEffectModel*> upright = ModelsLiving(0.4);
  // These cones are left over from the last case, the one without pulses, because the stage is not
  // cleared after the loop. Adding or reordering cases changes what is found here.
  ASSERT_EQ(upright.size(), 3u);
  for (CEffectModel* m : upright) EXPECT_EQ(m->start.position[1], kAt[1]);
  ClearEffects();
  // The length of 2 is deliberate: a direction used without normalising would put the cone 1.6
  // along z instead of 0.8. The 0.11 s frame is short enough that only the first burst cone
  // exists.
  const float side[3] = {0.0f, 0.0f, 2.0f};
  new fx::CGodPower(kAt, side, 0, 1.0f);
  run({Long(0.0), Long(0.11)});
  std::vector<CEffectModel*> burst = ModelsLiving(0.4);
  ASSERT_EQ(burst.size(), 1u);
  EXPECT_FLOAT_EQ(burst[0]->start.position[2], kAt[2] + 0.8f) << "0.8 × scale along the normalised direction";
}

// ---- the piercing thrust ----

TEST_P(Pillars, TheThrustMarchesTenStepsAlongAnyDirection) {
  const float S = 2.0f;
  // Straight up and straight down are the hard cases, since the turn takes the y axis onto the
  // direction. There the two are parallel or opposed and their cross product is zero, which could
  // leave the matrix with values that are not finite.
  const float directions[][3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.6f, 0.0f, -0.8f}};
  for (const auto& d : directions) {
    SCOPED_TRACE(testing::Message() << d[0] << ", " << d[1] << ", " << d[2]);
    ClearEffects();
    auto* thrust = new fx::CAzusaSkill7(kAt, d, S);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(thrust->turn.m[i / 4][i % 4]));
    D3DXVECTOR3 y(0.0f, 1.0f, 0.0f), turned;
    D3DXVec3TransformNormal(&turned, &y, &thrust->turn);
    EXPECT_NEAR(turned.x, d[0], 1e-5f);
    EXPECT_NEAR(turned.y, d[1], 1e-5f);
    EXPECT_NEAR(turned.z, d[2], 1e-5f);
    ASSERT_EQ(ModelsLiving(0.56).size(), 1u) << "the opening cone";
    const auto life = thrust->LifeToken();
    run({Long(0.0), Long(0.045)});
    EXPECT_EQ(thrust->cones, 2) << "one frame crossing two steps";
    // Each step adds two cones at the same place, in the order of the steps, so cone j of step c
    // has the index 2c + j. At size 2 the first pair lies 2 × 0.2 + 0.8 = 1.2 along the direction
    // and the second pair 1.4.
    std::vector<CEffectModel*> marching = ModelsLiving(0.4);
    ASSERT_EQ(marching.size(), 4u);
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 2; ++j) {
        const float along = (static_cast<float>(c) + 2.0f) * S / 10.0f + 0.4f * S;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(marching[2 * c + j]->start.position[k], kAt[k] + along * d[k], 1e-5f);
        EXPECT_EQ(marching[2 * c + j]->depthTest, 0);
      }
    EXPECT_EQ(PartsTextured("effect06").size(), 4u) << "a spark each 0.01 s";
    for (CBillboard* spark : PartsTextured("effect06"))
      for (float v : spark->initial.position) EXPECT_TRUE(std::isfinite(v));
    // The clock stands at 0.245 s after this frame, so no marching cone has reached its 0.4 s. All
    // ten pairs are still there, and a count above 20 would mean that the march ran past its last
    // step.
    run({Long(0.2)});
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(ModelsLiving(0.4).size(), 20u) << "stops after the tenth step";
  }
  ClearEffects();
  const float d[3] = {0.0f, 0.0f, 1.0f};
  auto* failing = new fx::CAzusaSkill7(kAt, d, S);
  const auto life = failing->LifeToken();
  run({Long(0.0)});
  // The failure is set only after the constructor and the still frame, so that it meets a marching
  // cone and not the opening one. It is cleared before the check, so nothing of it is left for
  // later tests.
  sys::gfx::FailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  run({Long(0.025)});
  sys::gfx::ClearFailures();
  EXPECT_TRUE(life.expired()) << "a cone that cannot be built ends it";
}

// A scale of 0 stands for 6, so the expected sizes come from `s` and not from the scale passed in.
// The thrust is 5 × 6 = 30 long in the first case and 5 × 1.5 = 7.5 in the second.
TEST_P(Pillars, TheThrustCompositeBySizeAndSmoke) {
  struct case_t {
    const char* name;
    float scale;
    bool smoke;
    float s;
    std::size_t puffs;
  } cases[] = {{"scale 0", 0.0f, false, 6.0f, 0u}, {"smoke", 1.5f, true, 1.5f, 32u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    // The puffs are compared as a difference, so smoke that is already on the stage does not count
    // for the thrust.
    const std::size_t smokeBefore = PartsTextured("smoke_00").size();
    fx::CAzusaSkill7* thrust = fx::SpawnAzusaThrust(kAt, c.smoke, 0.0f, c.scale);
    EXPECT_FLOAT_EQ(thrust->size, 5.0f * c.s);
    EXPECT_EQ(thrust->direction[2], 1.0f);
    std::vector<CBillboard*> rings = PartsTextured("circle_11");
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_FLOAT_EQ(rings[0]->channels[CHANNEL_SIZE].a[0], 3.0f * c.s);
    EXPECT_DOUBLE_EQ(rings[1]->elapsed, -0.08);
    ASSERT_EQ(PartsTextured("circle_04").size(), 1u);
    EXPECT_FLOAT_EQ(PartsTextured("circle_04")[0]->channels[CHANNEL_SIZE].a[0], 6.0f * c.s);
    std::vector<CBillboard*> motes = PartsTextured("ball_02");
    ASSERT_EQ(motes.size(), 256u);
    // Each mote within 1.7 s of the line 5 s long.
    const float reach = 1.7f * c.s + 1e-4f;
    float farthest = 0.0f;
    for (CBillboard* m : motes) {
      EXPECT_LE(m->elapsed, 0.0);
      EXPECT_GE(m->elapsed, -0.3 - 1e-9);
      const float along = m->initial.position[2] - kAt[2];
      const float across = std::hypot(m->initial.position[0] - kAt[0], m->initial.position[1] - kAt[1]);
      EXPECT_GE(along, -reach);
      EXPECT_LE(along, 5.0f * c.s + reach);
      EXPECT_LE(across, reach);
      farthest = std::max(farthest, along);
    }
    // The limits above would also hold if every mote sat at the start of the line. For s = 1.5
    // such motes reach 2.55 at most, while this asks for more than 7.47 - 2.55 = 4.92.
    EXPECT_GT(farthest, 5.0f * c.s * 255.0f / 256.0f - reach) << "the motes run 5 s along";
    EXPECT_EQ(PartsTextured("smoke_00").size() - smokeBefore, c.puffs);
  }
}

// ---- traces and the ids ----

TEST_P(Pillars, GoldenTraces) {
  // Effects that add parts over time are run briefly before the trace. The 0.12 s frame passes the
  // pillar's first ring at 0.1 s, and 0.03 s passes the crown's first step at 0.02 s. The golden
  // text belongs to exactly these times and arguments.
  const std::vector<NamedBuilder> builders = {
      {"CCrush", [] {
         const float size[3] = {1.0f, 1.5f, 1.0f};
         new fx::CCrush(kAt, size);
       }},
      {"CYayoiSkill7", [this] {
         new fx::CYayoiSkill7(kAt, 0, 0.3, 1.5f);
         run({Long(0.0), Long(0.12)});
       }},
      {"CHoumeizan", [this] {
         Look(0.0f, -0.3f, 0.95f);
         new fx::CHoumeizan(kAt, 1.0f);
         run({Long(0.0), Long(0.03)});
       }},
      {"CGodPower", [this] {
         const float d[3] = {0.6f, 0.0f, 0.8f};
         new fx::CGodPower(kAt, d, 2, 1.0f);
         run({Long(0.0), Long(0.31)});
       }},
      {"CAzusaSkill7", [this] {
         const float d[3] = {0.0f, 0.0f, 1.0f};
         new fx::CAzusaSkill7(kAt, d, 2.0f);
         run({Long(0.0), Long(0.021)});
       }},
      {"SpawnAzusaThrust", [] { fx::SpawnAzusaThrust(kAt, true, 0.7f, 0.05f); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "pillars", TraceEach(builders)));
}

TEST_P(Pillars, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  struct case_t {
    int id;
    const char* builder;
  } cases[] = {{67, "CGodPower"},     {193, "CGodPower"},    {576, "CGodPower"},    {196, "CYayoiSkill7"},
               {344, "CYayoiSkill7"}, {463, "CYayoiSkill7"}, {626, "CYayoiSkill7"}, {555, "SpawnAzusaThrust"},
               {622, "SpawnAzusaThrust"}, {409, "CCrush"}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    ClearEffects();
    lines.clear();
    EffectRequest r = MakeEffectRequest(c.id, kAt, nullptr, 1.0f);
    DispatchEffect(r);
    run({Frames(4)});
    // Only a line naming the expected builder fails the test. An id may also ask for other
    // builders, and their lines are let through.
    for (const std::string& l : lines)
      EXPECT_EQ(l.find(std::string("not built yet: ") + c.builder), std::string::npos) << l;
  }
  ClearEffects();
  // The request path must give the same meaning to a scale of 0 as the direct call: 6, and so a
  // thrust of 5 × 6 = 30. The rotation of 0.5 turns the direction from z towards x, giving x = sin
  // 0.5 = 0.479.
  EffectRequest r = MakeEffectRequest(555, kAt, nullptr, 0.0f);
  r.rotation[0] = 0.5f;
  DispatchEffect(r);
  std::vector<fx::CAzusaSkill7*> thrusts = Effects<fx::CAzusaSkill7>();
  ASSERT_EQ(thrusts.size(), 1u);
  EXPECT_FLOAT_EQ(thrusts[0]->size, 30.0f) << "a scale of 0 is 6";
  EXPECT_FLOAT_EQ(thrusts[0]->direction[0], std::sin(0.5f));
}

// ---- the slash, thrust and storm ids ----

TEST_P(Pillars, TheSlashIdsLayTheirImpactsAcrossTheView) {
  for (int id : {175, 176, 451, 452, 616, 617}) {
    SCOPED_TRACE(id);
    ClearEffects();
    lines.clear();
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 2.0f);
    r.param1 = 0.5f;
    DispatchEffect(r);
    EXPECT_EQ(PartsTextured("hit2").size(), 3u * 2u) << "three impacts of two streaks";
    std::vector<CBillboard*> slashes = PartsTextured("ball_03");
    ASSERT_GE(slashes.size(), 3u);
    // Other parts share this texture, so a life of 0.2 picks out the slashes that have to take
    // their angle from param1.
    for (CBillboard* b : slashes)
      if (b->life == 0.2) { EXPECT_FLOAT_EQ(b->initial.rotation, 0.5f) << "at the request's angle"; }
    for (const std::string& l : lines) EXPECT_EQ(l.find("not built yet: SpawnSlashImpacts"), std::string::npos);
  }
}

TEST_P(Pillars, TheFlamePillarsFlashesAreSizedByTheScale) {
  // Flashes of the case's own size (forty times the scale) covered the view.
  EffectRequest r = MakeEffectRequest(197, kAt, nullptr, 1.5f);
  DispatchEffect(r);
  ASSERT_EQ(Effects<fx::CSwordSkill04>().size(), 1u);
  // At a scale of 1.5, forty times the scale would be 60, against the 3 and 6 expected here.
  const struct {
    const char* texture;
    float size;
    std::uint32_t colour;
  } flashes[] = {{"circle_11", 3.0f, 0x64C86432u}, {"circle_04", 6.0f, 0x64FFFFFFu}};
  for (const auto& f : flashes) {
    SCOPED_TRACE(f.texture);
    std::vector<CBillboard*> parts = PartsTextured(f.texture);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_FLOAT_EQ(parts[0]->channels[CHANNEL_SIZE].a[0], f.size);
    EXPECT_EQ(parts[0]->initial.color, f.colour);
    EXPECT_DOUBLE_EQ(parts[0]->life, 0.4);
  }
}

TEST_P(Pillars, TheThrustShowerAndTheStormCompositesBuildTheirParts) {
  EffectRequest thrust = MakeEffectRequest(385, kAt, nullptr, 2.0f);
  thrust.rotation[0] = 0.5f;
  DispatchEffect(thrust);
  ASSERT_EQ(Effects<fx::CHitThrust3>().size(), 1u);
  std::vector<CBillboard*> shower = PartsTextured("spark_ball");
  ASSERT_EQ(shower.size(), 24u) << "the spark shower beside the thrust";
  // The mask drops the alpha byte, so the sparks have to be white but may differ in opacity.
  for (CBillboard* b : shower) EXPECT_EQ(b->initial.color & 0xFFFFFFu, 0xFFFFFFu);

  ClearEffects();
  fx::SpawnColdFireStorm(kAt);
  ASSERT_EQ(Effects<fx::CMolotov>().size(), 1u);
  EXPECT_EQ(Effects<fx::CMolotov>()[0]->ringColour, 0x786464C8u);
  ASSERT_EQ(Effects<fx::CFireStorm>().size(), 1u);
  EXPECT_EQ(Effects<fx::CFireStorm>()[0]->cold, 1);
  EXPECT_FLOAT_EQ(Effects<fx::CFireStorm>()[0]->scale, 1.6f);

  struct case_t {
    float s;
  } cases[] = {{5.0f}, {0.0f}};
  // Unlike the thrust, the vortex does not replace a size of 0. The storm's scale is s / 5, so 5
  // gives 1 and 0 stays 0, yet every part must still be built with the same delays and cues.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.s);
    ClearEffects();
    ClearCues();
    fx::SpawnFireVortex(kAt, c.s);
    EXPECT_EQ(ModelsLiving(0.7).size(), 5u) << "five rings, also at size 0";
    std::vector<CBillboard*> puffs = PartsTextured("smoke_00");
    ASSERT_EQ(puffs.size(), 60u);
    EXPECT_EQ(puffs[0]->channels[CHANNEL_POSITION].fn, &fx::RisingSpiralMotion);
    EXPECT_DOUBLE_EQ(puffs[19]->elapsed, -(0.3 + 0.02 * 19));
    ASSERT_EQ(Effects<fx::CFireStorm>().size(), 1u);
    EXPECT_DOUBLE_EQ(Effects<fx::CFireStorm>()[0]->elapsed, -0.6);
    EXPECT_FLOAT_EQ(Effects<fx::CFireStorm>()[0]->scale, c.s / 5.0f);
    ASSERT_EQ(Effects<fx::CMolotov>().size(), 1u);
    EXPECT_DOUBLE_EQ(Effects<fx::CMolotov>()[0]->elapsed, -0.6);
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef048", "ef075"}));
  }
}

TEST_P(Pillars, TheRisingSpiralWindsOneAndAHalfTurns) {
  const float start[3] = {1.0f, 2.0f, 3.0f}, a[3] = {0.5f, 2.0f, 4.0f};
  struct case_t {
    double elapsed;
    float c;  // ease(t)²
  } cases[] = {{0.0, 0.0f}, {0.4, 0.25f}, {0.8, 1.0f}};
  for (const case_t& c : cases) {
    float out[3];
    EXPECT_TRUE(fx::RisingSpiralMotion(out, start, c.elapsed, 0.8, EaseLinear, a, nullptr));
    const float angle = 0.5f + c.c * 9.424778f;
    EXPECT_NEAR(out[0], 1.0f + 2.0f * std::sin(angle), 1e-5f);
    EXPECT_NEAR(out[1], 2.0f + 4.0f * c.c, 1e-5f);
    EXPECT_NEAR(out[2], 3.0f + 2.0f * std::cos(angle), 1e-5f);
  }
}

// Only the null device is used, because these tests read the parts and their numbers and compare
// no picture.
INSTANTIATE_TEST_SUITE_P(Null, Pillars, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
