// The turn-mode arrows of the battle scene: shown while the turn binding is
// held and the player is in control, rebuilt after every turn.
#include <cstdint>
#include <memory>

#include "battle/main/main.h"
#include "battle/unit/unit.h"

namespace varune::battle {

namespace detail_pointer_input {

// Both nodes for the player's rectangle and facing (none without a player
// or a presentation).
void make_arrow_nodes(main_t& scene, turn_arrows_t& arrows) {
  arrows.arrows.reset();
  arrows.facing.reset();
  const std::shared_ptr<unit::unit_t> player = scene.system->active_player();
  if (!player || !scene.presentation) return;
  const unit::area_t& a = player->has_area_t::area;
  arrows.arrows = scene.presentation->make_turn_arrows({a.x0, a.y0, a.x1, a.y1});
  arrows.facing = scene.presentation->make_facing_arrow({a.x0, a.y0}, player->dir);
}

}  // namespace detail_pointer_input

void main_t::update_turn_arrows() {
  if (!(in_control && result_open && turn_mode)) {
    turn_arrows.reset();
    return;
  }
  if (turn_arrows) return;
  turn_arrows = std::make_unique<turn_arrows_t>();
  detail_pointer_input::make_arrow_nodes(*this, *turn_arrows);
}

void main_t::refresh_turn_arrows() {
  if (turn_arrows) detail_pointer_input::make_arrow_nodes(*this, *turn_arrows);
}

}  // namespace varune::battle
