/*
 * Keeps the state of one battle floor and answers questions about the units on it. The units
 * container owns its objects, while the turn order and the id maps refer to them weakly.
 * Registration writes the order and the maps together and may change an object's order_key; the
 * chain, search and counting methods then read them. Cell lists, the player and the stage rank are
 * worked out on first use and kept. The destructor hands the presentation's resources to the
 * script state, so that they can outlive the system.
 */
#include "battle/scene/system.h"

#include <algorithm>
#include <climits>
#include <lua.hpp>

#include "battle/scene/actor_setup.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/ports/driver.h"
#include "battle/scene/turn_walk.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/battle_options.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "stratum/floor.h"
#include "stratum/grid.h"
#include "vlib/script_host_port.h"

namespace varune::battle {

namespace detail_system {

// The dungeon mode of script integer variable 12 (0 with fewer than 13
// variables).
std::int32_t dungeon_mode_of_variables() {
  if (data::ivalue_values().size() < 13) return 0;
  switch (static_cast<std::uint32_t>(data::get_ivalue(12))) {
    case 0x25100008u:
    case 0x25100009u: return 1;
    case 0x2510000Au: return 3;
    default: return 0;
  }
}

// Null means either that the object is gone or that it is alive but no unit_t, so the turn-order
// walks skip both alike. The returned pointer keeps the unit alive for the caller.
std::shared_ptr<unit::unit_t> lock_unit(const std::weak_ptr<unit::object_t>& object) {
  return std::dynamic_pointer_cast<unit::unit_t>(object.lock());
}

// The threshold is a whole point: a life of 0.5 counts as none, and 1.0 is enough.
bool has_hp(const unit::unit_t& unit) { return unit.life() >= 1.0; }

using battle::turn_walk_t;

// The unit's node: by its registered key (or its own) when the node holds
// it, else by a search for the unit; the end when it is not there.
auto find_turn_node(system_data_t& system, const unit::unit_t& unit) {
  auto& order = system.turn_order;
  auto keyed = system.turn_key_by_id.find(unit.id);
  const turn_key_t key = keyed != system.turn_key_by_id.end() ? keyed->second : unit.order_key;
  auto found = order.find(key);
  // A key match is not proof, since the node may hold another object or an expired one, so the
  // address is compared too. The fallback goes through the order and finds the unit under whatever
  // key its node has.
  if (found != order.end() && found->second.lock().get() == &unit) return found;
  return std::find_if(order.begin(), order.end(), [&](const auto& entry) { return entry.second.lock().get() == &unit; });
}

turn_key_t next_key_after(const turn_key_t& key) {
  // The addition is unsigned so that stepping on from INT_MAX is no signed overflow. Order 7
  // becomes 8 with the same tie.
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(key.order) + 1u), key.tie};
}

}  // namespace detail_system

