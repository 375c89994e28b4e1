/*
 * Answers small questions about units and skill rows, builds plain records, draws bounded random
 * integers and keeps the stack of treatments for meddling units. The stack stores weak pointers,
 * while the caller holds the only lasting owner, so a treatment ends when its last holder lets go.
 * Expired entries are removed lazily, when the innermost scope is next looked up. Code that asks
 * for the current treatment gets the newest scope still held, or a fixed default.
 */
#include "battle/logic/rules.h"

#include <vector>

#include "battle/logic/range_table.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "data/param_store.h"
#include "vlib/global_xorshift.h"

namespace varune::battle::logic {

// Compares with 1.0, not 0: a unit with a life of 0.5 does not count as alive.
bool is_alive(const unit::unit_t& unit) { return unit.life() >= 1.0; }

bool in_pinch_flag(const unit::unit_t& unit) { return unit.in_pinch(); }

std::int32_t limit_count(const unit::unit_t& unit) { return unit.count_limit().count; }

bool is_meddling_unit(const unit::unit_t& unit) { return unit.form_flag != 0 || unit.is_away(); }

std::int32_t current_row_id(const unit::object_t& object) {
  return object.current_row ? object.current_row->id() : 0;
}

// A unit at {2, 2, 3, 3} and a rectangle {3, 2, 4, 3} only share the edge x = 3; the test 3 < 3
// fails, so they do not overlap.
bool area_overlaps(const unit::unit_t& unit, const stratum::cell_rect_t& r) {
  const unit::area_t& a = area_of(unit);
  return a.x0 < r.x1 && r.x0 < a.x1 && a.y0 < r.y1 && r.y0 < a.y1;
}

bool both_sides_flag(const unit::unit_t& unit) {
  return unit.current_row && unit.current_row->has(info::fields::creature::standing);
}

bool is_basic_attack_row(const info::skillinf_t& row) {
  return row.has(info::fields::skill::basic_attack) || row.has(info::fields::skill::basic_like);
}

// Yields 0 to 3: 0 for neither flag, 1 for near, 2 for far and 3 for both.
std::int32_t reach_mode(const info::skillinf_t& row) {
  return (row.has(info::fields::skill::reach_near) ? 1 : 0) + (row.has(info::fields::skill::reach_far) ? 2 : 0);
}

bool line_flag(const info::skillinf_t& row) { return row.has(info::fields::skill::line); }

std::int32_t effect_id_family(std::int32_t kind) {
  switch (static_cast<std::uint32_t>(kind)) {
    case 0x220000F6u:
    case 0x220000F7u:
    case 0x220000FDu: return 0x220000F0;
    default: return kind;
  }
}

std::int32_t effect_id_family(const info::skillinf_t& row) { return effect_id_family(row.source_kind()); }

weighted_rows_t weighted_rows_without(std::int32_t key, std::int32_t excluded) {
  // Clears one bit of the key before the lookup: 0x22800010 and 0x22000010 lead to the same table.
  const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(key) & ~0x00800000u);
  weighted_rows_t rows = data::deliverable_units(data::param_table_for(id), 0).units;
  // An excluded id of 0 means no exclusion. The remaining weights are not rescaled, so their sum
  // shrinks by what was removed.
  if (excluded != 0)
    std::erase_if(rows, [excluded](const auto& entry) { return entry.second->id() == excluded; });
  return rows;
}

std::uint32_t uniform_int_between(std::uint32_t a, std::uint32_t b) {
  // Equal bounds consume no draw, so the shared generator's sequence does not advance.
  if (a == b) return a;
  const std::uint32_t lo = a < b ? a : b;
  const std::uint32_t hi = a < b ? b : a;
  const std::uint32_t span = hi - lo;
  // Only the bounds 0 and 0xFFFFFFFF have this span, so a raw draw is already the answer.
  if (span == 0xFFFFFFFFu) return global_xorshift_next();
  // Needs 64 bits, as does the limit. For 1 and 6 the range is 6 and 2^32 % 6 is 4, so the limit
  // is 4294967292 and the top four draws are rejected. A draw of 13 gives 1 + 13 % 6 = 2.
  const std::uint64_t range = static_cast<std::uint64_t>(span) + 1u;
  // Draws at or above the last whole multiple of the range are rejected.
  const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % range);
  for (;;) {
    const std::uint32_t r = global_xorshift_next();
    if (r < limit) return lo + static_cast<std::uint32_t>(r % range);
  }
}

