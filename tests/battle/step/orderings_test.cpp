/*
 * Runs battle_sort with several comparators and checks the results against lists worked out by
 * hand. The first comparator answers at random, so no order can be expected from it: the test asks
 * only for the same elements and for equal output from a second build of the sort. The later tests
 * use consistent comparators and depend on ties staying in input order.
 */
#include "battle/step/orderings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <vector>

#include "tests/battle/step/sort_variant.h"
#include "vlib/rng.h"

namespace VARUNE_TEST_NS {

namespace vs = varune::battle::step;
using varune::stratum::int_point_t;
using points_t = std::vector<int_point_t>;

// This file's own comparator type: its sort is instantiated at this file's
// optimisation level.
struct random_answer_t {
  // A pointer, so copies of the comparator made during a sort draw from the one engine that also
  // fills the lists; a copy with its own engine would repeat answers.
  varune::xorshift64_t* engine;
  bool operator()(std::int32_t, std::int32_t) const { return (engine->next() & 1u) != 0; }
};

TEST(BattleOrderings, AnyComparatorStaysInRangeAndGivesTheSameListInEveryBuild) {
  constexpr std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  constexpr int lists = 10000;
  varune::xorshift64_t engine{seed};
  std::vector<std::int32_t> here;
  for (int l = 0; l < lists; ++l) {
    std::vector<std::int32_t> list(engine.next() % 81u);
    for (auto& v : list) v = static_cast<std::int32_t>(engine.next() % 100u);
    std::vector<std::int32_t> values = list;
    vs::battle_sort(list.begin(), list.end(), random_answer_t{&engine});
    // Still a permutation of the input.
    std::sort(values.begin(), values.end());
    std::vector<std::int32_t> check = list;
    std::sort(check.begin(), check.end());
    ASSERT_EQ(check, values) << l;
    here.insert(here.end(), list.begin(), list.end());
  }
  // The number of comparisons decides where the engine stands when the next list is filled, so one
  // extra or missing comparison also changes what follows. Both sides must draw in the same order:
  // size, values, then the sort.
  EXPECT_EQ(here, testsupport::sort_with_random_answers_o2(seed, lists));
}

TEST(BattleOrderings, SortsAndKeepsInputOrderOnTies) {
  std::vector<std::pair<int, int>> v;
  // 37 mod 7 is 2, so the keys run 0, 2, 4, 6, 1, 3, 5 and repeat. The second member is the input
  // position, which makes the order among equal keys visible.
  for (int i = 0; i < 100; ++i) v.push_back({(i * 37) % 7, i});
  vs::battle_sort(v, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < v.size(); ++i) {
    ASSERT_LE(v[i - 1].first, v[i].first);
    if (v[i - 1].first == v[i].first) {
      ASSERT_LT(v[i - 1].second, v[i].second);
    }
  }
  // Move-only elements.
  std::vector<std::unique_ptr<int>> owned;
  for (int i : {5, 3, 9, 1}) owned.push_back(std::make_unique<int>(i));
  vs::battle_sort(owned, [](const auto& a, const auto& b) { return *a < *b; });
  EXPECT_EQ(*owned[0], 1);
  EXPECT_EQ(*owned[3], 9);
}

// Direction 0 sorts by the first coordinate ascending, 2 by the second ascending, 4 by the first
// descending, 6 by the second descending. An odd direction sorts as the even one before it and
// breaks ties as the one after it: 3 is 2 then 4, and 7 is 6 then 0.
TEST(BattleOrderings, ValetCellOrdersByFacing) {
  const points_t cells = {{1, 2}, {2, 1}, {1, 1}, {2, 2}, {0, 3}};
  struct case_t {
    std::int32_t direction;
    points_t want;
  };
  // Directions 0, 2, 4 and 6 compare one axis: ties keep the input order.
  const std::vector<case_t> cases = {
      {0, {{0, 3}, {1, 2}, {1, 1}, {2, 1}, {2, 2}}},
      {1, {{0, 3}, {1, 1}, {1, 2}, {2, 1}, {2, 2}}},
      {2, {{2, 1}, {1, 1}, {1, 2}, {2, 2}, {0, 3}}},
      {3, {{2, 1}, {1, 1}, {2, 2}, {1, 2}, {0, 3}}},
      {4, {{2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 3}}},
      {5, {{2, 2}, {2, 1}, {1, 2}, {1, 1}, {0, 3}}},
      {6, {{0, 3}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}},
      {7, {{0, 3}, {1, 2}, {2, 2}, {1, 1}, {2, 1}}},
  };
  for (const case_t& c : cases) {
    points_t got = cells;
    vs::battle_sort(got, vs::valet_cell_less_t{c.direction});
    EXPECT_EQ(got, c.want) << "direction " << c.direction;
  }
}

TEST(BattleOrderings, DistanceGridAndMappedKeyRows) {
  points_t cells = {{4, 4}, {1, 0}, {0, 1}, {2, 2}};
  vs::battle_sort(cells, vs::cell_distance_less_t{{0.5f, 0.5f}});
  EXPECT_EQ(cells.back(), (int_point_t{4, 4}));
  EXPECT_EQ(cells[2], (int_point_t{2, 2}));

  points_t grid = {{3, 1}, {0, 2}, {1, 1}, {5, 0}};
  vs::battle_sort(grid, vs::grid_point_less_t{});
  EXPECT_EQ(grid, (points_t{{5, 0}, {1, 1}, {3, 1}, {0, 2}}));

  // Keys 7 and 9 are missing: after every mapped one, in input order; a
  // key mapped to INT_MAX ties with them.
  const std::map<int, std::int32_t> ids = {{1, 5}, {2, 1}, {3, INT_MAX}};
  std::vector<int> keys = {7, 1, 3, 9, 2};
  vs::battle_sort(keys, vs::mapped_key_less_t<int>{&ids});
  EXPECT_EQ(keys, (std::vector<int>{2, 1, 7, 3, 9}));

  std::vector<std::array<int, 3>> summons = {{2, 1, 0}, {1, 1, 5}, {0, 2, 0}, {1, 1, 4}};
  vs::battle_sort(summons, vs::summon_record_less_t{});
  // The middle number decides first, then the first, then the last: {2, 1, 0} follows {1, 1, 5}
  // although its last number is smaller.
  EXPECT_EQ(summons, (std::vector<std::array<int, 3>>{{1, 1, 4}, {1, 1, 5}, {2, 1, 0}, {0, 2, 0}}));

  std::vector<std::pair<double, std::uint8_t>> choices = {{0.5, 1}, {0.9, 0}, {0.5, 3}};
  vs::battle_sort(choices, vs::weighted_choice_greater_t{});
  // Equal weights put the larger second value first, so {0.5, 3} passes {0.5, 1} against the input
  // order; this is a comparison, not a tie.
  EXPECT_EQ(choices, (std::vector<std::pair<double, std::uint8_t>>{{0.9, 0}, {0.5, 3}, {0.5, 1}}));
}

}  // namespace VARUNE_TEST_NS
