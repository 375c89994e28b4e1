// The HUD's drawers on a battle stage: the movable drawer's slide, the
// rolling number, the valet registry and its relocation pass, the player,
// DP and status gauges, and the loss alpha hooks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "data/levels.h"
#include "interface/hud/gauges.h"
#include "interface/hud/relocater.h"
#include "interface/hud/status.h"
#include "tests/interface/support/hud_fixture.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;

// Tests the HUD's drawers one at a time on a null device, reading their fields after hand-made
// steps. Movable drawers and rolling numbers advance with a step, while valet changes only ask for
// a relocation pass, which places the gauges on the next step or at once through flush_relocation.
// The cockpit holds the pass and the DP gauge weakly and the scene's owned list keeps them alive,
// so many tests watch a weak pointer expire to see that a drawer has really gone. Captions live on
// their caller's watch object.
constexpr double kFrame = 1.0 / 60.0;

// A bare movable drawer.
class probe_drawer_t : public vi::movable_widgets_drawer_t {
 public:
  // The temporary array lasts only until the base constructor returns. The self pointer comes
  // first, because a drawer receives a shared pointer to itself while it is being built.
  probe_drawer_t(const std::shared_ptr<probe_drawer_t>& self, varune::core::core_t& core, float x, float y)
      : movable_widgets_drawer_t(self, core, std::array<float, 2>{x, y}.data()) {}
};

// The translation the drawer's transform holds.
std::pair<float, float> translation_of(const vi::widgets_drawer_t& drawer) {
  // Direct3D matrices keep the translation in the fourth row.
  const auto& m = *drawer.transform;
  return {m.m[3][0], m.m[3][1]};
}

// The cast to const void* gives the address of the complete object, so node must be such an
// address too. A pointer to a second base class would not match.
bool in_owned_list(varune::core::core_t& core, const void* node) {
  for (const auto& owned : core.owned)
    if (dynamic_cast<const void*>(owned.get()) == node) return true;
  return false;
}

// The walk can't stop early, so found keeps its value once it is set. The node is compared by
// address only and may already be destroyed.
bool in_draw_list(varune::core::core_t& core, const varune::draw::node_t* node) {
  bool found = false;
  core.draw_list.for_each([&](varune::draw::node_t& n) { found = found || &n == node; });
  return found;
}

class Cockpit : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  }
  // The drawer gets its shared pointer before its constructor runs. The scene's owned list holds
  // it as well, so dropping the result doesn't destroy it.
  std::shared_ptr<probe_drawer_t> Probe(float x = 0, float y = 0) {
    return varune::pre_shared::make_pre_shared<probe_drawer_t>(*stage->scene, x, y);
  }
  varune::core::core_t& core() { return *stage->scene; }
};

// --- movable drawer ---

TEST_F(Cockpit, MovableDrawerEasesOutSnapsBendsAndIgnoresStillMoves) {
  auto d = Probe();
  const float to[2] = {100, 0};
  d->move_to(to, false, false);
  Step();
  ASSERT_TRUE(d->motion);
  // The step grows with the root of the distance left: 10 x 50 / 60 = 8.333 units of the 100.
  EXPECT_NEAR(d->motion->from_x, 100.0 / 60.0 * 5.0, 1e-9) << "sqrt(100) x dt x 50";
  EXPECT_NEAR(d->motion->from_x, 8.333, 1e-3);
  EXPECT_FLOAT_EQ(translation_of(*d).first, 8.333333f) << "rebuilt: the integer part moved";
  EXPECT_EQ(d->transform_writes, 1);

  // Redirected mid-way: it continues from the shown position.
  const double shown = d->motion->from_x;
  const float back[2] = {0, 50};
  d->move_to(back, false, false);
  EXPECT_EQ(d->motion->from_x, shown);
  EXPECT_EQ(d->position[0], 0.0f);
  EXPECT_EQ(d->position[1], 50.0f);
  Step();
  EXPECT_LT(d->motion->from_x, shown);
  EXPECT_GT(d->motion->from_y, 0.0);

  // Below one unit: snaps at the first advance.
  auto small = Probe(10, 10);
  // The move is 0.5 and 0.25 units, and a root-shaped approach would creep over so short a way.
  const float near_target[2] = {10.5f, 10.25f};
  small->move_to(near_target, false, false);
  Step();
  EXPECT_FALSE(small->motion);
  EXPECT_EQ(translation_of(*small), (std::pair<float, float>{10.5f, 10.25f}));

  // To the current position: ignored; with remove_on_arrival: gone at the next advance.
  const float here[2] = {10.5f, 10.25f};
  // The target equals the position, so no motion is made. With removal asked for, one is made all
  // the same, because the removal happens in the advance.
  small->move_to(here, false, false);
  EXPECT_FALSE(small->motion);
  const int writes = small->transform_writes;
  small->move_to(here, false, true);
  ASSERT_TRUE(small->motion);
  // Used for its address alone once the drawer is gone.
  const vi::widgets_drawer_t* raw = small.get();
  std::weak_ptr<probe_drawer_t> weak = small;
  small.reset();
  EXPECT_FALSE(weak.expired()) << "the owned list keeps it";
  Step();
  EXPECT_TRUE(weak.expired()) << "left its lists on arrival";
  EXPECT_FALSE(in_draw_list(core(), raw));
  EXPECT_GE(writes, 1);
}

