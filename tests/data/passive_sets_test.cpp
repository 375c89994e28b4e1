/*
 * Checks how the passive rows that apply to a unit are gathered, cached, visited and turned into
 * values, and how conditions run down. A set maps a passive kind to a row and a count; it is built
 * from the unit's own rows, the items in the game record and an extra owner. Sets are kept until
 * the game data is touched, so tests that write to the record directly call touch_game_data before
 * they ask again. The last two tests need no cached set: they step conditions and work out item
 * values from data passed in.
 */
#include "data/passive_sets.h"

#include <gtest/gtest.h>

#include <functional>

#include "data/item_lists.h"
#include "tests/data/rules_fixture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::int32_t kHero = 0x10, kCompanion = 0x11, kNobody = 0x55;
constexpr std::int32_t kCharm = 0x21000004, kSword = 0x22000001, kShield = 0x23000001;
constexpr std::int32_t kAmulet = 0x23000003, kBanner = 0x23000004, kSpear = 0x22000003;

class PassiveSets : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit", "btPassive", "btMaster", "btSkill", "btCondition"});
  }
  static item_t make(std::int32_t id, std::int32_t owner_or_stack = 0) {
    item_t s;
    item_slot_view_t::init(s, *info::unit_table().find(id), 2);
    // One field serves both meanings: the owner for equipment, the stack for everything else. The
    // caller must know which of the two the id stands for.
    s.count = owner_or_stack;
    return s;
  }
  // The kinds in a set, each as often as its counts say.
  static std::multiset<std::int32_t> kinds(const passive_set_t& set) {
    std::multiset<std::int32_t> out;
    for (const auto& [kind, entry] : set)
      for (unsigned n = 0; n < entry.second; ++n) out.insert(kind);
    return out;
  }
  static std::vector<info::skill_entry_ref_t> present(std::int32_t skill) {
    // Static because the returned reference points at it. Each call overwrites the entry, so a
    // result is good only until the next call.
    static info::skill_entry_t entry;
    entry.set(skill, 1, 10, 1.0f);
    return {info::skill_entry_ref_t{&entry}};
  }
};

TEST_F(PassiveSets, SetsGatherOwnRowsItemsAndTheExtraOwner) {
  // 0x55 has no unit row and no items, so what is left is the row that belongs to every unit.
  EXPECT_EQ(kinds(*passive_set_of(kNobody)), (std::multiset<std::int32_t>{1})) << "0x2C000001 is always there";
  EXPECT_EQ(kinds(*passive_set_of(kHero)), (std::multiset<std::int32_t>{1, 5, 6, 7}));

  drop_passive_caches();
  // Variable 15 holds the extra owner and variable 16 the unit it counts for: kind 8 appears in
  // the hero's set below and not in the companion's.
  set_ivalue(15, 0x2D000001);
  set_ivalue(16, kHero);
  // Writing to the slots goes around the item rules, so touch_game_data has to follow before the
  // sets are asked for again.
  std::vector<item_t>& items = item_store_t::slots_for_change(game_record().items);
  items.push_back(make(kCharm, 5));              // carried: counts its stack
  items.push_back(make(kAmulet, kCompanion));    // shared row reaches the hero
  items.push_back(make(kBanner, kCompanion));    // kind 61 reaches the hero
  touch_game_data();
  EXPECT_EQ(kinds(*passive_set_of(kHero)),
            (std::multiset<std::int32_t>{1, 5, 6, 7, 8, 12, 12, 12, 12, 12, 13, 61}));
  // The charms are carried, not worn, so their five 12s count for both units. Kinds 14 and 15 stay
  // with the companion, while 13 and 61 reach the hero too.
  EXPECT_EQ(kinds(*passive_set_of(kCompanion)),
            (std::multiset<std::int32_t>{1, 12, 12, 12, 12, 12, 13, 14, 15, 61}));
}

