// Defeat rewards: the experience an enemy is worth and its shares, money
// up to its cap, the boss-group rule, the static drop pick, and the
// handling's script cell for a boss.
#include <cmath>
#include <sstream>
#include <limits>

#include "battle/logic/defeat_report_makers.h"
#include "battle/logic/defeat_rewards.h"
#include "battle/logic/actions/steal.h"
#include "battle/logic/leader_defeat.h"
#include "battle/logic/thrown.h"
#include "battle/unit/lower.h"
#include "stratum/floor.h"
#include "tests/support/ascii_floor.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/move_order.h"
#include "battle/act/orders.h"
#include "tests/support/order_dump.h"
#include "tests/support/rng_oracle.h"
#include "battle/unit/player.h"
#include "data/config_rules.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "tests/battle/logic/item_action_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

constexpr std::int32_t kFoe = 0x2000100;
constexpr std::int32_t kGrouped = 0x2000110;  // row flag 0x20 at byte 71: kept in a boss group
constexpr std::int32_t kGroupMate = 0x2000111;

// An enemy row with its experience value (float at 36) and halving count
// (signed byte at 35).
std::string foe_row(std::int32_t id, float exp, std::int8_t halving, std::uint8_t b71 = 0) {
  return "i32:" + std::to_string(id) + " at:12 i32:0 i32:1 at:35 i8:" + std::to_string(halving) +
         " f32:" + std::to_string(exp) + " at:70 u8:32 u8:" + std::to_string(b71);
}
std::string nan_row(std::int32_t id) {
  return "i32:" + std::to_string(id) + " at:12 i32:0 i32:1 at:36 u32:0x7FC00000 at:70 u8:32";
}

class DefeatRewardsTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    std::memset(floor_row.bytes, 0, sizeof floor_row.bytes);
    varune::fld_detail::store_f32(floor_row.bytes + 20, 1.0f);   // experience rate
    varune::fld_detail::store_f32(floor_row.bytes + 188, 1.0f);  // DP rate
    system->difficulty = &floor_row;
    levels({"f64:0 i32:0", "f64:1 i32:100", "f64:2 i32:300", "f64:4 i32:600"});
  }
  void levels(const std::vector<std::string>& rows) {
    varune::info::level_table().unload();
    write_data("btLevel.dat", testsupport::fld_table(12, rows));
  }
  std::shared_ptr<vu::enemy_unit_t> foe(std::int32_t row, std::int32_t level, std::uint32_t type = vu::foe_class1,
                                        std::int32_t x = 4) {
    auto e = real_enemy(row, x, 4, type);
    e->state_for_change().origin_level = level;
    return e;
  }

  varune::info::difficultyinf_t floor_row{};
};

TEST_F(DefeatRewardsTest, ExperienceValueTable) {
  unit_rows({foe_row(kFoe, 10.0f, 0), foe_row(kFoe + 1, 10.0f, 1), foe_row(kFoe + 2, -3.0f, 0),
             foe_row(kFoe + 3, 10.0f, 0), nan_row(kFoe + 4)});
  struct case_t {
    std::int32_t row;
    std::int32_t level;
    double expected;
  };
  // diff 0 or 1: |b| + 1; diff 3: ceil(3 * 10 * 0.04 + 10 + T[3] = 4) = 16;
  // one halving: 8; b < 0: the sign turns the value negative, so 1; a diff past the table takes its last
  // T; NaN: 0.
  for (const case_t& c : std::vector<case_t>{{kFoe, 0, 11.0},
                                            {kFoe, 1, 11.0},
                                            {kFoe, 3, 16.0},
                                            {kFoe + 1, 3, 8.0},
                                            {kFoe + 2, 0, 1.0},
                                            {kFoe + 2, 3, 1.0},
                                            {kFoe + 3, 9, 18.0},
                                            {kFoe + 4, 3, 0.0}}) {
    auto e = foe(c.row, c.level);
    EXPECT_EQ(vl::exp_value(*system, *e), c.expected) << std::hex << c.row << std::dec << " level " << c.level;
  }
  // The floor's flag 0x40 makes every enemy worth nothing.
  floor_row.bytes[192] = 0x40;
  EXPECT_EQ(vl::exp_value(*system, *foe(kFoe, 3)), 0.0);
}

// The experience value and the step time have bytes of their own: an enemy
// worth 3 experience still walks at the standard pace (no step time), and a
// step time leaves the experience as it is.
TEST_F(DefeatRewardsTest, ExperienceAndStepTimeAreReadApart) {
  const std::string paced = "i32:" + std::to_string(kFoe + 2) + " at:12 i32:0 i32:1 at:35 i8:0 f32:3 at:" +
                            std::to_string(varune::info::fields::creature::move_frames.at) + " i32:4 at:70 u8:32";
  unit_rows({foe_row(kFoe, 3.0f, 0), foe_row(kFoe + 1, 0.0f, 0), paced});
  auto worth = foe(kFoe, 1);
  auto nothing = foe(kFoe + 1, 1);
  auto walker = foe(kFoe + 2, 1);
  EXPECT_EQ(vl::exp_value(*system, *worth), 4.0);
  EXPECT_EQ(vl::exp_value(*system, *nothing), 1.0);
  EXPECT_TRUE(std::isnan(vl::move_duration_of(*worth)));
  EXPECT_EQ(vl::exp_value(*system, *walker), 4.0);
  EXPECT_DOUBLE_EQ(vl::move_duration_of(*walker), 4.0 / 30.0);
}