TEST_F(Cockpit, MovableDrawerRebuildsItsTransformOncePerIntegerAndNotWhileFrozen) {
  auto d = Probe();
  const float to[2] = {0, 40};
  d->move_to(to, false, false);
  // The second argument marks the step as not running, so time passes but the drawer must stay
  // where it is.
  Step(kFrame, false);
  EXPECT_EQ(d->motion->from_y, 0.0) << "nothing moves on a frozen step";
  EXPECT_EQ(d->transform_writes, 0);
  int steps = 0, integer_changes = 0;
  double last = 0;
  // The step limit keeps a motion that never arrives from hanging the test.
  while (d->motion && steps < 1000) {
    // At the start this is about sqrt(40) x 50 / 600 = 0.53 units a step, and less near the end,
    // so many steps stay within one integer.
    Step(1.0 / 600.0);  // small steps: several per integer
    ++steps;
    if (d->motion) {
      // Counts the changes of the whole part independently of the drawer, as the expected number
      // of rebuilds. The arrival adds one more, because it writes the exact target.
      if (std::trunc(d->motion->from_y) != std::trunc(last)) ++integer_changes;
      last = d->motion->from_y;
    }
  }
  EXPECT_FALSE(d->motion);
  EXPECT_GT(steps, integer_changes + 10) << "most steps keep the integer part";
  EXPECT_EQ(d->transform_writes, integer_changes + 1) << "one per integer change, one at arrival";
  EXPECT_EQ(translation_of(*d), (std::pair<float, float>{0, 40}));
}

TEST_F(Cockpit, ImmediateMovesPlaceAtOnceAndRemoveAtTheNextAdvance) {
  auto d = Probe();
  const float to[2] = {-300, 60};
  // The position changes inside the call, but the removal waits for the next advance, so the
  // drawer doesn't leave the lists in the middle of its caller's work.
  d->move_to(to, true, true);
  EXPECT_EQ(translation_of(*d), (std::pair<float, float>{-300, 60}));
  std::weak_ptr<probe_drawer_t> weak = d;
  d.reset();
  Step();
  EXPECT_TRUE(weak.expired());
}

// --- rolling number ---

TEST_F(Cockpit, RollingNumberRollsSnapsAndReportsChanges) {
  // First set shows the target at once.
  vi::rolling_number_t n;
  // The first set has nothing to roll from, so it shows the target and reports the change itself.
  // The step after it then has nothing left to report.
  EXPECT_TRUE(n.set(50, false));
  EXPECT_EQ(n.shown, 50.0);
  EXPECT_FALSE(n.step(kFrame));
  // A later set rolls.
  EXPECT_FALSE(n.set(150, false));
  EXPECT_EQ(n.shown, 50.0);
  // 100^0.75 = 31.62, and 31.62 x 15 / 60 = 7.91, so 50 becomes about 57.91. The cap at the
  // remaining distance keeps a long step from overshooting.
  double expected = 50.0 + std::min(100.0, std::pow(100.0, 0.75) * kFrame * 15.0);
  EXPECT_TRUE(n.step(kFrame));
  EXPECT_NEAR(n.shown, expected, 1e-12);
  // It arrives; the last unit snaps; then it is quiet.
  int steps = 1;
  while (n.rolling && steps < 10000) {
    n.step(kFrame);
    ++steps;
  }
  EXPECT_EQ(n.shown, 150.0);
  EXPECT_FALSE(n.step(kFrame));
  // Downward too, and a caller's dt x 0.2 moves a fifth as far.
  vi::rolling_number_t a, b;
  a.set(1000, false);
  b.set(1000, false);
  a.set(0, false);
  b.set(0, false);
  a.step(kFrame);
  b.step(kFrame * 0.2);
  // Both start from the same distance, so the first step is proportional to its time: about 44.5
  // against 8.9.
  EXPECT_NEAR(1000.0 - b.shown, (1000.0 - a.shown) / 5.0, 1e-9);
  EXPECT_LT(a.shown, 1000.0);
  // Immediate: exactly one reported change at the next step.
  vi::rolling_number_t c;
  c.set(3, false);
  // An immediate set reports at once and leaves one more report for the next step, so a gauge that
  // redraws only from step still notices the jump.
  EXPECT_TRUE(c.set(7, true));
  EXPECT_EQ(c.shown, 7.0);
  EXPECT_TRUE(c.step(kFrame));
  EXPECT_FALSE(c.step(kFrame));
  // A step that stays inside one integer reports nothing.
  vi::rolling_number_t d;
  d.set(0, false);
  d.set(2, false);
  // About 0.025 of a unit, so the shown integer stays 0 although the number keeps rolling.
  EXPECT_FALSE(d.step(0.001)) << "2^0.75 x 0.001 x 15 < 1";
  EXPECT_TRUE(d.rolling);
}

// --- player gauge ---

