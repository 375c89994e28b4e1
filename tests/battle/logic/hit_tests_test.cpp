// The hit tests of the effect actions: attack evasion, curse and appraisal
// resistance, the capture result, each with its per-target memo.
#include <cmath>
#include <limits>

#include "battle/logic/dungeon_random.h"
#include "battle/logic/hit_tests.h"
#include "data/game_record.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace vd = varune::data;
namespace oracle = testsupport::oracle;

// An action with a hit test, as the effect classes are made.
class hit_action_t : public vl::action_t, public vl::has_is_hit_t {
 public:
  using vl::action_t::action_t;
  // The tests hand the same object to each hit test twice, as the action and as the holder of the
  // hit test. The answers read back through hit_cache come from the functions under test, so this
  // override just makes the class concrete.
  bool is_hit(vl::combatant_t&) override { return true; }
};

// Writes straight into the row's bytes at a byte offset, without a bounds check. The caller must
// leave room for the four bytes of the value.
void put_f32(skillinf_t& r, std::size_t at, float v) { varune::fld_detail::store_f32(r.bytes + at, v); }
void put_i32(skillinf_t& r, std::size_t at, std::int32_t v) { varune::fld_detail::store_i32(r.bytes + at, v); }

// One real-valued draw moves a source by two generator steps, so this gives the state expected
// after exactly one draw.
std::uint32_t two_steps(std::uint32_t x) { return oracle::xorshift32(oracle::xorshift32(x)); }

// Gives a reference to the stored state of one random source. A test writes it to fix the next
// draw and reads it afterwards to see how far the source moved.
std::uint32_t& source(vl::dungeon_random_t which) {
  return vd::dungeon_store_t::body(vd::dungeon_store()).seeds[static_cast<std::size_t>(which)];
}

// Holds a player's unit as the user and a second unit as the target, both wrapped in combatants.
// The units are kept apart from the wrappers, so a test can change life or passives on the unit
// and wrap it again to get clear marks.
class HitTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The first value is the owner id that passive() searches for, the second the kind. The two
    // kind-105 rows carry the X and Y values that the evasion sums are built from.
    passive_rows({testsupport::passive_row(0x24000001, 36), testsupport::passive_row(0x24000002, 105, 0, 0, 0.5f, 0.7f),
                  testsupport::passive_row(0x24000003, 105, 0, 0, -0.25f, 0.25f),
                  testsupport::passive_row(0x24000004, 107), testsupport::passive_row(0x24000005, 101)});
    user_unit = put(vu::friend_player, 1, 1);
    target_unit = put(0x100, 3, 1);
    user = std::make_unique<vl::combatant_t>(user_unit);
    target = std::make_unique<vl::combatant_t>(target_unit);
    vd::dungeon_store_t::body(vd::dungeon_store());  // decoded now, so a test can set its sources
  }
  // The attack row: flags A (32), flags B (33), guard gate (40), evasion % (41).
  static skillinf_t attack(int flags_a, int flags_b, int gate, int percent) {
    return skill(0x10000001, 2, {{32, flags_a}, {33, flags_b}, {40, gate}, {41, percent}});
  }
  // A new action starts with an empty hit_cache, so calling this again stands for a new use of the
  // skill. It takes the row's address, which is why the tests keep the row in a local declared
  // before the action.
  std::unique_ptr<hit_action_t> action(const skillinf_t& row) {
    return std::make_unique<hit_action_t>(&order, user.get(), nullptr, nullptr, &row, nullptr);
  }
  // Finds the first row of the owner. An unknown owner fails the test but still returns the first
  // row, so the test can run on to its end. The reference points into the loaded table, so look
  // the row up again after passive_rows has replaced the rows.
  const varune::info::passiveinf_t& passive(std::int32_t owner) {
    for (const auto& r : varune::info::passive_table().rows())
      if (r.owner_id() == owner) return r;
    ADD_FAILURE() << "no passive " << owner;
    return varune::info::passive_table().rows()[0];
  }
  // Raises the flag that a draw from a dungeon source clears. Call it after the sources are set
  // and just before the code under test, then changed() tells whether something was drawn.
  static void mark_saved() { vd::dungeon_store().saved_valid = 1; }
  static bool changed() { return vd::dungeon_store().saved_valid == 0; }

  vb::act::action_t order;
  std::shared_ptr<testsupport::unit_double_t> user_unit, target_unit;
  std::unique_ptr<vl::combatant_t> user, target;
};

