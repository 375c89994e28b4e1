#pragma once
// The story scene's side of the script functions for rule transitions, the
// screen fade, picture stands and the save-point snapshot.
#include "script/bind/ports.h"

namespace varune::adv {

// The table with the story port in front of its story port.
bind::ScriptPorts with_picture_port(bind::ScriptPorts ports);

}  // namespace varune::adv
