// The active player on a new floor: the player's unit, the valets that
// follow it into free cells around it, the carried HP and the entry
// conditions.
#include <algorithm>
#include <limits>
#include <set>

#include "battle/scene/actor_setup.h"
#include "battle/scene/lifecycle.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/steps.h"
#include "battle/ports/factory.h"
#include "battle/unit/factory.h"
#include "battle/setup/player_entry.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "stratum/floor.h"
#include "stratum/grid.h"
#include "vlib/input_info.h"

namespace varune::battle {

namespace detail_entry {

struct voice_memory_t {
  double time = -std::numeric_limits<double>::infinity();
  gameid::UNIT_ID unit = 0;
  bool any = false;
};

// A function-local static, so the memory lasts across floors and battles until forget_entry_voice
// resets it.
voice_memory_t& voice_memory() {
  static voice_memory_t memory;
  return memory;
}

bool is_set(stratum::int_point_t p) { return p.x != stratum::unset_coord && p.y != stratum::unset_coord; }

// A life below 1, or one that is not a number, counts as 0; anything else is capped at the
// maximum.
double current_hp(const unit::unit_t& unit) {
  const double life = unit.life();
  if (!(life >= 1.0)) return 0.0;
  return std::min(life, unit.max_life());
}

data::status_t& status_for_change() { return data::status_store_t::body_for_change(data::status_store()); }

constexpr std::int32_t kMonsterFloorSkill = 0x1000055;
constexpr std::int32_t kConditionEffect = 4;

// The condition effects of the monster floor's skill whose condition the
// unit held: given again, for the column of its kind (0 the player, 1
// enemies and other NPCs, 2 valets). True when one was given.
bool restore_monster_floor_conditions(unit::unit_t& unit, std::vector<condition_id> held) {
  const info::skillinf_t* skill = info::skill_table().find(kMonsterFloorSkill);
  if (!skill || held.empty()) return false;
  // The list is taken by value, so sorting it for the binary search below does not disturb the
  // caller.
  std::sort(held.begin(), held.end());
  const std::uint8_t kind = npc_kind_byte(unit);
  const std::size_t column = (kind & 0x02) != 0 ? 2 : kind != 0 ? 1 : 0;
  bool applied = false;
  for (const info::skillinf_t* row : step::effect_rows(*skill)) {
    if (row->effect_kind() != kConditionEffect) continue;
    const condition_id id = row->get(info::fields::condition_params::condition);
    if (!std::binary_search(held.begin(), held.end(), id)) continue;
    const info::conditioninf_t* condition = info::condition_table().find(id);
    if (!condition) continue;
    const std::int32_t duration = row->element<std::int32_t>(info::fields::condition_params::durations, column);
    // add_condition stands on the left of the || on purpose: the other way round, the first
    // success would stop the later conditions from being given.
    applied = unit.add_condition(*condition, duration).changed || applied;
  }
  return applied;
}

}  // namespace detail_entry

// Asking also claims the voice: a true answer stores the time and the unit, a false one changes
// nothing. After a voice at 10.0 the same unit is due only later than 15.0, another unit later
// than 13.0. The first request is always due.
bool entry_voice_due(gameid::UNIT_ID unit, double now) {
  detail_entry::voice_memory_t& m = detail_entry::voice_memory();
  const double gap = m.any && m.unit == unit ? 5.0 : 3.0;
  if (m.any && !(now > m.time + gap)) return false;
  m.time = now;
  m.unit = unit;
  m.any = true;
  return true;
}

void forget_entry_voice() { detail_entry::voice_memory() = {}; }

// A change of player never heals: new 80 and old 50 give 50. The floor of 1 keeps the entering
// player alive when the old one had 0.
double carried_hp(double new_hp, double old_hp) { return std::max(1.0, std::min(new_hp, old_hp)); }

const info::unitinf_t* system_t::member_row(std::int32_t member_id) const { return info::unit_table().find(member_id); }

// Goes by the initial row, not the current one, so a unit whose current row has changed keeps its
// member id. 0 means it has no initial row.
std::int32_t system_t::member_id_of(const unit::unit_t& unit) { return unit.initial_row ? unit.initial_row->id() : 0; }

std::int32_t system_t::active_player_id() {
  const std::shared_ptr<unit::unit_t> player = active_player();
  return player ? player->id : 0;
}

// Brings in the player first, then the valets around it, then plays the floor entry once if it is
// pending. An early return leaves `ok` unset, when no room centre can be found or no player unit
// is made. The entry conditions are not applied here but in finish_set_player.
system_t::set_player_result_t system_t::set_player(std::int32_t member_id, stratum::int_point_t point,
                                                   std::int32_t dir, std::int32_t mode) {
  set_player_result_t result;
  if (!detail_entry::is_set(point)) {
    // A room centre from rlocate's next value; rlocate itself stays.
    const stratum::implement_t* floor = stratum && *stratum ? stratum->get() : nullptr;
    if (!floor || floor->room_count == 0) return result;
    // Drawing from a copy means the same room comes out again until something else advances
    // rlocate.
    xorshift64_t next = rlocate;
    const std::uint32_t v = next.next();
    const stratum::cell_rect_t room = floor->room_rect(v % floor->room_count);
    // Each coordinate is filled on its own, so a point with only x set keeps its x. A room from 3
    // to 8 gives 3 + 5 / 2 = 5.
    if (point.x == stratum::unset_coord) point.x = room.x0 + (room.x1 - room.x0) / 2;
    if (point.y == stratum::unset_coord) point.y = room.y0 + (room.y1 - room.y0) / 2;
  }
  if (dir == -1) dir = 4;
  // Mode 5 matches none of the mode tests in enter_player_unit, so the player gets no show, voice
  // or camera command there, only the HP and MP ones. The caller's `mode` goes to the valets
  // alone.
  entered_unit_t player = enter_player_unit(member_id, point, dir, 5);
  if (!player.unit) return result;
  const stratum::implement_t* floor = stratum && *stratum ? stratum->get() : nullptr;
  const stratum::int_point_t origin{player.unit->area()->x0, player.unit->area()->y0};
  player_cell = floor ? floor->cell_of(origin) : -1;

  std::set<std::int32_t> handled;
  const data::id_set_t& coming = data::keyed_section_t::entries_b(data::game_record().avalet);
  const data::status_t& status = data::status_store_t::body(data::status_store());
  const auto bring = [&](std::int32_t id) {
    // Marked before the attempt, so a valet that finds no cell is not tried a second time by the
    // other loop.
    handled.insert(id);
    std::int32_t value = 0;
    // A valet without a status entry enters with a gauge of 0.
    if (auto found = status.entries.find(id); found != status.entries.end()) value = found->second.gauge;
    entered_unit_t valet = add_valet(id, value, false, nullptr, &origin, nullptr, nullptr, 0, mode);
    if (valet.unit) result.valets[id] = valet.unit;
  };
  // Valets listed in the dvalet section go first, in that section's order, then the remaining
  // ones. The order matters, as each takes the nearest free cell and joins the end of the turn
  // order.
  for (const auto& [id, record] : data::dvalet_section())
    if (coming.count(id) && !handled.count(id)) bring(id);
  // The second loop runs over a copy of the ids, not over the live record.
  const std::vector<std::int32_t> rest(coming.begin(), coming.end());
  for (std::int32_t id : rest)
    if (!handled.count(id)) bring(id);

  // Cleared at once, so a later player change on the same floor neither resets the start turn nor
  // plays the entry again.
  if (entry_pending) {
    entry_pending = false;
    // The floor's milestones count the steps from here.
    floor_start_turn = turn_total;
    prepare_valet_presentations();
    play_floor_entry(player.unit);
  }
  result.ok = true;
  result.player = player.unit;
  result.command = player.command;
  return result;
}

system_t::entered_unit_t system_t::enter_player_unit(std::int32_t member_id, stratum::int_point_t point,
                                                     std::int32_t dir, std::int32_t mode) {
  const info::unitinf_t* row = member_row(member_id);
  if (!row) return {};
  // The old player is held here because active_player_cache is overwritten below, while its HP and
  // the unit itself are still needed for the new one.
  const std::shared_ptr<unit::unit_t> old = active_player();
  // Without an old player the limit is the largest double, so carried_hp keeps the new unit's own
  // HP.
  const double old_hp = old ? detail_entry::current_hp(*old) : std::numeric_limits<double>::max();
  unit::object_init_t init = unit::unit_init_from_parameters(*this, row, point.x, point.y, dir, unit::friend_player, nullptr);
  std::shared_ptr<unit::unit_t> unit = unit_factory().make_player(init, old.get());
  if (!unit) return {};
  detail_entry::status_for_change().hit_points = carried_hp(detail_entry::current_hp(*unit), old_hp);
  active_player_cache = unit;
  units[unit->id] = unit;
  // The new player replaces the old one: it leaves the map and its actor goes.
  unit::drop_other_players(units, unit.get(), interface.get());
  // The counter skips 0 when it wraps: -1 goes to 1.
  units_version = units_version == -1 ? 1 : units_version + 1;

  // The appearance goes onto the presentation's timeline, as every unit's does.
  Interface::node_ptr appearance = unit::present_unit(*this, *unit, mode);
  if (interface && appearance) {
    Interface::interface_t& view = *interface;
    Interface::node_ptr chain = appearance;
    // Modes select the extra commands: 0 shows, speaks and moves the camera, 1 shows and moves the
    // camera, 2 only speaks. Every mode ends with HP and MP, all on one chain so they run in this
    // order.
    if (mode == 0 || mode == 1) chain = chain->push(view.show(unit->id, true, false));
    if ((mode == 0 || mode == 2) && row->has(info::fields::placed::reacts)) {
      const auto& clock = input_info::environment().clock;
      // Asked last, after the mode and the row have passed, because a true answer starts the
      // waiting time for the next voice.
      if (entry_voice_due(unit->id, clock ? clock() : 0.0)) chain = chain->push(view.speak(unit->id, 0, {}));
    }
    if (mode == 0 || mode == 1) {
      // The camera moves to the centre of the unit's cells over 1/6 s.
      const unit::area_t& a = *unit->area();
      const D3DXVECTOR3 centre = stratum::rect_to_world({a.x0, a.y0, a.x1, a.y1});
      chain = chain->push(view.camera_look_over({centre.x, centre.y, centre.z}, 0, 1.0 / 6.0));
    }
    chain = chain->push(view.set_hp(std::min(unit->life(), unit->max_life()), unit->max_life(), true));
    const std::int32_t max_mp = mp_maximum();
    // MP is kept between 0 and the maximum before it is displayed.
    chain->push(view.set_mp(std::max(0, std::min(current_mp(), max_mp)), max_mp, true));
  }
  data::set_ivalue(0, member_id);
  return {unit, appearance};
}

system_t::entered_unit_t system_t::add_valet(std::int32_t member_id, std::int32_t value, bool keep_dir,
                                             const Interface::node_ptr& arrival, const stratum::int_point_t* near,
                                             const Interface::node_ptr& cockpit, const stratum::int_point_t* point,
                                             std::uint8_t flag, std::int32_t mode) {
  const std::shared_ptr<unit::unit_t> player = active_player();
  const info::unitinf_t* row = member_row(member_id);
  if (!player || !row) return {};
  // A member can be in the party only once: a second request for the same id returns an empty
  // result. The player's own unit is not compared.
  for (const auto& [id, object] : units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (u && u != player.get() && member_id_of(*u) == member_id && u->type_word().is_party()) return {};
  }
  const std::int32_t d = player->dir;
  // The search direction is the player's turned by two of the eight steps, so 7 becomes (7 + 2) %
  // 8 = 1; a direction outside 0 to 7 gives -1. It only steers the search, as the valet itself
  // enters with the player's direction.
  const std::int32_t o = keep_dir ? d : (d >= 0 && d < 8 ? (d + 2) % 8 : -1);
  const stratum::int_point_t origin{player->area()->x0, player->area()->y0};
  step::cell_search_t search;
  search.kind = 0;
  search.a = row->id();
  search.b = row->get(info::fields::placed::size);
  search.c = row->type();
  search.system = this;
  // The lambda captures nothing, so the system and the row's id, size and type reach it through
  // the search fields set above.
  search.accepts = [](const step::cell_search_t& s, stratum::int_point_t p) {
    return logic::can_place(*s.system, p, s.a, s.b, s.c, false);
  };
  const step::cell_found_t found = step::nearest_free_cell(near ? *near : origin, o, search, 0, origin);
  stratum::int_point_t cell = found.cell;
  // A point given by the caller wins even when the search found nothing, and can_place is not
  // asked about it here.
  if (point && detail_entry::is_set(*point)) {
    cell = *point;
  } else if (!found.found) {
    return {};
  }
  valet_extra_t extra;
  extra.flag = flag;
  extra.value = value;
  extra.mode = mode;
  std::shared_ptr<unit::unit_t> valet = enter_valet(*row, cell, d, extra);
  if (!valet) return {};
  Interface::node_ptr appearance = unit::present_unit(*this, *valet, mode);
  // The unit is already in the battle at this point; without an interface only these timeline
  // commands are left out.
  if (interface) {
    if (cockpit) cockpit->push(interface->make_wait_time(0.0));
    if (arrival) arrival->push(interface->show(valet->id, true, false));
  }
  return {valet, appearance};
}

std::shared_ptr<unit::unit_t> system_t::enter_valet(const info::unitinf_t& row, stratum::int_point_t cell,
                                                    std::int32_t dir, valet_extra_t extra) {
  const unit::object_init_t init =
      unit::unit_init_from_parameters(*this, &row, cell.x, cell.y, dir, unit::friend_valet, nullptr);
  // Joins behind the last entry: if that has order 4, the valet gets 5. The empty test is needed
  // because std::prev on an empty container's end is undefined. `extra` is a copy, so the caller's
  // stays unchanged.
  extra.join = turn_order.empty() ? 0 : std::prev(turn_order.end())->first.order + 1;
  std::shared_ptr<unit::unit_t> valet = unit_factory().make_valet(init, extra);
  if (!valet) return nullptr;
  // Cleared before the valet joins the turn order and the unit map, so it is entered without
  // passing conditions.
  valet->clear_transient_conditions();
  enter_turn_order(valet);
  units[valet->id] = valet;
  units_version = units_version == -1 ? 1 : units_version + 1;
  return valet;
}

// Second half of set_player, taking the valets from its result. Their keys must be member ids, as
// set_player stores them, because they are compared with the keys of the status entries below.
void system_t::finish_set_player(const Interface::node_ptr& command,
                                 const std::map<gameid::UNIT_ID, std::shared_ptr<unit::unit_t>>& valets) {
  // Only the player uses the command and may get the monster floor's conditions back; valets'
  // changes follow the main timeline.
  if (const std::shared_ptr<unit::unit_t> player = active_player()) apply_entry_conditions(*this, *player, command, true);
  std::set<std::int32_t> came;
  for (const auto& [id, valet] : valets) {
    // A null valet counts as one that did not come, so its carried values are wiped below.
    if (!valet) continue;
    apply_entry_conditions(*this, *valet, nullptr, false);
    came.insert(id);
  }
  data::status_t& status = detail_entry::status_for_change();
  for (auto& [id, entry] : status.entries) {
    // Members that stayed away lose gauge and passives but keep their entry. Entries that are
    // already blank are skipped.
    if ((entry.passives.empty() && entry.gauge == 0) || came.count(id)) continue;
    entry.gauge = 0;
    entry.passives.clear();
  }
}

// Returns whether the unit's conditions changed, also when nothing can be displayed. The
// conditions are settled before the interface is looked at, so the battle state does not depend on
// a presentation.
bool apply_entry_conditions(system_t& system, unit::unit_t& unit, const Interface::node_ptr& command,
                            bool monster_floor) {
  // 1. The passing conditions go; the status is computed again.
  const unit::condition_change_t change = unit.clear_transient_conditions();
  // The status is recomputed only if something was cleared, and the look counts as changed only if
  // that recomputation says so.
  const bool look_changed = change.changed && unit.recompute_status();
  // 2. A monster floor, the first time: its skill's conditions the unit
  // held come back.
  bool applied = false;
  if (monster_floor && data::get_ivalue(22) > 0) {
    // Set to -1 before the conditions are given, so the restoration happens once. It works from
    // change.before, because the unit itself has already lost those conditions.
    data::set_ivalue(22, -1);
    applied = detail_entry::restore_monster_floor_conditions(unit, change.before);
  }
  const bool marks_changed = change.changed || applied;
  if (!system.interface || (!look_changed && !marks_changed)) return marks_changed;
  Interface::interface_t& view = *system.interface;
  // Without a command the changes follow the main timeline's last commands.
  const std::shared_ptr<driver::has_push_t> after = command ? command : view.last_node();
  if (!after) return marks_changed;
  // 3. The look without the shrink.
  if (look_changed) {
    const display_values_t look = actor_display_values(unit, false, false);
    after->push(view.change_appearance(unit.id, look.picture, look.scale_b, look.scale_a, 0));
  }
  // 4. The condition marks.
  if (marks_changed) {
    // Read after the restoration, so conditions that were given back are among the marks sent.
    const auto [marks, rates] = unit.condition_mark_lists();
    after->push(view.actor_condition(unit.id, marks, rates));
  }
  return marks_changed;
}

}  // namespace varune::battle
