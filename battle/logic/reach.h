#pragma once
// Reach and visibility: whether an actor reaches a unit with an action (by
// sides and the in-the-way treatment, then by the cells its range covers,
// with the straight-line rule through passages), the searches over the
// battle's units built on them, and the range cells of a unit's normal
// attack. Pure queries: nothing here changes a unit or the floor.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "battle/logic/range_table.h"
#include "battle/step/steps.h"
#include "battle/unit/object.h"

namespace varune::info {
struct skillinf_t;
}

namespace varune::battle::logic {

using unit_ptr_t = std::shared_ptr<unit::unit_t>;
using unit_list_t = std::vector<unit_ptr_t>;

inline cell_rect_t rect_of(const unit::area_t& a) { return {a.x0, a.y0, a.x1, a.y1}; }

// 1 when the unit's hug-partner link is alive, else -1 when it holds a hug
// link, else 0.
std::int32_t hug_state(const unit::unit_t& unit);

// The side table: relation modes 0..8; `flag` is the target's both-sides
// flag.
bool side_relation_test(const unit::unit_t& actor, const unit::unit_t& target, std::int32_t mode, bool flag);
// The side test, with the in-the-way treatment for a meddling target.
bool unit_reach_test(const unit::unit_t& actor, const unit::unit_t& target, std::int32_t mode);
// Whether a cell of `area` is a range cell (cells sorted by y, then x), and
// with `line` the straight-line rule through passages.
bool range_covers_area(const unit::unit_t& actor, const cell_rect_t& area, bool line, const point_list_t& cells);
bool reach_and_cover_test(const unit::unit_t& actor, const unit::unit_t& target, std::int32_t mode, bool line,
                          const point_list_t& cells);
bool reach_with_range_entry(const unit::unit_t& actor, const unit::unit_t& target, std::int32_t mode, bool line,
                            std::int32_t list_index, const range_entry_t& entry);
bool skill_reaches_unit(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& row,
                        std::int32_t direction);
bool skill_reaches_unit_by_attack_range(const unit::unit_t& actor, const unit::unit_t& target,
                                        const info::skillinf_t& row);
bool attack_reaches_unit(const unit::unit_t& actor, const unit::unit_t& target);

struct margin_t {
  std::int32_t margin = 0;
  bool on = false;
};

// The first unit of the battle (unit-id order) that the actor reaches and
// whose area covers a range cell; the actor itself is not skipped.
unit_ptr_t find_reachable_unit(const unit::unit_t& actor, std::int32_t mode, bool line, const point_list_t& cells,
                               const margin_t* margin, bool hug_flag);
unit_ptr_t find_attack_target(const unit::unit_t& actor, const margin_t* margin);
unit_ptr_t find_skill_target(const unit::unit_t& actor, std::int32_t mode, std::int32_t direction,
                             const margin_t* margin);

struct reach_context_t {
  const unit::unit_t* actor = nullptr;
  bool wide = false;
  const info::skillinf_t* row = nullptr;
  bool line = false;
};
unit_list_t collect_reachable_units(const reach_context_t& context, const point_list_t& cells, bool force_all);

unit_ptr_t find_unit_at_point(const unit::unit_t& actor, int_point_t point, const point_list_t& cells,
                              const margin_t* margin, std::int32_t pick_mode);
unit_ptr_t find_unit_at_point_by_range(const unit::unit_t& actor, int_point_t point, bool line,
                                       const range_entry_t& entry, const margin_t* margin, std::int32_t pick_mode);

// Margin tests (negative margins count as 0).
bool unit_within_margin(const unit::unit_t& actor, const unit::unit_t& other, std::int32_t margin, bool use_partner);
bool object_within_margin(const unit::unit_t& unit, const unit::object_t& object, std::int32_t margin);
struct touch_options_t {
  std::int32_t margin = 0;
  bool skip_room = false;
};
bool areas_touch(const unit::unit_t& a, const unit::unit_t& b, std::int32_t room, touch_options_t options);
bool any_unit_has_passive_131(const system_t& system, bool only_marked);

// True for a cell outside the actor's normal-attack range facing the
// direction.
std::function<bool(int_point_t)> cell_outside_attack_range(const unit::unit_t& actor, bool line,
                                                           std::int32_t direction);

// --- range cells and geometry shared with the target search ---
// cell_is_blocked (a passage cell) is in steps.h.
// Every cell of the rectangle, rows then columns.
point_list_t cells_of_rect(const cell_rect_t& r);
// Cell numbers (x + y * width, -1 off the floor), sorted.
std::vector<stratum::grid_no> cell_numbers_of(const point_list_t& points);
// The list index of a skill row for an actor (0 all offsets, 1 the lines).
std::int32_t line_index_rule(const info::skillinf_t* row, const unit::unit_t& actor);
// The actor's width: its area's.
std::int32_t unit_width(const unit::unit_t& unit);
// The range cells of the record's entry for the actor's width; no entry
// gives none. Direction -1 asks for the union over the eight directions.
point_list_t range_cells_of_record(const range_record_t& record, const unit::unit_t& actor, std::int32_t list_index,
                                   std::int32_t direction, std::int32_t last_flag);
// The actor's normal-attack range cells facing the direction, or over every
// direction.
point_list_t attack_range_cells(const unit::unit_t& actor, std::int32_t direction);
point_list_t attack_range_cells_all(const unit::unit_t& actor);
// The range record of the unit's basic action spec.
range_record_t basic_range_record(const unit::unit_t& unit);

}  // namespace varune::battle::logic
