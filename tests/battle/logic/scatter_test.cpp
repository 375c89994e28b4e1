// The player's items scattered over the floor, fragile ones breaking.
#include <climits>

#include "battle/logic/actions/scatter.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/item_action_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

constexpr std::int32_t kHerb = 0x800;   // kind 6
constexpr std::int32_t kVase = 0x801;   // kind 6, fragile
constexpr std::int32_t kSword = 0x802;  // kind 7
constexpr std::int32_t kShield = 0x803; // kind 8
constexpr std::int32_t kRing = 0x804;   // kind 9
// The hero's row id doubles as the owner id of worn gear: gear(kSword, kHero, false) is worn,
// gear(kSword, 0, false) lies loose in the inventory.
constexpr std::int32_t kHero = 0x200;

// Parameters sit at bytes 32, 36 and 40 of the row. A count of 0 sets no limit; the mode matters
// when the target refuses the drop, where 0 rewrites the part's outcome to 1 and 1 leaves it
// alone.
skillinf_t drop_row(std::int32_t count, std::int32_t upper = 0, std::int32_t mode = 0) {
  skillinf_t r = skill(0x100000C0, 32);
  varune::fld_detail::store_i32(r.bytes + 32, count);
  varune::fld_detail::store_i32(r.bytes + 36, upper);
  varune::fld_detail::store_i32(r.bytes + 40, mode);
  return r;
}

class ScatterTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    std::map<std::int32_t, std::string> lines;
    // Each text starts with its own id, so a test can tell which text was logged by reading the
    // leading number back.
    for (std::int32_t id : {104, 221, 228, 246, 247}) lines[id] = std::to_string(id) + " <item> <num>";
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}}}, {2, lines}});
    // The vase differs from the herb only in its category, which is what makes it fragile. The
    // last row, 0x201, is the enemy that throws equipment off in a later test.
    unit_rows({item_row(kHerb, 0x21000040, 6), item_row(kVase, vl::kFragileCategory, 6),
               item_row(kSword, 0x21000020, 7), item_row(kShield, 0x21000021, 8), item_row(kRing, 0x21000022, 9),
               "i32:0x201 at:12 i32:0 i32:1"});
    passive_rows({testsupport::passive_row(0x2C000301, 12)});
    floor(std::vector<std::string>(7, "1111111"));
    hero_unit = unit(hero, vu::friend_player, 3, 3, 100.0, vu::unit_class_t::player);
    player = combatant(hero_unit);
  }
  void TearDown() override {
    // The hook installed by the breaking test captures that test's locals by reference, so it has
    // to be gone before another test can call it.
    vl::set_fragile_break_count_for_test(nullptr);
    ItemActionTest::TearDown();
  }
  void floor(const std::vector<std::string>& rows) {
    // A new holder replaces the whole floor, so a test may call this again after SetUp. Units are
    // not moved with it.
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(rows)));
  }
  // Starting from outcome 2 lets a test tell a part the action rewrote (1) from one it left
  // untouched.
  vb::act::unit_t part_of(const vu::unit_t& u, std::int32_t outcome = 2) {
    vb::act::unit_t p(u);
    p.outcome = outcome;
    return p;
  }
  // The hero is both actor and target here. The result says whether the target qualified, not
  // whether anything landed: it is also true when every item is lost.
  bool drop(const skillinf_t& row, vb::act::unit_t& part) {
    vl::drop_items_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
    return a.apply(part, *player);
  }
  // The floor items by their stack counts, in floor-object order.
  std::vector<std::int32_t> floor_counts() const {
    std::vector<std::int32_t> out;
    // Floor objects that are not items are skipped by the cast. Gear shows up with a count of 0,
    // so it can be told from the herb stacks.
    for (const auto& e : system->lowers.entries)
      if (const auto* item = dynamic_cast<const vu::litem_t*>(e.object.get())) out.push_back(item->item.count);
    // Sorting makes the result independent of the order in which items landed; expectations list
    // the counts ascending.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Left in slot order, unlike floor_counts(), so that it also shows whether the remaining items
  // kept their places.
  std::vector<std::int32_t> inventory_counts() const {
    std::vector<std::int32_t> out;
    for (const vd::item_t& s : slots()) out.push_back(s.count);
    return out;
  }
  // Members are destroyed in reverse order: the combatant goes before the unit it was made from,
  // and the unit before this row.
  unit_row_t hero{kHero, 11};
  std::shared_ptr<testsupport::unit_double_t> hero_unit;
  std::unique_ptr<vl::combatant_t> player;
};