TEST_F(DefeatRewardsTest, EmptyLevelTableGivesNoBonus) {
  unit_rows({foe_row(kFoe, 10.0f, 0)});
  levels({});
  // ceil(3 * 10 * 0.04 + 10 + 0) = 12, without reading before the table.
  EXPECT_EQ(vl::exp_value(*system, *foe(kFoe, 3)), 12.0);
}

TEST_F(DefeatRewardsTest, SharesByKillerAndGrade) {
  unit_rows({foe_row(kFoe, 10.0f, 0)});
  auto plain = foe(kFoe, 1);
  auto boss = foe(kFoe, 1, vu::foe_boss, 5);
  auto grand = foe(kFoe, 1, vu::foe_class4, 6);
  const auto s = vl::exp_shares(9.0, nullptr, *plain);
  EXPECT_EQ(s.player, 4);
  EXPECT_EQ(s.follower, 4);
  EXPECT_EQ(s.reserve, 4);
  for (const auto* d : {boss.get(), grand.get()}) {
    const auto full = vl::exp_shares(9.0, nullptr, *d);
    EXPECT_EQ(full.player, 9);
    EXPECT_EQ(full.follower, 9);
    EXPECT_EQ(full.reserve, 9);
  }
  // A tiny amount still gives at least 1; nothing for nothing.
  EXPECT_EQ(vl::exp_shares(0.5, nullptr, *plain).player, 1);
  EXPECT_EQ(vl::exp_shares(0.0, nullptr, *plain).player, 0);
}

TEST_F(DefeatRewardsTest, MoneyStopsAtTheCapWithoutOverflow) {
  unit_rows({foe_row(kFoe, 10.0f, 0)});
  std::vector<std::pair<std::int32_t, std::int32_t>> reported;
  vl::defeat_reports_t reports;
  reports.money = [&](vu::unit_t&, std::int32_t amount) { reported.emplace_back(0, amount); };

  auto rich = foe(kFoe, 1);
  rich->state_for_change().stock = std::numeric_limits<std::int32_t>::max();
  rich->state_for_change().stock_set = true;
  varune::data::set_ivalue(3, 99999000);
  vl::gain_money(*rich, reports);
  EXPECT_EQ(varune::data::get_ivalue(3), 99999999);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].second, 999);
  EXPECT_EQ(rich->state().stock, 0);
  EXPECT_TRUE(rich->state().stock_set);

  // At the cap: the stock is taken, no money and no report.
  auto more = foe(kFoe, 1, vu::foe_class1, 5);
  more->state_for_change().stock = 50;
  more->state_for_change().stock_set = true;
  vl::gain_money(*more, reports);
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(more->state().stock, 0);
}

TEST_F(DefeatRewardsTest, LastOfBossGroup) {
  unit_rows({foe_row(kFoe, 10.0f, 0), foe_row(kGrouped, 10.0f, 0, 0x20), foe_row(kGroupMate, 10.0f, 0, 0x20)});
  std::map<std::int32_t, std::int32_t> groups;
  // Not a boss; a boss whose row keeps no group.
  EXPECT_FALSE(vl::last_of_boss_group(*system, groups, *foe(kFoe, 1)));
  EXPECT_TRUE(vl::last_of_boss_group(*system, groups, *foe(kFoe, 1, vu::foe_boss, 5)));
  EXPECT_TRUE(groups.empty());
  // A living mate of the group keeps it open; once alone, the group is
  // recorded and counts only once.
  auto boss = foe(kGrouped, 1, vu::foe_boss, 6);
  auto mate = foe(kGroupMate, 1, vu::foe_class1, 7);
  EXPECT_FALSE(vl::last_of_boss_group(*system, groups, *boss));
  system->units.erase(mate->id);
  EXPECT_TRUE(vl::last_of_boss_group(*system, groups, *boss));
  EXPECT_EQ(groups.count(kGrouped / 10 * 10), 1u);
  EXPECT_FALSE(vl::last_of_boss_group(*system, groups, *boss));
}

TEST_F(DefeatRewardsTest, StaticDropNeedsTakingPart) {
  unit_rows({"i32:0x6000001 at:12 i32:6 at:69 u8:0", "i32:0x6000002 at:12 i32:6 at:69 u8:8"});
  varune::xorshift32_t engine{0x12345678u};
  // No candidate has flag 0x08: nothing drops and nothing is drawn.
  EXPECT_EQ(vl::pick_static_drop({{1.0, 0x6000001}}, engine), 0);
  EXPECT_EQ(engine.x, 0x12345678u);
  EXPECT_EQ(vl::pick_static_drop({}, engine), 0);
  EXPECT_EQ(vl::pick_static_drop({{1.0, 0x6000001}, {2.0, 0x6000002}}, engine), 0x6000002);
}

