#pragma once
// A unit that holds a reservation (a kind-3 record of the second dungeon
// record naming it) stands on the reserved position while its decision is
// made, and goes back where it stood when the decision returns.
#include <cstdint>
#include <memory>

namespace varune::battle::unit {
class object_t;
class unit_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

struct position_guard_t {
  std::weak_ptr<unit::object_t> unit;  // a destroyed unit is not touched
  std::int32_t saved_x = 0;            // the area origin before the placement
  std::int32_t saved_y = 0;
};
using position_guard_holder_t = std::unique_ptr<position_guard_t>;

// For a unit whose foe_boss bit is set: every kind-3 reservation naming it
// moves it there in turn (it stands on the last one); the guard keeps the
// origin it had before the first move. Empty when nothing moved it.
position_guard_holder_t reserved_position_guard(unit::unit_t& unit);
// Empties the holder; a unit that still lives gets its origin back (its
// size unchanged). An empty holder does nothing.
void release_position_guard(position_guard_holder_t& holder);

}  // namespace varune::battle::logic
