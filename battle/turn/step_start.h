#pragma once
// The housekeeping around a unit's step: the player's step start (the
// condition footer, the timed floor states, the step's life changes, the
// hunger that costs TP, natural regeneration and starvation), and the
// NPCs' step end and enemy step. Fractions of a life point collect in the
// unit's life meter until a whole point can be taken out.
#include <cstdint>

#include "battle/act/order.h"
#include "battle/logic/step_changes.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// Takes the whole life points out of a meter (configuration 108 meter
// units per point): nothing while |meter| is below one point; the sign is
// the meter's and the remainder stays.
std::int32_t hp_meter_take(std::int32_t& meter);

// Adds trunc(configuration 100 x maximum x -1000 x weight) to the meter,
// zeroing a meter of the other sign first; the change made.
std::int32_t add_starvation_drain(unit::unit_t& unit, double maximum, std::int32_t weight);
// Adds the natural regeneration for the unit's level and its kind-92
// passives the same way.
void add_natural_regen(unit::unit_t& unit, double maximum);

// The player's step start; nothing once the battle has a result.
void start_player_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner);

// An NPC's step end; when not `full` only the step's changes are gathered
// and applied.
void on_step_end(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner, bool full);

// An enemy's step: its on_enemy_t, then (while the battle is open) its
// engines, its dormancy, its turn end, the footer and the step's changes;
// during a world stop its conditions neither advance nor change its life.
void on_enemy_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner);

// What follows a unit's death in a step: a leader's death settles the
// enemies' side (logic::settle_death_in_step, with no killer and no
// wait); any other unit only has its pending effects called off, so a
// floor without leaders keeps its enemies.
void step_death_follow_up(unit::unit_t& unit, act::order_list_t& orders);

// The outcome of a unit's death in a step: the unit is released (its hug
// undone, its held-back turn end dropped); the player's death decides the
// battle with the cause of the first loss, another unit is defeated with
// its rewards shown as orders.
void settle_step_death(unit::unit_t& unit, act::order_list_t& orders, std::int32_t cause_kind,
                       std::uint64_t cause_detail);

}  // namespace varune::battle::step
