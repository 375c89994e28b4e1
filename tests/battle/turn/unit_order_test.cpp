// The order of the units of one phase row: valets on an occupied cell
// first, then the chain; enemies by population, class, threat, corridor
// column and distance; the memos keep the costly tests to one per unit.
#include <algorithm>
#include <string>

#include "battle/turn/unit_order.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;

// Fixture for the sorting of weak unit handles. Companions need entries in the system's turn-order
// tables, which valet() makes; enemies come straight from put().
class UnitOrderTest : public ActionTest {
 protected:
  using unit_ptr = std::shared_ptr<testsupport::unit_double_t>;
  // Enters the companion in both tables, the order by key and the key by id, which have to agree
  // for a chained unit. A smaller `order` stands earlier in the chain.
  unit_ptr valet(std::int32_t order, std::int32_t x, std::int32_t y) {
    auto v = put(vu::friend_valet, x, y);
    v->order_key = {order, 0};
    system->turn_order[v->order_key] = v;
    system->turn_key_by_id[v->id] = v->order_key;
    return v;
  }
  static vs::unit_handles_t handles(std::initializer_list<unit_ptr> units) {
    vs::unit_handles_t out;
    for (const auto& u : units) out.push_back(u);
    return out;
  }
  // An expired handle shows as 0, so its position in the sorted row can be checked like that of a
  // live unit.
  static std::vector<varune::gameid::UNIT_ID> ids(const vs::unit_handles_t& units) {
    std::vector<varune::gameid::UNIT_ID> out;
    for (const auto& w : units) out.push_back(w.lock() ? w.lock()->id : 0);
    return out;
  }
};

// The player stands west of both enemies, at x 0 against 5 and 6. Only the eastward facing
// therefore puts the east unit first; for class 1 on a diagonal the distances 5 and 6 favour the
// west one, which is also first in the input.
TEST_F(UnitOrderTest, CorridorColumnsGoFrontFirstAndOtherFacingsByDistance) {
  auto player = put(vu::friend_player, 0, 5);
  struct case_t {
    std::int32_t dir;
    std::int32_t order_class;
    bool east_first;
    const char* what;
  } cases[] = {
      {2, 0, true, "facing east: the east-most first"},
      {6, 0, false, "facing west: the west-most first"},
      {1, 1, false, "a diagonal, class 1: the nearer to the player first"},
      {1, 0, false, "a diagonal, other class: unordered, kept as collected"},
  };
  for (const case_t& c : cases) {
    auto west = put(0x100, 5, 5, c.dir);
    auto east = put(0x100, 6, 5, c.dir);
    auto context = vs::make_unit_order_context(*system, player);
    context.order_class = [&](const vu::unit_t&) { return c.order_class; };
    auto row = handles({west, east});
    vs::sort_enemies(row, context);
    EXPECT_EQ(ids(row)[0], c.east_first ? east->id : west->id) << c.what;
    // Both units leave the floor again, so the next case finds its two cells empty.
    system->units.erase(west->id);
    system->units.erase(east->id);
  }
}

// The score is a yes or no, not a sum. The reach tests are replaced by ones that compare
// addresses, so the cells play no part in the result.
TEST_F(UnitOrderTest, ThreatScoresReachingThePlayerOrOnlyAValetAreBothOne) {
  auto player = put(vu::friend_player, 0, 0);
  auto v = valet(1, 9, 9);
  auto hits_player = put(0x100, 1, 0);
  auto hits_valet = put(0x100, 9, 8);
  auto idle = put(0x100, 20, 20);
  auto context = vs::make_unit_order_context(*system, player);
  context.reaches_reference = [&](const vu::unit_t& u, const vu::unit_t&) { return &u == hits_player.get(); };
  context.reaches_valet = [&](const vu::unit_t& u, const vu::unit_t& w) {
    return &u == hits_valet.get() && &w == v.get();
  };
  EXPECT_EQ(vs::enemy_threat_score(context, *hits_player), 1);
  EXPECT_EQ(vs::enemy_threat_score(context, *hits_valet), 1);
  EXPECT_EQ(vs::enemy_threat_score(context, *idle), 0);
}

TEST_F(UnitOrderTest, OddPopulationThenSmallerClassGoFirst) {
  auto player = put(vu::friend_player, 0, 0);
  auto even = put(0x200, 10, 10);
  auto odd = put(0x300, 30, 30);
  auto context = vs::make_unit_order_context(*system, player);
  // Asked both ways round, since a strict order must not hold in both directions. The odd unit
  // goes first although it stands farther from the player.
  EXPECT_TRUE(vs::enemy_order_less(context, odd, even));
  EXPECT_FALSE(vs::enemy_order_less(context, even, odd));
  auto a = put(0x200, 10, 10);
  auto b = put(0x200, 30, 30);
  // With equal populations the smaller class decides: 2 goes before 3 although `b` is the farther
  // one.
  context.order_class = [&](const vu::unit_t& u) { return &u == b.get() ? 2 : 3; };
  EXPECT_TRUE(vs::enemy_order_less(context, b, a));
}

