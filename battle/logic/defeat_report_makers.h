#pragma once
// The presentation of a defeat's rewards: the report callbacks of the
// defeat handling bound to the order makers, over the action order being
// built or over the step's order list. The battle's set-up installs them.
#include "battle/act/action.h"
#include "battle/act/order.h"
#include "battle/logic/defeat_rewards.h"

namespace varune::battle {
class system_t;
}

namespace varune::battle::logic {

// Experience, DP (through dp_gain on the active player), level, item,
// condition, darkness (lifted only when nobody holds passive 131), force
// (text 198) and money (text 219) reports as sub-orders of `order`; an
// amount of 0 logs nothing. A race's valet turn (first value not 0) is a
// show_valet_turn_t part here, a change_valet_turn_t order in the
// standalone form.
defeat_reports_t defeat_reports_in_action(system_t& system, act::action_t& order);
// The same as standalone orders appended to `orders`; a unit in a hug
// names its partner too.
defeat_reports_t defeat_reports_standalone(system_t& system, act::order_list_t& orders);
// Installs both forms as the defeat handling's report makers.
void install_defeat_order_makers();

}  // namespace varune::battle::logic
