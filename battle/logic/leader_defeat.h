#pragma once
// Pending effects called off when their owners die, and the end of the
// enemies' side once no leader of it lives: the forms for the action
// resolution (parts of the order being built) and for the unit step
// (orders in a list).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/order.h"
#include "battle/records/gameid.h"

namespace varune::data {
template <int Kind>
class reserve_t;
}
namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

using dead_id_set_t = std::unordered_set<gameid::UNIT_ID>;

// Some unit of the unit map is a leader (foe bit 0x02) with life >= 1.
bool leader_alive(const battle::system_t& system);

// Appends one erase_actors_t holding the ids to the order's parts.
void push_erase_actors(act::action_t& order, std::vector<gameid::UNIT_ID> ids);

// One pending effect called off into the order being built: a kind-2
// record's floor objects leave (one erase_actors_t when there are any), a
// kind-3 record's parked unit comes back.
void call_off_pending_effect(const data::reserve_t<0>& record, act::action_t& order);
// The same into a list of orders; `other`, when set, is handed to the
// return of a parked unit.
void call_off_pending_effect_orders(const data::reserve_t<0>& record, battle::system_t& system,
                                    act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& other);

// Walks the pending effects in map order: entries without a record are
// erased; those owned by a unit of the set (every entry for the _all form)
// are called off and erased.
void call_off_pending_of(const dead_id_set_t& dead, act::action_t& order);
void call_off_all_pending(act::action_t& order);
void call_off_pending_orders(battle::system_t& system, const unit::unit_t& owner, act::order_list_t& orders,
                             const std::shared_ptr<unit::unit_t>& other);
void call_off_all_pending_orders(battle::system_t& system, act::order_list_t& orders,
                                 const std::shared_ptr<unit::unit_t>& other);

// The resolution's check of an enemy sent off with its side: the order, the
// index of the enemy's part (its doa already set to the removed mark), the
// acting unit and the enemy.
using removal_check_t = std::function<void(act::action_t& order, std::size_t part, unit::unit_t* actor,
                                           const std::shared_ptr<unit::unit_t>& enemy)>;

// The resolution's settling of the use's deaths: while a leader lives only
// the dead units' pending effects are called off. Otherwise every pending
// effect is, the removed floor objects leave (one erase_actors_t), and every
// enemy in unit-map order gets a part marked removed, a dead_to_hide_like_so,
// the removal check, and drops what it carried (drop kind 5, each drop kept
// by a discard_object_t<4>).
void settle_deaths_in_action(act::action_t& order, unit::unit_t* actor, const dead_id_set_t& dead,
                             const removal_check_t& removal);

// The unit step's settling of a death (D died, K its killer or null): while
// a leader lives only D's pending effects are called off. Otherwise every
// pending effect is, the removed floor objects go, and every enemy in
// unit-map order leaves the unit map with a dead_to_hide_like_t (subject E
// without a killer; the list [E, K] with one) waiting `wait`; an enemy unit
// drops what it carried (drop kind 5), each drop kept by a discard_t.
void settle_death_in_step(act::order_list_t& orders, unit::unit_t& dead, const std::shared_ptr<unit::unit_t>& killer,
                          double wait);

}  // namespace varune::battle::logic
