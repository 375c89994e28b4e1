// The housekeeping around a step: the player's hunger, regeneration and
// starvation at its step start, the sacrifice's no-heal mark, the NPCs'
// step end and enemy step, the outcome of a death in a step and the
// enemies' retreat once the last leader falls.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "battle/act/describe.h"
#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/records/floor_state.h"
#include "battle/unit/controllers.h"
#include "battle/logic/leader_defeat.h"
#include "battle/ports/factory.h"
#include "battle/ports/turn_step.h"
#include "battle/unit/factory.h"
#include "battle/turn/step_start.h"
#include "battle/unit/player.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/passive_sets.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/golden.h"
#include "tests/support/order_dump.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;

template <class T>
std::vector<T*> orders_of(const va::order_list_t& list) {
  std::vector<T*> out;
  for (const auto& o : list)
    if (auto* t = dynamic_cast<T*>(o.get())) out.push_back(t);
  return out;
}

std::string first_kind(const va::order_list_t& list) {
  if (list.empty()) return "";
  const std::string d = va::describe(*list.front());
  return d.substr(0, d.find(' '));
}

class StepStartTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // TP up to 100; the hunger gate follows it.
    config.cells[3] = varune::variant_t::make_int(100);
    config.cells[4] = varune::variant_t::make_int(100);
  }
  std::shared_ptr<testsupport::unit_double_t> hero(double life = 50.0, double max = 100.0) {
    auto u = put(vu::friend_player, 2, 2);
    u->unit_class = vu::unit_class_t::player;
    u->life_value = life;
    u->max_life_value = max;
    u->controller().stepped = true;
    return u;
  }
  std::shared_ptr<testsupport::unit_double_t> npc(std::uint32_t type, double life = 50.0, double max = 100.0) {
    auto u = put(type, 5, 5);
    u->unit_class = vu::unit_class_t::enemy;
    u->life_value = life;
    u->max_life_value = max;
    return u;
  }
  void set_difficulty(std::int32_t flags) {
    varune::fld_detail::store_i32(difficulty.bytes + 192, flags);
    system->difficulty = &difficulty;
  }
  va::order_list_t start(vu::unit_t& u) {
    va::order_list_t list;
    vs::start_player_step(u, list, nullptr);
    return list;
  }
  std::size_t port_calls(const std::string& operation) const {
    std::size_t n = 0;
    for (const auto& c : ports.log)
      if (c.operation == "turn_step_port::" + operation) ++n;
    return n;
  }

  varune::info::difficultyinf_t difficulty{};
};

TEST_F(StepStartTest, HungerCostsOneTpEveryTenthStepAndSpeaksAtTheLines) {
  auto u = hero();
  vu::player_set_tp(15);
  for (int step = 1; step <= 10; ++step) {
    const va::order_list_t list = start(*u);
    const auto tp = orders_of<va::change_tp_t>(list);
    if (step < 10) {
      EXPECT_TRUE(tp.empty()) << step;
      EXPECT_EQ(system->hunger_progress, 20 * step);
      continue;
    }
    ASSERT_EQ(tp.size(), 1u);
    EXPECT_EQ(tp[0]->tp, 14);
    EXPECT_EQ(tp[0]->tp_maximum, 100);
    EXPECT_FALSE(tp[0]->flag);
    EXPECT_EQ(tp[0]->target, u->id);
    EXPECT_EQ(system->hunger_progress, 0);
    EXPECT_TRUE(orders_of<va::speak_t>(list).empty());
  }
  EXPECT_EQ(vu::player_tp(), 14);
  // TP raised since the last step: the hunger starts again from 0.
  vu::player_set_tp(20);
  system->hunger_progress = 199;
  start(*u);
  EXPECT_EQ(system->hunger_progress, 0);
  EXPECT_EQ(vu::player_tp(), 20);
  // The drop to 0 and the drops below 11 and 21 are spoken; 15 -> 14 is not.
  for (const auto& [before, speaks] : std::vector<std::pair<int, bool>>{{1, true}, {11, true}, {21, true}, {15, false}}) {
    vu::player_set_tp(before);
    varune::data::dung2_store().hunger_gate() = before;  // the gate kept by the last step
    system->hunger_progress = 199;
    const va::order_list_t list = start(*u);
    EXPECT_EQ(vu::player_tp(), before - 1);
    EXPECT_EQ(orders_of<va::speak_t>(list).size(), speaks ? 1u : 0u) << before;
  }
}