TEST_F(DefeatRewardsTest, BossCellForScriptsAndRemovalSkipsRewards) {
  unit_rows({foe_row(kFoe, 10.0f, 0)});
  auto boss = foe(kFoe, 1, vu::foe_boss, 7);
  boss->dir = 3;
  std::int32_t exp_reports = 0;
  vl::defeat_reports_t reports;
  reports.exp = [&](vu::unit_t&, vu::unit_t&, std::int32_t) { ++exp_reports; };
  varune::data::set_ivalue(3, 0);
  // Reason 6: the cell is still noted, but no records or experience.
  vl::on_unit_defeated(*system, nullptr, *boss, nullptr, 6, reports);
  EXPECT_EQ(varune::data::get_ivalue(19), 7 - 2);
  EXPECT_EQ(varune::data::get_ivalue(20), 4 - 2);
  EXPECT_EQ(varune::data::get_ivalue(21), 3);
  EXPECT_EQ(exp_reports, 0);
  EXPECT_FALSE(system->enemy_defeated);
  EXPECT_TRUE(varune::data::keyed_section_t::entries_b(varune::data::game_record().kill).empty());

  // An ordinary defeat is recorded by race.
  auto plain = foe(kFoe, 1, vu::foe_class1, 9);
  vl::on_unit_defeated(*system, nullptr, *plain, nullptr, 3, reports);
  EXPECT_TRUE(system->enemy_defeated);
  EXPECT_EQ(varune::data::keyed_section_t::entries_b(varune::data::game_record().kill).count(kFoe), 1u);
}

TEST_F(DefeatRewardsTest, ForceGainByGradeSwitchAndCap) {
  constexpr std::int32_t kRace = 0x2000200, kNoForce = 0x2000210;
  unit_rows({foe_row(kFoe, 10.0f, 0), "i32:" + std::to_string(kRace) + " at:12 i32:1",
             "i32:" + std::to_string(kNoForce) + " at:12 i32:1 at:73 u8:4"});
  config.cells[190] = varune::variant_t::make_int(1);  // one force rank, needing 10
  config.cells[191] = varune::variant_t::make_int(10);
  auto grand = foe(kFoe, 1, vu::foe_class4);
  auto plain = foe(kFoe, 1, vu::foe_class1, 5);
  EXPECT_EQ(vl::force_gain_test(*system, 0x2000999, *grand, false), 0);  // no row
  EXPECT_EQ(vl::force_gain_test(*system, kNoForce, *grand, false), 0);   // row flag 0x04
  EXPECT_EQ(vl::force_gain_test(*system, kRace, *grand, false), 2);      // boss grade: always
  // An ordinary defeat without an extra floor row has no chance.
  EXPECT_EQ(vl::force_gain_test(*system, kRace, *plain, false), 0);
  system->boss_grab_enabled_c = false;
  EXPECT_EQ(vl::force_gain_test(*system, kRace, *grand, false), 0);
  system->boss_grab_enabled_c = true;

  // A boss pays every companion record without flag 0x04: 1 each without
  // a reward row, reported and added to the race's force.
  varune::data::dvalet_section_for_change()[kRace] = varune::data::valet_record_t{kRace};
  std::vector<std::pair<std::int32_t, std::int32_t>> reported;
  vl::defeat_reports_t reports;
  reports.force = [&](std::int32_t race, vu::unit_t&, std::int32_t amount) { reported.emplace_back(race, amount); };
  auto boss = foe(kFoe, 1, vu::foe_boss, 6);
  vl::gain_force(*system, *boss, false, reports);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], std::make_pair(kRace, 1));
  EXPECT_EQ(varune::data::valet_youriki(kRace), 1);
  // At the cap nothing more is gained.
  varune::data::set_valet_youriki(kRace, 1, 10);
  vl::gain_force(*system, *boss, false, reports);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(DefeatRewardsTest, StaticUnitOnlyDropsTheCellList) {
  unit_rows({"i32:" + std::to_string(kFoe) + " at:12 i32:0 i32:1 at:70 u8:34"});
  auto pillar = foe(kFoe, 1, vu::foe_boss);
  system->blocking_unit_cells = std::make_unique<std::vector<std::int32_t>>(std::vector<std::int32_t>{3, 4});
  varune::data::set_ivalue(19, 77);
  vl::on_unit_defeated(*system, nullptr, *pillar, nullptr, 3, {});
  EXPECT_EQ(system->blocking_unit_cells, nullptr);
  EXPECT_EQ(varune::data::get_ivalue(19), 77);  // no boss cell: nothing else ran
  EXPECT_FALSE(system->enemy_defeated);
}

TEST_F(DefeatRewardsTest, StandaloneAppendsDeadToHide) {
  unit_rows({foe_row(kFoe, 10.0f, 0)});
  struct case_t {
    bool hide;
    std::int32_t reason;
    bool subject;
  };
  for (const case_t& c : std::vector<case_t>{{false, 3, false}, {true, 3, true}, {false, 6, true}}) {
    auto d = foe(kFoe, 1, vu::foe_class4, 8);
    varune::battle::act::order_list_t orders;
    vl::unit_defeated_standalone(nullptr, *d, c.reason, c.hide, 7, orders);
    ASSERT_EQ(orders.size(), 1u);
    const auto* order = dynamic_cast<const varune::battle::act::dead_to_hide_t*>(orders[0].get());
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->unit, c.subject ? d->id : 0) << c.hide << " " << c.reason;
    EXPECT_EQ(order->wait_idle, c.subject);
    EXPECT_EQ(order->lane, static_cast<std::int32_t>(d->id));
    EXPECT_EQ(order->info_key, kFoe);
    EXPECT_FALSE(order->no_script);
    EXPECT_TRUE(order->script_flag);
    EXPECT_EQ(order->kind, 7);
    system->units.erase(d->id);
  }
}