TEST_F(PassiveSets, RequirementRowsFollowThePresentSkills) {
  const info::unitinf_t& hero = *info::unit_table().find(kHero);
  const info::unitinf_t& companion = *info::unit_table().find(kCompanion);
  // Each case takes an empty pointer of its own, because unit_passive_set fills the one it is
  // given. Using one twice would return the first result and hide the second case.
  passive_set_ptr with, without, flagged;
  // The hero's master row gives skill 0x01000001 from level 5 on.
  EXPECT_EQ(kinds(*unit_passive_set(with, hero, info::master_entries_at(kHero, 5, 0), false)),
            (std::multiset<std::int32_t>{5, 6}));
  EXPECT_EQ(kinds(*unit_passive_set(without, hero, info::master_entries_at(kHero, 4, 0), false)),
            (std::multiset<std::int32_t>{5, 7}))
      << "bit 0x04: only without the skill";
  passive_set_ptr other;
  // Another skill does not help: the row asks for 0x01000001, so the result is the same as with no
  // skill.
  EXPECT_EQ(kinds(*unit_passive_set(other, hero, present(0x01000009), false)), (std::multiset<std::int32_t>{5, 7}));
  EXPECT_EQ(kinds(*unit_passive_set(flagged, hero, {}, true)), (std::multiset<std::int32_t>{5, 7, 11}));
  passive_set_ptr none;
  EXPECT_EQ(kinds(*unit_passive_set(none, companion, {}, true)), std::multiset<std::int32_t>{})
      << "unit flag 0x04 keeps the rows of 0x24010003 out";

  const passive_set_ptr again = unit_passive_set(with, companion, {}, true);
  EXPECT_EQ(again.get(), with.get()) << "a held set is returned whatever the arguments";
}

TEST_F(PassiveSets, TouchingTheGameDataRebuildsTheSets) {
  set_ivalue(0, kHero);
  const passive_set_ptr first = passive_set_of(kHero);
  EXPECT_EQ(passive_set_of(kHero).get(), first.get());
  // Variable 0 names the hero as the player, so both ways of asking share one cached set instead
  // of building two.
  EXPECT_EQ(player_passive_set().get(), first.get());
  const passive_set_ptr other = passive_set_of(kCompanion);
  EXPECT_EQ(passive_set_of(kCompanion).get(), other.get());

  // An item rule changes an item: the next ask builds a new set.
  item_list_t list;
  // This list is not part of the game record, yet equipping in it makes both units' sets be built
  // again. The change counter does not tell which items changed, so one change is enough for all
  // units.
  list.add(make(kSword));
  list.equip(0, kHero, false, nullptr);
  EXPECT_NE(passive_set_of(kHero).get(), first.get());
  EXPECT_NE(passive_set_of(kCompanion).get(), other.get());

  const passive_set_ptr second = passive_set_of(kHero);
  set_ivalue(16, kHero);  // variables 0, 15 and 16 touch the data
  EXPECT_NE(passive_set_of(kHero).get(), second.get());
}

// A new game's record keeps no set of the old one: the charms the hero
// carried no longer count, and the player (variable 0, now 0) is nobody's.
TEST_F(PassiveSets, TheRecordResetDropsTheSets) {
  set_ivalue(0, kHero);
  set_ivalue(16, kHero);
  item_store_t::slots_for_change(game_record().items).push_back(make(kCharm, 5));
  touch_game_data();
  const std::multiset<std::int32_t> own{1, 5, 6, 7};
  // Stops here if the charms were never counted, because the last check would then pass without
  // proving anything.
  ASSERT_NE(kinds(*passive_set_of(kHero)), own) << "the charms count";
  const passive_set_ptr player = player_passive_set();
  const passive_set_ptr hero = passive_set_of(kHero);

  reset_game_record();
  EXPECT_NE(player_passive_set().get(), player.get());
  EXPECT_NE(passive_set_of(kHero).get(), hero.get());
  EXPECT_EQ(kinds(*passive_set_of(kHero)), own) << "without the charms";
}

