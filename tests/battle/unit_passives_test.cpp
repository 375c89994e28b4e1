// The unit's passive and condition queries, the condition map editors and
// the values derived from passives, over passive, condition, skill, master
// and remover rows written into the program folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/decision_serial.h"
#include "battle/logic/controllers.h"
#include "battle/logic/targets.h"
#include "battle/system.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/passive_sets.h"
#include "stratum/floor.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/allocation_count.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
namespace vl = varune::battle::logic;
namespace vi = varune::info;
using testsupport::fld_table;
using testsupport::passive_row;

// Passive rows name one of these ids as their owner, condition rows carry it as their id. The
// loaded passive table is sorted by owner, so kCounted's rows come first, then kAppended's,
// kCondA's and kCondB's. The indexes given to prow() rest on that order.
constexpr std::int32_t kCondA = 0x24000040;
constexpr std::int32_t kCondB = 0x24000041;
constexpr std::int32_t kCounted = 0x24000015;
constexpr std::int32_t kAppended = 0x2400002F;

class UnitPassives : public testsupport::UnitBattleTest {
 protected:
  // Indexes the loaded, sorted table, not the list handed to passives(). In the first test
  // kCondA's row is written first, yet prow(0) is kAppended's kind-7 row and kCondA's is prow(2).
  const vi::passiveinf_t& prow(std::size_t i) { return vi::passive_table().rows()[i]; }
  const vi::conditioninf_t& crow(std::int32_t id) { return *vi::condition_table().find(id); }
  // Keeps the map's iteration order, so a comparison also checks how entries of equal kind are
  // ordered.
  std::vector<std::pair<std::int32_t, double>> entries(const testsupport::unit_double_t& u) {
    std::vector<std::pair<std::int32_t, double>> out;
    for (const auto& [kind, e] : u.condition_map) out.emplace_back(kind, e.value);
    return out;
  }
};

// Kind 5 reaches the unit through give(), kind 6 through the condition map, kinds 7 and 8 through
// the record that the global condition word switches on. The middle part follows how long that
// record lives.
TEST_F(UnitPassives, HasPassiveLooksAtTheSourceTheConditionMapAndTheAppendedRecord) {
  passives({passive_row(kCondA, 5), passive_row(kCondB, 6), passive_row(kAppended, 7), passive_row(kAppended, 8)});
  battle(1);
  auto unit = world.add(0x100, 0, 0, 0);
  auto rock = world.add(0x102, 0, 0, 0);  // a static row
  // Rows sorted by owner: 0 and 1 appended (kinds 7, 8), 2 kind 5, 3 kind 6.
  give(*unit, prow(2));
  unit->condition_map.emplace(6, vu::condition_entry_t{kCondB, 0, &prow(3), nullptr, 3.0});
  EXPECT_TRUE(unit->has_passive(5)) << "source";
  EXPECT_TRUE(unit->has_passive(6)) << "condition map";
  EXPECT_TRUE(unit->has_passive(7)) << "appended for every unit";
  EXPECT_FALSE(unit->has_passive(9));
  EXPECT_FALSE(rock->has_passive(7)) << "a static row takes no appended condition";
  EXPECT_TRUE(rock->append_conditions()->rows.empty());
  // Without a condition map only the appended record is asked.
  unit->no_condition_map = true;
  EXPECT_FALSE(unit->has_passive(5));
  EXPECT_TRUE(unit->has_passive(8));
  unit->no_condition_map = false;

  // The record is shared while any unit holds it; released everywhere, it
  // is rebuilt from the floor's switch.
  auto other = world.add(0x100, 0, 0, 0);
  EXPECT_EQ(unit->append_conditions(), other->append_conditions());
  EXPECT_EQ(unit->append_conditions()->rows.size(), 2u);
  // Turning the word off does not touch a record already built. The unit lets go and asks again,
  // but gets the old one back because the other unit holds it; the empty one appears after both
  // have released.
  system->global_condition_word = 0;
  unit->release_records();
  EXPECT_EQ(unit->append_conditions(), other->append_conditions()) << "still held by the other";
  unit->release_records();
  other->release_records();
  EXPECT_TRUE(unit->append_conditions()->rows.empty());
  EXPECT_FALSE(unit->has_passive(7));

  // The sets and visits see the same three containers.
  vu::passive_set_t set;
  // The other unit has not asked for the record since its release, so releasing this one is enough
  // to have it rebuilt with the word on.
  system->global_condition_word = 1;
  unit->release_records();
  unit->passives_of_kind(set, 7);
  EXPECT_EQ(set, (vu::passive_set_t{&prow(0)}));
  set.clear();
  unit->passives_of_kind(set, 6);
  EXPECT_EQ(set, (vu::passive_set_t{&prow(3)}));
  int seen = 0;
  // The visitor counts the row and turns it down, so the search goes on and ends false. A count of
  // one means the kind-8 row is not offered a second time by another container.
  EXPECT_FALSE(unit->has_passive_if(8, [&](const vi::passiveinf_t&) { return ++seen, false; }));
  EXPECT_EQ(seen, 1);
}

