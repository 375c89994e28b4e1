/*
 * Turns a request for an NPC decision into a call of the enemy or the valet decider, chosen by the
 * unit's dynamic type. decide_npc_action() forwards to one shared dispatcher, whose decide()
 * raises the serial, checks the target and then calls a private virtual method. That method passes
 * on to the free function of the same name, so a derived class can replace a decider while the
 * steps around it stay as they are.
 */
#include "battle/ai/npc_dispatch.h"

#include "battle/ai/decider.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/logic/evasion_steps.h"
#include "battle/unit/enemy.h"
#include "battle/unit/valet.h"

namespace varune::battle::logic {

std::int32_t npc_dispatch_t::decide(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                    std::int32_t mode, unit::unit_t* main_target, std::int32_t phase,
                                    bool may_use_skill, bool may_move, bool follow_flag) {
  advance_decision_serial();
  if (!main_target) return 0;
  // An enemy's verdict is returned whatever it is, so a 0 from the enemy decider does not lead on
  // to the valet test.
  if (dynamic_cast<unit::enemy_unit_t*>(&unit)) {
    const std::int32_t verdict =
        decide_enemy_action(orders, step, unit, mode, *main_target, phase, may_use_skill, may_move);
    // Both -1 and a positive verdict settle the plans; after 0 they stay as the decider left them.
    if (verdict != 0) {
      ai_t& ai = npc_controller(unit);
      settle_step(ai.side_step);
      settle_step(ai.back_step);
    }
    return verdict;
  }
  if (dynamic_cast<unit::valet_unit_t*>(&unit))
    return decide_valet_action(orders, step, unit, mode, *main_target, phase, may_use_skill, may_move, follow_flag);
  return 0;
}

std::int32_t npc_dispatch_t::decide_enemy_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                                 std::int32_t mode, unit::unit_t& main_target, std::int32_t phase,
                                                 bool may_use_skill, bool may_move) {
  // The qualifier selects the free function; the bare name would find this member and call itself
  // without end.
  return logic::decide_enemy_action(orders, step, unit, mode, main_target, phase, may_use_skill, may_move);
}

std::int32_t npc_dispatch_t::decide_valet_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                                 std::int32_t mode, unit::unit_t& main_target, std::int32_t phase,
                                                 bool may_use_skill, bool may_move, bool follow_flag) {
  return logic::decide_valet_action(orders, step, unit, mode, main_target, phase, may_use_skill, may_move,
                                    follow_flag);
}

std::int32_t decide_npc_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                               unit::unit_t* main_target, std::int32_t phase, bool may_use_skill, bool may_move,
                               bool follow_flag) {
  // Built on the first call and shared by later ones; the class has no fields, so no state passes
  // from one decision to the next.
  static npc_dispatch_t dispatch;
  return dispatch.decide(orders, step, unit, mode, main_target, phase, may_use_skill, may_move, follow_flag);
}

}  // namespace varune::battle::logic
