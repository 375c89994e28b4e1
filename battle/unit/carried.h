#pragma once
// The carried enemy: one enemy that a script takes along off the floor, kept
// in the game data as the enemy's saved form until a later floor reads it.
#include <cstdint>
#include <vector>

#include "battle/records/gameid.h"

namespace varune::battle {
class system_t;
}

namespace varune::battle::unit {

class unit_t;

struct carried_enemy_t {
  bool held = false;
  std::int32_t row_id = 0;             // the enemy's initial row
  std::vector<std::uint8_t> saved;     // its saved map (object_t::save)
};

// The slot of the game data that receives a carried enemy.
carried_enemy_t* carried_enemy_store();
// Copies the enemy into the slot.
void copy_carried_enemy(const unit_t& enemy, carried_enemy_t& slot);
// The slot holds the copy; the game data have changed.
void commit_carried_enemy(carried_enemy_t& slot);
// An enemy (foe flags set) whose foe bit 0x02 is set or whose row's kind
// word (bytes 12..15) is 0.
bool may_be_carried(const unit_t& unit);
// _BTL_CarryEnemy: the unit of that id into the slot; false when it is not
// on the floor or may not be carried. Clears the scripts' item selection.
bool do_BTL_CarryEnemy(system_t& system, gameid::UNIT_ID unit_id);

}  // namespace varune::battle::unit
