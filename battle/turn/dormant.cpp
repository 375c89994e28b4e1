/*
 * Puts NPCs to sleep and wakes them, with dormant_npc_step as the entry at the start of a step. A
 * sleeper is only tested for contact, first with the player's unit and then with the valets. An
 * awake NPC passes a row of refusals, and only one that passes them all draws its chance and
 * receives the condition. Both directions report the change through the same orders, built from
 * the condition ids before and after.
 */
#include "battle/turn/dormant.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "battle/unit/controllers.h"
#include "battle/logic/range_table.h"
#include "battle/logic/reach.h"
#include "battle/step/geometry.h"
#include "battle/step/random.h"
#include "battle/logic/state_orders.h"
#include "battle/step/valet_walks.h"
#include "battle/logic/view_refresh.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle::step {

namespace detail_dormant {

constexpr std::int32_t kDormancyPassive = 84;

// A single held condition whose row has the wakes flag is enough to keep the NPC from falling
// dormant.
bool holds_blocking_condition(const unit::unit_t& npc) {
  const unit::condition_map_t* map = npc.conditions();
  if (!map) return false;
  for (const auto& [kind, entry] : *map)
    if (entry.condition && entry.condition->has(info::fields::condition::wakes)) return true;
  return false;
}

// A cell of the room's doorway list within one cell (king move) of the
// unit's position.
bool near_doorway(const system_t& system, const unit::unit_t& npc, std::int32_t room) {
  if (!system.stratum || !*system.stratum || room < 0) return false;
  const stratum::implement_t& floor = *system.stratum->get();
  const unit::area_t& a = npc.has_area_t::area;
  for (const stratum::grid_no cell : floor.room_exit_cells(static_cast<std::uint32_t>(room))) {
    const stratum::int_point_t p = floor.point_of(cell);
    // Widened to 64 bits before subtracting, so that far apart coordinates cannot overflow.
    const std::int64_t dx = std::llabs(static_cast<std::int64_t>(p.x) - a.x0);
    const std::int64_t dy = std::llabs(static_cast<std::int64_t>(p.y) - a.y0);
    // For a unit at (5, 5) a doorway at (6, 4) gives max(1, 1) = 1 and counts, one at (7, 5) gives
    // 2 and does not.
    if (std::max(dx, dy) <= 1) return true;
  }
  return false;
}

bool touches(const unit::unit_t& a, const unit::unit_t& b) {
  return rect_touches(to_rect(a.has_area_t::area), to_rect(b.has_area_t::area));
}

}  // namespace detail_dormant

bool wake_dormant_unit(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* second) {
  const unit::condition_change_t change = unit.remove_condition(kDormantCondition);
  if (!change.changed) return false;
  // The ids are read again after the removal, so they form the after side of the change.
  push_condition_change_orders(orders, unit, change.before, unit.condition_ids(), {}, second);
  // The woken unit's side (and the other) runs its step end again.
  if (unit.system) unit.system->side_start_valets = unit.system->side_start_enemies = true;
  return true;
}

bool wake_by_valets(unit::unit_t& npc, act::order_list_t& orders, const unit::unit_t* second) {
  if (!npc.system) return false;
  // The contact test stands before the wake, which changes the unit. A successful wake stops the
  // walk; without the condition the wake answers false and the walk goes on.
  return for_each_valet_until(*npc.system, [&](const valet_ptr_t& valet) {
    return valet && detail_dormant::touches(*valet, npc) && wake_dormant_unit(npc, orders, second);
  });
}

double dormancy_chance(const unit::unit_t& npc) {
  double p = 0.0;
  // The test is used as a visitor: it answers false so the search goes on to the next row, while p
  // keeps the maximum. Rows of 10 and 25 give 25.
  npc.has_passive_if(detail_dormant::kDormancyPassive, [&p](const info::passiveinf_t& row) {
    p = std::max(p, static_cast<double>(row.x()));
    return false;
  });
  return p;
}

Xorshift::xorshift_t<64>& npc_random_source(unit::unit_t& npc) {
  // Seeds in use take precedence over the unit's stored seeds.
  return per_unit_engine(npc.controller().private_seeds, npc.seeds_in_use ? *npc.seeds_in_use : npc.seeds);
}

bool dormant_npc_step(unit::unit_t& npc, act::order_list_t& orders, const unit::unit_t* second) {
  namespace d = detail_dormant;
  if (!npc.system) return false;
  system_t& system = *npc.system;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  if (npc.find_int_record(kDormantCondition)) {
    // A woken NPC returns false and so acts in this very step.
    if (player && d::touches(*player, npc) && wake_dormant_unit(npc, orders, second)) return false;
    if (wake_by_valets(npc, orders, second)) return false;
    return true;
  }
  const unit::area_t& a = npc.has_area_t::area;
  const std::int32_t room = logic::rule_room_index(&system, {a.x0, a.y0});
  // Outside a room an NPC never falls dormant.
  if (room < 0) return false;
  if (player || unit::any_valet(system)) {
    const sight_t sight = sight_of(npc);
    const logic::touch_options_t options{sight.range, sight.blind};
    // Measured with the NPC's own sight range and blindness, so this asks whether anyone is near
    // enough to be noticed, not whether they touch.
    if (player && logic::areas_touch(npc, *player, room, options)) return false;
    const bool noticed = for_each_valet_until(
        system, [&](const valet_ptr_t& valet) { return valet && logic::areas_touch(npc, *valet, room, options); });
    if (noticed) return false;
  }
  if (d::holds_blocking_condition(npc)) return false;
  if (system.lowers.any_in_rect(a)) return false;
  if (d::near_doorway(system, npc, room)) return false;
  const double p = dormancy_chance(npc);
  // The draw comes after the refusals, so an NPC that could not fall dormant anyway leaves its
  // random sequence untouched.
  if (!npc_random_source(npc).chance(p)) return false;
  const info::conditioninf_t* row = info::condition_table().find(kDormantCondition);
  if (!row) return false;
  const unit::condition_change_t change = npc.add_condition(*row, static_cast<std::int32_t>(INT_MAX));
  // A refused condition leaves the NPC awake, with no orders pushed.
  if (!change.changed) return false;
  push_condition_change_orders(orders, npc, change.before, npc.condition_ids(), {}, second);
  return true;
}

}  // namespace varune::battle::step
