// The effects their owners keep, on the stage: the setter slots of every
// class that has them, a keeper doing what the character display does,
// the magic circle's head start and frame rhythm, the idle marks, the
// barrier, the trap marks by id, the capture and the seal charms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/field_marks.h"
#include "effect/catalog/b/heals.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "vlib/d3dx_math.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

// The sum of these coordinates is -0.5, and the setter test expects 24 for a moved mark, so a mark
// built here that ignores SetPosition cannot pass by chance.
const float kAt[3] = {1.0f, 0.5f, -2.0f};

// Tests drive an effect in one of two ways. Either they keep it unregistered and move it by hand
// with Step, which gives exact control over dt, or they give it to an EffectHolder and let run
// move the whole engine. Parts left by a hand-stepped effect stay on the stage and are found by
// texture name.
class KeptMarks : public FxStage {
 protected:
  // The owner's step of an unregistered effect, as the engine would do it.
  // A step as the engine takes it: a frame the update mask leaves out does
  // not move the clock.
  static bool Step(CEffect& e, double dt) {
    if (!(e.updateMask & EffectUpdateMask)) dt = 0.0;
    // The clock moves before Update runs, so Update sees the time at the end of the frame. Both
    // calls must get the same dt, including the 0 of a masked frame. A false result means the
    // effect is over, which is why callers assert it true.
    e.Advance(dt);
    return e.Update(dt);
  }
  // Gives the caller sole ownership of what the id hands back. The result is null for an id whose
  // effects run by themselves, such as 600, so callers either check it or use ids known to return
  // something.
  static std::unique_ptr<CEffect> Owned(int id, float scale = 1.0f, int subKind = 0) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, scale);
    r.sub_kind = subKind;
    return DispatchEffectOwned(r);
  }
  static std::vector<double> Ages(const std::vector<CBillboard*>& parts) {
    std::vector<double> out;
    for (const CBillboard* b : parts) out.push_back(b->elapsed);
    return out;
  }
};

// ---- the setter slots ----

