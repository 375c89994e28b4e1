// The paper charms, the dark magic and the frying pan on the stage: the
// charms' own step under the update masks and their draw's device states,
// the lightning charm's sparks and single strike (also with no time to
// fly or to strike), the burst charm's arrival, the heart bloom; the dark
// magic's gathering and its collapse onto a disc facing the camera; the
// pan's fall, impact and second wave; the ids and golden traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/elements.h"
#include "effect/catalog/b/bombs.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/lightning.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "sys/gfx/direct3d.h"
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

// The two points differ in x and z but share the height 0.5, so a charm under way shows as a
// growing x, and anything placed at ground height can be told from something placed at the target.
const float kAt[3] = {1.0f, 0.5f, -2.0f};
const float kTo[3] = {7.0f, 0.5f, 2.0f};

// The tests build effects with a bare new and step them through run. Nothing here deletes them:
// they end during an update, so a raw pointer may be read only until its LifeToken has expired. A
// negative elapsed on an effect or billboard is a delay still to run, and the tests read start
// times from it.
class Charms : public FxStage {
 protected:
  // Counts the bolts alive at this moment, not those ever thrown, so a total is only exact while
  // no bolt has outlived its duration.
  static std::size_t Bolts() { return Effects<::CLightningVolt>().size(); }
};

// ---- the charms ----

TEST_P(Charms, EachCharmStepsItsOwnCharmOnlyWhenItsMaskIsRunning) {
  // Factories rather than finished objects, because each charm has to be constructed after the
  // Restart of its own round.
  const std::vector<std::pair<const char*, std::function<fx::CHakutoCharm*()>>> makers = {
      {"lightning", [] { return new fx::CHakutoGourai(kAt, kTo, 0.0f, 0.5, 1.0, 1.0f); }},
      {"plain", [] { return new fx::CHakutoAttack(kAt, kTo, 0.0f, 1.5, 1.0f); }},
      {"burst", [] { return new fx::CHakutoHold(kAt, kTo, 0.0f, 0.5, 1.0, 1.0f); }},
      {"heart", [] { return new fx::CHakutoSexy(kAt, kTo); }}};
  for (const auto& [name, make] : makers) {
    SCOPED_TRACE(name);
    Restart();
    fx::CHakutoCharm* e = make();
    ASSERT_NE(e->charm, nullptr);
    EXPECT_EQ(e->layer, 2);
    EXPECT_EQ(e->charm->kind, 2);
    // With no manager holding the billboard, the charm itself has to advance and draw it, which is
    // what the mask and draw tests rely on.
    EXPECT_FALSE(e->charm->flags & CBillboard::BILLBOARD_ATTACHED) << "no manager holds it";
    EXPECT_TRUE(HasTexture(e->charm->texture, "fuda"));
    // The leading update of zero length gets the still first update out of the way, so the 0.1 s
    // after it counts in full. The same pair opens most timed runs below.
    run({Long(0.0), Long(0.1)});
    EXPECT_DOUBLE_EQ(e->charm->elapsed, 0.1);
    EXPECT_GT(e->charm->current.position[0], kAt[0]) << "on its way";
    const std::size_t bolts = Bolts();
    {
      // The mask lasts until the closing brace. The two updates inside it offer 0.2 s that must
      // not reach the charm's billboard or throw sparks.
      EffectUpdateMaskScope masked(2);
      run({Long(0.1), Long(0.1)});
    }
    EXPECT_DOUBLE_EQ(e->charm->elapsed, 0.1) << "advanced by 0 while masked";
    EXPECT_EQ(Bolts(), bolts) << "no sparks while masked";
    // The time spent masked is dropped, not caught up: 0.1 s before the mask and 0.05 s after it
    // give 0.15, not 0.35.
    run({Long(0.05)});
    EXPECT_DOUBLE_EQ(e->charm->elapsed, 0.15);
  }
}

