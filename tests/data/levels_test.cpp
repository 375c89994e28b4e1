/*
 * Checks how experience and levels follow each other, how level caps are read, and which skills a
 * unit or a level gets. The level tests change a level_state_t through set_exp or set_level and
 * read the new state next to the reported result. The skill tests build sorted lists of entry
 * references from the loaded tables, and building a set also rewrites marked rows in those tables.
 * NoTables runs without any rows, to pin the fallback values.
 */
#include "data/levels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "tests/data/fakes.h"

namespace varune::info {
namespace VARUNE_TEST_NS {

class Levels : public testsupport::TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    use_fixtures("info");
  }
  static level_state_t state(int level, int highest, int experience) { return {level, highest, experience}; }
};

TEST_F(Levels, Thresholds) {
  EXPECT_EQ(levelinf_threshold(0), 0);
  EXPECT_EQ(levelinf_threshold(-5), 0);
  // The bands used in the whole test class come from these two numbers: level 1 is 0 to 99, level
  // 2 is 100 to 299, and level 3 starts at 300. Level 4 is past the table, so its threshold can't
  // be reached.
  EXPECT_EQ(levelinf_threshold(2), 100);
  EXPECT_EQ(levelinf_threshold(3), 300);
  EXPECT_EQ(levelinf_threshold(4), INT_MAX);
}

TEST_F(Levels, ExperienceSetsTheLevel) {
  struct case_t {
    const char* what;
    level_state_t before;
    int experience, cap;
    level_state_t after;
    level_result_t result;
  };
  // The kind is 2 for a new highest level, 1 for a rise below the highest, -1 for a fall and 0 for
  // no change, where the two highest values are 0 as well. Experience 150 lies in 100 to 299 and
  // gives level 2. With a cap of 1 the same 150 is kept if the level was 1 already, but cut to 99,
  // the end of band 1, if the level falls.
  const case_t cases[] = {
      {"a new highest level", state(1, 1, 0), 150, 100, state(2, 2, 150), {2, 1, 2}},
      {"the last level's band reaches INT_MAX - 1", state(1, 1, 0), 1000, 100, state(3, 3, 1000), {2, 1, 3}},
      {"capped at 1: the experience stays above the band", state(1, 1, 0), 150, 1, state(1, 1, 150), {0, 0, 0}},
      {"negative experience is 0", state(1, 1, 10), -5, 100, state(1, 1, 0), {0, 0, 0}},
      {"a rise below the highest level", state(1, 3, 0), 120, 100, state(2, 3, 120), {1, 3, 3}},
      {"a fall", state(3, 3, 400), 50, 100, state(1, 3, 50), {-1, 3, 3}},
      {"a fall clamps to the new band", state(3, 3, 400), 150, 1, state(1, 3, 99), {-1, 3, 3}},
      {"cap 0 resets", state(3, 3, 400), 200, 0, state(1, 3, 0), {-1, 3, 3}},
  };
  for (const case_t& c : cases) {
    level_state_t s = c.before;
    // Filled with nines, which no case expects, so a kind that set_exp fails to write shows up in
    // the last check.
    level_result_t out{9, 9, 9};
    const level_result_t r = s.set_exp(out, c.experience, c.cap);
    EXPECT_EQ(s.level, c.after.level) << c.what;
    EXPECT_EQ(s.highest, c.after.highest) << c.what;
    EXPECT_EQ(s.experience, c.after.experience) << c.what;
    EXPECT_EQ(r.kind, c.result.kind) << c.what;
    EXPECT_EQ(r.highest_before, c.result.highest_before) << c.what;
    EXPECT_EQ(r.highest_after, c.result.highest_after) << c.what;
    EXPECT_EQ(out.kind, r.kind) << c.what;
  }
}

