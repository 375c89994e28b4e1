// The AI's usage tests of the floor-state, item-loss and trap kinds, the
// chance curve, and the filter that picks a test by the row.
#include <cmath>
#include <deque>

#include "battle/records/floor_state.h"
#include "battle/logic/actions/unit_actions.h"
#include "battle/unit/controllers.h"
#include "battle/logic/usage_tests.h"
#include "battle/scene/system.h"
#include "data/dungeon_records.h"
#include "stratum/grid.h"
#include "vlib/packed_writer.h"
#include "vlib/rng.h"
#include "tests/battle/logic/item_action_fixture.h"
#include "tests/support/lower_world.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Places a player, enemies, valets, items and traps on a small floor, changes one condition at a
// time and checks whether an effect row is granted or gets no opinion. The usage tests are mostly
// called directly; the filter case goes through the choice by row and the memo of answers per
// target. Floor size and the dungeon record are global state, so the fixture puts the floor size
// back, and the combine cases predict each random draw from the record's current source instead of
// a fixed seed.
constexpr std::int32_t kSword = 0x700;  // kind 7
constexpr std::int32_t kHerb = 0x703;   // kind 6
constexpr std::int32_t kHero = 0x200;   // the player's row: the owner key

class UsageTestsTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    // The kinds given here must match the two constants above, since items refer to their rows by
    // these ids.
    unit_rows({item_row(kSword, 0x21000020, 7), item_row(kHerb, 0x21000040, 6)});
    hero_unit = unit(hero, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    // Floor objects are found by cell number.
    width = varune::stratum::floor_width;
    // Both sizes have to be read before set_floor_size overwrites them; TearDown has no other
    // source for the old values.
    height = varune::stratum::floor_height;
    varune::stratum::set_floor_size(12, 10);
  }
  void TearDown() override {
    // The size is global, so leaving it at 12 by 10 would change how later tests map cells to
    // numbers.
    varune::stratum::set_floor_size(width, height);
    ItemActionTest::TearDown();
  }
  std::shared_ptr<testsupport::unit_double_t> enemy(std::int32_t x, std::int32_t y, std::uint32_t type = vu::foe_class1) {
    // Shares the imp row between all enemies, which makes any of them a possible partner in the
    // combine tests. The type argument can add flags such as foe_boss.
    return unit(imp, type, x, y, 30.0, vu::unit_class_t::enemy);
  }
  std::shared_ptr<testsupport::unit_double_t> valet(std::int32_t x, std::int32_t y) {
    return unit(pixie, vu::friend_valet, x, y, 30.0, vu::unit_class_t::valet);
  }
  // A trap of the row at (x, y); `flag` sets byte 71 bit 0x04.
  void trap(std::int32_t row_id, std::int32_t x, std::int32_t y, bool hidden, bool flag = false) {
    // The trap is made by the support world but takes effect once it is added to the battle
    // system's own list at the end.
    auto t = lowers.add_trap(row_id, x, y, 0, hidden);
    if (flag) {
      // The flag goes into a private copy of the row, so other traps of the same row id stay
      // unflagged. The trap then points into the deque, whose push_back leaves the addresses of
      // earlier elements valid; a vector could move them and leave dangling pointers.
      rows.push_back(*t->current_row);
      rows.back().bytes[71] |= 0x04;
      t->current_row = &rows.back();
    }
    system->lowers.add(t);
  }
  // By default the row has byte 85 bit 0x10 set and byte 86 clear, the combination usage_test_of
  // accepts. Word 32 is the parameter that the trap and combine tests read.
  static skillinf_t row(std::int32_t kind, std::int32_t w32 = 0, std::uint8_t b85 = 0x10, std::uint8_t b86 = 0) {
    skillinf_t r = skill(0x10000300, kind, {{85, b85}, {86, b86}});
    varune::fld_detail::store_i32(r.bytes + 32, w32);
    return r;
  }
  static void alert_on(vb::system_t& s, bool on) {
    // A null pointer is how the floor state says that no alert runs, so switching off means
    // resetting the pointer, not clearing a field.
    s.floor_state.alert = on ? std::make_unique<vb::alert_state_t>() : nullptr;
  }

  std::uint32_t width = 0, height = 0;
  unit_row_t hero{kHero, 11};
  unit_row_t imp{0x201, 77};
  unit_row_t pixie{0x202, 78};
  unit_row_t statue{0x203, 79, 0, 0x22};  // a static row
  std::shared_ptr<testsupport::unit_double_t> hero_unit;
  testsupport::lower_world_t lowers;
  // Holds the flagged row copies for as long as the fixture lives, because traps keep raw pointers
  // to them.
  std::deque<varune::info::unitinf_t> rows;
  // Serves the tests whose answer depends on units, items and floor state and not on the row's
  // parameters.
  skillinf_t any = row(31);
};

