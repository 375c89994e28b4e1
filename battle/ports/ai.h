#pragma once
// The battle AI as the battle sees it: the NPC decision and the skill swap
// of the kind-123 passives (a step goes through logic::make_move_order).
// The base class answers through logic::decide_npc_action and
// logic::replace_skill_by_passive; tests install a recording fake.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/ports/order_list.h"
#include "data/info_tables.h"
#include "data/levels.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle {

class system_t;

// What a walk over a unit's kind-123 passives hands the skill swap of the
// NPC skill choice with each record: the stage record, the battle, the
// candidate list (edited in place) and the extra list (appended to).
struct skill_swap_entry_t {
  info::skill_entry_t use{};
  std::uint8_t added = 0;
};
struct skill_swap_t {
  const info::floorinf_t* stage = nullptr;
  system_t* system = nullptr;
  std::vector<info::skill_entry_ref_t>* candidates = nullptr;
  std::vector<skill_swap_entry_t>* extra = nullptr;
};


class ai_port {
 public:
  virtual ~ai_port() = default;
  // Decides one NPC step and appends its orders. The verdict: above 0 the
  // NPC acted (the resolution's result), below 0 (-1) it used its decision
  // without an action (a step, a pass), 0 it did nothing.
  virtual std::int32_t decide_npc_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                         std::int32_t mode, gameid::UNIT_ID main_target, std::int32_t phase,
                                         bool may_use_skill, bool may_move, bool follow_flag);
  // The skill swap of one kind-123 record; false lets the walk go on.
  virtual bool replace_skill_by_passive(const skill_swap_t& swap, const info::passiveinf_t& record);
};

ai_port& ai();
void install_ai(std::shared_ptr<ai_port> port);

}  // namespace varune::battle