TEST_F(DefeatRewardsTest, StepDrainOnlyWithADrainingCompanion) {
  passive_rows({testsupport::passive_row(0x2C000134, 134)});
  vu::player_set_dp(5.0f);
  EXPECT_FALSE(vl::dp_step_cost(*system).drained);
  EXPECT_EQ(vu::player_dp(), 5.0f);

  unit_row_t pixie(0x202, 12);
  auto valet = unit(pixie, vu::friend_valet, 2, 2, 40.0, vu::unit_class_t::valet);
  system->enter_turn_order(valet);
  EXPECT_FALSE(vl::dp_step_cost(*system).drained);  // neither swapping nor passive 134
  give(*valet, passive_of_kind(134));
  // The gauge's limit is the DP table's (empty here: 0).
  const float limit = vu::player_max_dp();
  const vl::dp_step_t step = vl::dp_step_cost(*system);
  EXPECT_TRUE(step.drained);
  EXPECT_EQ(step.dp, std::min(4.0f, limit));
  EXPECT_EQ(step.followers.empty(), step.dp >= 1.0f);
  // Below 1 the companions are handed back; the DP never goes below 0.
  vu::player_set_dp(0.5f);
  const vl::dp_step_t empty = vl::dp_step_cost(*system);
  EXPECT_EQ(empty.dp, 0.0f);
  ASSERT_EQ(empty.followers.size(), 1u);
  EXPECT_EQ(empty.followers[0], valet);
}

TEST_F(DefeatRewardsTest, SharingSkipsTheDeadPlayerAndGrowsTheReserve) {
  unit_rows({foe_row(kFoe, 10.0f, 0)});
  config.cells[7] = varune::variant_t::make_int(2);  // companions cap at level 2 (300 experience)
  varune::data::reset_valet_caches();
  unit_row_t hero(0x200, 11);
  auto player = unit(hero, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
  std::vector<std::pair<vu::unit_t*, std::int32_t>> reported;
  vl::defeat_reports_t reports;
  reports.exp = [&](vu::unit_t& u, vu::unit_t&, std::int32_t a) { reported.emplace_back(&u, a); };
  auto& valets = varune::data::dvalet_section_for_change();
  struct reserve_t {
    std::int32_t id;
    std::uint8_t kind;
    std::int32_t experience;
    std::int32_t expected;
  };
  // X = 9: shares of 4. Below the limit the share is added; past it the
  // growth stops at limit + share, yet never below 1; a record marked away
  // gets nothing.
  const std::vector<reserve_t> reserve = {
      {0x2000301, 0, 10, 14}, {0x2000302, 0, 302, 304}, {0x2000303, 0, 400, 401}, {0x2000304, 1, 10, 10}};
  for (const reserve_t& r : reserve) {
    varune::data::valet_record_t record{r.id};
    record.kind = r.kind;
    record.level = 1;
    record.experience = r.experience;
    valets[r.id] = record;
  }
  auto d = foe(kFoe, 1);
  vl::share_exp(*system, nullptr, *d, reports, 9.0);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, player.get());
  EXPECT_EQ(reported[0].second, 4);
  for (const reserve_t& r : reserve)
    EXPECT_EQ(varune::data::dvalet_find_const(r.id)->experience, r.expected) << std::hex << r.id;

  // A dead player takes no share.
  player->life_value = 0.0;
  reported.clear();
  vl::share_exp(*system, nullptr, *d, reports, 9.0);
  EXPECT_TRUE(reported.empty());
  varune::data::reset_valet_caches();
}

TEST_F(DefeatRewardsTest, LeftConditionsReportedOncePerUnit) {
  constexpr std::int32_t kSleep = 0x24000002, kSlow = 0x24000003;
  const std::string fixed = " at:24 i16:3 i16:3 i16:3 i16:3 i16:3 i16:3";
  condition_rows({"i32:" + std::to_string(kSleep) + fixed, "i32:" + std::to_string(kSlow) + fixed});
  constexpr std::int32_t kKin = kFoe + 0x11;
  passive_rows({testsupport::passive_row(0x2C000125, 125, kKin, kSlow),
                testsupport::passive_row(0x2C000126, 125, kKin, kSleep),
                testsupport::passive_row(0x2C000127, 125, 0x999, kSleep),
                testsupport::passive_row(kSleep, 200), testsupport::passive_row(kSlow, 200)});
  unit_rows({foe_row(kFoe, 10.0f, 0), foe_row(kKin, 10.0f, 0)});
  unit_row_t caster(0x210, 12);
  auto d = unit(caster, vu::foe_class1, 1, 1, 0.0, vu::unit_class_t::enemy);
  for (const auto& row : varune::info::passive_table().rows())
    if (row.kind() == 125) give(*d, row);
  auto first = foe(kKin, 1, vu::foe_class1, 3);
  auto second = foe(kKin, 1, vu::foe_class1, 5);
  auto other = foe(kFoe, 1, vu::foe_class1, 7);
  struct report_t {
    vu::unit_t* unit;
    std::vector<std::int32_t> rows;
    std::size_t before;
    std::size_t now;
  };
  std::vector<report_t> reports_seen;
  vl::defeat_reports_t reports;
  reports.conditions = [&](vu::unit_t&, vu::unit_t& u, const std::vector<const varune::info::conditioninf_t*>& rows,
                           const std::vector<varune::condition_id>& before,
                           const std::vector<varune::condition_id>& now) {
    std::vector<std::int32_t> ids;
    for (const auto* r : rows) ids.push_back(r->id());
    std::sort(ids.begin(), ids.end());
    reports_seen.push_back({&u, ids, before.size(), now.size()});
  };
  vl::defeat_conditions(*system, *d, reports);
  ASSERT_EQ(reports_seen.size(), 2u);
  EXPECT_EQ(reports_seen[0].unit, first.get());
  EXPECT_EQ(reports_seen[1].unit, second.get());
  for (const report_t& r : reports_seen) {
    EXPECT_EQ(r.rows, (std::vector<std::int32_t>{kSleep, kSlow}));
    EXPECT_EQ(r.before, 0u);
    EXPECT_EQ(r.now, 2u);
  }
  EXPECT_TRUE(other->condition_ids().empty());
}

