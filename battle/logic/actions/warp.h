#pragma once
// The warp (effect kind 7): moves each target at once to another cell of
// the floor (far away at random, the floor's gate trap, or a trap of kind
// 4). A warp that touches the party takes the player and the living
// companions along; each later party member lands next to one moved
// before it.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "stratum/grid.h"

namespace varune::battle::unit {
class lower_t;
}

namespace varune::battle::logic {

// The floor's gate trap: among the traps whose row has 2 at byte 20, the
// exit the battle's exit rule ranks first; null when there is none.
std::shared_ptr<unit::lower_t> find_gate_trap(system_t& system);

// Takes units off the grid (area (-1, -1) with their size) for a search
// and puts each back at its old origin when it goes out of scope, however
// the search ends.
class lifted_followers_t {
 public:
  lifted_followers_t() = default;
  lifted_followers_t(const lifted_followers_t&) = delete;
  lifted_followers_t& operator=(const lifted_followers_t&) = delete;
  ~lifted_followers_t();
  // Each unit once; null is ignored.
  void lift(const std::shared_ptr<unit::unit_t>& unit);

 private:
  std::vector<std::pair<std::shared_ptr<unit::unit_t>, stratum::int_point_t>> lifted_;
};

// The AI's predicate for kind 7: 0 usable, 2 not.
std::int32_t warp_usable(const unit::unit_t& user, const unit::unit_t& target);

class warp_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  // The move with its bookkeeping.
  void warp_move(act::unit_t& act_unit, combatant_t& target, stratum::int_point_t cell);

  // The party members the warp added to the targets.
  std::vector<std::unique_ptr<combatant_t>> added;
};

std::unique_ptr<action_t> make_warp_action(const action_args_t& args);

}  // namespace varune::battle::logic
