/*
 * Turns an effect row and a possible target into a yes or no for the skill choice, and ranks
 * targets once they have been tested. The row's effect kind selects a test, the test's numeric
 * answer is looked up or stored in the caller's cache, and one shared function turns that answer
 * into the result, the entry's usable mark and an optional record. Two kinds have no entry in the
 * table of tests and are handled by the callers of that table. The ranking reads the usable marks,
 * so they have to be set before it runs.
 */
#include "battle/logic/row_tests.h"

#include "battle/logic/action.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/actions/bomb.h"
#include "battle/logic/actions/calls.h"
#include "battle/logic/actions/condition.h"
#include "battle/logic/actions/cure.h"
#include "battle/logic/actions/detection.h"
#include "battle/logic/actions/knockback.h"
#include "battle/logic/actions/movement.h"
#include "battle/logic/actions/repair.h"
#include "battle/logic/actions/steal.h"
#include "battle/logic/actions/vitals.h"
#include "battle/logic/actions/warp.h"
#include "battle/logic/resolve.h"
#include "battle/logic/usage_tests.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_row_tests {

constexpr std::int32_t kDetector = 16;
constexpr std::int32_t kSteal = 37;
constexpr std::int32_t kAddTrapFr = 63;

// Kind 16: no opinion once every bit of the row's detection parameter is
// already in the battle's combined detection word, else it grants.
std::int32_t detection_answer(const unit::unit_t& target, const info::skillinf_t& row) {
  if (!target.system) return kRowNoOpinion;
  const auto bits = static_cast<std::uint32_t>(row.get(info::fields::detection_params::bits));
  const std::uint32_t known = target.system->floor_state.combined_flags();
  return (bits & known) == bits ? kRowNoOpinion : kRowGrants;
}
// Has the common test signature so that row_applies_to_groups can send kind 63 through the same
// cached path as the other kinds.
std::int32_t always_grants(unit::unit_t&, unit::unit_t*, const info::skillinf_t&, std::int32_t) { return kRowGrants; }

// The verdict of an answer (0 marks the entry; 1 is recorded).
bool verdict(std::int32_t answer, const row_check_context_t& context, row_candidate_t& entry,
             std::set<std::int32_t>* records) {
  switch (answer) {
    case kRowGrants:
      entry.usable = true;
      return true;
    case kRowRefuses:
      if (records) records->insert(context.key);
      return true;
    case kRowNotForTarget:
      return false;
    default:
      return true;
  }
}

// Kind 21: a push that would take a unit out of the player's reach has
// no opinion; any other push grants.
std::int32_t knockback_answer(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row, std::int32_t) {
  if (!user.system || !target) return kRowNoOpinion;
  // The reach test takes a shared pointer, so one is recovered from the raw target. A target that
  // no shared pointer owns yields null and therefore no opinion.
  const std::shared_ptr<unit::unit_t> ref = std::dynamic_pointer_cast<unit::unit_t>(target->weak_from_this().lock());
  if (!ref) return kRowNoOpinion;
  return knockback_spoils_player_reach(*user.system, user, ref, row) ? kRowNoOpinion : kRowGrants;
}

}  // namespace detail_row_tests

namespace drt = detail_row_tests;

bool row_is_target_tested(const info::skillinf_t& row) {
  return row.has(info::fields::skill::hit_tested) && !row.has(info::fields::skill::usage_exempt);
}

// The lambdas bring tests with differing parameters to one signature. Those that dereference t
// need a non-null target, while kinds 41, 45, 73 and 77 ignore it. Kinds whose lambda leaves the
// last parameter unnamed do not react to the flag.
row_check_t row_test_of(std::int32_t kind) {
  using u = unit::unit_t;
  using r = info::skillinf_t;
  switch (kind) {
    case 2: return [](u& n, u* t, const r& row, std::int32_t f) { return attack_usable(n, *t, row, f); };
    case 3: return [](u& n, u* t, const r& row, std::int32_t f) { return repair_usable(n, *t, row, f); };
    case 4: return [](u& n, u* t, const r& row, std::int32_t f) { return condition_usable(n, *t, row, f); };
    case 5: return [](u& n, u* t, const r& row, std::int32_t f) { return refresh_usable(n, *t, row, f); };
    case 7: return [](u& n, u* t, const r&, std::int32_t) { return warp_usable(n, *t); };
    case 9: return [](u& n, u* t, const r& row, std::int32_t) { return curse_usable(n, *t, row); };
    case 21: return drt::knockback_answer;
    case 22: return combine_usage_test;
    case 23: return [](u& n, u* t, const r& row, std::int32_t f) { return oust_usable(n, *t, row, f); };
    case 29: return forget_item_usage_test;
    case 31: return alert_usage_test;
    case 32: return drop_items_usage_test;
    case 37: return [](u& n, u* t, const r&, std::int32_t f) { return steal_usable(n, *t, 0, f); };
    case 41: return [](u& n, u*, const r& row, std::int32_t) { return e_summon_usable(n, row); };
    case 45: return [](u& n, u*, const r& row, std::int32_t) { return take_bomb_usable(n, row); };
    case 49: return [](u& n, u* t, const r&, std::int32_t) { return swap_verdict(n, *t); };
    case 52: return dealert_usage_test;
    case 56: return loss_usage_test;
    case 59: return add_trap_usage_test;
    case 61: return [](u& n, u* t, const r& row, std::int32_t f) { return copy_conditions_usable(n, *t, row, f); };
    case 62: return [](u& n, u* t, const r& row, std::int32_t) { return take_usable(n, *t, row); };
    case 65: return usage_rate_allows;
    case 73: return [](u& n, u*, const r& row, std::int32_t) { return y_summon_usable(n, row); };
    case 77: return [](u& n, u*, const r& row, std::int32_t) { return z_summon_usable(n, row); };
    case 81: return anacoustic_usage_test;
    case 82: return deanacoustic_usage_test;
    // The empty result is how callers learn that a kind has no test, so they must check it before
    // calling.
    default: return {};
  }
}

