/*
 * Ties a companion unit to records that outlive it, looked up by valet_id on each read or write
 * instead of being copied into the unit. The constructor creates or revives the status entry and
 * sets the avalet mark before it applies the form; retire() later takes back what must not carry
 * over, and runs from both attach_actor() and the destructor, so it has to bear repeated calls.
 * Changes of life, level or form go through writers that touch the record first, then drop cached
 * views or bump the shared revision. The chain is rebuilt from the turn order on every request.
 */
#include "battle/unit/valet.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <limits>

#include "battle/scene/system.h"
#include "battle/scene/turn_walk.h"
#include "data/game_ports.h"
#include "data/passive_sets.h"
#include "data/valets.h"
#include "vlib/packed_writer.h"

namespace varune::battle::unit {

namespace detail_valet {

constexpr condition_id kFormCondition = 0x24000012;
constexpr condition_id kShrinkCondition = 0x24000035;

// Life is fractional, so 0.5 left already counts as dead. store_life() and retire() use the same
// 1.0 limit.
bool alive(const unit_t& unit) { return unit.life() >= 1.0; }

// Whether the first cells of two units are neighbours (or the same cell).
bool adjacent(const unit_t& a, const unit_t& b) {
  // Diagonals count: (3,4) and (4,5) are neighbours, (3,4) and (5,4) are not.
  return std::abs(a.area()->x0 - b.area()->x0) <= 1 && std::abs(a.area()->y0 - b.area()->y0) <= 1;
}

// A pure lookup: an unknown id gives null and creates no entry, unlike status_entry_for_change().
data::status_entry_t* status_entry_of(std::int32_t id) {
  data::status_t& status = data::status_store_t::body(data::status_store());
  const auto it = status.entries.find(id);
  if (it == status.entries.end()) return nullptr;
  return &data::status_entry_t::body(it->second);
}

// Creates the entry when the id is new, and clears saved_valid even if the caller ends up writing
// the same value.
data::status_entry_t& status_entry_for_change(std::int32_t id) {
  data::status_t& status = data::status_store_t::body_for_change(data::status_store());
  data::status_entry_t& entry = data::status_entry_t::body(status.entries[id]);
  entry.saved_valid = 0;
  return entry;
}

const condition_map_t& empty_map() {
  static const condition_map_t map;
  return map;
}

void set_avalet(std::int32_t id, bool on) {
  auto& section = data::game_record().avalet;
  data::id_set_t& set = data::keyed_section_t::entries_b(section);
  if (on) {
    // saved_valid is cleared when the set really changes; adding an id already present leaves it
    // alone.
    if (set.insert(id).second) section.saved_valid = 0;
  } else if (set.erase(id) != 0) {
    section.saved_valid = 0;
  }
}

}  // namespace detail_valet

std::int32_t& valet_revision() {
  static std::int32_t revision = 0;
  return revision;
}

// Lines up the living units, leader first, then cuts the line at the nearest gap on each side of
// the unit. With L, A, B, C and a gap between A and B, the chain of B is B, C with index 0. A dead
// unit is not in the line and gets the empty view.
chain_view_t build_unit_chain(const unit_t& unit) {
  chain_view_t view;
  system_t* system = unit.system;
  if (!system) return view;
  std::vector<std::shared_ptr<unit_t>> line;
  line.reserve(system->turn_order.size() + 1);
  const std::shared_ptr<unit_t> leader = system->active_player();
  if (leader && detail_valet::alive(*leader)) line.push_back(leader);
  {
    turn_walk_t walk(*system);
    walk.erasing([&](const std::shared_ptr<unit_t>& member) {
      // The leader is already at the front, so it is skipped here to avoid listing it twice.
      if (member != leader && detail_valet::alive(*member)) line.push_back(member);
      return true;
    });
  }
  const auto found = std::find_if(line.begin(), line.end(), [&](const auto& u) { return u.get() == &unit; });
  if (found == line.end()) return view;
  std::size_t at = static_cast<std::size_t>(found - line.begin());
  std::size_t first = at;
  while (first > 0 && detail_valet::adjacent(*line[first - 1], *line[first])) --first;
  line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(first));
  // Erasing the front shifts the indexes: at 3 with first 2 becomes 1. The forward scan below
  // relies on the shifted value.
  at -= first;
  std::size_t last = at;
  while (last + 1 < line.size() && detail_valet::adjacent(*line[last + 1], *line[last])) ++last;
  line.erase(line.begin() + static_cast<std::ptrdiff_t>(last + 1), line.end());
  view.units = std::move(line);
  view.index = static_cast<std::int32_t>(at);
  return view;
}

