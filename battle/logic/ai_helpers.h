#pragma once
// Small helpers of the NPC AI: the mode memory and its weighted choice,
// filters (each keeps the order of what it keeps and returns the new end)
// and finders (the first match or the end) over points, unit references,
// candidate entries and maps, and walks over the live valets.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "battle/act/orders.h"
#include "battle/logic/reach.h"
#include "battle/unit/object.h"
#include "battle/unit/unit.h"
#include "stratum/grid.h"
#include "vlib/rng.h"

namespace varune::battle {
class system_data_t;
}
namespace varune::battle::unit {
class unit_t;
}
namespace varune::battle::step {
struct skill_candidate_t;
}

namespace varune::battle::logic {

class ai_t;

// What the NPC's recent mode choices were: the last value, how many
// records in a row gave it, the records so far and, per value, the count
// at its last record.
struct mode_memory_t {
  std::uint8_t last = 0;
  std::int32_t run = 0;
  std::int32_t count = 0;
  std::map<std::uint8_t, std::int32_t> last_seen;

  // Records v and answers it.
  std::uint8_t record(std::uint8_t v);
};

// The NPC's mode memory (its rate smoother), made on first use.
mode_memory_t& rate_smoother_of(ai_t& ai);

// Whether a candidate of share s is kept for n records: from n = 1 the
// outer bands (s <= 0.15, s >= 0.85), from 2 the next ones (to 0.3, from
// 0.7), from 3 the middle (0.45, 0.55); never for n < 1.
bool mode_keep_test(double s, std::int64_t n);

struct weighted_mode_t {
  double weight = 0.0;
  std::uint8_t value = 0;
};

// Picks a value by weight, leaning against long runs of one value; the
// engine advances by exactly one step when two or more pairs weigh more
// than 0 (the draws come from a copy). No such pair: the fallback, nothing
// recorded. When the only pairs left after dropping an over-long run carry
// that run's value, the candidate's value is recorded.
std::uint8_t weighted_mode_choice(mode_memory_t& memory, Xorshift::xorshift_t<64>& engine,
                                  std::vector<weighted_mode_t> pairs, std::uint8_t fallback);

// The owned move order as a shared order.
std::shared_ptr<act::order_t> share_move_order(std::unique_ptr<act::move_t> order);

// --- points ---
using point_list_t = std::vector<stratum::int_point_t>;
// Keeps the points with x0 <= x < x1 and y0 <= y < y1.
point_list_t::iterator keep_points_in_rect(point_list_t::iterator first, point_list_t::iterator last,
                                           const unit::area_t& rect);
// x0 - 1 <= x < x1 + 1 and y0 - 1 <= y < y1 + 1.
bool point_near_rect(const unit::area_t& rect, stratum::int_point_t p);

// --- unit references (null entries are absent units) ---
using unit_ref_list_t = std::vector<unit::unit_t*>;
unit_ref_list_t::iterator first_unit_other_id(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                              const unit::unit_t& unit);
unit_ref_list_t::iterator first_unit_same_id(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                             const unit::unit_t& unit);
unit_ref_list_t::iterator keep_units_same_id(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                             const unit::unit_t& unit);
// Of a run of equal pointers only the first stays.
unit_ref_list_t::iterator unique_unit_refs(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last);

// --- candidate entries: records with a key, a count and a list ---
template <class It, class Record>
It keep_entries_of_key(It first, It last, const Record& record) {
  return std::stable_partition(first, last, [&](const auto& e) { return e.key == record.key; });
}
template <class It>
It keep_positive_counts(It first, It last) {
  return std::stable_partition(first, last, [](const auto& e) { return e.count >= 1; });
}
// `keys` sorted ascending.
template <class It>
It keep_keys_in_list(It first, It last, const std::vector<std::int32_t>& keys) {
  return std::stable_partition(first, last,
                               [&](const auto& e) { return std::binary_search(keys.begin(), keys.end(), e.key); });
}
template <class It>
It first_nonempty_entry(It first, It last) {
  return std::find_if(first, last, [](const auto& e) { return !e.list.empty(); });
}
template <class It>
It keep_nonempty_entries(It first, It last) {
  return std::stable_partition(first, last, [](const auto& e) { return !e.list.empty(); });
}
template <class It>
It keep_entries_with_min(It first, It last, std::size_t n) {
  return std::stable_partition(first, last, [n](const auto& e) { return e.list.size() >= n; });
}
template <class It, class T>
It find_value(It first, It last, const T& v) {
  return std::find(first, last, v);
}
// The first map entry whose key is not in the set.
template <class MapIt, class Set>
MapIt first_key_not_in_set(MapIt first, MapIt last, const Set& set) {
  return std::find_if(first, last, [&](const auto& e) { return set.find(e.first) == set.end(); });
}

// --- walks over the live valets ---
// The centre of every live valet's area, in walk order.
void valet_centres(system_data_t& system, std::vector<stratum::float_point_t>& out);
// Walks until `valet`; before it, every live valet standing on its cell.
void valets_on_same_cell_before(system_data_t& system, const unit::unit_t& valet,
                                std::vector<std::shared_ptr<unit::unit_t>>& out);
// Runs the routine on every live valet.
void visit_valets_for_ai(system_data_t& system, const std::function<void(unit::unit_t&)>& routine);

// --- more walks: valets in play (not away) and not hidden ---
// The first such valet whose area overlaps the unit's area widened by
// `margin` cells on every side.
bool valet_overlapping_area(system_data_t& system, const unit::unit_t& unit, std::int32_t margin);
// The first such valet noticed by the unit (areas_touch with its room and
// sight options).
bool valet_touching_area(system_data_t& system, const unit::unit_t& unit, std::int32_t room,
                         touch_options_t sight);
// Every such valet noticed by the unit, with the room of its cell.
void collect_touching_valets(system_data_t& system, const unit::unit_t& unit, std::int32_t room,
                             touch_options_t sight, std::map<std::shared_ptr<unit::unit_t>, std::int32_t>& out);

// --- skill candidates ---
using skill_candidate_list_t = std::vector<step::skill_candidate_t>;
// The first candidate whose row (found again by id in the skill table) has
// byte 84 bit 0x20, and byte 84 bit 0x80 or byte 80 bit 0x40.
skill_candidate_list_t::iterator first_flagged_skill_candidate(skill_candidate_list_t::iterator first,
                                                               skill_candidate_list_t::iterator last);

// --- direction filters: from the first entry the test accepts on, only
// the entries lying in direction `dir` (0..7) of `ref` stay ---
point_list_t::iterator keep_points_in_direction(point_list_t::iterator first, point_list_t::iterator last,
                                                stratum::float_point_t ref, std::int32_t dir,
                                                const std::function<bool(stratum::int_point_t)>& test);
// By the centre of each unit's area; absent units are dropped.
unit_ref_list_t::iterator keep_units_in_direction(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                                  stratum::float_point_t ref, std::int32_t dir,
                                                  const std::function<bool(const unit::unit_t*)>& test);
// Drops the present targets the test accepts; the cells of their areas
// join `cells`.
unit_ref_list_t::iterator drop_targets_marking_cells(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last,
                                                     const std::function<bool(const unit::unit_t&)>& test,
                                                     std::set<std::int32_t>& cells);
// The first present unit that holds no hug link and has no partner.
unit_ref_list_t::iterator first_unhugged_unit(unit_ref_list_t::iterator first, unit_ref_list_t::iterator last);

// Registers each present unit through the AI's step, then zeroes the count
// of the candidate entries keyed by those units' ids; whether any step
// answered true.
template <class Map, class Value, class It, class Step>
bool mark_candidates_of_units(const unit_ref_list_t& units, Map& map, const Value& value, It first, It last,
                              Step step) {
  bool any = false;
  std::set<std::int32_t> ids;
  for (unit::unit_t* u : units) {
    if (!u) continue;
    any = step(*u, map, value) || any;
    ids.insert(static_cast<std::int32_t>(u->id));
  }
  for (It it = first; it != last; ++it)
    if (ids.count(it->key) != 0) it->count = 0;
  return any;
}

}  // namespace varune::battle::logic
