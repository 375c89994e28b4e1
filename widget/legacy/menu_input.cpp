// The legacy menu's input: keys, pad, mouse and wheel once per frame for the
// focused menu, the focus, pointer hovering and the hint balloon.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/input.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/legacy/menu.h"

namespace detail_legacy_menu_input {

// The order matters: Update tests the range kUp to kRight for the actions that move by direction,
// and the stick's repeat key is kStickKeyBase plus the action.
enum Action : int { kNone = 0, kUp, kDown, kLeft, kRight, kPageUp, kPageDown, kAccept, kCancel };

// Keys of the pad and the stick, for the repeat (beyond DirectInput codes).
constexpr int kPadKeyBase = 0x200;
// Separate bases keep a stick, a pad button and a scroll arrow from matching a keyboard code in
// lastKey, so changing the device restarts the repeat delay.
constexpr int kStickKeyBase = 0x300;
constexpr int kArrowKeyBase = 0x400;

constexpr unsigned kMouseMove = 0x0200;
constexpr unsigned kDestroy = 0x0002;

// Null when no source is installed; callers must test it before reading keys, pad or mouse.
DIApplication* input_record() {
  const auto& source = varune::core::environment().input;
  return source ? source() : nullptr;
}

bool key_held(const DIApplication& in, int code) { return (in.keys[code] & 0x80) != 0; }
bool key_pressed(const DIApplication& in, int code) {
  return key_held(in, code) && !(in.previous_keys[code] & 0x80);
}
bool pad_pressed(const DIApplication& in, int button) {
  return (in.pad_state.js.rgbButtons[button] & 0x80) && !(in.previous_pad_state.js.rgbButtons[button] & 0x80);
}

// Right and bottom are excluded, so a scroll part left at {0, 0, 0, 0} contains no point and
// cannot be hit.
bool inside(const RECT& r, int px, int py) { return px >= r.left && px < r.right && py >= r.top && py < r.bottom; }

using detail_legacy_menu::pointer;

void set_cursor_type(int type) {
  CMenuInputState& s = LegacyMenuInput();
  s.pointerType = type;
  if (const auto& set = varune::input_info::environment().set_cursor_type) set(type);
}

// Content of 300 pixels in a list 200 high gives 100; content that fits gives 0.
int scroll_limit(const CMenu& m) {
  return std::max(0, m.contentHeight - static_cast<int>(m.listRect.bottom - m.listRect.top));
}

}  // namespace detail_legacy_menu_input

namespace dlmi = detail_legacy_menu_input;

// Drops the balloon and restarts its countdown, in milliseconds. Focus and cursor changes call
// this, so a balloon appears once the cursor has rested for BalloonTime.
void CMenu::ResetHint() {
  CMenuInputState& s = LegacyMenuInput();
  s.hoverTime = 0.0;
  s.hintCountdown = BalloonTime;
  s.hint.reset();
}

// A nonzero answer to code 21 or 22 suppresses the code 14 that would follow, but does not stop
// the focus change. A callback may destroy either menu, so IsLive is asked again after each
// notice, before members are touched.
void CMenu::SetFocus() {
  CMenuInputState& s = LegacyMenuInput();
  if (s.focused == this) return;
  CMenu* old = s.focused;
  if (old && IsLive(old)) {
    if (old->Notify(21, reinterpret_cast<std::intptr_t>(this)) == 0 && IsLive(old)) old->Notify(14, -1);
  }
  if (!IsLive(this)) return;
  s.focused = this;
  if (Notify(22, cursor) == 0 && IsLive(this)) Notify(14, cursor);
  if (!IsLive(this)) return;
  ResetHint();
  style |= kPointerToCursor;
  DIApplication* in = dlmi::input_record();
  wheelAccumulator = in ? in->wheel_rearm : 0;
}

