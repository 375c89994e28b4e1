// Scaled battle amounts.
#include "battle/setup/amounts.h"

#include "data/game_ports.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/levels.h"

namespace varune::battle {

float difficulty_amount_factor(const system_t& system) {
  return system.difficulty ? system.difficulty->get(info::fields::difficulty::amount_rate) : 1.0f;
}

std::int32_t scaled_amount(const system_t& system, std::int32_t value, bool staying) {
  double v = static_cast<double>(value);
  if (staying) v *= data::config_real(52, 1.0);
  // A negative rate_index leaves this factor out; index 2 reads configuration 62. For example,
  // value 5 with a staying factor of 1.5 and no other scaling gives 7.5, then 8.0 after the added
  // half, so 8.
  if (system.rate_index >= 0) v *= data::config_real(56 + 3 * system.rate_index, 1.0);
  return static_cast<std::int32_t>(static_cast<double>(difficulty_amount_factor(system)) * v + 0.5);
}

std::int32_t scaled_config_amount(system_t& system, std::int32_t config_id) {
  // The id tests come first, so for 49 and 50 the staying list is neither read nor shortened.
  const bool staying = config_id != 49 && config_id != 50 && has_staying_unit(system);
  return scaled_amount(system, data::config_int(config_id, 1), staying);
}

double stay_value(const unit::unit_t& unit) { return unit.life(); }

bool has_staying_unit(system_t& system) {
  auto& list = system.staying_units;
  while (!list.empty()) {
    const std::shared_ptr<unit::unit_t> unit = list.back().lock();
    // Only the top entry is judged. Expired entries beneath a staying unit remain until they reach
    // the top, so the list's size is no count of staying units.
    if (unit && stay_value(*unit) >= 1.0) return true;
    list.pop_back();
  }
  return false;
}

const info::skill_set_t& valet_skill_set(system_t& system) {
  // The remembered pointer leads to the static cache's set, which is rebuilt in place, so its
  // address does not change.
  if (!system.valet_skill_set || system.valet_generation != unit::valet_revision()) {
    system.valet_skill_set = &logic::party_skill_set();
    system.valet_generation = unit::valet_revision();
  }
  return *system.valet_skill_set;
}

}  // namespace varune::battle

namespace varune::battle::logic {

namespace detail_amounts {

struct party_set_cache_t {
  bool built = false;
  std::int32_t revision = 0;
  info::skill_set_t set;
};
party_set_cache_t& party_cache() {
  static party_set_cache_t cache;
  return cache;
}

}  // namespace detail_amounts

std::int32_t present_companion_count() {
  std::int32_t n = 0;
  for (const auto& [id, entry] : data::dvalet_section())
    if (entry.kind == 0) ++n;
  return n;
}

const info::skill_set_t& party_skill_set() {
  detail_amounts::party_set_cache_t& cache = detail_amounts::party_cache();
  // The built flag is needed because the revision starts at 0, which alone could pass for a match
  // before any set was made.
  if (!cache.built || cache.revision != unit::valet_revision()) {
    cache.set = info::skill_set_t::build_for_level(present_companion_count());
    cache.revision = unit::valet_revision();
    cache.built = true;
  }
  return cache.set;
}

// Clearing built makes the next party_skill_set call rebuild even at an unchanged revision.
void forget_party_skill_set() { detail_amounts::party_cache() = {}; }

}  // namespace varune::battle::logic
