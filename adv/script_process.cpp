#include "adv/script_process.h"
#include "adv/story_snapshot.h"
#include "adv/story_layers.h"

#include <climits>
#include <cmath>
#include <string>

#include "adv/backlog_view.h"
#include "adv/message_display.h"
#include "adv/read_modes.h"
#include "adv/story_scene.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "script/bind/ports.h"
#include "script/bind/story_calls.h"
#include "puppet/sprite/sprite.h"
#include "script/runner.h"
#include "script/story_marks.h"
#include "script/variable_list.h"
#include "script/story_reveal.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "sys/input.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "vlib/effect_port.h"
#include "vlib/input_info.h"

namespace varune::adv {

std::uint32_t frame_millis(double dt) {
  if (!(dt > 0)) return 0;
  const double ms = std::trunc(dt * 1000.0);
  if (ms >= 4294967295.0) return 0xFFFFFFFFu;
  return ms < 1 ? 1u : static_cast<std::uint32_t>(ms);
}

namespace {

using story::story_t;

// The input object as the update reads it: "pressed" is down in this poll
// and up in the previous one, "held" down in this poll.
struct frame_input_t {
  DIApplication* in = DIApplication::Current();

  bool key_held(int code) const { return in && code > 0 && code < 256 && (in->keys[code] & 0x80) != 0; }
  bool key_pressed(int code) const {
    return key_held(code) && (in->previous_keys[code] & 0x80) == 0;
  }
  bool pad_held(int b) const { return in && (in->pad_state.js.rgbButtons[b] & 0x80) != 0; }
  bool pad_pressed(int b) const { return pad_held(b) && (in->previous_pad_state.js.rgbButtons[b] & 0x80) == 0; }
  bool mouse_held(int b) const { return in && (in->mouse.rgbButtons[b] & 0x80) != 0; }
  bool mouse_pressed(int b) const { return mouse_held(b) && (in->previous_mouse.rgbButtons[b] & 0x80) == 0; }
  std::int32_t threshold() const {
    const std::int32_t t = in ? in->axis_max * 9 / 10 : 1;
    return t < 1 ? 1 : t;
  }
  std::int32_t stick_x() const { return in ? in->pad_state.js.lX : 0; }
  std::int32_t stick_y() const { return in ? in->pad_state.js.lY : 0; }
  std::int32_t rest() const { return in ? in->wheel_rearm : 0; }
  std::int32_t half_notch() const { return in ? in->wheel_half_step : 0; }
};

// The mouse moved along both axes, or a direction key or stick direction
// fired in this poll.
bool input_activity(const frame_input_t& in) {
  if (!in.in) return false;
  if (in.in->mouse.lX != 0 && in.in->mouse.lY != 0) return true;
  // Arrow keys and numpad 8, 4, 6, 2.
  for (int code : {0xC8, 0xD0, 0xCB, 0xCD, 0x48, 0x4B, 0x4D, 0x50})
    if (in.key_pressed(code)) return true;
  const std::int32_t t = in.threshold();
  const auto beyond = [t](std::int32_t v) { return v >= t || v <= -t; };
  const bool now = beyond(in.stick_x()) || beyond(in.stick_y());
  const bool before = beyond(in.in->previous_pad_state.js.lX) || beyond(in.in->previous_pad_state.js.lY);
  return now && !before;
}

bool system_menu_open() { return scene_ports().system_menu->is_open(); }
bool backlog_open() { return scene_ports().input->backlog_view_open(); }

// With "VoiceSkip", ending a page stops the voices.
void stop_voices_on_advance() {
  if (VoiceSkip != 0 && !story::sound_state().voices.empty()) story::stop_voices();
}

// The page ends: the current window's lines are done, every wait clears,
// the windows are hidden at once.
void end_page(story_t& s) {
  s.window().line_count = -1;
  s.page_wait = 0;
  s.wait.wait_ms = 0;
  s.wait.interrupt();
  story::hide_windows(true);
  stop_voices_on_advance();
}

void set_cursor_type(int type) {
  if (auto& set = input_info::environment().set_cursor_type) set(type);
}

void switch_skip_off(story_t& s) {
  s.skip_mode = false;
  s.system_flags[14] = 0;
}

// Step 10: arrow and Return keys from the pad while links take input.
void emulate_pad_keys(story_t& s, const frame_input_t& in, double dt) {
  if (!in.pad_pressed(1) && !in.key_held(sys::DIK_SPACE) && !in.key_held(sys::DIK_ESCAPE)) s.cancel_latch = false;
  if (s.pad_repeat_time > 0) s.pad_repeat_time = std::fmax(0.0, s.pad_repeat_time - dt);
  const std::int32_t t = in.threshold();
  std::int16_t key = 0;
  if (in.pad_pressed(0) || in.pad_pressed(3)) {
    key = sys::VK_RETURN;
  } else if (in.pad_pressed(1)) {
    key = sys::VK_SPACE;
  } else if (in.stick_y() <= -t) {
    key = sys::VK_UP;
  } else if (in.stick_y() >= t) {
    key = sys::VK_DOWN;
  } else if (in.stick_x() <= -t) {
    key = sys::VK_LEFT;
  } else if (in.stick_x() >= t) {
    key = sys::VK_RIGHT;
  }
  if (key != s.pad_key) {
    s.pad_repeat_time = 0;
    s.pad_key_fresh = true;
  }
  if (key != 0 && !(key == s.pad_key && s.pad_repeat_time > 0)) {
    sys::PostMessage(sys::MainWindow(), sys::WM_KEYDOWN, static_cast<sys::WPARAM>(key), s.pad_key_fresh ? 0x4001 : 1);
    if (in.in) s.pad_repeat_time = s.pad_key_fresh ? in.in->repeat_delay : in.in->repeat_interval;
  }
  s.pad_key_fresh = s.pad_repeat_time == 0;
  s.pad_key = key;
}

// Step 14: the latch goes once nothing of the other screen is held.
void release_latch(story_t& s, const frame_input_t& in) {
  if (!s.input_latch) return;
  for (int k : {203, 75, 205, 77, 200, 72, 208, 80}) {
    if (in.key_held(k)) return;
  }
  for (int k : {28, 156, static_cast<int>(GetCustomKey(4)), 1, 14, static_cast<int>(GetCustomKey(5))}) {
    if (in.key_pressed(k)) return;
  }
  const std::int32_t t = in.threshold();
  if (std::abs(in.stick_x()) >= t || std::abs(in.stick_y()) >= t) return;
  for (int b : {0, 3, 1, 2}) {
    if (in.pad_pressed(b)) return;
  }
  s.input_latch = false;
}

// Step 21: the waits, then one step of the script when none holds.
void run_waits(story_t& s, std::uint32_t frame_ms) {
  if (s.skip_active) {
    s.wait.wait_ms = 0;
    s.wait.interrupt();
  } else {
    if (s.wait.wait_ms > frame_ms) {
      s.wait.wait_ms -= frame_ms;
      return;
    }
    if (s.wait.wait_ms != 0) {
      s.page_wait = 0;
      const int current = s.current_window == 1 ? 1 : 0;
      s.windows[s.system_flags[19] == 1 ? 1 - current : current].line_count = -1;
      s.wait.wait_ms = 0;
    }
    if (s.wait.strict_deadline != 0) {
      if (s.wait.strict_deadline > GetSeconds()) return;
      s.wait.strict_deadline = 0;
      s.wait.strict_wait_state = 0;
    }
  }
  if (s.page_wait) {
    if (s.auto_mode()) {
      s.page_wait = 0;
      s.auto_wait_armed = MsgAutoInterval;
      s.wait.wait_ms = static_cast<std::uint32_t>(MsgAutoInterval);
      show_mode_indicator();
      return;
    }
    if (!s.skip_active) return;
    if (backlog_open()) {
      scene_ports().input->close_backlog_view();
      return;
    }
    s.page_wait = 0;
    s.window().line_count = -1;
    story::hide_windows(true);
    stop_voices_on_advance();
    set_cursor_type(0);
  }
  s.page_wait_from_page = 0;
  s.auto_wait_armed = 0;
  varune::story::flush_page_marks();
  varune::story::refresh_variable_list();
  if (script_stack()) RunScript();
}

}  // namespace

void apply_effect_scene() {
  effect_port::apply_scene();
  effect_port::apply_lights();
}

void update_effect_group(double seconds, std::uint32_t mask) {
  const std::uint32_t saved = effect_port::update_mask();
  effect_port::set_update_mask(mask);
  effect_port::update(seconds);
  effect_port::set_update_mask(saved);
  if (effect_port::scene_applied()) effect_port::clear_scene_flags();
}

void update_process_beneath(double seconds) {
  ProcessStack& stack = GetProcessStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    CProcess* p = *it;
    if (!p->active) break;
    if (p->name() != "Script" && p->name() != "SystemMenu") {
      ProcessHold hold(p);
      p->Update(seconds);
      break;
    }
  }
}

}  // namespace varune::adv

