#pragma once
// The turn step's stateful services as the battle sees them until the turn
// step is built: the condition-change parts. The base class is
// the stand-in: each operation logs "not built yet:
// turn_step_port::<operation>" once and gives the neutral answer. (The
// action flag roll and the hit tests are real: battle/logic/action_flags.h,
// battle/step/hit_tests.h.)
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/gameid.h"

namespace varune::battle::unit {
class object_t;
class unit_t;
}  // namespace varune::battle::unit
namespace varune::battle::act {
class order_t;
class action_t;
struct subject_t;
}  // namespace varune::battle::act

namespace varune::battle {

class turn_step_port {
 public:
  virtual ~turn_step_port() = default;
  // The logged change of a unit's conditions into an action order (ids
  // held before and after, the log mode), and the unit's actor-condition
  // part.
  virtual void push_condition_change_parts(act::action_t& order, unit::unit_t& unit,
                                           const std::vector<condition_id>& before,
                                           const std::vector<condition_id>& after, std::int32_t mode);
  virtual void push_actor_condition_part(act::action_t& order, unit::unit_t& unit);
  // The player's marker update for a unit new on the floor: its marker
  // changes go into the order (a hides_so<5>, none when nothing changed);
  // the handle of the marker entry that carries the unit's id, empty when
  // no entry does.
  virtual std::weak_ptr<void> push_new_unit_markers(act::action_t& order, unit::unit_t& unit);
};

turn_step_port& turn_step();
// Installs the real service or a fake; null puts the stand-in back.
void install_turn_step(std::shared_ptr<turn_step_port> port);

}  // namespace varune::battle