TEST_F(DefeatRewardsTest, HeldBackUnitKeepsItsDpAwardAndItemsButDrawsNoRareDrop) {
  unit_rows({foe_row(kFoe, 10.0f, 0)});
  varune::fld_detail::store_f32(floor_row.bytes + 124, 0.5f);  // the rare drop rate
  set_real(139, 1.0);
  config.cells[140] = varune::variant_t::make_int(0x6000099);  // no row: nothing lands
  for (const bool held_back : {false, true}) {
    auto d = foe(kFoe, 1, vu::foe_class4, held_back ? 6 : 5);
    d->ai_controller->step_flags[7] = held_back;
    varune::data::item_t carried;
    carried.id = 0x6000098;
    d->state_for_change().carried_items.push_back(carried);
    std::vector<std::int32_t> awards;
    vl::defeat_reports_t reports;
    reports.dp = [&](std::int32_t a) { awards.push_back(a); };
    system->ritem.x = 0x0123456789ABCDEFull;
    vl::on_unit_defeated(*system, nullptr, *d, nullptr, 3, reports);
    // Grade 1 (foe bit 0x04): configuration 49 (default 1) at DP rate 1.
    EXPECT_EQ(awards, std::vector<std::int32_t>{1}) << held_back;
    EXPECT_TRUE(d->state().carried_items.empty()) << held_back;
    EXPECT_EQ(system->ritem.x != 0x0123456789ABCDEFull, !held_back);
  }
}

// What an enemy carried lands as it was carried: a refined weapon it stole
// keeps its level, appended abilities and marks, a stack its count; by
// every way a carrier falls (its own defeat, an action's, the last leader's
// in a step or in an action).
class CarriedDropTest : public DefeatRewardsTest {
 protected:
  static constexpr std::int32_t kSword = 0x6000010;   // a weapon
  static constexpr std::int32_t kArrows = 0x6000011;  // arrows, stacking
  void SetUp() override {
    DefeatRewardsTest::SetUp();
    unit_rows({foe_row(kFoe, 10.0f, 0), being_row(0x200), item_row(kSword, 0x21000099, 7),
               item_row(kArrows, 0x21000060, 10, 99, 5)});
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor({"#########", "#1111111#", "#1111111#",
                                                                 "#1111111#", "#########"})));
  }
  // The party's worn, refined sword (level 3, two appended abilities).
  static vd::item_t refined_sword() {
    vd::item_t s = gear(kSword, 0x200, false);
    s.set_level(3);
    s.appends[0] = 2;
    s.appends[1] = 5;
    return s;
  }
  // An enemy that robbed the party of its sword and carries a stack of 7.
  std::shared_ptr<vu::enemy_unit_t> carrier(std::int32_t x) {
    auto thief = foe(kFoe, 1, vu::foe_class1, x);
    inventory({refined_sword()});
    auto hero = unit(hero_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    vl::combatant_t by(thief), at(hero);
    vb::act::action_t local;
    const skillinf_t row = skill(0x100000A0, 37);
    vl::steal_t steal(&local, &by, &pool, nullptr, &row, nullptr);
    vb::act::unit_t part(*hero);
    part.outcome = 2;
    EXPECT_TRUE(steal.apply(part, at));
    thief->push_item_front(stack(kArrows, 7));
    return thief;
  }
  // The floor items, sorted by id.
  std::vector<vd::item_t> landed() const {
    std::vector<vd::item_t> out;
    for (const auto& entry : system->lowers.entries)
      if (const auto* item = dynamic_cast<const vu::litem_t*>(entry.object.get())) out.push_back(item->item);
    std::sort(out.begin(), out.end(), [](const vd::item_t& a, const vd::item_t& b) { return a.id < b.id; });
    return out;
  }
  unit_row_t hero_row{0x200, 11};
};

