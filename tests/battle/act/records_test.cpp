// The snapshots that presentation orders carry of units, and the records
// of one use (skill_use_t, combatant_t), over the unit doubles of the
// battle world and passive rows written into the program folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/describe.h"
#include "battle/act/orders.h"
#include "battle/unit/controllers.h"
#include "battle/logic/use.h"
#include "battle/unit/type_word.h"
#include "data/info_tables.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/order_dump.h"
#include "tests/support/self_child.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
namespace vu = varune::battle::unit;
namespace vl = varune::battle::logic;
namespace vi = varune::info;
using testsupport::passive_row;

// Condition ids for hold() and the passive rows. The snapshot reports the first as
// has_condition_5. kCondA is smaller than kCondB, which the check for a sorted list relies on.
constexpr std::int32_t kSealed = 0x24000005;
constexpr std::int32_t kCondA = 0x24000040;
constexpr std::int32_t kCondB = 0x24000041;

// Helpers over the fixture's world of unit doubles. Rows have to be set up with passives() before
// prow() is used, as prow() indexes the table without a range check of its own.
class Records : public testsupport::UnitTablesTest {
 protected:
  // The index is the row's place in the list given to passives(), so prow(1) in the user-part test
  // is 0x2C000011.
  const vi::passiveinf_t& prow(std::size_t i) { return vi::passive_table().rows()[i]; }
  static void hold(testsupport::unit_double_t& u, std::int32_t condition) {
    // Entries all go in under key 0, so a unit can hold several conditions just because
    // condition_map keeps entries with equal keys. The rate-sum test holds kCondA and kCondB
    // together and needs both.
    u.condition_map.emplace(0, vu::condition_entry_t{condition, 0, nullptr, nullptr, 3.0});
  }
  static vi::skillinf_t skill_row(std::int32_t id) {
    // The braces zero the whole row; the id then goes into its first four bytes by memcpy, which
    // needs no alignment of bytes. SkillUseConstructors gets this id back as item_id.
    vi::skillinf_t row{};
    std::memcpy(row.bytes, &id, sizeof id);
    return row;
  }
};

// npc_trait and its copy follow away alone, unit_flag follows the form alone, and either_flag is
// set when at least one of them is. The four cases are the full truth table, so mixing up the two
// sources would fail.
TEST_F(Records, PreUnitHiddenIsChangedFormOrAway) {
  struct case_t {
    bool away;
    std::uint8_t form;
    bool hidden;
  };
  for (const case_t c : {case_t{false, 0, false}, case_t{true, 0, true}, case_t{false, 1, true},
                         case_t{true, 1, true}}) {
    auto unit = world.add(0x100, vu::foe_boss, 2, 3);
    unit->away_value = c.away;
    unit->form_flag = c.form;
    const va::pre_unit_t record(*unit);
    const std::string where = "away " + std::to_string(c.away) + " form " + std::to_string(c.form);
    EXPECT_EQ(record.either_flag, c.hidden) << where;
    EXPECT_EQ(record.npc_trait, c.away) << where;
    EXPECT_EQ(record.npc_trait_copy, c.away) << where;
    EXPECT_EQ(record.unit_flag, c.form != 0) << where;
    EXPECT_EQ(record.object_id, unit->id);
    EXPECT_EQ(record.info_key, 0x100);
    EXPECT_EQ(record.unit_id, vu::foe_boss);
    // A unit at (2, 3) covers one cell, stored as the corners (2, 3) and (3, 4). A fresh snapshot
    // holds no move, so from and to agree.
    EXPECT_EQ(record.from, (va::rect_t{2, 3, 3, 4}));
    EXPECT_EQ(record.to, record.from);
  }
  auto sealed = world.add(0x100, 0, 0, 0);
  // Has to come before the snapshot, which reads the unit's conditions while it is constructed.
  hold(*sealed, kSealed);
  EXPECT_TRUE(va::pre_unit_t(*sealed).has_condition_5);
}

