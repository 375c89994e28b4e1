/*
 * Switches two floor-wide states on and off, each held by a pointer in the system's floor state
 * where null means off. One start class and one cancel class contain the logic, and a traits
 * object supplies the slot, the texts and the show part, so the concrete classes mostly just
 * choose a family. The work happens in global_before_compute, which changes the slot first and
 * then, if there is an order, appends parts to it. The anacoustic pair also refreshes the
 * condition display of the units.
 */
#include "battle/logic/actions/alert.h"

#include <algorithm>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/floor_state.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"

namespace varune::battle::logic {

namespace detail_alert {

// INT32_MIN in the row's text word means that the row names no text of its own, and the family's
// start or extend text is used. extra_action_row fills its unset words with the same value.
constexpr std::int32_t kNoText = static_cast<std::int32_t>(0x80000000u);

// Part needs a member named on, which is set before the move because the local pointer is empty
// afterwards.
template <class Part>
void push_part(act::action_t& order, bool on) {
  auto so = std::make_unique<Part>();
  so->on = on;
  order.suborders.push_back(std::move(so));
}

class alert_traits_t final : public alert_like_traits_t {
 public:
  std::int32_t start_kind() const override { return 31; }
  std::int32_t cancel_kind() const override { return 52; }
  std::int32_t start_text_id() const override { return 143; }
  std::int32_t extend_text_id() const override { return 142; }
  std::int32_t expire_text_id() const override { return 144; }
  // Returns the owning pointer itself by reference, so callers can create or destroy the state in
  // place.
  std::unique_ptr<alert_state_t>& state_slot(battle::system_t& system) const override {
    return system.floor_state.alert;
  }
  void push_show_part(act::action_t& order, bool on) const override { push_part<act::show_alert_so>(order, on); }
};

// Uses the same state type as the alert but a different slot, so both states can run at once with
// separate turns.
class anacoustic_traits_t final : public alert_like_traits_t {
 public:
  std::int32_t start_kind() const override { return 81; }
  std::int32_t cancel_kind() const override { return 82; }
  std::int32_t start_text_id() const override { return 258; }
  std::int32_t extend_text_id() const override { return 257; }
  std::int32_t expire_text_id() const override { return 259; }
  std::unique_ptr<alert_state_t>& state_slot(battle::system_t& system) const override {
    return system.floor_state.anacoustic;
  }
  void push_show_part(act::action_t& order, bool on) const override {
    push_part<act::show_anacoustic_so>(order, on);
  }
};

basic_string_t<char> message(std::int32_t id) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  return to_narrow_text(b.text);
}

// False when there is no use record, which lets the caller read further fields of use once this
// has returned true.
bool from_source(const action_t& a) { return a.use && a.use->free_use; }

// A missing user or unit counts as not the player.
bool user_is_player(const action_t& a) {
  return a.user && a.user->unit && (a.user->unit->type_word().friend_flags() & 0x01) != 0;
}

}  // namespace detail_alert

namespace dal = detail_alert;

// Actions keep just the address of the traits, so the object has static lifetime and outlives
// them.
const alert_like_traits_t& alert_traits() {
  static const dal::alert_traits_t traits;
  return traits;
}

const alert_like_traits_t& anacoustic_traits() {
  static const dal::anacoustic_traits_t traits;
  return traits;
}

alert_like_t::alert_like_t(const alert_like_traits_t& traits, act::action_t* order, combatant_t* user,
                           item_pool_t* pool, skill_use_t* use, const info::skillinf_t* effect,
                           const info::skillinf_t* lead_effect)
    : action_t(order, user, pool, use, effect, lead_effect), traits(&traits) {}

