#pragma once
// The movement orders: a step of a unit onto a neighbouring cell (a run in
// the movement rhythm), a run on the spot, and a unit put onto a cell at
// once.
#include <cstdint>

#include "battle/act/orders.h"
#include "interface/act/play_context.h"

namespace varune::battle::act {

// The duration of a step: `seconds` (divided by the square root of 2 on a
// diagonal) or the default timing by the movement rhythm and the speed
// class; a rhythm step sets the rhythm, any other step is shortened by
// 0.9999 so that it ends just before the rhythm's step.
double step_duration(const move_t& order, std::int32_t& rhythm);
// How long a run on the spot lasts for a "RUN2" motion of `length` seconds:
// min(length, max(0.375, length / 2)).
double still_duration(double length);

void play_move(play_context_t& ctx, move_t& order);
void play_still(play_context_t& ctx, still_t& order);
// imm_move_t's body: turn, placement and landing after `pred`; returns
// `pred` itself.
push_ptr imm_move_body(Interface::interface_t& iface, const push_ptr& pred, const imm_move_t& order);

}  // namespace varune::battle::act
