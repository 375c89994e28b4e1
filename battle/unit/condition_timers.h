#pragma once
// The turn advance of conditions: every unit's condition timers count down
// once per step of the unit; the player's unit also counts the floor's
// turns and ticks the floor's timed traps and detection sources.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"

namespace varune::battle::unit {
class unit_t;
class ltrap_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

// What an advance removed. Owned by the caller.
struct advance_conditions_result_t {
  virtual ~advance_conditions_result_t() = default;
  bool changed = false;               // a condition was removed
  std::vector<condition_id> before;   // sorted ids before the first removal
  std::vector<condition_id> reported; // kept-on-valets ids that ran out (player only)
};

// The player's advance: the floor's detection sources and timed traps too.
struct advance_conditions_result_ex : advance_conditions_result_t {
  bool detect_expired = false;
  std::uint32_t detect_bits_before = 0;  // the sources' bits before the first removal
  bool traps_expired = false;
  std::vector<std::shared_ptr<unit::ltrap_t>> expired_traps;  // index order
  std::vector<std::shared_ptr<unit::ltrap_t>> running_traps;  // ticked, still running
};

}  // namespace varune::battle::logic

namespace varune::battle::step {

// Counts the unit's conditions down (kind-56 passives speed a condition up,
// condition 0x24000009 halves every rate but 0x24000004's, a valet's
// kept-on-valets conditions stand still) and flips the controller's
// alternation word.
void advance_condition_timers(unit::unit_t& unit, logic::advance_conditions_result_t& result);

// The player's advance: the timers, the turn counts, script variable 32,
// the alternation flag, the timed traps (not while the world is stopped)
// and the detection sources.
std::shared_ptr<logic::advance_conditions_result_ex> advance_player_conditions(unit::unit_t& player);

}  // namespace varune::battle::step
