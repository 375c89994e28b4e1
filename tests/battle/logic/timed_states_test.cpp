// The floor-wide timed states at the player's step start: world stop and
// loss counting down, the darkness lifting, and the trap respawn.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/timed_states.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;
using testsupport::passive_row;
using unit_ptr = std::shared_ptr<testsupport::unit_double_t>;

// Gives the tests a 6 by 6 floor with a player and a partner standing side by side. The texts and
// the respawn schedule live outside the fixture object, so TearDown has to put both back or the
// next test would start with them.
class TimedStatesTest : public testsupport::UnitBattleTest {
 protected:
  void SetUp() override {
    UnitBattleTest::SetUp();
    // Each text starts with its own id, so a test can tell which one was used from the first
    // characters of the finished line.
    testsupport::load_battle_texts({{2, {{241, "241 <unit> moves again"}, {197, "197 <unit> lost"}}}});
    battle();
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    // A fatal failure here keeps gtest from running the test body, so no test goes on with a floor
    // that was not built.
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(std::vector<std::string>(6, "111111"))));
    hero = put(vu::friend_player, vu::unit_class_t::player, 1, 1);
    partner = put(vu::friend_valet, vu::unit_class_t::valet, 2, 1);
    next_respawn() = 0;
  }
  void TearDown() override {
    next_respawn() = 0;
    varune::bt_text_reset();
    UnitBattleTest::TearDown();
  }
  // Enters the unit in the system's map as well as in the world. Erasing it from that map is how a
  // test takes it out of the battle, while the returned pointer keeps the object itself alive.
  unit_ptr put(std::uint32_t type, vu::unit_class_t cls, std::int32_t x, std::int32_t y) {
    auto u = world.add(0x100, type, x, y);
    u->unit_class = cls;
    system->units[u->id] = u;
    return u;
  }
  // Returns a reference into the dungeon record, so tests both read and set the turn of the next
  // respawn through it. 0 means that nothing is scheduled.
  static std::int32_t& next_respawn() {
    return varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).ints[6];
  }
  // Lays n traps in row 4 at x = 0 to n - 1. The floor is six cells wide, so n may be 6 at the
  // most. Cells and ids start from the same values on every call.
  void traps(std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
      vu::object_init_t init;
      init.system = system.get();
      init.id = 0x20000200 + i;
      init.x = i;
      init.z = 4;
      system->lowers.add(vu::make_ltrap(init));
    }
  }
  // A kind-14 passive row: (amount, limit, interval) as values A-C.
  static std::string respawn_row(std::int32_t owner, std::int32_t amount, std::int32_t limit, std::int32_t interval) {
    // After the jump to byte 12 the numbers follow four bytes apart: 14 at 12, amount at 16, limit
    // at 20, interval at 24. The count test below stores its records by hand at the same offsets.
    return "i32:" + std::to_string(owner) + " at:12 i32:14 i32:" + std::to_string(amount) + " i32:" +
           std::to_string(limit) + " i32:" + std::to_string(interval);
  }
  // The index is the position in the loaded table, not an id such as 0x7001, so passives() has to
  // fill the table first.
  const varune::info::passiveinf_t& row(std::size_t i) { return varune::info::passive_table().rows()[i]; }

  unit_ptr hero;
  unit_ptr partner;
  // The steps append to this list, so a test that calls several of them clears it before it counts
  // or indexes anew.
  va::order_list_t orders;
};

// Picks the orders of one type in list order. The pointers do not own anything and are good only
// while the list still holds those orders.
template <class T>
std::vector<T*> all_of(const va::order_list_t& orders) {
  std::vector<T*> out;
  for (const auto& o : orders)
    if (auto* t = dynamic_cast<T*>(o.get())) out.push_back(t);
  return out;
}

// With 3 turns, two calls leave the record in place and append nothing. The third removes the
// record and appends the end order first, then the log line.
TEST_F(TimedStatesTest, AWorldStopOfThreeEndsOnTheThirdStepStartWithOneOrderAndOneLine) {
  system->floor_state.stw = std::make_unique<vb::stw_state_t>();
  system->floor_state.stw->turns = 3;
  vs::end_world_stop_step(*hero, orders, partner.get());
  vs::end_world_stop_step(*hero, orders, partner.get());
  EXPECT_TRUE(orders.empty());
  ASSERT_NE(system->floor_state.stw, nullptr);
  vs::end_world_stop_step(*hero, orders, partner.get());
  EXPECT_EQ(system->floor_state.stw, nullptr);
  ASSERT_EQ(orders.size(), 2u);
  auto* end = dynamic_cast<va::restore_the_world_t*>(orders[0].get());
  auto* log = dynamic_cast<va::log_t*>(orders[1].get());
  ASSERT_NE(end, nullptr);
  ASSERT_NE(log, nullptr);
  // Both name the partner alone.
  EXPECT_EQ(end->unit, partner->id);
  EXPECT_TRUE(end->units.empty());
  EXPECT_EQ(log->unit, partner->id);
  EXPECT_TRUE(log->units.empty());
  EXPECT_EQ(log->delay, 0.0);
  const std::string text = log->text.c_str();
  EXPECT_EQ(text.rfind("241 ", 0), 0u) << text;
  // The placeholder must be gone, which shows that a name was put in and not just the raw text
  // passed on.
  EXPECT_EQ(text.find("<unit>"), std::string::npos) << text;
  // Nothing more once the record is gone.
  vs::end_world_stop_step(*hero, orders, partner.get());
  EXPECT_EQ(orders.size(), 2u);
}

