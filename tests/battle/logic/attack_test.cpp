// The attack action: the damage formula, its chances, execute and the
// application of the damage.
#include <cfloat>

#include "battle/records/btConfig.h"
#include "tests/battle/logic/attack_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/rng_oracle.h"
#include "vlib/convert.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;

// Calls compute_damage directly, so a test sees the bare number while the victim's life stays as
// it was. The attacker and victim combatants are built once per test with all stats at 0, and
// tests change them or their units' passives between calls. ExecuteTest further down goes through
// execute instead, which also writes life, log lines and the order's parts. Where chance matters,
// a test seeds the generator in question and compares verdict and final state with the xorshift32
// oracle.
class DamageTest : public AttackTest {
 protected:
  void SetUp() override {
    AttackTest::SetUp();
    attacker_unit = unit(attacker_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    // A maximum of 350 has three digits, which is why a critical hit on this victim is expected
    // just below 1000.
    victim_unit = unit(victim_row, vu::foe_class1, 2, 1, 350.0, vu::unit_class_t::enemy);
    attacker = combatant(attacker_unit);
    victim = combatant(victim_unit);
  }
  // compute_damage with the part and the action when `with_part`.
  double damage(const skillinf_t& row, bool with_part = false, bool* critical = nullptr, bool strong = false) {
    vl::skill_use_t use(&row, 0, 0, nullptr, 0);
    vl::attack_t action(&order, attacker.get(), nullptr, &use, &row, nullptr);
    vl::passive_view_t view(attacker_unit.get());
    vl::damage_args_t args;
    args.victim_life = victim_unit->life_value;
    args.strong = strong;
    args.attacker = attacker.get();
    args.view = &view;
    args.victim = victim.get();
    args.row = &row;
    args.free_use = free_use;
    // The part is where critical and guarded results are noted. Without it no critical hit takes
    // place, so tests of the plain formula leave it out.
    if (with_part) {
      args.action = &action;
      args.act_unit = &part;
    }
    // The start value of -1 is no damage a test expects, so a result that was never written shows
    // up as a failure.
    double d = -1.0;
    bool item_flag = false;
    EXPECT_TRUE(vl::compute_damage(d, item_flag, args, critical));
    return d;
  }

  unit_row_t attacker_row{0x200, 11};
  // Type id 77 is what the immunity test matches, and id 0x201 supplies the name Imp in its
  // message.
  unit_row_t victim_row{0x201, 77};
  std::shared_ptr<testsupport::unit_double_t> attacker_unit, victim_unit;
  std::unique_ptr<vl::combatant_t> attacker, victim;
  vb::act::action_t order;
  // The part outlives a single damage() call, so a loop that reads it or repeats a draw has to
  // reset it.
  vb::act::unit_t part;
  const varune::info::unitinf_t* free_use = nullptr;  // a trap's row
};

TEST(DamageRules, TruncationKeepsTheMagnitudeAndTheSign) {
  struct {
    double in, out;
  } cases[] = {{0.9, 0.0},          {-0.9, 0.0},          {12.7, 12.0},         {-12.7, -12.0},
               {3e9, 2147483648.0}, {-3e9, -2147483648.0}, {2147483647.5, 2147483647.0},
               {static_cast<double>(FLT_MAX), 2147483648.0}, {std::nan(""), 0.0}};
  for (const auto& c : cases) EXPECT_EQ(varune::trunc_magnitude(c.in), c.out) << c.in;
}

// The result is the largest double below the next power of ten, so 350 gives just under 1000 and
// 1200 just under 10000.
TEST(DamageRules, AllNinesCountDigitsExactly) {
  EXPECT_EQ(vl::all_nines_above(350.0), 999.9999999999999);
  EXPECT_EQ(vl::all_nines_above(1200.0), 9999.999999999998);
  // 1000 already has four digits and moves up to the 10000 step.
  EXPECT_EQ(vl::all_nines_above(1000.0), std::nextafter(10000.0, 0.0));
  EXPECT_EQ(vl::all_nines_above(999.5), std::nextafter(1000.0, 0.0));
  // The double right below 1000 still has three digits. A digit count through a rounded logarithm
  // could take it for four.
  EXPECT_EQ(vl::all_nines_above(999.9999999999999), std::nextafter(1000.0, 0.0));
}

// The arguments are the guard, miss and critical percentages. 40 + 10 + 80 = 130 reaches 100, so
// the miss part is dropped and the shares are taken of 40 + 80 = 120; 30 + 10 + 50 = 90 does not,
// so they are plain percentages.
TEST(DamageRules, GuardAndCriticalShares) {
  // Sum at least 100: shares of guard + critical; below: shares of 100.
  EXPECT_DOUBLE_EQ(vl::critical_share(40, 10, 80), 80.0 / 120.0);
  EXPECT_DOUBLE_EQ(vl::guard_share(40, 10, 80), 40.0 / 120.0);
  EXPECT_DOUBLE_EQ(vl::critical_share(30, 10, 50), 0.5);
  EXPECT_DOUBLE_EQ(vl::guard_share(30, 10, 50), 0.3);
  EXPECT_EQ(vl::guard_share(0, 100, 0), 0.0);  // no division by zero
}

// Flags B 0x08 deals the largest double below maximum life plus one: 350 gives just under 351.
TEST_F(DamageTest, SureHitDealsTheVictimsWholeLifeNotTheLargestFloat) {
  attack_fields_t p;
  p.b = 0x08;
  EXPECT_EQ(damage(attack_row(p), true), std::nextafter(351.0, 0.0));
  // Only the combatant's maximum changes here; the unit keeps its 350 life, so the result shows
  // that the maximum is what counts.
  victim->max_life = 1200.0;
  EXPECT_EQ(damage(attack_row(p), true), std::nextafter(1201.0, 0.0));
}

TEST_F(DamageTest, CriticalHitsDealAllNines) {
  attack_fields_t p;
  p.a = 0x90;  // fixed amount, no defence
  p.offset = 5.0f;
  // With guard and miss at 0 the sum is exactly 100 and the critical share is 1, so the hit is
  // critical whatever is drawn.
  p.crit = 100;
  bool critical = false;
  EXPECT_EQ(damage(attack_row(p), true, &critical), 999.9999999999999);
  EXPECT_TRUE(critical);
  EXPECT_TRUE(part.critical);
  // Four digits of maximum life move the critical damage from just under 1000 to just under 10000.
  victim->max_life = 1200.0;
  EXPECT_EQ(damage(attack_row(p), true), 9999.999999999998);
  // Without a part there is no critical hit.
  EXPECT_EQ(damage(attack_row(p), false, &critical), 5.0);
  // The flag was true from the first call, so this also shows that compute_damage sets it back to
  // false.
  EXPECT_FALSE(critical);
}

TEST_F(DamageTest, FixedAmountWithNeutralFactorsIsTheOffset) {
  attack_fields_t p;
  p.a = 0x90;
  p.offset = 37.0f;
  EXPECT_EQ(damage(attack_row(p), true), 37.0);
}

TEST_F(DamageTest, AGuardAddsItsConfigurationAndSetsOutcome3) {
  // Configuration cell 151 is added to the damage of a guarded hit: 10 + 5 = 15.
  set_real(151, 5.0);
  attack_fields_t p;
  p.a = 0x90;
  p.offset = 10.0f;
  p.guard = 100;
  EXPECT_EQ(damage(attack_row(p), true), 15.0);
  EXPECT_EQ(part.outcome, 3);
}

TEST_F(DamageTest, TheSignRuleNeedsPassive37ForFullPower) {
  passive_rows({testsupport::passive_row(0x2C000101, 37)});
  // The second stat is the base of this attack; the others stay 0 so that they cannot add to it.
  attacker->base_stats = {0.0, 8.0, 0.0, 0.0};
  attack_fields_t p;
  p.a = 0x40;
  p.scale = 2.0f;
  p.offset = 3.0f;
  // Under flags A 0x40 an attacker without passive 37 gets neither scale nor offset, only the 8.
  EXPECT_EQ(damage(attack_row(p)), 8.0);  // the base alone
  give(*attacker_unit, passive_of_kind(37));
  EXPECT_EQ(damage(attack_row(p)), 19.0);  // 2 x 8 + 3
}

TEST_F(DamageTest, AFreeUseTakesItsRowsStatsAtTheFloorsLevel) {
  // Growth row 0x30: stat 2 grows by 1 x (2 + ... + L).
  varune::info::grow_table().unload();
  write_data("btGrow.dat", testsupport::fld_table(72, {"i32:0x30 at:8 f64:0.1 f64:0 f64:0 f64:0 f64:2 f64:1 f64:0 f64:0"}));
  varune::info::unitinf_t trap{};
  varune::fld_detail::store_i32(trap.bytes, 0x2A000001);
  varune::fld_detail::store_i32(trap.bytes + 40, 0x30);
  // The four stats become 10, 20, 30 and 40, all different, so taking the wrong one would change
  // the result. The attacker's own stats are 0 and could not yield 43.
  for (int i = 0; i < 4; ++i) varune::fld_detail::store_f32(trap.bytes + 44 + 4 * i, 10.0f * static_cast<float>(i + 1));
  free_use = &trap;
  attack_fields_t p;  // the base is stat 2
  p.scale = 2.0f;
  p.offset = 3.0f;
  // Growth begins at level 2, so floor levels 0 and 1 both leave the stat at 20. At level 10 the
  // sum 2 + ... + 10 adds 54.
  struct {
    std::int32_t floor_level;
    double damage;
  } cases[] = {{0, 43.0}, {1, 43.0}, {10, 151.0}};  // 2 x 20 + 3; 2 x (20 + 54) + 3
  for (const auto& c : cases) {
    system->floor_entry.floor_level = c.floor_level;
    EXPECT_EQ(damage(attack_row(p)), c.damage) << "floor level " << c.floor_level;
  }
  // The table is shared by the whole program, so the growth row is unloaded to keep it out of
  // later tests.
  varune::info::grow_table().unload();
}

TEST_F(DamageTest, RoundingAndTheAlwaysOneFlag) {
  // A victim's kind-9 row of -0.1 leaves 0.9, which rounds to 0.
  passive_rows({testsupport::passive_row(0x2C000101, 9, 0, 0, 0.0f, -0.1f)});
  attack_fields_t p;
  p.a = 0x90;
  p.offset = 1.0f;
  give(*victim_unit, passive_of_kind(9));
  EXPECT_EQ(damage(attack_row(p)), 0.0);
  // The 0.9 factor has to be gone before the next two checks, which are about the upper limit and
  // the flag alone.
  victim_unit->passives.clear();
  p.offset = 3e9f;
  EXPECT_EQ(damage(attack_row(p)), 2147483648.0);
  // Flags B 0x40 fixes the damage at 1, even for an offset that reached the limit a moment ago.
  p.b = 0x40;
  EXPECT_EQ(damage(attack_row(p)), 1.0);
}

// Flags C 0x01 limits the damage to the life minus the smallest double above 1. The offset of 20
// exceeds both lives used here, so the limit applies each time.
TEST_F(DamageTest, CannotKillLeavesJustAboveOne) {
  attack_fields_t p;
  p.a = 0x90;
  p.c = 0x01;
  p.offset = 20.0f;
  victim_unit->life_value = 12.0;
  double d = damage(attack_row(p));
  EXPECT_EQ(d, 11.0);  // 12 - 1.0000000000000002 rounds to 11
  EXPECT_EQ(12.0 - d, 1.0);
  // Near 11 doubles lie too far apart to hold the tiny excess over 1, so a life of 12 ends at
  // exactly 1. Starting from 2 the difference is below 1, where doubles are finer, and the excess
  // survives.
  victim_unit->life_value = 2.0;
  d = damage(attack_row(p));
  EXPECT_EQ(2.0 - d, 1.0000000000000002);
}

TEST_F(DamageTest, DifficultyFlag0x10SparesThePartyUnlessPassive101) {
  varune::info::difficultyinf_t difficulty{};
  varune::fld_detail::store_f32(difficulty.bytes + 12, 1.0f);
  varune::fld_detail::store_f32(difficulty.bytes + 16, 1.0f);
  // The flag word of the difficulty row sits at byte 192.
  varune::fld_detail::store_i32(difficulty.bytes + 192, 0x10);
  system->difficulty = &difficulty;
  passive_rows({testsupport::passive_row(0x2C000101, 101)});
  attack_fields_t p;
  p.a = 0x90;
  p.offset = 20.0f;
  EXPECT_EQ(damage(attack_row(p)), 20.0);  // an enemy victim
  auto party = unit(victim_row, vu::friend_valet, 3, 1, 50.0, vu::unit_class_t::valet);
  // The victim is now a party unit, so the same attack drops from 20 to 1 until that unit itself
  // holds passive 101.
  victim = combatant(party);
  EXPECT_EQ(damage(attack_row(p)), 1.0);
  give(*party, passive_of_kind(101));
  EXPECT_EQ(damage(attack_row(p)), 20.0);
  // The difficulty row is a local of this test, so the pointer has to be cleared before the row
  // goes out of scope.
  system->difficulty = nullptr;
}

TEST_F(DamageTest, Passive67MakesTheVictimsTypeImmuneAndTellsThePlayer) {
  // The row's owner names an item (top byte 2).
  passive_rows({testsupport::passive_row(0x02000005, 67, 77)});
  give(*attacker_unit, passive_of_kind(67));
  attack_fields_t p;
  p.a = 0x91;  // physical
  p.offset = 20.0f;
  EXPECT_EQ(damage(attack_row(p)), 0.0);
  ASSERT_EQ(victim->messages.size(), 1u);
  EXPECT_EQ(varune::to_narrow_text(victim->messages[0]).c_str(), std::string("[ffff40]Charm[] wards [ff8000]Imp[]"));
  // Another unit type takes the damage.
  victim_unit->current_row = &attacker_row.row;
  victim->messages.clear();
  EXPECT_EQ(damage(attack_row(p)), 20.0);
  EXPECT_TRUE(victim->messages.empty());
}

// Rows on both sides multiply, except that the two element rows join in one factor: the attacker's
// 0.25 less the victim's 0.5, plus 1, is 0.75.
TEST_F(DamageTest, ElementVictimRowsAndAttackerRowsApply) {
  passive_rows({testsupport::passive_row(0x2C000101, 7, 0, 0, 0.0f, 0.5f),       // t = 1.5
                testsupport::passive_row(0x2C000102, 31, 0x200, 0, 0.0f, 0.2f),  // r = 1.2
                testsupport::passive_row(0x2C000103, 5, 1, 0, 0.0f, 0.5f),       // R = 0.5
                testsupport::passive_row(0x2C000104, 4, 1, 0, 0.0f, 0.25f),      // Att = 0.25
                testsupport::passive_row(0x2C000105, 8, 0, 0, 0.0f, 0.1f)});     // r = 1.1
  // The victim's kind-31 row carries 0x200 in A, the id of the attacker's row, so it applies to
  // this attacker.
  for (std::int32_t owner : {0x2C000101, 0x2C000102, 0x2C000103}) give(*victim_unit, passive_by_owner(owner));
  for (std::int32_t owner : {0x2C000104, 0x2C000105}) give(*attacker_unit, passive_by_owner(owner));
  attack_fields_t p;
  p.a = 0x90;
  p.offset = 100.0f;
  p.element = 1;
  // 100 x 1.5 x 1.2 x (0.25 - 0.5 + 1) x 1.1 = 148.5.
  EXPECT_EQ(damage(attack_row(p)), 148.0);
  // Without an element the element rows stay out: 100 x 1.5 x 1.2 x 1.1.
  p.element = -1;
  EXPECT_EQ(damage(attack_row(p)), 198.0);
}

TEST_F(DamageTest, ANaNRowEndsAsZeroDamageWithOneLogLine) {
  passive_rows({"i32:" + std::to_string(0x2C000101) + " at:12 i32:9 at:36 f32:nan"});
  give(*victim_unit, passive_of_kind(9));
  attack_fields_t p;
  p.a = 0x90;
  p.offset = 10.0f;
  // The capture has to be in place before the damage is computed, or the line would be missed.
  testsupport::LogCapture log;
  EXPECT_EQ(damage(attack_row(p)), 0.0);
  const std::string text = log.utf8();
  const std::string line = "a damage that is not a number was counted as 0";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  // First and last occurrence at the same place means that the line was written once.
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

// The passive's chance is 0.0 and draws nothing, so the one step seen here is the warm-up that
// comes before it.
TEST_F(DamageTest, Passive20AdvancesTheCriticalGeneratorOnceUnlessItemDamage) {
  passive_rows({testsupport::passive_row(0x2C000101, 20, 0, 0, 0.0f, 0.0f)});
  give(*attacker_unit, passive_of_kind(20));
  attack_fields_t p;
  p.a = 0x01;  // physical, no critical percentage: the passive decides
  state(vl::dungeon_random_t::critical) = 12345u;
  damage(attack_row(p), true);
  EXPECT_EQ(state(vl::dungeon_random_t::critical), oracle::xorshift32(12345u));
  // Flags G 0x80 marks item damage, for which the passive is skipped together with its warm-up
  // step.
  p.g = 0x80;
  state(vl::dungeon_random_t::critical) = 12345u;
  damage(attack_row(p), true);
  EXPECT_EQ(state(vl::dungeon_random_t::critical), 12345u);
}

TEST_F(DamageTest, TheCriticalChanceDrawsTwoOutputsOfItsGenerator) {
  // 40/10/80: the critical chance is 80/120. The draw from the oracle
  // decides; the generator moves by two steps.
  attack_fields_t p;
  p.a = 0x90;
  p.offset = 3.0f;
  p.guard = 40;
  p.miss = 10;
  p.crit = 80;
  for (std::uint32_t seed : {1u, 99u, 0xDEADBEEFu, 7777u}) {
    const auto [expected, after] = oracle_chance(seed, 80.0 / 120.0);
    state(vl::dungeon_random_t::critical) = seed;
    // The part still holds the result of the previous seed, so it starts afresh before each draw.
    part = {};
    bool critical = false;
    damage(attack_row(p), true, &critical);
    EXPECT_EQ(critical, expected) << seed;
    EXPECT_EQ(state(vl::dungeon_random_t::critical), after) << seed;
  }
}

// --- execute and apply ---

class ExecuteTest : public AttackTest {
 protected:
  // The user's combatant is built once and serves all runs of a test, while the targets'
  // combatants are rebuilt by run().
  void SetUp() override {
    AttackTest::SetUp();
    user_unit = unit(user_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    user = combatant(user_unit);
  }
  // Units built without a row of their own share the Imp row; unit() copies it, so they do not
  // depend on each other.
  std::shared_ptr<testsupport::unit_double_t> enemy(std::int32_t x, std::int32_t y, double life,
                                                    const unit_row_t* row = nullptr) {
    return unit(row ? *row : enemy_row, vu::foe_class1, x, y, life, vu::unit_class_t::enemy);
  }
  // Runs the attack on the targets in order; the parts are the order's.
  std::vector<bool> run(const skillinf_t& row, const std::vector<std::shared_ptr<testsupport::unit_double_t>>& units) {
    vl::skill_use_t use(&row, 0, 0, nullptr, 0);
    vl::attack_t action(&order, user.get(), nullptr, &use, &row, nullptr);
    // Fresh combatants mean that fields such as damage_taken or a transformation request describe
    // the latest run only. Life stays on the units, and the order's suborders and play options are
    // kept too.
    targets.clear();
    vl::combatant_list_t list;
    order.targets.clear();
    for (const auto& u : units) {
      targets.push_back(combatant(u));
      order.targets.emplace_back(*u);
      order.targets.back().outcome = 2;
      list.push_back(targets.back().get());
    }
    std::vector<bool> out;
    // All parts and combatants are in place before the first execute, since it takes a reference
    // into order.targets that a growing vector would invalidate, and each call receives the
    // complete list.
    for (std::size_t i = 0; i < units.size(); ++i) out.push_back(action.execute(order.targets[i], *list[i], list));
    return out;
  }

  unit_row_t user_row{0x200, 11};
  unit_row_t enemy_row{0x201, 77};
  std::shared_ptr<testsupport::unit_double_t> user_unit;
  std::unique_ptr<vl::combatant_t> user;
  std::vector<std::unique_ptr<vl::combatant_t>> targets;
  vb::act::action_t order;
};

// Unlike physical() in the follow-up tests this leaves flags A 0x01 clear, and the damage is again
// the offset alone.
attack_fields_t plain_hit(float amount) {
  attack_fields_t p;
  p.a = 0x90;
  p.offset = amount;
  return p;
}

TEST_F(ExecuteTest, AHitWritesTheLifeLogsItAndAsksTheEvadeTestOncePerTarget) {
  auto e = enemy(2, 1, 30.0);
  const skillinf_t row = attack_row(plain_hit(7.0f));
  // A miss chance of 50 %: the first question draws on the evasion
  // source, the second reads the verdict kept in the action.
  attack_fields_t p = plain_hit(7.0f);
  p.miss = 50;
  const skillinf_t wild = attack_row(p);
  vl::skill_use_t use(&wild, 0, 0, nullptr, 0);
  vl::attack_t action(&order, user.get(), nullptr, &use, &wild, nullptr);
  auto c = combatant(e);
  state(vl::dungeon_random_t::evasion) = 1234u;
  const bool first = action.is_hit(*c);
  const std::uint32_t after = state(vl::dungeon_random_t::evasion);
  // One chance takes two outputs of the generator, hence the two steps. The second question must
  // leave the state where it is.
  EXPECT_EQ(after, oracle::xorshift32(oracle::xorshift32(1234u)));
  EXPECT_EQ(action.is_hit(*c), first);
  EXPECT_EQ(state(vl::dungeon_random_t::evasion), after);
  EXPECT_EQ(action.hit_cache.size(), 1u);

  EXPECT_EQ(run(row, {e}), std::vector<bool>{true});
  // 30 - 7 = 23 also shows that the two is_hit calls above cost no life.
  EXPECT_EQ(e->life_value, 23.0);
  EXPECT_EQ(targets[0]->damage_taken, 7.0);
  EXPECT_EQ(log_lines(order), (std::vector<std::string>{"[ff8000]Imp[] took 7"}));
  ASSERT_NE(order.targets[0].reaction, nullptr);
  EXPECT_EQ(order.targets[0].reaction->hp.delta, -7.0);
}

TEST_F(ExecuteTest, AThrownItemHitsWithItsPowerItsElementAndItsPassives) {
  constexpr std::int32_t kItem = 0x21000100;
  // A type-7 item of base strength 10 whose own attack has element 1.
  varune::info::unitinf_t item_row{};
  varune::fld_detail::store_i32(item_row.bytes, kItem);
  varune::fld_detail::store_i32(item_row.bytes + 12, 7);
  varune::fld_detail::store_f32(item_row.bytes + 44, 10.0f);
  // The item's own attack is the skill row that carries the item's id; its element is 1.
  skill_rows({"i32:" + std::to_string(kItem) + " at:28 i32:2 at:68 i32:1"});
  passive_rows({testsupport::passive_row(kItem, 96, 0, 0, 0.0f, 0.5f),         // the item's: x 1.5
                testsupport::passive_row(0x2C000101, 44, 1, 0, 2.0f, 0.0f),   // element 1: x 2
                testsupport::passive_row(0x2C000102, 44, 0, 0, 3.0f, 0.0f),   // element 0: x 3
                testsupport::passive_row(0x2C000103, 96, 0, 0, 0.0f, 1.0f)});  // the thrower's: x 2
  give(*user_unit, passive_by_owner(0x2C000103));
  auto e = enemy(2, 1, 100.0);
  for (std::int32_t owner : {0x2C000101, 0x2C000102}) give(*e, passive_by_owner(owner));
  auto item = std::make_shared<varune::data::item_t>();
  item->id = kItem;
  item->info = &item_row;
  item->flags = varune::data::item_t::equipment;

  // The use is made of the item and the lead skill, while the row that is executed is a separate
  // one with its own id.
  const skillinf_t lead = skill(0x10000060, 1);
  attack_fields_t p;
  p.a = 0x01;
  p.b = 0x20;
  p.scale = 1.5f;
  // The offset joins the item's power before the scale is applied, so the result is 18; scaling
  // first would give 10 x 1.5 + 2 = 17.
  p.offset = 2.0f;
  p.element = 0;
  const skillinf_t row = attack_row(p, 0x10800060);
  vl::skill_use_t use(item, &lead, 0);
  vl::attack_t action(&order, user.get(), nullptr, &use, &row, &lead);
  targets.push_back(combatant(e));
  order.targets.emplace_back(*e);
  order.targets.back().outcome = 2;
  vl::combatant_list_t list{targets.back().get()};
  EXPECT_TRUE(action.execute(order.targets.back(), *list[0], list));
  // (10 + 2) x 1.5 = 18; the item's kind-96 row, not the thrower's: x 1.5;
  // the item's element 1, not the skill's 0: x 2.
  EXPECT_EQ(e->life_value, 100.0 - 54.0);
}

// The modifier is worth 0.5 x 40 = 20. Type 8 feeds on the value it goes to and reaches 10 + 20 =
// 30, types 6 and 7 keep the base 10, and types 9 and 10 get nothing, not even the base.
TEST(ThrownItems, ThePowerIsTheItemsShareOfTheValueItsTypeFeeds) {
  // Base strength 10 and one modifier, 0.5 x the thrower's stat 3, that
  // goes to the value of the selector's index 2.
  struct {
    std::int32_t type, parameter;
    double power;
  } cases[] = {{6, 0, 10.0}, {7, 0, 10.0}, {7, 0x10, 10.0}, {8, 0, 30.0}, {9, 0, 0.0}, {10, 0, 0.0}};
  const vb::unit::stats_t thrower = {0.0, 0.0, 40.0, 0.0};
  for (const auto& c : cases) {
    varune::info::unitinf_t row{};
    varune::fld_detail::store_i32(row.bytes, 0x21000100);
    varune::fld_detail::store_i32(row.bytes + 12, c.type);
    varune::fld_detail::store_i32(row.bytes + 24, c.parameter);
    varune::fld_detail::store_i32(row.bytes + 40, 0xE);  // active, scaled, index 2
    varune::fld_detail::store_f32(row.bytes + 44, 10.0f);
    varune::fld_detail::store_f32(row.bytes + 48, 0.5f);
    varune::data::item_t item;
    item.id = 0x21000100;
    item.info = &row;
    EXPECT_EQ(vl::thrown_item_power(item, thrower), c.power) << "type " << c.type << " parameter " << c.parameter;
  }
}

TEST_F(ExecuteTest, MessagesOfCriticalAndGuardedHits) {
  // A maximum of 3000 has four digits, so the critical hit takes just under 10000.
  auto e = enemy(2, 1, 3000.0);
  attack_fields_t p = plain_hit(5.0f);
  p.crit = 100;
  run(attack_row(p), {e});
  EXPECT_EQ(log_lines(order), (std::vector<std::string>{"critical on [ff8000]Imp[]"}));
  // The life is not held at 0 and goes far below it. The critical line stands alone, without a
  // line for the amount.
  EXPECT_EQ(e->life_value, 3000.0 - 9999.999999999998);
  auto g = enemy(3, 1, 30.0);
  // Log lines pile up in the suborders, so those of the critical hit are removed before the
  // guarded one, which writes two lines.
  order.suborders.clear();
  p = plain_hit(5.0f);
  p.guard = 100;
  run(attack_row(p), {g});
  EXPECT_EQ(log_lines(order), (std::vector<std::string>{"[ff8000]Imp[] guarded", "[ff8000]Imp[] took 5"}));
}

// Flag byte 69 with 0x40 makes the crate breakable. A blow of 10 against 5 life would kill, but
// the life stops at 1 and the unit is filed as downed.
TEST_F(ExecuteTest, ABreakableEnemyStaysAtOneIsDownedAndTakesNoSecondHit) {
  const unit_row_t crate{0x202, 78, 0x40};
  auto e = enemy(2, 1, 5.0, &crate);
  const skillinf_t row = attack_row(plain_hit(10.0f));
  EXPECT_EQ(run(row, {e}), std::vector<bool>{true});
  EXPECT_EQ(e->life_value, 1.0);
  ASSERT_NE(system->downed_units, nullptr);
  EXPECT_EQ(*system->downed_units, std::vector<varune::gameid::UNIT_ID>{e->id});
  EXPECT_EQ(e->ai_controller->down_level, 1);
  // Once it is down, execute reports no hit and leaves the life alone.
  EXPECT_EQ(run(row, {e}), std::vector<bool>{false});
  EXPECT_EQ(e->life_value, 1.0);
}

TEST_F(ExecuteTest, HitsTakenStopsAtTheLargestInt) {
  auto e = enemy(2, 1, 100.0);
  // One below the largest int: the first hit reaches the limit, and the second must not step over
  // it, as signed overflow is undefined.
  e->ai_controller->hits_taken = 2147483646;
  const skillinf_t row = attack_row(plain_hit(1.0f));
  run(row, {e});
  run(row, {e});
  EXPECT_EQ(e->ai_controller->hits_taken, 2147483647);
}

TEST_F(ExecuteTest, SurroundModeTakesTheAdjacentValetsOrFallsBackToTheUser) {
  // Flags B 0x10: the base is the attacker's level.
  attack_fields_t p;
  p.a = 0x80;
  // With the level as base, each possible attacker leaves a different mark: 3 for the user, 7 for
  // the near valet, 100 for the far one.
  p.b = 0x10;
  user_unit->level_value = 3;
  auto e = enemy(4, 4, 100.0);
  run(attack_row(p), {e});
  EXPECT_EQ(e->life_value, 97.0);  // the user's own hit
  // The cell (5, 5) touches (4, 4) diagonally, which counts as adjacent, whereas (7, 4) is three
  // columns away. Valets are found through the list of targets handed to execute.
  auto valet = unit(user_row, vu::friend_valet, 5, 5, 50.0, vu::unit_class_t::valet);
  valet->level_value = 7;
  auto far = unit(user_row, vu::friend_valet, 7, 4, 50.0, vu::unit_class_t::valet);
  far->level_value = 100;
  run(attack_row(p), {e, valet, far});
  // 97 - 7 = 90: once a valet is adjacent, the user's own level of 3 is no longer dealt.
  EXPECT_EQ(e->life_value, 90.0);  // the adjacent valet's level only
}

TEST_F(ExecuteTest, AReflectedHitDamagesTheUserAndIsLoggedOncePerUnitAndCell) {
  passive_rows({testsupport::passive_row(0x2C000101, 101)});
  auto e = enemy(2, 1, 30.0);
  auto f = enemy(3, 1, 30.0);
  give(*e, passive_of_kind(101));
  give(*f, passive_of_kind(101));
  attack_fields_t p = plain_hit(6.0f);
  p.g = 0x20;  // reflectable
  // e twice (two parts of one unit), f once: three hits on the user, one
  // line per reflecting unit.
  run(attack_row(p), {e, f, e});
  EXPECT_EQ(e->life_value, 30.0);
  // All three reflected hits count, 100 - 3 x 6 = 82, although the log mentions e only once.
  EXPECT_EQ(user_unit->life_value, 82.0);
  EXPECT_TRUE(order.targets[0].reflected);
  const auto lines = log_lines(order);
  // Both units are called Imp, so the two equal lines are one for e and one for f.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "it came back to [ff8000]Imp[]"), 2)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(order.reflection_notes.size(), 2u);
}

// A unit's voice code depends on where the hit leaves it, so the same enemy is worn down in three
// steps: 100, 21, 20, and then dead.
TEST_F(ExecuteTest, ReactionCodesByTheOrderFlagTheKillAndTheTwentyPercentLine) {
  auto e = enemy(2, 1, 100.0);
  order.play_options = 0x01;
  run(attack_row(plain_hit(79.0f)), {e});  // 100 -> 21: above 20 %
  EXPECT_EQ(order.targets[0].voice_ids, (std::vector<std::int32_t>{12}));
  order.play_options = 0;
  // Ending at exactly 20 % already counts as falling through the line.
  run(attack_row(plain_hit(1.0f)), {e});  // 21 -> 20: falls through 20 %
  EXPECT_EQ(order.targets[0].voice_ids, (std::vector<std::int32_t>{15}));
  run(attack_row(plain_hit(50.0f)), {e});  // a kill by a party unit on a foe
  EXPECT_EQ(order.targets[0].voice_ids, (std::vector<std::int32_t>{17}));
  EXPECT_TRUE(order.targets[0].defeated);
  // Flags F 0x20: no codes.
  auto g = enemy(3, 1, 100.0);
  attack_fields_t p = plain_hit(90.0f);
  // 100 to 10 would cross the 20 % line too, so the empty list is due to the flag.
  p.f = 0x20;
  run(attack_row(p), {g});
  EXPECT_TRUE(order.targets[0].voice_ids.empty());
}

// The row names the new unit in A and the life share in X. At 60 of 100 nothing is filed, at 40
// the request holds 0x100; a request of 0 means none.
TEST_F(ExecuteTest, Passive81FilesATransformationRequest) {
  passive_rows({testsupport::passive_row(0x2C000101, 81, 0x100, 0, 0.5f)});
  unit_rows({"i32:0x100"});
  auto e = enemy(2, 1, 100.0);
  give(*e, passive_of_kind(81));
  run(attack_row(plain_hit(40.0f)), {e});  // 60 %: above X
  EXPECT_EQ(targets[0]->transformation_request, 0);
  run(attack_row(plain_hit(20.0f)), {e});  // 40 %
  EXPECT_EQ(targets[0]->transformation_request, 0x100);
}

// The NaN factor turns the damage into 0 before it is applied. Subtracting it unchecked would make
// the life NaN, and each later comparison with the life would then be false.
TEST_F(ExecuteTest, ANaNPassiveLeavesTheLifeANumber) {
  passive_rows({"i32:" + std::to_string(0x2C000101) + " at:12 i32:7 at:36 f32:nan"});
  auto e = enemy(2, 1, 30.0);
  give(*e, passive_of_kind(7));
  run(attack_row(plain_hit(7.0f)), {e});
  EXPECT_EQ(e->life_value, 30.0);
  EXPECT_FALSE(std::isnan(e->life_value));
}

}  // namespace VARUNE_TEST_NS
