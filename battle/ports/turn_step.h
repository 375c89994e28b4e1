#pragma once
// The turn step's stateful services as the battle sees them until the turn
// step is built: hiding, markers and auras. The base class is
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
namespace varune::battle::logic {
class log_t;
}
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

// An aura state (1 on, -1 off) and whether it changed.
struct aura_change_t {
  std::int32_t state = -1;
  bool changed = false;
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
  // What the units an action moved (unit id -> old cell) change for the
  // player and the NPCs, into the action's order or as orders.
  virtual void note_moved_units_in_order(act::action_t& order, const std::map<gameid::UNIT_ID, std::int32_t>& moved);
  virtual void note_moved_units(std::vector<std::shared_ptr<act::order_t>>& orders,
                                const std::map<gameid::UNIT_ID, std::int32_t>& moved);
  // The moved-unit marker of a friendly unit that changed cell in its action.
  virtual void add_moved_marker(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit);
  // Refreshes what the object's marker shows and plays it at once.
  virtual void push_upd_marker(unit::object_t& object);
  // The view services the condition-change orders call: the aura state of
  // a unit (holding the kind-79 passive or not), the player's marker
  // refresh on its cell and an NPC's.
  virtual aura_change_t aura_state_of(logic::log_t& controller, unit::unit_t& unit, bool has_aura);
  virtual void player_moved_orders(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit,
                                   std::int32_t new_cell, std::int32_t old_cell, std::int32_t mode, bool force);
  virtual void npc_moved_orders(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit,
                                std::int32_t old_cell, std::int32_t new_cell, bool view);
  // The valet and enemy rules for the end of condition 0x24000028; true
  // skips the look change.
  virtual bool condition_28_end_rule(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders);
};

turn_step_port& turn_step();
// Installs the real service or a fake; null puts the stand-in back.
void install_turn_step(std::shared_ptr<turn_step_port> port);

}  // namespace varune::battle
