#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/act/suborders.h"
#include "battle/ports/turn_step.h"
#include "battle/unit/controllers.h"
#include "battle/scene/actor_setup.h"
#include "battle/records/btConfig.h"
#include "battle/setup/amounts.h"
#include "battle/setup/creation.h"
#include "battle/setup/initial_items.h"
#include "battle/scene/lifecycle.h"
#include "battle/logic/thrown.h"
#include "battle/logic/move_order.h"
#include "battle/main/script_globals.h"
#include "battle/setup/player_switch.h"
#include "battle/script/script_port.h"
#include "battle/unit/factory.h"
#include "interface/act/knockback.h"
#include "interface/act/order_link.h"
#include "interface/act/suborder_bodies.h"
#include "interface/actors/actor.h"
#include "interface/actors/marker.h"
#include "interface/actors/motion.h"
#include "interface/core/actorinf.h"
#include "interface/core/implement.h"
#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/bind/utility_globals.h"
#include "script/LuaScript.h"
#include "tests/battle/entry_battle_fixture.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;

// Mutant list rows: id, entry kind, entry unit.
std::string mutant_rows(const std::vector<std::string>& rows) { return testsupport::fld_table(52, rows); }

// ---- creation ----

TEST_F(EntryTest, HandlesAreSharedByUnitsAndFloorObjects) {
  make(kThreeRooms);
  const auto enemy = system->make_npc_unit(row(0x100), {1, 1}, 4, 1, 5, false, false, true, nullptr, 0, 0);
  ASSERT_NE(enemy.unit, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(enemy.unit->id), 0x20000001u);
  const auto stopper = system->add_lower(row(5), {2, 2}, 0, 0, nullptr, 0);
  ASSERT_NE(stopper.object, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(stopper.handle), 0x20000002u);
  // Only the low 24 bits of the counter enter the handle.
  *system->stratum_token = 0x01FFFFFF;
  EXPECT_EQ(static_cast<std::uint32_t>(system->next_object_handle()), 0x20FFFFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(system->next_object_handle()), 0x20000000u);
  // Item kinds are refused; the marker object drops its cell cache.
  EXPECT_EQ(system->add_lower(row(0x200), {3, 3}, 0, 0, nullptr, 0).object, nullptr);
  system->marker_object_cells = std::make_unique<std::vector<std::int32_t>>();
  ASSERT_NE(system->add_lower(row(0x3F7), {3, 3}, 0, 0, nullptr, 0).object, nullptr);
  EXPECT_EQ(system->marker_object_cells, nullptr);
  EXPECT_EQ(system->lowers.size(), 2u);
  // A blocking unit drops the blocking-cell list.
  system->blocking_cells();
  ASSERT_NE(system->blocking_unit_cells, nullptr);
  system->make_npc_unit(row(0x102), {5, 1}, 4, 1, 5, false, false, true, nullptr, 0, 0);
  EXPECT_EQ(system->blocking_unit_cells, nullptr);
}

TEST_F(EntryTest, MarkerCellsListTheMarkerObjectsAndAreRebuiltAfterANewOne) {
  make(kThreeRooms);
  using varune::stratum::to_grid_no;
  EXPECT_TRUE(system->marker_cells().empty());
  EXPECT_FALSE(system->rect_has_marker_object({0, 0, 8, 8}));
  ASSERT_NE(system->add_lower(row(0x3F7), {3, 3}, 0, 0, nullptr, 0).object, nullptr);
  ASSERT_NE(system->add_lower(row(5), {2, 2}, 0, 0, nullptr, 0).object, nullptr);
  ASSERT_NE(system->add_lower(row(0x3F7), {1, 2}, 0, 0, nullptr, 0).object, nullptr);
  EXPECT_EQ(system->marker_cells(), (std::vector<std::int32_t>{to_grid_no({1, 2}), to_grid_no({3, 3})}))
      << "sorted; other objects left out";
  const std::vector<std::int32_t>* kept = &system->marker_cells();
  // One cell, a larger area, an area beside the markers.
  EXPECT_TRUE(system->rect_has_marker_object({3, 3, 4, 4}));
  EXPECT_TRUE(system->rect_has_marker_object({2, 2, 4, 4}));
  EXPECT_FALSE(system->rect_has_marker_object({2, 3, 3, 5}));
  EXPECT_TRUE(varune::battle::logic::marked_cells_listed(system.get()));
  EXPECT_TRUE(varune::battle::logic::area_has_marked_cell(*system, {1, 1, 2, 3}));
  // Kept until another marker object is made.
  ASSERT_NE(system->add_lower(row(5), {4, 4}, 0, 0, nullptr, 0).object, nullptr);
  EXPECT_EQ(&system->marker_cells(), kept);
  ASSERT_NE(system->add_lower(row(0x3F7), {4, 1}, 0, 0, nullptr, 0).object, nullptr);
  EXPECT_EQ(system->marker_cells().size(), 3u);
  EXPECT_TRUE(system->rect_has_marker_object({4, 1, 5, 2}));
}

TEST_F(EntryTest, TheSamePointGivesTheSameUnitSeed) {
  make(kThreeRooms);
  const varune::xorshift128_t seeds{0x11111111u, 0x80000001u, 0x00F0F0F0u, 0x12345678u};
  const auto a = vb::unit_seed(seeds, 3, 5);
  EXPECT_EQ(a, vb::unit_seed(seeds, 3, 5));
  EXPECT_NE(a, vb::unit_seed(seeds, 5, 3));
  // Word 0 by (x ^ y) & 31, word 1 by x, word 2 by y, word 3 by (x + y).
  EXPECT_EQ(a[0], 0x11111111u << 6 | 0x11111111u >> 26);
  EXPECT_EQ(a[1], 0x80000001u << 3 | 0x80000001u >> 29);
  EXPECT_EQ(a[2], 0x00F0F0F0u << 5 | 0x00F0F0F0u >> 27);
  EXPECT_EQ(a[3], 0x12345678u << 8 | 0x12345678u >> 24);
  // Two enemies at one point: the creation records differ only by handle.
  system->make_npc_unit(row(0x100), {1, 1}, 4, 1, 5, false, false, true, nullptr, 0, 0);
  system->make_npc_unit(row(0x100), {1, 1}, 4, 1, 5, false, false, true, nullptr, 0, 0);
  ASSERT_EQ(ports.factory->records.size(), 2u);
  EXPECT_NE(ports.factory->records[0].id, ports.factory->records[1].id);
}

