// The valets' regrouping around the player and the cell tests and orders
// it uses.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

#include "battle/logic/actions/valet_places.h"
#include "battle/unit/hug.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
using varune::stratum::int_point_t;

// Sets up small floors drawn as text, puts a player and ranked valets on them, and checks where
// regrouping would place each valet. The results come back in a map from unit id to direction and
// cell, while the units themselves must end up where they stood, even after an exception.
// Positions saved by a first gathering live in the global dungeon record, so they are cleared
// before and after each test. Smaller cases check the penalty table, the direction order and the
// cell search separately.
class ValetPlacesTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    saved().clear();
    // Three valet races: copies of row 0x100.
    for (std::size_t i = 0; i < races.size(); ++i) {
      races[i] = *world.rows.find(0x100);
      // The first word of the row is its id, and saved positions are keyed by it. Without separate
      // ids the three valets would share one entry.
      varune::fld_detail::store_i32(races[i].bytes, 0x111 + static_cast<std::int32_t>(i));
    }
  }
  void TearDown() override {
    saved().clear();
    ActionTest::TearDown();
  }
  void floor(const std::vector<std::string>& rows) {
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    // The seed is fixed so that the build is repeatable. A failed assertion leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(rows)));
  }
  static vl::valet_positions_t& saved() {
    // Returns the stored map for writing, which lets a test plant saved positions before a return
    // is tried.
    return varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).rows;
  }
  // A live valet of race 0x111 + n with its party rank.
  std::shared_ptr<testsupport::unit_double_t> valet(std::size_t n, std::int32_t rank, std::int32_t x, std::int32_t y,
                                                    std::int32_t dir = 4) {
    // The unit keeps a pointer to its row, so the races are held in the fixture and not in a
    // local.
    auto v = world.add_row(&races[n], vu::friend_valet, x, y);
    v->dir = dir;
    v->unit_class = vu::unit_class_t::valet;
    system->units[v->id] = v;
    system->enter_turn_order(v);
    // Rank decides who is placed first. It is passed apart from the race index so that a test can
    // make the two orders differ.
    system->rank_map[v->id] = {rank, false};
    return v;
  }
  std::shared_ptr<testsupport::unit_double_t> player(std::int32_t x, std::int32_t y, std::int32_t dir) {
    auto p = world.add(0x100, vu::friend_player, x, y, dir);
    system->units[p->id] = p;
    return p;
  }
  // The effect row of kind 55 with its two parameters.
  static skillinf_t row(std::int32_t p1, std::int32_t p2) {
    skillinf_t r = skill(0x10000500, 55);
    // Word 32 takes one of the two constants below and chooses between gathering and returning;
    // word 36 takes 0 or 1.
    varune::fld_detail::store_i32(r.bytes + 32, p1);
    varune::fld_detail::store_i32(r.bytes + 36, p2);
    return r;
  }
  static std::tuple<int, int, int> where(const std::shared_ptr<testsupport::unit_double_t>& u) {
    return {u->dir, u->area()->x0, u->area()->y0};
  }
  static constexpr std::int32_t kWholeFloor = 0x220000F0;
  static constexpr std::int32_t kBackToSaved = 0x220000FB;

  std::array<varune::info::unitinf_t, 3> races{};
};

// Nine columns by seven rows, all open, so a cell's number is x + 9 * y.
const std::vector<std::string> kOpen = {
    "111111111", "111111111", "111111111", "111111111", "111111111", "111111111", "111111111",
};

TEST_F(ValetPlacesTest, FollowPenaltyIsBitExact) {
  // The values follow 0.25625 times the square of 0, 1, 1, 2, 2, 3, 3, 4, for example 0.25625 * 9
  // = 2.30625. Some carry rounding in the last digits, as 0.2562499999999999 does, so a change in
  // the order of the arithmetic can break the test.
  const double expected[8] = {0.0,
                              0.2562499999999999,
                              0.2562499999999999,
                              1.0249999999999997,
                              1.0249999999999997,
                              2.30625,
                              2.30625,
                              4.099999999999999};
  const auto& table = vl::follow_penalty();
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    std::uint64_t a = 0, b = 0;
    // Comparing the raw bits is stricter than comparing doubles: it would also tell 0.0 from -0.0.
    std::memcpy(&a, &table[i], sizeof a);
    std::memcpy(&b, &expected[i], sizeof b);
    EXPECT_EQ(a, b) << table[i];
  }
  EXPECT_EQ(&vl::follow_penalty(), &table) << "made once";
}