TEST_F(StepStartTest, NoHungerWithTheDifficultyFlagOrBeforeTheFirstStep) {
  auto u = hero();
  vu::player_set_tp(15);
  set_difficulty(0x20);
  for (int step = 0; step < 12; ++step) start(*u);
  EXPECT_EQ(system->hunger_progress, 0);
  EXPECT_EQ(vu::player_tp(), 15);
  // The battle's first step start (stepped byte clear) runs no hunger either.
  set_difficulty(0);
  u->controller().stepped = false;
  start(*u);
  EXPECT_EQ(system->hunger_progress, 0);
  EXPECT_TRUE(u->controller().stepped);
}

TEST_F(StepStartTest, RegenerationCollectsInTheMeter) {
  // Level 1, 100 maximum: 0.5 x (200 - 1) x 100 = 9950 per step.
  auto u = hero(50.0, 100.0);
  vu::player_set_tp(50);
  va::order_list_t list = start(*u);
  EXPECT_EQ(u->life_meter, 9950);
  EXPECT_EQ(u->life_value, 50.0);
  EXPECT_TRUE(orders_of<va::change_hp_t>(list).empty());
  list = start(*u);
  EXPECT_EQ(u->life_meter, 9900);
  EXPECT_EQ(u->life_value, 51.0);
  const auto hp = orders_of<va::change_hp_t>(list);
  ASSERT_EQ(hp.size(), 1u);
  EXPECT_EQ(hp[0]->hp.delta, 1.0);
  // A gain is not a single: no pop-up.
  EXPECT_TRUE(orders_of<va::pop_hp_t>(list).empty());
}

// Regeneration at full life, half a point short of it and above a maximum
// that fell, for the player's step start and a companion's step end: the
// life never passes the maximum nor drops to it, and only a change shows.
TEST_F(StepStartTest, RegenerationStopsAtTheMaximumAndKeepsALifeAboveIt) {
  struct case_t {
    const char* what;
    double life, max;
    double expected;
    std::size_t orders;
  };
  const case_t cases[] = {
      {"full life", 80.0, 80.0, 80.0, 0},
      {"half a point short", 79.5, 80.0, 80.0, 1},
      {"above a maximum that fell", 90.0, 80.0, 90.0, 0},
  };
  vu::player_set_tp(50);
  for (const bool companion : {false, true}) {
    for (const case_t& c : cases) {
      SCOPED_TRACE(std::string(companion ? "companion: " : "player: ") + c.what);
      system->units.clear();
      auto u = companion ? npc(vu::friend_valet, c.life, c.max) : hero(c.life, c.max);
      u->controller().stepped = true;
      // 0.5 x (200 - 1) x 80 = 7960 a step: points convert at the second
      // and third steps.
      va::order_list_t list;
      for (int step = 0; step < 3; ++step) {
        va::order_list_t one;
        if (companion) vs::on_step_end(*u, one, nullptr, true);
        else one = start(*u);
        list.insert(list.end(), one.begin(), one.end());
      }
      EXPECT_EQ(u->life_value, c.expected);
      const auto changes = orders_of<va::change_hp_t>(list);
      ASSERT_EQ(changes.size(), c.orders);
      for (const auto* o : changes) {
        EXPECT_EQ(o->hp.after, c.expected) << "the order shows the life stored";
        EXPECT_LE(o->hp.after, o->hp.maximum);
      }
    }
  }
}