TEST_P(KeptMarks, EachSetterSlotStoresWhereItsClassReadsIt) {
  // The coordinates sum to 24, the value the position rows expect.
  const D3DXVECTOR3 to(7.0f, 8.0f, 9.0f);
  enum Slot { kPosition = 1, kScale, kColour, kAlpha };
  using Make = std::function<CEffect*()>;
  using Read = std::function<double(CEffect&)>;
  // Generic because the position is read through the concrete class, so each row has to cast
  // first. The casts in the rows are static, hence a row's make and read must name the same class.
  auto pos = [](auto* e) { return static_cast<double>(e->position[0] + e->position[1] + e->position[2]); };
  // These are factories and not shared objects, so that a value set by one row cannot be seen by
  // the next.
  const Make trap = [] { return new fx::CTrap(kAt, 1.0f, 0x64FFFFFFu, false, false); };
  const Make circle = [] { return new fx::CCircleTrap(kAt, 1.0f); };
  const Make twinkle = [] { return new fx::CTwinkle(kAt, 1.0f); };
  const Make smoke = [] { return new fx::CSmokeTest(kAt, 1.0f); };
  const Make barrier = [] { return new fx::CMagicBarrier; };
  const Make encount = [] { return new fx::CEncount; };
  const Make healing = [] { return new fx::CHealing(kAt, 1.0f, 0xC86464C8u, 0, 0.0f, 1.0f, 1.0f); };
  const Make area = [] { return new fx::CAreaHealing(kAt, 1.0f, 1.0f, 1.0f, 1.0f); };
  // The alpha here lives in the top byte of the colour. Setting 0x33 must turn 0xC864FA14 into
  // 0x3364FA14, with the lower three bytes untouched.
  const Make cure = [] { return new fx::CPointCure(kAt, 0xC864FA14u, false, 1.0f, 1.0f); };
  // The exception among the scale rows: SetScale(2.5) must leave the scale at 1.0.
  const Make ball = [] { return new fx::CEnergyBall; };
  const Make magma = [] { return new fx::CMagma; };
  const Make downer = [] { return new fx::CDowner(kAt, 0xC8969632u, 1.0f, 1.0f); };
  const Make upper = [] { return new fx::CUpper(kAt, 0xC8C83232u, 1.0f, false, 5, 1.0f); };
  // One double carries scales, colours and alphas alike. It holds a 32-bit colour such as
  // 0x12345678 exactly, so the casts back lose nothing. Position rows ignore the argument and use
  // the shared target instead.
  struct row_t {
    const char* name;
    Make make;
    int slot;
    double argument;  // the position's x, the scale, the colour or the alpha
    Read read;
    double stored;
  } rows[] = {
      {"CTrap position", trap, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CTrap*>(&e)); }, 24.0},
      {"CTrap size", trap, kScale, 2.5, [](CEffect& e) { return double(static_cast<fx::CTrap&>(e).size); }, 2.5},
      {"CTrap colour", trap, kColour, 0x12345678, [](CEffect& e) { return double(static_cast<fx::CTrap&>(e).colour); }, 0x12345678},
      {"CTrap opacity", trap, kAlpha, 90, [](CEffect& e) { return double(static_cast<fx::CTrap&>(e).opacity); }, 90},
      {"CTrap opacity clamped above", trap, kAlpha, 300, [](CEffect& e) { return double(static_cast<fx::CTrap&>(e).opacity); }, 255},
      {"CTrap opacity clamped below", trap, kAlpha, -4, [](CEffect& e) { return double(static_cast<fx::CTrap&>(e).opacity); }, 0},
      {"CCircleTrap position", circle, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CCircleTrap*>(&e)); }, 24.0},
      {"CCircleTrap size", circle, kScale, 2.5, [](CEffect& e) { return double(static_cast<fx::CCircleTrap&>(e).size); }, 2.5},
      {"CCircleTrap colour", circle, kColour, 0x12345678, [](CEffect& e) { return double(static_cast<fx::CCircleTrap&>(e).colour); }, 0x12345678},
      {"CCircleTrap alpha clamped", circle, kAlpha, 1000, [](CEffect& e) { return double(static_cast<fx::CCircleTrap&>(e).alpha); }, 255},
      {"CTwinkle position", twinkle, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CTwinkle*>(&e)); }, 24.0},
      {"CTwinkle size", twinkle, kScale, 2.5, [](CEffect& e) { return double(static_cast<fx::CTwinkle&>(e).size); }, 2.5},
      {"CTwinkle colour", twinkle, kColour, 0x12345678, [](CEffect& e) { return double(static_cast<fx::CTwinkle&>(e).colour); }, 0x12345678},
      {"CTwinkle alpha clamped", twinkle, kAlpha, -1, [](CEffect& e) { return double(static_cast<fx::CTwinkle&>(e).alpha); }, 0},
      {"CSmokeTest position", smoke, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CSmokeTest*>(&e)); }, 24.0},
      {"CSmokeTest size", smoke, kScale, 2.5, [](CEffect& e) { return double(static_cast<fx::CSmokeTest&>(e).size); }, 2.5},
      {"CSmokeTest colour", smoke, kColour, 0x12345678, [](CEffect& e) { return double(static_cast<fx::CSmokeTest&>(e).colour); }, 0x12345678},
      {"CSmokeTest alpha", smoke, kAlpha, 77, [](CEffect& e) { return double(static_cast<fx::CSmokeTest&>(e).alpha); }, 77},
      {"CMagicBarrier position", barrier, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CMagicBarrier*>(&e)); }, 24.0},
      {"CMagicBarrier size", barrier, kScale, 2.5, [](CEffect& e) { return double(static_cast<fx::CMagicBarrier&>(e).scale); }, 2.5},
      {"CMagicBarrier colour", barrier, kColour, 0x12345678, [](CEffect& e) { return double(static_cast<fx::CMagicBarrier&>(e).colour); }, 0x12345678},
      {"CMagicBarrier alpha clamped", barrier, kAlpha, 256, [](CEffect& e) { return double(static_cast<fx::CMagicBarrier&>(e).alpha); }, 255},
      {"CEncount position", encount, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CEncount*>(&e)); }, 24.0},
      {"CEncount size", encount, kScale, 2.5, [](CEffect& e) { return double(static_cast<fx::CEncount&>(e).scale); }, 2.5},
      {"CEncount alpha", encount, kAlpha, 0, [](CEffect& e) { return double(static_cast<fx::CEncount&>(e).alpha); }, 0},
      {"CHealing position", healing, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CHealing*>(&e)); }, 24.0},
      {"CHealing alpha clamped", healing, kAlpha, 999, [](CEffect& e) { return double(static_cast<fx::CHealing&>(e).alpha); }, 255},
      {"CAreaHealing position", area, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CAreaHealing*>(&e)); }, 24.0},
      {"CAreaHealing alpha", area, kAlpha, 40, [](CEffect& e) { return double(static_cast<fx::CAreaHealing&>(e).alpha); }, 40},
      {"CPointCure position", cure, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CPointCure*>(&e)); }, 24.0},
      {"CPointCure alpha byte", cure, kAlpha, 0x33, [](CEffect& e) { return double(static_cast<fx::CPointCure&>(e).colour); }, 0x3364FA14},
      {"CEnergyBall position", ball, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CEnergyBall*>(&e)); }, 24.0},
      {"CEnergyBall keeps its size", ball, kScale, 2.5, [](CEffect& e) { return double(static_cast<fx::CEnergyBall&>(e).scale); }, 1.0},
      {"CMagma position", magma, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CMagma*>(&e)); }, 24.0},
      {"CDowner position", downer, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CDowner*>(&e)); }, 24.0},
      {"CUpper position", upper, kPosition, 0, [&](CEffect& e) { return pos(static_cast<fx::CUpper*>(&e)); }, 24.0},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<CEffect> e(r.make());
    // The calls go through the base class, as an owner would make them, while the stored value is
    // read from the concrete class afterwards. A setter that a class does not take over would show
    // up here.
    switch (r.slot) {
      case kPosition: e->SetPosition(&to); break;
      case kScale: e->SetScale(static_cast<float>(r.argument)); break;
      case kColour: e->SetColor(static_cast<std::uint32_t>(r.argument)); break;
      default: e->SetAlpha(static_cast<int>(r.argument)); break;
    }
    EXPECT_DOUBLE_EQ(r.read(*e), r.stored);
  }
}

