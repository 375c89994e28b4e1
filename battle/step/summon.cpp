/*
 * Gathers the unit rows that a summon may choose from, each weighted by its drop entry at the
 * candidates' level. Level and group must be set beforehand, and results are added to whatever the
 * list and total already hold.
 */
#include "battle/step/summon.h"

#include "data/drop_tables.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace detail_summon {

bool id_allowed(std::int32_t id) {
  if (id < 0) return false;
  // The top byte of the id decides: 0x26000005 has 38 there and is refused.
  const std::uint32_t top = static_cast<std::uint32_t>(id) >> 24;
  return top != 0 && top != 1 && top != 38 && top != 41 && top != 42;
}

void take(const info::dropped_row_t& drop, summon_candidates_t& candidates) {
  if (!id_allowed(drop.id())) return;
  const double weight = data::level_band_t::value_at(drop, candidates.level);
  // The negated test also refuses NaN, which would otherwise spoil the running total.
  if (!(weight > 0.0)) return;
  const info::unitinf_t* row = info::unit_table().find(drop.id());
  if (!row || row->type() < 6 || row->type() > 11 || row->get(info::fields::item::sub_kind) != candidates.group) return;
  // Entry and weight are added together, so the total keeps matching the sum of the list.
  candidates.entries.emplace_back(weight, row);
  candidates.total += weight;
}

}  // namespace detail_summon

void collect_summon_candidates(std::int32_t difficulty, summon_candidates_t& candidates) {
  data::for_each_effective_drop(difficulty,
                                [&](const info::dropped_row_t& drop) { detail_summon::take(drop, candidates); });
}

}  // namespace varune::battle::step
