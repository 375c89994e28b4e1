/*
 * Turns the outcome of an action on a unit into display commands hung on nodes: a command pushed
 * on a node follows it, and commands pushed on the same node start together. react_at works out
 * the reaction delay, takes the node of that moment on track B and hands it to react, which pushes
 * any motions and then the unit's own change through show_hp_change. The node is passed by
 * reference and moves on only after a hit. For a subject, react_at then adds resource displays or
 * falls back on the knock pop-up and voice.
 */
#include "interface/act/reactions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "interface/act/action_targets.h"

namespace varune::battle::act {

namespace detail_reactions {

constexpr double kReactionWait = 0.4;
constexpr double kExtraPopDelay = 0.4;
constexpr std::int32_t kKnockVoice = 14;

// The rectangle of a pop-up between two rectangles: their union, whose
// centre lies halfway between theirs.
rect_t between(const rect_t& a, const rect_t& b) {
  // For {2,3,3,4} and {4,3,5,4} the union is {2,3,5,4}: its centre x of 3.5 lies between 2.5 and
  // 4.5.
  if (a == b) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The grid step of a direction index.
Interface::cell_t direction_step(std::int32_t direction) {
  // Opposite directions are four apart, so direction 0 steps (0,-1) and direction 4 steps (0,1).
  static constexpr std::int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  static constexpr std::int32_t dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  if (direction < 0 || direction > 7) return {0, 0};
  return {dx[direction], dy[direction]};
}

// The start time the motion record's weak reference holds (a double), 0
// when it has expired.
double start_time_of(const motion_record_t& record) {
  // The lock keeps the value alive while it is read. The cast checks nothing, so the reference
  // must have been made from a double.
  std::shared_ptr<const void> held = record.start.lock();
  if (!held) return 0.0;
  return *std::static_pointer_cast<const double>(held);
}

// The position flag: the reaction shows at the unit's first cells.
bool react_at_from(const action_t& action) { return (action.reserved_byte & 0x01u) != 0; }

// One motion record of a subject or a piled-up unit.
void show_motion(Interface::interface_t& iface, const Interface::node_ptr& node, const motion_record_t& record,
                 UNIT_ID reacting, double delay, bool own_from) {
  // The reacting unit's own motion comes 0.05 later than the sum, and at least 1/60: a sum of 0
  // gives 0.05, a sum of -0.1 gives 1/60. For other units a sum of 0 or less means no wait at all.
  double w = delay + start_time_of(record);
  if (record.unit == reacting) w = std::max(w + 0.05, 1.0 / 60.0);
  rect_t p = record.to;
  if (own_from) {
    p = record.from;
  } else if (record.from == record.to) {
    // A unit that was pushed but stayed in place gets a second rectangle one step back. With
    // direction 2 and cells {5,5,6,6} that is {4,5,5,6}, so the pop-up centres on the edge between
    // the two cells.
    const Interface::cell_t step = direction_step(record.direction);
    p = {record.to.x0 - step.x, record.to.y0 - step.y, record.to.x1 - step.x, record.to.y1 - step.y};
  }
  Interface::node_ptr at = node;
  if (w > 0.0) at = node->push(iface.make_wait_time(w));
  // The returned node is dropped, so motions run beside each other and do not push back the
  // reaction that follows.
  show_hp_change(iface, at, record.unit, record.flags, record.to, p, &record.change, true, 0.0);
}

}  // namespace detail_reactions

Interface::reply_table_t reply_table_of(const std::map<std::int32_t, std::uint64_t>& keyed) {
  Interface::reply_table_t out;
  for (const auto& [kind, value] : keyed) {
    out[kind] = {static_cast<UNIT_ID>(value >> 32), static_cast<std::int32_t>(value & 0xFFFFFFFFu)};
  }
  return out;
}

Interface::node_ptr speak_one(Interface::interface_t& iface, std::int32_t key, std::int32_t kind,
                              const Interface::reply_table_t& replies) {
  auto voices = std::make_shared<Interface::voice_list_t>();
  voices->push_back(sound::voice_t{key, 0, kind});
  return iface.speak_list(std::move(voices), replies);
}

// The lift falls from 5 at direction 0 to 1 at direction 4, alike on both sides. Directions 2 and
// 6, and values outside 0 to 7, take the middle height 3.
float knock_lift(std::int32_t direction) {
  switch (direction) {
    case 0:
      return 5.0f;
    case 1:
    case 7:
      return 4.0f;
    case 3:
    case 5:
      return 2.0f;
    case 4:
      return 1.0f;
    default:
      return 3.0f;
  }
}

double reaction_delay(const action_t& action, const timing_record_t& rec) {
  const std::uint32_t bits = static_cast<std::uint32_t>(action.act_record.act_flags >> 24) & 0xFFu;
  const double span = rec.hit - rec.point0;
  // The tests run from the longest delay to the shortest, so the longest wins if several bits are
  // set. With point0 0.4 and hit 1.2 the results are 0.8, 0.4 and 0.2.
  if (bits & 0x20u) return span;
  if (bits & 0x40u) return span * 0.5;
  if (bits & 0x80u) return span * 0.25;
  return 0.0;
}

Interface::node_ptr show_hp_change(Interface::interface_t& iface, const Interface::node_ptr& pred, UNIT_ID unit,
                                   std::uint32_t display, const rect_t& rect_a, const rect_t& rect_b,
                                   const hp_change_t* record, bool passive, double extra) {
  Interface::node_ptr result = pred;
  const rect_t rect = detail_reactions::between(rect_a, rect_b);
  if (record) {
    const hp_ex& hp = record->hp;
    // "hp_display", "valet_hp_display"
    if (display & 0x01u) {
      pred->push(iface.set_hp(hp.after, hp.maximum, false));
    } else if (display & 0x02u) {
      pred->push(iface.set_valet_hp(static_cast<std::int32_t>(unit), hp.after, hp.maximum, false));
    }
    // "actor_gauge"
    pred->push(iface.set_footer_hp(unit, hp.after, hp.maximum, record->gauge_kind));
    double n = static_cast<double>(hp.shown_change());
    if (extra > 0.0) {
      // The extra part is taken out of the main number because it gets its own pop-up. A change of
      // 30 with 12 extra shows 18, then 12; with 30 extra nothing remains, and NaN suppresses the
      // first pop-up. Without extra, a zero change still gets one.
      n -= extra;
      if (std::fabs(n) < 0.5) n = std::numeric_limits<double>::quiet_NaN();
    }
    // "damage_pop"
    if (!std::isnan(n)) result = pred->push(iface.show_popup_number(rect, unit, n, passive));
  }
  if (extra > 0.0) {
    Interface::node_ptr w = result->push(iface.make_wait_time(detail_reactions::kExtraPopDelay));
    w->push(iface.show_popup_number(rect, unit, extra, false));
  }
  return result;
}

bool react(Interface::interface_t& iface, Interface::node_ptr& node, const action_t& action, const unit_t& unit,
           double) {
  // A false return leaves `node` where it was.
  if (!unit.reaction && unit.absorbed <= 0.0) return false;
  const rect_t rect = detail_reactions::react_at_from(action) ? unit.from : unit.to;
  // The action carries no passive record of its own: no passive pop-up.
  const bool passive = false;
  // The unit's unit_id serves here as the display bits, while object_id names the unit. Passing
  // the same rectangle twice puts the pop-up exactly on it.
  Interface::node_ptr first =
      show_hp_change(iface, node, unit.object_id, unit.unit_id, rect, rect, unit.reaction.get(), passive, unit.absorbed);
  // This wait starts from the same node as the extra pop-up's and is equally long, so the reaction
  // ends as that pop-up begins.
  node = first->push(iface.make_wait_time(detail_reactions::kReactionWait));
  return true;
}

bool react(Interface::interface_t& iface, Interface::node_ptr& node, const action_t& action, const subject_t& subject,
           double delay) {
  if (subject.motion) detail_reactions::show_motion(iface, node, *subject.motion, subject.object_id, delay, false);
  // Every piled-up unit is compared with the subject's id, so one with another id does not get the
  // reacting unit's 0.05 shift.
  for (const pileup_t* p = subject.pileup.get(); p; p = p->pileup.get()) {
    if (p->motion) detail_reactions::show_motion(iface, node, *p->motion, subject.object_id, delay, false);
    if (p->crash) detail_reactions::show_motion(iface, node, *p->crash, subject.object_id, delay, true);
  }
  // The cast selects the overload for plain units; without it this function would call itself
  // endlessly.
  return react(iface, node, action, static_cast<const unit_t&>(subject), delay);
}

bool react_at(Interface::interface_t& iface, timing_tracks_t& tracks, const timing_record_t& rec,
              const action_t& action, const unit_t& unit) {
  const double delay = reaction_delay(action, rec);
  Interface::node_ptr node = tracks.b.timing_at(delay);
  return react(iface, node, action, unit, delay);
}

bool react_at(Interface::interface_t& iface, timing_tracks_t& tracks, const timing_record_t& rec,
              const action_t& action, const subject_t& subject) {
  const double delay = reaction_delay(action, rec);
  Interface::node_ptr node = tracks.b.timing_at(delay);
  const bool hit = react(iface, node, action, subject, delay);
  // A repeat of 2 or more also counts as not quiet, so it returns true without a knock even if
  // nothing was shown.
  bool quiet = !hit && subject.repeat < 2;
  if (const pop_record_t* pops = subject.pops.get()) {
    // Only bit 0 lets the displays change, but a set resource ends the quiet case either way.
    const bool shown = (subject.unit_id & 0x01u) != 0;
    if (pops->second_resource[0] != kUnset) {
      // "mp_display"
      if (shown) node->push(iface.set_mp(pops->second_resource[0], pops->second_resource[1], false));
      quiet = false;
    }
    if (pops->tp[0] != kUnset) {
      // "tp_display"
      if (shown) node->push(iface.set_tp(subject.object_id, pops->tp[0], pops->tp[1], false));
      quiet = false;
    }
    if (pops->dp != kUnset) {
      // "dp_display"
      if (shown) node->push(iface.set_dp(pops->dp, false));
      return true;
    }
  }
  if (!quiet) return true;
  // "knock": the pop-up effect 696 over the actor.
  if (!subject.no_knock) node->push(iface.show_popup_696(subject.to, subject.object_id, knock_lift(subject.direction)));
  const bool party = (subject.unit_id & 0xFFu) != 0;
  // The action has no forced-voice flag of its own.
  const bool forced_voice = false;
  const bool voice = subject.no_knock ? forced_voice : (action.side != party || forced_voice);
  if (voice && !subject.has_condition_5) {
    // A voice key of 0 means none of its own, so the info key stands in.
    const std::int32_t key = subject.voice_key != 0 ? subject.voice_key : subject.info_key;
    // The voice is timed by point1 of the record, not by the reaction delay that places the knock
    // pop-up.
    tracks.b.timing_at(rec.point1)->push(speak_one(iface, key, detail_reactions::kKnockVoice));
  }
  return false;
}

}  // namespace varune::battle::act