TEST_F(UsageTestsTest, AlertAndLossAskForContactWithAnActivePartyTarget) {
  struct case_t {
    const char* name;
    std::uint32_t user_type;
    std::int32_t ux, uy, tx, ty;
    bool target_is_enemy;
    std::int32_t want;
  };
  // Contact means at most one cell apart on both axes: (2,2) to (1,1) differs by 1 and 1 and
  // passes, (3,1) to (1,1) differs by 2 and fails. A boss skips this check at a distance of 5, so
  // the enemy-target case uses a boss beside its target to show that the target's side alone
  // refuses it.
  const case_t cases[] = {
      {"diagonally adjacent", vu::foe_class1, 2, 2, 1, 1, false, vl::kRowGrants},
      {"overlapping", vu::foe_class1, 1, 1, 1, 1, false, vl::kRowGrants},
      {"two cells apart on one axis", vu::foe_class1, 3, 1, 1, 1, false, vl::kRowNoOpinion},
      {"far, but the user is a boss", vu::foe_class1 | vu::foe_boss, 6, 6, 1, 1, false, vl::kRowGrants},
      {"an enemy target", vu::foe_class1 | vu::foe_boss, 2, 1, 1, 1, true, vl::kRowNoOpinion},
      {"a valet user", vu::friend_valet, 2, 1, 1, 1, false, vl::kRowNoOpinion},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Class and row are the same in all cases, so the valet user is told apart by its type word
    // alone.
    auto user = unit(imp, c.user_type, c.ux, c.uy, 30.0, vu::unit_class_t::enemy);
    auto target = c.target_is_enemy ? enemy(c.tx, c.ty) : hero_unit;
    // When an enemy is the target, the hero is moved to (8,8) so that it does not share the
    // target's cell at (1,1).
    hero_unit->place(c.target_is_enemy ? 8 : c.tx, c.target_is_enemy ? 8 : c.ty);
    EXPECT_EQ(vl::alert_usage_test(*user, target.get(), any, 0), c.want);
    EXPECT_EQ(vl::anacoustic_usage_test(*user, target.get(), any, 0), c.want);
    EXPECT_EQ(vl::loss_usage_test(*user, target.get(), any, 0), c.want);
    // Units of one case would otherwise stay in the system and stand on the cells of the next.
    system->units.erase(user->id);
    if (c.target_is_enemy) system->units.erase(target->id);
  }
  // An inactive (static) target is never worth it.
  auto user = enemy(2, 2);
  // The statue at (1,2) touches the user at (2,2), so distance cannot be the reason for the
  // refusal.
  auto stone = unit(statue, 0, 1, 2, 30.0, vu::unit_class_t::enemy);
  EXPECT_EQ(vl::alert_usage_test(*user, stone.get(), any, 0), vl::kRowNoOpinion);
  EXPECT_EQ(vl::loss_usage_test(*user, stone.get(), any, 0), vl::kRowNoOpinion);
}

TEST_F(UsageTestsTest, ARunningStateHasNoOpinionAndOnlyTheStateOfTheFamilyCounts) {
  auto user = enemy(2, 2);
  hero_unit->place(1, 1);
  alert_on(*system, true);
  EXPECT_EQ(vl::alert_usage_test(*user, hero_unit.get(), any, 0), vl::kRowNoOpinion);
  // The alert is running here, yet the anacoustic test still grants: each test looks at its own
  // pointer in floor_state. The user touches the hero, so contact is not in doubt.
  EXPECT_EQ(vl::anacoustic_usage_test(*user, hero_unit.get(), any, 0), vl::kRowGrants);
  // Unlike the other two states, the loss is held as a plain number. Its presence is enough to
  // withdraw the opinion.
  system->floor_state.loss = std::make_unique<std::int32_t>(3);
  EXPECT_EQ(vl::loss_usage_test(*user, hero_unit.get(), any, 0), vl::kRowNoOpinion);
}

