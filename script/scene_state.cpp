/*
 * Keeps the one scene record that callers share by reference, and maps scene types to warm-up
 * lengths.
 */
#include "script/scene_state.h"

namespace varune::scene {

scene_state_t& state() {
  static scene_state_t s;
  return s;
}

std::int32_t warm_up_steps(std::int32_t type) {
  // At 0.1 s a step, type 1 runs 5 s ahead.
  switch (type) {
    case 0:
    case 2:
      return 150;
    case 1:
      return 50;
    case 3:
    case 4:
      return 10;
    default:
      return 0;
  }
}

}  // namespace varune::scene