TEST_F(CarriedDropTest, CarriedItemsLandAsTheyWereCarried) {
  struct way_t {
    const char* what;
    std::function<void(vu::enemy_unit_t&)> fall;
  };
  const auto leader = [this](std::int32_t x) {
    auto boss = foe(kFoe, 1, vu::foe_boss, x);
    boss->set_life(0.0, false);
    return boss;
  };
  const way_t ways[] = {
      {"its own defeat", [this](vu::enemy_unit_t& e) { vl::on_unit_defeated(*system, nullptr, e, nullptr, 3, {}); }},
      {"an action's defeat", [this](vu::enemy_unit_t& e) { vl::defeat_rewards(*system, nullptr, e, 0, {}); }},
      {"the last leader falls in a step",
       [&](vu::enemy_unit_t&) {
         vb::act::order_list_t orders;
         vl::settle_death_in_step(orders, *leader(6), nullptr, 0.0);
       }},
      {"the last leader falls in an action",
       [&](vu::enemy_unit_t&) {
         auto boss = leader(6);
         vb::act::action_t action;
         action.system = system.get();
         vl::settle_deaths_in_action(action, nullptr, {boss->id}, nullptr);
       }},
  };
  for (const way_t& way : ways) {
    SCOPED_TRACE(way.what);
    system->lowers.clear();
    auto e = carrier(4);
    ASSERT_EQ(e->state().carried_items.size(), 2u);
    way.fall(*e);
    EXPECT_TRUE(e->state().carried_items.empty());
    const std::vector<vd::item_t> items = landed();
    ASSERT_EQ(items.size(), 2u);
    const vd::item_t& sword = items[0];
    EXPECT_EQ(sword.id, kSword);
    EXPECT_EQ(sword.flags, refined_sword().flags) << "equipment, known";
    EXPECT_EQ(sword.owner(), 0) << "taken off when stolen";
    EXPECT_EQ(sword.level(), 3);
    EXPECT_EQ(sword.appends[0], 2);
    EXPECT_EQ(sword.appends[1], 5);
    EXPECT_EQ(items[1].id, kArrows);
    EXPECT_EQ(items[1].count, 7);
    EXPECT_EQ(items[1].flags, 0x10u);
    for (const auto& [id, object] : std::map(system->units)) system->units.erase(id);
  }
}

// A kind the party identifies while an enemy carries a copy: the copy is
// marked too, and lands under its known name.
TEST_F(CarriedDropTest, AKindIdentifiedWhileCarriedLandsIdentified) {
  auto e = foe(kFoe, 1, vu::foe_class1, 4);
  e->push_item_front(stack(kArrows, 3, vd::item_t::unidentified));
  auto other = foe(kFoe, 1, vu::foe_class1, 5);
  other->push_item_front(stack(kSword, 1, vd::item_t::unidentified));
  auto hero = unit(hero_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
  // The party uses arrows of the kind.
  skillinf_t use_row = skill(0x10000021, 0);
  vl::skill_use_t use(0, &use_row, 0);
  use.item_id = kArrows;
  vb::act::action_t action;
  vl::item_pool_t revealed;
  vl::run_item_steps(action, use, *hero, revealed, true, 1);
  EXPECT_EQ(revealed, vl::item_pool_t{kArrows});
  EXPECT_EQ(e->state().carried_items.front().flags & 0x18u, 0x10u);
  EXPECT_EQ(other->state().carried_items.front().flags & 0x18u, 0x08u) << "another kind stays unknown";
  vl::on_unit_defeated(*system, nullptr, *e, nullptr, 3, {});
  const std::vector<vd::item_t> items = landed();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(vd::item_t::is_identified(items[0]));
}

TEST_F(DefeatRewardsTest, OrdinaryForceChancePinned) {
  constexpr std::int32_t kRace = 0x2000200;
  unit_rows({foe_row(kFoe, 10.0f, 0), "i32:" + std::to_string(kRace) + " at:12 i32:1"});
  config.cells[190] = varune::variant_t::make_int(1);
  config.cells[191] = varune::variant_t::make_int(10);
  varune::info::floorinf_t extra{};
  std::memset(extra.bytes, 0, sizeof extra.bytes);
  varune::fld_detail::store_f32(extra.bytes + 84, 50.0f);  // percent, first rate
  varune::fld_detail::store_f32(extra.bytes + 88, 0.0f);   // second rate: never
  system->extra_table_row = &extra;
  auto plain = foe(kFoe, 1, vu::foe_class1, 5);
  std::int32_t gains = 0, none = 0;
  for (const std::uint32_t seed : {1u, 0x12345678u, 0x9E3779B9u, 0xFFFFFFFFu, 0x0BADF00Du}) {
    // By hand: two xorshift32 steps, 31-bit outputs (g1 + g2 x 2^31) / 2^62;
    // 50 % passes when 0.5 is above the real.
    const std::uint32_t s1 = testsupport::oracle::xorshift32(seed), s2 = testsupport::oracle::xorshift32(s1);
    const double u = (static_cast<double>(s1 >> 1) + static_cast<double>(s2 >> 1) * 2147483648.0) /
                     (2147483648.0 * 2147483648.0);
    std::uint32_t& state = varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).seeds[0];
    state = seed;
    const std::int32_t k = vl::force_gain_test(*system, kRace, *plain, false);
    EXPECT_EQ(k, 0.5 > u ? 1 : 0) << std::hex << seed;
    EXPECT_EQ(state, s2) << std::hex << seed;
    (k ? gains : none) += 1;
    // The second rate of 0 % fails without a draw.
    EXPECT_EQ(vl::force_gain_test(*system, kRace, *plain, true), 0);
    EXPECT_EQ(state, s2);
  }
  EXPECT_GT(gains, 0);
  EXPECT_GT(none, 0);
  system->extra_table_row.reset();
}

