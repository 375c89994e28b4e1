// The unit step: who acts in which row of the phase table, the bookkeeping
// of one NPC action, the reaction passive's test, and the entries (the
// decision serial, the double strike's motion ids).
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/unit/player.h"
#include "battle/logic/reactions.h"
#include "battle/logic/use.h"
#include "battle/main/main.h"
#include "battle/ports/turn_step.h"
#include "battle/turn/dormant.h"
#include "battle/turn/npc_phase.h"
#include "battle/turn/unit_step.h"
#include "battle/unit/factory.h"
#include "battle/unit/valet.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/lower_world.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;
namespace vd = varune::data;

constexpr std::int32_t kHaste = 0x24000001;     // kind 27, value A 0: hasted
constexpr std::int32_t kSlowHaste = 0x24000002;  // kind 27, value A 1: a negative haste state

// Runs the whole unit step with a scripted AI in place of decisions. Every decision asked for is
// noted as "name phase/mode", so a test reads from `decisions` who acted, in which order and in
// which kind of row.
class UnitStepTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    passive_rows({testsupport::passive_row(kHaste, 27, 0), testsupport::passive_row(kSlowHaste, 27, 1)});
    player = put(vu::friend_player, 5, 5);
    player->unit_class = vu::unit_class_t::player;
    // The note is made before on_decide runs, so a decision that throws is recorded too. Without
    // on_decide the fixed `verdict` answers for every unit.
    ports.ai->decide = [this](va::order_list_t& orders, vu::unit_t& unit, std::int32_t mode, std::int32_t phase, bool,
                              bool, bool) {
      decisions.push_back(name_of(unit) + " " + std::to_string(phase) + "/" + std::to_string(mode));
      if (on_decide) return on_decide(orders, unit);
      return verdict;
    };
  }
  void TearDown() override {
    // The battle result is global state. One test sets it to 1, and left like that it would stop
    // the rows of every later step.
    vd::result_section().first = -1;
    ActionTest::TearDown();
  }
  std::shared_ptr<testsupport::unit_double_t> valet(const std::string& name, std::int32_t x, std::int32_t y) {
    auto v = put(vu::friend_valet, x, y);
    v->unit_class = vu::unit_class_t::valet;
    names[v->id] = name;
    return v;
  }
  std::shared_ptr<testsupport::unit_double_t> enemy(const std::string& name, std::int32_t x, std::int32_t y) {
    auto e = put(vu::foe_class1, x, y);
    e->unit_class = vu::unit_class_t::enemy;
    names[e->id] = name;
    return e;
  }
  // Looks the row up in the passive table as it is at the moment, so it has to be loaded first;
  // the find result is dereferenced without a check.
  void haste(testsupport::unit_double_t& u, std::int32_t row) { give(u, *varune::info::passive_table().find(row)); }
  std::string name_of(const vu::unit_t& u) const {
    auto found = names.find(u.id);
    return found == names.end() ? "#" + std::to_string(u.id) : found->second;
  }
  // Returns the orders of a step that ends normally. If the step threw, this local list would be
  // lost, which is why the exception test calls run_unit_step with its own.
  va::order_list_t step(const vs::step_callback_t& callback = nullptr, bool skip = false, bool continuing = false) {
    va::order_list_t orders;
    vs::run_unit_step(orders, player, callback, skip, continuing);
    return orders;
  }
  static const va::turnend_t* turnend(const va::order_list_t& orders) {
    return orders.empty() ? nullptr : dynamic_cast<const va::turnend_t*>(orders.back().get());
  }
  // Counts turn ends anywhere in the list, where turnend() looks at the last place only. Together
  // they show that there is one turn end and that it comes last.
  static std::size_t turnends(const va::order_list_t& orders) {
    std::size_t n = 0;
    for (const auto& o : orders)
      if (dynamic_cast<const va::turnend_t*>(o.get())) ++n;
    return n;
  }

  std::shared_ptr<testsupport::unit_double_t> player;
  std::map<varune::gameid::UNIT_ID, std::string> names;
  std::vector<std::string> decisions;  // "name phase/mode"
  // What a decision reports: -1 passed, 1 acted, 0 nothing decided, in which case the unit may be
  // asked again.
  std::int32_t verdict = -1;
  std::function<std::int32_t(va::order_list_t&, vu::unit_t&)> on_decide;
};