TEST_F(UsageTestsTest, EndingAStateIsForTheParty) {
  // The valet at (4,4) is three cells from the hero at (1,1), which shows that ending a state does
  // not ask for contact.
  auto by_valet = valet(4, 4);
  auto by_enemy = enemy(2, 2);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    alert_on(*system, on);
    system->floor_state.anacoustic = on ? std::make_unique<vb::alert_state_t>() : nullptr;
    // Mirror image of the starting tests: a running state is the reason to act, and without one
    // there is nothing to end.
    const std::int32_t want = on ? vl::kRowGrants : vl::kRowNoOpinion;
    EXPECT_EQ(vl::dealert_usage_test(*by_valet, hero_unit.get(), any, 0), want);
    EXPECT_EQ(vl::deanacoustic_usage_test(*by_valet, hero_unit.get(), any, 0), want);
    EXPECT_EQ(vl::dealert_usage_test(*by_enemy, hero_unit.get(), any, 0), vl::kRowNoOpinion);
    // Passing no target checks that the enemy user is turned down without the target being read.
    EXPECT_EQ(vl::deanacoustic_usage_test(*by_enemy, nullptr, any, 0), vl::kRowNoOpinion);
    // Starting one is never a valet's wish.
    EXPECT_EQ(vl::alert_usage_test(*by_valet, hero_unit.get(), any, 0), vl::kRowNoOpinion);
  }
}

TEST_F(UsageTestsTest, TheAlertAsksThatUserAndTargetAgreeOnKindFiveTraps) {
  auto user = enemy(2, 2);
  // The hero at (1,2) touches the user at (2,2) and no alert runs, so the refusal that follows can
  // come from the traps alone.
  hero_unit->place(1, 2);
  trap(0x304, 2, 2, false);  // under the user
  EXPECT_EQ(vl::alert_usage_test(*user, hero_unit.get(), any, 0), vl::kRowNoOpinion) << "the target on a plain cell";
  trap(0x304, 1, 2, false);
  EXPECT_EQ(vl::alert_usage_test(*user, hero_unit.get(), any, 0), vl::kRowGrants) << "both on kind-5 traps";
  trap(0x300, 5, 5, false);  // a kind-12 trap without the kind-5 word
  // Hero (5,5) and user (4,4) still touch diagonally. The hero does stand on a trap, but one of
  // another kind, which must count the same as a plain cell; otherwise the two would disagree and
  // the answer would be no opinion.
  hero_unit->place(5, 5);
  user->place(4, 4);
  EXPECT_EQ(vl::alert_usage_test(*user, hero_unit.get(), any, 0), vl::kRowGrants) << "neither on a kind-5 trap";
}

TEST_F(UsageTestsTest, DroppingAndForgettingItemsAskForTheLivingPlayer) {
  // Ownership by the hero's row is what makes the sword count as worn. Worn gear gives neither
  // test a reason to act.
  vd::item_t worn = gear(kSword, kHero, false);
  vd::item_t herb = stack(kHerb, 1, 0x10);     // identified
  vd::item_t unknown = stack(kHerb, 1, 0x08);  // unidentified
  auto imp_unit = enemy(3, 3);
  struct case_t {
    const char* name;
    std::vector<vd::item_t> items;
    std::int32_t drop, forget;
  };
  // Dropping needs one unworn item of any sort, while forgetting needs one that is also
  // identified. The third case separates the two: the unidentified herb can be dropped but has
  // nothing to forget. A default item_t stands for an empty slot and must not be taken for an
  // unworn item.
  const case_t cases[] = {
      {"every item worn", {worn, worn}, vl::kRowNoOpinion, vl::kRowNoOpinion},
      {"an unworn identified item", {worn, herb}, vl::kRowGrants, vl::kRowGrants},
      {"an unworn unidentified item", {unknown}, vl::kRowGrants, vl::kRowNoOpinion},
      {"an empty slot only", {vd::item_t{}}, vl::kRowNoOpinion, vl::kRowNoOpinion},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole inventory, so the herb of the second case cannot make the third case
    // grant a forget.
    inventory(c.items);
    EXPECT_EQ(vl::drop_items_usage_test(*imp_unit, hero_unit.get(), any, 0), c.drop);
    EXPECT_EQ(vl::forget_item_usage_test(*imp_unit, hero_unit.get(), any, 0), c.forget);
  }
  // Only the player counts; a dead one is not worth a drop.
  EXPECT_EQ(vl::drop_items_usage_test(*imp_unit, imp_unit.get(), any, 0), vl::kRowNoOpinion);
  EXPECT_EQ(vl::forget_item_usage_test(*imp_unit, imp_unit.get(), any, 0), vl::kRowNoOpinion);
  inventory({herb});
  // A life of 0.5 is above zero but already counts as dead for the drop test. The forget test
  // ignores life, so the identified herb still earns a grant.
  hero_unit->life_value = 0.5;
  EXPECT_EQ(vl::drop_items_usage_test(*imp_unit, hero_unit.get(), any, 0), vl::kRowNoOpinion);
  EXPECT_EQ(vl::forget_item_usage_test(*imp_unit, hero_unit.get(), any, 0), vl::kRowGrants);
}

