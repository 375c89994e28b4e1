// Thefts of items and money, by enemies and by the party.
#include <climits>
#include <cmath>

#include "battle/logic/actions/steal.h"
#include "battle/logic/view_refresh.h"
#include "battle/unit/player.h"
#include "data/game_record.h"
#include "data/item_gen.h"
#include "tests/battle/logic/item_action_fixture.h"
#include "tests/support/chi_square.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Ids of rows that SetUp puts in the unit table. The category weights matter to the draws: a sword
// in the bag weighs 0, so it can be stolen only while worn, and the special thief needs the herb's
// category.
constexpr std::int32_t kPotion = 0x600;    // category 0x21000040 (weight 10)
constexpr std::int32_t kHerb = 0x601;      // category 0x21000060 (the special thief's)
constexpr std::int32_t kSword = 0x602;     // a weapon, category 0x21000099 (weight 0)
constexpr std::int32_t kThief = 0x300;
constexpr std::int32_t kSpecial = 0x301;   // byte 72 bit 0x02

skillinf_t steal_row() { return skill(0x100000A0, 37); }
// A take row: growth mode 0 with a fixed amount.
skillinf_t take_row(std::int32_t amount) {
  skillinf_t r = skill(0x100000A1, 62);
  // Both words go straight into the raw row, so the offsets 32 and 36 have to match where the take
  // action reads its growth mode and amount.
  varune::fld_detail::store_i32(r.bytes + 32, 0);
  varune::fld_detail::store_i32(r.bytes + 36, amount);
  return r;
}

// Gives each test a player, a companion and a small unit table. The helpers steal and take build a
// fresh action and apply a single part to the target, so a returned log holds the texts of that
// one attempt. Inventory, money, config cells and generator state are shared, and carry over from
// one attempt to the next within a test.
class StealTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    unit_rows({being_row(kThief), being_row(kSpecial, 0x02), item_row(kPotion, 0x21000040, 6),
               item_row(kHerb, 0x21000060, 6), item_row(kSword, 0x21000099, 7)});
    passive_rows({testsupport::passive_row(0x2C000301, 12)});
    hero_unit = unit(hero, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    valet_unit = unit(pixie, vu::friend_valet, 2, 1, 50.0, vu::unit_class_t::valet);
  }
  vb::act::unit_t hit_part(const vu::unit_t& u) {
    vb::act::unit_t p(u);
    // Set by hand because the tests call apply directly, with no earlier step to decide the
    // outcome.
    p.outcome = 2;
    return p;
  }
  // Steals once; the answer and the log's text ids.
  std::pair<bool, std::vector<int>> steal(const std::shared_ptr<vu::unit_t>& thief,
                                          const std::shared_ptr<vu::unit_t>& target) {
    vl::combatant_t by(thief), at(target);
    vb::act::action_t local;
    const skillinf_t row = steal_row();
    vl::steal_t a(&local, &by, &pool, nullptr, &row, nullptr);
    vb::act::unit_t part = hit_part(*target);
    const bool ok = a.apply(part, at);
    // The mark is on the target's combatant, which is local to this call, so it is copied out
    // before returning.
    taken = at.item_taken;
    return {ok, text_ids(local)};
  }
  std::pair<bool, std::vector<int>> take(const std::shared_ptr<vu::unit_t>& thief,
                                         const std::shared_ptr<vu::unit_t>& target, std::int32_t amount) {
    vl::combatant_t by(thief), at(target);
    vb::act::action_t local;
    const skillinf_t row = take_row(amount);
    vl::take_t a(&local, &by, &pool, nullptr, &row, nullptr);
    vb::act::unit_t part = hit_part(*target);
    const bool ok = a.apply(part, at);
    taken = at.money_taken;
    // The text ids do not show the sum, so the rendered lines are kept for tests that check the
    // amount.
    lines = log_lines(local);
    return {ok, text_ids(local)};
  }
  // Value 3 is the one vl::party_money reads back.
  static void money(std::int32_t v) { vd::set_ivalue(3, v); }
  unit_row_t hero{0x200, 11};
  unit_row_t pixie{0x202, 78};
  std::shared_ptr<testsupport::unit_double_t> hero_unit, valet_unit;
  // Overwritten by every steal or take, so check it before the next attempt; lines is refreshed by
  // take alone.
  bool taken = false;
  std::vector<std::string> lines;
};

