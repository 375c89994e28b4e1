#pragma once
// The presentation record of a resolved action (act::action_t): what it
// copies and snapshots when it is made. The working record of the
// resolution hands its parts in one by one.
#include <cstdint>
#include <memory>

#include "battle/act/action.h"

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle {
class system_data_t;
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// The passive that blinds the player (and hides what needs sight).
inline constexpr std::int32_t kPassiveBlind = 29;

// focus_unit and focus_rect: the active player's id and area, or 0 and four
// unset coordinates without one.
void snapshot_active_player(act::action_t& action, const unit::unit_t* player);
// Appends the id of every live valet with hit points >= 1 to the action's
// flash list, in registry order (one registry walk).
void collect_present_valets(system_data_t& system, act::action_t& action);

struct action_parts_t {
  system_t* battle = nullptr;           // the record's battle
  system_data_t* system = nullptr;      // its valet registry (the battle's own)
  const unit::unit_t* player = nullptr;  // the active player, when there is one
  const unit::unit_t* user = nullptr;    // the acting unit
  std::int32_t value = 0;                // the shown skill
  std::uint8_t mode = 0;                 // the presentation mode
  bool turned = false;                   // the user turned before acting
  bool user_flag = false;                // the user part lists its conditions
  const info::skillinf_t* info = nullptr;    // copied
  const info::skillinf_t* record = nullptr;  // may be null: the copy stands in
};
// Fills a fresh record: the snapshot, the serial (taken at construction),
// the effect row copy, the mode, the user part (make_user_part of the acting
// unit) and its area, and from that part the user fields: direction, chain
// key (the knock-down level), turn wait (turned), the kind-86 set and the
// condition refresh (the user flag and the two lists); the show flag stays set unless the effect's byte 86
// has a bit of 0x06 and the active player holds passive 29; byte 81 bit
// 0x10 collects the present valets.
void fill_action_record(act::action_t& action, const action_parts_t& parts);
// The record and its count in one allocation.
std::shared_ptr<act::action_t> make_act_action(const action_parts_t& parts);

}  // namespace varune::battle::step
