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
  // The attack and condition generators (slots by their place in the
  // record's body; to be confirmed with the saved layout).
  guard = 0,
  condition_a = 2,  // the condition pair: units with no foe flags
  condition_b = 3,  // the condition pair: foes
  duration = 4,
  cure_a = 7,  // the cure pair: type class 0
  cure_b = 8,  // the cure pair: other classes
  drain = 13,
  critical = 14,
  call = 21,
};

// The generator's state, the record marked changed first.
std::uint32_t& dungeon_random_state(dungeon_random_t which);
// A uniform real in [0, 1) from two 31-bit outputs.
double dungeon_random_unit(dungeon_random_t which);
// A uniform integer in [0, n) (n >= 1) by rejection over 31-bit outputs.
std::int32_t dungeon_random_below(dungeon_random_t which, std::int32_t n);
// The chance rule on a generator: p >= 1 succeeds and p <= 0 fails without
// a draw; otherwise one uniform real below p succeeds. The record is
// marked changed either way.
bool dungeon_random_chance(dungeon_random_t which, double p);
// One step of the generator, nothing drawn.
void dungeon_random_advance(dungeon_random_t which);
// A uniform integer in [low, high] (bounds swapped when low > high).
std::int32_t dungeon_random_between(dungeon_random_t which, std::int32_t low, std::int32_t high);

}  // namespace varune::battle::logic
