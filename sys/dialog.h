#pragma once
// Dialogs and message boxes as models, the way Win32 dialog resources and
// procedures work, so that every dialog, settings page and message box of
// the program is one retained model of controls that tests drive directly.
//
// A DialogModel is the template: a caption, the controls (id, kind, text,
// place in dialog units, style, role) and the default and cancel ids. A
// simple dialog may instead give a text, a read-only text box and push
// buttons (message boxes, the safe start); they become controls too.
//
// DialogBoxParam runs a template modally as a live Dialog: the procedure
// gets WM_INITDIALOG, then the notifications of what the player does
// (WM_COMMAND with BN_CLICKED / EN_CHANGE / CBN_SELCHANGE / LBN_SELCHANGE,
// WM_HSCROLL of track bars, WM_NOTIFY of tab controls) and ends the dialog
// with Dialog::End. Without a procedure a push button ends it with its id.
//
// Who acts as the player, first match wins:
//   1. a test's driver (SetDialogDriver), which gets the live dialog and
//      types, clicks, chooses and scrolls through the same calls the
//      renderer uses; or a test's answerer (SetDialogAnswerer), which
//      names the button to click;
//   2. the environment variable VARUNE_AUTO_ANSWER=yes|no|cancel, which
//      clicks the button of that role at once (for unattended runs: CI,
//      scripted black-box runs); "no,116=yes" answers the dialog of
//      resource 116 "yes" and every other one "no";
//   3. the player, in a window of its own drawn with Dear ImGui;
//   4. with no display to show it on (no video, or the offscreen or dummy
//      driver) the dialog's cancel answer, so that nothing waits forever.
// A dialog that its driver leaves open ends with its cancel answer. Every
// answer that no player gave is reported (SetDialogReport).
//
// Texts in the model are UTF-8.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/message_queue.h"
#include "sys/wintypes.h"

