// The shortcut menu and the number-key shortcuts of the battle scene: the
// camp's shortcut facility over the battle's game-state interface, shown
// as a screen of the scene.
#include <memory>
#include <utility>

#include "battle/floor/floor_select.h"
#include "battle/main/battle_io.h"
#include "battle/main/main.h"
#include "battle/ports/camp.h"
#include "battle/ports/facade.h"
#include "battle/scene/system.h"
#include "data/game_record.h"

namespace varune::battle {

void main_t::open_shortcut_menu(frame_input_t& frame) {
  right_button_latch = false;
  const std::shared_ptr<io_t> io = make_battle_io_for(system);
  const shortcut_facility_t facility = camp().make_shortcut_facility(io, 1, 0);
  const std::weak_ptr<void> node = facility.node;
  if (facility.node) {
    if (io) {
      io->show_caption(facility.caption, facility.node, false);
    } else if (presentation) {
      // Without an interface the caption area shows the floor name alone.
      const basic_string_t<char> floor(get_floor_name(data::get_ivalue(kFloorSerialVariable)));
      if (const auto main_node = presentation->main_node())
        main_node->push(presentation->show_caption2(floor, basic_string_t<char>(), std::weak_ptr<void>()));
    }
  }
  show_screen_and_commit(frame, node);
}

void main_t::open_shortcut_facility(frame_input_t& frame, std::int32_t number) {
  right_button_latch = false;
  const std::shared_ptr<io_t> io = make_battle_io_for(system);
  const shortcut_facility_t facility = camp().make_shortcut_facility(io, 10, number - 1);
  show_screen_and_commit(frame, facility.node);
}

}  // namespace varune::battle
