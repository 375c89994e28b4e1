#pragma once
// The callbacks that the battle rules hand to a walk over a unit's passive
// records of one kind (unit_t::has_passive_if, data::visit_passives). Each
// captures the rule's locals by reference; a collect callback answers false
// on every record, a find callback true on the first match. The rule
// initialises its locals before the walk: a unit without a record of the
// kind leaves them as they were.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "stratum/grid.h"
#include "vlib/d3dx_math.h"
#include "vlib/rng.h"

namespace varune::info {
struct passiveinf_t;
struct floorinf_t;
struct skill_entry_ref_t;
}  // namespace varune::info
namespace varune::battle {
class system_t;
struct skill_swap_entry_t;
}  // namespace varune::battle
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

using passive_callback_t = std::function<bool(const info::passiveinf_t&)>;

// ivalue[0..3] (0x80000000 unset) and rvalue[0..2] (NaN unset).
std::int32_t ivalue(const info::passiveinf_t& row, std::size_t i);
float rvalue(const info::passiveinf_t& row, std::size_t i);

// --- the rule core and the resolution ---
// 106 (find): ivalue[0] == key writes ivalue[1] and (ivalue[2] != 0).
passive_callback_t find_106(std::int32_t key, std::int32_t& value, bool& flag);
// 104 (find): the same with (ivalue[2] == 0).
passive_callback_t find_104(std::int32_t key, std::int32_t& value, bool& flag);
// 163 (collect): for ivalue[0] == key and ivalue[2] == 1, keeps (in their
// order) only the cells on which a floor object of info id ivalue[1] lies.
passive_callback_t cells_keeping_object(std::int32_t key, system_t& system, std::vector<stratum::int_point_t>& cells);
// 164 (collect): for ivalue[0] == key and ivalue[2] == 1, appends the point
// (x + 0.5, 0, y + 0.5) of every floor object of info id ivalue[1], in the
// order of the battle's floor-object list.
passive_callback_t object_points(std::int32_t key, const system_t& system, std::vector<D3DXVECTOR3>& points);
// 25: state tests and masks.
passive_callback_t state_bit(std::uint32_t bit);            // find: bit of ivalue[0]
passive_callback_t state_mask_union(std::uint32_t& mask);   // collect: mask |= ivalue[0]
// collect: clears 0x0008, 0x0010, 0x0020, 0x0100, 0x0200, 0x0400, 0x0800
// (and 0x0002 with `also_0002`) where ivalue[0] has them.
passive_callback_t state_mask_removal(std::uint32_t& mask, bool also_0002);
// Largest rvalue[0] (total starts at 0.0); list of nonzero ivalue[0].
passive_callback_t largest_value(double& total);
passive_callback_t nonzero_ids(std::vector<std::int32_t>& out);
// Conditional sum: skips a record whose ivalue[1] (nonzero) is held as a
// keyed record, or whose ivalue[0] (nonzero) is not; adds rvalue[0].
passive_callback_t conditional_sum(const unit::unit_t& unit, double& total);
// Kind 3 (find): a record applies when ivalue[0] is unset and the target's
// info record has flag-byte bit 7, or ivalue[0] is the target's info id; it
// adds rvalue[index] and stops the walk when that value is at least 1.0.
passive_callback_t weighted_sum_by_kind(const unit::unit_t& target, std::size_t index, double& total);
// Collect ids: ivalue[0] when ivalue[1] == key.
passive_callback_t ids_by_key(std::int32_t key, std::vector<std::int32_t>& out);
// 112 (find): ivalue[0] == key stores ivalue[1].
passive_callback_t override_112(std::int32_t key, std::int32_t& value);
// 140 (collect): v = rvalue[index]; v >= 1, or v > 0 and a uniform real of
// the source below v, appends the record.
passive_callback_t chance_list(std::size_t index, xorshift64_t& source, std::vector<const info::passiveinf_t*>& out);

// --- the effect actions ---
struct factor_bounds_t {
  double negative = 0.0;
  double positive = 0.0;
};
// 7: rvalue[1] < 0 lowers the negative bound, any other value (0 too)
// raises the positive bound.
passive_callback_t factor_bounds(factor_bounds_t& bounds);
// 6: as 7 for records with ivalue[1] unset or == key, and ivalue[0] 1 with
// flags bit 0 or 3 with flags bit 1.
passive_callback_t filtered_factor_bounds(std::int32_t key, std::uint32_t flags, factor_bounds_t& bounds);
// 19: chance-weighted percentage of a base.
struct percentage_rule_t {
  bool accept_keyed = false;
  bool scale = false;
  std::size_t index = 0;
  double base = 0.0;
};
passive_callback_t chance_percentage(const percentage_rule_t& rule, xorshift64_t& source, double& total);
// 111: ivalue[0] == key adds ivalue[1].
passive_callback_t sum_by_key(std::int32_t key, std::int32_t& total);
// 134: makes sure 0x2400002B is among the ids.
passive_callback_t fixed_condition(std::set<std::int32_t>& ids);

// --- the AI ---
// Valued check (find): records with ivalue[1] == key answer whether the
// unit holds the keyed record ivalue[0] (ivalue[2] != 0) or lacks it.
passive_callback_t valued_check(const unit::unit_t& unit, std::int32_t key);
// 121 (find): records with ivalue[0] == key: the first of ivalue[1..3]
// (unset read as 0), rvalue[0..2] (NaN read as 0, else truncated) equal to
// the other unit's info id sets the flag.
passive_callback_t id_match(std::int32_t key, std::int32_t other_id, bool& flag);
// 116, 130 (find): ivalue[1] == key.
passive_callback_t presence_by_value(std::int32_t key);
// 141 (collect): ivalue[0] into the set.
passive_callback_t collect_141(std::set<std::int32_t>& out);
// 123: hands each record with the captured stage record, battle, candidate
// list and extra list to the AI's skill swap (ai_port); its answer is the
// callback's (the swap answers false: the walk goes on).
passive_callback_t skill_swap(const info::floorinf_t* stage, system_t& system,
                              std::vector<info::skill_entry_ref_t>& candidates,
                              std::vector<skill_swap_entry_t>& extra);

}  // namespace varune::battle::step