// Mode 0 is the one action of a unit without haste, mode 1 the first action of a hasted one and
// mode 2 the extra one. The companion's extra action runs in phase 2, the enemy's stays in phase
// 1, hence "V 2/2" but "E 1/2".
TEST_F(UnitStepTest, RowsOfThePhaseTable) {
  struct case_t {
    const char* what;
    int valet_haste;  // 0 none, 1 hasted, -1 negative
    int enemy_haste;
    std::int32_t verdict;
    std::vector<std::string> want;
  } cases[] = {
      {"nobody hasted: rows 1 and 7, the hasted blocks skipped", 0, 0, -1, {"V 1/0", "E 1/0"}},
      {"a hasted valet acts once more in row 5", 1, 0, -1, {"V 1/1", "V 2/2", "E 1/0"}},
      {"a hasted enemy acts once more in row 10", 0, 1, -1, {"V 1/0", "E 1/1", "E 1/2"}},
      {"a negative haste that passed is planned again", -1, 0, -1, {"V 1/1", "V 2/2", "E 1/0"}},
      {"a negative haste that acted is not", -1, 0, 1, {"V 1/1", "E 1/0"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh floor. Clearing the units also drops the player, who must go
    // back in, and the side-start flags are set again because the step before may have used them
    // up.
    system->units.clear();
    system->units[player->id] = player;
    names.clear();
    decisions.clear();
    system->side_start_valets = system->side_start_enemies = true;
    auto v = valet("V", 1, 1);
    auto e = enemy("E", 9, 9);
    if (c.valet_haste) haste(*v, c.valet_haste > 0 ? kHaste : kSlowHaste);
    if (c.enemy_haste) haste(*e, kHaste);
    verdict = c.verdict;
    const va::order_list_t orders = step();
    EXPECT_EQ(decisions, c.want);
    EXPECT_EQ(turnends(orders), 1u);
    ASSERT_NE(turnend(orders), nullptr);
    EXPECT_TRUE(turnend(orders)->first_flag && turnend(orders)->reset_rhythm);
  }
}

// With skip set, the enemy is not asked, and both companions act in phase 0, mode 0 instead of the
// usual phase 1.
TEST_F(UnitStepTest, SkipNpcsLetsOnlyTheValetsActInOneRowOfKindZero) {
  valet("V", 1, 1);
  valet("W", 2, 1);
  enemy("E", 9, 9);
  const va::order_list_t orders = step(nullptr, true);
  EXPECT_EQ(decisions, (std::vector<std::string>{"V 0/0", "W 0/0"}));
  ASSERT_NE(turnend(orders), nullptr);
  // Its side starts with the short step end (not full) of each valet.
  std::size_t short_ends = 0;
  // The full flag is the last character of the logged arguments, so '0' picks out the short step
  // ends.
  for (const auto& call : ports.log)
    if (call.operation == "turn_step_port::on_step_end" && call.args.back() == '0') ++short_ends;
  EXPECT_EQ(short_ends, 2u);
}

// With a relocation on the scene neither companion nor enemy is asked. The step still closes with
// its turn end, but both flags are false and neither counter moves.
TEST_F(UnitStepTest, MainModeLetsNobodyActAndLeavesTheTurnOpen) {
  valet("V", 1, 1);
  enemy("E", 9, 9);
  std::shared_ptr<vb::main_t> scene = vb::make_main(*system, system->scene_turn_mark.data());
  system->main = scene;
  scene->relocation = std::make_unique<vb::relocation_t>();
  const auto first = system->turn_first, second = system->turn_second;
  const va::order_list_t orders = step();
  EXPECT_TRUE(decisions.empty());
  ASSERT_NE(turnend(orders), nullptr);
  EXPECT_FALSE(turnend(orders)->first_flag);
  EXPECT_FALSE(turnend(orders)->reset_rhythm);
  EXPECT_EQ(system->turn_first, first);
  EXPECT_EQ(system->turn_second, second);
  scene->suicide();
}

// The first decision settles the battle, so neither enemy is asked. The two orders left are the
// log order of that decision and the turn end.
TEST_F(UnitStepTest, ADecidedBattleStopsTheRowsAndTheTurnEndIsStillLast) {
  valet("V", 1, 1);
  enemy("E", 9, 9);
  enemy("F", 9, 8);
  on_decide = [](va::order_list_t& orders, vu::unit_t&) {
    vd::result_section().first = 1;
    orders.push_back(std::make_shared<va::log_t>());
    return 1;
  };
  const va::order_list_t orders = step();
  EXPECT_EQ(decisions, (std::vector<std::string>{"V 1/0"}));
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_NE(turnend(orders), nullptr);
}

TEST_F(UnitStepTest, AnExceptionInADecisionStillEndsTheStepWithItsTurnEnd) {
  enemy("E", 9, 9);
  on_decide = [](va::order_list_t& orders, vu::unit_t&) -> std::int32_t {
    orders.push_back(std::make_shared<va::log_t>());
    throw std::runtime_error("the AI failed");
  };
  const auto first = system->turn_first, second = system->turn_second;
  // The list belongs to the test, so it survives the throw and can be checked afterwards.
  va::order_list_t orders;
  EXPECT_THROW(vs::run_unit_step(orders, player, nullptr, false, false), std::runtime_error);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_NE(turnend(orders), nullptr);
  // Both counters move although the decision failed: the closing runs during unwinding with both
  // flags still set.
  EXPECT_EQ(system->turn_first, first + 1);
  EXPECT_EQ(system->turn_second, second + 1);
}

// Orders added by a row make it collect its units again. Both enemies passed with -1, which puts
// them in the acted set, so the second collection is empty and the row ends with two log orders;
// the turn end makes three.
TEST_F(UnitStepTest, ARowWhoseActorsAddOrdersIsCollectedAgainUntilNobodyIsLeft) {
  enemy("E", 9, 9);
  enemy("F", 9, 7);
  on_decide = [](va::order_list_t& orders, vu::unit_t&) {
    orders.push_back(std::make_shared<va::log_t>());
    return -1;
  };
  const va::order_list_t orders = step();
  // Each enemy acts once in row 7; row 8 finds both in the acted set.
  ASSERT_EQ(decisions.size(), 2u);
  EXPECT_EQ(orders.size(), 3u);
}

// A verdict of 0 leaves the unit out of the acted set, so new orders alone would have the row
// collected for ever. The cap ends it: with the player and one enemy the limit is 2 + 8 = 10
// passes, so two rows make 20 decisions.
TEST_F(UnitStepTest, AnAiThatAddsOrdersWithoutActingCannotHoldItsRowForEver) {
  enemy("E", 9, 9);
  on_decide = [](va::order_list_t& orders, vu::unit_t&) {
    orders.push_back(std::make_shared<va::log_t>());
    return 0;
  };
  testsupport::LogCapture log;
  const va::order_list_t orders = step();
  ASSERT_NE(turnend(orders), nullptr);
  // Rows 7 and 8 are each left after (units + 8) passes without a new actor.
  const std::size_t limit = system->units.size() + 8;
  EXPECT_EQ(decisions.size(), 2 * limit);
  EXPECT_NE(log.utf8().find("makes orders without a new actor"), std::string::npos) << log.utf8();
}

// The queued id brings no action of its own. The enemy acts once, in its normal row, and the
// optional queue is empty of any value afterwards.
TEST_F(UnitStepTest, TheImmediateActorQueueIsDroppedAfterTheFirstRow) {
  auto e = enemy("E", 9, 9);
  system->hi.emplace();
  system->hi->push_back(e->id);  // not an NPC unit of the queue's kind
  step();
  EXPECT_FALSE(system->hi.has_value());
  EXPECT_EQ(decisions, (std::vector<std::string>{"E 1/0"}));
}

// `continuing` keeps the passed and acted marks set below, so V and W are left out and the enemy
// alone is asked.
TEST_F(UnitStepTest, AContinuingStepKeepsTheUnitsThatActedOrPassedOut) {
  auto v = valet("V", 1, 1);
  auto w = valet("W", 2, 1);
  enemy("E", 9, 9);
  // Puts turn_first ahead of turn_second, as a step that was counted without closing its turn
  // would.
  ++system->turn_first;  // an earlier step was counted, its turn not
  vl::npc_controller(*v).passed() = true;
  vl::npc_controller(*w).acted() = true;
  const va::order_list_t orders = step(vs::no_player_action(), false, true);
  EXPECT_EQ(decisions, (std::vector<std::string>{"E 1/0"}));
  ASSERT_NE(turnend(orders), nullptr);
  EXPECT_FALSE(turnend(orders)->first_flag) << "a continuing step is not counted";
}

// A is the one taken out. V, a companion, and D, who has no life left, are passed over although
// they stand before it, and B stays because one reaction is enough.
TEST_F(UnitStepTest, OnlyTheFirstEligibleReactionToThePlayersActionIsTaken) {
  auto v = valet("V", 1, 1);
  auto a = enemy("A", 9, 9);
  auto b = enemy("B", 9, 8);
  auto dead = enemy("D", 9, 7);
  dead->life_value = 0.0;
  // Makes a record with the given unit as reactor and the player as aim, the shape the queue
  // holds.
  const auto record = [&](const std::shared_ptr<testsupport::unit_double_t>& reactor) {
    auto r = std::make_shared<vl::reaction_record_t>();
    r->reactor = reactor;
    r->aim = player;
    return r;
  };
  // Main mode: no row clears the queue, so what the player's part left
  // stays to be seen.
  std::shared_ptr<vb::main_t> scene = vb::make_main(*system, system->scene_turn_mark.data());
  system->main = scene;
  scene->relocation = std::make_unique<vb::relocation_t>();
  const auto queue_the_reactions = [&](va::order_list_t&, std::shared_ptr<va::action_t>&, std::int32_t&) {
    for (const auto& r : {v, dead, a, b}) system->reaction_queue.push_back(record(r));
    return true;
  };
  // If this old entry were not dropped, taking one reaction would still leave an A in the queue,
  // and the list below would differ.
  system->reaction_queue.push_back(record(a));  // from before: dropped by the player's part
  step(queue_the_reactions);
  std::vector<std::string> left;
  for (const auto& r : system->reaction_queue) left.push_back(name_of(*r->reactor.lock()));
  EXPECT_EQ(left, (std::vector<std::string>{"V", "D", "B"}));
  scene->suicide();
}

// --- the turns through the installed step port ---

// The game's own step port (the step ends of both sides, the player's step
// start) over the scripted NPCs; nothing sets a side-start flag by hand.
class TurnStepTest : public UnitStepTest {
 protected:
  // The port goes in after the base set-up and is swapped for the fixture's recorder before the
  // base tear-down, so the base class finds its own port at both ends.
  void SetUp() override {
    UnitStepTest::SetUp();
    vb::install_turn_step(std::make_shared<vb::turn_step_port>());
  }
  void TearDown() override {
    vb::install_turn_step(ports.turn_step);
    UnitStepTest::TearDown();
  }
  // Enters through the installed port instead of calling run_unit_step directly, so the work the
  // port does around a step is part of what is tested.
  va::order_list_t port_step(const vs::step_callback_t& callback = vs::no_player_action(), bool continuing = false) {
    va::order_list_t orders;
    vb::turn_step().run_unit_step(orders, *player, 0, callback, continuing);
    return orders;
  }
  // Each step end of the enemy side leaves one on_enemy_t order in these tests, so this counts how
  // often that side ran it.
  static std::size_t enemy_steps(const va::order_list_t& orders) {
    std::size_t n = 0;
    for (const auto& o : orders)
      if (dynamic_cast<const va::on_enemy_t*>(o.get())) ++n;
    return n;
  }
  // Compares the entry's own id; the map's key is a different number and is not looked at.
  static bool holds(const testsupport::unit_double_t& u, std::int32_t id) {
    for (const auto& [kind, entry] : u.condition_map)
      if (entry.id == id) return true;
    return false;
  }
};

constexpr std::int32_t kSleep = 0x24000004;

// Each new turn runs the step end of both sides: an enemy's sleep of two
// turns is gone after the third, a hurt companion regenerates while the
// player has TP.
TEST_F(TurnStepTest, EveryTurnRunsTheStepEndsOfEnemiesAndCompanions) {
  conditions({condition_row(kSleep, 0, 0)});
  auto e = enemy("E", 9, 9);
  // Two turns of sleep are written straight into the map, without going through add_condition. The
  // checks below find the entry after turns 0 and 1 and no longer after turn 2.
  e->condition_map.emplace(
      0, vu::condition_entry_t{kSleep, 1, nullptr, varune::info::condition_table().find(kSleep), 2.0});
  auto v = valet("V", 1, 1);
  v->life_value = 50.0;
  v->max_life_value = 100.0;
  vu::player_set_tp(10);
  std::vector<bool> asleep;
  std::vector<double> life;
  // Both values are read after each step. Life stays at 50 for two turns and then gains 1 a turn;
  // a turn that left out the companions' step end would break the row of numbers.
  for (int turn = 0; turn < 5; ++turn) {
    const va::order_list_t orders = port_step();
    EXPECT_EQ(enemy_steps(orders), 1u) << "turn " << turn;
    asleep.push_back(holds(*e, kSleep));
    life.push_back(v->life_value);
  }
  EXPECT_EQ(asleep, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(life, (std::vector<double>{50.0, 50.0, 51.0, 52.0, 53.0})) << "the companion regenerates";
}

// A hasted side runs its step end twice a turn: once in its first row, once
// more after its plan row.
TEST_F(TurnStepTest, AHastedSideRunsItsStepEndTwiceATurn) {
  // Three turns in a row per case show that the count is steady: {1, 1, 1} without haste and {2,
  // 2, 2} with it, not a single extra step end at the start.
  for (const bool hasted : {false, true}) {
    SCOPED_TRACE(hasted);
    system->units.clear();
    system->units[player->id] = player;
    auto e = enemy("E", 9, 9);
    if (hasted) haste(*e, kHaste);
    std::vector<std::size_t> counts;
    for (int turn = 0; turn < 3; ++turn) counts.push_back(enemy_steps(port_step()));
    EXPECT_EQ(counts, std::vector<std::size_t>(3, hasted ? 2u : 1u));
  }
}

// A step stopped by the player's push onto a trap leaves the turn open; the
// continuing step that ends it lets the enemy act that had passed in the
// turn before (its bytes were cleared when the stopped step began its turn).
TEST_F(TurnStepTest, TheStepThatEndsAnOpenTurnLetsTheNpcsOfThatTurnAct) {
  // In the first step both units pass. In the second V pushes the player from (4, 1) to the trap
  // at (6, 1), and the step stops before E is asked. In the third, a continuing step, V sits out
  // because it acted, while E acts, its pass from the first step being gone.
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"############", "#..........#", "#..........#",
                                                               "#..........#", "############"})));
  testsupport::lower_world_t lowers;
  system->lowers.add(lowers.add_trap(0x300, 6, 1));
  player->place(4, 1);
  // The player's last known cell is set to the starting cell, so that the later push counts as a
  // move to a new one.
  system->player_cell = vs::unit_cell(*player);
  auto v = valet("V", 3, 2);
  enemy("E", 9, 3);
  bool push = false;
  on_decide = [&](va::order_list_t&, vu::unit_t& unit) {
    // `push` is read through the reference capture, so the same script passes in the first and
    // third steps and pushes in the second. The verdict 1 marks V as having acted.
    if (push && unit.id == v->id) {
      player->place(6, 1);
      return 1;
    }
    return -1;
  };
  port_step();
  EXPECT_EQ(decisions, (std::vector<std::string>{"V 1/0", "E 1/0"}));
  decisions.clear();
  push = true;
  const va::order_list_t stopped = port_step();
  EXPECT_EQ(decisions, (std::vector<std::string>{"V 1/0"})) << "the step stops before the enemies";
  ASSERT_NE(turnend(stopped), nullptr);
  EXPECT_FALSE(turnend(stopped)->reset_rhythm) << "the turn stays open";
  decisions.clear();
  push = false;
  const va::order_list_t ending = port_step(nullptr, true);
  EXPECT_EQ(decisions, (std::vector<std::string>{"E 1/0"})) << "the pusher sits out, the enemy acts";
  EXPECT_EQ(enemy_steps(ending), 1u) << "the enemies' step end of the open turn";
}

