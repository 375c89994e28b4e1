// The floor entry sequence: the companions' actors prepared ahead, the
// cockpit with the MP regained on arrival, the floor-wide displays and the
// status display.
#include <algorithm>

#include "battle/floor/floor_select.h"
#include "battle/scene/lifecycle.h"
#include "battle/ports/camp.h"
#include "battle/scene/system.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle {

// Walks the companion section and asks the view for one actor per id that has a unit row; ids
// without a row are skipped.
void system_t::prepare_valet_presentations() {
  if (!camp().valet_preparation_setting() || !interface) return;
  for (const auto& [id, record] : data::dvalet_section()) {
    const info::unitinf_t* row = info::unit_table().find(id);
    if (!row) continue;
    const std::int32_t actor = row->second_id();
    // A second id of 0x21FFFFFF selects the row's own id as the actor; other values are used as
    // they stand.
    interface->prepare_actor(static_cast<std::uint32_t>(actor) == 0x21FFFFFFu ? row->id() : actor);
  }
}

void system_t::play_floor_entry(const std::shared_ptr<unit::unit_t>& player) {
  if (!player || !interface) return;
  Interface::interface_t& view = *interface;
  const std::int32_t maximum = mp_maximum();
  // The unlimited values keep life as the player holds it, even above the maximum; the copy below
  // caps life and takes the clamped TP. The cockpit gets both.
  Interface::cockpit_values_t unlimited{player->life(), player->max_life(), current_mp(), maximum,
                                        unit::player_tp(), unit::player_max_tp()};
  Interface::cockpit_values_t current = unlimited;
  current.hp = std::min(current.hp, current.max_hp);
  current.tp = unit::player_tp_clamped();
  // The flag is read and cleared in one go, so a later entry shows no gain unless it is set again.
  const bool gained = mp_gained;
  mp_gained = false;
  Interface::cockpit_values_t shown = current;
  // With 5 MP now, the cockpit opens at 4; the chain below waits 0.25, sets 5 and passes the 4 to
  // the gain callback.
  if (gained) shown.mp -= 1;
  view.setup_cockpit(player->id, data::pc_section().level, shown, unlimited,
                     static_cast<std::uint16_t>(floor_entry.floor_word));

  const std::shared_ptr<driver::has_push_t> base = view.blocking_node();
  base->push(view.show_floor_flags(floor_state.combined_flags()))
      ->push(view.show_dungeon_floor_flag(dungeon_floor_flag()));
  if (gained) {
    view.main_node()
        ->push(view.make_wait_time(0.25))
        ->push(view.set_mp(current.mp, maximum, false))
        ->push(view.mp_gain_callback(shown.mp))
        ->push(view.sound("sc299", 1.0f));
  }
  queue_status_display(base->then_all_or_new());
}

void system_t::queue_status_display(const Interface::node_ptr& node) {
  if (camp().status_hidden() || !interface || !node) return;
  Interface::interface_t& view = *interface;
  const auto gauge = static_cast<std::int32_t>(data::status_store_t::body(data::status_store()).fourth);
  const bool has_player = active_player() != nullptr;
  // Without companions the follow-up comes only with a player's gauge. With companions it is
  // pushed in either case, behind the gauge when there is one and straight on the node otherwise.
  if (data::dvalet_section().empty()) {
    if (has_player) node->push(view.status_gauge(gauge))->push(view.status_follow_up());
    return;
  }
  Interface::node_ptr after = node;
  if (has_player) after = node->push(view.status_gauge(gauge));
  after->push(view.status_follow_up());
}

}  // namespace varune::battle
