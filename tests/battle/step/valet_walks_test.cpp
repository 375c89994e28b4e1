/*
 * Exercises the walks over the system's turn order, a map from order key to a unit it does not
 * own. The fixture's valet() adds a unit to the world, which keeps it alive, and registers it in
 * system.turn_order, so a test expires an entry by dropping the unit's owners. The walks share the
 * turn_order_busy counter: it is raised while one runs, tells a nested walk from the outermost,
 * and must be back at 0 afterwards, early exit or not. The qualifying rule, the pick by order
 * number and the collectors of cells and flash orders are checked on the same registered units.
 */
#include "battle/step/valet_walks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "battle/scene/system.h"
#include "data/info_tables.h"
#include "tests/support/battle_world.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vs = varune::battle::step;
using unit_ptr = std::shared_ptr<testsupport::unit_double_t>;

// A unit row of the companion kind (flag byte 73 bit 0x04) and a plain one.
struct rows_t {
  // Zeroing first makes each byte not set here read as 0. Byte 0 is the low byte of the row id, so
  // the rows have ids 0x21 and 0x22, which the living-valet walk hands back.
  rows_t() {
    std::memset(&companion, 0, sizeof companion);
    std::memset(&plain, 0, sizeof plain);
    companion.bytes[0] = 0x21;
    companion.bytes[73] = 0x04;
    plain.bytes[0] = 0x22;
  }
  varune::info::unitinf_t companion;
  varune::info::unitinf_t plain;
};

class ValetWalks : public ::testing::Test {
 protected:
  // A valet registered under order number `order`.
  unit_ptr valet(std::int32_t order, bool companion = true, double life = 10.0) {
    // The order number doubles as the x cell, so valet(4) stands on (4, 0); the cell and rectangle
    // checks rely on that.
    auto v = world.add(0x100, vb::unit::friend_valet, order, 0);
    v->initial_row = companion ? &rows.companion : &rows.plain;
    v->life_value = life;
    v->order_key = {order, 0};
    system.turn_order[v->order_key] = v;
    return v;
  }
  std::vector<vb::unit::unit_t*> visited() {
    std::vector<vb::unit::unit_t*> out;
    vs::collect_valet_pointers(system, out);
    return out;
  }

  // Units hold plain pointers to these rows. Members are destroyed in reverse order, so rows must
  // stay declared before world to outlive its units.
  rows_t rows;
  testsupport::battle_world_t world;
  vb::system_data_t system;
};

TEST_F(ValetWalks, ExpiredEntriesAreSkippedAndOnlyTheOutermostWalkErases) {
  auto a = valet(1);
  auto dead = valet(2);
  auto c = valet(3);
  // Both owners have to let go, the world's map here and the local pointer below, or the entry
  // would not expire.
  world.units.erase(dead->id);
  dead.reset();  // died and released by its owner
  ASSERT_EQ(system.turn_order.size(), 3u);

  // A nested walk skips the entry and leaves it; the outer one erases it.
  std::vector<vb::unit::unit_t*> inner;
  std::int32_t depth_inside = 0;
  vs::for_each_valet(system, [&](const vs::valet_ptr_t& v) {
    // The nested walk starts at key 1, before the outer one reaches the expired key 2, so it is
    // the nested walk that meets the entry first.
    if (v == a) {
      depth_inside = system.turn_order_busy;
      vs::collect_valet_pointers(system, inner);
      EXPECT_EQ(system.turn_order.size(), 3u);
    }
  });
  EXPECT_EQ(depth_inside, 1);
  EXPECT_EQ(inner, (std::vector<vb::unit::unit_t*>{a.get(), c.get()}));
  EXPECT_EQ(system.turn_order.size(), 2u);
  EXPECT_EQ(system.turn_order_busy, 0);
  EXPECT_EQ(visited(), (std::vector<vb::unit::unit_t*>{a.get(), c.get()}));
}

