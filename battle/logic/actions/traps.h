#pragma once
// Trap-laying actions, all done in the before-compute hook: add_trap_t
// (effect kind 59) rings an NPC with traps of the configured kinds,
// add_trap_fr_t (63) strews one kind over the rooms, add_trap_eff_t (90)
// lays one kind on every cell of the action's area and add_trap_ex_t (66)
// strews weighted kinds over the rooms.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

class add_trap_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class add_trap_b_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
};

class add_trap_fr_t : public add_trap_b_t {
 public:
  using add_trap_b_t::add_trap_b_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class add_trap_eff_t : public add_trap_b_t {
 public:
  using add_trap_b_t::add_trap_b_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class add_trap_ex_t : public add_trap_b_t {
 public:
  using add_trap_b_t::add_trap_b_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

// The room floor cells of the current floor, rooms in order and row by
// row within a room, shuffled with the engine; `floor_cells` counts every
// floor cell of the rooms. With skip_occupied the list leaves out the
// player's cell and every cell holding a floor object.
struct room_cells_t {
  std::vector<std::int32_t> cells;
  std::int32_t floor_cells = 0;
};
room_cells_t collect_room_floor_cells(action_t& action, xorshift64_t& engine, bool skip_occupied);

std::unique_ptr<action_t> make_add_trap_action(const action_args_t& args);
std::unique_ptr<action_t> make_add_trap_fr_action(const action_args_t& args);
std::unique_ptr<action_t> make_add_trap_eff_action(const action_args_t& args);
std::unique_ptr<action_t> make_add_trap_ex_action(const action_args_t& args);

}  // namespace varune::battle::logic