// The static drop's draws, from the published xorshift32 formula: 31-bit
// outputs (the state shifted right once), bounds below d accepted as in
// the rules' shuffle, a real of two outputs (g1 + g2 * 2^31) / 2^62.
struct drop_oracle_t {
  std::uint32_t x;
  std::uint32_t next() {
    x = testsupport::oracle::xorshift32(x);
    return x >> 1;
  }
  std::uint32_t below(std::uint32_t d) {
    const std::uint32_t largest = 0x7FFFFFFFu;
    for (;;) {
      const std::uint32_t r = next();
      if (r / d < largest / d || largest % d == d - 1) return r % d;
    }
  }
  double real() {
    const double g1 = next();
    const double g2 = next();
    return (g1 + g2 * 2147483648.0) / (2147483648.0 * 2147483648.0);
  }
};

TEST_F(DefeatRewardsTest, StaticDropShufflesAndPicksOnItsGeneratorPinned) {
  unit_rows({"i32:0x6000001 at:12 i32:6 at:69 u8:8", "i32:0x6000002 at:12 i32:1 at:69 u8:8",
             "i32:0x6000003 at:12 i32:1 at:69 u8:8"});
  config.cells[156] = varune::variant_t::make_int(3);  // kind 6 weighs three times
  for (const std::uint32_t seed : {0x12345678u, 0xCAFEBABEu, 7u}) {
    // By hand: weights 1 x 3, 2, 4; a Fisher-Yates pass (i = 1, 2) and one
    // real times the total 9.
    std::vector<vl::drop_candidate_t> list{{1.0 * 3, 0x6000001}, {2.0, 0x6000002}, {4.0, 0x6000003}};
    drop_oracle_t oracle{seed};
    for (std::uint32_t i = 1; i < list.size(); ++i) {
      const std::uint32_t j = oracle.below(i + 1);
      if (j != i) std::swap(list[i], list[j]);
    }
    double c = oracle.real() * 9.0;
    std::int32_t expected = list.back().id;
    for (const auto& e : list) {
      if (e.weight >= c) {
        expected = e.id;
        break;
      }
      c -= e.weight;
    }
    varune::xorshift32_t engine{seed};
    EXPECT_EQ(vl::pick_static_drop({{1.0, 0x6000001}, {2.0, 0x6000002}, {4.0, 0x6000003}}, engine), expected)
        << std::hex << seed;
    EXPECT_EQ(engine.x, oracle.x) << std::hex << seed;
  }
}

TEST_F(DefeatRewardsTest, StaticObjectRollsItsDropOnItsOwnGenerator) {
  // Static (byte 70 flag 0x02); the second row is also breakable (byte 69
  // flag 0x40).
  unit_rows({"i32:" + std::to_string(kFoe) + " at:12 i32:0 i32:1 at:70 u8:34",
             "i32:" + std::to_string(kFoe + 1) + " at:12 i32:0 i32:1 at:69 u8:64 u8:34"});
  set_real(155, 0.5);
  struct case_t {
    std::int32_t row;
    std::int32_t reason;
    bool rolls;
  };
  // The chance draws one real (two steps) even when the floor lists no
  // candidate; reason 6 and a breakable object roll nothing.
  for (const case_t& c : std::vector<case_t>{{kFoe, 3, true}, {kFoe, 6, false}, {kFoe + 1, 3, false}}) {
    const std::uint32_t seed = 0x2468ACE1u;
    vl::dungeon_random_state(vl::dungeon_random_t::static_drop) = seed;
    auto pillar = foe(c.row, 1, vu::foe_class1);
    vl::on_unit_defeated(*system, nullptr, *pillar, nullptr, c.reason, {});
    const std::uint32_t expected =
        c.rolls ? testsupport::oracle::xorshift32(testsupport::oracle::xorshift32(seed)) : seed;
    EXPECT_EQ(vl::dungeon_random_state(vl::dungeon_random_t::static_drop), expected) << c.row << " " << c.reason;
    system->units.erase(pillar->id);
  }
}

TEST_F(DefeatRewardsTest, RareDropChanceOnTheBattleGeneratorPinned) {
  unit_rows({foe_row(kFoe, 10.0f, 0)});
  varune::fld_detail::store_f32(floor_row.bytes + 124, 0.5f);  // the rare drop rate
  set_real(139, 1.0);
  config.cells[140] = varune::variant_t::make_int(0x6000099);  // no row: nothing lands
  std::int32_t misses = 0, hits = 0;
  for (const std::uint64_t seed : {0x0123456789ABCDEFull, 0x1ull, 0xDEADBEEFCAFEF00Dull, 0x55AA55AA55AA55AAull}) {
    // By hand: two steps of xorshift64 (13, 7, 17), their low words make the
    // real (g1 + g2 x 2^32) / 2^64; the drop is tried when 0.5 is above it.
    const std::uint64_t s1 = testsupport::oracle::xorshift64(seed), s2 = testsupport::oracle::xorshift64(s1);
    const double u = (static_cast<double>(static_cast<std::uint32_t>(s1)) +
                      static_cast<double>(static_cast<std::uint32_t>(s2)) * 4294967296.0) /
                     18446744073709551616.0;
    auto d = foe(kFoe, 1, vu::foe_class4, 5);
    system->ritem.x = seed;
    vl::on_unit_defeated(*system, nullptr, *d, nullptr, 3, {});
    if (0.5 > u) {
      ++hits;
      EXPECT_NE(system->ritem.x, s2) << std::hex << seed;  // the item id was drawn too
    } else {
      ++misses;
      EXPECT_EQ(system->ritem.x, s2) << std::hex << seed;
    }
    system->units.erase(d->id);
  }
  EXPECT_GT(misses, 0);
  EXPECT_GT(hits, 0);
}

