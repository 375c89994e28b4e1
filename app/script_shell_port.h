#pragma once
// The shell's side of the script functions: the game screen's size and
// mode, the settings dialog and the screen-mode switch, and the online
// account.
#include "script/bind/ports.h"

namespace varune::app {

// The table with the shell port set.
bind::ScriptPorts WithShellPort(bind::ScriptPorts ports);

}  // namespace varune::app
