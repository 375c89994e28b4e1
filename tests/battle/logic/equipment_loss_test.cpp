// Equipment taken off, identifications forgotten and the floor's loss
// state.
#include <climits>
#include <cmath>

#include "battle/logic/actions/equipment_loss.h"
#include "battle/scene/system.h"
#include "vlib/global_xorshift.h"
#include "data/game_record.h"
#include "data/item_calls.h"
#include "tests/support/order_parts.h"
#include "tests/battle/logic/item_action_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Checks three actions that cost the player something: unequip_t takes worn items off,
// forget_item_t turns identified slots into forgotten ones, and loss_t starts a counter on the
// floor. The tests fill the shared inventory, build a row with loss_row, hand the row to an action
// and call is_hit, apply or global_before_compute. Results are read back from the slots, from the
// system's floor state and from the texts and voice codes gathered in the order or the part.
// Random draws use shared generator states, so a test that depends on a draw sets the state first.
constexpr std::int32_t kSword = 0x700;   // kind 7
constexpr std::int32_t kShield = 0x701;  // kind 8
constexpr std::int32_t kRing = 0x702;    // kind 9
constexpr std::int32_t kHerb = 0x703;    // kind 6
constexpr std::int32_t kScroll = 0x704;  // kind 6, never forgotten
constexpr std::int32_t kHero = 0x200;    // the player's row: the owner key

// A row of the kind with the word at 32 (mask, count or turns), 36, 40 and
// the float at 52.
skillinf_t loss_row(std::int32_t kind, std::int32_t w32, std::int32_t w36 = 0, std::int32_t w40 = 0,
                    float f52 = std::nanf("")) {
  skillinf_t r = skill(0x10000090, kind);
  varune::fld_detail::store_i32(r.bytes + 32, w32);
  varune::fld_detail::store_i32(r.bytes + 36, w36);
  varune::fld_detail::store_i32(r.bytes + 40, w40);
  // The default is not-a-number, a value for which unequip_t hits; a test about chances has to
  // pass its own float.
  varune::fld_detail::store_f32(r.bytes + 52, f52);
  return r;
}

// Sets up a hero of the player class and an imp of the enemy class, so the same action can be
// aimed at an accepted and at a refused target. SetUp builds both units and the player combatant
// again for each test, so a changed life value does not reach the next one.
class EquipmentLossTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    std::map<std::int32_t, std::string> lines;
    // Each line begins with its own id, so a test can tell from the finished text which line was
    // logged, as with the "228 " prefix for an item taken off.
    for (std::int32_t id : {103, 195, 196, 228}) lines[id] = std::to_string(id) + " <unit><item>";
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {0x201, "Imp"}}}, {2, lines}});
    // The scroll shares kind 6 with the herb but carries three more arguments; the forgetting
    // tests rely on it staying identified where herbs do not.
    unit_rows({item_row(kSword, 0x21000020, 7), item_row(kShield, 0x21000021, 8), item_row(kRing, 0x21000022, 9),
               item_row(kHerb, 0x21000040, 6), item_row(kScroll, 0x21000041, 6, 9, 1, 0x01)});
    hero_unit = unit(hero, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    imp_unit = unit(imp, vu::foe_class1, 3, 1, 30.0, vu::unit_class_t::enemy);
    player = combatant(hero_unit);
  }
  // Outcome 2 is a hit, on which apply acts; outcome 1 is a miss, for which it returns false.
  vb::act::unit_t part_of(const vu::unit_t& u, std::int32_t outcome = 2) {
    vb::act::unit_t p(u);
    p.outcome = outcome;
    return p;
  }
  static std::int32_t identified_count() {
    std::int32_t n = 0;
    // Two bits hold the state: 0x10 alone is identified, 0x08 alone is forgotten. Masking with
    // 0x18 ignores the other flags and keeps a slot with both bits set out of the count.
    for (const vd::item_t& s : slots()) n += (s.flags & 0x18u) == 0x10u ? 1 : 0;
    return n;
  }
  unit_row_t hero{kHero, 11};
  unit_row_t imp{0x201, 77};
  std::shared_ptr<testsupport::unit_double_t> hero_unit, imp_unit;
  std::unique_ptr<vl::combatant_t> player;
};