TEST_F(EntryTest, MutantFormsApplyTheBonusOnceAndLoopingTablesEnd) {
  root.write("program/data/btMutant.dat", mutant_rows({
                                              "i32:0x101 i32:0x30 i32:0x100",  // not the mutant kind
                                              "i32:0x101 i32:0x31 i32:0x999",  // no such row
                                              "i32:0x101 i32:0x31 i32:0x103",
                                              "i32:0x103 i32:0x31 i32:0x101",  // back again
                                          }));
  varune::info::mutant_table().unload();
  make(kThreeRooms);
  varune::config_store().reset();
  const auto made = [&](std::int32_t id, bool mutant) {
    ports.factory->records.clear();
    system->make_npc_unit(row(id), {1, 1}, 4, 1, 10, false, mutant, true, nullptr, 0, 0);
    return ports.factory->records.empty() ? 0 : ports.factory->records.back().row->id();
  };
  EXPECT_EQ(made(0x100, true), 0x100) << "no flag bit: the row stays";
  EXPECT_EQ(made(0x101, false), 0x101) << "no mutant request";
  EXPECT_EQ(made(0x101, true), 0x103) << "A -> B -> A ends at B";
  EXPECT_EQ(made(0x103, true), 0x101);
  EXPECT_EQ(ports.factory->records.back().type, 0xC00u);
  EXPECT_NE(calls("unit_factory_port::make_enemy").back().find("level=10"), std::string::npos)
      << "configuration 112 defaults to 0";
  // A row that names itself; the level bonus applies once.
  root.write("program/data/btMutant.dat", mutant_rows({"i32:0x103 i32:0x31 i32:0x103"}));
  varune::info::mutant_table().unload();
  load_config({{112, 3}});
  EXPECT_EQ(made(0x103, true), 0x103);
  EXPECT_NE(calls("unit_factory_port::make_enemy").back().find("level=13 "), std::string::npos)
      << calls("unit_factory_port::make_enemy").back();
  EXPECT_EQ(made(0x101, true), 0x101) << "its list is empty now";
  EXPECT_NE(calls("unit_factory_port::make_enemy").back().find("level=13 "), std::string::npos);
}

TEST_F(EntryTest, GatedRacePickCountsEnemiesPerRoom) {
  make(kFourRooms);
  vb::system_data_t::race_distributer_t races(system->seeds);
  races.add(1.0, 7);
  races.prepare();
  // No races: 0.
  vb::system_data_t::race_distributer_t empty(system->seeds);
  vb::gated_pick_t none{std::nullopt, false, system.get()};
  EXPECT_EQ(vb::gated_race_pick(none, empty), 0);
  // Configuration 88 is 1.0 by default: four rooms allow four counted units.
  for (int i = 0; i < 2; ++i) put(0, 1 + i, 1)->unit_class = vu::unit_class_t::enemy;
  put(0, 9, 1)->unit_class = vu::unit_class_t::npc;
  put(0, 5, 1, 0x102)->unit_class = vu::unit_class_t::enemy;  // blocking: not counted
  put(0, 6, 1)->unit_class = vu::unit_class_t::enemy;
  auto dead = put(0, 7, 1);
  dead->unit_class = vu::unit_class_t::enemy;
  dead->life_value = 0.5;  // not counted
  vb::gated_pick_t gate{std::nullopt, false, system.get()};
  EXPECT_EQ(vb::gated_race_pick(gate, races), 0) << "four counted, limit four";
  // The answer holds for the call even when units go.
  system->units.clear();
  EXPECT_EQ(vb::gated_race_pick(gate, races), 0);
  vb::gated_pick_t fresh{std::nullopt, false, system.get()};
  EXPECT_EQ(vb::gated_race_pick(fresh, races), 7);
  vb::gated_pick_t forced{std::nullopt, true, system.get()};
  EXPECT_EQ(vb::gated_race_pick(forced, races), 7);
}

TEST_F(EntryTest, EnemyRacesComeFromTheFloorRowsWeights) {
  // The header row (serial 0x80000000) names races 11, 12, 13 in columns
  // 1..3; floor 1201 weighs columns 1 and 3, floor 1202 none.
  root.write("program/data/btFloor.dat",
             testsupport::fld_table(168, {"u32:0x80000000 at:100 f32:11 f32:12 f32:13",
                                          "i32:1201 at:100 f32:2 f32:0 f32:1.5",
                                          "i32:1202 at:100 f32:0 f32:0 f32:0"}));
  varune::info::floor_table().unload();
  make(kThreeRooms);
  system->floor_entry.floor_row = varune::info::floor_table().find(1202);
  ASSERT_NE(system->floor_entry.floor_row, nullptr);
  EXPECT_TRUE(vb::enemy_races(*system).entries.empty());
  vb::gated_pick_t gate{std::nullopt, false, system.get()};
  EXPECT_EQ(vb::gated_race_pick(gate, vb::enemy_races(*system)), 0) << "all weights 0";
  system->floor_entry.floor_row = varune::info::floor_table().find(1201);
  std::set<std::int32_t> races;
  for (const auto& e : vb::enemy_races(*system).entries) races.insert(e.value);
  EXPECT_EQ(races, (std::set<std::int32_t>{11, 13}));
  varune::info::floor_table().unload();
}

// ---- switching, free placement, stoppers ----

TEST_F(EntryBattleTest, NextActivePlayerNeedsAnotherMember) {
  auto& members = varune::data::exist_section();
  members = {0x10};
  varune::data::set_ivalue(0, 0x10);
  EXPECT_FALSE(vb::do_BTL_NextActivePlayer().ok) << "the only member is the current one";
  members = {0x10, 0x15};
  // Without a battle the switch names the member.
  vb::next_player_t next = vb::do_BTL_NextActivePlayer();
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(next.member_id, 0x15);
  EXPECT_EQ(varune::data::get_ivalue(0), 0x15);
  // The largest wraps to the smallest; a forced entry with a player on the
  // floor takes its place.
  vb::system_t& s = battle(kThreeRooms);
  ASSERT_TRUE(s.set_player(0x15, {5, 2}, 2, 1).ok);
  EXPECT_FALSE(vb::do_BTL_NextActivePlayer().ok) << "the battle main cannot take a command";
  const vb::switch_result_t entered = vb::enter_active_player({1, true}, 0x10);
  ASSERT_TRUE(entered.ok);
  EXPECT_EQ(entered.unit->area()->x0, 5);
  EXPECT_EQ(entered.unit->dir, 2);
  EXPECT_EQ(varune::data::get_ivalue(0), 0x10);
  EXPECT_FALSE(vb::switch_active_player(0).ok);
}

// A switch replaces the player: the old unit leaves the unit map (so a save
// holds one player and a restore finds the new one) and its actor is removed.
TEST_F(EntryBattleTest, ASwitchedOutPlayerLeavesTheUnitMapAndItsActorGoes) {
  vb::system_t& s = battle(kThreeRooms);
  ASSERT_TRUE(s.set_player(0x15, {5, 2}, 2, 1).ok);
  const std::shared_ptr<vu::unit_t> old = s.active_player();
  ASSERT_NE(old, nullptr);
  const auto players = [&s] {
    std::vector<varune::gameid::UNIT_ID> out;
    for (const auto& [id, object] : s.units) {
      const auto* u = dynamic_cast<const vu::unit_t*>(object.get());
      if (u && u->type_word().is_player()) out.push_back(id);
    }
    return out;
  };
  const auto removals = [this](varune::gameid::UNIT_ID id) {
    std::size_t n = 0;
    for (const auto& call : rec->calls)
      if (call.label == "remove_actor" && call.args == "unit=" + std::to_string(id)) ++n;
    return n;
  };
  EXPECT_EQ(players(), std::vector<varune::gameid::UNIT_ID>{old->id});
  for (const std::int32_t member : {0x10, 0x15}) {
    SCOPED_TRACE(member);
    const std::shared_ptr<vu::unit_t> before = s.active_player();
    const vb::switch_result_t entered = vb::enter_active_player({1, true}, member);
    ASSERT_TRUE(entered.ok);
    ASSERT_NE(entered.unit, nullptr);
    EXPECT_EQ(players(), std::vector<varune::gameid::UNIT_ID>{entered.unit->id});
    EXPECT_EQ(s.active_player(), entered.unit);
    EXPECT_EQ(removals(before->id), 1u);
    EXPECT_EQ(removals(entered.unit->id), 0u);
  }
}