namespace sys {

class Menu;

enum class DialogRole { None, Yes, No, Cancel };

struct DialogButton {
  int id = 0;
  std::string label;
  DialogRole role = DialogRole::None;
};

enum class ControlKind {
  Static,       // a text ("&" marks no access key with SS_NOPREFIX)
  Button,       // a push button
  CheckBox,
  RadioButton,  // radio buttons from one with CS_GROUP to the next form a group
  GroupBox,
  Edit,         // one line, or several with CS_MULTILINE
  ComboBox,     // a drop-down list of items
  ListBox,
  TrackBar,     // a slider with a range and a position
  UpDown,       // arrows that step a position within a range
  Progress,
  Tab,          // tab headers (items); the pages are dialogs of their own
  Link,         // a text that opens something when clicked
  Document,     // a scrolling text with its links (items) under it; a
                // clicked link is chosen: WM_NOTIFY NM_CLICK, selection its index
  ListView,     // a report list: titled columns and rows of cells, read only
};

// A column of a list view; a width of 0 hides it.
struct ListColumn {
  std::string title;
  int width = 0;  // pixels
};

// Control styles.
constexpr unsigned CS_DEFAULT = 0x0001;    // the default push button
constexpr unsigned CS_READONLY = 0x0002;   // an edit the player cannot change
constexpr unsigned CS_MULTILINE = 0x0004;
constexpr unsigned CS_PASSWORD = 0x0008;   // an edit that shows no text
constexpr unsigned CS_DISABLED = 0x0010;
constexpr unsigned CS_HIDDEN = 0x0020;
constexpr unsigned CS_CENTER = 0x0040;     // centred text
constexpr unsigned CS_NUMBER = 0x0080;     // an edit that takes digits only
constexpr unsigned CS_GROUP = 0x0100;      // starts a group of radio buttons
constexpr unsigned CS_VERTICAL = 0x0200;   // a vertical track bar
constexpr unsigned CS_SPLIT = 0x0400;      // a split button: its arrow sends BCN_DROPDOWN

struct ControlModel {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  unsigned style = 0;
  DialogRole role = DialogRole::None;  // which auto-answer word clicks it
};

struct DialogModel {
  int template_id = 0;      // the resource id (0: made in code)
  std::string caption;
  // A modeless window (CreateModelessDialog): its bottom-right corner at the
  // bottom-right of the screen's work area; otherwise it is centred.
  bool bottom_right = false;
  // A modeless window held on this client rectangle of the desktop (pixels;
  // a width of 0: not held): it opens there, kept within its display's work
  // area, and cannot be moved, sized, minimised or maximised.
  int held_x = 0, held_y = 0, held_width = 0, held_height = 0;
  // A simple dialog: a text, a read-only scrolling text box and push
  // buttons, laid out by the renderer (used when `controls` is empty).
  std::string text;
  std::string box_text;
  std::vector<DialogButton> buttons;
  // A dialog resource: controls at their places; width and height are then
  // in dialog units.
  std::vector<ControlModel> controls;
  int default_id = 0;       // Enter
  int cancel_id = 0;        // Escape and the close box; 0: neither does anything
  int width = 0;            // client size in pixels (simple) or dialog units; 0: chosen from the texts
  int height = 0;
  int x = 0, y = 0;         // a child dialog: its place in its parent control, dialog units
  // The button that an unattended run presses (with no display, or when
  // VARUNE_AUTO_ANSWER says yes or no): the dialog's timers run until the
  // button is enabled, then it is clicked. 0: such runs answer as usual.
  int unattended_id = 0;
  // A menu bar over the controls (not owned; it must outlive the dialog).
  // A command chosen from it is WM_COMMAND with its id.
  Menu* menu = nullptr;
};

// One dialog unit in pixels.
constexpr int kDialogUnitPixels = 2;
// The dialogs' text height in pixels (a control's font_scale multiplies it).
constexpr float kDialogFontPixels = 18.0f;

// Dialog messages and notification codes.
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_HSCROLL = 0x0114;
// Sent to the procedure of a modal dialog once per frame while the player's
// window shows it (a test driver sends it itself), so that a dialog can
// follow work done elsewhere.
constexpr UINT WM_ENTERIDLE = 0x0121;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr unsigned BN_CLICKED = 0;
constexpr unsigned CBN_SELCHANGE = 1;
constexpr unsigned LBN_SELCHANGE = 1;
constexpr unsigned EN_CHANGE = 0x0300;
constexpr unsigned TB_THUMBPOSITION = 4;
constexpr unsigned TB_THUMBTRACK = 5;
constexpr unsigned TB_ENDTRACK = 8;
constexpr int TCN_SELCHANGE = -551;
constexpr int NM_CLICK = -2;
constexpr int BCN_DROPDOWN = -1248;
using INT_PTR = std::intptr_t;

// A control of a live dialog: its template and its current state.
struct Control {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  unsigned style = 0;
  DialogRole role = DialogRole::None;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  std::string text;     // caption, or the edit's contents
  bool enabled = true;
  bool visible = true;
  int check = 0;        // check boxes and radio buttons: 0, 1 (2: indeterminate)
  std::vector<std::string> items;  // combo box, list box, tab headers
  int selection = -1;
  int range_min = 0, range_max = 100, position = 0;  // track bar, up-down, progress
  int limit = 0;        // an edit's character limit (0: none)
  int drop_width = 0;   // a combo box's list width in pixels (0: its own)
  std::string tooltip;  // shown while the pointer rests on the control
  void* user_data = nullptr;
  float font_scale = 1.0f;    // a document's or an edit's text size
  // An edit's selection waiting to be shown (EM_SETSEL; the caret at its
  // end, scrolled into view) and a control waiting for the keyboard focus:
  // taken when the control is next drawn.
  int pending_select_start = -1, pending_select_end = -1;
  bool wants_focus = false;
  std::uint32_t background = 0;  // a document's 0xAARRGGBB background (0: the dialog's)
  std::vector<ListColumn> columns;             // list view
  std::vector<std::vector<std::string>> rows;  // list view: a cell per column
};

class Dialog;
// The dialog procedure: TRUE (non-zero) when it handled the message.
using DialogProc = std::function<INT_PTR(Dialog& dialog, UINT message, WPARAM wparam, LPARAM lparam)>;

class Dialog {
 public:
  Dialog(const DialogModel& model, HWND owner, DialogProc procedure, LPARAM param);
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  const DialogModel& model() const { return model_; }
  HWND owner() const { return owner_; }
  LPARAM param() const { return param_; }
  const std::vector<Control>& controls() const { return controls_; }

