/*
 * Builds the battle's players, enemies, valets and floor objects, and sends the commands that show
 * new ones to the presentation. Each creation path fills an object_init_t record and hands it to
 * one make_shared helper; inputs special to a kind travel in npc_tail, seeds or npc_state, and the
 * same slot can mean different things for different kinds. load_unit picks the kind from the saved
 * type word and fills the same record from saved data. The present functions get an actor command
 * from the system and pass it to one push helper, after checking that an interface exists.
 */
#include "battle/unit/factory.h"

#include <algorithm>

#include "battle/ports/facade.h"
#include "battle/scene/system.h"
#include "battle/scene/turn_walk.h"
#include "data/record_cells.h"
#include "vlib/packed_value.h"

namespace varune::battle::unit {

namespace detail_factory {

template <class T>
std::shared_ptr<T> make(const object_init_t& init) {
  // make_shared: one block; enable_shared_from_this takes the new pointer
  // as the weak self; a throwing constructor frees the block.
  return std::make_shared<T>(init);
}

// Life is a double, so a unit with 0.5 left counts as not alive.
bool alive(const unit_t& unit) { return unit.life() >= 1.0; }

std::int32_t mode_of(const system_t& system) { return system.immediate_presentation ? 0 : 2; }

// Dereferences system.interface without a test, so callers return early when it is null. Immediate
// presentation wins over the request for the second pusher.
Interface::node_ptr push(system_t& system, Interface::node_ptr command, bool second) {
  Interface::interface_t& view = *system.interface;
  // A null command becomes a wait of no length, so the caller still gets a node that was really
  // pushed.
  if (!command) command = view.make_wait_time(0.0);
  if (system.immediate_presentation) return view.direct_pusher()->push(std::move(command));
  if (second) return view.second_pusher()->push(std::move(command));
  return view.main_node()->push(std::move(command));
}

// The record of a floor object: its handle, row and cell.
object_init_t floor_object_init(gameid::UNIT_ID handle, const info::unitinf_t* row, std::int32_t x, std::int32_t z) {
  object_init_t init;
  init.id = handle;
  init.row = row;
  init.x = x;
  init.z = z;
  return init;
}

}  // namespace detail_factory

std::shared_ptr<player_unit_t> make_player_unit(const object_init_t& init) {
  return detail_factory::make<player_unit_t>(init);
}
std::shared_ptr<enemy_unit_t> make_enemy_unit(const object_init_t& init) {
  return detail_factory::make<enemy_unit_t>(init);
}
std::shared_ptr<valet_unit_t> make_valet_unit(const object_init_t& init) {
  return detail_factory::make<valet_unit_t>(init);
}
std::shared_ptr<ltrap_t> make_ltrap(const object_init_t& init) { return detail_factory::make<ltrap_t>(init); }
std::shared_ptr<lower_t> make_lower(const object_init_t& init) { return detail_factory::make<lower_t>(init); }
std::shared_ptr<litem_t> make_litem(const object_init_t& init) { return detail_factory::make<litem_t>(init); }

std::shared_ptr<unit_t> unit_factory_t::make_player(const object_init_t& init, const unit_t*) {
  return make_player_unit(init);
}

std::shared_ptr<unit_t> unit_factory_t::make_valet(const object_init_t& init, const valet_extra_t& extra) {
  object_init_t record = init;
  // These three slots have the same layout that read_valet_array fills from a save, so new and
  // restored valets reach the constructor alike.
  record.npc_tail[0] = extra.join;
  record.npc_tail[1] = extra.flag;
  record.npc_tail[2] = extra.value;
  return make_valet_unit(record);
}

std::shared_ptr<unit_t> unit_factory_t::make_enemy(const object_init_t& init, std::int32_t level, std::int32_t) {
  object_init_t record = init;
  // For an enemy, slot 0 tells a new unit (1) from a restored one (0, set in load_unit), and slot
  // 2 carries the level.
  record.npc_tail[0] = 1;  // made on the floor now
  record.npc_tail[2] = level;
  return make_enemy_unit(record);
}

std::shared_ptr<lower_t> unit_factory_t::make_lower(const lower_request_t& request) {
  object_init_t init = detail_factory::floor_object_init(request.handle, request.row, request.x, request.z);
  init.dir = 0;
  if (request.trap) {
    // A trap takes its two inputs through the seed words: hidden with value 12 gives seeds 1 and
    // 12. The cast wraps a negative value, so -1 is stored as 4294967295.
    init.seeds[0] = request.hidden ? 1u : 0u;
    init.seeds[1] = static_cast<std::uint32_t>(request.value);
    return make_ltrap(init);
  }
  // The qualification is needed: inside the class, plain make_lower would find this member and not
  // the free function that takes an object_init_t.
  return unit::make_lower(init);
}

void unit_factory_t::set_trap_hidden(lower_t& lower, bool hidden) {
  // A floor object that is not a trap is left unchanged.
  if (auto* trap = dynamic_cast<ltrap_t*>(&lower)) trap->ext = hidden;
}

std::shared_ptr<litem_t> unit_factory_t::make_item(const item_request_t& request) {
  object_init_t init = detail_factory::floor_object_init(request.handle, request.row, request.x, request.z);
  put_item_words(init, request.item);
  return make_litem(init);
}

void install_unit_factories() { install_unit_factory(std::make_shared<unit_factory_t>()); }

void read_valet_array(const packed_value_t& map, std::int32_t (&tail)[4]) {
  namespace cells = data::cells;
  // The defaults go in first, so a missing or short array still leaves usable values: [3, true]
  // gives 3, 1, 0. Slot 3 is not written.
  tail[0] = -2;
  tail[1] = 0;
  tail[2] = 0;
  const packed_value_t* v = map.find("valet");
  if (!v || !v->is_array()) return;
  for (std::size_t i = 0; i < 3 && i < v->size(); ++i) {
    const packed_value_t* e = cells::at(*v, i);
    bool b = false;
    // The middle element is saved as a boolean and the other two as integers, so it needs its own
    // reader.
    if (i == 1) {
      if (cells::read_bool(e, b)) tail[1] = b ? 1 : 0;
    } else {
      cells::read_i32(e, tail[i]);
    }
  }
}

std::shared_ptr<unit_t> load_unit(system_t& system, const packed_value_t& map, const info::unitinf_t* row) {
  // Stays 0 when "type" is absent or unreadable, which leads to the enemy branch below.
  std::uint32_t type = 0;
  if (const packed_value_t* t = map.find("type"); t && t->is_view()) {
    if (const auto v = t->as_uint64(); v.ok) type = static_cast<std::uint32_t>(v.value);
  }
  object_init_t init = unit_init_from_saved(system, map, row, type);
  // The order of the tests matters. A type of 0x03 is a player because bit 0x01 is tested first,
  // 0x02 is a valet, and 0x100 is an enemy because its low byte is 0.
  if ((type & 0x01u) != 0) return make_player_unit(init);
  if ((type & 0xFFu) != 0) {
    read_valet_array(map, init.npc_tail);
    return make_valet_unit(init);
  }
  if (const packed_value_t* npc = map.find("npc"); npc && npc->is_view()) {
    const packed_bytes_t b = npc->binary();
    // The bytes are only copied here; without a readable "npc" value, npc_state keeps what
    // unit_init_from_saved gave it.
    if (b.ok) init.npc_state.assign(b.begin, b.end);
  }
  init.npc_tail[0] = 0;  // restored
  return make_enemy_unit(init);
}

bool any_valet_alive(system_t& system) {
  bool found = false;
  turn_walk_t walk(system);
  walk.erasing([&](const std::shared_ptr<unit_t>& valet) {
    // Overwriting the flag for each valet is enough, because the walk is told to stop at the first
    // living one.
    found = detail_factory::alive(*valet);
    return !found;
  });
  return found;
}

bool any_valet(system_t& system) {
  bool found = false;
  turn_walk_t walk(system);
  // Stops at the first valet met, whatever its life.
  walk.erasing([&](const std::shared_ptr<unit_t>&) {
    found = true;
    return false;
  });
  return found;
}

void collect_valets(system_t& system, bool alive_only, std::vector<std::shared_ptr<unit_t>>& out) {
  turn_walk_t walk(system);
  walk.erasing([&](const std::shared_ptr<unit_t>& valet) {
    // Appends to `out` without clearing it, so a caller that reuses a vector must empty it first.
    if ((!alive_only || detail_factory::alive(*valet)) && !valet->has_passive(131)) out.push_back(valet);
    return true;
  });
}

void drop_other_players(std::map<gameid::UNIT_ID, std::shared_ptr<object_t>>& map, const unit_t* keep,
                        Interface::interface_t* view) {
  for (auto it = map.begin(); it != map.end();) {
    if (!it->second) {
      it = map.erase(it);
      continue;
    }
    // Objects that are not units give null here and stay in the map. With a null `keep`, every
    // player goes.
    auto* unit = dynamic_cast<unit_t*>(it->second.get());
    if (unit && unit != keep && unit->type_word().is_player()) {
      // The extra reference keeps the object alive past the erase, since its id is still needed
      // for the actor's removal.
      const std::shared_ptr<object_t> held = it->second;
      it = map.erase(it);
      if (view) view->main_node()->push(view->remove_actor(held->id));
      continue;
    }
    ++it;
  }
}

Interface::node_ptr present_unit(system_t& system, unit_t& unit) {
  return present_unit(system, unit, detail_factory::mode_of(system));
}

// The given mode affects only how the actor is made; the pusher is still chosen by
// system.immediate_presentation.
Interface::node_ptr present_unit(system_t& system, unit_t& unit, std::int32_t mode) {
  if (!system.interface) return nullptr;
  return detail_factory::push(system, system.make_unit_actor(unit, mode), false);
}

// Builds the command without pushing it, so the caller can place it in a sequence of its own. The
// result is null only without an interface, provided make_wait_time yields a node.
Interface::node_ptr enemy_actor_command(system_t& system, unit_t& unit, std::int32_t mode) {
  if (!system.interface) return nullptr;
  Interface::node_ptr command = system.make_unit_actor(unit, mode);
  return command ? command : system.interface->make_wait_time(0.0);
}

Interface::node_ptr present_enemy(system_t& system, unit_t& unit, bool second_pusher) {
  if (!system.interface) return nullptr;
  return detail_factory::push(system, enemy_actor_command(system, unit, detail_factory::mode_of(system)),
                              second_pusher);
}

Interface::node_ptr present_lower(system_t& system, lower_t& lower, bool second_pusher) {
  if (!system.interface) return nullptr;
  return detail_factory::push(system, system.make_lower_actor(lower, detail_factory::mode_of(system)),
                              second_pusher);
}

// Items share the actor maker of the other floor objects, but do not offer the second pusher.
Interface::node_ptr present_item(system_t& system, litem_t& item) {
  if (!system.interface) return nullptr;
  return detail_factory::push(system, system.make_lower_actor(item, detail_factory::mode_of(system)), false);
}

void sort_valets(std::vector<std::pair<valet_unit_t*, std::shared_ptr<unit_t>>>& valets) {
  std::stable_sort(valets.begin(), valets.end(), [](const auto& a, const auto& b) {
    // When the flags differ, the valet not recalled comes first and chain order is ignored:
    // (recalled, 1), (not recalled, 5), (not recalled, 2) sorts to orders 2, 5, 1.
    if (a.first->recalled != b.first->recalled) return !a.first->recalled;
    return a.first->chain_order < b.first->chain_order;
  });
}

}  // namespace varune::battle::unit