// --- attack evasion ---

TEST_F(HitTest, ADeadTargetEvadesAndTheAnswerIsStored) {
  // Not zero on purpose: a fraction of a life point already counts as dead.
  target_unit->life_value = 0.5;
  const skillinf_t row = attack(0, 0x08, 0, 0);  // even the unavoidable flag
  auto a = action(row);
  EXPECT_TRUE(vs::attack_evades(*a, *a, *target));
  ASSERT_EQ(a->hit_cache.count(target_unit.get()), 1u);
  // A stored 1 means the attack was evaded.
  EXPECT_EQ(a->hit_cache[target_unit.get()], 1);
}

// Flag 0x08 of flags B has to win over everything that would otherwise make the target evade: the
// guard with its sidestep bit, kind-105 sums of at least 1 (0.5 + 0.5 or 0.7 + 0.7) and an evasion
// percentage of 100.
TEST_F(HitTest, TheUnavoidableFlagNeverMissesALivingTarget) {
  give(*target_unit, passive(0x24000001));  // guard
  give(*target_unit, passive(0x24000002));  // evasion
  give(*target_unit, passive(0x24000002));
  const skillinf_t row = attack(0x03, 0x08, 0, 100);
  mark_saved();
  auto a = action(row);
  EXPECT_FALSE(vs::attack_evades(*a, *a, *target));
  // None of the marks is set, so the flag answers before the guard and evasion steps run. A mark
  // left here would make a later attack on the same combatant miss.
  EXPECT_FALSE(target->ward_checked || target->warded || target->dodged);
  EXPECT_FALSE(changed()) << "no draw";
}

// The guard passive marks the target as checked when the gate is 0. Bit 0 of flags A then turns
// the guard into a sidestep, which sets warded and makes the attack miss.
TEST_F(HitTest, GuardMarksAndSidestepTable) {
  give(*target_unit, passive(0x24000001));
  struct case_t {
    int flags_a, gate;
    bool reflector;
    bool guarded, sidestepped, evades;
  };
  const case_t cases[] = {
      {0x01, 0, false, true, true, true},     // gate 0, bit 0: sidestep
      {0x00, 0, false, true, false, false},   // guarded only; 0 % does not evade
      {0x01, 5, false, false, false, false},  // a gate other than 0: no guard
      {0x01, 0, true, true, true, true},      // guard test 1 (passive 101) still sidesteps
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags_a << " gate " << c.gate << " reflector " << c.reflector);
    target_unit->passives.clear();
    give(*target_unit, passive(0x24000001));
    if (c.reflector) give(*target_unit, passive(0x24000005));
    // A new wrapper for each case, because the marks stay on the combatant. The warded mark of the
    // first case would otherwise decide the ones after it.
    vl::combatant_t t(target_unit);
    skillinf_t row = attack(c.flags_a, 0, c.gate, 0);
    row.bytes[84] = 0x20;  // reflectable, so the guard test runs
    auto a = action(row);
    EXPECT_EQ(vs::attack_evades(*a, *a, t), c.evades);
    EXPECT_EQ(t.ward_checked, c.guarded);
    EXPECT_EQ(t.warded, c.sidestepped);
    // A sidestep is recorded as warded, not as dodged. The dodged mark belongs to the evasion
    // passives.
    EXPECT_FALSE(t.dodged);
  }
}

TEST_F(HitTest, AnAlreadyMarkedTargetEvadesWithoutAStoredAnswer) {
  const skillinf_t row = attack(0, 0x08, 0, 0);
  auto a = action(row);
  // A mark from earlier in the attack comes before even the unavoidable flag. Unlike the dead
  // target's answer, it is not written to the memo, since the mark itself already keeps it.
  target->dodged = true;
  EXPECT_TRUE(vs::attack_evades(*a, *a, *target));
  EXPECT_TRUE(a->hit_cache.empty());
}