TEST_F(EntryBattleTest, SwitchingWithoutAPlayerOnTheFloorTakesARoomCentre) {
  vb::system_t& s = battle(kThreeRooms);
  const vb::switch_result_t entered = vb::enter_active_player({1, true}, 0x10);
  ASSERT_TRUE(entered.ok);
  ASSERT_NE(entered.unit, nullptr);
  EXPECT_GE(room_of({entered.unit->area()->x0, entered.unit->area()->y0}), 0) << "on a room cell, not at (-1, -1)";
  (void)s;
  // No rooms: a clean failure.
  system.reset();
  vb::do_BTL_Release();
  battle(kNoRooms);
  EXPECT_FALSE(vb::enter_active_player({1, true}, 0x10).ok);
}

TEST_F(EntryBattleTest, AddAnyUnitPlacesUnitsAndObjects) {
  vb::system_t& s = battle(kThreeRooms);
  // Script cells are floor cells minus 2.
  const std::int32_t id = vb::do_BTL_AddAnyUnit(0x100, 3, -1, 4, 5, 0);
  ASSERT_NE(id, 0);
  EXPECT_EQ(s.find_unit(id, false), nullptr) << "not in the turn order";
  EXPECT_EQ(s.units.at(id)->area()->x0, 5);
  EXPECT_EQ(s.units.at(id)->area()->y0, 1);
  // Unset coordinates: a random room cell; an object returns its handle.
  const std::int32_t handle = vb::do_BTL_AddAnyUnit(5, static_cast<std::int32_t>(0x80000000u),
                                                    static_cast<std::int32_t>(0x80000000u), 8, 0, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(handle) >> 24, 0x20u);
  EXPECT_EQ(vb::do_BTL_AddAnyUnit(0x999, 1, 1, 4, 0, 0), 0) << "no row";
  // Rank and mutant from the flags.
  vb::do_BTL_AddAnyUnit(0x100, 1, -1, 4, 5, 3);
  EXPECT_EQ(ports.factory->records.back().type, 0xE00u);
}

// A boss the script puts on the floor (the rank flag) keeps the battle
// staying from the start: the amounts take configuration 52's factor, as on
// the floor restored from a save; a plain enemy does not.
TEST_F(EntryBattleTest, ABossPutOnTheFloorKeepsTheBattleStaying) {
  vb::system_t& s = battle(kThreeRooms);
  load_config({{52, 2}, {48, 3}});
  EXPECT_NE(run("return _BTL_AddAnyUnit(0x100, 3, -1, 4, 5, 0, 0, 0)"), "0");
  EXPECT_EQ(vb::scaled_config_amount(s, 48), 3) << "no boss: no factor";
  EXPECT_NE(run("return _BTL_AddAnyUnit(0x100, 1, -1, 4, 5, 1, 0, 0)"), "0");
  ASSERT_EQ(s.staying_units.size(), 1u);
  EXPECT_TRUE(s.staying_units.back().lock()->type_word().is_boss());
  EXPECT_EQ(vb::scaled_config_amount(s, 48), 6) << "the boss stays";
}

TEST_F(EntryBattleTest, InitialStopSpPlacesRowsInTurn) {
  battle(kThreeRooms);
  EXPECT_EQ(run("BTL_AddInitialStopSp({0, 5})"), "");
  EXPECT_TRUE(ports.factory->lower_requests.empty()) << "ratio 0";
  EXPECT_EQ(run("BTL_AddInitialStopSp({50, {5, 2.5}, 7})"), "");
  const std::vector<std::int32_t> rows = lower_rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(std::vector<std::int32_t>(rows.begin(), rows.begin() + 3), (std::vector<std::int32_t>{5, 5, 7}));
  if (rows.size() > 3) {
    EXPECT_EQ(rows[3], 5) << "round robin";
  }
}

TEST_F(EntryBattleTest, InitialStopSpRejectsBadSpecs) {
  battle(kThreeRooms);
  EXPECT_EQ(run("BTL_AddInitialStopSp(5)"), "");
  EXPECT_TRUE(ports.factory->lower_requests.empty());
  EXPECT_NE(log.utf8().find("battle\\btSystem(-1): error: BTL_AddInitialStopSp"), std::string::npos);
  EXPECT_EQ(run("BTL_AddInitialStopSp({30, 'x', 7, {}})"), "");
  const std::string text = log.utf8();
  EXPECT_NE(text.find("battle\\btSystem(-1): error: BTL_AddInitialStopSp: unknown x[2]"), std::string::npos);
  EXPECT_NE(text.find("battle\\btSystem(-1): error: BTL_AddInitialStopSp: empty x[4]"), std::string::npos);
  EXPECT_FALSE(ports.factory->lower_requests.empty()) << "the other entries place";
  // A billion-weight entry places as specified without a billion-row list.
  ports.factory->lower_requests.clear();
  EXPECT_EQ(run("BTL_AddInitialStopSp({30, {7, 1e9}})"), "");
  EXPECT_FALSE(ports.factory->lower_requests.empty());
  for (std::int32_t r : lower_rows()) EXPECT_EQ(r, 7);
}

TEST_F(EntryBattleTest, TenCandidatesAtRatioThirtyPlaceAtMostThree) {
  // One room of 4 x 3 cells with a unit on two of them: ten candidates.
  vb::system_t& s = battle(kSmallRoom);
  put(0, 1, 1);
  put(0, 2, 1);
  (void)s;
  EXPECT_EQ(run("BTL_AddInitialStopSp({30, 5})"), "");
  EXPECT_LE(ports.factory->lower_requests.size(), 3u);
  EXPECT_GE(ports.factory->lower_requests.size(), 1u);
  ports.factory->lower_requests.clear();
  ports.factory->refuse = true;
  EXPECT_EQ(run("BTL_AddInitialStopSp({30, 5})"), "");
  EXPECT_LE(ports.factory->lower_requests.size(), 6u) << "at most 2 x count attempts";
}

// ---- script level ----

TEST_F(EntryBattleTest, ScriptFunctionsOfThePlayer) {
  // Without a battle.
  EXPECT_EQ(run("return BTL_GetPlayerX(), BTL_GetPlayerZ(), BTL_GetPlayerDir(), BTL_GetEnemyCount()"),
            "-2147483648,-2147483648,-1,0");
  // _BTL_SetPlayer: variable 0 names no member; the smallest member enters.
  varune::data::exist_section() = {0x15, 0x10};
  varune::data::set_ivalue(0, 0x77);
  EXPECT_EQ(run("return _BTL_SetPlayer(3, 0, 2)"), "false") << "no battle";
  EXPECT_EQ(varune::data::get_ivalue(0), 0x10);
  battle(kThreeRooms);
  varune::data::set_ivalue(0, 0x77);
  EXPECT_EQ(run("return _BTL_SetPlayer(3, -1, 2)"), "true");
  EXPECT_EQ(varune::data::get_ivalue(0), 0x10);
  EXPECT_EQ(run("return BTL_GetPlayerX(), BTL_GetPlayerZ(), BTL_GetPlayerDir()"), "3,-1,2");
  // _BTL_AddAnyUnit needs all eight arguments.
  EXPECT_NE(run("return _BTL_AddAnyUnit(256, 3, 0, 4, 5, 0, 0)").find("#8 is '[no object]'; 'number' expected."),
            std::string::npos);
  EXPECT_NE(run("return _BTL_AddAnyUnit(256, 4, 0, 4, 5, 0, 0, 0)"), "0");
  EXPECT_EQ(run("return BTL_GetEnemyCount()"), "1");
  EXPECT_EQ(run("return BTL_IsStayEnemy()"), "true") << "the first turns";
  // Later turns: only while an enemy stays (its life at 1 or more).
  vb::system_t& s = *vb::current_system();
  s.turn_second = 3;
  EXPECT_EQ(run("return BTL_IsStayEnemy()"), "true") << "a live enemy";
  for (const auto& [id, object] : s.units)
    if (auto* u = dynamic_cast<varune::battle::unit::unit_t*>(object.get()); u && u->type_word().foe_flags() != 0)
      u->set_life(0.5, false);
  EXPECT_EQ(run("return BTL_IsStayEnemy()"), "false") << "the enemy has fallen";
}