TEST_P(Charms, TheCharmDrawsWithLightingOffAtTheIdentityAndGivesTheStatesBack) {
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  struct seen_t {
    int draws = 0;
    DWORD src = 0, dest = 0;
  };
  const struct {
    // Kind 2 blends by alpha. Kind 6 multiplies what is on the target by one minus the source
    // colour, so it darkens. The device is set to kind 2's blend beforehand, so it is the kind 6
    // round that shows the blend being changed and then put back.
    int kind;
    DWORD src, dest;
  } cases[] = {{2, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {6, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR}};
  for (const auto& c : cases) {
    for (int which = 0; which < 4; ++which) {
      SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(which));
      Restart();
      // The conditional operator finds no common type for two unrelated derived pointers, so a
      // cast to the base in a branch lets its neighbour convert as well.
      fx::CHakutoCharm* e = which == 0   ? static_cast<fx::CHakutoCharm*>(new fx::CHakutoGourai(kAt, kTo, 0.0f, 0.5, 1.0, 1.0f))
                            : which == 1 ? new fx::CHakutoAttack(kAt, kTo, 0.0f, 1.5, 1.0f)
                            : which == 2 ? static_cast<fx::CHakutoCharm*>(new fx::CHakutoHold(kAt, kTo, 0.0f, 0.5, 1.0, 1.0f))
                                         : new fx::CHakutoSexy(kAt, kTo);
      // Overrides the kind the constructor chose, so all four charms go through both blend modes.
      e->charm->kind = c.kind;
      run({Long(0.0), Long(0.1)});
      // Lighting on and a moved world are the opposite of what the draw needs, so both its own
      // setting of these states and their return become visible.
      device->SetRenderState(D3DRS_LIGHTING, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      auto moved = std::make_shared<D3DXMATRIX>();
      D3DXMatrixTranslation(moved.get(), 3.0f, 4.0f, 5.0f);
      varune::graphic::set_world_transform(moved);
      seen_t seen;
      // The observer keeps a bare pointer to the local seen. It is removed right after the draw,
      // ahead of the first ASSERT, since a failing ASSERT leaves the function and would leave the
      // pointer dangling.
      sys::gfx::SetDrawObserverForTest(
          [](const sys::gfx::DrawObservation& d, void* context) {
            auto* s = static_cast<seen_t*>(context);
            ++s->draws;
            s->src = d.srcBlend;
            s->dest = d.destBlend;
          },
          &seen);
      // The result is thrown away on purpose: it empties the log of the setup calls above, which
      // would otherwise be found as if Draw had made them.
      sys::gfx::TakeCallLog();
      EXPECT_TRUE(e->Draw());
      const std::vector<std::string> log = sys::gfx::TakeCallLog();
      sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
      ASSERT_EQ(seen.draws, 1);
      EXPECT_EQ(seen.src, c.src);
      EXPECT_EQ(seen.dest, c.dest);
      // Lighting off and the world set before the draw.
      const auto draw = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Draw", 0) == 0; });
      ASSERT_NE(draw, log.end());
      // Searches only the calls ahead of the first draw. std::find returns the end of its range,
      // here draw itself, when the line is not among them.
      const auto before = [&](const std::string& line) { return std::find(log.begin(), draw, line) != draw; };
      EXPECT_TRUE(before("SetRenderState(" + std::to_string(D3DRS_LIGHTING) + ", 0x0)"));
      EXPECT_TRUE(before("SetTransform(" + std::to_string(D3DTS_WORLD) + ")"));
      // Everything given back.
      DWORD v = 0;
      device->GetRenderState(D3DRS_LIGHTING, &v);
      EXPECT_EQ(v, static_cast<DWORD>(TRUE));
      device->GetRenderState(D3DRS_SRCBLEND, &v);
      EXPECT_EQ(v, static_cast<DWORD>(D3DBLEND_SRCALPHA));
      device->GetRenderState(D3DRS_DESTBLEND, &v);
      EXPECT_EQ(v, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
      D3DMATRIX world{};
      device->GetTransform(D3DTS_WORLD, &world);
      // Compares bit for bit, so the old matrix must come back itself and not a recomputed near
      // match.
      EXPECT_EQ(std::memcmp(&world, moved.get(), sizeof world), 0);
    }
  }
  // Puts the identity back, as the last round leaves the translation by (3, 4, 5) set on the
  // device.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  varune::graphic::set_world_transform(std::make_shared<D3DXMATRIX>(identity));
}

TEST_P(Charms, TheLightningCharmSparksAlongItsFlightAndStrikesOnce) {
  Restart();
  // Start rotation 0.25, then 0.5 s of flight and 1.0 s of strike, so the whole life T is 1.5 s
  // and the flight's fraction a is one third.
  auto* charm = new fx::CHakutoGourai(kAt, kTo, 0.25f, 0.5, 1.0, 2.0f);
  const auto life = charm->LifeToken();
  run({Long(0.0)});
  // 20 frames of 1/64 s in flight: each frame throws the steps of 0.02 s
  // its previous frame crossed, three bolts a step.
  for (int i = 0; i < 20; ++i) run({Frames(1)});
  // 19/64 s is 0.297 s, or 14.8 steps of 0.02 s, so 14 whole steps and 42 bolts. The live count
  // equals the number thrown because each bolt lasts 0.4 s, longer than the 0.3125 s flown so far.
  EXPECT_EQ(Bolts(), 3u * static_cast<std::size_t>(std::trunc(19.0 / 64.0 / 0.02)));
  EXPECT_FLOAT_EQ(charm->charm->current.rotation, 0.25f) << "no turn in flight";
  for (const ::CLightningVolt* b : Effects<::CLightningVolt>()) {
    EXPECT_DOUBLE_EQ(b->duration, 0.4);
    EXPECT_EQ(b->pointedEnds, 1);
  }
  EXPECT_TRUE(Cues().empty());
  EXPECT_TRUE(Effects<CThunderBall>().empty());
  // The strike at a T, a being the flight's fraction as a float.
  const double a = static_cast<double>(static_cast<float>(0.5 / 1.5));
  // The float rounding of a matters. One third as a float is slightly too large, so a * 1.5 is
  // about 0.500000015 and the frame landing exactly on 32/64 s is still flight. The loop below
  // therefore stops at 0.5 s, and the next frame, at 33/64 s, strikes. With a as a double the loop
  // would stop one frame early. D1 comes to about 0.9 s.
  const double D1 = static_cast<double>(0.9f) * 1.5 * (1.0 - a);
  while (charm->elapsed + 1.0 / 64.0 < a * 1.5) run({Frames(1)});
  const std::size_t flying = Bolts();
  run({Frames(1)});
  EXPECT_EQ(Cues(), std::vector<std::string>({"ef104"})) << "the rest follow the bolts";
  const std::vector<CThunderBall*> balls = Effects<CThunderBall>();
  ASSERT_EQ(balls.size(), 1u);
  // Delayed 0.9 D0 (stepped once already when it took a slot after the charm's).
  EXPECT_GE(balls[0]->elapsed, -D1 - 1e-12);
  EXPECT_LE(balls[0]->elapsed, -D1 + 1.0 / 64.0 + 1e-12);
  // The target lies at height 0.5, so 0.1 shows that the ball takes its height from the ground and
  // not from the charm's end point.
  EXPECT_FLOAT_EQ(balls[0]->centre[1], 0.1f) << "on the ground";
  std::size_t delayed = 0;
  // Flight sparks start at once and the strike's bolts wait, so a negative elapsed picks out the
  // strike's own.
  for (const ::CLightningVolt* b : Effects<::CLightningVolt>()) delayed += b->elapsed < 0.0 ? 1 : 0;
  EXPECT_EQ(delayed, 3u) << "three bolts down to the ground";
  EXPECT_GE(Bolts(), flying + 3);
  ASSERT_EQ(PartsTextured("circle_11").size(), 1u);
  EXPECT_LT(PartsTextured("circle_11")[0]->elapsed, 0.0);
  EXPECT_EQ(PartsTextured("ball_05").size(), 2u) << "a glow and a ground disc";
  // Turning faster and faster afterwards: ((u - a) / (1 - a))^3 of three turns.
  run({Long(0.5)});
  // Worked through: elapsed is 33/64 + 0.5 = 1.015625 s, u is 0.677 and f is 0.516. Its cube,
  // 0.137, times three turns (18.849556) plus the starting 0.25 gives about 2.83.
  const double f = (charm->elapsed / 1.5 - a) / (1.0 - a);
  EXPECT_NEAR(charm->charm->current.rotation, 0.25 + 18.849556 * f * f * f, 1e-3);
  EXPECT_EQ(Effects<CThunderBall>().size(), 1u) << "the strike comes once";
  // Takes elapsed to 1.515625 s, past T, so the charm ends here. It must not be read after this
  // update.
  run({Long(0.5)});
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(Cues(), std::vector<std::string>({"ef104", "ef153", "ef146b", "ef931", "ef930b"}))
      << "0.1 D1 and D1 after the strike";
}

TEST_P(Charms, ALightningCharmWithoutTimeEndsCleanly) {
  const struct {
    const char* name;
    // These times hit the divisions in the motion. A strike of 0 makes a equal to 1 and 1 - a
    // zero, two zeros make T itself zero, and -1.0 with 0.5 makes T negative. Only the first case,
    // which has a real flight, may strike.
    double flight, strike;
    int strikes;
  } cases[] = {{"no strike time: strikes on arrival", 0.5, 0.0, 1},
               {"no time at all", 0.0, 0.0, 0},
               {"negative", -1.0, 0.5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* charm = new fx::CHakutoGourai(kAt, kTo, 0.5f, c.flight, c.strike, 1.0f);
    const auto life = charm->LifeToken();
    run({Long(0.0)});
    // The token is tested before each pass because the body reads through charm, which is gone
    // once it expires. The 64 frames make one second, twice the longest life in the table, so a
    // charm that never ended fails below instead of looping on.
    for (int i = 0; i < 64 && !life.expired(); ++i) {
      const float* p = charm->charm->current.position;
      EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
      EXPECT_TRUE(std::isfinite(charm->charm->current.rotation));
      run({Frames(1)});
    }
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(CueCount("ef104"), c.strikes);
  }
}

TEST_P(Charms, TheBurstCharmArrivesOnce) {
  Restart();
  const double A = 0.5, B = 1.0;
  auto* charm = new fx::CHakutoHold(kAt, kTo, 0.0f, A, B, 1.0f);
  run({Long(0.0), Long(0.25)});
  // Three turns are spread evenly over the flight, so half of A gives one and a half turns, about
  // 9.42.
  EXPECT_NEAR(charm->charm->current.rotation, 18.849556f * 0.5f, 1e-4f) << "turning in flight";
  EXPECT_TRUE(PartsTextured("smoke_00").empty());
  run({Long(0.25)});  // arrives at A
  EXPECT_FLOAT_EQ(charm->charm->current.rotation, 0.0f);
  // An exact comparison: on arrival the charm stands on the target itself, without a rounding
  // remainder from the interpolation.
  EXPECT_EQ(std::vector<float>(charm->charm->current.position, charm->charm->current.position + 3),
            std::vector<float>(kTo, kTo + 3));
  std::vector<double> delays;
  // The puffs are all created on arrival, each with its own wait as a negative elapsed. Sorted,
  // the waits run from 0.8 s to 1.39 s in steps of 0.01 s, and sorting keeps the check independent
  // of the order in which the parts are listed.
  for (const CBillboard* b : PartsTextured("smoke_00")) delays.push_back(-b->elapsed);
  ASSERT_EQ(delays.size(), 60u);
  std::sort(delays.begin(), delays.end());
  for (int i = 0; i < 60; ++i) EXPECT_NEAR(delays[i], 0.8 * B + 0.01 * i, 1e-12) << i;
  const std::vector<fx::CSmoke*> smokes = Effects<fx::CSmoke>();
  ASSERT_EQ(smokes.size(), 1u);
  EXPECT_DOUBLE_EQ(smokes[0]->elapsed, -0.8 * B);
  const std::vector<fx::CBatFailItem*> fails = Effects<fx::CBatFailItem>();
  ASSERT_EQ(fails.size(), 1u);
  EXPECT_DOUBLE_EQ(fails[0]->elapsed, -(0.8 * B + 0.2));
  EXPECT_FLOAT_EQ(fails[0]->size, 2.0f / 3.0f);
  EXPECT_EQ(PartsTextured("circle_11").size(), 3u);
  EXPECT_EQ(Cues(), std::vector<std::string>({"ef075"}));
  run({Long(0.25)});
  EXPECT_EQ(Effects<fx::CSmoke>().size(), 1u) << "it arrives once";
  // Reaches 0.85 s after arrival, just past the wait of 0.8 B, so the two late sounds are due.
  run({Long(0.6)});
  EXPECT_EQ(Cues(), std::vector<std::string>({"ef075", "ef064", "ef098"})) << "the burst's sounds 0.8 B later";
}

TEST_P(Charms, TheHeartBloomThrowsThreeCharmsAndItsHearts) {
  Restart();
  const float R = 4.0f;
  fx::CHakutoSexy::Burst(kAt, R);
  const std::vector<fx::CHakutoSexy*> charms = Effects<fx::CHakutoSexy>();
  ASSERT_EQ(charms.size(), 3u);
  std::vector<double> starts;
  for (const fx::CHakutoSexy* c : charms) {
    // The delays 0, 0.05 and 0.1 s stagger the three throws. They are sorted below, so which charm
    // gets which delay is left open.
    starts.push_back(-c->elapsed);
    EXPECT_EQ(c->charm->initial.color, 0xFFFFA0F0u);
    EXPECT_FLOAT_EQ(c->charm->initial.size[0], 0.335365862f);
    EXPECT_FLOAT_EQ(c->charm->initial.size[1], 1.0f);
  }
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts, (std::vector<double>{0.0, 0.05, 0.1}));
  EXPECT_EQ(PartsTextured("heart_01").size(), 480u);
  EXPECT_EQ(PartsTextured("shine_00").size(), 160u) << "80 flashes of two glows each";
  EXPECT_EQ(Cues(), std::vector<std::string>({"ef037", "ef044"}));
  fx::CHakutoSexy* first = nullptr;
  // Picks the charm without a delay, whose flight time then equals the time run on the stage.
  for (fx::CHakutoSexy* c : charms) first = c->elapsed == 0.0 ? c : first;
  ASSERT_NE(first, nullptr);
  const auto life = first->LifeToken();
  // Its landing is the first flash point, at angle pi.
  EXPECT_NEAR(first->end[0], kAt[0] - R, 1e-5f);
  EXPECT_NEAR(first->end[2], kAt[2], 1e-5f);
  run({Long(0.0), Long(0.15)});
  EXPECT_NEAR(first->charm->current.rotation, 18.849556f * 0.5f, 1e-4f) << "a turn and a half by 0.15 s";
  // The flight takes 0.3 s, so 0.15 s is its midpoint and the charm has covered half of R.
  EXPECT_NEAR(first->charm->current.position[0], kAt[0] - R / 2.0f, 1e-5f);
  // Ends at 0.3 s exactly, while the charms delayed by 0.05 and 0.1 s are still flying, so only
  // one landing can have sounded.
  run({Long(0.1), Long(0.05)});
  EXPECT_TRUE(life.expired()) << "landed at 0.3 s";
  EXPECT_EQ(Cues(), std::vector<std::string>({"ef037", "ef044", "ef071", "ef075", "ef108", "ef112", "ef70z2"}));
}

// ---- dark magic ----

TEST_P(Charms, TheDarkMagicGathersMotesAndGlows) {
  Restart();
  // A charge of 2.0 s and a size of 3, with the flash on and the extra off. Neither the small
  // holes nor the collapse come into play, as no update is run.
  new fx::CDarkMagic(kAt, false, 4, true, 2.0, 3.0f);
  // Two glows and thirty motes of each kind.
  const std::vector<CBillboard*> light = PartsTextured("ball_03"), dark = PartsTextured("ball_05");
  ASSERT_EQ(light.size(), 32u);
  ASSERT_EQ(dark.size(), 32u);
  int glows = 0;
  for (const CBillboard* b : light) {
    EXPECT_EQ(b->kind, 6);
    // Glows and motes share a texture and are told apart by life: a glow lasts the full charge of
    // 2.0 s, a mote 0.6 s. Motes start between half the size and the full size from the centre,
    // here 1.5 to 3.
    if (b->life == 2.0) {
      ++glows;
      EXPECT_DOUBLE_EQ(b->elapsed, -0.6);
    } else {
      EXPECT_DOUBLE_EQ(b->life, 0.6);
      const float d = std::hypot(b->initial.position[0] - kAt[0], b->initial.position[1] - kAt[1],
                                 b->initial.position[2] - kAt[2]);
      EXPECT_GE(d, 1.5f - 1e-4f);
      EXPECT_LE(d, 3.0f + 1e-4f);
    }
  }
  EXPECT_EQ(glows, 2);
  EXPECT_EQ(Cues(), std::vector<std::string>({"ef075", "ef109", "ef104"}));
}

TEST_P(Charms, TheDarkMagicCollapsesOntoADiscFacingTheCamera) {
  const struct {
    const char* name;
    // Straight down and straight up run parallel to the world's vertical, where a disc basis built
    // from a cross product with that axis would collapse to zero. The last case has length 5, so a
    // direction used without normalizing would stretch the disc.
    float view[3];
  } cases[] = {{"straight down", {0.0f, -1.0f, 0.0f}},
               {"straight up", {0.0f, 1.0f, 0.0f}},
               {"level", {0.0f, 0.0f, 1.0f}},
               {"from above and aside", {0.3f, -0.5f, 0.8f}},
               {"from below", {-0.6f, 0.7f, 0.2f}},
               {"not of unit length", {0.0f, 0.0f, 5.0f}}};
  const float s = 4.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* magic = new fx::CDarkMagic(kAt, false, 8, false, 0.5, s);
    const auto life = magic->LifeToken();
    std::copy(c.view, c.view + 3, CEffectScene::Get().viewDir);
    run({Long(0.0), Long(0.25)});
    EXPECT_TRUE(Effects<fx::CBlackHole>().empty());
    // Set again right before the frame of the collapse, so that frame finds this direction
    // whatever the earlier updates did to the scene's view.
    std::copy(c.view, c.view + 3, CEffectScene::Get().viewDir);
    run({Long(0.25)});
    EXPECT_TRUE(life.expired()) << "it ends in the frame of its collapse";
    const std::vector<fx::CBlackHole*> holes = Effects<fx::CBlackHole>();
    // Eight small holes as asked for, plus the central one, which is recognised below by its life
    // of 2.0 s.
    ASSERT_EQ(holes.size(), 9u);
    const float n = std::hypot(c.view[0], c.view[1], c.view[2]);
    const float v[3] = {c.view[0] / n, c.view[1] / n, c.view[2] / n};
    int central = 0;
    for (const fx::CBlackHole* h : holes) {
      const float o[3] = {h->pos[0] - kAt[0], h->pos[1] - kAt[1], h->pos[2] - kAt[2]};
      const float len = std::hypot(o[0], o[1], o[2]);
      if (h->life == 2.0) {
        ++central;
        EXPECT_FLOAT_EQ(h->radius, s);
        EXPECT_FLOAT_EQ(len, 0.0f);
        continue;
      }
      EXPECT_DOUBLE_EQ(h->life, 1.0);
      EXPECT_GE(h->radius, 0.3f * s);
      EXPECT_LE(h->radius, 0.4f * s);
      EXPECT_LE(len, s * 1.0001f);
      // A point on the disc has no component along the view, so its dot product with the unit view
      // is zero. The tolerance grows with the offset's length because the rounding error does too.
      EXPECT_LE(std::fabs(o[0] * v[0] + o[1] * v[1] + o[2] * v[2]), 1e-4f * len) << "on the disc";
      if (c.view[0] == 0.0f && c.view[2] == 0.0f) {
        EXPECT_FLOAT_EQ(o[1], 0.0f) << "a horizontal disc";
      }
    }
    EXPECT_EQ(central, 1);
    EXPECT_EQ(PartsTextured("circle_11").size(), 1u);
    EXPECT_EQ(Cues(), std::vector<std::string>({"ef075", "ef109", "ef098", "ef153", "ef073"}));
  }
}

// Zero, negative, NaN and infinite charges must all collapse on the first update, since waiting on
// a NaN or an infinity would never finish. A charge of 0.25 s takes two updates of 0.25 s, because
// the first stands still.
TEST_P(Charms, TheDarkMagicCollapsesOnceWhateverItsCharge) {
  const struct {
    const char* name;
    double charge;
    int holes;
    bool extra, flash;
    int updates;  // until it ends, the still first one included
    // The first three sounds belong to every collapse. The extra adds ef931 and ef077b, the flash
    // adds ef044, ef082 and ef147.
    std::vector<std::string> collapse;
  } cases[] = {{"no small holes", 0.25, 0, false, false, 2, {"ef098", "ef153", "ef073"}},
               {"a charge of 0", 0.0, 2, true, false, 1, {"ef098", "ef153", "ef073", "ef931", "ef077b"}},
               {"a negative charge", -1.0, 2, false, true, 1,
                {"ef098", "ef153", "ef073", "ef044", "ef082", "ef147"}},
               {"a charge that is no number", NAN, 2, false, false, 1, {"ef098", "ef153", "ef073"}},
               {"an endless charge", INFINITY, 2, false, false, 1, {"ef098", "ef153", "ef073"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* magic = new fx::CDarkMagic(kAt, c.extra, c.holes, c.flash, c.charge, 3.0f);
    const auto life = magic->LifeToken();
    // Drops the sounds the constructor made, leaving only those of the collapse to compare.
    ClearCues();
    int updates = 0;
    // The limit of 100 turns a magic that never collapses into a failed count instead of a hang.
    while (!life.expired() && updates < 100) {
      run({Long(0.25)});
      ++updates;
    }
    EXPECT_EQ(updates, c.updates);
    // One central hole comes even when no small ones are asked for. A second collapse would show
    // here as twice the number.
    EXPECT_EQ(Effects<fx::CBlackHole>().size(), static_cast<std::size_t>(c.holes + 1));
    EXPECT_EQ(Cues(), c.collapse);
    EXPECT_EQ(PartsTextured("circle_04").size(), c.flash ? 1u : 0u);
  }
}

// ---- the frying pan ----

TEST_P(Charms, ThePanFallsStrikesAndWavesAgain) {
  Restart();
  auto* pan = new fx::CMorningShot(kAt, 3.0f);
  const auto life = pan->LifeToken();
  const std::vector<CBillboard*> pans = PartsTextured("frypan");
  ASSERT_EQ(pans.size(), 1u);
  EXPECT_EQ(pans[0]->kind, 0);
  EXPECT_FLOAT_EQ(pans[0]->initial.position[1], kAt[1] + 40.0f);
  EXPECT_DOUBLE_EQ(pans[0]->life, 0.5);
  run({Long(0.0), Long(0.25)});
  // The fall is linear: 40 units in 0.5 s, so 20 are left after 0.25 s.
  EXPECT_FLOAT_EQ(pans[0]->current.position[1], kAt[1] + 20.0f) << "halfway down";
  EXPECT_TRUE(Cues().empty());
  run({Long(0.25)});
  EXPECT_EQ(Cues(), std::vector<std::string>({"sb005", "sb001", "sb000", "sb006", "ef909", "ef044", "ef703"}));
  EXPECT_EQ(PartsTextured("circle_04").size(), 2u);
  EXPECT_FALSE(life.expired());
  // Stops at 0.6 s and then at 0.65 s, one on either side of the second wave's 0.62 s, to show
  // that the pan lives until that wave and no longer.
  run({Long(0.1)});
  EXPECT_FALSE(life.expired());
  run({Long(0.05)});
  EXPECT_TRUE(life.expired()) << "the second wave at 0.62 s ends it";
  EXPECT_EQ(Cues().size(), 7u) << "the second wave is silent";
}

// A frame may jump over the impact at 0.5 s and the second wave at 0.62 s together. Both must then
// run in that one update and make as many parts as when they fall in separate frames.
TEST_P(Charms, OneFrameAcrossBothTimesRunsBothWaves) {
  const char* textures[] = {"circle_11", "circle_04", "circle_30", "ball_03", "hit2", "ball_02", "shine_00"};
  std::vector<std::size_t> made[2];
  for (int longFrame = 0; longFrame < 2; ++longFrame) {
    Restart();
    // Both runs start from the same random seed, so a difference in the counts can only come from
    // how the time was cut.
    seed(1u, 2u, 3u, 4u);
    made[longFrame].assign(std::size(textures), 0);
    auto* pan = new fx::CMorningShot(kAt, 3.0f);
    const auto life = pan->LifeToken();
    const std::vector<double> frames = longFrame ? std::vector<double>{0.0, 0.7} : std::vector<double>{0.0, 0.5, 0.2};
    for (const double dt : frames) {
      run({Long(dt)});
      // Newly made parts are added up after each update, as a count of live parts at the end would
      // miss those of the first wave that had already expired.
      for (std::size_t t = 0; t < std::size(textures); ++t) made[longFrame][t] += NewParts(textures[t]).size();
    }
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(Cues().size(), 7u);
  }
  EXPECT_EQ(made[0], made[1]);
  // Keeps the equality above from passing on two empty counts.
  EXPECT_GT(made[1][0], 3u);
}

TEST_P(Charms, TheIdsAnswerOnTheBuiltCatalogue) {
  const struct {
    int id;
    const char* builder;
    // Each row carries its own counter because Effects is chosen by type at compile time. Four of
    // the ids lead to the same builder, CDarkMagic.
    std::function<std::size_t()> made;
  } ids[] = {{95, "CMorningShot", [] { return Effects<fx::CMorningShot>().size(); }},
             {345, "CDarkMagic", [] { return Effects<fx::CDarkMagic>().size(); }},
             {346, "CDarkMagic", [] { return Effects<fx::CDarkMagic>().size(); }},
             {347, "CDarkMagic", [] { return Effects<fx::CDarkMagic>().size(); }},
             {459, "CDarkMagic", [] { return Effects<fx::CDarkMagic>().size(); }},
             {445, "CHakutoHold", [] { return Effects<fx::CHakutoHold>().size(); }},
             {447, "CHakutoGourai", [] { return Effects<fx::CHakutoGourai>().size(); }},
             {450, "CHakutoAttack", [] { return Effects<fx::CHakutoAttack>().size(); }},
             {446, "CHakutoSexy", [] { return Effects<fx::CHakutoSexy>().size(); }}};
  for (const auto& k : ids) {
    SCOPED_TRACE(k.id);
    Restart();
    cat::Builder builder;
    ASSERT_TRUE(cat::FindBuilder(k.builder, &builder));
    EXPECT_TRUE(cat::BuiltAnswers(builder));
    DispatchEffect(MakeEffectRequest(k.id, kAt, kTo, 1.0f));
    // The effect must exist as soon as the dispatch returns, before any update. The 200 frames
    // that follow, 3.125 s at 1/64 s each, have to be enough for every id in the table to end.
    EXPECT_GT(k.made(), 0u);
    run({Frames(200)});
    EXPECT_EQ(k.made(), 0u) << "ended";
  }
  Restart();
  DispatchEffect(MakeEffectRequest(447, kAt, kTo, 1.0f));
  const std::vector<fx::CHakutoGourai*> thrown = Effects<fx::CHakutoGourai>();
  ASSERT_EQ(thrown.size(), 1u);
  // The request's second point has to arrive unchanged as the end of the flight.
  EXPECT_EQ(std::vector<float>(thrown[0]->end, thrown[0]->end + 3), std::vector<float>(kTo, kTo + 3));
}

TEST_P(Charms, GoldenTraces) {
  // Apart from the heart bloom, each builder runs its effect up to a telling moment: the lightning
  // charm just past its strike, the plain charm at half its time, the burst charm on arrival, the
  // dark magic at its collapse and the pan at its impact. Changing a time or an argument here
  // changes the trace and so needs new golden data.
  const std::vector<NamedBuilder> builders = {
      {"CHakutoGourai", [this] {
         new fx::CHakutoGourai(kAt, kTo, 0.0f, 0.5, 1.0, 1.0f);
         run({Long(0.0), Long(0.05), Long(0.5)});
       }},
      {"CHakutoAttack", [this] {
         new fx::CHakutoAttack(kAt, kTo, 0.0f, 1.0, 1.0f);
         run({Long(0.0), Long(0.5)});
       }},
      {"CHakutoHold", [this] {
         new fx::CHakutoHold(kAt, kTo, 0.0f, 0.5, 1.0, 1.0f);
         run({Long(0.0), Long(0.5)});
       }},
      {"CHakutoSexy::Burst", [] { fx::CHakutoSexy::Burst(kAt, 2.0f); }},
      {"CDarkMagic", [this] {
         new fx::CDarkMagic(kAt, true, 3, true, 0.5, 3.0f);
         run({Long(0.0), Long(0.5)});
       }},
      {"CMorningShot", [this] {
         new fx::CMorningShot(kAt, 3.0f);
         run({Long(0.0), Long(0.5)});
       }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "charms", TraceEach(builders)));
}

// TEST_P cases run only when instantiated, so this line is what puts the whole suite on the Null
// backend.
INSTANTIATE_TEST_SUITE_P(Null, Charms, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