// The source is the shared player set, passed as a bare pointer while the local keeps the handle.
// A kind-5 row in the table does not count by itself; it has to stand in a container that is
// asked.
TEST_F(UnitPassives, ThePlayersRuleCacheUsesTheStatusRecordOnceItExists) {
  passives({passive_row(kCondA, 5)});
  auto player = world.add(0x100, vu::friend_player, 0, 0);
  const auto rule_cache = varune::data::player_passive_set();
  player->source_override = rule_cache.get();
  player->no_condition_map = true;
  EXPECT_FALSE(player->has_passive(5)) << "no status record yet";
  // The entry goes into the global status store, not the unit. The same unit finds it without
  // release_records(), so the earlier miss was not cached.
  varune::data::status_store().passives.emplace(5, varune::data::passive_value_t{kCondA, 0, &prow(0), nullptr, 2.0});
  EXPECT_TRUE(player->has_passive(5)) << "the player's condition map stands in";
}

TEST_F(UnitPassives, HasPassiveAllocatesNothingAfterTheFirstCall) {
  if (testsupport::AllocationCount() == ~0ull) GTEST_SKIP() << "allocations are counted in sanitizer builds";
  passives({passive_row(kCondA, 5)});
  auto unit = world.add(0x100, 0, 0, 0);
  give(*unit, prow(0));
  unit->condition_map.emplace(6, vu::condition_entry_t{kCondA, 0, &prow(0), nullptr, 3.0});
  EXPECT_TRUE(unit->has_passive(5));
  bool any = false;
  // Starts at the largest value so that the first round replaces it. Keeping the minimum of three
  // rounds means a stray allocation in one round does not fail the test if another round has none.
  std::uint64_t counted = ~0ull;
  for (int round = 0; round < 3; ++round) {
    const std::uint64_t before = testsupport::AllocationCount();
    // Asks for kinds 0 to 11, of which 5 and 6 are present, so both hits and misses are measured.
    for (int i = 0; i < 100; ++i) any |= unit->has_passive(i % 12);
    counted = std::min(counted, testsupport::AllocationCount() - before);
  }
  EXPECT_EQ(counted, 0u);
  EXPECT_TRUE(any);
}

