/*
 * Decides which message-window buttons may be used and carries out their actions. button_rule
 * combines the top process, the menus, the backlog and the story's flags. refresh stores its
 * answers in enabled, which set_state reads for the hover sound, so that sound follows the rules
 * as of the last refresh. press does not read enabled: it asks the rules afresh when opening the
 * log or the menu and performs the other actions directly.
 */
#include "adv/message_buttons.h"

#include <string>

#include "adv/backlog_view.h"
#include "adv/message_frame.h"
#include "adv/read_modes.h"
#include "adv/replay.h"
#include "adv/story_scene.h"
#include "platform/process.h"
#include "script/story_backlog.h"
#include "script/story_state.h"

namespace varune::adv {

namespace detail_message_buttons {

bool top_is_script() {
  const CProcess* top = GetTopProcess();
  return top && top->name() == "Script";
}

system_menu_port_t& menus() { return *scene_ports().system_menu; }

bool no_menus() { return !menus().is_open() && !menus().save_load_menu_is_open(); }

bool backlog_open() { return scene_ports().input && scene_ports().input->backlog_view_open(); }

// A scene without the menus_all_closed callback counts as having its legacy menus closed.
bool legacy_closed() {
  const scene_ports_t& p = scene_ports();
  return !p.menus_all_closed || p.menus_all_closed();
}

// Only the value 1 counts as set; any other nonzero value reads as off.
bool flag(int n) { return story::story().system_flags[n] == 1; }

bool scene_input() { return top_is_script() && no_menus() && !flag(8); }

bool menu_rule() { return top_is_script() && no_menus() && menus().system_menu_allowed(); }

}  // namespace detail_message_buttons
namespace mb = detail_message_buttons;

button_env_t& button_env() {
  static button_env_t env;
  return env;
}

bool button_rule(int index) {
  const story::story_t& s = story::story();
  switch (index) {
    // A running skip mode keeps its button enabled whatever the scene's state, so it can still be
    // switched off; AUTO follows the same pattern.
    case kSkip: return s.skip_mode || (mb::scene_input() && !mb::flag(4) && !mb::backlog_open() && mb::legacy_closed());
    case kAuto: return s.auto_mode() || (mb::scene_input() && !mb::backlog_open() && mb::legacy_closed());
    case kLog:
      // The callback, when set, replaces the backlog's own count. QLOAD below has no such fallback
      // and stays disabled without its callback.
      return mb::scene_input() && !mb::flag(5) &&
             (button_env().backlog_has_entries ? button_env().backlog_has_entries()
                                               : story::get_backlog().size() > 0);
    case kMenu: return mb::menu_rule();
    case kSave: return mb::menu_rule() && mb::flag(1);
    case kQuickSave: return mb::top_is_script() && mb::no_menus() && mb::flag(1);
    case kLoad: return mb::menu_rule() && mb::flag(0);
    case kQuickLoad:
      return mb::top_is_script() && mb::no_menus() && mb::flag(0) && button_env().quick_save_exists &&
             button_env().quick_save_exists();
    case 9:
      return mb::scene_input() && !mb::flag(12) && !mb::backlog_open() && mb::legacy_closed() && !s.menu && s.links.empty();
    default: return false;
  }
}

const char* button_name(int index) {
  static const char* const names[kButtonCount] = {"SKIP", "AUTO", "LOG", "MENU", "SAVE", "QSAVE", "LOAD", "QLOAD"};
  return index >= 0 && index < kButtonCount ? names[index] : "";
}

const char* state_name(int state) {
  // Both pressed states, 2 and 3, share one name.
  static const char* const names[4] = {"ENABLE", "OVER", "DOWN", "DOWN"};
  return state >= 0 && state < 4 ? names[state] : "";
}

void button_bar_t::refresh() {
  for (int i = 0; i < kButtonCount; ++i) enabled[static_cast<std::size_t>(i)] = button_rule(i);
  // Only the shared bar drives the sprites; a separate button_bar_t changes just its own arrays.
  if (this == &button_bar()) refresh_button_sprites();
}

bool button_bar_t::set_state(int index, int new_state) {
  if (index < 0 || index >= kButtonCount || new_state < 0 || new_state > 3) return false;
  int& current = state[static_cast<std::size_t>(index)];
  // Keeps a repeated hover from replaying the sound: 0 to 1 goes on, 1 to 1 ends here.
  if (current == new_state) return false;
  current = new_state;
  if (this == &button_bar()) refresh_button_sprites();
  const story::story_t& s = story::story();
  if (new_state == kOver && enabled[static_cast<std::size_t>(index)] && !s.skip_active &&
      !(index == kAuto && s.auto_mode())) {
    play_story_sound("se004");
  }
  return true;
}

bool button_bar_t::press(int index, bool open) {
  switch (index) {
    case kSkip:
    case kAuto:
      if (index == kSkip) {
        toggle_skip();
      } else {
        toggle_auto();
      }
      play_story_sound("se001");
      return true;
    case kLog:
      if (!open) {
        if (mb::backlog_open()) {
          scene_ports().input->close_backlog_view();
          play_story_sound("se002");
          return true;
        }
        play_story_sound("se003");
        return false;
      }
      if (!mb::backlog_open() && button_rule(kLog)) {
        open_view(false);
        play_story_sound("se001");
        return true;
      }
      play_story_sound("se003");
      return false;
    case kMenu:
      if (!open) {
        // Read before closing, since the close would change the answer. With no system menu open
        // the close is still requested, but the press counts as failed.
        const bool was_open = mb::menus().is_open();
        play_story_sound("se002");
        mb::menus().close_system_menus();
        if (was_open) return true;
        play_story_sound("se003");
        return false;
      }
      if (mb::menu_rule()) {
        // menu_rule holds only while no menu is open, so this toggle can only open.
        mb::menus().toggle_system_menu();
        play_story_sound("se001");
        return true;
      }
      play_story_sound("se003");
      return false;
    case kSave:
      // Neither the button's rule nor open is consulted from here down, so the caller decides
      // whether saving or loading is allowed.
      play_story_sound("se001");
      mb::menus().open_save_menu();
      return true;
    case kLoad:
      play_story_sound("se001");
      mb::menus().open_load_menu();
      return true;
    case kQuickSave: mb::menus().run_command(system_menu_port_t::kQuickSave, -1); return true;
    case kQuickLoad: mb::menus().run_command(system_menu_port_t::kQuickLoad, -1); return true;
    case 9:
      // Skipping ahead to the next choice.
      fast_forward();
      play_story_sound("se001");
      return true;
    default: play_story_sound("se003"); return false;
  }
}

button_bar_t& button_bar() {
  static button_bar_t bar;
  return bar;
}

}  // namespace varune::adv
