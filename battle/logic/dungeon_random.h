#pragma once
// The 32-bit generators of the dungeon record that the resolution draws
// from, by purpose. Each is one seed word of the record; taking it marks
// the record changed.
#include <cstddef>
#include <cstdint>

#include "data/dungeon_records.h"

namespace varune::battle::logic {

// Purposes from this value on name the record's unsigned word (value −
// base); word 0 is the mutant count, not a generator.
inline constexpr std::int32_t kDungeonUnsignedBase = 100;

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
  summon = 1,         // the summon generator (candidate draws, recall shuffles)
  // A free slot, as above: the drop of a defeated static object (its
  // chance, shuffle and pick).
  static_drop = 2,
  // The seed words are all taken: these live in the record's saved
  // unsigned generator words (kDungeonUnsignedBase + n).
  join = kDungeonUnsignedBase + data::kDungeonJoinWord,  // the companion joining between actions
  placement = kDungeonUnsignedBase + data::kDungeonPlacementWord,  // the cells of called enemies and thrown bombs
};

// Every purpose above; a new purpose joins this list, and the check below
// keeps each on a word of its own.
inline constexpr dungeon_random_t kDungeonRandomPurposes[] = {
    dungeon_random_t::confusion, dungeon_random_t::reflect,     dungeon_random_t::capture,
    dungeon_random_t::effect_1,  dungeon_random_t::effect_2,    dungeon_random_t::evasion,
    dungeon_random_t::guard,     dungeon_random_t::condition_a, dungeon_random_t::condition_b,
    dungeon_random_t::duration,  dungeon_random_t::cure_a,      dungeon_random_t::cure_b,
    dungeon_random_t::drain,     dungeon_random_t::critical,    dungeon_random_t::call,
    dungeon_random_t::item_pick, dungeon_random_t::steal,       dungeon_random_t::warp,
    dungeon_random_t::break_item, dungeon_random_t::sweets,     dungeon_random_t::burn,
    dungeon_random_t::item_trigger, dungeon_random_t::summon,   dungeon_random_t::static_drop,
    dungeon_random_t::join,      dungeon_random_t::placement,
};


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

// The words that other users of the record hold: the floor selection's
// draw (word 0) and the two generators advanced when the record is loaded
// (words 3 and 4).
inline constexpr std::size_t kDungeonFloorDrawWord = 0;
inline constexpr std::size_t kDungeonLoadAdvancedWords[] = {3, 4};
// The floor music number that the scripts store: the record's unsigned
// word 3, saved as its 50th element.
inline constexpr std::size_t kDungeonMusicWord = 3;

namespace detail_dungeon_random {
constexpr bool words_are_own() {
  bool used[29] = {};
  bool used_unsigned[4] = {};
  used_unsigned[data::kDungeonMutantCountWord] = true;
  used_unsigned[kDungeonMusicWord] = true;
  used[kDungeonFloorDrawWord] = true;
  for (std::size_t w : kDungeonLoadAdvancedWords) used[w] = true;
  used[kDungeonEngineLow] = true;
  used[kDungeonEngineHigh] = true;
  for (dungeon_random_t p : kDungeonRandomPurposes) {
    const auto w = static_cast<std::int32_t>(p);
    if (w >= kDungeonUnsignedBase) {
      const std::int32_t u = w - kDungeonUnsignedBase;
      if (u >= 4 || used_unsigned[u]) return false;
      used_unsigned[u] = true;
      continue;
    }
    if (w < 0 || w >= 29 || used[w]) return false;
    used[w] = true;
  }
  return true;
}
}  // namespace detail_dungeon_random
static_assert(detail_dungeon_random::words_are_own(), "two users of the dungeon record share a seed word");
// The engine's state (tests and the saved-record checks).
std::uint64_t dungeon_engine_state();
void set_dungeon_engine_state(std::uint64_t state);

}  // namespace varune::battle::logic
