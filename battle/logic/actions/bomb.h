#pragma once
// The bomb throw (effect kind 45): static enemy bombs of one row scattered
// around the thrower on free cells at a least distance, the nearest
// distances first, never next to another static unit or to a bomb of the
// same throw (unless the eighth pick forced a blocked cell).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/logic/actions/calls.h"
#include "stratum/grid.h"

namespace varune::battle::logic {

// Distance -> cells, each list sorted by (y, x).
using bomb_buckets_t = std::map<std::int32_t, std::vector<stratum::int_point_t>>;

// Removes from every bucket the cells inside the area.
void remove_area_cells(bomb_buckets_t& buckets, const unit::area_t& area);
// The bombs aimed at: p3 when p2 >= p3, else a uniform integer in [p2, p3]
// (31-bit draws); at least 1.
std::int64_t bomb_count(xorshift32_t& engine, std::int32_t p2, std::int32_t p3);
// The floor cells by their distance from the area (the king-move distance
// for one cell, else the distance to its nearest corner), cells nearer
// than `least` in the bucket `least`.
bomb_buckets_t bomb_buckets(const std::vector<std::int32_t>& cells, std::int32_t width, std::int32_t cell_count,
                            const unit::area_t& thrower, std::int32_t least);
// The NPC usage test: 0 while at most p4 live static foes stand on the
// floor, else 2.
std::int32_t take_bomb_usable(unit::unit_t& user, const info::skillinf_t& row);

class take_bomb_t : public base_call_t, public has_global_before_compute_t {
 public:
  using base_call_t::base_call_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

std::unique_ptr<action_t> make_take_bomb_action(const action_args_t& args);

}  // namespace varune::battle::logic
