#pragma once
// Populating a new floor: the floor tables that apply (shifted by the
// difficulty's offsets), the initial enemies with their mutant rule, the
// stops and the traps with the reminiscence marker.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "battle/scene/system.h"
#include "data/info_tables.h"

namespace varune::battle {

// The difficulty column (0..3) of the current floor: 1, 2, 3 for the
// floor rows of kind 0x25100008, 0x25100009, 0x2510000A, else 0.
std::int32_t difficulty_column(const floor_entry_t& entry);
// The floor whose tables apply, cached in the system until the next floor
// load. Items and enemies: the first depth-table entry (difficulty bytes
// 76..111) whose threshold is at least the floor number; objects: bytes
// 112..115; rewards: 116..119; the extra row (youriki): 120..123.
const info::floorinf_t* enemy_table_row(system_t& system);
const info::floorinf_t* object_table_row(system_t& system);
const info::floorinf_t* reward_table_row(system_t& system);
const info::floorinf_t* extra_table_row(system_t& system);

// A trial with p on the dungeon record's generator: false for p <= 0, true
// for p >= 1 (neither draws); the record is marked changed either way.
bool dungeon_chance(double p);

// What one initial-enemy call hands to each spawn: a guaranteed-mutant
// quota, its copy of the reservation and the call's target count.
struct mutant_context_t {
  std::int32_t quota = 0;
  bool reserved = false;
  system_t* system = nullptr;
  std::int32_t* target = nullptr;
};
// Whether the enemy of `id` becomes a mutant (asked once per enemy).
bool roll_mutant(mutant_context_t& context, std::int32_t id);

// One enemy spawn: a race from the floor's race picker, the mutant roll,
// a cell (the given one, else the candidate list, built rooms-only with
// player margin 6 when absent) and the enemy made there.
struct spawn_request_t {
  stratum::int_point_t cell{static_cast<std::int32_t>(0x80000000u), static_cast<std::int32_t>(0x80000000u)};
  std::int32_t level = static_cast<std::int32_t>(0x80000000u);  // the floor's
  std::uint8_t flags = 0;
  mutant_context_t* mutant = nullptr;
  std::optional<std::vector<std::int32_t>>* cells = nullptr;  // built when empty
  double balance = 0.0;
  // Made without its appearance (the caller's order shows it).
  bool quiet = false;
};
system_t::entered_unit_t spawn_enemy(system_t& system, const spawn_request_t& request);
// `count` spawns with balance 0.75 (none below 1); the units made.
std::vector<system_t::entered_unit_t> spawn_enemies(system_t& system, spawn_request_t request, std::int32_t count);

// Kind 1: the first enemy is a mutant; kind 2: all or none; other kinds
// count as 0. Count 0x80000000 takes the floor's default. True when at
// least one enemy was placed.
bool do_BTL_AddInitialEnemy(system_t& system, std::int32_t kind, std::int32_t count);
// The disguise of a new initial enemy that is no mutant, not ranked (the
// boss bit), without the event flag, with an appearance command and a
// passive of kind 84: on a success of the largest kind-84 chance on its
// disguise generator it takes condition 0x24000019 for good and the
// identity of its disguise's unit id, and its look and shown name change
// after the appearance. True when disguised.
bool disguise_initial_enemy(system_t& system, const system_t::entered_unit_t& made);

// Stops: the special ids 1011..1015 by the allowed-flag bits 0..4.
bool stop_id_allowed(std::uint32_t allowed, std::int32_t id);
struct stop_context_t {
  system_t* system = nullptr;
  std::int32_t level = 0;  // the game-mode level
  bool result = false;
};
void do_BTL_AddInitialStop(stop_context_t& context, std::int8_t minimum, std::int8_t maximum, bool passage,
                           bool room_call, bool with_fixed_list);
// Room stops (range at 80), then passage stops with the fixed list (82);
// false without an object table row.
bool add_initial_stops(system_t& system);

// Traps: count from the row's range at 78/79 (its maximum when asked).
bool do_BTL_AddInitialTrap(system_t& system, bool use_maximum, bool restricted, std::int32_t reminiscence_id);
// The number of objects placed; a null row takes object_table_row;
// reminiscence id 0x80000000 is none.
std::int32_t add_initial_trap(system_t& system, const info::floorinf_t* row, std::int32_t count, bool restricted,
                              std::int32_t reminiscence_id, bool with_fixed_list, bool trap_only);
// The "rem" section's draw of an order number for each reminiscence (once).
void draw_reminiscence_order(system_t& system);

inline constexpr std::int32_t kReminiscenceMarkerId = 0x100010A;

}  // namespace varune::battle