// Rows of the same kind and condition share one entry, and adding the condition again keeps the
// longer duration. kCondA's three rows therefore make two entries, one of kind 1 and one of kind
// 2.
TEST_F(UnitPassives, AddConditionKeepsOneEntryPerKindAndSourceWithTheLongestDuration) {
  // Condition A grants two kind-1 rows and one kind-2 row.
  passives({passive_row(kCondA, 1, 0), passive_row(kCondA, 1, 1), passive_row(kCondA, 2), passive_row(kCondB, 1)});
  conditions({condition_row(kCondA, 0, 0), condition_row(kCondB, 0, 0), condition_row(0x24000042, 0, 0)});
  auto unit = world.add(0x100, 0, 0, 0);
  struct step_t {
    std::int32_t condition;
    double duration;
    bool changed;
    std::vector<std::int32_t> before;
    std::vector<std::pair<std::int32_t, double>> after;
  };
  // The steps build on each other. In the fourth, 9.0 beats the 5.0 held for kCondA, and its
  // kind-1 entry moves behind kCondB's, so {1, 2.0} comes before {1, 9.0}. The second step reports
  // a change though both durations stay at 5.0.
  const step_t steps[] = {
      {kCondA, 5.0, true, {}, {{1, 5.0}, {2, 5.0}}},
      {kCondA, 3.0, true, {kCondA}, {{1, 5.0}, {2, 5.0}}},            // a shorter one keeps the longer
      {kCondB, 2.0, true, {kCondA}, {{1, 5.0}, {1, 2.0}, {2, 5.0}}},  // another source: its own entry
      {kCondA, 9.0, true, {kCondA, kCondB}, {{1, 2.0}, {1, 9.0}, {2, 9.0}}},
      {0x24000042, 4.0, false, {}, {{1, 2.0}, {1, 9.0}, {2, 9.0}}},  // no rows: nothing
  };
  for (const step_t& s : steps) {
    const auto result = unit->add_condition(crow(s.condition), s.duration);
    EXPECT_EQ(result.changed, s.changed) << std::hex << s.condition;
    EXPECT_EQ(result.before, s.before) << std::hex << s.condition;
    EXPECT_EQ(entries(*unit), s.after) << std::hex << s.condition;
  }
  EXPECT_TRUE(unit->find_int_record(kCondB));
  // The ids come back ascending and without repeats, not in map order: the map now starts with
  // kCondB's kind-1 entry and holds kCondA twice.
  EXPECT_EQ(unit->condition_ids(), (std::vector<std::int32_t>{kCondA, kCondB}));
  const auto removed = unit->remove_condition(kCondA);
  EXPECT_TRUE(removed.changed);
  EXPECT_EQ(removed.before, (std::vector<std::int32_t>{kCondA, kCondB}));
  EXPECT_EQ(unit->condition_ids(), (std::vector<std::int32_t>{kCondB}));
  EXPECT_EQ(unit->add_condition(crow(kCondA), std::int32_t{4}).changed, true) << "the integer form";
}

// Later parts start from what earlier ones left on the unit, so moving a call changes the expected
// lists. Copying and the transient clear are decided by the condition row's bytes, curing by the
// flag in the passive row.
TEST_F(UnitPassives, CopyClearTransientCureAndTheCountedStep) {
  // A: copied to the same side (byte 51 0x20), kept when transient (byte 50
  // 0x02); B: copied to the other side (0x40), cured (passive flag 0x01).
  passives({passive_row(kCondA, 1), passive_row(kCondB, 3, 0, 0, 0, 0, 0x01), passive_row(kCounted, 4),
            passive_row(kCounted, 5)});
  conditions({condition_row(kCounted, 0, 0), condition_row(kCondA, 0x02, 0x20), condition_row(kCondB, 0, 0x40)});
  auto source = world.add(0x100, 0, 0, 0);
  source->add_condition(crow(kCondA), 6.0);
  source->add_condition(crow(kCondB), 4.0);
  auto unit = world.add(0x100, 0, 0, 0);
  unit->add_condition(crow(kCondA), 8.0);

  const auto none = unit->copy_conditions_from(*source, false, false);
  EXPECT_FALSE(none.changed);
  EXPECT_TRUE(none.copied.empty());
  // kCondA qualifies and is reported as copied, but the unit's 8.0 outlasts the source's 6.0, so
  // the map stays as it was.
  const auto same = unit->copy_conditions_from(*source, true, false);
  EXPECT_TRUE(same.changed) << "changed even when the longer entry stays";
  EXPECT_EQ(same.copied, (std::vector<std::int32_t>{kCondA}));
  EXPECT_EQ(same.before, (std::vector<std::int32_t>{kCondA}));
  EXPECT_EQ(entries(*unit), (std::vector<std::pair<std::int32_t, double>>{{1, 8.0}}));
  const auto both = unit->copy_conditions_from(*source, true, true);
  EXPECT_EQ(both.copied, (std::vector<std::int32_t>{kCondA, kCondB}));
  EXPECT_EQ(unit->condition_ids(), (std::vector<std::int32_t>{kCondA, kCondB}));

  // Cure: the cure bit goes. Clear transient: byte-50 0x02 stays.
  auto cured = unit->cure_conditions();
  EXPECT_TRUE(cured.changed);
  EXPECT_EQ(cured.before, (std::vector<std::int32_t>{kCondA, kCondB}));
  EXPECT_EQ(unit->condition_ids(), (std::vector<std::int32_t>{kCondA}));
  EXPECT_FALSE(unit->cure_conditions().changed);
  unit->add_condition(crow(kCondB), 1.0);
  unit->add_condition(crow(kCounted), 1.0);
  // kCondB and kCounted have 0 in byte 50 and go. The earlier ids are listed ascending, so
  // kCounted comes first although its kinds 4 and 5 are last in the map.
  const auto transient = unit->clear_transient_conditions();
  EXPECT_EQ(transient.before, (std::vector<std::int32_t>{kCounted, kCondA, kCondB}));
  EXPECT_EQ(unit->condition_ids(), (std::vector<std::int32_t>{kCondA}));
  const auto cleared = unit->clear_conditions();
  EXPECT_TRUE(cleared.changed);
  EXPECT_TRUE(unit->condition_map.empty());
  EXPECT_FALSE(unit->clear_conditions().changed);

  // The counted condition: 1.0 and 0.95 both survive the first step and go
  // at the second; an entry without a row goes at once.
  // Rows sorted by owner: 0 and 1 the counted condition's.
  unit->condition_map.emplace(4, vu::condition_entry_t{kCounted, 0, &prow(0), &crow(kCounted), 1.0});
  // The first step takes 1.0 to 0.0 and 0.95 to about -0.05, and both entries stay: reaching zero
  // or below does not remove an entry in that same step. The second step finds them used up and
  // drops them.
  unit->condition_map.emplace(5, vu::condition_entry_t{kCounted, 0, &prow(1), &crow(kCounted), 0.95});
  unit->condition_map.emplace(9, vu::condition_entry_t{kCondA, 0, nullptr, nullptr, 3.0});
  const auto first = unit->step_counted_condition();
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(first.before, (std::vector<std::int32_t>{kCounted, kCondA}));
  ASSERT_EQ(unit->condition_map.size(), 2u);
  EXPECT_DOUBLE_EQ(unit->condition_map.find(5)->second.value, 0.95 - 1.0);
  const auto second = unit->step_counted_condition();
  EXPECT_TRUE(second.changed);
  EXPECT_TRUE(unit->condition_map.empty());
}

