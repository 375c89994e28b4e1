#pragma once
// The commands of a combining unit (combine_t) on the action's sub-order
// track: its "COMBINE" motion and turns, the combining command from point0
// to point1, then the removal of both actors or, with a placement, both
// units back on their cells with a damage reaction from the hit on.
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/ports/facade.h"

namespace varune::battle::act {

// Fires the sub-order; `keep` leaves it for a callback that holds it.
void fire_combine(Interface::interface_t& iface, timing_tracks_t& tracks, const timing_record_t& timing,
                  combine_t& combine);

}  // namespace varune::battle::act
