// Repairs, TP given after damage, morale down and ousting conditions, with
// the usage predicates of repair and oust rows.
#include <cmath>

#include "battle/logic/actions/repair.h"
#include "battle/unit/player.h"
#include "tests/battle/logic/attack_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;

// The ids also key the names loaded in SetUp, so a log line can print Charm or Ward.
// oustable_conditions writes byte 50 in decimal: 64 is 0x40 and 68 is 0x40 with 0x04.
constexpr std::int32_t kCharm = 0x24000031;   // oustable (byte 50 bit 0x40)
constexpr std::int32_t kWard = 0x24000032;    // oustable, kept from type-0x02 users (0x04)
constexpr std::int32_t kMarked = 0x24000033;  // not oustable

// A repair row: k, b, scale, offset, power, flags F (81) and byte 85.
skillinf_t repair_row(std::int32_t k, std::int32_t b, float scale, float offset, float power = 1.0f, int f = 0,
                      int b85 = 0) {
  // The amount that the tests expect from this row is (stat b * scale + offset) * power,
  // truncated. Two rows set scale to 0, or pick a stat that is 0, so that only the offset counts.
  skillinf_t r = skill(0x10000050, 3, {{81, f}, {85, b85}});
  varune::fld_detail::store_i32(r.bytes + 36, k);
  varune::fld_detail::store_i32(r.bytes + 40, b);
  varune::fld_detail::store_f32(r.bytes + 52, scale);
  varune::fld_detail::store_f32(r.bytes + 56, offset);
  varune::fld_detail::store_f32(r.bytes + 60, power);
  return r;
}

skillinf_t down_row(std::int32_t k, float amount) {
  // The layout differs from a repair row: k sits at byte 32, not 36, and the amount is stored
  // directly at 52 with no stat or scale.
  skillinf_t r = skill(0x10000051, 26);
  varune::fld_detail::store_i32(r.bytes + 32, k);
  varune::fld_detail::store_f32(r.bytes + 52, amount);
  return r;
}

// The chance rule of the 64-bit engine: two outputs (low words) make the
// real; the verdict is p above it.
bool oracle_chance64(std::uint64_t state, double p) {
  // The first output is the low 32 bits and the second the high 32 bits of a 64-bit number, which
  // is divided by 2^64. One verdict therefore uses two steps of the generator, and a caller that
  // follows the state must move it on by two.
  const std::uint64_t s1 = oracle::xorshift64(state), s2 = oracle::xorshift64(s1);
  const double u = (static_cast<double>(static_cast<std::uint32_t>(s1)) +
                    static_cast<double>(static_cast<std::uint32_t>(s2)) * 4294967296.0) /
                   18446744073709551616.0;
  return p > u;
}

