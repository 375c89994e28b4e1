#pragma once
// Modal dialogs and message boxes as models: a caption, a text, an optional
// read-only text box and push buttons, each button with a control id and a
// role. A dialog runs until a button is chosen and answers that button's id.
//
// Who answers, first match wins:
//   1. a test's answerer (SetDialogAnswerer), which sees the whole model;
//   2. the environment variable VARUNE_AUTO_ANSWER=yes|no|cancel, which
//      answers every dialog at once with the button of that role (for
//      unattended runs: CI, scripted black-box runs);
//   3. the player, in a window of its own drawn with Dear ImGui;
//   4. with no display to show it on (no video, or the offscreen or dummy
//      driver) the dialog's cancel answer, so that nothing waits forever.
// Every answer that no player gave is reported (SetDialogReport).
//
// Texts in the model are UTF-8.
#include <functional>
#include <string>
#include <vector>

#include "sys/wintypes.h"

namespace sys {

enum class DialogRole { None, Yes, No, Cancel };

struct DialogButton {
  int id = 0;
  std::string label;
  DialogRole role = DialogRole::None;
};

struct DialogModel {
  std::string caption;
  std::string text;         // above the buttons
  std::string box_text;     // a read-only, scrolling text box when not empty
  std::vector<DialogButton> buttons;
  int default_id = 0;       // Enter
  int cancel_id = 0;        // Escape and the close box; 0: neither does anything
  int width = 0;            // client size in pixels; 0: chosen from the texts
  int height = 0;
};

// How the answer came.
enum class DialogAnswerSource { Answerer, Environment, Player, NoDisplay };

// Runs the dialog; the id of the chosen button.
int RunModalDialog(const DialogModel& model);

// The button that VARUNE_AUTO_ANSWER's word picks: "yes" the Yes button;
// "no" the No button, else Cancel; "cancel" the Cancel button, else the
// cancel id, else No. 0 when the word is none of them or no button fits.
int AutoAnswerFor(const DialogModel& model, const std::string& word);

// Test seam: answers every dialog (empty: none).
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

}  // namespace sys
