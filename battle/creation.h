#pragma once
// The enemy races of the current floor.
#include "battle/system.h"

namespace varune::battle {

// The race picker, filled when empty from the floor row's 16 race weights
// (above 0) and the race numbers of the header row (serial 0x80000000).
system_data_t::race_distributer_t& enemy_races(system_t& system);

}  // namespace varune::battle
