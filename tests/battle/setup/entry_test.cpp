#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "battle/act/describe.h"
#include "battle/setup/player_entry.h"
#include "stratum/grid.h"
#include "tests/battle/entry_fixture.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;

// ---- the active player ----

TEST_F(EntryTest, ActivePlayerIsCachedWhileItLivesAndFoundAgainAfterItDies) {
  make(kThreeRooms);
  auto first = put(vu::friend_player, 1, 1);
  auto second = put(vu::friend_player, 5, 1);
  EXPECT_EQ(system->active_player(), first);
  // Out of the unit map but alive: still the answer, no new scan.
  system->units.erase(first->id);
  world.units.erase(first->id);
  EXPECT_EQ(system->active_player(), first);
  EXPECT_EQ(system->active_player(), first);
  // Gone: the next scan finds the other player-flagged unit, then none.
  first.reset();
  EXPECT_EQ(system->active_player(), second);
  system->units.erase(second->id);
  world.units.erase(second->id);
  second.reset();
  EXPECT_EQ(system->active_player(), nullptr);
  EXPECT_EQ(system->active_player_id(), 0);
}

// ---- placement cells ----

TEST_F(EntryTest, PlacementCellsNeedTenCellsAndShrinkTheMarginAroundThePlayer) {
  make(kSmallRoom);
  // No player: the twelve room cells.
  EXPECT_EQ(system->placement_cells(3, false, false, true, nullptr).size(), 12u);
  // The player in the middle: margin 3, 2 and 1 leave 3 cells; 0 leaves 11.
  put(vu::friend_player, 2, 2);
  const std::vector<std::int32_t> cells = system->placement_cells(3, false, false, true, nullptr);
  EXPECT_EQ(cells.size(), 11u);
  const std::int32_t player_cell = system->stratum->get()->cell_of({2, 2});
  EXPECT_EQ(std::count(cells.begin(), cells.end(), player_cell), 0);
  // Excluding two cells leaves 10: still a list; three leave 9: empty.
  const cell_rect_t two{1, 1, 3, 2};
  EXPECT_EQ(system->placement_cells(0, false, false, true, &two).size(), 10u);
  const cell_rect_t three{1, 1, 4, 2};
  EXPECT_TRUE(system->placement_cells(0, false, false, true, &three).empty());
  // Fewer than ten after the exclusions: no list.
  make(std::vector<std::string>{"#####", "#111#", "#111#", "#111#", "#####"});
  EXPECT_TRUE(system->placement_cells(0, false, false, true, nullptr).empty());
}

TEST_F(EntryTest, PlacementCellsPutOccupiedCellsFirstAndStepRlocateOnce) {
  make(kThreeRooms);
  auto a = put(0, 1, 1);
  auto b = put(0, 5, 2);
  for (std::uint64_t state : {1ull, 0x123456789ull, 0xFEDCBA9876543210ull}) {
    system->rlocate.x = state;
    varune::xorshift64_t expected{state};
    expected.step();
    const std::vector<std::int32_t> cells = system->placement_cells(0, false, false, true, nullptr);
    EXPECT_EQ(system->rlocate.x, expected.x) << "one step per call";
    ASSERT_EQ(cells.size(), 27u);
    const std::set<std::int32_t> occupied = {system->stratum->get()->cell_of({1, 1}),
                                             system->stratum->get()->cell_of({5, 2})};
    EXPECT_EQ(std::set<std::int32_t>(cells.begin(), cells.begin() + 2), occupied);
    // The same state gives the same list.
    system->rlocate.x = state;
    EXPECT_EQ(system->placement_cells(0, false, false, true, nullptr), cells);
  }
  // An empty list still steps rlocate.
  make(std::vector<std::string>{"#####", "#111#", "#####"});
  system->rlocate.x = 99;
  EXPECT_TRUE(system->placement_cells(0, false, false, true, nullptr).empty());
  EXPECT_NE(system->rlocate.x, 99u);
}