TEST_F(UnitPassives, FactorPairComparisonsRatesAndExtraConditions) {
  passives({passive_row(kCondA, 119, 0, 0, 0.5f, 2.0f), passive_row(kCondA, 119, 0, 0, 1.5f, 0.2f),
            passive_row(kCondA, 95, 0x7001), passive_row(kCondA, 95, 0), passive_row(kCondA, 32, 0x24000009, 0),
            passive_row(kCondA, 32, 0x24000003, 0x24000009), passive_row(kCondB, 27, 0), passive_row(kCondB, 27, 1),
            passive_row(kCondB, 28, 0), passive_row(kCondB, 28, 2)});
  auto unit = world.add(0x100, 0, 0, 0);
  EXPECT_EQ(unit->passive_factor_pair(), (std::pair<float, float>{1.0f, 1.0f}));
  EXPECT_TRUE(unit->passive_rate_list().empty());
  for (std::size_t i = 0; i < 6; ++i) give(*unit, prow(i));
  // The largest value is taken for the two factors separately, 1.5 from the second row and 2.0
  // from the first, so the pair need not come from one row.
  EXPECT_EQ(unit->passive_factor_pair(), (std::pair<float, float>{1.5f, 2.0f}));
  // Of the two kind-95 rows the one with A = 0 is skipped. The entry left carries 1.5, the first
  // value of the factor pair.
  const auto rates = unit->passive_rate_list();
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(rates[0].id, 0x7001);
  EXPECT_EQ(rates[0].first, 1.5f);
  // Both A and B of the kind-32 rows are collected. The zero is dropped, 0x24000009 is listed once
  // though two rows name it, and the ids come out ascending.
  EXPECT_EQ(unit->extra_condition_ids(), (std::vector<std::int32_t>{0x24000003, 0x24000009}));

  // The truth table of the two comparisons: rows (27 with A, 28 with A).
  struct row_t {
    std::vector<std::size_t> rows;
    std::int32_t c27_28;
    std::int32_t c28_27;
  };
  // Rows 6 and 7 are kind 27 with A = 0 and 1, rows 8 and 9 kind 28 with A = 0 and 2. Row 9 alone
  // gives 1 for 28_27, but row 6 beside it brings that to 0.
  const row_t table[] = {
      {{}, 0, 0},
      {{6}, 1, 0},     // 27 with A < 1
      {{7}, -1, 0},    // 27 with A >= 1
      {{9}, 0, 1},     // 28 with A >= 1
      {{8}, 0, -1},    // 28 with A < 1
      {{6, 9}, 1, 0},  // 27 below 1 masks 28_27
      {{7, 8}, 0, -1}, // 28 below 1 masks 27_28
      {{7, 9}, -1, 1},
  };
  for (const row_t& r : table) {
    auto u = world.add(0x100, 0, 0, 0);
    for (std::size_t i : r.rows) give(*u, prow(i));
    EXPECT_EQ(u->compare_passives_27_28(), r.c27_28) << r.rows.size();
    EXPECT_EQ(u->compare_passives_28_27(), r.c28_27) << r.rows.size();
  }
}