// ---- the entry conditions ----

// A party member entering a floor through the script, with the game's own
// units: what it held from the floor before.
class EntryConditionsTest : public EntryBattleTest {
 protected:
  static constexpr std::int32_t kSleep = 0x24000002;    // passing
  static constexpr std::int32_t kShrunk = 0x24000035;   // passing; the player shows shrunk
  static constexpr std::int32_t kLasting = 0x24000020;  // lasting (byte 50 bit 0x02)
  static constexpr std::int32_t kHunted = 0x24000010;   // passing; the monster floor gives it back
  static constexpr std::int32_t kMarked = 0x24000011;   // the monster floor's too, never held
  void SetUp() override {
    EntryBattleTest::SetUp();
    unload();
    root.write("program/data/btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
    std::vector<std::string> conditions;
    std::vector<std::string> passives;
    // By id; each condition shows its own mark (a kind-32 passive at level 1).
    for (const std::int32_t id : {kSleep, kHunted, kMarked, kLasting, kShrunk}) {
      conditions.push_back("i32:" + std::to_string(id) + " at:50 u8:" + (id == kLasting ? "2" : "0"));
      passives.push_back("i32:" + std::to_string(id) + " i32:1 at:12 i32:32 i32:" + std::to_string(id));
    }
    root.write("program/data/btCondition.dat", testsupport::fld_table(54, conditions));
    root.write("program/data/btPassive.dat", testsupport::fld_table(48, passives));
    // Skill 0x1000055: two condition effects (kind 4), durations 6, 7, 8
    // for the player, the NPCs and the valets.
    root.write("program/data/btSkill.dat",
               testsupport::fld_table(88, {"i32:0x1000055 at:28 i32:0",
                                           "i32:0x1800055 at:24 i32:1 i32:4 i32:" + std::to_string(kHunted) + " i32:6 i32:7 i32:8",
                                           "i32:0x1800055 at:24 i32:2 i32:4 i32:" + std::to_string(kMarked) + " i32:6 i32:7 i32:8"}));
    vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
    varune::data::exist_section() = {0x10};
  }
  void TearDown() override {
    vb::install_unit_factory(nullptr);
    EntryBattleTest::TearDown();
    unload();
  }
  static void unload() {
    varune::info::level_table().unload();
    varune::info::condition_table().unload();
    varune::info::passive_table().unload();
    varune::info::skill_table().unload();
  }
  // The player enters a new battle's floor through the script.
  std::shared_ptr<vu::unit_t> enter() {
    battle(kThreeRooms);
    varune::data::set_ivalue(0, 0x10);
    EXPECT_EQ(run("return _BTL_SetPlayer(0, 0, 4)"), "true");
    return vb::current_system()->active_player();
  }
  std::vector<const testsupport::rec_presentation_t::call_t*> calls_of(const std::string& label, varune::gameid::UNIT_ID unit) const {
    std::vector<const testsupport::rec_presentation_t::call_t*> out;
    for (const auto& call : rec->calls)
      if (call.label == label && call.unit == unit) out.push_back(&call);
    return out;
  }
  static std::vector<std::int32_t> held(const vu::unit_t& u) {
    std::vector<std::int32_t> ids = u.condition_ids();
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static double remaining(const vu::unit_t& u, std::int32_t id) {
    for (const auto& [kind, entry] : *u.conditions())
      if (entry.id == id) return entry.value;
    return -1.0;
  }
};

TEST_F(EntryConditionsTest, AMonsterFloorGivesBackItsConditionsAndTheMarksShowWhatIsLeft) {
  // The floor before: the player took four conditions.
  auto before = enter();
  ASSERT_NE(before, nullptr);
  for (const std::int32_t id : {kSleep, kShrunk, kLasting, kHunted})
    before->add_condition(*varune::info::condition_table().find(id), 20.0);
  before.reset();
  // The next floor, a monster floor entered for the first time.
  varune::data::set_ivalue(22, 1);
  auto player = enter();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(varune::data::get_ivalue(22), -1) << "the monster floor is entered";
  EXPECT_EQ(held(*player), (std::vector<std::int32_t>{kHunted, kLasting}));
  EXPECT_EQ(remaining(*player, kHunted), 6.0) << "the player's duration column";
  EXPECT_EQ(remaining(*player, kLasting), 20.0);
  // The marks of what is left, and the look without the shrink, follow the
  // player's appearance.
  const auto marks = calls_of("actor_condition", player->id);
  ASSERT_EQ(marks.size(), 1u) << rec->dump();
  EXPECT_EQ(marks[0]->args, "unit=" + std::to_string(player->id) + " conditions=[" + std::to_string(kHunted) + "," +
                                std::to_string(kLasting) + "] extra=[]");
  EXPECT_NE(marks[0]->parent, "");
  const auto looks = calls_of("change_appearance", player->id);
  ASSERT_EQ(looks.size(), 1u) << rec->dump();
  EXPECT_NE(looks[0]->args.find("size_scale=1 alpha=1"), std::string::npos) << looks[0]->args;
  EXPECT_EQ(looks[0]->parent, marks[0]->parent);

  // The same floor again: nothing is given back a second time.
  player->add_condition(*varune::info::condition_table().find(kSleep), 20.0);
  player.reset();
  auto again = enter();
  EXPECT_EQ(varune::data::get_ivalue(22), -1);
  EXPECT_EQ(held(*again), std::vector<std::int32_t>{kLasting}) << "the passing ones go, none comes back";
  EXPECT_TRUE(calls_of("change_appearance", again->id).empty()) << "the status did not change";
}

// A floor that is no monster floor gives nothing back; a unit that lost
// nothing gets no marks.
TEST_F(EntryConditionsTest, AnOrdinaryFloorOnlyClears) {
  auto before = enter();
  before->add_condition(*varune::info::condition_table().find(kHunted), 20.0);
  before.reset();
  auto player = enter();
  EXPECT_TRUE(player->condition_ids().empty());
  ASSERT_EQ(calls_of("actor_condition", player->id).size(), 1u);
  EXPECT_EQ(calls_of("actor_condition", player->id)[0]->args,
            "unit=" + std::to_string(player->id) + " conditions=[] extra=[]");
  player.reset();
  auto again = enter();
  EXPECT_TRUE(calls_of("actor_condition", again->id).empty());
}

// Without a command of its own the marks follow the main timeline's last
// commands.
TEST_F(EntryConditionsTest, WithoutACommandTheMarksJoinTheMainTimeline) {
  auto player = enter();
  player->add_condition(*varune::info::condition_table().find(kSleep), 20.0);
  rec->calls.clear();
  vb::current_system()->finish_set_player(nullptr, {});
  const auto marks = calls_of("actor_condition", player->id);
  ASSERT_EQ(marks.size(), 1u) << rec->dump();
  EXPECT_EQ(marks[0]->parent, "last") << "chained into the main timeline";
  for (int i = 0; i < 60 && !calls_of("actor_condition", player->id)[0]->ran; ++i) rec->drive(0.1);
  EXPECT_TRUE(calls_of("actor_condition", player->id)[0]->ran) << rec->dump();
}

TEST_F(EntryBattleTest, UtilityGlobalsRegisterOncePerState) {
  lua_State* s = state();
  bool found = false;
  for (const varune::bind::Registered& r : varune::bind::registered_bindings())
    if (r.family == "utility globals" && r.name == "BTL_AddInitialStopSp") found = true;
  EXPECT_TRUE(found);
  lua_getglobal(s, "_varune::bind_to_global_for_lua");
  EXPECT_TRUE(lua_toboolean(s, -1));
  lua_pop(s, 1);
  // A second run on the same state registers nothing.
  lua_pushnil(s);
  lua_setglobal(s, "BTL_AddInitialStopSp");
  varune::bind::Registrar r(s);
  varune::bind::register_utility_globals(r);
  lua_getglobal(s, "BTL_AddInitialStopSp");
  EXPECT_TRUE(lua_isnil(s, -1));
  lua_pop(s, 1);
}

// ---- actors ----

TEST_F(EntryTest, ActorKindCodes) {
  make(kThreeRooms);
  auto player = put(vu::friend_player, 1, 1, 0x10);
  EXPECT_EQ(vb::actor_kind_code(*player), 13);
  for (const auto& [kind, code] : std::vector<std::pair<std::uint8_t, std::int32_t>>{{0, 9}, {1, 9}, {2, 10}, {3, 11}, {5, 11}}) {
    varune::data::dvalet_section_for_change()[0x11].kind = kind;
    auto valet = put(vu::friend_valet, 2, 1, 0x11);
    valet->unit_class = vu::unit_class_t::valet;
    EXPECT_EQ(vb::actor_kind_code(*valet), code) << int(kind);
  }
  auto enemy = put(0, 5, 1, 0x100);
  enemy->unit_class = vu::unit_class_t::enemy;
  EXPECT_EQ(vb::actor_kind_code(*enemy), 7);
  auto blocking = put(0, 6, 1, 0x102);
  blocking->unit_class = vu::unit_class_t::enemy;
  EXPECT_EQ(vb::actor_kind_code(*blocking), 6);
  auto other = put(0, 7, 1, 0x100);
  other->unit_class = vu::unit_class_t::npc;
  EXPECT_EQ(vb::actor_kind_code(*other), 8);
  EXPECT_EQ(vb::actor_kind_code(*put(vu::friend_valet, 9, 1, 0x100)), 12) << "a party unit of no class";
  // Floor objects.
  const auto object_code = [&](const std::string& bytes) {
    const std::string table = testsupport::fld_table(76, {bytes});
    const auto* r = reinterpret_cast<const varune::info::unitinf_t*>(table.data() + 16);
    return vb::lower_actor_kind_code(*r);
  };
  EXPECT_EQ(object_code("i32:1 at:12 i32:6"), 2);
  EXPECT_EQ(object_code("i32:1 at:12 i32:11"), 2);
  EXPECT_EQ(object_code("i32:1 at:12 i32:3"), 1);
  EXPECT_EQ(object_code("i32:1 at:12 i32:4"), 4);
  EXPECT_EQ(object_code("i32:1 at:12 i32:5"), 3);
  EXPECT_EQ(object_code("i32:1 at:12 i32:13 at:70 u8:1"), 5);
  EXPECT_EQ(object_code("i32:1 at:12 i32:13"), 0);
  // Picture ids.
  const std::string table = testsupport::fld_table(76, {"i32:0x55 at:8 i32:0x21FFFFFF", "i32:0x56 at:8 i32:0x1234"});
  const auto* rows = reinterpret_cast<const varune::info::unitinf_t*>(table.data() + 16);
  EXPECT_EQ(vb::picture_id_of(rows[0]), 0x55);
  EXPECT_EQ(vb::picture_id_of(rows[1]), 0x1234);
  const vb::unit_actor_init_t info = vb::lower_actor_info(*system, 0x20000009, rows[0], {4, 2});
  EXPECT_EQ(info.picture, 0x55);
  EXPECT_EQ(info.direction, 4);
  EXPECT_EQ(info.npc, 1);
}

TEST_F(EntryTest, ValetCockpitOnlyOutsideModeTwoAndNoViewRefreshOutsideIt) {
  make(kThreeRooms);
  const auto player = put(vu::friend_player, 1, 1, 0x10);
  auto valet = put(vu::friend_valet, 2, 1, 0x11);
  valet->unit_class = vu::unit_class_t::valet;
  const auto count = [&](const char* label) {
    int n = 0;
    for (const auto& call : rec->calls) n += call.label == label;
    return n;
  };
  const char* refresh = "turn_step_port::refresh_player_markers";
  for (std::int32_t mode : {0, 1, 5}) {
    rec->calls.clear();
    ports.log.clear();
    vb::setup_unit_actor(*system, system->interface->make_wait_time(0.0), *valet, mode);
    EXPECT_EQ(count("update_valet"), 1) << mode;
    EXPECT_TRUE(calls(refresh).empty()) << mode;
  }
  rec->calls.clear();
  ports.log.clear();
  vb::setup_unit_actor(*system, system->interface->make_wait_time(0.0), *valet, 2);
  EXPECT_EQ(count("update_valet"), 0);
  EXPECT_EQ(count("set_status"), 0) << "no condition marks";
  EXPECT_EQ(count("set_footer"), 1);
  // The player's view is worked out again, from its cell, unforced.
  const std::string cell = std::to_string(varune::stratum::to_grid_no({1, 1}));
  EXPECT_EQ(calls(refresh), (std::vector<std::string>{"#" + std::to_string(player->id) + " " + cell + " 2 0"}));
  EXPECT_EQ(count("reveal_markers"), 0) << "the view refresh, not a marker reveal of its own";
}

// A thing that appears during play (mode 2) has the player's view worked
// out again after its name and gauge, with the game's view refresh and
// order player: out of the player's sight the newcomer fades out (priority
// -1) and the marker list follows, both on the appearance's chain; in sight
// it is marked and stays shown. At floor set-up nothing follows the footer.
TEST_F(EntryTest, AnAppearanceDuringPlayChainsThePlayersViewAfterItsFooter) {
  vb::install_turn_step(nullptr);  // the game's view refresh
  vb::act::install_order_player();
  struct case_t {
    const char* name;
    std::int32_t x;  // the newcomer stands on (x, 2); the player on (1, 1), seeing one cell around
    std::int32_t mode;
    // "label(args) <- parent"; {id}: the newcomer's id, {player}: the
    // player's. The scope of the first sight-mode refresh joins the main
    // timeline, the rest follows the footer.
    std::vector<std::string> after_footer;
  };
  const std::vector<case_t> cases = {
      {"out of sight",
       6,
       2,
       {"join_after_unit(unit={player} blocking=0) <- ", "show_scope(size_class=1 watcher=live instant=1) <- ",
        "fade_to(unit={id} key=live duration=1 return_speed=0 priority=-1 target=0) <- set_footer",
        "defer_markers(defer=0) <- set_footer", "list_markers(units={}) <- defer_markers"}},
      {"in sight",
       2,
       2,
       {"join_after_unit(unit={player} blocking=0) <- ", "show_scope(size_class=1 watcher=live instant=1) <- ",
        "defer_markers(defer=0) <- set_footer", "list_markers(units={{id}}) <- defer_markers"}},
      {"at floor set-up", 6, 0, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    make(kNoRooms);
    const auto player = put(vu::friend_player, 1, 1, 0x10);
    player->count_limit_value = {1, false};
    const auto enemy = put(0, c.x, 2, 0x100);
    enemy->unit_class = vu::unit_class_t::enemy;
    rec->calls.clear();
    vb::setup_unit_actor(*system, system->interface->make_wait_time(0.0), *enemy, c.mode);
    std::vector<std::string> after;
    bool footer = false;
    for (const auto& call : rec->calls) {
      if (footer) after.push_back(call.label + "(" + call.args + ") <- " + call.parent);
      footer = footer || call.label == "set_footer";
    }
    ASSERT_TRUE(footer);
    std::vector<std::string> expected;
    for (std::string line : c.after_footer) {
      for (const auto& [key, id] : {std::pair{std::string("{id}"), enemy->id},
                                    std::pair{std::string("{player}"), player->id}}) {
        const std::size_t at = line.find(key);
        if (at != std::string::npos) line.replace(at, key.size(), std::to_string(id));
      }
      expected.push_back(line);
    }
    EXPECT_EQ(after, expected);
    EXPECT_EQ(enemy->view_token != nullptr, c.mode == 2 && c.x == 6) << "the hide token of the view";
  }
}

// The aura shows from the set-up on: when the controller already reports
// it, or on a first look when the unit holds passive 79 and the game's scan
// finds it lit (the answer is kept, so the first move changes nothing).
TEST_F(EntryTest, AuraAtSetUpFromTheControllerOrThePassiveScan) {
  varune::info::passive_table().unload();
  root.write("program/data/btPassive.dat", testsupport::fld_table(48, {"i32:0x30 at:12 i32:79",
                                                                       "i32:0x31 at:12 i32:119 at:32 f32:1.5 f32:2.5"}));
  vb::install_turn_step(nullptr);  // the game's own scan
  make(kThreeRooms);
  put(vu::friend_player, 1, 1, 0x10);
  const auto give = [](testsupport::unit_double_t& u, std::size_t i) {
    const varune::info::passiveinf_t& row = varune::info::passive_table().rows()[i];
    u.passives.emplace(row.kind(), std::pair(varune::data::passive_t{row.owner_id(), row.second(), &row}, 1u));
  };
  struct case_t {
    const char* name;
    bool passive;
    bool lit;
    std::int32_t sight;  // the controller's aura state before
    bool shown;
    std::int32_t after;
  };
  for (const case_t& c : {case_t{"passive on a lit floor", true, true, 0, true, 1},
                          case_t{"passive on a dark floor", true, false, 0, false, -1},
                          case_t{"no passive", false, true, 0, false, 0},
                          case_t{"reported on", false, false, 1, true, 1},
                          case_t{"reported off", true, true, -1, false, -1}}) {
    auto enemy = put(0, 5, 2, 0x100);
    enemy->unit_class = vu::unit_class_t::enemy;
    if (c.passive) give(*enemy, 0);
    give(*enemy, 1);
    system->floor_flags = c.lit ? 0x0200u : 0u;
    enemy->controller().sight = c.sight;
    rec->calls.clear();
    vb::setup_unit_actor(*system, system->interface->make_wait_time(0.0), *enemy, 0);
    std::vector<std::string> auras;
    for (const auto& call : rec->calls)
      if (call.label == "set_aura") auras.push_back(call.args);
    EXPECT_EQ(auras.size(), c.shown ? 1u : 0u) << c.name;
    if (c.shown && !auras.empty()) {
      EXPECT_EQ(auras[0], "unit=" + std::to_string(enemy->id) + " value=set on=1");
    }
    EXPECT_EQ(enemy->controller().sight, c.after) << c.name;
    system->units.erase(enemy->id);
  }
  varune::info::passive_table().unload();
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// ---- floor-object actors ----

class LowerActorTest : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    // The fixture's rows, an item with its own picture (0x210) and two
    // traps: one whose hidden state shows (flag byte 71 bit 0x01, kind 4),
    // one that never hides (kind 5).
    root.write("program/data/btUnit.dat",
               testsupport::fld_table(76, {"i32:0x10 at:16 i32:1 at:70 u8:0x20", "i32:0x200 at:12 i32:6 at:16 i32:1",
                                           "i32:0x3F7 at:12 i32:2 at:16 i32:1",
                                           "i32:0x210 at:8 i32:0x21FFFFFF i32:6 at:16 i32:1",
                                           "i32:0x701 at:8 i32:0x21FFFFFF i32:4 at:16 i32:1 at:71 u8:0x01",
                                           "i32:0x702 at:8 i32:0x4444 i32:5 at:16 i32:1"}));
    varune::info::unit_table().unload();
  }
  vu::object_init_t init(std::int32_t row_id, std::int32_t x, std::int32_t z) {
    vu::object_init_t i;
    i.system = system.get();
    i.id = system->next_object_handle();
    i.row = &row(row_id);
    i.x = x;
    i.z = z;
    return i;
  }
  std::shared_ptr<vu::ltrap_t> trap(std::int32_t row_id, bool hidden) {
    vu::object_init_t i = init(row_id, 2, 3);
    i.seeds[0] = hidden ? 1u : 0u;
    auto t = vu::make_ltrap(i);
    system->lowers.add(t);
    return t;
  }
  varune::Interface::implement_t* on_real_presentation();
  // Plays the sub-order's commands at once on the presentation, then steps
  // the commands until they are idle.
  void play(varune::Interface::implement_t& core, vb::act::suborder_t& so) {
    const std::vector<varune::Interface::node_ptr> at{
        system->interface->main_node()->push(system->interface->make_wait_time(0.0))};
    vb::act::push_suborder_commands(*system->interface, at, so);
    for (int i = 0; i < 60 && core.step_commands(1.0 / 60.0); ++i) {
    }
  }
  // "label(args) <- parent" of the calls since `from`.
  std::vector<std::string> since(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < rec->calls.size(); ++i)
      out.push_back(rec->calls[i].label + "(" + rec->calls[i].args + ") <- " + rec->calls[i].parent);
    return out;
  }
};

TEST_F(LowerActorTest, TheRecordComesFromTheObjectsRowAndCell) {
  make(kThreeRooms);
  const auto t = trap(0x701, true);
  const vb::unit_actor_init_t info = vb::lower_actor_info(*system, *t);
  EXPECT_EQ(info.id, t->id);
  EXPECT_EQ(info.player, 0);
  EXPECT_EQ(info.picture, 0x701) << "picture 0x21FFFFFF: the row's own id";
  EXPECT_EQ(info.kind, 4);
  EXPECT_EQ(info.size, 1);
  EXPECT_EQ(info.scale_a, 1.0f);
  EXPECT_EQ(info.scale_b, 1.0f);
  EXPECT_EQ(info.flag_a, 1);
  EXPECT_EQ(info.flag_b, 0);
  EXPECT_EQ(info.effect_kind, 0);
  EXPECT_EQ(info.x, 2);
  EXPECT_EQ(info.y, 3);
  EXPECT_EQ(info.direction, 4);
  EXPECT_EQ(info.row_flag, 0);
  EXPECT_EQ(info.npc, 1);
  const auto record = vb::presentation_record(info);
  EXPECT_TRUE(record->hideable);
  EXPECT_EQ(record->world, 1) << "floor objects stop with the world";
  const vb::unit_actor_init_t other = vb::lower_actor_info(*system, *trap(0x702, false));
  EXPECT_EQ(other.picture, 0x4444);
  EXPECT_EQ(other.kind, 3);
  EXPECT_EQ(other.flag_a, 0);

  // An object without a row has no actor: a zero wait stands in.
  vu::object_init_t bare = init(0x3F7, 1, 1);
  bare.row = nullptr;
  const auto none = vu::make_lower(bare);
  const std::size_t before = rec->calls.size();
  const auto command = system->make_lower_actor(*none, 2);
  ASSERT_NE(command, nullptr);
  ASSERT_EQ(since(before).size(), 1u);
  EXPECT_EQ(rec->calls[before].label, "make_wait_time");
}

TEST_F(LowerActorTest, TheActorIsMadeThenShownOrHiddenThenNamed) {
  make(kThreeRooms);
  put(vu::friend_player, 1, 1, 0x10);  // an active player: mode 2 refreshes the view
  varune::info::difficultyinf_t shows_all{};
  shows_all.bytes[192] = 0x01;
  struct case_t {
    std::int32_t row;
    bool hidden;
    std::int32_t mode;
    bool difficulty_shows_all;
    std::vector<std::string> labels;  // after add_actor, each the child of the one before
    const char* shown;                // the show call's visible flag, or null
  };
  const std::vector<case_t> cases = {
      {0x701, true, 0, false, {"show", "set_footer_text"}, "visible=0 immediate=1"},
      {0x701, false, 2, false, {"show", "set_footer_text"}, "visible=1 immediate=1"},
      {0x701, true, 0, true, {"set_footer_text"}, nullptr},
      {0x702, true, 2, false, {"set_footer_text"}, nullptr},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.row << " hidden " << c.hidden << " mode " << c.mode);
    system->difficulty = c.difficulty_shows_all ? &shows_all : nullptr;
    const auto t = trap(c.row, c.hidden);
    const std::size_t before = rec->calls.size();
    ports.log.clear();
    const auto command = system->make_lower_actor(*t, c.mode);
    ASSERT_NE(command, nullptr);
    // Mode 2 works out the player's view again (the fake makes no orders).
    EXPECT_EQ(calls("turn_step_port::refresh_player_markers").size(), c.mode == 2 ? 1u : 0u);
    ASSERT_EQ(rec->calls.size(), before + 1 + c.labels.size()) << testing::PrintToString(since(before));
    EXPECT_EQ(rec->calls[before].label, "add_actor");
    std::string parent = "add_actor";
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      const auto& call = rec->calls[before + 1 + i];
      EXPECT_EQ(call.label, c.labels[i]);
      EXPECT_EQ(call.parent, parent);
      parent = call.label;
      if (call.label == "show") {
        EXPECT_EQ(call.args, "unit=" + std::to_string(t->id) + " " + c.shown);
      }
      if (call.label == "set_footer_text") {
        EXPECT_EQ(call.args.rfind("unit=" + std::to_string(t->id), 0), 0u);
      }
    }
  }
  system->difficulty = nullptr;

  // An item is named with its own shown name.
  vu::object_init_t i = init(0x200, 4, 2);
  i.dir = 0x200;
  const auto item = vu::make_litem(i);
  const std::size_t before = rec->calls.size();
  system->make_lower_actor(*item, 0);
  ASSERT_EQ(since(before).size(), 2u);
  EXPECT_EQ(rec->calls[before + 1].label, "set_footer_text");
  EXPECT_NE(rec->calls[before + 1].args.find(item->display_name().c_str()), std::string::npos);
}

