#pragma once
// Dialog-box mode: while a dialog or message box is shown over the game,
// the device is in dialog-box mode and the game stands still. Nested
// dialogs switch the mode only at the outermost level. And the small
// helpers that every settings page uses.
#include <cstdint>
#include <string_view>

#include "sys/dialog.h"

namespace varune::app {

// The nesting counter (main thread only).
int DialogNesting();
// Test seam: the counter back to 0.
void ResetDialogNesting();

// 1 when the call only changed the nesting counter, else the device's
// result (S_OK without a device).
std::int32_t SetDialogBoxMode(bool enable);
// SetDialogBoxMode with a log line for a failure ("error") or a nested call
// ("warning").
std::int32_t EnableDialogBox(bool enable);

// Brackets a modal dialog or message box with EnableDialogBox(true/false).
class DialogBoxScope {
 public:
  DialogBoxScope() { EnableDialogBox(true); }
  ~DialogBoxScope() { EnableDialogBox(false); }
  DialogBoxScope(const DialogBoxScope&) = delete;
  DialogBoxScope& operator=(const DialogBoxScope&) = delete;
};

// A modal dialog (or message box) inside dialog-box mode.
sys::INT_PTR DialogBoxInMode(const sys::DialogModel& model, sys::HWND owner, sys::DialogProc procedure,
                             sys::LPARAM param);
int MessageBoxInMode(sys::HWND owner, const char* text, const char* caption, unsigned type);

// Gives a control a balloon tooltip (shown after "BalloonTime" ms while
// "BalloonEnable" is on); a control that has one keeps its first text.
void AttachTooltip(sys::Dialog& dialog, int control, std::string_view utf8);

}  // namespace varune::app
