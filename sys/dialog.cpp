/*
 * Runs dialog boxes from a data model, in a window or unattended. A Dialog copies the model into
 * live controls; actions such as Click, Type and Choose change a control first and then send a
 * Windows-style message to the procedure or, without one, to a default that ends the dialog on a
 * button click. DialogBoxParam sends WM_INITDIALOG, obtains an answer from the dialog itself, a
 * test hook, the environment or a window, and finishes with WM_DESTROY. Child dialogs belong to
 * their parent, while modeless ones sit in a shared list that PumpModelessDialogs has to visit
 * regularly.
 */
#include "sys/dialog.h"

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "sys/codepage.h"
#include "sys/file.h"
#include "sys/menu.h"
#include "sys/message_queue.h"
#include "sys/timer.h"
#include "sys/ui_host.h"

namespace sys {

namespace {

// The lock guards the functions below. Users copy them out under it and run the copies unlocked,
// so a hook may install another hook without a deadlock.
struct Hooks {
  std::mutex lock;
  DialogAnswerer answerer;
  DialogDriver driver;
  std::function<void(const std::string&)> report;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

constexpr int kTextId = -1;  // the simple dialog's text
constexpr int kBoxId = -2;   // its text box

// The label as shown: "&&" is a '&', a single '&' marks the access key.
std::string ShownLabel(const std::string& label) {
  // "はい(&Y)" is shown as "はい(Y)" and "A&&B" as "A&B". A '&' at the very end is kept, because no
  // character follows it that it could mark.
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) {
      if (label[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += label[i];
  }
  return out;
}

// Looks in the model rather than the live controls, so a label changed later with SetItemText is
// still reported in its first form. An id without a button gives a text such as "#7".
std::string ButtonLabel(const DialogModel& model, INT_PTR id) {
  for (const DialogButton& b : model.buttons) {
    if (b.id == id) return ShownLabel(b.label);
  }
  for (const ControlModel& c : model.controls) {
    if (c.id == id && c.kind == ControlKind::Button) return ShownLabel(c.text);
  }
  return "#" + std::to_string(id);
}

}  // namespace

void ReportDialogAnswer(const DialogModel& model, INT_PTR answer, const std::string& how) {
  std::function<void(const std::string&)> report;
  {
    Hooks& h = TheHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    report = h.report;
  }
  if (!report) return;
  // The message: the box's text, else the text in its scrolling box (without
  // a leading byte-order mark).
  std::string text = !model.text.empty() ? model.text : model.box_text;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // A caption "Save", a text "Overwrite?" and the answer OK without a display give "[Save]
  // Overwrite?", a line break and "-> OK (no display)".
  std::string line = "[" + model.caption + "] " + text + "\r\n-> " + ButtonLabel(model, answer) + " (" + how + ")";
  report(line);
}

namespace {

// The simple buttons are searched before the controls, and the first match wins. 0 stands for no
// match, so a button meant to be found this way needs a nonzero id.
int FirstOfRole(const DialogModel& model, DialogRole role) {
  for (const DialogButton& b : model.buttons) {
    if (b.role == role) return b.id;
  }
  for (const ControlModel& c : model.controls) {
    if (c.role == role && c.kind == ControlKind::Button) return c.id;
  }
  return 0;
}

// Accepts null, so the result of Item can be passed in unchecked.
bool Selectable(const Control* c) { return c && c->enabled && c->visible; }

int CancelAnswer(const DialogModel& model) {
  if (model.cancel_id) return model.cancel_id;
  return AutoAnswerFor(model, "cancel");
}

// Ends a dialog that nobody else ended: Escape first (its procedure may
// end it its own way), else the cancel answer.
void FinishWithCancel(Dialog& d, bool has_procedure) {
  // With a procedure this arrives as a click on id 2, which the procedure may refuse or answer
  // with a result of its own; hence the second test of ended().
  if (!d.ended()) d.PressEscape();
  if (!d.ended()) {
    const int answer = CancelAnswer(d.model());
    // When the model names no cancel answer, the result is 2 (IDCANCEL) with a procedure and 0
    // without one.
    d.End(answer ? answer : (has_procedure ? 2 : 0));
  }
}

// Runs the thread's timers until the button can be clicked (or the dialog
// ended, or ten minutes passed).
void WaitUntilEnabled(Dialog& d, int id) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!d.ended() && !Selectable(d.Item(id)) && std::chrono::steady_clock::now() < give_up) {
    // The button is typically enabled by a timer of the dialog's own procedure. Timers run on this
    // thread, so without this call the loop would just wait for its deadline.
    DispatchTimers();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Clicks the button; a click that does not end the dialog ends it with the id.
void Answer(Dialog& d, int id) {
  // A missing, hidden or disabled button is not clicked, so the procedure hears nothing of it, but
  // the dialog still ends with that id.
  if (Selectable(d.Item(id))) d.Click(id);
  if (!d.ended()) d.End(id);
}

}  // namespace

// ---------------------------------------------------------------------------
// The model

DialogModel WithControls(const DialogModel& model) {
  // Explicit controls win: text, box_text and buttons are then not turned into controls. Otherwise
  // the order is text, box, buttons.
  if (!model.controls.empty()) return model;
  DialogModel m = model;
  if (!model.text.empty()) m.controls.push_back({kTextId, ControlKind::Static, model.text, 0, 0, 0, 0, 0});
  if (!model.box_text.empty()) {
    m.controls.push_back({kBoxId, ControlKind::Edit, model.box_text, 0, 0, 0, 0, CS_READONLY | CS_MULTILINE});
  }
  for (const DialogButton& b : model.buttons) {
    m.controls.push_back({b.id, ControlKind::Button, b.label, 0, 0, 0, 0,
                          b.id == model.default_id ? CS_DEFAULT : 0u, b.role});
  }
  return m;
}

Dialog::Dialog(const DialogModel& model, HWND owner, DialogProc procedure, LPARAM param)
    : x_(model.x), y_(model.y), model_(model), owner_(owner), procedure_(std::move(procedure)), param_(param),
      caption_(model.caption) {
  // The controls come from the expanded model, while model_ keeps the one passed in, whose
  // default_id, cancel_id and menu are consulted later.
  const DialogModel full = WithControls(model);
  for (const ControlModel& c : full.controls) {
    Control live;
    live.id = c.id;
    live.kind = c.kind;
    live.style = c.style;
    live.role = c.role;
    live.x = c.x;
    live.y = c.y;
    live.width = c.width;
    live.height = c.height;
    live.text = c.text;
    // The style bits give just the starting state. EnableItem and ShowItem change these two flags
    // and leave style alone, so later code must test the flags.
    live.enabled = (c.style & CS_DISABLED) == 0;
    live.visible = (c.style & CS_HIDDEN) == 0;
    controls_.push_back(std::move(live));
  }
}

// Returns the first control with the id, as a pointer into controls_. CreateItem and DestroyItem
// shift or reallocate that storage, so do not keep the pointer across them or across a message to
// the procedure.
Control* Dialog::Item(int id) {
  for (Control& c : controls_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const Control* Dialog::Item(int id) const { return const_cast<Dialog*>(this)->Item(id); }

bool Dialog::SetItemText(int id, std::string_view utf8) {
  Control* c = Item(id);
  if (!c) return false;
  // Sends no EN_CHANGE, unlike Type, so a procedure can set a text while handling a change without
  // calling itself again.
  c->text = std::string(utf8);
  return true;
}

std::string Dialog::ItemText(int id) const {
  const Control* c = Item(id);
  return c ? c->text : std::string();
}

bool Dialog::CheckButton(int id, int check) {
  Control* c = Item(id);
  if (!c || (c->kind != ControlKind::CheckBox && c->kind != ControlKind::RadioButton)) return false;
  // Changes this control alone. For a radio button the rest of the group keeps its state; Click is
  // what clears the others.
  c->check = check;
  return true;
}

int Dialog::IsChecked(int id) const {
  const Control* c = Item(id);
  return c ? c->check : 0;
}

bool Dialog::EnableItem(int id, bool enable) {
  Control* c = Item(id);
  if (!c) return false;
  c->enabled = enable;
  return true;
}

bool Dialog::ShowItem(int id, bool show) {
  Control* c = Item(id);
  if (!c) return false;
  c->visible = show;
  return true;
}

bool Dialog::DestroyItem(int id) {
  const auto it = std::find_if(controls_.begin(), controls_.end(), [id](const Control& c) { return c.id == id; });
  if (it == controls_.end()) return false;
  controls_.erase(it);
  return true;
}

Control* Dialog::CreateItem(const ControlModel& model, int after) {
  // Duplicate ids are refused, since Item would find just the first of them.
  if (Item(model.id)) return nullptr;
  Control live;
  live.id = model.id;
  live.kind = model.kind;
  live.style = model.style;
  live.role = model.role;
  live.x = model.x;
  live.y = model.y;
  live.width = model.width;
  live.height = model.height;
  live.text = model.text;
  live.enabled = (model.style & CS_DISABLED) == 0;
  live.visible = (model.style & CS_HIDDEN) == 0;
  // The new control goes right behind the one named by after, or to the end when there is no such
  // control.
  auto it = std::find_if(controls_.begin(), controls_.end(), [after](const Control& c) { return c.id == after; });
  if (it != controls_.end()) ++it;
  return &*controls_.insert(it, std::move(live));
}

int Dialog::AddItem(int id, std::string_view utf8) {
  Control* c = Item(id);
  if (!c) return -1;
  c->items.emplace_back(utf8);
  return static_cast<int>(c->items.size()) - 1;
}

bool Dialog::ClearItems(int id) {
  Control* c = Item(id);
  if (!c) return false;
  c->items.clear();
  c->rows.clear();
  // The old index would point past the now empty list. The columns of a list view are kept.
  c->selection = -1;
  return true;
}

int Dialog::AddColumn(int id, std::string_view utf8, int width) {
  Control* c = Item(id);
  if (!c || c->kind != ControlKind::ListView) return -1;
  c->columns.push_back({std::string(utf8), std::max(0, width)});
  // Rows that exist already get an empty cell for the new column, which keeps their length equal
  // to the column count that SetCell and Cell check against.
  for (std::vector<std::string>& row : c->rows) row.resize(c->columns.size());
  return static_cast<int>(c->columns.size()) - 1;
}

int Dialog::AddRow(int id, std::string_view utf8) {
  Control* c = Item(id);
  // The text goes into cell 0, so at least one column has to exist before the first row.
  if (!c || c->kind != ControlKind::ListView || c->columns.empty()) return -1;
  c->rows.emplace_back(c->columns.size());
  c->rows.back()[0] = std::string(utf8);
  return static_cast<int>(c->rows.size()) - 1;
}

bool Dialog::SetCell(int id, int row, int column, std::string_view utf8) {
  Control* c = Item(id);
  if (!c || row < 0 || column < 0 || static_cast<std::size_t>(row) >= c->rows.size() ||
      static_cast<std::size_t>(column) >= c->rows[static_cast<std::size_t>(row)].size()) {
    return false;
  }
  c->rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = std::string(utf8);
  return true;
}

std::string Dialog::Cell(int id, int row, int column) const {
  const Control* c = Item(id);
  // An index out of range gives an empty text, which a caller cannot tell from an empty cell.
  if (!c || row < 0 || column < 0 || static_cast<std::size_t>(row) >= c->rows.size() ||
      static_cast<std::size_t>(column) >= c->rows[static_cast<std::size_t>(row)].size()) {
    return {};
  }
  return c->rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

int Dialog::RowCount(int id) const {
  const Control* c = Item(id);
  return c ? static_cast<int>(c->rows.size()) : 0;
}

bool Dialog::MoveItem(int id, int x, int y, int width, int height) {
  Control* c = Item(id);
  if (!c) return false;
  c->x = x;
  c->y = y;
  c->width = std::max(0, width);
  c->height = std::max(0, height);
  return true;
}

bool Dialog::SetSelection(int id, int index) {
  Control* c = Item(id);
  // -1 clears the selection. The bound is the item list, not the rows of a list view, and no
  // message is sent; Choose is the variant that notifies.
  if (!c || index < -1 || index >= static_cast<int>(c->items.size())) return false;
  c->selection = index;
  return true;
}

bool Dialog::SelectText(int id, int start, int end) {
  Control* c = Item(id);
  if (!c || c->kind != ControlKind::Edit) return false;
  // Characters, not bytes: the renderer counts them in the UTF-8 text.
  int length = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "aあ" is the four bytes 61
  // E3 81 82 and has length 2.
  for (const unsigned char ch : c->text) length += (ch & 0xC0) != 0x80;
  // A negative end means the end of the text: in a text of 5 characters, 0 and -1 select 0 to 5. A
  // start behind the end is pulled back, so 3 and 2 give the empty range at 2.
  if (end < 0 || end > length) end = length;
  c->pending_select_start = std::clamp(start, 0, end);
  c->pending_select_end = end;
  return true;
}

bool Dialog::FocusItem(int id) {
  Control* c = Item(id);
  if (!c) return false;
  c->wants_focus = true;
  return true;
}

bool Dialog::SetItemFont(int id, float points, int dpi) {
  Control* c = Item(id);
  // Written as a negated comparison so that a NaN size is refused too.
  if (!c || !(points > 0.0f) || dpi <= 0) return false;
  // A point is 1/72 inch, so 9 points at 96 dpi are 12 pixels; dividing by the dialog font's
  // height turns that into a scale, capped at 8.
  c->font_scale = std::min(points * static_cast<float>(dpi) / 72.0f / kDialogFontPixels, 8.0f);
  return true;
}

int Dialog::Selection(int id) const {
  const Control* c = Item(id);
  return c ? c->selection : -1;
}

bool Dialog::SetRange(int id, int min, int max) {
  Control* c = Item(id);
  if (!c) return false;
  // Bounds in the wrong order are swapped, so 10 and 0 give 0 to 10. The position is then pulled
  // into the new range.
  c->range_min = std::min(min, max);
  c->range_max = std::max(min, max);
  c->position = std::clamp(c->position, c->range_min, c->range_max);
  return true;
}

bool Dialog::SetPosition(int id, int position) {
  Control* c = Item(id);
  if (!c) return false;
  // Set the range before the position: with a range of 0 to 10, a position of 50 is stored as 10
  // and a wider range set later does not bring it back.
  c->position = std::clamp(position, c->range_min, c->range_max);
  return true;
}

int Dialog::Position(int id) const {
  const Control* c = Item(id);
  return c ? c->position : 0;
}

bool Dialog::LimitText(int id, int characters) {
  Control* c = Item(id);
  if (!c || c->kind != ControlKind::Edit) return false;
  // 0 means no limit. Text already in the control is not shortened; Type applies the limit to what
  // comes in.
  c->limit = std::max(0, characters);
  return true;
}

bool Dialog::SetTooltip(int id, std::string_view utf8) {
  Control* c = Item(id);
  if (!c) return false;
  c->tooltip = std::string(utf8);
  return true;
}

void Dialog::End(INT_PTR result) {
  // The first result stands; later calls are ignored. This just marks the dialog as ended, and
  // whoever runs it sends WM_DESTROY and takes it down.
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

void Dialog::Notify(int id, unsigned code) {
  // The id travels in the low word and the code in the high word, as in Windows, so 16 bits of the
  // id survive.
  Send(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code), 0);
}

bool Dialog::Type(int id, std::string_view utf8) {
  Control* c = Item(id);
  if (!Selectable(c) || c->kind != ControlKind::Edit || (c->style & CS_READONLY)) return false;
  // The filters work on wide characters, so a limit of 3 keeps three kana although they take nine
  // bytes in UTF-8.
  std::wstring wide = Utf8ToWide(std::string(utf8));
  if (c->style & CS_NUMBER) {
    wide.erase(std::remove_if(wide.begin(), wide.end(), [](wchar_t ch) { return ch < L'0' || ch > L'9'; }),
               wide.end());
  }
  if (!(c->style & CS_MULTILINE)) {
    // A single-line field keeps the text before the first line break: "ab", a break and "cd" leave
    // "ab".
    const std::size_t stop = wide.find_first_of(L"\r\n");
    if (stop != std::wstring::npos) wide.resize(stop);
  }
  if (c->limit > 0 && wide.size() > static_cast<std::size_t>(c->limit)) wide.resize(static_cast<std::size_t>(c->limit));
  const std::string text = WideToUtf8(wide);
  // Unchanged text counts as success but sends no EN_CHANGE.
  if (text == c->text) return true;
  // Stored before the message, so a procedure that calls ItemText sees the new text.
  c->text = text;
  Notify(id, EN_CHANGE);
  return true;
}

bool Dialog::Click(int id) {
  Control* c = Item(id);
  if (!Selectable(c)) return false;
  switch (c->kind) {
    case ControlKind::Button:
      break;
    case ControlKind::CheckBox:
      c->check = c->check ? 0 : 1;
      break;
    case ControlKind::RadioButton: {
      // The group: from the nearest CS_GROUP at or before it to the next one.
      const std::size_t at = static_cast<std::size_t>(c - controls_.data());
      // With CS_GROUP on controls 2 and 5, a click on radio button 3 walks back to 2, clears the
      // radio buttons from 2 to 4 and then checks 3.
      std::size_t first = at;
      while (first > 0 && !(controls_[first].style & CS_GROUP)) --first;
      for (std::size_t i = first; i < controls_.size(); ++i) {
        if (i > first && (controls_[i].style & CS_GROUP)) break;
        if (controls_[i].kind == ControlKind::RadioButton) controls_[i].check = 0;
      }
      controls_[at].check = 1;
      break;
    }
    case ControlKind::Link:
      // The lparam carries the notification code itself, not a pointer to an NMHDR as in Windows,
      // so a procedure must not dereference it.
      Send(WM_NOTIFY, static_cast<WPARAM>(id), NM_CLICK);
      return true;
    default:
      return false;
  }
  Notify(id, BN_CLICKED);
  return true;
}

bool Dialog::Choose(int id, int index) {
  Control* c = Item(id);
  // -1 is refused here, unlike in SetSelection: a user picks an item and does not clear the
  // choice.
  if (!Selectable(c) || index < 0 || index >= static_cast<int>(c->items.size())) return false;
  switch (c->kind) {
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
      c->selection = index;
      // Sent even when the same item is chosen again, so procedures must tolerate a repeat.
      Notify(id, c->kind == ControlKind::ComboBox ? CBN_SELCHANGE : LBN_SELCHANGE);
      return true;
    case ControlKind::Tab:
      c->selection = index;
      Send(WM_NOTIFY, static_cast<WPARAM>(id), TCN_SELCHANGE);
      return true;
    case ControlKind::Document:
      c->selection = index;
      Send(WM_NOTIFY, static_cast<WPARAM>(id), NM_CLICK);
      return true;
    default:
      return false;
  }
}

bool Dialog::Scroll(int id, int position) {
  Control* c = Item(id);
  if (!Selectable(c)) return false;
  if (c->kind == ControlKind::UpDown) {
    c->position = std::clamp(position, c->range_min, c->range_max);
    // The position shares wparam with the code and is cut to 16 bits; Position gives the full
    // value. The lparam holds the control's id where Windows passes a window handle.
    Send(WM_VSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<unsigned>(c->position)), id);
    return true;
  }
  if (c->kind != ControlKind::TrackBar) return false;
  c->position = std::clamp(position, c->range_min, c->range_max);
  const UINT message = (c->style & CS_VERTICAL) ? WM_VSCROLL : WM_HSCROLL;
  Send(message, MAKEWPARAM(TB_THUMBPOSITION, static_cast<unsigned>(c->position)), id);
  // Tells the procedure that the movement is over, for work it puts off while the thumb moves. The
  // control is not touched after the first message, as the procedure may have removed it.
  Send(message, MAKEWPARAM(TB_ENDTRACK, 0), id);
  return true;
}

bool Dialog::Drag(int id, int position) {
  Control* c = Item(id);
  if (!Selectable(c) || c->kind != ControlKind::TrackBar) return false;
  c->position = std::clamp(position, c->range_min, c->range_max);
  const UINT message = (c->style & CS_VERTICAL) ? WM_VSCROLL : WM_HSCROLL;
  // A drag in progress sends no TB_ENDTRACK; a final Scroll completes the movement.
  Send(message, MAKEWPARAM(TB_THUMBTRACK, static_cast<unsigned>(c->position)), id);
  return true;
}

void Dialog::PressEnter() {
  int id = model_.default_id;
  if (!id) {
    for (const Control& c : controls_) {
      // There is no break, so the last button with CS_DEFAULT wins if several have it.
      if (c.kind == ControlKind::Button && (c.style & CS_DEFAULT)) id = c.id;
    }
  }
  if (!id) id = 1;  // IDOK
  const Control* c = Item(id);
  // A hidden or disabled default button swallows Enter. A missing one does not: with a procedure,
  // id 1 is still sent as a click, and without one nothing happens.
  if (c && !Selectable(c)) return;
  if (!procedure_) {
    if (c) End(id);
    return;
  }
  Notify(id, BN_CLICKED);
}

void Dialog::PressEscape() {
  if (!procedure_) {
    // Without a procedure and a cancel_id, as in a yes/no box, Escape leaves the dialog open.
    if (model_.cancel_id) End(model_.cancel_id);
    return;
  }
  const Control* c = Item(2);
  if (c && !Selectable(c)) return;
  Notify(2, BN_CLICKED);  // IDCANCEL
}

void Dialog::CloseBox() {
  // With a procedure, Send has already turned an unhandled WM_CLOSE into a click on id 2, so
  // Escape is added just for dialogs without one; otherwise the procedure would be told twice.
  if (Send(WM_CLOSE, 0, 0) == 0 && !ended_ && !procedure_) PressEscape();
}

bool Dialog::Command(UINT id) {
  const MenuItem* item = model_.menu ? model_.menu->Find(id) : nullptr;
  // Popups and separators carry no command, and grayed or disabled items must not act, so none of
  // these reach the procedure.
  if (!item || item->popup || item->separator || (item->state & (MF_GRAYED | MF_DISABLED))) return false;
  Send(WM_COMMAND, id, 0);
  return true;
}

INT_PTR Dialog::Send(UINT message, WPARAM wparam, LPARAM lparam) {
  if (procedure_) {
    const INT_PTR handled = procedure_(*this, message, wparam, lparam);
    // A nonzero return means the procedure dealt with the message and suppresses the default
    // below.
    if (handled) return handled;
    // The default handling of what the procedure left.
    if (message == WM_CLOSE) Notify(2, BN_CLICKED);
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    // The cast through a signed 16-bit value restores negative ids: -2 was packed as 0xFFFE and
    // reads as -2 again, not 65534.
    const int id = static_cast<int>(static_cast<std::int16_t>(LOWORD(wparam)));
    const Control* c = Item(id);
    // Check boxes and radio buttons send BN_CLICKED as well, so the kind is tested to keep them
    // from ending the dialog.
    if (c && c->kind == ControlKind::Button) End(id);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Child dialogs

void Dialog::Origin(int* x, int* y) const {
  *x = x_;
  *y = y_;
  // Positions are relative to the top-level dialog, whose own place on the screen does not count.
  // A page at (5, 5) in a tab control at (10, 20) of that dialog has its origin at (15, 25).
  if (!parent_) {
    *x = *y = 0;
    return;
  }
  int px = 0, py = 0;
  parent_->Origin(&px, &py);
  *x += px;
  *y += py;
  if (const Control* holder = parent_control_ ? parent_->Item(parent_control_) : nullptr) {
    *x += holder->x;
    *y += holder->y;
  }
}

// Reads the list anew on each pass, because destroying a child removes it and its procedure may
// remove siblings too.
void Dialog::DestroyChildren() {
  while (!children_.empty()) DestroyDialog(children_.back().get());
}

Dialog* CreateDialogParam(const DialogModel& model, Dialog& parent, int parent_control, DialogProc procedure,
                          LPARAM param) {
  auto child = std::make_unique<Dialog>(model, parent.owner(), std::move(procedure), param);
  child->parent_ = &parent;
  child->parent_control_ = parent_control;
  Dialog* page = child.get();
  // Linked and owned by the parent before WM_INITDIALOG goes out, so the procedure can already ask
  // for its origin. The page pointer stays valid when the list grows, as just the owning pointers
  // move.
  parent.children_.push_back(std::move(child));
  page->Send(WM_INITDIALOG, 0, param);
  return page;
}

bool DestroyDialog(Dialog* child) {
  if (!child || !child->parent_) return false;
  Dialog& parent = *child->parent_;
  const auto it = std::find_if(parent.children_.begin(), parent.children_.end(),
                               [child](const std::unique_ptr<Dialog>& c) { return c.get() == child; });
  if (it == parent.children_.end()) return false;
  // The child hears of its end before its own children do, while the whole subtree still exists.
  child->Send(WM_DESTROY, 0, 0);
  child->DestroyChildren();
  // The procedure may have destroyed siblings: look again.
  const auto at = std::find_if(parent.children_.begin(), parent.children_.end(),
                               [child](const std::unique_ptr<Dialog>& c) { return c.get() == child; });
  // Frees the child at once, unlike the modeless dialogs below, so the caller's pointer is dead on
  // return.
  if (at != parent.children_.end()) parent.children_.erase(at);
  return true;
}

// ---------------------------------------------------------------------------
// Top-level modeless dialogs

namespace detail_modeless {

struct modeless_t {
  std::vector<std::unique_ptr<Dialog>> live;
  // Destroyed dialogs, freed by the next pump: a procedure may destroy its
  // own dialog while it runs.
  std::vector<std::unique_ptr<Dialog>> gone;
};

modeless_t& modeless() {
  // No lock protects these lists, so calls on modeless dialogs belong on one thread.
  static modeless_t m;
  return m;
}

}  // namespace detail_modeless

Dialog* CreateModelessDialog(const DialogModel& model, HWND owner, DialogProc procedure, LPARAM param) {
  detail_modeless::modeless_t& m = detail_modeless::modeless();
  m.live.push_back(std::make_unique<Dialog>(model, owner, std::move(procedure), param));
  Dialog* d = m.live.back().get();
  d->Send(WM_INITDIALOG, 0, param);
  // The procedure may have ended or destroyed it already.
  if (std::none_of(m.live.begin(), m.live.end(), [d](const std::unique_ptr<Dialog>& p) { return p.get() == d; })) {
    // The procedure destroyed the dialog during WM_INITDIALOG; null keeps the caller from using
    // the pointer.
    return nullptr;
  }
  // A dialog that merely ended during WM_INITDIALOG is still returned but gets no window, and a
  // later pump destroys it. Without a display the dialog lives on unseen.
  if (!d->ended() && UiHostHasDisplay()) OpenModelessWindow(*d);
  return d;
}

bool DestroyModelessDialog(Dialog* dialog) {
  detail_modeless::modeless_t& m = detail_modeless::modeless();
  const auto it = std::find_if(m.live.begin(), m.live.end(),
                               [dialog](const std::unique_ptr<Dialog>& p) { return p.get() == dialog; });
  if (!dialog || it == m.live.end()) return false;
  std::unique_ptr<Dialog> owned = std::move(*it);
  // Leaves the live list before WM_DESTROY is sent, so a procedure that destroys its dialog again
  // gets false instead of a second round.
  m.live.erase(it);
  CloseModelessWindow(*owned);
  owned->Send(WM_DESTROY, 0, 0);
  owned->DestroyChildren();
  m.gone.push_back(std::move(owned));
  return true;
}

std::vector<Dialog*> ModelessDialogs() {
  std::vector<Dialog*> out;
  for (const auto& d : detail_modeless::modeless().live) out.push_back(d.get());
  return out;
}

void PumpModelessDialogs() {
  detail_modeless::modeless_t& m = detail_modeless::modeless();
  // Frees the dialogs destroyed before this pump. Those destroyed in the loop below wait for the
  // next one.
  m.gone.clear();
  // Iterates over a copy, because destroying a dialog changes the live list. Its pointers outlast
  // that, since destroyed dialogs are moved to gone rather than freed.
  for (Dialog* d : ModelessDialogs()) {
    if (d->ended()) {
      DestroyModelessDialog(d);
    } else {
      DrawModelessWindow(*d);
    }
  }
}

void DestroyModelessDialogs() {
  for (Dialog* d : ModelessDialogs()) DestroyModelessDialog(d);
  // Frees them at once instead of at the next pump, so do not call this from the procedure of a
  // modeless dialog.
  detail_modeless::modeless().gone.clear();
}

void EmbedTabPage(Dialog& page) {
  if (!page.parent_) return;
  int x = 0, y = 0;
  // The origin has to be read while parent_control_ is still set. For a page at (0, 0) in a
  // control at (10, 20), x_ and y_ become 10 and 20 and the link to the control is dropped, so the
  // page stays where it was.
  page.Origin(&x, &y);
  int px = 0, py = 0;
  page.parent_->Origin(&px, &py);
  page.parent_control_ = 0;
  page.x_ = x - px;
  page.y_ = y - py;
  page.themed_ = true;
}

int DialogTextWidth(std::string_view utf8) {
  // The renderer's face is 18 pixels high: half-width characters take
  // about half of that, the others all of it.
  int width = 0;
  // ASCII and half-width katakana (U+FF61 to U+FF9F) count 9 pixels and the rest 18, so "Aあ" is 27
  // wide.
  for (const wchar_t ch : Utf8ToWide(std::string(utf8))) width += (ch < 0x80 || (ch >= 0xFF61 && ch <= 0xFF9F)) ? 9 : 18;
  return width;
}

int FitComboDropWidth(Dialog& dialog, int combo) {
  Control* c = dialog.Item(combo);
  if (!c) return 0;
  if (c->items.empty()) return 0;
  constexpr int kScrollBarWidth = 17;
  int widest = 0;
  for (const std::string& item : c->items) widest = std::max(widest, DialogTextWidth(item));
  const int want = widest + kScrollBarWidth;
  const int current = c->drop_width > 0 ? c->drop_width : c->width * kDialogUnitPixels;
  // The list is widened but not narrowed. Ten full-width characters need 180 + 17 = 197 pixels; a
  // width of 150 becomes 197, while 250 stays.
  if (current < want) {
    c->drop_width = want;
    return want;
  }
  return current;
}

// ---------------------------------------------------------------------------
// Running

int AutoAnswerFor(const DialogModel& model, const std::string& word) {
  // 0 means an unknown word or no fitting button, and the caller then goes on as if nothing had
  // been set.
  if (word == "yes") return FirstOfRole(model, DialogRole::Yes);
  if (word == "no") {
    int id = FirstOfRole(model, DialogRole::No);
    if (!id) id = FirstOfRole(model, DialogRole::Cancel);
    return id ? id : model.cancel_id;  // a box with OK alone: OK
  }
  if (word == "cancel") {
    // A yes/no box has neither a Cancel button nor a cancel_id, so "cancel" ends up at its No
    // button.
    int id = FirstOfRole(model, DialogRole::Cancel);
    if (!id) id = model.cancel_id;
    return id ? id : FirstOfRole(model, DialogRole::No);
  }
  return 0;
}

// With the setting "no,101=yes", template 101 gets "yes" and other dialogs get "no". The entry
// that decided is handed back for the report.
std::string AutoAnswerWord(const DialogModel& model, std::string_view setting, std::string* entry) {
  std::string fallback, fallback_entry;
  std::size_t pos = 0;
  // The <= lets an empty last item through, which is ignored; after the last item pos is size + 1
  // and the loop ends.
  while (pos <= setting.size()) {
    std::size_t end = setting.find(',', pos);
    if (end == std::string_view::npos) end = setting.size();
    const std::string item(setting.substr(pos, end - pos));
    pos = end + 1;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) {
      // The first bare word is the fallback. The search goes on, because an entry for this
      // template further along takes precedence.
      if (fallback.empty() && !item.empty()) fallback = fallback_entry = item;
      continue;
    }
    const std::string id = item.substr(0, eq);
    // Ids are compared as text, so "0101" does not match 101, and a model with template_id 0 takes
    // just the fallback.
    if (!id.empty() && model.template_id != 0 && id == std::to_string(model.template_id)) {
      if (entry) *entry = item;
      return item.substr(eq + 1);
    }
  }
  if (entry) *entry = fallback_entry;
  return fallback;
}

INT_PTR DialogBoxParam(const DialogModel& model, HWND owner, DialogProc procedure, LPARAM param) {
  // Has to be noted before the next line moves the procedure away.
  const bool has_procedure = static_cast<bool>(procedure);
  Dialog d(model, owner, std::move(procedure), param);
  d.Send(WM_INITDIALOG, 0, param);
  DialogAnswerer answerer;
  DialogDriver driver;
  {
    Hooks& h = TheHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    answerer = h.answerer;
    driver = h.driver;
  }
  std::string how;
  // The order of these branches is the order of precedence: the dialog's own end, the test driver,
  // the test answer, the environment, and finally the display or the lack of one.
  if (d.ended()) {
    how = "ended itself";
  } else if (driver) {
    driver(d);
    how = "test driver";
    if (!d.ended()) {
      FinishWithCancel(d, has_procedure);
      how = "left open by the test driver";
    }
  } else if (answerer) {
    Answer(d, answerer(model));
    how = "test answer";
  } else {
    std::string entry;
    const std::string word = AutoAnswerWord(model, GetEnv("VARUNE_AUTO_ANSWER"), &entry);
    int automatic = word.empty() ? 0 : AutoAnswerFor(model, word);
    // For "yes" and "no" the model's unattended_id replaces the button found by role; "cancel"
    // keeps its own button.
    if (model.unattended_id && (word == "yes" || word == "no")) automatic = model.unattended_id;
    if (automatic) {
      // Such a button may start out disabled, so its timers get a chance to enable it before the
      // click.
      if (automatic == model.unattended_id) WaitUntilEnabled(d, automatic);
      Answer(d, automatic);
      how = "VARUNE_AUTO_ANSWER=" + entry;
    } else if (!UiHostHasDisplay() && model.unattended_id) {
      WaitUntilEnabled(d, model.unattended_id);
      Answer(d, model.unattended_id);
      how = "no display";
    } else if (!UiHostHasDisplay()) {
      FinishWithCancel(d, has_procedure);
      how = "no display";
    } else if (RunDialogWindow(d) && d.ended()) {
      // An empty text suppresses the report further down, so answers given in the window are not
      // logged as automatic.
      how.clear();  // the player's own answer
    } else {
      FinishWithCancel(d, has_procedure);
      how = "the dialog could not be shown";
    }
  }
  d.Send(WM_DESTROY, 0, 0);
  d.DestroyChildren();
  if (!how.empty()) ReportDialogAnswer(model, d.result(), how);
  return d.result();
}

int RunModalDialog(const DialogModel& model) {
  // There is no procedure, so the default in Send ends the dialog with the id of the clicked
  // button.
  return static_cast<int>(DialogBoxParam(model, nullptr, nullptr, 0));
}

void SetDialogAnswerer(DialogAnswerer answerer) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> guard(h.lock);
  // DialogBoxParam copies the hooks once, right after WM_INITDIALOG, so a change made while a
  // dialog runs applies to the next one.
  h.answerer = std::move(answerer);
}

void SetDialogDriver(DialogDriver driver) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> guard(h.lock);
  h.driver = std::move(driver);
}

void SetDialogReport(std::function<void(const std::string&)> report) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> guard(h.lock);
  h.report = std::move(report);
}

DialogModel MessageBoxModel(const char* text, const char* caption, UINT type) {
  DialogModel m;
  // The arguments are CP932, while the model and the labels below are UTF-8. A null pointer counts
  // as an empty text.
  m.caption = Cp932ToUtf8(caption ? caption : "");
  m.text = Cp932ToUtf8(text ? text : "");
  // OK has the Yes role, so the automatic answer "yes" finds a button in boxes that have no Yes.
  const DialogButton ok{IDOK, "OK", DialogRole::Yes};
  const DialogButton cancel{IDCANCEL, "キャンセル", DialogRole::Cancel};
  const DialogButton yes{IDYES, "はい(&Y)", DialogRole::Yes};
  const DialogButton no{IDNO, "いいえ(&N)", DialogRole::No};
  // The low four bits choose the button set; the default button and other options sit in higher
  // bits.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      m.buttons = {ok, cancel};
      m.cancel_id = IDCANCEL;
      break;
    case MB_ABORTRETRYIGNORE:
      m.buttons = {{IDABORT, "中止(&A)", DialogRole::Cancel},
                   {IDRETRY, "再試行(&R)", DialogRole::Yes},
                   {IDIGNORE, "無視(&I)", DialogRole::No}};
      break;
    case MB_YESNOCANCEL:
      m.buttons = {yes, no, cancel};
      m.cancel_id = IDCANCEL;
      break;
    case MB_YESNO:
      m.buttons = {yes, no};
      break;
    case MB_RETRYCANCEL:
      m.buttons = {{IDRETRY, "再試行(&R)", DialogRole::Yes}, cancel};
      m.cancel_id = IDCANCEL;
      break;
    default:
      m.buttons = {ok};
      // A box with OK alone closes on Escape too, with IDOK as its result.
      m.cancel_id = IDOK;
      break;
  }
  std::size_t index = 0;
  if (type & MB_DEFBUTTON2) index = 1;
  if (type & MB_DEFBUTTON3) index = 2;
  // The index is limited to the buttons present, so MB_DEFBUTTON3 on a yes/no box picks No, the
  // last one.
  m.default_id = m.buttons[std::min(index, m.buttons.size() - 1)].id;
  return m;
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  return static_cast<int>(DialogBoxParam(MessageBoxModel(text, caption, type), owner, nullptr, 0));
}

namespace detail_dialog_beep {
std::function<void(UINT)>& BeepHook() {
  static std::function<void(UINT)> hook;
  return hook;
}
}  // namespace detail_dialog_beep

bool MessageBeep(UINT type) {
  // The hook replaces the terminal bell. It is read without a lock, so set it while no other
  // thread can beep.
  if (detail_dialog_beep::BeepHook()) {
    detail_dialog_beep::BeepHook()(type);
    return true;
  }
  std::fputc('\a', stderr);
  std::fflush(stderr);
  return true;
}

void SetMessageBeepHookForTest(std::function<void(UINT)> hook) { detail_dialog_beep::BeepHook() = std::move(hook); }

}  // namespace sys