// The focus is cleared first, so the successor's SetFocus finds no old menu and sends this one no
// farewell notices. If no menu qualifies, the focus stays null.
void CMenu::Unfocus() {
  CMenuInputState& s = LegacyMenuInput();
  if (s.focused != this) return;
  s.focused = nullptr;
  DIApplication* in = dlmi::input_record();
  wheelAccumulator = in ? in->wheel_rearm : 0;
  const auto& list = List();
  // The search runs from the end of the list, and 0x8006 is kInactive, kClosed and kDisplayOnly
  // together. The loop must stop right after SetFocus, whose callbacks may change the list under
  // the iterator.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    CMenu* m = *it;
    if (m == this || m->items.empty() || (m->style & 0x8006u)) continue;
    m->SetFocus();
    break;
  }
  ResetHint();
}

// False means the menu takes no cursor moves at all; true is also returned when the cursor stayed
// where it was or the menu was destroyed by its callback. Callers therefore check IsLive and
// compare the cursor themselves.
bool CMenu::MoveCursor(int delta) {
  if (style & (kInactive | kDisplayOnly)) return false;
  const int count = static_cast<int>(items.size());
  const int before = cursor;
  if (count == 0) {
    cursor = 0;
  } else {
    int c = cursor + delta;
    if (style & kWrap) {
      // The remainder keeps the sign of its left side, hence the added count: from row 0 of 5 with
      // delta -1, -1 becomes 4.
      c = ((c % count) + count) % count;
    } else {
      c = std::clamp(c, 0, count - 1);
    }
    int dir = delta < 0 ? -1 : 1;
    bool jumped = false;
    int steps = 0;
    // Walks on past skipped items. At an end, a single step in a wrapping menu jumps once to the
    // other end; other moves turn round. With item 0 skipped and no wrap, going up from 1 reaches
    // 0, turns and ends at 1 again.
    while (items[static_cast<std::size_t>(c)]->flags & kItemSkipped) {
      int next = c + dir;
      if (next < 0 || next >= count) {
        if ((style & kWrap) && (delta == 1 || delta == -1) && !jumped) {
          next = dir > 0 ? 0 : count - 1;
          jumped = true;
        } else {
          dir = -dir;
          next = c + dir;
          if (next < 0 || next >= count) break;
        }
      }
      c = next;
      // The step cap ends the walk when every item is skipped.
      if (c == before || ++steps > 2 * count + 2) break;
    }
    cursor = c;
  }
  ResetHint();
  const int H = listRect.bottom - listRect.top;
  // Scrolls just far enough to show the whole cursor row. With rows of 20 in a list of 100, moving
  // to row 7 from scroll 0 gives 160 - 100 = 60.
  scroll = std::min(scroll, cursor * itemHeight);
  if ((cursor + 1) * itemHeight > scroll + H) scroll = (cursor + 1) * itemHeight - H;
  if (fixedHeight != INT_MIN && count <= fixedHeight / itemHeight && scroll / itemHeight > 0) scroll = 0;
  if (cursor != before) {
    Notify(14, cursor);
    if (!IsLive(this)) return true;
  }
  if ((style & (kWarpPointer | kWarpFromKeys)) && LegacyMenuInput().dragged == 0) style |= kPointerToCursor;
  return true;
}