// Bit 0 of flags A counts X and bit 1 counts the larger of X and Y, with negative values floored
// at 0 row by row. A negative row therefore cannot lower the sum: with flags 0x01 the rows give
// 0.5 + 0.5 + 0 = 1.0 and not 0.75, which is the difference between a certain evasion and a roll.
TEST_F(HitTest, Kind105ValuesAreSummedByFlagBits) {
  // Rows: (X 0.5, Y 0.7) twice and (X -0.25, Y 0.25).
  struct case_t {
    int flags_a;
    double sum;  // what the rows add up to
  };
  const case_t cases[] = {
      {0x00, 0.0},             // neither bit adds 0
      {0x01, 0.5 + 0.5 + 0.0},  // X floored at 0
      {0x02, 0.7 + 0.7 + 0.25},  // the larger of floored X and Y
      {0x03, 0.7 + 0.7 + 0.25},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.flags_a);
    target_unit->passives.clear();
    give(*target_unit, passive(0x24000002));
    give(*target_unit, passive(0x24000003));
    // A second record of the first kind-105 row under another owner.
    passive_rows({testsupport::passive_row(0x24000001, 36), testsupport::passive_row(0x24000002, 105, 0, 0, 0.5f, 0.7f),
                  testsupport::passive_row(0x24000003, 105, 0, 0, -0.25f, 0.25f),
                  testsupport::passive_row(0x24000006, 105, 0, 0, 0.5f, 0.7f)});
    // The passives are given after the table is replaced, because passive() finds owner 0x24000006
    // only in the new rows.
    target_unit->passives.clear();
    give(*target_unit, passive(0x24000002));
    give(*target_unit, passive(0x24000003));
    give(*target_unit, passive(0x24000006));
    vl::combatant_t t(target_unit);
    const skillinf_t row = attack(c.flags_a, 0, 0, 0);
    // A source whose first draw is just above the sum's fractional part,
    // when the sum is below 1: found by the oracle.
    source(vl::dungeon_random_t::evasion) = 2463534242u;  // draws 0.58146...
    mark_saved();
    auto a = action(row);
    const bool evades = vs::attack_evades(*a, *a, t);
    // The long constant is the draw that seed 2463534242 produces. A sum of exactly 1.0 already
    // evades, so the first comparison includes the bound.
    const bool expected = c.sum >= 1.0 || (c.sum > 0.0 && c.sum > 0.5814635442422919);
    EXPECT_EQ(evades, expected);
    EXPECT_EQ(t.dodged, expected);
    // A sum of 0 or less never draws; a sum of 1 or more evades without one.
    const bool drew = c.sum > 0.0 && c.sum < 1.0;
    // Comparing the whole state, and not just the answer, catches a draw whose result was thrown
    // away. Such a draw would shift the results of later rolls from this source.
    EXPECT_EQ(source(vl::dungeon_random_t::evasion), drew ? two_steps(2463534242u) : 2463534242u);
  }
}

TEST_F(HitTest, ASumOfZeroOrLessNeverEvades) {
  // This replaces the fixture's rows, so row 0 is the new one. Both of its values are -1, which
  // leaves a sum of 0 whichever bit selects them.
  passive_rows({testsupport::passive_row(0x24000007, 105, 0, 0, -1.0f, -1.0f)});
  give(*target_unit, varune::info::passive_table().rows()[0]);
  const skillinf_t row = attack(0x03, 0, 0, 0);
  mark_saved();
  auto a = action(row);
  EXPECT_FALSE(vs::attack_evades(*a, *a, *target));
  EXPECT_FALSE(target->dodged);
  EXPECT_FALSE(changed());
}

// The first ask stores a miss of the evasion. The guard passive given afterwards would cause a
// sidestep, but the second ask answers from the memo and does not reach the guard step, so warded
// stays clear. The memo belongs to the action, so a new action with a new combatant does sidestep.
TEST_F(HitTest, TheSecondAskReturnsTheMemoEvenAfterThePassivesChanged) {
  const skillinf_t row = attack(0x01, 0, 0, 0);
  auto a = action(row);
  EXPECT_FALSE(vs::attack_evades(*a, *a, *target));
  give(*target_unit, passive(0x24000001));  // would sidestep now
  EXPECT_FALSE(vs::attack_evades(*a, *a, *target));
  EXPECT_FALSE(target->warded);
  auto fresh = action(row);  // a new use asks again
  vl::combatant_t t(target_unit);
  EXPECT_TRUE(vs::attack_evades(*fresh, *fresh, t));
}

