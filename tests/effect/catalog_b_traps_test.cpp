// The marks kept by their owners on the stage: the setter slots of the web
// trap, ground fire, square trap, flower light and yin-yang mark; the web
// trap's growth, fade and masked group; the wind burst's ring count from a
// request; the ground fire's run-ahead, later puffs and stop; the rising
// bubble's sway; the yin-yang toggles; the square trap's alphas, hiding and
// ending; the flower light's ticks, pause and hiding; golden traces and the
// ids on the built catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/catalog/b/traps.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/shared/tracks.h"
#include "tests/support/draw_ledger.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "vlib/d3dx_math.h"
#include "vlib/fmath.h"
#include "vlib/global_xorshift.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

// The three coordinates all differ, so a mixed-up axis shows. The x of 1 is also what the setter
// rows below print as at=1, against the 9 of the moved point.
const float kAt[3] = {1.0f, 0.5f, -2.0f};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Traps : public FxStage {
 protected:
  // For tests that run many cases in one body. Without it the counts would add up from case to
  // case: the wind burst, for one, expects its cue exactly once in each of six cases.
  void Restart() {
    ClearEffects();
    ClearCues();
    ForgetNewParts();
    lines.clear();
  }
  static int Count(const char* texture) { return static_cast<int>(PartsTextured(texture).size()); }
  // Colours are packed as AARRGGBB. This reads the initial colour, not the current one; the web
  // trap's fade is still seen here because it rewrites the initial colour too.
  static std::uint32_t Alpha(const CBillboard* b) { return b->initial.color >> 24; }
  // Some textures are shared by flat primitives and plain billboards, such as ball_03 in the
  // yin-yang mark and circle_02 in the flower light. The dynamic type is then what tells the two
  // kinds apart.
  static bool IsPrimitive(const CBillboard* b) { return dynamic_cast<const CPrimitive*>(b) != nullptr; }
  // Steps an effect outside the registry as the registry would.
  static bool Step(CEffect& e, double dt) {
    // The clock moves before the update, which then acts on the ticks between the old time and the
    // new one. The result is false once the effect has ended.
    e.Advance(dt);
    return e.Update(dt);
  }
  // Finds the text anywhere in a line. Restart empties the lines, so only messages logged since
  // the last Restart count.
  bool LoggedPart(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// ---- the setter slots ----

std::string Describe(CEffect* e) {
  // Puts the fields a setter might touch into one text, so a row's single comparison also fails
  // when a call changes a field it should leave alone. The chain of casts picks the fields by the
  // dynamic type.
  char text[160];
  if (auto* t = dynamic_cast<fx::CSetTrap*>(e)) {
    // The web trap's place is read from its first piece, so the row shows whether a moved trap
    // would take its pieces along.
    std::snprintf(text, sizeof text, "fade=%g at=%g", t->fadeTime, t->pieces[0]->initial.position[0]);
  } else if (auto* g = dynamic_cast<fx::CGroundFire*>(e)) {
    std::snprintf(text, sizeof text, "stopped=%d at=%g size=%g colour=%08X", g->stopped, g->position[0], g->size,
                  g->colour);
  } else if (auto* q = dynamic_cast<fx::CSquareTrap*>(e)) {
    std::snprintf(text, sizeof text, "shown=%d ending=%d at=%g size=%g colour=%08X", q->shown, q->ending,
                  q->position[0], q->size, q->colour);
  } else if (auto* f = dynamic_cast<fx::CFlowerLight*>(e)) {
    std::snprintf(text, sizeof text, "active=%d hidden=%d at=%g scale=%g", f->active, f->hidden, f->position[0],
                  f->scale);
  } else if (auto* y = dynamic_cast<fx::CYinyang*>(e)) {
    std::snprintf(text, sizeof text, "at=%g scale=%g", y->position[0], y->scale);
  } else {
    // No row expects this text, so a class missing from the chain fails its row instead of passing
    // unnoticed.
    return "?";
  }
  return text;
}

TEST_P(Traps, TheSetterSlotsActWhereTheClassesSayAndStoreOnly) {
  const D3DXVECTOR3 moved(9.0f, 0.0f, 0.0f);
  // Each row builds a new effect from here, so nothing one setter stored can reach the next row.
  const std::map<std::string, std::function<CEffect*()>> make = {
      {"CSetTrap", [] { return new fx::CSetTrap(kAt, 1.0f); }},
      {"CGroundFire", [] { return new fx::CGroundFire(kAt, 0xA0C85032u, 1, 1.0f, 4.0f); }},
      {"CSquareTrap", [] { return new fx::CSquareTrap(kAt, 0xC832C832u, 1.0f); }},
      {"CFlowerLight",
       [] {
         auto* f = new fx::CFlowerLight;
         // Only x is set because only x is printed. The scale stays as the constructor left it,
         // and the rows expect that to be 1.
         f->position[0] = kAt[0];
         return f;
       }},
      {"CYinyang", [] {
         auto* y = new fx::CYinyang;
         y->position[0] = kAt[0];
         return y;
       }}};
  using Call = std::function<void(CEffect*)>;
  const Call position = [&moved](CEffect* e) { e->SetPosition(&moved); };
  const Call scale = [](CEffect* e) { e->SetScale(3.0f); };
  const auto colour = [](std::uint32_t v) { return Call([v](CEffect* e) { e->SetColor(v); }); };
  const auto alpha = [](int v) { return Call([v](CEffect* e) { e->SetAlpha(v); }); };
  // Two calls in one row, to show whether the second takes back the first: alpha 255 clears the
  // square trap's ending and the flower light's hiding.
  const auto alphas = [](int a, int b) { return Call([a, b](CEffect* e) { e->SetAlpha(a), e->SetAlpha(b); }); };
  const auto swap = [](int v) { return Call([v](CEffect* e) { e->SetSwitch(v, 1); }); };
  // The state is the full text expected after the call, so a setter that does nothing is written
  // as the untouched state. The web trap's scale row, for example, equals its switch row.
  struct row_t {
    const char* cls;
    const char* call;
    Call act;
    const char* state;
  } rows[] = {
      {"CSetTrap", "position", position, "fade=0 at=1"},
      {"CSetTrap", "scale", scale, "fade=0 at=1"},
      {"CSetTrap", "colour 0", colour(0u), "fade=0 at=1"},
      {"CSetTrap", "alpha 0", alpha(0), "fade=0.5 at=1"},
      {"CSetTrap", "alpha 255", alpha(255), "fade=0 at=1"},
      {"CSetTrap", "alpha -1", alpha(-1), "fade=0 at=1"},
      {"CSetTrap", "switch 0", swap(0), "fade=0 at=1"},
      {"CGroundFire", "position", position, "stopped=0 at=1 size=1 colour=A0C85032"},
      {"CGroundFire", "scale", scale, "stopped=0 at=1 size=1 colour=A0C85032"},
      {"CGroundFire", "colour 00FFFFFF", colour(0x00FFFFFFu), "stopped=1 at=1 size=1 colour=A0C85032"},
      {"CGroundFire", "colour 01000000", colour(0x01000000u), "stopped=0 at=1 size=1 colour=A0C85032"},
      {"CGroundFire", "alpha 0", alpha(0), "stopped=1 at=1 size=1 colour=A0C85032"},
      {"CGroundFire", "alpha 1", alpha(1), "stopped=0 at=1 size=1 colour=A0C85032"},
      {"CGroundFire", "switch 0", swap(0), "stopped=0 at=1 size=1 colour=A0C85032"},
      {"CSquareTrap", "position", position, "shown=1 ending=0 at=9 size=1 colour=C832C832"},
      {"CSquareTrap", "scale", scale, "shown=1 ending=0 at=1 size=3 colour=C832C832"},
      {"CSquareTrap", "colour 0", colour(0u), "shown=1 ending=0 at=1 size=1 colour=C832C832"},
      {"CSquareTrap", "alpha 0", alpha(0), "shown=1 ending=1 at=1 size=1 colour=C832C832"},
      {"CSquareTrap", "alpha 0 then 255", alphas(0, 255), "shown=1 ending=0 at=1 size=1 colour=C832C832"},
      {"CSquareTrap", "alpha -1", alpha(-1), "shown=1 ending=0 at=1 size=1 colour=C832C832"},
      {"CSquareTrap", "switch 0", swap(0), "shown=0 ending=0 at=1 size=1 colour=C832C832"},
      {"CSquareTrap", "switch 7", swap(7), "shown=1 ending=0 at=1 size=1 colour=C832C832"},
      {"CFlowerLight", "position", position, "active=1 hidden=0 at=9 scale=1"},
      {"CFlowerLight", "scale", scale, "active=1 hidden=0 at=1 scale=3"},
      {"CFlowerLight", "colour 0", colour(0u), "active=1 hidden=0 at=1 scale=1"},
      {"CFlowerLight", "alpha 0", alpha(0), "active=1 hidden=1 at=1 scale=1"},
      {"CFlowerLight", "alpha 0 then 255", alphas(0, 255), "active=1 hidden=0 at=1 scale=1"},
      {"CFlowerLight", "alpha 300", alpha(300), "active=1 hidden=0 at=1 scale=1"},
      {"CFlowerLight", "switch 0", swap(0), "active=0 hidden=0 at=1 scale=1"},
      {"CYinyang", "position", position, "at=1 scale=1"},
      {"CYinyang", "scale", scale, "at=1 scale=1"},
      {"CYinyang", "colour 0", colour(0u), "at=1 scale=1"},
      {"CYinyang", "alpha 0", alpha(0), "at=1 scale=1"},
      {"CYinyang", "switch 0", swap(0), "at=1 scale=1"},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::string(r.cls) + " " + r.call);
    Restart();
    std::unique_ptr<CEffect> e(make.at(r.cls)());
    // No frame runs between the setter and the reading, so the text holds what the call itself
    // stored. Alpha 0 leaves the square trap at ending=1 while the effect still exists; only a
    // later update ends it.
    r.act(e.get());
    EXPECT_EQ(Describe(e.get()), r.state);
  }
}

// ---- the web trap ----

TEST_P(Traps, TheWebTrapHoldsItsOwnPiecesGrownAndKeptUntilItFades) {
  auto* trap = new fx::CSetTrap(kAt, 2.0f);
  // The registry destroys the trap when its fade is over, after which the pointer may not be
  // touched. The token is taken while the trap lives and can still be asked afterwards.
  const auto life = trap->LifeToken();
  EXPECT_TRUE(Registered(trap));
  EXPECT_EQ(trap->layer, 5);
  ASSERT_EQ(trap->pieces.size(), 3u);
  // With the attached flag clear, no manager steps or removes these pieces. The trap does that
  // itself, which is how they can outlast their own life of 2 s further down.
  for (CPrimitive* p : trap->pieces) {
    EXPECT_EQ(p->flags & CBillboard::BILLBOARD_ATTACHED, 0u) << "in no manager";
    EXPECT_EQ(p->life, 2.0);
  }
  EXPECT_EQ(trap->pieces[0]->kind, 6);
  EXPECT_EQ(trap->pieces[0]->initial.color, 0x64FFFFFFu);
  EXPECT_EQ(trap->pieces[1]->initial.color, 0xC86464C8u);
  // The two flash pieces are the managers', a second late.
  EXPECT_EQ(Count("s_spiderweb") + Count("circle_17"), 2);
  for (CBillboard* b : PartsTextured("circle_17")) EXPECT_EQ(b->elapsed, -1.0);
  // At scale 2 these are 1, 0.8 and 1.2 times the scale. The sizes must be reached by 0.3 s and
  // then hold.
  const float full[3] = {2.0f, 1.6f, 2.4f};
  run({Long(0.0), Long(0.3)});
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(trap->pieces[i]->current.size[0], full[i]) << i;
  // A frame here is 1/64 s, so 256 of them make 4 s, twice the life of the pieces.
  run({Frames(64 * 4)});  // far past the pieces' life
  ASSERT_FALSE(life.expired());
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(trap->pieces[i]->current.size[1], full[i]) << i;
  trap->SetAlpha(7);
  run({Long(0.25)});
  EXPECT_EQ(trap->pieces[1]->current.color, 0xC86464C8u) << "a non-zero alpha does nothing";
  trap->SetAlpha(0);
  run({Long(0.25)});
  // Halfway through the fade of 0.5 s, the alpha of 0x64 (100) is down to 0x32 (50), while the
  // colour below it is unchanged.
  EXPECT_EQ(trap->pieces[0]->current.color, 0x32FFFFFFu);
  EXPECT_EQ(trap->pieces[2]->current.color, 0x646464C8u);
  // The fade also writes the alpha the piece keeps as a fraction, here the 100 left at half time.
  // That field is therefore no record of the full alpha.
  EXPECT_NEAR(trap->pieces[2]->initialAlpha, 100.0f / 255.0f, 1e-6f);
  trap->SetAlpha(0);  // restarts nothing: the clock runs on
  run({Long(0.125)});
  EXPECT_FALSE(life.expired());
  // The fade scales from the full 200 each time. Scaling the 100 left by the frame before would
  // compound and give 25.
  EXPECT_EQ(Alpha(trap->pieces[1]), 50u);  // 200 × (1 − 0.375 / 0.5)
  // This brings the fade clock to 0.5 s exactly: 0.25, 0.125 and 0.125 have no rounding error in
  // binary. Reaching the fade time is enough to end the trap; it need not be passed.
  run({Long(0.125)});
  EXPECT_TRUE(life.expired());
  // Counted after the whole life, so neither the second alpha 0 nor the ending may play a cue
  // again.
  EXPECT_EQ(CueCount("ef109b"), 1);
  EXPECT_EQ(CueCount("ef075"), 1);
  EXPECT_EQ(CueCount("ef107"), 1);
}

TEST_P(Traps, TheWebTrapDrawsItsDiscMultiplyingAtIdentityAndPutsTheBlendBack) {
  auto* trap = new fx::CSetTrap(kAt, 1.0f);
  run({Long(0.0), Long(0.1)});
  // Both factors start at ONE, which is also what the trap must leave behind: the two writes of
  // 0x2 after the first draw are these values coming back.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 5.0f, 0.0f, 0.0f);
  // A shifted world matrix makes the trap's own identity visible. If Draw did not set it, the x
  // translation read at the end would be 5 instead of 0.
  device->SetTransform(D3DTS_WORLD, &moved);
  // Empties the log of the setup calls above, so what is read next comes from Draw alone.
  sys::gfx::TakeCallLog();
  EXPECT_TRUE(trap->Draw());
  std::vector<std::string> calls;
  for (const std::string& call : sys::gfx::TakeCallLog()) {
    // Only calls that begin with one of these prefixes are kept, in their order. Texture and other
    // state calls may change without failing the test.
    for (const char* kind : {"SetTransform(", "SetRenderState(19,", "SetRenderState(20,", "DrawPrimitiveUP("})
      if (call.rfind(kind, 0) == 0) calls.push_back(call);
  }
  // World 256; source 19, destination 20; ZERO 1, ONE 2, SRCCOLOR 3.
  const std::vector<std::string> expected = {
      "SetTransform(256)",        "SetRenderState(19, 0x1)",  "SetRenderState(20, 0x3)",   "DrawPrimitiveUP(5, 2, 28)",
      "SetRenderState(20, 0x2)",  "SetRenderState(19, 0x2)",  "DrawPrimitiveUP(5, 2, 28)", "DrawPrimitiveUP(5, 2, 28)"};
  // Source ZERO with destination SRCCOLOR gives the picture times the piece. Only the first of the
  // three draws may fall between the blend changes; the other two must come after the blend is
  // back, or they would darken too.
  EXPECT_EQ(calls, expected);
  D3DMATRIX world;
  device->GetTransform(D3DTS_WORLD, &world);
  EXPECT_EQ(world._41, 0.0f);
  EXPECT_EQ(world._11, 1.0f);
}

TEST_P(Traps, AWebTrapInAMaskedGroupFreezesItsPiecesAndItsFade) {
  auto* trap = new fx::CSetTrap(kAt, 1.0f);
  run({Long(0.0), Long(0.1)});
  // The fade is started before the mask is set, so its clock would run at once if the mask did not
  // hold it.
  trap->SetAlpha(0);
  const double pieceAge = trap->pieces[0]->elapsed;
  {
    // The 64 frames make 1 s, twice the fade time; unmasked, the trap would be gone. The mask
    // lasts until this inner block closes.
    EffectUpdateMaskScope mask(2);
    run({Frames(64)});
  }
  EXPECT_EQ(trap->fadeClock, 0.0);
  // Compared without a tolerance: a masked frame must add exactly nothing to the age.
  EXPECT_EQ(trap->pieces[0]->elapsed, pieceAge);
  EXPECT_TRUE(Registered(trap));
  // Called directly under the mask the frame time counts as 0 too.
  EffectUpdateMaskScope mask(2);
  // This skips the registry, so the trap itself has to heed the mask. The 0.3 s passed in must not
  // reach the fade clock.
  EXPECT_TRUE(trap->Update(0.3));
  EXPECT_EQ(trap->fadeClock, 0.0);
}

TEST_P(Traps, TheWindBurstMakesItsRingsFromTheDurationClampedAndTwentySparks) {
  // The rings are the whole tenths of a second in the duration: 0.35 s gives 3 and 0.05 s none.
  // Converting NaN, 1e12 or infinity straight to int is undefined in C++, so those rows pin down
  // results a plain cast could not promise. The huge row must stay before the infinite one, since
  // the message comes only once and infinity expects it already spent.
  struct case_t {
    const char* name;
    double duration;
    int rings;
    bool logged;
  } cases[] = {{"below 0.1 s", 0.05, 0, false}, {"0.35 s", 0.35, 3, false}, {"negative", -2.0, 0, false},
               {"NaN", kNaN, 0, false},       {"huge", 1e12, 64, true},   {"infinite", HUGE_VAL, 64, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    fx::SpawnWindBurst(kAt, 1.0f, c.duration);
    EXPECT_EQ(Count("wind_00"), c.rings);
    const auto sparks = PartsTextured("ball_03");
    // The sparks do not depend on the duration: even the rows with no ring have all twenty.
    ASSERT_EQ(sparks.size(), 20u);
    for (CBillboard* b : sparks) {
      // The alpha is drawn at random, so only its range is checked; the rest of the colour is
      // fixed.
      EXPECT_GE(Alpha(b), 140u);
      EXPECT_LE(Alpha(b), 254u);
      EXPECT_EQ(b->initial.color & 0xFFFFFFu, 0x6464C8u);
    }
    // Logged once for the process, at the first huge request.
    EXPECT_EQ(LoggedPart("SpawnWindBurst"), c.logged);
    EXPECT_EQ(CueCount("ef600"), 1);
  }
  Restart();
  fx::SpawnWindBurst(kAt, 1.0f, 0.35);
  const auto rings = PartsTextured("wind_00");
  ASSERT_EQ(rings.size(), 3u);
  // A negative elapsed is a wait before the part starts. The rings follow 0.1 s apart, so the one
  // at index 2 waits 0.2 s.
  EXPECT_DOUBLE_EQ(rings[2]->elapsed, -0.2);
}

TEST_P(Traps, TheWebBreakTearsSixFragmentsApart) {
  fx::SpawnWebBreak(kAt, 1.0f);
  const auto webs = PartsTextured("s_spiderweb");
  // Index 0 is the web that is not torn. The six fragments follow in the order made, each waiting
  // 0.1 s longer than the one before: index 1 starts at once and index 6 after 0.5 s.
  ASSERT_EQ(webs.size(), 7u);
  EXPECT_EQ(Count("circle_17"), 1);
  for (int i = 1; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(webs[i]->elapsed, -0.1 * (i - 1));
    EXPECT_FLOAT_EQ(webs[i]->channels[CHANNEL_SIZE].a[0], 1.5f);
    EXPECT_EQ(webs[i]->initial.color, 0x646464C8u);
  }
  for (const char* cue : {"ef107", "ef075b", "ef098"}) EXPECT_EQ(CueCount(cue), 1) << cue;
}

// ---- the ground fire ----

TEST_P(Traps, TheGroundFireIsHandedOverHoldingItsPuffsAtTheirAges) {
  struct case_t {
    int id;
    int puffs, kind;
    double life;
    const char* other;
  } cases[] = {{282, 10, 5, 0.6, "kind 2"}, {283, 49, 2, 3.0, "kind 5"}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    Restart();
    // The fire comes back outside the registry, as the slot and flags below show, so the
    // unique_ptr is its sole owner here and nothing steps it but the test.
    std::unique_ptr<CEffect> kept = RequestEffectOwned(c.id, kAt, nullptr, 1.5f);
    auto* fire = dynamic_cast<fx::CGroundFire*>(kept.get());
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->slot, -1);
    EXPECT_EQ(fire->flags, 0u);
    // The run-ahead must leave no age behind for later puffs; those made in the step at the end of
    // this loop have to start at 0.
    EXPECT_EQ(fire->preAge, 0.0f);
    const auto puffs = PartsTextured("smoke_00");
    ASSERT_EQ(static_cast<int>(puffs.size()), c.puffs);
    for (std::size_t i = 0; i < puffs.size(); ++i) {
      EXPECT_EQ(puffs[i]->kind, c.kind);
      EXPECT_EQ(puffs[i]->life, c.life);
      EXPECT_GT(puffs[i]->elapsed, 0.0);
      // None may be older than its life, or the fire would be handed over with puffs already due
      // to vanish.
      EXPECT_LE(puffs[i]->elapsed, c.life);
      if (i > 0) {
        EXPECT_LT(puffs[i]->elapsed, puffs[i - 1]->elapsed) << "older first";
      }
    }
    // The first puff came at the step that passed 0.06 s: 3/60 s aged.
    EXPECT_NEAR(puffs[0]->elapsed, c.life - 3.0 / 60.0, 1e-6);
    // A puff made after the hand-over starts at age 0.
    ForgetNewParts();
    (void)NewParts("smoke_00");
    // The NewParts call above takes the run-ahead puffs out of the way, so the next one returns
    // this step's only. A step of 0.06 s is a full tick, so at least one puff comes wherever the
    // clock stands.
    EXPECT_TRUE(Step(*fire, 0.06));
    const auto later = NewParts("smoke_00");
    ASSERT_FALSE(later.empty());
    for (CBillboard* b : later) EXPECT_EQ(b->elapsed, 0.0);
  }
}

TEST_P(Traps, TheGroundFirePuffsEveryCrossedTickAndAStopEndsAfterThatUpdatesPuffs) {
  // Ticks fall every 0.06 s. A frame of 0.05 s crosses none; the next, to 0.19 s, crosses those at
  // 0.06, 0.12 and 0.18 s. A stopped fire given 0.13 s still makes its two puffs before the update
  // returns false. Colour 01000000 has an alpha of 1, and only an alpha of 0 stops the fire.
  struct case_t {
    const char* name;
    std::function<void(fx::CGroundFire&)> stop;
    std::vector<double> frames;
    std::vector<int> puffs;
    bool goesOn;
  } cases[] = {{"a frame inside one tick", nullptr, {0.05}, {0}, true},
               {"a frame over three ticks", nullptr, {0.05, 0.14}, {0, 3}, true},
               {"stopped by colour 00FFFFFF", [](fx::CGroundFire& g) { g.SetColor(0x00FFFFFFu); }, {0.13}, {2}, false},
               {"colour 01000000 burns on", [](fx::CGroundFire& g) { g.SetColor(0x01000000u); }, {0.13}, {2}, true},
               {"stopped by alpha 0", [](fx::CGroundFire& g) { g.SetAlpha(0); }, {0.01}, {0}, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    fx::CGroundFire fire(kAt, 0xA0A0A0A0u, 0, 1.0f, 27.0f);
    // A nullptr row leaves the function empty, and calling an empty std::function throws.
    if (c.stop) c.stop(fire);
    bool goesOn = true;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      goesOn = Step(fire, c.frames[i]);
      // NewParts hands each part out once, so every frame is counted on its own and not as a
      // running total.
      EXPECT_EQ(static_cast<int>(NewParts("smoke_00").size()), c.puffs[i]) << i;
    }
    EXPECT_EQ(goesOn, c.goesOn);
  }
}

TEST_P(Traps, TheGroundFireDrawsEachPuffInItsOrderAndMovesItUp) {
  fx::CGroundFire fire(kAt, 0xA0C85032u, 1, 2.0f, 8.0f);
  // The ledger must exist before the step, since it notes the random draws as they are made. Their
  // order is part of the contract: a swapped or added draw shifts the stream and changes all that
  // follows from the same seed.
  testsupport::DrawLedger ledger;
  EXPECT_TRUE(Step(fire, 0.06));
  EXPECT_EQ(ledger.Letters(), "Ux2 U* Ux2");
  const auto puffs = PartsTextured("smoke_00");
  ASSERT_EQ(puffs.size(), 1u);
  const BillboardChannel& rise = puffs[0]->channels[CHANNEL_POSITION];
  EXPECT_EQ(rise.fn, fx::BallisticMotion);
  EXPECT_FLOAT_EQ(rise.a[1], 2.0f / 0.6f);
  // The divisor 0.36 is 0.6 squared, so 8 gives 22.2 and the random factor spreads it from about
  // 16.7 to 27.8. The small allowance is for float rounding at the lower end, which can be
  // reached.
  EXPECT_GE(rise.b[1], 0.75f * 8.0f / 0.36f - 1e-3f);
  EXPECT_LT(rise.b[1], 1.25f * 8.0f / 0.36f);
  EXPECT_EQ(puffs[0]->depthTest, 1);
}

// ---- the bubbles ----

TEST_P(Traps, TheRisingBubbleSwaysByAnIntegersParityAndIsStraightAtBothEnds) {
  int left = 0, right = 0;
  for (int n = 0; n < 200; ++n) {
    Restart();
    // The side is foretold by making the same draws first: one unit float, thrown away, then the
    // integer whose parity decides. Seeding again with the same four numbers lets the bubble see
    // the same stream. A draw added before the integer in SpawnRisingBubble would break the match.
    seed(1u + n, 2u, 3u, 4u);
    (void)varune::random_unit_float({0.0f, 1.0f});
    const bool odd = (varune::global_int_draw() & 1) != 0;
    seed(1u + n, 2u, 3u, 4u);
    fx::SpawnRisingBubble(kAt, 2.0f);
    const auto bubbles = PartsTextured("bubble_00");
    ASSERT_EQ(bubbles.size(), 1u);
    const BillboardChannel& c = bubbles[0]->channels[CHANNEL_POSITION];
    ASSERT_EQ(c.fn, &fx::SwayLerpMotion);
    EXPECT_EQ(c.b[0] > 0.0f, odd);
    (c.b[0] > 0.0f ? right : left) += 1;
    EXPECT_FLOAT_EQ(c.a[1], kAt[1] + 8.0f);
    float at[3];
    const CBillboard* b = bubbles[0];
    // The offset must vanish at the start and at the end of the 1.8 s life, so the bubble leaves
    // and arrives on the straight line.
    for (double t : {0.0, 1.8}) {
      c.fn(at, b->initial.position, t, b->life, c.user, c.a, c.b);
      EXPECT_NEAR(at[0], kAt[0], 1e-5f) << t;
    }
    c.fn(at, b->initial.position, 0.3, b->life, c.user, c.a, c.b);  // t = 1/6: a full sway
    // The expected offset is a third of b: 0.8 / 6 is 0.1333, and 0.2 more makes 0.3333.
    EXPECT_NEAR(at[0] - kAt[0], c.b[0] * (0.8f / 6.0f + 0.2f), 1e-4f);
  }
  // About 100 of the 200 seeds should go each way. The wide margin only catches a side that hardly
  // ever comes up.
  EXPECT_GT(left, 70);
  EXPECT_GT(right, 70);
}

TEST_P(Traps, TheBubbleHitBurstsSparksRingsAndTwentyBubbles) {
  EffectRequest r = MakeEffectRequest(287, kAt, nullptr, 1.0f);
  DispatchEffect(r);
  EXPECT_EQ(Count("Bubble_add"), 20);
  EXPECT_EQ(Count("circle_11"), 2);
  const auto sparks = PartsTextured("ball_03");
  ASSERT_EQ(sparks.size(), 8u);
  for (CBillboard* s : sparks) {
    auto* p = dynamic_cast<CPrimitive*>(s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->orient, 1);
    EXPECT_EQ(p->faceCamera, 1);
    // Each spark may wait a little under 0.03 s before it starts, so the burst is not all in one
    // instant.
    EXPECT_GT(p->elapsed, -0.03);
    EXPECT_LE(p->elapsed, 0.0);
  }
  const auto bubbles = PartsTextured("Bubble_add");
  for (int i = 0; i < 20; ++i) {
    const float b = bubbles[i]->initial.size[0];
    // The first ten bubbles are full size, from 0.28 to 0.42, and the last ten half that, from
    // 0.14 to 0.21. The check relies on the parts being listed in the order made.
    const float k = i < 10 ? 1.0f : 0.5f;
    EXPECT_GE(b, 0.28f * k - 1e-6f) << i;
    EXPECT_LT(b, 0.42f * k) << i;
  }
  EXPECT_EQ(CueCount("sb002"), 1);
  EXPECT_EQ(CueCount("sb005"), 1);
}

// ---- the yin-yang mark ----

TEST_P(Traps, TheYinyangStreamsStartDarkAndToggleEachOnItsOwn) {
  std::unique_ptr<CEffect> kept = RequestEffectOwned(715, kAt, nullptr, 2.0f);
  auto* mark = dynamic_cast<fx::CYinyang*>(kept.get());
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(Registered(mark));
  EffectHolder holder(kept.release());
  run({Long(0.0), Long(0.0)});
  EXPECT_TRUE(Parts().empty()) << "a frame of 0 makes nothing";
  // Frame by frame (each passes at most one tick of a stream), the kinds in
  // the order made, to 1.40625 s: rings at 0.7 and 1.4 s.
  std::vector<int> rings, sparks, motes;
  // Ninety frames of 1/64 s end just past 1.4 s, so the second ring is in and a third is not.
  for (int f = 0; f < 90; ++f) {
    run({Frames(1)});
    for (CBillboard* b : NewParts("circle_04")) rings.push_back(b->kind);
    // Both kinds use ball_03: the flat primitives are the sparks and the billboards the motes,
    // which also come with ball_02. The motes of both textures go into one list because they share
    // one alternation.
    for (CBillboard* b : NewParts("ball_03")) (IsPrimitive(b) ? sparks : motes).push_back(b->kind);
    for (CBillboard* b : NewParts("ball_02")) motes.push_back(b->kind);
  }
  EXPECT_EQ(rings, (std::vector<int>{6, 5}));
  ASSERT_EQ(sparks.size(), 28u);
  ASSERT_EQ(motes.size(), 28u);
  for (std::size_t i = 0; i < sparks.size(); ++i) {
    EXPECT_EQ(sparks[i], i % 2 == 0 ? 6 : 5) << i;
    EXPECT_EQ(motes[i], i % 2 == 0 ? 6 : 5) << i;
  }
  // Two rings and 28 sparks are both even counts, so each toggle is back at the 0 it started from.
  EXPECT_EQ(mark->ringToggle, 0);
  EXPECT_EQ(mark->sparkToggle, 0);
  EXPECT_EQ(PartsTextured("yinyang").front()->initial.color, 0x24FFFFFFu);
  const auto ringParts = PartsTextured("circle_04");
  // A set, so that only the two colours matter and not which ring has which. They differ in alpha
  // alone, 224 against 112.
  std::set<std::uint32_t> colours;
  for (CBillboard* b : ringParts) colours.insert(b->initial.color);
  EXPECT_EQ(colours, (std::set<std::uint32_t>{0xE0808080u, 0x70808080u}));
}

// ---- the square trap ----

TEST_P(Traps, TheSquareTrapTakesItsAlphasFromTheColour) {
  std::unique_ptr<CEffect> kept = RequestEffectOwned(597, kAt, nullptr, 2.0f);
  auto* trap = dynamic_cast<fx::CSquareTrap*>(kept.get());
  ASSERT_NE(trap, nullptr);
  EXPECT_TRUE(Registered(trap));
  EffectHolder holder(kept.release());
  // Frame by frame to 1.0 s: shadows each 0.2 s, flickers each 0.1 s, a
  // frame at 0.9 s; alphas 94, 60 and 140 of 200.
  struct piece_t {
    const char* texture;
    std::uint32_t colour;
    int count, made;
  } pieces[] = {{"square01", 0x5E000000u, 5, 0}, {"square03", 0x3C32C832u, 10, 0}, {"square02", 0x8C32C832u, 1, 0}};
  // The colour's alpha is 0xC8, or 200, and each texture takes its own share of it: 0.47 gives 94
  // (0x5E), 0.3 gives 60 (0x3C) and 0.7 gives 140 (0x8C). The shadow's colour is black whatever
  // the trap's.
  run({Long(0.0)});
  // The last frame lands on 1.0 s exactly and must still make the fifth shadow and the tenth
  // flicker, both due at that moment.
  for (int f = 0; f < 64; ++f) {
    run({Frames(1)});
    for (piece_t& p : pieces) {
      for (CBillboard* b : NewParts(p.texture)) {
        EXPECT_EQ(b->initial.color, p.colour) << p.texture;
        ++p.made;
      }
    }
  }
  for (const piece_t& p : pieces) EXPECT_EQ(p.made, p.count) << p.texture;
  std::unique_ptr<CEffect> blue = RequestEffectOwned(598, kAt, nullptr, 1.0f);
  auto* other = dynamic_cast<fx::CSquareTrap*>(blue.get());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->colour, 0xC83232C8u);
}

