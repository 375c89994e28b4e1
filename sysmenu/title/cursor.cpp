/*
 * Turns key presses into pointer moves and mouse clicks over the title's items. rebuild() makes an
 * entry for each item with a left result and works out its neighbour in all four directions;
 * on_key() then looks up the target from the pointer's position and hands it to warp(), or posts a
 * click. Nothing remembers a selected entry: the pointer's place is the only cursor state.
 * rebuild() has to run again whenever the items change.
 */
#include "sysmenu/title/cursor.h"

#include "sys/main_window.h"
#include "sys/message_queue.h"

namespace varune::sysmenu::title {

namespace {

// The order is used by on_key(): indices 0 to 3 are the direction numbers of on_side(), 4 is
// Return and 5 is Escape.
constexpr sys::UINT kKeys[6] = {sys::VK_LEFT, sys::VK_UP, sys::VK_RIGHT, sys::VK_DOWN, sys::VK_RETURN,
                                sys::VK_ESCAPE};

// p lies on side d (0 left, 1 up, 2 right, 3 down) of (x, y).
bool on_side(int d, int px, int py, int x, int y) {
  // The comparisons are strict, so a point level with the other lies on neither side.
  switch (d) {
    case 0: return px < x;
    case 1: return py < y;
    case 2: return px > x;
    default: return py > y;
  }
}

long long square(long long v) { return v * v; }
// Added in 64 bits, since the sum of two large coordinates can pass the range of int.
int mid(int a, int b) { return static_cast<int>((static_cast<long long>(a) + b) / 2); }

}  // namespace

void title_cursor_t::add(const rect_t& rect, int key) {
  cursor_entry_t e;
  e.rect = rect;
  e.cx = mid(rect.left, rect.right);
  e.cy = mid(rect.top, rect.bottom);
  e.key = key;
  // The neighbours keep their huge default until rebuild() fills them; entry() refuses that index,
  // so warp() then returns false.
  entries_.push_back(e);
}

void title_cursor_t::rebuild(const std::vector<item_t>& items) {
  entries_.clear();
  for (const item_t& item : items) {
    if (item.left_result == -1) continue;
    add(item.screen, item.left_result == 1001 ? sys::VK_PRIOR : item.left_result == 1002 ? sys::VK_NEXT : 0);
  }
  // A second pass, because an entry's neighbour may come later in the list. Without any candidate
  // an entry becomes its own neighbour, and the key warps to the same place.
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
    for (int d = 0; d < 4; ++d) {
      int n = find_in_band(i, d);
      if (n < 0) n = find_nearest(i, d);
      entries_[static_cast<std::size_t>(i)].neighbours[d] = n < 0 ? i : n;
    }
}

// Looks only at entries whose extent overlaps this one across the direction of travel, so moving
// right prefers the same row. Touching counts: rows 10..30 and 30..50 meet.
int title_cursor_t::find_in_band(int i, int d) const {
  const cursor_entry_t& e = entries_[static_cast<std::size_t>(i)];
  int best = -1;
  long long best_distance = 0;
  for (int k = 0; k < static_cast<int>(entries_.size()); ++k) {
    if (k == i) continue;
    const cursor_entry_t& p = entries_[static_cast<std::size_t>(k)];
    const bool vertical = d == 1 || d == 3;
    const bool meets = vertical ? !(p.rect.right < e.rect.left || e.rect.right < p.rect.left)
                                : !(p.rect.bottom < e.rect.top || e.rect.bottom < p.rect.top);
    if (!meets || !on_side(d, p.cx, p.cy, e.cx, e.cy)) continue;
    const long long distance = square(static_cast<long long>(p.cx) - e.cx) + square(static_cast<long long>(p.cy) - e.cy);
    // The strict comparison lets the earlier entry win a tie.
    if (best < 0 || distance < best_distance) best = k, best_distance = distance;
  }
  return best;
}

// The fallback without the overlap test: the closest centre on that side, however far off the row
// or column.
int title_cursor_t::find_nearest(int i, int d) const {
  const cursor_entry_t& e = entries_[static_cast<std::size_t>(i)];
  int best = -1;
  float best_distance = 0;
  for (int k = 0; k < static_cast<int>(entries_.size()); ++k) {
    if (k == i) continue;
    const cursor_entry_t& p = entries_[static_cast<std::size_t>(k)];
    if (!on_side(d, p.cx, p.cy, e.cx, e.cy)) continue;
    const float dx = static_cast<float>(static_cast<long long>(p.cx) - e.cx);
    const float dy = static_cast<float>(static_cast<long long>(p.cy) - e.cy);
    const float distance = dx * dx + dy * dy;
    if (best < 0 || distance < best_distance) best = k, best_distance = distance;
  }
  return best;
}

const cursor_entry_t* title_cursor_t::entry(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

bool title_cursor_t::warp(int index) {
  const cursor_entry_t* e = entry(index);
  if (!e) return false;
  // Aims at the middle of the bottom edge, one pixel up.
  const int x = mid(e->rect.left, e->rect.right), y = static_cast<int>(static_cast<long long>(e->rect.bottom) - 1);
  if (warp_pointer) warp_pointer(x, y);
  // The move is posted as well, so it is queued ahead of any click that on_key() posts next.
  if (post) post(sys::WM_MOUSEMOVE, 0, sys::MAKELPARAM(x, y));
  return true;
}

void title_cursor_t::click(sys::UINT down, sys::UINT up) {
  if (!post) return;
  // The click carries position 0, so it cannot itself tell which item is meant.
  post(down, 0, 0);
  post(up, 0, 0);
}

bool title_cursor_t::on_key(int x, int y, sys::UINT key) {
  if (entries_.empty()) return false;
  // Zero marks an entry without a hot key, so a key of 0 must not be compared. Hot keys come
  // before the fixed keys.
  if (key != 0) {
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
      if (static_cast<sys::UINT>(entries_[static_cast<std::size_t>(i)].key) == key) {
        warp(i);
        click(sys::WM_LBUTTONDOWN, sys::WM_LBUTTONUP);
        return true;
      }
  }
  int d = -1;
  for (int k = 0; k < 6; ++k)
    if (kKeys[k] == key) d = k;
  if (d < 0) return false;
  if (d == 4) {
    click(sys::WM_LBUTTONDOWN, sys::WM_LBUTTONUP);
    return true;
  }
  if (d == 5) {
    click(sys::WM_RBUTTONDOWN, sys::WM_RBUTTONUP);
    return true;
  }
  int target = -1;
  // The first entry under the pointer supplies its stored neighbour.
  for (const cursor_entry_t& e : entries_)
    if (e.rect.holds(x, y)) {
      target = e.neighbours[d];
      break;
    }
  // The pointer is on no entry, so the search starts from the pointer itself.
  if (target == -1) {
    long long best_distance = 0;
    for (int k = 0; k < static_cast<int>(entries_.size()); ++k) {
      const cursor_entry_t& p = entries_[static_cast<std::size_t>(k)];
      if (p.rect.holds(x, y) || !on_side(d, p.cx, p.cy, x, y)) continue;
      const long long distance = square(static_cast<long long>(p.cx) - x) + square(static_cast<long long>(p.cy) - y);
      if (target < 0 || distance < best_distance) target = k, best_distance = distance;
    }
  }
  // Nothing lies that way, so the key goes to the nearest entry in any direction.
  if (target == -1) {
    float best_distance = 0;
    for (int k = 0; k < static_cast<int>(entries_.size()); ++k) {
      const cursor_entry_t& p = entries_[static_cast<std::size_t>(k)];
      const float dx = static_cast<float>(static_cast<long long>(p.cx) - x);
      const float dy = static_cast<float>(static_cast<long long>(p.cy) - y);
      const float distance = dx * dx + dy * dy;
      if (target < 0 || distance < best_distance) target = k, best_distance = distance;
    }
  }
  return warp(target);
}

}  // namespace varune::sysmenu::title
