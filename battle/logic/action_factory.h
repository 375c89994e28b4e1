#pragma once
// The action factory: one effect action per effect row, chosen by the row's
// effect kind from a table of makers, and the four makers of the actions
// the resolution adds by itself. A kind outside 2..90 or a classless kind
// yields no action.
#include <cstdint>
#include <functional>
#include <memory>

#include "battle/logic/action.h"

namespace varune::battle::logic {

// What every maker receives.
struct action_args_t {
  act::action_t* order = nullptr;
  combatant_t* user = nullptr;
  item_pool_t* pool = nullptr;
  skill_use_t* use = nullptr;
  const info::skillinf_t* row = nullptr;
  const info::skillinf_t* lead = nullptr;
  bool flag = false;  // the auto-capture maker's extra byte
};
using action_maker_t = std::unique_ptr<action_t> (*)(const action_args_t& args);

inline constexpr std::int32_t kInflictKind = 28;
inline constexpr std::int32_t kBadConditionKind = 60;
inline constexpr std::int32_t kHugConditionKind = 64;
inline constexpr std::int32_t kAutoCaptureKind = 74;

// The maker of a kind in the production table (null: no action).
action_maker_t action_maker_of(std::int32_t kind);
// Kinds that never make an action from a skill row (1, 10, 33, ...).
bool is_classless_kind(std::int32_t kind);

void create_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user, item_pool_t* pool,
                   skill_use_t* use, const info::skillinf_t& row, const info::skillinf_t* lead);
void create_inflict_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user,
                           item_pool_t* pool, skill_use_t* use, const info::skillinf_t& row,
                           const info::skillinf_t* const& lead);
void create_bad_condition_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user,
                                 item_pool_t* pool, skill_use_t* use, const info::skillinf_t& row,
                                 const info::skillinf_t* lead);
void create_hug_condition_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user,
                                 item_pool_t* pool, skill_use_t* use, const info::skillinf_t& row,
                                 const info::skillinf_t* lead);
void create_auto_capture_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user,
                                item_pool_t* pool, skill_use_t* use, const info::skillinf_t& row,
                                const info::skillinf_t* lead, const bool& flag);

// The static row of one of the four extra kinds, made on first use: the
// kind, byte-84 bit 0x20, the words at 36..51 INT32_MIN, the floats at
// 52..67 NaN, every other byte 0.
const info::skillinf_t& extra_action_row(std::int32_t kind);

// The makers of the four extra kinds (an empty one makes no action).
struct extra_makers_t {
  action_maker_t inflict = nullptr;
  action_maker_t bad_condition = nullptr;
  action_maker_t hug_condition = nullptr;
  action_maker_t auto_capture = nullptr;
};
extern const extra_makers_t extra_makers;

// Test seam: while installed, the hook makes every action (rows and the
// four extra kinds alike; `kind` is the row's kind or the extra kind).
using action_factory_hook_t = std::function<std::unique_ptr<action_t>(std::int32_t kind, const action_args_t& args)>;
void install_action_factory_hook(action_factory_hook_t hook);

// Kinds 24 and 65: actions whose own operations do nothing.
class mutant_t : public action_t {
 public:
  using action_t::action_t;
};
class usage_rate_t : public action_t {
 public:
  using action_t::action_t;
};

}  // namespace varune::battle::logic
