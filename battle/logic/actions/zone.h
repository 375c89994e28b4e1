#pragma once
// add_zone_t (effect kind 35): lays a zone, a floor object whose info row
// the effect row names, on the acting unit's area, unless a floor object
// lies there already.
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

class add_zone_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  // Not hit while any floor object lies in the acting unit's area (not
  // remembered); else the remembered answer, hit the first time.
  bool is_hit(combatant_t& target) override;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

std::unique_ptr<action_t> make_add_zone_action(const action_args_t& args);

}  // namespace varune::battle::logic