TEST_F(EquipmentLossTest, UnequipHitsByChanceOnlyAPlayerWearingAnUnlockedMaskedItem) {
  struct case_t {
    const char* name;
    std::vector<vd::item_t> items;
    std::int32_t mask;
    float chance;
    bool on_player;
    bool hit;
  };
  // One sword is tried against one rule at a time. Bit 0 of the mask covers it, so 0b001 and 0b111
  // reach it and 0b110 does not. The cases about lock, mask, wearer and target use chance 1, so
  // their false answers cannot come from a failed chance.
  const std::vector<case_t> cases{
      {"chance 0 never hits", {gear(kSword, kHero, false)}, 0b111, 0.0f, true, false},
      {"chance 1 always hits", {gear(kSword, kHero, false)}, 0b111, 1.0f, true, true},
      {"chance above 1 hits", {gear(kSword, kHero, false)}, 0b001, 5.0f, true, true},
      {"not a number hits", {gear(kSword, kHero, false)}, 0b001, std::nanf(""), true, true},
      {"locked item stays", {gear(kSword, kHero, true)}, 0b001, 1.0f, true, false},
      {"category not in the mask", {gear(kSword, kHero, false)}, 0b110, 1.0f, true, false},
      {"worn by someone else", {gear(kSword, 0x201, false)}, 0b111, 1.0f, true, false},
      {"not the player", {gear(kSword, kHero, false)}, 0b111, 1.0f, false, false},
  };
  for (const case_t& c : cases) {
    inventory(c.items);
    const skillinf_t row = loss_row(70, c.mask, 0, 0, c.chance);
    // A new action is needed for each case, because is_hit remembers its first answer.
    vl::unequip_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
    auto enemy = combatant(imp_unit);
    EXPECT_EQ(a.is_hit(c.on_player ? *player : *enemy), c.hit) << c.name;
  }
}

TEST_F(EquipmentLossTest, AChanceIsDrawnOnceFromEffectSourceOneAndRemembered) {
  inventory({gear(kSword, kHero, false)});
  const std::uint32_t seed = 2463534242u;
  state(vl::dungeon_random_t::effect_1) = seed;
  // The oracle works out from the same seed both the answer for a chance of 0.5 and the state the
  // generator is left in. Comparing the state as well shows how much was drawn, which the answer
  // alone would not.
  const auto [expected, after] = oracle_chance(seed, 0.5);
  const skillinf_t row = loss_row(70, 1, 0, 0, 0.5f);
  vl::unequip_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  EXPECT_EQ(a.is_hit(*player), expected);
  EXPECT_EQ(state(vl::dungeon_random_t::effect_1), after);
  EXPECT_EQ(a.is_hit(*player), expected);
  EXPECT_EQ(state(vl::dungeon_random_t::effect_1), after) << "the memo answers the second time";
}