// The tests share one pattern: put a unit's part into order, build an action from order, user and
// a row, then call it with the part and the target's combatant. Results are read from the unit,
// the part and the log lines of order. Since order keeps its parts and suborders between calls, a
// test that compares the whole log clears the suborders first.
class RepairTest : public AttackTest {
 protected:
  void SetUp() override {
    AttackTest::SetUp();
    config.cells[3] = varune::variant_t::make_int(100);
    config.cells[4] = varune::variant_t::make_int(100);
    std::map<std::int32_t, std::string> lines;
    // Each text starts with its own id, so a line such as "16 Imp 10" proves which text was chosen
    // as well as its arguments. No test here expects text 264, so if it were logged, the
    // comparisons of whole logs would fail.
    for (std::int32_t id : {10, 11, 14, 16, 18, 19}) lines[id] = std::to_string(id) + " <unit> <num>";
    lines[136] = "136 <unit> <str>";
    lines[137] = "137 <unit> <str>";
    lines[264] = "264 <unit> ward ends";
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {0x201, "Imp"}, {kCharm, "Charm"}, {kWard, "Ward"}}},
                                    {2, lines}});
    hero = unit(hero_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    user = combatant(hero);
  }
  // Sets the maximum on the unit only. The combatant has a max_life of its own, which the life
  // repair tests fill in before apply.
  std::shared_ptr<testsupport::unit_double_t> imp(double life, double max_life = 100.0) {
    auto e = unit(imp_row, vu::foe_class1, 2, 1, life, vu::unit_class_t::enemy);
    e->max_life_value = max_life;
    return e;
  }
  // The target's part in the order, hit.
  vb::act::subject_t& part_of(const vu::unit_t& u, std::int32_t outcome = 2) {
    // The returned reference points into order.targets, so it must not be used after that list is
    // cleared. Outcome 2 lets an action work on the part, while 1 is a miss.
    order.targets.emplace_back(u);
    order.targets.back().outcome = outcome;
    return order.targets.back();
  }
  // Log lines without their colour tags: "16 Imp 10".
  std::vector<std::string> plain_lines() const {
    std::vector<std::string> out;
    for (std::string line : log_lines(order)) {
      std::string s;
      // The flag starts afresh for each line. Everything from '[' to ']' is dropped, brackets
      // included, so "[x]Imp[y] 10" becomes "Imp 10".
      bool tag = false;
      for (char ch : line) {
        if (ch == '[') tag = true;
        else if (ch == ']') tag = false;
        else if (!tag) s += ch;
      }
      out.push_back(s);
    }
    return out;
  }
  void oustable_conditions() {
    // Must run before cond() or add_condition use these ids. The same ids go into the passive
    // table too.
    condition_rows({"i32:" + std::to_string(kCharm) + " at:50 u8:64", "i32:" + std::to_string(kWard) + " at:50 u8:68",
                    "i32:" + std::to_string(kMarked) + " at:50 u8:0"});
    passive_rows({testsupport::passive_row(kCharm, 200), testsupport::passive_row(kWard, 201),
                  testsupport::passive_row(kMarked, 202)});
  }
  // The result of find is dereferenced unchecked, so the id has to be in the loaded condition
  // table.
  const varune::info::conditioninf_t& cond(std::int32_t id) { return *varune::info::condition_table().find(id); }

  // The first field matches the name ids loaded in SetUp: 0x200 prints as Hero and 0x201 as Imp,
  // whatever class the unit is given.
  unit_row_t hero_row{0x200, 11};
  unit_row_t imp_row{0x201, 77};
  std::shared_ptr<testsupport::unit_double_t> hero;
  std::unique_ptr<vl::combatant_t> user;
  vb::act::action_t order;
};