TEST_F(ValetWalks, EarlyExitsRestoreTheCounter) {
  auto weak = valet(1, false);
  auto down = valet(2, true, 0.0);  // 0 hit points never qualifies
  auto fine = valet(3, true);
  // Keys 1 and 2 do not qualify, one for its row and one for its life, so the answer comes from
  // key 3.
  EXPECT_TRUE(vs::any_valet_qualifies(system));
  EXPECT_EQ(system.turn_order_busy, 0);
  EXPECT_FALSE(vs::valet_qualifies(*weak));
  EXPECT_FALSE(vs::valet_qualifies(*down));
  // Passive kind 134 stands in for the companion bit, but it does not make up for 0 hit points, as
  // the check on down shows.
  weak->passives.insert({134, {}});
  EXPECT_TRUE(vs::valet_qualifies(*weak));
  down->passives.insert({134, {}});
  EXPECT_FALSE(vs::valet_qualifies(*down));

  std::vector<vs::valet_ptr_t> list = {down, fine, nullptr, weak};
  // The result is the new end, as with std::remove_if: the kept entries move forward in order, the
  // null is dropped, and the vector itself keeps its size of 4.
  auto end = vs::keep_qualifying_valets(list);
  EXPECT_EQ(std::vector<vs::valet_ptr_t>(list.begin(), end), (std::vector<vs::valet_ptr_t>{fine, weak}));

  EXPECT_FALSE(vs::valet_in_condition(system));
  fine->condition_map.insert({1, vb::unit::condition_entry_t{0x24000028}});
  EXPECT_TRUE(vs::valet_in_condition(system));
  EXPECT_EQ(system.turn_order_busy, 0);
  EXPECT_FALSE(vs::valet_in_either_condition(system));
  // The holder has 0 hit points and still counts, so this test does not ask for life.
  down->condition_map.insert({1, vb::unit::condition_entry_t{0x24000021}});
  EXPECT_TRUE(vs::valet_in_either_condition(system));

  std::vector<std::int32_t> living;
  vs::for_each_living_valet(system, [&](std::int32_t row) { living.push_back(row); });
  // In key order: 1 gives the plain row 0x22, 2 is skipped for its 0 hit points, 3 gives 0x21.
  EXPECT_EQ(living, (std::vector<std::int32_t>{0x22, 0x21}));
}

TEST_F(ValetWalks, AnEntryAddedAfterTheCurrentKeyIsVisited) {
  auto a = valet(1);
  auto c = valet(5);
  unit_ptr added;
  std::vector<vb::unit::unit_t*> seen;
  vs::for_each_valet(system, [&](const vs::valet_ptr_t& v) {
    seen.push_back(v.get());
    if (v == a && !added) added = valet(2);  // right after the current key
  });
  ASSERT_TRUE(added);
  EXPECT_EQ(seen, (std::vector<vb::unit::unit_t*>{a.get(), added.get(), c.get()}));
}

TEST_F(ValetWalks, PickFirstValetTakesTheLowestNumberBelowTheBound) {
  auto v7 = valet(7);
  auto v3 = valet(3);
  auto v9 = valet(9);
  auto v5 = valet(5);
  std::vector<vb::unit::unit_t*> offered;
  // The 8 is an exclusive bound on the order number; it shrinks to the number of each valet taken.
  vs::valet_pick_t pick{8, nullptr};
  vs::pick_first_valet(system, pick, [&](const vs::valet_ptr_t& v) {
    offered.push_back(v.get());
    return 1;
  });
  EXPECT_EQ(pick.valet, v3);
  EXPECT_EQ(pick.best, 3u);
  // 9 is above the bound; after 3 is taken, 5 and 7 are not below it.
  EXPECT_EQ(offered, (std::vector<vb::unit::unit_t*>{v3.get()}));

  // 0 stops, 2 skips.
  vs::valet_pick_t stop{100, nullptr};
  // The answer 0 on the first valet offered ends the walk with the pick still empty.
  vs::pick_first_valet(system, stop, [](const vs::valet_ptr_t&) { return 0; });
  EXPECT_FALSE(stop.valet);
  vs::valet_pick_t skip{100, nullptr};
  // 3 and 5 are skipped without lowering the bound, so 7 is still below 100 when its turn comes.
  vs::pick_first_valet(system, skip, [&](const vs::valet_ptr_t& v) { return v == v7 ? 1 : 2; });
  EXPECT_EQ(skip.valet, v7);
  EXPECT_EQ(system.turn_order_busy, 0);
}

TEST_F(ValetWalks, CellsAndFlashes) {
  auto a = valet(1);
  auto b = valet(4);
  std::vector<varune::stratum::int_point_t> cells;
  vs::collect_valet_cells(system, cells);
  EXPECT_EQ(cells, (std::vector<varune::stratum::int_point_t>{{1, 0}, {4, 0}}));
  varune::battle::act::order_list_t orders;
  vs::flash_valets_orders(system, orders);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(dynamic_cast<varune::battle::act::flash_unit_t&>(*orders[1]).target, b->id);
  varune::battle::act::action_t action;
  vs::flash_valets_parts(system, action);
  ASSERT_EQ(action.suborders.size(), 2u);
  auto& part = dynamic_cast<varune::battle::act::flash_unit_so&>(*action.suborders[0]);
  EXPECT_EQ(part.to_unit, a->id);
  // The rectangle is half-open: {1, 0, 2, 1} is the single cell (1, 0).
  EXPECT_EQ(part.to, (varune::battle::act::rect_t{1, 0, 2, 1}));
}

}  // namespace VARUNE_TEST_NS