TEST_F(Cockpit, PlayerGaugeClampsItsHitPointsAndPicksItsColour) {
  struct row_t {
    double hp, max_hp;
    int shown, max_shown;
  };
  // The maximum is settled first, to at least 1, and the hit points are then held between 0 and
  // that maximum. So a division by the maximum can't be one by zero.
  const row_t rows[] = {
      {0.3, 0.5, 0, 1},         // max below 1 counts as 1
      {500, 120, 120, 120},     // above max shows max
      {-4, 120, 0, 120},        // negative shows 0
      {1e300, 1e300, 0, 1},     // beyond int: to_i32 (INT_MIN), then the clamps
      {NAN, NAN, 0, 1},
  };
  for (const row_t& r : rows) {
    SetupPlayer(1, 12, r.hp, r.max_hp);
    const auto& pc = *cockpit().pc;
    EXPECT_EQ(pc.hp.value(), r.shown) << r.hp << "/" << r.max_hp;
    EXPECT_EQ(pc.max_hp, r.max_shown) << r.hp << "/" << r.max_hp;
  }
  // Configuration 26 absent: never the low colour.
  SetupPlayer(1, 12, 1, 120);
  EXPECT_EQ(cockpit().pc->hp_bar->color(), 0xFF36C100u);
  // The entry sets the threshold to 0.5. The comparison is strict: 59/120 is about 0.49 and low,
  // while 60/120 is exactly 0.5 and not.
  LoadConfig({{26, std::nullopt, 0.5}});
  SetupPlayer(1, 12, 59, 120);
  EXPECT_EQ(cockpit().pc->hp_bar->color(), 0xFFF2BE17u) << "0.5 > 59/120";
  SetupPlayer(1, 12, 60, 120);
  EXPECT_EQ(cockpit().pc->hp_bar->color(), 0xFF36C100u) << "0.5 is not above 60/120";
  // The bar follows the rolling number: down to 40 it turns low on the way.
  EXPECT_TRUE(cockpit().pc->set_hp(40, 120, false));
  EXPECT_FALSE(cockpit().pc->set_hp(40, 120, false)) << "unchanged";
  int steps = 0;
  while (cockpit().pc->hp.rolling && steps < 1000) {
    Step();
    ++steps;
  }
  // The bar ends on 40 of 120, a third and under the threshold. The colour had to change during
  // the roll, since no further set call came.
  EXPECT_EQ(cockpit().pc->hp_bar->value(), 40.0);
  EXPECT_EQ(cockpit().pc->hp_bar->color(), 0xFFF2BE17u);
}

TEST_F(Cockpit, PlayerGaugeWidgetsNumbersAndFace) {
  SetupPlayer(1, 12, 37, 120);
  DrawStage();
  const vi::pc_drawer_t& pc = *cockpit().pc;
  EXPECT_EQ(pc.hp_text->position().x, 193.0f);
  EXPECT_EQ(pc.hp_text->align_h(), 1) << "the current HP ends at 193";
  EXPECT_EQ(pc.max_text->position().x, 193.0f);
  EXPECT_EQ(pc.max_text->align_h(), -1) << "the maximum starts at 193";
  ASSERT_FALSE(pc.max_text->glyphs().empty());
  EXPECT_EQ(pc.max_text->glyphs().front(), 10) << "behind glyph 10";
  // Glyph numbers 0 to 9 are the digits themselves, so 37 becomes 3 and 7.
  EXPECT_EQ(pc.hp_text->glyphs(), (std::vector<std::int32_t>{3, 7}));
  EXPECT_EQ(pc.level_text->glyphs(), (std::vector<std::int32_t>{1, 2}));
  ASSERT_TRUE(pc.face);
  EXPECT_NE(pc.face->texture()->file_name.find("ch017"), std::string::npos) << pc.face->texture()->file_name;
  EXPECT_NE(pc.face->texture()->file_name.find("battle"), std::string::npos) << pc.face->texture()->file_name;
  EXPECT_EQ(vi::face_picture_path(1).empty(), false);
  EXPECT_TRUE(vi::face_picture_path(2).empty()) << "no actor row: no picture";
  // The second setup replaces the drawers, so the reference pc is dead from here on and the gauge
  // is fetched again.
  SetupPlayer(2, 12, 37, 120);
  EXPECT_FALSE(cockpit().pc->face);
  // The border is one screen pixel (the next float above 1/s) round the bar.
  const auto& border = cockpit().pc->hp_border->rect();
  EXPECT_EQ(border.left, 136.0f - std::nextafter(1.0f, 2.0f));
}

TEST_F(Cockpit, SetupTwiceReplacesEveryDrawerAndTheOldOnesLeaveTheLists) {
  const auto count_drawn = [this] {
    int drawn = 0;
    core().draw_list.for_each([&](varune::draw::node_t&) { ++drawn; });
    return drawn;
  };
  // The scene already draws nodes of its own, so only the difference is compared with the HUD's
  // six.
  const int before = count_drawn();  // the scene core's own nodes
  SetupPlayer();
  std::weak_ptr<vi::pc_drawer_t> pc = cockpit().pc;
  std::weak_ptr<vi::mp_drawer_t> mp = cockpit().mp;
  std::weak_ptr<vi::tp_drawer_t> tp = cockpit().tp;
  std::weak_ptr<vi::floor_drawer_t> floor = cockpit().floor;
  std::weak_ptr<vi::caption_drawer_t> cap0 = cockpit().captions[0], cap1 = cockpit().captions[1];
  // Kept for comparing addresses after the drawer has died.
  const void* old_pc = pc.lock().get();
  SetupPlayer(1, 13);
  // A strong pointer left anywhere, in the cockpit or in a scene list, would keep one of these
  // from expiring.
  for (bool gone : {pc.expired(), mp.expired(), tp.expired(), floor.expired(), cap0.expired(), cap1.expired()})
    EXPECT_TRUE(gone);
  EXPECT_FALSE(in_owned_list(core(), old_pc));
  EXPECT_EQ(count_drawn(), before + 6) << "player, MP, TP, floor and two strips";
  EXPECT_EQ(cockpit().pc->level, 13);
}

