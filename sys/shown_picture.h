#pragma once
// Where the back buffer shows in a window of another size, and pointer
// positions through that place.

namespace sys {

// Where a back buffer of back_w x back_h is shown in a window of
// window_w x window_h: the largest rectangle of the back buffer's shape,
// centred, black bars on the two other sides (a bar of an odd pixel goes
// right or below). The whole window when a size is not positive.
struct ShownPicture {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ShownPicture&) const = default;
};
ShownPicture ShownPictureRect(int back_w, int back_h, int window_w, int window_h);

// A window pixel to the back-buffer pixel shown there, through that
// rectangle (a point on a bar lands outside the back buffer), and a
// back-buffer pixel to the window pixel that shows its centre. Unchanged
// when a size is not positive.
void WindowToBackBufferPoint(int back_w, int back_h, int window_w, int window_h, int* x, int* y);
void BackBufferToWindowPoint(int back_w, int back_h, int window_w, int window_h, int* x, int* y);

}  // namespace sys
