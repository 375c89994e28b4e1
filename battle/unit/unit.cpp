/*
 * Implements the behaviour the unit kinds share: building a unit from parameters or a saved map,
 * writing it out, and answering questions about life, stats, passives, conditions and skills.
 * Passive queries draw on the kind's passive source, its condition map and an append-conditions
 * record shared between units. Stats start from a cache keyed on level and type, then gain passive
 * and equipment bonuses. Derived records are built on first use and kept until release_records, so
 * code that changes what they depend on must call it or recompute_status. The condition editors
 * report the ids held beforehand.
 */
#include "battle/unit/unit.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <set>
#include <string>

#include "battle/unit/controllers.h"
#include "battle/unit/condition_timers.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "vlib/log_stream.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"
#include "vlib/sound_table.h"

namespace varune::battle::unit {

namespace detail_unit {
constexpr condition_id kNoEntryCondition = 0x24000005;
constexpr condition_id kCountedCondition = 0x24000015;
constexpr condition_id kAppendedCondition = 0x2400002F;
constexpr std::uint64_t kStandardSeed = 0x0139408DCBBF7A44ull;
constexpr std::uint32_t kZeroSeedHigh = 0x0139408Du;

// Row bytes: size in cells at 16; flag byte 69 (0x40 breakable), 70 (0x02
// static, 0x20 takes part in entries).
std::int32_t row_size(const info::unitinf_t* row) { return row ? row->get(info::fields::placed::size) : 1; }
bool row_static(const info::unitinf_t* row) { return row && row->has(info::fields::creature::standing); }
bool row_breakable(const info::unitinf_t* row) { return row && row->has(info::fields::placed::breakable); }

// The permanent empty record of the static units, the last shared record,
// and the bad kind-1 rows already reported.
struct program_state_t {
  std::shared_ptr<data::append_conditions_t> empty = std::make_shared<data::append_conditions_t>();
  // Weak on purpose of lifetime: the units holding the record own it, and once the last one lets
  // go the lock in append_conditions fails and a new record is built.
  std::weak_ptr<data::append_conditions_t> last;
  std::set<std::int32_t> reported_stat_rows;
};
program_state_t& program_state() {
  static program_state_t state;
  return state;
}

const data::passive_set_t& empty_source() {
  static const data::passive_set_t empty;
  return empty;
}

// The sorted distinct condition ids of a map.
std::vector<condition_id> ids_of(const condition_map_t* map) {
  std::vector<condition_id> ids;
  if (!map) return ids;
  ids.reserve(map->size());
  for (const auto& [kind, entry] : *map) ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Inserts one entry; a condition keeps one entry per passive kind, the one
// with the longest duration (the first met on ties).
void insert_condition_entry(condition_map_t& map, std::int32_t kind, const condition_entry_t& entry) {
  map.emplace(kind, entry);
  const auto [first, last] = map.equal_range(kind);
  if (std::next(first) == last) return;
  auto best = last;
  for (auto it = first; it != last; ++it) {
    // Entries that other conditions placed under this kind are left alone, here and in the erase
    // loop. The new entry itself matches, so best is set by the end.
    if (it->second.condition != entry.condition) continue;
    if (best == last || it->second.value > best->second.value) best = it;
  }
  // Copied out first, because the loop below erases the entry best points to along with its
  // rivals.
  const condition_entry_t kept = best->second;
  for (auto it = map.lower_bound(kind); it != map.end() && it->first == kind;) {
    if (it->second.condition == entry.condition) it = map.erase(it);
    else ++it;
  }
  map.emplace(kind, kept);
}

// Removes the entries `drop` chooses (it may change an entry first); the
// ids held before are recorded at the first removal.
template <class Drop>
condition_change_t remove_entries(condition_map_t* map, Drop&& drop) {
  condition_change_t out;
  if (!map) return out;
  for (auto it = map->begin(); it != map->end();) {
    if (drop(it->second)) {
      if (!out.changed) {
        // Taken while the chosen entry is still in the map, so before lists the ids being removed
        // too. With no removal it stays empty, even if drop changed an entry.
        out.before = ids_of(map);
        out.changed = true;
      }
      it = map->erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

void log_line(const std::string& message) {
  LOG::logstream() << ("battle\\unit(-1): error: " + message + "\r\n") << std::flush;
}

// Keeps the kind-1 rows whose stat index A is 0..3; a row with another A is
// reported once per row id.
bool stat_index_ok(const info::passiveinf_t& row) {
  const std::int32_t a = row.value_a();
  if (a >= 0 && a <= 3) return true;
  if (program_state().reported_stat_rows.insert(row.owner_id()).second) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "stat bonus row 0x%08x names stat %d (not 0..3); skipped",
                  static_cast<unsigned>(row.owner_id()), a);
    log_line(buffer);
  }
  return false;
}
}  // namespace detail_unit

void reset_unit_program_state() {
  auto& state = detail_unit::program_state();
  state.last.reset();
  state.reported_stat_rows.clear();
}

// Units that already hold the record keep it until their own release_records. For a change of the
// global condition word to reach them, both calls are needed.
void drop_shared_append_conditions() { detail_unit::program_state().last.reset(); }

// ---- construction ----

gameid::UNIT_ID next_object_id(std::int32_t& serial) {
  const gameid::UNIT_ID id = gameid::unit_id_of_serial(serial);
  // The sum goes through unsigned so that the step past 0x7FFFFFFF wraps to the lowest negative
  // value instead of overflowing a signed integer.
  serial = static_cast<std::int32_t>(static_cast<std::uint32_t>(serial) + 1u);
  return id;
}

std::array<std::uint32_t, 2> unit_seed_words(gameid::UNIT_ID id, const std::uint32_t (&words)[4]) {
  const auto u = static_cast<std::uint32_t>(id);
  const std::uint32_t q = u / 7u;
  // For id 100, q is 14: high is words[2] rotated left by 14, and low is words[0] rotated left by
  // 7. Ids next to each other thus get different low words even though they often share high.
  const std::uint32_t high = std::rotl(words[q % 4u], static_cast<int>(q % 32u));
  const std::uint32_t low = std::rotl(words[u % 4u], static_cast<int>(u % 31u));
  // A xorshift generator whose state is all zero yields nothing but zeros, so that one case takes
  // the standard seed, low half first as in the normal return.
  if (high == 0 && low == 0) {
    return {static_cast<std::uint32_t>(detail_unit::kStandardSeed),
            static_cast<std::uint32_t>(detail_unit::kStandardSeed >> 32)};
  }
  return {low, high};
}

object_init_t unit_init_from_parameters(system_t* system, std::int32_t& serial, const std::uint32_t (&words)[4],
                                        const info::unitinf_t* row, std::int32_t x, std::int32_t z,
                                        std::int32_t dir, std::uint32_t type, const unit_t* inherit) {
  object_init_t init;
  init.system = system;
  init.id = next_object_id(serial);
  init.row = row;
  init.x = x;
  init.z = z;
  init.dir = dir;
  // The seeds are derived from the id, so the id has to be drawn first.
  const auto seeds = unit_seed_words(init.id, words);
  init.seeds[0] = seeds[0];
  init.seeds[1] = seeds[1];
  init.type = type;
  if (inherit) {
    // The new unit shares the controller objects with the old one; they are not duplicated. The id
    // and the seeds are still its own.
    init.log = inherit->log_controller;
    init.ai = inherit->ai_controller;
    init.attachment = inherit->attachment;
    init.general = inherit->general;
    init.hug = inherit->hug;
  }
  return init;
}

object_init_t unit_init_from_saved(system_t* system, std::int32_t& serial, const packed_value_t& map,
                                   const info::unitinf_t* row, std::uint32_t type) {
  object_init_t init;
  init.system = system;
  init.id = next_object_id(serial);
  init.row = row;
  // Only values stored as integers count. A string or a floating value under the right key is
  // treated like a missing key, and the default stays.
  const auto is_integer = [](const packed_value_t* v) {
    return v && v->is_view() && (v->type() == packed_int || v->type() == packed_uint);
  };
  const auto integer = [&](const char* key) -> packed_result_t<std::int32_t> {
    const packed_value_t* v = map.find(key);
    if (!is_integer(v)) return {};
    return v->as_int32();
  };
  if (const auto x = integer("x"); x.ok) init.x = x.value;
  if (const auto z = integer("z"); z.ok) init.z = z.value;
  if (const auto dir = integer("dir"); dir.ok) init.dir = dir.value;
  init.seeds[0] = 0;
  init.seeds[1] = detail_unit::kZeroSeedHigh;
  if (const packed_value_t* seeds = map.find("seeds"); seeds && seeds->is_array() && seeds->size() >= 2) {
    const auto low = seeds->at(0)->as_uint64();
    const auto high = seeds->at(1)->as_uint64();
    // The two words are taken together or not at all: one bad item leaves both defaults, so a
    // saved half is never mixed with a default half.
    if (is_integer(seeds->at(0)) && is_integer(seeds->at(1)) && low.ok && high.ok) {
      init.seeds[0] = static_cast<std::uint32_t>(low.value);
      init.seeds[1] = static_cast<std::uint32_t>(high.value);
    }
  }
  init.type = type;
  logic::restore_controllers(map, init);
  if (const packed_value_t* general = map.find("general"); general && general->is_array() && general->size() >= 1) {
    if (const auto g = general->at(0)->as_int32(); g.ok && is_integer(general->at(0))) init.general = g.value;
    // The life meter; a record of one item keeps 0.
    if (general->size() >= 2) {
      if (const auto m = general->at(1)->as_int32(); m.ok && is_integer(general->at(1))) init.life_meter = m.value;
    }
  }
  if (const packed_value_t* hug = map.find("hug2"); hug && hug->is_array()) init.hug = hug_t::restore(*hug);
  return init;
}

object_init_t unit_init_from_parameters(system_t& system, const info::unitinf_t* row, std::int32_t x,
                                        std::int32_t z, std::int32_t dir, std::uint32_t type,
                                        const unit_t* inherit) {
  // The counter starts at 1 and serves both this form and the saved one, so created and loaded
  // units draw their ids from a single running series.
  if (!system.stratum_token) system.stratum_token = std::make_shared<std::int32_t>(1);
  const std::uint32_t words[4] = {system.seeds.x, system.seeds.y, system.seeds.z, system.seeds.w};
  return unit_init_from_parameters(&system, *system.stratum_token, words, row, x, z, dir, type, inherit);
}

object_init_t unit_init_from_saved(system_t& system, const packed_value_t& map, const info::unitinf_t* row,
                                   std::uint32_t type) {
  if (!system.stratum_token) system.stratum_token = std::make_shared<std::int32_t>(1);
  return unit_init_from_saved(&system, *system.stratum_token, map, row, type);
}

unit_t::unit_t(const object_init_t& init)
    : object_t(init),
      has_area_t(detail_unit::row_size(init.row), init.x, init.z),
      has_dir_t(init.dir),
      has_seeds_t(init.seeds[0], init.seeds[1]),
      type(init.type),
      log_controller(init.log),
      ai_controller(init.ai),
      pc_controller(init.pc),
      hug(init.hug),
      general(init.general),
      life_meter(init.life_meter) {}

unit_t::~unit_t() = default;

void unit_t::stir_seeds() {}

void unit_t::save(value_writer_base_t& writer) const {
  object_t::save(writer);
  writer.member("x", has_area_t::area.x0);
  writer.member("z", has_area_t::area.y0);
  writer.member("dir", dir);
  {
    auto words = writer.member_array("seeds");
    words.write(seeds.low());
    words.write(seeds.high());
  }
  writer.member("type", type);
  if (pc_controller) {
    // The key is written by hand and the controller's writer supplies the value, so nothing may be
    // written between the two. The same holds for "ai" and "hug2".
    writer.write(std::string_view("pc"));
    logic::save_pc(*pc_controller, writer);
  }
  if (ai_controller) {
    writer.write(std::string_view("ai"));
    logic::save_ai(*ai_controller, writer);
  }
  {
    auto array = writer.member_array("general");
    array.write(general);
    // A meter of 0 keeps the one-item form.
    if (life_meter != 0) array.write(life_meter);
  }
  if (hug) {
    writer.write(std::string_view("hug2"));
    hug->save(writer);
  }
}

void unit_t::relink(const id_map_t& ids) {
  // The lookup turns a held unit's id into a live pointer through the system's unit map. It gives
  // null when there is no system, when the id is unknown, or when the object found is not a unit.
  hug_relink_loaded(*this, ids, [this](gameid::UNIT_ID held_id) -> std::shared_ptr<unit_t> {
    if (!system) return nullptr;
    const auto found = system->units.find(held_id);
    if (found == system->units.end()) return nullptr;
    return std::dynamic_pointer_cast<unit_t>(found->second);
  });
}

std::vector<object_entry_t> unit_t::entries(std::int32_t kind) const {
  if (!entry_allowed(kind)) return {};
  return object_t::entries(kind);
}

bool unit_t::entry_allowed(std::int32_t kind) const {
  // Kinds 16 and 17 skip the life test but not the condition test. Kind 22 is the reverse: it
  // needs at least one life point and then passes in spite of the condition. Every other kind has
  // to pass both.
  if (kind != 16 && kind != 17) {
    if (life() < 1.0) return false;
    if (kind == 22) return true;
  }
  return !find_int_record(detail_unit::kNoEntryCondition);
}

std::int32_t unit_t::base_weapon_id() const { return current_row ? current_row->second_id() : 0; }
std::int32_t unit_t::weapon_id() const { return base_weapon_id(); }

// The smaller of x and the current life, with any life under one point counted as none. At life
// 30, x of 50 gives 30 and x of 10 gives 10; at life 0.5 the answer is 0.
double unit_t::life_capped(double x) const {
  const double l = life();
  if (l < 1.0) return 0.0;
  return x < l ? x : l;
}

double capped_life(double current, double x, bool cap_flag, double cap) {
  // With a cap of 100 and x of 130, a current life of 80 gives 100 and a current life of 120 gives
  // 120. An x of 90 passes unchanged in both cases.
  if (!cap_flag || !(x > cap)) return x;
  return current > cap ? current : cap;
}

double unit_t::effective_life() const {
  const double l = life();
  if (l < 1.0) return 0.0;
  const double m = max_life();
  return l < m ? l : m;
}

double unit_t::max_life() const {
  stats_t s;
  stats(s);
  return s[0];
}

double unit_t::base_max_life() const { return max_life(); }

bool unit_t::in_pinch() const {
  if (life() < 1.0) return true;
  // The floor of 1 keeps the division sound for kinds that override max_life.
  const double m = std::max(1.0, max_life());
  // At a threshold of 0.2 and a maximum of 100, life 15 is a pinch and life 30 is not.
  // capture_chance reads the same configuration value, so the two agree on where the pinch begins.
  return life_capped(m) / m <= data::config_real(26, 0.2);
}

void unit_t::basic_action_into(basic_action_record_t& out, std::int32_t& value) const {
  passive_set_t set;
  passives_of_kind(set, 86);
  const basic_skill_record_t& skill = basic_skill_record();
  // The test is on the row, not on the record's action id: without a row the action is 0x220000F1
  // at no cost, and the record's own default id is not used here.
  if (skill.row) {
    value = skill.row->mp_cost();
    out = basic_action_record_t{static_cast<std::uint8_t>(skill.row->has(info::fields::skill::basic_like) ? 1 : 0),
                                skill.row->action_id(), std::move(set), 0, 1};
  } else {
    value = 0;
    out = basic_action_record_t{1, 0x220000F1, std::move(set), 0, 1};
  }
}

basic_action_record_t unit_t::basic_action() const {
  basic_action_record_t out;
  std::int32_t value = 0;
  basic_action_into(out, value);
  return out;
}

basic_action_spec_t unit_t::basic_action_spec() const {
  basic_action_record_t record = basic_action();
  return {record.action_id, std::move(record.passives), record.byte};
}

bool unit_t::action_overridden() const { return false; }

std::shared_ptr<logic::advance_conditions_result_t> unit_t::advance_conditions() {
  auto result = std::make_shared<logic::advance_conditions_result_t>();
  step::advance_condition_timers(*this, *result);
  return result;
}

void unit_t::passive_stat_bonus(stats_t& out, const stats_t& base) const {
  out = {0.0, 0.0, 0.0, 0.0};
  if (!has_passive(1)) return;
  // The visitor answers false for each row so that the visit goes on to the end; true would stop
  // it at the first match.
  has_passive_if(1, [&](const info::passiveinf_t& row) {
    if (detail_unit::stat_index_ok(row)) {
      const auto i = static_cast<std::size_t>(row.value_a());
      // x is a flat amount and y a share of the base: x 5 and y 0.25 on a base of 200 add 55. The
      // share is taken from base, not from the running sum, so several rows add up without
      // compounding.
      out[i] += static_cast<double>(row.x()) + static_cast<double>(row.y()) * base[i];
    }
    return false;
  });
}

void unit_t::equipment_bonus(stats_t& out) const {
  stats_t base;
  base_stats(base);
  equipment_bonus_for(out, base);
}

std::vector<std::int32_t> unit_t::planned_route() const { return {}; }

bool unit_t::set_form(const info::unitinf_t* row, bool, std::uint8_t flag_b) {
  // Setting the same row and flag again reports no change and keeps the cached records. Any real
  // change drops them, as the basic skill and the static test depend on the current row.
  if (row == current_row && flag_b == form_flag) return false;
  current_row = row;
  form_flag = flag_b;
  release_records();
  return true;
}

bool unit_t::is_static() const { return detail_unit::row_static(current_row); }
bool unit_t::has_static_condition() const { return false; }
bool unit_t::is_static_alt() const { return is_static(); }
// Static follows the current form, but breakable is read from the row the unit began with, so
// set_form can change the first half of the answer only.
bool unit_t::is_static_solid() const { return is_static() && !detail_unit::row_breakable(initial_row); }
bool unit_t::is_away() const { return false; }
bool unit_t::static_condition() const { return false; }

logic::log_t& unit_t::controller() {
  // The class decides first, so log_controller is neither created nor read here for NPC kinds and
  // the player.
  if (is_npc_class(unit_class)) return logic::npc_controller(*this);
  if (unit_class == unit_class_t::player) return logic::unit_controller(*this);
  if (!log_controller) log_controller = std::make_shared<logic::log_t>();
  return *log_controller;
}

std::int32_t unit_t::controller_mark() {
  logic::log_t& c = controller();
  // Reading has an effect: a mark left over after passive 28 has gone is cleared in the
  // controller, not merely hidden.
  if (c.mark != 0 && !has_passive(28)) c.mark = 0;
  return c.mark;
}

void unit_t::extra_conditions(std::vector<condition_id>& list) const {
  if (!has_passive(32)) return;
  has_passive_if(32, [&](const info::passiveinf_t& row) {
    // One row can name two conditions; zero means none. Duplicates may enter the list, and
    // extra_condition_ids sorts and removes them.
    if (row.value_a() != 0) list.push_back(row.value_a());
    if (row.value_b() != 0) list.push_back(row.value_b());
    return false;
  });
}

// Each record is rebuilt at its next query. References and pointers into them, such as the result
// of basic_skill_record, end here. The base-stat cache is not touched; recompute_status
// invalidates that itself.
void unit_t::release_records() {
  inner_skill_list.list.reset();
  outer_skill_list.list.reset();
  basic_skill.reset();
  append_conditions_record.reset();
}

std::int32_t unit_t::reference_level() const { return best_level(); }
std::int32_t unit_t::mapped_id() const { return 0; }
void unit_t::pending_turn_end_orders(std::vector<std::shared_ptr<act::order_t>>&, std::int32_t) {}
void unit_t::append_voice_entries(std::vector<sound::voice_t>& voices, std::int32_t situation, std::int32_t) {
  // entries already returns nothing when entry_allowed refuses the situation, so only the voice
  // table remains to be asked.
  for (const object_entry_t& e : entries(situation))
    if (accepts_voice(e.kind)) voices.push_back({e.row_id, e.value, e.kind});
}

bool unit_t::accepts_voice(std::int32_t code) {
  return current_row && sound::find_voice_row(sound::voice_t{current_row->id(), 0, code}.key()) != nullptr;
}

bool unit_t::recompute_status() {
  stats_t before;
  // Read before the release, while the cached records still describe the old state; otherwise both
  // readings would match and a change would go unreported.
  stats(before);
  release_records();
  stats_level = 0;
  // ~type can never equal type, so the next base_stats call recomputes whatever the level is, even
  // a level of 0.
  stats_type = ~type;
  stats_t after;
  stats(after);
  return before != after;
}

bool unit_t::hidden_query() const { return is_away(); }

void unit_t::stats(stats_t& out) const {
  stats_t base;
  base_stats(base);
  stats_t bonus;
  passive_stat_bonus(bonus, base);
  // Passive bonuses are worked out on the bare base values, and base is passed on to the equipment
  // step as well, so neither source multiplies the other's gain.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = base[i] + bonus[i];
  add_equipment_bonus(out, base);
  // Maximum life never falls below one point, even with no row or with negative bonuses. The other
  // three stats have no floor.
  if (out[0] < 1.0) out[0] = 1.0;
}

void unit_t::base_stats(stats_t& out) const {
  const std::int32_t lv = level();
  // The whole type word is part of the key although only the bits 0x0C, 0x400 and 0x800 reach the
  // growth call. The row is not part of it: growth uses initial_row, which set_form leaves alone.
  if (stats_level != lv || stats_type != type) {
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    if (initial_row) {
      data::unit_growth_value(values, lv, (type & 0x0Cu) != 0, (type & 0x400u) != 0, (type & 0x800u) != 0,
                              *initial_row);
    }
    for (std::size_t i = 0; i < 4; ++i) stats_cache[i] = values[i];
    stats_level = lv;
    stats_type = type;
  }
  out = stats_cache;
}

// ---- passives ----

data::append_conditions_t* unit_t::append_conditions() const {
  if (append_conditions_record) return append_conditions_record.get();
  auto& state = detail_unit::program_state();
  if (is_static()) {
    append_conditions_record = state.empty;
    return append_conditions_record.get();
  }
  // Any record still held by a non-static unit is reused as it stands, without looking at the
  // global condition word again.
  if (auto shared = state.last.lock()) {
    append_conditions_record = std::move(shared);
    return append_conditions_record.get();
  }
  auto record = std::make_shared<data::append_conditions_t>();
  if (system && system->global_condition_word != 0) {
    for (const info::passiveinf_t& row : data::passive_rows_for(detail_unit::kAppendedCondition))
      record->rows.emplace(row.kind(), &row);
  }
  // Published before the move below empties record.
  state.last = record;
  append_conditions_record = std::move(record);
  return append_conditions_record.get();
}

bool unit_t::has_passive(std::int32_t kind) const {
  const passive_source_t* source = passive_source();
  const condition_map_t* cond = conditions();
  bool maps = true;
  // For the player's source, the status record decides: without one, neither the source nor any
  // condition map is consulted, and with one, its passives stand in when conditions() gives no
  // map.
  if (data::is_player_passive_set(source)) {
    const auto& status = data::game_record().status;
    if (!status) maps = false;
    else if (!cond) cond = &status->passives;
  }
  // The source is searched only when a condition map is present too. Otherwise the answer rests on
  // the append-conditions record alone.
  if (maps && cond) {
    if (source && source->find(kind) != source->end()) return true;
    if (cond->find(kind) != cond->end()) return true;
  }
  const data::append_conditions_t* app = append_conditions();
  return app->rows.find(kind) != app->rows.end();
}

// Adds to out without clearing it. Rows are kept by address, so a row held several times, or found
// in two places, appears once and its count is lost.
void unit_t::passives_of_kind(passive_set_t& out, std::int32_t kind) const {
  const passive_source_t* source = passive_source();
  const data::passive_counts_t counts =
      data::collect_passives(kind, source ? *source : detail_unit::empty_source(), conditions(), nullptr);
  for (const auto& [row, count] : counts)
    if (row) out.insert(row);
  const data::append_conditions_t* app = append_conditions();
  const auto [first, last] = app->rows.equal_range(kind);
  for (auto it = first; it != last; ++it)
    if (it->second) out.insert(it->second);
}

// Stops at the first row the predicate accepts. Callers that want to gather from every row pass a
// visitor that collects and returns false, and ignore the result.
bool unit_t::has_passive_if(std::int32_t kind,
                            const std::function<bool(const info::passiveinf_t&)>& predicate) const {
  if (!predicate) return false;
  const passive_source_t* source = passive_source();
  if (data::visit_passives(kind, source ? *source : detail_unit::empty_source(), conditions(), nullptr, predicate))
    return true;
  const data::append_conditions_t* app = append_conditions();
  const auto [first, last] = app->rows.equal_range(kind);
  for (auto it = first; it != last; ++it)
    if (it->second && predicate(*it->second)) return true;
  return false;
}

bool unit_t::find_int_record(condition_id id) const {
  const condition_map_t* map = conditions();
  if (!map) return false;
  // The map is keyed by passive kind, not by condition, so finding an id takes a walk over all
  // entries.
  for (const auto& [kind, entry] : *map) {
    if (entry.id == id) return true;
  }
  return false;
}

std::vector<condition_id> unit_t::condition_ids() const { return detail_unit::ids_of(conditions()); }

std::vector<condition_id> unit_t::extra_condition_ids() const {
  std::vector<condition_id> list;
  extra_conditions(list);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// An entry matches through its source condition or through the owner id stored in it. Entries with
// no source condition are swept out in the same pass, whatever id was asked for.
condition_change_t unit_t::remove_condition(condition_id id) {
  return detail_unit::remove_entries(conditions_for_write(), [&](condition_entry_t& entry) {
    return !entry.condition || entry.condition->id() == id || entry.id == id;
  });
}

condition_change_t unit_t::add_condition(const info::conditioninf_t& row, double duration) {
  const auto rows = data::passive_rows_for(row.id());
  // A condition without passive rows has nothing to store, so the map is not even requested and
  // the result says unchanged.
  condition_map_t* map = rows.empty() ? nullptr : conditions_for_write();
  if (!map) return {};
  // The ids must be collected before the inserts. The result says changed even when a longer entry
  // of the same condition was already there and stayed.
  condition_change_t out{true, detail_unit::ids_of(map)};
  for (const info::passiveinf_t& r : rows)
    detail_unit::insert_condition_entry(*map, r.kind(), condition_entry_t{r.owner_id(), r.second(), &r, &row, duration});
  return out;
}

condition_change_t unit_t::add_condition(const info::conditioninf_t& row, std::int32_t duration) {
  return add_condition(row, static_cast<double>(duration));
}

condition_copy_t unit_t::copy_conditions_from(const unit_t& source, bool same, bool other) {
  // Entries are copied out before this unit's map is opened for writing, so inserting cannot
  // disturb the walk even when source is this same unit.
  std::vector<condition_entry_t> taken;
  if (const condition_map_t* from = source.conditions()) {
    for (const auto& [kind, entry] : *from) {
      if (!entry.row || !entry.condition) continue;
      if ((same && entry.condition->copied_to_same()) || (other && entry.condition->copied_to_other()))
        taken.push_back(entry);
    }
  }
  condition_map_t* map = taken.empty() ? nullptr : conditions_for_write();
  if (!map) return {};
  condition_copy_t out;
  out.before = detail_unit::ids_of(map);
  out.changed = true;
  for (const condition_entry_t& entry : taken) {
    out.copied.push_back(entry.condition->id());
    // The remaining duration travels with the entry, and the usual rule applies: if this unit
    // already has the condition for longer, its own duration stays.
    detail_unit::insert_condition_entry(
        *map, entry.row->kind(),
        condition_entry_t{entry.row->owner_id(), entry.row->second(), entry.row, entry.condition, entry.value});
  }
  // A condition with three passive rows is pushed three times above; the caller gets its id once.
  std::sort(out.copied.begin(), out.copied.end());
  out.copied.erase(std::unique(out.copied.begin(), out.copied.end()), out.copied.end());
  return out;
}

condition_change_t unit_t::clear_conditions() {
  return detail_unit::remove_entries(conditions_for_write(), [](condition_entry_t&) { return true; });
}

condition_change_t unit_t::clear_transient_conditions() {
  return detail_unit::remove_entries(conditions_for_write(), [](condition_entry_t& entry) {
    // Only an entry with its row, its condition and the keep flag survives; one lacking either
    // pointer goes.
    return !(entry.row && entry.condition && entry.condition->kept_when_transient());
  });
}

condition_change_t unit_t::cure_conditions() {
  return detail_unit::remove_entries(conditions_for_write(),
                                     [](condition_entry_t& entry) { return !entry.row || entry.row->cured(); });
}

condition_change_t unit_t::step_counted_condition() {
  return detail_unit::remove_entries(conditions_for_write(), [](condition_entry_t& entry) {
    if (!entry.row) return true;
    if (entry.id != detail_unit::kCountedCondition) return false;
    entry.value -= 1.0;
    // A value of 1 drops to 0 and stays; the next call takes it to -1 and removes it. An entry of
    // 2 thus lasts through two calls and goes on the third. The margin of 0.1 absorbs rounding
    // near zero. A call that only counts down reports no change.
    return entry.value < -0.1;
  });
}

// ---- derived values ----

std::pair<float, float> unit_t::passive_factor_pair() const {
  if (!has_passive(119)) return {1.0f, 1.0f};
  std::pair<float, float> out{0.0f, 0.0f};
  has_passive_if(119, [&](const info::passiveinf_t& row) {
    // The two maxima are independent: rows (0.5, 2) and (1.5, 1) give (1.5, 2). Starting at 0
    // rather than 1 lets a lone row of 0.5 lower the factor, while negative values are cut to 0.
    out.first = std::max(out.first, row.x());
    out.second = std::max(out.second, row.y());
    return false;
  });
  return out;
}

std::vector<unit_t::passive_rate_t> unit_t::passive_rate_list() const {
  std::vector<passive_rate_t> list;
  if (!has_passive(95)) return list;
  // The pair is computed once from the kind-119 rows and attached to every kind-95 row alike; it
  // does not vary by id.
  const auto f = passive_factor_pair();
  has_passive_if(95, [&](const info::passiveinf_t& row) {
    if (row.value_a() != 0) list.push_back({row.value_a(), f.first, f.second});
    return false;
  });
  return list;
}

std::pair<std::vector<condition_id>, std::vector<condition_id>> unit_t::condition_mark_lists() const {
  std::pair<std::vector<condition_id>, std::vector<condition_id>> out;
  out.first = extra_condition_ids();
  for (const passive_rate_t& rate : passive_rate_list()) out.second.push_back(rate.id);
  return out;
}

// Gives 0 without passive 27, or when some row of 28 has A below 1. Otherwise it gives 1 if some
// row of 27 has A below 1, and -1 if none has.
std::int32_t unit_t::compare_passives_27_28() const {
  if (!has_passive(27)) return 0;
  const auto below_one = [](const info::passiveinf_t& row) { return row.value_a() < 1; };
  if (has_passive(28) && has_passive_if(28, below_one)) return 0;
  return has_passive_if(27, below_one) ? 1 : -1;
}

// The mirror of the method above with the signs turned. If both kinds have a row with A below 1,
// both methods give 0; if both kinds are present and neither has one, this gives 1 and the other
// -1.
std::int32_t unit_t::compare_passives_28_27() const {
  if (!has_passive(28)) return 0;
  const auto below_one = [](const info::passiveinf_t& row) { return row.value_a() < 1; };
  if (has_passive(27) && has_passive_if(27, below_one)) return 0;
  return has_passive_if(28, below_one) ? -1 : 1;
}

const basic_skill_record_t& unit_t::basic_skill_record() const {
  const std::int32_t h = has_passive(94) ? 1 : 0;
  // The key notices only that passive 94 came or went. A change of best level, of the current row
  // or of which kind-94 row applies needs release_records before it shows here.
  if (h != basic_skill_key) {
    basic_skill.reset();
    basic_skill_key = h;
  }
  if (basic_skill) return *basic_skill;
  std::int32_t skill_id = 0;
  if (h) {
    passive_set_t rows;
    passives_of_kind(rows, 94);
    for (const info::passiveinf_t* row : rows) {
      if (row->value_a() != 0) {
        skill_id = row->value_a();
        break;
      }
    }
  }
  // The master row is the fallback, also when passive 94 is present but all its rows carry 0.
  if (skill_id == 0 && current_row) {
    if (const info::masterinf_t* master = info::master_table().find(current_row->id())) {
      const std::int32_t best = best_level();
      for (int i = 0; i < 10; ++i) {
        const info::skill_entry_t& entry = master->entry(i);
        if (entry.skill_id() == 0) {
          // An empty first slot means the row has no list at all and ends the search; an empty
          // slot further on is just passed over.
          if (i == 0) break;
          continue;
        }
        // The range is half open: with entries 1 to 10 and 10 to 20, best level 10 picks the
        // second.
        if (entry.from() <= best && entry.to() > best) {
          skill_id = entry.skill_id();
          break;
        }
      }
    }
  }
  const info::skillinf_t* row = skill_id != 0 ? info::skill_table().find(skill_id) : nullptr;
  basic_skill = std::make_unique<basic_skill_record_t>(
      basic_skill_record_t{skill_id, row, row ? row->action_id() : 0x22000001});
  return *basic_skill;
}

// The choice refers to the entry owned by extra_skill, and each call replaces that entry. A choice
// from an earlier call must not be used after the next one.
void unit_t::set_extra_skill(std::int32_t skill_id, std::vector<skill_choice_t>& choices) const {
  auto entry = std::make_unique<unit_skill_entry_t>();
  // The bounds 0 and 0x7FFF keep the entry valid at any ordinary level.
  entry->set(skill_id, 0, 0x7FFF, 100.0f);
  extra_skill = std::move(entry);
  choices.push_back(skill_choice_t{extra_skill.get(), 0, 1});
}

double capture_chance(const info::captureinf_t& row, const capture_rates_t& rates, std::int32_t count, double life,
                      double max_life) {
  const double d = data::config_real(26, 0.2);
  // The lower bound keeps the later division away from zero when the threshold is configured as 1.
  const double s = std::max(1.0 - d, DBL_MIN);
  const double ratio = std::clamp(life / std::max(1.0, max_life), 0.0, 1.0);
  const double first = rates.first;
  const double last = rates.last;
  double base = last;
  // Valets listed in the dvalet section get the last rate at once, whatever the count.
  if (data::dvalet_section().count(row.valet_id()) == 0) {
    // The rate moves evenly from first to last over the attempts. With 5 attempts, first 20 and
    // last 60, the third gives t 0.5 and a base of 40. A single attempt uses last directly, which
    // also avoids dividing by zero.
    const double t = rates.attempts == 1 ? 1.0 : (count - 1.0) / (rates.attempts - 1.0);
    base = first == last ? first : first + (last - first) * t;
    // Holds the base at the end rate once count runs past attempts: a seventh try of 5 would reach
    // 80 and is cut to 60. Taking min and max allows rates that fall as well as rise.
    base = std::clamp(base, std::min(first, last), std::max(first, last));
  }
  // At or below the threshold the base is returned unscaled; pinch_factor is not applied here,
  // only as the starting point of the slope above it.
  if (ratio <= d) return base;
  const double full = rates.full_factor;
  const double pinch = rates.pinch_factor;
  double factor = pinch;
  if (full != pinch) {
    const float span = rates.full_factor - rates.pinch_factor;
    // Runs from pinch at the threshold to full at full life. With threshold 0.2, pinch 1, full 0.5
    // and ratio 0.6, the way is half covered and the factor is 0.75, so a base of 40 becomes 30.
    factor = static_cast<float>(pinch + static_cast<double>(span) * (ratio - d) / s);
  }
  // Rounding to float may step slightly past either end, and this brings it back.
  factor = std::clamp(factor, std::min(full, pinch), std::max(full, pinch));
  return factor * base;
}

}  // namespace varune::battle::unit
