/*
 * Tells the AI whether using a row on a target would make sense, with one test per effect kind.
 * usage_test_of picks the test from the row, and ai_usage_filter runs it through the per-target
 * cache and marks the candidate on a grant. The tests answer grant or no opinion and do not use
 * the refusal code. Most only read units, the floor state or the item slots, but
 * combine_usage_test changes the NPC's gather counter and the saved random source, so how often it
 * is called matters.
 */
#include "battle/logic/usage_tests.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "battle/records/floor_state.h"
#include "battle/logic/action.h"
#include "battle/logic/actions/alert.h"
#include "battle/logic/actions/unit_actions.h"
#include "battle/unit/controllers.h"
#include "battle/logic/actions/equipment_loss.h"
#include "battle/logic/actions/vitals.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_slot.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_usage_tests {

std::uint32_t friend_byte(const unit::unit_t& u) { return unit::friend_flags(u.type); }
std::uint32_t foe_byte(const unit::unit_t& u) { return unit::foe_flags(u.type); }
bool is_player(const unit::unit_t& u) { return (u.type & unit::friend_player) != 0; }

bool touches(const unit::unit_t& a, const unit::unit_t& b) {
  return step::rect_touches(step::to_rect(a.has_area_t::area), step::to_rect(b.has_area_t::area));
}

// Without a system the state counts as off.
bool state_on(const unit::unit_t& user, const alert_like_traits_t& traits) {
  return user.system && traits.state_slot(*user.system) != nullptr;
}

// An id of 0 marks an empty slot. The row stored in the slot is preferred over a table lookup, and
// the result is null when the table does not know the id.
const info::unitinf_t* row_of(const data::item_t& slot) {
  if (slot.id == 0) return nullptr;
  return slot.info ? slot.info : info::unit_table().find(slot.id);
}

const std::vector<data::item_t>& party_slots() { return data::item_store_t::slots(data::game_record().items); }

// Nothing is granted while the state is already on. User and target must also agree on the kind-5
// trap: both on one or both off, so a user standing on one does not get a grant for a target
// outside.
std::int32_t alert_like(const alert_like_traits_t& traits, unit::unit_t& user, unit::unit_t* target) {
  if (!target || state_on(user, traits)) return kRowNoOpinion;
  const bool user_on = user.system && on_kind5_trap(*user.system, user.has_area_t::area);
  const bool target_on = target->system && on_kind5_trap(*target->system, target->has_area_t::area);
  if (user_on != target_on) return kRowNoOpinion;
  return alert_contact_test(user, *target) ? kRowGrants : kRowNoOpinion;
}

// The reverse of alert_like: the user must carry friend bits and the state must be on. No target
// is looked at.
std::int32_t dealert_like(const alert_like_traits_t& traits, const unit::unit_t& user) {
  if (friend_byte(user) == 0) return kRowNoOpinion;
  return state_on(user, traits) ? kRowGrants : kRowNoOpinion;
}

}  // namespace detail_usage_tests

namespace dut = detail_usage_tests;

bool is_inactive_unit(const unit::unit_t& unit) { return unit.is_static() || unit.static_condition(); }

// The user must have no friend bits and the target must be active without foe bits, so a target
// with neither side's bits passes. A boss needs no contact; other users must touch the target's
// area.
bool alert_contact_test(const unit::unit_t& user, const unit::unit_t& target) {
  if (dut::friend_byte(user) != 0 || is_inactive_unit(target) || dut::foe_byte(target) != 0) return false;
  if (unit::is_boss(user.type)) return true;
  return dut::touches(user, target);
}

std::int32_t alert_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t&, std::int32_t) {
  return dut::alert_like(alert_traits(), user, target);
}

std::int32_t anacoustic_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t&, std::int32_t) {
  return dut::alert_like(anacoustic_traits(), user, target);
}

std::int32_t dealert_usage_test(unit::unit_t& user, unit::unit_t*, const info::skillinf_t&, std::int32_t) {
  return dut::dealert_like(alert_traits(), user);
}

std::int32_t deanacoustic_usage_test(unit::unit_t& user, unit::unit_t*, const info::skillinf_t&, std::int32_t) {
  return dut::dealert_like(anacoustic_traits(), user);
}

// The conditions of alert_contact_test apply here too, but the state is the floor's loss record
// and the kind-5 trap plays no part.
std::int32_t loss_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t&, std::int32_t) {
  if (!target || (user.system && user.system->floor_state.loss)) return kRowNoOpinion;
  if (dut::friend_byte(user) != 0 || is_inactive_unit(*target) || dut::foe_byte(*target) != 0) return kRowNoOpinion;
  if (unit::is_boss(user.type)) return kRowGrants;
  return dut::touches(user, *target) ? kRowGrants : kRowNoOpinion;
}

std::int32_t drop_items_usage_test(unit::unit_t&, unit::unit_t* target, const info::skillinf_t&, std::int32_t) {
  // Writing the life test as a negated comparison also turns away a life that is not a number.
  if (!target || !(target->life() >= 1.0) || is_inactive_unit(*target) || !dut::is_player(*target))
    return kRowNoOpinion;
  // One slot with a known row that is not worn is enough. A party wearing everything it owns gives
  // no opinion.
  for (const data::item_t& slot : dut::party_slots())
    if (dut::row_of(slot) && !is_worn(slot)) return kRowGrants;
  return kRowNoOpinion;
}

// Unlike the drop test, this one does not ask for a living target.
std::int32_t forget_item_usage_test(unit::unit_t&, unit::unit_t* target, const info::skillinf_t&, std::int32_t) {
  if (!target || is_inactive_unit(*target) || !dut::is_player(*target)) return kRowNoOpinion;
  for (const data::item_t& slot : dut::party_slots())
    if (forgettable_identified(slot)) return kRowGrants;
  return kRowNoOpinion;
}

