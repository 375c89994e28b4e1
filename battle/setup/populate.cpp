// Populating a new floor: floor tables, initial enemies, stops and traps.
#include "battle/setup/populate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include "battle/scene/actor_setup.h"
#include "battle/setup/creation.h"
#include "battle/setup/drops.h"
#include "battle/floor/floor_select.h"
#include "battle/unit/controllers.h"
#include "battle/step/steps.h"
#include "battle/step/geometry.h"
#include "battle/unit/enemy.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/drop_tables.h"
#include "data/dungeon_modes.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "stratum/stage.h"
#include "vlib/rng.h"

namespace varune::battle {

namespace detail_populate {

// The lowest 32-bit integer marks a value that was not given: a coordinate, a count, a level or a
// reminiscence id. It is also the key of the floor table's header row, read when stops are
// weighted.
constexpr std::int32_t kUnset = static_cast<std::int32_t>(0x80000000u);

// One missing coordinate is enough to make the whole point count as unset.
bool is_set(stratum::int_point_t p) { return p.x != kUnset && p.y != kUnset; }

// Takes bits 16 to 23 of the floor word; the low 16 bits are the floor number that depth_offset
// reads. A word of 0x00020005 gives type 2 on floor 5.
std::uint32_t floor_type(const floor_entry_t& entry) {
  return (static_cast<std::uint32_t>(entry.floor_word) >> 16) & 0xFFu;
}

// Null both when the system has no holder and when the holder is empty, so callers test one
// pointer.
const stratum::implement_t* floor_of(const system_t& system) {
  return system.stratum && *system.stratum ? system.stratum->get() : nullptr;
}

// The difficulty record's offset of the column in the block; 0 without one.
std::int32_t offset_byte(const system_t& system, info::fields::block_t offsets) {
  if (!system.difficulty) return 0;
  return system.difficulty->element<std::int8_t>(offsets, static_cast<std::size_t>(difficulty_column(system.floor_entry)));
}

// The depth table: six entries {u16 threshold, four i8 offsets}, ending
// at the first zero threshold; the first entry whose threshold is at least
// the floor number gives the offset (none: 0).
std::int32_t depth_offset(const system_t& system) {
  if (!system.difficulty) return 0;
  // With thresholds 10, 20, 0, floor 15 takes the second entry, while floor 25 meets the zero and
  // gets offset 0.
  const std::uint32_t depth = static_cast<std::uint32_t>(system.floor_entry.floor_word) & 0xFFFFu;
  const info::fields::block_t table = info::fields::difficulty::depth_offsets;
  for (std::size_t i = 0; i < 6; ++i) {
    // Each entry is a 6-byte window: the threshold fills bytes 0 and 1, and columns 0 to 3 are the
    // signed bytes 2 to 5.
    const info::fields::block_t entry{table.at + 6 * i, 6};
    const std::uint16_t threshold = system.difficulty->element<std::uint16_t>(entry, 0);
    // This test must come before the comparison, or floor number 0 would match the end mark.
    if (threshold == 0) break;
    if (threshold >= depth)
      return system.difficulty->element<std::int8_t>(
          entry, 2 + static_cast<std::size_t>(difficulty_column(system.floor_entry)));
  }
  return 0;
}

// The optional tells "not looked up yet" from "looked up, no row", so a null result is kept as
// well and not searched for again.
const info::floorinf_t* cached(system_t& system, std::optional<const info::floorinf_t*>& cache, std::int32_t offset) {
  if (!cache) cache = system.floor_row_at_offset(offset);
  return *cache;
}

// Counts, stop and trap picks and the reminiscence order all draw from this one engine, so adding,
// removing or reordering a draw changes the later results on the floor. A source set in the system
// replaces the system's own engine.
Xorshift::xorshift_t<64>& trap_engine(system_t& system) {
  return system.rtrap_source ? *system.rtrap_source : system.rtrap;
}

// minimum, or a uniform integer in [minimum, maximum] from the engine.
std::int32_t count_in(Xorshift::xorshift_t<64>& engine, std::int32_t minimum, std::int32_t maximum) {
  // An empty or reversed range draws nothing: (3, 3) and (3, 1) both give 3 and leave the engine
  // where it was.
  return minimum < maximum ? uniform_int(engine, minimum, maximum) : minimum;
}

data::dungeon_t& dungeon_for_change() { return data::dungeon_store_t::body_for_change(data::dungeon_store()); }

std::int32_t difficulty_id() { return data::script_variable_int("Difficulty"); }

// The game-mode level the stop tables take: the maze value while a maze
// rank is set, else 0.
std::int32_t mode_level() {
  const data::game_mode_state_t& mode = data::game_mode_state();
  return mode.maze_rank > 0 ? mode.maze_value : 0;
}

}  // namespace detail_populate

// ---- floor tables ----

std::int32_t difficulty_column(const floor_entry_t& entry) {
  if (!entry.floor_row) return 0;
  switch (static_cast<std::uint32_t>(entry.floor_row->stage_id())) {
    case 0x25100008u: return 1;
    case 0x25100009u: return 2;
    case 0x2510000Au: return 3;
    default: return 0;
  }
}

// Starts at the serial plus the offset and walks back towards the current floor until a row
// exists. For serial 3012 and offset 5, with rows up to 3014, it tries 3017, 3016 and 3015 and
// returns 3014.
const info::floorinf_t* system_t::floor_row_at_offset(std::int32_t offset) {
  const info::floorinf_t* current = floor_entry.floor_row;
  if (offset == 0) return current;
  const std::int64_t base = floor_entry.floor_serial;
  // Serials are grouped by thousands, and a shifted floor must stay in its group: offset -20 from
  // 3012 starts at 2992, and ids are passed over until 3000.
  const std::int64_t group = base / 1000;
  const std::int64_t step = offset > 0 ? -1 : 1;
  // The ids are 64-bit so that a serial near the 32-bit limits plus an offset cannot overflow; the
  // range test below guards the narrowing.
  for (std::int64_t id = base + offset;; id += step) {
    if (id >= INT32_MIN && id <= INT32_MAX && id / 1000 == group)
      if (const info::floorinf_t* row = info::floor_table().find(static_cast<std::int32_t>(id))) return row;
    // The walk always moves towards the base, so it ends here at the latest, after the base itself
    // was tried.
    if (id == base) break;
  }
  return current;
}

// Tests the cache itself rather than calling cached(), so the depth table is scanned only when the
// row is not yet known.
const info::floorinf_t* enemy_table_row(system_t& system) {
  if (!system.enemy_table_row) system.enemy_table_row = system.floor_row_at_offset(detail_populate::depth_offset(system));
  return *system.enemy_table_row;
}
// The offset is read on each call but counts only while the cache is empty; a later change of
// difficulty does not move a row already cached.
const info::floorinf_t* object_table_row(system_t& system) {
  return detail_populate::cached(system, system.object_table_row, detail_populate::offset_byte(system, info::fields::difficulty::object_offsets));
}
const info::floorinf_t* reward_table_row(system_t& system) {
  return detail_populate::cached(system, system.reward_table_row, detail_populate::offset_byte(system, info::fields::difficulty::reward_offsets));
}
const info::floorinf_t* extra_table_row(system_t& system) {
  return detail_populate::cached(system, system.extra_table_row, detail_populate::offset_byte(system, info::fields::difficulty::extra_offsets));
}

bool dungeon_chance(double p) {
  // Called only for its effect of marking the record as changed, which is why it stands before the
  // early returns.
  detail_populate::dungeon_for_change();
  if (p <= 0.0) return false;
  if (p >= 1.0) return true;
  // The comparison is strict, so a draw equal to p is a failure.
  return p > dungeon_uniform_draw();
}

// ---- initial enemies ----

bool roll_mutant(mutant_context_t& context, std::int32_t id) {
  // The quota goes first and skips all other conditions: no draw, no kill or capture lookup, and
  // neither the target nor the dungeon's mutant count is raised.
  if (context.quota > 0) {
    --context.quota;
    return true;
  }
  if (!context.reserved) return false;
  // An enemy without a kill entry leaves before the reservation is cleared, so a later enemy of
  // the same call can still use it.
  if (data::keyed_section_t::entries_b(data::game_record().kill).count(id) == 0) return false;
  // One reserved roll per call, whatever its outcome.
  context.reserved = false;
  data::dungeon_t& dungeon = detail_populate::dungeon_for_change();
  // The odds run from 1 in b at level lo to 1 in a at level hi. With the defaults that is 1 in 12
  // at level 1 and 1 in 6 at level 55.
  const double a = data::config_real(118, 6.0);
  const double b = data::config_real(117, 12.0);
  const double lo = data::config_int(115, 1);
  const double hi = data::config_int(116, 55);
  const double f = context.system ? context.system->floor_entry.floor_level : 0;
  // Equal bounds would divide by zero; t = 1 then selects a.
  const double t = lo == hi ? 1.0 : (f - lo) / (hi - lo);
  // The clamp holds levels outside lo to hi at the nearer end value, and its bounds are ordered
  // because a may be below or above b.
  const double v = a == b ? b : std::clamp(b + (a - b) * t, std::min(a, b), std::max(a, b));
  // Each mutant already counted in the dungeon multiplies the odds by v again. At level 28 with
  // the defaults t is 0.5 and v is 9, so p is 1/9 for the first mutant and 1/81 for the second.
  const double p = 1.0 / std::pow(v, static_cast<double>(dungeon.uints[data::kDungeonMutantCountWord]) + 1.0);
  if (!dungeon_chance(p)) return false;
  if (!info::capture_table().find(id)) return false;
  // Raises the caller's target count, so a mutant won by the reserved roll comes on top of the
  // planned enemies instead of replacing one.
  if (context.target) ++*context.target;
  ++detail_populate::dungeon_for_change().uints[data::kDungeonMutantCountWord];
  return true;
}

// Picks a race, settles the mutant question, then finds a cell: near the wanted cell if one is
// given, else from the candidate list. An empty result means no row, no floor or no cell, and the
// caller decides whether to try again.
system_t::entered_unit_t spawn_enemy(system_t& system, const spawn_request_t& request) {
  const gameid::RACE_ID race = enemy_races(system).pick(0);
  const info::unitinf_t* row = info::unit_table().find(static_cast<std::int32_t>(race));
  if (!row) return {};
  const bool mutant = request.mutant ? roll_mutant(*request.mutant, row->id()) : false;
  const stratum::implement_t* floor = detail_populate::floor_of(system);
  if (!floor) return {};
  stratum::int_point_t point = request.cell;
  std::uint32_t dir = 4;
  if (detail_populate::is_set(point)) {
    // The nearest free cell for the row; the enemy faces the wanted cell.
    step::cell_search_t search;
    search.kind = 4;
    search.a = row->id();
    search.b = row->get(info::fields::placed::size);
    search.c = row->type();
    search.system = &system;
    // The lambda captures only the row and takes the system from the search object, so
    // search.system must be set before the search runs.
    search.accepts = [row](const step::cell_search_t& s, stratum::int_point_t p) {
      const bool strict = row->has(info::fields::creature::standing);
      return logic::can_place(*s.system, p, row->id(), row->get(info::fields::placed::size), row->type(), strict);
    };
    const step::cell_found_t found = step::nearest_free_cell(point, 4, search, 0, std::nullopt);
    if (found.found) {
      // The direction points from the cell found to the cell wanted; a negative index means there
      // is none, and the default 4 is used.
      const std::int32_t d = step::direction_index_of(static_cast<float>(point.x - found.cell.x),
                                                       static_cast<float>(point.y - found.cell.y));
      return system.make_npc_unit(*row, found.cell, d < 0 ? 4 : d, 1, request.level, false, mutant, request.quiet,
                                  nullptr, request.flags, 0);
    }
    // The failed point is dropped so that the choice from the list starts as it would without a
    // wanted cell.
    point = {detail_populate::kUnset, detail_populate::kUnset};
  }
  // Refers to the caller's list when there is one, so a list built here serves the caller's later
  // spawns too; otherwise the local list lives for this call only.
  std::optional<std::vector<std::int32_t>> own;
  std::optional<std::vector<std::int32_t>>& cells = request.cells ? *request.cells : own;
  // Without a wanted cell the list keeps 6 cells away from the player; after
  // a failed search near a wanted cell it may take any cell.
  const bool searched = detail_populate::is_set(request.cell);
  // Only an absent list is built. One that is present but has run empty stays empty, and no new
  // cells are added to it.
  if (!cells) cells = system.placement_cells(searched ? 0 : 6, false, false, true, nullptr);
  if (!system.choose_placement_cell(*row, point, dir, *cells, request.balance)) return {};
  system_t::entered_unit_t made = system.make_npc_unit(*row, point, static_cast<std::int32_t>(dir), 1, request.level,
                                                       false, mutant, request.quiet, nullptr, request.flags, 0);
  // The cell leaves the list (its last occurrence), so the next enemy
  // cannot take it.
  const std::int32_t cell = floor->cell_of(point);
  const auto last = std::find(cells->rbegin(), cells->rend(), cell);
  // A reverse iterator's base() is one past its element, hence the step before converting. With
  // cells 4, 7, 9, 7 and cell 7, the list becomes 4, 7, 9.
  if (last != cells->rend()) cells->erase(std::next(last).base());
  return made;
}

// The request is a copy, so the balance set here does not reach the caller. There are no retries:
// each failed spawn leaves the result one shorter than count.
std::vector<system_t::entered_unit_t> spawn_enemies(system_t& system, spawn_request_t request, std::int32_t count) {
  std::vector<system_t::entered_unit_t> out;
  request.balance = 0.75;
  for (std::int32_t i = 0; i < count; ++i) {
    system_t::entered_unit_t made = spawn_enemy(system, request);
    if (made.unit) out.push_back(std::move(made));
  }
  return out;
}

bool disguise_initial_enemy(system_t& system, const system_t::entered_unit_t& made) {
  auto* enemy = dynamic_cast<unit::enemy_unit_t*>(made.unit.get());
  if (!enemy || !made.command || enemy->mutant() || enemy->type_word().is_boss() || has_event_flag(*enemy) ||
      !enemy->has_passive(84))
    return false;
  const info::conditioninf_t* hidden = info::condition_table().find(0x24000019);
  if (!hidden) return false;
  unit::passive_set_t rows;
  enemy->passives_of_kind(rows, 84);
  double p = 0.0;
  // Several passives of the kind do not add up; the largest chance alone is used.
  for (const info::passiveinf_t* row : rows) p = std::max(p, static_cast<double>(row->x()));
  logic::disguise_of(*enemy);  // made on first request
  logic::disguise_t& disguise = *logic::npc_controller(*enemy).disguise;
  // Drawn from the disguise's own generator, so this trial does not shift the engine used for
  // counts, stops and traps.
  if (!disguise.seeds.chance(p)) return false;
  enemy->add_condition(*hidden, std::int32_t{0x7FFFFFFF});
  unit::enemy_unit_t::identity_t identity;
  // If the disguise's unit has no row, the identity stays at its defaults, yet the condition above
  // is already in place and the enemy still counts as disguised.
  if (const info::unitinf_t* row = info::unit_table().find(disguise.unit)) {
    identity.text = data::text_find(1, row->id());
    identity.kind = 3;
    identity.row = row;
  }
  enemy->set_identity(identity, false);
  // The enemy's state is complete at this point; what follows is only display, so a system without
  // an interface still reports success.
  if (!system.interface) return true;
  // The look of the enemy as it now shows: its identity's row, else its own.
  const info::unitinf_t* shown = identity.row ? identity.row : enemy->current_row;
  const std::int32_t picture = shown ? picture_id_of(*shown) : 0;
  const bool big = enemy->mutant() || enemy->type_word().is_boss();
  const float scale = !big ? 1.0f
                           : static_cast<float>(data::config_real(enemy->type_word().is_boss() ? 110 : 111, 1.0));
  Interface::node_ptr look = system.interface->change_look(enemy->id, picture, scale, 1.0f, identity.text,
                                                           identity.kind, identity.row ? identity.row->id() : 0, big);
  // The look hangs on the appearance command and the name change hangs on the look, which fixes
  // the order: appearance, look, name.
  made.command->push(look);
  look->push(system.interface->change_shown_name(enemy->id, identity.text));
  return true;
}

// Settles the count, prepares the mutant context and the cell list for the kind, then calls
// spawn_enemy until the target is met or the attempts run out.
bool do_BTL_AddInitialEnemy(system_t& system, std::int32_t kind, std::int32_t count) {
  namespace d = detail_populate;
  if (kind != 1 && kind != 2) kind = 0;
  if (count == d::kUnset) {
    if (const info::floorinf_t* row = system.floor_entry.floor_row) {
      // In this function the row's least_traps and most_traps fields are the range for the number
      // of enemies.
      count = d::count_in(d::trap_engine(system), row->get(info::fields::floor_row::least_traps), row->get(info::fields::floor_row::most_traps));
    } else {
      const stratum::implement_t* floor = d::floor_of(system);
      const std::int64_t rooms = floor ? floor->room_count : 0;
      // Without a floor row the default is one enemy fewer than there are rooms, but at least one:
      // 6 rooms give 5, and no floor gives 1.
      count = static_cast<std::int32_t>(std::max<std::int64_t>(rooms - 1, 1));
    }
  }
  if (count < 1) return false;
  mutant_context_t context;
  context.system = &system;
  // A pointer to the local count, so roll_mutant can raise the target while the loop below is
  // running.
  context.target = &count;
  // This is a copy: using up the reserved roll clears the context's flag and leaves the system's
  // value alone.
  context.reserved = kind != 1 && system.mutant_reserved != 0;
  if (kind == 1) context.quota = 1;
  // One draw decides for the whole group. INT_MAX cannot run out within the attempts, so on
  // success every enemy is a mutant.
  if (kind == 2) context.quota = dungeon_chance(data::config_real(79, 0.1)) ? INT_MAX : 0;
  std::optional<std::vector<std::int32_t>> cells;
  // Kind 2 builds its list in advance with a smaller margin around the player. For the other kinds
  // it stays absent, and the first spawn_enemy call fills it with margin 6.
  if (kind == 2) cells = system.placement_cells(data::get_ivalue(22) != 0 ? 3 : 1, false, false, false, nullptr);
  spawn_request_t request;
  request.mutant = &context;
  request.cells = &cells;
  // 5 + floor(1.5 x count), in 64 bits so that every count is defined.
  const std::int64_t limit = 5 + (static_cast<std::int64_t>(count) * 3) / 2;
  std::int32_t placed = 0;
  for (std::int64_t attempt = 0; attempt < limit; ++attempt) {
    // The balance starts at 0 and grows with the share already placed: 1 of 4 gives 0.5, 3 of 4
    // about 0.87.
    request.balance = std::sqrt(static_cast<double>(placed) / static_cast<double>(count));
    system_t::entered_unit_t made = spawn_enemy(system, request);
    if (!made.unit) continue;
    disguise_initial_enemy(system, made);
    ++placed;
    // Compared with the current count, which a mutant made in this same pass may have raised.
    if (placed >= count) return true;
  }
  return placed > 0;
}

// ---- stops ----

bool stop_id_allowed(std::uint32_t allowed, std::int32_t id) {
  // Drops the kind byte before comparing, so 0x010003F6 is tested as 1014 and needs bit 3. Ids
  // outside the special five are always allowed.
  const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) & 0xFFFFFFu);
  if (low < 1011 || low > 1015) return true;
  return (allowed & (1u << (low - 1011))) != 0;
}