// ---- the keeper ----

// What the character display does with the marks it asks for: registers
// them with mode 1 as kept, moves and scales them every frame, deletes them.
TEST_P(KeptMarks, AKeeperHoldsMovesAndDeletesEachMark) {
  // Both endings are tried for each id: the owner deletes the mark, or the engine clears it while
  // the owner still holds on.
  for (int id : {705, 706, 707, 708}) {
    for (bool clearInBetween : {false, true}) {
      SCOPED_TRACE(std::to_string(id) + (clearInBetween ? " cleared" : ""));
      Restart();
      std::unique_ptr<CEffect> mark = Owned(id, 1.5f);
      ASSERT_NE(mark, nullptr);
      // Before a holder takes it, the mark has no slot and no flags. The external flag checked
      // below must therefore come from the holder.
      EXPECT_EQ(mark->slot, -1);
      EXPECT_EQ(mark->flags, 0u);
      // The token has to be taken while the mark is alive. It later tells whether the mark was
      // destroyed without touching a pointer that may be gone.
      const auto life = mark->LifeToken();
      // Ownership passes from the unique_ptr to the holder here; with get() in place of release()
      // both would delete the mark.
      EffectHolder holder(mark.release());
      ASSERT_NE(holder.Get(), nullptr);
      EXPECT_TRUE(holder.Get()->flags & CEffect::EFFECT_EXTERNAL);
      for (int frame = 0; frame < 40; ++frame) {
        // The mark is fetched anew in each frame because a clear empties the holder. After the
        // clear in frame 20, frames 21 to 39 run with nothing to move.
        if (CEffect* e = holder.Get()) {
          const D3DXVECTOR3 at(kAt[0] + 0.1f * frame, kAt[1], kAt[2]);
          e->SetPosition(&at);
          e->SetScale(1.5f + 0.01f * frame);
        }
        if (clearInBetween && frame == 20) ClearEffects();
        run({Long(1.0 / 64.0)});
      }
      // Without a clear the mark must have survived all 40 frames; with one it must be gone
      // already, before the owner releases anything.
      EXPECT_EQ(life.expired(), clearInBetween);
      EXPECT_EQ(holder.Get() == nullptr, clearInBetween);
      // Deletes the mark if it is still held. After a clear the holder is empty, and the release
      // must simply do nothing.
      holder.Release();
      EXPECT_TRUE(life.expired());
    }
  }
}

TEST_P(KeptMarks, TheNewPiecesOfAMovedMarkFollowFromTheNextUpdateOn) {
  auto* circle = new fx::CCircleTrap(kAt, 1.0f);
  EffectHolder holder(circle);
  const D3DXVECTOR3 to(5.0f, 1.0f, 3.0f);
  // Moved after construction but before any update, so the rings already laid and the ones still
  // to come can be told apart by their x.
  circle->SetPosition(&to);
  auto at = [](const char* texture, float x) {
    std::size_t n = 0;
    // An exact comparison is enough because 1.0 and 5.0 have exact float values and the rings are
    // laid at the mark's own x.
    for (const CBillboard* b : PartsTextured(texture)) n += b->initial.position[0] == x ? 1 : 0;
    return n;
  };
  EXPECT_EQ(at("s_ring0", kAt[0]), 10u) << "the head start at the old place";
  EXPECT_EQ(at("s_ring0", 5.0f), 0u);
  run({Long(0.0), Long(0.11)});  // the engine's first update of it is still
  // A ring is due every 0.1 s, so the 0.11 s frame lays exactly one, at the new place. The ten old
  // ones are not moved along.
  EXPECT_EQ(at("s_ring0", 5.0f), 1u);
}