TEST_F(EquipmentLossTest, UnequipTakesMaskedUnlockedItemsOffAndKeepsThemInTheInventory) {
  // The mask 0b111 covers all three worn pieces, so the lock alone decides between them: sword and
  // shield come off, the ring stays. The herbs are there to show that an unworn stack is left in
  // place.
  inventory({gear(kSword, kHero, false), gear(kShield, kHero, false), gear(kRing, kHero, true), stack(kHerb, 2)});
  const skillinf_t row = loss_row(70, 0b111, 0, 0, 1.0f);
  vl::unequip_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = part_of(*hero_unit);
  // Each line names the item with its count, as it was worn.
  std::vector<std::string> names;
  for (std::size_t i : {0u, 1u}) {
    const auto name = vd::item_calls_t::format_item_name_count(slots()[i]);
    // An empty name would be found in any text, and the search in the log lines below would then
    // prove nothing.
    ASSERT_TRUE(name.c_str() && *name.c_str());
    names.emplace_back(name.c_str());
  }
  ASSERT_TRUE(a.apply(part, *player));
  const std::vector<std::string> lines = testsupport::log_texts_of<4>(order);
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(lines[i].rfind("228 ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(names[i]), std::string::npos) << lines[i] << " names " << names[i];
  }
  ASSERT_EQ(slots().size(), 4u) << "nothing leaves the inventory";
  EXPECT_EQ(slots()[0].owner(), 0);
  EXPECT_EQ(slots()[1].owner(), 0);
  EXPECT_EQ(slots()[2].owner(), kHero) << "the locked ring stays on";
  EXPECT_EQ(text_ids(order), (std::vector<int>{228, 228}));
  // Nothing left to take off, and a missed part does nothing.
  vl::unequip_t again(&order, player.get(), &pool, nullptr, &row, nullptr);
  // The mask still covers the ring, but its lock keeps it on, so apply changes nothing and returns
  // false.
  EXPECT_FALSE(again.apply(part, *player));
  // A worn, unlocked sword is put back so that the missed outcome is the one reason left for apply
  // to refuse.
  inventory({gear(kSword, kHero, false)});
  vl::unequip_t missed(&order, player.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t miss = part_of(*hero_unit, 1);
  EXPECT_FALSE(missed.apply(miss, *player));
  EXPECT_EQ(slots()[0].owner(), kHero);
}

TEST_F(EquipmentLossTest, FewerThanThreeIdentifiedForgetsEveryForgettableSlot) {
  // Two herbs are both forgettable and identified, which is below three, so the count of 1 in the
  // row does not limit the result and both are forgotten.
  inventory({stack(kHerb, 1, 0x10), stack(kHerb, 2, 0x10), stack(kHerb, 1, 0x00), stack(kScroll, 1, 0x10),
             gear(kSword, kHero, false, 0x10), gear(kShield, 0, false, 0x00)});
  const skillinf_t row = loss_row(29, 1);
  vl::forget_item_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = part_of(*hero_unit);
  ASSERT_TRUE(a.apply(part, *player));
  // State bits expected per slot. The herb and the unworn shield that start at 0x00 also become
  // 0x08, so slots that were never identified are marked too. The scroll and the sword worn by the
  // hero keep 0x10.
  const std::vector<std::uint32_t> bits{0x08, 0x08, 0x08, 0x10, 0x10, 0x08};
  for (std::size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(slots()[i].flags & 0x18u, bits[i]) << i;
  EXPECT_EQ(text_ids(order), std::vector<int>{103});
}

TEST_F(EquipmentLossTest, ANegativeCountForgetsHalfRoundedUp) {
  // Five herbs can be forgotten. Half of five rounded up is three, so two herbs stay identified,
  // and the scroll brings the count to 3.
  inventory({stack(kHerb, 1), stack(kHerb, 2), stack(kHerb, 3), stack(kHerb, 4), stack(kHerb, 5),
             stack(kScroll, 1)});
  // An upper bound not above the count draws nothing.
  const skillinf_t row = loss_row(29, -1, -1);
  vl::forget_item_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = part_of(*hero_unit);
  ASSERT_TRUE(a.apply(part, *player));
  EXPECT_EQ(identified_count(), 3) << "two herbs and the scroll that is never forgotten";
  EXPECT_EQ(slots()[5].flags & 0x18u, 0x10u);
  // A count of 1 forgets one of five.
  inventory({stack(kHerb, 1), stack(kHerb, 2), stack(kHerb, 3), stack(kHerb, 4), stack(kHerb, 5)});
  // Five identified herbs are enough for the count to apply, unlike the case with two: 5 - 1
  // leaves 4. The upper bound defaults to 0, which is below 1, so nothing is drawn here either.
  const skillinf_t one = loss_row(29, 1);
  vl::forget_item_t b(&order, player.get(), &pool, nullptr, &one, nullptr);
  ASSERT_TRUE(b.apply(part, *player));
  EXPECT_EQ(identified_count(), 4);
}

TEST_F(EquipmentLossTest, ACountDrawnUpToALargerBoundStaysBetweenTheNegativeCountAndTheBound) {
  // Count -1 up to 0: either half is forgotten or nothing, whatever the draw.
  const skillinf_t row = loss_row(29, -1, 0);
  vb::act::unit_t part = part_of(*hero_unit);
  // The generator is shared by the whole process, so its state is saved here and put back at the
  // end; otherwise later tests would draw from the last seed of the loop.
  const varune::xorshift128_t saved = varune::global_xorshift_state();
  for (std::uint32_t seed : {1u, 7u, 2463534242u, 0xDEADBEEFu}) {
    varune::global_xorshift_seed(seed, 362436069u, 521288629u, 88675123u);
    inventory({stack(kHerb, 1), stack(kHerb, 2), stack(kHerb, 3), stack(kHerb, 4), stack(kHerb, 5),
               stack(kScroll, 1)});
    vl::forget_item_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
    // apply has to report true even when the drawn count is 0 and no slot changes.
    ASSERT_TRUE(a.apply(part, *player));
    const std::int32_t left = identified_count();
    // A count of -1 forgets three of the five herbs and leaves 6 - 3 = 3 identified with the
    // scroll; a count of 0 leaves all 6.
    EXPECT_TRUE(left == 3 || left == 6) << "seed " << seed << ": " << left << " identified";
  }
  varune::global_xorshift_seed(saved);
}

TEST_F(EquipmentLossTest, AModeWordShufflesTheInventoryWithTheItemSource) {
  // The stack sizes 1 to 5 serve as labels: each is the old slot number plus one, so the sizes
  // read back afterwards give the new order.
  inventory({stack(kHerb, 1, 0), stack(kHerb, 2, 0), stack(kHerb, 3, 0), stack(kHerb, 4, 0), stack(kHerb, 5, 0)});
  state(vl::dungeon_random_t::item_pick) = 2463534242u;
  // The third word, at byte 40, is the mode; 1 asks for the shuffle.
  const skillinf_t row = loss_row(29, 1, 0, 1);
  vl::forget_item_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = part_of(*hero_unit);
  ASSERT_TRUE(a.apply(part, *player));
  std::vector<std::int32_t> counts;
  for (const vd::item_t& s : slots()) counts.push_back(s.count);
  // The first new slot holds old slot 3, whose size is 4, then old slot 4 with size 5, and so on.
  // The order belongs to this one seed, so a change in the number or sequence of draws breaks it.
  EXPECT_EQ(counts, (std::vector<std::int32_t>{4, 5, 3, 1, 2})) << "old slots [3, 4, 2, 0, 1]";
}

TEST_F(EquipmentLossTest, ForgettingFromAnItemAppendsCode13TwiceWhenBothRulesHold) {
  inventory({stack(kHerb, 1)});
  // This option bit and the use with a source set below are the two conditions; each adds one 13
  // to the part.
  order.play_options = 0x01;
  const skillinf_t row = loss_row(29, 1);
  vl::skill_use_t use(&row, 0, 0, nullptr, 0);
  use.free_use = &hero.row;
  vl::forget_item_t a(&order, player.get(), &pool, &use, &row, nullptr);
  vb::act::unit_t part = part_of(*hero_unit);
  ASSERT_TRUE(a.apply(part, *player));
  EXPECT_EQ(part.voice_ids, (std::vector<std::int32_t>{13, 13}));
  // A dead, missed or non-player target is refused.
  hero_unit->life_value = 0.5;
  EXPECT_FALSE(a.apply(part, *player));
  auto enemy = combatant(imp_unit);
  vb::act::unit_t enemy_part = part_of(*imp_unit);
  EXPECT_FALSE(a.apply(enemy_part, *enemy));
}

TEST_F(EquipmentLossTest, LossStartsOrKeepsTheLongerCount) {
  const skillinf_t row = loss_row(56, 3);
  vl::combatant_t by(imp_unit);
  vb::system_t& s = *system;
  // With no count on the floor the action must create one, take the 3 from the row, log 196 and
  // switch the display on.
  s.floor_state.loss.reset();
  {
    vl::loss_t a(&order, &by, &pool, nullptr, &row, nullptr);
    vl::combatant_list_t none;
    ASSERT_TRUE(a.global_before_compute(none));
    ASSERT_TRUE(s.floor_state.loss);
    EXPECT_EQ(*s.floor_state.loss, 3);
    EXPECT_EQ(text_ids(order), std::vector<int>{196});
    ASSERT_FALSE(order.suborders.empty());
    bool shown = false;
    for (const auto& so : order.suborders)
      if (const auto* l = dynamic_cast<const vb::act::show_loss_so*>(so.get())) shown = l->on;
    EXPECT_TRUE(shown);
  }
  *s.floor_state.loss = 5;
  // A separate order keeps the texts of the second run apart from the 196 logged by the first.
  vb::act::action_t second;
  vl::loss_t b(&second, &by, &pool, nullptr, &row, nullptr);
  vl::combatant_list_t none;
  ASSERT_TRUE(b.global_before_compute(none));
  // The row offers 3 while 5 are left, so the longer count stays. The call still returns true and
  // logs 195 in place of 196.
  EXPECT_EQ(*s.floor_state.loss, 5);
  EXPECT_EQ(text_ids(second), std::vector<int>{195});
}

TEST_F(EquipmentLossTest, LossFromAnItemNeedsTheDirectFlagAndMarksThePlayersUse) {
  const skillinf_t row = loss_row(56, 4);
  system->floor_state.loss.reset();
  vl::skill_use_t use(&row, 0, 0, nullptr, 0);
  use.free_use = &hero.row;
  // With a source set and this flag at 0 the action must refuse before it touches the floor state
  // or the order.
  use.outcome_in_free_use = 0;
  vl::loss_t a(&order, player.get(), &pool, &use, &row, nullptr);
  vl::combatant_list_t none;
  EXPECT_FALSE(a.global_before_compute(none));
  EXPECT_FALSE(system->floor_state.loss);
  EXPECT_TRUE(order.suborders.empty());
  // The same action object is asked again after the change, so the flag has to be read from the
  // use at each call and not stored at construction.
  use.outcome_in_free_use = 1;
  ASSERT_TRUE(a.global_before_compute(none));
  EXPECT_EQ(*system->floor_state.loss, 4);
  EXPECT_EQ(order.user.voice_ids, std::vector<std::int32_t>{13});
}

}  // namespace VARUNE_TEST_NS
