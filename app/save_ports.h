#pragma once
// The shell's side of saving and loading: message boxes over the main
// window in dialog-box mode, the load sound and the music stop, and the
// script port that writes memory variables into the global game data.
#include "script/bind/ports.h"

namespace varune::app {

// Registers the story and shell save ports of the game data.
void InstallSavePorts();
// The table with the game-data port set.
bind::ScriptPorts WithGameDataPort(bind::ScriptPorts ports);

}  // namespace varune::app
