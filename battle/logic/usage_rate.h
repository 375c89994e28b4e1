#pragma once
// The NPC usage-rate check (effect kind 65): a random test whose rates
// come from the "usage-rate" table of the row's parameters and depend on
// the NPC's life, its distance to the player, the living units of its side
// and the traps on the floor; and the AI's memoised per-row checks.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "data/param_store.h"

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

// Result codes of a per-row check.
inline constexpr std::int32_t kRowGrants = 0;
inline constexpr std::int32_t kRowRefuses = 1;
inline constexpr std::int32_t kRowNoOpinion = 2;
inline constexpr std::int32_t kRowNotForTarget = 3;

// A keyed rate: a number as it is; for a list the measure is computed (only
// then) and indexes it.
double rate_by_key(const data::param_table_t& table, std::string_view key, double fallback,
                   const std::function<std::uint32_t()>& measure);

// 0 grants, 1 refuses. Mode 1 gives 0 and any other nonzero mode 1 without
// a test. With a table, each call advances the NPC's AI engine one step.
std::int32_t usage_rate_allows(unit::unit_t& npc, unit::unit_t* target, const info::skillinf_t& row,
                               std::int32_t mode);

// One AI candidate: the target and the flag the checks set.
struct row_candidate_t {
  std::shared_ptr<unit::unit_t> target;
  bool usable = false;
};
// Who asks: the NPC and the key the deferred set collects.
struct row_check_context_t {
  unit::unit_t* npc = nullptr;
  std::int32_t key = 0;
};
using row_check_cache_t = std::map<const unit::unit_t*, std::int32_t>;
using row_check_t =
    std::function<std::int32_t(unit::unit_t& npc, unit::unit_t* target, const info::skillinf_t& row, std::int32_t mode)>;

// 3 without a target or when the row's target mask refuses it; else the
// cached code, or the check's code stored for the target.
std::int32_t cached_row_check(const row_check_context_t& context, const row_candidate_t& candidate,
                              const info::skillinf_t& row, row_check_cache_t& cache, const row_check_t& check,
                              std::int32_t mode);
// The filter's answer: 0 marks the candidate usable; 1 defers the context's
// key (when a set is given); 3 drops the candidate; every code but 3 keeps it.
bool row_check_step(const row_check_context_t& context, row_candidate_t& candidate, const info::skillinf_t& row,
                    row_check_cache_t& cache, const row_check_t& check, std::set<std::int32_t>* deferred);

}  // namespace varune::battle::logic
