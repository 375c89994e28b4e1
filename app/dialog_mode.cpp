/*
 * Counts open dialogs and switches the frame state, the device and the cursor only when the first
 * opens and the last closes. Each enabling call needs its disabling one, which DialogBoxScope
 * supplies around the two modal calls.
 */
#include "app/dialog_mode.h"

#include "app/services.h"
#include "platform/error_text.h"
#include "platform/log.h"
#include "platform/process.h"
#include "render/d3d_app.h"

namespace varune::app {

namespace {

int g_nesting = 0;

}  // namespace

int DialogNesting() { return g_nesting; }
void ResetDialogNesting() { g_nesting = 0; }

std::int32_t SetDialogBoxMode(bool enable) {
  FrameState& f = GetFrameState();
  if (enable) {
    // The first call finds 0 and goes on; a second finds 1, raises it to 2 and returns.
    if (g_nesting++ != 0) return 1;
    f.blocked = 1;
  } else {
    if (g_nesting-- != 1) return 1;
    // A disguise that is still active keeps the game blocked after the last dialog closes, though
    // paused is cleared below.
    if (!services().system_menu->disguise_active()) f.blocked = 0;
  }
  f.paused = enable ? 1 : 0;
  HRESULT hr = S_OK;
  if (g_d3dApp && g_d3dApp->device) hr = g_d3dApp->device->SetDialogBoxMode(enable ? TRUE : FALSE);
  // The cursor is applied again for the new state.
  services().shell->set_cursor_type(4);
  services().shell->update_cursor(0);
  return hr;
}

std::int32_t EnableDialogBox(bool enable) {
  const std::int32_t rc = SetDialogBoxMode(enable);
  if (rc < 0) {
    LogPrintf("EnableDialogBox(%s): %s: %s", enable ? "true" : "false", "error",
              GetErrorText(static_cast<std::uint32_t>(rc)));
  } else if (rc == 1) {
    LogPrintf("EnableDialogBox(%s): %s: %s", enable ? "true" : "false", "warning", GetErrorText(1));
  }
  return rc;
}

sys::INT_PTR DialogBoxInMode(const sys::DialogModel& model, sys::HWND owner, sys::DialogProc procedure,
                             sys::LPARAM param) {
  // The scope ends after the dialog has returned its result, so the mode lasts for the whole
  // dialog.
  DialogBoxScope scope;
  return sys::DialogBoxParam(model, owner, std::move(procedure), param);
}

int MessageBoxInMode(sys::HWND owner, const char* text, const char* caption, unsigned type) {
  DialogBoxScope scope;
  return sys::MessageBoxA(owner, text, caption, type);
}

void AttachTooltip(sys::Dialog& dialog, int control, std::string_view utf8) {
  sys::Control* c = dialog.Item(control);
  if (!c || !c->tooltip.empty()) return;
  c->tooltip = std::string(utf8);
}

}  // namespace varune::app
