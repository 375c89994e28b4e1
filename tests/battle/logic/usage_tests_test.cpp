// The AI's usage tests of the floor-state, item-loss and trap kinds, the
// chance curve, and the filter that picks a test by the row.
#include <cmath>
#include <deque>

#include "battle/floor_state.h"
#include "battle/logic/usage_tests.h"
#include "battle/system.h"
#include "stratum/grid.h"
#include "tests/battle/logic/item_action_fixture.h"
#include "tests/support/lower_world.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

constexpr std::int32_t kSword = 0x700;  // kind 7
constexpr std::int32_t kHerb = 0x703;   // kind 6
constexpr std::int32_t kHero = 0x200;   // the player's row: the owner key

class UsageTestsTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    unit_rows({item_row(kSword, 0x21000020, 7), item_row(kHerb, 0x21000040, 6)});
    hero_unit = unit(hero, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    // Floor objects are found by cell number.
    width = varune::stratum::floor_width;
    height = varune::stratum::floor_height;
    varune::stratum::set_floor_size(12, 10);
  }
  void TearDown() override {
    varune::stratum::set_floor_size(width, height);
    ItemActionTest::TearDown();
  }
  std::shared_ptr<testsupport::unit_double_t> enemy(std::int32_t x, std::int32_t y, std::uint32_t type = vu::foe_class1) {
    return unit(imp, type, x, y, 30.0, vu::unit_class_t::enemy);
  }
  std::shared_ptr<testsupport::unit_double_t> valet(std::int32_t x, std::int32_t y) {
    return unit(pixie, vu::friend_valet, x, y, 30.0, vu::unit_class_t::valet);
  }
  // A trap of the row at (x, y); `flag` sets byte 71 bit 0x04.
  void trap(std::int32_t row_id, std::int32_t x, std::int32_t y, bool hidden, bool flag = false) {
    auto t = lowers.add_trap(row_id, x, y, 0, hidden);
    if (flag) {
      rows.push_back(*t->current_row);
      rows.back().bytes[71] |= 0x04;
      t->current_row = &rows.back();
    }
    system->lowers.add(t);
  }
  static skillinf_t row(std::int32_t kind, std::int32_t w32 = 0, std::uint8_t b85 = 0x10, std::uint8_t b86 = 0) {
    skillinf_t r = skill(0x10000300, kind, {{85, b85}, {86, b86}});
    varune::fld_detail::store_i32(r.bytes + 32, w32);
    return r;
  }
  static void alert_on(vb::system_t& s, bool on) {
    s.floor_state.alert = on ? std::make_unique<vb::alert_state_t>() : nullptr;
  }

  std::uint32_t width = 0, height = 0;
  unit_row_t hero{kHero, 11};
  unit_row_t imp{0x201, 77};
  unit_row_t pixie{0x202, 78};
  unit_row_t statue{0x203, 79, 0, 0x22};  // a static row
  std::shared_ptr<testsupport::unit_double_t> hero_unit;
  testsupport::lower_world_t lowers;
  std::deque<varune::info::unitinf_t> rows;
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
    auto user = unit(imp, c.user_type, c.ux, c.uy, 30.0, vu::unit_class_t::enemy);
    auto target = c.target_is_enemy ? enemy(c.tx, c.ty) : hero_unit;
    hero_unit->place(c.target_is_enemy ? 8 : c.tx, c.target_is_enemy ? 8 : c.ty);
    EXPECT_EQ(vl::alert_usage_test(*user, target.get(), any, 0), c.want);
    EXPECT_EQ(vl::anacoustic_usage_test(*user, target.get(), any, 0), c.want);
    EXPECT_EQ(vl::loss_usage_test(*user, target.get(), any, 0), c.want);
    system->units.erase(user->id);
    if (c.target_is_enemy) system->units.erase(target->id);
  }
  // An inactive (static) target is never worth it.
  auto user = enemy(2, 2);
  auto stone = unit(statue, 0, 1, 2, 30.0, vu::unit_class_t::enemy);
  EXPECT_EQ(vl::alert_usage_test(*user, stone.get(), any, 0), vl::kRowNoOpinion);
  EXPECT_EQ(vl::loss_usage_test(*user, stone.get(), any, 0), vl::kRowNoOpinion);
}