TEST_F(UsageTestsTest, AddTrapWeighsTheFlaggedTrapsOfTheFloor) {
  // In the trap pairs, a flagged trap that is not hidden is an ignited one. The two expected
  // answers belong to a row whose word 32 has low 16 bits of zero and of something else.
  struct case_t {
    const char* name;
    std::vector<std::pair<bool, bool>> traps;  // (flagged, hidden) in list order
    std::int32_t if_zero, if_set;
  };
  // Unflagged traps are ignored whether hidden or not. For a zero word the answer is a grant if at
  // least one flagged trap exists and none of them is still hidden; a nonzero word gives the
  // opposite answer in all four cases, so an empty floor grants there.
  const case_t cases[] = {
      {"no trap", {}, vl::kRowNoOpinion, vl::kRowGrants},
      {"only unflagged traps", {{false, true}, {false, false}}, vl::kRowNoOpinion, vl::kRowGrants},
      {"a flagged trap not ignited", {{true, false}, {true, true}}, vl::kRowNoOpinion, vl::kRowGrants},
      {"every flagged trap ignited", {{true, false}, {false, true}, {true, false}}, vl::kRowGrants,
       vl::kRowNoOpinion},
  };
  auto user = enemy(2, 2);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    system->lowers.clear();
    std::int32_t x = 0;
    // Each trap gets its own cell along row 5, starting at x = 0. The pair holds the flag first,
    // but the helper takes hidden before flag, so the names are passed in swapped order.
    for (const auto& [flagged, hidden] : c.traps) trap(0x300, x++, 5, hidden, flagged);
    EXPECT_EQ(vl::add_trap_usage_test(*user, hero_unit.get(), row(59, 0), 0), c.if_zero);
    // Only the low 16 bits of the word count.
    EXPECT_EQ(vl::add_trap_usage_test(*user, hero_unit.get(), row(59, 0x00010000), 0), c.if_zero);
    // 0x0102 has a nonzero low half and flips the answer, whereas 0x00010000 masked to 16 bits is
    // 0 and counts as zero.
    EXPECT_EQ(vl::add_trap_usage_test(*user, hero_unit.get(), row(59, 0x0102), 0), c.if_set);
  }
}

TEST_F(UsageTestsTest, TheChanceCurveIsNotClamped) {
  skillinf_t r = row(22);
  // Words 52 to 64 hold x0, x1, y0 and y1 in that order. Repeated calls rewrite the same row, so
  // each curve replaces the one before.
  auto curve = [&r](float x0, float x1, float y0, float y1) {
    varune::fld_detail::store_f32(r.bytes + 52, x0);
    varune::fld_detail::store_f32(r.bytes + 56, x1);
    varune::fld_detail::store_f32(r.bytes + 60, y0);
    varune::fld_detail::store_f32(r.bytes + 64, y1);
  };
  // The line rises 0.5 over 10 units: x = 5 gives 0.1 + 0.5 * 0.5 = 0.35, x = 20 gives t = 2 and
  // 1.1, x = -10 gives t = -1 and -0.4. The tolerance is needed because 0.1f and 0.6f are not
  // exact as floats.
  curve(0.0f, 10.0f, 0.1f, 0.6f);
  EXPECT_NEAR(vl::usage_chance_curve(r, 5.0), 0.35, 1e-7);
  EXPECT_NEAR(vl::usage_chance_curve(r, 20.0), 1.1, 1e-7);
  EXPECT_NEAR(vl::usage_chance_curve(r, -10.0), -0.4, 1e-7);
  // Equal ends would divide by zero, so the curve takes y1 whatever the input is; here x = 0 lies
  // below both ends and still gives 0.5.
  curve(3.0f, 3.0f, 0.0f, 0.5f);
  EXPECT_DOUBLE_EQ(vl::usage_chance_curve(r, 0.0), 0.5) << "equal x: t = 1";
  curve(0.0f, 10.0f, 0.25f, 0.25f);
  EXPECT_DOUBLE_EQ(vl::usage_chance_curve(r, 7.0), 0.25) << "equal y: y0";
}

