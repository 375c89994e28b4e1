#pragma once
// Actions on what the floor knows or how it runs: forget_map_t (effect
// kind 27) makes the player forget the map, rev_log_t (25) resets an
// enemy's exploration memory, dark_kfh_t (72) darkens the floor and
// the_world_t (76) stops time.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

// The detection bits map forgetting clears from the permanent mask (bits 0-5).
inline constexpr std::uint32_t kForgottenDetectBits = 0x3F;

class forget_map_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class rev_log_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class dark_kfh_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class the_world_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

std::unique_ptr<action_t> make_forget_map_action(const action_args_t& args);
std::unique_ptr<action_t> make_rev_log_action(const action_args_t& args);
std::unique_ptr<action_t> make_dark_kfh_action(const action_args_t& args);
std::unique_ptr<action_t> make_the_world_action(const action_args_t& args);

}  // namespace varune::battle::logic