int CScriptProcess::Update(double dt) {
  using namespace varune::adv;
  story_t& s = varune::story::story();
  scene_ports_t& ports = scene_ports();
  const frame_input_t in;

  // 1. Guards. While a camp runs this update beneath itself, the camp has
  // the input.
  const bool camp_busy = varune::story::script_busy_depth() != 0;
  bool swallowed = camp_busy || s.input_guard_time > 0;
  if (s.input_guard_time > 0) s.input_guard_time -= dt;
  if (s.wheel_guard_time > 0) s.wheel_guard_time -= dt;
  const auto input_on = [&s] { return s.system_flags[8] != 1; };

  // 2. The wheel.
  if (WheelEnable != 0 && in.half_notch() > 0) {
    if (!input_on() || swallowed || system_menu_open()) {
      s.wheel_accumulator = in.rest();
    } else {
      s.wheel_accumulator += in.in->mouse.lZ;
    }
  }

  // 3. Effects of the story group.
  apply_effect_scene();
  update_effect_group(dt, kStoryEffectGroup);

  // 4.
  const std::uint32_t frame_ms = frame_millis(dt);

  // 5. A dialog of the program is active: only the tail runs.
  if (!(ports.dialog_active && ports.dialog_active())) {
    // 6. "checkvar" typed in windowed mode opens the variable list.
    varune::story::check_variable_list_command(g_d3dApp && g_d3dApp->present.Windowed);

    // 8. The screen underneath (a battle or camp scene) keeps running.
    update_process_beneath(dt);

    // 9. The Rig2D requests, then the device's transforms back.
    const bool main_active = !ports.main_window_active || ports.main_window_active();
    varune::bind::rig2d_input_t pointer;
    {
      int x = 0, y = 0;
      if (ports.cursor) ports.cursor(&x, &y);
      pointer.x = x;
      pointer.y = y;
      pointer.pressed = in.mouse_pressed(0);
      pointer.down = in.mouse_held(0);
      pointer.active = input_activity(in);
    }
    varune::bind::run_rig2d_commands(dt, pointer);
    RestoreDeviceTransforms();

    // 10. Pad keys while links take input.
    if (!s.links.empty() && !camp_busy) emulate_pad_keys(s, in, dt);

    // 11. Pad button 3 toggles skip.
    if (!swallowed && !system_menu_open() && in.pad_pressed(3)) {
      toggle_skip();
      swallowed = true;
    }

    // 12. Whether skipping is in effect.
    const bool skipping = skip_input();
    if (skipping != s.skip_active) swallowed = true;
    s.skip_active = skipping;
    s.system_flags[14] = skipping ? 1 : 0;
    if (skipping) {
      if (s.auto_mode()) {
        s.set_auto_mode(false);
        swallowed = true;
      }
      s.window_fade_time = 0;
    } else {
      s.window_fade_time = std::fmax(0.0, s.window_fade_time - dt);
    }

    // 13. The cursor.
    int cx = INT_MIN, cy = INT_MIN;
    bool inside = false;
    if (main_active && ports.cursor) inside = ports.cursor(&cx, &cy);
    if (!main_active) cx = cy = INT_MIN;

    // 14, 15. The latch; the button bar, the backlog and the buttons.
    release_latch(s, in);
    ports.input->bar_step(cx, cy, dt);
    if (!s.input_latch && !camp_busy) {
      if (ports.input->backlog_input(cx, cy, dt)) swallowed = true;
      if (ports.input->button_input()) swallowed = true;
    }

    // 16. Cancel to the label.
    story_screen_t* screen = find_story_screen();
    if (input_on() && !camp_busy && s.page_wait && screen && !screen->cancel_label.empty() &&
        ((in.mouse_pressed(1) && inside) || in.key_pressed(sys::DIK_ESCAPE) || in.key_pressed(sys::DIK_BACK) ||
         in.key_pressed(sys::DIK_SPACE) || in.key_pressed(GetCustomKey(5)) || in.pad_pressed(1) ||
         in.pad_pressed(2))) {
      screen->cancel_input = 1;
      play_story_sound("se002");
      swallowed = true;
      s.page_wait = 0;
      s.wheel_accumulator = in.rest();
      DIApplication::PollMouseButtons();
    }

    // 17. The stick's edge.
    bool stick_advance = false;
    if (in.stick_y() < in.threshold()) {
      s.stick_armed = true;
    } else if (s.stick_armed) {
      stick_advance = true;
      s.stick_armed = false;
    }

    // 18. Advance.
    if (input_on() && !swallowed && !system_menu_open() && !backlog_open()) {
      const bool wheel_down = main_active && s.wheel_accumulator < -in.half_notch() && s.wheel_guard_time <= 0;
      const bool hidden_window_keys =
          !s.window().shown() &&
          (in.key_pressed(sys::DIK_ESCAPE) || in.key_pressed(sys::DIK_BACK) || in.key_pressed(GetCustomKey(5)));
      const bool keys = in.key_pressed(sys::DIK_RETURN) || in.key_pressed(sys::DIK_NUMPADENTER) ||
                        in.key_pressed(GetCustomKey(4)) || in.key_pressed(sys::DIK_DOWN) ||
                        in.key_pressed(sys::DIK_NUMPAD2) || in.key_pressed(GetCustomKey(1)) || in.pad_pressed(0) ||
                        in.pad_pressed(3);
      if (wheel_down || stick_advance || s.deferred_advance || (in.mouse_pressed(0) && inside) ||
          hidden_window_keys || keys) {
        ports.input->move_cursor_to_button();
        s.deferred_advance = false;
        if (s.page_wait) {
          if (!s.window().shown()) {
            varune::story::show_window(false);
            s.indicator_shown = true;
            s.indicator_flags |= 2;
          } else if (!varune::story::reveal().done()) {
            // The rest of the reveal shows in this frame.
            varune::story::reveal().complete_all();
            if (wheel_down) {
              s.deferred_advance = true;
            } else if (s.page_hold_time > 0) {
              if (MsgAutoNoVoiceToSkip != 0 && s.auto_mode()) {
                s.wait.wait_ms = 0;
              } else {
                s.wait.wait_ms = static_cast<std::uint32_t>(std::fmin(s.page_hold_time * 1000.0, 4294967295.0));
              }
              s.page_hold_time = 0;
            }
          } else {
            end_page(s);
            if (!in.mouse_held(0)) set_cursor_type(0);
          }
        }
        if (!(MsgSkipLowCancel != 0 && ports.input->choice_open())) switch_skip_off(s);
        swallowed = true;
        s.wheel_accumulator = in.rest();
        if (s.wait.strict_wait_state != 0 && s.wait.strict_deadline != 0) {
          s.wait.strict_deadline = 0;
          s.wait.strict_wait_state = -1;
        }
      }
    }

    // 19. The reveal; the indicator shows once nothing is pending.
    varune::story::reveal().step(dt);
    set_indicator_shown(varune::story::reveal().done());

    // 20. Cancel and the window toggle.
    if (input_on() && !swallowed && !system_menu_open() && (s.window().line_count > 0 || backlog_open()) &&
        ((in.mouse_pressed(1) && inside) || in.key_pressed(sys::DIK_SPACE) || in.key_pressed(sys::DIK_ESCAPE) ||
         in.key_pressed(GetCustomKey(5)) || in.pad_pressed(1))) {
      if (!s.skip_mode && !s.auto_mode()) {
        if (backlog_open()) {
          ports.input->close_backlog_view();
          play_story_sound("se002");
        } else if (s.page_wait) {
          const std::int32_t current = s.current_window;
          const bool was_shown = s.window().shown();
          for (std::int32_t i = 0; i < 2; ++i) {
            s.current_window = i;
            if (was_shown) {
              varune::story::hide_windows(false);
            } else {
              varune::story::show_window(false);
            }
          }
          s.current_window = current;
          s.indicator_shown = s.window().shown();
          if (s.indicator_shown) {
            s.indicator_flags |= 2;
          } else {
            s.indicator_flags &= ~2;
          }
          stop_voices_on_advance();
        }
        switch_skip_off(s);
        s.set_auto_mode(false);
      } else {
        switch_skip_off(s);
        if (s.auto_mode()) {
          s.page_wait = s.page_wait_from_page;
          if (s.auto_wait_armed != 0) s.wait.wait_ms = 0;
        }
        s.set_auto_mode(false);
      }
    }

    // 21. Waits, then the script.
    if (!s.skip_active) {
      s.curtain_time = std::fmax(0.0, s.curtain_time - dt);
    } else {
      s.curtain_time = 0;
    }
    s.elapsed_ms += frame_ms;
    if (!input_on() || s.system_flags[4] == 1) switch_skip_off(s);
    // Auto mode's timed wait starts counting once every voice has ended.
    bool voice_held = false;
    if (s.auto_mode() && s.wait.wait_ms != 0 && !varune::story::sound_state().voices.empty()) {
      voice_held = varune::story::voices_playing();
      if (!voice_held) varune::story::stop_voices();
    }
    const bool held = s.curtain_time != 0 || s.link_busy != 0 ||
                      (ports.menus_all_closed && !ports.menus_all_closed()) || system_menu_open() ||
                      backlog_open() || voice_held;
    if (!held) run_waits(s, frame_ms);
  }
  varune::story::update_back_voices(dt);
  varune::adv::layer_step(dt);
  varune::adv::check_save_point_ready();

  // 22. The tail. Another screen put on top by the script: the story
  // screen is left (the camp keeps the pictures).
  CProcess* top = GetTopProcess();
  if (top && top->name() != "Script" && top->name() != "SystemMenu") {
    leave_story_screen(top->name() != "Camp");
    s.input_latch = true;
  }
  // A restart asked for during the update comes last: it ends every
  // process, this one too (the frame's hold keeps it until it returns).
  if (s.restart_requested) restart_game_scripts();
  return 1;
}

int CScriptProcess::Draw() {
  // A page's snapshot waits for a frame of the story's own picture: not one
  // in which another screen drew the story beneath itself.
  if (GetTopProcess() == this) varune::story::story().snapshot.story_drawn = true;
  if (g_d3dApp && g_d3dApp->device) {
    varune::adv::layer_draw();
    varune::adv::draw_view();
    varune::adv::draw_message_windows();
  }
  return 1;
}
