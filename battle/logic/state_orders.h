#pragma once
// The orders a change of a unit's state gives: the two callback sets of
// the condition-change reaction (stand-alone orders appended to an order
// list, or parts of the action being built), and the step footer's
// detection, removed-object and actor-condition orders.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/order.h"
#include "battle/records/gameid.h"

namespace varune::battle::unit {
class unit_t;
class lower_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {
class combatant_t;
}

namespace varune::battle::step {

using order_list_t = std::vector<std::shared_ptr<act::order_t>>;

// Stand-alone orders: the subject form without a second unit, the pair form
// [second, unit] with one. Text flag 0.
void push_condition_change_orders(order_list_t& orders, unit::unit_t& unit, const std::vector<condition_id>& before,
                                  const std::vector<condition_id>& after, const std::set<condition_id>& extra,
                                  const unit::unit_t* second);

// Parts of the action being built; `timing` is the default log timing.
void push_condition_change_parts(act::action_t& action, unit::unit_t& unit, const std::vector<condition_id>& before,
                                 const std::vector<condition_id>& after, const std::set<condition_id>& extra,
                                 std::uint8_t text_flag, std::int32_t timing);
// The same for a target (text flag 0): its conditions-changed mark is set
// first.
void push_condition_change_parts_of_target(act::action_t& action, logic::combatant_t& target,
                                           const std::vector<condition_id>& before,
                                           const std::vector<condition_id>& after,
                                           const std::set<condition_id>& extra, std::int32_t timing);

// A unit's look as parts of the action: its life gauge, the actor's shape
// (appearance, alpha, scale, the faded look and the marker) with the
// footer, its aura and, for the player, his TP.
struct look_t {
  std::int32_t appearance = 0;
  float alpha = 1.0f;
  float scale = 1.0f;
  bool faded = false;
  std::int32_t marker = 0;
};
struct look_footer_t;
void push_look_parts(act::action_t& action, const unit::unit_t& unit, const look_t& look, const look_footer_t& footer,
                     bool immediate);

// The log part of a timing: 0 takes the default; -4..-1 and 1..4 give
// show_log_t<0..3> and <5..8>, 5 nothing, any other show_log_t<4>.
void push_timed_log_part(act::action_t& action, const basic_string_t<char>& text, std::int32_t timing,
                         std::int32_t fallback);

// Text 73 when detection bit 3 went off, else 71 when bit 1 did; then the
// marker update with the combined detection word.
void push_detection_change_orders(order_list_t& orders, const unit::unit_t& unit, std::uint32_t old_bits,
                                  std::uint32_t new_bits, std::int32_t detect, const unit::unit_t* second);
// Per floor object (null entries skipped): its actor removed, then text 21.
void push_removed_object_orders(order_list_t& orders, const unit::unit_t& unit,
                                const std::vector<std::shared_ptr<unit::lower_t>>& objects,
                                const unit::unit_t* second);
// The unit's condition display: its extra condition ids and the ids of its
// kind-95 passives.
void push_actor_condition_order(order_list_t& orders, const unit::unit_t& unit, std::int32_t value);
void push_actor_condition_part(act::action_t& action, const unit::unit_t& unit, std::int32_t mode);

// Ends the unit's condition 0x24000007 without its end text: when entries
// were removed, the change (the hug partner's release) as parts of the
// action, or as stand-alone orders.
void announce_condition_7(act::action_t& action, unit::unit_t& unit);
void announce_condition_7(order_list_t& orders, unit::unit_t& unit);

}  // namespace varune::battle::step
