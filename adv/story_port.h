#pragma once
// The story scene's side of the script functions: the message windows, the
// read-mode indicator, pictures, transitions, the screen fade, the
// save-point snapshot and save, the frame skip, the script variables, and
// the jump of the scene's effects ahead in time.
#include "script/bind/ports.h"

namespace varune::adv {

// The table with the story scene's story and effect ports in it.
bind::ScriptPorts with_story_ports(bind::ScriptPorts ports);

}  // namespace varune::adv
