#pragma once
// Small operations of the action resolution: the first unit in an area,
// makers of a few sub-orders, copies of unit records, and two callbacks over
// passive rows.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/logic/rules.h"
#include "stratum/grid.h"
#include "vlib/basic_string.h"

namespace varune::info {
struct passiveinf_t;
struct skillinf_t;
}  // namespace varune::info
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// The first unit whose area overlaps the rectangle strictly; empty entries
// are skipped. Null when none.
std::shared_ptr<unit::unit_t> first_unit_in_rect(const std::vector<std::shared_ptr<unit::unit_t>>& units,
                                                 const stratum::cell_rect_t& rect);

// A live target: present, its current row without the out-of-play flag
// (the both-sides flag of the rules).
bool is_live_target(const unit::unit_t* unit);

// Queries over resolution entries (anything with a `units` list of unit
// pointers, the rule core's candidates say), in the range's order.
// The entry with the longest unit list, the earliest of equals; last when
// the range is empty.
template <class It>
It most_targets_entry(It first, It last) {
  It best = last;
  for (It it = first; it != last; ++it)
    if (best == last || it->units.size() > best->units.size()) best = it;
  return best;
}
template <class Entry>
bool has_live_target(const Entry& entry) {
  for (const auto& u : entry.units)
    if (is_live_target(u.get())) return true;
  return false;
}
template <class It>
It first_without_live_target(It first, It last) {
  for (; first != last; ++first)
    if (!has_live_target(*first)) return first;
  return last;
}
template <class It>
It first_with_live_target(It first, It last) {
  for (; first != last; ++first)
    if (has_live_target(*first)) return first;
  return last;
}
// Moves the entries with a live target to the front, in order; returns the
// new end.
template <class It>
It drop_entries_without_live_target(It first, It last) {
  It out = first;
  for (It it = first; it != last; ++it) {
    if (!has_live_target(*it)) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  return out;
}

// --- target records (act::unit_t and its kinds, by value or by pointer) ---
namespace detail_records {
template <class R>
const R& record_of(const R& record) {
  return record;
}
template <class R>
const R& record_of(const std::unique_ptr<R>& record) {
  return *record;
}
template <class R>
const R& record_of(const std::shared_ptr<R>& record) {
  return *record;
}
template <class R>
const R& record_of(R* record) {
  return *record;
}
}  // namespace detail_records

// Appends an owned copy of every record of the range to the list, in order.
template <class It, class R>
void clone_target_records(It first, It last, std::vector<std::unique_ptr<R>>& list) {
  for (; first != last; ++first) list.push_back(std::make_unique<R>(detail_records::record_of(*first)));
}
// The last record whose unit id is the unit's, searched backwards; first
// when none matches (nor when the range is empty).
template <class It>
It find_entry_of_unit_back(It first, It last, gameid::UNIT_ID unit) {
  for (It it = last; it != first;) {
    --it;
    if (detail_records::record_of(*it).object_id == unit) return it;
  }
  return first;
}
// Flag bit 2 (0x04) of the unit row's flag byte 70; a record without a row
// has it clear.
bool row_flag_bit2(const info::unitinf_t* row);
// The first record whose unit row has flag bit 2 clear; last when every one
// has it.
template <class It>
It skip_flagged_entries(It first, It last) {
  for (; first != last; ++first)
    if (!row_flag_bit2(detail_records::record_of(*first).info)) return first;
  return last;
}

// The unit-pair records: two unit references and three integers.
using unit_pair_record_t = logic::link_pair_t;
// References a and b, the integers zero.
unit_pair_record_t make_unit_pair_record(const std::weak_ptr<unit::unit_t>& a, const std::weak_ptr<unit::unit_t>& b);
// References a and b; the second integer value, the third n.
unit_pair_record_t make_unit_pair_record_v(const std::weak_ptr<unit::unit_t>& a, const std::weak_ptr<unit::unit_t>& b,
                                           std::int32_t value, std::int32_t n);
// Both references a; the second integer value, the third n.
unit_pair_record_t make_unit_pair_record_same(const std::weak_ptr<unit::unit_t>& a, std::int32_t value,
                                              std::int32_t n);
// The record's own form (a, value, n, 0): the first reference a, the second
// empty; the integers 0, value, n.
unit_pair_record_t make_unit_pair_record_r(const std::weak_ptr<unit::unit_t>& a, std::int32_t value, std::int32_t n);

// A show_log_t<0> part: the decision serial and the moved-in text.
std::unique_ptr<act::show_log_t<0>> make_show_log0(basic_string_t<char>&& text);
// Discard parts holding the moved-in handle.
std::unique_ptr<act::discard_object_t<3>> make_discard_object3(std::shared_ptr<void>&& handle);
std::unique_ptr<act::discard_object_t<2>> make_discard_object2(std::shared_ptr<void>&& handle);
// Moves the part to the end of the action's sub-orders; an empty pointer
// adds nothing.
void append_suborder(act::action_t& action, std::unique_ptr<act::suborder_t> part);
// An owned copy of a unit record's base, every field copied.
std::unique_ptr<act::detail::pre_unit_t> copy_pre_unit(const act::detail::pre_unit_t& record);

// True for a passive row whose first value equals v.
std::function<bool(const info::passiveinf_t&)> passive_value_is(std::int32_t v);
// Skill levels granted by passive rows: group (high 16 bits of the first
// value) -> skill row -> level (its low 16 bits), the larger kept.
using granted_levels_t = std::map<std::int32_t, std::map<const info::skillinf_t*, std::int32_t>>;
// For each of the row's values 2..4 up to the first unset one, the first
// skill-table row of that id (none: skipped) gets the level. Always answers
// false, so a walk visits every row.
std::function<bool(const info::passiveinf_t&)> collect_granted_skill_levels(granted_levels_t& levels);

}  // namespace varune::battle::step