TEST_F(UsageTestsTest, TheFilterPicksTheTestByKindAndFlags) {
  auto user = enemy(2, 2);
  hero_unit->place(1, 1);
  for (const std::int32_t kind : {22, 29, 31, 32, 52, 56, 59, 81, 82})
    EXPECT_TRUE(vl::usage_test_of(row(kind))) << kind;
  for (const std::int32_t kind : {2, 30, 65, 68, 70})
    EXPECT_FALSE(vl::usage_test_of(row(kind))) << kind;
  EXPECT_FALSE(vl::usage_test_of(row(31, 0, 0x00))) << "byte 85 bit 0x10 clear";
  EXPECT_FALSE(vl::usage_test_of(row(31, 0, 0x10, 0x20))) << "byte 86 bit 0x20 set";
  // 0xDF is every bit but 0x20, so this proves that the other bits of both bytes have no say.
  EXPECT_TRUE(vl::usage_test_of(row(31, 0, 0xFF, 0xDF)));

  // The alert grants on the touching player: the candidate is marked, the
  // code kept for the target.
  const vl::row_check_context_t context{user.get(), 1};
  // Answers are stored by target pointer, with nothing in the key about the state of the floor.
  vl::row_check_cache_t cache;
  vl::row_candidate_t candidate{hero_unit, false};
  EXPECT_TRUE(vl::ai_usage_filter(context, candidate, row(31), cache, 0));
  EXPECT_TRUE(candidate.usable);
  EXPECT_EQ(cache.at(hero_unit.get()), vl::kRowGrants);
  // A new evaluation would now give no opinion. The grant that follows can therefore come only
  // from the cache, which must be renewed once the floor state changes.
  alert_on(*system, true);
  vl::row_candidate_t again{hero_unit, false};
  EXPECT_TRUE(vl::ai_usage_filter(context, again, row(31), cache, 0)) << "answered from the memo";
  // With an empty cache the test runs again, sees the alert and stores its refusal, so negative
  // answers are remembered too.
  vl::row_check_cache_t fresh;
  vl::row_candidate_t now{hero_unit, false};
  EXPECT_FALSE(vl::ai_usage_filter(context, now, row(31), fresh, 0));
  EXPECT_FALSE(now.usable);
  EXPECT_EQ(fresh.at(hero_unit.get()), vl::kRowNoOpinion);
  // A kind without a test, or no target: no.
  EXPECT_FALSE(vl::ai_usage_filter(context, now, row(2), fresh, 0));
  vl::row_candidate_t none{nullptr, false};
  EXPECT_FALSE(vl::ai_usage_filter(context, none, row(52), fresh, 0));
}

// Kind 22: a combine row (word 32 the mode, 36 the partner's row, 40 the
// product) draws on the dungeon record's combine source, a runtime word.
class CombineUsageTest : public UsageTestsTest {
 protected:
  void SetUp() override {
    UsageTestsTest::SetUp();
    // The product needs a row of its own, since a combine whose product id has no row gets no
    // opinion.
    unit_rows({item_row(kSword, 0x21000020, 7), being_row(kProduct)});
  }
  // The partner is always the imp row. Word 52, the curve's x0, is left as skill() makes it, and
  // the tests expect it to be 0, so the chance runs from y0 at 0 to y1 at x1.
  skillinf_t combine(bool merge, float y0, float y1, float x1 = 10.0f, std::int32_t product = kProduct) const {
    skillinf_t r = row(22, merge ? 1 : 0);
    varune::fld_detail::store_i32(r.bytes + 36, imp.row.id());
    varune::fld_detail::store_i32(r.bytes + 40, product);
    varune::fld_detail::store_f32(r.bytes + 56, x1);
    varune::fld_detail::store_f32(r.bytes + 60, y0);
    varune::fld_detail::store_f32(r.bytes + 64, y1);
    return r;
  }
  static varune::data::dungeon_t& dungeon() { return varune::data::dungeon_store(); }
  // What the test's draw answers from the source's state now, and the state
  // after it.
  static std::pair<bool, std::uint32_t> draw_from_now(double p) {
    // The engine works on a copy of the source, so predicting a result does not advance the
    // record. Call this before the usage test, or the prediction starts one draw too late.
    varune::xorshift32_t engine{dungeon().combine_source};
    const bool ok = engine.chance(p);
    return {ok, engine.x};
  }
  static constexpr std::int32_t kProduct = 0x500;
};