TEST_F(HitTest, EvasionPercentageDrawsTwoStepsFromTheEvasionSource) {
  // 2463534242 draws (723471715 >> 1 + (2497366906 >> 1) * 2^31) / 2^62
  // = 0.58146...: 58 % does not evade, 59 % does.
  const std::pair<int, bool> cases[] = {{58, false}, {59, true}};
  for (const auto& [percent, evades] : cases) {
    SCOPED_TRACE(percent);
    // Set again for each percentage, so both compare against the same draw: 0.58 lies below
    // 0.58146 and 0.59 above it.
    source(vl::dungeon_random_t::evasion) = 2463534242u;
    mark_saved();
    const skillinf_t row = attack(0, 0, 0, percent);
    auto a = action(row);
    vl::combatant_t t(target_unit);
    EXPECT_EQ(vs::attack_evades(*a, *a, t), evades);
    // The state two steps on. The roll uses up the same amount of randomness whether or not the
    // target evades.
    EXPECT_EQ(source(vl::dungeon_random_t::evasion), 2497366906u);
    EXPECT_TRUE(changed());
  }
  // evasion_chance itself: nothing at 0 or below.
  mark_saved();
  // A chance of 0 or less is answered before the source is touched, so a call that cannot succeed
  // leaves the random sequence alone.
  EXPECT_FALSE(vs::evasion_chance(0.0));
  EXPECT_FALSE(vs::evasion_chance(-1.0));
  EXPECT_FALSE(changed());
}

// --- curse and appraisal ---

class CurseTest : public HitTest {
 protected:
  // The slots live in the shared game record, not in the fixture, so items left by another test
  // are cleared before the first add_slot.
  void SetUp() override {
    HitTest::SetUp();
    slots().clear();
  }
  static std::vector<vd::item_t>& slots() { return vd::item_store_t::slots(vd::game_record().items); }
  // Flag 0x01 marks equipment and 0x20 the locked bit. For worn equipment the count word holds the
  // wearer, so flags 0x21 with a count of 7 make a slot that a curse can take hold of.
  static void add_slot(std::int32_t id, std::uint32_t flags, std::int32_t count,
                       const varune::info::unitinf_t* info = nullptr) {
    vd::item_t s;
    s.id = id;
    s.flags = flags;
    s.count = count;
    s.info = info;
    slots().push_back(s);
  }
  // The gate at offset 32 decides whether a kind-107 passive protects the target. The chance at
  // offset 52 is the probability that the curse takes, so a higher value means less resistance.
  static skillinf_t curse(float chance, std::int32_t gate = 0) {
    skillinf_t r = skill(0x10000002, 9);
    put_i32(r, 32, gate);
    put_f32(r, 52, chance);
    return r;
  }
};

// A chance of 1 or more takes and one of 0 or less is resisted, both without a roll. NaN selects
// the whole mode, which takes as well. These answers still go into the memo, although nothing was
// drawn for them.
TEST_F(CurseTest, ChanceBoundsAreStoredAndDrawNothing) {
  add_slot(0x21000001, 0x21, 7);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct case_t {
    float chance;
    bool resisted;
  };
  for (const case_t& c : {case_t{1.0f, false}, case_t{2.5f, false}, case_t{0.0f, true}, case_t{-1.0f, true},
                          case_t{nan, false}}) {
    SCOPED_TRACE(c.chance);
    mark_saved();
    const skillinf_t row = curse(c.chance);
    auto a = action(row);
    EXPECT_EQ(vs::curse_resisted(*a, *a, *target), c.resisted);
    EXPECT_EQ(a->hit_cache.size(), 1u);
    EXPECT_FALSE(changed());
  }
}