// Collects unit and object rows from the fixed list and from weighted draws, then places them. The
// context's result is only ever set to true, so it adds up over several calls.
void do_BTL_AddInitialStop(stop_context_t& context, std::int8_t minimum, std::int8_t maximum, bool passage,
                           bool room_call, bool with_fixed_list) {
  namespace d = detail_populate;
  system_t& system = *context.system;
  std::int32_t count = d::count_in(d::trap_engine(system), minimum, maximum);
  // Fixed stops do not depend on the count, so a call that has them goes on even with a count of
  // 0.
  if (!with_fixed_list && count < 1) return;
  // Floor stop flags: byte 38 of the floor's field record; all set without
  // a row or a record.
  std::uint32_t stop_flags = 0x0F;
  if (const info::floorinf_t* row = system.floor_entry.floor_row) {
    const std::string name = floor_row_stage_name(*row);
    if (!name.empty())
      if (const stratum::fieldinf_t* field = stratum::field_table().find(std::string_view{stratum::upper_stage_key(name)}))
        stop_flags = field->stop_flags();
  }
  const bool weather_blocks = (system.condition_word & 0x200u) != 0;
  // The field's flags are in another order than the allowed bits: flag 0x08 opens 1013, 0x02 opens
  // 1014 and 0x04 opens 1015. With flags 0x0F and condition bit 0x200 clear, a room call gets 0x1F
  // and any other call 0x03.
  std::uint32_t allowed = 0x02;  // 1012 always
  if (stop_flags & 0x01) allowed |= 0x01;
  if (room_call && (stop_flags & 0x08)) allowed |= 0x04;
  if (room_call && (stop_flags & 0x02) && !weather_blocks) allowed |= 0x08;
  if (room_call && (stop_flags & 0x04)) allowed |= 0x10;

  const std::int32_t level = system.floor_entry.floor_level;
  const std::int32_t difficulty = d::difficulty_id();
  std::vector<const info::unitinf_t*> unit_rows, object_rows;
  // Stop ids carry a kind byte; the unit row is that of the low 24 bits.
  const auto sort_row = [&](std::int32_t id) {
    const info::unitinf_t* row = info::unit_table().find(static_cast<std::int32_t>(static_cast<std::uint32_t>(id) & 0xFFFFFFu));
    if (!row) return;
    // Units and objects are kept apart because they are made by different calls; a row of any
    // other type is dropped without notice.
    if (row->type() == 1) unit_rows.push_back(row);
    else if (row->type() >= 3 && row->type() <= 12) object_rows.push_back(row);
  };
  if (with_fixed_list)
    for (std::int32_t id : data::fixed_stop_ids_at(level, difficulty, context.level))
      if (stop_id_allowed(allowed, id)) sort_row(id);

  data::weighted_list_t list = data::weighted_stops_at(level, difficulty, context.level);
  const std::size_t before = list.candidates.size();
  std::erase_if(list.candidates, [&](const data::weighted_candidate_t& c) { return !stop_id_allowed(allowed, c.id); });
  double total = list.total;
  // After a removal the total must match the remaining weights, since the pick below is given this
  // total.
  if (list.candidates.size() != before) {
    total = 0.0;
    for (const auto& c : list.candidates) total += c.weight;
    list.total = total;
  }
  if (!list.candidates.empty()) {
    if (!weather_blocks) {
      bool boosted = false;
      for (auto& c : list.candidates) {
        if ((static_cast<std::uint32_t>(c.id) & 0xFFFFFFu) != 1014u) continue;
        // NaN means the factor has not been worked out yet; once found it is kept in the system
        // and reused.
        if (std::isnan(system.special_stop_factor)) {
          double factor = 1.0;
          const info::floorinf_t* header = info::floor_table().find(d::kUnset);
          const info::floorinf_t* current = system.floor_entry.floor_row;
          // Columns 1 to 16 of the header row hold unit ids as floats, and the current floor's row
          // holds the weights in the same columns. Each unit with the strong_spawn flag and a
          // positive weight adds 1.
          for (int column = 1; header && current && column <= 16; ++column) {
            const float unit_id = header->weight(column);
            // Converting a float outside the 32-bit range, or NaN, to an integer is undefined, so
            // such columns are skipped first.
            if (!(std::isfinite(unit_id) && unit_id > -2147483648.0f && unit_id < 2147483648.0f)) continue;
            const std::int32_t id = static_cast<std::int32_t>(unit_id);
            if (id == 0 || !(current->weight(column) > 0.0f)) continue;
            const info::unitinf_t* unit_row = info::unit_table().find(id);
            if (unit_row && unit_row->has(info::fields::creature::strong_spawn)) factor += 1.0;
          }
          // One such unit gives sqrt(2 + 2) = 2, two give sqrt(3 + 2), about 2.24; with none the
          // factor stays exactly 1.0, which the test below relies on.
          if (factor > 1.0) factor = std::sqrt(factor + 2.0);
          system.special_stop_factor = factor;
        }
        if (system.special_stop_factor == 1.0) break;
        c.weight *= system.special_stop_factor;
        boosted = true;
      }
      if (boosted) {
        double new_total = 0.0;
        for (const auto& c : list.candidates) new_total += c.weight;
        list.total = new_total;
        // More weight also means more stops, by the square root of the growth, rounded up. If the
        // total rises from 16 to 25, a count of 2 becomes ceil(1.25 x 2) = 3.
        if (new_total > total)
          count = static_cast<std::int32_t>(std::ceil(std::sqrt(new_total / total) * static_cast<double>(count)));
      }
    }
    std::vector<weighted_entry_t> entries;
    entries.reserve(list.candidates.size());
    for (const auto& c : list.candidates) entries.push_back({c.weight, static_cast<std::uint32_t>(c.id)});
    // Picks are made with replacement, so the same stop can be drawn more than once.
    for (std::int32_t i = 0; i < count; ++i)
      sort_row(static_cast<std::int32_t>(pick_weighted_entry(d::trap_engine(system), entries, list.total)));
  }
  const std::vector<std::int32_t> cells = system.placement_cells(1, false, passage, room_call, nullptr);
  for (const info::unitinf_t* row : unit_rows) {
    stratum::int_point_t point{d::kUnset, d::kUnset};
    std::uint32_t dir = 4;
    if (!system.choose_placement_cell(*row, point, dir, cells, 0.0)) continue;
    // The direction from the cell choice is not used here: these units are made facing 4, at the
    // floor's level.
    if (system.make_npc_unit(*row, point, 4, 1, d::kUnset, false, false, false, nullptr, 0, 0).unit)
      context.result = true;
  }
  for (const info::unitinf_t* row : object_rows) {
    stratum::int_point_t point{d::kUnset, d::kUnset};
    std::uint32_t dir = 4;
    if (!system.choose_placement_cell(*row, point, dir, cells, 0.0)) continue;
    if (system.add_lower(*row, point, 0, 0, nullptr, 0).object) context.result = true;
  }
}

