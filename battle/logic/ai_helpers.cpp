#include "battle/logic/ai_helpers.h"

#include <climits>
#include <cmath>

#include "battle/logic/controllers.h"
#include "battle/step/valet_walks.h"
#include "battle/unit/unit.h"
#include "vlib/ease_piecewise.h"

namespace varune::battle::logic {

namespace detail_ai_helpers {

// The walk of step 3: the first pair whose weight exceeds what is left of
// u; null when u outlasts every pair.
const weighted_mode_t* walk(const std::vector<weighted_mode_t>& pairs, double u) {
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

bool same_cell(const unit::unit_t& a, const unit::unit_t& b) {
  return a.has_area_t::area.x0 == b.has_area_t::area.x0 && a.has_area_t::area.y0 == b.has_area_t::area.y0;
}

}  // namespace detail_ai_helpers

namespace dah = detail_ai_helpers;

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
  return ease_piecewise(x, static_cast<unsigned>(std::min<std::int64_t>(n, 3)));
}

std::uint8_t weighted_mode_choice(mode_memory_t& memory, Xorshift::xorshift_t<64>& engine,
                                  std::vector<weighted_mode_t> pairs, std::uint8_t fallback) {
  // 1. Only positive weights count (a NaN weight is dropped too).
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const weighted_mode_t& p) { return !(p.weight > 0.0); }),
              pairs.end());
  if (pairs.empty()) return fallback;
  if (pairs.size() == 1) return memory.record(pairs.front().value);
  // 2.
  Xorshift::xorshift_t<64> copy = engine;
  engine.discard(1);
  std::sort(pairs.begin(), pairs.end(), [](const weighted_mode_t& a, const weighted_mode_t& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.value > b.value;
  });
  double total = dah::total_of(pairs);
  // 3.
  const weighted_mode_t* found = dah::walk(pairs, copy.draw_unit() * total);
  if (!found) return memory.record(pairs.back().value);
  const weighted_mode_t candidate = *found;
  // 4.
  if (memory.run == 0) return memory.record(candidate.value);
  // 5.
  const double s = candidate.weight / total;
  if (s < 0.5) {
    if (candidate.value != memory.last || !mode_keep_test(s, memory.run)) return memory.record(candidate.value);
    // The run is long enough: choose again among the other values.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [&](const weighted_mode_t& p) { return p.value == candidate.value; }),
                pairs.end());
    if (pairs.empty()) return memory.record(candidate.value);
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
  return memory.record(candidate.value);
}

std::shared_ptr<act::order_t> share_move_order(std::unique_ptr<act::move_t> order) {
  return std::shared_ptr<act::order_t>(std::move(order));
}

point_list_t::iterator keep_points_in_rect(point_list_t::iterator first, point_list_t::iterator last,
                                           const unit::area_t& rect) {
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
    if (v.get() == &valet) return true;
    if (dah::same_cell(*v, valet)) out.push_back(v);
    return false;
  });
}

void visit_valets_for_ai(system_data_t& system, const std::function<void(unit::unit_t&)>& routine) {
  step::for_each_valet(system, [&](const step::valet_ptr_t& v) { routine(*v); });
}

}  // namespace varune::battle::logic