TEST_F(StealTest, WhoMayStealFromWhom) {
  // The second argument is the capacity: one stack of two leaves room here, and the two stacks
  // further down fill it.
  inventory({stack(kPotion, 1)}, 2);
  auto thief = real_enemy(kThief, 4, 4);
  auto boss = real_enemy(kThief, 5, 4, vu::foe_boss);
  auto victim = real_enemy(kThief, 6, 4);
  ASSERT_TRUE(thief && boss && victim);
  EXPECT_FALSE(vl::can_steal(*hero_unit, *victim)) << "the player's unit is never a thief";
  EXPECT_FALSE(vl::can_steal(*thief, *valet_unit)) << "a companion is never robbed";
  EXPECT_TRUE(vl::can_steal(*thief, *hero_unit));
  EXPECT_TRUE(vl::can_steal(*valet_unit, *victim)) << "room in the inventory";
  inventory({stack(kPotion, 1), stack(kHerb, 1)}, 2);
  EXPECT_FALSE(vl::can_steal(*valet_unit, *victim)) << "a full inventory";
  // Both enemies now carry the same thing, so the boss side is what makes their answers differ.
  thief->push_item_front(stack(kPotion, 1));
  boss->push_item_front(stack(kPotion, 1));
  EXPECT_FALSE(vl::can_steal(*thief, *hero_unit)) << "one stolen item at a time";
  EXPECT_TRUE(vl::can_steal(*boss, *hero_unit)) << "unless a boss";
  // Has a foe side and the enemy class but is not built by real_enemy, which shows that these two
  // tags are not enough to make a thief.
  auto plain = unit(pixie, vu::foe_class1, 7, 4, 20.0, vu::unit_class_t::enemy);
  EXPECT_FALSE(vl::can_steal(*plain, *hero_unit)) << "not of the enemy kind";
  // The AI's predicates.
  EXPECT_EQ(vl::steal_usable(*boss, *hero_unit, 0, 1), 0);
  // The answer is a code, not a bool: 0 means the theft can be used. The thief gets 1 because it
  // already carries an item, the player because he is never a thief.
  EXPECT_EQ(vl::steal_usable(*thief, *hero_unit, 0, 1), 1);
  EXPECT_EQ(vl::steal_usable(*hero_unit, *victim, 0, 1), 1);
  // With nothing to steal, the last argument alone decides the boss's answer: 2 when it is 1, and
  // 1 when it is 0.
  inventory({}, 2);
  EXPECT_EQ(vl::steal_usable(*boss, *hero_unit, 0, 1), 2) << "nothing to take, a boss asked with flag 1";
  EXPECT_EQ(vl::steal_usable(*boss, *hero_unit, 0, 0), 1);
}

TEST_F(StealTest, AStackLosesOneAndTheThiefCarriesIt) {
  inventory({stack(kPotion, 5)});
  auto thief = real_enemy(kThief, 4, 4);
  const auto [ok, ids] = steal(thief, hero_unit);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(taken);
  // Only one piece moves: the stack goes from 5 to 4 and the thief holds a new stack of 1.
  EXPECT_EQ(slots()[0].count, 4);
  ASSERT_EQ(thief->state().carried_items.size(), 1u);
  EXPECT_EQ(thief->state().carried_items.front().id, kPotion);
  EXPECT_EQ(thief->state().carried_items.front().count, 1);
  EXPECT_EQ(ids, std::vector<int>{87});
  EXPECT_GE(thief->ai_controller->flee_count, 10);
}