bool row_applies(const row_check_context_t& context, const info::skillinf_t& row, row_candidate_t& entry,
                 row_check_cache_t& cache, std::set<std::int32_t>* records) {
  if (!row_is_target_tested(row)) return false;
  const std::int32_t kind = row.effect_kind();
  // These two kinds have to be caught before the lookup, because row_test_of returns nothing for
  // them and the row would be dropped.
  if (kind == drt::kDetector || kind == drt::kAddTrapFr) {
    const unit::unit_t* target = entry.target.get();
    if (!target || !row_targets_unit(row, *target)) return false;
    std::int32_t answer;
    // The key is the target alone, without row or kind. An answer stored for a different row would
    // be returned unchanged, so a cache must not be carried over from one row to another.
    if (const auto it = cache.find(target); it != cache.end()) {
      answer = it->second;
    } else {
      // Neither branch produces a refusal, so a freshly computed answer adds nothing to the
      // records.
      answer = kind == drt::kAddTrapFr ? kRowGrants : drt::detection_answer(*target, row);
      cache.emplace(target, answer);
    }
    return drt::verdict(answer, context, entry, records);
  }
  row_check_t test = row_test_of(kind);
  if (!test) return false;
  const std::int32_t answer = cached_row_check(context, entry, row, cache, test, 0);
  // Refusals of kinds other than 37 still return true but leave no record, because the null
  // pointer switches recording off.
  return drt::verdict(answer, context, entry, kind == drt::kSteal ? records : nullptr);
}

bool row_applies_to_groups(const row_check_context_t& context, const info::skillinf_t& row,
                           std::vector<row_candidate_t>& options, row_check_cache_t& cache,
                           std::set<std::int32_t>* records) {
  if (!row_is_target_tested(row)) return false;
  const std::int32_t kind = row.effect_kind();
  row_check_t test;
  std::int32_t flag = 0;
  // Here the question goes to the acting unit's system through detector_usable, whereas
  // row_applies compares the row's bits with the word of the target's system.
  if (kind == drt::kDetector) {
    test = [](unit::unit_t& n, unit::unit_t*, const info::skillinf_t& r, std::int32_t) {
      return n.system ? detector_usable(*n.system, r) : kRowNoOpinion;
    };
  } else if (kind == drt::kAddTrapFr) {
    test = drt::always_grants;
  } else {
    test = row_test_of(kind);
    if (!test) return false;
    // The flag stays 0 for other kinds and when there is no acting unit; row_applies passes 0 in
    // every case.
    if (kind == drt::kSteal && context.npc) flag = context.npc->type_word().is_boss() ? 1 : 0;
  }
  for (row_candidate_t& entry : options) {
    const std::int32_t answer = cached_row_check(context, entry, row, cache, test, flag);
    // Stops at the first answer other than "not for this target". For the answers 3, 1, 0 the
    // second entry ends the loop and its key is recorded if records are given; the third is never
    // tested and its usable mark stays as it was. Unlike in row_applies, the records are passed on
    // for each kind.
    if (drt::verdict(answer, context, entry, records)) return true;
  }
  return false;
}

std::vector<row_candidate_t>::const_iterator best_target(const std::vector<row_candidate_t>& targets,
                                                         stratum::float_point_t origin, std::int32_t direction,
                                                         const stratum::cell_rect_t& reference) {
  struct keys_t {
    bool passes = false;
    bool facing = false;
    std::int32_t distance = 0;
  };
  // An entry without a target keeps facing false and distance 0, so only its usable mark can
  // differ from the defaults.
  const auto keys_of = [&](const row_candidate_t& e) {
    keys_t k;
    k.passes = e.usable;
    if (e.target) {
      const stratum::cell_rect_t area = step::to_rect(e.target->has_area_t::area);
      const stratum::float_point_t c = stratum::rect_center(area);
      k.facing = step::direction_index_of(c.x - origin.x, c.y - origin.y) == direction;
      k.distance = step::rect_distance(reference, area);
    }
    return k;
  };
  // True when the first argument beats the second. Keys are compared strictly in order: a usable
  // target at distance 5 outside the direction beats an unusable one at distance 1 in it. Distance
  // matters only when both marks agree.
  const auto better = [](const keys_t& b, const keys_t& a) {
    if (b.passes != a.passes) return b.passes;
    if (b.facing != a.facing) return b.facing;
    return b.distance < a.distance;
  };
  // The result points into the caller's vector and is valid only until that vector changes its
  // storage.
  auto best = targets.begin();
  if (best == targets.end()) return best;
  keys_t best_keys = keys_of(*best);
  for (auto it = std::next(best); it != targets.end(); ++it) {
    const keys_t k = keys_of(*it);
    // Replacing only on a strict win is what keeps the first of equal targets.
    if (better(k, best_keys)) {
      best = it;
      best_keys = k;
    }
  }
  return best;
}

}  // namespace varune::battle::logic