// A count of 1 ends on the first call. With a null partner the orders are still made, but carry
// unit 0 and an empty unit list.
TEST_F(TimedStatesTest, TheLossEndsTheSameWayAndWithoutAPartnerNamesNobody) {
  system->floor_state.loss = std::make_unique<std::int32_t>(1);
  vs::end_loss_step(*hero, orders, nullptr);
  EXPECT_EQ(system->floor_state.loss, nullptr);
  ASSERT_EQ(orders.size(), 2u);
  auto* show = dynamic_cast<va::show_loss_t*>(orders[0].get());
  auto* log = dynamic_cast<va::log_t*>(orders[1].get());
  ASSERT_NE(show, nullptr);
  ASSERT_NE(log, nullptr);
  EXPECT_FALSE(show->on);
  EXPECT_EQ(show->unit, 0);
  EXPECT_TRUE(show->units.empty());
  EXPECT_EQ(log->unit, 0);
  EXPECT_EQ(std::string(log->text.c_str()).rfind("197 ", 0), 0u);
  // A count already at or below 0 (from a save, say) ends at the next step.
  system->floor_state.loss = std::make_unique<std::int32_t>(INT_MIN);
  orders.clear();
  // INT_MIN is the extreme of such counts: taking one off before comparing would be a signed
  // overflow.
  vs::end_loss_step(*hero, orders, nullptr);
  EXPECT_EQ(system->floor_state.loss, nullptr);
  EXPECT_EQ(orders.size(), 2u);
}

// The source is an enemy holding the passive. While it is in the system's map, both the order form
// and the part form return false, append nothing and leave the density record alone.
TEST_F(TimedStatesTest, TheDarknessStaysWhileItsSourceLivesAndLiftsAtTheNextAttemptAfter) {
  passives({passive_row(0x7001, 131)});
  auto enemy = put(vu::foe_class1, vu::unit_class_t::enemy, 4, 4);
  give(*enemy, row(0));
  system->floor_state.dkfh = std::make_unique<float>(0.5f);
  EXPECT_FALSE(vs::push_show_dark(*system, orders, partner.get(), true));
  va::action_t order;
  EXPECT_FALSE(vs::push_show_dark_so(*system, order));
  EXPECT_TRUE(orders.empty());
  EXPECT_TRUE(order.suborders.empty());
  ASSERT_NE(system->floor_state.dkfh, nullptr);
  // The local pointer still holds the enemy, so what lifts the darkness is its absence from the
  // map, not the end of the object.
  system->units.erase(enemy->id);
  EXPECT_TRUE(vs::push_show_dark(*system, orders, partner.get(), false));
  EXPECT_EQ(system->floor_state.dkfh, nullptr);
  const auto darks = all_of<va::show_dark_t>(orders);
  ASSERT_EQ(darks.size(), 1u);
  EXPECT_EQ(darks[0]->unit, partner->id);
  EXPECT_FALSE(darks[0]->wait_idle) << "single-subject mode only when asked";
  EXPECT_EQ(darks[0]->density, 0.0f);
  EXPECT_EQ(darks[0]->dark_mode, 1);
  // Lifted: a second attempt appends nothing.
  EXPECT_FALSE(vs::push_show_dark(*system, orders, nullptr, true));
  EXPECT_EQ(orders.size(), 1u);
  // The part form.
  system->floor_state.dkfh = std::make_unique<float>(0.5f);
  // This form hangs the change on a given action instead of adding an order. The same action was
  // refused above and stayed empty, hence exactly one part now.
  EXPECT_TRUE(vs::push_show_dark_so(*system, order));
  ASSERT_EQ(order.suborders.size(), 1u);
  auto* so = dynamic_cast<va::show_dark_so*>(order.suborders[0].get());
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->dark_mode, 1);
  // With a partner and single: the partner as the single subject.
  system->floor_state.dkfh = std::make_unique<float>(0.5f);
  // The order from the first lifting is still at index 0 with wait_idle false, and the check below
  // would read that one if the list were not cleared.
  orders.clear();
  EXPECT_TRUE(vs::push_show_dark(*system, orders, partner.get(), true));
  EXPECT_TRUE(all_of<va::show_dark_t>(orders)[0]->wait_idle);
}

