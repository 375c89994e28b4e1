/*
 * Ends a waiting node on one press, on a timeout or on a predicate's word, and runs its callback
 * at most once. The constructor enters the node in the scene's advance, input and owned lists;
 * after that input() and advance() decide only when to end it, both through suicide().
 * on_suicide() is the one place that runs the callback, so clearing on_end first ends the wait
 * silently. The manual reuses this path and adds a drawer and one more decide key.
 */
#include "interface/hud/click_wait.h"

#include <cfloat>
#include <limits>

#include "interface/core/cockpit.h"
#include "interface/core/helpers.h"
#include "interface/hud/battle_log.h"
#include "platform/input.h"
#include "sys/input.h"
#include "vlib/input_dispatch.h"
#include "vlib/scene_core.h"

namespace varune::Interface {

namespace detail_click_wait {

bool key(int code) {
  const DIApplication* in = DIApplication::Current();
  return in && key_pressed(*in, code);
}

bool pad_free() { return pointer_captured() == 0; }

}  // namespace detail_click_wait
using namespace detail_click_wait;

bool mouse_pressed(int button) {
  const DIApplication* in = DIApplication::Current();
  // A button already held when a wait opens is down in both polls, so it does not end the wait
  // until it is released and pressed again.
  return in && (in->mouse.rgbButtons[button] & 0x80) != 0 && (in->previous_mouse.rgbButtons[button] & 0x80) == 0;
}

bool pad_pressed(int button) {
  const DIApplication* in = DIApplication::Current();
  return in && (in->pad_state.js.rgbButtons[button] & 0x80) != 0 &&
         (in->previous_pad_state.js.rgbButtons[button] & 0x80) == 0;
}

click_wait_t::click_wait_t(const std::shared_ptr<click_wait_t>& self, core::core_t& scene,
                           std::function<void()> end, std::function<bool(const inputter::state_t&)> waiting,
                           double seconds)
    : inputter::node_t(kModalInputOrder),
      enable_pre_shared_from_this(self),
      core(&scene),
      on_end(std::move(end)),
      still_waiting(std::move(waiting)),
      time_left(seconds) {
  // Each pointer shares ownership with self but points at a different base subobject, so a list
  // holding one keeps the whole node alive.
  scene.advance_list.add(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
  scene.input_list.add(std::shared_ptr<inputter::node_t>(self, static_cast<inputter::node_t*>(this)));
  suicider::container_t::adopt(scene.owned, std::shared_ptr<suicider::node_t>(self, static_cast<suicider::node_t*>(this)));
}

bool click_wait_t::is_decide() {
  return key(sys::DIK_RETURN) || key(sys::DIK_NUMPADENTER) || mouse_pressed(0) ||
         (pad_free() && (pad_pressed(0) || pad_pressed(3)));
}

bool click_wait_t::is_cancel() {
  return key(sys::DIK_ESCAPE) || key(sys::DIK_BACK) || key(sys::DIK_SPACE) || mouse_pressed(1) ||
         (pad_free() && (pad_pressed(1) || pad_pressed(2)));
}

void click_wait_t::input(inputter::state_t& state) {
  // Tested ahead of input_enabled, so the wait can be called off even while input is disabled; an
  // empty predicate skips the test.
  if (still_waiting && !still_waiting(state)) {
    on_end = nullptr;
    suicide();
    return;
  }
  if (!state.input_enabled) return;
  if (is_decide()) {
    core->block_input();
    state.input_enabled = false;
    play_hud_sound("se001");
    core->kept_until_drawn.push_back(shared_from_this());
    suicide();
  } else if (is_cancel()) {
    core->block_input();
    state.input_enabled = false;
    play_hud_sound("se002");
    suicide();
  }
}

void click_wait_t::advance(const inputter::state_t& step) {
  // Time runs on every running step, but the end needs a top-running one: with 0.5 left, a covered
  // step of 0.6 leaves -0.1 and the next top-running step ends the wait.
  if (step.running) time_left -= step.frame_time;
  if (step.top_running && time_left <= 0.0) suicide();
}

void click_wait_t::on_suicide(bool by_owner) {
  if (by_owner || !on_end) return;
  core->kept_until_drawn.push_back(shared_from_this());
  // Moved to a local and cleared before the call, so a callback that ends this node again finds
  // nothing left to run.
  const std::function<void()> call = std::move(on_end);
  on_end = nullptr;
  call();
}

manual_t::drawer_t::drawer_t()
    : manual_draw_t(std::numeric_limits<float>::quiet_NaN(), 0.0), draw::node_t(kManualDrawOrder, 1.0f) {}

void manual_t::drawer_t::draw(draw_context_t&) { manual_draw_t::draw(); }

manual_t::manual_t(const std::shared_ptr<click_wait_t>& self, core::core_t& scene, std::function<void()> end)
    : click_wait_t(self, scene, std::move(end), nullptr, DBL_MAX), drawer(std::make_shared<drawer_t>()) {
  ++draw::detail::container_t::change_counter();
  scene.draw_list.add(std::static_pointer_cast<draw::node_t>(drawer));
}

// input() calls this virtually, so F2 takes the whole decide path, sound and callback included.
bool manual_t::is_decide() { return click_wait_t::is_decide() || key(sys::DIK_F2); }

std::shared_ptr<manual_t> make_manual(core::core_t& core, std::function<void()> on_end) {
  return std::static_pointer_cast<manual_t>(pre_shared::make_pre_shared<manual_t>(core, std::move(on_end)));
}

std::weak_ptr<manual_t> cockpit_t::open_manual(std::function<void()> on_end) {
  return make_manual(*core, std::move(on_end));
}

}  // namespace varune::Interface