TEST_F(EntryTest, ChoosePlacementCellTakesFreeCellsFromTheBackAndBalancesRooms) {
  make(kThreeRooms);
  put(0, 1, 1, 0x100);
  put(0, 5, 1, 0x100);
  put(0, 6, 2, 0x100);
  for (std::uint64_t state : {1ull, 77ull, 0xABCDEFull, 0x1234567890ull}) {
    system->rlocate.x = state;
    system->reloc.x = state + 1;
    const std::vector<std::int32_t> cells = system->placement_cells(0, false, false, true, nullptr);
    int_point_t point = varune::stratum::unset_point;
    std::uint32_t dir = 2;
    // Balance 1.0: room 3 holds no unit, so it is chosen.
    ASSERT_TRUE(system->choose_placement_cell(row(0x100), point, dir, cells, 1.0));
    EXPECT_EQ(room_of(point), 2) << state;
    EXPECT_EQ(dir, 2u) << "a direction below 8 is kept";
    // Without balancing: the last free cell of the list.
    point = varune::stratum::unset_point;
    ASSERT_TRUE(system->choose_placement_cell(row(0x100), point, dir, cells, 0.0));
    EXPECT_EQ(system->stratum->get()->cell_of(point), cells.back());
  }
  // A set point is kept and needs no list.
  int_point_t given{3, 3};
  std::uint32_t dir = 8;
  EXPECT_TRUE(system->choose_placement_cell(row(0x100), given, dir, {}, 1.0));
  EXPECT_EQ(given, (int_point_t{3, 3}));
  EXPECT_LT(dir, 8u);
  // No list: no cell.
  int_point_t none = varune::stratum::unset_point;
  EXPECT_FALSE(system->choose_placement_cell(row(0x100), none, dir, {}, 1.0));
  EXPECT_EQ(none, varune::stratum::unset_point);

  // Two rooms never balance: reloc is not asked.
  make(kTwoRooms);
  system->reloc.x = 5;
  const std::vector<std::int32_t> cells = system->placement_cells(0, false, false, true, nullptr);
  int_point_t point = varune::stratum::unset_point;
  ASSERT_TRUE(system->choose_placement_cell(row(0x100), point, dir, cells, 1.0));
  EXPECT_EQ(system->reloc.x, 5u);
}

TEST_F(EntryTest, FlagByte73FacesThreeOrFive) {
  make(kThreeRooms);
  std::set<std::uint32_t> seen;
  for (std::uint64_t state = 1; state < 40; ++state) {
    system->rlocate.x = state * 0x9E3779B97F4A7C15ull;
    int_point_t point = varune::stratum::unset_point;
    std::uint32_t dir = 8;
    ASSERT_TRUE(system->place_in_random_room_cell(row(0x101), point, dir, 1, false, 0.0));
    EXPECT_TRUE(dir == 3 || dir == 5) << dir;
    seen.insert(dir);
  }
  EXPECT_EQ(seen.size(), 2u);
}

// ---- the player entry ----

TEST_F(EntryTest, SetPlayerTakesARoomCentreFromRlocatesNextValueWithoutAdvancingIt) {
  make(kThreeRooms);
  for (std::uint64_t state : {1ull, 2ull, 3ull, 0xDEADBEEFull}) {
    varune::data::reset_record_state();
    system->units.clear();
    system->active_player_cache.reset();
    system->rlocate.x = state;
    varune::xorshift64_t next{state};
    const std::uint32_t room = next.next() % 3;
    const vb::system_t::set_player_result_t result =
        system->set_player(0x10, varune::stratum::unset_point, -1, 1);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(system->rlocate.x, state) << "rlocate unchanged";
    const cell_rect_t r = system->stratum->get()->room_rect(room);
    EXPECT_EQ(result.player->area()->x0, r.x0 + (r.x1 - r.x0) / 2);
    EXPECT_EQ(result.player->area()->y0, r.y0 + (r.y1 - r.y0) / 2);
    EXPECT_EQ(result.player->dir, 4) << "-1 is the default direction 4";
    EXPECT_EQ(system->player_cell, system->stratum->get()->cell_of({result.player->area()->x0, result.player->area()->y0}));
    EXPECT_EQ(varune::data::get_ivalue(0), 0x10);
    EXPECT_EQ(system->active_player(), result.player);
  }
}