TEST_P(Traps, TheSquareTrapHidesShowsAndEndsThroughItsSetters) {
  // From elapsed 0 a frame of 0.15 s passes one flicker tick; hidden for
  // 0.375 s and shown again, the frame to 0.525 s passes a shadow and two
  // flickers.
  struct case_t {
    const char* name;
    std::function<void(fx::CSquareTrap&)> set;
    int made;
    bool alive;
  } cases[] = {{"shown", [](fx::CSquareTrap&) {}, 1, true},
               {"hidden makes nothing", [](fx::CSquareTrap& t) { t.SetSwitch(0, 0); }, 0, true},
               {"alpha 0 ends it though hidden",
                [](fx::CSquareTrap& t) {
                  // Both setters are used so that the ending is proved to come first: an update
                  // that returned early for a hidden trap would never end it.
                  t.SetSwitch(0, 0);
                  t.SetAlpha(0);
                },
                0, false},
               {"alpha 0 then 255 keeps it",
                [](fx::CSquareTrap& t) {
                  t.SetAlpha(0);
                  t.SetAlpha(255);
                },
                1, true},
               {"shown again: only the frame's own ticks",
                [this](fx::CSquareTrap& t) {
                  // Time runs on while the trap is hidden, but the missed ticks are not made up.
                  // From 0.375 to 0.525 s there are flickers at 0.4 and 0.5 s and a shadow at 0.4
                  // s, three parts; catching up would add those from 0.1 to 0.3 s.
                  t.SetSwitch(0, 0);
                  run({Long(0.375)});
                  t.SetSwitch(1, 0);
                },
                3, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // With the colour's alpha at 0 the parts are still made. This class does not take a
    // transparent colour as a stop, unlike the ground fire.
    auto* trap = new fx::CSquareTrap(kAt, 0x00FFFFFFu, 1.0f);
    const auto life = trap->LifeToken();
    run({Long(0.0)});
    c.set(*trap);
    EXPECT_TRUE(Parts().empty());
    run({Long(0.15)});
    const auto made = Parts();
    EXPECT_EQ(static_cast<int>(made.size()), c.made);
    for (CBillboard* b : made) EXPECT_EQ(Alpha(b), 0u) << "colour alpha 0: made, fully transparent";
    EXPECT_EQ(!life.expired(), c.alive);
  }
}

// ---- the flower light ----

TEST_P(Traps, TheFlowerLightsFrameMakesThePairsOfTheTicksItCrosses) {
  // Ticks fall every 0.1 s and what counts is the ones crossed, not the length of the frame. From
  // 0 to 0.25 s that is two, from 0.08 to 0.33 s three, and from 0.12 to 0.37 s two again.
  struct case_t {
    double start;
    int pairs;
  } cases[] = {{0.0, 2}, {0.08, 3}, {0.12, 2}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.start);
    Restart();
    fx::CFlowerLight light;
    light.scale = 1.0f;
    // The clock is set by hand so that the frame can begin anywhere between two ticks without
    // making parts on the way.
    light.elapsed = c.start;
    EXPECT_TRUE(Step(light, 0.25));
    int flat = 0, facing = 0;
    for (CBillboard* b : PartsTextured("circle_02")) (IsPrimitive(b) ? flat : facing) += 1;
    EXPECT_EQ(flat, c.pairs);
    EXPECT_EQ(facing, c.pairs);
    EXPECT_EQ(Count("ball_03"), c.pairs);
    EXPECT_EQ(Count("ball_02"), c.pairs);
    EXPECT_EQ(Count("circle_11"), 0);
  }
}

