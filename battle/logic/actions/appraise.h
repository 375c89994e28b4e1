#pragma once
// The appraisal (effect kind 36): identifies one unidentified item of the
// party's inventory drawn at random with a chance, or every one at once
// (a NaN chance). Identified ids go into the use's reveal pool.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::data {
struct item_t;
}

namespace varune::battle::logic {

// Id 0, flag 0x08 without 0x10, or neither flag while the row does not
// identify the item by itself.
bool is_unidentified(const data::item_t& slot);

class appraise_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;
};

std::unique_ptr<action_t> make_appraise_action(const action_args_t& args);

}  // namespace varune::battle::logic
