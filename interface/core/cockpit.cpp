/*
 * Ties a new cockpit to its maker and the maker's scene core, and raises the shared menu flag.
 */
#include "interface/core/cockpit.h"

#include "interface/core/implement.h"

namespace varune::Interface {

std::uint8_t& battle_hud_menu_flag() {
  static std::uint8_t flag = 0;
  return flag;
}

cockpit_t::cockpit_t(implement_t& made_by) : owner(&made_by), core(made_by.scene_core) {
  battle_hud_menu_flag() = 1;
}

}  // namespace varune::Interface