// Boils keys, pad, mouse and wheel down to one action and at most one cursor move for the focused
// menu. Later sources can replace the action of earlier ones; the repeat filter then decides
// whether it takes effect this frame. Each Notify may destroy the menu, so every such call is
// followed by an IsLive test before the menu is used again.
void CMenu::Update(double seconds) {
  using namespace dlmi;
  const auto& list = List();
  if (list.empty()) return;
  CMenuInputState& s = LegacyMenuInput();
  s.hoverTime += seconds;
  // Whole milliseconds are subtracted, so a frame of 0.0167 s takes off 16. The floor of 0 is the
  // value the balloon test below waits for.
  s.hintCountdown = std::max(0, s.hintCountdown - static_cast<int>(seconds * 1000.0));
  for (CMenu* m : list) m->style &= ~kDrawn;
  CMenu* m = s.focused;
  if (!m) return;
  DIApplication* in = input_record();

  // Keys: the first that applies wins.
  int action = kNone;
  int key = 0;
  if (in) {
    struct KeyRule {
      int code;
      int action;
      bool press_only;
    };
    // The order is the priority: with up and down both held, up wins. Accept and cancel need a
    // fresh press, the others act while held and go through the repeat filter.
    static constexpr KeyRule kKeys[] = {
        {0xC8, kUp, false},       {0x48, kUp, false},       {0xD0, kDown, false},  {0x50, kDown, false},
        {0xCB, kLeft, false},     {0x4B, kLeft, false},     {0xCD, kRight, false}, {0x4D, kRight, false},
        {0xC9, kPageUp, false},   {0xD1, kPageDown, false}, {0x1C, kAccept, true}, {0x9C, kAccept, true},
        {0x01, kCancel, true},    {0x0E, kCancel, true},    {0x39, kCancel, true},
    };
    for (const KeyRule& r : kKeys) {
      if (r.press_only ? key_pressed(*in, r.code) : key_held(*in, r.code)) {
        action = r.action;
        key = r.code;
        break;
      }
    }
    if (action == kUp || action == kDown) m->style |= kWarpFromKeys;
    // The pad, each later step replacing the action found so far.
    if (in->device_flags & 4) {
      // Remembered before the pad is read: a key blocks the stick's horizontal axis, while the
      // vertical axis and the buttons still override it.
      const bool key_acted = action != kNone;
      const double range = static_cast<double>(in->axis_max) - static_cast<double>(in->axis_min);
      // The stick must pass 90 percent of its half range: an axis from -1000 to 1000 ignores
      // values up to 900 either way.
      const double dead = range * 0.9 / 2.0;
      int sx = in->pad_state.merged_x, sy = in->pad_state.merged_y;
      if (std::abs(sx) <= dead) sx = 0;
      if (std::abs(sy) <= dead) sy = 0;
      // Both axes: the smaller one goes, the vertical one when they are equal.
      if (sx != 0 && sy != 0) {
        if (std::abs(sx) >= std::abs(sy)) sy = 0;
        else sx = 0;
      }
      if (sx != 0 && !key_acted) {
        action = sx < 0 ? kLeft : kRight;
        key = kStickKeyBase + action;
      }
      if (sy != 0) {
        action = sy < 0 ? kUp : kDown;
        key = kStickKeyBase + action;
        m->style |= kWarpFromKeys;
      }
      static constexpr int kButtons[8] = {kAccept, kCancel, kCancel, kAccept, kPageUp, kPageDown, kPageUp, kPageDown};
      // There is no break, so of several buttons pressed in one frame the highest number decides.
      for (int b = 0; b < 8; ++b) {
        if (!pad_pressed(*in, b)) continue;
        action = kButtons[b];
        key = kPadKeyBase + b;
        if (action == kPageUp || action == kPageDown) m->style |= kWarpFromKeys;
      }
    }
  }
  // While latched, any key or pad action is swallowed together with the rest of the frame. The
  // first frame without one releases the latch, so a key still held has no effect until it is let
  // go.
  if (s.latch) {
    if (action != kNone) return;
    s.latch = false;
  }
  int pointer_type = action != kNone ? 0 : 1;
  bool from_arrow = false;

  // Mouse.
  int px = INT_MIN, py = INT_MIN;
  const bool have_pointer = pointer(&px, &py);
  if (in && have_pointer) {
    // Uses the numbering of dragged, so the two can be compared directly.
    int part = 0;
    if (inside(m->upArrowRect, px, py)) part = 1;
    else if (inside(m->downArrowRect, px, py)) part = 2;
    else if (inside(m->thumbRect, px, py)) part = 3;
    RECT cursor_row{};
    const bool on_cursor_item = m->CursorItem() && m->ItemRect(&cursor_row, -1) && inside(cursor_row, px, py);
    if (part != 0 || on_cursor_item) pointer_type = 2;
    const bool left_now = in->mouse.rgbButtons[0] != 0;
    const bool left_pressed = left_now && in->previous_mouse.rgbButtons[0] == 0;
    if (left_pressed) {
      s.dragged = part;
      // Keeps the grabbed point of the thumb under the pointer: pressing at 130 on a thumb whose
      // top is 120 stores 10, which the drag below subtracts.
      s.grabOffset = py - m->thumbRect.top;
      // OnMouseMove has normally put the cursor on the row under the pointer already, so a click
      // there accepts that row.
      if (part == 0 && on_cursor_item && !(m->CursorItem()->flags & (kItemSkipped | kItemNoAccept))) {
        action = kAccept;
        key = 0;
      } else {
        // Beside the cursor item (a scroll part too): reported first.
        if ((m->style & (kInactive | kKeepFocus)) && !(m->style & kDisplayOnly)) {
          if (m->Notify(1, -1) != 0 || !IsLive(m)) return;
        }
        if (part == 1 || part == 2) {
          action = part == 1 ? kUp : kDown;
          key = kArrowKeyBase + part;
          from_arrow = true;
        }
      }
    } else if (left_now && (s.dragged == 1 || s.dragged == 2) && part == s.dragged) {
      action = part == 1 ? kUp : kDown;
      key = kArrowKeyBase + part;
      from_arrow = true;
    }
    if (!left_now) s.dragged = 0;
    if (in->mouse.rgbButtons[1] != 0 && in->previous_mouse.rgbButtons[1] == 0) {
      action = kCancel;
      key = 0;
    }
  } else if (in && in->mouse.rgbButtons[0] == 0) {
    s.dragged = 0;
  }

  // Wheel.
  int pending = 0;
  // Turns add up until they pass half a step. With a half step of 60 and a step of 120, 130 gives
  // (130 + 60) / 120 = 1 row and 200 gives 2. A positive turn moves towards the top, hence the
  // negated rows.
  if (in && WheelEnable && in->wheel_half_step > 0) {
    const int threshold = in->wheel_half_step;
    if (m->style & (kInactive | kClosed | kDisplayOnly)) {
      m->wheelAccumulator = in->wheel_rearm;
    } else {
      m->wheelAccumulator += in->mouse.lZ;
    }
    if (m->wheelAccumulator > threshold || m->wheelAccumulator < -threshold) {
      const int unit = std::max(1, in->wheel_step);
      int rows = std::max(1, (std::abs(m->wheelAccumulator) + threshold) / unit);
      const bool positive = m->wheelAccumulator > 0;
      if (positive) rows = -rows;
      const int answer = m->Notify(13, rows);
      if (!IsLive(m)) return;
      if (answer == 0) {
        m->scroll += rows * m->itemHeight;
        m->style |= kWarpFromKeys;
        pending = rows;
      }
      // Starts on the opposite side of zero, so a further turn the same way must first make up
      // wheel_rearm. This happens even when the owner answered code 13 itself.
      m->wheelAccumulator = positive ? -in->wheel_rearm : in->wheel_rearm;
    }
  }

  // Scroll range and the thumb drag.
  const int H = m->listRect.bottom - m->listRect.top;
  m->scroll = std::clamp(m->scroll, 0, scroll_limit(*m));
  if (s.dragged == 3 && in && in->mouse.rgbButtons[0] != 0 && have_pointer) {
    // The distance the thumb can travel. With a list of 200, a thumb of 40 and content of 1000, a
    // position of 80 on the track of 160 scrolls to 80 * 800 / 160 = 400.
    const int track = H - static_cast<int>(m->thumbRect.bottom - m->thumbRect.top);
    if (track > 0) {
      const int pos = std::clamp(py - static_cast<int>(m->listRect.top) - s.grabOffset, 0, track);
      int scroll = static_cast<int>(static_cast<long long>(pos) * (m->contentHeight - H) / track);
      if (!(m->style & kSmooth))
        scroll = static_cast<int>(static_cast<double>(scroll) / m->itemHeight + 0.5) * m->itemHeight;
      m->scroll = scroll;
      // First and last fully visible rows: scroll 30, rows of 20 and a list of 100 give 2 and 5. A
      // cursor outside them is brought to the nearer one.
      const int first_row = (m->scroll + m->itemHeight - 1) / m->itemHeight;
      const int last_row = (m->scroll + H) / m->itemHeight - 1;
      if (m->cursor < first_row)
        pending = first_row - m->cursor;
      else if (m->cursor > last_row && last_row >= first_row) pending = last_row - m->cursor;
    }
    action = kNone;
    key = 0;
  }

  // Key repeat.
  if (action != kNone && action != kAccept && action != kCancel) {
    // A new key acts at once and arms the delay; the same key is then held back until the
    // countdown runs out. Adding the interval keeps the overshoot, so -0.02 with an interval of
    // 0.1 becomes 0.08, and a frame longer than the interval still yields one step.
    if (key != 0 && key == s.lastKey) {
      s.repeatCountdown -= seconds;
      if (s.repeatCountdown > 0.0) {
        action = kNone;
      } else {
        s.repeatCountdown += in ? in->repeat_interval : 0.0;
        if (s.repeatCountdown <= 0.0) s.repeatCountdown = in ? in->repeat_interval : 0.0;
      }
    } else {
      s.repeatCountdown = in ? in->repeat_delay : 0.0;
    }
  }
  s.lastKey = key;
  s.action = action;

  // The pointer.
  set_cursor_type(pointer_type);
  if (action != kNone) {
    if ((m->style & (kWarpPointer | kWarpFromKeys)) && s.dragged == 0 && action >= kUp && action <= kRight) {
      m->style |= kPointerToCursor;
    } else {
      // Any other action ends the pointer's glide.
      FrameState& glide = GetFrameState();
      glide.cursor_target_x = glide.cursor_target_y = -1;
      glide.cursor_x = glide.cursor_y = -1.0;
    }
  }

  // Actions.
  int move = 0;
  bool key_move = false;
  const int rows_in_list = H / m->itemHeight;
  auto notice = [m](int code) { return m->Notify(code, m->cursor); };
  switch (action) {
    case kUp:
    case kDown: {
      const bool up = action == kUp;
      int answer = 0;
      // A click on a scroll arrow asks the owner twice, with 11 or 12 and then 9 or 10; a nonzero
      // answer to either cancels the move.
      if (from_arrow) {
        answer = notice(up ? 11 : 12);
        if (!IsLive(m)) return;
      }
      if (answer == 0) {
        answer = notice(up ? 9 : 10);
        if (!IsLive(m)) return;
      }
      if (answer == 0) {
        key_move = true;
        // Aims one row beyond the visible edge, whatever row the cursor is on. With scroll 40,
        // rows of 20, height 100 and cursor 4, up gives 2 - 4 - 1 = -3, to row 1, and down gives 5
        // + 2 - 4 = 3, to row 7.
        if (m->style & kEdgeRows) {
          const int fixed = m->fixedHeight != INT_MIN ? m->fixedHeight : H;
          move = up ? m->scroll / m->itemHeight - m->cursor - 1
                    : fixed / m->itemHeight + m->scroll / m->itemHeight - m->cursor;
        } else {
          move = up ? -1 : 1;
        }
      }
      break;
    }
    case kPageUp:
    case kPageDown: {
      const int answer = notice(action == kPageUp ? 5 : 6);
      if (!IsLive(m)) return;
      if (answer == 0) {
        key_move = true;
        move = action == kPageUp ? -rows_in_list : rows_in_list;
      }
      break;
    }
    case kLeft:
    case kRight:
      notice(action == kLeft ? 7 : 8);
      if (!IsLive(m)) return;
      break;
    case kCancel:
      if (!(m->style & kDisplayOnly)) {
        notice(2);
        if (!IsLive(m)) return;
      }
      break;
    case kAccept: {
      const Item* item = m->CursorItem();
      if (item && !(item->flags & (kItemSkipped | kItemNoAccept)) && !(m->style & kDisplayOnly)) {
        notice(1);
        if (!IsLive(m)) return;
      }
      break;
    }
    default:
      break;
  }
  if (!key_move && pending != 0) move = pending;
  if (move != 0) {
    const int before = m->cursor;
    m->MoveCursor(move);
    if (!IsLive(m)) return;
    // The cursor could not move, so the list scrolls instead. With a skipped heading in row 0 and
    // the cursor on row 1 at scroll 20, going up brings the scroll to 0 and shows the heading.
    if (m->cursor == before) {
      m->scroll = std::clamp(m->scroll + move * m->itemHeight, 0, scroll_limit(*m));
    }
  }

  // The hint balloon.
  if (!BalloonEnable || (m->style & (kClosed | kDisplayOnly))) {
    s.hint.reset();
  } else if (!s.hint && s.hintCountdown == 0) {
    const Item* item = m->CursorItem();
    if (item && item->hint && !item->hint->empty() && m->listRect.right - m->listRect.left > 0 &&
        !(m->style & 0x8004u)) {
      s.hint.reset(CBalloon::Create((m->listRect.left + m->listRect.right) / 2,
                                    m->cursor * m->itemHeight + m->listRect.top - m->scroll, item->hint->c_str()));
    }
  }

  const int answer = m->Notify(17, m->cursor);
  if (!IsLive(m)) return;
  m->frameTime = answer != 0 ? seconds : 0.0;
}

