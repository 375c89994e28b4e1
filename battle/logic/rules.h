#pragma once
// Shared one-line questions of the battle rules about units and skill rows,
// the bounded random integer, the small records the turn step hands to
// presentation orders, and the in-the-way treatment of meddling units.
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "battle/act/units.h"
#include "stratum/grid.h"

namespace varune::info {
struct skillinf_t;
struct unitinf_t;
}
namespace varune::battle::unit {
class unit_t;
class object_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

// --- unit questions ---
// Life of at least 1.0.
bool is_alive(const unit::unit_t& unit);
bool in_pinch_flag(const unit::unit_t& unit);
// The 32-bit count of the count limit (its unlimited flag is not read).
std::int32_t limit_count(const unit::unit_t& unit);
// The form flag is set, or the unit is away.
bool is_meddling_unit(const unit::unit_t& unit);
// The current row's id (0 without a row).
std::int32_t current_row_id(const unit::object_t& object);
// The unit's area and the rectangle overlap (half-open; shared edges do not).
bool area_overlaps(const unit::unit_t& unit, const stratum::cell_rect_t& r);
// The static bit of the current row: the side tests count the unit as
// friend and foe alike.
bool both_sides_flag(const unit::unit_t& unit);

// --- skill-row questions ---
bool is_basic_attack_row(const info::skillinf_t& row);
// Bit 4 of the targeting byte, plus 2 when its bit 5 is set.
std::int32_t reach_mode(const info::skillinf_t& row);
// Bit 6 of the targeting byte.
bool line_flag(const info::skillinf_t& row);
// The random-source kind, with 0x220000F6, 0x220000F7 and 0x220000FD
// answered as 0x220000F0.
std::int32_t effect_id_family(const info::skillinf_t& row);
std::int32_t effect_id_family(std::int32_t kind);

// a when a == b; otherwise a uniform value in [min, max] drawn from the
// program-wide generator (one 32-bit draw per try; unbiased rejection).
std::uint32_t uniform_int_between(std::uint32_t a, std::uint32_t b);

// The deliverable rows of the parameters of key (bit 0x00800000 cleared):
// element 0, weights not split, ids without a unit row left out; with a
// nonzero excluded id every entry of that row id is removed, the others
// keeping their order.
using weighted_rows_t = std::vector<std::pair<double, const info::unitinf_t*>>;
weighted_rows_t weighted_rows_without(std::int32_t key, std::int32_t excluded);

// --- small records ---
struct unit_position_memo_t {
  std::weak_ptr<unit::unit_t> unit;
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t dir = 0;
};
unit_position_memo_t make_unit_position_memo(const std::shared_ptr<unit::unit_t>& unit);

struct link_pair_t {
  std::weak_ptr<unit::unit_t> first;
  std::weak_ptr<unit::unit_t> second;
  std::int32_t zero = 0;
  std::int32_t a = 0;
  std::int32_t b = 0;
};
link_pair_t make_link_pair(const std::weak_ptr<unit::unit_t>& unit, std::int32_t a, std::int32_t b);

act::hp_ex make_hp_values(double before, double after, double maximum, double delta);
act::hp_change_t make_hp_values_tagged(double before, double after, double maximum, double delta,
                                       std::int32_t tag);

// Sets bit 0x01 and writes the booleans to bits 0x02 and 0x04; other bits
// are kept.
void set_decision_flags(std::uint8_t& flags, bool first, bool second);

// --- in-the-way treatment of meddling units ---
namespace IS_MEDDLING_UNIT {
enum TREATMENT : std::int32_t { EXCLUDE = 0, ON_CELLS = 1, INCLUDE = 3 };
}
using treatment_t = std::pair<IS_MEDDLING_UNIT::TREATMENT, std::deque<stratum::grid_no>>;
// A scope is in force while somebody holds the pointer that opened it (the
// holder is the guard: dropping it, by any exit, closes the scope).
using treatment_scope_t = std::shared_ptr<treatment_t>;

// The innermost live scope when it is INCLUDE; otherwise a new INCLUDE
// scope.
treatment_scope_t include_meddling_units();
// A new ON_CELLS scope over a copy of the cells.
treatment_scope_t meddling_units_on_cells(const std::deque<stratum::grid_no>& cells);
// The path records an NPC's skill choice runs under: the cells in the
// unit's way (its planned route), or a queue of cells; both ON_CELLS.
treatment_scope_t in_the_way_path(const unit::unit_t& unit);
treatment_scope_t path_from_queue(const std::deque<stratum::grid_no>& cells);
// The innermost live scope, or the default (EXCLUDE, no cells). Read at
// once: valid until the next change of the scopes.
const treatment_t& current_treatment();
// Entries held by the program-wide stack (tests).
std::size_t treatment_stack_size();

// Inserts the cell number of every cell of a meddling unit's area (every
// unit's with include_all); -1 for a cell off the floor.
struct collect_meddling_cells {
  bool include_all = false;
  std::set<stratum::grid_no>* cells = nullptr;
  void operator()(const unit::unit_t& unit) const;
};

}  // namespace varune::battle::logic
