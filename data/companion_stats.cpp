/*
 * Works out a companion's four stats by adding the effects of its stat passives to base values.
 * companion_passive_set gathers the passives, stats_with_passives sums them for all four stats,
 * and stat0_with_passives does so for the first alone. valet_test_status is the entry by id: it
 * fetches level and rank, then passes through valet_stat0 and companion_stat0.
 */
#include "data/companion_stats.h"

#include <algorithm>

#include "data/game_record.h"
#include "data/valets.h"

namespace varune::data {

// The factor applies to base, not to the running total, so passives add up instead of compounding.
// With base 100, factor 0.25, flat 5 and count 2, the stat gains (25 + 5) * 2 = 60. A target
// outside 0 to 3 changes nothing.
void add_stat_passive(stats4_t& out, const stats4_t& base, const info::passiveinf_t& row, unsigned int count) {
  const std::int32_t s = row.target_id();
  if (s < 0 || s > 3) return;
  const auto i = static_cast<std::size_t>(s);
  out[i] += (static_cast<double>(row.f32_at36()) * base[i] + static_cast<double>(row.f32_at32())) * count;
}

stats4_t stats_with_passives(const stats4_t& base, const passive_set_t& set) {
  stats4_t out = base;
  const auto [first, last] = set.equal_range(stat_passive_kind);
  for (auto it = first; it != last; ++it) {
    if (it->second.first.row) add_stat_passive(out, base, *it->second.first.row, it->second.second);
  }
  return out;
}

// Gives the same value as element 0 of stats_with_passives, skipping rows aimed at other stats.
double stat0_with_passives(const stats4_t& base, const passive_set_t& set) {
  stats4_t out = base;
  const auto [first, last] = set.equal_range(stat_passive_kind);
  for (auto it = first; it != last; ++it) {
    const info::passiveinf_t* row = it->second.first.row;
    if (row && row->target_id() == 0) add_stat_passive(out, base, *row, it->second.second);
  }
  return out[0];
}

passive_set_ptr companion_passive_set(passive_set_ptr& holder, const info::unitinf_t& unit_row,
                                      const std::vector<info::skill_entry_ref_t>& present, bool flag) {
  // A filled holder is returned as it is, ignoring the other arguments, so it must not be reused
  // for another companion or after the skills change.
  if (holder) return holder;
  passive_set_ptr set = unit_passive_set(holder, unit_row, present, flag);
  for (std::int32_t k = 1; k <= 3; ++k) {
    const std::int32_t n = dvalet_field(unit_row.id(), k);
    // Levels accumulate: a field of 3 adds the passives of owners 1, 2 and 3 of that kind, while 0
    // adds none.
    for (std::int32_t i = 1; i <= n; ++i) add_passives(*set, youkon_owner_id(k, i), 1);
  }
  return set;
}

stats4_t companion_stats(const stats4_t& base, const info::unitinf_t& unit_row,
                         const std::vector<info::skill_entry_ref_t>& present) {
  // A fresh, empty holder makes the set get built anew on every call.
  passive_set_ptr holder;
  return stats_with_passives(base, *companion_passive_set(holder, unit_row, present, false));
}

double companion_stat0(const stats4_t& base, const info::unitinf_t& unit_row,
                       const std::vector<info::skill_entry_ref_t>& present) {
  passive_set_ptr holder;
  return stat0_with_passives(base, *companion_passive_set(holder, unit_row, present, false));
}

double valet_stat0(const stats4_t& base, std::int32_t unit_id, std::int32_t level, std::int32_t rank) {
  // Id 0, like an id without a unit row below, gives the base value unchanged.
  if (unit_id == 0) return base[0];
  const std::vector<info::skill_entry_ref_t> present = info::master_entries_at(unit_id, level, rank);
  const info::unitinf_t* row = info::unit_table().find(unit_id);
  return row ? companion_stat0(base, *row, present) : base[0];
}

double valet_test_status(std::int32_t id, double value) {
  const id_map_t& ranks = keyed_section_t::entries(game_record().ryriki);
  const auto it = ranks.find(id);
  // The other three stats can be 0 because a passive reads only the base of the stat it targets. A
  // companion without a rank entry counts as rank 0.
  return valet_stat0({value, 0, 0, 0}, id, valet_level(id), it == ranks.end() ? 0 : it->second);
}

stats4_t add_stats(const stats4_t& a, const stats4_t& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

// Maps x linearly from a..b to c..d and limits the result to that span, which may run downwards:
// from 0..10 to 100..0, 5 gives 50 and 12 gives 0. When a equals b, the division is avoided and
// the result is d.
double remap_clamped(double x, double a, double b, double c, double d) {
  const double t = a != b ? (x - a) / (b - a) : 1.0;
  const double v = c == d ? c : c + (d - c) * t;
  const double hi = std::max(c, d), lo = std::min(c, d);
  return v > hi ? hi : v < lo ? lo : v;
}

}  // namespace varune::data
