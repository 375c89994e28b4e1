// The step bracket and the step end's timed parts: the turn end order and
// the counters, the pending effects' countdown, spawning and the expiry of
// the alert and silence states.
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include "battle/act/orders.h"
#include "battle/records/floor_state.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/ports/not_built.h"
#include "battle/ports/turn_step.h"
#include "battle/unit/factory.h"
#include "battle/turn/spawning.h"
#include "battle/turn/turn_end.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;
namespace vd = varune::data;

// Fixture for the step bracket and the step end. Its tests work on one pending store reached
// through a global accessor, so reserve() files entries there, count_down() runs one step's
// countdown over them, and fired() reads from the port log which of them were performed.
class TurnEndTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The store outlives the fixture object. It is emptied here and again in TearDown, because a
    // leftover entry would be counted down, and might fire, in the next test.
    vd::dung2_store().pending.clear();
    // Kind 27: hasted, kind 28: slowed (value A below 1).
    passive_rows({testsupport::passive_row(0x24000001, 27), testsupport::passive_row(0x24000002, 28)});
  }
  void TearDown() override {
    vd::dung2_store().pending.clear();
    ActionTest::TearDown();
  }
  // Null both for an empty list and for a list whose last order is of another type, so a non-null
  // answer proves the turn end's position as well as its presence.
  static const va::turnend_t* last_turnend(const va::order_list_t& orders) {
    return orders.empty() ? nullptr : dynamic_cast<const va::turnend_t*>(orders.back().get());
  }
  // Files an entry under `kind` and hands back a plain pointer to it. The store owns the record,
  // so the pointer is good only until a countdown or an erase removes the entry. A kind other than
  // 1 or 2 makes the third record type.
  vd::reserve_t<0>* reserve(std::int32_t kind, std::int32_t owner, std::int32_t key, std::int32_t remaining) {
    std::unique_ptr<vd::reserve_t<0>> r;
    if (kind == 1) r = std::make_unique<vd::reserve_t<1>>();
    else if (kind == 2) r = std::make_unique<vd::reserve_t<2>>();
    else r = std::make_unique<vd::reserve_t<3>>();
    r->id = owner;
    r->first = key;
    r->second = remaining;
    // Taken before the move below, which leaves `r` null.
    auto* raw = r.get();
    vd::dung2_store().pending.emplace(kind, std::move(r));
    return raw;
  }
  // Lists the performed entries in firing order, as "kind owner key". The port log is not cleared
  // between countdowns, so a later call repeats the earlier firings before the new ones.
  std::vector<std::string> fired() const {
    std::vector<std::string> out;
    for (const auto& call : ports.log)
      if (call.operation == "turn_step_port::perform_reserve") out.push_back(call.args);
    return out;
  }
  // One step's countdown with its orders thrown away. Tests that look at the orders call
  // count_down_reserves with a list of their own.
  void count_down() {
    va::order_list_t orders;
    vs::count_down_reserves(*system, orders, 0, nullptr);
  }
};

// The two flags work apart: step_flag moves turn_first and is copied to first_flag, turn_flag
// moves turn_second and is copied to reset_rhythm. With {true, false} turn_first grows by 1 and
// turn_second stays.
TEST_F(TurnEndTest, ClosingCountsByTheFlagsAndEndsWithOneTurnEnd) {
  struct case_t {
    bool step, turn;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const case_t& c : cases) {
    // The same system serves all four cases, so the counters are compared with their values at the
    // start of the case, not with fixed numbers.
    const auto first = system->turn_first, second = system->turn_second;
    va::order_list_t orders;
    {
      // The scope's destructor does the closing here. The inner block must end before the list is
      // checked, or the turn end would not be in it yet.
      vs::step_scope_t scope(*system, orders);
      scope.step_flag = c.step;
      scope.turn_flag = c.turn;
      orders.push_back(std::make_shared<va::log_t>());
    }
    ASSERT_EQ(orders.size(), 2u);
    const auto* end = last_turnend(orders);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->first_flag, c.step);
    EXPECT_EQ(end->reset_rhythm, c.turn);
    EXPECT_EQ(system->turn_first, first + (c.step ? 1 : 0));
    EXPECT_EQ(system->turn_second, second + (c.turn ? 1 : 0));
  }
}

