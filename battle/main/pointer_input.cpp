// What the battle scene shows of the pointer and the facing: the hover
// highlight with its pointer mark, and the turn-mode arrows, shown while
// the turn binding is held and the player is in control, rebuilt after
// every turn.
#include <cstdint>
#include <memory>

#include "battle/main/main.h"
#include "battle/step/geometry.h"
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

void main_t::update_highlight() {
  hover.no_target = true;
  hover.highlights.clear();
  if (!(in_control && result_open && hover.valid)) return;
  if (presentation) hover.highlights.push_back(presentation->make_hover_highlight({hover.x0, hover.y0, hover.x1, hover.y1}));
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (player) {
    const unit::area_t& a = player->has_area_t::area;
    if (a.x0 != hover.x0 || a.y0 != hover.y0 || a.x1 != hover.x1 || a.y1 != hover.y1) {
      // From centre to centre, in half cells.
      const auto dx = static_cast<float>((hover.x0 + hover.x1) - (a.x0 + a.x1));
      const auto dy = static_cast<float>((hover.y0 + hover.y1) - (a.y0 + a.y1));
      const std::int32_t direction = step::direction_index_of(dx, dy);
      if (direction != -1) {
        if (pick && (pick->screen_x != hover.saved_x || pick->screen_y != hover.saved_y)) turn_player(direction, true);
        hover.no_target = false;
        if (presentation) hover.highlights.push_back(presentation->make_pointer_mark(3));
        return;
      }
    }
  }
  if (presentation) hover.highlights.push_back(presentation->make_pointer_mark(2));
}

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
