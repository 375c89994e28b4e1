#pragma once
// The battle's side of the game-data script functions: whether a battle
// exists, player switching, the boss test and the floor and MP
// notifications, installed into the script ports at start-up.
namespace varune::bind {
class BattleStatePort;
}

namespace varune::battle {

bind::BattleStatePort& data_script_port();
// Puts it into the script ports (the others stay).
void install_data_script_port();

}  // namespace varune::battle