// Both refusals come before the memo is written. The chance is 1, so a curse that got past these
// checks would take, and a resisted result can only come from them.
TEST_F(CurseTest, DeadStaticOrImmuneTargetsResistWithoutAStoredAnswer) {
  add_slot(0x21000001, 0x21, 7);
  const skillinf_t row = curse(1.0f, 1);
  {
    target_unit->life_value = 0.0;
    auto a = action(row);
    EXPECT_TRUE(vs::curse_resisted(*a, *a, *target));
    EXPECT_TRUE(vs::appraise_resisted(*a, *a, *target));
    EXPECT_TRUE(a->hit_cache.empty());
    // Alive again, so that the next refusal comes from the passive and not from the dead target
    // check.
    target_unit->life_value = 10.0;
  }
  give(*target_unit, passive(0x24000004));  // kind 107 with the gate set
  auto a = action(row);
  EXPECT_TRUE(vs::curse_resisted(*a, *a, *target));
  EXPECT_TRUE(a->hit_cache.empty());
  // The same protected target with the gate at 0: the passive is ignored and the curse takes.
  const skillinf_t ungated = curse(1.0f, 0);
  auto b = action(ungated);
  EXPECT_FALSE(vs::curse_resisted(*b, *b, *target));
}

// A slot must have both flag bits and a wearer to count, and each of the three slots lacks one of
// these. As the refusal is not stored, a later ask on the same action would look at the slots
// again.
TEST_F(CurseTest, WithoutACurseCapableSlotItNeverTakesAndTheGateIsNotStored) {
  // Equipment without the locked bit, locked without equipment, and worn
  // equipment whose fourth word is 0.
  add_slot(0x21000001, 0x01, 7);
  add_slot(0x21000002, 0x20, 7);
  add_slot(0x21000003, 0x21, 0);
  const skillinf_t row = curse(1.0f);
  auto a = action(row);
  EXPECT_TRUE(vs::curse_resisted(*a, *a, *target));
  EXPECT_TRUE(a->hit_cache.empty());
  // The whole mode (NaN) does not look at the slots.
  const skillinf_t whole = curse(std::numeric_limits<float>::quiet_NaN());
  auto b = action(whole);
  EXPECT_FALSE(vs::curse_resisted(*b, *b, *target));
}

// Effect source 1 for a target without foe flags, source 2 for a foe or a
// boss, whichever target of the use comes first.
TEST_F(CurseTest, TheTargetsClassSelectsTheEffectSource) {
  add_slot(0x21000001, 0x21, 7);
  add_slot(0x21000002, 0x08, 1);  // something to appraise
  // The appraisal row keeps its chance at the same offset as the curse row, 52, so one loop can
  // test both.
  skillinf_t appraisal = skill(0x10000003, 36);
  put_f32(appraisal, 52, 0.5f);
  const skillinf_t curse_row = curse(0.5f);
  struct case_t {
    std::uint32_t first, second;  // the two targets' type words, in the order tested
    vl::dungeon_random_t first_source, second_source;
  };
  const auto one = vl::dungeon_random_t::effect_1, two = vl::dungeon_random_t::effect_2;
  // The type words 0x01 and 0x02 draw from effect_1, while 0x100, 0x200 and 0x400 draw from
  // effect_2. The first two cases swap the same pair, which shows that the source is chosen anew
  // for each target and not once for the use.
  const case_t cases[] = {
      {0x100, 0x02, two, one}, {0x02, 0x100, one, two}, {0x200, 0x01, two, one},
      {0x01, 0x02, one, one},  {0x400, 0x200, two, two},
  };
  for (const bool appraise : {false, true}) {
    for (const case_t& c : cases) {
      SCOPED_TRACE(testing::Message() << (appraise ? "appraise " : "curse ") << std::hex << c.first << " then "
                                      << c.second);
      auto first_unit = put(c.first, 5, 1);
      auto second_unit = put(c.second, 7, 1);
      vl::combatant_t first(first_unit), second(second_unit);
      auto a = action(appraise ? appraisal : curse_row);
      const auto resisted = [&](vl::combatant_t& t) {
        return appraise ? vs::appraise_resisted(*a, *a, t) : vs::curse_resisted(*a, *a, t);
      };
      // The loop's target is a pointer that hides the fixture's member of the same name.
      for (auto [target, expected] : {std::pair{&first, c.first_source}, std::pair{&second, c.second_source}}) {
        // Both sources are reset before each target. In the cases where both targets use one
        // source, the second would otherwise start two steps further on and roll another value.
        source(one) = 2463534242u;  // 0.58146...
        source(two) = 2463534242u;
        mark_saved();
        EXPECT_TRUE(resisted(*target)) << "0.5 is not above 0.58";
        EXPECT_TRUE(changed());
        EXPECT_EQ(source(expected), two_steps(2463534242u));
        EXPECT_EQ(source(expected == one ? two : one), 2463534242u) << "the other source stays";
      }
      // A state unlike the earlier ones, so a draw from this source would show. The first target
      // was already answered, so the memo replies and 5 stays.
      source(one) = 5u;
      EXPECT_TRUE(resisted(first)) << "the memo answers";
      EXPECT_EQ(source(one), 5u);
      EXPECT_EQ(a->hit_cache.size(), 2u);
    }
  }
}