TEST_F(StealTest, EquippedGearLockedOrNot) {
  auto thief = real_enemy(kThief, 4, 4);
  // Locked (worn and cursed): never taken.
  inventory({gear(kSword, 0x200, true)});
  EXPECT_FALSE(steal(thief, hero_unit).first);
  EXPECT_EQ(slots().size(), 1u);
  // Worn and unlocked: weighs 20 although its category weighs nothing, and
  // comes off the wearer.
  inventory({gear(kSword, 0x200, false)});
  // Read just before the theft, since the counter is global and may already have moved; only the
  // difference counts.
  const std::uint64_t changes = vd::game_data_change_count();
  ASSERT_TRUE(steal(thief, hero_unit).first);
  EXPECT_TRUE(slots().empty());
  EXPECT_GT(vd::game_data_change_count(), changes) << "the unequip is recorded";
  ASSERT_EQ(thief->state().carried_items.size(), 1u);
  // The second argument of gear names the wearer. The stolen sword must lose it, or it would still
  // count as worn by the hero.
  EXPECT_EQ(thief->state().carried_items.front().owner(), 0);
  // Not worn and of a weightless category: nothing to take.
  auto second = real_enemy(kThief, 5, 4);
  // A fresh thief is used because the first one now carries the sword, which could itself be a
  // reason to refuse.
  inventory({gear(kSword, 0, false)});
  EXPECT_FALSE(steal(second, hero_unit).first);
}

