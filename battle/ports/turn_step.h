#pragma once
// The turn step's stateful services as the battle sees them: the markers
// of new units, the view services that the condition changes call, the
// step tally's services and the unit step. The base class runs the turn
// step's own bodies; the operations that have none (the end rule of
// condition 0x24000028, the skill-effect evaluation and the turn-end
// orders) log "not built yet: turn_step_port::<operation>" once and give
// the neutral answer; a due kind-1 reservation fires nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/ports/order_list.h"

namespace varune::battle::unit {
class object_t;
class unit_t;
}  // namespace varune::battle::unit
namespace varune::info {
struct skillinf_t;
}
namespace varune::battle::logic {
class log_t;
class skill_use_t;
}
namespace varune::data {
template <int Kind>
class reserve_t;
}
namespace varune::battle::act {
class order_t;
class action_t;
struct subject_t;
}  // namespace varune::battle::act

namespace varune::battle {

class system_t;

// An aura state (1 on, -1 off) and whether it changed.
struct aura_change_t {
  std::int32_t state = -1;
  bool changed = false;
};

// What a skill row does between two units: whether it applies and its
// amount.
struct skill_effect_t {
  bool applies = false;
  double amount = 0.0;
};

class turn_step_port {
 public:
  virtual ~turn_step_port() = default;
  // The player's marker update for a unit new on the floor: its marker
  // changes go into the order (a hides_so<5>, none when nothing changed);
  // the handle of the marker entry that carries the unit's id, empty when
  // no entry does.
  virtual std::weak_ptr<void> push_new_unit_markers(act::action_t& order, unit::unit_t& unit);
  // The view services the condition-change orders call (the base class
  // runs the view refresh's own): the aura state of a unit (holding the
  // kind-79 passive or not), the player's marker refresh on its cell and
  // an NPC's.
  virtual aura_change_t aura_state_of(logic::log_t& controller, unit::unit_t& unit, bool has_aura);
  virtual void player_moved_orders(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit,
                                   std::int32_t new_cell, std::int32_t old_cell, std::int32_t mode, bool force);
  virtual void npc_moved_orders(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit,
                                std::int32_t old_cell, std::int32_t new_cell, bool view);
  // The valet and enemy rules for the end of condition 0x24000028; true
  // skips the look change.
  virtual bool condition_28_end_rule(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders);
  // The step tally's services: the effect of a skill row on a unit (the
  // user is null for a floor object; the stand-in: does not apply), and
  // what follows a death in a step: the follow-up orders (the pending
  // effects and the enemies' retreat once the last leader fell,
  // step::step_death_follow_up), then the death's outcome with the cause
  // of the first loss (step::settle_step_death).
  virtual skill_effect_t evaluate_skill_effect(const info::skillinf_t& row, unit::unit_t* user,
                                               unit::unit_t& target);
  virtual void death_follow_up(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders,
                               const unit::unit_t* partner);
  virtual void death_outcome(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders,
                             const unit::unit_t* partner, std::int32_t cause_kind, std::uint64_t cause_detail);

  // The battle's spawning of `count` new units (at (x, y), INT_MIN for
  // anywhere; mode 4 the step's refill); the new units in order.
  virtual std::vector<std::shared_ptr<unit::unit_t>> spawn_units(system_t& system, std::int32_t x, std::int32_t y,
                                                                 std::int32_t mode, std::int32_t count,
                                                                 std::int32_t flag, std::int32_t extra);
  // The player's marker refresh from its cell (-1 off the floor): into the
  // player action when there is one, else as orders.
  virtual void refresh_player_markers(std::vector<std::shared_ptr<act::order_t>>& orders, act::action_t* action,
                                      unit::unit_t& player, std::int32_t cell, std::int32_t mode, bool force);
  // Fires a due pending effect (kind 1 or 2) and appends its orders.
  virtual void perform_reserve(const data::reserve_t<0>& record, std::vector<std::shared_ptr<act::order_t>>& orders,
                               system_t& system, std::int32_t spare, const std::shared_ptr<unit::unit_t>& actor);

  // The step end of a valet (full: also its timers and regeneration; else
  // only its step changes) and of an enemy, after the unit's side started
  // its row; partner is the last actor of the step.
  virtual void on_step_end(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders,
                           const unit::unit_t* partner, std::int32_t mode, bool full);
  virtual void on_enemy_step(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders,
                             const unit::unit_t* partner, std::int32_t mode);
  // What follows a weapon flick of the player's unit (the equipped-item
  // trigger of its use answered 1): its worn weapon acts
  // (logic::use_equipped_item).
  virtual void follow_weapon_flick(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit);

  // Whether the unit is left out of contact and the status refresh: false
  // for the player's unit; an NPC while it is away (unit_t::is_away: it
  // can hide and its controller's hidden flag is set).
  virtual bool skip_test(const unit::unit_t& unit);

  // The unit step that the battle scene's step bridges run: the units act in
  // their order, the player's unit through `callback` (empty: it does
  // nothing) or through an entry; the orders are appended. `move_flag` is
  // the player's movement flag (the step's skip_npcs byte); `continuing`
  // goes on with a turn a stopped step left open (the units that acted sit
  // out, the step is not counted again). The base runs the player's step
  // start, then the real unit step (battle/turn/unit_step.h).
  virtual void run_unit_step(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag,
                             const step::step_callback_t& callback, bool continuing = false);
  // The player's unit performs the context's action (none: nothing).
  virtual void run_unit_step_with_action(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag,
                                         logic::skill_use_t& context);
  // The player's unit performs its automatic action when it has one.
  virtual void run_unit_step_auto(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag,
                                  const std::uint8_t* spare);
  // The presentation orders of the end of a turn (the after-action turn-end
  // pass plays them); the stand-in: none.
  virtual void turn_end_orders(system_t& system, act::order_list_t& orders);
};

turn_step_port& turn_step();
// Installs the real service or a fake; null puts the stand-in back.
void install_turn_step(std::shared_ptr<turn_step_port> port);

}  // namespace varune::battle
