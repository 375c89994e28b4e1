#pragma once
// Thrown and used items inside one use: the candidates and targets of a
// throw, the item kinds a use reveals, where a thrown item comes to rest or
// whether it breaks, and which item the use takes from the bag or the floor.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/logic/action.h"
#include "battle/logic/targets.h"
#include "battle/logic/use.h"
#include "stratum/grid.h"
#include "vlib/basic_string.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::act {
class action_t;
}
namespace varune::battle::unit {
class litem_t;
}

namespace varune::battle::logic {

// What a throw did, kept by the order (act::action_t::throw_record) for the
// flight the presentation plays.
struct throw_flight_t {
  static constexpr std::int32_t rested = 0;
  static constexpr std::int32_t struck = 1;     // struck a unit
  static constexpr std::int32_t no_place = 2;   // found no cell to rest on
  static constexpr std::int32_t broke = 3;

  gameid::UNIT_ID object_id = 0;
  float length = 0.0f;  // cells, start point to end point
  stratum::int_point_t start_cell{};
  stratum::int_point_t end_cell{};
  stratum::int_point_t rest_cell{};  // the end cell unless it rested
  std::shared_ptr<void> extra;       // the use's extra pointer
  float flight_a = 0.0f;
  float flight_b = 0.0f;
  double duration_factor = 1.0;
  std::int32_t outcome = rested;
  bool passive128 = false;
  std::vector<basic_string_t<char>> texts;  // 246 when it broke
};

// A use whose first row has effect kind 1.
bool is_throw(const skill_use_t& use);
// The floor item object that holds the use's item; null when the item is
// gone or lies on no cell of the floor-object index.
std::shared_ptr<unit::litem_t> used_floor_item(system_t* system, const skill_use_t& use);

// A candidate none of whose units stands in its own area loses its units.
void trim_throw_candidates(std::vector<target_candidate_t>& candidates);
// The targets in the aim area that the thrower reaches only across a
// kind-5 trap, when there are any; else the targets are kept.
void filter_throw_targets(unit_list_t& targets, const cell_rect_t& aim_area, unit::unit_t& thrower);

// Is a nearer the thrower than b? The smaller Manhattan distance from the
// start cell, then the smaller straight-line distance from the start point.
bool closer_to_thrower(stratum::int_point_t a, stratum::int_point_t b, stratum::int_point_t start_cell,
                       stratum::float_point_t start_point);
// Where a throw at the aim area lands: a one-cell area's cell; else the
// area's cell in line with the thrower's facing (diagonal or straight),
// the nearest of those (first cell on a tie).
stratum::float_point_t throw_landing_point(const cell_rect_t& aim_area, stratum::int_point_t start_cell,
                                           stratum::float_point_t start_point, std::int32_t thrower_dir);
// How many of n fragile items break (0 or 1 for n = 1): one step of the
// dungeon record's break generator; the draws run on a copy.
std::int32_t break_count(std::int32_t n);

// After the per-target stage: the reveal pool, the throw message and the
// flight. `parts_made`: at least one unit part; `stage`: 1 when the throw
// struck nobody.
void run_item_steps(act::action_t& order, skill_use_t& use, unit::unit_t& thrower, item_pool_t& pool,
                    bool forced, std::int32_t stage);
// Takes one unit of the item id from the item store's slot when the slot
// holds it and is not worn; the id joins the order's consumed list.
bool consume_from_store(act::action_t& order, std::int32_t item_id, std::size_t slot);
// The used item is taken: from the item store (bag slot first, then from
// slot 0) or, for an item used off the floor, from its floor object.
void consume_used_item(act::action_t& order, skill_use_t& use, system_t* system);

}  // namespace varune::battle::logic
