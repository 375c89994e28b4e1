#include "data/valets.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>

#include "data/game_ports.h"

namespace varune::data {

namespace detail_valets {

constexpr std::int32_t race_kind = 0x10008;
constexpr std::int32_t youkon_limit_config = 180;

std::optional<std::int32_t>& kept_max_level() {
  static std::optional<std::int32_t> v;
  return v;
}

info::level_state_t state_of(const valet_record_t& r) { return {r.level, r.highest_level, r.experience}; }
void store_state(valet_record_t& r, const info::level_state_t& s) {
  r.level = s.level;
  r.highest_level = s.highest;
  r.experience = s.experience;
}

void set_keyed(lazy_section_t<id_map_t>& section, std::int32_t id, std::int32_t value) {
  id_map_t& map = keyed_section_t::entries(section);
  section.saved_valid = 0;
  if (value == 0) {
    map.erase(id);
  } else {
    map[id] = value;
  }
}

}  // namespace detail_valets

valet_record_t* dvalet_find(std::int32_t id) {
  if (id == 0) return nullptr;
  auto& map = dvalet_section_for_change();
  const auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

const valet_record_t* dvalet_find_const(std::int32_t id) {
  if (id == 0) return nullptr;
  const auto& map = dvalet_section();
  const auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

bool dvalet_exists(std::int32_t id) { return dvalet_find_const(id) != nullptr; }

std::int32_t valet_level(std::int32_t id) {
  const valet_record_t* r = dvalet_find_const(id);
  return r ? r->level : 0;
}

std::int32_t dvalet_field(std::int32_t id, std::int32_t index) {
  const valet_record_t* r = dvalet_find_const(id);
  if (!r) return 0;
  if (index == 4) return r->youkon[1] + r->youkon[2] + r->youkon[3];
  return index >= 0 && index < 4 ? r->youkon[index] : 0;
}

std::int32_t do_BTL_GetRemainExp(std::int32_t id) {
  const valet_record_t* r = dvalet_find_const(id);
  if (!r || r->level >= max_level()) return 0;
  const std::int32_t next = info::levelinf_threshold(r->level + 1);
  if (next == INT_MAX) return 0;
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(next) - r->experience));
}

const std::int32_t* active_valet_entry(std::int32_t id, bool create) {
  auto& section = game_record().avalet;
  id_set_t& set = keyed_section_t::entries_b(section);
  auto it = set.find(id);
  if (it == set.end()) {
    if (!create) return nullptr;
    section.saved_valid = 0;
    it = set.insert(id).first;
  }
  return &*it;
}

void set_valet_life(std::int32_t id, double value) {
  status_t& status = status_store_t::body_for_change(status_store());
  status_entry_t& entry = status_entry_t::body(status.entries[id]);
  entry.hit_points = value;
  entry.saved_valid = 0;
}

double valet_life(std::int32_t id) {
  status_t& status = status_store_t::body(status_store());
  const auto it = status.entries.find(id);
  if (it == status.entries.end()) return std::numeric_limits<double>::max();
  return status_entry_t::body(it->second).hit_points;
}

bool valet_alive(std::int32_t id) { return valet_life(id) >= 1.0; }

std::int32_t bexp_value(std::int32_t id) {
  const id_map_t& map = keyed_section_t::entries(game_record().bexp);
  const auto it = map.find(id);
  return it == map.end() ? 0 : it->second;
}

void raise_bexp(const valet_record_t& record) {
  if (record.experience == 0) return;
  auto& section = game_record().bexp;
  id_map_t& map = keyed_section_t::entries(section);
  section.saved_valid = 0;
  auto [it, added] = map.emplace(record.id, record.experience);
  if (!added) it->second = std::max(it->second, record.experience);
}

void raise_bexp_of(std::int32_t id) {
  if (const valet_record_t* r = dvalet_find_const(id)) raise_bexp(*r);
}

std::int32_t max_level() {
  auto& kept = detail_valets::kept_max_level();
  if (!kept) kept = config_int(7, config_int(8, 99));
  return *kept;
}

void reset_valet_caches() { detail_valets::kept_max_level().reset(); }

info::level_result_t valet_rules_t::set_level(valet_record_t& record, std::int32_t level, std::int32_t mode) {
  info::level_state_t s = detail_valets::state_of(record);
  info::level_result_t out;
  s.set_level(out, max_level(), level, mode);
  detail_valets::store_state(record, s);
  return out;
}

info::level_result_t valet_rules_t::assign(valet_record_t& record, std::int32_t level, std::int32_t highest,
                                           std::int32_t experience) {
  const std::int32_t old_level = record.level;
  const std::int32_t old_highest = record.highest_level;
  record.level = level;
  record.highest_level = highest;
  record.experience = experience;
  if (highest > old_highest) return {static_cast<std::int32_t>(info::level_result::new_highest), old_highest, highest};
  if (level > old_level) return {static_cast<std::int32_t>(info::level_result::rose), old_highest, highest};
  if (level < old_level) return {static_cast<std::int32_t>(info::level_result::fell), old_highest, highest};
  return {};
}

info::level_result_t valet_rules_t::add_exp(valet_record_t& record, std::int32_t delta) {
  info::level_state_t s = detail_valets::state_of(record);
  info::level_result_t out;
  const std::int64_t sum = static_cast<std::int64_t>(record.experience) + delta;
  s.set_exp(out, static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, INT32_MAX)), max_level());
  detail_valets::store_state(record, s);
  return out;
}

