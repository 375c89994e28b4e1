#pragma once
// The battle's side of the script functions: the battle port of the script
// bindings, installed at start-up.
namespace varune::bind {
class BattlePort;
}

namespace varune::battle {

// The battle's implementation of the port.
bind::BattlePort& script_port();
// Puts it into the script ports (the others stay), and gives the camp
// port its story access (install_script_story_access).
void install_script_port();
// The camp port's story answers reach the story layer's flags, variables
// and music.
void install_script_story_access();

}  // namespace varune::battle