TEST_F(CombineUsageTest, NoOpinionWithoutAFoeTargetAProductOrAPartner) {
  // The user is of another row than the partner's.
  auto user = unit(pixie, vu::foe_class1, 2, 2, 30.0, vu::unit_class_t::enemy);
  auto target = enemy(3, 2);
  auto pal = valet(4, 4);
  // Both curve ends are 1 in the refusals below, so chance cannot cause them. An unchanged source
  // then shows that these checks come before any draw.
  const std::uint32_t before = dungeon().combine_source;
  EXPECT_EQ(vl::combine_usage_test(*user, pal.get(), combine(true, 1.0f, 1.0f), 0), vl::kRowNoOpinion) << "no foe";
  EXPECT_EQ(vl::combine_usage_test(*user, nullptr, combine(true, 1.0f, 1.0f), 0), vl::kRowNoOpinion);
  EXPECT_EQ(vl::combine_usage_test(*user, target.get(), combine(true, 1.0f, 1.0f, 10.0f, 0x999), 0),
            vl::kRowNoOpinion)
      << "no product row";
  EXPECT_EQ(dungeon().combine_source, before) << "nothing drawn";
  // Merge mode with no living foe NPC of the partner's row.
  system->units.clear();
  // The user goes back in alone. Being of the pixie row, it cannot serve as the partner, and
  // neither can the other pixie added next.
  system->units[user->id] = user;
  auto other = unit(pixie, vu::foe_class1, 5, 5, 30.0, vu::unit_class_t::enemy);
  EXPECT_EQ(vl::combine_usage_test(*user, other.get(), combine(true, 1.0f, 1.0f), 0), vl::kRowNoOpinion);
  // A partner is found, but the target is no NPC: granted without a draw.
  auto partner = enemy(6, 6);
  // The type says foe but the class says player, so it passes the foe check and fails as an NPC.
  // The curve is 0 at both ends: a draw would refuse, and the grant shows that none was made.
  auto odd = unit(pixie, vu::foe_class1, 7, 7, 30.0, vu::unit_class_t::player);
  EXPECT_EQ(vl::combine_usage_test(*user, odd.get(), combine(true, 0.0f, 0.0f), 0), vl::kRowGrants);
  EXPECT_EQ(dungeon().combine_source, before);
}

TEST_F(CombineUsageTest, MergeDrawsAtTheSummedMergeCounts) {
  auto user = enemy(2, 2);
  auto target = enemy(3, 2);  // also the first unit of the partner's row
  struct case_t {
    std::int32_t target_merges;
    double p;  // (merges + merges) / 10 on the curve 0..10 -> 0..1
  };
  // The partner is the first foe NPC of the row in key order: the user.
  for (const case_t c : {case_t{0, 0.0}, case_t{3, 0.3}, case_t{4, 0.4}, case_t{8, 0.8}, case_t{10, 1.0}}) {
    SCOPED_TRACE(c.target_merges);
    // Merge counts live in the units' controllers and carry over between cases, so both are set
    // again each time.
    vl::npc_controller(*user).merge_count = 0;
    vl::npc_controller(*target).merge_count = c.target_merges;
    const std::shared_ptr<vu::unit_t> partner = vl::combine_partner(*system, imp.row.id());
    ASSERT_TRUE(partner);
    if (partner != target) vl::npc_controller(*partner).merge_count = 0;
    // If the partner found is the target itself, its merges count on both sides: 3 merges give (3
    // + 3) / 10 = 0.6 instead of (0 + 3) / 10 = 0.3.
    const double p = partner == target ? 2.0 * c.p : c.p;
    // Set to a nonzero value first, so that the check for 0 below shows an actual write by the
    // usage test.
    dungeon().saved_valid = 1;
    const auto [expected, next] = draw_from_now(p);
    EXPECT_EQ(vl::combine_usage_test(*user, target.get(), combine(true, 0.0f, 1.0f), 0),
              expected ? vl::kRowGrants : vl::kRowNoOpinion);
    EXPECT_EQ(dungeon().combine_source, next);
    EXPECT_EQ(dungeon().saved_valid, 0u) << "the record's last word is cleared";
  }
}