std::int32_t valet_rules_t::clamp_exp(valet_record_t& record, std::int32_t mode) {
  const std::int32_t before = record.experience;
  info::level_state_t s = detail_valets::state_of(record);
  s.clamp_exp(mode);
  detail_valets::store_state(record, s);
  return before;
}

bool valet_race_key(std::int32_t id, std::int32_t& key) {
  const std::uint64_t k = (static_cast<std::uint64_t>(detail_valets::race_kind) << 32) | static_cast<std::uint32_t>(id);
  const info::racenoinf_t* row = info::raceno_table().find(k);
  if (!row) return false;
  key = row->i32(8);
  return true;
}

std::int32_t youkon_limit_of(const valet_record_t& record, std::int32_t index) {
  const std::int32_t limit = config_int(detail_valets::youkon_limit_config, 50);
  if (index == 4) return limit;
  if (index < 0 || index > 3) return 0;
  return limit + record.youkon[index] - (record.youkon[1] + record.youkon[2] + record.youkon[3]);
}

std::int32_t do_BTL_GetValetYoukonLimit(std::int32_t id, std::int32_t index) {
  const valet_record_t* r = dvalet_find_const(id);
  return r ? youkon_limit_of(*r, index) : 0;
}

namespace detail_valets {

std::int32_t add_youkon(valet_record_t& r, std::int32_t index, std::int32_t delta) {
  if (index < 0 || index > 3) return 0;
  const std::int32_t old = r.youkon[index];
  const std::int64_t target = static_cast<std::int64_t>(old) + delta;
  const std::int32_t limit = youkon_limit_of(r, index);
  r.youkon[index] = target > limit ? limit : static_cast<std::int32_t>(std::max<std::int64_t>(target, 0));
  return r.youkon[index] - old;
}

void restore_build(valet_record_t& r) {
  std::int32_t race = 0;
  if (!valet_race_key(r.id, race)) return;
  auto& builds = build_section();
  const auto it = builds.find(race);
  if (it == builds.end()) return;
  const stored_build_t b = it->second;
  builds.erase(it);
  game_record().build.saved_valid = 0;
  for (int i = 0; i < 3; ++i) add_youkon(r, i + 1, b.youkon[i] - r.youkon[i + 1]);
  set_keyed(game_record().vyriki, r.id, b.vyriki);
  set_keyed(game_record().ryriki, r.id, b.ryriki);
  set_keyed(game_record().bexp, r.id, b.experience);
}

}  // namespace detail_valets

std::int32_t add_valet_youkon(std::int32_t id, std::int32_t index, std::int32_t delta) {
  valet_record_t* r = dvalet_find(id);
  return r ? detail_valets::add_youkon(*r, index, delta) : 0;
}

std::pair<valet_record_t*, bool> dvalet_build(std::int32_t id, std::int32_t level) {
  if (id == 0) return {nullptr, false};
  if (valet_record_t* existing = dvalet_find(id)) return {existing, false};
  const info::unitinf_t* row = info::unit_table().find(id);
  if (!row) return {nullptr, false};
  valet_record_t fresh;
  fresh.id = id;
  fresh.kind = (row->u8(73) >> 2) & 1;
  detail_valets::restore_build(fresh);
  valet_record_t& r = dvalet_section_for_change().emplace(id, fresh).first->second;
  const std::int32_t minimum = row->min_level();
  valet_rules_t::set_level(r, minimum, 0);
  const std::int32_t requested = std::max(level, 1);
  if (requested < minimum) {
    const std::int32_t kept = r.experience;
    valet_rules_t::set_level(r, requested, 1);
    valet_record_t carrier = r;
    carrier.experience = kept;
    raise_bexp(carrier);
  }
  return {&r, true};
}

std::pair<valet_record_t*, bool> hire_valet(std::int32_t id, std::int32_t level) {
  auto result = dvalet_build(id, level);
  if (result.first) {
    keyed_section_t::entries(game_record().cvalet).erase(id);
    game_record().cvalet.saved_valid = 0;
  }
  return result;
}

}  // namespace varune::data
