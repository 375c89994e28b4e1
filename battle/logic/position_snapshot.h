#pragma once
// The position snapshot: where each unit of the battle's unit map stood
// when it was taken, so that the units moved while an action resolved can
// be found (with the units the effect actions relocated).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "stratum/grid.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

struct position_entry_t {
  std::weak_ptr<unit::unit_t> unit;
  stratum::grid_no cell = -1;  // the area's first cell; -1 off the floor
};

struct position_snapshot_t {
  std::int32_t stamp = 0;  // the unit map's change counter when built
  bool built = false;
  std::vector<position_entry_t> entries;
};

// A unit's present cell (the first cell of its area; -1 off the floor).
stratum::grid_no unit_cell(const unit::unit_t& unit);

// Empties the relocated-units list; rebuilds the entries (in unit-map
// order) only when the map's change counter moved since the last build.
void refresh_position_snapshot(position_snapshot_t& snapshot, const system_t& system);
position_snapshot_t take_position_snapshot(const system_t& system);

// Units whose cell changed since the snapshot (with their snapshot cell;
// the snapshot then holds the present one), and the relocated units not
// already found (with their present cell; `relocated` set). Units gone
// since are not reported. The relocated-units list is emptied.
// Ordered by unit id, so walks do not depend on addresses.
struct unit_id_less_t {
  bool operator()(const std::shared_ptr<unit::unit_t>& a, const std::shared_ptr<unit::unit_t>& b) const;
};
using moved_cells_t = std::map<std::shared_ptr<unit::unit_t>, stratum::grid_no, unit_id_less_t>;
struct moved_units_t {
  moved_cells_t cells;
  bool relocated = false;
};
moved_units_t moved_units_since(position_snapshot_t& snapshot);

}  // namespace varune::battle::step

namespace varune::info {
struct skillinf_t;
}

namespace varune::battle::step {

// Aiming: the skill (or none) and the facing from which the unit reaches
// the target. A dead unit or target, or no skill: none; with the flag
// clear also a unit that is stopped (stop_reason) or may not use the skill
// now (can_use_skill: seals and the other use checks). The present
// facing when it reaches (or the row's byte-80 bit 0x10 aims at the unit
// itself); a blind unit (passive 29) never turns; else the facings +1, -1,
// +2, -2, +3, -3 in that order. `reach` answers for one facing.
struct aim_t {
  const info::skillinf_t* skill = nullptr;
  std::int32_t facing = 0;
};
using reach_test_t = std::function<bool(std::int32_t facing)>;
aim_t aim_with(const unit::unit_t& unit, const unit::unit_t& target, const info::skillinf_t* skill,
               std::int32_t flag, const reach_test_t& reach);
// The same with the rule core's reach of the skill in a facing.
aim_t aim_action(const unit::unit_t& unit, const unit::unit_t& target, const info::skillinf_t* skill,
                 std::int32_t flag);

}  // namespace varune::battle::step
