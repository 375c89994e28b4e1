#include "battle/step/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "battle/step/steps.h"
#include "tests/support/battle_world.h"

namespace VARUNE_TEST_NS {

namespace vs = varune::battle::step;
namespace vl = varune::battle::logic;
using varune::stratum::cell_rect_t;
using varune::stratum::int_point_t;

cell_rect_t cell(std::int32_t x, std::int32_t y) { return {x, y, x + 1, y + 1}; }

TEST(BattleGeometry, DistancesAreMeasuredCornerToCorner) {
  struct case_t {
    const char* name;
    cell_rect_t a;
    cell_rect_t b;
    std::int32_t distance;
    std::int32_t manhattan;
    bool touches;
  };
  const std::vector<case_t> cases = {
      {"a row of five and the cell below its middle", {0, 0, 5, 1}, cell(2, 1), 2, 3, true},
      {"the same, the other way round", cell(2, 1), {0, 0, 5, 1}, 2, 3, true},
      {"diagonal single cells", cell(3, 3), cell(4, 4), 1, 2, true},
      {"single cells two apart", cell(3, 3), cell(5, 3), 2, 2, false},
      {"the same cell", cell(3, 3), cell(3, 3), 0, 0, true},
      {"the centre of a 3x3 area", {0, 0, 3, 3}, cell(1, 1), 1, 2, true},
      {"two areas side by side", {0, 0, 2, 2}, {2, 0, 4, 2}, 1, 1, true},
      {"two areas one cell apart", {0, 0, 2, 2}, {3, 0, 5, 2}, 2, 2, false},
      {"two areas diagonal neighbours", {0, 0, 2, 2}, {2, 2, 4, 4}, 1, 2, true},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(vs::rect_distance(c.a, c.b), c.distance) << c.name;
    EXPECT_EQ(vs::rect_manhattan_distance(c.a, c.b), c.manhattan) << c.name;
    EXPECT_EQ(vs::rect_touches(c.a, c.b), c.touches) << c.name;
  }
  EXPECT_EQ(vs::cell_rect_distance({0, 0, 5, 1}, {2, 1}), 2);
  EXPECT_EQ(vs::cell_rect_distance({0, 0, 3, 3}, {1, 1}), 1);
  EXPECT_EQ(vs::cell_rect_distance(cell(4, 4), {1, 2}), 3);
  EXPECT_EQ(vs::cell_distance({0, 0}, {-3, 2}), 3);
  // Unset coordinates do not overflow.
  EXPECT_EQ(vs::cell_distance({INT_MIN, 0}, {INT_MAX, 0}), INT_MAX);
}

TEST(BattleGeometry, SpiralRingsAndDirections) {
  // Direction 0 looks up (towards smaller y).
  EXPECT_EQ(vl::spiral_offset(0, 0), (int_point_t{0, 0}));
  EXPECT_EQ(vl::spiral_offset(1, 0), (int_point_t{0, -1}));   // ahead
  EXPECT_EQ(vl::spiral_offset(2, 0), (int_point_t{1, 0}));    // right
  EXPECT_EQ(vl::spiral_offset(3, 0), (int_point_t{-1, 0}));   // left
  EXPECT_EQ(vl::spiral_offset(4, 0), (int_point_t{0, 1}));    // behind
  EXPECT_EQ(vl::spiral_offset(5, 0), (int_point_t{1, -1}));   // ahead-right
  EXPECT_EQ(vl::spiral_offset(1, 1), (int_point_t{1, -1}));   // ahead of up-right
  EXPECT_EQ(vl::spiral_offset(3, 1), (int_point_t{-1, 1}));   // behind, for an odd direction
  EXPECT_EQ(vl::spiral_offset(9, 0), (int_point_t{0, -2}));
  EXPECT_EQ(vl::spiral_offset(10, 0), (int_point_t{1, -2}));
  EXPECT_EQ(vl::spiral_offset(24, 0), (int_point_t{-1, -2}));
  EXPECT_EQ(vl::spiral_offset(25, 0), (int_point_t{0, -3}));
  EXPECT_EQ(vl::spiral_offset(9, 2), (int_point_t{2, 0}));
  EXPECT_EQ(vl::spiral_offset(9, 8), vl::spiral_offset(9, 0));
  EXPECT_EQ(vl::spiral_offset(0, 9), varune::stratum::unset_point);
  EXPECT_EQ(vl::spiral_offset(5, 9), varune::stratum::unset_point);
  // The largest indexes stay on their ring (no overflow).
  const int_point_t far = vl::spiral_offset(INT_MAX, 0);
  EXPECT_EQ(std::max(std::abs(far.x), std::abs(far.y)), 23170);
  // Every direction: index 0, then ring 1 = 1..8, ring k = the 8k cells at
  // distance k, each once.
  for (std::int32_t d = 0; d <= 8; ++d) {
    std::set<std::pair<int, int>> seen;
    for (std::int32_t i = 0; i <= 199; ++i) {
      const int_point_t p = vl::spiral_offset(i, d);
      ASSERT_NE(p.x, INT_MIN) << d << " " << i;
      const int ring = std::max(std::abs(p.x), std::abs(p.y));
      const int want = i == 0 ? 0 : i <= 8 ? 1 : i <= 24 ? 2 : i <= 48 ? 3 : i <= 80 ? 4 : i <= 120 ? 5 : i <= 168 ? 6 : 7;
      EXPECT_EQ(ring, want) << d << " " << i;
      EXPECT_TRUE(seen.insert({p.x, p.y}).second) << d << " " << i;
    }
  }
}

// A search over a set of free cells, counting the cells asked.
struct free_cells_t {
  std::set<std::pair<int, int>> free;
  mutable std::vector<int_point_t> asked = {};
  vs::cell_search_t search() const {
    vs::cell_search_t s;
    s.accepts = [this](const vs::cell_search_t&, int_point_t p) {
      asked.push_back(p);
      return free.count({p.x, p.y}) != 0;
    };
    return s;
  }
};

TEST(BattleGeometry, NearestFreeCellPrefersTheReferenceThenTheSpiral) {
  const int_point_t centre{5, 5};
  // (5, 4) index 1 and (6, 5) index 2 are both at squared distance 1 from
  // (6, 4): the lower index wins.
  free_cells_t two{{{5, 4}, {6, 5}, {6, 4}}};
  two.free.erase({6, 4});
  auto found = vs::nearest_free_cell(centre, 0, two.search(), 0, int_point_t{6, 4});
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.cell, (int_point_t{5, 4}));
  // A nearer one wins over a lower index.
  free_cells_t near{{{5, 4}, {6, 4}}};
  found = vs::nearest_free_cell(centre, 0, near.search(), 0, int_point_t{7, 3});
  EXPECT_EQ(found.cell, (int_point_t{6, 4}));
  // start = 1 never offers the centre.
  free_cells_t centre_free{{{5, 5}, {4, 5}}};
  found = vs::nearest_free_cell(centre, 0, centre_free.search(), 1, int_point_t{5, 5});
  EXPECT_EQ(found.cell, (int_point_t{4, 5}));
  for (const int_point_t& p : centre_free.asked) EXPECT_NE(p, centre);
  // start >= 9 ignores the reference: the first passing ring cell.
  free_cells_t ring{{{5, 3}, {4, 4}, {7, 5}}};
  found = vs::nearest_free_cell(centre, 0, ring.search(), 9, int_point_t{4, 4});
  EXPECT_EQ(found.cell, (int_point_t{5, 3}));
  EXPECT_EQ(ring.asked.front(), (int_point_t{5, 3}));
  // Nothing passes: the centre, not found, after 200 candidates.
  free_cells_t none;
  found = vs::nearest_free_cell(centre, 0, none.search(), 0, std::nullopt);
  EXPECT_FALSE(found.found);
  EXPECT_EQ(found.cell, centre);
  EXPECT_EQ(none.asked.size(), 200u);
  // find_free_cell_around tries the centre first.
  found = vs::find_free_cell_around(centre, 0, centre_free.search());
  EXPECT_EQ(found.cell, centre);
  // Direction 9: nothing is formed (a negative centre would overflow).
  free_cells_t all{{{INT_MIN, INT_MIN}}};
  found = vs::nearest_free_cell({-5, -5}, 9, all.search(), 0, int_point_t{0, 0});
  EXPECT_FALSE(found.found);
  EXPECT_TRUE(all.asked.empty());
}

