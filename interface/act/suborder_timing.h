#pragma once
// When the sub-orders of an action fire: every sub-order turns its fire
// time into a wait on the action's sub-order track (track B), shared by all
// sub-orders of that time, and pushes its commands after that wait.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "battle/act/visitor.h"
#include "battle/ports/facade.h"

namespace varune::battle::act {

// The time of a timing kind: 0 the track's origin, 1 point0, 2 lead,
// 3 point1, 4 hit, 5 point2, 6 point3, 7 end, 8 end + 1/30 s; any other
// kind 0.
double timing_offset(std::int32_t kind, const timing_record_t& timing);

// The next double after x towards 0 (0 stays 0): a wait of its own that
// ends no later than one at x.
double step_towards_zero(double x);

// Where a sub-order fires: one group per offset on the sub-order track
// (none: it fires nothing); with `delay` set (not NaN), a wait of that many
// seconds of its own after the first group's wait.
struct fire_time_t {
  std::vector<double> offsets;
  double delay = std::numeric_limits<double>::quiet_NaN();
};
fire_time_t fire_time(suborder_t& suborder, const timing_record_t& timing);

// Fires one sub-order: looks its waits up on track B, pushes the class's
// commands after them (suborder_bodies) and returns them, one per group
// (the delayed wait in place of its group's), in the order of fire_time's
// offsets.
std::vector<Interface::node_ptr> fire(Interface::interface_t& iface, timing_tracks_t& tracks,
                                      const timing_record_t& timing, suborder_t& suborder);
// Fires every sub-order of the list in order; null entries are skipped.
void fire_all(Interface::interface_t& iface, timing_tracks_t& tracks, const timing_record_t& timing,
              std::vector<std::unique_ptr<suborder_t>>& suborders);

}  // namespace varune::battle::act
