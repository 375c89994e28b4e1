// The end of a floor's set-up: the opening presentation of the player's
// cell is played through before the first frame.
#include <cstdint>
#include <memory>

#include "battle/act/order.h"
#include "battle/records/decision_serial.h"
#include "battle/ports/facade.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/turn_step.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "platform/log.h"

namespace varune::battle {

namespace detail_setup_done {

// The opening commands are stepped through in steps of this length; an
// opening that waits on input (or never ends) stops at the bound and is
// left to the normal frames.
constexpr double kOpeningStep = 0.5;
constexpr std::int32_t kOpeningStepBound = 600;

std::int32_t cell_of(const system_t& system, const unit::unit_t& unit) {
  const auto width = static_cast<std::uint32_t>(system.floor_entry.width);
  const auto height = static_cast<std::uint32_t>(system.floor_entry.height);
  const std::int32_t x = unit.has_area_t::area.x0;
  const std::int32_t y = unit.has_area_t::area.y0;
  if (static_cast<std::uint32_t>(x) >= width || static_cast<std::uint32_t>(y) >= height) return -1;
  return x + y * system.floor_entry.width;
}

// The dungeon record's display byte.
std::uint8_t display_byte() { return data::dungeon_store_t::body(data::dungeon_store()).map_flags; }

}  // namespace detail_setup_done

void system_t::on_initialized() {
  using namespace detail_setup_done;
  // The set-up holder is the init booster: dropping it ends it.
  if (init_booster) {
    init_booster.reset();
    if (const std::shared_ptr<unit::unit_t> player = active_player()) {
      if (interface) {
        if (const auto node = interface->main_node()) node->push(interface->floor_opening_command());
      }
      clear_fresh();
      if (interface) interface->set_floor_display_option((display_byte() & 0x01) != 0);
      advance_decision_serial();
      act::order_list_t orders;
      turn_step().player_moved_orders(orders, *player, cell_of(*this, *player), -1, 0, true);
      if (!orders.empty() && interface) {
        presentation().play_orders(*interface, orders);
        std::int32_t steps = 0;
        while (!interface->commands_idle()) {
          if (steps == kOpeningStepBound) {
            LogPrintf("battle: the floor opening did not finish within %d steps; the frames go on with it.",
                      kOpeningStepBound);
            break;
          }
          ++steps;
          if (!interface->step_commands(kOpeningStep)) break;
        }
      }
    }
  }
  initialized = true;
}

}  // namespace varune::battle