TEST_F(PassiveSets, VisitsStopAtTheFirstTrue) {
  passive_set_t set;
  add_passives(set, kCharm, 3);
  int calls = 0;
  // The comma counts the call before it gives the answer. One call out of three possible ones
  // shows that true ends the visit.
  EXPECT_TRUE(visit_passives(12, set, nullptr, nullptr, [&](const info::passiveinf_t&) { return ++calls, true; }));
  EXPECT_EQ(calls, 1);
  calls = 0;
  EXPECT_FALSE(visit_passives(12, set, nullptr, nullptr, [&](const info::passiveinf_t&) { return ++calls, false; }));
  // A row with a count of 3 is visited three times, once per count.
  EXPECT_EQ(calls, 3);
  EXPECT_THROW(visit_passives(12, set, nullptr, nullptr, passive_visitor_t{}), std::bad_function_call);

  // Conditions once each, extra rows once each whatever their kind.
  passive_values_t conditions;
  // The charms are all the set holds, so its first entry is their row.
  const info::passiveinf_t* charm_row = set.begin()->second.first.row;
  conditions.emplace(12, passive_value_t{0, 1, charm_row});
  conditions.emplace(12, passive_value_t{0, 1, nullptr});
  // This row is of kind 1 while the visits ask for 12; as an extra row it must be counted
  // regardless.
  const info::passiveinf_t* every = info::passive_table().find(every_unit_passive);
  const extra_passives_t extra{{1, every}, {2, nullptr}};
  const passive_counts_t counts = collect_passives(12, set, &conditions, &extra);
  // The charm row has 3 from the set and 1 from the condition, 4 in all. The condition and the
  // extra entry without a row are passed over.
  EXPECT_EQ(counts, (passive_counts_t{{charm_row, 4}, {every, 1}}));
  std::vector<std::int32_t> order;
  visit_passives(12, set, &conditions, &extra, [&](const info::passiveinf_t& r) {
    order.push_back(r.kind());
    return false;
  });
  // Fixes the order of the sources as well: the set, then the conditions, then the extra rows.
  EXPECT_EQ(order, (std::vector<std::int32_t>{12, 12, 12, 12, 1}));
}

TEST_F(PassiveSets, ConditionsStepDown) {
  const info::conditioninf_t& plain = *info::condition_table().find(0x26000010);
  const info::conditioninf_t& lasting = *info::condition_table().find(0x26000011);
  const info::conditioninf_t& reported = *info::condition_table().find(0x26000012);
  // A passive row that slows condition 0x26000010 to a rate of 0.05.
  info::passiveinf_t slow{};
  fld_detail::store_i32(slow.bytes + 16, 0x26000010);
  // Added to the normal rate of 1 this leaves 0.05 per step.
  fld_detail::store_f32(slow.bytes + 32, -0.95f);
  const passive_counts_t counts{{&slow, 1}};

  unit_conditions_t conditions;
  conditions.emplace(0x26000010, unit_condition_t{0x26000010, 1, &plain, 0.0});
  conditions.emplace(0x26000011, unit_condition_t{0x26000011, 1, &lasting, 0.0});
  std::vector<std::int32_t> ended;
  condition_step_t slow_step{false, &counts, false, &ended};
  advance_conditions_result_t r = advance_conditions(conditions, slow_step);
  EXPECT_FALSE(r.changed) << "0.0 - 0.05 is not below -0.1";
  EXPECT_NEAR(conditions.find(0x26000010)->second.remaining, -0.05, 1e-6);

  // A default step has no slowing row, so a full 1 is taken off: -0.05 - 1 = -1.05, below the
  // limit of -0.1. The list named before holds the ids from before the removal, including the one
  // that just ended.
  r = advance_conditions(conditions, condition_step_t{});
  EXPECT_TRUE(r.changed) << "-1.05 ends it";
  EXPECT_EQ(r.before, (std::vector<std::int32_t>{0x26000010, 0x26000011}));
  ASSERT_EQ(conditions.size(), 1u);
  for (int i = 0; i < 5; ++i) advance_conditions(conditions, condition_step_t{});
  EXPECT_EQ(conditions.size(), 1u) << "a condition that never runs down stays";
  // One entry is left, so begin() is the lasting condition.
  conditions.begin()->second.level = 0;
  EXPECT_TRUE(advance_conditions(conditions, condition_step_t{}).changed) << "level 0 has ended";

  // The paused kind is reported when it ends.
  conditions.emplace(0x26000012, unit_condition_t{0x26000012, 1, &reported, 0.5});
  // The same id is put in twice, yet it must be reported once when it ends: 0.5 - 1 = -0.5 is
  // below -0.1.
  conditions.emplace(0x26000012, unit_condition_t{0x26000012, 1, &reported, 0.5});
  EXPECT_FALSE(advance_conditions(conditions, condition_step_t{true, nullptr, false, &ended}).changed) << "paused";
  advance_conditions(conditions, condition_step_t{false, nullptr, false, &ended});
  EXPECT_EQ(ended, (std::vector<std::int32_t>{0x26000012}));

  const info::conditioninf_t& marked = *info::condition_table().find(0x26000013);
  const info::conditioninf_t& spared = *info::condition_table().find(0x26000014);
  unit_conditions_t marks;
  marks.emplace(3, unit_condition_t{3, 1, &marked, 5});
  marks.emplace(4, unit_condition_t{4, 1, &spared, 5});
  marks.emplace(5, unit_condition_t{5, 1, nullptr, 5});
  advance_conditions_result_ex m = remove_marked_conditions(marks, true);
  EXPECT_TRUE(m.changed);
  // Lists all three ids, as it is taken before the removal. Only 3 goes; the spared one and the
  // one without a row stay for the next call.
  EXPECT_EQ(m.before_second, (std::vector<std::int32_t>{3, 4, 5}));
  EXPECT_EQ(marks.size(), 2u);
  EXPECT_TRUE(remove_conditions_of(marks, 4).changed);
  EXPECT_TRUE(marks.empty()) << "entries without a row go too";
}

