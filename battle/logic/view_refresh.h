#pragma once
// The view refresh of the player's unit and the bookkeeping of moves: what
// it sees (room or sight), the scope shown around it, markers, blindness,
// trails, doorways, explored rooms and the passive-79 aura. Two output
// forms: stand-alone orders appended to an order list, and parts of the
// action being built.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "battle/act/order.h"
#include "battle/logic/position_snapshot.h"
#include "battle/logic/visibility.h"

namespace varune::battle::unit {
class object_t;
class unit_t;
class lower_t;
}  // namespace varune::battle::unit
namespace varune::battle::logic {
class log_t;
}
namespace varune::battle::act {
class action_t;
}

namespace varune::battle::step {

// The sight record {range in cells, blind}; blind (range 0) while the unit
// holds passive 29.
struct sight_t {
  std::int32_t range = 0;
  bool blind = false;
};
sight_t sight_of(const unit::unit_t& unit);

using scope_callback_t =
    std::function<void(unit::unit_t& unit, std::int32_t range, const std::shared_ptr<std::uint32_t>& scope,
                       std::int32_t mode)>;
using finish_callback_t = std::function<void(scoped_t&& s)>;
using aura_callback_t = std::function<void(bool on)>;

// Room mode while the unit sees and stands in a room (run again only when
// entering it, or on mode or force), else sight mode with a scope.
void refresh_view(unit::unit_t& unit, std::int32_t cell, const sight_t& sight, std::int32_t mode, bool force,
                  const scope_callback_t& on_scope, const finish_callback_t& on_finish);
void refresh_view_orders(act::order_list_t& orders, unit::unit_t& unit, std::int32_t cell, const sight_t& sight,
                         std::int32_t mode, bool force);
void refresh_view_suborders(act::action_t& order, unit::unit_t& unit, std::int32_t cell, const sight_t& sight,
                            std::int32_t mode, bool force);
void push_scope(act::order_list_t& orders, unit::unit_t& unit, std::int32_t range,
                const std::shared_ptr<std::uint32_t>& scope, std::int32_t mode);
void push_view_orders(act::order_list_t& orders, scoped_t& s, const unit::unit_t& unit, std::int32_t mode,
                      std::int32_t blind_mode, bool force);
void push_npc_view_orders(act::order_list_t& orders, scoped_t& s, const unit::unit_t& unit, std::int32_t mode);

// Refreshes the unit's markers, aura and detection and plays the orders at
// once (nothing when nothing changed).
void push_upd_marker(unit::unit_t& unit);

void player_moved_orders(act::order_list_t& orders, unit::unit_t& unit, std::int32_t new_cell, std::int32_t old_cell,
                         std::int32_t mode, bool force);
void player_moved_suborders(act::action_t& order, unit::unit_t& unit, std::int32_t new_cell, std::int32_t old_cell,
                            std::int32_t mode, bool force);
void note_player_move(unit::unit_t& unit, std::int32_t new_cell, std::int32_t old_cell, const sight_t& sight,
                      const aura_callback_t& on_aura);
void npc_moved(unit::unit_t& npc, std::int32_t old_cell, std::int32_t new_cell, bool view,
               const finish_callback_t& on_finish, const aura_callback_t& on_aura);
void npc_moved_orders(act::order_list_t& orders, unit::unit_t& npc, std::int32_t old_cell, std::int32_t new_cell);
// The NPCs of the watch list that hide or show again near the player.
void check_watch_list(act::order_list_t& orders, unit::unit_t& unit);
void check_watch_list_parts(act::action_t& order, unit::unit_t& unit);

// The aura state (1 on, -1 off) of a unit with passive 79: on on a lit
// floor or over a kind-1014 object. The callback hears each change; after
// losing the passive one last "off".
void update_aura(unit::unit_t& unit, logic::log_t& controller, const aura_callback_t& on_aura);
// {state, changed}; the controller keeps the state.
std::pair<std::int32_t, bool> aura_state_of(logic::log_t& controller, const unit::unit_t& unit, bool has_79);
// The kind-119 factor pair as the aura order's value: the two floats in
// the double's bytes, the first in the low half.
double aura_factor_value(const unit::unit_t& unit);
void push_change_aura(act::order_list_t& orders, const unit::unit_t& unit, bool on, bool wait);
void push_change_aura_part(act::action_t& order, const unit::unit_t& unit, bool on);
// The two aura callbacks: the player's view refresh appends the order
// (waiting), a battle step keeps the answer in its flag.
aura_callback_t player_aura_callback(act::order_list_t& orders, const unit::unit_t& unit);
aura_callback_t flag_aura_callback(bool& flag);

// The follow-ups of the units an action moved (unit -> previous cell):
// 1 the player's unit moved, -1 an NPC moved and the marker refresh is
// left to the caller, 0 nothing further (or refreshed now).
std::int32_t follow_moved_units(act::order_list_t& orders, const moved_cells_t& moved, bool refresh_flag,
                                bool refresh_now);
std::int32_t follow_moved_units_with_action(act::action_t& order, const moved_cells_t& moved, bool refresh_flag,
                                            bool refresh_now);
// The moved marker of a party unit that changed cell in its own action.
void add_moved_marker(act::order_list_t& orders, unit::unit_t& unit, std::int32_t old_cell);
bool is_trap_object(const unit::lower_t& object);

}  // namespace varune::battle::step
