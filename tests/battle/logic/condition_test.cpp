// Giving conditions: durations, immunity, refusal and resistance, texts and
// reaction codes, the condition and inflict actions.
#include "battle/records/btConfig.h"
#include "battle/logic/state_orders.h"
#include "battle/unit/hug.h"
#include "data/game_record.h"
#include "tests/battle/logic/attack_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;

// Several behaviours hang on the id and not on the condition row: slowness doubles for units that
// are not the player's, confusion turns the unit, a hug links two units and the item-bound
// condition lowers items. Their rows below differ in nothing but id and duration, so these
// constants must keep their values.
constexpr std::int32_t kPoison = 0x24000001;
constexpr std::int32_t kSleep = 0x24000002;
constexpr std::int32_t kConfused = 0x24000006;
constexpr std::int32_t kHug = 0x24000007;
constexpr std::int32_t kSlow = 0x24000008;
constexpr std::int32_t kBound = 0x24000014;
constexpr std::int32_t kBossLong = 0x2400000A;  // row byte 51 0x02

// A condition row: id, the duration pair of level 0 for classes 0-2, the
// side bytes and the flag bytes 50-52.
std::string cond_row(std::int32_t id, std::array<std::pair<int, int>, 3> pairs, int same = 0, int other = 0,
                     int b50 = 0, int b51 = 0, int b52 = 0) {
  // The three pairs fill bytes 24 to 35, one pair per class, and the jump to byte 48 passes over
  // the bytes between. They are signed 16-bit numbers, so 0x7FFF is the largest a row can hold.
  std::string s = "i32:" + std::to_string(id) + " at:24";
  for (const auto& [lo, hi] : pairs) s += " i16:" + std::to_string(lo) + " i16:" + std::to_string(hi);
  s += " at:48 i8:" + std::to_string(same) + " i8:" + std::to_string(other) + " u8:" + std::to_string(b50) +
       " u8:" + std::to_string(b51) + " u8:" + std::to_string(b52);
  return s;
}

// The uniform integer in [0, n) of the 31-bit rejection draw, and the state.
std::pair<std::int32_t, std::uint32_t> oracle_below(std::uint32_t x, std::uint32_t n) {
  // x >> 1 leaves 31 bits, and a value in the incomplete last block of n is thrown away so that
  // the remainders are equally likely. For n = 6, 0x7FFFFFFF leaves remainder 1, so the two
  // largest values, 2147483646 and 2147483647, are drawn again. n must not be 0. The returned
  // state includes rejected draws, so it can be compared with the tested generator.
  for (;;) {
    x = oracle::xorshift32(x);
    const std::uint32_t r = x >> 1;
    if (r / n < 0x7FFFFFFFu / n || 0x7FFFFFFFu % n == n - 1) return {static_cast<std::int32_t>(r % n), x};
  }
}