TEST_F(UsageTestsTest, ARunningStateHasNoOpinionAndOnlyTheStateOfTheFamilyCounts) {
  auto user = enemy(2, 2);
  hero_unit->place(1, 1);
  alert_on(*system, true);
  EXPECT_EQ(vl::alert_usage_test(*user, hero_unit.get(), any, 0), vl::kRowNoOpinion);
  EXPECT_EQ(vl::anacoustic_usage_test(*user, hero_unit.get(), any, 0), vl::kRowGrants);
  system->floor_state.loss = std::make_unique<std::int32_t>(3);
  EXPECT_EQ(vl::loss_usage_test(*user, hero_unit.get(), any, 0), vl::kRowNoOpinion);
}

TEST_F(UsageTestsTest, EndingAStateIsForTheParty) {
  auto by_valet = valet(4, 4);
  auto by_enemy = enemy(2, 2);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    alert_on(*system, on);
    system->floor_state.anacoustic = on ? std::make_unique<vb::alert_state_t>() : nullptr;
    const std::int32_t want = on ? vl::kRowGrants : vl::kRowNoOpinion;
    EXPECT_EQ(vl::dealert_usage_test(*by_valet, hero_unit.get(), any, 0), want);
    EXPECT_EQ(vl::deanacoustic_usage_test(*by_valet, hero_unit.get(), any, 0), want);
    EXPECT_EQ(vl::dealert_usage_test(*by_enemy, hero_unit.get(), any, 0), vl::kRowNoOpinion);
    EXPECT_EQ(vl::deanacoustic_usage_test(*by_enemy, nullptr, any, 0), vl::kRowNoOpinion);
    // Starting one is never a valet's wish.
    EXPECT_EQ(vl::alert_usage_test(*by_valet, hero_unit.get(), any, 0), vl::kRowNoOpinion);
  }
}

TEST_F(UsageTestsTest, TheAlertAsksThatUserAndTargetAgreeOnKindFiveTraps) {
  auto user = enemy(2, 2);
  hero_unit->place(1, 2);
  trap(0x304, 2, 2, false);  // under the user
  EXPECT_EQ(vl::alert_usage_test(*user, hero_unit.get(), any, 0), vl::kRowNoOpinion) << "the target on a plain cell";
  trap(0x304, 1, 2, false);
  EXPECT_EQ(vl::alert_usage_test(*user, hero_unit.get(), any, 0), vl::kRowGrants) << "both on kind-5 traps";
  trap(0x300, 5, 5, false);  // a kind-12 trap without the kind-5 word
  hero_unit->place(5, 5);
  user->place(4, 4);
  EXPECT_EQ(vl::alert_usage_test(*user, hero_unit.get(), any, 0), vl::kRowGrants) << "neither on a kind-5 trap";
}

TEST_F(UsageTestsTest, DroppingAndForgettingItemsAskForTheLivingPlayer) {
  vd::item_t worn = gear(kSword, kHero, false);
  vd::item_t herb = stack(kHerb, 1, 0x10);     // identified
  vd::item_t unknown = stack(kHerb, 1, 0x08);  // unidentified
  auto imp_unit = enemy(3, 3);
  struct case_t {
    const char* name;
    std::vector<vd::item_t> items;
    std::int32_t drop, forget;
  };
  const case_t cases[] = {
      {"every item worn", {worn, worn}, vl::kRowNoOpinion, vl::kRowNoOpinion},
      {"an unworn identified item", {worn, herb}, vl::kRowGrants, vl::kRowGrants},
      {"an unworn unidentified item", {unknown}, vl::kRowGrants, vl::kRowNoOpinion},
      {"an empty slot only", {vd::item_t{}}, vl::kRowNoOpinion, vl::kRowNoOpinion},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    inventory(c.items);
    EXPECT_EQ(vl::drop_items_usage_test(*imp_unit, hero_unit.get(), any, 0), c.drop);
    EXPECT_EQ(vl::forget_item_usage_test(*imp_unit, hero_unit.get(), any, 0), c.forget);
  }
  // Only the player counts; a dead one is not worth a drop.
  EXPECT_EQ(vl::drop_items_usage_test(*imp_unit, imp_unit.get(), any, 0), vl::kRowNoOpinion);
  EXPECT_EQ(vl::forget_item_usage_test(*imp_unit, imp_unit.get(), any, 0), vl::kRowNoOpinion);
  inventory({herb});
  hero_unit->life_value = 0.5;
  EXPECT_EQ(vl::drop_items_usage_test(*imp_unit, hero_unit.get(), any, 0), vl::kRowNoOpinion);
  EXPECT_EQ(vl::forget_item_usage_test(*imp_unit, hero_unit.get(), any, 0), vl::kRowGrants);
}