// After the part come the change, the gauge kind, and the life before, after and at most. The
// first call makes the reaction record and later ones update it: before stays at 10, after,
// maximum and kind come from the latest call, and the changes add up, -3 - 2 + 4 = -1.
TEST_F(Records, LifeChangeRecordKeepsTheFirstLifeAndSumsTheTotal) {
  va::unit_t part;
  EXPECT_EQ(part.reaction, nullptr);
  va::record_life_change(part, -3.0, 1, 10.0, 7.0, 20.0);
  ASSERT_NE(part.reaction, nullptr);
  const auto first = part.reaction;
  va::record_life_change(part, -2.0, 2, 7.0, 5.0, 21.0);
  va::record_life_change(part, 4.0, 3, 5.0, 9.0, 22.0);
  EXPECT_EQ(part.reaction, first) << "one record per part";
  EXPECT_EQ(part.reaction->hp.before, 10.0);
  EXPECT_EQ(part.reaction->hp.after, 9.0);
  EXPECT_EQ(part.reaction->hp.maximum, 22.0);
  EXPECT_EQ(part.reaction->hp.delta, -1.0);
  EXPECT_EQ(part.reaction->gauge_kind, 3);

  // A record whose first life was never set takes the next one.
  va::unit_t unset;
  // NaN marks a first life that is not known. The change of this call still counts, so the sum
  // after the next call is 1 + 1 = 2 although before is taken from that second call.
  va::record_life_change(unset, 1.0, 0, std::nan(""), 2.0, 3.0);
  EXPECT_TRUE(std::isnan(unset.reaction->hp.before));
  va::record_life_change(unset, 1.0, 0, 4.0, 5.0, 6.0);
  EXPECT_EQ(unset.reaction->hp.before, 4.0);
  EXPECT_EQ(unset.reaction->hp.delta, 2.0);

  // A copy of a part shares the record and drops the work fields.
  part.aux = std::make_shared<int>(5);
  part.trailing_a = 7;
  part.trailing_flag = 1;
  part.defeat_state = 1;
  // Since both parts point at one reaction, a later record_life_change() on either would show in
  // both. defeat_state is ordinary data and survives the copy.
  const va::unit_t copy(part);
  EXPECT_EQ(copy.reaction, part.reaction);
  EXPECT_EQ(copy.aux, nullptr);
  EXPECT_EQ(copy.trailing_a, 0);
  EXPECT_EQ(copy.trailing_flag, 0);
  EXPECT_EQ(copy.defeat_state, 1);
}

TEST_F(Records, ValueChangeGroupsStartUnset) {
  va::value_changes_t groups;
  // Fills each slot with a value of its own, so that a slot left alone can be seen: 7 is still in
  // slot 2 afterwards, while 5, 6 and 8 are replaced.
  for (auto& g : groups) g = {5, 6, 7, 8};
  va::init_value_changes(groups);
  for (const auto& g : groups) {
    EXPECT_EQ(static_cast<std::uint32_t>(g[0]), 0x80000000u);
    EXPECT_EQ(static_cast<std::uint32_t>(g[1]), 0x80000000u);
    EXPECT_EQ(g[2], 7) << "the maximum is the caller's";
    EXPECT_EQ(g[3], 0);
  }
}

TEST_F(Records, UserPartListsConditionsOnlyWithTheUserFlag) {
  // The arguments are the row id, the kind and two condition ids. The two rows of kind 86 go into
  // entries, the kind 32 row supplies the listed conditions, and the kind 5 row must leave no
  // trace in either.
  passives({passive_row(0x2C000010, 86), passive_row(0x2C000011, 86), passive_row(0x2C000012, 5),
            passive_row(0x2C000013, 32, kCondB, kCondA)});
  auto unit = world.add(0x100, 0, 4, 5, 3);
  // Row 1 is given before row 0, so the check on entries shows that their order comes from the ids
  // and not from the order of giving.
  give(*unit, prow(1));
  give(*unit, prow(0));
  give(*unit, prow(2));
  give(*unit, prow(3));  // extra conditions kCondB, kCondA
  unit->unit_class = vu::unit_class_t::enemy;
  unit->ai_controller = std::make_shared<vl::ai_t>();
  unit->ai_controller->down_level = 4;

  va::user_t plain;
  // The two flags are turned and the user flag, in this order. Without the second, both lists stay
  // empty although the unit has the kind 32 row.
  va::make_user_part(plain, *unit, true, false);
  EXPECT_TRUE(plain.list_a.empty());
  EXPECT_TRUE(plain.list_b.empty());
  EXPECT_EQ(plain.user_flag, 0);
  EXPECT_EQ(plain.turned, 1);
  EXPECT_EQ(plain.facing, 3);
  EXPECT_EQ(plain.down_level, 4);
  EXPECT_EQ(plain.object_id, unit->id);
  // The kind-86 rows, by owner id and second word: never by address.
  ASSERT_EQ(plain.entries.size(), 2u);
  // An entry is 64 bits wide with the row id in the upper half, so shifting by 32 leaves the id,
  // and ascending order is order by id first.
  EXPECT_EQ(*plain.entries.begin() >> 32, 0x2C000010u);
  EXPECT_EQ(*plain.entries.rbegin() >> 32, 0x2C000011u);

  va::user_t flagged;
  va::make_user_part(flagged, *unit, false, true);
  // The row names kCondB before kCondA, so this result cannot be the order of the row's columns.
  EXPECT_EQ(flagged.list_a, (std::vector<std::int32_t>{kCondA, kCondB})) << "sorted";
  EXPECT_EQ(flagged.user_flag, 1);

  // Only an enemy reports its knock-down level.
  unit->unit_class = vu::unit_class_t::valet;
  va::user_t valet;
  va::make_user_part(valet, *unit, false, false);
  EXPECT_EQ(valet.down_level, 0);
}