// A dormant enemy that the player touches wakes in its step end; the wake
// makes both sides' step ends due again.
TEST_F(TurnStepTest, AWakeMakesBothSidesStepEndsDue) {
  conditions({condition_row(vs::kDormantCondition, 0, 0)});
  passive_rows({testsupport::passive_row(0x2C000084, 84, 0, 0, 0.0f)});
  // Next to the player at (5, 5), which is the touch that wakes it.
  auto e = enemy("E", 6, 5);
  give(*e, *varune::info::passive_table().find(0x2C000084));
  // The duration is so large that it cannot run out within the test; the condition can go only
  // because the enemy woke.
  e->condition_map.emplace(0, vu::condition_entry_t{vs::kDormantCondition, 1, nullptr,
                                                    varune::info::condition_table().find(vs::kDormantCondition),
                                                    2147483647.0});
  valet("V", 1, 1);
  const va::order_list_t orders = port_step();
  EXPECT_FALSE(holds(*e, vs::kDormantCondition)) << "the player's touch woke it";
  EXPECT_EQ(enemy_steps(orders), 2u) << "the enemies' next row starts their side again";
  EXPECT_TRUE(system->side_start_valets) << "due in the valets' next row";
}

// A slowed companion that the floor kills in the hasted block's tally: its
// body is hidden, and the darkness it held (passive 131, from a condition
// its fall clears) is lifted with it, so no darkness stays in the saved
// floor.
TEST_F(UnitStepTest, ASlowedCompanionKilledByTheFloorLiftsTheDarknessItHeld) {
  constexpr std::int32_t kDark = 0x24000003, kSlowCondition = 0x24000004, kCompanionRow = 0x400;
  // The same two ids are entered as passives and as conditions, so holding the condition brings
  // the passive with it. The slowed state asserted further down rests on this pairing.
  passive_rows({testsupport::passive_row(kSlowCondition, 27, 1), testsupport::passive_row(kDark, 131)});
  conditions({condition_row(kSlowCondition, 0, 0), condition_row(kDark, 0, 0)});
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x400 at:12 i32:0 i32:1 at:44 f32:100 f32:0 f32:0 f32:0"}));
  skill_rows({"i32:1015 at:28 i32:2"});
  // This test needs a real companion with working conditions and a real fall, not the fixture's
  // double, so it installs a factory and builds one from the unit row written above.
  auto factory = std::make_shared<vu::unit_factory_t>();
  vb::install_unit_factory(factory);
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"#########", "#.......#", "#.......#", "#########"})));
  testsupport::lower_world_t lowers;
  // A changed copy of the floor object's row, its first number replaced by 1015, the number of the
  // skill row loaded above. `hazard` keeps a plain pointer to this local, so the copy has to live
  // as long as the steps run.
  varune::info::unitinf_t floor_row = *lowers.rows.find(0x320);
  varune::fld_detail::store_i32(floor_row.bytes, 1015);
  // Placed on (2, 1), the cell where the companion is made.
  auto hazard = lowers.add_lower(0x320, 2, 1);
  hazard->current_row = &floor_row;
  system->lowers.add(hazard);

  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "held the darkness" : "did not");
    system->units.clear();
    system->units[player->id] = player;
    vu::object_init_t init = vu::unit_init_from_parameters(*system, varune::info::unit_table().find(kCompanionRow), 2,
                                                           1, 4, vu::friend_valet, nullptr);
    auto v = std::dynamic_pointer_cast<vu::valet_unit_t>(vb::unit_factory().make_valet(init, vb::valet_extra_t{}));
    ASSERT_NE(v, nullptr);
    // The factory does not enter the unit anywhere the test relies on, so it is added by hand to
    // the units and to the turn order, as put() and valet() do for the doubles.
    system->units[v->id] = v;
    system->enter_turn_order(v);
    vl::npc_controller(*v);
    // Three points of life against the scripted effect of 5 further down: one hit takes it below
    // 1, which counts as dead.
    v->set_life(3.0, false);
    v->add_condition(*varune::info::condition_table().find(kSlowCondition), 10);
    if (dark) v->add_condition(*varune::info::condition_table().find(kDark), 10);
    ASSERT_LT(v->compare_passives_27_28(), 0) << "slowed";
    // The floor is dark in both cases, but only in the second does the companion hold the
    // condition behind it. In the first the darkness must outlast its death.
    system->floor_state.dkfh = std::make_unique<float>(0.5f);
    system->side_start_valets = true;
    ports.turn_step->skill_effect_answers = {{true, 5.0}};

    const va::order_list_t orders = step();
    ASSERT_LT(v->life(), 1.0) << "the floor killed it";
    // orders.size() stands for "not found", since no index reaches it. The checks below compare
    // against the same value.
    std::size_t body = orders.size(), lifted = orders.size();
    for (std::size_t i = 0; i < orders.size(); ++i) {
      if (dynamic_cast<const va::dead_to_hide_t*>(orders[i].get())) body = i;
      if (dynamic_cast<const va::show_dark_t*>(orders[i].get())) lifted = i;
    }
    ASSERT_LT(body, orders.size());
    if (dark) {
      EXPECT_EQ(lifted, body + 1) << "the darkness is lifted right after the body";
      EXPECT_EQ(system->floor_state.dkfh, nullptr);
    } else {
      EXPECT_EQ(lifted, orders.size());
      EXPECT_NE(system->floor_state.dkfh, nullptr) << "someone else's darkness stays";
    }
  }
  // The installed factory is global, so it is taken out again before other tests make units.
  vb::install_unit_factory(nullptr);
}