TEST_F(CombineUsageTest, GatherRaisesTheCounterOnceATurnAndStopsBelowZero) {
  auto user = enemy(2, 2);
  auto target = enemy(3, 2);
  vl::ai_t& ai = vl::npc_controller(*user);
  const skillinf_t r = combine(false, 0.0f, 1.0f, 2.0f);  // p = counter / 2
  // A mode value decides alone.
  const std::uint32_t before = dungeon().combine_source;
  // Value 1 grants and value 2 gives no opinion. Both return before the counter and the source are
  // touched.
  EXPECT_EQ(vl::combine_usage_test(*user, target.get(), r, 1), vl::kRowGrants);
  EXPECT_EQ(vl::combine_usage_test(*user, target.get(), r, 2), vl::kRowNoOpinion);
  EXPECT_EQ(ai.gather_counter, 0);
  EXPECT_EQ(dungeon().combine_source, before);

  system->turn_second = 7;
  // A stamp different from turn_second is what lets the counter rise. It goes from 0 to 1 before
  // the chance is taken, so the draw is made at 1 / 2 = 0.5 and not at 0.
  ai.gather_stamp = 0;
  ai.gather_counter = 0;
  auto [expected, next] = draw_from_now(0.5);
  EXPECT_EQ(vl::combine_usage_test(*user, target.get(), r, 0), expected ? vl::kRowGrants : vl::kRowNoOpinion);
  EXPECT_EQ(ai.gather_counter, 1);
  EXPECT_EQ(ai.gather_stamp, 7);
  EXPECT_EQ(dungeon().combine_source, next);
  // The same turn again: the counter stays, one more draw at 0.5.
  std::tie(expected, next) = draw_from_now(0.5);
  EXPECT_EQ(vl::combine_usage_test(*user, target.get(), r, 0), expected ? vl::kRowGrants : vl::kRowNoOpinion);
  EXPECT_EQ(ai.gather_counter, 1);
  EXPECT_EQ(dungeon().combine_source, next);
  // The next turn: counter 2, p = 1, granted without a draw.
  system->turn_second = 8;
  // The stamp is 7 and the turn 8, so the counter rises to 2 and p = 2 / 2 = 1. The source must
  // stay as it is here because a certain result uses no random number.
  const std::uint32_t now = dungeon().combine_source;
  EXPECT_EQ(vl::combine_usage_test(*user, target.get(), r, 0), vl::kRowGrants);
  EXPECT_EQ(ai.gather_counter, 2);
  EXPECT_EQ(dungeon().combine_source, now);
  // A unit that merged or gathered (-1) gathers no more.
  ai.gather_counter = -1;
  system->turn_second = 9;
  EXPECT_EQ(vl::combine_usage_test(*user, target.get(), r, 0), vl::kRowNoOpinion);
  EXPECT_EQ(ai.gather_counter, -1);
  // The stamp keeps the value of the last counted turn, so the check for -1 comes before both the
  // stamp and the counter are written.
  EXPECT_EQ(ai.gather_stamp, 8);
}

TEST_F(CombineUsageTest, TheSourceIsDerivedForANewRecordAndNotSaved) {
  varune::data::dungeon_t a, b;
  varune::data::create_dungeon(a);
  // Zero must be avoided because a xorshift generator in state 0 stays at 0 for good.
  EXPECT_NE(a.combine_source, 0u);
  b = varune::data::dungeon_t{};
  EXPECT_NE(b.combine_source, 0u) << "a loaded record starts from a live state";
  // Two records that differ only in the source save the same bytes.
  b = a;
  // An XOR with a nonzero constant guarantees that the two sources differ, whatever value a was
  // given.
  b.combine_source = a.combine_source ^ 0x5A5A5A5Au;
  const auto saved = [](varune::data::dungeon_t& d) {
    varune::value_writer_t list = varune::value_writer_t::array();
    varune::data::encode_dungeon(d, list);
    return list.finish();
  };
  // Equal bytes mean that the source is left out of the encoding; if it were written, this
  // comparison would fail.
  EXPECT_EQ(saved(a), saved(b));
}

}  // namespace VARUNE_TEST_NS
