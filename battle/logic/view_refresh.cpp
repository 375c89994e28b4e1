/*
 * Keeps the player's view, the trails and the auras in step with units that move. A move first
 * updates aura and trail in the unit's controller, then the view, whose changes gather in a
 * scoped_t that a finish callback turns into orders for a list or sub-orders of one action. The
 * controller's marker_link says which view is on: set, the view follows a range around the unit;
 * empty, it is the view of a room. View and aura are compared with stored state, so changes are
 * sent once and the calls must see moves in order.
 */
#include "battle/logic/view_refresh.h"

#include <algorithm>

#include "battle/act/action.h"
#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/unit/controllers.h"
#include "battle/ports/actor_init.h"
#include "battle/ports/presentation_link.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/npc.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"
#include "platform/log.h"
#include "battle/unit/valet.h"

namespace varune::battle::step {

namespace detail_view_refresh {

// Null when the system, its holder or the floor inside the holder is missing; the callers test the
// result before use.
stratum::implement_t* floor_of(const system_t* system) {
  return system && system->stratum && *system->stratum ? system->stratum->get() : nullptr;
}

// The binary search needs the floor's exit cells in ascending order. A negative room is turned
// away first, since the cast would make it a huge index.
bool is_doorway(const stratum::implement_t& floor, std::int32_t room, std::int32_t cell) {
  if (room < 0) return false;
  const std::vector<stratum::grid_no>& cells = floor.room_exit_cells(static_cast<std::uint32_t>(room));
  return std::binary_search(cells.begin(), cells.end(), cell);
}

// marker_link is untyped; refresh_view stores the range in it as a 32-bit word, and the cast
// relies on that. Callers dereference the result, so they check the link first.
std::shared_ptr<std::uint32_t> scope_of(logic::pc_t& pc) { return std::static_pointer_cast<std::uint32_t>(pc.marker_link); }

// The trail: emptied once per reset stamp of the battle, else the old
// cell and then the new one go in.
void push_trail(logic::log_t& c, std::int32_t stamp, std::int32_t new_cell, std::int32_t old_cell) {
  // A pending stamp sits in stay_cell. Once it matches, -1 takes its place, so the next move with
  // the same stamp goes to the other branch. The old cell is left out here because the trail
  // starts afresh: a trail 5, 6 and a move from 6 to 7 leave just 7.
  if (c.stay_cell == stamp) {
    c.stay_cell = -1;
    c.stay_turn = stamp;
    c.trail.clear();
  } else {
    logic::trail_push(c.trail, old_cell, 8);
    c.moved = true;
  }
  logic::trail_push(c.trail, new_cell, 8);
  c.moved = true;
}

// The player has its own source for these bits. For other units the A values of the kind 16
// passives are joined with OR, so rows with 1 and 4 give 5; the lambda answers false to go on past
// each row.
std::uint32_t own_detect_bits(const unit::unit_t& unit) {
  if (unit.unit_class == unit::unit_class_t::player)
    return static_cast<std::uint32_t>(unit::player_passive_16_flags(unit));
  std::uint32_t bits = 0;
  unit.has_passive_if(16, [&bits](const info::passiveinf_t& row) {
    bits |= static_cast<std::uint32_t>(row.value_a());
    return false;
  });
  return bits;
}

// The marker refresh of an NPC move: changed when the set differs.
bool npc_marker_due(scoped_t& s) {
  *s.blind_mode = 0;
  // Has to be worked out before the previous set is overwritten below. A set that became empty is
  // stored but answers false, so no marker order follows from it.
  const bool differs = s.marked != *s.previous;
  if (s.marked.empty())
    s.previous->clear();
  else
    *s.previous = s.marked;
  s.dirty = false;
  return differs && !s.marked.empty();
}

// Sets one of the two flags and clears the other: mode 0 waits for idle, another mode follows the
// chain.
template <class T>
std::shared_ptr<T> with_unit(const unit::unit_t& unit, std::int32_t mode) {
  auto order = std::make_shared<T>();
  order->unit = unit.id;
  order->follow_chain = mode != 0;
  order->wait_idle = mode == 0;
  return order;
}

}  // namespace detail_view_refresh

namespace dvr = detail_view_refresh;

// An unlimited count or a passive of kind 29 gives the blind form with range 0; a limited count of
// 3 gives range 3, not blind.
sight_t sight_of(const unit::unit_t& unit) {
  const unit::count_limit_t c = unit.count_limit();
  if (c.unlimited || unit.has_passive(29)) return {0, true};
  return {c.count, false};
}

// Chooses between the room view and the range view, then hands the gathered changes to on_finish.
// A unit without a system gets neither callback. The room view needs a sighted unit on a cell
// inside a room; a blind unit, or a cell of no room (-1), gets the range view.
void refresh_view(unit::unit_t& unit, std::int32_t cell, const sight_t& sight, std::int32_t mode, bool force,
                  const scope_callback_t& on_scope, const finish_callback_t& on_finish) {
  if (!unit.system) return;
  system_t& system = *unit.system;
  const std::int32_t room = room_of(system, cell);
  logic::pc_t& pc = logic::unit_controller(unit);
  scoped_t s(pc);
  // The link remembers the range it was made for. With 3 stored and a sight of 2 it no longer fits
  // and goes to the discard list, which keeps the object alive until the discard order takes it
  // over.
  if (pc.marker_link && *dvr::scope_of(pc) != static_cast<std::uint32_t>(sight.range)) {
    s.discard.push_back(std::move(pc.marker_link));
    pc.marker_link.reset();
  }
  if (!sight.blind && room != -1) {
    // A link still set here means the unit comes from the range view, so the room is drawn
    // whatever mode and force say. Without one the room view is redrawn just for a nonzero mode or
    // on force.
    if (pc.marker_link) {
      s.discard.push_back(std::move(pc.marker_link));
      pc.marker_link.reset();
      view_room_mode(s, system, unit, sight.range, pc.stepped_off_traps, room);
    } else if (mode != 0 || force) {
      view_room_mode(s, system, unit, sight.range, pc.stepped_off_traps, room);
    }
  } else {
    // The scope is announced once, when the range view begins or its range has changed; later
    // steps reuse the link and only run the view below.
    if (!pc.marker_link) {
      auto scope = std::make_shared<std::uint32_t>(static_cast<std::uint32_t>(sight.range));
      pc.marker_link = scope;
      if (on_scope) {
        on_scope(unit, sight.range, scope, mode);
      } else {
        LogPrintf("view refresh: no scope callback");
      }
    }
    view_sight_mode(s, system, unit, sight.range);
  }
  if (on_finish) {
    on_finish(std::move(s));
  } else {
    LogPrintf("view refresh: no finish callback");
  }
}

// The order shares the scope object with marker_link. In mode 0 it names no unit and waits for
// idle; otherwise it carries the unit. Unlike with_unit, it does not follow the chain in either
// case.
void push_scope(act::order_list_t& orders, unit::unit_t& unit, std::int32_t range,
                const std::shared_ptr<std::uint32_t>& scope, std::int32_t mode) {
  auto order = std::make_shared<act::scope_t>();
  if (mode == 0) {
    order->follow_chain = false;
    order->wait_idle = true;
    order->flag = false;
  } else {
    order->unit = unit.id;
    order->follow_chain = false;
    order->wait_idle = false;
    order->flag = true;
  }
  order->value = range;
  order->object = scope;
  orders.push_back(std::move(order));
}

namespace detail_view_refresh {

// The scope's hide entries, then its discard handles, as orders.
void push_hides_and_discards(act::order_list_t& orders, scoped_t& s, const unit::unit_t& unit, std::int32_t mode) {
  if (!s.hides.empty()) {
    auto order = dvr::with_unit<act::hides_t>(unit, mode);
    // The tokens are moved out, which leaves the entries hollow, so the list is cleared and a
    // second call pushes no hides.
    for (auto& [id, opacity, token] : s.hides) order->items.push_back({std::move(token), opacity, id});
    s.hides.clear();
    order->flag = mode != 0;
    orders.push_back(std::move(order));
  }
  if (!s.discard.empty()) {
    // Takes 1 instead of the caller's mode: discards follow the chain and do not wait for idle,
    // even when the hides before them do.
    auto order = dvr::with_unit<act::discard_t>(unit, 1);
    order->objects = std::move(s.discard);
    s.discard.clear();
    orders.push_back(std::move(order));
  }
}

}  // namespace detail_view_refresh

// The sequence in the list is hides, discards, blind change, marker. settle_markers decides both
// whether a marker order is due and, through blind_changed, whether the blind state has to be
// sent.
void push_view_orders(act::order_list_t& orders, scoped_t& s, const unit::unit_t& unit, std::int32_t mode,
                      std::int32_t blind_mode, bool force) {
  dvr::push_hides_and_discards(orders, s, unit, mode);
  bool blind_changed = false;
  const bool marker = settle_markers(s, blind_mode, force, blind_changed);
  if (blind_changed) {
    auto order = dvr::with_unit<act::marker_blind_t>(unit, mode);
    order->blind = blind_mode == 1;
    orders.push_back(std::move(order));
  }
  if (marker) {
    auto order = dvr::with_unit<act::marker_t>(unit, mode);
    order->marked = std::move(s.marked);
    orders.push_back(std::move(order));
  }
  // Emptied also when no marker order was due, so the scope leaves no marks behind for a later
  // call.
  s.marked.clear();
}

// The form for an NPC's move: npc_marker_due takes the place of settle_markers, so no blind order
// can come from here.
void push_npc_view_orders(act::order_list_t& orders, scoped_t& s, const unit::unit_t& unit, std::int32_t mode) {
  dvr::push_hides_and_discards(orders, s, unit, mode);
  if (dvr::npc_marker_due(s)) {
    auto order = dvr::with_unit<act::marker_t>(unit, mode);
    order->marked = std::move(s.marked);
    orders.push_back(std::move(order));
  }
  s.marked.clear();
}

// The blind mode handed on is 1 for blind and 2 for sighted. The callbacks hold references to the
// arguments, which is enough because refresh_view runs them before it returns.
void refresh_view_orders(act::order_list_t& orders, unit::unit_t& unit, std::int32_t cell, const sight_t& sight,
                         std::int32_t mode, bool force) {
  const std::int32_t blind_mode = sight.blind ? 1 : 2;
  refresh_view(
      unit, cell, sight, mode, force,
      [&orders](unit::unit_t& u, std::int32_t range, const std::shared_ptr<std::uint32_t>& scope, std::int32_t m) {
        push_scope(orders, u, range, scope, m);
      },
      [&orders, &unit, mode, blind_mode, force](scoped_t&& s) {
        push_view_orders(orders, s, unit, mode, blind_mode, force);
      });
}

// As refresh_view_orders, but for parts of one action. The mode is narrowed to a byte here, so it
// has to stay within 0 to 255.
void refresh_view_suborders(act::action_t& order, unit::unit_t& unit, std::int32_t cell, const sight_t& sight,
                            std::int32_t mode, bool force) {
  const std::int32_t blind_mode = sight.blind ? 1 : 2;
  refresh_view(
      unit, cell, sight, mode, force,
      [&order](unit::unit_t&, std::int32_t range, const std::shared_ptr<std::uint32_t>& scope, std::int32_t m) {
        auto part = std::make_unique<act::scope_so>();
        part->scope_value = range;
        part->object = scope;
        part->scope_flag = static_cast<std::uint8_t>(m);
        order.suborders.push_back(std::move(part));
      },
      [&order, mode, blind_mode, force](scoped_t&& s) {
        push_view_parts(order, s, static_cast<std::uint8_t>(mode), blind_mode, force);
      });
}

// Refreshes the unit where it stands and plays the result at once instead of handing orders to a
// caller.
void push_upd_marker(unit::unit_t& unit) {
  if (!unit.system) return;
  system_t& system = *unit.system;
  act::order_list_t orders;
  update_aura(unit, unit.controller(), [&orders, &unit](bool on) { push_change_aura(orders, unit, on, true); });
  const std::int32_t cell = unit_cell(unit);
  // The same cell as old and new means no move, so the steps for leaving a room are passed over,
  // while force has the room redrawn although the mode is 0.
  player_moved_orders(orders, unit, cell, cell, 0, true);
  const std::uint32_t bits = dvr::own_detect_bits(unit);
  floor_state_t& floor = system.floor_state;
  if (bits != floor.flags[4]) {
    floor.flags[4] = bits;
    const std::uint32_t before = floor.combined_flags();
    floor.recompute_flags();
    // Compared on the combined word, not on the unit's own bits: a change of its own that leaves
    // the combined flags as they were sends no order.
    if (floor.combined_flags() != before) {
      auto order = dvr::with_unit<act::upd_marker_t>(unit, 0);
      order->has_detect = true;
      order->detect = static_cast<std::int32_t>(floor.combined_flags());
      orders.push_back(std::move(order));
    }
  }
  if (orders.empty()) return;
  if (!system.interface) {
    LogPrintf("marker refresh: no presentation to play it");
    return;
  }
  presentation().play_now(*system.interface, orders);
}

namespace detail_view_refresh {

// Each NPC still on the watch list (expired entries dropped) in turn.
template <typename F>
void for_each_watched(F&& visit) {
  auto& list = unit::hiding_npcs();
  for (auto it = list.begin(); it != list.end();) {
    const std::shared_ptr<unit::npc_unit_t> npc = it->lock();
    if (!npc) {
      it = list.erase(it);
      continue;
    }
    // Moves on before the visit, so the iterator no longer stands on this NPC's entry while its
    // hiding is updated; the locked pointer keeps the NPC alive meanwhile.
    ++it;
    visit(*npc);
  }
}

}  // namespace detail_view_refresh

void check_watch_list(act::order_list_t& orders, unit::unit_t&) {
  dvr::for_each_watched([&orders](unit::npc_unit_t& npc) { npc.update_hiding(orders, 0, nullptr); });
}

void check_watch_list_parts(act::action_t& order, unit::unit_t&) {
  dvr::for_each_watched([&order](unit::npc_unit_t& npc) { npc.update_hiding_sub(order); });
}

// Takes the new cell before the old one, the reverse of npc_moved. The sight is read once so that
// the floor marks and the view agree, and the orders go in as aura, watched NPCs, view.
void player_moved_orders(act::order_list_t& orders, unit::unit_t& unit, std::int32_t new_cell, std::int32_t old_cell,
                         std::int32_t mode, bool force) {
  const sight_t sight = sight_of(unit);
  note_player_move(unit, new_cell, old_cell, sight, player_aura_callback(orders, unit));
  check_watch_list(orders, unit);
  refresh_view_orders(orders, unit, new_cell, sight, mode, force);
}

void player_moved_suborders(act::action_t& order, unit::unit_t& unit, std::int32_t new_cell, std::int32_t old_cell,
                            std::int32_t mode, bool force) {
  // Done for a real change of cell only; a refresh in place does not count. The order-list form
  // has no such step.
  if (new_cell != old_cell && unit.system) logic::mark_enemies_swept(*unit.system);
  const sight_t sight = sight_of(unit);
  note_player_move(unit, new_cell, old_cell, sight,
                   [&order, &unit](bool on) { push_change_aura_part(order, unit, on); });
  check_watch_list_parts(order, unit);
  refresh_view_suborders(order, unit, new_cell, sight, mode, force);
}

// Records a player's move in the controller and on the floor. Aura and trail are updated even
// without a floor; what follows needs the room data and stops early without it.
void note_player_move(unit::unit_t& unit, std::int32_t new_cell, std::int32_t old_cell, const sight_t& sight,
                      const aura_callback_t& on_aura) {
  if (!unit.system) return;
  system_t& system = *unit.system;
  stratum::implement_t* floor = dvr::floor_of(&system);
  const std::int32_t room_new = room_of(system, new_cell);
  logic::pc_t& c = logic::unit_controller(unit);
  const bool moved = new_cell != old_cell;
  update_aura(unit, c, on_aura);
  if (floor) {
    // A blind unit does not enter the room, and its cell is marked with 0 instead of 1.
    if (!sight.blind && room_new != -1) floor->enter_room(room_new);
    if (new_cell >= 0) floor->mark_cell_seen(new_cell, sight.blind ? 0 : 1);
  }
  dvr::push_trail(c, system.trail_reset_stamps[0], new_cell, old_cell);
  if (!floor) return;
  if (room_new == -1 && moved) {
    const std::int32_t room_old = room_of(system, old_cell);
    // Exit cells can belong to no room themselves, so stepping from a room onto one of its exits
    // is what sets last_room_cell. A move that ends elsewhere outside leaves the old value.
    if (room_old != -1 && dvr::is_doorway(*floor, room_old, new_cell)) c.last_room_cell = new_cell;
  }
  if (old_cell == -1) return;
  const std::int32_t room_old = room_of(system, old_cell);
  if (room_old == -1 || room_old == room_new) return;
  // Reached when the player has left a room. Enemies with foe flags still in that room are given
  // its exits except the cell the player stepped on: with exits 12, 40 and 77 and a step onto 40
  // they get 12 and 77. If the player landed on none of them, the enemies get the whole list.
  const std::vector<stratum::grid_no>& doors = floor->room_exit_cells(static_cast<std::uint32_t>(room_old));
  for (const auto& [id, object] : system.units) {
    auto* enemy = dynamic_cast<unit::unit_t*>(object.get());
    if (!enemy || enemy->unit_class != unit::unit_class_t::enemy || enemy->type_word().foe_flags() == 0) continue;
    if (room_of(system, unit_cell(*enemy)) != room_old) continue;
    logic::ai_t& ai = logic::npc_controller(*enemy);
    for (stratum::grid_no door : doors)
      if (door != new_cell) logic::trail_push(ai.entrances, door, 5);
  }
}

// Takes the old cell before the new one. With view false, or without an active player, the
// player's view is left alone, but aura, trail, goal and entrances are still updated.
void npc_moved(unit::unit_t& npc, std::int32_t old_cell, std::int32_t new_cell, bool view,
               const finish_callback_t& on_finish, const aura_callback_t& on_aura) {
  if (!npc.system) return;
  system_t& system = *npc.system;
  // Drops the cached cells of blocking units, which would otherwise still hold this unit's place
  // from before the move.
  if (npc.current_row && npc.current_row->has(info::fields::creature::standing)) system.blocking_unit_cells.reset();
  const std::int32_t room_old = room_of(system, old_cell);
  const std::int32_t room_new = room_of(system, new_cell);
  logic::ai_t& ai = logic::npc_controller(npc);
  std::shared_ptr<unit::unit_t> player = view ? system.active_player() : nullptr;
  if (player) {
    logic::pc_t& pc = logic::unit_controller(*player);
    const std::int32_t mode = (dungeon_map_flags() & 0x02) != 0 ? 2 : 1;
    if (!pc.marker_link) {
      const std::int32_t room_player = room_of(system, unit_cell(*player));
      // In the room view an NPC matters when it crosses the border of the player's room, or when
      // it is refreshed in place. With the player in room 3, a move from 3 to -1 is shown, while
      // one within 3 or from 4 to 5 is not.
      if (room_player != -1 && (old_cell == new_cell || (room_old == room_player) != (room_new == room_player))) {
        scoped_t s(pc);
        view_object(s, system, *player, sight_of(*player).range, npc, mode);
        if (on_finish) on_finish(std::move(s));
      }
    } else {
      scoped_t s(pc);
      // Uses the range stored in the link, the one the view was built with, instead of asking the
      // player's sight again.
      view_object(s, system, *player, static_cast<std::int32_t>(*dvr::scope_of(pc)), npc, mode);
      if (on_finish) on_finish(std::move(s));
    }
  }
  update_aura(npc, ai, on_aura);
  // NPCs use reset stamp 1 and the player stamp 0, so the two kinds of trail are emptied
  // independently.
  dvr::push_trail(ai, system.trail_reset_stamps[1], new_cell, old_cell);
  if ((npc.type_word().friend_flags() & 0x02) != 0) {
    std::shared_ptr<unit::unit_t> leader;
    if (auto* chained = dynamic_cast<unit::has_unit_chain_t*>(&npc)) chained->unit_ahead(leader, true, true);
    // Set anew on each move, so a unit that has lost the one ahead of it falls back to -1 and
    // keeps no stale goal.
    ai.goal_cell = leader ? unit_cell(*leader) : -1;
  }
  stratum::implement_t* floor = dvr::floor_of(&system);
  // The NPC notes the exit it has just stepped onto, whereas note_player_move gives enemies the
  // exits the player did not take.
  if (floor && new_cell != -1 && room_old != -1 && room_old != room_new && dvr::is_doorway(*floor, room_old, new_cell))
    logic::trail_push(ai.entrances, new_cell, 5);
}

void npc_moved_orders(act::order_list_t& orders, unit::unit_t& npc, std::int32_t old_cell, std::int32_t new_cell) {
  npc_moved(
      npc, old_cell, new_cell, true,
      [&orders, &npc](scoped_t&& s) {
        // The view belongs to the player, so the orders carry the player's id and not that of the
        // NPC that moved.
        std::shared_ptr<unit::unit_t> player = npc.system ? npc.system->active_player() : nullptr;
        push_npc_view_orders(orders, s, player ? *player : npc, 0);
      },
      [&orders, &npc](bool on) { push_change_aura(orders, npc, on, true); });
}

// The state is 1 or -1: it takes passive 79 together with floor flag 0x0200 or an object of row
// 1014 within the unit's area. It is stored on each call, so a change is reported once; a stored 0
// differs from both and counts as a change too.
std::pair<std::int32_t, bool> aura_state_of(logic::log_t& controller, const unit::unit_t& unit, bool has_79) {
  std::int32_t state = -1;
  if (has_79 && unit.system) {
    system_t& system = *unit.system;
    const bool lit = (system.floor_flags & 0x0200u) != 0;
    if (lit || system.lowers.any_in_rect(unit.has_area_t::area, [](const unit::lower_t& object) {
          return object.current_row && object.current_row->id() == 1014;
        }))
      state = 1;
  }
  const bool changed = state != controller.sight;
  controller.sight = state;
  return {state, changed};
}

void update_aura(unit::unit_t& unit, logic::log_t& controller, const aura_callback_t& on_aura) {
  const bool has_79 = unit.has_passive(79);
  // A unit without the passive is passed over only while its aura is off. One that has just lost
  // it with the state at 1 goes on, so that the switch to off is still sent.
  if (!has_79 && controller.sight <= 0) return;
  const auto [state, changed] = aura_state_of(controller, unit, has_79);
  if (!changed) return;
  if (!on_aura) {
    LogPrintf("aura change of unit %d: no callback", static_cast<int>(unit.id));
    return;
  }
  on_aura(state >= 1);
}

double aura_factor_value(const unit::unit_t& unit) {
  const std::pair<float, float> f = unit.passive_factor_pair();
  return Interface::pack_aura_scale({f.first, f.second});
}

// The wait argument works inverted: true clears wait_idle. The unit is both the order's unit and
// its target.
void push_change_aura(act::order_list_t& orders, const unit::unit_t& unit, bool on, bool wait) {
  auto order = std::make_shared<act::change_aura_t>();
  order->unit = unit.id;
  order->target = unit.id;
  order->follow_chain = false;
  order->wait_idle = !wait;
  order->kind = 2;
  order->value = aura_factor_value(unit);
  order->flag = on;
  orders.push_back(std::move(order));
}

void push_change_aura_part(act::action_t& order, const unit::unit_t& unit, bool on) {
  auto part = std::make_unique<act::change_aura_so>();
  part->unit = unit.id;
  part->aura_kind = 2;
  part->aura_value = aura_factor_value(unit);
  part->aura_flag = on;
  order.suborders.push_back(std::move(part));
}

// The callback keeps references to the list and the unit, so it must not outlive either.
aura_callback_t player_aura_callback(act::order_list_t& orders, const unit::unit_t& unit) {
  return [&orders, &unit](bool on) { push_change_aura(orders, unit, on, true); };
}

// The flag is written only when the aura changes, so the caller has to give it a starting value.
aura_callback_t flag_aura_callback(bool& flag) {
  return [&flag](bool on) { flag = on; };
}

namespace detail_view_refresh {

// The walk of both follow-ups; `with_order` null for the order-list form.
std::int32_t follow_moved(act::order_list_t* orders, act::action_t* with_order, const moved_cells_t& moved,
                          bool refresh_flag, bool refresh_now) {
  // One of orders and with_order must be set. The answer is 1 when a player was among the moved
  // units, -1 when NPCs moved and the refresh of the active player's view is left to the caller,
  // and 0 otherwise, also after doing that refresh here.
  std::shared_ptr<unit::unit_t> player;
  std::int32_t player_old = -1;
  bool npc_followed = false;
  system_t* system = nullptr;
  for (const auto& [unit, old_cell] : moved) {
    if (!unit) continue;
    system = unit->system;
    if (unit->unit_class == unit::unit_class_t::player) {
      // The first player entry counts and is put off until the loop is done, so its view is drawn
      // after the NPCs' moves have been recorded.
      if (!player) {
        player = unit;
        player_old = old_cell;
      }
      continue;
    }
    if (!unit::is_npc_class(unit->unit_class)) continue;
    npc_followed = true;
    const std::int32_t now = unit_cell(*unit);
    if (with_order) {
      // Of the NPCs only one with friend flags that really changed cell triggers this, as the
      // player's own step does in player_moved_suborders.
      if (now != old_cell && unit->type_word().friend_flags() != 0 && unit->system)
        logic::mark_enemies_swept(*unit->system);
      bool aura = false;
      npc_moved(*unit, old_cell, now, true,
                [with_order](scoped_t&& s) { push_view_parts(*with_order, s, 0, 0, false); },
                flag_aura_callback(aura));
    } else {
      npc_moved_orders(*orders, *unit, old_cell, now);
    }
  }
  if (player) {
    const std::int32_t now = unit_cell(*player);
    if (with_order)
      player_moved_suborders(*with_order, *player, now, player_old, 0, false);
    else
      player_moved_orders(*orders, *player, now, player_old, 0, false);
    return 1;
  }
  if (!npc_followed || !system) return 0;
  const std::shared_ptr<unit::unit_t> active = system->active_player();
  if (!active) return 0;
  if (!refresh_now) return -1;
  const std::int32_t cell = unit_cell(*active);
  if (with_order)
    refresh_view_suborders(*with_order, *active, cell, sight_of(*active), 0, refresh_flag);
  else
    refresh_view_orders(*orders, *active, cell, sight_of(*active), 0, refresh_flag);
  return 0;
}

}  // namespace detail_view_refresh

std::int32_t follow_moved_units(act::order_list_t& orders, const moved_cells_t& moved, bool refresh_flag,
                                bool refresh_now) {
  return dvr::follow_moved(&orders, nullptr, moved, refresh_flag, refresh_now);
}

std::int32_t follow_moved_units_with_action(act::action_t& order, const moved_cells_t& moved, bool refresh_flag,
                                            bool refresh_now) {
  return dvr::follow_moved(nullptr, &order, moved, refresh_flag, refresh_now);
}

void add_moved_marker(act::order_list_t& orders, unit::unit_t& unit, std::int32_t old_cell) {
  // The new cell is read from the unit, so the unit must already stand there; the caller keeps the
  // old cell from before the move.
  const std::int32_t now = unit_cell(unit);
  if (unit.unit_class == unit::unit_class_t::player) {
    player_moved_orders(orders, unit, now, old_cell, 0, false);
    return;
  }
  npc_moved_orders(orders, unit, old_cell, now);
  if (auto* npc = dynamic_cast<unit::npc_unit_t*>(&unit)) npc->update_hiding(orders, 1, nullptr);
}

// Goes by the object's class and not by its row, so a class derived from ltrap_t counts as well.
bool is_trap_object(const unit::lower_t& object) { return dynamic_cast<const unit::ltrap_t*>(&object) != nullptr; }

}  // namespace varune::battle::step