// --- valet registry ---

TEST_F(Cockpit, ValetRequestsInOneFrameGiveOnePassOnTheNextAdvance) {
  SetupPlayer();
  cockpit().update_valet(5, 3, false, 10, 20);
  // The cockpit keeps the pass weakly. A second request while one is waiting must find it and not
  // add another, or the gauges would be placed twice.
  auto relocater = cockpit().relocater.lock();
  cockpit().update_valet(6, 4, false, 10, 20);
  EXPECT_EQ(cockpit().relocater.lock(), relocater) << "one pass";
  EXPECT_FALSE(relocater->immediate);
  EXPECT_FALSE(cockpit().dp.lock()) << "not before the advance";
  cockpit().request_relocate(true);
  EXPECT_TRUE(relocater->immediate) << "an immediate request makes the pass immediate";
  // The test's own strong pointer has to go, or the pass would still count as alive after it has
  // run.
  relocater.reset();
  Step();
  EXPECT_TRUE(cockpit().relocater.expired());
  auto dp = cockpit().dp.lock();
  ASSERT_TRUE(dp);
  EXPECT_EQ(translation_of(*dp), (std::pair<float, float>{0, 50})) << "immediate: in place at once";
  // Gauges stand at 52 + 26 x row, so row 1 is at 78 and row 2 at 104, below the DP gauge at 50.
  EXPECT_EQ(translation_of(*cockpit().find_valet(5)), (std::pair<float, float>{0, 78}));
  EXPECT_EQ(translation_of(*cockpit().find_valet(6)), (std::pair<float, float>{0, 104}));
}

TEST_F(Cockpit, ValetsSortLateLastUnorderedAfterOrderedThenById) {
  SetupPlayer();
  // The order -1 means none was given, and late sends a valet behind all the others.
  struct valet_t {
    int id, key, order;
    bool late;
  };
  const valet_t valets[] = {{11, 111, -1, false}, {12, 112, 2, true}, {13, 113, 5, false},
                            {14, 114, 1, false},  {15, 115, -1, false}, {16, 116, 0, true}};
  for (const valet_t& v : valets) {
    cockpit().update_valet(v.id, 1, true, 5, 5);
    const vi::valet_order_t order{v.order, v.late};
    int id = v.id;
    cockpit().link_valet(v.key, &order, &id, true);
    EXPECT_EQ(cockpit().find_linked_valet(v.key), cockpit().find_valet(v.id));
  }
  // Runs the waiting pass now, so the positions can be read without a step.
  cockpit().flush_relocation();
  // Ordered first: 14 (1), 13 (5). Then those without an order by id: 11, 15. Then the late ones
  // by order: 16 (0), 12 (2).
  const int expected[] = {14, 13, 11, 15, 16, 12};
  for (int r = 0; r < 6; ++r) {
    const vi::vl_drawer_t* g = cockpit().find_valet(expected[r]);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->position[1], 52.0f + 26.0f * static_cast<float>(r + 1)) << "valet " << expected[r];
  }
  // Unlinking: id 0 gives the valet id back and resets its order.
  int id = 0;
  cockpit().link_valet(114, nullptr, &id, true);
  EXPECT_EQ(id, 14);
  EXPECT_EQ(cockpit().find_linked_valet(114), nullptr);
  EXPECT_EQ(cockpit().find_valet(14)->order.order, -1);
  cockpit().flush_relocation();
  // The rows are now 13, 11, 14, 15, so valet 14 stands third, at 52 + 78 = 130.
  EXPECT_EQ(cockpit().find_valet(14)->position[1], 52.0f + 26.0f * 3) << "now among the unordered, by id";
  EXPECT_EQ(cockpit().find_valet(13)->position[1], 52.0f + 26.0f * 1);
  // Key 0 and id 0 do nothing.
  id = 13;
  cockpit().link_valet(0, nullptr, &id, true);
  cockpit().update_valet(0, 1, true, 1, 1);
  EXPECT_EQ(cockpit().find_valet(0), nullptr);
}

TEST_F(Cockpit, NewValetsSlideInAndRemovedOnesSlideOutWhileTheirIdMayComeBack) {
  SetupPlayer();
  cockpit().update_valet(7, 2, false, 30, 40);
  int id = 7;
  const vi::valet_order_t order{0, false};
  cockpit().link_valet(70, &order, &id, false);
  // This step runs the pass, which puts the gauge outside the screen at its final height and
  // starts the slide. The first movement comes only with the next step.
  Step();
  vi::vl_drawer_t* g = cockpit().find_valet(7);
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->motion);
  EXPECT_EQ(g->motion->from_y, 78.0) << "jumped to (-300, y)";
  EXPECT_EQ(g->motion->from_x, -300.0);
  Step();
  EXPECT_GT(g->motion->from_x, -300.0);
  EXPECT_EQ(g->motion->to_x, 0.0);
  auto dp = cockpit().dp.lock();
  ASSERT_TRUE(dp);
  EXPECT_TRUE(dp->motion) << "the DP gauge slides in too";
  for (int i = 0; i < 120; ++i) Step();
  EXPECT_EQ(translation_of(*g), (std::pair<float, float>{0, 78}));

  // The registry hands out a raw pointer, so the weak one is made through the object itself, to
  // follow it after its removal from the registry.
  std::weak_ptr<vi::vl_drawer_t> old = std::static_pointer_cast<vi::vl_drawer_t>(g->shared_from_this());
  // Removal goes by the link key 70 and not by the valet id 7.
  cockpit().remove_valet(70, false);
  // The registry forgets the gauge at once although it is still drawn. That is what frees the id
  // for a new gauge during the slide-out.
  EXPECT_EQ(cockpit().find_valet(7), nullptr);
  EXPECT_FALSE(old.lock()->shown);
  EXPECT_EQ(old.lock()->motion->to_x, -300.0);
  Step();
  // During the slide-out an update of that id makes a new gauge.
  cockpit().update_valet(7, 2, false, 30, 40);
  vi::vl_drawer_t* fresh = cockpit().find_valet(7);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old.lock().get());
  // Stops as soon as the old gauge is gone, and the limit keeps a gauge that never leaves from
  // hanging the test.
  for (int i = 0; i < 120 && !old.expired(); ++i) Step();
  EXPECT_TRUE(old.expired()) << "removed itself at x = -300";
}

