#pragma once
// Floor-wide actions: detector_t (effect kind 16) switches detection bits
// on, reveals hidden traps and may change the count base of the player's
// count limit; jamming_t (kind 67) switches detection bits off; retreat_t
// (kind 17) records the retreat and hands the battle a token that the
// presentation drops once the action is shown.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle {
struct floor_state_t;
}

namespace varune::battle::logic {

inline constexpr std::int32_t kDetectForFloor = 2147483647;    // p2: for the rest of the floor
inline constexpr std::int32_t kCountBaseUnchanged = -2147483648;  // p3: keep the count base

// The floor settings' permanent detection mask (saved with the battle).
std::uint32_t& permanent_detection_mask(floor_state_t& floor);

class detector_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class jamming_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class retreat_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

// The NPC usage filter of a detector row: 0 when p1 has a bit that is not
// permanently on yet, else 2.
std::int32_t detector_usable(const battle::system_t& system, const info::skillinf_t& row);

// Appends a marker refresh carrying the combined detection mask.
void push_marker_refresh(battle::system_t& system, act::action_t& order);

std::unique_ptr<action_t> make_detector_action(const action_args_t& args);
std::unique_ptr<action_t> make_jamming_action(const action_args_t& args);
std::unique_ptr<action_t> make_retreat_action(const action_args_t& args);

}  // namespace varune::battle::logic