// The basic skill record is cached and the skill list builds on it, so the order of level changes,
// releases and given passives decides which answer is seen.
TEST_F(UnitPassives, BasicSkillAndSkillLists) {
  // Skills: 0x10000001 the basic attack (by id), 0x10000005 marked basic
  // attack (byte 84 bit 0x80), 0x10000006 superseded by 0x10000007.
  write_data("btSkill.dat", fld_table(88, {"i32:0x10000001 at:12 i32:0x22FFFFFF", "i32:0x10000002 at:12 i32:0x22000044 at:80 u8:0x40",
                                           "i32:0x10000005 at:84 u8:0x80", "i32:0x10000006", "i32:0x10000007"}));
  // Master row of unit 0x100: entries (skill, from, to, value) from byte 8.
  write_data("btMaster.dat", fld_table(128, {"i32:0x100 at:8 i32:0x10000001 i16:1 i16:5 f32:1 "
                                             "i32:0x10000006 i16:1 i16:99 f32:1 i32:0x10000007 i16:1 i16:99 f32:1 "
                                             "i32:0x10000002 i16:5 i16:99 f32:1",
                                             "i32:0x101 at:8 i32:0 i16:1 i16:99 f32:1 i32:0x10000002 i16:1 i16:99 f32:1"}));
  write_data("btRemover.dat", fld_table(8, {"i32:0x10000006 i32:0x10000007"}));
  passives({passive_row(kCondA, 94, 0), passive_row(kCondA, 94, 0x10000002), passive_row(kCondB, 86)});
  auto unit = world.add(0x100, 0, 0, 0);
  // Later steps change best_level_value alone and the chosen skill follows, so that value is the
  // one matched against the master row's windows.
  unit->best_level_value = unit->level_value = 2;
  const vu::basic_skill_record_t* basic = &unit->basic_skill_record();
  EXPECT_EQ(basic->skill_id, 0x10000001) << "the master row's window at level 2";
  EXPECT_EQ(basic->action_id, 0x22FFFFFF);
  EXPECT_EQ(unit->basic_action().action_id, 0x22FFFFFF);
  unit->best_level_value = 7;
  EXPECT_EQ(unit->basic_skill_record().skill_id, 0x10000001) << "cached while the kind-94 answer holds";
  // Level 7 is outside the 1 to 5 window of 0x10000001, yet that skill stays until this release.
  // The scan then takes the next entry that fits, 0x10000006; the remover row does not affect this
  // choice.
  unit->release_records();
  EXPECT_EQ(unit->basic_skill_record().skill_id, 0x10000006) << "level 7";
  EXPECT_EQ(unit->basic_action().flag, 0);
  // No release is needed after these: they change the kind-94 answer from none to 0x10000002,
  // which makes the cached record stale. The first row has A = 0 and is passed over.
  give(*unit, prow(0));
  give(*unit, prow(1));
  give(*unit, prow(2));
  EXPECT_EQ(unit->basic_skill_record().skill_id, 0x10000002) << "kind 94: its first nonzero A";
  EXPECT_EQ(unit->basic_action().flag, 1) << "flag byte 0x40";
  EXPECT_EQ(unit->basic_action().passives, (vu::passive_set_t{&prow(2)}));
  // A first master entry of 0 stops the scan; no row gives action 0x22000001.
  auto other = world.add(0x101, 0, 0, 0);
  EXPECT_EQ(other->basic_skill_record().skill_id, 0);
  EXPECT_EQ(other->basic_skill_record().action_id, 0x22000001);
  EXPECT_EQ(other->basic_action().action_id, 0x220000F1);

  // Skill list at level 7: 0x10000006 is superseded; with kind 94 the
  // basic attack's choice points at the cache's entry (the basic skill).
  unit->best_level_value = 3;
  // With best_level_value at 3 the master row offers 0x10000001, and the kind-94 skill 0x10000002
  // takes its place. The window of 0x10000002 itself opens at 5, so it is not listed a second
  // time.
  const vu::unit_skill_list_t& list = unit->skill_list();
  std::vector<std::int32_t> ids;
  for (const auto& c : list.choices) ids.push_back(c.entry->skill_id());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0x10000002, 0x10000007}));
  EXPECT_EQ(list.choices[0].entry, &unit->outer_skill_list.entry);
  EXPECT_EQ(&unit->skill_list(), &list) << "cached";
  EXPECT_EQ(unit->skill_list_depth, 0);
}

