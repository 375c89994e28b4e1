#pragma once
// Taking enemies into the party: capture_t (effect kind 11) tries to
// capture a living target, or returns a companion; auto_capture_t (the
// extra kind 74, added to the party's uses) may capture an enemy the use
// has just defeated. A capture makes the companion's saved record and notes
// it in the capture list; the enemy leaves through its part's removal mode.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

// The part's removal modes of a capture.
inline constexpr std::int32_t kCaptureNew = 1;
inline constexpr std::int32_t kCaptureOwned = 2;
inline constexpr std::int32_t kCaptureReturned = 3;
inline constexpr std::int32_t kCaptureAuto = 4;

class capture_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;
};

class auto_capture_t : public action_t {
 public:
  auto_capture_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                 const info::skillinf_t* effect, const info::skillinf_t* lead_effect, bool sure);
  bool apply(act::unit_t& act_unit, combatant_t& target) override;

  bool sure = false;  // the use attacked and the actor is the player's own unit
};

std::unique_ptr<action_t> make_capture_action(const action_args_t& args);
std::unique_ptr<action_t> make_auto_capture_action(const action_args_t& args);

}  // namespace varune::battle::logic
