#pragma once
// The shell's side of the script functions: the game screen's size and
// mode, the settings dialog and the screen-mode switch, and the online
// account; the legacy menus' default frame.
#include <string>
#include <string_view>

#include "script/bind/ports.h"

namespace varune::app {

// The table with the shell port set.
bind::ScriptPorts WithShellPort(bind::ScriptPorts ports);
// The table with the menu port set: the legacy menus' default frame, the
// story scene's choice menu and message box.
bind::ScriptPorts WithMenuPort(bind::ScriptPorts ports);

}  // namespace varune::app
