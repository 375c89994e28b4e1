#include "battle/unit/unit.h"

#include "battle/logic/controllers.h"
#include "battle/ports/not_built.h"
#include "data/info_tables.h"

namespace varune::battle::unit {

namespace detail_unit {
constexpr condition_id kNoEntryCondition = 0x24000005;
// Row bytes: size in cells at 16; flag byte 69 (0x40 breakable), 70 (0x02
// static, 0x20 takes part in entries).
std::int32_t row_size(const info::unitinf_t* row) { return row ? row->i32(16) : 1; }
bool row_static(const info::unitinf_t* row) { return row && (row->u8(70) & 0x02) != 0; }
bool row_breakable(const info::unitinf_t* row) { return row && (row->u8(69) & 0x40) != 0; }
}  // namespace detail_unit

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
      general(init.general) {}

unit_t::~unit_t() = default;

void unit_t::relink(const id_map_t&) { not_built_yet("unit_t", "relink"); }

std::vector<object_entry_t> unit_t::entries(std::int32_t kind) const {
  if (!entry_allowed(kind)) return {};
  return object_t::entries(kind);
}

bool unit_t::entry_allowed(std::int32_t kind) const {
  if (kind != 16 && kind != 17) {
    if (life() < 1.0) return false;
    if (kind == 22) return true;
  }
  return !find_int_record(detail_unit::kNoEntryCondition);
}

std::int32_t unit_t::base_weapon_id() const { return current_row ? current_row->second_id() : 0; }
std::int32_t unit_t::weapon_id() const { return base_weapon_id(); }

double unit_t::life_capped(double x) const {
  const double l = life();
  if (l < 1.0) return 0.0;
  return x < l ? x : l;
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
  not_built_yet("unit_t", "in_pinch");
  return life() < 1.0;
}

void unit_t::basic_action_into(basic_action_record_t& out, std::int32_t& value) const {
  not_built_yet("unit_t", "basic_action_into");
  out = basic_action_record_t{1, 0x220000F1, {}, 0, 1};
  value = 0;
}

basic_action_record_t unit_t::basic_action() const {
  basic_action_record_t out;
  std::int32_t value = 0;
  basic_action_into(out, value);
  return out;
}

bool unit_t::action_overridden() const { return false; }

std::shared_ptr<logic::advance_conditions_result_t> unit_t::advance_conditions() {
  not_built_yet("unit_t", "advance_conditions");
  return nullptr;
}

void unit_t::passive_stat_bonus(stats_t& out, const stats_t&) const {
  not_built_yet("unit_t", "passive_stat_bonus");
  out = {0.0, 0.0, 0.0, 0.0};
}

void unit_t::equipment_bonus(stats_t& out) const {
  stats_t base;
  base_stats(base);
  equipment_bonus_for(out, base);
}

std::vector<std::int32_t> unit_t::planned_route() const { return {}; }

bool unit_t::set_form(const info::unitinf_t* row, bool, std::uint8_t flag_b) {
  if (row == current_row && flag_b == form_flag) return false;
  current_row = row;
  form_flag = flag_b;
  release_records();
  return true;
}

bool unit_t::is_static() const { return detail_unit::row_static(current_row); }
bool unit_t::has_static_condition() const { return false; }
bool unit_t::is_static_alt() const { return is_static(); }
bool unit_t::is_static_solid() const { return is_static() && !detail_unit::row_breakable(initial_row); }
bool unit_t::is_away() const { return false; }
bool unit_t::static_condition() const { return false; }

std::int32_t unit_t::controller_mark() {
  not_built_yet("unit_t", "controller_mark");
  return 0;
}

void unit_t::extra_conditions(std::vector<condition_id>&) const { not_built_yet("unit_t", "extra_conditions"); }

void unit_t::release_records() {
  inner_skill_list.list.reset();
  outer_skill_list.list.reset();
  basic_skill.reset();
  append_conditions_record.reset();
}

std::int32_t unit_t::reference_level() const { return best_level(); }
std::int32_t unit_t::mapped_id() const { return 0; }

void unit_t::stats(stats_t& out) const {
  stats_t base;
  base_stats(base);
  stats_t bonus;
  passive_stat_bonus(bonus, base);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = base[i] + bonus[i];
  add_equipment_bonus(out, base);
  if (out[0] < 1.0) out[0] = 1.0;
}

void unit_t::base_stats(stats_t& out) const {
  not_built_yet("unit_t", "base_stats");
  out = stats_cache;
}

bool unit_t::has_passive(std::int32_t kind) const {
  // The unit's own passive source and its condition map; the shared
  // append-conditions record joins with the unit kinds.
  const passive_source_t* source = passive_source();
  if (source && source->count(kind) != 0) return true;
  const condition_map_t* map = conditions();
  return map && map->count(kind) != 0;
}

bool unit_t::find_int_record(condition_id id) const {
  const condition_map_t* map = conditions();
  if (!map) return false;
  for (const auto& [kind, entry] : *map) {
    if (entry.condition == id) return true;
  }
  return false;
}

}  // namespace varune::battle::unit
