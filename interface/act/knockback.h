#pragma once
// Four presentations an action plays beside its targets' reactions, timed
// on the action's track B: the unit thrown by a knock-back (play_crash),
// units or objects flying out from a point (play_scatter), objects
// popping out of the acting unit one after the other (play_item_pops) and
// the flight of a thrown item (play_throw).
#include <cstdint>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/units.h"
#include "vlib/rng.h"

namespace varune::battle::logic {
struct throw_flight_t;
}

namespace varune::battle::act {

// The height scale of a flight from (dx, dy) cells: the flatter the angle
// the smaller, (atan2(|dy|, |dx|) / (pi/2)) * 0.375 + 1.125 in
// [1.125, 1.5].
float high_scale(float dx, float dy);

// The crash's held object is released by the presentation (moved out).
void play_crash(crash_record_t& crash, Interface::interface_t& iface, timing_tracks_t& tracks,
                const timing_record_t& rec, std::uint64_t log_serial);
// The entries' released objects are moved out likewise.
void play_scatter(scatter_record_t& scatter, Interface::interface_t& iface, timing_tracks_t& tracks,
                  const timing_record_t& rec, std::uint64_t log_serial);
// Pops 0.5 s apart from 0.2 s after track B's origin (0.35 s when late).
void play_item_pops(const std::vector<std::int32_t>& ids, Interface::interface_t& iface, timing_tracks_t& tracks,
                    const rect_t& from, bool late);

// The thrown item's actor hops from the thrower's cell to the cell it ends
// on and lands at the hit (`rec.hit`): it stays on its rest cell when it
// came to rest; otherwise it is erased there, with a puff when it broke.
// The flight's texts go to the log as it lands.
void play_throw(const logic::throw_flight_t& flight, Interface::interface_t& iface, timing_tracks_t& tracks,
                const timing_record_t& rec, std::uint64_t log_serial);
// Seconds and peak height of a throw's hop: flight A shortened by the
// duration factor and flight B when the row gives them, else from the
// length in cells.
double throw_seconds(const logic::throw_flight_t& flight);
float throw_height(const logic::throw_flight_t& flight);

// The random sources of the scatter: the flight times draw from the
// presentation's xorshift32, the heights from the scatter's own; each is
// seeded once from the process-wide random source on first use.
struct scatter_random_t {
  xorshift32_t engine;
  bool seeded = false;
  // a + (b - a) * u, u in [0, 1) from two 31-bit outputs.
  double uniform(double a, double b);
};
scatter_random_t& presentation_random();
scatter_random_t& scatter_height_random();

}  // namespace varune::battle::act
