#pragma once
// The action sequence: an action order played as one coordinated piece of
// the timeline. The user turns and plays its attack motion with a timing
// record taken from that motion, the motion table's parts fire, every
// target reacts, defeats are logged and die, and the actors of everybody
// involved stay held until the action's end so that later orders wait.
// Also the small helpers the sequence uses on its records.
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "battle/act/action.h"
#include "interface/act/play_context.h"

namespace varune::battle::act {

// --- helpers ---

// The five motion times of the user's named motion: of its actor, or
// without one of the model its information row names; zeros with `skip`
// or without a name.
std::array<double, 5> user_motion_timing(Interface::interface_t& iface, const action_t& action,
                                         const basic_string_t<char>& name, bool skip);
// Inserts the record's unit into the set (nothing for null).
void note_unit(std::set<UNIT_ID>& set, const motion_record_t* record);
// Appends an outcome entry for a defeating motion record once per unit.
// `owner` is the record holding it (its information row is the entry's).
void add_outcome_once(std::set<UNIT_ID>& set, action_t& action, const motion_record_t* record,
                      const pre_unit_t& owner);
// Schedules the voice of a pending key at time `t` of track B; a key not
// pending (said already) is ignored.
void voice_at(timing_tracks_t& tracks, std::vector<std::int32_t>& pending, std::int32_t key, std::int32_t kind,
              double t);
// The battle-log line of an outcome entry that is not the player's.
basic_string_t<char> action_log_text(const outcome_entry_t& entry, const action_t& action);

// --- the sequence ---

// Process-wide counters: the serial of consecutive warping actions (reset
// by an action without a warp) and the motion serial (never 0).
std::uint32_t& warp_serial();
std::uint32_t& motion_serial();

// A time of the timing record that is not finite (a looping motion's
// length) becomes the largest finite of point0..point2, at least 0; the
// first time per motion name it is logged. Returns whether it changed
// anything.
bool settle_timing(timing_record_t& rec, const basic_string_t<char>& motion_name);

// Plays the action; returns track A's origin at its end. The timing record
// it played with is copied to `timing_out` when given (traces).
node_ptr play_sequence(play_context_t& ctx, action_t& action, timing_record_t* timing_out = nullptr);
// The order player's visit (the command is dropped).
void play_action(play_context_t& ctx, action_t& action);
// An action of a unit on itself outside play_orders (the battle scene's).
node_ptr play_self_action(Interface::interface_t& iface, const unit::unit_t& unit);

}  // namespace varune::battle::act
