/*
 * Gives the NPC AI a weighted random choice with a memory of past picks, in-place list filters,
 * and searches over the live valets. weighted_mode_choice draws from a copy of the engine, tests
 * the result against the run held in mode_memory_t and records what it answers, so the memory
 * shapes the next call. The filters reorder the caller's list and return the new end without
 * erasing, which leaves the cut to the caller. The valet searches share one test for being at hand
 * and differ in how they measure nearness.
 */
#include "battle/logic/ai_helpers.h"

#include <climits>
#include <cmath>

#include "battle/logic/controllers.h"
#include "battle/logic/range_table.h"
#include "battle/step/geometry.h"
#include "battle/step/seals.h"
#include "battle/step/valet_walks.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "vlib/ease_piecewise.h"

namespace varune::battle::logic {

namespace detail_ai_helpers {

// The walk of step 3: the first pair whose weight exceeds what is left of
// u; null when u outlasts every pair.
const weighted_mode_t* walk(const std::vector<weighted_mode_t>& pairs, double u) {
  // With weights 5, 3, 2 and u = 6, the first pair takes 5 off, and the remaining 1 is below 3, so
  // the second pair is found.
  for (const weighted_mode_t& p : pairs) {
    if (u < p.weight) return &p;
    u -= p.weight;
  }
  return nullptr;
}

double total_of(const std::vector<weighted_mode_t>& pairs) {
  double total = 0.0;
  for (const weighted_mode_t& p : pairs) total += p.weight;
  return total;
}

// Compares the low corners alone, so two units of different sizes can count as standing on the
// same cell.
bool same_cell(const unit::unit_t& a, const unit::unit_t& b) {
  return a.has_area_t::area.x0 == b.has_area_t::area.x0 && a.has_area_t::area.y0 == b.has_area_t::area.y0;
}

// In play (not away) and not hidden.
bool valet_at_hand(const unit::unit_t& v) { return !v.is_away() && !(v.ai_controller && v.ai_controller->hidden); }

// Half-open bounds: with margin 1, an area covering x 2 to 3 reaches one that starts at x 3 (3 <
// 4) but not one that starts at x 4. The sums are made in 64 bits so that a large margin cannot
// overflow.
bool overlaps_widened(const unit::area_t& a, const unit::area_t& b, std::int32_t margin) {
  const std::int64_t m = margin;
  return std::int64_t{a.x0} - m < b.x1 && b.x0 < std::int64_t{a.x1} + m && std::int64_t{a.y0} - m < b.y1 &&
         b.y0 < std::int64_t{a.y1} + m;
}

bool in_direction(stratum::float_point_t p, stratum::float_point_t ref, std::int32_t dir) {
  return step::direction_index_of(p.x - ref.x, p.y - ref.y) == dir;
}

}  // namespace detail_ai_helpers

namespace dah = detail_ai_helpers;

// Recording 2, 2, 5 into a fresh memory leaves last 5, run 1, count 3 and last_seen {2: 2, 5: 3}.
// A run of 0 means nothing is recorded yet; without that test a first value of 0 would look like a
// repeat of the initial last.
std::uint8_t mode_memory_t::record(std::uint8_t v) {
  count += 1;
  last_seen[v] = count;
  if (run > 0 && v == last) {
    run += 1;
  } else {
    last = v;
    run = 1;
  }
  return v;
}

mode_memory_t& rate_smoother_of(ai_t& ai) {
  if (!ai.rate_smoother) ai.rate_smoother = std::make_shared<mode_memory_t>();
  return *ai.rate_smoother;
}

bool mode_keep_test(double s, std::int64_t n) {
  if (n < 1) return false;
  double x = s;
  // Counts above 3 act as 3, the highest step the bands know.
  return ease_piecewise(x, static_cast<unsigned>(std::min<std::int64_t>(n, 3)));
}

std::uint8_t weighted_mode_choice(mode_memory_t& memory, Xorshift::xorshift_t<64>& engine,
                                  std::vector<weighted_mode_t> pairs, std::uint8_t fallback) {
  // 1. Only positive weights count (a NaN weight is dropped too).
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const weighted_mode_t& p) { return !(p.weight > 0.0); }),
              pairs.end());
  // Neither early return touches the engine, so a call with fewer than two usable pairs leaves the
  // random sequence where it was.
  if (pairs.empty()) return fallback;
  if (pairs.size() == 1) return memory.record(pairs.front().value);
  // 2.
  Xorshift::xorshift_t<64> copy = engine;
  // The copy was taken before this step. The code below may draw once or twice from it, yet the
  // engine ends one step on either way, so later users see the same sequence whichever branch ran.
  engine.discard(1);
  // Heaviest first, equal weights by the higher value. The full order makes the pick independent
  // of how the caller listed the pairs.
  std::sort(pairs.begin(), pairs.end(), [](const weighted_mode_t& a, const weighted_mode_t& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.value > b.value;
  });
  double total = dah::total_of(pairs);
  // 3.
  const weighted_mode_t* found = dah::walk(pairs, copy.draw_unit() * total);
  // Subtracting the weights one by one can leave a rounding remainder past the last pair; the
  // lightest pair then takes the draw.
  if (!found) return memory.record(pairs.back().value);
  const weighted_mode_t candidate = *found;
  // 4.
  if (memory.run == 0) return memory.record(candidate.value);
  // 5.
  const double s = candidate.weight / total;
  // A candidate under half the total is refused only when it would prolong a run that is already
  // long for its share. Weight 1 out of 10 gives s = 0.1, so after a single record of that value a
  // second draw is made among the others.
  if (s < 0.5) {
    if (candidate.value != memory.last || !mode_keep_test(s, memory.run)) return memory.record(candidate.value);
    // The run is long enough: choose again among the other values.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [&](const weighted_mode_t& p) { return p.value == candidate.value; }),
                pairs.end());
    if (pairs.empty()) return memory.record(candidate.value);
    // The removed weights must leave the total too, or the new draw could run past the remaining
    // pairs and favour the last one.
    total = dah::total_of(pairs);
    const weighted_mode_t* again = dah::walk(pairs, copy.draw_unit() * total);
    return memory.record(again ? again->value : pairs.back().value);
  }
  if (s > 0.5 && candidate.value != memory.last) {
    std::int64_t gap = INT_MAX;
    for (const auto& [value, at] : memory.last_seen)
      if (value != candidate.value) gap = std::min<std::int64_t>(gap, std::int64_t{memory.count} - at);
    return memory.record(mode_keep_test(s, gap) ? memory.last : candidate.value);
  }
  // A share of exactly one half, or a heavier candidate that repeats the last value, gets here
  // without a run test.
  return memory.record(candidate.value);
}

