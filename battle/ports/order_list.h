#pragma once
// The order list and the unit step's callback as the ports name them,
// without the order records (battle/act/order.h holds those).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace varune::battle::act {
class order_t;
class action_t;
using order_list_t = std::vector<std::shared_ptr<order_t>>;
}  // namespace varune::battle::act

namespace varune::battle::step {

// The unit step's callback: the step's orders, the player action (filled
// when the player's unit made an action order) and the flick kind.
using step_callback_t =
    std::function<bool(act::order_list_t& orders, std::shared_ptr<act::action_t>& action, std::int32_t& flick)>;

}  // namespace varune::battle::step
