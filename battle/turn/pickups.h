#pragma once
// What a unit picks up where its move ends, as orders: each object taken
// pops to the unit, loses its actor, sounds and gets a log line; each one
// left behind gets a log line of its own.
#include <memory>

#include "battle/act/order.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// True when the scene driver deferred an object (the step then leaves the
// turn open).
bool push_pickup_orders(act::order_list_t& orders, unit::unit_t& unit);

}  // namespace varune::battle::step