TEST_F(ValetPlacesTest, BehindSectorAndRingOrder) {
  // Here y grows downwards and directions go clockwise in steps of 45 degrees: 0 is up, 2 right, 4
  // down and 6 left.
  const int_point_t o{5, 5};
  // Facing up (0): the cell below is straight behind, the cell above in front.
  EXPECT_EQ(vl::behind_sector(o, 0, {5, 6}), 0);
  EXPECT_EQ(vl::behind_sector(o, 0, {5, 4}), 4);
  EXPECT_EQ(vl::behind_sector(o, 2, {4, 5}), 0) << "facing right: the left cell is behind";
  EXPECT_EQ(vl::behind_sector(o, 2, {6, 5}), 4);
  const auto ring = vl::ring_order(0);
  // The order goes by turn away from the facing: straight ahead, then 45, 90 and 135 degrees with
  // the left cell before the right, and the cell behind last.
  const std::vector<int_point_t> expected = {{0, -1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}, {0, 1}};
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(ring[k].x, expected[k].x) << k;
    EXPECT_EQ(ring[k].y, expected[k].y) << k;
  }
  const auto negative = vl::ring_order(-8);
  EXPECT_EQ(negative[0].y, -1) << "a negative dir is brought into 0..7";
}

TEST_F(ValetPlacesTest, CandidateOrderAlongTheFacing) {
  const int_point_t o{5, 5};
  const float up = vl::facing_angle(0);
  // Nearer ring first; then the smaller deviation; then clockwise.
  EXPECT_TRUE(vl::candidate_ring_less({5, 4}, {5, 3}, o, up));
  // Both cells lie in ring 1, but (5,4) is straight ahead and (6,4) is 45 degrees off. The
  // reversed call must be false, as a sort needs a strict order.
  EXPECT_TRUE(vl::candidate_ring_less({5, 4}, {6, 4}, o, up));
  EXPECT_FALSE(vl::candidate_ring_less({6, 4}, {5, 4}, o, up));
  EXPECT_TRUE(vl::candidate_ring_less({4, 4}, {6, 4}, o, up)) << "equal deviation: counter-clockwise one first";
  EXPECT_FALSE(vl::candidate_ring_less({6, 4}, {4, 4}, o, up));
}

TEST_F(ValetPlacesTest, PlaceNearTakesTheNearestFreeCellOfTheFirstRing) {
  floor({
      "111111111",
      "111111111",
      "111111111",
      "111111111",
      "111111111",
  });
  auto valet = world.add(0x100, vu::friend_valet, 8, 4, 4);
  system->units[valet->id] = valet;
  // Stands on (3,2), which would win with a distance of 3 to (0,2), and so forces the search on to
  // the next best cell.
  auto blocker = world.add(0x100, 0, 3, 2, 4);
  system->units[blocker->id] = blocker;
  // Around (4, 2) toward (0, 2): (3, 2) is taken, so the ring-1 cell
  // nearest by city blocks is (3, 1) (the first of the ties).
  EXPECT_TRUE(vl::place_near(*system, *valet, {0, 2}, {4, 2}, 6));
  // From (0,2), both (3,1) and (3,3) are 3 + 1 = 4 steps away, and the first one found wins. The
  // centre (4,2) is free as well, but it is not taken: the search begins with the ring around it.
  EXPECT_EQ(valet->area()->x0, 3);
  EXPECT_EQ(valet->area()->y0, 1);
  EXPECT_EQ(valet->dir, 6);
  EXPECT_TRUE(vl::cell_open_and_free(*system, {0, 0}));
  EXPECT_FALSE(vl::cell_open_and_free(*system, {3, 2})) << "a unit stands there";
  EXPECT_FALSE(vl::cell_open_and_free(*system, {-1, 0})) << "off the floor";
}

TEST_F(ValetPlacesTest, PlaceNearWithoutFreeCellWithinSevenRings) {
  floor({
      "#################",
      "#1#1111111111111#",
      "#################",
  });
  auto valet = world.add(0x100, vu::friend_valet, 10, 1, 4);
  system->units[valet->id] = valet;
  // Around (1, 1) only the cells (3, 1) .. (8, 1) of rings 2..7 are open;
  // units stand on all of them.
  for (std::int32_t x = 3; x <= 8; ++x) {
    // With ring 1 all wall, these six units close off the last cells within reach.
    auto u = world.add(0x100, 0, x, 1, 4);
    system->units[u->id] = u;
  }
  EXPECT_FALSE(vl::place_near(*system, *valet, {1, 1}, {1, 1}, 2));
  // Cell (9,1) is free but lies in ring 8, one beyond the limit, so the search gives up rather
  // than reach for it.
  EXPECT_EQ(valet->area()->x0, 10) << "nothing moved";
  EXPECT_EQ(valet->dir, 4);
}

