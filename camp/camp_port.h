#pragma once
// The camp's side of the battle's camp port: whether a camp runs, the
// switch of the active party member reaching the camp's menus, and the
// facilities a script or the dungeon opens. The shell installs it at
// start-up; the port's other operations keep the battle layer's bodies.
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
  // The script's facility (_DAT_Camp) and start_camp; whether it started.
  bool open_facility(const battle::facility_request_t& request) override;
  // open_camp_in_dungeon: kind 1 answers the camp scene as its node; kind
  // 10 a node only while its list lives; any other "se003" and no node.
  battle::shortcut_facility_t make_shortcut_facility(std::shared_ptr<io_t> io, std::int32_t kind,
                                                     std::int32_t position) override;
};

// battle::install_camp with a camp_port_t, and the dungeon's facility maker.
void install_camp_port();

}  // namespace varune::camp