// The target list is not used. Each early return comes before the slot is touched, so false means
// that nothing changed.
bool alert_like_t::global_before_compute(combatant_list_t&) {
  // 1. A source used without its direct-use flag does nothing.
  if (dal::from_source(*this) && use->outcome_in_free_use == 0) return false;
  if (!system || !effect) return false;
  const std::int32_t turns = effect->get(info::fields::alert_params::turns);
  const std::int32_t cap_add = effect->get(info::fields::alert_params::spawn_cap_add);
  const std::int32_t text_id = effect->get(info::fields::alert_params::text);
  const float factor_add = effect->get(info::fields::alert_params::spawn_factor_add);
  // 2.
  basic_string_t<char> text;
  const bool row_text = text_id != dal::kNoText;
  if (row_text) text = dal::message(text_id);
  // 3. A running state keeps the longer time and takes the new addends.
  std::unique_ptr<alert_state_t>& slot = traits->state_slot(*system);
  // The start or extend text has to be chosen inside these branches, since once the slot is filled
  // a new state looks the same as a running one.
  if (slot) {
    // With 5 turns left, a row of 3 turns keeps 5 and a row of 8 gives 8. The two addends are
    // overwritten either way, even by smaller ones.
    slot->turns = std::max(slot->turns, turns);
    slot->rate = factor_add;
    slot->extra = cap_add;
    if (!row_text) text = dal::message(traits->extend_text_id());
  } else {
    slot = std::make_unique<alert_state_t>();
    slot->turns = turns;
    slot->rate = factor_add;
    slot->extra = cap_add;
    if (!row_text) text = dal::message(traits->start_text_id());
  }
  // Without an order the state still changes and the result is still true; only the display parts
  // are left out.
  if (order) {
    // 4-6.
    traits->push_show_part(*order, true);
    if (text.size() != 0) step::push_show_log4(*order, text);
    // Added only when the use came from a source and the user is the player's unit; a plain skill
    // use adds no voice.
    if (dal::from_source(*this) && dal::user_is_player(*this)) order->user.voice_ids.push_back(13);
  }
  return true;
}

dealert_like_t::dealert_like_t(const alert_like_traits_t& traits, act::action_t* order, combatant_t* user,
                               item_pool_t* pool, skill_use_t* use, const info::skillinf_t* effect,
                               const info::skillinf_t* lead_effect)
    : action_t(order, user, pool, use, effect, lead_effect), traits(&traits) {}

// Returns false and appends nothing when the state is already off, so cancelling twice is
// harmless. No log text is pushed on this path.
bool dealert_like_t::global_before_compute(combatant_list_t&) {
  if (!system) return false;
  std::unique_ptr<alert_state_t>& slot = traits->state_slot(*system);
  if (!slot) return false;
  slot.reset();
  if (order) traits->push_show_part(*order, false);
  return true;
}

// Takes the same traits as dealert_t, which is what makes the two work on one slot.
alert_t::alert_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                 const info::skillinf_t* effect, const info::skillinf_t* lead_effect)
    : alert_like_t(alert_traits(), order, user, pool, use, effect, lead_effect) {}

dealert_t::dealert_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                     const info::skillinf_t* effect, const info::skillinf_t* lead_effect)
    : dealert_like_t(alert_traits(), order, user, pool, use, effect, lead_effect) {}

anacoustic_t::anacoustic_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                           const info::skillinf_t* effect, const info::skillinf_t* lead_effect)
    : alert_like_t(anacoustic_traits(), order, user, pool, use, effect, lead_effect) {}

// The refresh follows the base call so that it runs with the new state in place. It does not
// depend on the result: a skipped use refreshes the displays too.
bool anacoustic_t::global_before_compute(combatant_list_t& targets) {
  const bool done = alert_like_t::global_before_compute(targets);
  if (system && order) refresh_condition_displays(*system, *order);
  return done;
}

deanacoustic_t::deanacoustic_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                               const info::skillinf_t* effect, const info::skillinf_t* lead_effect)
    : dealert_like_t(anacoustic_traits(), order, user, pool, use, effect, lead_effect) {}

// Here the slot is already empty when the displays are refreshed, and they are refreshed even if
// no state was on.
bool deanacoustic_t::global_before_compute(combatant_list_t& targets) {
  const bool done = dealert_like_t::global_before_compute(targets);
  if (system && order) refresh_condition_displays(*system, *order);
  return done;
}

// The order matters: the shared record goes first, and each unit's records are released before its
// part is pushed, so that the part does not rest on records derived under the old state.
void refresh_condition_displays(battle::system_t& system, act::action_t& order) {
  unit::drop_shared_append_conditions();
  for (const auto& [id, object] : system.units) {
    // Objects that are not units give null from the cast and are skipped.
    auto* u = dynamic_cast<unit::unit_t*>(object.get());
    if (!u) continue;
    u->release_records();
    step::push_actor_condition_part(order, *u, 0);
  }
}

// The factory table points to this maker for kind 31 and to the three below for 52, 81 and 82.
std::unique_ptr<action_t> make_alert_action(const action_args_t& a) {
  return std::make_unique<alert_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_dealert_action(const action_args_t& a) {
  return std::make_unique<dealert_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_anacoustic_action(const action_args_t& a) {
  return std::make_unique<anacoustic_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_deanacoustic_action(const action_args_t& a) {
  return std::make_unique<deanacoustic_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic
