/*
 * Keeps the menu widgets in one front-to-back list grouped by layer, and tracks which widget is
 * active. Widgets enter the list in their constructor and leave it in their destructor. Operations
 * that reorder widgets or change layers do so under WidgetLock and call MarkChanged; code that
 * needs a settled order calls ProcessDirty first when dirty is set. OnSorted then tells widgets
 * about changes of top layer and active widget. Serials give widgets a creation order, which Focus
 * uses to step between menus.
 */
#include "widget/menu2/widgets.h"

#include <cmath>

namespace menu2 {

// --- Serials ---

ToolkitSerials& toolkit_serials() {
  static ToolkitSerials serials;
  return serials;
}

std::uint32_t AcquireToolkitSerial() {
  ToolkitSerials& s = toolkit_serials();
  ++s.live;
  return ++s.last;
}

// Numbering restarts once no widget is left: after widgets 1, 2 and 3 are all gone, the next one
// gets 1 again.
void ReleaseToolkitSerial() {
  ToolkitSerials& s = toolkit_serials();
  if (s.live > 0) --s.live;
  if (s.live == 0) s.last = 0;
}

// Must allow nested locking by one thread: Focus holds it while calling BringToFront, which takes
// it again.
varune::critical_section_t& WidgetLock() {
  static varune::critical_section_t lock;
  return lock;
}

// --- Long-press cancel ---

namespace detail_widgets {

// A weak handle, so the shared object lives only as long as someone outside holds it.
std::weak_ptr<CWidget::CLongCancel>& long_cancel_handle() {
  static std::weak_ptr<CWidget::CLongCancel> handle;
  return handle;
}

}  // namespace detail_widgets

varune::critical_section_t& CWidget::CLongCancel::Lock() {
  static varune::critical_section_t lock;
  return lock;
}

// The check and the creation happen under one lock, so two threads cannot each make their own
// object.
std::shared_ptr<CWidget::CLongCancel> CWidget::CLongCancel::Acquire() {
  std::lock_guard<varune::critical_section_t> guard(Lock());
  std::shared_ptr<CLongCancel> current = detail_widgets::long_cancel_handle().lock();
  if (!current) {
    current = std::make_shared<CLongCancel>();
    detail_widgets::long_cancel_handle() = current;
  }
  return current;
}

// Returns null when nobody holds the object; unlike Acquire, it does not create one.
std::shared_ptr<CWidget::CLongCancel> CWidget::CLongCancel::Current() {
  std::lock_guard<varune::critical_section_t> guard(Lock());
  return detail_widgets::long_cancel_handle().lock();
}

void CWidget::CLongCancel::Consume() {
  std::lock_guard<varune::critical_section_t> guard(Lock());
  if (std::shared_ptr<CLongCancel> current = detail_widgets::long_cancel_handle().lock()) {
    current->state = 1;
    // No finite time reaches an infinite deadline.
    current->deadline = std::numeric_limits<double>::infinity();
  }
}

// --- Widgets ---

CWidget::CWidget(float x, float y) : serial(AcquireToolkitSerial()), position{x, y} {
  CWidgets* all = CWidgets::Instance();
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  if (all->dirty) all->ProcessDirty();
  layer = all->entries.empty() ? 1 : all->entries.front().item->layer;
  all->layerCounter = layer;
  if (all->Find(this) == all->entries.end()) {
    all->entries.push_front(CWidgets::Entry{this, 0});
    all->MarkChanged();
    all->OnAdded(this);
  }
  all->warpCountdown = 2;
}

CWidget::~CWidget() {
  {
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    CWidgets::Instance()->Remove(this);
  }
  ReleaseToolkitSerial();
}

bool CWidget::IsFront() const { return CWidgets::Instance()->Front() == this; }

// Relies on widgets of one layer being adjacent in the list. With layers 3, 3, 2 the entries at 0
// and 2 are fronts. A widget not in the list gives false.
bool CWidget::IsFrontOfLayer() const {
  CWidgets* all = CWidgets::Instance();
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  if (all->dirty) all->ProcessDirty();
  const auto& entries = all->entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].item != this) continue;
    return i == 0 || entries[i - 1].item->layer != layer;
  }
  return false;
}

void CWidget::SetEnabled(bool value) {
  if (enabled == value) return;
  enabled = value;
  // Enabling may put an enabled widget ahead of a disabled front one; disabling leaves the order
  // alone.
  if (value) CWidgets::Instance()->BringFirstEnabledToFront();
}

bool CWidget::BringToFront() {
  if (!enabled) return false;
  CWidgets::Instance()->BringToFront(this);
  return true;
}

// --- Advancables ---

CAdvancable::CAdvancable() { CAdvancables::Instance()->Add(this); }

CAdvancable::~CAdvancable() { CAdvancables::Instance()->Remove(this); }

CAdvancables* CAdvancables::Instance() {
  static CAdvancables container;
  return &container;
}

void CAdvancables::AdvanceAll(double seconds) {
  SafeIterate([seconds](CAdvancable* item) {
    item->Advance(seconds);
    return true;
  });
}

// --- The container ---

CWidgets::CWidgets() { ResetInputState(); }

CWidgets* CWidgets::Instance() {
  static CWidgets container;
  return &container;
}