// A unit double that rises one level with every gain.
class leveling_double_t : public testsupport::unit_double_t {
 public:
  using unit_double_t::unit_double_t;
  varune::info::level_result_t add_exp(std::int32_t) override {
    ++level_value;
    return {1, level_value - 1, level_value};
  }
};

// The first word of each line of an order dump ("  " kept for sub-orders).
std::vector<std::string> dump_heads(const std::string& dump) {
  std::vector<std::string> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    out.push_back(line.substr(0, line.find(' ', indent)));
  }
  return out;
}

class DefeatReportsTest : public DefeatRewardsTest {
 protected:
  void SetUp() override {
    DefeatRewardsTest::SetUp();
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {0x201, "Imp"}}},
                                    {2, {{3, "3 <unit>"}, {20, "20 <unit> <num>"}, {177, "177 <unit> <num>"}}}});
    passive_rows({testsupport::passive_row(0x2C000131, 131)});
    varune::fld_detail::store_f32(imp_row.row.bytes + 36, 10.0f);  // worth |10| + 1 at level 1
    varune::battle::unit::object_init_t init;
    init.system = system.get();
    init.id = varune::gameid::unit_id_of_serial(900);
    init.x = 1;
    init.z = 1;
    init.type = vu::friend_player;
    hero = std::make_shared<leveling_double_t>(init);
    hero->initial_row = hero->current_row = &hero_row.row;
    hero->life_value = hero->max_life_value = 100.0;
    hero->unit_class = vu::unit_class_t::player;
    system->units[hero->id] = hero;
    system->active_player_cache = hero;
    vl::install_defeat_order_makers();
  }
  void TearDown() override {
    vl::install_defeat_report_makers(nullptr, nullptr);
    system->active_player_cache.reset();
    DefeatRewardsTest::TearDown();
  }
  std::shared_ptr<testsupport::unit_double_t> imp(std::int32_t x) {
    auto d = unit(imp_row, vu::foe_class1, x, 4, 0.0, vu::unit_class_t::enemy);
    give(*d, passive_of_kind(131));
    return d;
  }

  unit_row_t hero_row{0x200, 11};
  unit_row_t imp_row{0x201, 77};
  std::shared_ptr<leveling_double_t> hero;
};

TEST_F(DefeatReportsTest, ActionDefeatShowsItsRewardsAsSubOrders) {
  auto d = imp(4);
  // A darkness on the floor, its only source already off the unit map (as
  // the resolution takes it off before the reports).
  system->floor_state.dkfh = std::make_unique<float>(0.5f);
  system->units.erase(d->id);
  auto order = std::make_shared<varune::battle::act::action_t>();
  vl::unit_defeated_in_action(hero.get(), *d, nullptr, 0, *order);
  const std::string dump = testsupport::order_dump({order});
  // Darkness first, then the share (11 x 0.5 = 5) and the level it raised.
  EXPECT_EQ(dump_heads(dump), (std::vector<std::string>{"action_t", "  user_t", "  show_dark_so", "  show_log_t",
                                                        "  show_levelup_t", "  show_log_t", "  singly_so"}))
      << dump;
  EXPECT_NE(dump.find("text=\"177 [80ffff]Hero[] 5\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("level=2"), std::string::npos) << dump;
  EXPECT_NE(dump.find("effect=345"), std::string::npos) << dump;
}

TEST_F(DefeatReportsTest, StandaloneDefeatAppendsItsRewardOrdersBeforeTheBody) {
  auto d = imp(6);
  system->floor_state.dkfh = std::make_unique<float>(0.5f);
  system->units.erase(d->id);
  varune::battle::act::order_list_t orders;
  vl::unit_defeated_standalone(hero.get(), *d, 0, false, 7, orders);
  const std::string dump = testsupport::order_dump(orders);
  EXPECT_EQ(dump_heads(dump), (std::vector<std::string>{"show_dark_t", "log_t", "change_lv_t", "log_t", "singly_od",
                                                        "dead_to_hide_t"}))
      << dump;
  EXPECT_NE(dump.find("177 [80ffff]Hero[] 5"), std::string::npos) << dump;
  // Without installed makers a defeat pays out and shows only the body.
  vl::install_defeat_report_makers(nullptr, nullptr);
  orders.clear();
  vl::unit_defeated_standalone(hero.get(), *imp(8), 0, false, 7, orders);
  EXPECT_EQ(dump_heads(testsupport::order_dump(orders)), std::vector<std::string>{"dead_to_hide_t"});
  EXPECT_EQ(hero->level_value, 3);
}

}  // namespace VARUNE_TEST_NS
