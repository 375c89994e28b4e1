// The input pass of the widget container: polled keys, mouse, wheel and pad
// become menu events once per frame, handed to the front layer.
#include <climits>
#include <cmath>
#include <numbers>

#include "platform/input.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/menu2/widgets.h"

namespace menu2 {

namespace detail_widgets_input {

constexpr double kLongPressSeconds = 0.5;

// DirectInput key codes.
enum Key : int {
  kEscape = 1,
  kBackspace = 14,
  kTab = 15,
  kEnter = 28,
  kLeftCtrl = 29,
  kLeftShift = 42,
  kRightShift = 54,
  kLeftAlt = 56,
  kSpace = 57,
  kNumpad8 = 72,
  kNumpad4 = 75,
  kNumpad6 = 77,
  kNumpad2 = 80,
  kNumpadEnter = 156,
  kRightCtrl = 157,
  kRightAlt = 184,
  kHome = 199,
  kUp = 200,
  kPageUp = 201,
  kLeft = 203,
  kRight = 205,
  kEnd = 207,
  kDown = 208,
  kPageDown = 209,
};

// DirectInput sets the high bit of a key's byte while the key is held.
bool KeyDown(const DIApplication& in, int key) { return (in.keys[key] & 0x80) != 0; }
bool MouseDown(const DIApplication& in, int button) { return in.mouse.rgbButtons[button] != 0; }
bool PadDown(const DIApplication& in, int button) {
  return (in.device_flags & 4) != 0 && (in.pad_state.js.rgbButtons[button] & 0x80) != 0;
}

// The stick's direction id (1 to 4), 0 when it is not deflected enough.
int StickDirection(const DIApplication& in) {
  if ((in.device_flags & 4) == 0) return 0;
  // Scales each side by its own limit, so uneven axes still reach 1 and -1: with axis_min at
  // -1000, a value of -500 gives -0.5. A limit of zero or of the wrong sign gives 0 instead of a
  // division by it.
  auto fraction = [&in](std::int32_t v) {
    if (v >= 0) return in.axis_max > 0 ? static_cast<double>(v) / in.axis_max : 0.0;
    return in.axis_min < 0 ? static_cast<double>(v) / -static_cast<double>(in.axis_min) : 0.0;
  };
  const double x = fraction(in.pad_state.merged_x);
  const double y = fraction(in.pad_state.merged_y);
  // The test is on the length of the deflection, not on one axis: 0.4 on both axes gives about
  // 0.57 and counts.
  if (std::hypot(x, y) < 0.5) return 0;
  constexpr double pi = std::numbers::pi;
  double angle = std::atan2(y, x);
  if (angle < 0) angle += 2 * pi;
  // The y axis grows downwards, so x = 0, y = 1 has the angle pi/2 and means down. Each range
  // includes its lower bound, so the exact diagonal at pi/4 is down as well; what is left on both
  // sides of angle 0 is right.
  if (angle >= pi / 4 && angle < 3 * pi / 4) return Input_Down;
  if (angle >= 3 * pi / 4 && angle < 5 * pi / 4) return Input_Left;
  if (angle >= 5 * pi / 4 && angle < 7 * pi / 4) return Input_Up;
  return Input_Right;
}

std::uint32_t ModifierMask(const DIApplication& in) {
  std::uint32_t mask = 0;
  if (KeyDown(in, kLeftShift) || KeyDown(in, kRightShift)) mask |= kEventShift;
  if (KeyDown(in, kLeftCtrl) || KeyDown(in, kRightCtrl)) mask |= kEventCtrl;
  if (KeyDown(in, kLeftAlt) || KeyDown(in, kRightAlt)) mask |= kEventAlt;
  if (MouseDown(in, 0)) mask |= kEventLeftButton;
  if (MouseDown(in, 1)) mask |= kEventRightButton;
  if (MouseDown(in, 2)) mask |= kEventMiddleButton;
  return mask;
}

// Folds keyboard, mouse buttons, pad and stick into one held flag per input id, without any memory
// of earlier frames; Update finds the presses and releases by comparing with keyState.
void PressedSet(const DIApplication& in, bool pressed[kKeyInputCount]) {
  const bool shift = KeyDown(in, kLeftShift) || KeyDown(in, kRightShift);
  const int stick = StickDirection(in);
  pressed[Input_Up] = KeyDown(in, kUp) || KeyDown(in, kNumpad8) || stick == Input_Up;
  pressed[Input_Down] = KeyDown(in, kDown) || KeyDown(in, kNumpad2) || stick == Input_Down;
  pressed[Input_Left] = KeyDown(in, kLeft) || KeyDown(in, kNumpad4) || stick == Input_Left;
  pressed[Input_Right] = KeyDown(in, kRight) || KeyDown(in, kNumpad6) || stick == Input_Right;
  pressed[Input_PageUp] = (KeyDown(in, kPageUp) && !shift) || PadDown(in, 4) || MouseDown(in, 4);
  pressed[Input_PageDown] = (KeyDown(in, kPageDown) && !shift) || PadDown(in, 5) || MouseDown(in, 3);
  pressed[Input_ShiftPageUp] = KeyDown(in, kPageUp) && shift;
  pressed[Input_ShiftPageDown] = KeyDown(in, kPageDown) && shift;
  pressed[Input_Home] = KeyDown(in, kHome) && !shift;
  pressed[Input_End] = KeyDown(in, kEnd) && !shift;
  pressed[Input_ShiftHome] = KeyDown(in, kHome) && shift;
  pressed[Input_ShiftEnd] = KeyDown(in, kEnd) && shift;
  pressed[Input_PrevTab] = (KeyDown(in, kTab) && shift) || PadDown(in, 6);
  pressed[Input_NextTab] = (KeyDown(in, kTab) && !shift) || PadDown(in, 7);
  pressed[Input_Decide] = KeyDown(in, kEnter) || KeyDown(in, kNumpadEnter) || PadDown(in, 0) || PadDown(in, 3);
  pressed[Input_Cancel] = KeyDown(in, kEscape) || KeyDown(in, kBackspace) || KeyDown(in, kSpace) ||
                          PadDown(in, 1) || PadDown(in, 2);
  pressed[Input_LeftClick] = MouseDown(in, 0);
  pressed[Input_RightClick] = MouseDown(in, 1);
  // The numbers are Input_ID values used as indices, so they must follow any renumbering of that
  // enum. When both ids of a pair are held, neither counts: 1 and 2 together leave both false.
  static constexpr int kPairs[][2] = {{1, 2},   {3, 4},   {9, 10},  {11, 12}, {13, 14},
                                      {15, 16}, {17, 18}, {19, 20}, {21, 22}};
  for (const auto& pair : kPairs) {
    if (pressed[pair[0]] && pressed[pair[1]]) pressed[pair[0]] = pressed[pair[1]] = false;
  }
}

// Without a clock the time stays at 0, so a long press never reaches its deadline.
double Now() {
  const auto& clock = varune::input_info::environment().clock;
  return clock ? clock() : 0.0;
}

}  // namespace detail_widgets_input

void CWidgets::SelectCursor(int type) {
  input.cursorType = type;
  if (const auto& set = varune::input_info::environment().set_cursor_type) set(type);
}

// Update calls this once after the container has become empty, since needsReset is set again only
// in a frame with widgets. Key state 0 means "ignore until released": a key still held when the
// next menu opens sends nothing until it has been let go, which brings it to state 1, and pressed
// anew.
void CWidgets::ResetInputState() {
  input.needsReset = false;
  const auto& source = varune::core::environment().input;
  const DIApplication* in = source ? source() : nullptr;
  input.wheelAccumulator = in ? in->wheel_rearm : 0;
  for (std::int32_t& s : input.keyState) s = 0;
  input.events.clear();
  rehoverPending = true;
  if (input.pointerOver) {
    input.pointerOver = false;
    if (input.cursorType == 2) PointerOverNothing();
  }
}

// The owner is forgotten before its hook runs, so a nested call finds none. A hook that returns
// true has dealt with the cursor itself, and the default type 1 is not selected.
void CWidgets::PointerOverNothing() {
  if (std::shared_ptr<CHasChangeMouseCursor> owner = input.cursorOwner.lock()) {
    input.cursorOwner.reset();
    if (owner->cursorHook && owner->cursorHook(false)) return;
  }
  SelectCursor(1);
}

// A null target means the pointer is over a widget but no new hover target was found, as in a
// frame without a move event; the present owner is then asked again and may keep its cursor. A new
// target takes over only after the old owner's hook has been told false. A target whose hook
// declines still stays the owner, so it too is told when the pointer leaves.
void CWidgets::PointerOverWidget(const std::shared_ptr<CHasChangeMouseCursor>& target) {
  std::shared_ptr<CHasChangeMouseCursor> owner = input.cursorOwner.lock();
  if (!target) {
    if (owner && owner->cursorHook && owner->cursorHook(true)) return;
    SelectCursor(2);
    return;
  }
  if (owner) {
    if (owner != target && owner->cursorHook) owner->cursorHook(false);
    input.cursorOwner.reset();
  }
  if (target->cursorHook) {
    input.cursorOwner = target;
    if (target->cursorHook(true)) return;
  }
  SelectCursor(2);
}

// Lets the first willing widget of the front layer take the pointer. One attempt ends the
// countdown, even if WarpPointer refused; otherwise it drops by one only in frames where some
// widget was drawn, so waiting for the first drawing costs nothing.
void CWidgets::WarpStep() {
  if (warpCountdown <= 0) return;
  if (dirty) ProcessDirty();
  if (entries.empty()) return;
  const std::uint32_t frontLayer = entries.front().item->layer;
  bool searching = true, sawDrawn = false, tried = false;
  SafeIterate([&](CWidget* w) {
    if (!searching || w->drawnFrame != lastDrawnFrame) return true;
    sawDrawn = true;
    if (w->warpState != 0 && w->IsEnabled() && w->layer == frontLayer) {
      tried = true;
      if (w->WarpPointer(w->warpState == 2, w->warpForce)) searching = false;
    }
    return true;
  });
  if (tried) {
    warpCountdown = 0;
  } else if (sawDrawn) {
    --warpCountdown;
  }
  if (warpCountdown <= 0) {
    // Requests left over at the end are cleared, or they would fire during a later countdown.
    for (const Entry& e : entries) e.item->warpState = 0;
  }
}

// Offers the event to the widgets in order until one consumes it, handing each the flags left by
// the one before. The front layer is read once at the start, so a handler that reorders widgets
// cannot redirect the same event to another layer.
void CWidgets::DispatchEvent(const SInputEvent& event, std::shared_ptr<CHasChangeMouseCursor>* hoverTarget) {
  if (entries.empty()) return;
  const std::uint32_t frontLayer = entries.front().item->layer;
  std::uint32_t flags = 0;
  SafeIterate([&](CWidget* w) {
    // Keeps the widget alive while it handles the event.
    const std::shared_ptr<CWidget> held = w->weak_from_this().lock();
    if (!held) {
      static bool logged = false;
      if (!logged) {
        logged = true;
        LogPrintf("widgets: a widget not owned by a shared pointer gets no input");
      }
      return true;
    }
    if (w->IsEnabled() && w->GetLayer() == frontLayer && w->drawnFrame == lastDrawnFrame) {
      flags = w->Input(event, flags) | kInputDelivered;
    }
    if (flags & kInputPointerOver) {
      input.pointerOver = true;
      if (!*hoverTarget) {
        auto* mixin = dynamic_cast<CHasChangeMouseCursor*>(w);
        // This pointer refers to the mixin part but shares ownership with `held`, so the widget
        // stays alive until Update has set the cursor.
        if (mixin && mixin->cursorHook) *hoverTarget = std::shared_ptr<CHasChangeMouseCursor>(held, mixin);
      }
    }
    return (flags & kInputConsumed) == 0;
  });
}

// Runs one frame in a fixed order: pointer warp, move event, long cancel, releases, presses,
// wheel, dispatch, cursor. The steps before dispatch only queue input events, so handlers see them
// in that order. The hint and the advancables get their time even when there are no widgets or no
// input source.
void CWidgets::Update(double seconds) {
  using namespace detail_widgets_input;
  bool empty;
  {
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    empty = entries.empty();
    if (empty && input.needsReset) ResetInputState();
  }
  const auto& source = varune::core::environment().input;
  DIApplication* in = source ? source() : nullptr;
  if (!empty && in) {
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    input.needsReset = true;
    WarpStep();

    const std::uint32_t mask = ModifierMask(*in);
    int x = INT_MIN, y = INT_MIN;
    const auto& pointer = varune::input_info::environment().pointer;
    // INT_MIN in both coordinates marks an unknown pointer position; losing the pointer thus
    // counts as one move, and staying without it as none.
    if (!pointer || !pointer(&x, &y)) x = y = INT_MIN;
    if (x != input.lastPointer[0] || y != input.lastPointer[1]) {
      input.lastPointer[0] = x;
      input.lastPointer[1] = y;
      input.events.push_back({Input_PointerMove, mask, x, y});
      // The coming dispatch decides anew whether the pointer is over a widget; without a move
      // event the answer of the last frame stands.
      input.pointerOver = false;
    } else if (rehoverPending) {
      input.events.push_back({Input_PointerMove, mask | kEventRehover, x, y});
      input.pointerOver = false;
    }
    rehoverPending = false;

    bool pressed[kKeyInputCount] = {};
    PressedSet(*in, pressed);

    // The long-press cancel.
    bool cancelDeferred = false;
    {
      std::lock_guard<varune::critical_section_t> lc_guard(CWidget::CLongCancel::Lock());
      if (std::shared_ptr<CWidget::CLongCancel> lc = CWidget::CLongCancel::Current()) {
        if (dirty) ProcessDirty();
        CWidget* first = entries.empty() ? nullptr : entries.front().item;
        if (first) {
          // Evaluated before lc->state changes below, so the frame of the release still counts as
          // deferred and the release loop can send the cancel. A hold that is under way with an
          // infinite deadline is not deferred.
          cancelDeferred = first->HasLongCancel() && !(lc->state > 0 && !std::isfinite(lc->deadline));
          if (pressed[Input_Cancel] || pressed[Input_RightClick]) {
            const double now = Now();
            // The deadline is set only when the press begins: a press at 10.0 becomes a long one
            // at 10.5, and later frames must not push that back.
            if (lc->state < 0) lc->deadline = now + kLongPressSeconds;
            lc->state = 1;
            if (now >= lc->deadline) {
              if (pressed[Input_Cancel]) {
                input.events.push_back({Input_Cancel, mask | kEventDown, x, y});
              } else {
                input.events.push_back({Input_RightClick, mask | kEventDown, x, y});
                input.events.push_back({Input_RightClick, mask, x, y});
              }
              // State 0 silences both ids for the rest of the hold, so letting go after a long
              // press does not add an ordinary release event.
              input.keyState[Input_Cancel] = 0;
              input.keyState[Input_RightClick] = 0;
            }
          } else {
            if (lc->state > 0) lc->deadline = std::numeric_limits<double>::infinity();
            lc->state = -1;
          }
        }
      }
    }

    // Releases, then presses.
    for (int id = 1; id < kKeyInputCount; ++id) {
      if (pressed[id] || input.keyState[id] == 1) continue;
      // Only a key that was in state 2 reports its release. For a deferred cancel the release
      // carries kEventDown, so a short press acts when it is let go.
      if (input.keyState[id] == 2) {
        std::uint32_t f = mask;
        if (id == Input_Cancel && cancelDeferred) f |= kEventDown;
        input.events.push_back({static_cast<Input_ID>(id), f, x, y});
      }
      input.keyState[id] = 1;
    }
    const double now = Now();
    for (int id = 1; id < kKeyInputCount; ++id) {
      if (!pressed[id]) continue;
      std::int32_t& state = input.keyState[id];
      if (id == Input_Cancel && cancelDeferred) {
        // Marks the key as held without sending an event; the release loop or the long press sends
        // it later.
        if (state == 1) state = 2;
      } else if (state == 1) {
        state = 2;
        input.repeatDue[id] = now + in->repeat_delay;
        input.events.push_back({static_cast<Input_ID>(id), mask | kEventDown, x, y});
      } else if (state == 2 && now >= input.repeatDue[id]) {
        // Half of the lateness is added to the next due time: due at 1.00, handled at 1.02 with an
        // interval of 0.05, the next repeat is due at 1.06. Slow frames thus lower the rate
        // without dropping all the lost time.
        input.repeatDue[id] = input.repeatDue[id] + in->repeat_interval + (now - input.repeatDue[id]) * 0.5;
        input.events.push_back({static_cast<Input_ID>(id), mask | kEventDown | kEventRepeat, x, y});
      }
    }

    // The wheel.
    const std::int32_t step = in->wheel_half_step;
    if (WheelEnable != 0 && step > 0) {
      input.wheelAccumulator += in->mouse.lZ;
      auto queue = [&](Input_ID id) {
        const std::uint32_t down = input.keyState[id] == 2 ? kEventDown | kEventRepeat : kEventDown;
        input.events.push_back({id, mask | down, x, y});
        input.events.push_back({id, mask, x, y});
      };
      // Each event restarts the sum on the opposite side. With a step of 60 and a rearm of 50,
      // another step down needs more than 110 units, and a large turn within one frame still gives
      // one event. The rearm value must not exceed the step, or the second test would fire
      // straight after the first.
      if (input.wheelAccumulator < -step) {
        input.wheelAccumulator = in->wheel_rearm;
        queue(Input_WheelDown);
      }
      if (input.wheelAccumulator > step) {
        input.wheelAccumulator = -in->wheel_rearm;
        queue(Input_WheelUp);
      }
    }

    // Dispatch; events queued meanwhile are handled in the same loop.
    std::shared_ptr<CHasChangeMouseCursor> hoverTarget;
    while (!input.events.empty()) {
      if (dirty) ProcessDirty();
      // The event is copied and removed before dispatch, because a handler may add to the queue.
      // Pending widget changes are processed before each event, so the next one meets the list as
      // the last handler left it.
      const SInputEvent event = input.events.front();
      input.events.pop_front();
      DispatchEvent(event, &hoverTarget);
    }
    if (input.pointerOver) {
      PointerOverWidget(hoverTarget);
    } else {
      PointerOverNothing();
    }
  }
  UpdateBalloonHint(seconds);
  CAdvancables* advancables = CAdvancables::Instance();
  if (!advancables->Empty()) advancables->AdvanceAll(seconds);
}

}  // namespace menu2
