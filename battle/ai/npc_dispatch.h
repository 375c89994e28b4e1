#pragma once
// The NPC decision: one numbered decision per call, handed to the enemy or
// the valet decider by the unit's class, and the movement steps the
// deciders take (defined with the step machinery).
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/approach.h"
#include "battle/logic/npc_steps.h"
#include "battle/logic/reserved_places.h"
#include "battle/logic/room_steps.h"
#include "battle/act/order.h"
#include "stratum/grid.h"

namespace varune::battle::unit {
class unit_t;
struct area_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

class ai_t;

// Picks the decider of a unit and numbers the decisions. The deciders are
// the class's own; a derived class may replace them (tests do).
class npc_dispatch_t {
 public:
  virtual ~npc_dispatch_t() = default;

  // Raises the decision serial by one, then: an enemy's decision (both
  // reaction plans settled after a nonzero verdict, the side step first),
  // a valet's decision, or 0 for any other unit. Without a main target the
  // serial is still raised and the answer is 0 (the player may have fallen
  // earlier in the same step). Verdict: above 0 acted, -1 passed, 0 nothing.
  std::int32_t decide(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                      unit::unit_t* main_target, std::int32_t phase, bool may_use_skill, bool may_move,
                      bool follow_flag);

 private:
  // The enemy and the valet deciders (battle/ai/decider.h).
  virtual std::int32_t decide_enemy_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                           std::int32_t mode, unit::unit_t& main_target, std::int32_t phase,
                                           bool may_use_skill, bool may_move);
  virtual std::int32_t decide_valet_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                           std::int32_t mode, unit::unit_t& main_target, std::int32_t phase,
                                           bool may_use_skill, bool may_move, bool follow_flag);
};

// The program's dispatch (npc_dispatch_t::decide).
std::int32_t decide_npc_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                               unit::unit_t* main_target, std::int32_t phase, bool may_use_skill, bool may_move,
                               bool follow_flag);

// The movement steps of the deciders are declared beside their bodies:
// npc_steps.h, approach.h, room_steps.h and reserved_places.h.

}  // namespace varune::battle::logic
