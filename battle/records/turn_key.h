#pragma once
// A turn-order key: objects with a nonzero tie byte come after those with
// 0; within a class, the smaller order first.
#include <cstdint>

namespace varune::battle {

struct turn_key_t {
  std::int32_t order = 0;
  std::uint8_t tie = 0;

  friend bool operator==(const turn_key_t&, const turn_key_t&) = default;
  friend bool operator<(const turn_key_t& a, const turn_key_t& b) {
    if ((a.tie != 0) != (b.tie != 0)) return a.tie == 0;
    if (a.order != b.order) return a.order < b.order;
    return a.tie < b.tie;
  }
};

}  // namespace varune::battle