  // --- What a procedure does (no notifications) ---
  Control* Item(int id);
  const Control* Item(int id) const;
  const std::string& caption() const { return caption_; }
  void SetCaption(std::string_view utf8) { caption_ = std::string(utf8); }
  bool SetItemText(int id, std::string_view utf8);
  std::string ItemText(int id) const;
  bool CheckButton(int id, int check);
  int IsChecked(int id) const;
  bool EnableItem(int id, bool enable);
  bool ShowItem(int id, bool show);
  // Removes the control (later calls with its id fail).
  bool DestroyItem(int id);
  // CreateWindow of a control: added right after the control `after` in the
  // tab order (at the end when it does not exist); null when the id is taken.
  Control* CreateItem(const ControlModel& model, int after);
  // Combo box, list box, tab: adds an item at the end; its index or -1.
  int AddItem(int id, std::string_view utf8);
  // Also empties a list view's rows.
  bool ClearItems(int id);
  // List view: a column at the end (width in pixels), or a row at the end
  // with its first cell; the new index, or -1.
  int AddColumn(int id, std::string_view utf8, int width);
  int AddRow(int id, std::string_view utf8);
  // A cell of an existing row and column; false when there is none.
  bool SetCell(int id, int row, int column, std::string_view utf8);
  std::string Cell(int id, int row, int column) const;
  int RowCount(int id) const;
  // MoveWindow of a control, dialog units.
  bool MoveItem(int id, int x, int y, int width, int height);
  bool SetSelection(int id, int index);  // -1: none
  // An edit's selection from start to end in characters (end -1: the end
  // of the text), the caret at its end, shown when next drawn.
  bool SelectText(int id, int start, int end);
  // The control takes the keyboard focus when next drawn.
  bool FocusItem(int id);
  // The control's text drawn `points` high at `dpi` dots per inch.
  bool SetItemFont(int id, float points, int dpi);
  int Selection(int id) const;
  bool SetRange(int id, int min, int max);
  bool SetPosition(int id, int position);  // clamped to the range
  int Position(int id) const;
  bool LimitText(int id, int characters);
  bool SetTooltip(int id, std::string_view utf8);
  // Ends the dialog with the result once the current message is handled.
  void End(INT_PTR result);
  bool ended() const { return ended_; }
  INT_PTR result() const { return result_; }
  // The procedure's own data (GWLP_USERDATA).
  void* user_data = nullptr;

