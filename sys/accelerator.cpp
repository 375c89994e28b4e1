/*
 * Turns a key press into a WM_COMMAND sent to the window when a table entry has the same virtual
 * key and exactly the held modifiers; the first such entry wins.
 */
#include "sys/accelerator.h"

#include "sys/main_window.h"

namespace sys {

bool TranslateAccelerator(HWND window, HACCEL table, const MSG* msg) {
  if (!window || !table || !msg) return false;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
  // Alt comes with the message (bit 29 of lParam); Shift and Ctrl are read now.
  const bool alt = (msg->lParam & (1 << 29)) != 0;
  const bool shift = GetKeyState(static_cast<int>(VK_SHIFT)) < 0;
  const bool ctrl = GetKeyState(static_cast<int>(VK_CONTROL)) < 0;
  const std::uint8_t held = static_cast<std::uint8_t>((shift ? FSHIFT : 0) | (ctrl ? FCONTROL : 0) | (alt ? FALT : 0));
  for (const ACCEL& a : table->entries) {
    if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam) continue;
    // The modifiers must be equal, not just included: with Ctrl and Shift held, an entry for Ctrl
    // alone is passed over.
    if ((a.fVirt & (FSHIFT | FCONTROL | FALT)) != held) continue;
    SendMessage(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return true;
  }
  return false;
}

}  // namespace sys
