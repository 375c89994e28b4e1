#include "battle/step/effect_helpers.h"

#include <algorithm>

#include "battle/step/random.h"
#include "battle/system.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace detail_effect_helpers {

std::vector<std::weak_ptr<unit::unit_t>> g_relocated;

}  // namespace detail_effect_helpers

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
  return {first, last};
}

std::vector<std::weak_ptr<unit::unit_t>>& relocated_units() { return detail_effect_helpers::g_relocated; }

void note_relocated(const std::shared_ptr<unit::unit_t>& unit) {
  if (unit) detail_effect_helpers::g_relocated.push_back(unit);
}

std::unique_ptr<factor_record_t> make_factor_record() { return std::make_unique<factor_record_t>(); }

void reset_step_program_state() {
  detail_effect_helpers::g_relocated.clear();
  seed_stir_counter = 0;
}

}  // namespace varune::battle::step