TEST_F(ValetPlacesTest, LineFollowsTheFacingAndAHugKeepsItsPlace) {
  floor(kOpen);
  auto p = player(4, 5, 0);
  auto first = valet(0, 0, 1, 1);
  auto second = valet(1, 1, 7, 1, 6);
  auto hugging = valet(2, 2, 6, 6, 1);
  hugging->hug = std::make_shared<vu::hug_t>();
  vl::valet_place_map_t out;
  // A stale entry under an id that no unit has; the exact comparison below fails if it survives.
  out[12345] = {};  // emptied first
  ASSERT_TRUE(vl::reposition_valets(*p, out, row(kWholeFloor, 1)));
  // Straight above the player (score 0), then above that; the hugging
  // valet keeps its cell and dir.
  EXPECT_EQ(out, (vl::valet_place_map_t{{first->id, {0, 4, 4}}, {second->id, {0, 4, 3}}, {hugging->id, {1, 6, 6}}}));
  // The call only reports places and moves nobody for good; applying the map is left to the
  // caller.
  EXPECT_EQ(where(first), std::make_tuple(4, 1, 1)) << "every unit ends where it began";
  EXPECT_EQ(where(second), std::make_tuple(6, 7, 1));
  EXPECT_EQ(where(hugging), std::make_tuple(1, 6, 6));
  // x1 lies one past the last column, so a unit at x = 1 has x1 = 2. Checking it shows that the
  // whole area was put back, not just its corner.
  EXPECT_EQ(first->area()->x1, 2);
}

TEST_F(ValetPlacesTest, FirstGatheringSavesThePositionsOnce) {
  floor(kOpen);
  auto p = player(4, 5, 0);
  auto first = valet(0, 0, 1, 1, 4);
  auto second = valet(1, 1, 7, 2, 6);
  vl::valet_place_map_t out;
  ASSERT_TRUE(vl::reposition_valets(*p, out, row(kWholeFloor, 0)));
  // Cell numbers x + 9 y.
  const vl::valet_positions_t expected{{0x111, {10u, 4}}, {0x112, {25u, 6}}};
  EXPECT_EQ(vl::valet_positions().size(), 2u);
  for (const auto& [race, entry] : expected) {
    ASSERT_EQ(vl::valet_positions().count(race), 1u);
    EXPECT_EQ(vl::valet_positions().at(race).first, entry.first);
    EXPECT_EQ(vl::valet_positions().at(race).second, entry.second);
  }
  // Cell (3,3) is number 30. If the second gathering saved again, 30 would replace the 10 expected
  // below.
  first->place(3, 3);
  ASSERT_TRUE(vl::reposition_valets(*p, out, row(kWholeFloor, 0)));
  EXPECT_EQ(vl::valet_positions().at(0x111).first, 10u) << "later gatherings leave it";
}

TEST_F(ValetPlacesTest, ReturnToTheSavedPositions) {
  floor(kOpen);
  auto p = player(4, 5, 0);
  auto free_cell = valet(0, 0, 0, 0);
  auto taken_cell = valet(1, 1, 8, 0);
  auto unsaved = valet(2, 2, 8, 6);
  // Occupies (5,5), the saved cell of the second valet, to force the search for a place around it.
  auto enemy = world.add(0x100, 0, 5, 5);
  system->units[enemy->id] = enemy;
  // Cell 20 is (2,2) and cell 50 is (5,5). The third race gets no entry on purpose, so that the
  // fallback around the player is used.
  saved()[0x111] = {2u + 2u * 9u, 3};
  saved()[0x112] = {5u + 5u * 9u, 5};
  vl::valet_place_map_t out;
  ASSERT_TRUE(vl::reposition_valets(*p, out, row(kBackToSaved, 0)));
  // The saved cell; the first spiral cell around a taken one, by its saved
  // dir 5 (index 1: the diagonal table's (-1, 1), not turned); with no
  // entry the spiral around the player by its dir 0 (index 1: (0, 1)
  // turned twice, the cell straight ahead).
  EXPECT_EQ(out, (vl::valet_place_map_t{
                     {free_cell->id, {3, 2, 2}}, {taken_cell->id, {5, 4, 6}}, {unsaved->id, {0, 4, 4}}}));
  EXPECT_EQ(vl::valet_positions().size(), 2u) << "a return writes nothing";
  // Still at its starting cell with the default direction 4, although the map gives it direction 5
  // and cell (4,6).
  EXPECT_EQ(where(taken_cell), std::make_tuple(4, 8, 0));
}