bool add_initial_stops(system_t& system) {
  const info::floorinf_t* row = object_table_row(system);
  if (!row) return false;
  // Both calls share this context, so the result is true when either of them placed something.
  stop_context_t context;
  context.system = &system;
  context.level = detail_populate::mode_level();
  namespace f = info::fields::floor_row;
  do_BTL_AddInitialStop(context, row->element<std::int8_t>(f::first_stops, 0),
                        row->element<std::int8_t>(f::first_stops, 1), false, true, false);
  do_BTL_AddInitialStop(context, row->element<std::int8_t>(f::second_stops, 0),
                        row->element<std::int8_t>(f::second_stops, 1), true, false, true);
  return context.result;
}

// ---- traps ----

void draw_reminiscence_order(system_t& system) {
  auto& order = data::rem_section();
  // A section with entries has been drawn already and must keep its numbers; one that is still
  // empty is tried again on the next call.
  if (!order.empty()) return;
  data::game_record().rem.saved_valid = 0;
  order.clear();
  std::set<std::int32_t> drawn;
  // Bit n - 1 of a row's mask allows order number n, so mask 0b101 can take 1 or 3. An id already
  // drawn is left out, which gives each reminiscence one number at most.
  for (std::int32_t n = 1; n <= 32; ++n) {
    std::vector<weighted_entry_t> candidates;
    for (const info::reminiscenceinf_t& row : info::reminiscence_table().rows())
      if ((row.mask() & (1u << (n - 1))) != 0 && !drawn.count(row.id()))
        candidates.push_back({1.0, static_cast<std::uint32_t>(row.id())});
    // A number without a candidate is passed over, so the numbers given out can have gaps.
    if (candidates.empty()) continue;
    const auto id = static_cast<std::int32_t>(pick_weighted(detail_populate::trap_engine(system), candidates));
    order.emplace(id, n);
    drawn.insert(id);
  }
}

