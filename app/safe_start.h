#pragma once
// The safe-start dialog, offered when the previous run did not end
// cleanly, in its first form: the explanation from "doc\emergency.txt",
// "ゲームを起動する" (writes "SafetyQuit" = 0, answers 1) and "デスクトップに
// 戻る" (answers 2; Escape and the close box too). "サポートにメールを送る" sends
// the support mail and leaves the dialog open.
#include <string>

#include "sys/dialog.h"

namespace varune::app {

constexpr int kSafeStartDialog = 116;  // its resource id
constexpr int kSafeStartStart = 1;
constexpr int kSafeStartQuit = 2;
constexpr int kSafeStartSupportMail = 1266;

// The model with the given explanation (UTF-8).
sys::DialogModel SafeStartModel(const std::string& explanation);
// "doc\emergency.txt" (UTF-16LE, size / 2 characters) as UTF-8; empty when
// missing.
std::string LoadEmergencyText();
// Shows the dialog; 1 or 2.
int ShowSafeStartDialog();

}  // namespace varune::app