// Ownership passes to the shared pointer, which still deletes the object as a move_t; a null order
// gives an empty pointer.
std::shared_ptr<act::order_t> share_move_order(std::unique_ptr<act::move_t> order) {
  return std::shared_ptr<act::order_t>(std::move(order));
}

point_list_t::iterator keep_points_in_rect(point_list_t::iterator first, point_list_t::iterator last,
                                           const unit::area_t& rect) {
  // The rejected points stay in the list behind the returned iterator until the caller erases
  // them.
  return std::stable_partition(first, last, [&](const stratum::int_point_t& p) {
    return rect.x0 <= p.x && p.x < rect.x1 && rect.y0 <= p.y && p.y < rect.y1;
  });
}

bool point_near_rect(const unit::area_t& rect, stratum::int_point_t p) {
  // In 64 bits: the widened bounds of an extreme rectangle do not wrap.
  const std::int64_t x = p.x, y = p.y;
  return std::int64_t{rect.x0} - 1 <= x && x < std::int64_t{rect.x1} + 1 && std::int64_t{rect.y0} - 1 <= y &&
         y < std::int64_t{rect.y1} + 1;
}

unit_ref_list_t::iterator first_unit_other_id(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                              const unit::unit_t& unit) {
  return std::find_if(first, last, [&](const unit::unit_t* u) { return u && u->id != unit.id; });
}

unit_ref_list_t::iterator first_unit_same_id(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                             const unit::unit_t& unit) {
  return std::find_if(first, last, [&](const unit::unit_t* u) { return u && u->id == unit.id; });
}

unit_ref_list_t::iterator keep_units_same_id(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                             const unit::unit_t& unit) {
  return std::stable_partition(first, last, [&](const unit::unit_t* u) { return u && u->id == unit.id; });
}

unit_ref_list_t::iterator unique_unit_refs(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last) {
  // Needs equal pointers side by side: a, a, b, a becomes a, b, a. Unlike the partitions here, the
  // entries behind the returned end are unspecified and must not be read.
  return std::unique(first, last);
}

void valet_centres(system_data_t& system, std::vector<stratum::float_point_t>& out) {
  step::for_each_valet(system, [&](const step::valet_ptr_t& v) {
    const unit::area_t& a = v->has_area_t::area;
    out.push_back(stratum::rect_center(stratum::cell_rect_t{a.x0, a.y0, a.x1, a.y1}));
  });
}