TEST_F(ScatterTest, NoCountDropsEveryUnwornItemAndNeverWornEquipment) {
  // The herb stacks have different counts so that each one can be recognised once it is on the
  // floor.
  inventory({stack(kHerb, 1), gear(kSword, kHero, false), stack(kHerb, 2), gear(kSword, 0, false), stack(kHerb, 3)});
  vb::act::unit_t part = part_of(*hero_unit);
  ASSERT_TRUE(drop(drop_row(0, 0), part));
  ASSERT_EQ(slots().size(), 1u);
  EXPECT_EQ(slots()[0].owner(), kHero) << "the worn sword stays";
  EXPECT_EQ(floor_counts(), (std::vector<std::int32_t>{0, 1, 2, 3})) << "three herbs and the unworn sword";
  ASSERT_TRUE(order.scatter);
  EXPECT_EQ(order.scatter->entries.size(), 4u);
  for (const auto& e : order.scatter->entries) {
    EXPECT_EQ(e.kind, 0);
    EXPECT_TRUE(e.held);
    EXPECT_FALSE(e.watched.expired());
    EXPECT_FALSE(e.landing == (vb::act::point_t{3, 3})) << "never the player's own cell";
  }
  // One text covers the whole drop, although four items fell.
  EXPECT_EQ(text_ids(order), std::vector<int>{104});
}