// --- one NPC action ---

class NpcPhaseTest : public UnitStepTest {
 protected:
  // The block points at the fixture's order list, so orders pile up over the cases of one test.
  // The position snapshot is taken here, so units have to be in place before the call.
  vs::step_block_t block() {
    vs::step_block_t b;
    b.system = system.get();
    b.orders = &orders;
    b.player = player;
    b.snapshot = vs::take_position_snapshot(*system);
    return b;
  }
  va::order_list_t orders;
};

// Both -1 and 1 enter the acted set and reset per_action_count, but only 1 makes the unit the last
// actor. A verdict of 0 changes none of this: the count stays 5 and the reaction flag stays up.
// The unit becomes `current` in all three cases.
TEST_F(NpcPhaseTest, TheVerdictDecidesTheBookkeeping) {
  struct case_t {
    std::int32_t verdict;
    bool in_acted, last_actor, acted, passed;
  } cases[] = {{-1, true, false, false, true}, {1, true, true, true, false}, {0, false, false, false, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.verdict);
    auto e = enemy("E", 9, 9);
    vl::npc_controller(*e).per_action_count = 5;
    verdict = c.verdict;
    vs::step_block_t b = block();
    b.reaction_flag = true;
    EXPECT_EQ(vs::npc_action_phase(b, e, 0, 1, true, 1), c.verdict);
    EXPECT_EQ(b.acted.count(e->id) == 1, c.in_acted);
    EXPECT_EQ(b.last_actor == e, c.last_actor);
    EXPECT_EQ(b.current, e);
    const vl::ai_t& ai = vl::npc_controller(*e);
    EXPECT_EQ(ai.acted(), c.acted);
    EXPECT_EQ(ai.passed(), c.passed);
    EXPECT_EQ(ai.passed_again(), c.passed);
    EXPECT_EQ(ai.per_action_count, c.verdict ? 0 : 5);
    EXPECT_EQ(b.reaction_flag, c.verdict == 0) << "cleared by any decision that did something";
  }
}