TEST_F(RepairTest, AmountsAtLeastOneTheFullKind27AndNaN) {
  struct case_t {
    const char* what;
    skillinf_t row;
    double after, delta;
  };
  // All cases start at life 30. For the third, 30 * 0.5 + 0.9 = 15.9 becomes 15; for the fourth, 3
  // * 2.5 = 7.5 becomes 7. The minimum of 1 lifts zero and negative amounts but not NaN. Kind 27
  // ends at 130, above the maximum of 100.
  const case_t cases[] = {
      {"a negative amount changes by 1", repair_row(23, 10, 0.0f, -5.0f), 31.0, 1.0},
      {"zero changes by 1", repair_row(23, 10, 0.0f, 0.0f), 31.0, 1.0},
      {"the target's life, truncated", repair_row(23, 23, 0.5f, 0.9f), 45.0, 15.0},
      {"power scales the sum", repair_row(23, 10, 0.0f, 3.0f, 2.5f), 37.0, 7.0},
      {"kind 27: life plus the maximum, delta the maximum", repair_row(23, 27, 0.0f, 0.0f), 130.0, 100.0},
      {"a NaN amount truncates to 0", repair_row(23, 10, 0.0f, std::nanf("")), 30.0, 0.0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    order.targets.clear();
    order.suborders.clear();
    auto e = imp(30.0);
    auto target = combatant(e);
    target->max_life = 100.0;
    vl::repair_t action(&order, user.get(), nullptr, nullptr, &c.row, nullptr);
    auto& part = part_of(*e);
    ASSERT_TRUE(action.apply(part, *target));
    EXPECT_DOUBLE_EQ(e->life_value, c.after);
    ASSERT_TRUE(part.reaction);
    EXPECT_DOUBLE_EQ(part.reaction->hp.delta, c.delta);
    EXPECT_EQ(plain_lines(), std::vector<std::string>{"16 Imp " + std::to_string(static_cast<int>(c.delta))});
  }
  // No repair on a missed part, a dead unit or a static one.
  const skillinf_t row = repair_row(23, 10, 0.0f, 5.0f);
  vl::repair_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  // Life 0.5 is refused as dead, so being above zero is not enough to be repaired.
  auto dead = imp(0.5);
  auto c_dead = combatant(dead);
  EXPECT_FALSE(action.apply(part_of(*dead), *c_dead));
  auto missed = imp(30.0);
  auto c_missed = combatant(missed);
  EXPECT_FALSE(action.apply(part_of(*missed, 1), *c_missed));
  EXPECT_DOUBLE_EQ(missed->life_value, 30.0);
  unit_row_t rock{0x202, 78, 0, 0x22};
  // Life 30 and the default outcome 2 rule out the two earlier reasons for refusal, which leaves
  // the unit's row as the cause.
  auto still = unit(rock, vu::foe_class1, 4, 4, 30.0, vu::unit_class_t::enemy);
  auto c_still = combatant(still);
  EXPECT_FALSE(action.apply(part_of(*still), *c_still));
}

TEST_F(RepairTest, Passive115AddsTheLastMatchingRowsXAndY) {
  // Rows in table order: A 1 (b = 2) X 3 Y 0.5; A 1 with C 1 (skipped
  // unless byte 85 has 0x04) X 7 Y 0; A 2 (b = 3) does not match.
  passive_rows({full_passive(0x2C000301, 115, 1, 0, 0, 0, 3.0f, 0.5f, 0.0f),
                full_passive(0x2C000302, 115, 1, 0, 1, 0, 7.0f, 0.0f, 0.0f),
                full_passive(0x2C000303, 115, 2, 0, 0, 0, 100.0f, 9.0f, 0.0f)});
  // The passives go to the user, not to the unit being repaired. The row with A 2 would add 100 +
  // 9 * 10 if it were wrongly matched.
  for (const auto& r : varune::info::passive_table().rows()) give(*hero, r);
  struct {
    int b85;
    // Y multiplies the base of 10 and X is then added. The later matching row replaces the earlier
    // one: with byte 85 at 0x04 the sum is 17, where adding both rows would give 25.
    double after;
  } cases[] = {{0, 30.0 + 18.0}, {0x04, 30.0 + 17.0}};  // 10 + 5 + 3; then 10 + 0 + 7
  for (const auto& c : cases) {
    order.targets.clear();
    auto e = imp(30.0);
    auto target = combatant(e);
    target->max_life = 100.0;
    const skillinf_t row = repair_row(23, 2, 1.0f, 10.0f, 1.0f, 0, c.b85);  // user's stat 2 is 0
    vl::repair_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    ASSERT_TRUE(action.apply(part_of(*e), *target));
    EXPECT_DOUBLE_EQ(e->life_value, c.after) << c.b85;
  }
}

TEST_F(RepairTest, Passive45TurnsAHealIntoHarmWithItsReactionCodes) {
  passive_rows({testsupport::passive_row(0x2C000401, 45, 0, 0, -1.0f)});
  // Reaction codes are added only while this bit is set; the end of the test repeats the first
  // case without it.
  order.play_options |= 0x01;
  struct case_t {
    double life, offset;
    int f;
    double after;
    std::vector<std::int32_t> codes;
  };
  const case_t cases[] = {
      {30.0, 20.0, 0, 10.0, {12, 15}},  // falls to 10 % of the maximum
      {40.0, 10.0, 0, 30.0, {12}},      // stays above 20 %
      {10.0, 50.0, 0, 0.0, {12, 17}},   // never below 0; dies (sides differ)
      {30.0, 20.0, 0x20, 10.0, {}},     // flag F 0x20: no codes
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.life);
    order.targets.clear();
    order.suborders.clear();
    auto e = imp(c.life);
    // Unlike passive 115, this one is held by the target. With its value of -1.0, a repair of 20
    // takes 20 off, so 30 becomes 10.
    give(*e, passive_by_owner(0x2C000401));
    auto target = combatant(e);
    target->max_life = 100.0;
    const skillinf_t row = repair_row(23, 10, 0.0f, static_cast<float>(c.offset), 1.0f, c.f);
    vl::repair_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    auto& part = part_of(*e);
    ASSERT_TRUE(action.apply(part, *target));
    EXPECT_DOUBLE_EQ(e->life_value, c.after);
    EXPECT_EQ(part.voice_ids, c.codes);
    // Text 14 replaces the usual 16 when the repair does harm. Only the id is compared here.
    EXPECT_EQ(plain_lines().front().substr(0, 3), "14 ");
  }
  // Without the order's bit 0x01 no code is added.
  order.play_options = 0;
  order.targets.clear();
  // Life 30 and offset 20 gave codes 12 and 15 above, so an empty list here can only come from the
  // cleared bit.
  auto e = imp(30.0);
  give(*e, passive_by_owner(0x2C000401));
  auto target = combatant(e);
  target->max_life = 100.0;
  const skillinf_t row = repair_row(23, 10, 0.0f, 20.0f);
  vl::repair_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  auto& part = part_of(*e);
  ASSERT_TRUE(action.apply(part, *target));
  EXPECT_TRUE(part.voice_ids.empty());
}

