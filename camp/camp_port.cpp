#include "camp/camp_port.h"

#include "camp/system.h"

namespace varune::camp {

bool camp_port_t::camp_open() { return camp_process().body != nullptr; }

void camp_port_t::player_switched(std::int32_t member_id) {
  if (system_t* scene = running_camp()) scene->notify_switch_player(member_id);
}

void install_camp_port() { battle::install_camp(std::make_shared<camp_port_t>()); }

}  // namespace varune::camp