system_t::system_t(const std::shared_ptr<core::core_t>& self, bool no_entry_flag, bool mp_gained_flag)
    : core::stepping::core_t(self, nullptr, nullptr), core::has_adv_t(static_cast<core::core_t&>(*this)) {
  // The previous floor's backup is still held by the script global, so
  // its resources survive this collection.
  collect_script_garbage(script_host::state());
  holder_adv = this;
  holder_3d = static_cast<core::has_3d_t*>(this);
  core::has_3d_t::scene = this;
  // The stepping core's own booster comes first in the booster list.
  held = std::make_shared<int>(1);
  busy_tokens.tokens.push_back(held);

  difficulty = data::current_difficulty_info();
  if (difficulty) {
    // The low byte and the byte above it are kept apart: flags of 0x1203 give 0x03 and 0x12.
    floor_settings_flags = static_cast<std::uint8_t>(difficulty->get(info::fields::difficulty::flags));
    floor_settings_flags_b = static_cast<std::uint8_t>(difficulty->get(info::fields::difficulty::flags) >> 8);
  }
  // The seeds have to be in place before the engines further down are built, because
  // engine_from_seeds() reads them.
  seed_seeds();
  floor_state.start(difficulty);

  // The floor holder (no floor object yet) and the presentation link.
  stratum = std::make_shared<stratum::floor_holder_t>();
  stratum_token = std::make_shared<std::int32_t>(1);
  Interface::presentation_setup_t setup;
  setup.scene = this;
  setup.floor = stratum.get();
  setup.handle_counter = stratum_token;
  interface = Interface::make_presentation(setup);
  on_battle_created();

  floor_entry = floor_entry_t{};
  floor_entry.dungeon_mode = detail_system::dungeon_mode_of_variables();
  condition_word = 0;
  rlocate = engine_from_seeds(0, 3);
  rtrap = engine_from_seeds(30, 13);
  reloc = engine_from_seeds(16, 11);
  ritem = engine_from_seeds(2, 5);
  racqs = {engine_from_seeds(16, 7), engine_from_seeds(16, 11), engine_from_seeds(16, 13), engine_from_seeds(16, 17)};
  rbomb = engine_from_seeds(22, 17);
  init_booster = std::make_shared<std::int32_t>(0);
  run_booster = std::make_shared<std::int32_t>(0);
  no_entry = no_entry_flag;
  entry_pending = !no_entry_flag;
  mp_gained = mp_gained_flag;
  valet_generation = unit::valet_revision() - 1;  // the first use looks the set up

  busy_tokens.tokens.push_back(init_booster);
  busy_tokens.tokens.push_back(run_booster);

  // The bytes of an interrupted battle, the last result, the dungeon
  // record's saved bytes.
  data::game_record_t& record = data::game_record();
  // This is the same vector that battle_restore_bytes() returns, so bytes still needed must be
  // taken out before a new system is built.
  record.battle.clear();
  data::result_section() = data::result_t{};
  record.result.saved_valid = 0;
  data::dungeon_store().saved_valid = 0;

  data::set_ivalue(19, INT_MIN);
  data::set_ivalue(20, INT_MIN);
  data::set_ivalue(21, 4);

  camera_slot = std::make_shared<std::array<float, 6>>();
  camera_slot->fill(11.0f);
  perspective_slot = std::make_shared<std::array<float, 4>>();
  perspective_slot->fill(11.0f);

  core::stepping::core_t::attach();
}

bool system_t::step_hook() {
  while (!requests.empty()) {
    // The request is moved out before pop_front() destroys the element behind the reference. The
    // calls are queued before the base hook runs, so it finds them waiting.
    script_request_t request = std::move(requests.front());
    requests.pop_front();
    // The defeat's empty entry names no label: nothing is called.
    if (request.label.empty() && !request.first && !request.second) continue;
    queue_call({std::move(request.label), {}, std::move(request.first), std::move(request.second)});
  }
  return core::has_adv_t::step_hook();
}

// The order matters: the passive 131 rows are gathered through weak references, which need the
// units still alive, and the resources are backed up while the models and the presentation exist.
// Only then are the units cleared.
system_t::~system_t() {
  data::game_record_t& record = data::game_record();
  record.avalet.saved_valid = 0;
  collect_passive131_units(data::keyed_section_t::entries_b(record.avalet));
  backup_presentation_resources();
  record.battle.clear();
  // Units go before the indexes that refer to them weakly.
  units.clear();
  lowers.clear();
}

// Gives 1.0 only when skipping is off, the main still exists and a command can be given. That case
// also drops pending_idle, so the call is not a plain query.
double system_t::pace() {
  if (BtlSkipEnable != 0) return 5.0;
  if (!main.expired() && can_command()) {
    pending_idle.reset();
    return 1.0;
  }
  return 5.0;
}

void system_t::seed_seeds() { seeds = seeds_from_variables(); }

Xorshift::xorshift_t<64> system_t::engine_from_seeds(std::int32_t a, std::uint64_t b) const {
  return battle::engine_from_seeds(seeds, a, b);
}

system_t::race_distributer_t& system_t::race_distributer() {
  if (!renemy) renemy = std::make_shared<race_distributer_t>(seeds);
  return *renemy;
}