// One hidden ignitable trap settles the answer wherever it stands in the list, even after ignited
// ones. With while_hidden set, the row is granted if such a trap exists or if the floor has no
// ignitable trap at all. Without it, the row is granted only when there are ignitable traps and
// none is hidden.
std::int32_t add_trap_usage_test(unit::unit_t& user, unit::unit_t*, const info::skillinf_t& row, std::int32_t) {
  const bool wants = row.get(info::fields::trap_ring_params::while_hidden) != 0;
  bool any = false;
  if (user.system) {
    for (const auto& entry : user.system->lowers.entries) {
      const auto* trap = dynamic_cast<const unit::ltrap_t*>(entry.object.get());
      if (!trap || !trap->current_row || !trap->current_row->has(info::fields::object::ignitable)) continue;
      // A hidden trap is not ignited.
      if (trap->ext) return wants ? kRowGrants : kRowNoOpinion;
      any = true;
    }
  }
  if (any) return wants ? kRowNoOpinion : kRowGrants;
  return wants ? kRowGrants : kRowNoOpinion;
}

// A straight line through (x0, y0) and (x1, y1). For (0, 0.2) and (10, 0.7), x = 4 gives 0.4.
// Nothing is clamped, so x = 20 gives 1.2.
double usage_chance_curve(const info::skillinf_t& row, double x) {
  namespace curve = info::fields::combine_params;
  const double x0 = row.get(curve::curve_x0), x1 = row.get(curve::curve_x1);
  const double y0 = row.get(curve::curve_y0), y1 = row.get(curve::curve_y1);
  // Equal x values would divide by zero, so t is 1 and the curve yields y1.
  const double t = x0 == x1 ? 1.0 : (x - x0) / (x1 - x0);
  return y0 == y1 ? y0 : y0 + (y1 - y0) * t;
}

std::int32_t combine_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                                std::int32_t mode) {
  if (!target || dut::foe_byte(*target) == 0) return kRowNoOpinion;
  // The product must exist in the unit table before any counter or random state is changed.
  if (!info::unit_table().find(row.get(info::fields::combine_params::product))) return kRowNoOpinion;
  double x = 0.0;
  if (row.get(info::fields::combine_params::merges) != 0) {
    if (!user.system) return kRowNoOpinion;
    const std::shared_ptr<unit::unit_t> partner =
        combine_partner(*user.system, row.get(info::fields::combine_params::partner));
    if (!partner) return kRowNoOpinion;
    // A target outside the NPC classes is granted without a draw. The test also has to come before
    // the next line, which reads the target's NPC controller.
    if (!unit::is_npc_class(target->unit_class)) return kRowGrants;
    // Both counts are widened before the sum so that large values cannot overflow.
    x = static_cast<double>(npc_controller(*target).merge_count) + static_cast<double>(npc_controller(*partner).merge_count);
  } else {
    // In this branch a nonzero mode is answered before the gather counter moves; the merging
    // branch ignores the mode.
    if (mode != 0) return mode == 1 ? kRowGrants : kRowNoOpinion;
    ai_t& ai = npc_controller(user);
    if (ai.gather_counter < 0) return kRowNoOpinion;
    const std::int32_t turn = user.system ? user.system->turn_second : 0;
    // The stamp lets the counter rise once per turn, however many targets are tested in it. A
    // negative counter was turned away above and stays negative.
    if (ai.gather_stamp != turn) {
      ai.gather_stamp = turn;
      if (ai.gather_counter < std::numeric_limits<std::int32_t>::max()) ++ai.gather_counter;
    }
    x = static_cast<double>(ai.gather_counter);
  }
  const double p = usage_chance_curve(row, x);
  // Taking the record for change clears its last word.
  data::dungeon_t& dungeon = data::dungeon_store_t::body_for_change(data::dungeon_store());
  // The draw continues from the state kept in the dungeon record, and the new state must be
  // written back, or the next test would repeat the same draw.
  xorshift32_t engine{dungeon.combine_source};
  const bool drawn = engine.chance(p);
  dungeon.combine_source = engine.x;
  return drawn ? kRowGrants : kRowNoOpinion;
}

// An empty function means the row has no test: it is not hit-tested, it is exempt, or its kind is
// not listed. ai_usage_filter relies on that to stop early.
row_check_t usage_test_of(const info::skillinf_t& row) {
  if (!row.has(info::fields::skill::hit_tested) || row.has(info::fields::skill::usage_exempt)) return {};
  switch (row.effect_kind()) {
    case 22: return combine_usage_test;
    case 29: return forget_item_usage_test;
    case 31: return alert_usage_test;
    case 32: return drop_items_usage_test;
    case 52: return dealert_usage_test;
    case 56: return loss_usage_test;
    case 59: return add_trap_usage_test;
    case 81: return anacoustic_usage_test;
    case 82: return deanacoustic_usage_test;
    default: return {};
  }
}

// Only a grant returns true, whereas row_check_step also keeps candidates on a refusal or no
// opinion. With a shared cache the test runs once per target, which also limits the draws of
// combine_usage_test. The cache must not be carried over to another row or mode.
bool ai_usage_filter(const row_check_context_t& context, row_candidate_t& candidate, const info::skillinf_t& row,
                     row_check_cache_t& cache, std::int32_t mode) {
  const row_check_t test = usage_test_of(row);
  if (!test) return false;
  if (cached_row_check(context, candidate, row, cache, test, mode) != kRowGrants) return false;
  candidate.usable = true;
  return true;
}

}  // namespace varune::battle::logic