// A snapshot: the position and direction do not follow the unit later, and the weak pointer does
// not keep it alive. A null unit gives zeros and an empty pointer.
unit_position_memo_t make_unit_position_memo(const std::shared_ptr<unit::unit_t>& unit) {
  unit_position_memo_t m;
  if (!unit) return m;
  m.unit = unit;
  m.x0 = area_of(*unit).x0;
  m.y0 = area_of(*unit).y0;
  m.dir = unit->dir;
  return m;
}

// Both ends refer to the same unit.
link_pair_t make_link_pair(const std::weak_ptr<unit::unit_t>& unit, std::int32_t a, std::int32_t b) {
  return {unit, unit, 0, a, b};
}

// The delta is stored as given and not derived from before and after, so the caller must keep them
// consistent.
act::hp_ex make_hp_values(double before, double after, double maximum, double delta) {
  act::hp_ex v;
  v.before = before;
  v.after = after;
  v.maximum = maximum;
  v.delta = delta;
  v.forced = false;
  return v;
}

act::hp_change_t make_hp_values_tagged(double before, double after, double maximum, double delta,
                                       std::int32_t tag) {
  return {make_hp_values(before, after, maximum, delta), tag};
}

// Flags 0x86 with first false and second true become 0x85: bit 0x01 is set, 0x02 cleared, 0x04
// kept and 0x80 untouched.
void set_decision_flags(std::uint8_t& flags, bool first, bool second) {
  std::uint8_t v = static_cast<std::uint8_t>(flags | 0x01);
  v = static_cast<std::uint8_t>(first ? (v | 0x02) : (v & ~0x02));
  v = static_cast<std::uint8_t>(second ? (v | 0x04) : (v & ~0x04));
  flags = v;
}

namespace detail_rules {

std::vector<std::weak_ptr<treatment_t>>& scopes() {
  static std::vector<std::weak_ptr<treatment_t>> s;
  return s;
}

const treatment_t& default_scope() {
  static const treatment_t d{IS_MEDDLING_UNIT::EXCLUDE, {}};
  return d;
}

// Drops expired entries from the end; the innermost live scope, or null.
treatment_scope_t innermost() {
  auto& s = scopes();
  while (!s.empty()) {
    if (treatment_scope_t live = s.back().lock()) return live;
    s.pop_back();
  }
  return nullptr;
}

}  // namespace detail_rules

// Handing out the existing scope adds a holder instead of an entry, so it lasts until all its
// holders are gone. An INCLUDE scope lying under an ON_CELLS one is not reused.
treatment_scope_t include_meddling_units() {
  if (treatment_scope_t live = detail_rules::innermost(); live && live->first == IS_MEDDLING_UNIT::INCLUDE)
    return live;
  auto scope = std::make_shared<treatment_t>(IS_MEDDLING_UNIT::INCLUDE, std::deque<stratum::grid_no>{});
  detail_rules::scopes().push_back(scope);
  return scope;
}

treatment_scope_t meddling_units_on_cells(const std::deque<stratum::grid_no>& cells) {
  // Called only to drop expired entries from the end before the new one is pushed; the result is
  // not needed.
  detail_rules::innermost();
  auto scope = std::make_shared<treatment_t>(IS_MEDDLING_UNIT::ON_CELLS, cells);
  detail_rules::scopes().push_back(scope);
  return scope;
}

treatment_scope_t in_the_way_path(const unit::unit_t& unit) {
  const std::vector<std::int32_t> route = unit.planned_route();
  return meddling_units_on_cells(std::deque<stratum::grid_no>(route.begin(), route.end()));
}

treatment_scope_t path_from_queue(const std::deque<stratum::grid_no>& cells) { return meddling_units_on_cells(cells); }

const treatment_t& current_treatment() {
  // The stack holds no owner: the live scope's holder keeps it alive after
  // the lock is released.
  const treatment_scope_t live = detail_rules::innermost();
  return live ? *live : detail_rules::default_scope();
}

// Counts expired entries as well, since it does not prune.
std::size_t treatment_stack_size() { return detail_rules::scopes().size(); }

// Does nothing without a set to fill. The area is half-open: {2, 3, 4, 4} inserts the cells (2, 3)
// and (3, 3).
void collect_meddling_cells::operator()(const unit::unit_t& unit) const {
  if (!cells || !(include_all || is_meddling_unit(unit))) return;
  const unit::area_t& a = area_of(unit);
  for (std::int64_t y = a.y0; y < a.y1; ++y)
    for (std::int64_t x = a.x0; x < a.x1; ++x)
      cells->insert(stratum::to_grid_no({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}));
}

}  // namespace varune::battle::logic