TEST_F(EntryTest, SetPlayerOnAFloorWithoutRoomsNeedsAPoint) {
  make(kNoRooms);
  system->rlocate.x = 12345;
  EXPECT_FALSE(system->set_player(0x10, varune::stratum::unset_point, 4, 1).ok);
  EXPECT_EQ(system->rlocate.x, 12345u);
  EXPECT_TRUE(calls("unit_factory_port::make_player").empty()) << "nothing made";
  // A given point works.
  EXPECT_TRUE(system->set_player(0x10, {2, 1}, 4, 1).ok);
  // A member without a unit row, or a factory that makes nothing: not ok.
  EXPECT_FALSE(system->set_player(0x999, {2, 1}, 4, 1).ok);
  ports.factory->refuse = true;
  EXPECT_FALSE(system->set_player(0x10, {3, 1}, 4, 1).ok);
}

TEST_F(EntryTest, ValetsInBothSectionsComeFirstThenAvaletOnly) {
  make(kThreeRooms);
  for (std::int32_t id : {0x11, 0x12, 0x13}) varune::data::dvalet_section_for_change()[id].id = id;
  auto& coming = varune::data::keyed_section_t::entries_b(varune::data::game_record().avalet);
  coming = {0x14, 0x12, 0x13};
  auto& status = varune::data::status_store_t::body_for_change(varune::data::status_store());
  status.entries[0x11].gauge = 5;  // stays behind
  status.entries[0x12].gauge = 7;
  const vb::system_t::set_player_result_t result = system->set_player(0x10, {5, 2}, 0, 1);
  ASSERT_TRUE(result.ok);
  std::vector<std::int32_t> made;
  for (const auto& init : ports.factory->records) made.push_back(init.row->id());
  EXPECT_EQ(made, (std::vector<std::int32_t>{0x10, 0x12, 0x13, 0x14}));
  EXPECT_EQ(result.valets.size(), 3u);
  EXPECT_EQ(calls("unit_factory_port::make_valet")[0].find("value=7") != std::string::npos, true);
  // Valets take the free neighbours nearest the player, orthogonal first.
  for (const auto& [id, valet] : result.valets) {
    const int dx = valet->area()->x0 - 5, dy = valet->area()->y0 - 2;
    EXPECT_LE(std::max(std::abs(dx), std::abs(dy)), 1) << id;
    EXPECT_EQ(valet->dir, 0) << "the player's direction";
  }
  const auto& first = result.valets.at(0x12);
  EXPECT_EQ(std::abs(first->area()->x0 - 5) + std::abs(first->area()->y0 - 2), 1);
  // The member whose valet stayed behind loses its valet state.
  system->finish_set_player(result.command, result.valets);
  EXPECT_EQ(status.entries[0x11].gauge, 0);
  EXPECT_EQ(status.entries[0x12].gauge, 7);
  // A valet already on the floor is not made again.
  const std::size_t before = ports.factory->records.size();
  EXPECT_EQ(system->add_valet(0x12, 0, false, nullptr, nullptr, nullptr, nullptr, 0, 1).unit, nullptr);
  EXPECT_EQ(ports.factory->records.size(), before);
}

// The floor's milestones count from the step counter at the floor entry.
TEST_F(EntryTest, TheFloorEntryMarksWhereTheFloorsStepsStart) {
  make(kThreeRooms);
  system->entry_pending = true;
  system->turn_total = 9;
  ASSERT_TRUE(system->set_player(0x10, {1, 1}, 4, 1).ok);
  EXPECT_EQ(system->floor_start_turn, 9);
  EXPECT_FALSE(system->entry_pending);
}