TEST_F(Cockpit, ImmediateFirstPlacementAppearsAtOnce) {
  SetupPlayer();
  cockpit().update_valet(9, 2, true, 30, 40);
  cockpit().flush_relocation();
  const vi::vl_drawer_t* g = cockpit().find_valet(9);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->motion);
  EXPECT_EQ(translation_of(*g), (std::pair<float, float>{0, 78}));
  // The flush uses up the pass, so no second placement follows on the next step.
  EXPECT_TRUE(cockpit().relocater.expired());
}

TEST_F(Cockpit, DpGaugeComesWithTheFirstValetAndLeavesAfterTheLast) {
  SetupPlayer();
  cockpit().update_valet(3, 1, true, 1, 1);
  int id = 3;
  cockpit().link_valet(30, nullptr, &id, true);
  cockpit().flush_relocation();
  std::weak_ptr<vi::dp_drawer_t> dp = cockpit().dp;
  ASSERT_FALSE(dp.expired());
  // A hide timer of -1 means that no hide is waiting.
  EXPECT_EQ(dp.lock()->hide_timer, -1.0);

  // The last valet goes: a hide 0.1 s later, then the slide-out.
  cockpit().remove_valet(30, false);
  // The pass only starts the timer when it finds no valet left, so the gauge stays still for now
  // and a valet that returns soon doesn't make it flicker.
  Step();
  EXPECT_NEAR(dp.lock()->hide_timer, 0.1, 1e-12);
  EXPECT_FALSE(dp.lock()->motion);
  int waited = 0;
  // The loop counts steps until the slide-out starts. 0.1 s is 6 frames, and the bounds allow one
  // more, because the timer is checked only once a step.
  while (!dp.lock()->motion && waited < 100) {
    Step();
    ++waited;
  }
  EXPECT_GE(waited * kFrame, 0.1 - 1e-9) << "0.1 s later";
  EXPECT_LE(waited * kFrame, 0.1 + kFrame + 1e-9);
  ASSERT_TRUE(dp.lock()->motion) << "sliding out";
  EXPECT_EQ(dp.lock()->motion->to_x, -300.0);

  // A valet coming back turns the slide-out back.
  Step();
  cockpit().update_valet(4, 1, false, 1, 1);
  Step();
  EXPECT_EQ(cockpit().dp.lock(), dp.lock()) << "the same gauge";
  EXPECT_EQ(dp.lock()->hide_timer, -1.0);
  // The slide is turned round and its removal flag cleared. A flag left set would delete the gauge
  // when it got back to its place.
  EXPECT_EQ(dp.lock()->motion->to_x, 0.0);
  EXPECT_FALSE(dp.lock()->motion->remove_on_arrival);

  // A pending hide is cancelled too.
  id = 4;
  cockpit().link_valet(40, nullptr, &id, false);
  cockpit().remove_valet(40, false);
  Step();
  // The delay is still running, so this time there is no slide to turn round and only the timer
  // must be reset.
  EXPECT_GT(dp.lock()->hide_timer, 0.0);
  cockpit().update_valet(8, 1, false, 1, 1);
  Step();
  EXPECT_EQ(dp.lock()->hide_timer, -1.0);

  // An immediate pass with no valet: hidden at once, removed at the next advance.
  id = 8;
  cockpit().link_valet(80, nullptr, &id, true);
  cockpit().remove_valet(80, true);
  cockpit().flush_relocation();
  // An immediate pass skips both the delay and the slide. Only the removal still waits for the
  // next advance.
  EXPECT_EQ(translation_of(*dp.lock()).first, -300.0f);
  Step();
  EXPECT_TRUE(dp.expired());
}

TEST_F(Cockpit, APassStillPendingWhenThePresentationGoesTouchesNothing) {
  SetupPlayer();
  cockpit().update_valet(5, 3, false, 10, 20);
  std::weak_ptr<vi::valet_relocater_t> pass = cockpit().relocater;
  ASSERT_FALSE(pass.expired());
  // The scene's list still owns the pass, while the cockpit it would work on is gone. Running it
  // anyway would use a dead object.
  stage->presentation.reset();  // the cockpit goes with the core
  Step();                       // the relocater removes itself without its pass
  EXPECT_TRUE(pass.expired());
}

// --- DP gauge ---