void valets_on_same_cell_before(system_data_t& system, const unit::unit_t& valet,
                                std::vector<std::shared_ptr<unit::unit_t>>& out) {
  step::for_each_valet_until(system, [&](const step::valet_ptr_t& v) {
    // The stop comes before the cell test, so the valet itself is not collected. If it is not
    // among the live valets, the walk runs to the end.
    if (v.get() == &valet) return true;
    if (dah::same_cell(*v, valet)) out.push_back(v);
    return false;
  });
}

void visit_valets_for_ai(system_data_t& system, const std::function<void(unit::unit_t&)>& routine) {
  step::for_each_valet(system, [&](const step::valet_ptr_t& v) { routine(*v); });
}


bool valet_overlapping_area(system_data_t& system, const unit::unit_t& unit, std::int32_t margin) {
  return step::for_each_valet_until(system, [&](const step::valet_ptr_t& v) {
    return dah::valet_at_hand(*v) && dah::overlaps_widened(unit.has_area_t::area, v->has_area_t::area, margin);
  });
}

bool valet_touching_area(system_data_t& system, const unit::unit_t& unit, std::int32_t room,
                         touch_options_t sight) {
  return step::for_each_valet_until(system, [&](const step::valet_ptr_t& v) {
    return dah::valet_at_hand(*v) && areas_touch(unit, *v, room, sight);
  });
}

void collect_touching_valets(system_data_t& system, const unit::unit_t& unit, std::int32_t room,
                             touch_options_t sight, std::map<std::shared_ptr<unit::unit_t>, std::int32_t>& out) {
  step::for_each_valet(system, [&](const step::valet_ptr_t& v) {
    if (!dah::valet_at_hand(*v) || !areas_touch(unit, *v, room, sight)) return;
    // The map is ordered by pointer, not by walk order, so iterating it says nothing about which
    // valet was met first.
    out.emplace(v, rule_room_index(v->system, {v->has_area_t::area.x0, v->has_area_t::area.y0}));
  });
}

skill_candidate_list_t::iterator first_flagged_skill_candidate(skill_candidate_list_t::iterator first,
                                                               skill_candidate_list_t::iterator last) {
  return std::find_if(first, last, [](const step::skill_candidate_t& c) {
    // A candidate without a row gets id 0 and is skipped, as is an id the table does not hold.
    const std::int32_t id = c.row ? c.row->id() : 0;
    const info::skillinf_t* row = id != 0 ? info::skill_table().find(id) : nullptr;
    if (!row) return false;
    return row->has(info::fields::skill::reach_far) &&
           (row->has(info::fields::skill::basic_attack) || row->has(info::fields::skill::basic_like));
  });
}

point_list_t::iterator keep_points_in_direction(point_list_t::iterator first, point_list_t::iterator last,
                                                stratum::float_point_t ref, std::int32_t dir,
                                                const std::function<bool(stratum::int_point_t)>& test) {
  // Entries ahead of the first accepted one stay whatever their direction, and if the test accepts
  // nothing the whole list stays.
  const auto from = std::find_if(first, last, test);
  return std::stable_partition(from, last, [&](const stratum::int_point_t& p) {
    return dah::in_direction(stratum::to_float_point(p), ref, dir);
  });
}

unit_ref_list_t::iterator keep_units_in_direction(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                                  stratum::float_point_t ref, std::int32_t dir,
                                                  const std::function<bool(const unit::unit_t*)>& test) {
  // The test is handed null entries as well and must cope with them.
  const auto from = std::find_if(first, last, test);
  return std::stable_partition(from, last, [&](const unit::unit_t* u) {
    if (!u) return false;
    const unit::area_t& a = u->has_area_t::area;
    return dah::in_direction(stratum::rect_center(stratum::cell_rect_t{a.x0, a.y0, a.x1, a.y1}), ref, dir);
  });
}

unit_ref_list_t::iterator drop_targets_marking_cells(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                                     const std::function<bool(const unit::unit_t&)>& test,
                                                     std::set<std::int32_t>& cells) {
  // The kept part is what the test rejects plus the null entries. Cells are gathered while
  // partitioning, and those with a negative grid number are left out of the set.
  return std::stable_partition(first, last, [&](const unit::unit_t* u) {
    if (!u || !test(*u)) return true;
    const unit::area_t& a = u->has_area_t::area;
    for (std::int32_t y = a.y0; y < a.y1; ++y)
      for (std::int32_t x = a.x0; x < a.x1; ++x)
        if (const std::int32_t n = stratum::to_grid_no({x, y}); n >= 0) cells.insert(n);
    return false;
  });
}

unit_ref_list_t::iterator first_unhugged_unit(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last) {
  // A partner that no longer exists makes lock() null, so such a unit counts as free.
  return std::find_if(first, last, [](const unit::unit_t* u) { return u && !u->hug && !u->hug_partner.lock(); });
}

}  // namespace varune::battle::logic