// The scope is unwound by the exception, and its destructor still appends the turn end behind the
// 50 log orders, which makes 51.
TEST_F(TurnEndTest, AnExceptionStillLeavesTheTurnEndLastAndClosingTwiceAddsNothing) {
  va::order_list_t orders;
  const auto second = system->turn_second;
  try {
    vs::step_scope_t scope(*system, orders);
    // Cleared before the throw, so the closing during unwinding must leave turn_second as it was
    // and hand false on as reset_rhythm.
    scope.turn_flag = false;
    for (int i = 0; i < 50; ++i) orders.push_back(std::make_shared<va::log_t>());  // past the reserve
    throw std::runtime_error("decision failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(orders.size(), 51u);
  ASSERT_NE(last_turnend(orders), nullptr);
  EXPECT_FALSE(last_turnend(orders)->reset_rhythm);
  EXPECT_EQ(system->turn_second, second);

  // Declared before the scope, so the list outlives it: the scope's destructor runs after two
  // explicit closings and must still find a valid list.
  va::order_list_t again;
  vs::step_scope_t scope(*system, again);
  scope.close();
  scope.close();
  EXPECT_EQ(again.size(), 1u);
}

// Opening clears the flag and both values. They are then set again inside the open scope, because
// otherwise the clearing at the close could not be told from the one on opening.
TEST_F(TurnEndTest, ThePlayersLastActionIsClearedOnOpeningAndAtTheTurnEnd) {
  auto player = put(vu::friend_player, 1, 1);
  auto& pc = vl::unit_controller(*player);
  pc.last_action_set = true;
  pc.last_action_a = 0x10000005;
  pc.last_action_b = 3;
  va::order_list_t orders;
  vs::step_scope_t scope(*system, orders);
  EXPECT_FALSE(pc.last_action_set);
  EXPECT_EQ(pc.last_action_a, 0);
  EXPECT_EQ(pc.last_action_b, 0);
  pc.last_action_set = true;
  pc.last_action_a = 7;
  scope.close();
  EXPECT_FALSE(pc.last_action_set);
  EXPECT_EQ(pc.last_action_a, 0);
}

// A step takes 2 off an entry's count, but 1 when its owner is slowed, and the entry is due at 0
// or below. Plain: 3, 1, -1, so it fires on the second step. Slowed: 3, 2, 1, 0, so it fires on
// the third.
TEST_F(TurnEndTest, APendingEffectOfThreeFiresOnTheSecondStepAndOnTheThirdForASlowedOwner) {
  auto plain = put(0x100, 1, 1);
  auto slowed = put(0x100, 3, 3);
  give(*slowed, passive_of_kind(28));
  reserve(1, plain->id, 11, 3);
  reserve(2, slowed->id, 22, 3);
  count_down();
  EXPECT_TRUE(fired().empty());
  count_down();
  EXPECT_EQ(fired(), (std::vector<std::string>{"1 " + std::to_string(plain->id) + " 11"}));
  count_down();
  EXPECT_EQ(fired(), (std::vector<std::string>{"1 " + std::to_string(plain->id) + " 11",
                                                "2 " + std::to_string(slowed->id) + " 22"}));
  EXPECT_TRUE(vd::dung2_store().pending.empty());
}

// The kind 3 entry is due at once (1 - 2 = -1) and leaves without a performer call, and the null
// record is dropped rather than read. The last entry falls from 9 to 7 although no unit with id 99
// was put on the floor.
TEST_F(TurnEndTest, AKindThreeOrAMissingRecordGoesWithoutFiring) {
  reserve(3, 99, 1, 1);
  vd::dung2_store().pending.emplace(1, nullptr);
  reserve(1, 99, 5, 9);
  count_down();
  EXPECT_TRUE(fired().empty());
  ASSERT_EQ(vd::dung2_store().pending.size(), 1u);
  EXPECT_EQ(vd::dung2_store().pending.begin()->second->second, 7);
}

// Run out, a parking brings its unit back where it left (no performer is
// asked), and through the installed port a floor-object reservation takes
// the objects of its row off the floor.
TEST_F(TurnEndTest, ADueParkingBringsItsUnitBackAndADueFloorReservationClearsItsRow) {
  auto parked = put(0x100, 4, 6);
  // Written straight into the area, far off the floor, so the unit can reach (4, 6) only through
  // the parking record.
  parked->has_area_t::area = {-100, -100, -99, -99};
  // The cast gives access to third and fourth, the x and y to return to. They are filled in before
  // the countdown, since a count of 1 is due at the first step.
  auto* back = dynamic_cast<vd::reserve_t<3>*>(reserve(3, parked->id, 7, 1));
  back->third = 4;
  back->fourth = 6;
  va::order_list_t orders;
  vs::count_down_reserves(*system, orders, 0, nullptr);
  // The far corner lies one past the cell, so a one-cell unit at (4, 6) covers {4, 6, 5, 7}.
  EXPECT_EQ(*parked->area(), (vu::area_t{4, 6, 5, 7}));
  ASSERT_EQ(orders.size(), 1u);
  const auto* move = dynamic_cast<const va::imm_move_t*>(orders[0].get());
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->moved_unit, parked->id);
  EXPECT_TRUE(fired().empty());

  // The row's first number, 0x320, is what the reservation below names in `third`. The object's
  // own id, 0x20000101, is what the delete order must carry.
  varune::info::unitinf_t row{};
  varune::fld_detail::store_i32(row.bytes, 0x320);
  varune::fld_detail::store_i32(row.bytes + 12, 3);
  vu::object_init_t init;
  init.system = system.get();
  init.id = 0x20000101;
  init.row = &row;
  init.x = 2;
  init.z = 2;
  system->lowers.add(vu::make_lower(init));
  auto* objects = dynamic_cast<vd::reserve_t<2>*>(reserve(2, parked->id, 8, 1));
  objects->third = 0x320;
  // The fixture's port only records calls, so the installed kind is swapped in for this one
  // countdown. The recorder goes back before the assertions, as a failing ASSERT would leave the
  // test early and hand the wrong port to later tests.
  vb::install_turn_step(std::make_shared<vb::turn_step_port>());
  orders.clear();
  vs::count_down_reserves(*system, orders, 0, nullptr);
  vb::install_turn_step(ports.turn_step);
  EXPECT_TRUE(system->lowers.entries.empty());
  ASSERT_EQ(orders.size(), 1u);
  const auto* gone = dynamic_cast<const va::del_unit_actor_t*>(orders[0].get());
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->target, 0x20000101u);
  EXPECT_TRUE(vd::dung2_store().pending.empty());
}