// ---- turn order ----

void system_t::register_in_turn_order(const std::shared_ptr<unit::object_t>& object) {
  // emplace() never replaces: when the key is taken, the object gets the key after the last one,
  // so with a last order of 7 an object whose order 3 is taken ends up at 8. The final key is
  // noted in turn_key_by_id, where find_turn_node() looks first. An object already in the order
  // would get a second node, as only keys are compared.
  if (!object) return;
  ++turn_order_busy;
  if (!turn_order.emplace(object->order_key, object).second) {
    object->order_key = detail_system::next_key_after(std::prev(turn_order.end())->first);
    turn_order.emplace(object->order_key, object);
  }
  turn_key_by_id[object->id] = object->order_key;
  units_by_id[object->id] = object;
  units_by_handle[object->id] = object;
  --turn_order_busy;
}

void system_t::enter_turn_order(const std::shared_ptr<unit::object_t>& object) {
  register_in_turn_order(object);
  resort_turn_order();
}

void system_t::enter_turn_order_batch(std::vector<std::shared_ptr<unit::object_t>> list) {
  std::erase(list, nullptr);
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->order_key < b->order_key; });
  ++turn_order_busy;
  // Each object must end up after the previous one and after those already in the order. With a
  // last order of 10 and equal ties, objects of 4, 12 and 12 get 11, 12 and 13.
  turn_key_t running = turn_order.empty() ? turn_key_t{} : std::prev(turn_order.end())->first;
  for (const auto& object : list) {
    if (!(running < object->order_key)) object->order_key = detail_system::next_key_after(running);
    register_in_turn_order(object);
    // Read back from the object, since registration may have moved its key.
    running = object->order_key;
  }
  --turn_order_busy;
  resort_turn_order();
}

void system_t::resort_turn_order() {
  ++turn_order_busy;
  // Compares the objects' current keys with the sequence of the nodes, which goes stale when an
  // order_key changes after registration. If the sequence still holds, nothing is written and
  // expired nodes stay. A rebuild keeps only live objects, and its stable sort leaves equal keys
  // in their former sequence.
  std::vector<std::shared_ptr<unit::object_t>> live;
  live.reserve(turn_order.size());
  for (const auto& [key, weak] : turn_order) {
    if (auto object = weak.lock()) live.push_back(std::move(object));
  }
  const auto by_key = [](const auto& a, const auto& b) { return a->order_key < b->order_key; };
  if (live.size() >= 2 && !std::is_sorted(live.begin(), live.end(), by_key)) {
    std::stable_sort(live.begin(), live.end(), by_key);
    decltype(turn_order) order;
    decltype(turn_key_by_id) keys;
    for (const auto& object : live) {
      // Two objects given the same key: the later one moves up, so that
      // neither leaves the turn order.
      if (!order.emplace(object->order_key, object).second) {
        // The moved object goes behind the last one placed so far, which can push later ones on:
        // orders 5, 5 and 6 with equal ties become 5, 6 and 7.
        object->order_key = detail_system::next_key_after(std::prev(order.end())->first);
        order.emplace(object->order_key, object);
      }
      keys[object->id] = object->order_key;
    }
    turn_order.swap(order);
    turn_key_by_id.swap(keys);
  }
  --turn_order_busy;
}

turn_key_t system_t::turn_key(const unit::unit_t& unit) const {
  const unit::type_word_t type = unit.type_word();
  if (type.is_player()) return {-1, 0};
  if (type.friend_flags() != 0) {
    auto found = turn_key_by_id.find(unit.id);
    if (found != turn_key_by_id.end()) return found->second;
  }
  return {INT_MAX, 0};
}