TEST_F(EntryTest, CarriedHpStaysBetweenOneAndThePreviousPlayersHp) {
  struct case_t {
    double fresh, old, carried;
  };
  for (const case_t& c : std::vector<case_t>{{10.0, 4.0, 4.0},
                                             {3.0, 4.0, 3.0},
                                             {10.0, 0.5, 1.0},
                                             {0.0, 8.0, 1.0},
                                             {7.0, std::numeric_limits<double>::max(), 7.0}})
    EXPECT_EQ(vb::carried_hp(c.fresh, c.old), c.carried) << c.fresh << " " << c.old;

  make(kThreeRooms);
  ports.factory->life = 9.0;
  ASSERT_TRUE(system->set_player(0x10, {1, 1}, 4, 1).ok);
  auto& status = varune::data::status_store_t::body(varune::data::status_store());
  EXPECT_EQ(status.hit_points, 9.0) << "no previous player";
  // The previous player has 3.5 HP left: the new unit carries 3.5.
  std::static_pointer_cast<testsupport::unit_double_t>(system->active_player())->life_value = 3.5;
  ASSERT_NE(system->enter_player_unit(0x15, {2, 2}, 4, 1).unit, nullptr);
  EXPECT_EQ(status.hit_points, 3.5);
  EXPECT_NE(calls("unit_factory_port::make_player")[1].find("previous=#"), std::string::npos);
}

// With the hold (modes 0 and 1) the camera moves to the centre of the new
// player's cells over a sixth of a second; the floor's set-up (mode 5) has
// no hold and moves no camera.
TEST_F(EntryTest, AHeldEntryMovesTheCameraToTheCentreOfThePlayersCells) {
  make(kThreeRooms);
  ASSERT_TRUE(system->set_player(0x10, {1, 1}, 4, 1).ok);
  const auto looks = [this] {
    std::vector<std::string> out;
    for (const auto& call : rec->calls)
      if (call.label.rfind("camera_", 0) == 0) out.push_back(call.label + " " + call.args);
    return out;
  };
  EXPECT_TRUE(looks().empty()) << "set_player enters without the hold";
  for (const std::int32_t mode : {0, 1}) {
    rec->calls.clear();
    ASSERT_NE(system->enter_player_unit(0x15, {6, 2}, 4, mode).unit, nullptr);
    const D3DXVECTOR3 centre = varune::stratum::point_to_world({6.0f, 2.0f}, 0.0f);
    const auto num = [](float v) { return varune::battle::act::describe_number(v); };
    EXPECT_EQ(looks(), (std::vector<std::string>{"camera_look_over point=[" + num(centre.x) + "," + num(centre.y) +
                                                 "," + num(centre.z) + "] follow=0 seconds=" +
                                                 varune::battle::act::describe_number(1.0 / 6.0)}))
        << mode;
  }
  rec->calls.clear();
  ASSERT_NE(system->enter_player_unit(0x10, {6, 2}, 4, 2).unit, nullptr);
  EXPECT_TRUE(looks().empty()) << "mode 2 has no hold";
}

TEST_F(EntryTest, EntryVoicesAreSpacedPerUnit) {
  struct step_t {
    varune::gameid::UNIT_ID unit;
    double now;
    bool plays;
  };
  const std::vector<step_t> steps = {
      {1, 100.0, true},  {1, 104.9, false}, {1, 105.1, true},  // the same unit: 5 s
      {2, 107.0, false}, {2, 108.2, true},                     // another unit: 3 s
      {1, 111.0, false}, {1, 111.3, true},
  };
  for (const step_t& s : steps) EXPECT_EQ(vb::entry_voice_due(s.unit, s.now), s.plays) << s.unit << " " << s.now;
  vb::forget_entry_voice();
  EXPECT_TRUE(vb::entry_voice_due(1, 0.0));
}

}  // namespace VARUNE_TEST_NS