// A theft from the player takes what lit his aura: the order turns it off.
TEST_F(StealTest, ATheftFromThePlayerRefreshesHisAura) {
  constexpr std::int32_t kHero = 0x210;
  unit_rows({being_row(kThief), being_row(kHero), item_row(kPotion, 0x21000040, 6), item_row(kSword, 0x21000099, 7)});
  // The passive is keyed by the sword's id, so the player has 79 through the worn sword and loses
  // it with the theft.
  passive_rows({testsupport::passive_row(kSword, 79)});
  write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
  vd::set_ivalue(0, kHero);
  vd::item_t sword = gear(kSword, kHero, false);
  // The lookup has to follow unit_rows above, which replaces the table that SetUp installed.
  sword.info = varune::info::unit_table().find(kSword);
  inventory({sword});
  vu::object_init_t init =
      vu::unit_init_from_parameters(*system, varune::info::unit_table().find(kHero), 1, 1, 4, vu::friend_player, nullptr);
  auto player = std::dynamic_pointer_cast<vu::player_unit_t>(vb::unit_factory().make_player(init, nullptr));
  ASSERT_NE(player, nullptr);
  system->units[player->id] = player;
  system->floor_flags |= 0x0200u;  // a lit floor
  ASSERT_TRUE(player->has_passive(79));
  bool lit = false;
  // Lights the aura first. Without this step there would be no lit state for the theft to turn
  // off.
  vb::step::update_aura(*player, player->controller(), [&lit](bool on) { lit = on; });
  ASSERT_TRUE(lit);

  auto thief = real_enemy(kThief, 2, 1);
  // Spelled out instead of calling steal, because the test inspects the suborders of the action
  // and steal returns only the text ids.
  vl::combatant_t by(thief), at(player);
  vb::act::action_t local;
  const skillinf_t row = steal_row();
  vl::steal_t a(&local, &by, &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = hit_part(*player);
  ASSERT_TRUE(a.apply(part, at));
  EXPECT_TRUE(slots().empty());
  EXPECT_FALSE(player->has_passive(79));
  std::vector<const vb::act::change_aura_so*> auras;
  for (const auto& so : local.suborders)
    if (const auto* c = dynamic_cast<const vb::act::change_aura_so*>(so.get())) auras.push_back(c);
  ASSERT_EQ(auras.size(), 1u);
  EXPECT_EQ(auras[0]->unit, player->id);
  EXPECT_FALSE(auras[0]->aura_flag);
  EXPECT_EQ(auras[0]->aura_kind, 2);
  // A second theft changes no aura: no second part.
  inventory({stack(kPotion, 2)});
  auto second = real_enemy(kThief, 3, 1);
  vl::combatant_t by_second(second);
  vb::act::action_t again;
  vl::steal_t b(&again, &by_second, &pool, nullptr, &row, nullptr);
  // The part and the target are reused from the first theft, with the aura already off; only the
  // thief and the action are new. The theft succeeds, yet must add no aura order.
  ASSERT_TRUE(b.apply(part, at));
  for (const auto& so : again.suborders) EXPECT_EQ(dynamic_cast<const vb::act::change_aura_so*>(so.get()), nullptr);
}

TEST_F(StealTest, PassiveTwelveAndTheSpecialThief) {
  inventory({stack(kPotion, 2)});
  auto thief = real_enemy(kThief, 4, 4);
  give(*hero_unit, passive_of_kind(12));
  EXPECT_EQ(steal(thief, hero_unit), (std::pair<bool, std::vector<int>>{false, {174}}));
  EXPECT_EQ(slots()[0].count, 2);
  // With the passive gone, the next refusals can come only from the special thief's choice of
  // categories, as potions alone do not suit it.
  hero_unit->passives.clear();
  auto special = real_enemy(kSpecial, 5, 4);
  EXPECT_FALSE(vl::has_stealable_item(*hero_unit, special->current_row));
  EXPECT_FALSE(steal(special, hero_unit).first);
  inventory({stack(kPotion, 2), stack(kHerb, 1)});
  ASSERT_TRUE(steal(special, hero_unit).first);
  EXPECT_EQ(special->state().carried_items.front().id, kHerb);
  // The herb stack held a single piece, so its slot disappears and only the potions remain.
  EXPECT_EQ(slots().size(), 1u);
}

TEST_F(StealTest, TheCategoryDrawIsUniformOverItsThirteenEntries) {
  std::map<std::int32_t, std::int64_t> seen;
  for (std::uint32_t seed = 1; seed <= 10000; ++seed) {
    // Each draw gets its own seed, so the sample is the same on every run. Seeds start at 1
    // because a xorshift generator stays at 0 once it is there.
    state(vl::dungeon_random_t::steal) = seed;
    ++seen[vl::draw_stolen_category()];
  }
  std::map<std::int32_t, double> expected;
  // Adding rather than assigning lets repeats accumulate: seven categories appear once and three
  // twice, 7 + 6 = 13 entries over 10 distinct keys, hence 9 degrees of freedom.
  for (std::int32_t c : vl::stolen_item_categories()) expected[c] += 1.0 / 13.0;
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_DOUBLE_EQ(expected[0x21000030], 2.0 / 13.0);
  EXPECT_DOUBLE_EQ(expected[0x21000061], 2.0 / 13.0);
  EXPECT_DOUBLE_EQ(expected[0x21000062], 2.0 / 13.0);
  EXPECT_LT(testsupport::chi_square(seen, expected), testsupport::chi_square_critical_001(9));
  // A draw that ignored the repeats would fail the same test.
  std::map<std::int32_t, double> flat;
  // At 0.1 each, 1000 draws are expected per category, while the true shares give about 769 or
  // 1538. The statistic lands near 1240, so the test can tell the two apart.
  for (const auto& [c, p] : expected) flat[c] = 0.1;
  EXPECT_GT(testsupport::chi_square(seen, flat), testsupport::chi_square_critical_001(9));
}

TEST_F(StealTest, RobbingAnEnemyThatCarriesNothing) {
  set_real(90, 0.0);  // no made-up item
  config.cells[121] = varune::variant_t::make_int(5);
  // With nothing carried and the made-up item switched off, the victim yields the item named in
  // this cell, hence the potion below.
  config.cells[122] = varune::variant_t::make_int(kPotion);
  inventory({}, 5);
  auto victim = real_enemy(kThief, 4, 4);
  ASSERT_TRUE(steal(valet_unit, victim).first);
  // This mark is what makes the later attempt on the same victim fail, so the robber below needs
  // another victim.
  EXPECT_TRUE(victim->ai_controller->step_flags[5]) << "robbed";
  ASSERT_EQ(slots().size(), 1u);
  EXPECT_EQ(slots()[0].id, kPotion);
  // An enemy thief robbing another enemy raises its theft word.
  auto robber = real_enemy(kThief, 5, 4);
  auto other = real_enemy(kThief, 6, 4);
  ASSERT_TRUE(steal(robber, other).first);
  EXPECT_GE(robber->ai_controller->flee_count, 10);
  EXPECT_EQ(robber->state().carried_items.front().id, kPotion);
  // Robbed once and carrying nothing: nothing more to take.
  EXPECT_FALSE(steal(valet_unit, victim).first);
  // A carried item the inventory refuses (its row is no item's) is lost:
  // false, and the victim stays robbed.
  inventory({stack(kHerb, 1, 0x10)}, 5);
  auto third = real_enemy(kThief, 7, 4);
  // kThief is the id of a being, so the inventory refuses the stack for its row; four of the five
  // slots are still free.
  third->push_item_front(stack(kThief, 1));
  EXPECT_FALSE(steal(valet_unit, third).first);
  EXPECT_TRUE(third->ai_controller->step_flags[5]);
  // The item has left the victim although the inventory did not accept it, so neither side holds
  // it afterwards.
  EXPECT_TRUE(third->state().carried_items.empty());
  EXPECT_EQ(slots().size(), 1u);
}

TEST_F(StealTest, AnItemEntersIdentifiedWhenItsKindIsKnown) {
  set_real(90, 0.0);
  inventory({}, 5);
  auto victim = real_enemy(kThief, 4, 4);
  // Within the mask 0x18, bit 0x08 marks an unidentified item and 0x10 an identified one. Entering
  // the inventory swaps the first for the second only if the kind has been seen.
  victim->push_item_front(stack(kPotion, 1, 0x08));
  ASSERT_TRUE(steal(valet_unit, victim).first);
  EXPECT_EQ(slots()[0].flags & 0x18u, 0x08u) << "not known yet";
  vd::mark_item_seen(kHerb);
  // The victim was robbed above, but that blocks a further theft only while it carries nothing.
  victim->push_item_front(stack(kHerb, 1, 0x08));
  ASSERT_TRUE(steal(valet_unit, victim).first);
  EXPECT_EQ(slots()[1].flags & 0x18u, 0x10u);
}

TEST_F(StealTest, MoneyTheLimitAndTheStock) {
  // Cell 9 is the money limit. From 990, a take of 50 is cut to 1000 - 990 = 10, and the log
  // reports the 10 gained, not the 50 asked for.
  config.cells[9] = varune::variant_t::make_int(1000);
  money(990);
  auto victim = real_enemy(kThief, 4, 4);
  auto [ok, ids] = take(valet_unit, victim, 50);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(taken);
  EXPECT_EQ(vl::party_money(), 1000);
  EXPECT_EQ(ids, std::vector<int>{216});
  EXPECT_NE(lines[0].find("10"), std::string::npos) << lines[0];
  // An enemy takes from the party into its stock, once.
  money(300);
  auto thief = real_enemy(kThief, 5, 4);
  std::tie(ok, ids) = take(thief, hero_unit, 120);
  ASSERT_TRUE(ok);
  // The whole amount changes hands: 300 - 120 = 180 stays with the party and 120 goes into the
  // thief's stock, which then blocks another take.
  EXPECT_EQ(vl::party_money(), 180);
  EXPECT_EQ(thief->state().stock, 120);
  EXPECT_EQ(ids, std::vector<int>{217});
  EXPECT_GE(thief->ai_controller->flee_count, 10);
  EXPECT_FALSE(vl::can_take_money(*thief, *hero_unit)) << "stock of at least 1";
  EXPECT_EQ(vl::take_usable(*thief, *hero_unit, take_row(5)), 1);
  // Passive 12: text 218 and nothing moves.
  auto second = real_enemy(kThief, 6, 4);
  give(*hero_unit, passive_of_kind(12));
  std::tie(ok, ids) = take(second, hero_unit, 50);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ids, std::vector<int>{218});
  EXPECT_EQ(vl::party_money(), 180);
  // The predicates.
  hero_unit->passives.clear();
  // As with steal_usable, 0 means usable. The 1s that follow come from a companion as target, the
  // player as taker, and a party without money.
  EXPECT_EQ(vl::take_usable(*second, *hero_unit, take_row(5)), 0);
  EXPECT_EQ(vl::take_usable(*second, *valet_unit, take_row(5)), 1);
  EXPECT_EQ(vl::take_usable(*hero_unit, *second, take_row(5)), 1);
  money(0);
  EXPECT_EQ(vl::take_usable(*second, *hero_unit, take_row(5)), 1);
}

