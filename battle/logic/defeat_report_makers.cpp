// The defeat reports bound to the order makers.
#include "battle/logic/defeat_report_makers.h"

#include <memory>
#include <utility>

#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/setup/drops.h"
#include "battle/logic/order_makers.h"
#include "battle/records/btText.h"
#include "battle/step/order_makers.h"
#include "battle/logic/timed_states.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"

namespace varune::battle::logic {

namespace detail_defeat_report_makers {

// The unit a standalone order about `unit` names beside it: the one holding
// it in a hug, else the one it holds.
std::shared_ptr<unit::unit_t> partner_of(const unit::unit_t& unit) {
  // Being held wins over holding: a unit that is in both roles is shown with its holder. The
  // result is null when it is in neither.
  if (std::shared_ptr<unit::unit_t> holder = unit::hug_holder_of(unit)) return holder;
  return unit::hug_held_of(unit);
}

// The DP gain of an award on the active player.
dp_change_t gain_dp(system_t& system, std::int32_t award) {
  // This applies the award and does not merely describe it: dp_gain writes the new DP. Without an
  // active player the change stays at its defaults and nothing is written.
  dp_change_t change;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  if (!player) return change;
  const dp_gain_t gain = dp_gain(*player, award);
  change.changed = gain.changed;
  change.dp = gain.dp;
  change.new_skills = gain.skills;
  return change;
}

// The floor item's fall after its command.
void present_item(system_t& system, const std::shared_ptr<unit::litem_t>& item, const Interface::node_ptr& command,
                  const std::shared_ptr<void>& extra) {
  // A null item is passed over. The 0.25 is the same fixed wait for both forms of the reports.
  if (item) present_item_drop(system, command, *item, extra, 0.25);
}

// The money line (text 219: the unit and the amount) and the force line
// (text 198: the race's name and the amount); empty for an amount of 0.
step::text_t money_text(const unit::unit_t& unit, std::int32_t amount) {
  if (amount == 0) return {};
  text_builder_t b;
  // The template is expanded first, since the name and the amount are then put into its
  // placeholders.
  expand_text_tags(b, 219, 0);
  unit::unit_colored_name(b, unit);
  b.replace_num_placeholder(amount);
  return to_narrow_text(b.text);
}

step::text_t force_text(std::int32_t race, std::int32_t amount) {
  if (amount == 0) return {};
  text_builder_t b;
  expand_text_tags(b, 198, 0);
  b.replace_placeholder_by_type(race);
  b.replace_num_placeholder(amount);
  return to_narrow_text(b.text);
}

// Guards both a null pointer and an empty string, so the callers push no blank log line for an
// amount of 0.
bool filled(const step::text_t& text) { return text.c_str() && *text.c_str(); }

}  // namespace detail_defeat_report_makers

namespace ddrm = detail_defeat_report_makers;

// The callbacks hold plain pointers to the system and the order, and own neither. The returned
// reports must not be used after either of them is gone.
defeat_reports_t defeat_reports_in_action(system_t& system, act::action_t& order) {
  defeat_reports_t r;
  system_t* sys = &system;
  act::action_t* to = &order;
  r.exp = [to](unit::unit_t& unit, unit::unit_t&, std::int32_t amount) { report_exp(*to, unit, amount); };
  // The DP callback is where the award takes effect, so a caller that leaves it out or calls it
  // twice changes the player's DP, not only the display.
  r.dp = [sys, to](std::int32_t award) { report_dp_change_in_action(*to, sys, ddrm::gain_dp(*sys, award)); };
  // The old level is ignored here. The flag is passed on as 1 or 0, and the learned skills are
  // worked out from the level result at the time of the call.
  r.level = [to](unit::unit_t& unit, unit::unit_t&, const info::level_result_t& result, std::int32_t, bool flag) {
    report_levelup_in_action(*to, unit, result, flag ? 1 : 0, learned_skills(unit, result));
  };
  r.item = [sys](unit::unit_t&, const std::shared_ptr<unit::litem_t>& item, const Interface::node_ptr& command,
                 const std::shared_ptr<void>& extra) { ddrm::present_item(*sys, item, command, extra); };
  // The first unit is the defeated one and is not used; the second is the unit that received the
  // conditions.
  r.conditions = [to](unit::unit_t&, unit::unit_t& unit, const std::vector<const info::conditioninf_t*>& rows,
                      const std::vector<condition_id>& before, const std::vector<condition_id>& now) {
    report_conditions_in_action(*to, unit, rows, before, now);
  };
  r.show_dark = [sys, to] { step::push_show_dark_so(*sys, *to); };
  r.race_level = [to](std::int32_t race, std::int32_t first, std::int32_t second) {
    // Only the first value decides: with 0 there the second is dropped too, even when it is not 0.
    if (first == 0) return;
    auto part = std::make_unique<act::show_valet_turn_t>();
    part->words = {race, 0, first, second};
    to->suborders.push_back(std::move(part));
  };
  r.money = [to](unit::unit_t& unit, std::int32_t amount) {
    // The text is not const, so that it can be moved into the sub-order. It must be tested before
    // that move.
    step::text_t text = ddrm::money_text(unit, amount);
    if (ddrm::filled(text)) step::push_show_log8(*to, std::move(text));
  };
  r.force = [to](std::int32_t race, unit::unit_t&, std::int32_t amount) {
    step::text_t text = ddrm::force_text(race, amount);
    if (ddrm::filled(text)) step::push_show_log8(*to, std::move(text));
  };
  return r;
}

// Mirrors the in-action form callback by callback, so a new kind of report needs a version in
// both. The list is held by plain pointer and has to outlive the returned reports; each call
// appends at its end.
defeat_reports_t defeat_reports_standalone(system_t& system, act::order_list_t& orders) {
  defeat_reports_t r;
  system_t* sys = &system;
  act::order_list_t* to = &orders;
  r.exp = [to](unit::unit_t& unit, unit::unit_t&, std::int32_t amount) {
    // The partner stays in a local shared_ptr, so the plain pointer passed on is valid for the
    // whole call.
    const std::shared_ptr<unit::unit_t> partner = ddrm::partner_of(unit);
    report_exp_order(*to, unit, amount, partner.get());
  };
  r.dp = [sys, to](std::int32_t award) {
    // The award is applied before the player is looked up for the order. Without a player gain_dp
    // has changed nothing, so the return below loses nothing.
    const dp_change_t change = ddrm::gain_dp(*sys, award);
    const std::shared_ptr<unit::unit_t> player = sys->active_player();
    if (!player) return;
    const std::shared_ptr<unit::unit_t> partner = ddrm::partner_of(*player);
    report_dp_change(*to, sys, *player, change, partner.get());
  };
  // Both the old level and the flag are ignored in this form; the hug partner is passed in their
  // place.
  r.level = [to](unit::unit_t& unit, unit::unit_t&, const info::level_result_t& result, std::int32_t, bool) {
    const std::shared_ptr<unit::unit_t> partner = ddrm::partner_of(unit);
    report_levelup(*to, unit, result, partner.get(), learned_skills(unit, result));
  };
  r.item = [sys](unit::unit_t&, const std::shared_ptr<unit::litem_t>& item, const Interface::node_ptr& command,
                 const std::shared_ptr<void>& extra) { ddrm::present_item(*sys, item, command, extra); };
  r.conditions = [to](unit::unit_t&, unit::unit_t& unit, const std::vector<const info::conditioninf_t*>& rows,
                      const std::vector<condition_id>& before, const std::vector<condition_id>& now) {
    report_conditions(*to, unit, rows, before, now);
  };
  r.show_dark = [sys, to] { step::push_show_dark(*sys, *to, nullptr, false); };
  r.race_level = [to](std::int32_t race, std::int32_t first, std::int32_t second) {
    if (first == 0) return;
    // The same four facts as the in-action part, but as named fields of an order of its own, given
    // the bare form because no unit stands behind it.
    auto order = std::make_shared<act::change_valet_turn_t>(0);
    step::set_bare_form(*order);
    order->race = race;
    order->first = first;
    order->second = second;
    to->push_back(std::move(order));
  };
  r.money = [to](unit::unit_t& unit, std::int32_t amount) {
    const step::text_t text = ddrm::money_text(unit, amount);
    // No partner is named in the money and force lines, unlike the experience, DP and level orders
    // above.
    if (ddrm::filled(text)) to->push_back(step::make_log_order(unit, nullptr, text));
  };
  r.force = [to](std::int32_t race, unit::unit_t& unit, std::int32_t amount) {
    const step::text_t text = ddrm::force_text(race, amount);
    if (ddrm::filled(text)) to->push_back(step::make_log_order(unit, nullptr, text));
  };
  return r;
}

// Must run before the first defeat that goes through unit_defeated_in_action or
// unit_defeated_standalone, as both ask for the installed makers at each call.
void install_defeat_order_makers() {
  install_defeat_report_makers(
      [](system_t& system, act::action_t& order) { return defeat_reports_in_action(system, order); },
      [](system_t& system, act::order_list_t& orders) { return defeat_reports_standalone(system, orders); });
}

}  // namespace varune::battle::logic
