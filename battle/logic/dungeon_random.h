#pragma once
// The 32-bit generators of the dungeon record that the resolution draws
// from, by purpose. Each is one seed word of the record; taking it marks
// the record changed.
#include <cstddef>
#include <cstdint>

namespace varune::battle::logic {

// The seed slot of each purpose (the record's 29 words).
enum class dungeon_random_t : std::int32_t {
  confusion = 6,  // the new direction of a confused actor
  reflect = 28,   // reflection by chance
  // The hit tests: the capture source, effect sources 1 and 2 side by
  // side, and the evasion source further on.
  capture = 7,
  effect_1 = 8,
  effect_2 = 9,
  evasion = 11,
  // The attack and condition generators (free slots; to be confirmed with
  // the saved layout).
  guard = 15,
  condition_a = 16,  // the condition pair: units with no foe flags
  condition_b = 17,  // the condition pair: foes
  duration = 18,
  cure_a = 19,  // the cure pair: type class 0
  cure_b = 20,  // the cure pair: other classes
  drain = 21,
  critical = 22,
  call = 23,
  // The item and capture effects (free slots; to be confirmed with the
  // saved layout): the slot pick of the curse and the appraisal, the
  // thief's draws and the warp's destination pick.
  item_pick = 24,
  steal = 25,
  warp = 26,
  // More free slots, as above.
  break_item = 5,     // thrown fragile items
  sweets = 10,        // the sweets pick (stepped in place)
  burn = 12,          // the cremation guard (stepped once; draws from a copy)
  item_trigger = 27,  // the passive-102 draws of the equipped-item trigger
  placement = 4,      // the cells of called enemies and thrown bombs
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

// The record's 64-bit engine: seed words 14 (low) and 15 (high). Reading
// it for a draw marks the record changed; a zero state, which would never
// leave 0, is taken as the standard seed 0x0139408DCBBF7A44.
inline constexpr std::size_t kDungeonEngineLow = 13;
inline constexpr std::size_t kDungeonEngineHigh = 14;
// A 53-bit real in [0, 1) from the engine, the record marked changed first.
double dungeon_engine_unit();
// The engine's state (tests and the saved-record checks).
std::uint64_t dungeon_engine_state();
void set_dungeon_engine_state(std::uint64_t state);

}  // namespace varune::battle::logic