TEST_F(Records, SkillUseConstructors) {
  const vi::skillinf_t row = skill_row(0x10000007);
  const vi::skillinf_t label = skill_row(0x10000008);
  auto target = world.add(0x100, 0, 0, 0);
  auto item = std::make_shared<varune::data::item_t>();
  item->id = 0x21000003;
  constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();

  // Four constructors, one for each way to start a use. The item id comes from the item if there
  // is one, from the row if a bag slot is passed, and is 0 for a bare skill. The tag, 11, 12 or
  // 13, goes to words[0]; the labelled form takes none and leaves 0.
  const vl::skill_use_t by_skill(&row, 11, 99, target, 1);
  const vl::skill_use_t by_item_row(5, &row, 12);
  const vl::skill_use_t by_item(item, &row, 13);
  const vl::skill_use_t labelled(item, &row, &label, std::make_shared<int>(3));
  struct case_t {
    const char* name;
    // A reference, so the loop checks the use itself and not a copy; the four uses outlive the
    // loop.
    const vl::skill_use_t& use;
    std::int32_t slot;
    std::int32_t item_id;
    std::int32_t tag;
  };
  for (const case_t& c : {case_t{"skill row", by_skill, kNone, 0, 11}, case_t{"item row", by_item_row, 5, 0x10000007, 12},
                          case_t{"item", by_item, kNone, 0x21000003, 13},
                          case_t{"labelled item", labelled, kNone, 0x21000003, 0}}) {
    EXPECT_EQ(c.use.bag_slot, c.slot) << c.name;
    EXPECT_EQ(c.use.item_id, c.item_id) << c.name;
    EXPECT_EQ(c.use.words[0], c.tag) << c.name;
    EXPECT_EQ(c.use.outcome_in_free_use, 1) << c.name;
    EXPECT_EQ(c.use.live_use, 0) << c.name;
    EXPECT_EQ(c.use.first_row, &row) << c.name;
    EXPECT_EQ(c.use.free_use, nullptr) << c.name;
  }
  EXPECT_EQ(by_skill.message_116, 1);
  EXPECT_EQ(by_skill.preferred_target.lock(), target);
  EXPECT_EQ(by_item.used_item.lock(), item);
  EXPECT_EQ(by_item.reaction_block, nullptr);
  EXPECT_EQ(labelled.label_row, &label);
  EXPECT_NE(labelled.extra, nullptr);

  // An expired preferred target is an empty weak pointer; the use holds
  // nothing of it.
  std::weak_ptr<testsupport::unit_double_t> gone;
  std::unique_ptr<vl::skill_use_t> late;
  {
    // Made directly and not through world.add(), so passing holds the one strong reference, which
    // ends with this block. Had the use kept a strong one too, gone would not be expired.
    auto passing = std::make_shared<testsupport::unit_double_t>(vu::object_init_t{});
    gone = passing;
    late = std::make_unique<vl::skill_use_t>(&row, 0, 0, passing, 0);
  }
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(late->preferred_target.expired());
  EXPECT_EQ(late->preferred_target.lock(), nullptr);
}

