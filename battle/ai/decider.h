#pragma once
// The two NPC deciders: an enemy reacts, uses a skill, pursues, patrols the
// room it stands in or walks on; a valet follows the player's unit in the
// party line, steps off shared cells, engages, spreads out and answers the
// player's call. Each makes one decision and answers the dispatch's
// verdict: above 0 the resolution's result after a skill, -1 a step or
// another use of the decision, 0 nothing done.
#include <cstdint>

#include "battle/act/order.h"
#include "stratum/grid.h"
#include "vlib/rng.h"

namespace varune::battle::unit {
class unit_t;
}
namespace varune::data {
struct dung2_t;
}

namespace varune::battle::logic {

class ai_t;

std::int32_t decide_enemy_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                                 unit::unit_t& main_target, std::int32_t phase, bool may_use_skill, bool may_move);

std::int32_t decide_valet_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                                 unit::unit_t& main_target, std::int32_t phase, bool may_use_skill, bool may_move,
                                 bool follow_flag);

// A valet's call: the player acted since the valet last took its stamps
// (the footprint is set and the player's serial moved), or, in the valets'
// own pass, the companion ahead (its initial row id) left a footprint since
// the companions' serial was stamped.
bool player_called(const data::dung2_t& record, const ai_t& ai);
bool companion_called(const data::dung2_t& record, const ai_t& ai, std::int32_t ahead_row_id);

// The next patrol waypoint in the room rectangle (ends exclusive) for a
// unit at (x, y): the quadrant after the unit's own in the patrol's sense,
// jittered by -1..1 on each axis (x first) from `source`, clamped into the
// room.
stratum::int_point_t patrol_waypoint(const stratum::cell_rect_t& room, stratum::int_point_t at, std::int32_t patrol,
                                     Xorshift::xorshift_t<64>& source);

// The spread choice: for each entry (a position; direction -1 stays) the
// squared distance to the nearest hostile unit alive, the entries shuffled
// with `source` (from the second on), the first of the greatest value
// first. Answers the entries in trial order: the winner, then the others by
// value, greatest first, up to the stay entry.
struct spread_entry_t {
  std::int32_t direction = -1;
  stratum::int_point_t at{};
  float value = 0.0f;
};
std::vector<spread_entry_t> spread_order(const unit::unit_t& unit, std::vector<spread_entry_t> entries,
                                         Xorshift::xorshift_t<64>& source);

}  // namespace varune::battle::logic
