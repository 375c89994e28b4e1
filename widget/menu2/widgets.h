#pragma once
// The menu toolkit's widget tree: every live menu widget registers itself in
// the one program-wide container CWidgets when it is made and leaves it when
// it dies. The container keeps them ordered by layer (front first), decides
// which widget is in front and active, and runs the two passes of each
// frame: input (Update, widget/menu2/widgets_input.cpp) and the layered draw
// (Draw, widget/menu2/widgets_draw.cpp).
//
// Main thread only. One recursive lock (CWidgets::Lock) guards both
// containers, registration and the passes; widgets may be made and
// destroyed inside a pass.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "vlib/critical_section.h"
#include "widget/legacy/balloon.h"

namespace menu2 {

// Input events.
enum Input_ID : std::int32_t {
  Input_None = 0,
  Input_Up = 1,
  Input_Down = 2,
  Input_Left = 3,
  Input_Right = 4,
  Input_PageUp = 9,
  Input_PageDown = 10,
  Input_ShiftPageUp = 11,
  Input_ShiftPageDown = 12,
  Input_Home = 13,
  Input_End = 14,
  Input_ShiftHome = 15,
  Input_ShiftEnd = 16,
  Input_PrevTab = 17,
  Input_NextTab = 18,
  Input_Decide = 19,
  Input_Cancel = 20,
  Input_LeftClick = 21,
  Input_RightClick = 22,
  Input_WheelUp = 23,
  Input_WheelDown = 24,
  Input_PointerMove = 25,
};
// Ids 1 to 24 are key-like (pressed, held, released).
constexpr int kKeyInputCount = 25;

// Event flags: the modifier mask in bits 0 to 15, then these.
constexpr std::uint32_t kEventShift = 0x01;
constexpr std::uint32_t kEventCtrl = 0x02;
constexpr std::uint32_t kEventAlt = 0x04;
constexpr std::uint32_t kEventLeftButton = 0x08;
constexpr std::uint32_t kEventRightButton = 0x10;
constexpr std::uint32_t kEventMiddleButton = 0x20;
constexpr std::uint32_t kEventDown = 1u << 16;     // a press
constexpr std::uint32_t kEventRepeat = 1u << 17;   // a repeat (always with kEventDown)
constexpr std::uint32_t kEventRehover = 1u << 18;  // pointer move because the layout moved

// Result bits of CWidget::Input.
constexpr std::uint32_t kInputConsumed = 0x1;     // no later widget gets the event
constexpr std::uint32_t kInputHandled = 0x2;
constexpr std::uint32_t kInputDelivered = 0x4;    // added by the dispatcher
constexpr std::uint32_t kInputPointerOver = 0x8;  // the pointer is over this widget

struct SInputEvent {
  Input_ID id = Input_None;
  std::uint32_t flags = 0;
  std::int32_t x = 0;  // client coordinates of the pointer when the event was made
  std::int32_t y = 0;
};

// The program-wide serial counter of widgets and appearances: serials
// restart at 1 once nothing of the toolkit is alive.
struct ToolkitSerials {
  std::uint32_t live = 0;
  std::uint32_t last = 0;
};
ToolkitSerials& toolkit_serials();
// A new live object: its serial.
std::uint32_t AcquireToolkitSerial();
// A live object died.
void ReleaseToolkitSerial();

class CWidget;
class CWidgets;

class CBaseWidget {
 public:
  virtual ~CBaseWidget() = default;
  virtual bool IsVisible() const = 0;
  virtual bool IsEnabled() const = 0;
  virtual bool IsFront() const = 0;
  virtual bool IsFrontOfLayer() const = 0;
  virtual bool IsOnTopLayer() const = 0;
  virtual std::uint32_t GetLayer() const = 0;
  virtual bool HasLongCancel() const { return false; }
};

// The cursor-shape mixin: the hook gets true when the pointer comes over
// the widget and false when it leaves; true back means the hook set or
// restored the cursor shape itself.
class CHasChangeMouseCursor {
 public:
  virtual ~CHasChangeMouseCursor() = default;
  std::function<bool(bool pointerOver)> cursorHook;
};

// Something advanced once per frame by the input pass (CAdvancables).
class CAdvancable {
 public:
  CAdvancable();
  virtual ~CAdvancable();
  CAdvancable(const CAdvancable&) = delete;
  CAdvancable& operator=(const CAdvancable&) = delete;
  virtual void Advance(double seconds) = 0;
};

// The widget base. Widgets are owned by shared pointers; the container
// holds plain pointers and loses them in the destructor.
class CWidget : public CBaseWidget, public std::enable_shared_from_this<CWidget> {
 public:
  class CLongCancel;