TEST_F(Levels, SetLevelCases) {
  level_result_t out;
  level_state_t reset = state(7, 7, 500);
  // The arguments after the result are the cap, the wanted level and the mode for the experience.
  // Cap 0 ignores the wanted 5 and goes back to level 1 without experience, but the highest level
  // stays.
  EXPECT_EQ(reset.set_level(out, 0, 5, 0).kind, -1);
  EXPECT_EQ(reset.level, 1);
  EXPECT_EQ(reset.experience, 0);
  EXPECT_EQ(reset.highest, 7);

  level_state_t capped = state(1, 1, 0);
  // The cap of 50 wins over the wanted 70, and no table row is needed for a level to be reached
  // this way.
  capped.set_level(out, 50, 70, 0);
  EXPECT_EQ(capped.level, 50);
  EXPECT_EQ(out.kind, 2);
  EXPECT_EQ(capped.experience, INT_MAX) << "past the table every band is [INT_MAX, INT_MAX]";

  level_state_t same = state(2, 2, 250);
  EXPECT_EQ(same.set_level(out, 100, 2, 1).kind, 0);
  // 250 first becomes 0 and is then raised to 100, where level 2 starts.
  EXPECT_EQ(same.experience, 100) << "mode 1 zeroes, then the band start";
  level_state_t untouched = state(2, 2, 250);
  untouched.set_level(out, 100, 2, 0);
  // In mode 0 an unchanged level leaves the experience alone.
  EXPECT_EQ(untouched.experience, 250);
  level_state_t above = state(2, 2, 999);
  above.set_level(out, 100, 2, 2);
  // 299 is one below the threshold of level 3, the last value of the band.
  EXPECT_EQ(above.experience, 299) << "mode 2 clamps without zeroing";
}

using NoTables = testsupport::TableFixture;

TEST_F(NoTables, NoLevelRowsMeansLevelOne) {
  level_state_t s{4, 4, 0};
  level_result_t out;
  s.set_exp(out, 50, 100);
  // Every threshold asked for is INT_MAX, so 50 reaches no level and the state drops from 4 to the
  // lowest one.
  EXPECT_EQ(s.level, 1);
  EXPECT_EQ(levelinf_threshold(1), INT_MAX);
}

TEST(LevelCaps, ReadTheirConfiguration) {
  {
    // The inner block ends the life of this object, and the check after the block needs that:
    // without a configuration the default of 100 must come back.
    testsupport::FakeConfig config;
    EXPECT_EQ(level_cap(0), 100);
    EXPECT_EQ(level_cap(1), 100);
    EXPECT_EQ(level_cap(2), 32767);
    // Three caps were asked for but only two cells were read, so the 32767 does not come from the
    // configuration.
    EXPECT_EQ(config.calls, (std::vector<std::string>{"cell 6", "cell 8"}));
    config.cells[6] = variant_t::make_int(60);
    config.cells[8] = variant_t::make_int(80);
    EXPECT_EQ(level_cap(0), 60);
    EXPECT_EQ(level_cap(1), 80);
    EXPECT_EQ(level_cap(7), 80);
  }
  EXPECT_EQ(level_cap(0), 100) << "no store";
}

std::vector<int> ids(const std::vector<skill_entry_ref_t>& refs) {
  std::vector<int> out;
  // A reference without an entry becomes -1, so it shows in the compared list instead of crashing
  // the test.
  for (const auto& r : refs) out.push_back(r.entry ? r.entry->skill_id() : -1);
  return out;
}

TEST_F(Levels, MasterEntriesByLevelAndRank) {
  EXPECT_EQ(ids(master_entries_at(7, 3, 0)), (std::vector<int>{50}));
  EXPECT_EQ(ids(master_entries_at(7, 4, 1)), (std::vector<int>{50}));
  // The entry runs from 3 to 5 with the upper end left out: levels 3 and 4 have skill 50, level 5
  // does not.
  EXPECT_EQ(ids(master_entries_at(7, 5, 0)), (std::vector<int>{}));
  EXPECT_EQ(ids(master_entries_at(7, 1, 2)), (std::vector<int>{51, 52}));
  // With 32767 the level no longer matters: 9 is outside the range of skill 50 and it is listed
  // all the same.
  EXPECT_EQ(ids(master_entries_at(7, 9, 32767)), (std::vector<int>{50, 51, 52}));
  EXPECT_TRUE(master_entries_at(0, 3, 0).empty());
  EXPECT_TRUE(master_entries_at(8, 3, 0).empty());
  const auto refs = master_entries_at(7, 3, 0);
  EXPECT_EQ(refs[0].value, 0);
  EXPECT_EQ(refs[0].flag, 1);
  EXPECT_EQ(refs[0].entry->from(), 3);
  EXPECT_EQ(refs[0].entry->to(), 5);
}

