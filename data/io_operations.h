/*
 * Gives code that walks the game-state interface a compile-time list of what to expect from each
 * operation: a row pairs a slot with a name and a class of answer. In every row the slot equals
 * the row's index, so io_operations[57] is slot 57, "use". The data is constexpr and inline, so
 * including translation units share one object that needs no start-up code and cannot change at
 * run time. Adding an operation means keeping three things in step: the row, its place in slot
 * order and the count.
 */
#pragma once
// The table of the game-state interface's operations, in the order of the
// interface: slot number, name and what the camp answers. The camp's and
// the battle's tests walk the same list.
#include <array>
#include <cstdint>
#include <string_view>

namespace varune::data {

// Refused, falsy, truthy and nothing state the outcome itself, so a walk over the table can check
// them by class alone. Shared and camp state only whose rule decides, so checking those slots
// needs expected values from elsewhere. The value none is 0 and is also what a row without an
// answer gets.
enum class io_camp_answer : std::uint8_t {
  none,     // the destructor
  shared,   // the body both sides share
  camp,     // the camp's own rule
  refused,  // an action the camp refuses: -1
  falsy,    // a question the camp answers false, 0 or empty
  truthy,   // a question the camp answers true
  nothing,  // an action that does nothing in the camp
};

// The name is a view and owns no text. The rows below point at string literals, which live as long
// as the program; a row built from a temporary string would be left dangling.
struct io_operation_t {
  std::int32_t slot = 0;
  std::string_view name;
  io_camp_answer camp = io_camp_answer::none;
};

// Must match the number of rows. With 85 here and 84 rows the code would still build, and the last
// element would be a default row: slot 0, empty name, none. With 83 the build fails on too many
// initialisers.
constexpr std::size_t io_operation_count = 84;

// Look rows up by slot, not by name, because names repeat: stats_with_equipment stands at slots 13
// to 16 and rule_bonus at 81 and 82. The outer braces belong to std::array and the inner ones to
// the array it holds.
inline constexpr std::array<io_operation_t, io_operation_count> io_operations = {{
    {0, "destructor", io_camp_answer::none},
    {1, "in_dungeon", io_camp_answer::falsy},
    {2, "feet_objects", io_camp_answer::falsy},
    {3, "details_shown", io_camp_answer::truthy},
    {4, "player_has_passive_37", io_camp_answer::falsy},
    {5, "mode_flag", io_camp_answer::falsy},
    {6, "menu_allowed", io_camp_answer::truthy},
    {7, "battle_caption_id", io_camp_answer::falsy},
    {8, "current_character", io_camp_answer::shared},
    {9, "hit_points", io_camp_answer::camp},
    {10, "skill_gauge", io_camp_answer::camp},
    {11, "level_record", io_camp_answer::shared},
    {12, "base_stats", io_camp_answer::camp},
    {13, "stats_with_equipment", io_camp_answer::shared},
    {14, "stats_with_equipment", io_camp_answer::shared},
    {15, "stats_with_equipment", io_camp_answer::shared},
    {16, "stats_with_equipment", io_camp_answer::shared},
    {17, "valets_on_floor", io_camp_answer::falsy},
    {18, "valet_count_on_floor", io_camp_answer::falsy},
    {19, "valet_records", io_camp_answer::falsy},
    {20, "valet_present", io_camp_answer::falsy},
    {21, "show_caption", io_camp_answer::camp},
    {22, "refresh", io_camp_answer::nothing},
    {23, "skill_list", io_camp_answer::camp},
    {24, "devil_list", io_camp_answer::falsy},
    {25, "mark_player_cell", io_camp_answer::falsy},
    {26, "preview_use", io_camp_answer::falsy},
    {27, "preview_throw", io_camp_answer::falsy},
    {28, "skill_name", io_camp_answer::camp},
    {29, "can_use_devil", io_camp_answer::falsy},
    {30, "use_devil", io_camp_answer::refused},
    {31, "skill_note", io_camp_answer::falsy},
    {32, "can_use_skill", io_camp_answer::falsy},
    {33, "summon", io_camp_answer::refused},
    {34, "use_on_item", io_camp_answer::refused},
    {35, "use_skill", io_camp_answer::refused},
    {36, "appraise", io_camp_answer::nothing},
    {37, "can_take", io_camp_answer::shared},
    {38, "take", io_camp_answer::shared},
    {39, "can_remove", io_camp_answer::shared},
    {40, "remove", io_camp_answer::shared},
    {41, "can_refine", io_camp_answer::shared},
    {42, "refine", io_camp_answer::shared},
    {43, "can_transfer", io_camp_answer::shared},
    {44, "transfer", io_camp_answer::shared},
    {45, "has_player", io_camp_answer::falsy},
    {46, "can_summon", io_camp_answer::falsy},
    {47, "decision_guard", io_camp_answer::falsy},
    {48, "can_throw_at", io_camp_answer::falsy},
    {49, "can_throw_far", io_camp_answer::falsy},
    {50, "can_use", io_camp_answer::camp},
    {51, "use_state", io_camp_answer::camp},
    {52, "can_throw", io_camp_answer::falsy},
    {53, "can_equip", io_camp_answer::shared},
    {54, "can_equip2", io_camp_answer::shared},
    {55, "can_unequip", io_camp_answer::shared},
    {56, "can_put_down", io_camp_answer::falsy},
    {57, "use", io_camp_answer::camp},
    {58, "throw_item", io_camp_answer::refused},
    {59, "use_with", io_camp_answer::refused},
    {60, "equip", io_camp_answer::camp},
    {61, "unequip", io_camp_answer::camp},
    {62, "put_down", io_camp_answer::refused},
    {63, "can_use_floor", io_camp_answer::falsy},
    {64, "can_throw_floor", io_camp_answer::falsy},
    {65, "can_equip_floor", io_camp_answer::falsy},
    {66, "can_pick_up", io_camp_answer::falsy},
    {67, "can_swap", io_camp_answer::falsy},
    {68, "can_swap_floor", io_camp_answer::falsy},
    {69, "can_use_floor_object", io_camp_answer::falsy},
    {70, "use_floor", io_camp_answer::refused},
    {71, "throw_floor", io_camp_answer::refused},
    {72, "use_floor_with", io_camp_answer::refused},
    {73, "equip_floor", io_camp_answer::refused},
    {74, "pick_up", io_camp_answer::nothing},
    {75, "swap", io_camp_answer::refused},
    {76, "use_floor_object", io_camp_answer::refused},
    {77, "notice", io_camp_answer::nothing},
    {78, "announce", io_camp_answer::nothing},
    {79, "apply_battle_option", io_camp_answer::refused},
    {80, "base_stats_of", io_camp_answer::camp},
    {81, "rule_bonus", io_camp_answer::camp},
    {82, "rule_bonus", io_camp_answer::camp},
    {83, "resists_lock", io_camp_answer::truthy},
}};

}  // namespace varune::data
