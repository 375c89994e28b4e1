/*
 * Supplies small building blocks for action resolution: tests on units and rows, pair records,
 * sub-order parts, and predicates for walks over passive rows. The part makers take over the text
 * or handle passed in, and append_suborder then moves a finished part into the action that will
 * own it. The two predicates are returned as std::function objects; one carries its number by
 * value, while the other writes its findings into a map the caller owns.
 */
#include "battle/step/resolution_helpers.h"

#include <algorithm>
#include <climits>
#include <span>
#include <utility>

#include "battle/decision_serial.h"
#include "battle/logic/rules.h"
#include "battle/step/geometry.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::step {

bool is_live_target(const unit::unit_t* unit) { return unit && !logic::both_sides_flag(*unit); }

std::shared_ptr<unit::unit_t> first_unit_in_rect(const std::vector<std::shared_ptr<unit::unit_t>>& units,
                                                 const stratum::cell_rect_t& rect) {
  // List order decides when several areas overlap the rectangle, so callers that care which unit
  // is hit must order the list first.
  for (const auto& u : units) {
    if (u && rects_overlap(to_rect(u->has_area_t::area), rect)) return u;
  }
  return nullptr;
}

bool row_flag_bit2(const info::unitinf_t* row) { return row && row->has(info::fields::creature::death_wait_a); }

// The units are held weakly, so a record does not keep either of them alive and must be locked
// before use.
unit_pair_record_t make_unit_pair_record(const std::weak_ptr<unit::unit_t>& a, const std::weak_ptr<unit::unit_t>& b) {
  return {a, b, 0, 0, 0};
}

unit_pair_record_t make_unit_pair_record_v(const std::weak_ptr<unit::unit_t>& a, const std::weak_ptr<unit::unit_t>& b,
                                           std::int32_t value, std::int32_t n) {
  return {a, b, 0, value, n};
}

unit_pair_record_t make_unit_pair_record_same(const std::weak_ptr<unit::unit_t>& a, std::int32_t value,
                                              std::int32_t n) {
  return logic::make_link_pair(a, value, n);
}

// The second unit is left as an empty weak pointer, which locks to null.
unit_pair_record_t make_unit_pair_record_r(const std::weak_ptr<unit::unit_t>& a, std::int32_t value, std::int32_t n) {
  return {a, {}, 0, value, n};
}

std::unique_ptr<act::show_log_t<0>> make_show_log0(basic_string_t<char>&& text) {
  auto part = std::make_unique<act::show_log_t<0>>();
  part->serial = decision_serial();
  part->text = std::move(text);
  return part;
}

std::unique_ptr<act::discard_object_t<3>> make_discard_object3(std::shared_ptr<void>&& handle) {
  auto part = std::make_unique<act::discard_object_t<3>>();
  part->object = std::move(handle);
  return part;
}

std::unique_ptr<act::discard_object_t<2>> make_discard_object2(std::shared_ptr<void>&& handle) {
  auto part = std::make_unique<act::discard_object_t<2>>();
  part->object = std::move(handle);
  return part;
}

void append_suborder(act::action_t& action, std::unique_ptr<act::suborder_t> part) {
  if (part) action.suborders.push_back(std::move(part));
}

std::unique_ptr<act::detail::pre_unit_t> copy_pre_unit(const act::detail::pre_unit_t& record) {
  return std::make_unique<act::detail::pre_unit_t>(record);
}

std::function<bool(const info::passiveinf_t&)> passive_value_is(std::int32_t v) {
  return [v](const info::passiveinf_t& row) { return row.value_a() == v; };
}

// The map is captured by reference, so it must outlive the returned function and every copy of it.
std::function<bool(const info::passiveinf_t&)> collect_granted_skill_levels(granted_levels_t& levels) {
  return [&levels](const info::passiveinf_t& row) {
    // Going through unsigned makes the shift fill with zeros, so the group is never negative. A
    // value of 0x00030005 gives group 3 and level 5.
    const auto first = static_cast<std::uint32_t>(row.value_a());
    const auto level = static_cast<std::int32_t>(first & 0xFFFFu);
    const auto group = static_cast<std::int32_t>(first >> 16);
    const std::span<info::skillinf_t> skills = info::skill_table().rows();
    for (const std::int32_t id : {row.value_b(), row.value_c(), row.value_d()}) {
      // The first INT_MIN ends the whole list, so a value set after it is not read.
      if (id == INT_MIN) break;
      // The binary search relies on the skill table being sorted by ascending id.
      const auto found = std::lower_bound(skills.begin(), skills.end(), id,
                                          [](const info::skillinf_t& r, std::int32_t key) { return r.id() < key; });
      if (found == skills.end() || found->id() != id) continue;
      // emplace leaves an existing entry alone, so a repeated skill needs the max below: levels 3,
      // 5 and 2 for the same group and row end as 5.
      auto [slot, added] = levels[group].emplace(&*found, level);
      if (!added) slot->second = std::max(slot->second, level);
    }
    return false;
  };
}

}  // namespace varune::battle::step