TEST_F(Cockpit, DpRowsLightByValueAndThePercentageFollows) {
  auto dp = varune::pre_shared::make_pre_shared<vi::dp_drawer_t>(*stage->scene, 1.0);
  EXPECT_EQ(dp->capacity, 90);
  // Three rows share the capacity, 90 / 3 = 30 each, and a segment covers 10, so segment 4 runs
  // from 40 to 50.
  EXPECT_EQ(dp->bar, 30);
  EXPECT_EQ(dp->segments[4]->range_min(), 40.0);
  EXPECT_EQ(dp->segments[4]->range_max(), 50.0);
  struct row_t {
    int value, shown, rows, percent;
  };
  // A row lights once the value passes the end of the one before it: 30 still has one row lit, 31
  // has two. Values are held between 0 and 90, and at 0 the first row stays lit.
  const row_t rows[] = {{0, 0, 1, 0},   {1, 1, 1, 1},    {30, 30, 1, 30}, {31, 31, 2, 31},
                        {60, 60, 2, 60}, {61, 61, 3, 61}, {200, 90, 3, 90}, {-5, 0, 1, 0}};
  for (const row_t& r : rows) {
    dp->set_value(r.value, true);
    DrawStage();
    int lit = 0;
    for (int i = 0; i < 3; ++i) lit += dp->row_images[i]->alpha() > 0 ? 1 : 0;
    EXPECT_EQ(dp->dp.value(), r.shown) << r.value;
    EXPECT_EQ(lit, r.rows) << r.value;
    EXPECT_EQ(dp->segments[0]->value(), r.shown);
    // One glyph more than the number has digits, for the sign behind it.
    EXPECT_EQ(dp->percent_text->glyphs().size(), std::to_string(r.percent).size() + 1) << r.value;
    // At 31 the second row is the current one, so the full first row shrinks to 0.9 and shifts by
    // 13 and 4, its segments with it, while the second row stands at full size.
    if (r.value == 31) {
      EXPECT_EQ(dp->row_images[0]->position().x, 65.0f + 13.0f);
      EXPECT_EQ(dp->row_images[0]->position().y, 16.0f + 4.0f);
      EXPECT_EQ(dp->row_images[0]->scale().x, 0.9f);
      EXPECT_EQ(dp->segments[1]->scale().x, 0.9f);
      EXPECT_EQ(dp->row_images[1]->position().x, 64.0f);
    }
  }
  EXPECT_EQ(dp->percent_text->glyphs().back(), 10) << "glyph 10 after the digits";
}

TEST_F(Cockpit, DpWithoutADivisorShowsNothingAndTheLevel99SetIsBuiltOnce) {
  struct row_t {
    std::optional<std::int32_t> cost;
    std::optional<std::int64_t> percent_base;
  };
  // Three ways to end up without a divisor: a cost of 2 with no base set, a base of 0, and neither
  // value present. Each must show nothing instead of dividing by zero.
  const row_t rows[] = {{2, std::nullopt}, {90, 0}, {std::nullopt, std::nullopt}};
  for (const row_t& r : rows) {
    SetHighestSkillCost(r.cost);
    if (r.percent_base)
      LoadConfig({{42, r.percent_base, std::nullopt}});
    else
      LoadConfig({});
    auto dp = varune::pre_shared::make_pre_shared<vi::dp_drawer_t>(*stage->scene, 1.0);
    dp->set_value(50, true);
    dp->layout();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dp->row_images[i]->alpha(), 0.0);
    for (const auto& s : dp->segments) EXPECT_EQ(s->alpha(), 0.0);
    EXPECT_EQ(dp->percent_text->alpha(), 0.0);
    Step();
    // Takes the gauge off the scene's lists before the next row builds its own.
    dp->suicide();
  }
  // The empty holder was filled once (level 99, here from empty tables) and kept.
  const auto* built = varune::info::skill_set_holder().get();
  ASSERT_NE(built, nullptr);
  auto again = varune::pre_shared::make_pre_shared<vi::dp_drawer_t>(*stage->scene, 1.0);
  // The same pointer after a second gauge shows that the set was kept and not built again.
  EXPECT_EQ(varune::info::skill_set_holder().get(), built);
  // A set percent base divides: 45 of base 90 shows 50.
  SetHighestSkillCost(90);
  LoadConfig({{42, 90, std::nullopt}});
  auto dp = varune::pre_shared::make_pre_shared<vi::dp_drawer_t>(*stage->scene, 1.0);
  dp->set_value(45, true);
  DrawStage();
  // 45 x 100 / 90 = 50, so the digits 5 and 0 come before the sign glyph.
  EXPECT_EQ(dp->percent_text->glyphs(), (std::vector<std::int32_t>{5, 0, 10}));
}

// --- status drawers ---

TEST_F(Cockpit, MpPipsClampAndZigZag) {
  // 9 MP against a maximum of 6: all six pips must be full and no more may appear.
  SetupPlayer(1, 12, 37, 120, 9, 6);
  vi::mp_drawer_t& mp = *cockpit().mp;
  ASSERT_EQ(mp.pips.size(), 6u);
  for (std::size_t i = 0; i < mp.pips.size(); ++i) {
    const int k = static_cast<int>(i);
    // Pips go in pairs, the odd one 11 to the right and 12 lower. Pip 3 is at x = 109 + 22 + 11 =
    // 142 and y = 21.
    EXPECT_EQ(mp.pips[i]->position().x, static_cast<float>(109 + 22 * (k / 2) + 11 * (k % 2)));
    EXPECT_EQ(mp.pips[i]->position().y, static_cast<float>(9 + 12 * (k % 2)));
    ASSERT_TRUE(mp.pips[i]->texture());
    EXPECT_NE(mp.pips[i]->texture()->file_name.find("hud_pip_full"), std::string::npos) << "image 1004";
  }
  // The pip list is cut to the new maximum. With 2 of 4 points the last pip has to show the empty
  // picture.
  mp.set(2, 4, false);
  ASSERT_EQ(mp.pips.size(), 4u);
  EXPECT_NE(mp.pips[3]->texture()->file_name.find("hud_pip_empty"), std::string::npos) << "image 1003";
  // The current value is held to the maximum, so 3 of 0 becomes 0, and a negative maximum counts
  // as 0.
  mp.set(3, 0, false);
  EXPECT_TRUE(mp.pips.empty()) << "max MP 0: no pips";
  EXPECT_EQ(mp.mp, 0);
  mp.set(-3, -2, false);
  EXPECT_EQ(mp.max_mp, 0);
}

