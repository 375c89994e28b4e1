/*
 * Serves the effect actions with the rule engine, skill row lookups, program-wide unit lists,
 * valet level restoring and fresh work records. The row lookups are binary searches, so they
 * depend on the skill table staying sorted by id, and what they return points into that table
 * instead of copying it. The lists of relocated and made units are shared by the whole program, so
 * entries stay until someone clears them.
 */
#include "battle/step/effect_helpers.h"

#include <algorithm>

#include "battle/step/orderings.h"
#include "battle/step/random.h"
#include "battle/scene/system.h"
#include "battle/step/valet_walks.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/valets.h"

namespace varune::battle::step {

namespace detail_effect_helpers {

// Weak references, so the list keeps no unit alive; a reader must lock each entry and expect some
// to be gone.
std::vector<std::weak_ptr<unit::unit_t>> g_relocated;

}  // namespace detail_effect_helpers

// Returned by reference so that draws advance the shared engine; the system's own one is used only
// when no source is set.
Xorshift::xorshift_t<64>& battle_engine(system_data_t& system) {
  return system.rtrap_source ? *system.rtrap_source : system.rtrap;
}

std::span<const info::skillinf_t> equal_range_skillinf(const info::skillinf_t& record) {
  const std::span<info::skillinf_t> rows = info::skill_table().rows();
  const std::int32_t id = record.id();
  const auto first = std::lower_bound(rows.begin(), rows.end(), id,
                                      [](const info::skillinf_t& r, std::int32_t key) { return r.id() < key; });
  const auto last = std::upper_bound(first, rows.end(), id,
                                     [](std::int32_t key, const info::skillinf_t& r) { return key < r.id(); });
  // An id the table lacks gives two equal iterators and so an empty span.
  return {first, last};
}

std::vector<const info::skillinf_t*> effect_rows(const info::skillinf_t& row) {
  const std::span<info::skillinf_t> table = info::skill_table().rows();
  // Setting the bit turns a skill id into that of its effect rows: 0x06000012 becomes 0x06800012.
  // An id that already has the bit stays the same.
  const std::int32_t id = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.id()) | 0x00800000u);
  const auto first = std::lower_bound(table.begin(), table.end(), id,
                                      [](const info::skillinf_t& r, std::int32_t key) { return r.id() < key; });
  const auto last = std::upper_bound(first, table.end(), id,
                                     [](std::int32_t key, const info::skillinf_t& r) { return key < r.id(); });
  std::vector<const info::skillinf_t*> rows;
  for (auto it = first; it != last; ++it) rows.push_back(&*it);
  // Ascending sort key; equal keys stay in table order.
  step::battle_sort(rows.begin(), rows.end(),
                    [](const info::skillinf_t* a, const info::skillinf_t* b) { return a->file_position() < b->file_position(); });
  // The partition must be stable, or the file order just established would be lost within the two
  // groups.
  const auto split = std::stable_partition(rows.begin(), rows.end(),
                                           [](const info::skillinf_t* r) { return r->has(info::fields::skill::goes_first); });
  // Inserting at the split puts the skill's own row between the groups: effect rows A, B and C
  // with only B flagged run as B, own row, A, C. The result is never empty, and it holds the
  // address of the caller's row, which must outlive it.
  rows.insert(split, &row);
  return rows;
}

std::vector<std::weak_ptr<unit::unit_t>>& relocated_units() { return detail_effect_helpers::g_relocated; }

void note_relocated(const std::shared_ptr<unit::unit_t>& unit) {
  if (unit) detail_effect_helpers::g_relocated.push_back(unit);
}

// Strong references, unlike the relocated list: a unit stays alive for as long as it is listed.
std::vector<std::shared_ptr<unit::unit_t>>& made_units() {
  static std::vector<std::shared_ptr<unit::unit_t>> made;
  return made;
}

void note_made(const std::shared_ptr<unit::unit_t>& unit) {
  if (unit) made_units().push_back(unit);
}

std::int32_t restore_valet_state(std::int32_t kind, const valet_level_state_t& state) {
  // The record comes before the row check, so a kind with neither record nor row answers 0, not
  // -1.
  data::valet_record_t* record = data::dvalet_build(kind, 0x7fffffff).first;
  if (!record) return 0;
  const info::unitinf_t* row = info::unit_table().find(kind);
  // Returning here leaves the record's levels as they were.
  if (!row || !inherits_row(*row)) return -1;
  const info::level_result_t result = data::valet_rules_t::assign(*record, state.level, state.highest, state.experience);
  return result.kind;
}

data::result_t& result_section_for_update() {
  data::result_t& result = data::result_section();
  // The mark is set at the call, whether or not the caller then changes anything, so code that
  // only reads has no need of this function.
  data::game_record().result.saved_valid = 0;
  return result;
}

std::unique_ptr<factor_record_t> make_factor_record() { return std::make_unique<factor_record_t>(); }

void reset_step_program_state() {
  detail_effect_helpers::g_relocated.clear();
  seed_stir_counter = 0;
}

std::unique_ptr<effect_action_record_t> make_action_record(
    std::uint64_t w0, std::uint64_t w1, std::uint64_t w2, std::uint64_t w3, std::int32_t value,
    const std::weak_ptr<void>& reference, std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t i3,
    const stratum::cell_rect_t& first_area, const stratum::cell_rect_t& second_area, std::int32_t j0,
    std::int32_t j1, std::int32_t j2, bool flag, bool second_flag) {
  auto r = std::make_unique<effect_action_record_t>();
  r->words = {w0, w1, w2, w3};
  r->value = value;
  r->reference = reference;
  r->ints = {i0, i1, i2, i3};
  r->first_area = first_area;
  r->second_area = second_area;
  r->more_ints = {j0, j1, j2};
  // The flag and its negation are both derived from the one argument here; code that changes one
  // later must change the other.
  r->flag = flag ? 1 : 0;
  r->not_flag = flag ? 0 : 1;
  r->second_flag = second_flag ? 1 : 0;
  return r;
}

}  // namespace varune::battle::step
