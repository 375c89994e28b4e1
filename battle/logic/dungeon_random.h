#pragma once
// The 32-bit generators of the dungeon record that the resolution draws
// from, by purpose. Each is one seed word of the record; taking it marks
// the record changed.
#include <cstdint>

namespace varune::battle::logic {

// The seed slot of each purpose (the record's 29 words).
enum class dungeon_random_t : std::int32_t {
  confusion = 6,  // the new direction of a confused actor
  reflect = 28,   // reflection by chance
};

// The generator's state, the record marked changed first.
std::uint32_t& dungeon_random_state(dungeon_random_t which);
// A uniform real in [0, 1) from two 31-bit outputs.
double dungeon_random_unit(dungeon_random_t which);
// A uniform integer in [0, n) (n >= 1) by rejection over 31-bit outputs.
std::int32_t dungeon_random_below(dungeon_random_t which, std::int32_t n);

}  // namespace varune::battle::logic
