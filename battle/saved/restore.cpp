// Rebuilding a saved battle.
#include "battle/saved/restore.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "battle/floor/floor_initialized.h"
#include "battle/floor/floor_select.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/set_up.h"
#include "battle/saved/state_record.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/record_cells.h"
#include "platform/log.h"
#include "stratum/floor.h"
#include "stratum/grid.h"
#include "vlib/packed_value.h"

namespace varune::battle {

namespace detail_restore {

namespace cells = data::cells;

using context_t = restore_context_t;

// Gives 0 when read_saved_unit leaves the id untouched.
std::int32_t saved_id(const packed_value_t& element) {
  std::int32_t id = 0;
  unit::read_saved_unit(element, id);
  return id;
}

// Records both directions of the id change. If two saved objects carry the same stored id, the
// later one wins in old_to_new, while new_to_old keeps an entry for each new id.
void note_ids(context_t& context, std::int32_t stored, gameid::UNIT_ID made) {
  context.old_to_new[static_cast<gameid::UNIT_ID>(stored)] = made;
  context.new_to_old[made] = static_cast<gameid::UNIT_ID>(stored);
}

// Makes one unit from its saved element and registers it under its new id. An element that is no
// object, has an unknown race or fails to load gives null and leaves no id pair, so references to
// it find no translation later.
std::shared_ptr<unit::unit_t> restore_unit(system_t& system, context_t& context, const packed_value_t& element) {
  if (!element.is_object()) return nullptr;
  std::int32_t race = 0;
  unit::read_saved_race(element, race);
  const info::unitinf_t* row = info::unit_table().find(race);
  if (!row) return nullptr;
  std::shared_ptr<unit::unit_t> made = unit::load_unit(system, element, row);
  if (!made) return nullptr;
  note_ids(context, saved_id(element), made->id);
  if (dynamic_cast<unit::player_unit_t*>(made.get())) system.active_player_cache = made;
  // Valets are only collected here; do_BTL_RestoreData enters them into the turn order as one
  // batch once the whole unit list is done.
  if (dynamic_cast<unit::valet_unit_t*>(made.get())) context.restored_valets.push_back(made);
  system.units[made->id] = made;
  // The version steps from -1 straight to 1, so this update does not produce 0.
  system.units_version = system.units_version == -1 ? 1 : system.units_version + 1;
  return made;
}

// The counterpart of restore_unit for floor objects: the id pair goes into the same context, so
// one map serves units and floor objects alike.
std::shared_ptr<unit::lower_t> restore_lower(system_t& system, context_t& context, const packed_value_t& element) {
  std::shared_ptr<unit::lower_t> made = load_lower(system, element);
  if (!made) return nullptr;
  note_ids(context, saved_id(element), made->id);
  system.lowers.add(made);
  return made;
}

// The "stratum" object into the floor build; refused stage names build the
// floor without stage files.
void restore_floor(system_t& system, const packed_value_t& desc) {
  // Type 1 loads a stratum and type 2 generates one of the saved size. Any other value, including
  // the default 0, builds nothing, and the caller then checks whether a floor object exists.
  const std::int32_t kind = cells::i32(desc.find("type"), 0);
  const std::int32_t ver = cells::i32(desc.find("ver"), 0);
  basic_string_t<char> name;
  if (const packed_value_t* text = desc.find("name"); text && text->is_string()) {
    if (const auto value = text->text(); value.ok) name = value.value;
  }
  // The name comes from the saved record, so it is checked before either build call gets it. A
  // refused name becomes the empty text and the build still goes on; the log shows at most 64
  // characters of it.
  if (!stage_name_allowed(name.view())) {
    LogPrintf("battle: the saved stage name \"%.*s\" is refused; the floor is built without stage files.",
              static_cast<int>(std::min<std::size_t>(name.length(), 64)), name.data());
    name = basic_string_t<char>();
  }
  if (kind == 1) {
    // Reads floor_entry.floor_word, so the caller must have set it from the script variables
    // before. Monster and event floors give stratum kind 2, boss floors 1 and the rest 0.
    const std::uint32_t type = floor_type_of(system.floor_entry.floor_word);
    const std::int32_t stratum_kind = (type == floor_monster || type == floor_event) ? 2 : type == floor_boss ? 1 : 0;
    system.load_stratum(stratum_kind, cells::i32(desc.find("rank"), 0), name, ver, true);
  } else if (kind == 2) {
    const auto width = static_cast<std::int16_t>(cells::i32(desc.find("x"), 0));
    const auto height = static_cast<std::int16_t>(cells::i32(desc.find("z"), 0));
    system.generate_stratum(width, height, name, ver, true);
  }
}

// The size test guards the lookup: variable n exists only when the list holds more than n values,
// so a shorter list gives 0.
std::int32_t variable_or_zero(std::uint32_t n) {
  return data::ivalue_values().size() > n ? data::get_ivalue(n) : 0;
}

Interface::grid_rect_t rect_of(const unit::unit_t& unit) {
  const unit::area_t& a = unit.has_area_t::area;
  return {a.x0, a.y0, a.x1, a.y1};
}

// The presentation of the restored floor (actors, state marks, the camera
// over the player, the partner links, the stopped world, the cockpit), and
// the staying units, which the presentation does not need.
void rebuild_presentation(system_t& system, const std::set<std::int32_t>& markers, bool stopped_world) {
  // The interface may be absent. Then base is null too, and each use of it below stays behind a
  // check of view.
  Interface::interface_t* view = system.interface.get();
  const std::shared_ptr<driver::has_push_t> base = view ? view->blocking_node() : nullptr;
  if (view && !markers.empty()) {
    Interface::unit_set_t ids(markers.begin(), markers.end());
    base->push(view->list_markers(ids));
  }
  // Held unit -> holder, for the units whose partner link lives.
  std::map<gameid::UNIT_ID, gameid::UNIT_ID> pairs;
  // This pass runs even without an interface, because it also fills staying_units. Objects that
  // are not of the unit type are skipped.
  for (const auto& [id, object] : system.units) {
    auto* unit = dynamic_cast<unit::unit_t*>(object.get());
    if (!unit) continue;
    if (view) {
      // Set up as at a floor's start (mode 0), not as appearing during
      // play: a valet gets its cockpit gauge, and no actor works out the
      // player's view on its own (the floor opening does, once).
      const Interface::node_ptr actor = base->push(system.make_unit_actor(*unit, 0));
      // A unit with life below 1.0, such as 0.5, gets its actor but no state mark.
      if (unit->life() >= 1.0 && dynamic_cast<unit::npc_unit_t*>(unit)) {
        // An NPC's state mark after 0.5 s; a foe's at once.
        const bool foe = unit->type_word().foe_flags() != 0;
        (foe ? actor : actor->push(view->make_wait_time(0.5)))->push(view->unit_status_command(unit->id));
      }
      if (unit->type_word().is_player()) {
        base->push(view->camera_look_at_rect(rect_of(*unit), 0.0f));
        base->push(view->make_focus_callback(unit->id));
      }
    }
    // Links are only gathered here, keyed by the held unit, and are shown after the loop, when the
    // actors of both partners have been pushed whatever their order in the map.
    if (const std::shared_ptr<unit::unit_t> holder = unit::hug_holder_of(*unit)) pairs[unit->id] = holder->id;
    // The stored pointer shares ownership with the map's entry while pointing at the cast unit, so
    // a staying unit remains alive even if the map drops it.
    if (unit->type_word().is_boss())
      system.staying_units.push_back(std::shared_ptr<unit::unit_t>(object, unit));
  }
  if (!view) return;
  // The partner links again, as the hug showed them (the holder's actor
  // with the held one's), without the lift.
  for (const auto& [held, holder] : pairs) base->push(view->rehug(holder, held));
  // Every floor object's actor, once each, set up as at the floor's set-up
  // (no view refresh per object).
  std::set<gameid::UNIT_ID> made;
  // Several entries may refer to the same object; insert reports true only for the first of them,
  // so a second actor is not made.
  for (const auto& entry : system.lowers.entries) {
    if (entry.object && made.insert(entry.object->id).second) base->push(system.make_lower_actor(*entry.object, 0));
  }
  // The callback ignores the overlay it is handed.
  if (stopped_world) base->push(view->the_world([](std::shared_ptr<const void>) {}));
  if (system.active_player()) system.queue_status_display(view->main_node()->then_all_or_new());
}

}  // namespace detail_restore

using namespace detail_restore;

// Accepts a stage name only if it is relative and has no parent step. The empty name passes, which
// lets restore_floor use it for a build without stage files.
bool stage_name_allowed(std::string_view name) {
  if (name.empty()) return true;
  if (name.front() == '\\' || name.front() == '/') return false;
  // A colon in second place marks a drive prefix, as in "c:map".
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  // Checks the name piece by piece between slashes of either kind. "a/../b" splits into "a", ".."
  // and "b" and is refused, while "a..b" is a single piece and passes. After the last piece start
  // becomes size + 1, which ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Looks up the race's row and then leaves the choice of type to the overload below. Unlike
// restore_lower it neither adds the object to the system nor notes its ids.
std::shared_ptr<unit::lower_t> load_lower(system_t& system, const packed_value_t& element) {
  if (!element.is_object()) return nullptr;
  std::int32_t race = 0;
  unit::read_saved_race(element, race);
  const info::unitinf_t* row = info::unit_table().find(race);
  if (!row) return nullptr;
  // The serial counter is created at 1 only when the system has none, so an existing counter keeps
  // its value. The overload receives it by reference.
  if (!system.stratum_token) system.stratum_token = std::make_shared<std::int32_t>(1);
  return load_lower(&system, *system.stratum_token, row, element);
}

// Chooses the object type from the row's type: 3, 4, 5 and 12 give an ltrap, 6 to 11 an litem,
// anything else a plain lower. A null row counts as type 0 and so also takes the last path.
std::shared_ptr<unit::lower_t> load_lower(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                                          const packed_value_t& element) {
  const std::int32_t kind = row ? row->type() : 0;
  if (kind == 3 || kind == 4 || kind == 5 || kind == 12) {
    return unit::make_ltrap(unit::ltrap_init_from_save(system, serial, row, element));
  }
  if (kind >= 6 && kind <= 11) return unit::make_litem(unit::litem_init_from_save(system, serial, row, element));
  return unit::make_lower(unit::lower_init_from_save(system, serial, row, element));
}

// Restores the elements in saved order and skips those that are no objects. The result belongs to
// the last object element, so it is null when that one fails, even if earlier units were restored.
std::shared_ptr<unit::unit_t> restore_units(system_t& system, const packed_value_t& list, restore_context_t& context) {
  std::shared_ptr<unit::unit_t> last;
  if (!list.is_array()) return last;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const packed_value_t& element = *list.at(i);
    if (!element.is_object()) continue;
    last = detail_restore::restore_unit(system, context, element);
  }
  return last;
}

// Follows the same rules as restore_units, including a null result when the last object element
// fails.
std::shared_ptr<unit::lower_t> restore_lowers(system_t& system, const packed_value_t& list,
                                             restore_context_t& context) {
  std::shared_ptr<unit::lower_t> last;
  if (!list.is_array()) return last;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const packed_value_t& element = *list.at(i);
    if (!element.is_object()) continue;
    last = detail_restore::restore_lower(system, context, element);
  }
  return last;
}