TEST_P(Traps, TheFlowerLightsWideRingPausesAndHiding) {
  std::unique_ptr<CEffect> kept = RequestEffectOwned(402, kAt, nullptr, 1.0f);
  auto* light = dynamic_cast<fx::CFlowerLight*>(kept.get());
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(Registered(light));
  EffectHolder holder(kept.release());
  run({Long(0.0), Long(0.89)});
  EXPECT_EQ(Count("circle_11"), 0);
  run({Long(0.02)});
  EXPECT_EQ(Count("circle_11"), 2) << "the first wide ring pair at 0.9 s";
  // Paused: nothing, the time runs on; resumed: only the new frame's ticks.
  light->SetSwitch(0, 1);
  ForgetNewParts();
  // Takes the parts made so far out of each texture's list, so whatever appears next was made
  // during the pause.
  for (const char* t : {"circle_02", "ball_02", "ball_03"}) (void)NewParts(t);
  run({Long(0.5)});
  for (const char* t : {"circle_02", "ball_02", "ball_03"}) EXPECT_TRUE(NewParts(t).empty()) << t;
  // The sum of 0.89, 0.02 and 0.5 s: the pause does not stop the clock. The tolerance is there
  // because the first two are not exact in binary.
  EXPECT_NEAR(light->elapsed, 1.41, 1e-9);
  light->SetSwitch(1, 0);
  run({Long(0.1)});
  // From 1.41 to 1.51 s only the tick at 1.5 s is crossed, giving one flat and one facing ring.
  // The five ticks passed during the pause stay lost.
  EXPECT_EQ(NewParts("circle_02").size(), 2u);
  // Hidden wins over paused.
  light->SetSwitch(0, 0);
  // A paused light outlived the 0.5 s frame above. Adding the hiding must end it at the next
  // update, even though that frame crosses no tick.
  light->SetAlpha(0);
  run({Long(0.01)});
  EXPECT_TRUE(holder.Ended());
}

