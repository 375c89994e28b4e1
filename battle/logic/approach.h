#pragma once
// One step of a computer-controlled unit towards an area: the neighbour
// positions scored by their distance to the goal (staying allowed unless
// the unit must move), and the pursuit step that also weighs the basic
// attacks of the other units, notices an opponent blocking a corridor and
// falls back on the floor's routes and passages. Rooms allow the eight
// directions, corridors the four orthogonal ones.
#include <cstdint>
#include <span>

#include "battle/act/order.h"
#include "stratum/grid.h"

namespace varune::stratum {
class implement_t;
}
namespace varune::battle::unit {
class unit_t;
struct area_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

// The cells of a stored passage strictly between two corridor cells, in
// the passage's own order; `reversed` when that order runs from `to` back
// to `from`.
struct passage_segment_t {
  bool found = false;
  bool reversed = false;
  std::span<const stratum::grid_no> cells;
};
// The first stored passage (in the floor's order) that holds both cells
// and whose cells between them avoid `blocked` (sorted). Never found when
// either cell lies in a room.
passage_segment_t passage_segment(const stratum::implement_t& floor, stratum::grid_no from, stratum::grid_no to,
                                  std::span<const stratum::grid_no> blocked);

// 1 after a step, -1 when staying was best (no order), 0 when nothing could
// be done. `must_move` 0 offers staying; `avoid_marked` 1 ranks positions
// on a marked cell last and keeps a stray step off them. Drops the goal
// cell of the unit's controller.
std::int32_t step_toward_area(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                              std::int32_t must_move, std::int32_t avoid_marked, const unit::area_t& goal);
// The same towards one cell; true for a step and for a stay.
bool step_toward_cell(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t must_move,
                      std::int32_t avoid_marked, stratum::int_point_t cell_point);
// The pursuit step: 1 after a step, -1 when staying was best, 0 when
// nothing was done. `engage` 1 keeps a unit that must move from backing off
// an opponent in its corridor (reported in *out_blocked) and rules out the
// final direct approach; `weigh_neighbours` false goes straight to the
// routes; `room` -1 plans with the corridor rules.
std::int32_t approach_area(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t must_move,
                           std::int32_t engage, bool weigh_neighbours, std::int32_t room,
                           const unit::area_t& goal, bool* out_blocked);

}  // namespace varune::battle::logic
