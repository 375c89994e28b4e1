// The command keys of the battle scene: the menu/cancel key, the ten number
// shortcuts and the three quick-item keys, each captured into a latch with
// its time or taken back from it.
#include <cstdint>

#include "battle/main/main.h"
#include "battle/main/utility.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "vlib/debugdraw.h"
#include "vlib/input_dispatch.h"

namespace varune::battle {

namespace detail_command_keys {

// A latched press is honoured this long after its capture.
constexpr double kLatchSeconds = 0.3;
constexpr unsigned kEscapeKey = 0x01;
// Indexed in step with the records of decode_item_key: slot 1, action13, yields 0x10000051.
constexpr std::int32_t kQuickItemIds[3] = {0x10000050, 0x10000051, 0x10000052};

// The limit is inclusive: a press exactly 0.3 s old still counts.
bool fresh(double time) { return GetSeconds() - time <= kLatchSeconds; }

}  // namespace detail_command_keys

// With capture set, polls the devices and returns the press for the caller to keep; without it,
// takes back what menu_latch holds. The capturing path does not write menu_latch itself.
main_t::menu_key_t main_t::decode_menu_key(const frame_input_t& frame, bool capture) {
  using namespace detail_command_keys;
  if (!capture) {
    // This return comes before the latch is cleared, so a press captured too early waits until the
    // scene can use it or it grows stale.
    if (!(in_control && result_open && frame.unconsumed)) return {};
    menu_key_t result;
    if (fresh(menu_latch.time)) result = {menu_latch.fired != 0, menu_latch.shared != 0};
    // Cleared even when the press was too old, so a latched press is handed out at most once.
    menu_latch.fired = 0;
    menu_latch.shared = 0;
    return result;
  }
  const DIApplication* in = DIApplication::Current();
  // The old state is kept because the next line may drop the latch. A release fires only if the
  // latch was set before this call and fell in it; code that clears the latch in between, as the
  // step bridges do, cancels the pending release.
  const bool was_set = right_button_latch;
  if (right_button_latch && !mouse_down(in, 1)) right_button_latch = false;
  bool forced = false;
  if (pick && pick->pointer_input != 0) {
    if (was_set && !right_button_latch && mouse_button_released(1)) forced = true;
    if (!was_set && mouse_pressed(in, 1)) right_button_latch = true;
  }
  if (key_just_pressed(kEscapeKey)) forced = true;
  const bool overlay = system->debug && system->debug->text_shown();
  const data::press_t r = key_config->action7.binding_pressed(data::input_enable_t(!overlay), forced);
  if (!r.fired) return {};
  // In turn_mode the press is reported as not fired, yet its shared mark is still passed on.
  return {!turn_mode, r.shared};
}

// A value of 0 means no key. Keyboard records are tried before the extra mouse buttons, and taking
// back follows the same rules as for the menu key.
main_t::value_key_t main_t::decode_number_key(const frame_input_t& frame, bool capture) {
  using namespace detail_command_keys;
  if (!capture) {
    if (!(in_control && result_open && frame.unconsumed)) return {};
    value_key_t result;
    if (fresh(number_latch.time)) result = {number_latch.value, number_latch.shared};
    number_latch.value = 0;
    number_latch.shared = false;
    return result;
  }
  value_key_t result;
  for (std::size_t i = 0; i < key_config->numbers.size(); ++i) {
    data::KEYCFG::overlapable_t& record = key_config->numbers[i];
    const data::press_t r = record.binding_device_edge(data::kDeviceKeyboard, true);
    // The loop does not stop at the first hit, because every record's hold tracking must be fed on
    // each capture. If two keys fire together, the lower index wins: index 0 gives 1.
    record.binding_track_holds(data::kDeviceKeyboard, true, r.fired);
    if (r.fired && result.value == 0) result = {static_cast<std::int32_t>(i) + 1, r.shared};
  }
  if (result.value != 0) return result;
  // The extra buttons by the pointer-owner state: 1-5 or 6-10.
  const int state = pointer_captured();
  if (state != 1 && state != 2) return {};
  const DIApplication* in = DIApplication::Current();
  static constexpr unsigned kExtraButtons[6] = {2, 3, 4, 5, 6, 7};
  static constexpr std::int32_t kNumbers[6] = {1, 2, 3, 4, 5, 5};
  for (std::size_t i = 0; i < 6; ++i) {
    // State 2 adds 5: button 4 has base number 3 and so gives 8. Buttons 6 and 7 share base number
    // 5.
    if (mouse_pressed(in, kExtraButtons[i])) return {kNumbers[i] + (state == 2 ? 5 : 0), false};
  }
  return {};
}

main_t::value_key_t main_t::decode_item_key(const frame_input_t& frame, bool capture) {
  using namespace detail_command_keys;
  if (!capture) {
    if (!(in_control && result_open && frame.unconsumed)) return {};
    value_key_t result;
    if (fresh(item_latch.time)) result = {item_latch.value, item_latch.shared};
    item_latch.value = 0;
    item_latch.shared = false;
    return result;
  }
  const bool overlay = system->debug && system->debug->text_shown();
  data::KEYCFG::overlapable_t* records[3] = {&key_config->action12, &key_config->action13, &key_config->action14};
  for (std::size_t i = 0; i < 3; ++i) {
    const data::press_t r = records[i]->binding_pressed(data::input_enable_t(!overlay), false);
    // The first record that fires wins, and those after it are not polled in this call.
    if (r.fired) return {kQuickItemIds[i], r.shared};
  }
  return {};
}

}  // namespace varune::battle