  // --- What the player does (the renderer and tests): the model changes as
  // the control would change and the procedure is notified. False when the
  // control does not exist, is disabled or hidden, or cannot do that. ---
  // An edit's new text (cut to its limit; digits only with CS_NUMBER): EN_CHANGE.
  bool Type(int id, std::string_view utf8);
  // A button, check box (toggles), radio button (checks it, clears its
  // group) or link: BN_CLICKED (links: WM_NOTIFY NM_CLICK).
  bool Click(int id);
  // A combo box's or list box's item (CBN_SELCHANGE / LBN_SELCHANGE), a
  // tab (WM_NOTIFY TCN_SELCHANGE) or a document's link (WM_NOTIFY NM_CLICK).
  bool Choose(int id, int index);
  // A track bar moved to the position (clamped): WM_HSCROLL (WM_VSCROLL
  // when vertical) with TB_THUMBPOSITION, then TB_ENDTRACK. Up-down
  // controls: the position steps by `position` - current.
  bool Scroll(int id, int position);
  // A track bar's thumb dragged to the position (clamped): WM_HSCROLL
  // (WM_VSCROLL when vertical) with TB_THUMBTRACK; Scroll ends the drag.
  bool Drag(int id, int position);
  // Enter: the default button; Escape and the close box: IDCANCEL (the
  // close box sends WM_CLOSE first).
  void PressEnter();
  void PressEscape();
  void CloseBox();
  // A command of the menu bar: WM_COMMAND with its id. False when the bar
  // has no enabled command with that id.
  bool Command(UINT id);

  // Runs the procedure (the default handling when it answers 0).
  INT_PTR Send(UINT message, WPARAM wparam, LPARAM lparam);

  // --- Child dialogs (modeless pages such as the pages of a tab control):
  // owned by this dialog and destroyed with it. ---
  Dialog* parent() const { return parent_; }
  // The control of the parent that holds the page (0: the parent itself).
  int parent_control() const { return parent_control_; }
  // The page's place in its parent control (or in the parent), dialog units.
  int x() const { return x_; }
  int y() const { return y_; }
  void Move(int x, int y) { x_ = x; y_ = y; }
  // The page sits in its parent dialog with the themed tab background.
  bool themed() const { return themed_; }
  const std::vector<std::unique_ptr<Dialog>>& children() const { return children_; }
  // The place of a control of this dialog (or its parent control) in the
  // top dialog, dialog units.
  void Origin(int* x, int* y) const;
  // Destroys every child dialog (as DestroyDialog does), newest first.
  void DestroyChildren();

