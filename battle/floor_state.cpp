#include "battle/floor_state.h"

namespace varune::battle {

void floor_state_t::recompute_flags() {
  std::uint32_t combined = flags[1] | flags[2] | flags[3] | flags[4];
  for (const auto& source : gacnd) combined |= source.second;
  flags[0] = combined;
}

}  // namespace varune::battle
