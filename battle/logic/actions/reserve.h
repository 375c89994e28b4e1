#pragma once
// Effects put off until later and called off again (effect kinds 87-89):
// a pending record of kind N in the second dungeon record, counted down by
// the step end. Kind 2 carries a row value, kind 3 parks the acting unit
// off the floor until the record fires or is called off.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

// 2 * delay + 1, saturated at INT32_MAX.
std::int32_t reserve_remaining(std::int32_t delay);
// The key a put-off stores: the row's key field, or the row's id with bit
// 23 cleared when the field is 0.
std::int32_t reserve_key(const info::skillinf_t& row);

// Row fields: 32 the key, 36 the delay (below 0 calls off), 40 the value
// of a kind-2 record. The hook always answers true.
template <int N>
class reserve_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

std::unique_ptr<action_t> make_reserve_1_action(const action_args_t& args);
std::unique_ptr<action_t> make_reserve_2_action(const action_args_t& args);
std::unique_ptr<action_t> make_reserve_3_action(const action_args_t& args);

}  // namespace varune::battle::logic