bool do_BTL_AddInitialTrap(system_t& system, bool use_maximum, bool restricted, std::int32_t reminiscence_id) {
  const info::floorinf_t* row = object_table_row(system);
  if (!row) return false;
  // In this function the row's least_stops and most_stops fields are the range for the number of
  // traps.
  const std::int32_t minimum = row->get(info::fields::floor_row::least_stops), maximum = row->get(info::fields::floor_row::most_stops);
  const std::int32_t count = use_maximum ? std::max(minimum, maximum)
                                         : detail_populate::count_in(detail_populate::trap_engine(system), minimum, maximum);
  return add_initial_trap(system, row, count, restricted, reminiscence_id, true, false) > 0;
}

// Places the fixed traps first, then the reminiscence marker, then up to count weighted picks. The
// first two are included in the returned number but not charged to count, so the result can be
// above it.
std::int32_t add_initial_trap(system_t& system, const info::floorinf_t* row, std::int32_t count, bool restricted,
                              std::int32_t reminiscence_id, bool with_fixed_list, bool trap_only) {
  namespace d = detail_populate;
  if (!row) row = object_table_row(system);
  if (!row) return 0;
  const std::vector<std::int32_t> cells = system.placement_cells(1, false, false, true, nullptr);
  struct entry_t {
    double weight;
    const info::unitinf_t* row;
  };
  std::vector<entry_t> list;
  const std::int32_t level = system.floor_entry.floor_level;
  const std::int32_t difficulty = d::difficulty_id();
  for (const auto& c : data::weighted_traps_at(level, difficulty).candidates)
    if (const info::unitinf_t* r = info::unit_table().find(c.id)) list.push_back({c.weight, r});
  const auto is_unique = [](const info::unitinf_t& r) { return r.has(info::fields::object::unique); };
  // This filter touches only the weighted list; the fixed traps below are placed without it.
  if (restricted || d::floor_type(system.floor_entry) != 0)
    std::erase_if(list, [](const entry_t& e) {
      const std::int32_t sub = e.row->get(info::fields::object::sub_kind);
      return e.row->type() == 4 && (sub == 3 || sub == 4);
    });
  // True while placing a unique object must still clear the other unique ones from the list.
  bool unique = true;
  if (trap_only) {
    std::erase_if(list, [&](const entry_t& e) { return !e.row->has(info::fields::object::ignitable) || is_unique(*e.row); });
    unique = false;
  }
  std::int32_t placed = 0;
  // Every placement goes through here, so a unique object from the fixed list also removes the
  // unique candidates from the weighted draws that follow.
  const auto place = [&](const info::unitinf_t* r) {
    if (!r) return false;
    stratum::int_point_t point{d::kUnset, d::kUnset};
    std::uint32_t dir = 4;
    if (!system.choose_placement_cell(*r, point, dir, cells, 0.0)) return false;
    if (!system.add_lower(*r, point, 0, 0, nullptr, 0).object) return false;
    ++placed;
    if (is_unique(*r) && unique) {
      std::erase_if(list, [&](const entry_t& e) { return is_unique(*e.row); });
      unique = false;
    }
    return true;
  };
  if (with_fixed_list)
    for (std::int32_t id : data::fixed_trap_ids_at(level, difficulty)) place(info::unit_table().find(id));
  std::int32_t marker = 0;
  if (reminiscence_id != d::kUnset) {
    draw_reminiscence_order(system);
    const auto& order = data::rem_section();
    const auto found = order.find(reminiscence_id);
    // The marker needs a drawn order number whose reminiscence is not yet held, and it counts only
    // if it really found a place.
    if (found != order.end() && found->second > 0 && !get_reminiscence(found->second))
      if (place(info::unit_table().find(kReminiscenceMarkerId))) marker = found->second;
  }
  // Written even when no marker was placed, so variable 39 does not keep the number of an earlier
  // floor.
  data::set_ivalue(39, marker);
  // Each pass is one attempt, not one success: a pick that finds no cell still uses up its turn.
  for (std::int32_t i = 0; i < count && !list.empty(); ++i) {
    std::vector<weighted_entry_t> entries;
    entries.reserve(list.size());
    double total = 0.0;
    // The entries are rebuilt on each pass because place may have shortened the list; their values
    // are indices into it as it stands now.
    for (std::size_t k = 0; k < list.size(); ++k) {
      entries.push_back({list[k].weight, k});
      total += list[k].weight;
    }
    const std::uint64_t k = pick_weighted_entry(d::trap_engine(system), entries, total);
    // The row pointer is passed by value, so place may erase the very entry it came from.
    place(list[static_cast<std::size_t>(k)].row);
  }
  return placed;
}

}  // namespace varune::battle
