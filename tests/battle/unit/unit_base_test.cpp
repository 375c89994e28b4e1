/*
 * Checks the ground rules of units: the area and static bits a row gives, id numbering, life,
 * entries, form changes, and the starting values of the ai_t and pc_t controllers. Each test
 * builds its own battle_world_t, adds units by row id and sets their fields directly, so units and
 * serials do not carry over. The program's caches can, so the debug name test resets them before
 * and after.
 */
#include <gtest/gtest.h>

#include <memory>

#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/unit/unit.h"
#include "tests/support/battle_world.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
using testsupport::battle_world_t;

TEST(UnitBase, RowsGiveSizeAreaAndStaticBits) {
  battle_world_t world;
  ASSERT_EQ(world.rows.size(), 4u);
  auto big = world.add(0x101, 0, 3, 4);
  // Row 0x101 has size 2 and the far edges are exclusive, so they are 3 + 2 and 4 + 2.
  EXPECT_EQ(*big->area(), (vb::unit::area_t{3, 4, 5, 6}));
  EXPECT_EQ(*big->x0, 3);
  EXPECT_EQ(*big->y0, 4);
  EXPECT_EQ(big->base_weapon_id(), 0x10000001);
  EXPECT_FALSE(big->is_static());
  auto rock = world.add(0x102, 0, 0, 0);
  EXPECT_TRUE(rock->is_static());
  EXPECT_TRUE(rock->is_static_solid());
  auto breakable = world.add(0x103, 0, 0, 0);
  EXPECT_TRUE(breakable->is_static());
  EXPECT_FALSE(breakable->is_static_solid());
}

TEST(UnitBase, IdsFollowTheRunningSerial) {
  battle_world_t world;
  world.serial = 0x1000001;
  // Only the low 24 bits of the serial go into the id, so 0x1000001 gives 0x20000001.
  EXPECT_EQ(world.add(0x100, 0, 0, 0)->id, 0x20000001);
  EXPECT_EQ(world.add(0x100, 0, 0, 0)->id, 0x20000002);
  EXPECT_EQ(varune::gameid::unit_id_of_serial(0x0ABCDEF), 0x20ABCDEF);
}

TEST(UnitBase, LifeQueries) {
  battle_world_t world;
  auto unit = world.add(0x100, 0, 0, 0);
  unit->max_life_value = 10.0;
  unit->life_value = 0.5;
  // A life of 0.5 counts as 0, and a life above the maximum is cut down to it: 12 with a maximum
  // of 10 gives 10.
  EXPECT_EQ(unit->effective_life(), 0.0);
  EXPECT_EQ(unit->life_capped(5.0), 0.0);
  unit->life_value = 7.0;
  EXPECT_EQ(unit->effective_life(), 7.0);
  EXPECT_EQ(unit->life_capped(5.0), 5.0);
  unit->life_value = 12.0;
  EXPECT_EQ(unit->effective_life(), 10.0);
}

TEST(UnitBase, EntriesFollowLifeAndTheNoEntryCondition) {
  battle_world_t world;
  auto unit = world.add(0x103, 0, 0, 0);
  unit->life_value = 0.0;
  EXPECT_TRUE(unit->entry_allowed(17));   // a dead unit without condition 5
  EXPECT_FALSE(unit->entry_allowed(3));
  unit->life_value = 5.0;
  // The record is found by its id 0x24000005, not by the map key 7. On a living unit it closes
  // entry kind 17 and leaves 22 open.
  unit->condition_map.insert({7, vb::unit::condition_entry_t{0x24000005, 0, nullptr, nullptr, 3.0}});
  EXPECT_TRUE(unit->find_int_record(0x24000005));
  EXPECT_FALSE(unit->find_int_record(0x24000006));
  EXPECT_TRUE(unit->entry_allowed(22));   // living: allowed even under it
  EXPECT_FALSE(unit->entry_allowed(17));
  unit->condition_map.clear();
  const auto entries = unit->entries(3);
  ASSERT_EQ(entries.size(), 1u);  // the row takes part in entries
  EXPECT_EQ(entries[0].row_id, 0x103);
  EXPECT_EQ(entries[0].kind, 3);
  EXPECT_TRUE(world.add(0x100, 0, 0, 0)->entries(3).empty());
}

TEST(UnitBase, SetFormReplacesTheRowAndDropsCaches) {
  battle_world_t world;
  auto unit = world.add(0x100, 0, 0, 0);
  const auto* row = unit->current_row;
  unit->basic_skill = std::make_unique<vb::unit::basic_skill_record_t>();
  // Same row and same form flag: nothing changes, and the cached basic_skill stays.
  EXPECT_FALSE(unit->set_form(row, false, 0));
  EXPECT_NE(unit->basic_skill, nullptr);
  EXPECT_TRUE(unit->set_form(world.rows.find(0x101), false, 0));
  EXPECT_EQ(unit->basic_skill, nullptr);
  EXPECT_EQ(unit->initial_row, row);
  // The row is already 0x101, but a new form flag alone is enough to count as a change.
  EXPECT_TRUE(unit->set_form(world.rows.find(0x101), false, 1));
  EXPECT_EQ(unit->form_flag, 1);
}

TEST(UnitBase, DebugNameFallsBackToTheRowId) {
  vb::test_reset_program_caches();
  battle_world_t world;
  auto unit = world.add(0x100, 0, 0, 0);
  EXPECT_EQ(unit->debug_name().str(), "R(256)");
  vb::test_reset_program_caches();
}

TEST(Controllers, InitialValuesAndSeeds) {
  battle_world_t world;
  auto unit = world.add(0x100, 0, 0, 0);
  const vb::logic::ai_t ai(*unit);
  for (int i = 0; i < 4; ++i) {
    // Generator i starts i steps further along the unit's sequence. Working on a copy leaves the
    // unit's own seeds where they are.
    auto expected = unit->seeds;
    expected.discard(static_cast<std::uint64_t>(i));
    EXPECT_EQ(ai.seeds[static_cast<std::size_t>(i)].x, expected.x) << i;
  }
  EXPECT_EQ(ai.goal_cell, -1);
  EXPECT_EQ(ai.warp_turn, -2);
  EXPECT_EQ(ai.warp_cell, -1);
  EXPECT_EQ(ai.aim_direction(), -1);
  EXPECT_EQ(ai.stay_cell, -1);
  EXPECT_EQ(ai.stay_turn, -32768);
  EXPECT_EQ(ai.side_step.passive_kind, 157);
  EXPECT_EQ(ai.side_step.mode, 1);
  EXPECT_EQ(ai.back_step.passive_kind, 158);
  EXPECT_EQ(ai.back_step.mode, 0);
  vb::logic::ai_t other;
  other.moved = true;
  // All flags start as true, so each false one below was written by reset(); flags 4, 5 and 7 are
  // true in the reset state.
  other.step_flags.fill(true);
  other.reset();
  EXPECT_FALSE(other.moved);
  const std::array<bool, 8> after = {false, false, false, false, true, true, false, true};
  EXPECT_EQ(other.step_flags, after);
  other.warp_cell = 5;
  EXPECT_EQ(other.aim_direction(), 5);
  vb::logic::pc_t pc;
  EXPECT_EQ(pc.last_room_cell, -1);
}

}  // namespace VARUNE_TEST_NS
