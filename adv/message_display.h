#pragma once
// The message windows on the back buffer: the band under the text tinted
// with the window colour, the speaker name and the revealed text (a
// darkening mask pass and its shadow, then the coloured word pass), faded
// with the windows, and the click-wait indicator ("▼" without its sprite).
#include <cstdint>
#include <functional>

namespace varune::adv {

// The fade amount f of a window (0 shown … 1 hidden) from the fade timer.
double window_fade(int window);
// Draws both windows (the current one last, the other at half brightness).
void draw_message_windows();
// Forgets the fonts and sprites of the display (story end, device loss).
void release_message_display();

// The curtain bars: a colour and up to two rectangles (left, top, right,
// bottom) on a back buffer W x H whose display rectangle leaves bars. The
// curtain's progress is kept within 0 … 1 for any time.
struct curtain_bars_t {
  std::uint32_t colour = 0;
  int count = 0;
  float rects[2][4] = {};
};
curtain_bars_t curtain_bars(double time, bool closed, int width, int height, int left, int top, int right,
                            int bottom);
// Draws the bars of the story state's curtain.
void draw_curtain();

// The operation guides drawn over the story screen; none until the HUD's
// guides are connected.
std::function<void()>& operation_guide_draw();

}  // namespace varune::adv