TEST_F(ScatterTest, ItemsAreWalkedInTheShuffledOrderOfTheItemSource) {
  inventory({stack(kHerb, 1), stack(kHerb, 2), stack(kHerb, 3), stack(kHerb, 4), stack(kHerb, 5)});
  // The shuffle draws from this state, so it must be set before the drop for the walk order to be
  // reproducible. Each stack count is its slot index plus one: slots 3 and 4 appear on the floor
  // as 4 and 5.
  state(vl::dungeon_random_t::item_pick) = 2463534242u;
  vb::act::unit_t part = part_of(*hero_unit);
  ASSERT_TRUE(drop(drop_row(2), part));
  // The walk is [3, 4, 2, 0, 1]: slots 3 and 4 land, the rest keep their order.
  EXPECT_EQ(floor_counts(), (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(inventory_counts(), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(ScatterTest, OnAFullFloorEveryUnwornItemIsLost) {
  floor({"###", "#1#", "###"});
  // SetUp put the hero at 3,3, which is outside this 3x3 floor. The half-open area moves him onto
  // the only open cell, leaving no free cell for an item.
  hero_unit->has_area_t::area = {1, 1, 2, 2};
  // A lost item does not count toward the limit: a count of 1 loses all.
  for (const std::int32_t count : {0, 1}) {
    SCOPED_TRACE(count);
    inventory({stack(kHerb, 1), gear(kSword, kHero, false), stack(kHerb, 2)});
    vb::act::unit_t part = part_of(*hero_unit);
    ASSERT_TRUE(drop(drop_row(count), part)) << "the target qualified";
    ASSERT_EQ(slots().size(), 1u);
    EXPECT_EQ(slots()[0].id, kSword);
    EXPECT_TRUE(floor_counts().empty());
    EXPECT_FALSE(order.scatter);
    EXPECT_TRUE(text_ids(order).empty());
  }
}

TEST_F(ScatterTest, Passive12RefusesAndTheModeWordDecidesTheOutcome) {
  give(*hero_unit, passive_of_kind(12));
  inventory({stack(kHerb, 1)});
  vb::act::unit_t part = part_of(*hero_unit);
  EXPECT_FALSE(drop(drop_row(0, 0, 0), part));
  EXPECT_EQ(part.outcome, 1);
  vb::act::unit_t again = part_of(*hero_unit);
  EXPECT_FALSE(drop(drop_row(0, 0, 1), again));
  EXPECT_EQ(again.outcome, 2);
  // The refusal comes before any item is taken, so the herb is still in its slot after both
  // attempts.
  EXPECT_EQ(slots().size(), 1u);
  EXPECT_TRUE(floor_counts().empty());
}

TEST_F(ScatterTest, FragileUnitsBreakOffAStackOrTheWholeItem) {
  // Here breaking is the number the hook reports as broken, and kind is the expected entry kind: 0
  // nothing broke, 1 the whole item broke, 2 part of a stack broke and the rest landed. Text 246
  // goes with one broken unit, 247 with several, and 0 means no text.
  struct case_t {
    const char* name;
    std::int32_t count;
    std::int32_t breaking;
    std::vector<std::int32_t> on_floor;
    std::int32_t kind;
    int text;
  };
  const std::vector<case_t> cases{
      {"one of three", 3, 1, {2}, 2, 246},
      {"two of three", 3, 2, {1}, 2, 247},
      {"a single vase", 1, 1, {}, 1, 246},
      {"none", 3, 0, {3}, 0, 0},
  };
  for (const case_t& c : cases) {
    // SetUp runs once for the whole table, so the floor items and the scatter record of the
    // previous case must be cleared or they would be counted again.
    system->lowers.clear();
    order.scatter.reset();
    inventory({stack(kVase, c.count)});
    std::int32_t asked = -1;
    // Replaces the random break count with the case's own number and records the stack size it was
    // asked about.
    vl::set_fragile_break_count_for_test([&](std::int32_t n) {
      asked = n;
      return c.breaking;
    });
    vb::act::unit_t part = part_of(*hero_unit);
    ASSERT_TRUE(drop(drop_row(0), part)) << c.name;
    EXPECT_EQ(asked, c.count) << c.name << ": one entry per unit";
    EXPECT_EQ(floor_counts(), c.on_floor) << c.name;
    ASSERT_TRUE(order.scatter) << c.name;
    // A stack that partly breaks still makes a single entry: with one of three broken, two land
    // and the same entry carries the break text.
    ASSERT_EQ(order.scatter->entries.size(), 1u) << c.name;
    EXPECT_EQ(order.scatter->entries[0].kind, c.kind) << c.name;
    // The text pointer can be null when nothing broke, and building a std::string from null is
    // undefined, hence the check. atoi then stops after the leading id, or gives 0 when there is
    // no text.
    const std::string text = order.scatter->entries[0].log_text.c_str() ? order.scatter->entries[0].log_text.c_str() : "";
    EXPECT_EQ(std::atoi(text.c_str()), c.text) << c.name << ": " << text;
  }
}

// Mask bit 0 selects the sword's kind 7, bit 1 the shield's 8 and bit 2 the ring's 9. The word at
// byte 36 is inverted: 0 means at the feet, 1 means thrown.
skillinf_t equip_row(std::int32_t mask, bool at_feet) {
  skillinf_t r = skill(0x100000C1, 68);
  varune::fld_detail::store_i32(r.bytes + 32, mask);
  varune::fld_detail::store_i32(r.bytes + 36, at_feet ? 0 : 1);
  return r;
}

TEST_F(ScatterTest, ThrownEquipmentCellsNearerFirstInThePinnedOrder) {
  // Equal priorities keep no particular order by the rules; this pins the
  // battle sort (stable) over the shuffle of a fixed engine.
  varune::xorshift64_t engine;
  engine.set_words(0x12345678u, 0x9ABCDEF0u);
  const std::vector<vl::drop_candidate_cell_t> cells = vl::thrown_equipment_cells(5, 5, {2, 2}, engine);
  ASSERT_EQ(cells.size(), 16u) << "1 <= x, y < 5";
  std::string order_text;
  for (const auto& c : cells) order_text += std::to_string(c.x) + std::to_string(c.y) + ":" + std::to_string(c.priority) + " ";
  // Each entry reads as x, y, then priority. The eight neighbours of 2,2 have priority 1, the
  // seven cells with x or y equal to 4 have 2, and the centre itself comes last with 4.
  EXPECT_EQ(order_text, "32:1 13:1 12:1 11:1 33:1 23:1 31:1 21:1 24:2 34:2 42:2 41:2 14:2 44:2 43:2 22:4 ");
}

TEST_F(ScatterTest, ThrowingOffTakesMaskedUnlockedCategoriesOnly) {
  inventory({gear(kSword, kHero, false), gear(kShield, kHero, false), gear(kRing, kHero, false),
             gear(kRing, kHero, true), stack(kHerb, 1)});
  // A real enemy is needed because the shuffle starts from the engine in its AI controller.
  auto imp = real_enemy(0x201, 5, 5);
  ASSERT_TRUE(imp);
  const varune::xorshift64_t before = imp->ai_controller->seeds[0];
  vl::combatant_t by(imp);
  const skillinf_t row = equip_row(0b101, false);
  vl::drop_equip_t a(&order, &by, &pool, nullptr, &row, nullptr);
  vl::combatant_list_t targets{player.get()};
  ASSERT_TRUE(a.global_before_compute(targets));
  std::vector<std::int32_t> left;
  for (const vd::item_t& s : slots()) left.push_back(s.id);
  EXPECT_EQ(left, (std::vector<std::int32_t>{kShield, kRing, kHerb})) << "the shield is not masked, the locked ring stays";
  EXPECT_EQ(text_ids(order), (std::vector<int>{221, 221}));
  EXPECT_EQ(imp->ai_controller->seeds[0].x, before.x) << "the NPC's engine is copied, not advanced";
  ASSERT_EQ(floor_counts().size(), 2u);
  // Order matters in the suborders: the drop that holds both items comes first and the discard of
  // its landing token last.
  ASSERT_GE(order.suborders.size(), 4u);
  const auto* drop = dynamic_cast<const vb::act::drop_items_t*>(order.suborders.front().get());
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->items.size(), 2u);
  EXPECT_TRUE(drop->held);
  const auto* discard = dynamic_cast<const vb::act::discard_object_t<4>*>(order.suborders.back().get());
  ASSERT_NE(discard, nullptr);
  EXPECT_EQ(discard->object, drop->held) << "one landing token for the action";
  // Every thrown item lies within one cell of the player: the nearest ring first.
  for (const auto& e : system->lowers.entries) {
    const vu::area_t* at = e.object->area();
    // Distance is measured from the player at 3,3, not from the thrower at 5,5. Two items fit
    // easily into the eight neighbouring cells.
    EXPECT_LE(std::max(std::abs(at->x0 - 3), std::abs(at->y0 - 3)), 1);
  }
}

TEST_F(ScatterTest, AtTheFeetEachItemGetsThePlayersCell) {
  inventory({gear(kSword, kHero, false), gear(kRing, kHero, false)});
  const std::uint64_t trap_state = system->rtrap.x;
  const skillinf_t row = equip_row(0b111, true);
  vl::drop_equip_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  vl::combatant_list_t targets{player.get()};
  ASSERT_TRUE(a.global_before_compute(targets));
  // The ring (walked first) lands on the player's cell; the sword's own
  // candidate there is taken by then, so it stays on.
  ASSERT_EQ(system->lowers.entries.size(), 1u);
  EXPECT_EQ(system->lowers.entries[0].object->area()->x0, 3);
  EXPECT_EQ(system->lowers.entries[0].object->area()->y0, 3);
  ASSERT_EQ(slots().size(), 1u);
  EXPECT_EQ(slots()[0].id, kSword);
  EXPECT_EQ(slots()[0].owner(), kHero);
  // One text 228, in place of the 221 seen for thrown items; the sword that stays on adds none.
  EXPECT_EQ(text_ids(order), std::vector<int>{228});
  EXPECT_EQ(system->rtrap.x, trap_state);
}

TEST_F(ScatterTest, AScatterByThePlayerShufflesWithACopyOfTheTrapEngine) {
  inventory({gear(kSword, kHero, false)});
  const std::uint64_t trap_state = system->rtrap.x;
  const skillinf_t row = equip_row(0b001, false);
  vl::drop_equip_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  vl::combatant_list_t targets{player.get()};
  ASSERT_TRUE(a.global_before_compute(targets));
  EXPECT_EQ(floor_counts().size(), 1u);
  EXPECT_EQ(system->rtrap.x, trap_state);
  // No player among the targets: nothing happens, and that counts as done.
  vl::combatant_list_t none;
  // The action object is reused after a full run, this time with an empty target list.
  EXPECT_TRUE(a.global_before_compute(none));
}

}  // namespace VARUNE_TEST_NS