TEST_P(KeptMarks, ReturnedMarksComeBackUnregisteredAndTheCapturesDoNot) {
  for (int id : {469, 472, 480, 209, 679, 681, 705, 706, 707, 708}) {
    SCOPED_TRACE(id);
    Restart();
    // The prediction made from the id alone must agree with what dispatch then really does.
    EXPECT_TRUE(ReturnsUnregistered(id));
    std::unique_ptr<CEffect> e = Owned(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->slot, -1);
    EXPECT_FALSE(e->flags & CEffect::EFFECT_REGISTERED);
  }
  Restart();
  // The request still takes effect though nothing comes back: its rings are registered with the
  // engine and need no owner.
  EXPECT_EQ(Owned(600), nullptr);
  EXPECT_EQ(Effects<fx::CHokaku>().size(), 2u) << "the capture rings run by themselves";
}

TEST_P(KeptMarks, TheCaptureAndTheCharmsPlayEachCueOnce) {
  struct case_t {
    int id;
    float number;
    std::vector<std::string> cues;
    // Counts a prefix of cues, so the cues in a row must be listed with the immediate ones first
    // and in playing order.
    std::size_t atOnce;  // the first ones, played with the request
  } cases[] = {{600, 0.0f, {"ef805", "ef70z2"}, 2},
               {654, 1.0f, {"ef037", "ef906", "ef014"}, 1},
               {656, 1.0f, {"ef037", "ef906", "ef014"}, 1},
               {655, 0.0f, {"ef037", "se023"}, 1}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    Restart();
    EffectRequest r = MakeEffectRequest(c.id, kAt, nullptr, 1.0f);
    r.param1 = c.number;
    DispatchEffect(r);
    // Checked before any frame has run, so only cues played inside the dispatch call can be here
    // yet.
    EXPECT_EQ(Cues(), std::vector<std::string>(c.cues.begin(), c.cues.begin() + static_cast<long>(c.atOnce)));
    run({Long(0.0), Frames(128)});
    std::vector<std::string> played = Cues();
    // The order of the later cues is left open, so both lists are sorted. A cue played twice still
    // fails, since the list would be one entry too long.
    std::sort(played.begin(), played.end());
    std::vector<std::string> wanted = c.cues;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(played, wanted);
  }
}

// ---- the magic circle, the twinkles, the smoke, the barrier, the encounter ----

TEST_P(KeptMarks, ANewCircleHasItsFirstSecondLaidAgedAlready) {
  // No update is run before the checks: the constructor alone lays these pieces.
  auto* circle = new fx::CCircleTrap(kAt, 2.0f);
  EffectHolder holder(circle);
  EXPECT_DOUBLE_EQ(circle->elapsed, 1.0);
  const auto shadows = PartsTextured("circle_02"), rings = PartsTextured("s_ring0");
  const auto pulses = PartsTextured("circle_04"), sparks = PartsTextured("ball_02");
  // One second of marks: a shadow every 0.2 s makes 5, a ring and a spark every 0.1 s make 10
  // each, and a single pulse is laid at the start.
  ASSERT_EQ(shadows.size(), 5u);
  ASSERT_EQ(rings.size(), 10u);
  ASSERT_EQ(pulses.size(), 1u);
  ASSERT_EQ(sparks.size(), 10u);
  // Oldest first: the shadows are aged 1.0, 0.8, 0.6, 0.4 and 0.2 s, as if the circle had really
  // stood there for a second.
  for (std::size_t i = 0; i < shadows.size(); ++i) EXPECT_NEAR(shadows[i]->elapsed, 1.0 - 0.2 * i, 1e-12);
  for (std::size_t i = 0; i < rings.size(); ++i) {
    EXPECT_NEAR(rings[i]->elapsed, 1.0 - 0.1 * i, 1e-12);
    EXPECT_NEAR(sparks[i]->elapsed, 1.0 - 0.1 * i, 1e-12);
  }
  EXPECT_DOUBLE_EQ(pulses[0]->elapsed, 1.0);
  // Alphas: 0x64 × 0.6 and × 0.7 rounded down; shadows black at 0x78.
  EXPECT_EQ(rings[0]->initial.color, 0x3CFFFFFFu);
  EXPECT_EQ(pulses[0]->initial.color, 0x46FFFFFFu);
  EXPECT_EQ(shadows[0]->initial.color, 0x78000000u);
  // Those older than their life go at the first pass.
  run({Long(0.0)});
  // The shadows aged 0.4 and 0.2 s stay, and so do the rings aged 0.4 s down to 0.1 s. The frame
  // has no length, so nothing ages further and no new piece is laid.
  EXPECT_EQ(PartsTextured("circle_02").size(), 2u);
  EXPECT_EQ(PartsTextured("s_ring0").size(), 4u);
  EXPECT_EQ(PartsTextured("circle_04").size(), 1u);
  EXPECT_EQ(PartsTextured("ball_02").size(), 10u);
}

