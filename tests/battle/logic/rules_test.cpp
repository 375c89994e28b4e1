// Shared predicates, the bounded random integer, the small records and the
// in-the-way treatment scopes.
#include <cstring>
#include <stdexcept>

#include "data/info_tables.h"
#include "data/param_store.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/rng_oracle.h"
#include "vlib/global_xorshift.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace M = vl::IS_MEDDLING_UNIT;

TEST(TreatmentScopes, NestingDroppingAndGuards) {
  ASSERT_EQ(vl::current_treatment().first, M::EXCLUDE);
  EXPECT_TRUE(vl::current_treatment().second.empty());
  {
    const vl::treatment_scope_t a = vl::include_meddling_units();
    const vl::treatment_scope_t b = vl::include_meddling_units();
    EXPECT_EQ(a, b);  // the same scope while the first holder keeps it
    EXPECT_EQ(vl::current_treatment().first, M::INCLUDE);
    {
      const vl::treatment_scope_t cells = vl::meddling_units_on_cells({4, 9});
      EXPECT_EQ(vl::current_treatment().first, M::ON_CELLS);
      EXPECT_EQ(vl::current_treatment().second, (std::deque<varune::stratum::grid_no>{4, 9}));
      // INCLUDE under an ON_CELLS scope opens a new one.
      const vl::treatment_scope_t inner = vl::include_meddling_units();
      EXPECT_NE(inner, a);
      EXPECT_EQ(vl::current_treatment().first, M::INCLUDE);
    }
    EXPECT_EQ(vl::current_treatment().first, M::INCLUDE);
    EXPECT_EQ(&vl::current_treatment(), a.get());
  }
  EXPECT_EQ(vl::current_treatment().first, M::EXCLUDE);
  EXPECT_EQ(vl::treatment_stack_size(), 0u);

  // A dropped middle scope does not disturb the innermost.
  vl::treatment_scope_t outer = vl::include_meddling_units();
  vl::treatment_scope_t middle = vl::meddling_units_on_cells({1});
  vl::treatment_scope_t innermost = vl::meddling_units_on_cells({2});
  middle.reset();
  EXPECT_EQ(vl::current_treatment().second, (std::deque<varune::stratum::grid_no>{2}));
  innermost.reset();
  EXPECT_EQ(vl::current_treatment().first, M::INCLUDE);
  outer.reset();
  // An exception leaves no scope open.
  try {
    const vl::treatment_scope_t guard = vl::meddling_units_on_cells({});
    throw std::runtime_error("out");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(vl::current_treatment().first, M::EXCLUDE);
  EXPECT_EQ(vl::treatment_stack_size(), 0u);
}

TEST(UniformIntBetween, EqualBoundsOrderAndTheUnbiasedDraw) {
  varune::global_xorshift_seed(1, 2, 3, 4);
  EXPECT_EQ(vl::uniform_int_between(5, 5), 5u);
  const varune::xorshift128_t untouched = varune::global_xorshift_state();
  EXPECT_EQ(untouched.x, 1u);
  EXPECT_EQ(untouched.w, 4u);

  // The oracle: draws of the reference xorshift128; a draw is taken when it
  // lies below the last whole multiple of the range (hand-computed limits).
  const auto expected = [](testsupport::oracle::xorshift128_t& g, std::uint32_t lo, std::uint64_t range) {
    const std::uint64_t limit = 4294967296ull - 4294967296ull % range;
    for (;;) {
      const std::uint32_t r = g.next();
      if (r < limit) return static_cast<std::uint32_t>(lo + r % range);
    }
  };
  testsupport::oracle::xorshift128_t g{1, 2, 3, 4};
  std::vector<std::uint32_t> forward, backward;
  for (int i = 0; i < 50; ++i) {
    forward.push_back(expected(g, 3, 7));
  }
  varune::global_xorshift_seed(1, 2, 3, 4);
  for (int i = 0; i < 50; ++i) backward.push_back(vl::uniform_int_between(9, 3));
  EXPECT_EQ(backward, forward);
  varune::global_xorshift_seed(1, 2, 3, 4);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(vl::uniform_int_between(3, 9), forward[static_cast<std::size_t>(i)]);
  // The whole range takes the draw itself.
  varune::global_xorshift_seed(1, 2, 3, 4);
  testsupport::oracle::xorshift128_t h{1, 2, 3, 4};
  EXPECT_EQ(vl::uniform_int_between(0, 0xFFFFFFFFu), h.next());
  // A range of 3 * 2^30 rejects draws at or above 3 * 2^30 (a quarter of
  // them): the value stays in range whatever the seed.
  varune::global_xorshift_seed(5, 6, 7, 8);
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t v = vl::uniform_int_between(10, 10 + 3u * (1u << 30) - 1);
    EXPECT_GE(v, 10u);
    EXPECT_LE(v, 10 + 3u * (1u << 30) - 1);
  }
}

// A skill row with the given targeting byte, flag byte 80 and source kind.
varune::info::skillinf_t skill_row(std::uint8_t targeting, std::uint8_t b80 = 0, std::int32_t kind = 0) {
  varune::info::skillinf_t row{};
  row.bytes[84] = targeting;
  row.bytes[80] = b80;
  std::memcpy(row.bytes + 16, &kind, 4);
  return row;
}

