#pragma once
// The alert and the silence: two floor-wide states that raise the rate and
// the cap of enemy reinforcements while their turns last. alert_t (effect
// kind 31) and anacoustic_t (81) start or extend them, dealert_t (52) and
// deanacoustic_t (82) end them; the silence classes also refresh every
// unit's condition display. All four work in the before-compute hook.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle {
struct alert_state_t;
}

namespace varune::battle::logic {

// The constants, the state slot and the show part of one family.
class alert_like_traits_t {
 public:
  virtual ~alert_like_traits_t() = default;
  virtual std::int32_t start_kind() const = 0;
  virtual std::int32_t cancel_kind() const = 0;
  virtual std::int32_t start_text_id() const = 0;
  virtual std::int32_t extend_text_id() const = 0;
  virtual std::int32_t expire_text_id() const = 0;
  virtual std::unique_ptr<alert_state_t>& state_slot(battle::system_t& system) const = 0;
  // Appends the family's show part holding `on`.
  virtual void push_show_part(act::action_t& order, bool on) const = 0;
};

// The one instance of each family.
const alert_like_traits_t& alert_traits();
const alert_like_traits_t& anacoustic_traits();

// Starts or extends the state: true unless skipped (a use from an item or a
// trap whose direct-use flag is clear).
class alert_like_t : public action_t, public has_global_before_compute_t {
 public:
  alert_like_t(const alert_like_traits_t& traits, act::action_t* order, combatant_t* user, item_pool_t* pool,
               skill_use_t* use, const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
  bool global_before_compute(combatant_list_t& targets) override;

  const alert_like_traits_t* traits;
};

// Ends the state: true when one was on.
class dealert_like_t : public action_t, public has_global_before_compute_t {
 public:
  dealert_like_t(const alert_like_traits_t& traits, act::action_t* order, combatant_t* user, item_pool_t* pool,
                 skill_use_t* use, const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
  bool global_before_compute(combatant_list_t& targets) override;

  const alert_like_traits_t* traits;
};

class alert_t : public alert_like_t {
 public:
  alert_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
          const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
};

class dealert_t : public dealert_like_t {
 public:
  dealert_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
            const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
};

class anacoustic_t : public alert_like_t {
 public:
  anacoustic_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
               const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
  bool global_before_compute(combatant_list_t& targets) override;
};

class deanacoustic_t : public dealert_like_t {
 public:
  deanacoustic_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                 const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
  bool global_before_compute(combatant_list_t& targets) override;
};

// Drops the shared appended-conditions record, then, for every unit of the
// battle by id, releases its derived records and appends its condition
// display (an actor_condition_so, flag false) to the order.
void refresh_condition_displays(battle::system_t& system, act::action_t& order);

std::unique_ptr<action_t> make_alert_action(const action_args_t& args);
std::unique_ptr<action_t> make_dealert_action(const action_args_t& args);
std::unique_ptr<action_t> make_anacoustic_action(const action_args_t& args);
std::unique_ptr<action_t> make_deanacoustic_action(const action_args_t& args);

}  // namespace varune::battle::logic
