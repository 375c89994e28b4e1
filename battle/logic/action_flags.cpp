/*
 * Works out the two flags of one action use from the unit's passives, once uses by the player's
 * unit that do not qualify are filtered out.
 */
#include "battle/logic/action_flags.h"

#include "battle/logic/action.h"
#include "battle/logic/dungeon_random.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/game_ports.h"
#include "data/game_record.h"

namespace varune::battle::logic {

action_flags_t roll_action_flags(const unit::unit_t& unit, const info::skillinf_t* row, std::int32_t trap_id) {
  action_flags_t flags;
  if ((unit.type & unit::friend_player) != 0) {
    if (!row || trap_id != 0) return flags;
    if (!row->has(info::fields::skill::basic_attack) && !row->has(info::fields::skill::basic_like)) return flags;
  }
  if (unit.has_passive(26)) {
    data::dungeon_store_t::body_for_change(data::dungeon_store());  // marks the record changed
    // Only a chance strictly between 0 and 1 takes a number from the engine; 1.0 or more sets the
    // flag without a draw.
    const double p = data::config_real(31, 0.5);
    if (p >= 1.0) {
      flags.flag1 = true;
    } else if (p > 0.0) {
      flags.flag1 = p > dungeon_engine_unit();
    }
  }
  if (unit.has_passive(132)) flags.flag0 = true;
  return flags;
}

}  // namespace varune::battle::logic
