/*
 * Exercises the small building blocks of the resolution: finding a unit by rectangle, making log
 * and discard parts, gathering skill levels from passive rows, searching entries by their live
 * targets, and copying and searching target records. Units come from a world that each test builds
 * for itself, while the passive callbacks need the skill table of a fixture directory. Where a
 * helper takes something over, the test moves a value in and then looks at the emptied source or
 * at the use count. The decision serial is shared by the whole program, so the test that sets it
 * also resets it.
 */
#include "battle/logic/resolution_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/records/decision_serial.h"
#include "data/info_tables.h"
#include "tests/data/fakes.h"
#include "tests/support/battle_world.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;

// Sets only the four values at bytes 16 to 31 and leaves the rest zero. The level collector reads
// the first as group and level, 16 bits each, and the other three as a list of skill ids.
varune::info::passiveinf_t passive_row(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  varune::info::passiveinf_t row;
  std::memset(&row, 0, sizeof row);
  const std::int32_t values[4] = {a, b, c, d};
  std::memcpy(row.bytes + 16, values, sizeof values);
  return row;
}

TEST(ResolutionHelpers, FirstUnitInRectAndPartMakers) {
  testsupport::battle_world_t world;
  auto a = world.add(0x100, 0, 1, 1);
  auto b = world.add(0x101, 0, 3, 3);  // (3, 3)..(5, 5)
  const std::vector<std::shared_ptr<vb::unit::unit_t>> units = {nullptr, a, b};
  EXPECT_EQ(vs::first_unit_in_rect(units, {4, 4, 6, 6}), b);
  // This rectangle overlaps a and also the corner cell (3, 3) of b, so the order of the list
  // decides. The null entry at the front must be skipped, not read.
  EXPECT_EQ(vs::first_unit_in_rect(units, {0, 0, 4, 4}), a);
  EXPECT_EQ(vs::first_unit_in_rect(units, {2, 2, 3, 3}), nullptr);  // touching is not overlapping

  vb::test_set_decision_serial(7);
  varune::basic_string_t<char> text("line");
  auto log = vs::make_show_log0(std::move(text));
  // The maker takes the string over, which leaves the source empty; the serial comes from the one
  // set above.
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(log->serial, 7u);
  EXPECT_EQ(log->timing, 0);
  // Puts the serial back, so that the 7 does not reach later tests.
  vb::test_reset_program_caches();

  auto token = std::make_shared<int>(1);
  std::shared_ptr<void> handle = token;
  auto discard = vs::make_discard_object3(std::move(handle));
  EXPECT_FALSE(handle);
  EXPECT_EQ(discard->timing, 3);
  EXPECT_EQ(vs::make_discard_object2(std::make_shared<int>(2))->timing, 2);

  va::action_t action;
  // A null part is dropped without adding an empty slot.
  vs::append_suborder(action, nullptr);
  EXPECT_TRUE(action.suborders.empty());
  vs::append_suborder(action, std::move(discard));
  ASSERT_EQ(action.suborders.size(), 1u);
  // One count is the token itself and one the handle inside the action. A copy left behind by a
  // move would make it three.
  EXPECT_EQ(token.use_count(), 2);

  va::detail::pre_unit_t record(*a);
  auto copy = vs::copy_pre_unit(record);
  EXPECT_EQ(copy->object_id, a->id);
  EXPECT_EQ(copy->unit_id, record.unit_id);
}

using GrantedSkills = testsupport::TableFixture;

TEST_F(GrantedSkills, PassiveCallbacks) {
  use_fixtures("info");
  EXPECT_TRUE(vs::passive_value_is(5)(passive_row(5, 0, 0, 0)));
  EXPECT_FALSE(vs::passive_value_is(5)(passive_row(6, 0, 0, 0)));

  vs::granted_levels_t levels;
  // The collector keeps a reference to the map, so the map must outlive it. It answers false even
  // when it has stored something, so its result does not tell whether a level was added.
  auto collect = vs::collect_granted_skill_levels(levels);
  // Group 2, level 3: skills 100 and 102; 999 has no row; the walk stops at
  // the first unset value.
  EXPECT_FALSE(collect(passive_row(0x00020003, 100, 999, 102)));
  EXPECT_FALSE(collect(passive_row(0x00020001, 100, INT_MIN, 104)));  // lower level kept out
  // Skill 102 rises from level 3 to 5. The walk ends at the unset second skill, so 101 is not
  // reached and the group still has two skills.
  EXPECT_FALSE(collect(passive_row(0x00020005, 102, INT_MIN, 101)));
  EXPECT_FALSE(collect(passive_row(0x00010004, INT_MIN, 100, 101)));  // nothing from an unset second value
  const auto* s100 = varune::info::skill_table().find(100);
  const auto* s102 = varune::info::skill_table().find(102);
  // Group 1 is missing altogether, since a row that lists no skill creates no group.
  ASSERT_EQ(levels.size(), 1u);
  const auto& group = levels.at(2);
  EXPECT_EQ(group.size(), 2u);
  EXPECT_EQ(group.at(s100), 3);
  EXPECT_EQ(group.at(s102), 5);
}

// Entries of the resolution: their unit lists.
struct entry_t {
  std::vector<std::shared_ptr<vb::unit::unit_t>> units;
};