TEST_F(RuleTest, UnitAndRowQuestions) {
  auto u = put(0x01, 2, 3);
  u->life_value = 1.0;
  EXPECT_TRUE(vl::is_alive(*u));
  u->life_value = 0.999;
  EXPECT_FALSE(vl::is_alive(*u));
  // Half-open areas: a shared edge is no overlap.
  EXPECT_TRUE(vl::area_overlaps(*u, {2, 3, 3, 4}));
  EXPECT_FALSE(vl::area_overlaps(*u, {3, 3, 4, 4}));
  EXPECT_FALSE(vl::area_overlaps(*u, {0, 0, 2, 3}));
  EXPECT_TRUE(vl::area_overlaps(*u, {0, 0, 3, 4}));
  EXPECT_FALSE(vl::is_meddling_unit(*u));
  u->away_value = true;
  EXPECT_TRUE(vl::is_meddling_unit(*u));
  u->away_value = false;
  u->form_flag = 1;
  EXPECT_TRUE(vl::is_meddling_unit(*u));
  EXPECT_EQ(vl::current_row_id(*u), 0x100);

  EXPECT_EQ(vl::effect_id_family(skill_row(0, 0, 0x220000F8)), 0x220000F8);
  EXPECT_EQ(vl::effect_id_family(skill_row(0, 0, 0x220000F6)), 0x220000F0);
  EXPECT_EQ(vl::effect_id_family(skill_row(0, 0, 0x220000F7)), 0x220000F0);
  EXPECT_EQ(vl::effect_id_family(skill_row(0, 0, 0x220000FD)), 0x220000F0);
  EXPECT_EQ(vl::effect_id_family(skill_row(0, 0, 0)), 0);
  EXPECT_EQ(vl::reach_mode(skill_row(0x10)), 1);
  EXPECT_EQ(vl::reach_mode(skill_row(0x20)), 2);
  EXPECT_EQ(vl::reach_mode(skill_row(0x30 | 0xC0)), 3);
  EXPECT_TRUE(vl::is_basic_attack_row(skill_row(0x80)));
  EXPECT_TRUE(vl::is_basic_attack_row(skill_row(0, 0x40)));
  EXPECT_FALSE(vl::is_basic_attack_row(skill_row(0x7F, 0xBF)));

  std::uint8_t flags = 0xF8;
  vl::set_decision_flags(flags, true, false);
  EXPECT_EQ(flags, 0xFBu);
  vl::set_decision_flags(flags, false, true);
  EXPECT_EQ(flags, 0xFDu);
  const vl::unit_position_memo_t memo = vl::make_unit_position_memo(u);
  EXPECT_EQ(memo.unit.lock(), u);
  EXPECT_EQ(memo.x0, 2);
  EXPECT_EQ(memo.y0, 3);
  EXPECT_EQ(memo.dir, 4);
  EXPECT_EQ(vl::make_unit_position_memo(nullptr).x0, 0);
  const varune::battle::act::hp_change_t hp = vl::make_hp_values_tagged(1, 2, 3, 4, 7);
  EXPECT_EQ(hp.hp.delta, 4.0);
  EXPECT_FALSE(hp.hp.forced);
  EXPECT_EQ(hp.gauge_kind, 7);

  // Cells of meddling units (every unit with include_all).
  floor({"#####", "#111#", "#111#", "#####"});
  std::set<varune::stratum::grid_no> cells;
  vl::collect_meddling_cells{false, &cells}(*u);
  EXPECT_EQ(cells, (std::set<varune::stratum::grid_no>{2 + 3 * 5}));
  cells.clear();
  auto big = put(0x100, 1, 1, 4, 0x101);
  vl::collect_meddling_cells{false, &cells}(*big);
  EXPECT_TRUE(cells.empty());
  vl::collect_meddling_cells{true, &cells}(*big);
  EXPECT_EQ(cells, (std::set<varune::stratum::grid_no>{6, 7, 11, 12}));
}

TEST_F(RuleTest, WeightedRowsWithoutAnId) {
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x10", "i32:0x11", "i32:0x12"}));
  const std::vector<std::uint8_t> params =
      pack(R"({"22": {deliverable: [{4: [0x10, 0x99, 0x12], 1: 0x11, 2: 0x10}, {9: 0x12}]}, "23": {}})");
  write_data("btParam.dat", std::string(params.begin(), params.end()));
  varune::data::set_param_store(nullptr);
  using entries_t = std::vector<std::pair<double, std::int32_t>>;
  const auto listed = [](const vl::weighted_rows_t& rows) {
    entries_t out;
    for (const auto& [weight, row] : rows) out.emplace_back(weight, row->id());
    return out;
  };
  // Element 0, weights not split, 0x99 has no row; the key's bit 0x00800000
  // is cleared first.
  const entries_t all = listed(vl::weighted_rows_without(22, 0));
  EXPECT_EQ(all, (entries_t{{4, 0x10}, {4, 0x12}, {1, 0x11}, {2, 0x10}}));
  EXPECT_EQ(listed(vl::weighted_rows_without(22 | 0x00800000, 0)), all);
  // Every entry of the excluded row goes, the others keep their order.
  entries_t without = all;
  std::erase_if(without, [](const auto& e) { return e.second == 0x10; });
  EXPECT_EQ(without, (entries_t{{4, 0x12}, {1, 0x11}}));
  EXPECT_EQ(listed(vl::weighted_rows_without(22, 0x10)), without);
  EXPECT_EQ(listed(vl::weighted_rows_without(22, 0x55)), all) << "an id not listed removes nothing";
  EXPECT_TRUE(vl::weighted_rows_without(23, 0).empty()) << "no deliverable list";
  EXPECT_TRUE(vl::weighted_rows_without(-1, 0).empty()) << "no parameters";
  varune::data::set_param_store(nullptr);
}

}  // namespace VARUNE_TEST_NS