TEST_F(PassiveSets, ItemPassivesAndValues) {
  item_t sword = make(kSword);
  // Both cells name the same append, so the result is one row with a count of 2 and not two rows.
  sword.appends[0] = sword.appends[1] = 3;
  const passive_counts_t appends = item_passives_t::passive_counts(sword, 10, 0, true);
  ASSERT_EQ(appends.size(), 1u);
  EXPECT_EQ(appends.begin()->first->owner_id(), 0x24800001);
  EXPECT_EQ(appends.begin()->second, 2);

  const passive_counts_t carried = item_passives_t::passive_counts(make(kCharm, 5), 12, kHero, false);
  ASSERT_EQ(carried.size(), 1u);
  // The stack of 5 gives the count, and the hero gets it although the charm has no owner.
  EXPECT_EQ(carried.begin()->second, 5);

  // Worn by the companion, asked for the hero: the shared row only.
  EXPECT_EQ(kinds(item_passives_t::passives(make(kAmulet, kCompanion), kHero, false)), (std::multiset<std::int32_t>{13}));

  const double scale[4] = {1, 2, 3, 1};
  item_t shield = make(kShield, kHero);
  shield.set_level(3);
  // Cleared because add_to_values adds to what is already there.
  double values[4] = {0, 0, 0, 0};
  item_passives_t::add_to_values(shield, values, scale, false);
  EXPECT_EQ(values[2], 13.0);

  // Modifiers: +1.5 to value 0, 2 x scale[2] to value 2; strength to value 3 (parameter bit 0x10).
  double spear_values[4] = {0, 0, 0, 0};
  item_passives_t::add_to_values(make(kSpear, kHero), spear_values, scale, false);
  EXPECT_EQ(spear_values[0], 1.5);
  // The modifier of 2 times scale[2], which is 3.
  EXPECT_EQ(spear_values[2], 6.0);
  EXPECT_EQ(spear_values[3], 4.0);

  // Worn sword and shield: strength 10 + kind-66 value 2, and the set bonus
  // (0.5 x scale[1] + 1) that the shield completes.
  std::vector<item_t>& items = item_store_t::slots_for_change(game_record().items);
  items = {make(kSword, kHero), shield};
  // Left unset, since equipped_item_values writes the values itself instead of adding to them.
  double out[4];
  equipped_item_values(out, scale, game_record().items, kHero, nullptr, false);
  // 10 + 2 from the sword, and the set bonus of 0.5 x 2 + 1 = 2 on top.
  EXPECT_EQ(out[1], 14.0);
  EXPECT_EQ(out[2], 13.0);
  // Passing a slot leaves it out of the sum as if it were not worn. The 13 in value 2 came from
  // the shield alone, so it drops to 0.
  equipped_item_values(out, scale, game_record().items, kHero, &items[1], false);
  EXPECT_EQ(out[1], 12.0) << "without the shield the bonus is gone";
  EXPECT_EQ(out[2], 0.0);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
