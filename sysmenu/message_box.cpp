/*
 * Shows a text with optional buttons and hands a single result code to a callback. The constructor
 * lays out one menu row per text line and then the button rows; answers arrive through menu
 * selection, through shortcut keys polled on each frame message, or through a posted message when
 * the platform's own box was used. All of these end in finish, which lets the first answer through
 * and ignores later ones. The shortcut states are shared by all boxes, so building a new box
 * resets them. The box must be owned by a shared_ptr before finish runs, because finish holds a
 * reference to it while closing.
 */
#include "sysmenu/message_box.h"

#include "platform/error_text.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "sysmenu/shell_port.h"
#include "vlib/sjis.h"

namespace varune::sysmenu {

namespace {

// Key states: 0 pressed this frame, 1 held, 2 released this frame, 3 up,
// 4 not seen released since the newest box was made.
struct shortcut_key_t {
  // The answer the key stands for, matched against the user value of the button rows; 0 in the
  // Space entry, which answers with the row under the cursor.
  int result;
  int key;
  int state;
};

// Space must stay first: on_message runs the others from index 1 and treats entry 0 on its own.
shortcut_key_t g_shortcuts[] = {
    {0, 57, 4},  // Space: the cursor item
    {3, 30, 4}, {4, 19, 4}, {5, 23, 4}, {6, 21, 4}, {7, 49, 4}, {9, 35, 4}, {10, 20, 4}, {11, 46, 4},
};

// Advances one key by one frame. A key already down when the box was made goes 4 to 1, so it never
// counts as newly pressed; it has to come up and go down again to reach 0.
void step_key(shortcut_key_t& k) {
  const DIApplication* input = DIApplication::Current();
  const bool down = input && k.key < 256 && (input->keys[k.key] & 0x80) != 0;
  if (down)
    k.state = (k.state == 0 || k.state == 1 || k.state == 4) ? 1 : 0;
  else
    k.state = (k.state == 2 || k.state == 3 || k.state == 4) ? 3 : 2;
}

// Button texts and the default caption, in CP932.
constexpr const char* kYes = "\x82\xCD\x82\xA2";                           // はい
constexpr const char* kNo = "\x82\xA2\x82\xA2\x82\xA6";                  // いいえ
constexpr const char* kCancel = "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B";  // キャンセル
constexpr const char* kOk = "\x82\x6E\x82\x6A";                            // ＯＫ (full width)
constexpr const char* kAbort = "\x92\x86\x8E\x7E";                         // 中止
constexpr const char* kRetry = "\x8D\xC4\x8E\x8E\x8D\x73";               // 再試行
constexpr const char* kIgnore = "\x96\xB3\x8E\x8B";                        // 無視
constexpr const char* kTryAgain = "\x8D\xC4\x8E\xC0\x8D\x73";            // 再実行
constexpr const char* kContinue = "\x91\xB1\x8D\x73";                      // 続行
constexpr const char* kNoticeCaption = "\x82\xA8\x92\x6D\x82\xE7\x82\xB9";  // お知らせ

struct button_t {
  const char* text;
  int result;
};

constexpr std::uint32_t kNoticeText = 0xFFFFFFFFu, kQuestionText = 0xFF7FF4FFu;

}  // namespace

messagebox_t::messagebox_t(bool system_group, const char* text, const char* caption, unsigned type,
                           const std::function<void(int)>& callback)
    : toplevel_menu_ex(system_group),
      callback_(callback),
      notice_((type & 0xF) == 0),
      silent_((type & kSilent) != 0),
      type_(type),
      caption_(caption ? caption : "") {
  for (shortcut_key_t& k : g_shortcuts) k.state = 4;
  // The platform box has already returned its answer here, but finish cannot run inside the
  // constructor, as no shared_ptr owns the object yet. The answer is stored and a message posted,
  // so on_message delivers it later.
  if (Quitting) {
    native_ = true;
    menu_->InitItems();
    menu_->enabled = false;
    menu_->visible = false;
    shell_port_t& shell = shell_port();
    result_ = shell.message_box_in_mode(sys::MainWindow(), text ? text : "", caption ? caption : kNoticeCaption, type);
    sys::PostMessage(sys::MainWindow(), kNativeAnswered, 0, 0);
    return;
  }
  menu_->SetWrap(false, true);
  const std::uint32_t colour = notice_ ? kNoticeText : kQuestionText;
  const std::string all = text ? text : " ";
  // One item per line; CR and LF end a line (never inside a double-byte
  // character), empty lines give none.
  std::size_t start = 0;
  // The loop runs one step past the last byte so that a final line without a line end is still
  // added. With "A\r\nB", A is added at the CR, the LF closes an empty stretch and adds nothing,
  // and B is added at the end.
  for (std::size_t i = 0; i <= all.size();) {
    const bool end = i == all.size() || all[i] == '\r' || all[i] == '\n';
    if (end) {
      if (i > start) {
        menu2::CMenu2Item item(all.substr(start, i - start), notice_ ? 0x02u : 0x1Au, colour);
        // Halves each colour channel and keeps full alpha: 0xFF7FF4FF becomes 0xFF3F7A7F. The mask
        // removes the bit each channel would pass to its neighbour.
        item.colour[2] = ((colour >> 1) & 0x7F7F7Fu) | 0xFF000000u;
        menu_->AppendItem(std::move(item));
      }
      start = ++i;
      continue;
    }
    i += sjis::char_size(all, i);
  }
  // Counted before the buttons are added, so this is also the index of the first button row.
  text_rows_ = menu_->GetColumnCellCount();
  if (notice_) {
    // A notice has no buttons, so deciding and cancelling must work without a cell; on_select
    // answers 1 for both.
    menu_->decideNoCell = true;
    menu_->cancelNoCell = true;
    menu_->showCursor = false;
    return;
  }
  static const button_t kOkCancel[] = {{kOk, 1}, {kCancel, 2}};
  static const button_t kAbortRetryIgnore[] = {{kAbort, 3}, {kRetry, 4}, {kIgnore, 5}};
  static const button_t kYesNoCancel[] = {{kYes, 6}, {kNo, 7}, {kCancel, 2}};
  static const button_t kYesNo[] = {{kYes, 6}, {kNo, 7}};
  static const button_t kRetryCancel[] = {{kRetry, 4}, {kCancel, 2}};
  static const button_t kCancelTryContinue[] = {{kCancel, 2}, {kTryAgain, 10}, {kContinue, 11}};
  static const button_t kOkOnly[] = {{kOk, 1}};
  const button_t* first = kOkOnly;
  std::size_t count = 1;
  auto use = [&](const auto& set) {
    first = set;
    count = std::size(set);
  };
  // The flags say what cancelling means. Type 2 sets neither, so cancel does nothing there; type 3
  // sets both, and on_select tests No first, giving 7.
  switch (type & 0xF) {
    case 1: use(kOkCancel), cancel_is_cancel_ = true; break;
    case 2: use(kAbortRetryIgnore); break;
    case 3: use(kYesNoCancel), cancel_is_cancel_ = cancel_is_no_ = true; break;
    case 4: use(kYesNo), cancel_is_no_ = true; break;
    case 5: use(kRetryCancel), cancel_is_cancel_ = true; break;
    case 6: use(kCancelTryContinue), cancel_is_cancel_ = true; break;
    default: break;
  }
  for (std::size_t b = 0; b < count; ++b) {
    menu2::CMenu2Item button(first[b].text, menu2::CMenu2Item::AlignCentre);
    button.SetUserInt(first[b].result);
    menu_->AppendItem(std::move(button));
  }
  const int n = menu_->GetColumnCellCount();
  int row = n;
  switch (type & 0x300) {
    case 0x100: row = text_rows_ + 1; break;
    case 0x200: row = text_rows_ + 2; break;
    case 0x300: row = text_rows_ + 3; break;
    default: break;
  }
  // Keeps the cursor on a button. With 2 text rows and 2 buttons n is 4: 0x100 gives row 3, 0x300
  // asks for 5 and is pulled back to 3, and no default flag starts at 4 and also lands on 3, the
  // last button.
  row = std::max(text_rows_, std::min(row, n - 1));
  menu_->SetCursor({menu_->GetCursor().column, row}, true);
}

void messagebox_t::finish(int result) {
  // Answered once: a box its creator still holds hears nothing more.
  if (finished_) return;
  finished_ = true;
  // Closing can drop the stack's reference to the box, so this one keeps it alive until the
  // callback has returned.
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  std::shared_ptr<caller_t> caller = caller_t::current();
  DIApplication::PollMouseButtons();
  flush_key_messages();
  flush_mouse_messages();
  if (!silent_ && (result == 2 || result == 7)) play_system_sound("se002");
  // The callback is copied and run after close, so it can push another menu with this box already
  // closed.
  const std::function<void(int)> callback = callback_;
  close(false);
  if (callback) callback(result);
}

void messagebox_t::on_select(menu2::CMenu2& menu, bool chosen, const menu2::Cell* position) {
  if (notice_) {
    finish(1);
    return;
  }
  if (chosen) {
    if (native_) return;
    const int row = position ? position->row : -1;
    // A row outside the menu is ignored and the box stays open; a row without an integer value
    // answers 0.
    if (row >= 0 && row < menu.GetColumnCellCount()) {
      const menu2::CMenu2Item* item = menu.GetItemAt(0, row);
      finish(item && item->UserKind() == 1 ? static_cast<int>(item->UserInt()) : 0);
    }
    return;
  }
  if (cancel_is_no_)
    finish(7);
  else if (cancel_is_cancel_)
    finish(2);
}

bool messagebox_t::on_message(sys::HWND, sys::UINT message, sys::WPARAM, sys::LPARAM) {
  if (finished_) return true;
  if (message == kNativeAnswered) {
    finish(result_);
    return false;
  }
  if (message != kFrameMessage || native_) return true;
  auto has_button = [this](int result) {
    const int n = menu_->GetColumnCellCount();
    for (int row = text_rows_; row < n; ++row) {
      const menu2::CMenu2Item* item = menu_->GetItemAt(0, row);
      if (item && item->UserKind() == 1 && item->UserInt() == result) return true;
    }
    return false;
  };
  // All letter keys advance before one of them is acted on, so an early return cannot leave some
  // of them a frame behind.
  for (std::size_t i = 1; i < std::size(g_shortcuts); ++i) step_key(g_shortcuts[i]);
  for (std::size_t i = 1; i < std::size(g_shortcuts); ++i) {
    if (g_shortcuts[i].state == 0 && !notice_ && has_button(g_shortcuts[i].result)) {
      finish(g_shortcuts[i].result);
      return false;
    }
  }
  shortcut_key_t& space = g_shortcuts[0];
  step_key(space);
  // Space works in two halves: the press notes the row, the release answers if the cursor is still
  // on it. A Space held since before the box opened has no noted row and so answers nothing.
  if (space.state == 0) {
    menu_->UpdateCursor();
    pressed_row_ = menu_->GetCursor().row;
    return true;
  }
  if (space.state == 2) {
    menu_->UpdateCursor();
    const int row = menu_->GetCursor().row;
    const menu2::CMenu2Item* item = menu_->GetItemAt(0, row);
    if (row == pressed_row_ && item && item->UserKind() == 1 && item->UserInt() != 0) {
      finish(static_cast<int>(item->UserInt()));
      return false;
    }
    pressed_row_ = -1;
  }
  return true;
}

}  // namespace varune::sysmenu

namespace varune::sysmenu {

bool box_is_open() { return menu_kind_is_open<messagebox_t>(); }
bool end_box_is_open() { return menu_kind_is_open<end_messagebox_t>(); }

end_messagebox_t::~end_messagebox_t() { sys::EnableCloseRequest(true); }

}  // namespace varune::sysmenu