// The class comes from the unit's own row (its type word): creatures are
// class 1 and go nearest first; a row of a lower type goes before them.
TEST_F(UnitOrderTest, CreatureRowsGoNearestFirstAndALowerRowTypeBeforeThem) {
  auto player = put(vu::friend_player, 0, 0);
  varune::info::unitinf_t creature{};
  varune::fld_detail::store_i32(creature.bytes + 12, 1);
  varune::info::unitinf_t plain{};
  // Both face a diagonal, so the corridor column rule stays out of it and class and distance
  // decide.
  auto far = put(0x100, 20, 20, 1);
  auto near = put(0x100, 3, 0, 1);
  auto context = vs::make_unit_order_context(*system, player);
  struct case_t {
    const varune::info::unitinf_t* far_row;
    const varune::info::unitinf_t* near_row;
    varune::gameid::UNIT_ID first;
    const char* what;
  } cases[] = {
      {&creature, &creature, near->id, "both creatures: the nearer to the player first"},
      {&plain, &creature, far->id, "a row of type 0 ranks before a creature however far"},
  };
  // The same context serves both sorts while the rows change in between, so a class remembered
  // from the first sort must not be used in the second.
  for (const case_t& c : cases) {
    far->current_row = c.far_row;
    near->current_row = c.near_row;
    auto row = handles({far, near});
    vs::sort_enemies(row, context);
    EXPECT_EQ(ids(row)[0], c.first) << c.what;
  }
  // The class is read from current_row and, when that is null, from initial_row.
  near->current_row = nullptr;
  near->initial_row = &creature;
  EXPECT_EQ(vs::unit_order_class(*near), 1) << "no look row: the own row";
}

// `swapped` has the last chain key, 3, but shares cell (4, 4) with the player, and that outranks
// the keys. The other two keep their order, 1 before 2.
TEST_F(UnitOrderTest, AValetOnThePlayersCellMovesBeforeTheOtherChainValets) {
  auto player = put(vu::friend_player, 4, 4);
  auto first = valet(1, 1, 1);
  auto second = valet(2, 2, 2);
  auto swapped = valet(3, 4, 4);
  auto context = vs::make_unit_order_context(*system, player);
  auto row = handles({first, second, swapped});
  vs::sort_valets(row, context);
  EXPECT_EQ(ids(row), (std::vector<varune::gameid::UNIT_ID>{swapped->id, first->id, second->id}));
}

TEST_F(UnitOrderTest, DetachedKeysGoLastAndExpiredHandlesAfterEveryLiveOne) {
  auto player = put(vu::friend_player, 0, 0);
  auto detached = valet(1, 1, 1);
  // A non-zero second part marks the key as detached. Its first part, 1, is smaller than the
  // chained unit's 5, yet the unit still goes behind it.
  system->turn_key_by_id[detached->id] = {1, 1};
  auto chained = valet(5, 2, 2);
  vs::unit_handles_t row = handles({detached, chained});
  row.insert(row.begin(), std::weak_ptr<vu::unit_t>());
  auto context = vs::make_unit_order_context(*system, player);
  vs::sort_valets(row, context);
  EXPECT_EQ(ids(row), (std::vector<varune::gameid::UNIT_ID>{chained->id, detached->id, 0}));
}

TEST_F(UnitOrderTest, EachCostlyTestRunsOncePerUnitPerSort) {
  auto player = put(vu::friend_player, 0, 0);
  std::vector<unit_ptr> valets;
  // The keys run from 40 down to 1, so the input is in reverse and the sort has real work to do.
  // The first companion stands on the player's cell, (0, 0).
  for (int i = 0; i < 40; ++i) valets.push_back(valet(40 - i, i % 7, i / 7));
  vs::unit_handles_t row(valets.begin(), valets.end());
  auto context = vs::make_unit_order_context(*system, player);
  vs::sort_valets(row, context);
  EXPECT_LE(context.evaluations, 40);
  // Without the memos the same sort asks far more often.
  vs::unit_handles_t again(valets.begin(), valets.end());
  auto plain = vs::make_unit_order_context(*system, player);
  plain.memoise = false;
  vs::sort_valets(again, plain);
  EXPECT_GT(plain.evaluations, 2 * 40);
  // The memos may save work but must not change the outcome.
  EXPECT_EQ(ids(row), ids(again));
}

// Some pairs have no order between them, so the comparison is not a proper strict weak order over
// the whole row. std::sort has undefined behaviour with such a comparison; the sort used must
// still finish and neither lose nor repeat a handle.
TEST_F(UnitOrderTest, RowsOfUnorderedPairsSortWithoutFault) {
  auto player = put(vu::friend_player, 0, 0);
  vs::unit_handles_t row;
  std::vector<unit_ptr> keep;
  for (int i = 0; i < 70; ++i) {
    auto e = put(i % 3 == 0 ? 0x100 : 0x200, (i * 7) % 11, (i * 5) % 13, i % 8);
    keep.push_back(e);
    row.push_back(e);
    // Eight expired handles, at i = 0, 9 and so on up to 63, are mixed in among the 70 live ones,
    // which makes 78.
    if (i % 9 == 0) row.push_back(std::weak_ptr<vu::unit_t>());
  }
  auto context = vs::make_unit_order_context(*system, player);
  context.order_class = [](const vu::unit_t& u) { return static_cast<std::int32_t>(u.id % 2); };
  const std::size_t size = row.size();
  vs::sort_enemies(row, context);
  ASSERT_EQ(row.size(), size);
  // Every live unit is still there once; the expired ones are at the end.
  auto sorted = ids(row);
  const auto first_expired = std::find(sorted.begin(), sorted.end(), 0);
  // The zeros form one block at the end, and the next check puts its start at index 70, the number
  // of live units.
  EXPECT_TRUE(std::all_of(first_expired, sorted.end(), [](auto id) { return id == 0; }));
  EXPECT_EQ(static_cast<std::size_t>(first_expired - sorted.begin()), keep.size());
}

}  // namespace VARUNE_TEST_NS
