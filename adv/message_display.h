#pragma once
// The message windows on the back buffer: the band under the text tinted
// with the window colour, the speaker name and the revealed text (a
// darkening mask pass and its shadow, then the coloured word pass), faded
// with the windows, and the click-wait indicator ("▼" without its sprite).
#include <functional>

namespace varune::adv {

// The fade amount f of a window (0 shown … 1 hidden) from the fade timer.
double window_fade(int window);
// Draws both windows (the current one last, the other at half brightness).
void draw_message_windows();
// Forgets the fonts and sprites of the display (story end, device loss).
void release_message_display();

// The operation guides drawn over the story screen; none until the HUD's
// guides are connected.
std::function<void()>& operation_guide_draw();

}  // namespace varune::adv