valet_unit_t::valet_unit_t(const object_init_t& init) : npc_unit_t(init) {
  unit_class = unit_class_t::valet;
  valet_id = init.row ? init.row->id() : 0;
  // The tail slots 0, 1 and 2 follow the order in which save() writes chain_order, recalled and
  // summon_skill; change both together.
  summon_skill = init.npc_tail[2];
  chain_order = init.npc_tail[0];
  recalled = (init.npc_tail[1] & 0xFF) != 0;
  swap_flag = init.row && init.row->has(info::fields::creature::inherits);
  order_key = {chain_order, static_cast<std::uint8_t>(recalled ? 1 : 0)};
  ++valet_revision();

  data::status_t& status = data::status_store_t::body_for_change(data::status_store());
  // Must be read before the subscript below, which creates the entry and would make every valet
  // look known.
  const bool existed = status.entries.count(valet_id) != 0;
  data::status_entry_t& entry = data::status_entry_t::body(status.entries[valet_id]);
  entry.saved_valid = 0;
  if (existed) {
    // A known valet keeps its life but starts alive: 0.3 becomes 1.0, 250 stays 250.
    entry.hit_points = std::max(1.0, std::max(entry.hit_points, 0.0));
  } else {
    entry.hit_points = std::numeric_limits<double>::max();
  }
  entry.gauge = summon_skill;

  if (!existed && valet_id != 0) {
    if (data::valet_record_t* record = data::dvalet_find(valet_id)) {
      info::level_state_t levels{record->level, record->highest_level, record->experience};
      const std::int32_t lo = info::levelinf_threshold(levels.level);
      const std::int32_t next = info::levelinf_threshold(levels.level + 1);
      // A next threshold of INT_MIN pins the range to lo and avoids subtracting from INT_MIN. With
      // lo 100 and next 250, hi is 249, so experience 300 drops to 249. The outer max keeps lo <=
      // hi, which std::clamp requires.
      const std::int32_t hi = std::max(lo, next == INT_MIN ? lo : next - 1);
      record->experience = std::clamp(record->experience, lo, hi);
      record->highest_level = std::max(record->highest_level, record->level);
    }
  }
  if (!avalet_marked) {
    avalet_marked = true;
    detail_valet::set_avalet(valet_id, true);
  }
  if (find_int_record(detail_valet::kFormCondition)) {
    // The type bit is set before set_form(), so the override finds it already matching and skips
    // its own release_records().
    type |= friend_valet_form;
    set_form(initial_row, true, find_int_record(detail_valet::kShrinkCondition) ? 1 : 0);
  } else {
    type &= ~friend_valet_form;
    if (find_int_record(detail_valet::kShrinkCondition)) set_form(initial_row, false, 1);
  }
  finish_npc_construction();
}

valet_unit_t::~valet_unit_t() {
  retire();
  ++valet_revision();
  watcher.reset();
  passive_cache.reset();
}

void valet_unit_t::save(value_writer_base_t& writer) const {
  unit_t::save(writer);
  auto array = writer.member_array("valet");
  array.write(chain_order);
  array.write(recalled);
  array.write(summon_skill);
}

void valet_unit_t::attach_actor() {
  // Runs first so that retired_dead is taken from the life the valet had before the conditions are
  // cleared.
  retire();
  clear_conditions();
  attach_to_actor();
}

info::level_state_t valet_unit_t::dvalet_levels() const {
  if (const data::valet_record_t* r = data::dvalet_find_const(valet_id)) {
    return {r->level, r->highest_level, r->experience};
  }
  return {1, 1, 0};
}

std::int32_t valet_unit_t::level() const { return dvalet_levels().level; }
std::int32_t valet_unit_t::shown_level() const { return dvalet_levels().level; }
std::int32_t valet_unit_t::best_level() const { return dvalet_levels().highest; }
std::int32_t valet_unit_t::reference_level() const { return dvalet_levels().highest; }
std::int32_t valet_unit_t::level_cap() const { return data::max_level(); }

info::level_result_t valet_unit_t::set_level(std::int32_t n) {
  data::valet_record_t* record = data::dvalet_find(valet_id);
  if (!record) return {};
  info::level_state_t levels{record->level, record->highest_level, record->experience};
  info::level_result_t result;
  // The last argument flags a drop: 4 at level 5 passes 1, while 5 or more passes 0. The work is
  // done on a copy, then written back to the record.
  result = levels.set_level(result, data::max_level(), n, n < record->level ? 1 : 0);
  record->level = levels.level;
  record->highest_level = levels.highest;
  record->experience = levels.experience;
  if (result.kind > 0) release_records();
  return result;
}

info::level_result_t valet_unit_t::add_exp(std::int32_t n) {
  if (n == 0) return {};
  data::valet_record_t* record = data::dvalet_find(valet_id);
  if (!record) return {};
  // 64-bit sum clamped to the int range: a large gain cannot overflow.
  const std::int64_t sum = std::clamp<std::int64_t>(static_cast<std::int64_t>(record->experience) + n, 0, INT_MAX);
  info::level_state_t levels{record->level, record->highest_level, record->experience};
  info::level_result_t result;
  result = levels.set_exp(result, static_cast<std::int32_t>(sum), data::max_level());
  record->level = levels.level;
  record->highest_level = levels.highest;
  record->experience = levels.experience;
  if (result.kind > 0) release_records();
  // Runs for gains alone, after the record holds its new values.
  if (n > 0) data::raise_bexp(*record);
  return result;
}

void valet_unit_t::settle_exp(std::int32_t mode) {
  if (data::valet_record_t* record = data::dvalet_find(valet_id)) data::valet_rules_t::clamp_exp(*record, mode);
}