// ---- traces and the seam ----

TEST_P(Traps, GoldenTraces) {
  // Each builder is traced and the whole is compared with one golden text. The two ground fires
  // are finished in different ways: 282 goes into the registry, while 283 is deleted as soon as
  // its run-ahead is done.
  const std::vector<NamedBuilder> builders = {
      {"CSetTrap", [this] {
         auto* trap = new fx::CSetTrap(kAt, 1.0f);
         run({Long(0.0), Long(0.2)});
         // The fade is started so that the trace catches the trap partway through it, 0.1 s into
         // 0.5 s.
         trap->SetAlpha(0);
         run({Long(0.1)});
       }},
      {"SpawnWebBreak", [] { fx::SpawnWebBreak(kAt, 1.0f); }},
      {"SpawnWindBurst", [] { fx::SpawnWindBurst(kAt, 1.0f, 0.25); }},
      {"CGroundFire 282", [] { fx::SpawnGroundFire(kAt, 1.0f, false)->Register(1); }},
      {"CGroundFire 283", [] { delete fx::SpawnGroundFire(kAt, 0.5f, true); }},
      {"SpawnRisingBubble", [] { fx::SpawnRisingBubble(kAt, 1.0f); }},
      {"SpawnBubbleHit", [] { fx::SpawnBubbleHit(kAt, 1.0f); }},
      {"CSquareTrap", [this] {
         new fx::CSquareTrap(kAt, 0xC83232C8u, 1.0f);
         run({Long(0.0), Long(0.2)});
       }},
      {"CYinyang", [this] {
         DispatchEffect(MakeEffectRequest(715, kAt, nullptr, 1.0f));
         run({Long(0.0), Long(0.1)});
       }},
      {"CFlowerLight", [this] {
         DispatchEffect(MakeEffectRequest(402, kAt, nullptr, 1.0f));
         run({Long(0.0), Long(0.1)});
       }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "kept_marks", TraceEach(builders)));
}

