/*
 * Checks how parameters are looked up by id and name, how defaults step in, and how weighted
 * candidates are drawn from a parameter table. A test first takes the table of an id and then
 * passes it to the readers, which get the default as an argument. The store keeps what it read
 * first, so a changed data file counts only after reset_game_state.
 */
#include "data/param_store.h"

#include <gtest/gtest.h>

#include "data/game_reset.h"
#include "tests/data/rules_fixture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

class ParamStore : public testsupport::RulesFixture {
 protected:
  static std::vector<std::pair<double, std::int32_t>> listed(const weighted_list_t& list) {
    std::vector<std::pair<double, std::int32_t>> out;
    for (const weighted_candidate_t& c : list.candidates) out.emplace_back(c.weight, c.id);
    return out;
  }
  // Stands in for the function that picks an element and gives the same index on each call, so the
  // chosen value can be checked.
  static std::function<std::uint32_t()> index(std::uint32_t i) {
    return [i] { return i; };
  }
};

TEST_F(ParamStore, KeysReadersAndDefaults) {
  use_rules({"btParam", "btUnit"});
  const param_table_t twelve = param_table_for(12);
  EXPECT_EQ(param_real(twelve, "speed", -1), 3.0) << "the first numeric element; the first of two 12s wins";
  EXPECT_EQ(param_real(twelve, "name", -1), -1.0) << "a text reads the default";
  EXPECT_EQ(param_real(twelve, "plain", -1), 4.5);
  EXPECT_EQ(param_real(twelve, "missing", -1), -1.0);
  EXPECT_EQ(param_real_at(twelve, "steps", -1, index(1)), 2.0);
  // Index 1 gives the second element, and 9 is past the end and gives the last one.
  EXPECT_EQ(param_real_at(twelve, "steps", -1, index(9)), 3.0);
  EXPECT_EQ(param_real_at(twelve, "speed", -1, index(0)), 3.0) << "from index 0, the first numeric one";
  EXPECT_EQ(param_real_at(twelve, "plain", -1, index(5)), 4.5);
  // An empty function is not caught by the reader: the call itself throws as soon as an index is
  // needed.
  EXPECT_THROW(param_real_at(twelve, "steps", -1, std::function<std::uint32_t()>{}), std::bad_function_call);

  // "abc", "0" and a value that is no table are ignored.
  EXPECT_TRUE(param_table_for(0)->members.empty());
  // An id without a table still gets an empty one, so a caller can read through it and receives
  // its defaults.
  EXPECT_TRUE(param_table_for(7)->members.empty());
  EXPECT_EQ(param_real(param_table_for(0), "speed", -1), -1.0);
}

TEST_F(ParamStore, Deliverables) {
  use_rules({"btParam", "btUnit"});
  const param_table_t twelve = param_table_for(12);
  using list_t = std::vector<std::pair<double, std::int32_t>>;
  const weighted_list_t first = deliverable_candidates(twelve, 0, false);
  EXPECT_EQ(listed(first), (list_t{{10, 5}}));
  EXPECT_EQ(first.total, 10);
  const weighted_list_t split = deliverable_candidates(twelve, 1, true);
  // With true the weight of 2.5 is shared by the two ids, 1.25 each, and the total stays 2.5. With
  // false both carry the full 2.5 and the total becomes 5, which doubles the chance of such a
  // group in a draw.
  EXPECT_EQ(listed(split), (list_t{{1.25, 3}, {1.25, 4}}));
  EXPECT_EQ(split.total, 2.5);
  const weighted_list_t whole = deliverable_candidates(twelve, 1, false);
  EXPECT_EQ(listed(whole), (list_t{{2.5, 3}, {2.5, 4}}));
  EXPECT_EQ(whole.total, 5);
  EXPECT_EQ(listed(deliverable_candidates(twelve, 4, false)), listed(whole)) << "past the end: the last";

  const deliverable_units_t units = deliverable_units(param_table_for(16), 0);
  // Has to stop the test on failure, because the next lines index both units and go through their
  // rows.
  ASSERT_EQ(units.units.size(), 2u) << "0x99 has no unit row";
  EXPECT_EQ(units.units[0].second->id(), 0x10);
  EXPECT_EQ(units.units[1].second->id(), 0x11);
  EXPECT_EQ(units.total, 5);
}

TEST_F(ParamStore, MissingFileAndReset) {
  const param_table_t none = param_table_for(12);
  // Checked first, since the lines below go through this pointer.
  ASSERT_NE(none.table, nullptr);
  EXPECT_TRUE(none->members.empty());
  EXPECT_EQ(param_real(none, "speed", 8), 8.0);
  EXPECT_TRUE(deliverable_candidates(none, 0, false).candidates.empty());

  use_rules({"btParam"});
  // The lookup above has already stored "no file", and putting the file in place does not change
  // that.
  EXPECT_TRUE(param_table_for(12)->members.empty()) << "not read again before the reset";
  reset_game_state();
  EXPECT_EQ(param_real(param_table_for(12), "speed", 8), 3.0);

  write_data("btParam.dat", "");
  // Needed again: without it the 3.0 read from the former file would still be there.
  reset_game_state();
  EXPECT_EQ(param_real(param_table_for(12), "speed", 8), 8.0) << "an empty file is an empty store";
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
