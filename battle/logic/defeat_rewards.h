#pragma once
// What a defeat pays out: experience shared among the party, levels,
// force for the companions' races, money, DP awards, the record of
// defeated races, reward drops kept for the floor's end, conditions the
// fallen unit leaves on others and the items it carried. Each reward is
// reported through a callback; the presentation makers fill them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "battle/act/order.h"
#include "battle/records/gameid.h"
#include "data/item_slot.h"
#include "data/levels.h"
#include "vlib/rng.h"
#include "battle/ports/facade.h"

namespace varune::info {
struct skillinf_t;
struct conditioninf_t;
}  // namespace varune::info
namespace varune::battle {
class system_t;
}
namespace varune::battle::act {
class action_t;
}
namespace varune::battle::unit {
class unit_t;
class litem_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

// The report callbacks; an empty one reports nothing.
struct defeat_reports_t {
  std::function<void(unit::unit_t& unit, unit::unit_t& defeated, std::int32_t amount)> exp;
  std::function<void(std::int32_t race, unit::unit_t& defeated, std::int32_t amount)> force;
  std::function<void(unit::unit_t& defeated, std::int32_t amount)> money;
  std::function<void(std::int32_t award)> dp;
  std::function<void(unit::unit_t& unit, unit::unit_t& defeated, const info::level_result_t& result,
                     std::int32_t old_level, bool flag)>
      level;
  std::function<void(unit::unit_t& defeated, const std::shared_ptr<unit::litem_t>& item,
                     const Interface::node_ptr& command, const std::shared_ptr<void>& extra)>
      item;
  std::function<void(unit::unit_t& defeated, unit::unit_t& unit, const std::vector<const info::conditioninf_t*>& rows,
                     const std::vector<condition_id>& before, const std::vector<condition_id>& now)>
      conditions;
  std::function<void()> show_dark;
  // A race's valet turn (its two values); a first value of 0 shows nothing.
  std::function<void(std::int32_t race, std::int32_t first, std::int32_t second)> race_level;
};

// --- experience ---

// The experience a defeated enemy is worth (0 on a floor with flag 0x40,
// for a row value that is not a number, or without a row).
double exp_value(system_t& system, const unit::unit_t& defeated);
// The three shares of X: player, companion on the floor, companion in
// reserve.
struct exp_shares_t {
  std::int32_t player = 0;
  std::int32_t follower = 0;
  std::int32_t reserve = 0;
};
exp_shares_t exp_shares(double x, const unit::unit_t* killer, const unit::unit_t& defeated);
// Shares amount × the floor's experience rate among the party.
void share_exp(system_t& system, unit::unit_t* killer, unit::unit_t& defeated, const defeat_reports_t& reports,
               double amount);
// The player's or a companion's gain: the report, the level record (held
// in the cap's band when the gain crosses into the cap) and a level report.
void gain_unit_exp(unit::unit_t& unit, unit::unit_t& defeated, std::int32_t amount, const defeat_reports_t& reports);
// A companion in reserve: its stored experience grows by
// min(share + current, limit + reserve share) - current, at least 1.
void gain_reserve_exp(std::int32_t valet_id, std::int32_t share, std::int32_t reserve_share);
// The X values of the player's passives of kind 15, added to `sum`.
void exp_passive_factor(const unit::unit_t& player, double& sum);

// --- DP, force, money ---

// Configuration integer `id` scaled by the battle's rates and the floor's
// DP rate, rounded.
std::int32_t defeat_dp_award(system_t& system, std::int32_t id);
// True for the last living enemy of a boss's group (the group is then
// recorded in `groups`); true at once for a boss whose row keeps no group.
bool last_of_boss_group(system_t& system, std::map<std::int32_t, std::int32_t>& groups,
                        const unit::unit_t& defeated);
// 0 no gain, 1 ordinary, 2 boss-grade; each passes its switch and chance.
std::int32_t force_gain_test(system_t& system, std::int32_t race, const unit::unit_t& defeated, bool second_rate);
// Raises the force of the races that gain from the defeat.
void gain_force(system_t& system, unit::unit_t& defeated, bool second_rate, const defeat_reports_t& reports);
// Takes the defeated enemy's stock into the party's money (script integer
// 3), capped by configuration 9.
void gain_money(unit::unit_t& defeated, const defeat_reports_t& reports);

// The DP a defeat adds to the player's gauge at the rate of the current DP;
// the skills the change made usable.
struct dp_gain_t {
  std::vector<std::int32_t> skills;
  float dp = 0.0f;
  bool changed = false;
};
dp_gain_t dp_gain(unit::unit_t& player, double amount);
// One step's drain while a companion swaps or holds passive 134: the DP
// after it and, when below 1, those companions.
struct dp_step_t {
  std::vector<std::shared_ptr<unit::unit_t>> followers;
  float dp = 0.0f;
  bool drained = false;
};
dp_step_t dp_step_cost(system_t& system);

// --- drops ---

// The cell number of the active player's centre (the defeated unit's
// without one), -1 off the floor.
std::int32_t reward_drop_cell(system_t& system, const unit::unit_t& defeated);
// Lays the item (the record as it is: count, marks, refinement) on the
// nearest free cell around the unit (its own cell when none) and reports
// it; nothing for an id without a row.
void drop_item_near(system_t& system, std::int32_t kind, unit::unit_t& defeated, data::item_t item,
                    const defeat_reports_t& reports);
// The same with a fresh item of the id (one, or bare equipment).
void drop_fresh_item_near(system_t& system, std::int32_t kind, unit::unit_t& defeated, std::int32_t item_id,
                          const defeat_reports_t& reports);
// A static unit's drop: the candidates (weight, unit id) whose row has
// flag 0x08 at byte 69, kind-6 weights times configuration 156, shuffled
// and picked by weight on `engine`; 0 when none takes part (nothing drawn).
struct drop_candidate_t {
  double weight = 0.0;
  std::int32_t id = 0;
};
std::int32_t pick_static_drop(std::vector<drop_candidate_t> candidates, xorshift32_t& engine);
// A defeated static object's drop: with the chance of configuration 155 on
// the dungeon record's static-drop generator, the floor's item candidates
// picked as above and laid down near the object (kind 4).
void static_drop(system_t& system, unit::unit_t& defeated, const defeat_reports_t& reports);

// --- the defeat ---

// The rewards of an action defeat (mode above 1: experience and the DP
// award); not for a static unit.
void defeat_rewards(system_t& system, unit::unit_t* killer, unit::unit_t& defeated, std::int32_t mode,
                    const defeat_reports_t& reports);
// The full handling of a defeat.
void on_unit_defeated(system_t& system, unit::unit_t* killer, unit::unit_t& defeated, const info::skillinf_t* row,
                      std::int32_t reason, const defeat_reports_t& reports);
// The conditions a defeated unit holding passive 125 leaves on the units
// of the races its rows name, reported once per unit in unit order.
void defeat_conditions(system_t& system, unit::unit_t& defeated, const defeat_reports_t& reports);
// Drops the companion from the party taken into the dungeon.
void forget_defeated_valet(std::int32_t valet_id);

// The two forms of the reports: over an action order, over a step's order
// list. The battle's set-up installs the order makers
// (defeat_report_makers.h); until then nothing is shown.
using in_action_reports_maker_t = std::function<defeat_reports_t(system_t& system, act::action_t& order)>;
using standalone_reports_maker_t = std::function<defeat_reports_t(system_t& system, act::order_list_t& orders)>;
void install_defeat_report_makers(in_action_reports_maker_t in_action, standalone_reports_maker_t standalone);

void unit_defeated_in_action(unit::unit_t* killer, unit::unit_t& defeated, const info::skillinf_t* row,
                             std::int32_t reason, act::action_t& order);
// After the handling, one dead_to_hide_t order for the unit: with the unit
// as its subject when `hide` is set or the reason is 6.
void unit_defeated_standalone(unit::unit_t* killer, unit::unit_t& defeated, std::int32_t reason, bool hide,
                              std::int32_t value, act::order_list_t& orders);

}  // namespace varune::battle::logic
