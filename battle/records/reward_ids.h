#pragma once
// Two helpers of the floor rewards: the kotodama id of a floor group and
// the streak-limited chance of the rare drops.
#include <cstdint>

namespace varune {
struct streak_chance_t;
}

namespace varune::battle {

// 0 when a or b is 0; otherwise, with g = (a & 0xFFFFFF) rounded down to a
// multiple of 10: 0 when (b & 15) and g are both 0, else 0x08000000 |
// ((b & 15) << 20) | g.
std::uint32_t make_kotodama_id(std::uint32_t a, std::uint32_t b);

// One streak-limited trial of a rare-drop entry of the "rdrp" section.
bool streak_chance_of(streak_chance_t& entry, double chance);

}  // namespace varune::battle
