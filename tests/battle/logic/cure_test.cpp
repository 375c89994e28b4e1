// Refreshing, ballooning, greed and copied conditions, and the hugging
// user's answer with its outcome.
#include <climits>

#include "battle/logic/actions/cure.h"
#include "tests/battle/logic/attack_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;

// These three ids cover each way the rows can differ: the curable bit is set on their passive
// rows, the copy bits on their condition rows.
constexpr std::int32_t kPoison = 0x24000041;  // curable; copied to the same side
constexpr std::int32_t kSlow = 0x24000042;    // not curable; copied to the other side
constexpr std::int32_t kGlow = 0x24000043;    // curable; never copied
// Stands for an id that a skill row may name although the tables lack it. It must not go through
// cond(), which dereferences the lookup unchecked.
constexpr std::int32_t kNone = 0x24000049;    // no row

// A condition row: duration pairs of 5 for every class, bytes 50 and 51.
std::string cond_row(std::int32_t id, int b50 = 0, int b51 = 0) {
  return "i32:" + std::to_string(id) + " at:24 i16:5 i16:5 i16:5 i16:5 i16:5 i16:5 at:50 u8:" + std::to_string(b50) +
         " u8:" + std::to_string(b51);
}

// A row of the kind with the words at bytes 32..44.
skillinf_t words_row(std::int32_t kind, std::int32_t w32, std::int32_t w36 = 0, std::int32_t w40 = 0,
                     std::int32_t w44 = 0) {
  // The id is the same for every kind, so a test row differs only by its kind and these four
  // words. Words not given are stored as 0.
  skillinf_t r = skill(0x10000060, kind);
  varune::fld_detail::store_i32(r.bytes + 32, w32);
  varune::fld_detail::store_i32(r.bytes + 36, w36);
  varune::fld_detail::store_i32(r.bytes + 40, w40);
  varune::fld_detail::store_i32(r.bytes + 44, w44);
  return r;
}

// The uniform index in [0, n) of the 31-bit rejection draw, and the state.
std::pair<std::int32_t, std::uint32_t> oracle_below(std::uint32_t x, std::uint32_t n) {
  for (;;) {
    x = oracle::xorshift32(x);
    const std::uint32_t r = x >> 1;
    // A draw is kept only if it lies in a complete block of n values, which keeps the indexes
    // uniform. For n = 2 the 2^31 outputs divide evenly and each draw is kept; for n = 3 the top
    // two, 2147483646 and 2147483647, are drawn again.
    if (r / n < 0x7FFFFFFFu / n || 0x7FFFFFFFu % n == n - 1) return {static_cast<std::int32_t>(r % n), x};
  }
}