TEST_F(StepStartTest, StarvationDrainsTheMeterAndZeroesAGainFirst) {
  auto u = hero(50.0, 100.0);
  u->life_meter = 3000;
  EXPECT_EQ(vs::add_starvation_drain(*u, 100.0, 1), -5000);
  EXPECT_EQ(u->life_meter, -5000);
  EXPECT_EQ(vs::add_starvation_drain(*u, 100.0, 1), -5000);
  EXPECT_EQ(u->life_meter, -10000);
  EXPECT_EQ(vs::hp_meter_take(u->life_meter), -1);
  EXPECT_EQ(u->life_meter, 0);
  // Regeneration likewise zeroes a negative meter first.
  u->life_meter = -4000;
  vs::add_natural_regen(*u, 100.0);
  EXPECT_EQ(u->life_meter, 9950);
  EXPECT_EQ(vs::hp_meter_take(u->life_meter), 0);
  // A data amount out of range saturates.
  u->life_meter = 0;
  EXPECT_EQ(vs::add_starvation_drain(*u, 1e300, 1), INT32_MIN);
  EXPECT_EQ(vs::add_starvation_drain(*u, 1e300, 1), INT32_MIN);
  EXPECT_EQ(u->life_meter, INT32_MIN);
  EXPECT_EQ(vs::hp_meter_take(u->life_meter), INT32_MIN / 10000);
}

TEST_F(StepStartTest, StarvingOnAHungryStageLosesLifeAndDies) {
  // The stage flag (mode not 2): no regeneration and a weight of 2, 3 with
  // TP gone: 0.05 x 100 x 1000 x 3 = 15000 per step.
  auto u = hero(2.0, 100.0);
  system->stage_flag = 1;
  vu::player_set_tp(0);
  va::order_list_t list = start(*u);
  EXPECT_EQ(u->life_value, 1.0);
  EXPECT_EQ(u->life_meter, -5000);
  ASSERT_EQ(orders_of<va::pop_hp_t>(list).size(), 1u);
  EXPECT_EQ(port_calls("death_outcome"), 0u);
  list = start(*u);
  EXPECT_EQ(u->life_value, -1.0);
  EXPECT_EQ(orders_of<va::dead_anime_t>(list).size(), 1u);
  ASSERT_EQ(port_calls("death_outcome"), 1u);
  // The cause is the starvation's (4), with no detail.
  EXPECT_EQ(ports.log.back().args, "#" + std::to_string(u->id) + " 4 0");
  // With mode 2 the stage flag does not count.
  auto v = hero(50.0, 100.0);
  system->stage_mode = 2;
  vu::player_set_tp(30);
  start(*v);
  EXPECT_EQ(v->life_meter, 9950);
}

TEST_F(StepStartTest, DifficultyFlagLimitsAMeterLossToOne) {
  auto u = hero(50.0, 100.0);
  system->stage_flag = 1;
  set_difficulty(0x10 | 0x20);
  vu::player_set_tp(30);
  u->life_meter = -25000;
  start(*u);
  // -25000 - 10000 gives -3 points, taken as -1.
  EXPECT_EQ(u->life_value, 49.0);
  EXPECT_EQ(u->life_meter, -5000);
}

TEST_F(StepStartTest, TheSacrificeMarkStopsHealingAfterItsFirstStep) {
  auto u = hero(50.0, 100.0);
  vu::player_set_tp(50);
  system->hunger_progress = 150;
  system->floor_state.condition_level = -1;
  varune::data::set_ivalue(25, -1);
  start(*u);
  EXPECT_EQ(system->floor_state.condition_level, 1);
  EXPECT_EQ(varune::data::get_ivalue(25), 1);
  EXPECT_EQ(system->hunger_progress, 0);
  EXPECT_EQ(u->life_meter, 0);
  // Later steps regenerate into the meter, but a gain is never applied.
  for (int step = 0; step < 4; ++step) {
    const va::order_list_t list = start(*u);
    EXPECT_TRUE(orders_of<va::change_hp_t>(list).empty());
  }
  EXPECT_EQ(u->life_value, 50.0);
  EXPECT_EQ(system->hunger_progress, 80);
}

TEST_F(StepStartTest, NothingOnceTheBattleHasAResult) {
  auto u = hero();
  u->controller().stepped = false;
  varune::data::result_section().first = 3;
  EXPECT_TRUE(start(*u).empty());
  EXPECT_FALSE(u->controller().stepped);
  va::order_list_t list;
  auto e = npc(vu::foe_class1);
  vs::on_step_end(*e, list, nullptr, true);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(e->controller().stepped);
  // The enemy step still announces itself.
  vs::on_enemy_step(*e, list, nullptr);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(first_kind(list), "on_enemy_t");
}