// Puts a player at (1, 1) who gives conditions to units placed by each test. SetUp loads the
// condition and passive rows first, since cond and passive_by_owner look them up; some tests then
// load a set of their own. The order collects targets and log parts over a whole test, so tests
// clear it where they check a later step alone.
class ConditionTest : public AttackTest {
 protected:
  void SetUp() override {
    AttackTest::SetUp();
    // The numbers make a wrong column visible: poison has 3, 5 and 7 for classes 0, 1 and 2, and
    // the flagged row has 2, 5 and 9. Equal ends give a fixed duration without a draw; 0x24000003
    // alone has a real span, written high to low.
    condition_rows({cond_row(kPoison, {{{3, 3}, {5, 5}, {7, 7}}}, 0, 0, 0, 0x11),
                cond_row(kSleep, {{{0x7FFF, 0x7FFF}, {0x7FFF, 0x7FFF}, {0x7FFF, 0x7FFF}}}),
                cond_row(0x24000003, {{{9, 4}, {9, 4}, {9, 4}}}),
                cond_row(0x24000004, {{{10, 10}, {10, 10}, {10, 10}}}, 2, -3, 0, 0x10),
                cond_row(0x24000005, {{{10, 10}, {10, 10}, {10, 10}}}, 2, -3, 0x20),
                cond_row(kConfused, {{{4, 4}, {4, 4}, {4, 4}}}),
                cond_row(kHug, {{{5, 5}, {5, 5}, {5, 5}}}),
                cond_row(kSlow, {{{6, 6}, {6, 6}, {6, 6}}}),
                cond_row(kBound, {{{1, 1}, {1, 1}, {1, 1}}}),
                cond_row(kBossLong, {{{2, 2}, {5, 5}, {9, 9}}}, 0, 0, 0, 0x02)});
    std::vector<std::string> rows;
    for (std::int32_t id : {kPoison, kSleep, 0x24000003, 0x24000004, 0x24000005, kConfused, kHug, kSlow, kBossLong})
      rows.push_back(testsupport::passive_row(id, 200));
    // The last two arguments are the columns of class 0 and class 1, so this row makes an enemy of
    // class 1 immune and does nothing for a unit of class 0.
    rows.push_back(testsupport::passive_row(0x2C000101, 3, kPoison, 0, 0.0f, 1.0f));  // immunity (class 1)
    rows.push_back(testsupport::passive_row(0x2C000102, 3, kSleep, 0, 0.0f, 0.3f));   // resistance
    passive_rows(rows);
    user_unit = unit(user_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    user = combatant(user_unit);
  }
  const varune::info::conditioninf_t& cond(std::int32_t id) { return *varune::info::condition_table().find(id); }
  // The remaining duration of the condition on the unit (-1 when absent).
  static double duration_of(const vu::unit_t& u, std::int32_t id) {
    for (const auto& [kind, e] : *u.conditions())
      if (e.id == id) return e.value;
    return -1.0;
  }
  std::shared_ptr<testsupport::unit_double_t> enemy(std::int32_t x, std::int32_t y) {
    return unit(enemy_row, vu::foe_class1, x, y, 30.0, vu::unit_class_t::enemy);
  }
  // A condition action of the row's condition id and chances.
  skillinf_t condition_row(std::int32_t id, float near_chance, float far_chance = std::nanf("")) {
    // Bytes 36, 40 and 44 are the durations of classes 0, 1 and 2, all left to the condition table
    // here; a test that wants its own number overwrites them. Byte 52 is the chance against an
    // adjacent target and byte 56 the one against a far target, which stays NaN unless the test
    // gives it.
    skillinf_t r = skill(0x10000040, 4);
    varune::fld_detail::store_i32(r.bytes + 32, id);
    for (std::size_t at = 36; at < 48; at += 4) varune::fld_detail::store_i32(r.bytes + at, vl::kDurationFromTable);
    varune::fld_detail::store_f32(r.bytes + 52, near_chance);
    varune::fld_detail::store_f32(r.bytes + 56, far_chance);
    varune::fld_detail::store_f32(r.bytes + 60, 0.0f);
    varune::fld_detail::store_f32(r.bytes + 64, 0.0f);
    return r;
  }

  unit_row_t user_row{0x200, 11};
  unit_row_t enemy_row{0x201, 77};
  std::shared_ptr<testsupport::unit_double_t> user_unit;
  std::unique_ptr<vl::combatant_t> user;
  vb::act::action_t order;
};

TEST_F(ConditionTest, DurationsFromTheTableAndTheirAdjustments) {
  auto e = enemy(2, 1);
  const std::uint32_t seed = 4242u;
  state(vl::dungeon_random_t::duration) = seed;
  // A pair (5, 5) for class 1 gives 5 without a draw.
  EXPECT_EQ(vl::condition_duration(*e, cond(kPoison), 0, vl::kDurationFromTable, 0, user_unit.get()), 5);
  EXPECT_EQ(state(vl::dungeon_random_t::duration), seed);
  // 0x7FFF is unlimited; a bonus leaves it unlimited.
  EXPECT_EQ(vl::condition_duration(*e, cond(kSleep), 0, vl::kDurationFromTable, 0, user_unit.get()), 2147483647);
  // The unlimited value is the largest signed 32-bit integer, so adding 40 to it would overflow;
  // the bonus has to be skipped.
  EXPECT_EQ(vl::condition_duration(*e, cond(kSleep), 0, vl::kDurationFromTable, 40, user_unit.get()), 2147483647);
  // The side bytes: 48 for the giver's side, 49 for the other; byte 50
  // 0x20 leaves the duration as it is.
  EXPECT_EQ(vl::condition_duration(*e, cond(0x24000004), 0, vl::kDurationFromTable, 0, user_unit.get()), 7);
  // The row gives 10 to all three classes, with +2 in byte 48 and -3 in byte 49: the enemy above
  // gets 10 - 3 = 7, this ally 10 + 2 = 12.
  auto ally = unit(user_row, vu::friend_player, 3, 1, 30.0, vu::unit_class_t::player);
  EXPECT_EQ(vl::condition_duration(*ally, cond(0x24000004), 0, vl::kDurationFromTable, 0, user_unit.get()), 12);
  EXPECT_EQ(vl::condition_duration(*e, cond(0x24000005), 0, vl::kDurationFromTable, 0, user_unit.get()), 10);
  // A bonus adds, at least 1 after it.
  EXPECT_EQ(vl::condition_duration(*e, cond(kPoison), 0, vl::kDurationFromTable, -20, user_unit.get()), 1);
  // Slowness doubles for a unit that is not the player's, saturating.
  EXPECT_EQ(vl::condition_duration(*e, cond(kSlow), 0, vl::kDurationFromTable, 0, user_unit.get()), 12);
  // The row holds 6 for both classes, so the doubling alone separates the enemy's 12 from the
  // player's 6.
  EXPECT_EQ(vl::condition_duration(*ally, cond(kSlow), 0, vl::kDurationFromTable, 0, user_unit.get()), 6);
  // The explicit duration takes the place of the table's. Twice 2000000000 does not fit a signed
  // 32-bit integer, so the result stops at 2147483647 and does not turn negative.
  EXPECT_EQ(vl::condition_duration(*e, cond(kSlow), 0, 2000000000, 0, user_unit.get()), 2147483647);
  // A companion with its fourth step flag set gets one less.
  auto valet = unit(user_row, vu::friend_valet, 4, 1, 30.0, vu::unit_class_t::valet);
  // A friendly companion reads the class 0 column, 3 for poison, and the flag takes one off, which
  // leaves 2.
  valet->ai_controller->step_flags[3] = true;
  EXPECT_EQ(vl::condition_duration(*valet, cond(kPoison), 0, vl::kDurationFromTable, 0, nullptr), 2);
}

TEST_F(ConditionTest, OnABossFloorAFlaggedRowTakesClassOneDurationsFromClassTwo) {
  auto e = enemy(2, 1);
  auto ally = unit(user_row, vu::friend_player, 3, 1, 30.0, vu::unit_class_t::player);
  struct {
    std::uint8_t floor_type;
    bool enemy;
    std::int32_t id;
    std::int32_t duration;
  } cases[] = {
      {3, true, kBossLong, 9},   // class 1 counts as class 2
      {0, true, kBossLong, 5},   // not a boss floor
      {2, true, kBossLong, 5},   // a rest floor
      {3, false, kBossLong, 2},  // class 0 stays
      {3, true, kPoison, 5},     // a row without the flag
  };
  for (const auto& c : cases) {
    system->stage_mode = c.floor_type;
    const vu::unit_t& u = c.enemy ? static_cast<const vu::unit_t&>(*e) : *ally;
    EXPECT_EQ(vl::condition_duration(u, cond(c.id), 0, vl::kDurationFromTable, 0, nullptr), c.duration)
        << "floor type " << int(c.floor_type) << (c.enemy ? " enemy " : " ally ") << std::hex << c.id;
  }

  // The condition action picks its own duration column by the same class.
  system->stage_mode = 3;
  auto c = combatant(e);
  order.targets.emplace_back(*e);
  vb::act::subject_t& part = order.targets.back();
  part.outcome = 2;
  skillinf_t row = condition_row(kBossLong, 100.0f);
  // With 4, 6 and 8 in the class columns the enemy ends with 8, taken from the class 2 column; 6
  // would mean that the floor was ignored and 9 that the table was used.
  varune::fld_detail::store_i32(row.bytes + 36, 4);  // classes 0, 1, 2
  varune::fld_detail::store_i32(row.bytes + 40, 6);
  varune::fld_detail::store_i32(row.bytes + 44, 8);
  vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  EXPECT_TRUE(action.apply(part, *c));
  EXPECT_EQ(duration_of(*e, kBossLong), 8.0);
}

// The ends 9 and 4 are put in order for the draw: the six values 4 to 9 are 4 plus a draw below 6,
// so a draw of 0 gives 4 and a draw of 5 gives 9. The matching state shows that one bounded draw
// was made and nothing more.
TEST_F(ConditionTest, APairWrittenHighToLowDrawsOverTheSameSpan) {
  auto e = enemy(2, 1);
  for (std::uint32_t seed : {1u, 77u, 123456u, 0xCAFEBABEu}) {
    state(vl::dungeon_random_t::duration) = seed;
    const auto [r, after] = oracle_below(seed, 6);  // [4, 9]
    EXPECT_EQ(vl::condition_duration(*e, cond(0x24000003), 0, vl::kDurationFromTable, 0, nullptr), 4 + r) << seed;
    EXPECT_EQ(state(vl::dungeon_random_t::duration), after) << seed;
  }
}

// The checks follow the order of the decision: immunity ends it, a chance of 100 against a near
// target skips the rolls, then comes the refusal draw and last the resistance roll. The draws for
// these enemies come from the condition_b generator, which the test seeds beforehand.
TEST_F(ConditionTest, ImmunityRefusalAndResistance) {
  auto e = enemy(2, 1);  // adjacent to the user
  auto c = combatant(e);
  give(*e, passive_by_owner(0x2C000101));
  give(*e, passive_by_owner(0x2C000102));
  // A class column of 1.0 makes the target immune whatever the refusal.
  {
    const skillinf_t row = condition_row(kPoison, 100.0f);
    vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    EXPECT_FALSE(vl::condition_takes(action, *c, cond(kPoison), false));
  }
  // 100 against an adjacent target takes without a roll.
  state(vl::dungeon_random_t::condition_b) = 555u;
  {
    const skillinf_t row = condition_row(kSleep, 100.0f);
    vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    EXPECT_TRUE(vl::condition_takes(action, *c, cond(kSleep), false));
    EXPECT_EQ(state(vl::dungeon_random_t::condition_b), 555u);
  }
  // 5 leaves it to the resistance roll (0.3 on the foes' generator).
  for (std::uint32_t seed : {3u, 31u, 314159u, 2718281u}) {
    // A chance of 5 passes the refusal without a draw but, unlike 100, does not go past the
    // resistance. One draw is expected, and if it falls within 0.3 the condition is resisted.
    const skillinf_t row = condition_row(kSleep, 5.0f);
    vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    state(vl::dungeon_random_t::condition_b) = seed;
    const auto [resisted, after] = oracle_chance(seed, 0.3);
    EXPECT_EQ(vl::condition_takes(action, *c, cond(kSleep), false), !resisted) << seed;
    EXPECT_EQ(state(vl::dungeon_random_t::condition_b), after);
  }
  // 0.5 draws first: a failed refusal draw refuses.
  auto f = enemy(2, 2);
  auto d = combatant(f);
  for (std::uint32_t seed : {9u, 99u, 999u, 9999u}) {
    const skillinf_t row = condition_row(kSleep, 0.5f);
    vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    state(vl::dungeon_random_t::condition_b) = seed;
    // No resistance on f: a passed refusal takes without a further draw.
    EXPECT_EQ(vl::condition_takes(action, *d, cond(kSleep), false), oracle_chance(seed, 0.5).first) << seed;
  }
  // Far targets read byte 56.
  auto far = enemy(5, 5);
  auto g = combatant(far);
  // The two chances are opposites, so the answer tells which byte was read: 100 would take, 0
  // refuses.
  const skillinf_t row = condition_row(kSleep, 100.0f, 0.0f);
  vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  EXPECT_FALSE(vl::condition_takes(action, *g, cond(kSleep), false));
}

TEST_F(ConditionTest, ThePlayersRenewalResistanceUsesConfiguration40) {
  // At 1.0 the renewal resistance is certain, so no seed is needed. The row's chance below is 5
  // and not 100, since 100 against a near target would pass over the resistance.
  set_real(40, 1.0);
  auto c = combatant(user_unit);
  const skillinf_t row = condition_row(kPoison, 5.0f);
  vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  EXPECT_TRUE(vl::condition_takes(action, *c, cond(kPoison), false));  // not held yet
  user_unit->add_condition(cond(kPoison), 3);
  EXPECT_FALSE(vl::condition_takes(action, *c, cond(kPoison), false));
}

TEST_F(ConditionTest, TextsAndReactionCodes) {
  // Renewed 22, new 23; codes only for 0x24000001-4, 6 and 8.
  EXPECT_EQ(vl::condition_added_text(kPoison, true, true).text_id, 22);
  EXPECT_EQ(vl::condition_added_text(kPoison, false, true).text_id, 23);
  EXPECT_EQ(vl::condition_added_text(kPoison, true, false).text_id, 0);
  const std::map<std::int32_t, std::int32_t> codes{{0x24000001, 18}, {0x24000002, 19}, {0x24000003, 20},
                                                   {0x24000004, 21}, {0x24000006, 23}, {0x24000008, 25}};
  // The range also covers ids that are missing from the map, such as 0x24000005 and 0x24000007
  // between listed ones, for which the code must be 0.
  for (std::int32_t id = 0x24000001; id <= 0x24000040; ++id) {
    const auto it = codes.find(id);
    EXPECT_EQ(vl::condition_added_text(id, false, true).code, it == codes.end() ? 0 : it->second) << std::hex << id;
  }
  EXPECT_EQ(vl::condition_added_text(0x24000036, false, true).text_id, 270);
  EXPECT_EQ(vl::condition_added_text(0x24000037, false, true).text_id, 0);
}

TEST_F(ConditionTest, GivingLogsTheTextAndTheCodeAndKeepsTheLowestBadCondition) {
  testsupport::load_battle_texts({{1, {{0x201, "Imp"}}}, {2, {{22, "<unit> still poisoned"}, {23, "<unit> poisoned"}}}});
  auto e = enemy(2, 1);
  auto c = combatant(e);
  order.targets.emplace_back(*e);
  vb::act::subject_t& part = order.targets.back();
  const skillinf_t row = condition_row(kPoison, 100.0f);
  vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  EXPECT_TRUE(vl::give_condition(action, part, *c, cond(kPoison), vl::kDurationFromTable, 0, true));
  // This second call renews what the first one inserted. It succeeds, logs the renewal text and
  // adds the code again, yet the duration stays at 5 and does not become 10.
  EXPECT_TRUE(vl::give_condition(action, part, *c, cond(kPoison), vl::kDurationFromTable, 0, true));
  EXPECT_EQ(log_lines(order), (std::vector<std::string>{"[ff8000]Imp[] poisoned", "[ff8000]Imp[] still poisoned"}));
  EXPECT_EQ(part.voice_ids, (std::vector<std::int32_t>{18, 18}));
  EXPECT_EQ(duration_of(*e, kPoison), 5.0);
  // Poison's row has byte 51 bit 0x10: a bad condition. A second bad
  // condition of a higher id keeps the lowest id and counts.
  EXPECT_EQ(c->bad_condition_id, kPoison);
  EXPECT_EQ(c->bad_condition_count, 2);
  vl::give_condition(action, part, *c, cond(0x24000004), vl::kDurationFromTable, 0, true);
  EXPECT_EQ(c->bad_condition_id, kPoison);
  EXPECT_EQ(c->bad_condition_count, 3);
  // A higher id set by hand gives the next call something to lower: 0x24000004 is below 0x24000005
  // and replaces it, whereas it left poison in place before.
  c->bad_condition_id = 0x24000005;
  vl::give_condition(action, part, *c, cond(0x24000004), vl::kDurationFromTable, 0, true);
  EXPECT_EQ(c->bad_condition_id, 0x24000004);
  EXPECT_TRUE(c->touched);
  EXPECT_TRUE(c->refresh_conditions);
}

// A condition that replaces another logs its own text and not the end of
// the one it replaced; an end nobody replaced is still logged.
TEST_F(ConditionTest, AReplacedConditionLogsNoEnd) {
  // A number inserted right after the id lands at byte 4 of the row, which names the condition
  // that this one replaces. The text is edited because cond_row goes straight from the id to byte
  // 24.
  std::string replacing = cond_row(0x24000003, {{{4, 4}, {4, 4}, {4, 4}}});
  replacing.replace(replacing.find(" at:24"), 6, " i32:" + std::to_string(kSleep) + " at:24");
  condition_rows({cond_row(kPoison, {{{3, 3}, {5, 5}, {7, 7}}}),
                  cond_row(kSleep, {{{9, 9}, {9, 9}, {9, 9}}}), replacing});
  testsupport::load_battle_texts({{1, {{0x201, "Imp"}}},
                                  {2, {{27, "<unit> wakes up"}, {29, "<unit> is paralysed"}, {23, "<unit> poisoned"}}}});
  auto e = enemy(2, 1);
  auto c = combatant(e);
  order.targets.emplace_back(*e);
  vb::act::subject_t& part = order.targets.back();
  const skillinf_t row = condition_row(0x24000003, 100.0f);
  vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  ASSERT_TRUE(vl::give_condition(action, part, *c, cond(kSleep), vl::kDurationFromTable, 0, true));
  order.suborders.clear();
  ASSERT_TRUE(vl::give_condition(action, part, *c, cond(0x24000003), vl::kDurationFromTable, 0, true));
  EXPECT_EQ(duration_of(*e, kSleep), -1.0) << "replaced";
  EXPECT_EQ(log_lines(order), std::vector<std::string>{"[ff8000]Imp[] is paralysed"});
  // Removed otherwise (not by the new condition's row), the end is logged.
  order.suborders.clear();
  ASSERT_TRUE(vl::give_condition(action, part, *c, cond(kSleep), vl::kDurationFromTable, 0, true));
  order.suborders.clear();
  // The removal has to run first: the change parts compare the ids held before it, kept in its
  // result, with those the unit has now.
  const auto removed = e->remove_condition(kSleep);
  vb::step::push_condition_change_parts(order, *e, removed.before, e->condition_ids(), {}, 0, 0);
  EXPECT_EQ(log_lines(order), std::vector<std::string>{"[ff8000]Imp[] wakes up"});
}

// The new direction is never the old one: a draw below 7 picks among the seven others, with 7
// standing in for the current direction. From direction 3 a draw of 5 gives 5, and a draw of 3
// gives 7.
TEST_F(ConditionTest, ANewlyConfusedUnitTurnsByTheConfusionGenerator) {
  auto e = enemy(2, 1);
  auto c = combatant(e);
  order.targets.emplace_back(*e);
  for (std::uint32_t seed : {1u, 5u, 77u, 1000u}) {
    // Without this the second seed would renew the confusion of the first, and the turn belongs to
    // a newly given one.
    e->conditions_for_write()->clear();
    e->dir = 3;
    state(vl::dungeon_random_t::confusion) = seed;
    const auto [r, after] = oracle_below(seed, 7);
    const skillinf_t row = condition_row(kConfused, 100.0f);
    vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    vl::give_condition(action, order.targets.back(), *c, cond(kConfused), vl::kDurationFromTable, 0, true);
    EXPECT_EQ(e->dir, r == 3 ? 7 : r) << seed;
    EXPECT_EQ(order.targets.back().direction, e->dir);
    EXPECT_EQ(state(vl::dungeon_random_t::confusion), after);
  }
}

TEST_F(ConditionTest, AHugLinksTheUnitsTurnsTheUserAndAddsTheSubOrder) {
  auto e = enemy(2, 1);
  auto c = combatant(e);
  order.targets.emplace_back(*e);
  const skillinf_t row = condition_row(kHug, 100.0f);
  vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  vl::give_condition(action, order.targets.back(), *c, cond(kHug), vl::kDurationFromTable, 0, true);
  EXPECT_TRUE(user->began_hug);
  EXPECT_EQ(user_unit->dir, 2);  // toward the target on the right
  // The order can hold other sub-orders, such as texts, so the hug is looked for by type and not
  // by position.
  bool found = false;
  for (const auto& so : order.suborders)
    if (const auto* hug = dynamic_cast<const vb::act::begin_hug_so*>(so.get())) {
      EXPECT_EQ(hug->unit, user_unit->id);
      EXPECT_EQ(hug->partner, e->id);
      found = true;
    }
  EXPECT_TRUE(found);
  // A linked unit takes no second hug.
  EXPECT_FALSE(vl::condition_applicable(*c, &cond(kHug)));
}

TEST_F(ConditionTest, TheItemBoundConditionLowersEachQualifyingItem) {
  unit_rows({"i32:0x02000009 at:12 i32:7", "i32:0x200"});
  testsupport::load_battle_texts({{1, {{0x02000009, "Ring"}}}, {2, {{80, "<item> weakens"}}}});
  auto& slots = varune::data::item_store_t::slots_for_change(varune::data::game_record().items);
  slots.clear();
  varune::data::item_t ring;
  ring.id = 0x02000009;
  ring.flags = varune::data::item_t::equipment;
  ring.set_owner(0x200);
  ring.set_level(3);
  slots.push_back(ring);
  varune::data::item_t loose = ring;
  // The copy keeps id, owner and level and loses the equipment flag alone, so the flag is what
  // leaves its level at 3 while the first ring drops from 3 to 2.
  loose.flags = 0;
  slots.push_back(loose);
  auto c = combatant(user_unit);
  vb::act::subject_t part(*user_unit);
  const skillinf_t row = condition_row(kBound, 100.0f);
  vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  EXPECT_TRUE(vl::condition_applicable(*c, &cond(kBound)));
  const vl::inflict_result_t r =
      vl::inflict_condition(action, part, *c, cond(kBound), 0, vl::kDurationFromTable, 0, true, nullptr, nullptr);
  EXPECT_TRUE(r.inserted);
  EXPECT_EQ(varune::data::item_store_t::slots(varune::data::game_record().items)[0].level(), 2);
  EXPECT_EQ(varune::data::item_store_t::slots(varune::data::game_record().items)[1].level(), 3);
  EXPECT_EQ(log_lines(order), (std::vector<std::string>{"[ffff40]Ring[] weakens"}));
  EXPECT_TRUE(c->touched);
  // The items live in the game record and not in the fixture, so they are removed for whatever
  // reads the record next.
  slots.clear();
}

TEST_F(ConditionTest, TheConditionActionGivesToHitTargets) {
  auto e = enemy(2, 1);
  auto c = combatant(e);
  order.targets.emplace_back(*e);
  vb::act::subject_t& part = order.targets.back();
  skillinf_t row = condition_row(kSleep, 100.0f);
  varune::fld_detail::store_i32(row.bytes + 40, 4);  // class 1 duration
  vl::condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  EXPECT_TRUE(action.is_hit(*c));
  // The part's outcome decides here and not is_hit, which has just answered true: 1 gives nothing,
  // 2 gives the condition.
  part.outcome = 1;
  EXPECT_FALSE(action.apply(part, *c));  // not hit
  part.outcome = 2;
  EXPECT_TRUE(action.apply(part, *c));
  EXPECT_EQ(duration_of(*e, kSleep), 4.0);
  // An immune target: a missed part becomes "not affected".
  auto f = enemy(2, 2);
  give(*f, passive_by_owner(0x2C000101));
  auto d = combatant(f);
  const skillinf_t poison = condition_row(kPoison, 100.0f);
  vl::condition_t second(&order, user.get(), nullptr, nullptr, &poison, nullptr);
  vb::act::subject_t other(*f);
  other.outcome = 2;
  EXPECT_FALSE(second.apply(other, *d));
  EXPECT_EQ(duration_of(*f, kPoison), -1.0);
}

TEST_F(ConditionTest, InflictTriesPassive2RowsUpToTheirCount) {
  // The user's kind-2 row: poison (A) with bonus 2 (B), chance 1.0 (class 1).
  passive_rows({testsupport::passive_row(kPoison, 200), testsupport::passive_row(kSleep, 200),
                testsupport::passive_row(0x2C000103, 2, kPoison, 2, 0.0f, 1.0f),
                testsupport::passive_row(0x2C000104, 62, kSleep, 0, 1.0f, 1.0f)});
  give(*user_unit, passive_by_owner(0x2C000103));
  auto e = enemy(2, 1);
  auto c = combatant(e);
  vb::act::subject_t part(*e);
  part.outcome = 2;
  const skillinf_t& row = vl::extra_action_row(28);
  vl::skill_use_t use(&row, 0, 0, nullptr, 0);
  vl::inflict_t action(&order, user.get(), nullptr, &use, &row, nullptr);
  EXPECT_TRUE(action.apply(part, *c));
  EXPECT_EQ(duration_of(*e, kPoison), 7.0);  // 5 + bonus 2
  // A row of chance 0 is tried `count` times and fails.
  auto f = enemy(3, 1);
  auto d = combatant(f);
  vb::act::subject_t other(*f);
  other.outcome = 2;
  passive_rows({testsupport::passive_row(kPoison, 200), testsupport::passive_row(0x2C000103, 2, kPoison, 2)});
  // The passive was given from the earlier rows; it is dropped and given again so that the unit
  // carries the new row with chance 0.
  user_unit->passives.clear();
  give(*user_unit, passive_by_owner(0x2C000103));
  // The second number of the entry is the count, so the row is tried three times. With chance 0
  // each try fails without touching the generator.
  user_unit->passives.begin()->second.second = 3;
  state(vl::dungeon_random_t::condition_b) = 77u;
  EXPECT_FALSE(action.apply(other, *d));
  EXPECT_EQ(state(vl::dungeon_random_t::condition_b), 77u);  // chance 0: no draw
}

TEST_F(ConditionTest, Passive62GivesItsConditionToTheUserBeforeTheTargets) {
  // The chance 1.0 stands in the class 0 column, the one that applies to the player's unit.
  passive_rows({testsupport::passive_row(kSleep, 200), testsupport::passive_row(0x2C000104, 62, kSleep, 0, 1.0f)});
  give(*user_unit, passive_by_owner(0x2C000104));
  const skillinf_t& row = vl::extra_action_row(28);
  vl::inflict_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  vl::combatant_list_t none;
  EXPECT_TRUE(action.global_before_compute(none));
  EXPECT_TRUE(user_unit->find_int_record(kSleep));
  EXPECT_TRUE(user->refresh_conditions);
}

// The answer 2 marks a use that would achieve nothing because the target is immune or already
// holds the condition. The other cases here give 0, even an id without a condition row.
TEST_F(ConditionTest, UsableAnswersZeroOrTwo) {
  auto e = enemy(2, 1);
  auto ally = unit(user_row, vu::friend_valet, 3, 1, 30.0, vu::unit_class_t::valet);
  const skillinf_t poison = condition_row(kPoison, 100.0f);
  const skillinf_t sleep = condition_row(kSleep, 100.0f);
  const skillinf_t unknown = condition_row(0x24000030, 100.0f);
  EXPECT_EQ(vl::condition_usable(*user_unit, *e, sleep, 0), 0);     // a foe
  EXPECT_EQ(vl::condition_usable(*user_unit, *ally, sleep, 0), 0);  // no immunity
  give(*ally, passive_by_owner(0x2C000101));
  EXPECT_EQ(vl::condition_usable(*user_unit, *ally, poison, 0), 0);  // immunity read by class 0 (X = 0)
  auto boss = unit(enemy_row, vu::foe_class1, 4, 1, 30.0, vu::unit_class_t::enemy);
  auto foe_user = unit(enemy_row, vu::foe_class1, 5, 1, 30.0, vu::unit_class_t::enemy);
  give(*boss, passive_by_owner(0x2C000101));
  EXPECT_EQ(vl::condition_usable(*foe_user, *boss, poison, 0), 2);  // same side, immune (class 1)
  EXPECT_EQ(vl::condition_usable(*foe_user, *boss, unknown, 0), 0);  // no condition row
  boss->add_condition(cond(kSleep), 3);
  // The first check also had a foe as its target and gave 0, so it is the sleep already held that
  // changes the answer to 2.
  EXPECT_EQ(vl::condition_usable(*user_unit, *boss, sleep, 0), 2);  // already held
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// The two passives each give their own condition, sleep and confusion, but the unit logs a single
// line. Its text depends on the number of bad conditions: 212 for a count of 1 and 213 for a count
// of 2.
TEST_F(ConditionTest, BadConditionsAreAnsweredOnceWithTheCountsText) {
  testsupport::load_battle_texts({{1, {{0x201, "Imp"}, {kPoison, "Poison"}}},
                                  {2, {{212, "<unit> rages at <str>"}, {213, "<unit> rages at <str> and more"}}}});
  // Kind 114: answer with sleep and with confusion (level index 0).
  passive_rows({testsupport::passive_row(kPoison, 200), testsupport::passive_row(kSleep, 200),
                testsupport::passive_row(kConfused, 200),
                testsupport::passive_row(0x2C000105, 114, kSleep, 0), testsupport::passive_row(0x2C000106, 114, kConfused, 0)});
  for (std::int32_t count : {1, 2}) {
    // Both passes share the order, so leftovers of the first would upset the counts of lines and
    // targets in the second.
    order.suborders.clear();
    order.targets.clear();
    auto e = enemy(2, count);
    give(*e, passive_by_owner(0x2C000105));
    give(*e, passive_by_owner(0x2C000106));
    auto c = combatant(e);
    // These two fields are what give_condition fills while bad conditions are given; set by hand,
    // they let the answer be tested without that step.
    c->bad_condition_id = kPoison;
    c->bad_condition_count = count;
    const skillinf_t& row = vl::extra_action_row(60);
    vl::bad_condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    vl::combatant_list_t list{c.get()};
    action.global_after_compute(list, 2);
    EXPECT_TRUE(e->find_int_record(kSleep));
    EXPECT_TRUE(e->find_int_record(kConfused));
    const auto lines = log_lines(order);
    ASSERT_EQ(lines.size(), 1u) << count << ": " << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], count == 1 ? "[ff8000]Imp[] rages at Poison" : "[ff8000]Imp[] rages at Poison and more");
    // The targets were cleared at the start of the pass, so this part was added by the action, and
    // both answers share it.
    ASSERT_EQ(order.targets.size(), 1u);  // the unit's part, made for it
    // Unlike a direct call of give_condition, the answer must leave this flag down.
    EXPECT_FALSE(c->refresh_conditions);
  }
}

}  // namespace VARUNE_TEST_NS
