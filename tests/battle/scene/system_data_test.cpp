/*
 * Pins down the state a battle scene holds before anything has run in it, along with two small
 * value types it depends on. Compile-time checks fix the base classes first. Two tests then
 * default-construct a system_data_t and read its fields, so a changed initializer shows up here by
 * name. The last two build a floor_state_t and some turn_key_t values directly and check how flag
 * words merge and how turns sort. The tests share no state and start no battle, so their order
 * does not matter.
 */
#include "battle/scene/system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

namespace VARUNE_TEST_NS {

using varune::battle::system_data_t;
using varune::battle::system_t;

// These fail the build rather than a test run. is_base_of_v also accepts a private base, so they
// prove inheritance, not access.
static_assert(std::is_base_of_v<varune::core::stepping::core_t, system_t>);
static_assert(std::is_base_of_v<varune::core::has_adv_t, system_t>);
static_assert(std::is_base_of_v<system_data_t, system_t>);
static_assert(std::is_abstract_v<varune::Interface::interface_t>);

TEST(SystemData, DefaultsAreTheSceneCoresInitialValues) {
  const system_data_t d;
  // The actual value is widened to 64 bits so that counters and indices of different integer types
  // fit one table. The name is there only for the failure message.
  struct int_case_t {
    const char* name;
    std::int64_t actual;
    std::int64_t expected;
  };
  const int_case_t ints[] = {
      {"player_cell", d.player_cell, -1},
      {"player_turns (turn item 6)", d.player_turns, 0},
      {"stopped_turns (item 7)", d.stopped_turns, 0},
      {"turn_first (item 1)", d.turn_first, 1},
      {"turn_total (item 5)", d.turn_total, 0},
      {"turn_second (item 2)", d.turn_second, 1},
      {"floor_start_turn (item 8)", d.floor_start_turn, 0},
      {"milestone_passed", d.milestone_passed, 0},
      {"milestone_next", d.milestone_next, 0},
      {"milestone_next_index", d.milestone_next_index, 0},
      {"rate_index", d.rate_index, -1},
      {"checked_turn", d.checked_turn, 0},
      {"idle_turn", d.idle_turn, 0},
      {"units_version", d.units_version, 0},
      {"lower_version (lowers.version)", d.lowers.version, 0},
      {"lowers.seen_version", d.lowers.seen_version, 0},
      {"stage_rank", d.stage_rank, 0},
      {"turn_order_busy", d.turn_order_busy, 0},
      {"hunger_progress", d.hunger_progress, 0},
      {"win_event", d.win_event, 0},
      {"condition_word", d.condition_word, 0},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every wrong
  // default.
  for (const auto& c : ints) EXPECT_EQ(c.actual, c.expected) << c.name;

  struct bool_case_t {
    const char* name;
    bool actual;
    bool expected;
  };
  const bool_case_t bools[] = {
      {"side_start_valets (item 3)", d.side_start_valets, true},
      {"side_start_enemies (item 4)", d.side_start_enemies, true},
      {"opening_pending", d.opening_pending, true},
      {"milestone_final", d.milestone_final, false},
      {"zako_kotodama_enabled", d.zako_kotodama_enabled, true},
      {"boss_grab_enabled_a", d.boss_grab_enabled_a, true},
      {"zako_youkon_enabled", d.zako_youkon_enabled, true},
      {"boss_grab_enabled_b", d.boss_grab_enabled_b, true},
      {"zako_youriki_enabled", d.zako_youriki_enabled, true},
      {"boss_grab_enabled_c", d.boss_grab_enabled_c, true},
      {"finish_asap", d.finish_asap, false},
      {"save_disabled", d.save_disabled, false},
      {"first_turn_pending", d.first_turn_pending, true},
      {"main_begun", d.main_begun, false},
      {"floor_initialized", d.floor_initialized, false},
  };
  for (const auto& c : bools) EXPECT_EQ(c.actual, c.expected) << c.name;

  EXPECT_EQ(d.idle_time, 0.0);
  // NaN compares unequal even to itself, so EXPECT_EQ cannot check this field. The sign bit is
  // tested separately because isnan accepts a NaN of either sign.
  EXPECT_TRUE(std::isnan(d.special_stop_factor));
  EXPECT_FALSE(std::signbit(d.special_stop_factor));
  EXPECT_EQ(d.turn_mark, (std::pair<std::int32_t, std::int32_t>{0, 0}));
  // By default the pointer leads to a member of the same object. A plain memberwise copy would
  // keep pointing into the object it was copied from.
  EXPECT_EQ(d.rtrap_source, &d.rtrap);
}

TEST(SystemData, EveryContainerAndOptionalSlotStartsEmpty) {
  const system_data_t d;
  EXPECT_TRUE(d.turn_order.empty());
  EXPECT_TRUE(d.turn_key_by_id.empty());
  EXPECT_TRUE(d.units_by_handle.empty());
  EXPECT_TRUE(d.units_by_id.empty());
  EXPECT_TRUE(d.units.empty());
  EXPECT_TRUE(d.lowers.empty());
  EXPECT_TRUE(d.lyki.empty());
  EXPECT_TRUE(d.lyriki.empty());
  EXPECT_TRUE(d.reaction_queue.empty());
  EXPECT_TRUE(d.pending_player_actions.empty());
  EXPECT_TRUE(d.sub_action_queue.empty());
  EXPECT_TRUE(d.command_queue.empty());
  EXPECT_TRUE(d.late_command_queue.empty());
  EXPECT_TRUE(d.action_queue.empty());
  EXPECT_TRUE(d.tagged_enemy_ids.empty());
  EXPECT_TRUE(d.tagging_unit_ids.empty());
  EXPECT_TRUE(d.pending_units.empty());
  EXPECT_TRUE(d.staying_units.empty());
  EXPECT_TRUE(d.requests.empty());
  EXPECT_TRUE(d.hidden_units.empty());
  EXPECT_FALSE(d.hi.has_value());
  EXPECT_FALSE(d.enemy_table_row.has_value());
  EXPECT_FALSE(d.object_table_row.has_value());
  EXPECT_FALSE(d.reward_table_row.has_value());
  EXPECT_FALSE(d.extra_table_row.has_value());
  EXPECT_EQ(d.interface, nullptr);
  EXPECT_EQ(d.stratum_desc, nullptr);
  EXPECT_EQ(d.revealed_set, nullptr);
  EXPECT_EQ(d.blocking_unit_cells, nullptr);
  EXPECT_EQ(d.marker_object_cells, nullptr);
  EXPECT_EQ(d.renemy, nullptr);
  // A weak pointer that was never assigned reports expired, just like one whose object has died.
  EXPECT_TRUE(d.main.expired());
  EXPECT_TRUE(d.tag_token.expired());
  // Keyed by unit id, with room for 8 before it grows.
  EXPECT_EQ(d.pending_units.max_load_factor(), 1.0f);
  // At least 8, not exactly 8, because the standard library may round a requested bucket count up.
  // With a load factor of 1.0, 8 buckets take 8 entries without a rehash.
  EXPECT_GE(d.pending_units.bucket_count(), 8u);
  // The floor state starts with no flags and no conditions.
  EXPECT_EQ(d.floor_state.combined_flags(), 0u);
  EXPECT_EQ(d.floor_state.alert, nullptr);
  EXPECT_EQ(d.floor_state.stw, nullptr);
  EXPECT_EQ(d.floor_state.condition_level, 0);
}

// The combined word is the OR of the flags slots and the second value of each gacnd entry: 0x7F |
// 0x100 | 0x4000 = 0x417F.
TEST(SystemData, FloorStateCombinesItsSourceWords) {
  varune::battle::floor_state_t state;
  state.flags[1] = 0x7F;
  state.flags[3] = 0x100;
  state.gacnd.push_back({3, 0x4000});
  state.recompute_flags();
  EXPECT_EQ(state.combined_flags(), 0x417Fu);
  state.gacnd.clear();
  state.flags[1] = 0;
  // The recompute has to start from zero. With gacnd empty and slot 1 cleared, only slot 3 is
  // left, giving 0x100; merging into the old word would keep 0x417F.
  state.recompute_flags();
  EXPECT_EQ(state.combined_flags(), 0x100u);
}

// A key whose second value is 0 sorts ahead of one with 1, whatever the first values are, so {5,
// 0} comes before {1, 1}. When the second values match, the smaller first value wins.
TEST(SystemData, TurnKeysOrderZeroTiesFirstThenByOrder) {
  using varune::battle::turn_key_t;
  EXPECT_LT((turn_key_t{5, 0}), (turn_key_t{1, 1}));
  EXPECT_LT((turn_key_t{1, 0}), (turn_key_t{2, 0}));
  EXPECT_LT((turn_key_t{1, 1}), (turn_key_t{2, 1}));
  // Equal keys must not be less than each other, as ordered containers and sorting require a
  // strict ordering.
  EXPECT_FALSE((turn_key_t{2, 0}) < (turn_key_t{2, 0}));
}

}  // namespace VARUNE_TEST_NS