  // The position pair; FLT_MIN means automatic to the grid menu.
  explicit CWidget(float x = FLT_MIN, float y = FLT_MIN);
  ~CWidget() override;
  CWidget(const CWidget&) = delete;
  CWidget& operator=(const CWidget&) = delete;

  bool IsVisible() const override { return visible; }
  bool IsEnabled() const override { return enabled; }
  // The first entry of the container (after sorting when dirty).
  bool IsFront() const override;
  // Registered and either the first entry or the entry before it has
  // another layer.
  bool IsFrontOfLayer() const override;
  bool IsOnTopLayer() const override { return onTopLayer; }
  std::uint32_t GetLayer() const override { return layer; }

  // Puts the system pointer on the widget; true when done.
  virtual bool WarpPointer(bool /*immediate*/, bool /*force*/) { return false; }
  // stencilPhase: only the shape counts (no colour is written).
  virtual void Draw(bool stencilPhase) = 0;
  // One input event; returns the flags given, with kInput* bits added.
  virtual std::uint32_t Input(const SInputEvent& event, std::uint32_t flags) = 0;
  virtual void OnTopLayerChanged(bool /*onTop*/) {}
  virtual void OnActiveChanged(bool /*active*/) {}
  // Only grid menus take part in the tab order of a layer.
  virtual bool IsGridMenu() const { return false; }

  // Stores the flag; when it became true the first enabled widget comes to
  // the front.
  void SetEnabled(bool value);
  // When enabled: CWidgets::BringToFront(this), true; else false.
  bool BringToFront();

  std::uint32_t serial;                   // creation number: the tab order in a layer
  std::uint32_t changeFlags = 0xffffffffu;  // dirty bits of the derived widget
  bool visible = true;
  bool enabled = true;
  std::int32_t warpState = 1;  // 0 none, 1 pending (may glide), 2 pending, move at once
  bool warpForce = false;      // warp even when "CursorAutoMove" is off
  float position[2];
  std::uint32_t layer = 1;  // higher is nearer the front
  bool onTopLayer = false;
  std::uint32_t drawnFrame = 0;  // the last frame it was drawn in
};

// The long-press cancel shared by the widgets that hold it: it exists while
// one holds a handle.
class CWidget::CLongCancel {
 public:
  std::int32_t state = 0;  // -1 idle, 0 fresh, 1 held
  double deadline = std::numeric_limits<double>::infinity();

  // The shared object, made when none exists.
  static std::shared_ptr<CLongCancel> Acquire();
  // The shared object while one exists.
  static std::shared_ptr<CLongCancel> Current();
  // The current hold does not fire (state 1, no deadline).
  static void Consume();
  static varune::critical_section_t& Lock();
};

// The lock of both containers (recursive).
varune::critical_section_t& WidgetLock();

// Ordering of the widget container: layer, highest first, stable. True
// when it changed the order.
struct GroupSortFunc {
  template <class Entries>
  bool operator()(Entries& entries) const {
    bool unordered = false;
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].item->layer > entries[i - 1].item->layer) {
        unordered = true;
        break;
      }
    }
    if (!unordered) return false;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.item->layer > b.item->layer; });
    return true;
  }
};

// No ordering.
struct no_operate_t {
  template <class Entries>
  bool operator()(Entries&) const {
    return false;
  }
};

// The ordered container of the toolkit.
template <class Item, class SortFunc>
class CBaseContainer {
 public:
  struct Entry {
    Item* item;
    std::uint32_t visitStamp;
  };

  CBaseContainer() = default;
  virtual ~CBaseContainer() = default;
  CBaseContainer(const CBaseContainer&) = delete;
  CBaseContainer& operator=(const CBaseContainer&) = delete;