 private:
  friend Dialog* CreateDialogParam(const DialogModel&, Dialog&, int, DialogProc, LPARAM);
  friend bool DestroyDialog(Dialog*);
  friend void EmbedTabPage(Dialog&);
  void Notify(int id, unsigned code);
  Dialog* parent_ = nullptr;
  int parent_control_ = 0;
  int x_ = 0, y_ = 0;
  bool themed_ = false;
  std::vector<std::unique_ptr<Dialog>> children_;
  const DialogModel& model_;
  HWND owner_;
  DialogProc procedure_;
  LPARAM param_;
  std::string caption_;
  std::vector<Control> controls_;
  bool ended_ = false;
  INT_PTR result_ = 0;
};

// CreateDialogParam: a modeless child dialog of parent in its control
// parent_control (0: in the parent itself), placed at the model's x, y;
// its procedure gets WM_INITDIALOG with param before this returns. The
// model must outlive the page.
Dialog* CreateDialogParam(const DialogModel& model, Dialog& parent, int parent_control, DialogProc procedure,
                          LPARAM param);
// DestroyWindow of a child dialog: WM_DESTROY to it (and its children),
// then it is gone. False for a dialog that is no child.
bool DestroyDialog(Dialog* child);
// Moves a page out of its parent control into the parent dialog at the same
// place and gives it the themed tab background.
void EmbedTabPage(Dialog& page);
// Widens a combo box's drop-down list to its longest item plus a scroll
// bar (never narrower); the new or unchanged width in pixels, or the item
// count when the box is empty (or 0 without the control).
int FitComboDropWidth(Dialog& dialog, int combo);
// The width of a text as the dialog renderer shows it, in pixels.
int DialogTextWidth(std::string_view utf8);

// The offscreen path: one frame of the live dialog, with its pages, drawn
// by the dialog renderer into a framebuffer of a headless OpenGL context
// and read back as 0xAARRGGBB pixels, rows from the top (the size of the
// dialog's window). False when no context can be made.
bool DrawDialogOffscreen(Dialog& dialog, std::vector<std::uint32_t>* pixels, int* width, int* height);

// CreateDialog of a top-level modeless dialog: the procedure gets
// WM_INITDIALOG before this returns. The dialog lives until
// DestroyModelessDialog; its close box sends WM_CLOSE, and a dialog that
// ends (Dialog::End) is destroyed by the next pump. With a display it shows
// in a window of its own without taking the focus, gets WM_SIZE (client
// width and height in pixels) when that window is sized, and is drawn once
// per PumpModelessDialogs. The model must outlive the dialog.
Dialog* CreateModelessDialog(const DialogModel& model, HWND owner, DialogProc procedure, LPARAM param);
// DestroyWindow: WM_DESTROY to the dialog, then it is gone (its memory is
// freed by the next pump, so a procedure may destroy its own dialog). False
// for a dialog that is no live modeless one.
bool DestroyModelessDialog(Dialog* dialog);
// The live modeless dialogs, oldest first.
std::vector<Dialog*> ModelessDialogs();
// The message loop's turn: destroys the modeless dialogs that ended and
// draws the others in their windows.
void PumpModelessDialogs();
// Destroys every modeless dialog (the main window goes).
void DestroyModelessDialogs();
// Brings a modeless dialog's window to the front with the keyboard focus
// (false without such a window: no display).
bool ActivateModelessDialog(Dialog* dialog);

// Runs the dialog modally (see above); the result given to Dialog::End.
INT_PTR DialogBoxParam(const DialogModel& model, HWND owner, DialogProc procedure, LPARAM param);

// Test seam: acts as the player on every modal dialog (empty: none). It is
// called once the dialog has initialised itself.
using DialogDriver = std::function<void(Dialog&)>;
void SetDialogDriver(DialogDriver driver);

// The control models of a simple dialog (text, box, buttons) as a dialog
// resource would hold them; a model with controls is returned unchanged.
DialogModel WithControls(const DialogModel& model);

// How the answer came.
enum class DialogAnswerSource { Answerer, Environment, Player, NoDisplay };

// Runs a dialog without a procedure; the id of the chosen button.
int RunModalDialog(const DialogModel& model);

// The button that VARUNE_AUTO_ANSWER's word picks: "yes" the Yes button;
// "no" the No button, else Cancel, else the cancel id (OK of a box that
// has nothing else); "cancel" the Cancel button, else the cancel id, else
// No. 0 when the word is none of them or no button fits.
int AutoAnswerFor(const DialogModel& model, const std::string& word);

// The word that a VARUNE_AUTO_ANSWER setting gives the dialog: its
// entries are separated by ','; "<resource id>=<word>" is for the dialog of
// that template id, the first bare word for every other one. Empty when
// none applies. *entry (when given) receives the entry used.
std::string AutoAnswerWord(const DialogModel& model, std::string_view setting, std::string* entry = nullptr);

// Test seam: answers every dialog (empty: none) by naming the button to
// click; a button that does not end the dialog ends it with that id.
using DialogAnswerer = std::function<int(const DialogModel&)>;
void SetDialogAnswerer(DialogAnswerer answerer);

// Receives one UTF-8 line per answer that no player gave, such as
// "確認: answered yes (VARUNE_AUTO_ANSWER)". The shell routes it to its log.
void SetDialogReport(std::function<void(const std::string&)> report);

// MessageBoxA: text and caption in CP932; type is the MB_* flags.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The model of a message box (buttons, default and cancel answers).
DialogModel MessageBoxModel(const char* text, const char* caption, UINT type);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

constexpr UINT MB_ICONHAND = MB_ICONERROR;
// MessageBeep: the sound of a refused input (the terminal bell here).
bool MessageBeep(UINT type);
// Test seam: receives every beep instead (empty: the bell again).
void SetMessageBeepHookForTest(std::function<void(UINT)> hook);

}  // namespace sys
