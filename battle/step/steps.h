#pragma once
// Steps and placement on the floor grid: the search spiral around a cell.
#include <cstdint>
#include <functional>

#include "stratum/grid.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class object_t;
class unit_t;
class lower_t;
}  // namespace varune::battle::unit
namespace varune::battle::step {
struct cell_found_t;
struct cell_search_t;
}
namespace varune::info {
struct unitinf_t;
}
namespace varune::ROGUE {
struct RogueTile;
}

namespace varune::battle::logic {

// The party rank: flag clear before set, then the smaller value.
struct party_rank_t {
  std::int32_t value = 2147483647;
  bool flag = false;
};
bool operator<(const party_rank_t& a, const party_rank_t& b);
// -1 for the player, the rank map's entry for another friend, else
// 2147483647.
party_rank_t party_rank_of(const unit::unit_t& unit);

// Floor reads of the rules: the cell record (the off-floor record outside
// the floor or without one).
const ROGUE::RogueTile& rule_cell(const system_t* system, stratum::int_point_t p);
// A kind that is not 1 and a room number of at most 0.
bool cell_is_blocked(const system_t* system, stratum::int_point_t p);

// The offset of spiral index i for the 8-way direction d (0..8; 8 as 0):
// 0 the centre, 1..8 the neighbours (ahead first), then the rings at
// Chebyshev distance 2, 3, ... each from the cell straight ahead, clockwise
// (ring k holds 8k cells). d above 8 gives the unset point.
stratum::int_point_t spiral_offset(std::int32_t index, std::int32_t d);
// point + spiral_offset; the unset point when the offset is unset.
stratum::int_point_t spiral_point(stratum::int_point_t point, std::int32_t index, std::int32_t d);

// Every cell of the rectangle is open (walkable); an empty one is.
bool rect_all_open(const system_t& system, const stratum::cell_rect_t& rect);
// May a thing of the row (id, footprint size, placement kind) stand at the
// point? Kind 1: open cells and no unit in the way (static units do not
// block a row with flag byte 73 bit 7); kinds 3..12: open cells, no floor
// object and no static unit; others: open cells. keep_doorways also refuses
// a passage cell next to a room and a room cell within Manhattan distance 1
// of its doorway.
bool can_place(system_t& system, stratum::int_point_t point, std::int32_t row_id, std::int32_t size,
               std::int32_t kind, bool keep_doorways);
// A free-cell search of the search kind for a thing of the row: its id,
// footprint size (at least 1) and placement kind, accepted by can_place
// (doorways allowed).
step::cell_search_t row_cell_search(system_t& system, const info::unitinf_t& row, std::int32_t search_kind);
// The same; for kinds 3..12 only the floor objects that `blocks` accepts
// are in the way (an empty predicate: all of them).
bool can_place(system_t& system, stratum::int_point_t point, std::int32_t row_id, std::int32_t size,
               std::int32_t kind, bool keep_doorways, const std::function<bool(const unit::lower_t&)>& blocks);

// Is the rectangle free for the unit? Open cells first; then by kind:
// 1 every other unit blocks except a free companion (no hug link, no live
// hug partner); 2 nothing else matters; 0 for a party unit: every other
// unit blocks except a companion it may pass (free, not moved yet, later
// in the party order); any other kind (and 0 for a unit without friend
// flags): every other unit blocks except a static one when the unit's row
// has byte-73 bit 7.
bool rect_free_for_unit(const unit::unit_t& unit, std::int32_t kind, const stratum::cell_rect_t& rect);
// May the unit step onto the rectangle in direction d? Mode 3 tests with
// kind 3, any other mode with bit 0 of the friend flags. A diagonal step
// also needs both side cells open (no cutting a wall corner).
bool can_step(const unit::unit_t& unit, const stratum::cell_rect_t& rect, std::int32_t d, std::int32_t mode);
// can_step with the unit's area moved one cell in d.
bool area_in_direction(const unit::unit_t& unit, std::int32_t d, std::int32_t mode);
// May the unit stand on the rectangle? The placement test of can_step
// (area flags 3 or 0) without the corner rule of a diagonal step.
bool unit_can_stand(const unit::unit_t& unit, std::int32_t area_flags, const stratum::cell_rect_t& rect);
// rect_free_for_unit for the unit's own size placed at the point.
bool can_stand_at(const unit::unit_t& unit, stratum::int_point_t point, std::int32_t kind);
// The direction a held move in d turns into when d is blocked (0..7), or
// -1. `angle` is the held input's direction in radians.
std::int32_t slide_step_direction(const unit::unit_t& unit, std::int32_t d, float angle);
// The nearest cell around the point (spiral turned by d, from the point
// itself) where the object's row fits by can_place.
step::cell_found_t nearest_free_cell_for_unit(const unit::object_t& object, stratum::int_point_t point,
                                              std::int32_t d);

}  // namespace varune::battle::logic