TEST_P(KeptMarks, AFrameOverTwoMarksMakesTwoRingsTheSecondYounger) {
  // On the stack and never registered, so only the steps below move it.
  fx::CCircleTrap circle(kAt, 1.0f);
  // Takes the constructor's head start out of the count; otherwise its ten rings would be returned
  // along with the two made by the step.
  for (const char* t : {"s_ring0", "ball_02", "circle_02", "circle_04"}) (void)NewParts(t);
  ASSERT_TRUE(Step(circle, 0.21));
  const auto rings = NewParts("s_ring0"), sparks = NewParts("ball_02");
  ASSERT_EQ(rings.size(), 2u);
  ASSERT_EQ(sparks.size(), 2u);
  // The first ring gets the age of the whole frame, 0.21 s, and the second one beat less: 0.21 -
  // 0.1 = 0.11. A long frame thus leaves the rings spaced as short frames would.
  EXPECT_NEAR(rings[0]->elapsed, 0.21, 1e-12);
  EXPECT_NEAR(rings[1]->elapsed, 0.11, 1e-12);
  EXPECT_NEAR(sparks[1]->elapsed, 0.11, 1e-12);
  // Masked out: the engine's mask lacks the circle's bit, so dt′ is 0.
  (void)NewParts("circle_02");
  circle.updateMask = 2;
  {
    // The mask has every bit but the circle's own bit 2, so the test in Step gives 0 and the half
    // second asked for is dropped. Unmasked, it would have laid several rings.
    EffectUpdateMaskScope mask(0xFFFFFFFDu);
    ASSERT_TRUE(Step(circle, 0.5));
  }
  EXPECT_TRUE(NewParts("s_ring0").empty());
  EXPECT_TRUE(NewParts("circle_02").empty());
}

