#pragma once
// What the menu layer needs of the shell that lies above it: the platform
// message box inside dialog-box mode, and the logged dialog-box switch. The
// shell installs its own at start-up; without one the box is shown
// directly and the switch does nothing.
#include <cstdint>

#include "sys/wintypes.h"

namespace sys {
class Menu;
}

namespace varune::sysmenu {

class shell_port_t {
 public:
  virtual ~shell_port_t() = default;
  virtual int message_box_in_mode(sys::HWND owner, const char* text, const char* caption, unsigned type);
  // 1 a warning, negative an error, 0 success (each logged by the shell).
  virtual std::int32_t enable_dialog_box(bool on);
  // The main window's menu (the window's own by default).
  virtual sys::Menu* main_menu();
};

// The installed port (a default one when none is).
shell_port_t& shell_port();
// Null puts the default back.
void install_shell_port(shell_port_t* port);

}  // namespace varune::sysmenu
