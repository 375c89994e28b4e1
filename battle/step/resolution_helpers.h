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