// The reach is stored with the cached list, so the level change needs a release before it shows.
// At level 2 only 0x10000011 fits and the reach is 3; at level 6 both skills fit and it is 10.
TEST_F(UnitPassives, TheSkillListCarriesTheReachOfItsSkills) {
  // 0x10000011 has no range (the least reach, configuration 175: 3);
  // 0x10000012, reached at level 5, ranges over the whole floor (176: 10).
  write_data("btSkill.dat", fld_table(88, {"i32:0x10000011 at:84 u8:0xA0",
                                           "i32:0x10000012 at:12 i32:0x220000F0 at:84 u8:0xA0"}));
  write_data("btMaster.dat", fld_table(128, {"i32:0x100 at:8 i32:0x10000011 i16:1 i16:99 f32:1 "
                                             "i32:0x10000012 i16:5 i16:99 f32:1"}));
  for (const std::uint32_t type : {0u, 0x100u}) {
    auto unit = world.add(0x100, type, 0, 0);
    unit->best_level_value = unit->level_value = 2;
    const vu::unit_skill_list_t& low = unit->skill_list();
    ASSERT_EQ(low.choices.size(), 1u) << type;
    EXPECT_EQ(low.reach, 3) << type;
    EXPECT_EQ(low.reach, vl::skill_reach_distance(low, *unit)) << type;
    unit->best_level_value = unit->level_value = 6;
    unit->release_records();
    const vu::unit_skill_list_t& high = unit->skill_list();
    ASSERT_EQ(high.choices.size(), 2u) << type;
    EXPECT_EQ(high.reach, 10) << "rebuilt with the list; type " << type;
  }
}

// The rank's skill follows the single master entry, so ranks 2 and 3 give two choices and rank 4
// gives one. The list is cached, hence the release for each rank.
TEST_F(UnitPassives, ABossGetsTheStageRankSkill) {
  write_data("btMaster.dat", fld_table(128, {"i32:0x100 at:8 i32:0x10000001 i16:1 i16:99 f32:1"}));
  vb::system_t& s = battle(0);
  auto boss = world.add(0x100, vu::foe_boss, 0, 0);
  for (const auto& [rank, skill] : {std::pair{2, 0x100801B2}, std::pair{3, 0x100801B3}, std::pair{4, 0}}) {
    s.stage_rank = rank;
    boss->release_records();
    const auto& list = boss->skill_list();
    const std::size_t expected = skill ? 2u : 1u;
    ASSERT_EQ(list.choices.size(), expected) << rank;
    if (skill) {
      EXPECT_EQ(list.choices[1].entry->skill_id(), skill);
      EXPECT_EQ(list.choices[1].entry->to(), 0x7FFF);
      EXPECT_EQ(list.choices[1].entry->factor(), 100.0f);
    }
  }
}