TEST_F(StealTest, MoneySumsDoNotWrap) {
  config.cells[9] = varune::variant_t::make_int(INT_MAX);
  // Adding 100 here exceeds 32 bits; a wrapped negative sum would look as if it were below the
  // limit. Computed in 64 bits, the sum is cut to INT_MAX and the gain is 5.
  money(INT_MAX - 5);
  auto victim = real_enemy(kThief, 4, 4);
  vl::combatant_t by(valet_unit), at(victim);
  const skillinf_t row = take_row(100);
  vl::take_t a(&order, &by, &pool, nullptr, &row, nullptr);
  EXPECT_TRUE(a.gain_stolen_money(at, 100)) << "old + amount taken in 64 bits";
  EXPECT_EQ(vl::party_money(), INT_MAX);
  // The search starts at index 4, so a 5 among the first four characters does not count as the
  // amount.
  EXPECT_NE(log_lines(order).at(0).find('5', 4), std::string::npos) << log_lines(order).at(0);
  EXPECT_FALSE(a.gain_stolen_money(at, 100)) << "at the limit nothing is gained";
  EXPECT_FALSE(a.gain_stolen_money(at, 0));
}

TEST_F(StealTest, TheShuffleAndTheWeightedDrawFollowTheGenerator) {
  namespace oracle = testsupport::oracle;
  auto thief = real_enemy(kThief, 4, 4);
  for (std::uint32_t seed : {1u, 2u, 3u, 99u, 123456u, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    // The thief is reused for each seed and an enemy holds one stolen item at a time, so its load
    // is emptied and the inventory refilled.
    thief->state_for_change().carried_items.clear();
    inventory({stack(kPotion, 1), stack(kHerb, 1)});  // weights 10 and 20
    state(vl::dungeon_random_t::steal) = seed;
    // The oracle: one index in [0, 1] by rejection over 31-bit outputs, a
    // swap when it is 0, then a real from two outputs times the total.
    std::uint32_t x = seed;
    std::uint32_t r = 0;
    do {
      x = oracle::xorshift32(x);
      // The low bit is dropped to get 31 bits. As 0x7FFFFFFF is odd, the second half of the
      // condition holds and the loop ends after one output.
      r = x >> 1;
    } while (!(r / 2 < 0x7FFFFFFFu / 2 || 0x7FFFFFFFu % 2 == 1));
    std::vector<std::pair<double, std::int32_t>> list{{10.0, kPotion}, {20.0, kHerb}};
    if (r % 2 != 1) std::swap(list[0], list[1]);
    const std::uint32_t x1 = oracle::xorshift32(x), x2 = oracle::xorshift32(x1);
    // The first output supplies the low 31 bits and the second the high 31, giving a fraction that
    // is scaled by the total weight 10 + 20.
    double left = ((x1 >> 1) + (x2 >> 1) * 2147483648.0) / (2147483648.0 * 2147483648.0) * 30.0;
    std::int32_t expected = 0;
    for (const auto& [w, id] : list) {
      // Walks the list, subtracting weights. With the potion first and left at 12, 10 is not
      // greater, left becomes 2, and 20 > 2 picks the herb. The comparison is strict, so an exact
      // tie moves on to the next entry.
      if (w > left) {
        expected = id;
        break;
      }
      left -= w;
    }
    ASSERT_TRUE(steal(thief, hero_unit).first);
    EXPECT_EQ(thief->state().carried_items.front().id, expected);
    // Also pins the number of outputs used: one for the shuffle and two for the real. An extra
    // draw would shift every later theft even if this item matched.
    EXPECT_EQ(state(vl::dungeon_random_t::steal), x2);
  }
}

}  // namespace VARUNE_TEST_NS
