#pragma once
// Reward items scattered around a point: the candidates drawn from the drop
// tables into eight slots, the order in which they are laid down, the bonus
// rare items, and the kotodama or youkon granted with them.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "battle/scene/system.h"
#include "data/info_tables.h"

namespace varune::battle {

// One candidate of a reward slot.
struct reward_candidate_t {
  std::int32_t id = 0;
  const info::unitinf_t* row = nullptr;
  bool equipment = false;  // types 7 to 9
};
struct reward_slot_t {
  std::vector<reward_candidate_t> items;
  bool open = true;
  std::int32_t target = 0;
};
using reward_slots_t = std::array<reward_slot_t, 8>;

// The reward grade: script integer variable 13 within 1..3.
std::int32_t reward_grade();
// The slots' target counts for a grade (slots left out keep 0).
reward_slots_t reward_slots_for(std::int32_t grade);
// The slot of a unit row (-1 for none): type 7 by its class word among the
// rows 10, 20, 30 (the first `grade` of them), 8 slot 3, 9 slot 4, 10 slots
// 5..7 by picture id 0x21000060..0x21000062.
std::int32_t reward_slot_of(const info::unitinf_t& row, std::int32_t grade);
// One pass over the drop rows (the difficulty's rows that apply, then the
// general rows not met): tags 2, 3, 4, 6 try a chance on ritem at the level
// of the item-table floor and join their slot while it is open.
void collect_reward_candidates(system_t& system, bool only_unflagged, std::int32_t grade, reward_slots_t& slots);

// What a reward lays down, in order: the slot items of the grade's order,
// then the bonus rare items; the point they gather around; the result of
// the kotodama or youkon roll (level 1 or 2, -amount, -1, or 0).
struct reward_plan_t {
  stratum::int_point_t position{};
  std::int32_t direction = 4;
  std::vector<reward_candidate_t> items;
  std::vector<std::int32_t> bonus_ids;
  std::int32_t result = 0;
};
// Lays one reward item down around the position (the first free cell in
// the direction, or the nearest one for the bonus items); true when placed.
using reward_placer_t = std::function<bool(const reward_candidate_t& candidate, stratum::int_point_t position,
                                           std::int32_t direction, bool nearest)>;
// ritem and racqs are restored at the end: the same state gives the same
// plan. With a placer each order entry takes its slot's records from the
// front until one is placed (the others are lost), and `items` lists the
// placed ones; without one, the first record of each entry.
reward_plan_t plan_reward_items(system_t& system, stratum::int_point_t position, std::int32_t direction,
                                std::int32_t group, bool exclude_flagged, float bonus_gate,
                                const reward_placer_t& placer = {});
// The placer of do_BTL_AddRewardItem: placement mode 3, the seen mark, the
// reward attributes on racqs, the drop and the item's name.
bool place_reward_item(system_t& system, const reward_candidate_t& candidate, stratum::int_point_t position,
                       std::int32_t direction, bool nearest);
// Plans the reward and lays it down; returns the plan's result.
std::int32_t do_BTL_AddRewardItem(system_t& system, stratum::int_point_t position, std::int32_t direction,
                                  std::int32_t group, bool exclude_flagged, float bonus_gate);

}  // namespace varune::battle
