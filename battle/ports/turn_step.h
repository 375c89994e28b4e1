#pragma once
// The turn step's stateful services as the battle sees them until the turn
// step is built: hiding and the condition-change parts. The base class is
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

// A hiding decision: level 0 and opacity 0.0 mean "cannot hide".
struct hide_decision_t {
  std::int32_t level = 0;
  double opacity = 0.0;
};

class turn_step_port {
 public:
  virtual ~turn_step_port() = default;
  virtual hide_decision_t hide_decision(const unit::unit_t& unit);
  virtual double hidden_opacity(const unit::unit_t& unit);
  virtual bool is_hidden_npc(const unit::unit_t& unit);
  // The hide and show orders of an NPC (top-level orders, then the
  // sub-order forms).
  virtual void hide_unit_orders(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit,
                                const act::subject_t* subject);
  virtual void push_show(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit, std::int32_t level,
                         const act::subject_t* subject);
  virtual void push_hides_sub(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit);
  virtual void push_shows_sub(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit,
                              std::int32_t level);
  // The logged change of a unit's conditions into an action order (ids
  // held before and after, the log mode), and the unit's actor-condition
  // part.
  virtual void push_condition_change_parts(act::action_t& order, unit::unit_t& unit,
                                           const std::vector<condition_id>& before,
                                           const std::vector<condition_id>& after, std::int32_t mode);
  virtual void push_actor_condition_part(act::action_t& order, unit::unit_t& unit);
  // What the units an action moved (unit id -> old cell) change for the
  // player and the NPCs, into the action's order or as orders.
  virtual void note_moved_units_in_order(act::action_t& order, const std::map<gameid::UNIT_ID, std::int32_t>& moved);
  virtual void note_moved_units(std::vector<std::shared_ptr<act::order_t>>& orders,
                                const std::map<gameid::UNIT_ID, std::int32_t>& moved);
  // The moved-unit marker of a friendly unit that changed cell in its action.
  virtual void add_moved_marker(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit);
  // Refreshes what the object's marker shows and plays it at once.
  virtual void push_upd_marker(unit::object_t& object);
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
