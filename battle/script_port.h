#pragma once
// The battle's side of the script functions: the battle port of the script
// bindings, installed at start-up.
namespace varune::bind {
class BattlePort;
}

namespace varune::battle {

// The battle's implementation of the port.
bind::BattlePort& script_port();
// Puts it into the script ports (the others stay).
void install_script_port();

}  // namespace varune::battle