TEST_F(StepStartTest, NpcStepEndAdvancesBothEnginesOnceAndSettlesTheTurnEnd) {
  auto e = npc(vu::foe_class1);
  vl::ai_t& ai = vl::npc_controller(*e);
  ai.seeds[2].x = 0x1234;
  ai.seeds[3].x = 0x5678;
  ai.held_cells = {3, 4};
  const auto s0 = ai.seeds[0].x;
  auto s2 = ai.seeds[2];
  auto s3 = ai.seeds[3];
  s2.step();
  s3.step();
  system->defer_turn_end(*e, true);
  va::order_list_t list;
  vs::on_step_end(*e, list, nullptr, true);
  EXPECT_EQ(ai.seeds[2].x, s2.x);
  EXPECT_EQ(ai.seeds[3].x, s3.x);
  EXPECT_EQ(ai.seeds[0].x, s0);
  EXPECT_TRUE(ai.held_cells.empty());
  EXPECT_TRUE(ai.stepped);
  EXPECT_EQ(system->pending_units.count(e->id), 0u);
  // The short form only gathers: the engines stay.
  vs::on_step_end(*e, list, nullptr, false);
  EXPECT_EQ(ai.seeds[2].x, s2.x);
}

TEST_F(StepStartTest, NpcStepEndRegeneratesOnlyWhileThePlayerHasTp) {
  auto e = npc(vu::foe_class1, 50.0, 100.0);
  e->controller().stepped = true;
  va::order_list_t list;
  vu::player_set_tp(0);
  vs::on_step_end(*e, list, nullptr, true);
  EXPECT_EQ(e->life_meter, 0);
  vu::player_set_tp(10);
  vs::on_step_end(*e, list, nullptr, true);
  vs::on_step_end(*e, list, nullptr, true);
  EXPECT_EQ(e->life_value, 51.0);
  EXPECT_EQ(e->life_meter, 9900);
}

TEST_F(StepStartTest, EnemyStepDuringAWorldStopKeepsItsTurnEndAndLife) {
  passive_rows({testsupport::passive_row(0x2C000100, 23, -3, 0, -5.0f, -5.0f, 0)});
  auto e = npc(vu::foe_class1, 50.0, 100.0);
  for (const auto& r : varune::info::passive_table().rows()) give(*e, r);
  varune::data::drop_passive_caches();
  e->controller().mark = 1;
  vl::ai_t& ai = vl::npc_controller(*e);
  auto s2 = ai.seeds[2];
  s2.step();
  system->defer_turn_end(*e, true);
  system->floor_state.stw = std::make_unique<vb::stw_state_t>();
  va::order_list_t list;
  vs::on_enemy_step(*e, list, nullptr);
  EXPECT_EQ(first_kind(list), "on_enemy_t");
  EXPECT_EQ(ai.seeds[2].x, s2.x);
  EXPECT_EQ(system->pending_units.count(e->id), 1u);
  EXPECT_EQ(e->life_value, 50.0);
  // Once the world runs again the turn end is settled and the loss taken.
  system->floor_state.stw.reset();
  list.clear();
  vs::on_enemy_step(*e, list, nullptr);
  EXPECT_EQ(system->pending_units.count(e->id), 0u);
  EXPECT_EQ(e->life_value, 45.0);
}

TEST_F(StepStartTest, ADyingEnemyIsFollowedUpAndDefeatedOnce) {
  passive_rows({testsupport::passive_row(0x2C000100, 23, -3, 0, -5.0f, -5.0f, 0)});
  auto e = npc(vu::foe_class1, 3.0, 100.0);
  for (const auto& r : varune::info::passive_table().rows()) give(*e, r);
  varune::data::drop_passive_caches();
  e->controller().mark = 1;
  va::order_list_t list;
  vs::on_enemy_step(*e, list, nullptr);
  EXPECT_EQ(e->life_value, -2.0);
  EXPECT_EQ(port_calls("death_follow_up"), 1u);
  EXPECT_EQ(port_calls("death_outcome"), 1u);
  EXPECT_EQ(orders_of<va::dead_anime_t>(list).size(), 1u);
}