// Through the installed port a due reservation of the first kind fires
// nothing: no order, no log line, and its record goes like any due one.
TEST_F(TurnEndTest, ADueReservationOfTheFirstKindFiresNothing) {
  auto owner = put(0x100, 4, 6);
  reserve(1, owner->id, 9, 1);
  vb::forget_not_built_yet();
  vb::install_turn_step(std::make_shared<vb::turn_step_port>());
  // Capturing begins before the countdown, so a line written during the firing would show up in
  // the check below.
  testsupport::LogCapture log;
  va::order_list_t orders;
  vs::count_down_reserves(*system, orders, 0, nullptr);
  vb::install_turn_step(ports.turn_step);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(log.utf8(), "");
  EXPECT_TRUE(vd::dung2_store().pending.empty());
  EXPECT_EQ(*owner->area(), (vu::area_t{4, 6, 5, 7}));
}

// A goes from 1 to -1 and fires. B would have reached 0 and been due as well, but A's firing has
// erased it. C goes from 9 to 7 and stays. D, filed under kind 2 and so behind the kind 1 entries,
// goes from 1 to -1 and fires in the same walk.
TEST_F(TurnEndTest, AFiringThatCallsOffALaterEntryOrAddsOneBehindIsWalkedSafely) {
  // Entries of kind 1 in order: A (due), B (due, called off by A), C (kept);
  // A also adds D of kind 2 (due): the same walk meets it.
  reserve(1, 1, 100, 1);
  reserve(1, 1, 200, 2);
  reserve(1, 1, 300, 9);
  ports.turn_step->on_reserve = [&](const vd::reserve_t<0>& r, va::order_list_t&) {
    // Lets only A's firing change the store. D's firing comes through here too and would otherwise
    // file another D each time.
    if (r.first != 100) return;
    auto& pending = vd::dung2_store().pending;
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->second && it->second->first == 200) {
        pending.erase(it);
        // The erase has made `it` invalid, so the loop must end before it is advanced.
        break;
      }
    reserve(2, 1, 400, 1);
  };
  count_down();
  EXPECT_EQ(fired(), (std::vector<std::string>{"1 1 100", "2 1 400"}));
  ASSERT_EQ(vd::dung2_store().pending.size(), 1u);
  EXPECT_EQ(vd::dung2_store().pending.begin()->second->first, 300);
  EXPECT_EQ(vd::dung2_store().pending.begin()->second->second, 7);
}