TEST_F(TimedStatesTest, TheRespawnCountTakesWhatFitsBelowEachLimitAndTheLeastInterval) {
  // (amount, limit, interval) records against traps already on the floor.
  struct case_t {
    std::vector<std::array<std::int32_t, 3>> records;
    // The traps already there, then the expected number to add and the expected interval.
    std::int32_t traps, add, interval;
  };
  // In the third case the first record wants 3 but has room for 5 - 4 = 1, making 5 traps. The
  // second then adds its 1 below 9, so 2 in all, and the interval is the lesser of 7 and 4. In the
  // last case, limit minus count would overflow in 32 bits.
  const case_t cases[] = {
      {{{3, 5, 7}}, 4, 1, 7},
      {{{3, 5, 7}}, 5, 0, 7},
      {{{3, 5, 7}, {1, 9, 4}}, 4, 2, 4},
      {{{-2, 5, 9}}, 0, 0, 9},          // a negative amount takes nothing
      {{{INT_MAX, INT_MIN, 3}}, 2, 0, 3},  // a limit below the count takes nothing
  };
  for (const case_t& c : cases) {
    // The label tells the cases apart: 401, 500, 402, 0 and 200.
    SCOPED_TRACE(c.traps * 100 + c.add);
    // The walker updates these locals as it goes, so a later record sees the traps an earlier one
    // added. The interval starts at INT_MAX so that the first record's value replaces it.
    std::int32_t traps = c.traps, add = 0, interval = INT_MAX;
    auto walk = vs::count_trap_respawn(traps, add, interval);
    for (const auto& r : c.records) {
      varune::info::passiveinf_t p{};
      varune::fld_detail::store_i32(p.bytes + 12, 14);
      varune::fld_detail::store_i32(p.bytes + 16, r[0]);
      varune::fld_detail::store_i32(p.bytes + 20, r[1]);
      varune::fld_detail::store_i32(p.bytes + 24, r[2]);
      // The result is false even for a record that adds nothing.
      EXPECT_FALSE(walk(p));
    }
    EXPECT_EQ(add, c.add);
    EXPECT_EQ(traps, c.traps + c.add);
    EXPECT_EQ(interval, c.interval);
  }
}

// The hero holds both records of the third case above, so the interval is 4 throughout: turn 10
// schedules 14, turn 14 schedules 18 and turn 18 schedules 22.
TEST_F(TimedStatesTest, TheFirstRespawnOnlySchedulesAndLaterOnesLayTraps) {
  passives({respawn_row(0x7001, 3, 5, 7), respawn_row(0x7002, 1, 9, 4)});
  give(*hero, row(0));
  give(*hero, row(1));
  traps(4);
  system->turn_second = 10;
  vs::respawn_traps(*hero, orders, nullptr);
  EXPECT_TRUE(orders.empty()) << "nothing was scheduled: only the schedule";
  EXPECT_EQ(next_respawn(), 14) << "the least interval, 4 turns on";
  // Before the turn: nothing.
  system->turn_second = 13;
  vs::respawn_traps(*hero, orders, nullptr);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(next_respawn(), 14);
  // At the turn: traps are laid (one discard carries them) and the next
  // respawn is scheduled.
  system->turn_second = 14;
  vs::respawn_traps(*hero, orders, partner.get());
  EXPECT_EQ(all_of<va::discard_t>(orders).size(), 1u);
  EXPECT_EQ(next_respawn(), 18);
  // With the floor full (limits 5 and 9 reached), nothing is laid but the
  // next respawn is still scheduled.
  traps(5);
  orders.clear();
  system->turn_second = 18;
  vs::respawn_traps(*hero, orders, nullptr);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(next_respawn(), 22);
}

// Both records have amount 0, so no call here lays a trap and the schedule alone is tested. 5 +
// (INT_MAX - 1) would overflow and is held at INT_MAX.
TEST_F(TimedStatesTest, TheScheduleSaturatesAndAUnitWithoutThePassiveClearsIt) {
  passives({respawn_row(0x7001, 0, 0, INT_MAX - 1), respawn_row(0x7002, 0, 0, -50)});
  give(*hero, row(0));
  system->turn_second = 5;
  vs::respawn_traps(*hero, orders, nullptr);
  EXPECT_EQ(next_respawn(), INT_MAX) << "a large interval saturates";
  hero->passives.clear();
  // Without the passive the schedule goes back to 0 at once, though the turn it named was far off.
  vs::respawn_traps(*hero, orders, nullptr);
  EXPECT_EQ(next_respawn(), 0);
  // An interval below 1 counts as 1.
  give(*hero, row(1));
  // The schedule is 0 again, so this call only sets it: turn 0 plus an interval of -50 raised to 1
  // gives 1.
  system->turn_second = 0;
  vs::respawn_traps(*hero, orders, nullptr);
  EXPECT_EQ(next_respawn(), 1);
  EXPECT_TRUE(orders.empty());
}

}  // namespace VARUNE_TEST_NS
