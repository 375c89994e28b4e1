#pragma once
// Text dumps of a floor for the log: the generator's block plan and the
// floor object's cell grid.
#include <string>
#include <vector>

#include "stratum/rogue_map.h"

namespace varune::stratum {

class implement_t;

// The lines of the block plan: a rule, "room: N", "rink: G" (the group
// count, which refreshes the blocks' marks), an empty line, then two lines
// of six characters per block for every block row. None for a map without
// blocks.
std::vector<std::string> rogue_map_lines(ROGUE::CRogueMap& map);
// Each of those lines to the log.
void dump_rogue_map(ROGUE::CRogueMap& map);

// The cell grid: "grid", eight spaces, width, a space, height; then per row
// eight spaces and one item per cell: "#" a wall, "X" a tile nobody may
// stand on, a space a corridor, the room index (room number - 1) a room.
std::vector<std::string> floor_grid_lines(const implement_t& floor);
// The block plan, then the cell grid, to the log (the battle's debug dump).
void dump_floor_grid(implement_t& floor);

}  // namespace varune::stratum