// The scan looks for a slot that is not identified. Bit 0x10 identifies a slot even when 0x08 is
// set too, but an empty slot stops the scan whatever its flags are, and that counts as having
// found something to appraise.
TEST_F(CurseTest, TheAppraisalScanStopsAtTheFirstEmptySlot) {
  const varune::info::unitinf_t* known = nullptr;  // no row: not identified by its row
  struct case_t {
    std::vector<std::pair<std::int32_t, std::uint32_t>> slots;
    bool something;  // the scan stops
  };
  const case_t cases[] = {
      {{{0x21000001, 0x10}, {0x21000002, 0x10}}, false},  // all identified: walks past the end
      {{{0x21000001, 0x10}, {0, 0x10}, {0x21000002, 0x10}}, true},  // an empty slot stops it
      {{{0x21000001, 0x08}}, true},                          // unidentified
      {{{0x21000001, 0x18}}, false},                         // both bits: identified
      {{{0x21000001, 0x00}}, true},                          // neither bit, no row
  };
  for (const case_t& c : cases) {
    slots().clear();
    for (const auto& [id, flags] : c.slots) add_slot(id, flags, 1, known);
    skillinf_t row = skill(0x10000003, 36);
    // With a chance of 1 no roll can resist, so the result depends on the scan alone.
    put_f32(row, 52, 1.0f);
    auto a = action(row);
    EXPECT_EQ(vs::appraise_resisted(*a, *a, *target), !c.something);
    // Finding nothing to appraise is a refusal before the memo, like the missing slot of a curse.
    EXPECT_EQ(a->hit_cache.size(), c.something ? 1u : 0u);
  }
}

// --- capture ---

class CaptureTest : public HitTest {
 protected:
  void SetUp() override {
    HitTest::SetUp();
    // Row 0x100 becomes companion 0x100 after 3 attempts; rates 0.1 .. 0.4.
    write_data("btCapture.dat", testsupport::fld_table(32, {"i32:0x100 i32:0x100 i32:3 f32:0.1 f32:0.4 f32:1 f32:1"}));
    // Unloading drops the rows read earlier, so the next lookup takes them from the file just
    // written.
    varune::info::capture_table().unload();
    write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x100"}));  // the companion's row
    varune::info::unit_table().unload();
  }
  // The rows written for these tests are dropped before the base fixture is taken down, so they do
  // not reach later tests.
  void TearDown() override {
    varune::info::capture_table().unload();
    varune::info::unit_table().unload();
    HitTest::TearDown();
  }
  // Reads the stored number of attempts for row 0x100. It uses find, because indexing the map
  // would insert an entry and change the record being tested.
  static std::int32_t count() {
    const auto& m = vd::keyed_section_t::entries(vd::game_record().cvalet);
    const auto it = m.find(0x100);
    return it == m.end() ? 0 : it->second;
  }
  skillinf_t row = skill(0x10000004, 11);
};