// Taking 2 off INT_MIN + 1 would pass the lowest integer. Signed overflow is undefined, and a
// wrapped result would be a huge positive count that does not come due.
TEST_F(TurnEndTest, ASavedCountNearTheLowestIntegerIsDueWithoutWrapping) {
  reserve(1, 1, 5, INT_MIN + 1);
  count_down();
  EXPECT_EQ(fired().size(), 1u);
}

// ---- spawning ----

TEST_F(TurnEndTest, SpawnPeriodTable) {
  struct case_t {
    std::int32_t interval;
    double factor;
    bool hasted;
    std::int32_t period;
    const char* what;
  } cases[] = {
      {10, 1.5, false, 15, "alert factor 0.5"},
      {10, 1.5, true, 7, "hasted: halved"},
      {1, 1.0, true, 1, "interval 1 hasted stays 1"},
      {10, 2.25, false, 22, "alert and silence add up: 1 + 0.5 + 0.75"},
      {10, 0.01, false, 1, "at least 1"},
      {10, std::nan(""), false, 10, "not a number: the interval"},
      {1000, 1e300, false, INT_MAX, "saturates"},
  };
  for (const case_t& c : cases) EXPECT_EQ(vs::spawn_period(c.interval, c.factor, c.hasted), c.period) << c.what;
  // A turn is due when the period divides it: 30 by 15 leaves 0, 20 by 15 leaves 5. For a hasted
  // player the turn count is halved first, to match the halved period.
  EXPECT_TRUE(vs::spawn_turn_due(30, 15, false));
  EXPECT_FALSE(vs::spawn_turn_due(20, 15, false));
  EXPECT_TRUE(vs::spawn_turn_due(15, 7, true));  // 15 / 2 = 7
  EXPECT_FALSE(vs::spawn_turn_due(16, 7, false));
}

// The engine is set back to the same state before each draw, so every expected value stands on its
// own.
TEST_F(TurnEndTest, UniformIntInRangeDrawsByRejection) {
  varune::xorshift64_t engine;
  engine.x = 0x0139408DCBBF7A44ull;
  EXPECT_EQ(vs::uniform_int_in_range(3, 9, engine), 6);
  // Pins the state as well as the value: drawing a different number of times would shift every
  // later result from the same engine.
  EXPECT_EQ(engine.x, 0x79690975FBDE15B0ull);
  engine.x = 0x0139408DCBBF7A44ull;
  EXPECT_EQ(vs::uniform_int_in_range(2, 5, engine), 2);
  engine.x = 0x0139408DCBBF7A44ull;
  EXPECT_EQ(vs::uniform_int_in_range(4, 4, engine), 4);
  // Both ends belong to the range, so 4 to 4 has one possible value, and the engine must not be
  // advanced for it.
  EXPECT_EQ(engine.x, 0x0139408DCBBF7A44ull);
}

// Starts from a floor where a spawn is due: interval 10, turn 30, and room for an enemy under the
// bound of 1. A test then changes just the condition it is about.
class SpawnTest : public TurnEndTest {
 protected:
  void SetUp() override {
    TurnEndTest::SetUp();
    system->spawning = true;
    system->spawn_record = {10, 1, 1, 0};
    system->turn_second = 30;
    player = put(vu::friend_player, 1, 1);
  }
  // Counts how often the port was asked to spawn, not how many units came; a request without a
  // scripted answer counts too.
  std::int32_t spawns() const {
    std::int32_t n = 0;
    for (const auto& call : ports.log) n += call.operation == "turn_step_port::spawn_units";
    return n;
  }
  std::shared_ptr<testsupport::unit_double_t> player;
};

