#pragma once
// Text dumps of a floor for the log: the generator's block plan.
#include <string>
#include <vector>

#include "stratum/rogue_map.h"

namespace varune::stratum {

// The lines of the block plan: a rule, "room: N", "rink: G" (the group
// count, which refreshes the blocks' marks), an empty line, then two lines
// of six characters per block for every block row. None for a map without
// blocks.
std::vector<std::string> rogue_map_lines(ROGUE::CRogueMap& map);
// Each of those lines to the log.
void dump_rogue_map(ROGUE::CRogueMap& map);

}  // namespace varune::stratum
