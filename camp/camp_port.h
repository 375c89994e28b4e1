#pragma once
// The camp's side of the battle's camp port: whether a camp runs, and the
// switch of the active party member reaching the camp's menus. The shell
// installs it at start-up; the port's other operations keep the battle
// layer's bodies.
#include <cstdint>
#include <memory>

#include "battle/ports/camp.h"

namespace varune::camp {

class camp_port_t : public battle::camp_port {
 public:
  // True while a camp process body lives.
  bool camp_open() override;
  // The running camp's menu nodes are told (system_t::notify_switch_player).
  void player_switched(std::int32_t member_id) override;
};

// battle::install_camp with a camp_port_t.
void install_camp_port();

}  // namespace varune::camp