// Rebuilds the battle in dependent steps: state and floor values, the floor itself, units, floor
// objects, links between them, then presentation and events. Objects get new ids on the way, so
// everything saved with old ids is translated through the context once both lists are loaded.
bool do_BTL_RestoreData(system_t& system, const packed_value_t& record) {
  context_t context;
  read_battle_state(system, record);

  floor_entry_t& entry = system.floor_entry;
  // These assignments follow read_battle_state, so the script variables decide the floor's word,
  // serial and level whatever the record put there.
  entry.floor_word = variable_or_zero(kFloorWordVariable);
  system.stage_mode = static_cast<std::uint8_t>(floor_type_of(entry.floor_word));
  // The summon block comes from the record; only the capture flag follows
  // the floor's mode.
  system.capture_enabled = capture_allowed_on_floor();
  entry.floor_serial = variable_or_zero(kFloorSerialVariable);
  entry.floor_level = variable_or_zero(kFloorLevelVariable);
  entry.floor_row = info::floor_table().find(entry.floor_serial);
  system.clear_floor_optionals();

  // A record without a stratum object skips the build and goes on.
  if (const packed_value_t* desc = record.find("stratum"); desc && desc->is_object()) restore_floor(system, *desc);
  // Without a floor object nothing may read the last floor's size: every
  // cell number is -1.
  if (!system.stratum || !*system.stratum) stratum::set_floor_size(0, 0);

  // The decoded ids are still the saved ones; they wait in the context until the new ids are
  // known.
  if (const packed_value_t* marker = record.find("marker")) {
    const packed_bytes_t bytes = marker->binary();
    if (bytes.ok) context.marker_ids = decode_marker_ids(bytes.begin, bytes.end);
  }
  // The presentation keeps no marker of the old ids.
  if (system.interface) system.interface->clear_marker_ids();
  // The saved floor state needs a floor object to go into, so it is applied after the build and
  // skipped when there is no floor or no data.
  if (const packed_value_t* radar = record.find("radar"); radar && system.stratum && *system.stratum) {
    const packed_bytes_t bytes = radar->binary();
    if (bytes.ok && bytes.size() > 0) (*system.stratum)->restore_floor_state({bytes.begin, bytes.size()});
  }

  if (const packed_value_t* units = record.find("units")) restore_units(system, *units, context);
  // Must follow restore_units, which fills the list of valets.
  system.enter_turn_order_batch(context.restored_valets);
  if (const packed_value_t* lowers = record.find("lowers")) restore_lowers(system, *lowers, context);

  // Relinking waits for both lists because an object may refer to one restored after it; only now
  // is old_to_new complete.
  for (const auto& [id, object] : system.units) {
    if (object) object->relink(context.old_to_new);
  }
  for (const auto& lower : system.lowers.entries) {
    if (lower.object) lower.object->relink(context.old_to_new);
  }
  system.revealed_set = std::make_unique<std::set<std::int32_t>>();

  std::set<std::int32_t> markers;
  // A marker whose object was not restored is dropped. If old id 0x20000005 became 0x20000009, the
  // set receives the latter.
  for (std::int32_t id : context.marker_ids) {
    if (auto found = context.old_to_new.find(static_cast<gameid::UNIT_ID>(id)); found != context.old_to_new.end()) {
      markers.insert(static_cast<std::int32_t>(found->second));
    }
  }
  // Here the number and order of the slots are kept: an id without a new object becomes 0 instead
  // of being removed.
  if (system.hi) {
    for (gameid::UNIT_ID& id : *system.hi) {
      auto found = context.old_to_new.find(id);
      id = found != context.old_to_new.end() ? found->second : 0;
    }
  }

  const packed_value_t* stw = record.find("stw");
  // Comes after the relinking, since it reads the hug partners and uses the translated markers. A
  // nonempty "stw" array means that the world was stopped.
  rebuild_presentation(system, markers, stw && stw->is_array() && stw->size() > 0);

  // Runs only for a battle whose floor entry was still outstanding. The flag is cleared before the
  // entry is played, and loss and darkness are then shown again from the restored floor state.
  if (system.entry_pending) {
    system.entry_pending = false;
    system.mp_gained = false;
    system.prepare_valet_presentations();
    system.play_floor_entry(system.active_player());
    if (system.interface) {
      Interface::interface_t& view = *system.interface;
      if (system.floor_state.loss) view.main_node()->push(view.set_loss(true, false));
      if (system.floor_state.dkfh) view.main_node()->push(view.set_darkness(0, *system.floor_state.dkfh));
    }
  }

  // Both values are set before check_milestones, so the check starts from the restored turn total
  // and a passed count of 0.
  system.checked_turn = system.turn_total;
  system.milestone_passed = 0;
  system.check_milestones(true);
  // The floor-initialised event, with the reveal flags the floor was
  // entered under (the battle's difficulty's).
  do_BTL_OnInitializedFloor_a(system);
  do_BTL_OnInitializedFloor_b(system, difficulty_reveal_flags(system));
  return true;
}

bool has_restore() { return !battle_restore_bytes().empty(); }

// Consumes the pending bytes and tries to rebuild a battle from them. False has two cases: nothing
// was pending and no battle was touched, or the record was unusable and the newly initialised
// battle was released again.
bool restore_data() {
  if (battle_restore_bytes().empty()) return false;
  // The bytes are taken out before anything else runs, so has_restore() is already false during
  // the rebuild and a failed attempt is not repeated with the same data. The clear() gives the
  // moved-from vector a definite empty state.
  const std::vector<std::uint8_t> bytes = std::move(battle_restore_bytes());
  battle_restore_bytes().clear();
  do_BTL_Initialize(false, false);
  packed_value_t record;
  // Only bytes that form one whole value are parsed; otherwise record keeps its default state and
  // the test below decides.
  if (cells::is_whole_value(bytes.data(), bytes.data() + bytes.size())) record = cells::parse(bytes);
  system_t* system = current_system();
  if (system && record.is_object() && record.size() > 0) {
    do_BTL_RestoreData(*system, record);
    return true;
  }
  // Balances the do_BTL_Initialize call above when there is no system or no usable record.
  do_BTL_Release();
  return false;
}

}  // namespace varune::battle