  // Pushes the item at the front unless present (or null): true when added.
  bool Add(Item* item) {
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    if (!item || Find(item) != entries.end()) return false;
    entries.push_front(Entry{item, 0});
    dirty = true;
    BumpChange();
    OnAdded(item);
    return true;
  }
  void Remove(Item* item) {
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    auto it = Find(item);
    if (it == entries.end()) return;
    entries.erase(it);
    BumpChange();
    OnRemoved(item);
  }
  void ProcessDirty() {
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    if (sort(entries)) BumpChange();
    dirty = false;
    OnSorted();
  }
  // Null when empty.
  Item* Front() {
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    if (entries.empty()) return nullptr;
    if (dirty) ProcessDirty();
    return entries.front().item;
  }
  bool Contains(const Item* item) const {
    return std::any_of(entries.begin(), entries.end(), [item](const Entry& e) { return e.item == item; });
  }
  bool Empty() const { return entries.empty(); }
  std::size_t Size() const { return entries.size(); }
  std::uint32_t ChangeCounter() const { return changeCounter; }
  bool Dirty() const { return dirty; }
  // The members, front first (sorted only after a read of the order).
  const std::deque<Entry>& Entries() const { return entries; }

  // Runs step(item) once for every member, front first (reverse: back
  // first), also when steps add, remove or reorder members. A step that
  // returns false ends the walk.
  template <class Step>
  void SafeIterate(Step&& step, bool reverse = false) {
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    if (dirty) ProcessDirty();
    if (++visitGeneration == 0) visitGeneration = 1;
    const std::uint32_t generation = visitGeneration;
    for (;;) {
      const std::uint32_t noted = changeCounter;
      bool restarted = false;
      const std::size_t n = entries.size();
      for (std::size_t k = 0; k < n; ++k) {
        Entry& e = entries[reverse ? n - 1 - k : k];
        if (!e.item || e.visitStamp == generation) continue;
        e.visitStamp = generation;
        const bool go_on = step(e.item);
        if (dirty) ProcessDirty();
        if (!go_on) return;
        if (changeCounter != noted) {
          restarted = true;
          break;
        }
      }
      if (!restarted) return;
    }
  }

 protected:
  virtual void OnAdded(Item*) {}
  virtual void OnRemoved(Item*) {}
  virtual void OnSorted() {}

  void BumpChange() {
    if (++changeCounter == 0) changeCounter = 1;
  }
  typename std::deque<Entry>::iterator Find(const Item* item) {
    return std::find_if(entries.begin(), entries.end(), [item](const Entry& e) { return e.item == item; });
  }
  // Moves the entry to the front, keeping its stamp.
  void MoveToFront(typename std::deque<Entry>::iterator it) {
    const Entry moved = *it;
    entries.erase(it);
    entries.push_front(moved);
  }

  SortFunc sort;
  std::deque<Entry> entries;
  std::uint32_t visitGeneration = 0;
  std::uint32_t changeCounter = 1;
  bool dirty = false;

  friend class CWidget;
};

class CAdvancables : public CBaseContainer<CAdvancable, no_operate_t> {
 public:
  static CAdvancables* Instance();
  // Advances every member once (safe iteration).
  void AdvanceAll(double seconds);
};

using ::CBalloonDeleter;

// A pending hint: its balloon is made once the delay has run out.
struct BalloonRequest {
  std::uint32_t id = 0;
  std::function<BalloonPtr(long x, long y)> factory;
  float x = 0, y = 0;
  double delay = 0;  // seconds left
};

// What a hint's asker keeps: the id of the hint it asked for (0 none).
struct BalloonHintHolder {
  std::uint32_t id = 0;
};

class CWidgets : public CBaseContainer<CWidget, GroupSortFunc> {
 public:
  // The single container, made on first use.
  static CWidgets* Instance();
  static varune::critical_section_t& Lock() { return WidgetLock(); }