// The scripted answer puts one new unit into the step. Its actor order names the player as `unit`
// and holds the newcomer by a weak handle, with cell and facing read from the unit. The refresh
// request goes from 0 to -1.
TEST_F(SpawnTest, NewUnitsGetTheirActorOrdersAndAskForARefresh) {
  auto fresh = put(0x100, 5, 6, 2);
  ports.turn_step->spawn_answers.push_back({fresh});
  va::order_list_t orders;
  std::int32_t refresh = 0;
  vs::spawn_step(*system, orders, player, refresh);
  EXPECT_EQ(ports.log.back().args, std::to_string(INT_MIN) + " " + std::to_string(INT_MIN) + " 4 1 0 0");
  ASSERT_EQ(orders.size(), 1u);
  const auto* add = dynamic_cast<const va::add_unit_actor_t*>(orders[0].get());
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->unit, player->id);
  EXPECT_EQ(add->battle_unit.lock(), fresh);
  EXPECT_EQ(add->x, 5);
  EXPECT_EQ(add->y, 6);
  EXPECT_EQ(add->direction, 2);
  EXPECT_EQ(add->appearance, 1);
  EXPECT_EQ(refresh, -1);
}

// The player is not counted against the cap: one enemy with cap 1 still spawns. In the last row
// the alert makes the factor 1.5, so the period is 15 and divides 45, and its bonus lifts the cap
// from 0 to 2, which two enemies do not exceed.
TEST_F(SpawnTest, TheRulesThatStopASpawn) {
  struct case_t {
    std::array<std::int32_t, 4> record;
    bool spawning;
    std::int32_t turn;
    std::int32_t enemies;
    bool alert;
    bool spawns;
    const char* what;
  } cases[] = {
      {{10, 1, 1, 0}, true, 30, 1, false, true, "due, 1 counted, cap 1"},
      {{10, 1, 1, 0}, true, 31, 0, false, false, "not on the period"},
      {{10, 1, 1, 0}, false, 30, 0, false, false, "switched off"},
      {{0, 1, 1, 0}, true, 30, 0, false, false, "interval 0"},
      {{10, 1, 1, 0}, true, 30, 2, false, false, "more than the cap"},
      {{10, -1, -1, 0}, true, 30, 0, true, false, "negative lower bound: never, whatever the bonus"},
      {{10, 0, 0, 0}, true, 45, 2, true, true, "alert: period 15, cap 0 + 2"},
  };
  for (const case_t& c : cases) {
    ports.log.clear();
    system->spawn_record = c.record;
    system->spawning = c.spawning;
    system->turn_second = c.turn;
    std::vector<std::shared_ptr<testsupport::unit_double_t>> enemies;
    for (int i = 0; i < c.enemies; ++i) enemies.push_back(put(0x100, 10 + i, 10));
    if (c.alert) system->floor_state.alert = std::make_unique<vb::alert_state_t>(vb::alert_state_t{5, 0.5f, 2});
    va::order_list_t orders;
    std::int32_t refresh = 0;
    vs::spawn_step(*system, orders, player, refresh);
    EXPECT_EQ(spawns(), c.spawns ? 1 : 0) << c.what;
    // The enemies and the alert must go before the next row, or they would change its count,
    // period and cap.
    for (auto& e : enemies) system->units.erase(e->id);
    system->floor_state.alert.reset();
  }
}

// Turn 30 is due in all three calls, so the skip flag and then the stw state are what hold back
// the first two. The third call proves that nothing else was in the way.
TEST_F(SpawnTest, ASkippedStepOrAStoppedWorldDoesNotSpawn) {
  va::order_list_t orders;
  std::int32_t refresh = 0;
  vs::run_floor_timers(*system, orders, player, true, refresh);
  system->floor_state.stw = std::make_unique<vb::stw_state_t>();
  vs::run_floor_timers(*system, orders, player, false, refresh);
  EXPECT_EQ(spawns(), 0);
  system->floor_state.stw.reset();
  vs::run_floor_timers(*system, orders, player, false, refresh);
  EXPECT_EQ(spawns(), 1);
}

