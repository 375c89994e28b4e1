/*
 * Builds closures that run later, when they are called with an order list. Each holds its own
 * shared pointer, so the unit lives at least as long as the callback, and notes its command in the
 * controller before any order is added.
 */
#include "battle/turn/step_callbacks.h"

#include "battle/act/orders.h"
#include "battle/unit/controllers.h"
#include "battle/logic/move_order.h"
#include "battle/unit/unit.h"

namespace varune::battle::step {

namespace detail_step_callbacks {

void note_command(unit::unit_t& unit, std::int32_t command) {
  logic::pc_t& pc = logic::unit_controller(unit);
  pc.last_action_a = command;
  pc.last_action_set = false;
  pc.last_action_b = 0;
}

}  // namespace detail_step_callbacks

step_callback_t make_move_callback(const std::shared_ptr<unit::unit_t>& unit, std::int32_t direction) {
  return [unit, direction](act::order_list_t& orders, std::shared_ptr<act::action_t>&, std::int32_t&) {
    if (!unit) return false;
    detail_step_callbacks::note_command(*unit, kMoveCommand);
    // The unsigned cast folds both bounds into one test: direction -1 becomes 4294967295 and
    // fails, so the command stays noted but no move is built.
    if (static_cast<std::uint32_t>(direction) <= 8) logic::make_move_order(orders, *unit, 0, 0, direction, false);
    return false;
  };
}

step_callback_t make_stay_callback(const std::shared_ptr<unit::unit_t>& unit, std::int32_t value) {
  return [unit, value](act::order_list_t& orders, std::shared_ptr<act::action_t>&, std::int32_t&) {
    if (!unit) return false;
    detail_step_callbacks::note_command(*unit, kStayCommand);
    auto still = std::make_shared<act::still_t>();
    still->unit = unit->id;
    still->direction = value;
    orders.push_back(std::move(still));
    return false;
  };
}

}  // namespace varune::battle::step