TEST_F(UnitPassives, CaptureChanceInterpolatesAndScalesByLife) {
  write_data("btCapture.dat", fld_table(32, {"i32:0x100 i32:0x300"}));
  const vi::captureinf_t& row = *vi::capture_table().find(0x100);
  // The rate runs from 0.1 to 0.4 over 4 steps, the life factor from 1.0 at the pinch ratio to 0.5
  // at full life. Step 2 gives 0.1 + 0.3 * (2 - 1) / (4 - 1) = 0.2. Life 6 of 10 is halfway
  // between 0.2 and 1.0, so the factor is 0.75 and the chance 0.15.
  const vu::capture_rates_t rates{4, 0.1f, 0.4f, 0.5f, 1.0f};
  // unit_numbers.py: 0.15000000223517418 (the factor difference in float).
  EXPECT_NEAR(vu::capture_chance(row, rates, 2, 6.0, 10.0), 0.15, 1e-6);
  EXPECT_DOUBLE_EQ(vu::capture_chance(row, rates, 2, 6.0, 10.0), 0.15000000223517418);
  const vu::capture_rates_t single{1, 0.1f, 0.4f, 0.5f, 1.0f};
  EXPECT_DOUBLE_EQ(vu::capture_chance(row, single, 1, 2.0, 10.0), 0.4f) << "at the pinch ratio: the last rate";
  EXPECT_DOUBLE_EQ(vu::capture_chance(row, single, 1, 10.0, 10.0), 0.4f * 0.5) << "full life: last rate x factor";
  // Indexing creates the entry for 0x300, the second number in the capture row. Step 1 of 4 then
  // gives 0.4 instead of starting from 0.1, so checks that expect interpolation must come before
  // this.
  varune::data::dvalet_section_for_change()[0x300];
  EXPECT_DOUBLE_EQ(vu::capture_chance(row, rates, 1, 1.0, 10.0), 0.4f) << "a dvalet entry: the last rate";
}

// The entrances gain the doorways of every room (the corridor cells beside
// it), once each, and no cell inside a room.
TEST_F(UnitPassives, RevealToLogAddsNeighboursAndRoomDoorways) {
  varune::stratum::floor_holder_t floor;
  const varune::stratum::floor_seed_t seed{};
  ASSERT_TRUE(floor.build(seed, 0, 0,
                          testsupport::ascii_floor({
                              "############",
                              "#11.22..333#",
                              "#11#22##333#",
                              "############",
                          })));
  const varune::stratum::implement_t& f = *floor.get();
  vl::ai_t ai;
  ai.trail = {f.cell_of({2, 1})};
  // Given out of order and inside rooms: entries already present are sorted and kept, and the rule
  // about doorways applies to the cells that the reveal adds.
  ai.entrances = {f.cell_of({9, 2}), f.cell_of({1, 1})};
  ai.goal_cell = 7;
  vl::reveal_to_log(ai, f, 0, 1);
  // The neighbours of (0, 1) in direction order; off the floor -1 each time.
  const std::int32_t w = 12;
  // Cells are numbered x + y * 12, so (0, 1) is cell 12. Its neighbours run from straight up round
  // by the right: 0, 1, 13, 25, 24, then three times -1 for the column left of the floor. The old
  // entry stays in front.
  EXPECT_EQ(ai.trail, (vl::cell_queue_t{f.cell_of({2, 1}), 0, 1, 1 + w, 1 + 2 * w, 2 * w, -1, -1, -1}));
  // The old entries sorted, then the doorways: (3, 1) between rooms 1 and 2
  // once, (6, 1) of room 2, (7, 1) of room 3.
  EXPECT_EQ(ai.entrances, (vl::cell_queue_t{f.cell_of({1, 1}), f.cell_of({9, 2}), f.cell_of({3, 1}),
                                            f.cell_of({6, 1}), f.cell_of({7, 1})}));
  EXPECT_EQ(ai.goal_cell, -1);
  // A second reveal adds nothing.
  const vl::cell_queue_t once = ai.entrances;
  vl::reveal_to_log(ai, f, 0, 1);
  EXPECT_EQ(std::vector<std::int32_t>(ai.entrances.begin(), ai.entrances.end()).size(), once.size());
}

}  // namespace VARUNE_TEST_NS