TEST_F(UsageTestsTest, AddTrapWeighsTheFlaggedTrapsOfTheFloor) {
  struct case_t {
    const char* name;
    std::vector<std::pair<bool, bool>> traps;  // (flagged, hidden) in list order
    std::int32_t if_zero, if_set;
  };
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
    for (const auto& [flagged, hidden] : c.traps) trap(0x300, x++, 5, hidden, flagged);
    EXPECT_EQ(vl::add_trap_usage_test(*user, hero_unit.get(), row(59, 0), 0), c.if_zero);
    // Only the low 16 bits of the word count.
    EXPECT_EQ(vl::add_trap_usage_test(*user, hero_unit.get(), row(59, 0x00010000), 0), c.if_zero);
    EXPECT_EQ(vl::add_trap_usage_test(*user, hero_unit.get(), row(59, 0x0102), 0), c.if_set);
  }
}

TEST_F(UsageTestsTest, TheChanceCurveIsNotClamped) {
  skillinf_t r = row(22);
  auto curve = [&r](float x0, float x1, float y0, float y1) {
    varune::fld_detail::store_f32(r.bytes + 52, x0);
    varune::fld_detail::store_f32(r.bytes + 56, x1);
    varune::fld_detail::store_f32(r.bytes + 60, y0);
    varune::fld_detail::store_f32(r.bytes + 64, y1);
  };
  curve(0.0f, 10.0f, 0.1f, 0.6f);
  EXPECT_NEAR(vl::usage_chance_curve(r, 5.0), 0.35, 1e-7);
  EXPECT_NEAR(vl::usage_chance_curve(r, 20.0), 1.1, 1e-7);
  EXPECT_NEAR(vl::usage_chance_curve(r, -10.0), -0.4, 1e-7);
  curve(3.0f, 3.0f, 0.0f, 0.5f);
  EXPECT_DOUBLE_EQ(vl::usage_chance_curve(r, 0.0), 0.5) << "equal x: t = 1";
  curve(0.0f, 10.0f, 0.25f, 0.25f);
  EXPECT_DOUBLE_EQ(vl::usage_chance_curve(r, 7.0), 0.25) << "equal y: y0";
}

TEST_F(UsageTestsTest, TheFilterPicksTheTestByKindAndFlags) {
  auto user = enemy(2, 2);
  hero_unit->place(1, 1);
  for (const std::int32_t kind : {29, 31, 32, 52, 56, 59, 81, 82})
    EXPECT_TRUE(vl::usage_test_of(row(kind))) << kind;
  for (const std::int32_t kind : {2, 22, 30, 65, 68, 70})
    EXPECT_FALSE(vl::usage_test_of(row(kind))) << kind;
  EXPECT_FALSE(vl::usage_test_of(row(31, 0, 0x00))) << "byte 85 bit 0x10 clear";
  EXPECT_FALSE(vl::usage_test_of(row(31, 0, 0x10, 0x20))) << "byte 86 bit 0x20 set";
  EXPECT_TRUE(vl::usage_test_of(row(31, 0, 0xFF, 0xDF)));

  // The alert grants on the touching player: the candidate is marked, the
  // code kept for the target.
  const vl::row_check_context_t context{user.get(), 1};
  vl::row_check_cache_t cache;
  vl::row_candidate_t candidate{hero_unit, false};
  EXPECT_TRUE(vl::ai_usage_filter(context, candidate, row(31), cache, 0));
  EXPECT_TRUE(candidate.usable);
  EXPECT_EQ(cache.at(hero_unit.get()), vl::kRowGrants);
  alert_on(*system, true);
  vl::row_candidate_t again{hero_unit, false};
  EXPECT_TRUE(vl::ai_usage_filter(context, again, row(31), cache, 0)) << "answered from the memo";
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

}  // namespace VARUNE_TEST_NS
