#pragma once
// More steps of computer-controlled units: stepping away from points (or
// from a unit and the party), wandering between the doorways of the room
// the unit stands in, and drawing back to a doorway nearer to the unit than
// to another unit. The doorway kept as the goal survives between decisions.
#include <cstdint>
#include <vector>

#include "battle/act/order.h"
#include "stratum/grid.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

// The step whose farthest point lies farthest away (king moves in a room,
// orthogonal ones in a corridor; all eight directions). False for no
// points, else true when a step was made.
bool step_away_from_points(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                           const std::vector<stratum::float_point_t>& points);
// Away from the centre of `other` and of every live unit of the turn order.
bool step_away_from_unit(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, const unit::unit_t& other);
// Towards the goal doorway of the room (kept while it belongs to the room;
// else a doorway not entered lately, at random, or the one entered longest
// ago). True when a step was made or staying was chosen.
bool room_wander_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t room);
// Towards the nearest doorway of the room that is strictly nearer to the
// unit than to `other` (the first in cell order on a tie); false when none
// is, with the goal cell untouched.
bool room_retreat_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t room,
                       const unit::unit_t& other);

}  // namespace varune::battle::logic