TEST_F(LowerActorTest, CreationPushesTheAppearanceWhoseCommandADropChainsOnto) {
  make(kThreeRooms);
  vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  std::size_t before = rec->calls.size();
  // A trap that follows the caller: hidden with hidden < 1.
  const auto made = system->add_lower(row(0x701), {2, 2}, 0, -1, nullptr, 0);
  ASSERT_NE(made.object, nullptr);
  ASSERT_NE(made.command, nullptr);
  std::vector<std::string> calls = since(before);
  ASSERT_GE(calls.size(), 3u) << testing::PrintToString(calls);
  EXPECT_EQ(calls[0].rfind("add_actor(", 0), 0u);
  EXPECT_NE(calls[0].find("<- main"), std::string::npos) << calls[0];
  EXPECT_EQ(calls[1], "show(unit=" + std::to_string(made.handle) + " visible=0 immediate=1) <- add_actor");
  // Asked for, the second pusher takes it.
  before = rec->calls.size();
  const auto second = system->add_lower(row(0x3F7), {3, 3}, 0, 0, nullptr, 1);
  ASSERT_NE(second.object, nullptr);
  EXPECT_NE(since(before).front().find("<- second"), std::string::npos) << since(before).front();

  // An item's command is its actor: the fall chains after it.
  before = rec->calls.size();
  varune::data::item_t record{};
  record.id = 0x21000001;
  record.count = 1;
  const vb::made_item_t item = vb::add_select_item(*system, row(0x200), {4, 2}, 1, record, nullptr);
  ASSERT_NE(item.object, nullptr);
  ASSERT_NE(item.command, nullptr);
  calls = since(before);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].rfind("add_actor(", 0), 0u);
  item.command->push(system->interface->make_wait_time(0.5));
  EXPECT_EQ(rec->calls.back().parent, "add_actor");
  vb::install_unit_factory(nullptr);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// The battle on the real presentation, with "btActor" rows for the item's
