#pragma once
// The message windows on the back buffer: the band under the text tinted
// with the window colour, the speaker name and the revealed text (drawn
// into the window's R5G6B5 text canvas, shown by its shadow, mask and word
// layers), faded with the windows, and the click-wait indicator ("▼"
// without its sprite).
#include <cstdint>
#include <functional>

namespace varune::adv {

// The size of a window's text canvas for the wanted size: with `pow2` each
// side becomes the smallest power of two above it (a power of two doubles),
// with `square` both sides take the larger one.
struct canvas_size_t {
  std::int32_t width = 0, height = 0;
  bool operator==(const canvas_size_t&) const = default;
};
canvas_size_t message_canvas_size(std::int32_t width, std::int32_t height, bool pow2, bool square);
// The D3DFORMAT of a window's text canvas (0 while it has none). Canvases
// are R5G6B5, or of the back buffer's format where the device refuses that;
// a test may ask for another format first (0: R5G6B5 again).
std::uint32_t message_canvas_format(int window);
void set_message_canvas_format_for_test(std::uint32_t format);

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