double valet_unit_t::life() const {
  // retire() refills the stored life of a dead valet, so without this flag the dead unit would
  // read as alive again.
  if (retired_dead) return 0.0;
  const data::status_entry_t* entry = detail_valet::status_entry_of(valet_id);
  if (!entry) return 0.0;
  return std::max(0.0, entry->hit_points);
}

void valet_unit_t::store_life(double value) {
  const bool alive_before = life() >= 1.0;
  data::status_entry_t& entry = detail_valet::status_entry_for_change(valet_id);
  double stored = value == 0.0 ? DBL_MIN : value;
  const bool keep_alive = system && (system->no_death_flags & 0x04) != 0;
  if (keep_alive && std::max(stored, 0.0) < 1.0) stored = 1.0;
  entry.hit_points = stored;
  // Compares through life(), not the stored value, so a valet held dead by retired_dead causes no
  // revision change.
  if ((life() >= 1.0) != alive_before) ++valet_revision();
}

void valet_unit_t::set_status_tag(std::int32_t value) {
  data::status_t& status = data::status_store_t::body_for_change(data::status_store());
  // Written to the root that all valets share, not to this valet's entry.
  status.skill_gauge = value;
}

bool valet_unit_t::set_life_capped(double x, bool cap_flag, double cap) {
  store_life(capped_life(life(), x, cap_flag, cap));
  return false;
}

bool valet_unit_t::set_life(double x, bool cap_flag) {
  return set_life_capped(x, cap_flag, cap_flag ? max_life() : 0.0);
}

count_limit_t valet_unit_t::count_limit() const { return cached_count_limit(view_cache); }

bool valet_unit_t::recompute_status() {
  // Kept in a variable because set_form() must run even when the base reports a change; inside the
  // || it could be skipped.
  const bool reformed = set_form(initial_row, find_int_record(detail_valet::kFormCondition),
                                 find_int_record(detail_valet::kShrinkCondition) ? 1 : 0);
  return unit_t::recompute_status() || reformed;
}

bool valet_unit_t::set_form(const info::unitinf_t* row, bool flag_a, std::uint8_t flag_b) {
  bool changed = false;
  if (((type & friend_valet_form) != 0) != flag_a) {
    type = flag_a ? (type | friend_valet_form) : (type & ~friend_valet_form);
    release_records();
    changed = true;
  }
  return unit_t::set_form(row, flag_a, flag_b) || changed;
}

// A companion's passives count its youkon points, as its status card shows.
const passive_source_t* valet_unit_t::passive_source() const { return cached_passive_source(passive_cache, true); }

condition_map_t* valet_unit_t::conditions_for_write() {
  // Never null, since a missing entry is created; merely asking for the map clears saved_valid.
  return &detail_valet::status_entry_for_change(valet_id).passives;
}

const condition_map_t* valet_unit_t::conditions() const {
  const data::status_entry_t* entry = detail_valet::status_entry_of(valet_id);
  return entry ? &entry->passives : &detail_valet::empty_map();
}

void valet_unit_t::release_records() {
  passive_cache.reset();
  view_cache = 0;
  unit_t::release_records();
}

std::int32_t valet_unit_t::mapped_id() const {
  const std::int32_t id = initial_row ? initial_row->id() : 0;
  if (id == 0) return 0;
  const data::id_map_t& map = data::keyed_section_t::entries(data::game_record().ryriki);
  const auto it = map.find(id);
  return it == map.end() ? 0 : it->second;
}

void valet_unit_t::unit_ahead(std::shared_ptr<unit_t>& out, bool leader_alive_only, bool member_alive_only) {
  out = system ? system->chain_previous(*this, leader_alive_only, member_alive_only) : nullptr;
}

void valet_unit_t::unit_behind(std::shared_ptr<unit_t>& out, bool alive_only) {
  out.reset();
  if (!system) return;
  // The walk ends at the leader after the last valet; nobody walks behind
  // the last valet.
  std::shared_ptr<unit_t> next = system->chain_next(*this, true, alive_only);
  if (next && !next->type_word().is_player()) out = std::move(next);
}

void valet_unit_t::chain(chain_view_t& out) { out = build_unit_chain(*this); }

void valet_unit_t::retire() {
  if (avalet_marked) {
    avalet_marked = false;
    // Taken on the first call, before the refill below; later calls keep that verdict.
    retired_dead = life() < 1.0;
  }
  if (condition_map_t* map = conditions_for_write()) {
    for (auto it = map->begin(); it != map->end();) {
      // Entries without a condition and the form condition are dropped; the others stay in the
      // record for the next unit with this id.
      const bool drop = !it->second.condition || it->second.condition->id() == detail_valet::kFormCondition;
      it = drop ? map->erase(it) : std::next(it);
    }
  }
  if (life() < 1.0 && valet_id != 0) detail_valet::set_avalet(valet_id, false);
  // Asks by id because life() stays at 0.0 for a retired dead valet.
  if (data::valet_life(valet_id) < 1.0) data::set_valet_life(valet_id, std::numeric_limits<double>::max());
}

}  // namespace varune::battle::unit