TEST(BattleGeometry, UnitFiltersAndFacing) {
  testsupport::battle_world_t world;
  auto a = world.add(0x100, 0, 1, 1);
  auto b = world.add(0x101, 0, 4, 4);  // 2x2: (4, 4)..(6, 6)
  auto player = world.add(0x100, varune::battle::unit::friend_player, 2, 2, 2);
  vs::unit_list_t units = {a, nullptr, b, player};
  auto end = vs::keep_units_in_rect(units, {3, 3, 5, 5});
  ASSERT_EQ(end - units.begin(), 1);
  EXPECT_EQ(units[0], b);
  EXPECT_FALSE(units[1]);

  vs::unit_list_t flagged = {a, player, nullptr, b};
  end = vs::drop_flagged_units(flagged);
  flagged.erase(end, flagged.end());
  EXPECT_EQ(flagged, (vs::unit_list_t{a, nullptr, b}));

  vs::unit_list_t by_distance = {b, a, player};
  vs::order_units_by_distance(by_distance, {0.0f, 0.0f});
  EXPECT_EQ(by_distance, (vs::unit_list_t{a, player, b}));

  // The player faces east (2): from (2, 2) the cells to its right match; the
  // reference cell itself and unset cells never do.
  std::vector<int_point_t> cells = {{2, 2}, {3, 2}, {INT_MIN, 2}, {2, 3}, {5, 2}, {3, 3}};
  auto split = vs::partition_cells_facing(cells, {2.0f, 2.0f}, *player);
  std::set<std::pair<int, int>> chosen;
  for (auto it = cells.begin(); it != split; ++it) chosen.insert({it->x, it->y});
  EXPECT_EQ(chosen, (std::set<std::pair<int, int>>{{3, 2}, {5, 2}}));
  EXPECT_EQ(vs::direction_index_of(0.0f, -1.0f), 0);
  EXPECT_EQ(vs::direction_index_of(1.0f, 1.0f), 3);
  EXPECT_EQ(vs::direction_index_of(-1.0f, -1.0f), 7);
  EXPECT_EQ(vs::direction_index_of(0.0f, 0.0f), -1);
}

}  // namespace VARUNE_TEST_NS
