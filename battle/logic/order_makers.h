#pragma once
// The presentation orders of rewards and state changes: DP, experience,
// level and condition changes, a fallen follower's body, and the record of
// the player's defeat. Each maker comes in two forms where the battle needs
// both: sub-orders of the action being built, or standalone orders
// appended to the step's order list.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/order.h"
#include "battle/act/suborders.h"
#include "battle/records/gameid.h"
#include "data/levels.h"
#include "vlib/basic_string.h"

namespace varune::info {
struct conditioninf_t;
}
namespace varune::battle {
class system_data_t;
}
namespace varune::battle::unit {
class unit_t;
class valet_unit_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

using text_list_t = std::vector<basic_string_t<char>>;

// The unit's id, with its hug partner's first when it has one.
std::vector<gameid::UNIT_ID> subject_ids(const unit::unit_t& unit, const unit::unit_t* partner);

// A change_dp_t (DP at least 0) about the unit, or the pair with a partner.
void push_change_dp(act::order_list_t& orders, const unit::unit_t& unit, double dp, const unit::unit_t* partner);

// What a DP gain changed: the new DP and the skills it made usable.
struct dp_change_t {
  bool changed = false;
  double dp = 0.0;
  std::vector<std::int32_t> new_skills;
};
// The shown DP, text 140 per newly usable skill and, when there was one,
// the followers flashed: as sub-orders, or as standalone orders.
void report_dp_change_in_action(act::action_t& order, system_data_t* system, const dp_change_t& change);
void report_dp_change(act::order_list_t& orders, system_data_t* system, const unit::unit_t& unit,
                      const dp_change_t& change, const unit::unit_t* partner);

// Text 177 (the player's unit) or 20 with the amount, as a log part.
void report_exp(act::action_t& order, const unit::unit_t& unit, std::int32_t amount);
// The same text as a log order about the unit (and its partner).
void report_exp_order(act::order_list_t& orders, const unit::unit_t& unit, std::int32_t amount,
                      const unit::unit_t* partner);

// The skills a rise to a new highest level taught the unit: those its row
// gives at the new highest level and not at the old one, in row order.
std::vector<std::int32_t> learned_skills(const unit::unit_t& unit, const info::level_result_t& result);

// Text 3 for a rise, 4 for a fall; for the player's unit text 5 per
// learned skill.
text_list_t level_texts(const info::level_result_t& result, const unit::unit_t& unit,
                        const std::vector<std::int32_t>& learned);
// Nothing for a result of kind 0; else the level display, its texts and the
// level-up effect (345) at the unit, or at its holder while it is held.
void report_levelup_in_action(act::action_t& order, const unit::unit_t& unit, const info::level_result_t& result,
                              std::uint8_t flag, const std::vector<std::int32_t>& learned = {});
void report_levelup(act::order_list_t& orders, const unit::unit_t& unit, const info::level_result_t& result,
                    const unit::unit_t* partner, const std::vector<std::int32_t>& learned = {});

// Text 229, one text per condition row the unit took (new or renewed) and
// the unit's condition display.
void report_conditions_in_action(act::action_t& order, const unit::unit_t& unit,
                                 const std::vector<const info::conditioninf_t*>& rows,
                                 const std::vector<condition_id>& before, const std::vector<condition_id>& now);
void report_conditions(act::order_list_t& orders, const unit::unit_t& unit,
                       const std::vector<const info::conditioninf_t*>& rows, const std::vector<condition_id>& before,
                       const std::vector<condition_id>& now);

// The condition display's two lists of a unit: its extra condition ids,
// then the ids of its kind-95 passives.
std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>> condition_display_lists(const unit::unit_t& unit);

// A follower holding passive 134 is kept in the dungeon record (its cell,
// direction, levels, race and summon skill); then its actor is attached.
void note_fallen_follower(unit::unit_t& follower);
// note_fallen_follower, then the follower's body order (dead_to_hide_t);
// when the follower held passive 131 before its fall (`held_darkness`,
// noted by the caller before the death cleared its conditions), the
// darkness is lifted after it.
void push_dead_to_hide(act::order_list_t& orders, unit::unit_t& follower, std::int32_t value, bool held_darkness);

// An erase record naming one unit, with the held pointer, the hit flag and
// the vanish size.
std::unique_ptr<act::erase_actors_t> make_erase_actors(gameid::UNIT_ID unit, std::shared_ptr<void> held,
                                                       bool use_hit, std::int32_t vanish);

// The unit's hug holder (while it is held), then the unit, lose the hug
// condition, each removal shown by its condition display; an NPC's hiding
// recheck is cleared and it is shown.
void reveal_unit(unit::unit_t& unit, act::order_list_t& orders);
// The same as parts of the action being built.
void reveal_unit_in_action(unit::unit_t& unit, act::action_t& order);

// Who or what defeated the player when no unit did.
struct defeat_cause_t {
  std::int32_t id = 0;
  std::uint8_t friend_flags = 0;
  std::uint8_t foe_flags = 0;
};
// The result section of the player's defeat, filled once (while its kind is
// -1): kind 3, the cause id, the flag bytes and whether a boss still lives.
// `keeps_items` sets the second flag byte to 2 (items are not lost).
void record_player_defeat(system_data_t* system, const unit::unit_t* killer, unit::unit_t& player,
                          std::int32_t reason, const defeat_cause_t* cause, bool keeps_items = false);

}  // namespace varune::battle::logic