// The mode follows from the row and the unit: in the row given as 2 it is 0 for E and 1 for the
// hasted H, in the row given as 3 it is 2.
TEST_F(NpcPhaseTest, ActUnitOnceChoosesTheModeAndSeesNewOrders) {
  auto e = enemy("E", 9, 9);
  auto h = enemy("H", 9, 7);
  haste(*h, kHaste);
  on_decide = [](va::order_list_t& out, vu::unit_t&) {
    out.push_back(std::make_shared<va::log_t>());
    return -1;
  };
  vs::step_block_t b = block();
  // The second number in the braces is the order count to compare with. The decision brings the
  // list from 0 to 1 order, so new orders are reported.
  EXPECT_TRUE(vs::act_unit_once(b, {2, 0}, e, 1, true).added);
  vs::act_unit_once(b, {2, 0}, h, 1, true);
  vs::act_unit_once(b, {3, 0}, e, 2, false);
  EXPECT_EQ(decisions, (std::vector<std::string>{"E 1/0", "H 1/1", "E 2/2"}));
  // Three orders are in the list, so the mark is 4. One more log order reaches the mark but does
  // not pass it, and nothing counts as added.
  EXPECT_FALSE(vs::act_unit_once(b, {2, orders.size() + 1}, e, 1, true).added);
}