TEST_P(KeptMarks, AlphaZeroIdlesAllButTheEncounterMark) {
  struct case_t {
    const char* name;
    std::function<CEffect*()> make;
    bool idles;
  } cases[] = {{"CTwinkle", [] { return new fx::CTwinkle(kAt, 1.0f); }, true},
               {"CSmokeTest", [] { return new fx::CSmokeTest(kAt, 1.0f); }, true},
               {"CCircleTrap", [] { return new fx::CCircleTrap(kAt, 1.0f); }, true},
               {"CMagicBarrier", [] { return Owned(707).release(); }, true},
               {"CEncount", [] { return Owned(708).release(); }, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    EffectHolder holder(c.make());
    // Lets the first update pass before the alpha is set, so that what a mark makes at its start
    // does not count against it.
    run({Long(0.0)});
    holder.Get()->SetAlpha(0);
    // The list serves all the cases, so a class is also checked against the textures of the
    // others.
    const char* const textures[] = {"cross_00", "smoke_00", "s_ring0", "mag_deff", "circle_02", "ball_02"};
    for (const char* t : textures) (void)NewParts(t);
    std::size_t made = 0;
    // Thirty frames of 0.05 s make 1.5 s, which is several beats even for the barrier with its 0.3
    // s between shells.
    for (int i = 0; i < 30; ++i) {
      run({Long(0.05)});
      for (const char* t : textures) made += NewParts(t).size();
    }
    EXPECT_EQ(made == 0, c.idles) << made;
    EXPECT_FALSE(holder.Ended()) << "alpha 0 never ends a mark";
  }
}

TEST_P(KeptMarks, TheSmokePlumeMakesThreeSmokesEachTick) {
  fx::CSmokeTest smoke(kAt, 0.5f);
  // Two ticks fit into 0.13 s, and three smokes for each make six. The 0.06 s step further down
  // brings one more tick.
  ASSERT_TRUE(Step(smoke, 0.13));
  const auto puffs = PartsTextured("smoke_00");
  ASSERT_EQ(puffs.size(), 6u);
  for (const CBillboard* b : puffs) EXPECT_EQ(b->initial.color & 0x00FFFFFFu, 0x808080u);
  smoke.SetAlpha(128);
  // The six smokes so far must not be counted again, since the check below reads the first new
  // one, made after the alpha was lowered.
  ForgetNewParts();
  (void)NewParts("smoke_00");
  ASSERT_TRUE(Step(smoke, 0.06));
  const auto later = NewParts("smoke_00");
  ASSERT_EQ(later.size(), 3u);
  // In whole numbers 128 × 128 / 255 is 64, so the new smokes start at alpha 0x40.
  EXPECT_EQ(later[0]->initial.color >> 24, 0x80u * 128u / 255u) << "the colour's alpha times the mark's";
}

TEST_P(KeptMarks, TheBarrierStartsFullAndLaysAShellEachTick) {
  std::unique_ptr<CEffect> owned = Owned(707, 2.0f);
  auto& barrier = static_cast<fx::CMagicBarrier&>(*owned);
  EXPECT_EQ(barrier.colour, 0xC8C85032u);
  // A step of no length is enough to fill the barrier, so its sixty shells do not depend on the
  // frame time.
  ASSERT_TRUE(Step(barrier, 0.0));
  const auto shells = PartsTextured("mag_deff");
  ASSERT_EQ(shells.size(), 60u);
  for (std::size_t i = 0; i < shells.size(); ++i) {
    // Here the youngest comes first, the reverse of the circle's pieces: ages run from 0 up to 59
    // × 0.3 = 17.7 s.
    EXPECT_NEAR(shells[i]->elapsed, 0.3 * i, 1e-12);
    EXPECT_FLOAT_EQ(shells[i]->initial.position[1], kAt[1] + 2.0f);
    EXPECT_FLOAT_EQ(shells[i]->initial.size[0], 2.0f);
  }
  run({Long(0.0)});
  // Left are the shells aged 0, 0.3, 0.6, 0.9, 1.2 and 1.5 s; the next, at 1.8 s, is already too
  // old.
  EXPECT_EQ(PartsTextured("mag_deff").size(), 6u) << "shells started 1.6 s or more in die at once";
  ForgetNewParts();
  (void)NewParts("mag_deff");
  ASSERT_TRUE(Step(barrier, 0.61));
  // Two beats of 0.3 s fit into 0.61 s. The extra 0.01 keeps the second beat clear of rounding.
  EXPECT_EQ(NewParts("mag_deff").size(), 2u);
}

// ---- trap marks ----

TEST_P(KeptMarks, TheTrapIdsFollowTheirTable) {
  struct row_t {
    int id;
    std::uint32_t colour;  // as kept (472: white at kind 6)
    int kind;
    bool dust, model, large;
  } rows[] = {{469, 0xB4F01414u, 5, false, false, false}, {470, 0x6400FF00u, 5, false, false, false},
              {471, 0x64FFFF00u, 5, false, false, false}, {472, 0x78FFFFFFu, 6, false, false, false},
              {473, 0xF02828FFu, 5, true, false, false},  {474, 0xF01E30FFu, 5, true, false, false},
              {475, 0xF02A1EFFu, 5, true, false, false},  {476, 0xF03C14F0u, 5, true, false, false},
              {477, 0xF01450F0u, 5, true, false, false},  {478, 0x64FFFFFFu, 5, false, false, false},
              {479, 0x64FFFFFFu, 5, false, true, false},  {480, 0xAA3CC8F0u, 5, true, false, true}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.id);
    Restart();
    std::unique_ptr<CEffect> e = Owned(r.id, 2.0f);
    // A checked cast, because that the id makes a trap at all is part of what the table claims.
    auto* trap = dynamic_cast<fx::CTrap*>(e.get());
    ASSERT_NE(trap, nullptr);
    EXPECT_EQ(trap->colour, r.colour);
    EXPECT_EQ(trap->kind, r.kind);
    EXPECT_EQ(trap->dust != 0, r.dust);
    EXPECT_EQ(trap->model != 0, r.model);
    EXPECT_EQ(trap->largeMotes != 0, r.large);
    EXPECT_FLOAT_EQ(trap->size, 2.0f);
    EXPECT_FLOAT_EQ(trap->position[0], kAt[0]);
  }
}

TEST_P(KeptMarks, ADarkTrapShadesLighterAndDrawsWhiteAtKindSix) {
  std::unique_ptr<CEffect> e = Owned(472, 1.0f);
  // Long enough for two rings and two motes at 0.1 s and for one shadow at 0.2 s.
  ASSERT_TRUE(Step(*e, 0.21));
  const auto shadows = PartsTextured("circle_02");
  ASSERT_EQ(shadows.size(), 1u);
  // Black at 0x3C, half the 0x78 that the magic circle gives its shadows. The shadow also keeps
  // kind 2, while the rings take on the trap's kind 6.
  EXPECT_EQ(shadows[0]->initial.color, 0x3C000000u);
  EXPECT_EQ(shadows[0]->kind, 2);
  const auto rings = PartsTextured("s_ring0");
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0]->kind, 6);
  EXPECT_EQ(rings[0]->initial.color, 0x48FFFFFFu);  // 0x78 × 0.6
  const auto motes = PartsTextured("ball_03");
  ASSERT_EQ(motes.size(), 2u) << "a dark trap's motes are the other glow";
  EXPECT_TRUE(PartsTextured("ball_02").empty());
}