TEST_F(Cockpit, MpFlashGrowsAndFadesThenIsGone) {
  SetupPlayer();
  vi::mp_drawer_t& mp = *cockpit().mp;
  // The flash is an owned node of the scene, so the size of this list shows when it begins and
  // when it has ended.
  const std::size_t owned = core().owned.size();
  mp.mp_flash(3, core());
  ASSERT_EQ(core().owned.size(), owned + 1);
  Step(0.1875);  // t = 0.25 of 0.75: p = 0.5
  bool found = false;
  mp.children.for_each([&](varune::draw::node_t& n) {
    auto* box = dynamic_cast<varune::widget::image_box_t*>(&n);
    // The flashed pip is found by its scale alone. The exact comparison works because 0.1875 /
    // 0.75 and its root are exact in binary.
    if (box && box->scale().x == 2.5f) {
      found = true;
      EXPECT_EQ(box->alpha(), 0.5);
      // Pip 3's place, so the flash grows over the pip it belongs to.
      EXPECT_EQ(box->position().x, 142.0f);
      EXPECT_EQ(box->position().y, 21.0f);
    }
  });
  EXPECT_TRUE(found) << "1 + 3 x sqrt(0.25) = 2.5";
  // 0.1875 + 0.5 = 0.6875 s is still under the 0.75 s of the flash, and the next 0.1 s ends it.
  Step(0.5);
  Step(0.1);
  EXPECT_EQ(core().owned.size(), owned) << "the flasher is gone";
  int children = 0;
  mp.children.for_each([&](varune::draw::node_t&) { ++children; });
  EXPECT_EQ(children, 2 + 8) << "frame, text and the pips: the flashed pip went with it";
}

TEST_F(Cockpit, TpAndFloorClamp) {
  struct row_t {
    int tp, max_tp, shown;
  };
  // The shown value is held between 0 and the maximum. Each setup makes new gauges, so every row
  // shows its number at once and doesn't roll.
  for (const row_t& r : {row_t{-5, 100, 0}, row_t{150, 100, 100}, row_t{45, 100, 45}}) {
    SetupPlayer(1, 12, 37, 120, 3, 8, r.tp, r.max_tp, 0);
    DrawStage();
    EXPECT_EQ(cockpit().tp->shown_tp.value(), r.shown);
    EXPECT_EQ(cockpit().tp->tp_text->glyphs().size(), std::to_string(r.shown).size());
    EXPECT_EQ(cockpit().floor->floor_no, 1) << "floor 0 shows 1";
  }
  cockpit().tp->set(10, 100);
  EXPECT_EQ(cockpit().tp->shown_tp.value(), 45) << "rolls";
  // Enough steps for the roll from 45 to 10 to end, so the digits are the final ones.
  for (int i = 0; i < 200; ++i) Step();
  DrawStage();
  EXPECT_EQ(cockpit().tp->tp_text->glyphs(), (std::vector<std::int32_t>{1, 0}));
  SetupPlayer(1, 12, 37, 120, 3, 8, 45, 100, -3);
  DrawStage();
  EXPECT_EQ(cockpit().floor->floor_text->glyphs(), (std::vector<std::int32_t>{1}));
}

// --- captions ---

class Captions : public Cockpit {
 protected:
  // The strips are made by the player setup, so they don't exist before it.
  void SetUp() override {
    Cockpit::SetUp();
    SetupPlayer();
  }
  // Fetched again on each call, since another player setup would replace the strips. Only 0 and 1
  // are valid.
  vi::caption_drawer_t& strip(int i) { return *cockpit().captions[i]; }
  static varune::string_t S(const char* text) { return varune::string_t(text); }
};