TEST_F(ValetPlacesTest, ThreeValetsTwoCellsOnlyTheLowestRanksGetResults) {
  floor({
      "#####",
      "#11##",
      "#####",
  });
  auto p = player(0, 0, 2);
  // Created in the order of ranks 2, 0, 1, so neither creation order nor race index can pass for
  // the rank order.
  auto last = valet(0, 2, 4, 2);
  auto first = valet(1, 0, 3, 2);
  auto middle = valet(2, 1, 2, 2);
  vl::valet_place_map_t out;
  // Success means that some valets got places, not all of them: with two open cells the valet of
  // rank 2 is simply absent from the map.
  ASSERT_TRUE(vl::reposition_valets(*p, out, row(kWholeFloor, 0)));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.count(last->id), 0u);
  ASSERT_EQ(out.count(first->id), 1u);
  ASSERT_EQ(out.count(middle->id), 1u);
  // Compared as a set because the point is that both cells are used, not which valet gets which.
  const std::set<std::pair<int, int>> cells{{out[first->id].x, out[first->id].y}, {out[middle->id].x, out[middle->id].y}};
  EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{1, 1}, {2, 1}}));
  EXPECT_EQ(out[first->id].dir, 2);
}

TEST_F(ValetPlacesTest, GatheringWithoutCandidatesChangesNothing) {
  floor({
      "###",
      "###",
  });
  auto p = player(1, 1, 0);
  auto v = valet(0, 0, 0, 0);
  vl::valet_place_map_t out;
  EXPECT_FALSE(vl::reposition_valets(*p, out, row(kWholeFloor, 1)));
  EXPECT_TRUE(out.empty());
  // A failed gathering must not store positions; as an existing save is left alone later, it would
  // block the first real one.
  EXPECT_TRUE(vl::valet_positions().empty());
  EXPECT_EQ(where(v), std::make_tuple(4, 0, 0));
}

// A unit whose area read throws while the watched valet is lifted.
class lifted_tripwire_t : public testsupport::unit_double_t {
 public:
  using unit_double_t::unit_double_t;
  const vu::area_t* area() const override {
    // An x0 of INT_MIN marks a valet taken off the floor while places are worked out. Throwing at
    // that moment hits the stage where a missing cleanup would leave it there.
    if (watched && watched->area()->x0 == INT_MIN) throw std::runtime_error("tripwire");
    return unit_double_t::area();
  }
  // While this is null the unit behaves like an ordinary one.
  std::shared_ptr<vu::unit_t> watched;
};

TEST_F(ValetPlacesTest, AFaultMidwayPutsEveryValetBack) {
  floor(kOpen);
  auto p = player(4, 5, 0);
  auto a = valet(0, 0, 1, 1, 3);
  auto b = valet(1, 1, 7, 2, 5);
  vu::object_init_t init;
  init.system = system.get();
  init.id = varune::gameid::unit_id_of_serial(900);
  init.row = world.rows.find(0x100);
  init.x = 8;
  init.z = 6;
  auto wire = std::make_shared<lifted_tripwire_t>(init);
  wire->watched = b;
  // Being in the unit list is what gets its area read during the cell checks, and so sets off the
  // exception.
  system->units[wire->id] = wire;
  vl::valet_place_map_t out;
  // No positions are saved here, so both valets take the fallback around the player, and the
  // search has to look at the other units.
  EXPECT_THROW(vl::reposition_valets(*p, out, row(kBackToSaved, 0)), std::runtime_error);
  wire->watched.reset();
  // Both valets must be back with their own direction and cell, not only the one being watched.
  EXPECT_EQ(where(a), std::make_tuple(3, 1, 1));
  EXPECT_EQ(where(b), std::make_tuple(5, 7, 2));
  EXPECT_EQ(b->area()->x1, 8);
}

}  // namespace VARUNE_TEST_NS