TEST_F(Records, LabelledItemCopiesTheBlockByFlagBitZero) {
  const vi::skillinf_t row = skill_row(0x10000007);
  // Both values are nonzero, which separates bit 0 from flags being set at all: 0x01 copies the
  // two appends, 0x10 leaves them at 0. Id, flags, count and level bits are copied in both cases.
  for (const std::uint32_t flags : {0x01u, 0x10u}) {
    auto item = std::make_shared<varune::data::item_t>();
    item->id = 0x21000004;
    item->flags = flags;
    item->count = 3;
    item->level_bits = 4;
    item->appends[0] = 5;
    item->appends[1] = 6;
    const vl::skill_use_t use(item, &row, nullptr, nullptr);
    ASSERT_NE(use.reaction_block, nullptr);
    EXPECT_NE(use.reaction_block, item) << "a copy";
    EXPECT_EQ(use.reaction_block->id, 0x21000004);
    EXPECT_EQ(use.reaction_block->flags, flags);
    EXPECT_EQ(use.reaction_block->count, 3);
    EXPECT_EQ(use.reaction_block->level_bits, 4u);
    const bool block = (flags & 1u) != 0;
    EXPECT_EQ(use.reaction_block->appends[0], block ? 5 : 0) << flags;
    EXPECT_EQ(use.reaction_block->appends[1], block ? 6 : 0) << flags;
  }
}

TEST_F(Records, CombatantSnapshot) {
  struct case_t {
    std::uint32_t type;
    std::int32_t foe;
    std::int32_t type_class;
  };
  // foe is 1 when a foe bit is set, and type_class then tells a boss (2) from class 1 and class 4
  // (both 1). Without a foe bit both are 0. A friend bit beside the boss bit changes neither.
  for (const case_t c : {case_t{vu::foe_boss, 1, 2}, case_t{vu::foe_class1, 1, 1}, case_t{vu::foe_class4, 1, 1},
                         case_t{vu::friend_player, 0, 0}, case_t{vu::foe_boss | vu::friend_valet, 1, 2},
                         case_t{0, 0, 0}}) {
    auto unit = world.add(0x100, c.type, 0, 0);
    const vl::combatant_t who(unit);
    EXPECT_EQ(who.foe, c.foe) << std::hex << c.type;
    EXPECT_EQ(who.type_class, c.type_class) << std::hex << c.type;
    EXPECT_EQ(who.raw_unit, unit.get());
  }

  auto unit = world.add(0x100, 0, 0, 0);
  unit->life_value = 8.0;
  unit->max_life_value = 10.0;
  unit->form_flag = 1;
  auto who = vl::combatant_t::make(unit);
  EXPECT_EQ(who->max_life, 10.0);
  EXPECT_TRUE(who->away) << "a changed form";
  EXPECT_FALSE(who->pinch);
  EXPECT_FALSE(who->evaded());
  who->dodged = true;
  EXPECT_TRUE(who->evaded());

  // set_life re-reads max_life only when the unit reports a change.
  unit->max_life_value = 12.0;
  // 8.0 is the life the unit already has. The write still reaches the unit, but no change is
  // reported, so the new maximum of 12 is not picked up yet.
  who->set_life(8.0);
  EXPECT_EQ(unit->life_writes, 1);
  EXPECT_EQ(who->max_life, 10.0) << "no change reported";
  // 11 is above the old maximum of 10 and below the new 12. The change makes set_life() read the
  // maximum again, and life_capped() gives back the full 11.
  who->set_life(11.0);
  EXPECT_EQ(unit->life_value, 11.0);
  EXPECT_EQ(who->max_life, 12.0);
  EXPECT_EQ(who->life_capped(), 11.0);
  EXPECT_FALSE(who->is_dead());
  // Half a point of life already counts as dead; it need not reach 0.
  who->set_life(0.5);
  EXPECT_TRUE(who->is_dead());
}