// The checks run in a fixed order. The player's unit, the acting unit and a boss cannot be
// captured, and the system switch refuses before the memo is asked.
TEST_F(CaptureTest, GatesBeforeTheMemo) {
  auto a = action(row);
  vl::combatant_t self(user_unit);
  EXPECT_EQ(vs::capture_result(*a, *a, self), vs::kCannotCapture) << "the player's unit";
  auto npc = put(0x100, 4, 4);
  vl::combatant_t acting(npc);
  vl::action_t* base = a.get();
  base->user = &acting;
  EXPECT_EQ(vs::capture_result(*a, *a, acting), vs::kCannotCapture) << "the acting unit itself";
  // The fixture's user is put back, so the next checks have an actor that differs from the target.
  base->user = user.get();
  system->capture_enabled = false;
  // The memo is filled by hand with a success. With the switch off the answer is still a refusal,
  // and once it is on again the same entry answers, which fixes the order of the two steps.
  a->hit_cache[target_unit.get()] = vs::kCaptured;  // a memo answer is not reached
  EXPECT_EQ(vs::capture_result(*a, *a, *target), vs::kCaptureNotAllowed);
  system->capture_enabled = true;
  EXPECT_EQ(vs::capture_result(*a, *a, *target), vs::kCaptured) << "now the memo";
  auto boss = put(0x100 | vu::foe_boss, 6, 6);
  vl::combatant_t b(boss);
  EXPECT_EQ(vs::capture_result(*a, *a, b), vs::kCannotCapture);
  // Neither the refusals nor the memo's answer counts as an attempt.
  EXPECT_EQ(count(), 0);
}

TEST_F(CaptureTest, TheCounterReachesItsLimitWithoutARollAndSurvivesASave) {
  target_unit->life_value = 10.0;
  source(vl::dungeon_random_t::capture) = 2463534242u;  // 0.58146...: the 0.1 .. 0.4 rates fail
  std::vector<std::int32_t> results;
  for (int i = 0; i < 3; ++i) {
    // Each attempt needs its own action, since the memo would repeat the first answer and the
    // counter would stop at 1.
    auto a = action(row);
    results.push_back(vs::capture_result(*a, *a, *target));
    EXPECT_EQ(count(), i + 1);
  }
  EXPECT_EQ(results, (std::vector<std::int32_t>{vs::kCaptureFailed, vs::kCaptureFailed, vs::kCaptured}));
  // Two failed rolls of two steps each. The third attempt brings the counter to its limit of 3 and
  // succeeds before a roll.
  const std::uint32_t after_two = two_steps(two_steps(2463534242u));
  EXPECT_EQ(source(vl::dungeon_random_t::capture), after_two) << "the third attempt did not roll";
  // A companion is always caught without counting.
  auto valet = put(vu::friend_valet, 7, 7);
  vl::combatant_t v(valet);
  auto a = action(row);
  EXPECT_EQ(vs::capture_result(*a, *a, v), vs::kCaptured);
  EXPECT_EQ(count(), 3);
  // The counter is part of the saved game record.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(vd::write_game_record(bytes));
  // Cleared between writing and reading, so the 3 found afterwards can only come from the saved
  // bytes.
  vd::keyed_section_t::entries(vd::game_record().cvalet).clear();
  const std::uint8_t* cursor = bytes.data();
  ASSERT_TRUE(vd::read_game_record(cursor, bytes.data() + bytes.size()));
  EXPECT_EQ(count(), 3);
  // With the counter back at its limit, a new use captures at once and the source stays where it
  // was.
  auto again = action(row);
  EXPECT_EQ(vs::capture_result(*again, *again, *target), vs::kCaptured);
  EXPECT_EQ(source(vl::dungeon_random_t::capture), after_two);
}

TEST_F(CaptureTest, AFailureInAPinchAnswersOne) {
  target_unit->life_value = 1.0;  // at or below the pinch ratio
  source(vl::dungeon_random_t::capture) = 2463534242u;
  auto a = action(row);
  const std::int32_t r = vs::capture_result(*a, *a, *target);
  // The expected result asks the unit itself whether it is in a pinch, so the test follows the
  // unit's own ratio. The roll fails because 0.58146 lies above the highest rate, 0.4.
  EXPECT_EQ(r, target_unit->in_pinch() ? vs::kCaptureFailedInPinch : vs::kCaptureFailed);
  // The memo keeps the full capture result and not just a yes or no, so a repeated ask can still
  // tell the two kinds of failure apart.
  EXPECT_EQ(a->hit_cache[target_unit.get()], r);
}

}  // namespace VARUNE_TEST_NS