// with_hp filters the units before this one, player_with_hp only the player used as fallback. The
// fallback also serves a unit that comes first or is not in the order. If the unit just before has
// 0 life, it is passed over when with_hp is set and returned otherwise.
std::shared_ptr<unit::unit_t> system_t::chain_previous(const unit::unit_t& unit, bool player_with_hp, bool with_hp) {
  detail_system::turn_walk_t walk(*this);
  const auto node = detail_system::find_turn_node(*this, unit);
  if (node != turn_order.end() && node != turn_order.begin()) {
    for (auto it = std::make_reverse_iterator(node); it != turn_order.rend(); ++it) {
      auto candidate = detail_system::lock_unit(it->second);
      if (candidate && (!with_hp || detail_system::has_hp(*candidate))) return candidate;
    }
  }
  auto player = active_player();
  if (player && (!player_with_hp || detail_system::has_hp(*player))) return player;
  return nullptr;
}

std::shared_ptr<unit::unit_t> system_t::chain_next(const unit::unit_t& unit, bool player_with_hp, bool with_hp) {
  detail_system::turn_walk_t walk(*this);
  const auto node = detail_system::find_turn_node(*this, unit);
  if (node != turn_order.end()) {
    // Looks at later nodes only and never wraps to the first: after the last unit the answer is
    // the player, subject to player_with_hp, or null.
    for (auto it = std::next(node); it != turn_order.end(); ++it) {
      auto candidate = detail_system::lock_unit(it->second);
      if (candidate && (!with_hp || detail_system::has_hp(*candidate))) return candidate;
    }
  }
  auto player = active_player();
  if (player && (!player_with_hp || detail_system::has_hp(*player))) return player;
  return nullptr;
}

std::shared_ptr<unit::unit_t> system_t::chain_first(bool with_hp) {
  detail_system::turn_walk_t walk(*this);
  for (const auto& [key, weak] : turn_order) {
    auto candidate = detail_system::lock_unit(weak);
    if (candidate && (!with_hp || detail_system::has_hp(*candidate))) return candidate;
  }
  return nullptr;
}

std::int32_t system_t::living_unit_count() {
  std::int32_t count = 0;
  detail_system::turn_walk_t walk(*this);
  walk.erasing([&](const std::shared_ptr<unit::unit_t>& unit) {
    if (detail_system::has_hp(*unit)) ++count;
    return true;
  });
  return count;
}

bool system_t::any_turn_unit(bool with_hp) {
  bool found = false;
  detail_system::turn_walk_t walk(*this);
  walk.erasing([&](const std::shared_ptr<unit::unit_t>& unit) {
    // Each visit overwrites found, so the result relies on the walk ending as soon as the callback
    // returns false.
    found = !with_hp || detail_system::has_hp(*unit);
    return !found;
  });
  return found;
}

std::vector<std::shared_ptr<unit::unit_t>> system_t::collect_turn_units(
    const std::function<bool(unit::unit_t&)>& predicate) {
  std::vector<std::shared_ptr<unit::unit_t>> out;
  detail_system::turn_walk_t walk(*this);
  walk.erasing([&](const std::shared_ptr<unit::unit_t>& unit) {
    if (!predicate || predicate(*unit)) out.push_back(unit);
    return true;
  });
  return out;
}

std::shared_ptr<unit::unit_t> system_t::first_living_or_player() {
  {
    detail_system::turn_walk_t walk(*this);
    for (const auto& [key, weak] : turn_order) {
      auto candidate = detail_system::lock_unit(weak);
      if (candidate && detail_system::has_hp(*candidate)) return candidate;
    }
  }
  auto player = active_player();
  return player && detail_system::has_hp(*player) ? player : nullptr;
}

void system_t::collect_passive131_units(std::set<std::int32_t>& out) {
  detail_system::turn_walk_t walk(*this);
  walk.erasing([&](const std::shared_ptr<unit::unit_t>& unit) {
    if (unit->current_row && unit->has_passive(131)) out.insert(unit->current_row->id());
    return true;
  });
}

// ---- units ----

bool system_t::unit_alive(gameid::UNIT_ID id, bool with_hp) const {
  if (id == 0) return false;
  auto found = units_by_id.find(id);
  if (found == units_by_id.end()) return false;
  // Without with_hp a live object under the id is enough, even one that is no unit_t, for which
  // find_unit() would return null.
  if (!with_hp) return !found->second.expired();
  auto unit = detail_system::lock_unit(found->second);
  return unit && detail_system::has_hp(*unit);
}