// The focused menu gets the first claim on the pointer; otherwise the first eligible menu in list
// order whose level is not below the focused one. The target hears code 3 or 4, and hovering over
// a row may then move its cursor and the focus.
void CMenu::OnMouseMove() {
  using namespace dlmi;
  const auto& list = List();
  if (list.empty()) return;
  CMenuInputState& s = LegacyMenuInput();
  int px = INT_MIN, py = INT_MIN;
  if (!pointer(&px, &py)) px = py = INT_MIN;
  auto on_parts = [px, py](const CMenu* m) {
    return inside(m->upArrowRect, px, py) || inside(m->downArrowRect, px, py) || inside(m->thumbRect, px, py);
  };
  CMenu* focused = s.focused;
  CMenu* target = nullptr;
  if (focused && (inside(focused->outerRect, px, py) || on_parts(focused))) {
    target = focused;
  } else {
    for (CMenu* m : list) {
      if (focused && m->level < focused->level) continue;
      if (m->style & (kInactive | kClosed | kDisplayOnly)) continue;
      if (inside(m->outerRect, px, py) || on_parts(m)) {
        target = m;
        break;
      }
    }
  }
  if (!target) return;
  const bool in_outer = inside(target->outerRect, px, py);
  // The mask keeps a negative x out of the bits that hold y: -1 is stored as 0xFFFF.
  const std::intptr_t packed = (static_cast<std::intptr_t>(py) << 16) | (px & 0xFFFF);
  target->Notify(in_outer ? 3 : 4, packed);
  if (!IsLive(target)) return;
  // Read again because the callback may have moved the focus.
  focused = s.focused;
  if (!focused || (target->style & (kInactive | kDisplayOnly))) return;
  if (target != focused && (focused->style & kKeepFocus)) return;
  if (target->items.empty() || !inside(target->listRect, px, py)) return;
  const int previous = target->cursor;
  // The pointer at 150 over a list starting at 100, scrolled by 30 with rows of 20, is on row 80 /
  // 20 = 4. A skipped row leaves both cursor and focus alone.
  const int d = (py - static_cast<int>(target->listRect.top) + target->scroll) / target->itemHeight;
  bool row_item = false;
  if (d >= 0 && d < target->ItemCount()) {
    if (target->items[static_cast<std::size_t>(d)]->flags & kItemSkipped) return;
    target->cursor = d;
    row_item = true;
  }
  if (target != focused) {
    if (IsLive(focused)) focused->Notify(14, -1);
    if (!IsLive(target)) return;
    // The cursor is already on the hovered row here, so the code 22 that SetFocus sends carries
    // that row.
    target->SetFocus();
    if (!IsLive(target)) return;
    target->Notify(14, target->cursor);
    if (!IsLive(target)) return;
    ResetHint();
  } else if (row_item && target->cursor != previous) {
    target->Notify(14, target->cursor);
    if (!IsLive(target)) return;
    ResetHint();
  }
}

void CMenu::OnWindowMessage(unsigned message) {
  using namespace dlmi;
  if (message == kDestroy) {
    ReleaseFrameTextures();
    LegacyMenuInput().hint.reset();
    return;
  }
  if (message == kMouseMove && !List().empty()) {
    LegacyMenuInput().pointerMoved = true;
    OnMouseMove();
  }
}
