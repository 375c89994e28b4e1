#pragma once
// The busy chain: how the busy orders (actions, steps, runs on the spot)
// choose the command they start after. Steps of different units run
// together, steps of one unit follow each other, an action waits for the
// actors it involves (0.25 s more right after steps), and every busy order
// joins the stopper the last action left.
#include <cstdint>
#include <vector>

#include "battle/act/units.h"
#include "interface/act/play_context.h"

namespace varune::battle::act {

// What note_busy_unit reports: the unit of the previous busy order (0 when
// it was a movement order and so is this one) and whether this unit already
// stepped in the current run of movement orders.
struct busy_note_t {
  UNIT_ID previous = 0;
  bool chained = false;
};

inline constexpr std::int32_t kBusyMove = 1;
inline constexpr std::int32_t kBusyAction = 2;

// Records a busy order of `kind` (1 movement, 2 action) in the context.
busy_note_t note_busy_unit(play_context_t& ctx, std::int32_t kind, UNIT_ID unit, std::int32_t key);
// Unless `chained`: the last action's stopper (the next-action stopper
// with `warp`, when there is one) joins after `pred`, and `pred` becomes a
// new stopper after it that also waits for `pred`. Records the unit's
// chain end.
void join_busy_stopper(play_context_t& ctx, node_ptr& pred, UNIT_ID unit, bool chained, bool warp);
// The predecessor of an action of `user` on `targets`.
node_ptr busy_predecessor(play_context_t& ctx, UNIT_ID user, const std::vector<subject_t>& targets, std::int32_t key,
                          bool warp);
// The predecessor of a movement order of `unit`.
node_ptr busy_move_predecessor(play_context_t& ctx, UNIT_ID unit);

}  // namespace varune::battle::act
