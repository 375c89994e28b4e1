#pragma once
// The order makers of a target's pending requests, which an attack leaves
// on the combatant (passives 81, 48 and 49) and the resolution carries out
// after the target's reactions: each does what its request asks on the
// battle, adds what the presentation shows to the action order and clears
// the request.
namespace varune::battle::act {
class action_t;
struct unit_t;
}  // namespace varune::battle::act

namespace varune::battle::logic {

class combatant_t;

// The transformation: a living unit takes the requested row as its form;
// its life rises by what its maximum gained. The order shows the new look
// and the life gauge.
void make_transformation_orders(act::action_t& order, act::unit_t& part, combatant_t& target);
// The call for help: each requested row comes onto the floor as an enemy on
// the nearest free cell round the unit, facing as it does, at the floor's
// level; the order shows the new units and the call's log line.
void make_call_orders(act::action_t& order, act::unit_t& part, combatant_t& target);
// The answer to low life: the requested rows come as the call's do.
void make_low_life_orders(act::action_t& order, act::unit_t& part, combatant_t& target);

// The three in the resolution's order: transformation, call, low life.
void make_request_orders(act::action_t& order, act::unit_t& part, combatant_t& target);

}  // namespace varune::battle::logic