TEST_F(RepairTest, PlayerValueRepairsWriteAndReportTheirTotals) {
  // TP and MP are read and set through free functions, not through the unit, so a test sets its
  // starting values before it checks a sum.
  vu::player_set_tp(5);
  vu::player_set_mp(0);
  const skillinf_t tp = repair_row(25, 10, 0.0f, 10.0f);
  vl::repair_t action(&order, user.get(), nullptr, nullptr, &tp, nullptr);
  auto& part = part_of(*hero);
  // The hero is both user and target here, so the same combatant serves as both.
  ASSERT_TRUE(action.apply(part, *user));
  EXPECT_EQ(vu::player_tp(), 15);
  EXPECT_EQ(plain_lines(), std::vector<std::string>{"10 Hero 10"});
  // Kind 24 in the same part: its own total only (the TP total is told
  // again only for a kind other than 24).
  order.suborders.clear();
  const skillinf_t mp = repair_row(24, 10, 0.0f, 4.0f);
  vl::repair_t more(&order, user.get(), nullptr, nullptr, &mp, nullptr);
  ASSERT_TRUE(more.apply(part, *user));
  EXPECT_EQ(vu::player_mp(), 4);
  EXPECT_EQ(plain_lines(), (std::vector<std::string>{"19 Hero 4"}));
  // An enemy's TP is not written, but the change is still noted and told.
  order.suborders.clear();
  auto e = imp(30.0);
  auto target = combatant(e);
  auto& enemy_part = part_of(*e);
  ASSERT_TRUE(action.apply(enemy_part, *target));
  EXPECT_EQ(vu::player_tp(), 15);
  EXPECT_TRUE(enemy_part.value_changes_made);
}

TEST_F(RepairTest, RepairUsableByFillRatioAndTheExtraSeeds) {
  auto npc = unit(imp_row, vu::foe_class1, 3, 3, 50.0, vu::unit_class_t::enemy);
  npc->seeds.x = 0x0123456789ABCDEFull;
  // The extra seeds are derived from the seeds in use, so this pointer and the known state must be
  // in place before the first call that draws.
  npc->seeds_in_use = &npc->seeds;
  auto full = imp(100.0);
  const skillinf_t life = repair_row(23, 10, 0.0f, 5.0f);
  // repair_usable answers 0 for usable and 2 for refused.
  EXPECT_EQ(vl::repair_usable(*npc, *full, life, 0), 2) << "full life is above 0.9";
  auto empty = imp(0.0, 0.0);
  EXPECT_EQ(vl::repair_usable(*npc, *empty, life, 0), 2) << "0 / 0 counts as full";
  EXPECT_FALSE(npc->ai_controller->extra_seeds) << "refused before the seeds are made";
  // Half life: p = 0.5^1.5 on the extra seeds (the seeds in use, 3 steps on).
  const double p = std::pow(0.5, 1.5);
  EXPECT_NEAR(p, 0.35355, 1e-5);
  auto half = imp(50.0);
  // Each pass works out the verdict from s before the call, then moves s on by the two steps that
  // the call drew. The extra seeds thus stand 5 steps from the start after the first call and 15
  // after the sixth.
  std::uint64_t s = oracle::xorshift64_steps(0x0123456789ABCDEFull, 3);
  for (int i = 0; i < 6; ++i) {
    const std::int32_t expected = oracle_chance64(s, p) ? 0 : 2;
    EXPECT_EQ(vl::repair_usable(*npc, *half, life, 0), expected) << i;
    s = oracle::xorshift64_steps(s, 2);
    ASSERT_TRUE(npc->ai_controller->extra_seeds);
    EXPECT_EQ(npc->ai_controller->extra_seeds->x, s) << "made once, then drawn from";
  }
  EXPECT_EQ(npc->seeds.x, 0x0123456789ABCDEFull) << "the seeds in use are not drawn from";
  // Passive 45 on the candidate refuses a life repair.
  passive_rows({testsupport::passive_row(0x2C000401, 45, 0, 0, -1.0f)});
  give(*half, passive_by_owner(0x2C000401));
  EXPECT_EQ(vl::repair_usable(*npc, *half, life, 0), 2);
  // A kind without a fill ratio keeps the largest double: refused.
  EXPECT_EQ(vl::repair_usable(*npc, *full, repair_row(26, 10, 0.0f, 5.0f), 0), 2);
}

