#pragma once
// The message-window buttons' rules: which of the eight buttons (SKIP,
// AUTO, LOG, MENU, SAVE, QSAVE, LOAD, QLOAD) are enabled, their states
// with the hover sound, and what pressing one does.
#include <array>
#include <cstdint>
#include <functional>

namespace varune::adv {

enum button_t : int { kSkip = 0, kAuto, kLog, kMenu, kSave, kQuickSave, kLoad, kQuickLoad, kButtonCount };
enum button_state_t : int { kEnable = 0, kOver, kDown, kDownByMode };

// What the rules read beyond the story state and the scene ports.
struct button_env_t {
  std::function<bool()> backlog_has_entries;
  std::function<bool()> quick_save_exists;
};
button_env_t& button_env();

// The enabled rule of a button; index 9 is the selection skip's test.
bool button_rule(int index);

struct button_bar_t {
  std::array<int, kButtonCount> state{};
  std::array<bool, kButtonCount> enabled{true, true, true, true, true, true, true, true};
  int pressed = kButtonCount;  // held by the mouse; kButtonCount none

  // Every button's enabled byte again.
  void refresh();
  // False for an unknown index or state or no change; a change to OVER plays
  // "se004" when the button is enabled, skipping is off and it is not AUTO
  // while auto mode runs.
  bool set_state(int index, int state);
  // Performs the button's action; true when it was performed.
  bool press(int index, bool open);
};
button_bar_t& button_bar();

// "%s_%s" of the button's name and its state's ("DISABLE" when disabled).
const char* button_name(int index);
const char* state_name(int state);

}  // namespace varune::adv
