#pragma once
// The valets' regrouping around the player (reposition_valets) and the
// cell tests and orders it uses: the free-cell test, the search around a
// centre, the step order around a facing, the sector behind a unit, the
// penalty of a step's rank and the order of candidate cells along the
// facing.
#include <array>
#include <cstdint>
#include <map>

#include "battle/records/gameid.h"
#include "data/dungeon_records.h"

#include "stratum/grid.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}
namespace varune::info {
struct skillinf_t;
}

namespace varune::battle::logic {

// The cell is open and no unit of the unit map stands on it.
bool cell_open_and_free(const battle::system_t& system, stratum::int_point_t point);
// The eight one-cell steps in the order dir, dir-1, dir+1, dir-2, dir+2,
// dir-3, dir+3, dir+4 (each modulo 8).
std::array<stratum::int_point_t, 8> ring_order(std::int32_t dir);
// 0 straight behind a unit at origin facing dir, then clockwise; 0..7.
std::int32_t behind_sector(stratum::int_point_t origin, std::int32_t dir, stratum::int_point_t cell);
// (floor((i + 1) / 2) x 0.25 x sqrt(4.1)) squared, i = 0..7; made once.
const std::array<double, 8>& follow_penalty();
// The candidate order of the line: nearer rings first, then the smaller
// deviation from the facing angle in steps of 15 degrees, then clockwise.
bool candidate_ring_less(stratum::int_point_t a, stratum::int_point_t b, stratum::int_point_t origin, float facing);
// The facing angle of a direction: 0 up, clockwise; NaN for no step.
float facing_angle(std::int32_t dir);
// The valet goes to the free cell nearest to `toward` (city-block) on the
// first ring around `centre` (rings 1..7) that has one, facing dir; false
// and nothing moved when no ring has one.
bool place_near(const battle::system_t& system, unit::unit_t& valet, stratum::int_point_t toward,
                stratum::int_point_t centre, std::int32_t dir);

// Where reposition_valets puts a valet.
struct valet_place_t {
  std::int32_t dir = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const valet_place_t&, const valet_place_t&) = default;
};
using valet_place_map_t = std::map<gameid::UNIT_ID, valet_place_t>;
// The valets' saved positions: initial row id -> (cell number, dir).
using valet_positions_t = std::map<std::int32_t, data::dungeon_row_t>;

// The new cell and dir of every live valet around the player, by the
// row's p1 (0x220000FB: back to the saved positions; any other: the range
// action of the gathering) and p2 (gathering: nonzero a line along the
// facing, 0 the candidates paired by the sector behind the player). Every
// valet ends where it began; only `out` (emptied first) carries the new
// places, and the first gathering saves the valets' positions. False only
// when a gathering finds no candidate cell.
bool reposition_valets(unit::unit_t& player, valet_place_map_t& out, const info::skillinf_t& row);
// The valets' saved positions of the dungeon record.
const valet_positions_t& valet_positions();
// Enters the valet's initial row id -> (cell number of its origin, dir)
// unless the map has the id.
void save_valet_position(valet_positions_t& positions, const unit::unit_t& valet);
// save_valet_position for every live valet of the battle's valet list.
void snapshot_valet_positions(battle::system_t& system, valet_positions_t& positions);

}  // namespace varune::battle::logic