TEST_F(Records, PassiveRateSumSkipsRowsByTheirConditions) {
  // After id and kind come the condition a row needs and the one that blocks it, 0 for none, and
  // then its rate. The rates are powers of two, so the sums are exact and EXPECT_EQ can be used.
  passives({passive_row(0x2C000020, 140, 0, 0, 0.25f), passive_row(0x2C000021, 140, kCondA, 0, 0.5f),
            passive_row(0x2C000022, 140, 0, kCondB, 1.0f), passive_row(0x2C000023, 141, 0, 0, 2.0f)});
  auto unit = world.add(0x100, 0, 0, 0);
  EXPECT_EQ(vl::passive_rate_sum(*unit, 140), 0.0) << "no rows";
  for (std::size_t i = 0; i < 4; ++i) give(*unit, prow(i));
  // Row 1 needs kCondA (not held); row 2 is blocked by kCondB (not held).
  EXPECT_EQ(vl::passive_rate_sum(*unit, 140), 1.25);
  // Lets in row 1 beside rows 0 and 2: 0.25 + 0.5 + 1.0 = 1.75.
  hold(*unit, kCondA);
  EXPECT_EQ(vl::passive_rate_sum(*unit, 140), 1.75);
  // Shuts out row 2: 1.75 - 1.0 = 0.75. Row 3 is of another kind, 141, and enters none of the sums
  // for 140.
  hold(*unit, kCondB);
  EXPECT_EQ(vl::passive_rate_sum(*unit, 140), 0.75);
  EXPECT_EQ(vl::passive_rate_sum(*unit, 141), 2.0);
}

// An action order with a user part and two subjects, and a log order: the
// record kinds the snapshots fill.
va::order_list_t snapshot_orders(testsupport::battle_world_t& world, bool reversed) {
  std::vector<std::shared_ptr<testsupport::unit_double_t>> units(3);
  const std::uint32_t types[3] = {vu::friend_player, vu::foe_boss, vu::foe_class1};
  // Allocation order reversed; ids stay the same.
  for (int k = 0; k < 3; ++k) {
    // k counts the creations and i names the unit, so reversed makes units 2, 1, 0 while each
    // still lands in its own slot.
    const int i = reversed ? 2 - k : k;
    // A new unit's id follows this counter. Setting it to i gives unit 0 the id 0x20000000
    // (536870912 in the dump) in either direction.
    world.serial = i;
    units[static_cast<std::size_t>(i)] = world.add(0x100, types[i], 2 * i, 1, i);
  }
  // One target is hidden by being away and the other by its form, so either_flag is reached from
  // both sources.
  units[1]->away_value = true;
  units[2]->form_flag = 1;
  va::order_list_t orders;
  auto action = std::make_shared<va::action_t>();
  va::make_user_part(action->user, *units[0], true, true);
  for (int i = 1; i < 3; ++i) {
    va::subject_t target(*units[static_cast<std::size_t>(i)]);
    // Puts INT32_MIN in the first two slots and leaves the third as subject_t starts it, which is
    // the 0 in the expected dump.
    va::init_value_changes(target.value_changes);
    va::record_life_change(target, -2.5, 1, 10.0, 7.5, 10.0);
    action->targets.push_back(std::move(target));
  }
  orders.push_back(action);
  auto log = std::make_shared<va::log_t>();
  log->serial = action->log_serial;
  orders.push_back(log);
  return orders;
}

// The dump must not depend on addresses or on process state, so it is made three times: here, in a
// second world with the units made in reverse, and in a child process.
TEST_F(Records, SnapshotDumpIsTheSameInEveryProcessAndAllocationOrder) {
  const std::string dump = testsupport::order_dump(snapshot_orders(world, false));
  EXPECT_NE(dump.find("user_t object_id=536870912"), std::string::npos) << dump;
  EXPECT_NE(dump.find("npc_trait=1 npc_trait_copy=1 unit_flag=0 either_flag=1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("value_changes=[[-2147483648,-2147483648,0,0]"), std::string::npos) << dump;
  // Set for the child, which runs this same test, writes its dump and leaves. Without the return
  // it would start a child of its own, and so on.
  if (const char* out = std::getenv("VARUNE_RECORDS_DUMP")) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file.
    std::ofstream(out) << dump;
    return;
  }
  testsupport::battle_world_t other;
  EXPECT_EQ(testsupport::order_dump(snapshot_orders(other, true)), dump) << "reversed allocation order";

  testsupport::TempDir dir;
  const std::string file = (dir.path() / "dump.txt").string();
  // The name has to match the TEST_F line above, as it tells the child which test to run.
  const pid_t pid = testsupport::SpawnSelfTest("Records.SnapshotDumpIsTheSameInEveryProcessAndAllocationOrder",
                                               "VARUNE_RECORDS_DUMP=" + file, (dir.path() / "out.txt").string());
  ASSERT_GT(pid, 0);
  int status = 0;
  // The wait comes before the file is read, since the dump is sure to be complete only once the
  // child has ended.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(file);
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  const std::string child((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(child, dump) << "a second process";
}

}  // namespace VARUNE_TEST_NS
