#pragma once
// A free place for a unit next to a target cell.
#include <cstdint>

#include "battle/step/geometry.h"
#include "stratum/grid.h"

namespace varune::battle {

class system_t;
namespace unit {
class unit_t;
}

// What is to be placed: the row id and its placement size and kind, as the
// placement rule reads them.
struct placement_spec_t {
  std::int32_t row_id = 0;
  std::int32_t size = 1;
  std::int32_t kind = 1;
};

// The target itself when the spec fits there. Otherwise the rings around
// the unit's area (1 to 8 cells out), each ring's cells in order of their
// squared distance to a reference point 0.1 cell beyond the target and one
// degree clockwise off the line from the unit's centre (the target itself
// when it is that centre); ties keep the ring's row order. Nothing fits:
// the target, not found.
step::cell_found_t place_near_target(system_t& system, const placement_spec_t& spec, const unit::unit_t& unit,
                                     stratum::int_point_t target);

}  // namespace varune::battle