// and both traps' pictures; null when the presentation is not the real one.
varune::Interface::implement_t* LowerActorTest::on_real_presentation() {
  root.write("program/data/btActor.dat",
             testsupport::fld_table(96, {"i32:0x210 i32:0x53 i32:1 at:56 f32:4 at:80 f32:1",
                                         "i32:0x701 i32:0x53 i32:1 at:56 f32:8 at:80 f32:2",
                                         "i32:0x4444 i32:0x53 i32:1 at:56 f32:8 at:80 f32:2"}));
  varune::Interface::actorinf_table().unload();
  varune::Interface::install_presentation_maker(varune::Interface::make_battle_presentation);
  // The presentation keeps the battle's floor holder: the floor is built in it.
  system = varune::pre_shared::make_pre_shared<vb::system_t>(true, false);
  if (!system->stratum || !system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                                  testsupport::ascii_floor(kThreeRooms)))
    return nullptr;
  world.system = system.get();
  vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  return dynamic_cast<varune::Interface::implement_t*>(system->interface.get());
}

// The same on the real presentation: the objects' actors exist once the
// commands ran, a trap that hides is hidden, one that does not is shown,
// and a picture without an actor row makes none.
TEST_F(LowerActorTest, OnTheRealPresentationTheActorsStandAndAHiddenTrapIsHidden) {
  auto* core = on_real_presentation();
  ASSERT_NE(core, nullptr);
  const auto hidden = system->add_lower(row(0x701), {2, 2}, 0, -1, nullptr, 0);
  const auto plain = system->add_lower(row(0x702), {3, 2}, 0, 0, nullptr, 0);
  const auto none = system->add_lower(row(0x3F7), {1, 2}, 0, 0, nullptr, 0);
  ASSERT_TRUE(hidden.object && plain.object && none.object);
  for (int i = 0; i < 10 && core->step_commands(1.0 / 60.0); ++i) {
  }
  EXPECT_TRUE(core->commands_idle());
  EXPECT_NE(core->find_actor(hidden.handle), nullptr);
  EXPECT_FALSE(core->actor_is_shown(hidden.handle));
  EXPECT_NE(core->find_actor(plain.handle), nullptr);
  EXPECT_TRUE(core->actor_is_shown(plain.handle));
  EXPECT_EQ(core->find_actor(none.handle), nullptr);
  // A detection brings the trap to light: the actor shows it.
  system->interface->main_node()->push(system->interface->show(hidden.handle, true, true));
  for (int i = 0; i < 10 && core->step_commands(1.0 / 60.0); ++i) {
  }
  EXPECT_TRUE(core->actor_is_shown(hidden.handle));
  system.reset();
  vb::install_unit_factory(nullptr);
  varune::Interface::actorinf_table().unload();
}

