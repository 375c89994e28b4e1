#pragma once
// The story's choice menu on screen: a legacy menu (CSelectMenu) made from
// the choice record that _param and _select build, with keyboard
// accelerators, placed above the lower message window; its notification
// callback decides, cancels, calls the hover function, polls the
// accelerators, greys the options that cannot be picked and closes the
// choice. The script stays suspended while it is open (the scene waits while
// any legacy menu is open).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "script/story_state.h"
#include "widget/legacy/menu.h"

namespace varune::adv {

class CSelectMenu : public CMenu {
 public:
  struct accelerator_t {
    std::int32_t index = 0;
    std::uint8_t previous = 0xFF;  // the key's state at the last poll
  };
  // Virtual-key code -> option; made at the first accelerator.
  std::unique_ptr<std::map<std::uint8_t, accelerator_t>> accelerators;
};

// The open choice: its id, whether it may be cancelled.
struct choice_state_t {
  bool open = false;
  std::int32_t id = -1;
  bool cancelable = false;
  CSelectMenu* menu = nullptr;
};
choice_state_t& choice_state();

// Shows the record as the choice menu: the options in order with their
// flags, colours, hints and values, the accelerators, the focus (the hover
// function runs for the option under the cursor), the place, the cursor;
// the current window is shown at once, skipping stops unless
// "MsgSkipLowCancel", and the window's queued lines are laid out.
void show_choice_menu(const story::choice_menu_t& record);
int choice_menu_notify(CMenu* menu, int code, std::intptr_t value, void* user);
// Sizes and places the menu: at most the rows that fit between the top of
// the display and the choice anchor line (or its bottom) less four.
void place_choice_menu(CMenu* menu);
bool choice_open();

// The keyboard state the accelerators read: the key is down (test seam;
// default GetKeyState's high bit).
std::function<bool(int virtual_key)>& choice_key_down();

}  // namespace varune::adv
