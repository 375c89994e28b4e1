/*
 * Gives the menu layer one access point to the shell, with defaults that call the system directly
 * until a port is installed.
 */
#include "sysmenu/shell_port.h"

#include "sys/dialog.h"
#include "sys/main_window.h"

namespace varune::sysmenu {

namespace {
shell_port_t*& installed() {
  static shell_port_t* port = nullptr;
  return port;
}
}  // namespace

int shell_port_t::message_box_in_mode(sys::HWND owner, const char* text, const char* caption, unsigned type) {
  return sys::MessageBoxA(owner, text, caption, type);
}

std::int32_t shell_port_t::enable_dialog_box(bool) { return 0; }

sys::Menu* shell_port_t::main_menu() { return sys::GetMenu(sys::MainWindow()); }

shell_port_t& shell_port() {
  static shell_port_t fallback;
  return installed() ? *installed() : fallback;
}

// Only the pointer is stored: the caller keeps ownership and must replace the port before
// destroying it.
void install_shell_port(shell_port_t* port) { installed() = port; }

}  // namespace varune::sysmenu
