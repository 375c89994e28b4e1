#pragma once
// The battle logic's record of a warp that the presentation's warp record
// shares: where the unit comes back to and where it warps to.
#include <cstdint>

namespace varune::battle {

struct warp_route_t {
  std::int32_t first = 0;
  std::int32_t return_x = 0;
  std::int32_t return_y = 0;
  std::int32_t return_direction = -1;
  std::int32_t dest_x = 0;
  std::int32_t dest_y = 0;
  std::int32_t dest_direction = -1;
};

}  // namespace varune::battle