TEST_F(Levels, SkillSetSteps) {
  const skill_set_t set = skill_set_t::build_for_level(3);
  // Ordinary skills by the skill file's order, then the flagged one.
  EXPECT_EQ(ids(set.skills), (std::vector<int>{102, 100, 101, 103}));
  EXPECT_EQ(set.highest_key, 3);
  ASSERT_EQ(set.steps.size(), 2u);
  // The step is the next float above 0.5 and is compared exactly, so a plain 0.5 fails here.
  EXPECT_EQ(set.steps.at(1), std::nextafter(0.5f, INFINITY));
  EXPECT_EQ(set.steps.at(3), std::nextafter(2.0f, INFINITY));

  // The marked row was rebuilt in the loaded table and stays so.
  const deviltryinf_t* rebuilt = deviltry_table().find(100);
  // Building the set wrote into the shared table, so this has to come after the build. Row 100 now
  // covers 0 to 32767 with factor 1, while row 101 below was not marked and keeps its own numbers.
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->rebuild_marker(), 0);
  EXPECT_EQ(rebuilt->entry().skill_id(), 100);
  EXPECT_EQ(rebuilt->entry().from(), 0);
  EXPECT_EQ(rebuilt->entry().to(), 32767);
  EXPECT_EQ(rebuilt->entry().factor(), 1.0f);
  const deviltryinf_t* kept = deviltry_table().find(101);
  EXPECT_EQ(kept->entry().from(), 3);
  EXPECT_EQ(kept->entry().factor(), 0.5f);

  const skill_set_t low = skill_set_t::build_for_level(1);
  // Skill 101 starts at level 3 and is out, while the rebuilt 100 starts at 0 and is in.
  EXPECT_EQ(ids(low.skills), (std::vector<int>{100, 103}));
  EXPECT_EQ(low.highest_key, 1);
  EXPECT_EQ(low.steps.at(1), std::nextafter(1.0f, INFINITY));

  // A negative level compares unsigned: every row qualifies.
  EXPECT_EQ(ids(skill_set_t::build_for_level(-1).skills), (std::vector<int>{102, 100, 101, 104, 103}));

  skill_set_holder_t holder;
  // The holder owns a copy, so dropping it leaves the set above usable.
  holder.reset(std::make_unique<skill_set_t>(set));
  EXPECT_EQ(holder.get()->skills.size(), 4u);
  holder.reset();
  EXPECT_EQ(holder.get(), nullptr);
}

TEST_F(Levels, SkillListOrder) {
  const auto& rows = master_table().rows();
  ASSERT_FALSE(rows.empty());
  skill_entry_ref_t none;
  skill_entry_ref_t unknown{&rows[0].entry(0), 0, 1};  // skill 50 has no skill row
  // Neither comes before the other: a missing entry and a skill without a row rank as equals.
  // Answering true both ways would break the ordering that sorting relies on.
  EXPECT_FALSE(skill_entry_ref_less(none, unknown));
  EXPECT_FALSE(skill_entry_ref_less(unknown, none));
  const skill_set_t set = skill_set_t::build_for_level(3);
  EXPECT_TRUE(skill_entry_ref_less(set.skills[0], set.skills[1]));
  EXPECT_TRUE(skill_entry_ref_less(set.skills[0], none));
}

}  // namespace
}  // namespace varune::info