// The step's DP drain shows the new DP, with a draining companion only.
TEST_F(StepStartTest, ADrainingCompanionCostsDpAtTheStepStart) {
  passive_rows({testsupport::passive_row(0x2C000134, 134)});
  auto u = hero();
  vu::player_set_dp(5.0f);
  auto valet = npc(vu::friend_valet);
  valet->unit_class = vu::unit_class_t::valet;
  system->enter_turn_order(valet);
  EXPECT_TRUE(orders_of<va::change_dp_t>(start(*u)).empty()) << "no companion drains";
  EXPECT_EQ(vu::player_dp(), 5.0f);
  give(*valet, varune::info::passive_table().rows()[0]);
  varune::data::drop_passive_caches();
  const va::order_list_t list = start(*u);
  const auto dp = orders_of<va::change_dp_t>(list);
  ASSERT_EQ(dp.size(), 1u);
  EXPECT_EQ(dp[0]->unit, u->id);
  EXPECT_EQ(static_cast<float>(dp[0]->value), vu::player_dp());
  EXPECT_LT(vu::player_dp(), 5.0f);
}

// Below 1 DP the drained companions cannot be kept: each is sent away with
// its departure orders after the DP change. (This world's DP limit is 0, so
// the first drain empties the gauge.)
TEST_F(StepStartTest, CompanionsLeaveWhenTheDrainTakesTheDpBelowOne) {
  passive_rows({testsupport::passive_row(0x2C000134, 134)});
  auto u = hero();
  auto valet = npc(vu::friend_valet);
  valet->unit_class = vu::unit_class_t::valet;
  auto other = npc(vu::friend_valet);  // drains nothing: stays
  other->unit_class = vu::unit_class_t::valet;
  system->enter_turn_order(valet);
  system->enter_turn_order(other);
  give(*valet, varune::info::passive_table().rows()[0]);
  varune::data::drop_passive_caches();
  vu::player_set_dp(2.5f);

  const va::order_list_t gone = start(*u);
  EXPECT_LT(vu::player_dp(), 1.0f);
  const auto dp = orders_of<va::change_dp_t>(gone);
  const auto departures = orders_of<va::singly_od>(gone);
  const auto bodies = orders_of<va::dead_to_hide_t>(gone);
  ASSERT_EQ(dp.size(), 1u);
  ASSERT_EQ(departures.size(), 1u);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]->unit, valet->id);
  EXPECT_LT(valet->life(), 1.0);
  EXPECT_GE(other->life(), 1.0);
  std::size_t dp_at = gone.size(), body_at = gone.size();
  for (std::size_t i = 0; i < gone.size(); ++i) {
    if (gone[i].get() == dp[0]) dp_at = i;
    if (gone[i].get() == bodies[0]) body_at = i;
  }
  EXPECT_LT(dp_at, body_at) << "the DP change is shown first";

  // With no companion left that drains, the DP is left alone.
  const va::order_list_t after = start(*u);
  EXPECT_TRUE(orders_of<va::change_dp_t>(after).empty());
  EXPECT_TRUE(orders_of<va::dead_to_hide_t>(after).empty());
}