TEST_F(RepairTest, MoraleDownCodesAndTexts) {
  struct case_t {
    std::int32_t before;
    float amount;
    std::int32_t after;
    std::vector<std::int32_t> codes;
  };
  // Code 33 marks the fall into low TP, not low TP itself: 25 to 15 gives it, while 15 to 12 does
  // not because TP was low already. Reaching 0 gives 34 alone.
  const case_t cases[] = {{25, 10.0f, 15, {33}}, {5, 5.0f, 0, {34}}, {50, 10.0f, 40, {}}, {15, 3.0f, 12, {}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.before);
    order.targets.clear();
    order.suborders.clear();
    vu::player_set_tp(c.before);
    const skillinf_t row = down_row(25, c.amount);
    vl::down_mtg_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    auto target = combatant(hero);
    auto& part = part_of(*hero);
    ASSERT_TRUE(action.apply(part, *target));
    EXPECT_EQ(vu::player_tp(), c.after);
    EXPECT_EQ(part.voice_ids, c.codes);
    EXPECT_EQ(plain_lines(), std::vector<std::string>{"11 Hero " + std::to_string(static_cast<int>(c.amount))});
    EXPECT_TRUE(target->touched);
  }
  // k = 12 runs its checks and texts but changes no value.
  vu::player_set_tp(30);
  order.suborders.clear();
  const skillinf_t own = down_row(12, 7.0f);
  vl::down_mtg_t action(&order, user.get(), nullptr, nullptr, &own, nullptr);
  auto target = combatant(hero);
  ASSERT_TRUE(action.apply(part_of(*hero), *target));
  EXPECT_EQ(vu::player_tp(), 30);
  EXPECT_EQ(plain_lines(), std::vector<std::string>{"11 Hero 7"});
  // Passive 142 guards the target's TP.
  passive_rows({testsupport::passive_row(0x2C000501, 142)});
  give(*hero, passive_by_owner(0x2C000501));
  const skillinf_t row = down_row(25, 5.0f);
  vl::down_mtg_t guarded(&order, user.get(), nullptr, nullptr, &row, nullptr);
  // The same k of 25 lowered TP in the loop above, so the refusal and the unchanged 30 come from
  // the passive.
  EXPECT_FALSE(guarded.apply(part_of(*hero), *target));
  EXPECT_EQ(vu::player_tp(), 30);
}

TEST_F(RepairTest, AddTPNeedsDamageAndJoinsThePlayer) {
  skillinf_t row = skill(0x10000052, 58);
  // Byte 32 holds the TP to give. It is a fixed amount: damage of 3 still gives 6.
  varune::fld_detail::store_i32(row.bytes + 32, 6);
  auto e = imp(30.0);
  auto target = combatant(e);
  vl::combatant_list_t targets{target.get()};
  vu::player_set_tp(10);
  vl::add_tp_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  // damage_taken is still zero, so the call neither gives TP nor adds the player to the list.
  action.global_after_compute(targets, 2);
  EXPECT_EQ(vu::player_tp(), 10) << "no damage, nothing";
  EXPECT_EQ(targets.size(), 1u);
  target->damage_taken = 3.0;
  action.global_after_compute(targets, 2);
  EXPECT_EQ(vu::player_tp(), 16);
  ASSERT_EQ(targets.size(), 2u);
  // The hero was not among the targets. The action appends his combatant so that the gain has a
  // part to be noted in.
  EXPECT_EQ(targets[1]->unit, hero);
  EXPECT_EQ(plain_lines(), std::vector<std::string>{"10 Hero 6"});
  // Once present, the player's combatant is used again.
  action.global_after_compute(targets, 2);
  // damage_taken is still 3, so a second call gives another 6. TP goes from 16 to 22, and the line
  // tells 6 + 6 = 12 because the player's part is reused too.
  EXPECT_EQ(vu::player_tp(), 22);
  EXPECT_EQ(targets.size(), 2u);
  EXPECT_EQ(plain_lines().back(), "10 Hero 12") << "the part's total";
}

