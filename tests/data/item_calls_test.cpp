/*
 * Checks the item operations offered through item_calls_t against live game-record lists:
 * selecting, finding, erasing, moving, flagging, rerolling and naming items. The tests fill the
 * inventory and storage directly, put one item under the program-wide selection, make a call, and
 * then compare the return value, the list contents and where the selection ended up. The selection
 * is either a slot in a list or an owned copy, and several calls move or clear it, so the order of
 * steps within a test matters. Item rows come from the btUnit rules loaded by the fixture, and two
 * tests pack small tables of their own.
 */
#include "data/item_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/config_rules.h"
#include "data/item_lists.h"
#include "data/item_names.h"
#include "tests/data/rules_fixture.h"
#include "tools/common/fldpack.h"
#include "vlib/script_host_port.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// Owner ids for worn items. An owner of 0 means nobody wears the item, so both must be nonzero.
constexpr std::int32_t kHero = 0x10, kCompanion = 0x11;
// These ids must have rows in btUnit, because make() dereferences the table lookup unchecked.
constexpr std::int32_t kPotion = 0x21000001, kHerb = 0x21000002;
constexpr std::int32_t kSword = 0x22000001, kCursed = 0x22000002, kSpear = 0x22000003, kShield = 0x23000001;

class ItemCalls : public testsupport::RulesFixture {
 protected:
  // The base fixture must run first, since the rules and the record are set up on top of it. Ten
  // slots per list keep capacity out of the way; tests about a full list lower the limit
  // themselves.
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit"});
    game_record().items.limit = 10;
    game_record().strage.limit = 10;
  }
  // The selection and the battle port are static state that outlives a test object. They are reset
  // before the base teardown so that the next test starts with nothing selected and no pointer to
  // a port that lived on a test's stack.
  void TearDown() override {
    item_calls_t::clear_selection();
    item_calls_t::set_battle_items_port(nullptr);
    RulesFixture::TearDown();
  }
  // Builds a slot from its table row. The stack argument is ignored for equipment, whose count
  // field holds the owner instead.
  static item_t make(std::int32_t id, std::int32_t stack = 1) {
    item_t s;
    item_slot_view_t::init(s, *info::unit_table().find(id), 2);
    if (!s.is_equipment()) item_t::set_stack(s, stack);
    return s;
  }
  // Writes only the item itself; no equip call is made for the unit. The extra bits are ORed in so
  // that the flags set by make() survive.
  static item_t worn(std::int32_t id, std::int32_t unit, std::uint32_t extra = 0) {
    item_t s = make(id);
    s.set_owner(unit);
    s.flags |= extra;
    return s;
  }
  // Returns the record's own vector, so assigning to it replaces the list the calls work on and
  // invalidates references to earlier slots.
  static std::vector<item_t>& inventory() { return game_record().items.value; }
  static std::vector<item_t>& storage() { return game_record().strage.value; }
  // (id, stack or owner) of each slot.
  static std::vector<std::pair<std::int32_t, std::int32_t>> contents(const std::vector<item_t>& slots) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const item_t& s : slots) out.emplace_back(s.id, s.count);
    return out;
  }
  using pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
  // Encodes a textual table and writes it as a data file. A failed assertion here leaves only this
  // helper, not the calling test.
  void pack(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    write_data(name, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(ItemCalls, SelectingByPosition) {
  game_record_t& r = game_record();
  inventory() = {make(kPotion), make(kHerb), make(kSword)};
  struct case_t {
    std::int32_t position;
    bool answer;
    std::int32_t group;
    std::uint32_t index;
  };
  // Positions count from 1, and negative ones count from the end: with three slots, -1 gives index
  // 2 and -3 gives index 0. Zero and positions beyond either end fail and leave group 0, meaning
  // nothing selected.
  const case_t cases[] = {
      {1, true, 1, 0}, {-1, true, 1, 2}, {3, true, 1, 2}, {-3, true, 1, 0},
      {0, false, 0, 0}, {4, false, 0, 0}, {-4, false, 0, 0},
  };
  for (const case_t& c : cases) {
    // Starting from slot 1 makes both outcomes visible: no successful case expects index 1, and a
    // failing case has to turn group 1 into 0.
    select_item(&r.items, 1);
    EXPECT_EQ(item_calls_t::select_in(r.items, c.position), c.answer) << c.position;
    EXPECT_EQ(item_calls_t::selection_group(), c.group) << c.position;
    if (c.answer) {
      EXPECT_EQ(selected_item_ref().index, c.index) << c.position;
    }
  }
  // A store selection frees an owned copy.
  selected_item_ref().copy = std::make_unique<item_t>(make(kShield));
  // The group tells where the selection lives: -1 for an owned copy, 0 for none, 1 for the
  // inventory, 2 for the storage and 3 for the delivery box.
  EXPECT_EQ(item_calls_t::selection_group(), -1);
  // Even a failing select_in drops the owned copy, because the old selection is released whatever
  // the answer.
  ASSERT_TRUE(item_calls_t::select_in(r.strage, 0) == false);
  EXPECT_EQ(selected_item_ref().copy, nullptr);
  storage() = {make(kHerb)};
  EXPECT_TRUE(item_calls_t::select_in(r.strage, 1));
  EXPECT_EQ(item_calls_t::selection_group(), 2);
  EXPECT_TRUE(item_calls_t::select_in(r.delivery, 0) == false);
}

TEST_F(ItemCalls, FindingTheSameKind) {
  game_record_t& r = game_record();
  inventory() = {make(kPotion)};
  storage() = {make(kHerb), make(kPotion, 2)};
  select_item(&r.items, 0);
  // The match is by id and ignores the stack size: one selected potion finds the stack of 2 at
  // storage index 1, and the selection moves there.
  EXPECT_TRUE(item_calls_t::find_in(r.strage));
  EXPECT_EQ(item_calls_t::selection_group(), 2);
  EXPECT_EQ(selected_item_ref().index, 1u);
  select_item(&r.strage, 0);
  // A miss clears the selection as well, which is what the next find_in call relies on to have
  // nothing selected.
  EXPECT_FALSE(item_calls_t::find_in(r.items)) << "no herb in the inventory";
  EXPECT_EQ(item_calls_t::selection_group(), 0);
  EXPECT_FALSE(item_calls_t::find_in(r.items)) << "nothing selected";
}

TEST_F(ItemCalls, ErasingByKey) {
  struct case_t {
    const char* what;
    std::vector<item_t> before;
    std::int32_t id;
    std::int32_t count;
    bool answer;
    pairs after;
  };
  // Stacks are consumed from the back. Taking 6 from stacks of 2 and 5 removes the 5, then one
  // from the 2, leaving 1. A count above what exists still succeeds and removes all of that id.
  // For equipment, being free outranks position: the unworn sword goes although the worn one is
  // last.
  const case_t cases[] = {
      {"three off stacks of 2 and 5: the last one loses them", {make(kPotion, 2), make(kHerb), make(kPotion, 5)},
       kPotion, 3, true, {{kPotion, 2}, {kHerb, 1}, {kPotion, 2}}},
      {"six: the last stack goes, then one of the first", {make(kPotion, 2), make(kPotion, 5)}, kPotion, 6, true,
       {{kPotion, 1}}},
      {"everything of the id", {make(kPotion, 2), make(kHerb), make(kPotion, 3)}, kPotion, 2147483647, true,
       {{kHerb, 1}}},
      {"free equipment before worn", {make(kSword), worn(kSword, kHero)}, kSword, 1, true, {{kSword, kHero}}},
      {"worn and not locked: unequipped and erased", {worn(kSword, kHero), make(kPotion)}, kSword, 2147483647, true,
       {{kPotion, 1}}},
      {"worn and locked: erased as well", {worn(kCursed, kHero, item_t::locked)}, kCursed, 2147483647, true, {}},
      {"id 0", {make(kPotion)}, 0, 5, false, {{kPotion, 1}}},
      {"count 0", {make(kPotion)}, kPotion, 0, false, {{kPotion, 1}}},
      {"absent id", {make(kPotion)}, kHerb, 1, false, {{kPotion, 1}}},
  };
  for (const case_t& c : cases) {
    inventory() = c.before;
    // Primed to 1 so that a successful erase can be seen resetting it to 0.
    game_record().items.saved_valid = 1;
    select_item(&game_record().items, 0);
    const std::uint64_t changes = game_data_change_count();
    EXPECT_EQ(item_calls_t::remove_items_by_key(c.id, c.count), c.answer) << c.what;
    EXPECT_EQ(contents(inventory()), c.after) << c.what;
    // An absent id still counts as run: the call answers false but has already cleared the
    // selection. Id 0 or a count of 0 returns earlier and keeps it.
    const bool ran = c.id != 0 && c.count > 0;
    EXPECT_EQ(item_calls_t::selection_group(), ran ? 0 : 1) << c.what << ": the selection is cleared when the body runs";
    if (c.answer) {
      EXPECT_EQ(game_record().items.saved_valid, 0u) << c.what;
    }
    // Picks the row by the start of its description, so that text and this prefix have to change
    // together. Taking off the worn sword must raise the change count.
    if (std::string(c.what).rfind("worn and not", 0) == 0) {
      EXPECT_GT(game_data_change_count(), changes) << c.what;
    }
  }
}

TEST_F(ItemCalls, AddingTheSelection) {
  game_record_t& r = game_record();
  EXPECT_EQ(item_calls_t::can_add_selected(r.items), 2) << "nothing selected";
  EXPECT_FALSE(item_calls_t::add_selected(r.items));

  // An owned copy lands in the storage and stays selected there.
  storage() = {make(kHerb)};
  // An owned copy is added as a whole stack, and its ownership passes to the list, so the copy
  // pointer is null afterwards.
  selected_item_ref().copy = std::make_unique<item_t>(make(kPotion, 2));
  EXPECT_EQ(item_calls_t::can_add_selected(r.strage), item_ok);
  EXPECT_TRUE(item_calls_t::add_selected(r.strage));
  EXPECT_EQ(selected_item_ref().copy, nullptr);
  EXPECT_EQ(item_calls_t::selection_group(), 2);
  EXPECT_EQ(selected_item_ref().index, 1u);
  EXPECT_EQ(contents(storage()), (pairs{{kHerb, 1}, {kPotion, 2}}));

  // A worn copy is refused with code 1.
  selected_item_ref().copy = std::make_unique<item_t>(worn(kSword, kHero));
  EXPECT_EQ(item_calls_t::can_add_selected(r.items), item_nothing);

  // A store selection moves one unit; the destination slot is selected.
  inventory() = {make(kPotion, 3)};
  // Replaces the refused worn copy as the selection. One potion then moves: the inventory drops
  // from 3 to 2, and the storage stack grows from 2 to 3, which is still within the potion limit
  // of 3, so no new slot is opened.
  select_item(&r.items, 0);
  EXPECT_EQ(item_calls_t::can_add_selected(r.strage), item_ok);
  EXPECT_EQ(item_calls_t::can_add_selected(r.items), item_same_list);
  EXPECT_TRUE(item_calls_t::add_selected(r.strage));
  EXPECT_EQ(contents(inventory()), (pairs{{kPotion, 2}}));
  EXPECT_EQ(contents(storage()), (pairs{{kHerb, 1}, {kPotion, 3}}));
  EXPECT_EQ(item_calls_t::selection_group(), 2);
  EXPECT_EQ(selected_item_ref().index, 1u);

  // The delivery box takes a copy past its limit.
  r.delivery.limit = 0;
  selected_item_ref().copy = std::make_unique<item_t>(make(kShield));
  EXPECT_TRUE(item_calls_t::add_selected(r.delivery));
  EXPECT_EQ(item_calls_t::selection_group(), 3);
}

TEST_F(ItemCalls, StoringEverything) {
  game_record_t& r = game_record();
  inventory() = {make(kPotion, 2)};
  EXPECT_EQ(item_calls_t::can_store_all(0), 0);
  EXPECT_TRUE(item_calls_t::store_all(0));
  EXPECT_EQ(contents(inventory()), (pairs{{kPotion, 2}})) << "mode 0 moves nothing";

  // Worn equipment is remembered and worn again after the stacks merge;
  // mode 1 leaves an item with flag 0x40000 off its owner.
  storage() = {make(kPotion, 2)};
  item_t marked = worn(kShield, kCompanion);
  marked.flags |= 0x40000;
  item_t sword = worn(kSword, kHero);
  // The append and the level identify this sword later, showing that storing it and wearing it
  // again keeps its rolled data.
  sword.appends[0] = 3;
  sword.set_level(2);
  // The locked blade goes last so that pop_back can remove just the obstacle before the second
  // attempt.
  inventory() = {make(kPotion, 2), sword, marked, make(kHerb), worn(kCursed, kHero, item_t::locked)};
  EXPECT_EQ(item_calls_t::can_store_all(1), item_locked_in_way) << "the locked worn blade cannot move";
  inventory().pop_back();
  EXPECT_EQ(item_calls_t::can_store_all(1), 0);
  EXPECT_EQ(inventory().size(), 4u) << "the test works on copies";
  EXPECT_TRUE(item_calls_t::store_all(1));
  EXPECT_TRUE(inventory().empty());
  // Owners start at -1 so that an item missing from the storage is not mistaken for one with owner
  // 0.
  std::int32_t potions = 0, sword_owner = -1, shield_owner = -1;
  for (const item_t& s : storage()) {
    if (s.id == kPotion) potions += s.stack();
    if (s.id == kSword) {
      sword_owner = s.owner();
      EXPECT_EQ(s.level(), 2);
      EXPECT_EQ(s.appends[0], 3);
    }
    if (s.id == kShield) shield_owner = s.owner();
  }
  EXPECT_EQ(potions, 4);
  EXPECT_EQ(sword_owner, kHero) << "worn again";
  EXPECT_EQ(shield_owner, 0) << "mode 1 skips flag 0x40000";
  std::int32_t potion_slots = 0;
  for (const item_t& s : storage()) potion_slots += s.id == kPotion;
  EXPECT_EQ(potion_slots, 2) << "2 + 2 potions merged into stacks of 3 and 1";

  // Mode 2 re-equips the marked one too.
  storage().clear();
  // The list held copies, so this local still has its owner and flag 0x40000 although mode 1 took
  // the stored shield off.
  inventory() = {marked};
  EXPECT_TRUE(item_calls_t::store_all(2));
  ASSERT_EQ(storage().size(), 1u);
  EXPECT_EQ(storage()[0].owner(), kCompanion);

  // A full storage leaves slots over.
  r.strage.limit = 1;
  storage() = {make(kHerb, 3)};
  inventory() = {make(kPotion)};
  EXPECT_EQ(item_calls_t::can_store_all(1), item_full);
  EXPECT_FALSE(item_calls_t::store_all(1));
  EXPECT_EQ(contents(inventory()), (pairs{{kPotion, 1}}));
}

TEST_F(ItemCalls, SettingFlagsKeepsTheProtectedBits) {
  game_record_t& r = game_record();
  EXPECT_FALSE(item_calls_t::set_selected_flags(0xFFFFFFFFu)) << "nothing selected";

  inventory() = {make(kPotion, 2), make(kSword)};
  select_item(&r.items, 0);
  const std::uint32_t before = inventory()[0].flags;
  EXPECT_TRUE(item_calls_t::set_selected_flags(0xFFFFFFFFu));
  // Setting all bits adds only the unprotected ones, and the lock bit is withheld from a potion.
  // Passing 0 next clears what may be changed and keeps the protected bits as they were.
  EXPECT_EQ(inventory()[0].flags, before | (~protected_item_flags & ~item_t::locked)) << "a potion is never bound";
  EXPECT_TRUE(item_calls_t::set_selected_flags(0));
  EXPECT_EQ(inventory()[0].flags, before & protected_item_flags);
  EXPECT_EQ(~protected_item_flags & 0x3FFFFu, 0x20u | 0x80u | 0x200u | 0x20000u);

  // Equipment: the append bits become appends (two cells on the sword).
  select_item(&r.items, 1);
  inventory()[1].appends[0] = 7;
  const std::uint64_t changes = game_data_change_count();
  // Bit 0x100 stands for append 1 and each higher bit for the next number, so 0x800 gives append
  // 4. The two replace the 7 set above. The cells are compared by minimum and maximum, so their
  // order is left open.
  EXPECT_TRUE(item_calls_t::set_selected_flags(0x100 | 0x800 | 0x20));
  const item_t& sword = inventory()[1];
  EXPECT_EQ(std::min(sword.appends[0], sword.appends[1]), 1);
  EXPECT_EQ(std::max(sword.appends[0], sword.appends[1]), 4);
  EXPECT_EQ(sword.flags & 0x20u, 0x20u) << "the lock bit is the scripts' to set";
  EXPECT_EQ(sword.flags & 0x100u, 0u) << "append bits are protected";
  EXPECT_GT(game_data_change_count(), changes) << "equipment in the inventory";
}

TEST_F(ItemCalls, StaticFlagsAndStacks) {
  pack("btPassive.dat",
       "format FLD1\nrow_size 48\n"
       "row i32:0x22000001 i32:1 at:12 i32:21\n"
       "row i32:0x22000001 i32:1 at:12 i32:2 i32:0x24000001\n"
       "row i32:0x22000001 i32:1 at:12 i32:2 i32:0x24000005\n"
       "row i32:0x23000001 i32:1 at:12 i32:3 i32:0x24000002\n");
  // Must follow the write, or flags could still be derived from passive rows cached earlier.
  drop_passive_caches();
  struct case_t {
    std::int32_t id;
    std::uint32_t flags;
    std::int32_t init, limit;
  };
  const case_t cases[] = {
      {kSword, 0x1 | 0x100 | 0x400 | 0x8000, 1, 1},
      {kCursed, 0x1 | 0x20, 1, 1},
      {kShield, 0x1 | 0x10, 1, 1},
      {kPotion, 0x10, 0, 3},
      {kHerb, 0x10, 0, 3},
  };
  for (const case_t& c : cases) {
    const info::unitinf_t* row = info::unit_table().find(c.id);
    // The calls below accept a null row and return defaults, so a missing row has to stop the test
    // here.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(item_calls_t::static_flags(row), c.flags) << std::hex << c.id;
    EXPECT_EQ(item_calls_t::stack_init(row), c.init) << std::hex << c.id;
    EXPECT_EQ(item_calls_t::stack_limit(row), c.limit) << std::hex << c.id;
  }
  EXPECT_EQ(item_calls_t::static_flags(nullptr), 0u);
  EXPECT_EQ(item_calls_t::stack_init(nullptr), 1);
}

TEST_F(ItemCalls, RerollingForAFloor) {
  game_record_t& r = game_record();
  pack("btFloor.dat",
       "format FLD1\nrow_size 168\nrow i32:0x27000001 i32:20 i32:7 at:36 i16:10 i16:14 i16:10 i16:14\n");
  EXPECT_FALSE(item_calls_t::reroll_selected_equipment(0x27000001)) << "nothing selected";
  inventory() = {make(kPotion), make(kSword)};
  select_item(&r.items, 0);
  EXPECT_FALSE(item_calls_t::reroll_selected_equipment(0x27000001)) << "not equipment";
  select_item(&r.items, 1);
  EXPECT_FALSE(item_calls_t::reroll_selected_equipment(0x27000002)) << "no such floor";

  item_roll_context_t context;
  context.append.x = 0x1234567;
  context.special.x = 0x89ABCDE;
  context.lock.x = 0x2468ACE;
  context.identify.x = 0x13579BD;
  // Copied before the reroll, so the expected roll further down starts from the same engine
  // states.
  item_roll_context_t expected_context = context;
  // A battle that lends these engines.
  struct lending_t : battle_items_port_t {
    explicit lending_t(item_roll_context_t& c) : engines(c) {}
    bool roll_with_battle_engines(const std::function<void(item_roll_context_t&)>& roll) override {
      roll(engines);
      return true;
    }
    item_roll_context_t& engines;
  } battle(context);
  item_calls_t::set_battle_items_port(&battle);
  // Leftovers from an earlier roll. The expected item is a fresh sword, so the test passes only if
  // the append, special flag and level are reset before rolling.
  inventory()[1].appends[0] = 9;
  inventory()[1].flags |= item_t::special_append;
  inventory()[1].set_level(5);
  set_ivalue(append_shuffle_variable, 77);
  const streak_chance_t streak = item_generation_t::identify_streak();
  ASSERT_TRUE(item_calls_t::reroll_selected_equipment(0x27000001));

  // The shuffle variable and the identify streak are shared state outside the context. Both go
  // back to their values from before the reroll, so that the two rolls start from equal
  // conditions.
  set_ivalue(append_shuffle_variable, 77);
  item_generation_t::identify_streak() = streak;
  item_t expected = make(kSword);
  item_generation_t::roll_equipment(expected, info::floor_table().find(0x27000001), expected_context, 0, 0, 0);
  const item_t& got = inventory()[1];
  EXPECT_EQ(got.appends[0], expected.appends[0]);
  EXPECT_EQ(got.appends[1], expected.appends[1]);
  EXPECT_EQ(got.level(), expected.level());
  EXPECT_EQ(got.flags, expected.flags);
  // Matching the expected engine shows the same number of draws, and differing from the seed shows
  // that the lent engine was really used.
  EXPECT_EQ(context.append.x, expected_context.append.x) << "the battle's engines advanced";
  EXPECT_NE(context.append.x, 0x1234567u);
}

TEST_F(ItemCalls, EquipName) {
  text.texts[{1, kSword, 0}] = string_t("Sword");
  inventory() = {make(kPotion), worn(kShield, kCompanion), worn(kSword, kHero)};
  inventory()[2].set_level(3);
  // The second argument is the item type to look for on that unit. The sword answers to 7; the
  // companion wears only the shield, so asking for 7 there also gives an empty name.
  EXPECT_TRUE(item_calls_t::equip_name(kHero, 8, true, false).empty()) << "no type-8 item on the hero";
  EXPECT_TRUE(item_calls_t::equip_name(kCompanion, 7, true, false).empty());
  // Copied into a std::string at once, because the view refers to a temporary that ends with the
  // statement.
  const std::string plain(item_calls_t::equip_name(kHero, 7, true, false).view());
  const std::string detailed(item_calls_t::equip_name(kHero, 7, true, true).view());
  EXPECT_EQ(detailed, plain + "+3");
  EXPECT_EQ(plain, "Sword");
  text.texts[{0, append_text_id(3), 3}] = string_t("Keen");
  inventory()[2].appends[1] = 3;
  const std::string with_append(item_calls_t::equip_name(kHero, 7, true, true).view());
  // Compares only the last seven characters, the length of "+3 Keen": the append follows the
  // level.
  EXPECT_EQ(with_append.substr(with_append.size() - 7), "+3 Keen") << with_append;

  const std::string name(format_item_name(make(kPotion, 2), long_name_params()).view());
  // The count suffix appears only for stacks above 1, while the colour markup wraps the name in
  // both cases.
  EXPECT_EQ(std::string(item_calls_t::format_item_name_count(make(kPotion, 2)).view()), "[ffff40]" + name + " x2[]");
  EXPECT_EQ(std::string(item_calls_t::format_item_name_count(make(kPotion, 1)).view()), "[ffff40]" + name + "[]");
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