// The parked state is removed from the dungeon record whether or not a unit comes of it. Left in
// place, it would be taken up again by the next action. The acting enemy still gets its decision.
TEST_F(NpcPhaseTest, AParkedSummonIsTakenOutEvenWhenNobodyComes) {
  auto e = enemy("E", 9, 9);
  // The record is written through body_for_change, while the check below reads it through body.
  vd::dungeon_t& d = vd::dungeon_store_t::body_for_change(vd::dungeon_store());
  d.level_state = std::array<std::int32_t, 8>{1, 1, 4, 3, 3, 0, 0x7777, 0x7778};
  vs::step_block_t b = block();
  vs::npc_action_phase(b, e, 0, 1, true, 1);
  EXPECT_FALSE(vd::dungeon_store_t::body(vd::dungeon_store()).level_state.has_value());
  EXPECT_EQ(b.current, e) << "no unit came: the actor stays";
  EXPECT_EQ(decisions, (std::vector<std::string>{"E 1/0"}));
}

// The stop needs both a trap under the player and a cell other than the one last noted in
// player_cell. The third case moves the player onto the trap as well, but onto its noted cell, and
// the step goes on.
TEST_F(NpcPhaseTest, ThePlayerPushedOntoATrapStopsTheStepUnlessItStoodThere) {
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"#########", "#.......#", "#.......#", "#########"})));
  testsupport::lower_world_t lowers;
  system->lowers.add(lowers.add_trap(0x300, 6, 1));
  auto e = enemy("E", 2, 2);
  struct case_t {
    const char* what;
    std::int32_t to_x;
    bool last_on_trap;
    bool stop;
  } cases[] = {
      {"onto the trap", 6, false, true},
      {"onto a plain cell", 3, false, false},
      {"back onto the cell it stood on", 6, true, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    player->place(4, 1);
    // Cells are numbered along x, so adding 2 to the cell of (4, 1) gives that of (6, 1), the
    // trap.
    system->player_cell = c.last_on_trap ? vs::unit_cell(*player) + 2 : vs::unit_cell(*player);
    on_decide = [&](va::order_list_t&, vu::unit_t&) {
      player->place(c.to_x, 1);
      return 1;
    };
    vs::step_block_t b = block();
    vs::npc_action_phase(b, e, 0, 1, true, 1);
    EXPECT_EQ(b.stop, c.stop);
  }
}