std::shared_ptr<unit::unit_t> system_t::find_unit(gameid::UNIT_ID id, bool with_hp) const {
  if (id == 0) return nullptr;
  auto found = units_by_id.find(id);
  if (found == units_by_id.end()) return nullptr;
  auto unit = detail_system::lock_unit(found->second);
  if (unit && with_hp && !detail_system::has_hp(*unit)) return nullptr;
  return unit;
}

std::vector<sound::voice_t> system_t::player_voice_request(std::int32_t code) {
  std::vector<sound::voice_t> voices;
  if (const std::shared_ptr<unit::unit_t> player = active_player()) player->append_voice_entries(voices, code, 0);
  return voices;
}

std::shared_ptr<unit::unit_t> system_t::active_player() {
  // The cache is weak, so a destroyed player leads to a new search, but while the cached unit
  // lives its type is not tested again. When no player is found the cache stays empty and the next
  // call searches again.
  if (auto player = active_player_cache.lock()) return player;
  std::shared_ptr<unit::unit_t> player;
  for (const auto& [id, object] : units) {
    auto* unit = dynamic_cast<unit::unit_t*>(object.get());
    if (unit && unit->type_word().is_player()) {
      player = std::static_pointer_cast<unit::unit_t>(object);
      break;
    }
  }
  active_player_cache = player;
  return player;
}

bool system_t::pending_step_alive() {
  // Changes the list while answering: dead or vanished entries are dropped from the back until a
  // living unit is last. That one stays, and entries before it are not looked at.
  while (!pending_steps.empty()) {
    const auto unit = pending_steps.back().lock();
    if (unit && unit->life() >= 1.0) return true;
    pending_steps.pop_back();
  }
  return false;
}

bool system_t::has_player() { return active_player() != nullptr; }

void system_t::defer_turn_end(unit::unit_t& unit, bool defer) {
  if (!defer) {
    pending_units.erase(unit.id);
    return;
  }
  pending_units[unit.id] = std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
}

std::int32_t system_t::stage_rank_of_floor() {
  // 0 means not asked yet, which works because a stored rank is at least 1. The fallback 1, used
  // without a script state or floor row or when the call fails, is stored too.
  if (stage_rank != 0) return stage_rank;
  std::int32_t rank = 1;
  lua_State* state = script_host::state();
  if (state && floor_entry.floor_row) {
    const int top = lua_gettop(state);
    lua_getglobal(state, "BTL_GetStageRank");
    lua_pushinteger(state, floor_entry.floor_row->stage_id());
    // The type test keeps out numeric strings, which lua_tointeger would convert. A failed call
    // leaves an error value instead of a result, and lua_settop below removes either.
    if (lua_pcall(state, 1, 1, 0) == 0 && lua_gettop(state) > top && lua_type(state, top + 1) == LUA_TNUMBER) {
      rank = std::max(static_cast<std::int32_t>(lua_tointeger(state, top + 1)), 1);
    }
    lua_settop(state, top);
  }
  stage_rank = rank;
  return rank;
}

// ---- cell lists ----

const std::vector<std::int32_t>& system_t::blocking_cells() {
  // Built once and reused until blocking_unit_cells is reset, so the list follows a moved unit
  // only after a reset. Only the corner x0, y0 is entered: a unit covering several cells adds one.
  if (!blocking_unit_cells) {
    auto cells = std::make_unique<std::vector<std::int32_t>>();
    for (const auto& [id, object] : units) {
      const auto* unit = dynamic_cast<const unit::unit_t*>(object.get());
      if (!unit || !unit->current_row || !unit->current_row->has(info::fields::creature::standing)) continue;
      cells->push_back(stratum::to_grid_no({unit->has_area_t::area.x0, unit->has_area_t::area.y0}));
    }
    std::sort(cells->begin(), cells->end());
    blocking_unit_cells = std::move(cells);
  }
  return *blocking_unit_cells;
}

