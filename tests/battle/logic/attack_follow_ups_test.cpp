// What follows a hit: conditions shaken off, TP drain, counterattacks, life
// drain and the call and low-life requests.
#include "battle/unit/hug.h"
#include "battle/unit/player.h"
#include "tests/battle/logic/attack_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;

// Runs one attack at a time through execute and checks what the hit sets off on either side. A
// test loads its passive rows, builds units, hands them passives, and then calls hit(), which
// wraps both units in new combatants. Life, conditions and hit counts live on the units and carry
// over from hit to hit, whereas requests and the killer are read from the combatants and voice
// codes from the order's part. Rows must be loaded before passive_by_owner can find them. Random
// outcomes are forced by chances of 1.0 or predicted by a generator oracle.
class FollowUpTest : public AttackTest {
 protected:
  void SetUp() override {
    AttackTest::SetUp();
    config.cells[3] = varune::variant_t::make_int(100);
    config.cells[4] = varune::variant_t::make_int(100);
  }
  // One hit of `row` by `a` on `v`; the victim's part is the order's.
  bool hit(const skillinf_t& row, const std::shared_ptr<testsupport::unit_double_t>& a,
           const std::shared_ptr<testsupport::unit_double_t>& v) {
    // The combatants are rebuilt for each hit, so a request seen on target afterwards comes from
    // this hit and not from an earlier one.
    user = combatant(a);
    target = combatant(v);
    vl::skill_use_t use(&row, 0, 0, nullptr, 0);
    vl::attack_t action(&order, user.get(), nullptr, &use, &row, nullptr);
    // Clearing the parts makes targets[0] the part of the latest hit. The suborders are not
    // cleared, so log lines pile up over several hits and the tests look at the last one.
    order.targets.clear();
    order.targets.emplace_back(*v);
    order.targets.back().outcome = 2;
    vl::combatant_list_t list{target.get()};
    return action.execute(order.targets.back(), *target, list);
  }

  // The ids 0x200 and 0x201 are the ones AttackTest names Hero and Imp, and the expected log lines
  // depend on that.
  unit_row_t player_row{0x200, 11};
  unit_row_t enemy_row{0x201, 77};
  // Kept in the fixture so that a test can still read killer, requests and refresh flags once
  // hit() has returned.
  std::unique_ptr<vl::combatant_t> user, target;
  vb::act::action_t order;
};

// A physical hit of a fixed amount: with scale and power left at 1 the offset alone is the damage,
// so physical(7.0f) takes 7 life.
skillinf_t physical(float amount, int c = 0) {
  attack_fields_t p;
  p.a = 0x91;
  p.c = c;
  p.offset = amount;
  return attack_row(p);
}

