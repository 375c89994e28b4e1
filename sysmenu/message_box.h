#pragma once
// The in-game message box: a toplevel menu with a text and a column of
// buttons, made with the platform message box's type flags (plus
// kSilent) and answering with its result codes through a callback. While
// the program quits it falls back to the platform's own box, whose answer
// arrives at the next 1110.
#include <functional>
#include <string>

#include "sysmenu/host.h"

namespace varune::sysmenu {

class messagebox_t : public toplevel_menu_ex {
 public:
  // No cancel sound ("se002").
  static constexpr unsigned kSilent = 0x10000000u;

  // The creator owns the box (std::make_shared) and pushes it (push_menu).
  messagebox_t(bool system_group, const char* text, const char* caption, unsigned type,
               const std::function<void(int)>& callback);

  // Ends the box with the answer: the callback runs after it left the stack.
  void finish(int result);
  void on_select(menu2::CMenu2& menu, bool chosen, const menu2::Cell* position) override;
  bool on_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) override;

  bool notice() const { return notice_; }
  bool native() const { return native_; }
  // The rows of text above the buttons.
  int text_rows() const { return text_rows_; }
  unsigned type() const { return type_; }
  const std::string& caption() const { return caption_; }

 private:
  std::function<void(int)> callback_;
  int result_ = 0;
  bool notice_ = false;
  bool silent_ = false;
  bool native_ = false;
  bool finished_ = false;
  bool cancel_is_cancel_ = false;
  bool cancel_is_no_ = false;
  int pressed_row_ = -1;
  int text_rows_ = 0;
  unsigned type_ = 0;
  std::string caption_;
};

// The quit confirmation: a box of its own class, so that a second quit
// request sees that one is open. The window's close button, off while it
// is open, is on again however the box ends.
class end_messagebox_t : public messagebox_t {
 public:
  using messagebox_t::messagebox_t;
  ~end_messagebox_t() override;
};

}  // namespace varune::sysmenu