void CWidgets::ResetForTest() {
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  layerCounter = entries.empty() ? 1 : layerCounter;
  activeWidget = entries.empty() ? nullptr : activeWidget;
  drawFloorLayer = 0;
  warpCountdown = 0;
  stencilState = 0;
  stencilMask = 0;
  // The two frame numbers differ by one, as they do after AdvanceFrame.
  currentFrame = 2;
  lastDrawnFrame = 1;
  input = InputState{};
  ResetInputState();
  balloon_hint_reset();
  orderSnapshot = 0;
}

// Running OnSorted here moves activeWidget off the removed widget.
void CWidgets::OnRemoved(CWidget*) {
  if (dirty) ProcessDirty();
  OnSorted();
}

void CWidgets::OnSorted() {
  if (entries.empty()) {
    activeWidget = nullptr;
    return;
  }
  CWidget* first = entries.front().item;
  const std::uint32_t frontLayer = first->layer;
  // A flag hook may change the container; the walk uses a copy.
  std::vector<CWidget*> members;
  members.reserve(entries.size());
  for (const Entry& e : entries) members.push_back(e.item);
  for (CWidget* w : members) {
    // An earlier hook may have removed this widget, so the copied pointer is checked before it is
    // used.
    if (!Contains(w)) continue;
    const bool onTop = w->layer == frontLayer;
    if (onTop != w->onTopLayer) {
      w->onTopLayer = onTop;
      w->OnTopLayerChanged(onTop);
    }
  }
  if (entries.empty()) {
    activeWidget = nullptr;
    return;
  }
  first = entries.front().item;
  if (activeWidget != first) {
    CWidget* old = activeWidget;
    // Set before the hooks run, so code called from them already sees the new active widget. The
    // old one gets its hook only if it is still in the list.
    activeWidget = first;
    if (old && Contains(old)) old->OnActiveChanged(false);
    first->OnActiveChanged(true);
  }
}

// Returns true for a widget that is already in front or not in the list; only a disabled widget
// further back gives false.
bool CWidgets::BringToFront(CWidget* widget) {
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  DropBalloonHint();
  auto it = Find(widget);
  if (it == entries.end() || it == entries.begin()) return true;
  if (!widget->IsEnabled()) return false;
  MoveToFront(it);
  MarkChanged();
  return true;
}

void CWidgets::BringFirstEnabledToFront() {
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  auto it = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.item->IsEnabled(); });
  if (it == entries.end() || it == entries.begin()) return;
  MoveToFront(it);
  DropBalloonHint();
  MarkChanged();
}

// The new number is one above the counter; the list position is not changed here.
void CWidgets::PutOnNewLayer(CWidget* widget) {
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  ++layerCounter;
  widget->layer = layerCounter;
  DropBalloonHint();
  MarkChanged();
}

void CWidgets::JoinLayer(CWidget* a, CWidget* b) {
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  if (a->layer == b->layer) return;
  a->layer = b->layer;
  DropBalloonHint();
  MarkChanged();
}

// Moves the whole layer: with the counter at 3, widgets on layer 2 all go to 4. A disabled widget
// is raised with its layer but not moved to the front.
void CWidgets::RaiseLayer(CWidget* widget) {
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  ++layerCounter;
  const std::uint32_t old = widget->layer;
  for (const Entry& e : entries) {
    if (e.item->layer == old) e.item->layer = layerCounter;
  }
  widget->layer = layerCounter;
  auto it = Find(widget);
  if (it != entries.end() && it != entries.begin() && widget->IsEnabled()) MoveToFront(it);
  DropBalloonHint();
  MarkChanged();
}

// Steps by serial among the enabled grid menus on w's layer, wrapping at the ends. With serials 2,
// 5 and 7, next from 5 gives 7, next from 7 finds nothing higher and wraps to 2, and previous from
// 2 gives 7. Without another candidate w itself is returned; a null w means the front widget.
CWidget* CWidgets::Focus(CWidget* w, bool next) {
  std::lock_guard<varune::critical_section_t> guard(WidgetLock());
  if (entries.empty()) return nullptr;
  if (dirty) ProcessDirty();
  if (!w) w = entries.front().item;
  CWidget* after = nullptr;  // next: smallest serial above w's; previous: largest below
  CWidget* wrap = nullptr;   // next: smallest serial; previous: largest
  for (const Entry& e : entries) {
    CWidget* c = e.item;
    if (c == w || c->layer != w->layer || !c->IsEnabled() || !c->IsGridMenu()) continue;
    if (next) {
      if (c->serial > w->serial && (!after || c->serial < after->serial)) after = c;
      if (!wrap || c->serial < wrap->serial) wrap = c;
    } else {
      if (c->serial < w->serial && (!after || c->serial > after->serial)) after = c;
      if (!wrap || c->serial > wrap->serial) wrap = c;
    }
  }
  CWidget* result = after ? after : wrap ? wrap : w;
  BringToFront(result);
  return result;
}

CWidget* CWidgets::FocusNextInLayer(CWidget* w) { return Focus(w, true); }

CWidget* CWidgets::FocusPrevInLayer(CWidget* w) { return Focus(w, false); }

void CWidgets::AdvanceFrame() {
  lastDrawnFrame = currentFrame;
  // Zero is skipped when the counter wraps around.
  if (++currentFrame == 0) currentFrame = 1;
}

}  // namespace menu2
