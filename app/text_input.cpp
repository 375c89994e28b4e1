/*
 * Asks for a text in a small dialog and writes the answer back into the caller's request.
 * ShowInputTextRequest marks the request as showing, runs the dialog and marks it closed; in
 * between, the procedure marks it shown. The request holds code page 932 text, the controls UTF-8.
 */
#include "app/text_input.h"

#include <memory>

#include "app/dialog_mode.h"
#include "platform/program_info.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"

namespace varune::app {

namespace {

sys::DialogModel MakeTemplate() {
  sys::DialogModel m;
  m.template_id = 118;
  m.caption = sys::Cp932ToUtf8(GetFileDescription());
  m.width = 246;
  m.height = 55;
  m.default_id = sys::IDOK;
  m.cancel_id = sys::IDCANCEL;
  m.controls = {
      {kInputPromptId, sys::ControlKind::Static, "", 6, 6, 234, 12, sys::CS_CENTER},
      {kInputEditId, sys::ControlKind::Edit, "", 6, 18, 234, 14, 0},
      {sys::IDOK, sys::ControlKind::Button, "OK", 70, 38, 48, 12, sys::CS_DEFAULT, sys::DialogRole::Yes},
      {sys::IDCANCEL, sys::ControlKind::Button, "キャンセル", 124, 38, 52, 12, 0, sys::DialogRole::Cancel},
  };
  return m;
}

}  // namespace

// The model is built once, so the caption keeps the file description read at the first call.
const sys::DialogModel& InputTextTemplate() {
  static const sys::DialogModel model = MakeTemplate();
  return model;
}

sys::INT_PTR InputTextDlgProc(sys::Dialog& d, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  // Null until WM_INITDIALOG has stored the pointer.
  auto* request = static_cast<INPUTTEXTINFO*>(d.user_data);
  switch (message) {
    case sys::WM_INITDIALOG:
      request = reinterpret_cast<INPUTTEXTINFO*>(lparam);
      d.user_data = request;
      if (request) {
        d.SetItemText(kInputPromptId, sys::Cp932ToUtf8(request->prompt));
        d.SetItemText(kInputEditId, sys::Cp932ToUtf8(request->text));
        // A max_length of 0 leaves the edit field's limit as it is.
        if (request->max_length != 0) d.LimitText(kInputEditId, request->max_length);
        // Cleared here because cancelling does not write to the request: accepted stays false and
        // the text keeps its old value.
        request->accepted = false;
        request->state = kInputTextShown;
      }
      return 1;
    case sys::WM_COMMAND:
      if (sys::LOWORD(wparam) == sys::IDOK) {
        if (!request || !d.Item(kInputEditId)) return 1;  // the beep: nothing to store into
        request->text = sys::Utf8ToCp932(d.ItemText(kInputEditId));
        request->accepted = true;
        d.End(sys::IDOK);
        return 1;
      }
      if (sys::LOWORD(wparam) == sys::IDCANCEL) {
        d.End(sys::IDCANCEL);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// lparam is the address of a shared_ptr, not of the request itself.
void ShowInputTextRequest(sys::HWND window, sys::LPARAM lparam) {
  auto* current = reinterpret_cast<std::shared_ptr<INPUTTEXTINFO>*>(lparam);
  if (!current) return;
  // This copy keeps the request alive for the raw pointer given to the dialog, even if the
  // caller's shared_ptr is reset meanwhile.
  const std::shared_ptr<INPUTTEXTINFO> request = *current;  // the window's own reference
  if (!request) return;
  request->state = kInputTextShowing;
  DialogBoxInMode(InputTextTemplate(), window, &InputTextDlgProc, reinterpret_cast<sys::LPARAM>(request.get()));
  request->state = kInputTextClosed;
}

}  // namespace varune::app
