// Where the back buffer shows in a window of another size.
#include "sys/shown_picture.h"

#include <algorithm>

namespace sys {

namespace {
// floor(a / b) for b > 0.
long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

ShownPicture ShownPictureRect(int back_w, int back_h, int window_w, int window_h) {
  ShownPicture r{0, 0, std::max(window_w, 0), std::max(window_h, 0)};
  if (back_w <= 0 || back_h <= 0 || window_w <= 0 || window_h <= 0) return r;
  const long long bw = back_w, bh = back_h, ww = window_w, wh = window_h;
  if (ww * bh > wh * bw) {
    // Wider than the picture: bars left and right.
    r.width = static_cast<int>(std::clamp((2 * wh * bw + bh) / (2 * bh), 1LL, ww));
    r.x = (window_w - r.width) / 2;
  } else if (ww * bh < wh * bw) {
    r.height = static_cast<int>(std::clamp((2 * ww * bh + bw) / (2 * bw), 1LL, wh));
    r.y = (window_h - r.height) / 2;
  }
  return r;
}

void WindowToBackBufferPoint(int back_w, int back_h, int window_w, int window_h, int* x, int* y) {
  if (back_w <= 0 || back_h <= 0 || window_w <= 0 || window_h <= 0) return;
  const ShownPicture r = ShownPictureRect(back_w, back_h, window_w, window_h);
  // The back-buffer pixel under the window pixel's centre.
  if (x) *x = static_cast<int>(FloorDiv((2LL * (*x - r.x) + 1) * back_w, 2LL * r.width));
  if (y) *y = static_cast<int>(FloorDiv((2LL * (*y - r.y) + 1) * back_h, 2LL * r.height));
}

void BackBufferToWindowPoint(int back_w, int back_h, int window_w, int window_h, int* x, int* y) {
  if (back_w <= 0 || back_h <= 0 || window_w <= 0 || window_h <= 0) return;
  const ShownPicture r = ShownPictureRect(back_w, back_h, window_w, window_h);
  if (x) *x = r.x + static_cast<int>(FloorDiv((2LL * *x + 1) * r.width, 2LL * back_w));
  if (y) *y = r.y + static_cast<int>(FloorDiv((2LL * *y + 1) * r.height, 2LL * back_h));
}

}  // namespace sys