TEST(ResolutionHelpers, QueriesOverEntriesAndTheirLiveTargets) {
  testsupport::battle_world_t world;
  auto a = world.add(0x100, 0, 1, 1);
  auto b = world.add(0x100, 0, 2, 1);
  auto out = world.add(0x100, 0, 3, 1);
  varune::info::unitinf_t out_of_play{};
  // Bit 0x02 of byte 70 in the unit's row puts it out of play, which is what makes this target
  // count as not live.
  out_of_play.bytes[70] = 0x02;
  out->current_row = &out_of_play;
  std::vector<entry_t> list = {{{out}}, {{a, b}}, {{nullptr}}, {{b, a}}, {{}}};
  EXPECT_EQ(vs::most_targets_entry(list.begin(), list.end()), list.begin() + 1);  // the first of equals
  EXPECT_EQ(vs::most_targets_entry(list.begin(), list.begin()), list.begin());    // empty: the end
  EXPECT_EQ(vs::first_without_live_target(list.begin(), list.end()), list.begin());  // all out of play
  EXPECT_EQ(vs::first_with_live_target(list.begin(), list.end()), list.begin() + 1);
  // Works in the manner of remove_if: the kept entries move to the front in their old order and
  // the caller erases from the returned position. Entries holding only an out-of-play unit, only a
  // null or nothing at all are dropped.
  list.erase(vs::drop_entries_without_live_target(list.begin(), list.end()), list.end());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].units[0], a);
  EXPECT_EQ(list[1].units[0], b);
  EXPECT_FALSE(vs::is_live_target(nullptr));
}

TEST(ResolutionHelpers, TargetRecordListsAndUnitPairRecords) {
  testsupport::battle_world_t world;
  auto a = world.add(0x100, 0, 1, 1);
  auto b = world.add(0x100, 0, 2, 1);
  varune::info::unitinf_t flagged{};
  flagged.bytes[70] = 0x04;
  varune::info::unitinf_t other_bits{};
  other_bits.bytes[70] = 0xFB;  // every bit but 2

  std::vector<va::subject_t> records;
  records.emplace_back(*a);
  records.emplace_back(*b);
  records.emplace_back(*a);
  records[0].value_b = 1;
  records[2].value_b = 3;

  // Copies, in order, each a record of its own.
  std::vector<std::unique_ptr<va::subject_t>> copies;
  copies.push_back(std::make_unique<va::subject_t>(*b));
  vs::clone_target_records(records.begin(), records.end(), copies);
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_EQ(copies[1]->object_id, a->id);
  EXPECT_EQ(copies[2]->object_id, b->id);
  EXPECT_EQ(copies[3]->value_b, 3);
  EXPECT_EQ(copies[1]->self, copies[1].get()) << "copied through the record's own copy";
  // The copies own their values, so changing the source afterwards must leave them alone.
  records[0].value_b = 9;
  EXPECT_EQ(copies[1]->value_b, 1);

  // From the back: the last record of the unit; none or empty gives the start.
  EXPECT_EQ(vs::find_entry_of_unit_back(records.begin(), records.end(), a->id), records.begin() + 2);
  EXPECT_EQ(vs::find_entry_of_unit_back(records.begin(), records.end(), b->id), records.begin() + 1);
  // Not found looks the same as a match on the first record, so a caller has to compare the id of
  // the record it gets back.
  EXPECT_EQ(vs::find_entry_of_unit_back(records.begin(), records.end(), 0x7777), records.begin());
  EXPECT_EQ(vs::find_entry_of_unit_back(records.begin(), records.begin(), a->id), records.begin());
  EXPECT_EQ(vs::find_entry_of_unit_back(copies.begin(), copies.end(), b->id), copies.begin() + 2);

  // Skipping: rows with flag bit 2 are passed over; other bits and no row do
  // not count.
  records[0].info = &flagged;
  records[1].info = &flagged;
  records[2].info = &other_bits;
  EXPECT_EQ(vs::skip_flagged_entries(records.begin(), records.end()), records.begin() + 2);
  records[2].info = &flagged;
  EXPECT_EQ(vs::skip_flagged_entries(records.begin(), records.end()), records.end());
  // A record without a row ends the skipping: record 0 is still flagged and passed over, and the
  // search stops at 1.
  records[1].info = nullptr;
  EXPECT_EQ(vs::skip_flagged_entries(records.begin(), records.end()), records.begin() + 1);

  // The pair records: (first, second, zero, a, b).
  const long held = a.use_count();
  struct pair_case_t {
    const char* name;
    vs::unit_pair_record_t record;
    const vb::unit::unit_t* first;
    const vb::unit::unit_t* second;
    std::int32_t value;
    std::int32_t n;
  };
  const pair_case_t cases[] = {
      {"plain", vs::make_unit_pair_record(a, b), a.get(), b.get(), 0, 0},
      {"valued", vs::make_unit_pair_record_v(a, b, 5, -6), a.get(), b.get(), 5, -6},
      {"same", vs::make_unit_pair_record_same(b, 7, 8), b.get(), b.get(), 7, 8},
      {"own form", vs::make_unit_pair_record_r(a, INT_MIN, INT_MAX), a.get(), nullptr, INT_MIN, INT_MAX},
  };
  for (const pair_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record.first.lock().get(), c.first);
    EXPECT_EQ(c.record.second.lock().get(), c.second);
    EXPECT_EQ(c.record.zero, 0);
    EXPECT_EQ(c.record.a, c.value);
    EXPECT_EQ(c.record.b, c.n);
  }
  EXPECT_EQ(a.use_count(), held) << "the records hold weak references";
}

}  // namespace VARUNE_TEST_NS