  // --- Order and layers ---
  // Moves an enabled widget to the front (false for a disabled one that is
  // not first; true otherwise, also for one not registered).
  bool BringToFront(CWidget* widget);
  void BringFirstEnabledToFront();
  // The widget gets a new layer above all others.
  void PutOnNewLayer(CWidget* widget);
  // a joins b's layer.
  void JoinLayer(CWidget* a, CWidget* b);
  // The widget's whole layer group moves above all others, the widget
  // first among them (when enabled).
  void RaiseLayer(CWidget* widget);
  // The next (previous) enabled grid menu of w's layer by serial, wrapping;
  // w itself when there is none. Brought to the front. Null when empty.
  CWidget* FocusNextInLayer(CWidget* w);
  CWidget* FocusPrevInLayer(CWidget* w);
  CWidget* ActiveWidget() const { return activeWidget; }
  std::uint32_t LayerCounter() const { return layerCounter; }

  // --- The passes ---
  // Input: events from the polled devices to the front layer.
  void Update(double seconds);
  // Layered drawing, back to front.
  void Draw();
  // After Draw: lastDrawnFrame = currentFrame; currentFrame + 1, skipping 0.
  void AdvanceFrame();
  void ResetInputState();

  // Fields that other parts set directly.
  std::uint32_t drawFloorLayer = 0;  // widgets below it are neither drawn nor given input
  std::int32_t warpCountdown = 0;    // frames left for carrying the pointer onto a new widget
  bool rehoverPending = false;       // queue a re-hover pointer event on the next pass

  // Draw state.
  std::int32_t stencilState = 0;  // 0 unknown, -1 none usable, 1 available
  std::int32_t stencilMask = 0;   // largest stencil value
  std::uint32_t currentFrame = 2;
  std::uint32_t lastDrawnFrame = 1;

  // Input state, visible to tests.
  struct InputState {
    std::deque<SInputEvent> events;
    bool needsReset = false;
    std::int32_t wheelAccumulator = 0;
    std::int32_t keyState[kKeyInputCount] = {};  // 0 unseen, 1 up, 2 down
    double repeatDue[kKeyInputCount] = {};
    std::int32_t lastPointer[2] = {std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::min()};
    std::weak_ptr<CHasChangeMouseCursor> cursorOwner;
    bool pointerOver = false;
    int cursorType = -1;  // the last type this container selected
  };
  InputState input;

  // --- Balloon hints (one for the whole toolkit) ---
  // Asks for a hint balloon with the text at the anchor, shown after
  // "BalloonTime"; replaces any hint. 0 (and no hint) when hints are off or
  // the text is empty.
  std::uint32_t RequestBalloon(const char* text, float x, float y);
  // Drops the pending request and the shown balloon.
  void balloon_hint_reset();
  // Takes away the holder's hint (pending or shown); the holder's id is 0
  // after.
  void CancelBalloonHint(BalloonHintHolder& holder);
  const BalloonRequest* PendingBalloon() const { return balloonRequest.get(); }
  CBalloon* ShownBalloon() const { return hintBalloon.get(); }
  std::uint32_t ShownBalloonId() const { return shownId; }

  // Test seam: back to the state of a new container (members stay).
  void ResetForTest();

 protected:
  void OnRemoved(CWidget* item) override;
  void OnSorted() override;

 private:
  friend class CWidget;
  CWidgets();
  void MarkChanged() {
    dirty = true;
    BumpChange();
  }
  void DropBalloonHint() { balloon_hint_reset(); }
  // End of the draw pass: the shown hint over everything.
  void DrawBalloonHint();
  // End of the input pass: the countdown and the order check.
  void UpdateBalloonHint(double seconds);

  // Input pass steps.
  void WarpStep();
  void DispatchEvent(const SInputEvent& event, std::shared_ptr<CHasChangeMouseCursor>* hoverTarget);
  void PointerOverNothing();
  void PointerOverWidget(const std::shared_ptr<CHasChangeMouseCursor>& target);
  void SelectCursor(int type);
  CWidget* Focus(CWidget* w, bool next);
  int DetermineStencil();

  std::uint32_t layerCounter = 1;
  CWidget* activeWidget = nullptr;

  std::unique_ptr<BalloonRequest> balloonRequest;
  BalloonPtr hintBalloon;
  std::uint32_t shownId = 0;
  std::uint32_t orderSnapshot = 0;
};

}  // namespace menu2
