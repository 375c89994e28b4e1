/*
 * Builds a combining unit's whole sub-order in one call, hanging commands on track B's origin or
 * behind waits for point0, point1 and the hit. Whether a placement is set decides the ending: both
 * actors removed after point1, or both put back at the hit.
 */
#include "interface/act/combine.h"

#include <cfloat>
#include <memory>

#include "interface/actors/actor.h"

namespace varune::battle::act {

void fire_combine(Interface::interface_t& i, timing_tracks_t& tracks, const timing_record_t& rec, combine_t& c) {
  const Interface::node_ptr& origin = tracks.b.origin;
  origin->push(i.play_named_motion(c.unit, basic_string_t<char>("COMBINE"), 0, {}, 0.0));
  // 0.5333... is 16/30: the second turn comes that long before point1.
  origin->push(i.face(c.unit, static_cast<std::uint32_t>(c.toward), false, false))
      ->push(i.make_wait_time(rec.point1 - 0.5333333333333333))
      ->push(i.face(c.unit, static_cast<std::uint32_t>(c.final_direction), false, false));
  // With point0 1.0 and point1 2.5 the command starts after 1.0 s and is given 1.5 s.
  origin->push(i.make_wait_time(rec.point0))
      ->push(i.dynamic(c.unit, c.info_key, c.toward, c.final_direction, c.partner, c.slot_value,
                       rec.point1 - rec.point0, 0));
  Interface::node_ptr end = tracks.b.wait_at(rec.point1);
  // The callback takes over the held object, and the extra 1/60 s wait puts the removals below
  // behind it.
  if (c.keep) {
    std::shared_ptr<void> keep = std::move(c.keep);
    c.keep.reset();
    end = end->push(i.make_callback(std::move(keep)))->push(i.make_wait_time(1.0 / 60.0));
  }
  if (!c.placement) {
    end->push(i.remove_actor(c.unit));
    end->push(i.remove_actor(c.partner));
    return;
  }
  const combine_placement_t& p = *c.placement;
  const Interface::node_ptr h = tracks.b.wait_at(rec.hit);
  h->push(i.face(c.partner, static_cast<std::uint32_t>(p.partner_direction), false, true));
  h->push(i.face(c.unit, static_cast<std::uint32_t>(p.unit_direction), false, true));
  h->push(i.place_at_cell_height(c.partner, p.partner_cell, 0.0f));
  h->push(i.place_at_cell_height(c.unit, p.unit_cell, 0.0f));
  std::shared_ptr<int> token;
  for (const UNIT_ID u : {c.partner, c.unit}) {
    const double length = i.actor_motion_length(u, Interface::actor_motion_name(9));
    // A zero, NaN, infinite or overlong length fails this test. Such a motion gets a weak
    // reference to one token shared by both units, which the callback below keeps alive past this
    // function's return.
    if (DBL_EPSILON < length && length < 10.0) {
      h->push(i.play_motion_for(u, 9, length, nullptr));
      continue;
    }
    if (!token) token = std::make_shared<int>(0);
    h->push(i.play_motion(u, 9, std::weak_ptr<void>(token), nullptr));
  }
  if (token) h->push(i.make_wait_time(0.5))->push(i.make_callback(std::move(token)));
}

}  // namespace varune::battle::act
