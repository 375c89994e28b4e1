/*
 * Runs the item list rules on slots built from the btUnit rows: how stacks fill, how units move
 * between lists, how equipping takes other items off, and which code each refusal gives. The rows
 * are loaded in SetUp, before a test builds its first slot from them. Most lists are filled
 * through add, but some tests write to slots directly where add would merge the stacks they want
 * apart. Many steps go on with the list that the step before left behind, so the order of
 * statements inside a test matters.
 */
#include "data/item_lists.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/data/rules_fixture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::int32_t kHero = 0x10, kCompanion = 0x11;
constexpr std::int32_t kPotion = 0x21000001, kHerb = 0x21000002, kScroll = 0x21000003;
constexpr std::int32_t kSword = 0x22000001, kCursed = 0x22000002, kSpear = 0x22000003, kShield = 0x23000001;

class ItemLists : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit"});
  }
  // A slot of the row: identified (mode 2) or unidentified (mode 1).
  static item_t make(std::int32_t id, std::int32_t stack = 1, int mode = 2) {
    item_t s;
    // The id needs a row in the loaded rules, since the result of find is dereferenced without a
    // check.
    item_slot_view_t::init(s, *info::unit_table().find(id), mode);
    // Equipment gets no stack because the owner and the stack share one field: a stack of 1
    // written to a sword would read back as an owner.
    if (!s.is_equipment()) item_t::set_stack(s, stack);
    return s;
  }
  // Writes the owner and the lock straight into the slot, without going through equip, so a test
  // can start from a state such as a locked worn sword.
  static item_t worn(std::int32_t id, std::int32_t unit, bool locked = false) {
    item_t s = make(id);
    s.set_owner(unit);
    if (locked) s.flags |= item_t::locked;
    return s;
  }
  // The pairs keep the slot order, so an expected value also fixes which slot holds which stack.
  // An unworn sword reads as stack 0.
  static std::vector<std::pair<std::int32_t, std::int32_t>> contents(const item_list_t& list) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const item_t& s : list.slots) out.emplace_back(s.id, s.stack());
    return out;
  }
};

TEST_F(ItemLists, StacksFillBeforeNewSlots) {
  item_list_t list;
  list.limit = 5;
  list.add(make(kPotion, 2));
  EXPECT_EQ(list.can_add(make(kPotion, 5)), item_ok);
  // Filling up a potion stack stops at 3: one of the 5 units goes to slot 0 (2 + 1) and the other
  // 4 go into one new slot, which is not split again. The result is the index of that new slot, 1.
  EXPECT_EQ(list.add(make(kPotion, 5)), 1u);
  EXPECT_EQ(contents(list), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 3}, {kPotion, 4}}));

  item_list_t full;
  full.limit = 1;
  full.add(make(kPotion, 2));
  EXPECT_EQ(full.can_add(make(kPotion, 1)), item_ok) << "one unit fits the stack of 2";
  // can_add asks about the whole stack. Of these 2 units one would fill the stack to 3, but the
  // other needs a second slot and the limit is 1, so the answer is full.
  EXPECT_EQ(full.can_add(make(kPotion, 2)), item_full);
  EXPECT_EQ(full.can_add(make(kHerb, 1)), item_full);

  // Unidentified items never stack.
  item_list_t scrolls;
  scrolls.limit = 5;
  scrolls.add(make(kScroll, 1, 1));
  EXPECT_EQ(scrolls.add(make(kScroll, 1, 1)), 1u);
  EXPECT_EQ(scrolls.slots.size(), 2u);
  // Lowering the limit to the present slot count makes the list full without another add, so both
  // checks below depend on stacking alone.
  scrolls.limit = 2;
  EXPECT_EQ(scrolls.can_add(make(kScroll, 1, 1)), item_full);
  EXPECT_EQ(scrolls.can_add(make(kScroll, 1, 2)), item_full) << "the unidentified stacks are another kind";
}