TEST_P(Traps, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  // The two flags are separate. The ground fires 282 and 283 are handed back but stand outside the
  // registry, the ids that hand nothing back leave only what they built, and the rest are handed
  // back already registered.
  struct case_t {
    int id;
    bool returned, registered;
  } cases[] = {{278, true, true},   {279, false, false}, {280, false, false}, {282, true, false},
               {283, true, false},  {284, false, false}, {287, false, false}, {402, true, true},
               {597, true, true},   {598, true, true},   {715, true, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    Restart();
    EffectRequest r = MakeEffectRequest(c.id, kAt, nullptr, 1.0f);
    r.param1 = 0.3f;
    std::unique_ptr<CEffect> kept = DispatchEffectOwned(r);
    EXPECT_EQ(kept != nullptr, c.returned);
    if (kept) {
      EXPECT_EQ((kept->flags & CEffect::EFFECT_REGISTERED) != 0, c.registered);
    }
    // Some ids leave only parts and others only an effect that has made none yet, so the two are
    // added together.
    EXPECT_GT(Parts().size() + RegistrySlots().size(), 0u);
    // The ground fires are registered here before the unique_ptr lets go, so that every kept
    // effect has an owner and is stepped by the frames below.
    if (kept && !c.registered) kept->Register(1);
    kept.release();
    run({Frames(40)});
    EXPECT_FALSE(LoggedPart("not built yet")) << LinesText();
  }
}

// One backend without pictures is enough: these tests read fields, cues, logs and the device's
// call log, never pixels.
INSTANTIATE_TEST_SUITE_P(Null, Traps, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
