#pragma once
// The commands of the sub-orders: each class pushes its commands after the
// waits of its fire time on the action's sub-order track (one wait per
// group, as suborder_timing's fire looks them up).
#include <vector>

#include "battle/act/visitor.h"
#include "battle/ports/facade.h"

namespace varune::battle::act {

// Pushes the sub-order's commands after `waits` (fire_time's groups, in
// order). Held objects and keys the sub-order hands over leave it empty.
void push_suborder_commands(Interface::interface_t& iface, const std::vector<Interface::node_ptr>& waits,
                            suborder_t& suborder);

}  // namespace varune::battle::act