// E moves and passes, which leaves the request at -1 without a refresh. F's action then makes the
// one refresh and sets the request back to 0. The third action moves nobody, so the count stays at
// 1.
TEST_F(NpcPhaseTest, ADeferredRefreshIsMadeOnceAfterTheNextAction) {
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"#########", "#.......#", "#.......#", "#########"})));
  auto e = enemy("E", 2, 2);
  auto f = enemy("F", 7, 2);
  // Counts over the whole log, which is not cleared, so the numbers below are running totals.
  const auto refreshes = [&] {
    std::size_t n = 0;
    for (const auto& call : ports.log)
      if (call.operation == "turn_step_port::refresh_player_markers") ++n;
    return n;
  };
  on_decide = [&](va::order_list_t&, vu::unit_t& unit) {
    // The AI port passes a plain unit, but place() belongs to the test double. The cast holds
    // because the units deciding here were made by put().
    static_cast<testsupport::unit_double_t&>(unit).place(unit.has_area_t::area.x0 + 1, 2);
    return -1;
  };
  vs::step_block_t b = block();
  vs::npc_action_phase(b, e, 0, 1, true, 1);
  EXPECT_EQ(b.refresh_request, -1) << "an NPC moved: the refresh waits";
  EXPECT_EQ(refreshes(), 0u);
  on_decide = [&](va::order_list_t&, vu::unit_t& unit) {
    static_cast<testsupport::unit_double_t&>(unit).place(unit.has_area_t::area.x0 - 1, 2);
    return 1;
  };
  vs::npc_action_phase(b, f, 0, 1, true, 1);
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_EQ(b.refresh_request, 0);
  on_decide = [](va::order_list_t&, vu::unit_t&) { return 1; };
  vs::npc_action_phase(b, f, 0, 1, true, 1);
  EXPECT_EQ(refreshes(), 1u) << "once";
}

// --- the reaction passive ---