TEST_F(Captions, NullTextsChangeNothingAndFadesTakeHalfASecond) {
  auto watch = std::make_shared<int>(1);
  // The watch is alive, so it is the missing text that makes the call do nothing. The next two
  // calls have a text, but strip numbers outside 0 and 1.
  cockpit().show_caption({}, {}, watch, 0);
  cockpit().show_caption(S("nowhere"), {}, watch, 2);
  cockpit().show_caption(S("nowhere"), {}, watch, -1);
  EXPECT_TRUE(strip(0).entries.empty());
  EXPECT_TRUE(strip(1).entries.empty());
  EXPECT_EQ(strip(0).state, vi::caption_drawer_t::idle);
  cockpit().show_caption(S("first"), {}, watch, 0);
  EXPECT_EQ(strip(0).state, vi::caption_drawer_t::fading_in);
  EXPECT_EQ(strip(0).lines[0]->text, "first");
  // 29 frames are just under the half second. The state changes on the advance after the fade is
  // full, which is why two more steps follow.
  for (int i = 0; i < 29; ++i) Step();
  EXPECT_EQ(strip(0).state, vi::caption_drawer_t::fading_in);
  Step();
  Step();
  EXPECT_EQ(strip(0).state, vi::caption_drawer_t::shown);
  EXPECT_EQ(strip(0).holder->alpha, 1.0);
  // A caption has no hide call: it ends when the object it watches is destroyed, and the strip
  // notices that on its next step.
  watch.reset();
  Step();
  EXPECT_EQ(strip(0).state, vi::caption_drawer_t::fading_out);
  for (int i = 0; i < 31; ++i) Step();
  EXPECT_EQ(strip(0).state, vi::caption_drawer_t::idle);
  // The strip lets go of its line and background at the end of the fade, so nothing is left to
  // draw while it is idle.
  EXPECT_FALSE(strip(0).lines[0]);
  EXPECT_FALSE(strip(0).backgrounds[0]);
}

TEST_F(Captions, ASecondCaptionHidesTheFirstUntilItsWatchDies) {
  auto first = std::make_shared<int>(1), second = std::make_shared<int>(2);
  cockpit().show_caption(S("first"), {}, first, 0);
  // Past the half-second fade-in, so the first caption is fully shown when the second covers it.
  for (int i = 0; i < 40; ++i) Step();
  cockpit().show_caption(S("second"), {}, second, 0);
  EXPECT_EQ(strip(0).lines[0]->text, "second");
  Step();
  EXPECT_EQ(strip(0).lines[0]->text, "second");
  second.reset();
  Step();
  EXPECT_EQ(strip(0).lines[0]->text, "first") << "the first shows again";
  // The text changes without a new fade, because the strip never became empty.
  EXPECT_EQ(strip(0).state, vi::caption_drawer_t::shown);
}

TEST_F(Captions, StripOneShowsAtOnceForOneStepWhenItsWatchIsGoneAndPopsStripZerosCopy) {
  auto keep = std::make_shared<int>(1);
  cockpit().show_caption(S("Heal"), {}, keep, 0);
  cockpit().show_caption(S("Other"), {}, keep, 0);
  // Never set, so it counts as expired from the start and the caption has nothing to keep it up.
  std::weak_ptr<int> gone;
  cockpit().show_caption(S("Heal"), S("sub"), gone, 1);
  // Entries match by text. The second one shares the same live watch but reads differently, so it
  // must stay.
  EXPECT_TRUE(strip(0).entries[0].watch.expired()) << "the single-line copy loses its watch";
  EXPECT_FALSE(strip(0).entries[1].watch.expired());
  EXPECT_EQ(strip(1).holder->alpha, 1.0) << "strip 1 shows at once";
  ASSERT_TRUE(strip(1).lines[1]);
  EXPECT_EQ(strip(1).lines[1]->text, "sub");
  EXPECT_EQ(strip(1).lines[1]->size, 18u);
  Step();
  EXPECT_EQ(strip(1).state, vi::caption_drawer_t::idle) << "shown for one step";
  EXPECT_EQ(strip(1).holder->alpha, 0.0);
}

// --- loss alpha ---

TEST_F(Cockpit, LossAlphaReachesNumbersBarsAndPipsOnly) {
  SetupPlayer();
  cockpit().update_valet(5, 3, true, 10, 20);
  cockpit().flush_relocation();
  auto& pc = *cockpit().pc;
  auto& mp = *cockpit().mp;
  auto& tp = *cockpit().tp;
  // The temporary pointer ends with this line, but the scene's owned list keeps the gauge alive
  // for the reference.
  auto& dp = *cockpit().dp.lock();
  auto& vl = *cockpit().find_valet(5);
  // 40 lights the first two rows and leaves the third dark, which the check on row 2 below relies
  // on.
  dp.set_value(40, true);
  for (vi::has_update_loss_t* g : std::initializer_list<vi::has_update_loss_t*>{&pc, &mp, &tp, &dp, &vl}) {
    g->loss_alpha = 0.5;
    // The field alone changes nothing on screen. The hook passes it on to the widgets that each
    // gauge chose.
    g->update_loss();
  }
  for (double a : {pc.hp_text->alpha(), pc.max_text->alpha(), pc.hp_bar->alpha(), pc.hp_border->alpha(),
                   mp.mp_text->alpha(), mp.pips[0]->alpha(), tp.tp_text->alpha(), dp.percent_text->alpha(),
                   dp.row_images[0]->alpha(), dp.segments[3]->alpha(), vl.hp_text->alpha(), vl.max_text->alpha(),
                   vl.hp_bar->alpha(), vl.hp_border->alpha()})
    EXPECT_EQ(a, 0.5);
  EXPECT_EQ(dp.row_images[2]->alpha(), 0.0) << "unlit rows stay dark";
  // Frames, labels, level numbers and the floor must keep full alpha, so a loss dims the readings
  // and not the panel round them.
  for (double a : {pc.frame->alpha(), pc.level_label->alpha(), pc.level_text->alpha(), mp.frame->alpha(),
                   tp.label->alpha(), cockpit().floor->label->alpha(), cockpit().floor->floor_text->alpha(),
                   vl.frame->alpha(), vl.level_text->alpha(), dp.background->alpha()})
    EXPECT_EQ(a, 1.0);
}

}  // namespace VARUNE_TEST_NS
