// The step bridges of the battle scene: each runs one unit step of the rule
// logic for the player's command, plays its orders at once and notes the
// kind of step; and the commit of a command and of a screen.
#include <cstdint>
#include <utility>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/hud_services.h"
#include "battle/main/main.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/turn_step.h"
#include "battle/turn/step_callbacks.h"
#include "battle/unit/unit.h"

namespace varune::battle {

namespace detail_bridges {

// Every step runs the scene this much faster for a moment.
constexpr double kStepBoosterSeconds = 0.1;

}  // namespace detail_bridges

// The battle's window stack: a screen stays on it while it lives.
void system_t::push_window(std::weak_ptr<void> window) {
  // Dead entries are dropped before each push, so the stack holds weak references that shrink away
  // as screens die; being on the stack never keeps a screen alive.
  std::erase_if(window_stack, [](const std::weak_ptr<void>& w) { return w.expired(); });
  window_stack.push_back(std::move(window));
}

// Clearing unconsumed is what closes the frame to the readers that test it, such as the key
// decoders and the debug words. The end check comes after that. Callers pass play_sound as false
// to commit in silence.
void main_t::commit_input(frame_input_t& frame, bool play_sound) {
  if (play_sound && driver_sounds().play) driver_sounds().play("se001", 1.0f);
  frame.unconsumed = false;
  check_battle_end(frame);
}

// Puts the screen up without touching the frame: the input stays open and swallow_shared keeps its
// value, unlike in show_screen_and_commit. An expired screen returns false before anything has
// changed.
bool main_t::show_screen(const std::weak_ptr<void>& screen) {
  if (screen.expired()) return false;
  system->push_window(screen);
  wait_list.push_back(screen);
  if (driver_sounds().play) driver_sounds().play("se001", 1.0f);
  return true;
}

// The sound comes from commit_input here, so it is not played a second time. As in show_screen, an
// expired screen leaves the frame and both lists as they were.
bool main_t::show_screen_and_commit(frame_input_t& frame, const std::weak_ptr<void>& screen) {
  if (screen.expired()) return false;
  system->push_window(screen);
  wait_list.push_back(screen);
  commit_input(frame, true);
  swallow_shared = true;
  return true;
}

// The latch is dropped even when no menu can be made. The local pointer keeps a new menu alive
// while the stack and the wait list take their weak references; a null menu commits nothing.
void main_t::open_battle_menu(frame_input_t& frame) {
  right_button_latch = false;
  const std::shared_ptr<void> menu = make_battle_menu(presentation, nullptr);
  if (menu) show_screen_and_commit(frame, menu);
}

// Steps 5 to 9 of every bridge.
void main_t::bridge_end(act::order_list_t& orders, frame_input_t& frame, std::int32_t kind) {
  save_pending() = true;
  if (presentation) battle::presentation().play_orders(*presentation, orders);
  last_step_kind = kind;
  lowers_phase = 0;
  // Kind 5, the idle step, asks for a HUD refresh and leaves the frame's input open, with no end
  // check. Kinds 1 to 4 commit the frame without a sound.
  if (kind == 5)
    system->hud_refresh = true;
  else
    commit_input(frame, false);
  system->add_booster(detail_bridges::kStepBoosterSeconds);
}

// The decision serial moves on before the step runs. A null direction is passed to the callback as
// -1, and the unit pointer is null when no shared pointer owns the player.
void main_t::step_move(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                       const std::int32_t* direction) {
  right_button_latch = false;
  system->clear_action_marks();
  advance_decision_serial();
  act::order_list_t step_orders;
  // The unit's shared pointer keeps it alive for the callback's life.
  const auto unit = std::dynamic_pointer_cast<unit::unit_t>(player.weak_from_this().lock());
  turn_step().run_unit_step(step_orders, player, move_flag,
                            step::make_move_callback(unit, direction ? *direction : -1));
  // The caller's list is replaced, not appended to, and this must come before bridge_end, which
  // plays the orders from it.
  orders = std::move(step_orders);
  bridge_end(orders, frame, 1);
}

// Follows the order of step_move, but with the stay callback and kind 2; a null aim becomes 0, not
// -1.
void main_t::step_stay(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                       const std::int32_t* aim) {
  right_button_latch = false;
  system->clear_action_marks();
  advance_decision_serial();
  act::order_list_t step_orders;
  const auto unit = std::dynamic_pointer_cast<unit::unit_t>(player.weak_from_this().lock());
  turn_step().run_unit_step(step_orders, player, move_flag, step::make_stay_callback(unit, aim ? *aim : 0));
  orders = std::move(step_orders);
  bridge_end(orders, frame, 2);
}

// Unlike the move, stay and idle steps, this one does not advance the decision serial itself. The
// operand goes on as a pointer, so null reaches the step unchanged.
void main_t::step_walk(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                       const std::uint8_t* operand) {
  right_button_latch = false;
  system->clear_action_marks();
  act::order_list_t step_orders;
  turn_step().run_unit_step_auto(step_orders, player, move_flag, operand);
  orders = std::move(step_orders);
  bridge_end(orders, frame, 3);
}

void main_t::step_action(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag,
                         frame_input_t& frame, logic::skill_use_t& context) {
  right_button_latch = false;
  system->clear_action_marks();
  act::order_list_t step_orders;
  turn_step().run_unit_step_with_action(step_orders, player, move_flag, context);
  orders = std::move(step_orders);
  bridge_end(orders, frame, 4);
}

// Runs with an empty callback. The continuing flag is true only for a non-null pointer to a
// non-zero byte.
void main_t::step_idle(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                       const std::uint8_t* continuing) {
  right_button_latch = false;
  system->clear_action_marks();
  advance_decision_serial();
  act::order_list_t step_orders;
  turn_step().run_unit_step(step_orders, player, move_flag, step::step_callback_t{}, continuing && *continuing != 0);
  orders = std::move(step_orders);
  bridge_end(orders, frame, 5);
}

}  // namespace varune::battle
