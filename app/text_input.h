#pragma once
// The scripts' text input on the main thread: message 1047 shows the
// current request in dialog 118.
#include "sys/dialog.h"

namespace varune::app {

// Dialog 118: prompt (1357), edit field (1298), OK (1), キャンセル (2).
const sys::DialogModel& InputTextTemplate();
constexpr int kInputPromptId = 1357;
constexpr int kInputEditId = 1298;

// The dialog's procedure; lParam of WM_INITDIALOG is the request
// (INPUTTEXTINFO*).
sys::INT_PTR InputTextDlgProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

// 1047: lparam is the address of the current-request reference.
void ShowInputTextRequest(sys::HWND window, sys::LPARAM lparam);

}  // namespace varune::app