TEST_F(SpawnTest, AnAlertWithOneTurnLeftEndsAtTheNextStepEnd) {
  // With spawning off, the orders in the list can come only from the alert's expiry.
  system->spawning = false;
  auto enemy = put(0x100, 4, 4);
  vl::npc_controller(*enemy).trail = {5, 6};
  // Two turns at the start: the first call counts down to 1 and makes no order, the second ends
  // the alert, clears the enemy's trail and makes the show order.
  system->floor_state.alert = std::make_unique<vb::alert_state_t>(vb::alert_state_t{2, 0.5f, 0});
  va::order_list_t orders;
  std::int32_t refresh = 0;
  vs::run_floor_timers(*system, orders, player, false, refresh);
  EXPECT_TRUE(orders.empty());
  ASSERT_TRUE(system->floor_state.alert);
  EXPECT_EQ(system->floor_state.alert->turns, 1);
  vs::run_floor_timers(*system, orders, player, false, refresh);
  EXPECT_FALSE(system->floor_state.alert);
  // No text for 144 in the test tables: the show order alone.
  ASSERT_EQ(orders.size(), 1u);
  const auto* show = dynamic_cast<const va::show_alert_t*>(orders[0].get());
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->unit, player->id);
  EXPECT_FALSE(show->on);
  EXPECT_FALSE(show->follow_chain);
  EXPECT_TRUE(show->wait_idle);
  EXPECT_TRUE(vl::npc_controller(*enemy).trail.empty());
}

// One order shows the end of the silence, then one condition order follows for each of the two
// units, the dead player included. With no living subject, all three carry unit 0.
TEST_F(SpawnTest, TheSilenceEndShowsEveryUnitsConditions) {
  system->spawning = false;
  auto other = put(0x100, 4, 4);
  player->life_value = 0.0;  // a dead current actor: no subject
  system->floor_state.anacoustic = std::make_unique<vb::alert_state_t>(vb::alert_state_t{1, 0.0f, 0});
  va::order_list_t orders;
  std::int32_t refresh = 0;
  vs::run_floor_timers(*system, orders, player, false, refresh);
  ASSERT_EQ(orders.size(), 3u);
  const auto* show = dynamic_cast<const va::show_anacoustic_t*>(orders[0].get());
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->unit, 0);
  std::vector<varune::gameid::UNIT_ID> shown;
  for (std::size_t i = 1; i < orders.size(); ++i) {
    const auto* c = dynamic_cast<const va::actor_condition_t*>(orders[i].get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->unit, 0);
    shown.push_back(c->target);
  }
  EXPECT_EQ(shown, (std::vector<varune::gameid::UNIT_ID>{player->id, other->id}));
}

TEST_F(SpawnTest, TheStepEndRefreshesForADeferredRequestAndAgainForNewUnits) {
  // Bounds of 9 leave room for the units that the spawning runs put on the floor and that stay
  // there for the later runs.
  system->spawn_record = {10, 9, 9, 0};
  std::vector<std::string> refreshes;
  // `request` is the lambda's own copy. run_step_end takes it by reference and must leave it at 0,
  // whether it was used for the deferred refresh or raised again by new units.
  auto run = [&](std::int32_t request, bool spawn, va::action_t* action) {
    ports.log.clear();
    if (spawn) ports.turn_step->spawn_answers.push_back({put(0x100, 7, 7)});
    va::order_list_t orders;
    vs::run_step_end(*system, orders, player, action, false, request);
    EXPECT_EQ(request, 0);
    refreshes.clear();
    for (const auto& call : ports.log)
      if (call.operation == "turn_step_port::refresh_player_markers") refreshes.push_back(call.args);
  };
  run(0, false, nullptr);
  EXPECT_TRUE(refreshes.empty());
  va::action_t action;
  run(-1, false, &action);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_NE(refreshes[0].find(" action"), std::string::npos);
  run(0, true, nullptr);
  EXPECT_EQ(refreshes.size(), 1u);
  // Both causes in one step are not merged: the deferred refresh comes first, and the new unit
  // asks for a second one.
  run(-1, true, nullptr);
  EXPECT_EQ(refreshes.size(), 2u);
}

}  // namespace VARUNE_TEST_NS