TEST_P(KeptMarks, TheModelTrapShowsArcsAtOnceThenEveryHalfSecond) {
  std::unique_ptr<CEffect> e = Owned(479, 1.0f);
  ASSERT_TRUE(Step(*e, 1.0 / 64.0));
  EXPECT_EQ(FreshEffects<CEffectModel>().size(), 2u);
  // Now at 31/64 s, about 0.484, just short of the next pair. The pair already counted is not
  // returned again, so the list must be empty.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Step(*e, 1.0 / 64.0));
  EXPECT_TRUE(FreshEffects<CEffectModel>().empty());
  // Two steps, to 33/64 s, so that the half second is passed whether it is counted from the start
  // or from the first step.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Step(*e, 1.0 / 64.0));  // passes 0.5 s
  EXPECT_EQ(FreshEffects<CEffectModel>().size(), 2u);
  EXPECT_TRUE(PartsTextured("circle_04").empty()) << "no wide rings with the models";
}

TEST_P(KeptMarks, TheLargeMotesStandTallAndShrink) {
  std::unique_ptr<CEffect> e = Owned(480, 1.0f);
  ASSERT_TRUE(Step(*e, 0.1));
  const auto motes = PartsTextured("ball_02");
  ASSERT_EQ(motes.size(), 1u);
  // Four times as tall as wide, which is what sets the large motes apart.
  EXPECT_FLOAT_EQ(motes[0]->initial.size[1], 4.0f * motes[0]->initial.size[0]);
  // The width may not go under 0.3; the small allowance only takes up float rounding.
  EXPECT_GE(motes[0]->initial.size[0], 0.3f - 1e-6f);
  EXPECT_FLOAT_EQ(motes[0]->channels[CHANNEL_SIZE].a[1], motes[0]->initial.size[0]);
  EXPECT_FLOAT_EQ(motes[0]->channels[CHANNEL_ALPHA].a[0], 0.2f);
}

TEST_P(KeptMarks, ATrapAtOpacityZeroOrAMaskedFrameEmitsNothingAndGoesOn) {
  for (bool silenced : {true, false}) {
    SCOPED_TRACE(silenced ? "opacity 0" : "dt 0");
    Restart();
    std::unique_ptr<CEffect> e = Owned(473, 1.0f);
    // Set before the first step, so that not even the first beat can emit anything.
    if (silenced) e->SetAlpha(0);
    // With opacity 0 this is 64 × 1/16 = 4 s of running time, many beats long; in the other case
    // the clock never leaves 0. The assertion on Update shows that neither ends the trap.
    for (int i = 0; i < 64; ++i) {
      // A masked frame does not move the clock.
      const double dt = silenced ? 1.0 / 16.0 : 0.0;
      e->Advance(dt);
      ASSERT_TRUE(e->Update(dt));
    }
    EXPECT_TRUE(Parts().empty());
  }
}

// ---- capture and seal charms ----

TEST_P(KeptMarks, TheCaptureTurnsTwoRingsAndPoursTwoInflows) {
  EffectRequest r = MakeEffectRequest(600, kAt, nullptr, 2.0f);
  // Selects the blue, 3C3CFA, that the rings and the motes share.
  r.sub_kind = 2;
  DispatchEffect(r);
  const auto rings = Effects<fx::CHokaku>();
  ASSERT_EQ(rings.size(), 2u);
  // The outer ring has half the alpha of the inner one (65 against 130), is 1.3 times its size
  // (2.6 against 2.0) and turns the other way.
  EXPECT_EQ(rings[0]->colour, 0x413C3CFAu);
  EXPECT_FLOAT_EQ(rings[0]->spin, -1.0f);
  EXPECT_FLOAT_EQ(rings[0]->ringSize, 2.6f);
  EXPECT_EQ(rings[1]->colour, 0x823C3CFAu);
  EXPECT_FLOAT_EQ(rings[1]->spin, 1.0f);
  EXPECT_FLOAT_EQ(rings[1]->ringSize, 2.0f);
  for (const auto* ring : rings) EXPECT_DOUBLE_EQ(ring->duration, 1.0);
  const auto motes = PartsTextured("ball_02"), streaks = PartsTextured("ball_03");
  // Two inflows of sixty each, laid one after the other in the list, so index 60 begins the
  // second.
  ASSERT_EQ(motes.size(), 120u);
  ASSERT_EQ(streaks.size(), 120u);
  for (std::size_t i = 0; i < 60; ++i) {
    // A negative age is a wait before the piece starts. The first inflow starts over 0 to 0.59 s,
    // the second half a second later, over 0.5 to 1.09 s.
    EXPECT_NEAR(motes[i]->elapsed, -0.01 * i, 1e-12);
    EXPECT_NEAR(motes[60 + i]->elapsed, -0.5 - 0.01 * i, 1e-12);
    EXPECT_NEAR(streaks[60 + i]->elapsed, -0.5 - 0.01 * i, 1e-12);
  }
  EXPECT_EQ(motes[0]->initial.color, 0x4E3C3CFAu) << "0x82 × 0.6";
  run({Long(0.0), Frames(70)});
  EXPECT_TRUE(Effects<fx::CHokaku>().empty()) << "over after its second";
}