// The attacker's kind-53 row takes the TP, with the amount in A: 6 turns 15 into 9 and 25 into 19,
// both with code 33, while 40 to 34 crosses no line and gives no code.
TEST_F(FollowUpTest, TPDrainCodesByTheLinesCrossed) {
  passive_rows({testsupport::passive_row(0x2C000101, 53, 6, 0, 1.0f), testsupport::passive_row(0x2C000102, 53, 5, 0, 1.0f)});
  auto player = unit(player_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
  auto imp = unit(enemy_row, vu::foe_class1, 2, 1, 100.0, vu::unit_class_t::enemy);
  give(*imp, passive_by_owner(0x2C000101));
  struct {
    // Code 0 stands for an empty list of voice ids in this table; it is not a code the attack
    // files.
    std::int32_t before, after, code;
  } cases[] = {{15, 9, 33}, {25, 19, 33}, {40, 34, 0}};
  for (const auto& c : cases) {
    vu::player_set_tp(c.before);
    hit(physical(1.0f), imp, player);
    EXPECT_EQ(vu::player_tp(), c.after) << c.before;
    EXPECT_EQ(order.targets[0].voice_ids,
              c.code ? std::vector<std::int32_t>{c.code} : std::vector<std::int32_t>{})
        << c.before;
  }
  // The row that takes 6 has to go first, or both drains would act on the same hit and the total
  // noted below would not be -5.
  imp->passives.clear();
  give(*imp, passive_by_owner(0x2C000102));
  // TP equal to the drained amount: ending at exactly 0 gives code 34 in place of 33, even though
  // lower lines are passed on the way.
  vu::player_set_tp(5);
  hit(physical(1.0f), imp, player);
  EXPECT_EQ(vu::player_tp(), 0);
  EXPECT_EQ(order.targets[0].voice_ids, (std::vector<std::int32_t>{34}));
  EXPECT_EQ(log_lines(order).back(), "[80ffff]Hero[] lost 5 TP");
  // The victim's part notes the TP change: first 5, last 0, total -5.
  ASSERT_TRUE(order.targets[0].value_changes_made);
  const auto& tp = order.targets[0].value_changes[1];
  EXPECT_EQ(tp[0], 5);
  EXPECT_EQ(tp[1], 0);
  EXPECT_EQ(tp[3], -5);
}

// The imp holds the counter passive and is the victim, so a counter shows as life lost by the
// player who attacked. The first row answers only damage, the second has the always byte set and
// the show byte clear.
TEST_F(FollowUpTest, CounterattacksNeedDamageUnlessTheAlwaysByteIsSet) {
  // The counter skill: one attack row of a fixed 4.
  attack_fields_t counter;
  counter.a = 0x90;
  counter.offset = 4.0f;
  const skillinf_t counter_row = attack_row(counter, 0x10000050);
  // The skill the passive refers to by id 0x10000050. Its element is written as -1 because 0 would
  // be an element of its own.
  std::string row_text = "i32:0x10000050 at:28 i32:2 u8:0x90 at:52 f32:1 f32:4 f32:1 at:68 i32:-1";
  skill_rows({row_text});
  // Kind 46: skill, any type, no text; show (28), may kill (29), always (30).
  passive_rows({"i32:" + std::to_string(0x2C000101) + " at:12 i32:46 i32:" + std::to_string(0x10000050) +
                    " i32:0 i32:0 u8:1 u8:1 u8:0",
                "i32:" + std::to_string(0x2C000102) + " at:12 i32:46 i32:" + std::to_string(0x10000050) +
                    " i32:0 i32:0 u8:0 u8:1 u8:1"});
  auto player = unit(player_row, vu::friend_player, 1, 1, 10.0, vu::unit_class_t::player);
  auto imp = unit(enemy_row, vu::foe_class1, 2, 1, 100.0, vu::unit_class_t::enemy);
  give(*imp, passive_by_owner(0x2C000101));
  // A 0-damage hit (flags A 0x20 deals nothing): no counter.
  attack_fields_t none;
  // 0xB1 is the 0x91 of physical() plus the 0x20 that deals nothing, so the offset of 5 has no
  // effect on the imp.
  none.a = 0xB1;
  none.offset = 5.0f;
  hit(attack_row(none), player, imp);
  EXPECT_EQ(player->life_value, 10.0);
  // A hit that deals damage: the counter takes 4 and is shown.
  hit(physical(5.0f), player, imp);
  EXPECT_EQ(player->life_value, 6.0);
  EXPECT_EQ(log_lines(order).back(), "[80ffff]Hero[] took 4");
  ASSERT_NE(order.targets[0].motion, nullptr);
  // The show byte of this row is 1, so the part carries a motion, and it belongs to the unit
  // struck by the counter, not to the one that countered.
  EXPECT_EQ(order.targets[0].motion->unit, player->id);
  // The always byte answers a 0-damage hit too; may kill sets the killer.
  imp->passives.clear();
  give(*imp, passive_by_owner(0x2C000102));
  // With 3 life left the counter of 4 is enough to kill, which the may-kill byte permits.
  player->life_value = 3.0;
  hit(attack_row(none), player, imp);
  EXPECT_LT(player->life_value, 1.0);
  // The killer is noted on the attacker's combatant, since here it is the attacker who dies by the
  // counter.
  EXPECT_EQ(user->killer, imp);
  (void)counter_row;
}

// The drain passive sits on the attacker and works on the damage dealt: 30 % of 7 is 2.1, floored
// to 2, so life goes from 50 to 52.
TEST_F(FollowUpTest, LifeDrainHealsTheFlooredShareAtLeastOne) {
  // Kind 19: B 30 %, chance 1.0 on class 1.
  passive_rows({testsupport::passive_row(0x2C000101, 19, 0, 30, 0.0f, 1.0f)});
  auto player = unit(player_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
  // Starting at half life leaves room below the maximum, so the healed amount can be seen in full.
  player->life_value = 50.0;
  auto imp = unit(enemy_row, vu::foe_class1, 2, 1, 100.0, vu::unit_class_t::enemy);
  give(*player, passive_of_kind(19));
  const std::uint32_t seed = 4711u;
  state(vl::dungeon_random_t::drain) = seed;
  hit(physical(7.0f), player, imp);
  EXPECT_EQ(player->life_value, 52.0);  // max(1, floor(2.1))
  EXPECT_EQ(log_lines(order).back(), "[80ffff]Hero[] healed 2");
  // One warm-up step, the chance of 1.0 draws nothing.
  EXPECT_EQ(state(vl::dungeon_random_t::drain), oracle::xorshift32(seed));
  // The second hit starts from 52, so the raised minimum of 1 gives 53.
  hit(physical(1.0f), player, imp);
  EXPECT_EQ(player->life_value, 53.0);  // floor(0.3) raised to 1
}

// Kind-55 rows name in A the condition their holder shakes off when hit; a chance of 1.0 in Y
// makes it certain for a foe. No such row names 0x24000019, yet it goes as well.
TEST_F(FollowUpTest, ShakingOffConditionsByGroupAndThePartnersLetGo) {
  condition_rows({"i32:" + std::to_string(0x24000002), "i32:" + std::to_string(0x24000003),
              "i32:" + std::to_string(0x24000007), "i32:" + std::to_string(0x24000019)});
  passive_rows({testsupport::passive_row(0x24000002, 200), testsupport::passive_row(0x24000003, 200),
                testsupport::passive_row(0x24000007, 200), testsupport::passive_row(0x24000019, 200),
                testsupport::passive_row(0x2C000101, 55, 0x24000002, 0, 0.0f, 1.0f),
                testsupport::passive_row(0x2C000102, 55, 0x24000003, 0, 0.0f, 1.0f),
                testsupport::passive_row(0x2C000103, 73, 0, 0, 0.0f, 1.0f)});
  auto cond = [](std::int32_t id) { return varune::info::condition_table().find(id); };
  auto player = unit(player_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
  auto imp = unit(enemy_row, vu::foe_class1, 2, 1, 100.0, vu::unit_class_t::enemy);
  auto holder = unit(enemy_row, vu::foe_class1, 3, 1, 100.0, vu::unit_class_t::enemy);
  give(*imp, passive_by_owner(0x2C000101));
  give(*imp, passive_by_owner(0x2C000102));
  give(*holder, passive_by_owner(0x2C000103));
  for (std::int32_t id : {0x24000002, 0x24000003, 0x24000019}) imp->add_condition(*cond(id), 5);
  holder->add_condition(*cond(0x24000007), 5);
  // The link has to exist before the hit, as it is the way a blow on the imp reaches the holder,
  // who is not among the targets and still loses 0x24000007.
  vu::hug_link(imp, holder);
  // Flags C 0x10 spares sleep; 0x24000019 always goes.
  hit(physical(1.0f, 0x10), player, imp);
  EXPECT_TRUE(imp->find_int_record(0x24000002));
  EXPECT_FALSE(imp->find_int_record(0x24000003));
  EXPECT_FALSE(imp->find_int_record(0x24000019));
  EXPECT_FALSE(holder->find_int_record(0x24000007));
  EXPECT_TRUE(target->refresh_conditions);
  // The same hit without flags C 0x10 now removes the sleep that the first one spared.
  hit(physical(1.0f), player, imp);
  EXPECT_FALSE(imp->find_int_record(0x24000002));
}

TEST_F(FollowUpTest, TheCurePairAndTheDrainGeneratorDrawByTheOracle) {
  // Shake-off chance 0.5 by class (X for class 0, Y for class 1) and a
  // drain chance of 0.5: each draws two outputs of its generator.
  condition_rows({"i32:" + std::to_string(0x24000003)});
  passive_rows({testsupport::passive_row(0x24000003, 200),
                testsupport::passive_row(0x2C000101, 55, 0x24000003, 0, 0.5f, 0.5f),
                testsupport::passive_row(0x2C000102, 19, 0, 50, 0.5f, 0.5f)});
  auto chance = [](std::uint32_t seed) { return oracle_chance(seed, 0.5); };
  auto player = unit(player_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
  give(*player, passive_by_owner(0x2C000102));
  for (std::uint32_t seed : {3u, 33u, 333u, 3333u, 33333u}) {
    for (std::uint32_t type : {vu::foe_class1, 0u}) {
      // Each round gets a new victim with full life and its condition in place, so no result leans
      // on the round before.
      auto victim = unit(enemy_row, type, 2, 1, 100.0, vu::unit_class_t::enemy);
      give(*victim, passive_by_owner(0x2C000101));
      victim->add_condition(*varune::info::condition_table().find(0x24000003), 5);
      // The victim's class picks both the chance field and the generator: a foe draws from cure_b,
      // class 0 from cure_a.
      const vl::dungeon_random_t cure = type != 0 ? vl::dungeon_random_t::cure_b : vl::dungeon_random_t::cure_a;
      state(cure) = seed;
      // Both generators start from the same seed, yet their verdicts can differ because the drain
      // takes a warm-up step before its draw.
      state(vl::dungeon_random_t::drain) = seed;
      player->life_value = 50.0;
      hit(physical(10.0f), player, victim);
      const auto [cured, after] = chance(seed);
      EXPECT_EQ(victim->find_int_record(0x24000003), !cured) << seed << " " << type;
      EXPECT_EQ(state(cure), after) << seed;
      // The drain: one warm-up step, then its chance.
      const auto [drained, drain_after] = chance(oracle::xorshift32(seed));
      // Half of the 10 damage is 5, so a successful drain lifts 50 to 55.
      EXPECT_EQ(player->life_value, drained ? 55.0 : 50.0) << seed;
      EXPECT_EQ(state(vl::dungeon_random_t::drain), drain_after) << seed;
    }
  }
}

// The chance runs in a line from Y at D hits to Z at X hits. For 5 hits t = (5 - 3) / (6 - 3) =
// 2/3, giving 0.2 + 2/3 x 0.6 = 0.6; at 3 hits t is 0 and Y is left. The exact comparison pins
// single precision.
TEST(CallChance, FloatArithmetic) {
  varune::info::passiveinf_t row{};
  varune::fld_detail::store_i32(row.bytes + 28, 3);
  varune::fld_detail::store_f32(row.bytes + 32, 6.0f);
  varune::fld_detail::store_f32(row.bytes + 36, 0.2f);
  varune::fld_detail::store_f32(row.bytes + 40, 0.8f);
  EXPECT_EQ(static_cast<double>(vl::call_chance(row, 5)), static_cast<double>(0.6000000238418579f));
  EXPECT_NEAR(static_cast<double>(vl::call_chance(row, 5)), 0.6000000238, 1e-10);
  EXPECT_NEAR(static_cast<double>(vl::call_chance(row, 3)), 0.2000000030, 1e-10);
  // X equal to D: t = 1.
  varune::fld_detail::store_f32(row.bytes + 32, 3.0f);
  EXPECT_EQ(vl::call_chance(row, 9), 0.8f);
}

// Unit 0x999 is named by the call row but has no row in the unit table, so only 0x300 may appear
// in the request.
TEST_F(FollowUpTest, CallAndLowLifeRequests) {
  unit_rows({"i32:0x300", "i32:0x301"});
  passive_rows({full_passive(0x2C000101, 48, 0x300, 0x999, 0, 2, 4.0f, 1.0f, 1.0f),
                full_passive(0x2C000102, 49, 0x301, 0, 0, 0, 0.5f, 0.0f, 0.0f)});
  auto player = unit(player_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
  auto imp = unit(enemy_row, vu::foe_class1, 2, 1, 100.0, vu::unit_class_t::enemy);
  give(*imp, passive_by_owner(0x2C000101));
  give(*imp, passive_by_owner(0x2C000102));
  hit(physical(10.0f), player, imp);  // hits_taken 1 < D 2: no call
  EXPECT_EQ(target->call_request, nullptr);
  hit(physical(10.0f), player, imp);  // 2 hits, chance 1
  ASSERT_NE(target->call_request, nullptr);
  EXPECT_EQ(*target->call_request, std::vector<varune::gameid::UNIT_ID>{0x300});
  // A successful call starts the count of hits again from 0.
  EXPECT_EQ(imp->ai_controller->hits_taken, 0);
  EXPECT_EQ(target->low_life_request, nullptr);  // 80 % life
  hit(physical(50.0f), player, imp);            // 30 %: below X 0.5
  ASSERT_NE(target->low_life_request, nullptr);
  EXPECT_EQ(*target->low_life_request, std::vector<varune::gameid::UNIT_ID>{0x301});
  // Life runs 100, 90, 80, 30 over the three hits, so the ratio is the remaining share 0.3
  // measured against the row's threshold 0.5, which is 0.6.
  EXPECT_DOUBLE_EQ(target->low_life_ratio, 0.3 / 0.5);
}

}  // namespace VARUNE_TEST_NS