// Sets up a hero as the acting user and tables in which poison, slow and glow differ in being
// curable and in where they are copied. Tests add enemies and target parts, run one action on the
// shared order and then look at the held conditions, the refresh marks and the displays.
class CureTest : public AttackTest {
 protected:
  void SetUp() override {
    AttackTest::SetUp();
    // Byte 51 carries the copy rule: 0x20 lets poison pass to the user's own side, 0x40 lets slow
    // pass to the other side, and glow has neither bit.
    condition_rows({cond_row(kPoison, 0, 0x20), cond_row(kSlow, 0, 0x40), cond_row(kGlow)});
    // The trailing 0x01 makes poison and glow curable; slow goes without it. The last row, of kind
    // 78, is the passive that greed looks for on its target.
    passive_rows({testsupport::passive_row(kPoison, 200, 0, 0, 0.0f, 0.0f, 0x01),
                  testsupport::passive_row(kSlow, 201), testsupport::passive_row(kGlow, 202, 0, 0, 0.0f, 0.0f, 0x01),
                  testsupport::passive_row(0x2C000601, 78)});
    hero = unit(hero_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    user = combatant(hero);
  }
  // The id needs a row in the table, as the result of the lookup is dereferenced without a check.
  const varune::info::conditioninf_t& cond(std::int32_t id) { return *varune::info::condition_table().find(id); }
  std::shared_ptr<testsupport::unit_double_t> imp(std::int32_t x, double life = 30.0) {
    return unit(imp_row, vu::foe_class1, x, 1, life, vu::unit_class_t::enemy);
  }
  // Adds a target part to the shared order and returns a reference into it. The default outcome 2
  // is one the actions accept, while copying refuses outcome 1.
  vb::act::subject_t& part_of(const vu::unit_t& u, std::int32_t outcome = 2) {
    order.targets.emplace_back(u);
    order.targets.back().outcome = outcome;
    return order.targets.back();
  }
  // The port calls of one operation, arguments only.
  // The condition displays the order shows.
  std::size_t condition_parts() const {
    // Displays pile up in the order, so a test that runs several cases clears the suborders before
    // each one.
    std::size_t n = 0;
    for (const auto& part : order.suborders)
      if (dynamic_cast<const vb::act::actor_condition_so*>(part.get())) ++n;
    return n;
  }

  unit_row_t hero_row{0x200, 11};
  unit_row_t imp_row{0x201, 77};
  std::shared_ptr<testsupport::unit_double_t> hero;
  std::unique_ptr<vl::combatant_t> user;
  vb::act::action_t order;
};

TEST_F(CureTest, RefreshOnItsTargetsRemovesOneConditionOrTheCurableOnes) {
  struct case_t {
    // A word of INT_MIN removes every curable condition; any other id removes just that condition,
    // curable or not.
    std::int32_t id, a;
    bool applied;
    std::vector<bool> held;  // poison, slow, glow after
  };
  const case_t cases[] = {
      {kSlow, 0, true, {true, false, true}},
      {INT_MIN, 0, true, {false, true, false}},
      {kNone, 0, true, {true, true, true}},  // nothing to remove, still applied
      {kSlow, 1, false, {true, true, true}},  // A set: only the after pass cures
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    // A new enemy for each case, so that nothing cured or left over from the case before counts.
    auto e = imp(2);
    for (std::int32_t id : {kPoison, kSlow, kGlow}) e->add_condition(cond(id), 5);
    auto target = combatant(e);
    const skillinf_t row = words_row(5, c.id, c.a);
    vl::refresh_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    EXPECT_EQ(action.apply(part_of(*e), *target), c.applied);
    EXPECT_EQ((std::vector<bool>{e->find_int_record(kPoison), e->find_int_record(kSlow), e->find_int_record(kGlow)}),
              c.held);
    // The mark follows a real removal, not the return value: the kNone case applies with true but
    // leaves the mark unset.
    const bool changed = c.held != std::vector<bool>{true, true, true};
    EXPECT_EQ(target->refresh_conditions, changed);
  }
  EXPECT_TRUE(vl::can_refresh(*imp(3), words_row(5, kSlow)) == false);
}

TEST_F(CureTest, TheFloorPassEndsAtALivingStaticUnitAndFiltersBySide) {
  unit_row_t rock_row{0x202, 78, 0, 0x22};
  // In unit-map order: a companion, a dead rock (passed over), an enemy,
  // a living rock (ends the walk), another enemy.
  auto ally = unit(hero_row, vu::friend_valet, 2, 2, 40.0, vu::unit_class_t::valet);
  auto dead_rock = unit(rock_row, vu::foe_class1, 3, 3, 0.0, vu::unit_class_t::enemy);
  auto first = imp(4);
  auto rock = unit(rock_row, vu::foe_class1, 5, 5, 10.0, vu::unit_class_t::enemy);
  auto last = imp(6);
  // The walk goes by unit id, so the expected results hold only if ids rise in the order of
  // creation.
  ASSERT_LT(ally->id, dead_rock->id);
  ASSERT_LT(rock->id, last->id);
  struct case_t {
    std::int32_t a, b;
    bool ally_cured, first_cured;
  };
  // Word a takes in the user's side and word b the other side. With {1, 0} the companion is cured
  // and the first enemy keeps slow.
  const case_t cases[] = {{0, 1, false, true}, {1, 0, true, false}, {1, 1, true, true}, {0, 0, false, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.a * 2 + c.b);
    // An earlier case may have cured some of these, so slow is put back on before each run.
    for (auto u : {ally, first, last}) u->add_condition(cond(kSlow), 5);
    auto c_first = combatant(first);
    // Only the first enemy starts with a combatant. The list holds bare pointers, so c_first has
    // to outlive it.
    vl::combatant_list_t targets{c_first.get()};
    const skillinf_t row = words_row(5, kSlow, c.a, c.b);
    vl::refresh_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    ports.log.clear();
    order.suborders.clear();
    action.global_after_compute(targets, 2);
    EXPECT_EQ(!ally->find_int_record(kSlow), c.ally_cured);
    EXPECT_EQ(!first->find_int_record(kSlow), c.first_cured);
    EXPECT_TRUE(last->find_int_record(kSlow)) << "after the living static unit";
    EXPECT_EQ(targets.size(), c.ally_cured ? 2u : 1u) << "the companion joins; the enemy had its combatant";
    // Each cure of the pass shows the display, which clears the mark.
    EXPECT_EQ(condition_parts(), (c.ally_cured ? 1u : 0u) + (c.first_cured ? 1u : 0u));
    EXPECT_FALSE(c_first->refresh_conditions);
  }
}

TEST_F(CureTest, BalloonRefreshesTheTargetAndByItsWordTheUser) {
  auto e = imp(2);
  auto target = combatant(e);
  for (std::int32_t word : {0, 1}) {
    ports.log.clear();
    order.suborders.clear();
    // Both marks are set again for each word, because showing a unit's conditions clears its mark.
    target->refresh_conditions = true;
    user->refresh_conditions = true;
    const skillinf_t row = words_row(6, word);
    vl::balloon_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    EXPECT_TRUE(action.apply(part_of(*e, 0), *target));
    EXPECT_FALSE(target->refresh_conditions);
    // With word 0 only the target is shown and the user's mark stays; with word 1 both are shown,
    // which makes two displays.
    EXPECT_EQ(user->refresh_conditions, word == 0);
    EXPECT_EQ(condition_parts(), word == 0 ? 1u : 2u);
  }
}

TEST_F(CureTest, GreedShufflesItsCandidatesOnTheDurationGenerator) {
  auto e = imp(2);
  // Greed depends on this passive of the target, as the last case shows with an enemy that lacks
  // it.
  give(*e, passive_by_owner(0x2C000601));
  const std::uint32_t seed = 0x1234567u;
  // No candidate with a row: false, no draw.
  {
    auto target = combatant(e);
    state(vl::dungeon_random_t::duration) = seed;
    const skillinf_t row = words_row(47, 4, kNone, 0, -7);
    vl::greed_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    EXPECT_FALSE(action.apply(part_of(*e), *target));
    EXPECT_EQ(state(vl::dungeon_random_t::duration), seed);
  }
  // One candidate: always that one, no draw.
  {
    auto target = combatant(e);
    // The ids without a row are dropped before the shuffle, which leaves slow alone and nothing to
    // shuffle.
    const skillinf_t row = words_row(47, 4, kNone, kSlow, 0);
    vl::greed_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    EXPECT_TRUE(action.apply(part_of(*e), *target));
    EXPECT_TRUE(e->find_int_record(kSlow));
    EXPECT_TRUE(target->refresh_conditions);
    EXPECT_EQ(state(vl::dungeon_random_t::duration), seed);
  }
  // Three: the shuffle of the oracle picks the one given.
  for (std::uint32_t s : {seed, 0x9E3779B9u, 0x00000001u}) {
    // Slow is still held from the case before, and the check below expects the chosen condition
    // and no other.
    e->clear_conditions();
    auto target = combatant(e);
    state(vl::dungeon_random_t::duration) = s;
    std::vector<std::int32_t> list{kPoison, kSlow, kGlow};
    // The shuffle swaps entry 1 with an index below 2, then entry 2 with an index below 3, and the
    // front entry is given. If j1 = 0 and j2 = 2, the list becomes slow, poison, glow and slow is
    // given.
    auto [j1, s1] = oracle_below(s, 2);
    std::swap(list[1], list[static_cast<std::size_t>(j1)]);
    auto [j2, s2] = oracle_below(s1, 3);
    std::swap(list[2], list[static_cast<std::size_t>(j2)]);
    const skillinf_t row = words_row(47, 4, kPoison, kSlow, kGlow);
    vl::greed_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    EXPECT_TRUE(action.apply(part_of(*e), *target));
    // The state must match after both draws, redraws included, so an extra or missing draw fails
    // even if the right condition was given.
    EXPECT_EQ(state(vl::dungeon_random_t::duration), s2);
    for (std::int32_t id : {kPoison, kSlow, kGlow}) EXPECT_EQ(e->find_int_record(id), id == list[0]) << s;
  }
  // Without passive 78 nothing is given.
  auto plain = imp(3);
  auto c_plain = combatant(plain);
  // Slow has a row and would be a valid choice, so the missing passive alone explains the refusal.
  const skillinf_t row = words_row(47, 4, kSlow);
  vl::greed_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  EXPECT_FALSE(action.apply(part_of(*plain), *c_plain));
}

TEST_F(CureTest, CopyByTheSideBitsOfTheConditionRows) {
  for (std::int32_t id : {kPoison, kSlow, kGlow}) hero->add_condition(cond(id), 5);
  const skillinf_t row = words_row(61, 0);
  // Same side (a companion): poison only; other side (an enemy): slow only.
  auto ally = unit(hero_row, vu::friend_valet, 2, 2, 40.0, vu::unit_class_t::valet);
  auto e = imp(3);
  // Result 0 means usable: each target still lacks a condition that its side may receive.
  EXPECT_EQ(vl::copy_conditions_usable(*hero, *ally, row, 0), 0);
  EXPECT_EQ(vl::copy_conditions_usable(*hero, *e, row, 0), 0);
  for (auto [u, kept] : {std::pair{ally, kPoison}, std::pair{e, kSlow}}) {
    auto target = combatant(u);
    vl::copy_conditions_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
    EXPECT_TRUE(action.apply(part_of(*u), *target));
    for (std::int32_t id : {kPoison, kSlow, kGlow}) EXPECT_EQ(u->find_int_record(id), id == kept) << id;
  }
  // Poison is the only condition a companion can receive, and the loop above has just given it.
  EXPECT_EQ(vl::copy_conditions_usable(*hero, *ally, row, 0), 2) << "already held";
  // The user itself and a missed part take nothing.
  vl::copy_conditions_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  EXPECT_FALSE(action.apply(part_of(*hero), *user));
  auto other = imp(4);
  auto c_other = combatant(other);
  // This enemy would receive slow on a hit, so outcome 1 is what stops the copy.
  EXPECT_FALSE(action.apply(part_of(*other, 1), *c_other));
  EXPECT_FALSE(other->find_int_record(kSlow));
}

TEST_F(CureTest, RefreshUsableAsksForWhatTheRowRemoves) {
  auto e = imp(2);
  // Result 2 means not usable; here the enemy holds no condition at all.
  EXPECT_EQ(vl::refresh_usable(*hero, *e, words_row(5, INT_MIN), 0), 2);
  e->add_condition(cond(kSlow), 5);
  EXPECT_EQ(vl::refresh_usable(*hero, *e, words_row(5, INT_MIN), 0), 2) << "slow is not curable";
  EXPECT_EQ(vl::refresh_usable(*hero, *e, words_row(5, kSlow), 0), 0);
  EXPECT_EQ(vl::refresh_usable(*hero, *e, words_row(5, kSlow, 1), 0), 2) << "a floor-wide row";
  // Glow is curable, so the same INT_MIN row now has something to remove.
  e->add_condition(cond(kGlow), 5);
  EXPECT_EQ(vl::refresh_usable(*hero, *e, words_row(5, INT_MIN), 0), 0);
}

TEST_F(CureTest, TheHuggingUsersAnswerSetsOutcomeTwo) {
  // Replaces the rows from SetUp and adds one of kind 120 that names slow, the condition the
  // hugging user is to receive.
  passive_rows({testsupport::passive_row(kPoison, 200, 0, 0, 0.0f, 0.0f, 0x01), testsupport::passive_row(kSlow, 201),
                testsupport::passive_row(0x2C000602, 120, kSlow, 0)});
  give(*hero, passive_by_owner(0x2C000602));
  user->began_hug = true;
  // The part starts at outcome 0, so the 2 checked below can only come from the action.
  auto& part = part_of(*hero, 0);
  const skillinf_t& row = vl::extra_action_row(64);
  vl::hug_condition_t action(&order, user.get(), nullptr, nullptr, &row, nullptr);
  // An empty list is enough, since the user receives the condition without being listed as a
  // target.
  vl::combatant_list_t none;
  action.global_after_compute(none, 2);
  EXPECT_TRUE(hero->find_int_record(kSlow));
  EXPECT_EQ(part.outcome, 2);
}

}  // namespace VARUNE_TEST_NS