TEST_P(KeptMarks, ASealCharmHoldsOrDrops) {
  struct case_t {
    int index;
    bool success;
    std::uint32_t colour;
    std::size_t charms, crosses;
  } cases[] = {{2, true, 0xFF5A5AFFu, 3, 2}, {7, false, 0xFF64B4FAu, 2, 0},
               {0, true, 0xFFFFFFFFu, 3, 2}, {8, false, 0xFFFFFFFFu, 2, 0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.index);
    Restart();
    // The call is given a delay of 0.3 s and returns 1.0, the same time that the charms after the
    // first wait before they start.
    EXPECT_DOUBLE_EQ(fx::SpawnSealCharm(kAt, c.index, 1.0f, c.success, 0.3), 1.0);
    const auto charms = PartsTextured("fuda");
    ASSERT_EQ(charms.size(), c.charms);
    EXPECT_EQ(charms[0]->initial.color, c.colour);
    // The first charm waits for just the delay passed in, hence -0.3.
    EXPECT_DOUBLE_EQ(charms[0]->elapsed, -0.3);
    for (std::size_t i = 1; i < charms.size(); ++i) EXPECT_DOUBLE_EQ(charms[i]->elapsed, -1.0);
    EXPECT_EQ(PartsTextured("cross_01").size(), c.crosses);
    if (!c.success) {
      // The failed charm is sent 1.5 below the place of the seal: 0.5 - 1.5 = -1.0 in y.
      EXPECT_FLOAT_EQ(charms[1]->channels[CHANNEL_POSITION].a[1], kAt[1] - 1.5f);
    }
  }
}

TEST_P(KeptMarks, GoldenTraces) {
  // Takes ownership, makes one step and deletes the effect, so the trace shows what that step left
  // behind.
  auto stepped = [](CEffect* e, double dt) {
    std::unique_ptr<CEffect> owned(e);
    Step(*owned, dt);
  };
  // The same for an effect made by its id, stepped only if the id hands something back.
  auto id = [](int n, float scale, double dt) {
    std::unique_ptr<CEffect> owned = Owned(n, scale);
    if (owned) Step(*owned, dt);
  };
  // The step lengths sit just past a beat, such as 0.31 s for the barrier's 0.3 s, so that an
  // effect has emitted by the time it is traced. The circle needs no step, since its constructor
  // lays pieces already.
  const std::vector<NamedBuilder> builders = {
      {"CCircleTrap", [] { fx::CCircleTrap circle(kAt, 1.0f); }},
      {"CTwinkle", [&] { stepped(new fx::CTwinkle(kAt, 1.0f), 0.45); }},
      {"CSmokeTest", [&] { stepped(new fx::CSmokeTest(kAt, 0.5f), 0.07); }},
      {"CMagicBarrier (707)", [&] { id(707, 1.0f, 0.31); }},
      {"CEncount (708)", [&] { id(708, 1.0f, 0.21); }},
      {"CTrap (473)", [&] { id(473, 1.0f, 0.3); }},
      {"CTrap (479)", [&] { id(479, 1.0f, 1.0 / 64.0); }},
      {"CTrap (480)", [&] { id(480, 1.0f, 0.3); }},
      {"capture (600)", [] { DispatchEffect(MakeEffectRequest(600, kAt, nullptr, 1.0f)); }},
      {"seal charms (656)", [] {
         EffectRequest r = MakeEffectRequest(656, kAt, nullptr, 1.0f);
         r.sub_kind = 3;
         r.param1 = 1.0f;
         DispatchEffect(r);
       }},
      {"SpawnSealCharm failing", [] { fx::SpawnSealCharm(kAt, 5, 1.0f, false, 0.0); }},
      {"SpawnGalaxyBall (661)", [] { fx::SpawnGalaxyBall(kAt, 0, 1.0f, 2.0); }},
      {"CEnergyBall (679)", [&] { id(679, 1.0f, 0.26); }},
      {"CMagma (681)", [&] { id(681, 1.0f, 0.1); }},
      {"SpawnMachineGun (209)", [] {
         EffectRequest r = MakeEffectRequest(209, kAt, nullptr, 1.0f);
         r.rotation[0] = 2.0f;
         r.param2 = 1.0f;
         // The gun comes back owned by the caller, and the unique_ptr deletes it as the builder
         // ends.
         std::unique_ptr<CEffect> gun(fx::SpawnMachineGun(r));
       }}};
  // The traces are compared as text, so a changed count, colour or age in one of these effects
  // shows up here even if no test above looks at it.
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "kept", TraceEach(builders)));
}

// The Null backend suffices because these tests read parts, effects and cues and never look at a
// drawn picture.
INSTANTIATE_TEST_SUITE_P(Null, KeptMarks, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