TEST_F(RepairTest, OustTakesOustableConditionsOverToTheUser) {
  oustable_conditions();
  const skillinf_t row = skill(0x10000053, 23);
  auto e = imp(30.0);
  auto target = combatant(e);
  // Nothing oustable: false and outcome 0 becomes 1.
  e->add_condition(cond(kMarked), 5);
  {
    // The block ends this action and its part reference before the next attempt. With outcome 0
    // going in, the change to 1 shows that a failed oust records a miss.
    vl::oust_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    auto& part = part_of(*e, 0);
    EXPECT_FALSE(action.apply(part, *target));
    EXPECT_EQ(part.outcome, 1);
    EXPECT_EQ(vl::oust_usable(*hero, *e, row, 0), 2);
  }
  e->add_condition(cond(kCharm), 5);
  e->add_condition(cond(kWard), 5);
  EXPECT_TRUE(vl::can_oust(*hero, *e));
  EXPECT_EQ(vl::oust_usable(*hero, *e, row, 0), 0);
  vl::oust_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  order.suborders.clear();
  ASSERT_TRUE(action.apply(part_of(*e), *target));
  EXPECT_TRUE(hero->find_int_record(kCharm));
  EXPECT_TRUE(hero->find_int_record(kWard));
  EXPECT_FALSE(e->find_int_record(kCharm));
  // Only the oustable conditions move; the marked one stays on the target even though the action
  // succeeds.
  EXPECT_TRUE(e->find_int_record(kMarked));
  EXPECT_TRUE(user->refresh_conditions);
  // The user is the player (low byte nonzero): text 137, ids ascending; the
  // moved conditions do not also log their end on the target.
  EXPECT_EQ(plain_lines(), (std::vector<std::string>{"137 Imp Charm", "137 Imp Ward"}));
  // A user of low-byte bit 0x02 leaves the 0x04 rows; an enemy user logs 136.
  auto valet = unit(hero_row, vu::friend_valet, 5, 5, 50.0, vu::unit_class_t::valet);
  auto other = imp(40.0);
  other->add_condition(cond(kWard), 5);
  // With only Ward present there is nothing this user may take. Adding Charm makes the oust
  // succeed, yet Ward still stays behind, so the 0x04 check works per condition.
  EXPECT_FALSE(vl::can_oust(*valet, *other));
  other->add_condition(cond(kCharm), 5);
  auto by_valet = combatant(valet);
  auto c_other = combatant(other);
  vl::oust_t second(&order, by_valet.get(), nullptr, nullptr, &row, nullptr);
  ASSERT_TRUE(second.apply(part_of(*other), *c_other));
  EXPECT_TRUE(other->find_int_record(kWard));
  EXPECT_FALSE(other->find_int_record(kCharm));
  auto foe = imp(40.0);
  // The victim uses hero_row, which is why the expected line names Hero although the unit is a
  // valet.
  auto victim = unit(hero_row, vu::friend_valet, 6, 6, 50.0, vu::unit_class_t::valet);
  victim->add_condition(cond(kCharm), 5);
  auto by_foe = combatant(foe);
  auto c_victim = combatant(victim);
  // Drops the lines of the earlier ousts so that the comparison sees only the enemy's.
  order.suborders.clear();
  vl::oust_t third(&order, by_foe.get(), nullptr, nullptr, &row, nullptr);
  ASSERT_TRUE(third.apply(part_of(*victim), *c_victim));
  EXPECT_EQ(plain_lines(), std::vector<std::string>{"136 Hero Charm"});
}

}  // namespace VARUNE_TEST_NS