TEST_F(ItemLists, MovingOneAndAll) {
  item_list_t source, destination;
  source.add(make(kPotion, 3));
  // The last argument picks one unit (false) or the whole stack (true). source_kept tells whether
  // the source slot is still there; when it is false the slot has been erased and the index no
  // longer names it.
  const item_move_t one = item_list_t::move(destination, source, 0, false);
  EXPECT_TRUE(one.source_kept);
  EXPECT_EQ(contents(source), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 2}}));
  EXPECT_EQ(contents(destination), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 1}}));

  const item_move_t rest = item_list_t::move(destination, source, 0, true);
  EXPECT_FALSE(rest.source_kept);
  EXPECT_TRUE(source.slots.empty());
  // The remaining 2 units join the 1 moved before, so the destination still has a single slot.
  EXPECT_EQ(contents(destination), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 3}}));

  // A full destination takes units while its stack has room.
  item_list_t small, from;
  small.limit = 1;
  small.add(make(kPotion, 1));
  from.add(make(kPotion, 3));
  // The answer is ok although only 2 of the 3 units fit, unlike can_add, which wants room for the
  // whole stack. Code that moves a stack must therefore look at source_kept to learn whether
  // something stayed behind.
  EXPECT_EQ(item_list_t::can_move(small, from, 0), item_ok);
  const item_move_t part = item_list_t::move(small, from, 0, true);
  EXPECT_TRUE(part.source_kept);
  EXPECT_EQ(contents(small), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 3}}));
  EXPECT_EQ(contents(from), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 1}}));

  // Everything: what fits moves, the rest stays; the copies run first.
  item_list_t box, bag;
  // Two places for three slots: the potions and the herb take them and the sword finds none, so
  // both calls below return false with a count of 2. The count is of slots, not units, since 3
  // units move.
  box.limit = 2;
  bag.add(make(kPotion, 2));
  bag.add(make(kHerb, 1));
  bag.add(make(kSword));
  std::int32_t count = 0;
  EXPECT_FALSE(item_list_t::can_move_all(box, bag, count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(bag.slots.size(), 3u) << "the real lists do not change";
  // Cleared again so that the 2 read after move_all comes from that call and not from the trial
  // run.
  count = 0;
  EXPECT_FALSE(item_list_t::move_all(box, bag, count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(contents(bag), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kSword, 0}}));
  box.limit = item_list_t::no_limit;
  count = 0;
  EXPECT_TRUE(item_list_t::move_all(box, bag, count));
}

TEST_F(ItemLists, EquippingASecondType7Item) {
  item_list_t list;
  list.add(worn(kSword, kHero));
  list.add(make(kSpear));
  list.add(worn(kShield, kHero));
  // Only growth of the counter is checked, so the test does not depend on how many changes one
  // equip counts while it takes the sword off and puts the spear on.
  const auto before = game_data_change_count();
  // npos as the second argument means that no slot is given up; the locked case further down
  // passes a real index there.
  EXPECT_EQ(list.can_equip(1, item_list_t::npos, kHero), item_ok);
  EXPECT_EQ(list.equip(1, kHero, false, nullptr), item_nothing);
  EXPECT_EQ(list.slots[0].owner(), 0) << "the first sword comes off";
  EXPECT_EQ(list.slots[1].owner(), kHero);
  EXPECT_EQ(list.slots[2].owner(), kHero) << "another type stays on";
  EXPECT_GT(game_data_change_count(), before);
  EXPECT_EQ(list.find_equipped(kHero), 1u);
  EXPECT_EQ(list.find_equipped_of(kHero, 1), 2u);
  EXPECT_EQ(list.find_equipped_of(kHero, 3), list.end());
  // Slot 0 has owner 0 by now, yet unit 0 finds nothing: 0 means "not worn" and must not match as
  // a unit.
  EXPECT_EQ(list.find_equipped(0), list.end());
  EXPECT_EQ(list.equip(1, kHero, false, nullptr), item_nothing) << "already worn";

  // A locked first one is in the way.
  item_list_t locked;
  locked.add(worn(kSword, kHero, true));
  locked.add(make(kSpear));
  EXPECT_EQ(locked.can_equip(1, item_list_t::npos, kHero), item_locked_in_way);
  EXPECT_EQ(locked.can_equip(1, 0, kHero), item_ok) << "except names the slot given up";
  // The result is not looked at, because the rule under test is about slot 0 only: whatever
  // happens to the spear, the locked sword stays with the hero.
  locked.equip(1, kHero, false, nullptr);
  EXPECT_EQ(locked.slots[0].owner(), kHero) << "a locked item is never taken off";
}

TEST_F(ItemLists, LockingKindLocksOnReveal) {
  item_list_t list;
  list.add(make(kCursed, 1, 1));
  // This code is no refusal. The cursed item is identified, worn and locked afterwards, and the
  // code only reports the lock.
  EXPECT_EQ(list.equip(0, kHero, true, nullptr), item_locked_on_unit);
  const item_t& s = list.slots[0];
  EXPECT_EQ(s.owner(), kHero);
  EXPECT_TRUE(s.flags & item_t::locked);
  EXPECT_TRUE(item_t::is_identified(s));

  item_list_t lifted;
  lifted.add(make(kCursed, 1, 1));
  std::vector<std::int32_t> asked;
  // Answers true only if it already sees the lock on the slot. The lifted lock below thus shows
  // that equip sets the flag first, then asks, and clears the flag again on true.
  const lock_handler_t handler = [&](const item_t& slot, std::int32_t unit) {
    asked.push_back(unit);
    return (slot.flags & item_t::locked) != 0;
  };
  EXPECT_EQ(lifted.equip(0, kHero, true, handler), item_nothing);
  EXPECT_EQ(asked, (std::vector<std::int32_t>{kHero}));
  EXPECT_FALSE(lifted.slots[0].flags & item_t::locked);

  // Unequipping without reveal (unit 0) asks nothing.
  EXPECT_EQ(lifted.equip(0, 0, false, handler), item_nothing);
  EXPECT_EQ(lifted.slots[0].owner(), 0);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(ItemLists, ConsolidateMergesOneUnitAtATime) {
  item_list_t list;
  for (const auto& [id, n] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {kPotion, 1}, {kHerb, 2}, {kPotion, 1}, {kPotion, 1}})
    list.slots.push_back(make(id, n));
  list.consolidate();
  // The potions 1 + 1 + 1 end up in the slot of the first one, and the emptied slots go, so the
  // herbs move up from index 1 of four to index 1 of two.
  EXPECT_EQ(contents(list), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 3}, {kHerb, 2}}));
}