const std::vector<std::int32_t>& system_t::marker_cells() {
  if (!marker_object_cells) {
    auto cells = std::make_unique<std::vector<std::int32_t>>();
    for (const lower_index_t::entry_t& entry : lowers.entries) {
      const unit::lower_t* lower = entry.object.get();
      if (!lower || !lower->current_row || lower->current_row->id() != 0x3F7) continue;
      cells->push_back(stratum::to_grid_no({lower->cell_x, lower->cell_z}));
    }
    // rect_has_marker_object() uses a binary search, which needs the cells sorted.
    std::sort(cells->begin(), cells->end());
    marker_object_cells = std::move(cells);
  }
  return *marker_object_cells;
}

bool system_t::rect_has_marker_object(const stratum::cell_rect_t& rect) {
  const std::vector<std::int32_t>& cells = marker_cells();
  if (cells.empty()) return false;
  // x1 and y1 are excluded: a rectangle from (2, 2) to (4, 3) tests (2, 2) and (3, 2).
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x)
      if (std::binary_search(cells.begin(), cells.end(), stratum::to_grid_no({x, y}))) return true;
  return false;
}

exit_record_t find_exit_object(const std::vector<exit_candidate_t>& candidates, const exit_record_t& request) {
  // Codes 0x80000003, 0x80000005 and 0x80000007 end the search at once. 0x80000002 replaces what
  // was found so far, and 0x80000001 does so unless the code held is 0x80000002. Candidates with
  // the last digits 1, 2, 1 give the 2, and 1, 3, 2 give the 3. Without a match the request's kind
  // and code come back with a null object.
  exit_record_t answer = request;
  answer.object = nullptr;
  for (const exit_candidate_t& candidate : candidates) {
    switch (candidate.code) {
      case 0x80000003u:
      case 0x80000005u:
      case 0x80000007u:
        answer.object = candidate.object;
        answer.kind = 4;
        answer.code = candidate.code;
        return answer;
      case 0x80000002u:
        answer.object = candidate.object;
        answer.kind = 4;
        answer.code = candidate.code;
        break;
      case 0x80000001u:
        if (answer.code != 0x80000002u) {
          answer.object = candidate.object;
          answer.kind = 4;
          answer.code = candidate.code;
        }
        break;
      default: break;
    }
  }
  return answer;
}

// ---- presentation ----

void system_t::backup_presentation_resources() {
  std::vector<std::shared_ptr<void>> resources;
  // Shared references are collected, so the models outlive this system for as long as the script
  // state holds the backup. Empty model slots are left out.
  const std::vector<graphic::model_ptr>& models = impl->models;
  resources.reserve(models.size());
  for (const graphic::model_ptr& model : models) {
    if (model) resources.push_back(model);
  }
  if (interface) interface->append_backup_resources(resources);
  // Without a script state the references go with the vector.
  store_resource_backup(script_host::state(), resources);
}

Interface::node_ptr system_t::make_unit_actor(unit::unit_t& unit, std::int32_t a) {
  if (!interface) return nullptr;
  const unit_actor_init_t info = unit_actor_info(*this, unit);
  // A record of id 0 asks for no actor and ends in the wait below, which skips the dressing in
  // setup_unit_actor(). make_lower_actor() follows the same path.
  Interface::node_ptr created = info.id != 0 ? interface->add_actor(presentation_record(info)) : nullptr;
  // No actor: a wait of no length, so callers can always chain.
  if (!created) return interface->make_wait_time(0.0);
  setup_unit_actor(*this, created, unit, a);
  return created;
}

Interface::node_ptr system_t::make_lower_actor(unit::lower_t& lower, std::int32_t a) {
  if (!interface) return nullptr;
  const unit_actor_init_t info = lower_actor_info(*this, lower);
  Interface::node_ptr created = info.id != 0 ? interface->add_actor(presentation_record(info)) : nullptr;
  if (!created) return interface->make_wait_time(0.0);
  setup_lower_actor(*this, created, lower, a);
  return created;
}

}  // namespace varune::battle