// On the real presentation, with the game's view refresh and order player:
// a trap made at floor set-up stays as it is; one that appears during play
// has the blind player's view worked out again, which fades out every
// object it cannot see, the newcomer and the earlier trap alike.
TEST_F(LowerActorTest, OnTheRealPresentationAnAppearanceDuringPlayFadesOutWhatTheBlindPlayerCannotSee) {
  // The marker wait is program-wide: later tests start seeing.
  struct seeing_again_t {
    ~seeing_again_t() { varune::Interface::marker_defer_flag() = 0; }
  } seeing_again;
  auto* core = on_real_presentation();
  ASSERT_NE(core, nullptr);
  vb::install_turn_step(nullptr);
  vb::act::install_order_player();
  put(vu::friend_player, 1, 1, 0x10);  // blind: a sight of no cells
  const auto drive = [&] {
    for (int i = 0; i < 120 && core->step_commands(1.0 / 60.0); ++i) {
    }
  };
  const auto earlier = vu::make_ltrap(init(0x702, 2, 3));
  system->lowers.add(earlier);
  system->interface->main_node()->push(system->make_lower_actor(*earlier, 0));
  drive();
  ASSERT_NE(core->find_actor(earlier->id), nullptr);
  EXPECT_FALSE(core->is_fading(earlier->id));
  const auto newcomer = vu::make_ltrap(init(0x702, 3, 2));
  system->lowers.add(newcomer);
  system->interface->main_node()->push(system->make_lower_actor(*newcomer, 2));
  drive();
  ASSERT_NE(core->find_actor(newcomer->id), nullptr);
  EXPECT_TRUE(core->is_fading(newcomer->id));
  EXPECT_TRUE(core->is_fading(earlier->id));
  EXPECT_EQ(varune::Interface::marker_defer_flag(), 1) << "a blind player's markers wait";
  EXPECT_TRUE(core->commands_idle());
  system.reset();
  vb::install_unit_factory(nullptr);
  varune::Interface::actorinf_table().unload();
}

