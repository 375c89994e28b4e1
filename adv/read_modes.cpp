/*
 * Decides whether a frame skips, switches the skip and auto modes, and keeps the indicator
 * sprite's animation in step with them. read_skip_keys samples the input and skip_input weighs it
 * against the story's flags. The toggles change the mode first and pick the animation last,
 * because that choice reads the new mode. An animation runs in stages: a _BEGIN clip whose end
 * hook starts the loop, and an _END clip whose end hook returns to STANDARD.
 */
#include "adv/read_modes.h"

#include <string>

#include "adv/message_buttons.h"
#include "adv/story_scene.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "script/story_state.h"
#include "sys/input.h"
#include "sys/main_window.h"

namespace varune::adv {

namespace detail_read_modes {

// Play flags of the indicator's animations.
constexpr int kShown = 0x19, kHidden = 0x18;

// Keeps its value after the mode is left, so that indicator_to_standard can still choose the
// matching _END clip.
int indicator_kind = 0;        // the mode the begin animation was for: non-zero auto
int indicator_auto_value = 0;  // auto_mode when the indicator last changed

bool visible(const ISprite* sprite) { return sprite && (sprite->flags & 1) != 0; }

// If the sprite lacks the animation, it keeps the one it has. The end callback is cleared either
// way, so a hook acts once and the loop does not restart itself.
int loop_to(ISprite* sprite, const char* name) {
  if (const SpriteAnimation* a = sprite->GetAnimation(name)) {
    sprite->SetAnimation(a, visible(sprite) ? kShown : kHidden, 0);
  }
  sprite->endCallback = nullptr;
  return 1;
}

int loop_hook(ISprite* sprite, double, void*) { return loop_to(sprite, indicator_kind ? "AUTO" : "SKIP"); }
int standard_hook(ISprite* sprite, double, void*) { return loop_to(sprite, "STANDARD"); }

// Compares auto mode alone with the value last stored; a change of skip by itself is not noticed
// here.
int mode_watch(ISprite*, double, void*) {
  const int auto_now = story::story().auto_mode() ? 1 : 0;
  if (auto_now == indicator_auto_value) return 1;
  if (auto_now) {
    indicator_to_mode();
  } else {
    indicator_to_standard();
  }
  // Stored here as well, since both calls can return early without storing it and the same change
  // would then be handled again.
  indicator_auto_value = auto_now;
  return 0;
}

bool menus_closed() {
  const scene_ports_t& p = scene_ports();
  return !p.menus_all_closed || p.menus_all_closed();
}

}  // namespace detail_read_modes
namespace rm = detail_read_modes;

skip_keys_t read_skip_keys() {
  skip_keys_t k;
  const DIApplication* in = DIApplication::Current();
  // The range test keeps the key code inside the table; without an input object nothing counts as
  // held.
  const auto held = [in](int code) { return in && code > 0 && code < 256 && (in->keys[code] & 0x80) != 0; };
  k.ctrl_held = (sys::GetAsyncKeyState(sys::VK_CONTROL) & 0x8000) != 0 || held(sys::DIK_LCONTROL) ||
                held(sys::DIK_RCONTROL);
  const scene_ports_t& p = scene_ports();
  k.main_active = !p.main_window_active || p.main_window_active();
  const int key = static_cast<int>(GetCustomKey(6));
  // held() must come first: it rules out a null input object and a bad index before previous_keys
  // is read. True only in the poll where the key goes from up to down.
  k.skip_key_pressed = held(key) && (in->previous_keys[key] & 0x80) == 0;
  k.pad2_held = in && (in->pad_state.js.rgbButtons[2] & 0x80) != 0;
  return k;
}

bool skip_input(const skip_keys_t& keys) {
  story::story_t& s = story::story();
  bool ctrl = keys.ctrl_held;
  // Handled before the early returns, so a release clears the latch even in a frame that may not
  // skip. With the latch at 1, a held Ctrl is ignored, the first frame without it sets 0, and the
  // next press counts.
  if (s.system_flags[24] == 1) {
    if (ctrl) {
      ctrl = false;
    } else {
      s.system_flags[24] = 0;
    }
  }
  if (!keys.main_active && PauseInactive != 0) return false;
  if (s.system_flags[8] == 1 || s.system_flags[4] == 1) return false;
  if (s.skip_mode) return true;
  // Ctrl alone also needs flag 20 clear and an active main window; the skip key and the pad button
  // below do not.
  if (ctrl && s.system_flags[20] != 1 && keys.main_active) return true;
  if (keys.skip_key_pressed) return true;
  return keys.pad2_held;
}

bool skip_input() { return skip_input(read_skip_keys()); }

void toggle_skip() {
  story::story_t& s = story::story();
  // Unread pages or an open menu force skip off instead of leaving it as it was.
  if ((MsgSkipUnseen != 0 || s.unread_page == 0) && rm::menus_closed()) {
    s.skip_mode = !s.skip_mode;
  } else {
    s.skip_mode = false;
  }
  s.set_auto_mode(false);
  // skip_mode is the player's wish, skip_active whether it applies now. Set before
  // show_mode_indicator, which reads skip_active.
  s.skip_active = s.system_flags[8] != 1 && s.system_flags[4] != 1 && s.skip_mode;
  s.system_flags[14] = s.skip_active ? 1 : 0;
  button_bar().refresh();
  if (scene_ports().input) scene_ports().input->refresh_buttons();
  show_mode_indicator();
}

void toggle_auto() {
  story::story_t& s = story::story();
  const bool was_on = s.auto_mode();
  s.set_auto_mode(rm::menus_closed() ? !was_on : false);
  // Leaving auto gives the page back its own wait, and a running auto countdown is cut to zero.
  if (was_on && !s.auto_mode()) {
    s.page_wait = s.page_wait_from_page;
    if (s.auto_wait_armed != 0) s.wait.wait_ms = 0;
  }
  s.skip_mode = false;
  story_input_port_t* input = scene_ports().input;
  if (input && s.auto_mode() && input->backlog_view_open()) input->close_backlog_view();
  button_bar().refresh();
  if (input) input->refresh_buttons();
  if (!s.auto_mode() && !s.skip_active) {
    indicator_to_standard();
  } else {
    indicator_to_mode();
  }
}

ISprite*& indicator_sprite() {
  static ISprite* sprite = nullptr;
  return sprite;
}

void show_mode_indicator() {
  const story::story_t& s = story::story();
  if (s.auto_mode() || s.skip_active) {
    indicator_to_mode();
  } else {
    indicator_to_standard();
  }
}

void indicator_to_mode() {
  ISprite* sprite = indicator_sprite();
  if (!rm::visible(sprite)) return;
  const int auto_now = story::story().auto_mode() ? 1 : 0;
  const std::string mode = auto_now ? "AUTO" : "SKIP";
  // Repeated calls leave a running clip alone; otherwise it would start over each time.
  if (sprite->animationName == mode || sprite->animationName == mode + "_BEGIN") return;
  sprite->timeCallback = rm::mode_watch;
  sprite->timeUser = nullptr;
  sprite->endCallback = rm::loop_hook;
  sprite->endUser = nullptr;
  sprite->SetAnimationByName((mode + "_BEGIN").c_str(), rm::kShown, 0);
  sprite->flags |= 1;
  rm::indicator_auto_value = auto_now;
  rm::indicator_kind = auto_now;
}

void indicator_to_standard() {
  ISprite* sprite = indicator_sprite();
  if (!rm::visible(sprite)) return;
  const char* end = rm::indicator_kind ? "AUTO_END" : "SKIP_END";
  if (sprite->animationName == end || sprite->animationName == "STANDARD") return;
  sprite->timeCallback = rm::mode_watch;
  sprite->timeUser = nullptr;
  sprite->endUser = nullptr;
  // A sprite with no animation yet has nothing to wind down, so it goes straight to STANDARD.
  if (!sprite->animationName.empty()) {
    sprite->endCallback = rm::standard_hook;
    sprite->SetAnimationByName(end, rm::kShown, 0);
  } else {
    sprite->endCallback = nullptr;
    sprite->SetAnimationByName("STANDARD", rm::kShown, 0);
  }
  sprite->flags |= 1;
  rm::indicator_auto_value = story::story().auto_mode() ? 1 : 0;
}

void set_indicator_shown(bool on) {
  story::story_t& s = story::story();
  if (on) {
    s.indicator_flags |= 2;
  } else {
    s.indicator_flags &= ~2;
  }
  // The story's bit is kept even without a sprite. Hiding the sprite also makes the indicator_to
  // functions return early, as they test the same flag.
  if (ISprite* sprite = indicator_sprite()) {
    if (on) {
      sprite->flags |= 1;
    } else {
      sprite->flags &= ~1;
    }
  }
}

void reset_indicator_mode() {
  rm::indicator_kind = 0;
  rm::indicator_auto_value = 0;
}

}  // namespace varune::adv