// A party condition does not count down on the companions; when it runs
// out on the player, the player's step ends it on them too: their end line
// and their marks follow.
TEST_F(StepStartTest, APartyConditionRunningOutOnThePlayerEndsOnTheCompanions) {
  constexpr std::int32_t kHero = 0x210, kPixie = 0x211, kImp = 0x212, kHeld = 0x24000003;
  write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
  varune::info::unit_table().unload();
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x210 at:12 i32:0 i32:1 at:44 f32:100",
                                                       "i32:0x211 at:12 i32:1 i32:1 at:44 f32:100",
                                                       "i32:0x212 at:12 i32:1 i32:1 at:44 f32:100"}));
  conditions({"i32:" + std::to_string(kHeld) + " at:52 u8:4"});  // kept on the companions
  passive_rows({"i32:" + std::to_string(kHeld) + " i32:1 at:12 i32:200"});  // level 1
  testsupport::load_battle_texts({{2, {{30, "<unit> moves again"}}}});
  const std::shared_ptr<void> texts_back(nullptr, [](void*) { varune::bt_text_reset(); });
  text.texts[{1, kPixie, 0}] = varune::basic_string_t<char>("Pixie");
  text.texts[{1, kImp, 0}] = varune::basic_string_t<char>("Imp");
  varune::data::set_ivalue(0, kHero);
  vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  const auto row = [](std::int32_t id) { return varune::info::unit_table().find(id); };
  auto hero = vb::unit_factory().make_player(
      vu::unit_init_from_parameters(*system, row(kHero), 2, 2, 4, vu::friend_player, nullptr), nullptr);
  ASSERT_NE(hero, nullptr);
  system->units[hero->id] = hero;
  std::vector<std::shared_ptr<vu::unit_t>> valets;
  for (const std::int32_t id : {kPixie, kImp}) {
    auto v = vb::unit_factory().make_valet(
        vu::unit_init_from_parameters(*system, row(id), 3 + id - kPixie, 2, 4, vu::friend_valet, nullptr), {});
    ASSERT_NE(v, nullptr);
    system->units[v->id] = v;
    system->enter_turn_order(v);
    valets.push_back(v);
  }
  const varune::info::conditioninf_t& held = *varune::info::condition_table().find(kHeld);
  hero->add_condition(held, 1.0);
  valets[0]->add_condition(held, 1.0);  // the imp does not hold it

  // The game's own step, twice: the condition runs out on the player.
  vb::turn_step_port port;
  va::order_list_t orders;
  for (int step = 0; step < 2; ++step) {
    orders.clear();
    port.run_unit_step(orders, *hero, 0, nullptr, false);
    EXPECT_TRUE(valets[0]->find_int_record(kHeld) || step == 1) << "not counted down on a companion";
  }
  vb::install_unit_factory(nullptr);
  EXPECT_FALSE(hero->find_int_record(kHeld));
  EXPECT_FALSE(valets[0]->find_int_record(kHeld));
  std::vector<std::string> lines;
  for (const auto* log : orders_of<va::log_t>(orders)) lines.emplace_back(log->text.view());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[80ffff]Pixie[] moves again"), 1) << testing::PrintToString(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Imp") != std::string::npos; }), 0);
  std::vector<varune::gameid::UNIT_ID> marked;
  for (const auto* c : orders_of<va::actor_condition_t>(orders)) marked.push_back(c->target);
  EXPECT_EQ(std::count(marked.begin(), marked.end(), valets[0]->id), 1);
  EXPECT_EQ(std::count(marked.begin(), marked.end(), valets[1]->id), 0);
}

using LeaderFallTest = StepStartTest;

TEST_F(LeaderFallTest, LastLeaderFallingHidesEveryEnemyInMapOrder) {
  auto boss = npc(vu::foe_class1 | vu::foe_boss, 0.0);
  auto a = npc(vu::foe_class1);
  auto b = npc(vu::foe_class1);
  auto ally = npc(vu::friend_valet);
  auto other_boss = npc(vu::foe_boss, 10.0);
  va::order_list_t list;
  // While a leader lives nothing is hidden.
  vl::settle_death_in_step(list, *boss, nullptr, 0.5);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(system->units.size(), 5u);
  // The last one fell: every enemy goes, in map order, without a killer as
  // its own subject.
  other_boss->life_value = 0.0;
  vl::settle_death_in_step(list, *boss, nullptr, 0.5);
  const auto hides = orders_of<va::dead_to_hide_like_t>(list);
  ASSERT_EQ(hides.size(), 4u);
  const std::vector<varune::gameid::UNIT_ID> expected{boss->id, a->id, b->id, other_boss->id};
  for (std::size_t i = 0; i < hides.size(); ++i) {
    EXPECT_EQ(hides[i]->target, expected[i]);
    EXPECT_EQ(hides[i]->unit, expected[i]);
    EXPECT_TRUE(hides[i]->units.empty());
    EXPECT_EQ(hides[i]->lane, 1);
    EXPECT_TRUE(hides[i]->instant);
    EXPECT_EQ(hides[i]->delay, 0.5);
  }
  EXPECT_EQ(system->units.size(), 1u);
  EXPECT_EQ(system->units.count(ally->id), 1u);
  // Plain units carry nothing: no drops.
  EXPECT_TRUE(orders_of<va::discard_t>(list).empty());
}

