#pragma once
// The scenario message box of _Message: a legacy menu over the story scene
// with one item per line of the text ("*" lines highlighted and passed over
// by the cursor, "+" lines centred), recorded in the backlog. The script
// waits while it is open, as for every legacy menu.
#include <cstdint>
#include <string>
#include <string_view>

class CMenu;

namespace varune::adv {

// Shows the box with its top edge at y; `wait` keeps the focus on it.
// Null when no menu could be made (nothing is recorded then).
CMenu* show_message_box(std::string_view text, std::int32_t y, bool wait);
// The box's legacy-menu callback; `user` is the menu that had the focus.
int message_box_callback(CMenu* menu, int code, std::intptr_t value, void* user);
// The text as the backlog keeps it: every "{...}" span removed, a "{"
// without a closing "}" cutting the rest.
std::string message_box_log_text(std::string_view text);

}  // namespace varune::adv
