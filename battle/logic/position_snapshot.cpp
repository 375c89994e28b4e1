/*
 * Records the first area cell of each unit in the system's unit map, compares those cells with the
 * present ones to find what moved, and picks the facing from which a unit can aim a skill.
 * Refreshing clears the shared relocated-units list, so entries added afterwards belong to the
 * current action; asking for the moves reads that list, empties it and writes the present cells
 * back. The aiming half shares no state with the snapshot.
 */
#include "battle/logic/position_snapshot.h"

#include "battle/logic/predicates.h"
#include "battle/logic/reach.h"
#include "battle/step/effect_helpers.h"
#include "data/info_tables.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"

namespace varune::battle::step {

bool unit_id_less_t::operator()(const std::shared_ptr<unit::unit_t>& a,
                                 const std::shared_ptr<unit::unit_t>& b) const {
  return a->id < b->id;
}

stratum::grid_no unit_cell(const unit::unit_t& unit) {
  const unit::area_t* a = unit.area();
  return a ? stratum::to_grid_no({a->x0, a->y0}) : -1;
}

void refresh_position_snapshot(position_snapshot_t& snapshot, const system_t& system) {
  // Cleared before the early return, so relocations from before this call are not reported even
  // when the entries are reused.
  relocated_units().clear();
  if (snapshot.built && snapshot.stamp == system.units_version) return;
  snapshot.stamp = system.units_version;
  snapshot.built = true;
  snapshot.entries.clear();
  for (const auto& [id, object] : system.units) {
    auto unit = std::dynamic_pointer_cast<unit::unit_t>(object);
    if (unit) snapshot.entries.push_back({unit, unit_cell(*unit)});
  }
}

position_snapshot_t take_position_snapshot(const system_t& system) {
  position_snapshot_t s;
  refresh_position_snapshot(s, system);
  return s;
}

moved_units_t moved_units_since(position_snapshot_t& snapshot) {
  moved_units_t out;
  for (position_entry_t& e : snapshot.entries) {
    std::shared_ptr<unit::unit_t> unit = e.unit.lock();
    if (!unit) continue;
    const stratum::grid_no now = unit_cell(*unit);
    if (now != e.cell) {
      out.cells[unit] = e.cell;
      e.cell = now;
    }
  }
  for (const std::weak_ptr<unit::unit_t>& w : relocated_units()) {
    std::shared_ptr<unit::unit_t> unit = w.lock();
    if (!unit) continue;
    // try_emplace keeps the snapshot cell of a unit the first loop already found; relocated is set
    // for it all the same.
    out.cells.try_emplace(unit, unit_cell(*unit));
    out.relocated = true;
  }
  relocated_units().clear();
  return out;
}

}  // namespace varune::battle::step

namespace varune::battle::step {

aim_t aim_with(const unit::unit_t& unit, const unit::unit_t& target, const info::skillinf_t* skill,
               std::int32_t flag, const reach_test_t& reach) {
  const std::int32_t facing = unit.dir;
  if (unit.life() < 1.0 || target.life() < 1.0 || !skill) return {nullptr, facing};
  if (flag == 0 && (logic::stop_reason(unit) != 0 || !logic::can_use_skill(unit, *skill))) return {nullptr, facing};
  if ((skill->has(info::fields::skill::near_guard) && &target == &unit) || reach(facing)) return {skill, facing};
  if (unit.has_passive(29)) return {nullptr, facing};  // blind
  for (const std::int32_t turn : {1, -1, 2, -2, 3, -3}) {
    // Adding 8 before the second modulo keeps the facing in 0 to 7: facing 0 with turn -1 gives 7,
    // facing 6 with turn 3 gives 1. The opposite facing, +4, is not tried.
    const std::int32_t f = ((facing + turn) % 8 + 8) % 8;
    if (reach(f)) return {skill, f};
  }
  return {nullptr, facing};
}

aim_t aim_action(const unit::unit_t& unit, const unit::unit_t& target, const info::skillinf_t* skill,
                 std::int32_t flag) {
  return aim_with(unit, target, skill, flag,
                  [&](std::int32_t facing) { return logic::skill_reaches_unit(unit, target, *skill, facing); });
}

}  // namespace varune::battle::step
