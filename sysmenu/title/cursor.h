#pragma once
// The title's keyboard cursor: one entry per selectable item, with its
// neighbour in each direction. Keys become mouse actions: a direction warps
// the pointer onto the neighbouring entry, Return and Escape click, and an
// entry's hot key (Page Up, Page Down) warps there and clicks.
#include <cstdint>
#include <functional>
#include <vector>

#include "sys/wintypes.h"
#include "sysmenu/title/items.h"

namespace varune::sysmenu::title {

struct cursor_entry_t {
  int cx = 0, cy = 0;
  rect_t rect;
  int key = 0;  // hot key, 0: none
  int neighbours[4] = {2147483647, 2147483647, 2147483647, 2147483647};  // left, up, right, down
};

class title_cursor_t {
 public:
  // What acting does: move the pointer (client pixels) and post a message
  // to the main window.
  std::function<void(int x, int y)> warp_pointer;
  std::function<void(sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam)> post;

  void clear() { entries_.clear(); }
  void add(const rect_t& rect, int key);
  // Rebuilds the entries from the items with a left result and finds every
  // entry's neighbours.
  void rebuild(const std::vector<item_t>& items);
  // True when the key did something; (x, y) is the pointer.
  bool on_key(int x, int y, sys::UINT key);
  bool warp(int entry);
  const cursor_entry_t* entry(int index) const;
  const std::vector<cursor_entry_t>& entries() const { return entries_; }

 private:
  int find_in_band(int i, int d) const;
  int find_nearest(int i, int d) const;
  void click(sys::UINT down, sys::UINT up);

  std::vector<cursor_entry_t> entries_;
};

}  // namespace varune::sysmenu::title
