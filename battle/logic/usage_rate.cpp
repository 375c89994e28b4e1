/*
 * Decides by chance whether an NPC may use a row, and remembers per-target answers of such checks.
 * The rates come from a parameter table found by the row's id, and lists in it are indexed by what
 * the NPC sees on the floor. All chances of one call share a single draw from the NPC's saved
 * engine. Callers go through row_check_step, which asks cached_row_check for a code and turns it
 * into the candidate's flag, a deferred key or a drop.
 */
#include "battle/logic/usage_rate.h"

#include <algorithm>

#include "battle/unit/controllers.h"
#include "battle/logic/resolve.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_usage_rate {

constexpr std::int32_t kCountedTrapType = 4;

// Life is fractional, so a unit with 0.5 left does not count as living.
bool living(const unit::unit_t& u) { return u.life() >= 1.0; }

// The result serves as a list index, so a negative distance is raised to 0 before it turns
// unsigned. A missing system or player also reads as 0.
std::uint32_t player_distance(unit::unit_t& npc) {
  if (!npc.system) return 0;
  const std::shared_ptr<unit::unit_t> player = npc.system->active_player();
  if (!player) return 0;
  const std::int32_t d =
      step::rect_distance(step::to_rect(player->has_area_t::area), step::to_rect(npc.has_area_t::area));
  return static_cast<std::uint32_t>(std::max(d, 0));
}

// The two low bytes of the type word hold the side bits, and the friend byte decides when both are
// set. The NPC counts itself if it is living and in the unit map; without side bits the answer is
// 0.
std::uint32_t friendly_units(unit::unit_t& npc) {
  if (!npc.system) return 0;
  const std::uint32_t friends = npc.type & 0xFFu, foes = (npc.type >> 8) & 0xFFu;
  if (friends == 0 && foes == 0) return 0;
  std::uint32_t n = 0;
  for (const auto& [id, object] : npc.system->units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (!u || !living(*u)) continue;
    if (friends != 0 ? (u->type & 0xFFu) != 0 : ((u->type >> 8) & 0xFFu) != 0) ++n;
  }
  return n;
}

std::uint32_t floor_traps(unit::unit_t& npc, bool ignited_only) {
  if (!npc.system) return 0;
  std::uint32_t n = 0;
  for (const auto& entry : npc.system->lowers.entries) {
    const auto* trap = dynamic_cast<const unit::ltrap_t*>(entry.object.get());
    if (!trap || !trap->initial_row || trap->initial_row->type() != kCountedTrapType) continue;
    if (ignited_only && trap->ext) continue;  // a hidden trap is not ignited
    ++n;
  }
  return n;
}

// Life above the maximum is capped, so 150 of 100 gives 1.0. The divisor is at least 1, which
// avoids dividing by zero.
double life_ratio(const unit::unit_t& u) {
  const double top = std::max(u.max_life(), 1.0);
  return std::min(u.life(), u.max_life()) / top;
}

}  // namespace detail_usage_rate

namespace du = detail_usage_rate;

double rate_by_key(const data::param_table_t& table, std::string_view key, double fallback,
                   const std::function<std::uint32_t()>& measure) {
  return data::param_real_at(table, key, fallback, measure);
}

std::int32_t usage_rate_allows(unit::unit_t& npc, unit::unit_t*, const info::skillinf_t& row, std::int32_t mode) {
  // A nonzero mode is answered before the engine is touched, so it uses up no random step.
  if (mode != 0) return mode == 1 ? kRowGrants : kRowRefuses;
  // Bit 0x00800000 is cleared first, so rows whose ids differ only in that bit share one parameter
  // record.
  const data::param_table_t record =
      data::param_table_for(static_cast<std::int32_t>(static_cast<std::uint32_t>(row.id()) & ~0x00800000u));
  const data::param_table_t rates = data::param_subtable(record, "usage-rate");
  if (!rates.table || rates.table->members.empty()) return kRowGrants;
  // Every chance below compares with the same draw of the saved state.
  Xorshift::xorshift_t<64>& engine = npc_controller(npc).seeds[0];
  const Xorshift::xorshift_t<64> saved = engine;
  // The engine moves on before the first test can return, so the saved state advances by one step
  // whichever test decides.
  engine.step();
  auto chance = [&saved](double p) {
    Xorshift::xorshift_t<64> copy = saved;
    return copy.chance(p);
  };
  const double life = data::param_real(rates, "life", 0.0);
  // With a life rate of 0.5, an NPC at 60 of 100 is refused here and one at 40 of 100 goes on to
  // the chances. A rate of 0 switches the test off.
  if (life > 0.0 && du::life_ratio(npc) >= life) return kRowRefuses;
  // The distance value scales the chances below and is 1.0 by default. A friendly-unit rate of 0.4
  // with a distance value of 0.5 is tried as 0.2.
  const double d = rate_by_key(rates, "distance", 1.0, [&npc] { return du::player_distance(npc); });
  const double t = rate_by_key(rates, "friendly-unit", 0.0, [&npc] { return du::friendly_units(npc); });
  if (t > 0.0 && chance(t * d)) return kRowGrants;
  const double v = rate_by_key(rates, "trap", 0.0, [&npc] { return du::floor_traps(npc, false); });
  if (v > 0.0 && !chance(v * d)) return kRowGrants;
  const double a = rate_by_key(rates, "ignited-trap", 0.0, [&npc] { return du::floor_traps(npc, true); });
  if (a > 0.0 && chance(a * d)) return kRowGrants;
  return kRowRefuses;
}

// The cache is keyed by the target alone, so one cache may serve only one row, check, NPC and
// mode. The target mask is tested before the lookup and its refusal is not stored. A missing check
// or NPC is stored as no opinion.
std::int32_t cached_row_check(const row_check_context_t& context, const row_candidate_t& candidate,
                              const info::skillinf_t& row, row_check_cache_t& cache, const row_check_t& check,
                              std::int32_t mode) {
  unit::unit_t* target = candidate.target.get();
  if (!target || !row_targets_unit(row, *target)) return kRowNotForTarget;
  if (const auto it = cache.find(target); it != cache.end()) return it->second;
  const std::int32_t code = check && context.npc ? check(*context.npc, target, row, mode) : kRowNoOpinion;
  cache.emplace(target, code);
  return code;
}

// The check runs in mode 0. The usable flag is only ever set here, so a refusal leaves an earlier
// grant standing.
bool row_check_step(const row_check_context_t& context, row_candidate_t& candidate, const info::skillinf_t& row,
                    row_check_cache_t& cache, const row_check_t& check, std::set<std::int32_t>* deferred) {
  switch (cached_row_check(context, candidate, row, cache, check, 0)) {
    case kRowGrants:
      candidate.usable = true;
      return true;
    case kRowRefuses:
      if (deferred) deferred->insert(context.key);
      return true;
    case kRowNotForTarget:
      return false;
    default:
      return true;
  }
}

}  // namespace varune::battle::logic
