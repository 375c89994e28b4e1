#pragma once
// The helpers of the player entry (the system_t operations are in
// system.h): the entry voice's pacing, the carried HP and the entry
// conditions.
#include <cstdint>

#include "battle/records/gameid.h"
#include "battle/ports/facade.h"

namespace varune::battle {

class system_t;
namespace unit {
class unit_t;
}

// Whether an entry voice of `unit` may play at clock time `now`: not within
// 5.0 s of the last one for the same unit, nor within 3.0 s of another
// unit's; a voice that may play is remembered.
bool entry_voice_due(gameid::UNIT_ID unit, double now);
// Forgets the last entry voice (tests; test_reset_program_caches).
void forget_entry_voice();
// The HP the party carries: the new unit's HP, at most the previous
// player's, at least 1.0.
double carried_hp(double new_hp, double old_hp);
// Clears the unit's passing conditions; on a monster floor (script
// variable 22 above 0, set to -1 here) for the player. Pushes the condition
// marks after `command` (a new zero wait when empty) when something
// changed, which is returned.
bool apply_entry_conditions(system_t& system, unit::unit_t& unit, const Interface::node_ptr& command,
                            bool monster_floor);

}  // namespace varune::battle