TEST_F(LowerActorTest, ARevealedTrapComesToLightAndIsHiddenAgainWhenForgotten) {
  auto* core = on_real_presentation();
  ASSERT_NE(core, nullptr);
  const auto hidden = system->add_lower(row(0x701), {2, 2}, 0, -1, nullptr, 0);
  const auto plain = system->add_lower(row(0x702), {3, 2}, 0, 0, nullptr, 0);
  ASSERT_TRUE(hidden.object && plain.object);
  for (int i = 0; i < 10 && core->step_commands(1.0 / 60.0); ++i) {
  }
  ASSERT_FALSE(core->actor_is_shown(hidden.handle));
  // Detection's sub-order (burning, with its sound) shows the trap.
  vb::act::ignite_actor_t reveal;
  reveal.unit = hidden.handle;
  reveal.burning = true;
  reveal.with_sound = true;
  play(*core, reveal);
  EXPECT_TRUE(core->commands_idle());
  EXPECT_TRUE(core->actor_is_shown(hidden.handle));
  EXPECT_TRUE(core->find_actor(hidden.handle)->burning);
  // A later reveal without the sound keeps it shown.
  reveal.with_sound = false;
  play(*core, reveal);
  EXPECT_TRUE(core->actor_is_shown(hidden.handle));
  // Map forgetting (burning clear) hides it again; a trap that may not hide
  // stays in sight and only keeps the flag.
  for (const auto id : {hidden.handle, plain.handle}) {
    vb::act::ignite_actor_t forget;
    forget.unit = id;
    play(*core, forget);
  }
  EXPECT_FALSE(core->actor_is_shown(hidden.handle));
  EXPECT_FALSE(core->find_actor(hidden.handle)->burning);
  EXPECT_TRUE(core->actor_is_shown(plain.handle));
  // An ignite for an object with no actor does nothing.
  vb::act::ignite_actor_t stray;
  stray.unit = 0x7777;
  stray.burning = true;
  play(*core, stray);
  EXPECT_TRUE(core->commands_idle());
  system.reset();
  vb::install_unit_factory(nullptr);
  varune::Interface::actorinf_table().unload();
}

TEST_F(LowerActorTest, AThrownItemsActorFliesToItsRestCellOrVanishesWhenItBreaks) {
  using flight_t = varune::battle::logic::throw_flight_t;
  auto* core = on_real_presentation();
  ASSERT_NE(core, nullptr);
  varune::Interface::interface_t& iface = *system->interface;
  for (const std::int32_t outcome : {flight_t::rested, flight_t::broke, flight_t::struck}) {
    // The item is made on the thrower's cell, as a throw makes it.
    const auto item = vb::add_select_item(*system, row(0x210), {2, 2}, 2, vb::floor_item_record(row(0x210), true),
                                          nullptr);
    ASSERT_TRUE(item.object);
    for (int i = 0; i < 10 && core->step_commands(1.0 / 60.0); ++i) {
    }
    ASSERT_NE(core->find_actor(item.object->id), nullptr) << outcome;
    flight_t flight;
    flight.object_id = item.object->id;
    flight.start_cell = {2, 2};
    flight.end_cell = {5, 3};
    flight.rest_cell = outcome == flight_t::rested ? varune::stratum::int_point_t{5, 4} : flight.end_cell;
    flight.length = 3.2f;
    flight.flight_a = 0.25f;
    flight.outcome = outcome;
    vb::act::timing_tracks_t tracks{
        vb::act::timing_track_t(&iface, iface.main_node()->push(iface.make_wait_time(0.0))),
        vb::act::timing_track_t(&iface, iface.main_node()->push(iface.make_wait_time(0.0)))};
    vb::act::timing_record_t timing;
    timing.hit = 0.5;
    vb::act::play_throw(flight, iface, tracks, timing, 1);
    for (int i = 0; i < 120 && core->step_commands(1.0 / 60.0); ++i) {
    }
    EXPECT_TRUE(core->commands_idle()) << outcome;
    const auto actor = core->find_actor(item.object->id);
    if (outcome != flight_t::rested) {
      EXPECT_EQ(actor, nullptr) << "erased where it landed: " << outcome;
      continue;
    }
    ASSERT_NE(actor, nullptr);
    const D3DXVECTOR3 rest = varune::Interface::cell_to_world({5, 4});
    EXPECT_FLOAT_EQ(actor->base().x, rest.x);
    EXPECT_FLOAT_EQ(actor->base().z, rest.z);
  }
  system.reset();
  vb::install_unit_factory(nullptr);
  varune::Interface::actorinf_table().unload();
}

}  // namespace VARUNE_TEST_NS