TEST_F(LeaderFallTest, WithAKillerTheHideNamesBoth) {
  auto boss = npc(vu::foe_boss, 0.0);
  auto a = npc(vu::foe_class1);
  auto killer = put(vu::friend_player, 1, 1);
  va::order_list_t list;
  vl::settle_death_in_step(list, *boss, killer, 0.0);
  const auto hides = orders_of<va::dead_to_hide_like_t>(list);
  ASSERT_EQ(hides.size(), 2u);
  EXPECT_EQ(hides[1]->unit, 0);
  EXPECT_EQ(hides[1]->units, (std::vector<varune::gameid::UNIT_ID>{a->id, killer->id}));
  EXPECT_EQ(hides[1]->lane, 2);
  EXPECT_EQ(hides[1]->target, a->id);
}

TEST_F(LeaderFallTest, OnlyALeadersDeathInAStepSettlesTheEnemiesSide) {
  // No leader on the floor: an enemy's death takes nobody else along.
  auto a = npc(vu::foe_class1, 0.0);
  auto b = npc(vu::foe_class1);
  va::order_list_t list;
  vs::step_death_follow_up(*a, list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(system->units.size(), 2u);
  // The only leader's death does.
  auto boss = npc(vu::foe_boss, 0.0);
  vs::step_death_follow_up(*boss, list);
  EXPECT_EQ(orders_of<va::dead_to_hide_like_t>(list).size(), 3u);
  EXPECT_TRUE(system->units.empty());
}

TEST_F(LeaderFallTest, ThePlayersDeathInAStepDecidesTheBattleWithItsCause) {
  auto u = hero(0.0);
  system->defer_turn_end(*u, true);
  va::order_list_t list;
  vs::settle_step_death(*u, list, 4, 0);
  const varune::data::result_t& result = varune::data::result_section();
  EXPECT_EQ(result.first, 3);
  // Starvation: the cause's own flag.
  EXPECT_EQ(result.third & 0xFFu, 0x80u);
  EXPECT_EQ(system->pending_units.count(u->id), 0u);
  // A second death changes nothing.
  vs::settle_step_death(*u, list, 1, 0);
  EXPECT_EQ(varune::data::result_section().third & 0xFFu, 0x80u);
}

// 40 step starts of a hungry player on a hungry stage (no regeneration,
// starving faster once TP is gone) with a regenerating valet beside it.
TEST_F(StepStartTest, FortyStepStartsGolden) {
  auto u = hero(30.0, 40.0);
  auto valet = put(vu::friend_valet, 3, 2);
  valet->unit_class = vu::unit_class_t::valet;
  valet->life_value = 20.0;
  valet->max_life_value = 30.0;
  system->stage_flag = 1;
  u->controller().stepped = false;
  vu::player_set_tp(2);
  config.cells[101] = varune::variant_t::make_int(50);
  std::string dump;
  for (int step = 1; step <= 40; ++step) {
    va::order_list_t list;
    vs::start_player_step(*u, list, nullptr);
    vs::on_step_end(*valet, list, nullptr, true);
    dump += "step " + std::to_string(step) + " tp " + std::to_string(vu::player_tp()) + " hunger " +
            std::to_string(system->hunger_progress) + " meter " + std::to_string(u->life_meter) + "/" +
            std::to_string(valet->life_meter) + "\n" + testsupport::order_dump(list);
  }
  EXPECT_TRUE(testsupport::MatchesGoldenText("step_starts_40", dump));
}

}  // namespace VARUNE_TEST_NS
