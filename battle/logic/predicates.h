#pragma once
// The passive predicates of the rules: whether a unit may act at all, use
// skills or items, use one given skill (seals of passive 25, stops, hug
// links, costs), the party rank and skill set, and the step-reaction data
// that decides once per turn whether an evasive step is taken.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "battle/setup/amounts.h"
#include "battle/step/steps.h"
#include "vlib/rng.h"

namespace varune::info {
struct skillinf_t;
struct skill_set_t;
}  // namespace varune::info
namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

// 0 when nothing stops the unit; 1 static, 6 enemy stop, 2-5 by the stop
// conditions of passive 54.
std::int32_t stop_reason(const unit::unit_t& unit);
// The stop reason, else 6 when the seals close every kind of skill.
std::int32_t skill_stop_reason(const unit::unit_t& unit);
bool can_act(const unit::unit_t& unit);
bool can_use_any_skill(const unit::unit_t& unit);
// True when the row falls outside every class the mask (a seal word or a
// class mask of another passive) selects.
bool passive_class_test(const info::skillinf_t& row, std::int32_t mask);
bool can_use_skill(const unit::unit_t& unit, const info::skillinf_t& row);
// can_use_skill and the MP cost (127: all MP, at least 1).
bool can_pay_and_use_skill(const unit::unit_t& unit, const info::skillinf_t& row);
// With the companion and DP checks; `skip` leaves out the use checks.
bool can_use_skill_here(unit::unit_t& unit, const info::skillinf_t& row, bool skip);
bool can_use_items(const unit::unit_t& unit);

// The party rank (party_rank_of) is in steps.h, with the placement order
// that reads it.
// The party's skill set and the count of present companions are in
// amounts.h.
// False for id 0 or an id not placed; else (alive_only) life >= 1.0, or
// the unit has not expired.
bool valet_in_battle(const system_t& system, std::int32_t companion_id, bool alive_only);

// The game state's saved random streams by key.
using stream_key_t = std::pair<std::int32_t, std::int32_t>;
std::map<stream_key_t, Xorshift::xorshift_t<64>>& saved_streams();
// The step-reaction stream (-1, k): made from integer values 8-11 on first
// need (both words 0: the standard seed).
Xorshift::xorshift_t<64>& step_reaction_stream(std::int32_t k);
// Empties the streams and the party skill set (a new game; tests).
void reset_saved_streams();

class bs_step_t {
 public:
  // The base of the side-step and back-step data: the decision of one turn.
  class data_t {
   public:
    // The rate is the largest X among the unit's passives of the kind.
    data_t(const unit::unit_t& unit, std::int32_t passive_kind);
    virtual ~data_t() = default;
    virtual bool applies(unit::unit_t& unit, unit::unit_t& foe) = 0;
    // 0 no target, 1 the foe, other: a companion of the foe's side.
    virtual std::int32_t evaluate(unit::unit_t& unit, unit::unit_t& foe) = 0;
    // Decides at most once per turn stamp.
    void decide(std::int32_t mode, unit::unit_t& unit, unit::unit_t& foe);
    std::shared_ptr<unit::unit_t> pick(unit::unit_t& unit, unit::unit_t& foe);

    std::int32_t turn_stamp = -1;
    std::weak_ptr<unit::unit_t> found;
    double rate = 0.0;
    bool fresh = false;
  };
};

}  // namespace varune::battle::logic
