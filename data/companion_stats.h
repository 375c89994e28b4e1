#pragma once
// Stats raised by the kind-1 passives of a set, the passive set of a
// companion (its unit set plus the rows of its youkon points), companion
// stats built from it, and the clamped remap of the gauges.
#include <array>
#include <cstdint>
#include <vector>

#include "data/passive_sets.h"

namespace varune::data {

using stats4_t = std::array<double, 4>;

constexpr std::int32_t stat_passive_kind = 1;

// The owner id of the passive rows of youkon point i of counter k.
constexpr std::int32_t youkon_owner_id(std::int32_t k, std::int32_t i) { return ((0x2C0100 | k) << 8) | i; }

// base[s] + (rate x base[s] + add) x count for every kind-1 entry; a row
// that names no stat (outside 0-3) is skipped.
stats4_t stats_with_passives(const stats4_t& base, const passive_set_t& set);
double stat0_with_passives(const stats4_t& base, const passive_set_t& set);
// The increment of one kind-1 row into `out` (nothing for a row naming no stat).
void add_stat_passive(stats4_t& out, const stats4_t& base, const info::passiveinf_t& row, unsigned int count);

// The holder's set, or a new one with the youkon rows added.
passive_set_ptr companion_passive_set(passive_set_ptr& holder, const info::unitinf_t& unit_row,
                                      const std::vector<info::skill_entry_ref_t>& present, bool flag);
stats4_t companion_stats(const stats4_t& base, const info::unitinf_t& unit_row,
                         const std::vector<info::skill_entry_ref_t>& present);
double companion_stat0(const stats4_t& base, const info::unitinf_t& unit_row,
                       const std::vector<info::skill_entry_ref_t>& present);
// base[0] for id 0 or a unit without a row.
double valet_stat0(const stats4_t& base, std::int32_t unit_id, std::int32_t level, std::int32_t rank);
// A value raised by the companion's kind-1 passives at its level and rank.
double valet_test_status(std::int32_t id, double value);

stats4_t add_stats(const stats4_t& a, const stats4_t& b);
// x mapped from a..b onto c..d and kept between c and d (either order).
double remap_clamped(double x, double a, double b, double c, double d);

}  // namespace varune::data
