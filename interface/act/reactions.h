#pragma once
// How a unit reacts on screen when an action reaches it: the pop-ups and
// gauges of its hit point change, the motion of a pushed or thrown unit and
// of the units piled up behind it, the resource displays of its pop record,
// or, when nothing else happens, a small knock pop-up and a voice. All on
// the action's sub-order track (track B).
#include <cstdint>
#include <map>
#include <memory>

#include "battle/act/action.h"
#include "battle/act/units.h"

namespace varune::battle::act {

// The reply table of a unit record's keyed map: each value's high word is
// the replying speaker, its low word the kind.
Interface::reply_table_t reply_table_of(const std::map<std::int32_t, std::uint64_t>& keyed);
// A speech of one voice entry {key, 0, kind} ("speak").
Interface::node_ptr speak_one(Interface::interface_t& iface, std::int32_t key, std::int32_t kind,
                              const Interface::reply_table_t& replies = {});

// The height above the actor at which the knock pop-up shows, by the
// reacting record's direction.
float knock_lift(std::int32_t direction);
// The reaction delay by bits 0x20, 0x40, 0x80 of the reaction flag byte
// (bits 29-31 of the flag word): hit - point0, its half, its quarter, or 0.
double reaction_delay(const action_t& action, const timing_record_t& rec);

// An HP reaction after `pred` ("show_hp_change"): the player's or the
// companion's display (bit 0 or bit 1 of `display`), the gauge over the
// actor, the pop-up of the shown change less `extra` and, with `extra` > 0,
// its own pop-up 0.4 s later. Returns the first pop-up, or `pred` without
// one. Without a record only the `extra` pop-up is made.
Interface::node_ptr show_hp_change(Interface::interface_t& iface, const Interface::node_ptr& pred, UNIT_ID unit,
                                   std::uint32_t display, const rect_t& rect_a, const rect_t& rect_b,
                                   const hp_change_t* record, bool passive, double extra);

// The reactions (slots 2 and 3 of the unit records). react_at takes the
// reaction delay's wait on track B and calls react; react returns whether
// the unit showed a change (a hit), `node` becoming its reaction's end.
bool react(Interface::interface_t& iface, Interface::node_ptr& node, const action_t& action, const unit_t& unit,
           double delay);
bool react(Interface::interface_t& iface, Interface::node_ptr& node, const action_t& action, const subject_t& subject,
           double delay);
bool react_at(Interface::interface_t& iface, timing_tracks_t& tracks, const timing_record_t& rec,
              const action_t& action, const unit_t& unit);
bool react_at(Interface::interface_t& iface, timing_tracks_t& tracks, const timing_record_t& rec,
              const action_t& action, const subject_t& subject);

}  // namespace varune::battle::act
