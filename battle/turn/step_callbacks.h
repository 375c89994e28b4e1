#pragma once
// The player's step commands as callbacks of the unit step: a move in a
// direction and a stay. Both note the command in the player's controller
// and answer false (the player made no action order).
#include <cstdint>
#include <functional>
#include <memory>

#include "battle/act/order.h"
#include "battle/ports/order_list.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

inline constexpr std::int32_t kMoveCommand = 0x10000081;
inline constexpr std::int32_t kStayCommand = 0x10000082;

// Command 0x10000081; a direction 0..8 builds the move through the move
// builder (answering false all the same), any other builds nothing.
step_callback_t make_move_callback(const std::shared_ptr<unit::unit_t>& unit, std::int32_t direction);
// Command 0x10000082 and a still_t order for the unit with `value`.
step_callback_t make_stay_callback(const std::shared_ptr<unit::unit_t>& unit, std::int32_t value);

}  // namespace varune::battle::step
