#pragma once
// Target search: where a use can land and whom each landing place hits.
// The range cells of the use, the aim inside them, the area shape around
// each aim, and the units reached there.
#include <cstdint>
#include <set>
#include <vector>

#include "battle/logic/reach.h"
#include "vlib/rng.h"

namespace varune::battle::unit {
struct unit_skill_list_t;
}

namespace varune::battle::logic {

// Range ids with a meaning of their own.
namespace range_id {
inline constexpr std::int32_t whole_floor = 0x220000F0;
inline constexpr std::int32_t area_default = 0x220000F1;  // area kind 0
inline constexpr std::int32_t one_unit = 0x220000F2;
inline constexpr std::int32_t floor_but_self = 0x220000F5;
inline constexpr std::int32_t random_cell = 0x220000F6;
inline constexpr std::int32_t random_unit_cell = 0x220000F7;
inline constexpr std::int32_t valets = 0x220000F8;
inline constexpr std::int32_t around_valets = 0x220000F9;
inline constexpr std::int32_t player_and_valets = 0x220000FA;
inline constexpr std::int32_t marked_cells = 0x220000FB;
inline constexpr std::int32_t live_valets = 0x220000FC;
inline constexpr std::int32_t object_centre = 0x220000FD;
inline constexpr std::int32_t basic_attack = 0x22FFFFFF;
}  // namespace range_id

// One place the use can land.
struct target_candidate_t {
  cell_rect_t area{};
  point_list_t cells;
  unit_list_t units;
};

struct candidate_list_t {
  std::vector<target_candidate_t> candidates;
  point_list_t range_cells;  // sorted by y, then x, no duplicates
  std::uint8_t auto_aimed = 0;
  std::uint8_t ray = 0;
  std::uint8_t range_marked = 0;
};

// The area kind (0 stands for 0x220000F1) and the engine of the random
// cell pick.
struct random_source_t {
  std::int32_t kind = 0;
  Xorshift::xorshift_t<64> state;
};
inline constexpr std::uint64_t standard_seed = 88172645463325252ull;  // 0x0139408DCBBF7A44

void find_skill_targets(candidate_list_t& out, const info::skillinf_t& row, const range_record_t& record, bool line,
                        const unit::unit_t& actor, std::int32_t direction, bool keep_aim, bool wide,
                        bool attack_limited, const random_source_t& source);
void find_skill_targets_by_row(candidate_list_t& out, const info::skillinf_t& row, const random_source_t& source,
                               const unit::unit_t& actor, std::int32_t direction, bool keep_aim, bool wide);
void find_skill_targets_default(candidate_list_t& out, const info::skillinf_t& row, const unit::unit_t& actor,
                                std::int32_t direction);
// The random source find_skill_targets_default makes from a row.
random_source_t default_random_source(const info::skillinf_t& row);

// The reach of a use, as the previews and the throw tests read it: each
// group has the cells the use covers and the units it reaches there.
// `own_group` is set for a range that does not depend on an aim (cells
// around the user rather than in a direction).
struct reach_group_t {
  point_list_t cells;
  unit_list_t targets;
};
struct reach_t {
  std::vector<reach_group_t> groups;
  bool own_group = false;
};
// The reach of `row` used by the actor from its cell facing `direction`;
// `line` is the straight-line rule.
reach_t reach_query(const info::skillinf_t& row, bool line, const unit::unit_t& actor, std::int32_t direction,
                    const random_source_t& source);
// The same with a range record given (an action id of 0 derives it from
// the row).
reach_t reach_query(const info::skillinf_t& row, const range_record_t& record, bool line, const unit::unit_t& actor,
                    std::int32_t direction, const random_source_t& source);
// The reach of the actor's plain attack facing `direction`: one group.
reach_t plain_reach(const unit::unit_t& actor, std::int32_t direction);

// How far, in king moves, the unit's skills reach.
std::int32_t skill_reach_distance(const unit::unit_skill_list_t& list, const unit::unit_t& unit);

// Candidate makers (each appends one).
void push_candidate(std::vector<target_candidate_t>& list, const cell_rect_t& area, const point_list_t& cells,
                    unit_list_t&& units);
void push_unit_candidate(std::vector<target_candidate_t>& list, const cell_rect_t& area, unit_list_t&& units);
void push_empty_candidate(std::vector<target_candidate_t>& list, const cell_rect_t& area);

// One frontier step of a breadth-first walk: the cell at `at` goes into the
// visited set and the output, leaves the frontier; returns its position.
point_list_t::iterator move_cell_to_visited(std::set<std::pair<std::int32_t, std::int32_t>>& visited,
                                            point_list_t& output, point_list_t& frontier,
                                            point_list_t::iterator at);

// Text dump of a search result: flags, range cells, one line per candidate.
std::string dump_candidates(const candidate_list_t& list);

}  // namespace varune::battle::logic
