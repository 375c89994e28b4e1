#pragma once
// The link choice: pictures on the story screen (sprite or picture layers
// registered by _setlink) that the player points at with the mouse, moves
// between with the arrow keys, the wheel or the pad, and picks or cancels.
// Links of equal value form a group that lights up and is picked together;
// the picked value goes into "Code". All of it runs in the story screen's
// window-message hook.
#include <cstdint>
#include <functional>

#include "sys/wintypes.h"

namespace varune::bind {
class LinkPort;
}

namespace varune::adv {

struct story_sprite_t;

// The story screen's window-message hook: 0 when the message is consumed,
// 1 when the main window procedure goes on with it.
int link_window_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

int link_count();
// Lights up the group of link `index`; dims the group of the hovered link.
void hover_link(int index);
void unhover_link();
// Picks link `index`, or cancels with a negative index.
void choose_link(int index);
// Ends the links' animation hooks and empties the link list.
void clear_links();
// A link's sprite moved: the hover test runs again under the still pointer.
void refresh_link_hover(const story_sprite_t& sprite);

// The sprites and the pointer as the script functions reach them.
bind::LinkPort& story_link_port();

// Where the choice sends its own window messages: posted (the wheel's
// arrow keys) or sent at once (a mouse move). The main window by default.
using link_message_sink_t = std::function<void(sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam, bool sent)>;
link_message_sink_t& link_message_sink();

}  // namespace varune::adv