TEST_F(UnitStepTest, TheReactionPassiveTriesItsMaskBitsTwoOneFour) {
  auto v = valet("V", 1, 1);
  auto e = enemy("E", 9, 9);
  const auto action_on = [&](const std::vector<vu::unit_t*>& targets, std::int32_t skill) {
    auto a = std::make_shared<va::action_t>();
    // The skill id is copied into the first bytes of the action record, where the test reads it to
    // compare with the passive's second value.
    std::memcpy(a->act_record.bytes.data(), &skill, sizeof skill);
    for (vu::unit_t* t : targets) a->targets.emplace_back(*t);
    return a;
  };
  struct case_t {
    const char* what;
    std::int32_t mask, skill_b;
    std::vector<vu::unit_t*> targets;
    bool want;
  } cases[] = {
      {"own side, skill listed", 2, 0x100, {player.get()}, true},
      {"own side, skill not listed", 2, 0x999, {player.get()}, false},
      {"other side only: bit 2 unmet", 2, 0x100, {e.get()}, false},
      {"other side, bit 1", 1, 0x100, {e.get()}, true},
      {"the candidate itself, bit 4", 4, 0x100, {v.get()}, true},
      {"bit 4 without the candidate", 4, 0x100, {player.get()}, false},
      {"no bit", 0, 0x100, {player.get(), e.get(), v.get()}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is loaded anew for every case, so the row is looked up again below instead of
    // keeping a pointer from the case before.
    passive_rows({testsupport::passive_row(0x24000009, 127, c.mask, c.skill_b)});
    const auto action = action_on(c.targets, 0x100);
    EXPECT_EQ(vs::reaction_passive_matches(*varune::info::passive_table().find(0x24000009), *action, *v), c.want);
  }
}

// --- entries ---

class UnitStepEntryTest : public UnitStepTest {
 protected:
  // Strikes that append `per_strike` action orders of the player (motion
  // 0x23000001) and set `life_after_first` after the first.
  vs::strike_t scripted(std::size_t per_strike, double life_after_first, bool marked) {
    // The numbers are captured by value, as the returned function outlives this call. The
    // recording vectors are reached through `this`, so the fixture must outlive it.
    return [=, this](va::order_list_t& orders, std::shared_ptr<va::action_t>& out, vu::unit_t& unit,
                     vl::skill_use_t&, std::uint8_t flags, const std::array<std::uint8_t, 2>*,
                     std::int32_t* item_trigger) -> std::int32_t {
      strike_flags.push_back(flags);
      trigger_slots.push_back(item_trigger != nullptr);
      // Writes 1 into the slot when one is given, so the caller can see whether its own variable
      // was the one handed on.
      if (item_trigger) *item_trigger = 1;
      for (std::size_t i = 0; i < per_strike; ++i) {
        auto a = std::make_shared<va::action_t>();
        a->user.object_id = unit.id;
        a->motion_id = vs::kSingleStrikeMotion;
        // Sets two bits at once, 0x0800 and 0x0001. With both set, the first strike's motion id
        // ends in 0 instead of 1.
        if (marked) a->act_record.act_flags = 0x0801;
        out = a;
        orders.push_back(a);
      }
      // The size is 1 only during the first strike since the vector was cleared. Without the clear
      // before each use, the change of life would not happen at the right strike.
      if (strike_flags.size() == 1) player->life_value = life_after_first;
      return 1;
    };
  }
  std::vector<std::int32_t> motions(const va::order_list_t& orders) const {
    std::vector<std::int32_t> out;
    for (const auto& o : orders)
      if (auto* a = dynamic_cast<const va::action_t*>(o.get())) out.push_back(a->motion_id);
    return out;
  }
  std::vector<std::uint8_t> strike_flags;
  std::vector<bool> trigger_slots;  // per strike: the trigger slot was handed on
};

// The first strike gets flags 0x05 (bits 0 and 2), the second 0x02 (bit 1). Its single action
// order changes from 0x23000001 to 0x23020001, and the second strike's to 0x23020002. When a
// strike leaves two action orders, all four keep their ids.
TEST_F(UnitStepEntryTest, ADoubleStrikeRewritesItsMotionIds) {
  skill_rows({"i32:0x10000010"});
  const varune::info::skillinf_t* row = varune::info::skill_table().find(0x10000010);
  ASSERT_NE(row, nullptr);
  vl::skill_use_t use(row, 0, 0, nullptr, 0);
  struct case_t {
    const char* what;
    std::size_t per_strike;
    double life;
    bool marked;
    std::vector<std::int32_t> want;
    std::vector<std::uint8_t> flags;
  } cases[] = {
      {"two strikes", 1, 10.0, false, {0x23020001, 0x23020002}, {0x05, 0x02}},
      {"both mark bits", 1, 10.0, true, {0x23020000, 0x23020002}, {0x05, 0x02}},
      {"fell below 1: one strike", 1, 0.5, false, {0x23020001}, {0x05}},
      {"more than one order: kept", 2, 10.0, false, {0x23000001, 0x23000001, 0x23000001, 0x23000001}, {0x05, 0x02}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    strike_flags.clear();
    trigger_slots.clear();
    // Life is put back to 10 because the third case drops it to 0.5, which calls off the second
    // strike.
    player->life_value = 10.0;
    va::order_list_t orders;
    std::shared_ptr<va::action_t> action;
    std::int32_t flick = 0;
    // The entry function only builds the step callback; the second pair of brackets runs it at
    // once, in the place of run_unit_step.
    EXPECT_TRUE(vs::perform_entry_action_twice(player, use, scripted(c.per_strike, c.life, c.marked))(orders, action,
                                                                                                     flick));
    EXPECT_EQ(motions(orders), c.want);
    EXPECT_EQ(strike_flags, c.flags);
    // The player's last action is noted with the skill's id and its row, in every case, the one
    // cut short after one strike included.
    EXPECT_EQ(vl::unit_controller(*player).last_action_a, 0x10000010);
    EXPECT_EQ(vl::unit_controller(*player).last_action_record, row);
  }
  // The two strikes of a double strike ask no equipped-item trigger.
  EXPECT_EQ(trigger_slots, (std::vector<bool>{false, false}));
  // One action: bits 0 and 1; the step's weapon-flick slot is the use's
  // equipped-item trigger.
  strike_flags.clear();
  trigger_slots.clear();
  va::order_list_t orders;
  std::shared_ptr<va::action_t> action;
  std::int32_t flick = 0;
  EXPECT_TRUE(vs::perform_entry_action(player, use, scripted(1, 10.0, false))(orders, action, flick));
  EXPECT_EQ(strike_flags, (std::vector<std::uint8_t>{0x03}));
  EXPECT_EQ(motions(orders), (std::vector<std::int32_t>{0x23000001}));
  EXPECT_EQ(trigger_slots, (std::vector<bool>{true}));
  // The 1 was written by the scripted strike through its trigger pointer, which proves that the
  // pointer leads to this variable.
  EXPECT_EQ(flick, 1);
}

// An entry with an action adds 2 to the serial, one whose use has no skill row adds 1. The
// automatic entry adds 1 when it finds no action and 3 once the player has a passive that names
// one.
TEST_F(UnitStepEntryTest, TheDecisionSerialGrowsByTheEntry) {
  skill_rows({"i32:0x10000010"});
  // The passive's first value is the id of the skill row loaded above. That link is what gives the
  // automatic entry an action once the player is given the passive.
  passive_rows({testsupport::passive_row(0x24000030, 94, 0x10000010)});
  vl::skill_use_t with(varune::info::skill_table().find(0x10000010), 0, 0, nullptr, 0);
  vl::skill_use_t without(nullptr, 0, 0, nullptr, 0);
  auto serial = vb::decision_serial();
  va::order_list_t orders;
  vs::run_unit_step_with_action(orders, player, false, with);
  // Compared as a difference, because the serial is global and its value on entry depends on the
  // steps taken before.
  EXPECT_EQ(vb::decision_serial() - serial, 2u);
  serial = vb::decision_serial();
  vs::run_unit_step_with_action(orders, player, false, without);
  EXPECT_EQ(vb::decision_serial() - serial, 1u);
  serial = vb::decision_serial();
  vs::run_unit_step_auto(orders, player, false, 0);
  EXPECT_EQ(vb::decision_serial() - serial, 1u) << "no automatic action";
  give(*player, *varune::info::passive_table().find(0x24000030));
  serial = vb::decision_serial();
  vs::run_unit_step_auto(orders, player, false, 0);
  EXPECT_EQ(vb::decision_serial() - serial, 3u);
  // The four calls share one order list, and each of them closed its own step.
  EXPECT_EQ(turnends(orders), 4u);
}

// Having nothing to do automatically does not cancel the step: the enemy still has its normal
// turn, and no last action is noted for the player.
TEST_F(UnitStepEntryTest, AnAutoStepWithoutAnAutomaticActionStillLetsTheNpcsAct) {
  enemy("E", 9, 9);
  va::order_list_t orders;
  vs::run_unit_step_auto(orders, player, false, 0);
  EXPECT_EQ(decisions, (std::vector<std::string>{"E 1/0"}));
  EXPECT_EQ(vl::unit_controller(*player).last_action_a, 0);
}

}  // namespace VARUNE_TEST_NS