TEST_F(ItemLists, ShortcutsPreferUnwornThenBestScore) {
  item_list_t list;
  item_t plain = worn(kSword, kHero);
  item_t better = worn(kSword, kCompanion);
  better.appends[0] = 3;
  list.add(plain);
  list.add(better);
  EXPECT_EQ(list.find_for_use(kSword, 0, kHero), 1u) << "worn by another before worn by the unit";
  list.add(make(kSword));
  // The new sword has no append while slot 1 has one, so being unworn counts before the score.
  EXPECT_EQ(list.find_for_use(kSword, 0, kHero), 2u) << "unworn first";
  EXPECT_EQ(list.find_for_use(kSword, 1, kHero), list.end()) << "the level must match";

  item_list_t potions;
  // Assigned directly to keep three stacks apart; add would fill the 3 units of one stack first.
  potions.slots = {make(kPotion, 3), make(kPotion, 1), make(kPotion, 1)};
  EXPECT_EQ(potions.find_for_use(kPotion, 0, kHero), 1u) << "the smallest stack, the first on ties";
  EXPECT_EQ(potions.find_for_use(0, 0, kHero), potions.end());
}

// Every result code of the item rules, each from the case that gives it.
TEST_F(ItemLists, EveryResultCode) {
  item_list_t list;
  // The three slots added below use up the limit, which the "full" case needs: there is no herb
  // stack to join and no free place.
  list.limit = 3;
  list.add(worn(kSword, kHero, true));
  list.add(make(kPotion, 1));
  list.add(make(kSpear));
  item_list_t cursed;
  cursed.add(make(kCursed, 1, 1));
  item_t malformed = make(kPotion, 1);
  malformed.id = kHerb;  // differs from its row
  item_t empty_stack = make(kPotion, 0);

  // The calls run while this array is built, from top to bottom, and the loop below only compares
  // stored numbers. equip is called on cursed alone, so the rows that use list all see it as set
  // up above.
  const struct {
    const char* what;
    std::int32_t got;
    std::int32_t want;
  } cases[] = {
      {"room left", item_list_t{}.can_add(make(kPotion)), item_ok},
      {"id 0", list.can_add(item_t{}), item_nothing},
      {"id differs from its row", item_list_t{}.can_add(malformed), item_nothing},
      {"stack of 0", item_list_t{}.can_add(empty_stack), item_nothing},
      {"kind check of no equipment", item_t::check_equip_kind(list.slots[1], kHero), item_nothing},
      {"equip locks", cursed.equip(0, kHero, true, nullptr), item_locked_on_unit},
      {"outside", list.can_remove(7), item_outside},
      {"full", list.can_add(make(kHerb)), item_full},
      {"same list", item_list_t::can_move(list, list, 1), item_same_list},
      {"unequip no equipment", list.can_unequip(1), item_not_equipment},
      {"class the unit cannot hold", item_t::check_equip_kind(list.slots[2], kCompanion), item_not_equipment},
      {"no unit", item_t::check_equip_kind(list.slots[2], 0), item_no_unit},
      {"unit without row", item_t::check_equip_kind(list.slots[2], 0x55), item_no_unit},
      {"locked and worn", list.can_remove(0), item_locked_in_way},
      {"moving a locked worn item", item_list_t::can_move(item_list_t{}, list, 0), item_locked_in_way},
  };
  // Collects what was really returned, so taking a case out makes the test fail even if the cases
  // left all pass.
  std::set<std::int32_t> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.what;
    seen.insert(c.got);
  }
  // Nine codes, with no 3 among them.
  EXPECT_EQ(seen, (std::set<std::int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
}

TEST_F(ItemLists, RemovingAndStackableItemsAreNeverWorn) {
  item_list_t list;
  list.add(make(kPotion, 2));
  list.add(worn(kSword, kHero));
  // remove_one returns whether the slot is still there: 2 units become 1 and it stays, while the
  // last unit or a piece of equipment takes the slot with it and gives false.
  EXPECT_TRUE(list.remove_one(0, false));
  EXPECT_EQ(list.slots[0].stack(), 1);
  const auto before = game_data_change_count();
  EXPECT_FALSE(list.remove_one(1, false));
  EXPECT_GT(game_data_change_count(), before) << "the worn sword came off first";
  // The owner shares its field with the stack: equipping a potion changes nothing.
  EXPECT_EQ(list.equip(0, kHero, false, nullptr), item_nothing);
  // Had equip written the owner into the shared field, the stack would now read 16, the hero's id
  // 0x10.
  EXPECT_EQ(list.slots[0].stack(), 1);
  EXPECT_FALSE(list.remove_one(0, false));
  EXPECT_TRUE(list.slots.empty());
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
