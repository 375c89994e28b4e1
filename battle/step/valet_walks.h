#pragma once
// Walks of the valet registry (the battle's turn order), all through one
// walk (battle/scene/turn_walk.h): live valets in key order, expired entries
// erased only by an outermost walk, the nesting counter restored on every
// exit, early or not.
//
// What the walks read of a valet: its id, area, hit points, conditions and
// passives (the unit base), its order number (its turn-order key) and its
// companion flag (bit 0x04 of byte 73 of the row it was made from).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/orders.h"
#include "stratum/grid.h"

namespace varune::battle {
class system_data_t;
}
namespace varune::info {
struct unitinf_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

using valet_ptr_t = std::shared_ptr<unit::unit_t>;

bool valet_companion_flag(const unit::unit_t& valet);
// The inherit flag of a unit-table row (creature::inherits), which the
// walks call the companion flag.
bool inherits_row(const info::unitinf_t& row);
std::uint32_t valet_order_number(const unit::unit_t& valet);
// Hit points >= 1 and (the companion flag or passive 134).
bool valet_qualifies(const unit::unit_t& valet);

// Every live valet; `visit` returns true to stop. True when stopped.
bool for_each_valet_until(system_data_t& system, const std::function<bool(const valet_ptr_t&)>& visit);
void for_each_valet(system_data_t& system, const std::function<void(const valet_ptr_t&)>& visit);

void collect_valet_cells(system_data_t& system, std::vector<stratum::int_point_t>& cells);
void collect_valets(system_data_t& system, std::vector<valet_ptr_t>& valets);
void collect_valet_pointers(system_data_t& system, std::vector<unit::unit_t*>& valets);
void collect_qualifying_valets(system_data_t& system, const std::function<void(const valet_ptr_t&)>& collect);
bool any_valet_qualifies(system_data_t& system);
// Condition 0x24000028.
bool valet_in_condition(system_data_t& system);
// Condition 0x24000012, then 0x24000021.
bool valet_in_either_condition(system_data_t& system);
// Only valets whose order number is below the best so far are offered;
// the callback answers 0 stop, 1 take (the best becomes its number, the
// result its pointer), 2 skip. `best` starts at the caller's bound.
struct valet_pick_t {
  std::uint32_t best = 0;
  valet_ptr_t valet;
};
void pick_first_valet(system_data_t& system, valet_pick_t& pick,
                      const std::function<std::int32_t(const valet_ptr_t&)>& callback);
// A flash_unit_so part per valet (its id and area) on the action.
void flash_valets_parts(system_data_t& system, act::action_t& action);
// A flash_unit_t order per valet (its id).
void flash_valets_orders(system_data_t& system, act::order_list_t& orders);
// The row id of every valet with hit points >= 1.
void for_each_living_valet(system_data_t& system, const std::function<void(std::int32_t)>& collect);
// The skill test of the linked valets: `any` when a qualifying valet
// exists, `match` when one of them is linked to `skill_id` (its summon
// skill); the walk stops at the first match.
struct skill_valet_t {
  bool any = false;
  bool match = false;
};
skill_valet_t find_skill_valet(system_data_t& system, std::int32_t skill_id);
// The list form of valet_qualifies: qualifying valets first, in order;
// returns the end of that run.
std::vector<valet_ptr_t>::iterator keep_qualifying_valets(std::vector<valet_ptr_t>& valets);

}  // namespace varune::battle::step
