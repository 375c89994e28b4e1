/*
 * Turns one battle action into nodes on two time tracks, A and B, which the interface plays later.
 * play_sequence first finds the node to follow and lists the outcomes, then builds one timing
 * record from the motion's data, lets the motion's parts change it, and settles it. Motions,
 * camera moves, voices, reactions, log lines and deaths are then hung at the times of that record,
 * so its values must be final before they are used. Waits hold weak pointers to tokens, and a
 * callback node placed at the end time owns the token. The warp and motion serials are static and
 * carry over between actions.
 */
#include "interface/act/action_sequence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "data/game_ports.h"
#include "battle/records/btText.h"
#include "battle/logic/thrown.h"
#include "battle/unit/unit.h"
#include "data/battle_options.h"
#include "data/info_tables.h"
#include "interface/act/action_targets.h"
#include "interface/act/busy_chain.h"
#include "interface/act/knockback.h"
#include "interface/act/motion_table.h"
#include "interface/act/reactions.h"
#include "interface/act/short_orders.h"
#include "interface/act/step_part.h"
#include "interface/act/suborder_timing.h"
#include "interface/actors/warp.h"
#include "platform/log.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace varune::battle::act {

namespace detail_action_sequence {

constexpr std::int32_t kSpecialMotion = 0x23000005;
constexpr std::int32_t kCrashMotion = 0x23000003;
constexpr std::int32_t kBlurCrashMotion = 0x23000008;
constexpr std::int32_t kVoicedMotion = 0x23000001;
constexpr double kCameraMove = 0.3;
constexpr double kPreEffect = 0.75;
constexpr double kHoldMargin = 0.2;
// Stands for "no height given". It compares unequal even to itself, so it has to be tested with
// isnan; 0 can't serve, because it is also passed as a real height.
constexpr float kNoHeight = std::numeric_limits<float>::quiet_NaN();
constexpr std::int32_t kDeadMotion = 5;

// A byte of a unit information row; 0 without a row.
std::uint8_t info_byte(const info::unitinf_t* info, std::size_t at) { return info ? info->u8(at) : 0; }
bool info_bit(const info::unitinf_t* info, std::size_t at, std::uint8_t bit) { return (info_byte(info, at) & bit) != 0; }

// The bounding sphere of (x, height, y) points; false when it fails.
bool sphere_centre(const std::vector<D3DXVECTOR3>& points, D3DXVECTOR3& centre) {
  float radius = 0.0f;
  if (points.empty()) return false;
  return D3DXComputeBoundingSphere(points.data(), static_cast<UINT>(points.size()), sizeof(D3DXVECTOR3), &centre,
                                   &radius) == D3D_OK;
}

// The map's y goes into z and the height into y, which is why sphere centres are read back as
// {c.x, c.z} with height c.y. The height used is half of the actor's extent.
D3DXVECTOR3 point_of(Interface::interface_t& iface, UNIT_ID unit, const rect_t& rect, bool with_height) {
  const Interface::float_point_t c = center_point(rect);
  const float height = with_height ? iface.actor_extent(unit, 0.0f).second * 0.5f : 0.0f;
  return D3DXVECTOR3(c.x, height, c.y);
}

// An outcome entry of a unit record.
outcome_entry_t entry_of(const unit_t& record, bool deferred, std::shared_ptr<void> reaction) {
  // The record is kept as a bare pointer, so the entry is good only while the unit stays where it
  // is. The targets must therefore be sorted before entries are made.
  outcome_entry_t e;
  e.record = &record;
  e.object_id = record.object_id;
  e.info_key = record.info_key;
  e.info = record.info;
  e.to = record.to;
  e.unit_id = record.unit_id;
  e.defeat_state = record.defeat_state;
  e.value_b = record.value_b;
  e.value_c = record.value_c;
  e.deferred = deferred;
  e.reaction = std::move(reaction);
  return e;
}

// The reaction voices of one unit record at time t of track B.
void reaction_voices(Interface::interface_t& iface, timing_tracks_t& tracks, const action_t& action,
                     const pre_unit_t& u, double t) {
  // Without an information row there is no voice, even if the unit lists some.
  if (u.has_condition_5 || !u.info || !info_bit(u.info, 0x46, 0x20)) return;
  std::vector<std::int32_t> ids = u.voice_ids;
  // One voice is drawn from the pool. Repeats are removed first, so they don't raise the odds, and
  // a leading 0 is dropped: {7, 0, 7, 9} becomes {7, 9}. The generator advances only if something
  // is left to choose from.
  if (!u.random_voice_ids.empty()) {
    std::vector<std::int32_t> pool = u.random_voice_ids;
    std::sort(pool.begin(), pool.end());
    pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
    if (!pool.empty() && pool.front() == 0) pool.erase(pool.begin());
    if (!pool.empty()) ids.push_back(pool[global_xorshift_next() % pool.size()]);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // The binary search needs ids sorted; the erasures below keep the order.
  auto has = [&ids](std::int32_t id) { return std::binary_search(ids.begin(), ids.end(), id); };
  // The first voice of a pair silences the second. With 15, 16 and 17 present only 15 stays; with
  // 16 and 17, only 16.
  static constexpr std::pair<std::int32_t, std::int32_t> kExclusive[] = {{33, 34}, {15, 16}, {15, 17}, {16, 17}};
  for (const auto& [first, second] : kExclusive) {
    if (has(first)) ids.erase(std::remove(ids.begin(), ids.end(), second), ids.end());
  }
  // These come after the exclusions, so 33 and 34 can play together here. The list is no longer
  // sorted from this point, and has() may not be used any more.
  if (action.play_options & 0x01u) ids.insert(ids.end(), {12, 13});
  if (action.play_options & 0x02u) ids.insert(ids.end(), {33, 34});
  const Interface::reply_table_t replies = reply_table_of(u.keyed);
  for (std::int32_t id : ids) tracks.b.timing_at(t)->push(speak_one(iface, u.info_key, id, replies));
}

// Replaces a time that is not finite.
void settle(double& value, double finite) {
  if (!std::isfinite(value)) value = finite;
}

}  // namespace detail_action_sequence

using detail_action_sequence::info_bit;

// --- helpers ---

std::array<double, 5> user_motion_timing(Interface::interface_t& iface, const action_t& action,
                                         const basic_string_t<char>& name, bool skip) {
  // Gives all zeros for a skipped or unnamed motion. A unit with an actor is asked directly; one
  // without is timed through its model from the unit table, and if it has no row there the unit is
  // asked after all.
  if (skip || name.empty()) return {};
  const UNIT_ID unit = action.user.object_id;
  if (iface.find_actor(unit)) return iface.motion_timing(unit, name);
  if (const info::unitinf_t* row = info::unit_table().find(action.user.info_key)) {
    // The value 0x21FFFFFF means that the row names no other model, so the unit's own key serves
    // as the model.
    const std::int32_t model =
        static_cast<std::uint32_t>(row->second_id()) == 0x21FFFFFFu ? action.user.info_key : row->second_id();
    return iface.model_motion_timing(model, name);
  }
  return iface.motion_timing(unit, name);
}

void note_unit(std::set<UNIT_ID>& set, const motion_record_t* record) {
  if (record) set.insert(record->unit);
}

// Adds the unit of a motion record unless it has an outcome already. The defeat test comes before
// the insertion, so a record without a defeat doesn't block a later one of the same unit. If the
// owner is not a unit_t, the cast gives null and value_b and value_c keep their defaults.
void add_outcome_once(std::set<UNIT_ID>& set, action_t& action, const motion_record_t* record,
                      const pre_unit_t& owner) {
  if (!record || record->defeat == 0) return;
  if (!set.insert(record->unit).second) return;
  outcome_entry_t e;
  e.record = dynamic_cast<const unit_t*>(&owner);
  e.object_id = record->unit;
  e.info_key = owner.info_key;
  e.info = owner.info;
  e.to = record->to;
  e.unit_id = record->flags;
  e.defeat_state = record->defeat;
  if (e.record) {
    e.value_b = e.record->value_b;
    e.value_c = e.record->value_c;
  }
  action.outcomes.push_back(std::move(e));
}

// Uses up one pending entry for each voice played, so a key speaks as often as it was listed.
// Without an interface the entry stays pending.
void voice_at(timing_tracks_t& tracks, std::vector<std::int32_t>& pending, std::int32_t key, std::int32_t kind,
              double t) {
  auto found = std::find(pending.begin(), pending.end(), key);
  if (found == pending.end() || !tracks.b.owner) return;
  pending.erase(found);
  tracks.b.timing_at(t)->push(speak_one(*tracks.b.owner, key, kind));
}

// Picks the line by the information bit first, then by value_b: 2 gives text 244 with a second
// name, 3 gives 106 and 1 gives 107.
basic_string_t<char> action_log_text(const outcome_entry_t& entry, const action_t& action) {
  text_builder_t text;
  if (info_bit(entry.info, 0x44, 0x02)) {
    expand_text_tags(text, 141, 0);
    text.replace_unit_placeholder(entry.info_key, nullptr);
  } else if (entry.value_b == 2) {
    expand_text_tags(text, 244, 0);
    text.replace_unit_placeholder(entry.info_key, kTextOrange);
    // The pair (name id, flag): the entry's own record when it carries a
    // reaction, else the user's.
    const pre_unit_t& source = (entry.reaction && entry.record) ? *entry.record : action.user;
    text.replace_placeholder_str(placeholder_str, *bt_text_find(1, source.trailing_a),
                                 source.trailing_flag ? kTextCyan : kTextOrange);
  } else {
    expand_text_tags(text, entry.value_b > 2 ? 106 : 107, 0);
  }
  return to_narrow_text(text.text);
}

// --- the sequence ---

std::uint32_t& warp_serial() {
  // Counts warps in a row: three such actions get 0, 1 and 2, and an action without a warp sets it
  // back to 0.
  static std::uint32_t serial = 0;
  return serial;
}

std::uint32_t& motion_serial() {
  static std::uint32_t serial = 0;
  return serial;
}

// Replaces each time that is not finite by the largest finite one of the first three points, or 0
// if there is none. For points 0.2, 0.5, 0.6 and an endless point3, the end becomes 0.6. point4 is
// left as it is. The log line appears once per motion name.
bool settle_timing(timing_record_t& rec, const basic_string_t<char>& motion_name) {
  double finite = 0.0;
  for (double v : {rec.point0, rec.point1, rec.point2}) {
    if (std::isfinite(v)) finite = std::max(finite, v);
  }
  bool changed = false;
  for (double* v : {&rec.point0, &rec.point1, &rec.point2, &rec.point3, &rec.lead, &rec.hit, &rec.start, &rec.end,
                    &rec.hit_span, &rec.base}) {
    if (std::isfinite(*v)) continue;
    detail_action_sequence::settle(*v, finite);
    changed = true;
  }
  if (changed) {
    static std::set<std::string> logged;
    const std::string name(motion_name.view());
    if (logged.insert(name).second) {
      LogPrintf("action sequence: motion \"%s\" has no end; its times end at %.17g s", name.c_str(), finite);
    }
  }
  return changed;
}

// Needs a context with an interface, and changes the action as it goes: outcomes, motion serial,
// warp and condition mark. The numbered steps depend on their order, above all on the timing
// record being complete before step 19. Returns the origin node of track A.
node_ptr play_sequence(play_context_t& ctx, action_t& action, timing_record_t* timing_out) {
  using namespace detail_action_sequence;
  Interface::interface_t& iface = *ctx.interface;
  user_t& user = action.user;
  const info::unitinf_t* uinf = user.info;
  const bool user_hud = (user.unit_id & 0x01u) != 0;
  auto flag = [&action](unsigned bit) { return action_flag(action, bit); };

  // 1. Warp serial (the user's warp made from the logic's route first).
  if (!action.warp && action.warp_route) action.warp = Interface::make_warp(0, user.object_id, action.warp_route);
  if (action.warp) {
    action.warp->value = static_cast<std::int32_t>(warp_serial()++);
  } else {
    warp_serial() = 0;
  }
  // 2. Predecessor and tracks ("follow_after").
  const std::int32_t key = info_bit(uinf, 0x45, 0x40) ? action.chain_key : 0;
  // The chain key counts only for users whose information row has the bit; for others 0 is passed.
  node_ptr pred = busy_predecessor(ctx, user.object_id, action.targets, key, action.warp != nullptr);
  timing_tracks_t tracks{timing_track_t(&iface, pred), timing_track_t(&iface, iface.watch_chain(pred))};
  // 3. The start token: lives until the action's end.
  auto start_token = std::make_shared<int>(0);
  // 4. Target classes.
  sort_targets(action);
  // 5. Outcomes.
  action.outcomes.clear();
  // "entered" holds units that have their outcome or, for the user, will get it last. "noted"
  // holds units named by a motion or crash record; a target found there gets a deferred entry,
  // whose log line goes to rec.end instead of rec.hit.
  std::set<UNIT_ID> entered;
  std::set<UNIT_ID> noted;
  if (user.defeat_state != 0) entered.insert(user.object_id);
  for (const subject_t& t : action.targets) {
    note_unit(noted, t.motion.get());
    for (const pileup_t* p = t.pileup.get(); p; p = p->pileup.get()) {
      note_unit(noted, p->motion.get());
      note_unit(noted, p->crash.get());
    }
  }
  for (const subject_t& t : action.targets) {
    if (t.defeat_state == 0 && t.value_c <= 0) continue;
    action.outcomes.push_back(entry_of(t, noted.count(t.object_id) != 0, nullptr));
    entered.insert(t.object_id);
  }
  // Runs after all targets are entered, so a target's own entry wins over one drawn from another
  // unit's motion record.
  for (const subject_t& t : action.targets) {
    add_outcome_once(entered, action, t.motion.get(), t);
    for (const pileup_t* p = t.pileup.get(); p; p = p->pileup.get()) {
      add_outcome_once(entered, action, p->motion.get(), *p);
      add_outcome_once(entered, action, p->crash.get(), *p);
    }
  }
  if (user.defeat_state != 0) action.outcomes.push_back(entry_of(user, false, action.user_reaction));
  // 6. Motion lookup.
  const bool special = action.motion_id == kSpecialMotion;
  const motion_t* main = find_motion(action.motion_id, user.info_key);
  // 7. Focus.
  UNIT_ID focus_unit = action.focus_unit;
  rect_t focus_rect = action.focus_rect_ptr ? *action.focus_rect_ptr : action.focus_rect;
  // Bit 0 of unit_id marks the units to focus. The user comes first; otherwise a later match
  // replaces an earlier one, so targets win over extra units and the last marked target wins among
  // them.
  if (user_hud) {
    focus_unit = user.object_id;
    focus_rect = user.to;
  } else {
    for (const auto& [k, u] : action.extra_units) {
      if (u.unit_id & 0x01u) focus_unit = u.object_id, focus_rect = u.to;
    }
    for (const subject_t& t : action.targets) {
      if (t.unit_id & 0x01u) focus_unit = t.object_id, focus_rect = t.to;
    }
  }
  bool remembered = false;
  auto remember = [&] {
    // The focus is left in the context, so it outlasts this action; "remembered" keeps step 22
    // from dropping the focus again for flag 59.
    ctx.camera_restore = true;
    ctx.camera_position = focus_rect;
    ctx.camera_value = static_cast<std::int32_t>(focus_unit);
    remembered = true;
  };
  // 8. Object and condition marks ("show_object", "actor_condition").
  if (user.npc_trait) {
    tracks.b.origin->push(iface.fade_back(user.object_id, std::weak_ptr<void>(start_token), false, false, 0));
  }
  if (action.conditions_dirty) {
    // Cleared as soon as it is used, so playing the same action again doesn't push the conditions
    // twice.
    action.conditions_dirty = false;
    tracks.b.origin->push(iface.actor_condition(user.object_id, action.conditions_a, action.conditions_b));
  }
  // 9. Camera before the action ("camera_to_rect_center", "camera_to_point").
  auto camera_to = [&](UNIT_ID unit, const rect_t& rect, float height) {
    tracks.b.origin->push(iface.make_drop_focus_callback())
        ->push(iface.camera_look_at_rect(static_cast<std::int32_t>(unit), rect, height));
  };
  if (user_hud) {
    camera_to(user.object_id, user.from, kNoHeight);
    ctx.camera_restore = false;
  } else if (!flag(49)) {
    // close_camera is called each time this branch is reached; the two flag cases count only when
    // it returns false.
    if (ctx.close_camera(tracks.b.origin)) {
      timing_advance(tracks, kCameraMove);
    } else if (flag(10) && info_bit(uinf, 0x47, 0x10)) {
      for (const subject_t& t : action.targets) {
        if (!(t.unit_id & 0x01u)) continue;
        camera_to(t.object_id, t.from, 0.0f);
        break;
      }
      remember();
    } else if (flag(18)) {
      tracks.b.origin->push(iface.make_drop_focus_callback());
      ctx.camera_restore = false;
    }
  } else {
    if (!action.camera_allowed) {
      tracks.b.origin->push(iface.make_drop_focus_callback())->push(iface.make_wait_time(0.0));
    } else {
      bool sphere = false;
      // Frames the user and the targets where they start. With flag 50 the sphere is left to step
      // 22, which frames where the targets end. If no sphere comes out, the camera goes to the
      // user.
      if (flag(61) && !flag(50)) {
        std::vector<D3DXVECTOR3> points{point_of(iface, user.object_id, user.from, true)};
        for (const subject_t& t : action.targets) points.push_back(point_of(iface, t.object_id, t.from, true));
        D3DXVECTOR3 c;
        if (sphere_centre(points, c)) {
          tracks.b.origin->push(iface.make_drop_focus_callback())->push(iface.camera_look_at_point({c.x, c.z}, c.y));
          sphere = true;
        }
      }
      if (!sphere) camera_to(user.object_id, user.from, iface.actor_extent(user.object_id, 0.0f).second * 0.5f);
    }
    timing_advance(tracks, kCameraMove);
    remember();
  }
  // 10. Warp.
  if (action.warp) ctx.hold_until_close(tracks.b.origin, user.object_id, action.warp);
  // 11. Turn ("turn").
  if (!special) {
    // The special motion goes without a turn. Time for the turn is added only if the action asks
    // for it and the user's row allows it.
    tracks.b.origin->push(iface.face(user.object_id, static_cast<std::uint32_t>(action.user_direction), !user_hud, false));
    if (action.turn_wait && info_bit(uinf, 0x46, 0x08)) timing_advance(tracks, kCameraMove);
  }
  // 12. Pre-effect ("voice_of_kind", "singly").
  const std::uint64_t own = action.act_record.act_flags;
  auto own_bit = [own](unsigned bit) { return ((own >> bit) & 1u) != 0; };
  // Tests the action's own flags, not action_flag. Bit 42 or 32 gives effect 10; otherwise bit 40
  // or 12 gives 11 unless bit 41 is set; else there is none and no time is added.
  if (!action.crash && (!main || !main->has_flash) && !own_bit(51) && !ctx.pending_token) {
    std::int32_t effect = 0;
    if (!own_bit(42) && !own_bit(32)) {
      if ((own_bit(40) || own_bit(12)) && !own_bit(41)) {
        effect = 11;
        if (own_bit(7) && !user.has_condition_5) tracks.b.origin->push(iface.speak(user.info_key, 8, {}));
      }
    } else {
      effect = 10;
    }
    if (effect != 0) {
      tracks.b.origin->push(iface.play_singly_effect(effect, user.from, user.object_id, user.from));
      timing_advance(tracks, kPreEffect);
    }
  }
  // 13. Motion name.
  const motion_t* follow_up = nullptr;
  basic_string_t<char> name;
  if (action.crash) {
    const std::int32_t id = special ? kSpecialMotion : (action.crash->blur ? kBlurCrashMotion : kCrashMotion);
    // If the table has no such crash motion, follow_up stays null and the sequence goes on with
    // the main motion, or with "ATTACK0" when that is missing too.
    follow_up = find_motion(id, user.info_key);
  }
  if (follow_up) {
    name = follow_up->motion_name;
  } else {
    name = main ? main->motion_name : basic_string_t<char>("ATTACK0");
  }
  // 14. Timing record.
  timing_record_t rec;
  // The special motion gets zeros here, so its times come from the steps below.
  const std::array<double, 5> m = user_motion_timing(iface, action, name, special);
  rec.point0 = m[0];
  rec.point1 = m[1];
  rec.point2 = m[2];
  rec.point3 = m[3];
  rec.point4 = m[4];
  rec.lead = 0.0;
  // The hit falls at the later of two points, so hit_span can't be negative. For points 0.5 and
  // 0.7 the hit is at 0.7 with a span of 0.2; for 0.5 and 0.4 it is at 0.5 with a span of 0.
  rec.hit = std::max(m[1], m[2]);
  rec.start = 0.0;
  rec.end = m[3];
  rec.hit_span = rec.hit - m[1];
  // 15. Motion serial and the crash's timing.
  if (main || follow_up) {
    std::uint32_t& serial = motion_serial();
    // Steps from the largest value to 1, so 0 is not given to any motion.
    serial = serial == 0xFFFFFFFFu ? 1u : serial + 1u;
    action.motion_serial = static_cast<std::int32_t>(serial);
  }
  if (follow_up) {
    // Flight time grows with the distance beyond 1 to the power 2/3. With factor 0.1 and distance
    // 9 it is 0.17 + 0.1 * 4 = 0.57. Up to distance 1 it stays 0.17; the max also keeps a negative
    // base away from pow, which would give NaN.
    const double d = 0.17 + static_cast<double>(action.crash->time_factor) *
                                std::pow(std::max(0.0, static_cast<double>(action.crash->distance) - 1.0),
                                         0.6666666666666666);
    rec.lead = m[0];
    // The middle points fall together at the moment of impact: lead 0.2 and flight 0.57 put them
    // at 0.77. The end may not come before that.
    rec.point0 = rec.point1 = rec.point2 = rec.hit = rec.start = m[0] + d;
    rec.base = d;
    rec.point3 = std::max(m[0] + d + 2.220446049250313e-16, m[3]);
    rec.end = std::max(rec.end, rec.point3);
  }
  // A looping motion has no end: no wait may be made at an infinite time.
  settle_timing(rec, name);
  // 16. Clamp.
  if (!(action.play_options & 0x02u)) rec.point2 = std::min(rec.point2, rec.point3);
  // 17. Prepass.
  const bool run_parts = main && !(follow_up && action.crash->kind == 0);
  // The parts get the record by pointer and may change it, so it is settled a second time and its
  // points are ordered again before anything is placed. A follow-up whose crash is of kind 0 runs
  // no parts.
  if (run_parts) main->prepare(&ctx, &action, &rec);
  settle_timing(rec, name);
  // 18. Settle.
  rec.point2 = std::max(std::nextafter(rec.point1, std::numeric_limits<double>::infinity()), rec.point2);
  // point2 now lies at least one floating-point step after point1, so both differ even for a
  // crash. For a crash, start counts from the lead: lead 0.2, point1 0.77 and point2 0.97 give
  // 0.4.
  rec.hit = std::max(rec.point1, rec.point2);
  rec.start = follow_up ? rec.lead + (rec.point2 - rec.point1) : rec.point2;
  // 19. Area and special sounds ("effect_on_list").
  if (!action.area_units.empty()) {
    // The two lists run in parallel: a unit and its rectangle share an index.
    std::vector<UNIT_ID> units;
    std::vector<rect_t> rects;
    for (const auto& [u, r] : action.area_units) {
      units.push_back(static_cast<UNIT_ID>(u));
      rects.push_back(r);
    }
    tracks.b.timing_at(rec.point1)
        ->push(iface.play_singly(80, user.from, units, rects))
        ->push(iface.sound("ef228", 1.0f));
  }
  if (special) tracks.b.timing_at(rec.lead)->push(iface.sound("ef014", 1.0f));
  // 20. User motion ("play_named_motion").
  if (!name.empty()) {
    const std::int32_t repeat = action.multi_count >= 2 ? 1 : 0;
    if (!rec.delay) {
      tracks.a.origin->push(
          iface.play_named_motion(user.object_id, name, repeat, {}, rec.step_flag ? 0.0 : rec.end));
    } else {
      // The parts asked for a delay: another motion may fill the wait, and the named motion hangs
      // behind the wait node, with the delay's own end instead of rec.end.
      const timing_t::delay_t& delay = *rec.delay;
      if (!delay.motion.empty()) {
        tracks.a.origin->push(iface.play_named_motion(user.object_id, delay.motion, 0, {}, delay.duration));
      }
      tracks.a.origin->push(iface.make_wait_time(delay.duration))
          ->push(iface.play_named_motion(user.object_id, name, repeat, {}, rec.step_flag ? 0.0 : delay.end));
    }
  }
  // 21. Parts.
  if (run_parts) main->play(&tracks, &ctx, &action, &rec, follow_up != nullptr);
  // 22. Camera before the hit.
  if (flag(50)) {
    // The camera moves 0.2 s before the first hit point, but not before the track starts: point1
    // at 0.1 gives 0.
    const double t = std::max(0.0, rec.point1 - 0.2);
    node_ptr at = tracks.b.timing_at(t);
    if (!action.camera_allowed) {
      at->push(iface.make_drop_focus_callback())->push(iface.make_wait_time(0.0));
    } else {
      bool sphere = false;
      if (flag(61)) {
        // The origin counts as a point on the ground, the targets at half their height and at the
        // place where they end.
        std::vector<D3DXVECTOR3> points{point_of(iface, 0, action.origin_rect, false)};
        for (const subject_t& s : action.targets) points.push_back(point_of(iface, s.object_id, s.to, true));
        D3DXVECTOR3 c;
        if (sphere_centre(points, c)) {
          at->push(iface.make_drop_focus_callback())->push(iface.camera_look_at_point({c.x, c.z}, c.y));
          sphere = true;
        }
      }
      if (!sphere) {
        at->push(iface.make_drop_focus_callback())->push(iface.camera_look_at_rect(0, action.origin_rect, kNoHeight));
      }
    }
    remember();
  } else if (flag(59) && !remembered) {
    tracks.b.origin->push(iface.make_drop_focus_callback());
    remember();
  }
  // 23. Attack voice.
  if (!user.has_condition_5 && (follow_up || action.motion_id == kVoicedMotion)) {
    tracks.b.timing_at(rec.lead)->push(iface.speak(user.info_key, 5, {}));
  }
  // 24. Reactions.
  for (const subject_t& t : action.targets) {
    reaction_voices(iface, tracks, action, t, 0.0);
    for (const pileup_t* p = t.pileup.get(); p; p = p->pileup.get()) {
      // Units in a pile-up speak when they are struck, at their own hit time; targets and user
      // speak at the start.
      reaction_voices(iface, tracks, action, *p, p->hit_time);
    }
  }
  reaction_voices(iface, tracks, action, user, 0.0);
  if (action.crash) play_crash(*action.crash, iface, tracks, rec, action.log_serial);
  if (action.scatter) play_scatter(*action.scatter, iface, tracks, rec, action.log_serial);
  if (action.item_pops) play_item_pops(*action.item_pops, iface, tracks, user.from, own_bit(43));
  // Only the throw step sets the record (a logic::throw_flight_t).
  if (action.throw_record) {
    play_throw(*std::static_pointer_cast<const logic::throw_flight_t>(action.throw_record), iface, tracks, rec,
               action.log_serial);
  }
  std::int32_t hits = 0;
  std::int32_t misses = 0;
  for (const subject_t& t : action.targets) {
    // Only targets count as hits or misses; the results for the user and the extra units below are
    // not used.
    if (react_at(iface, tracks, rec, action, t)) {
      ++hits;
    } else {
      ++misses;
    }
  }
  react_at(iface, tracks, rec, action, static_cast<const unit_t&>(user));
  for (const auto& [k, u] : action.extra_units) react_at(iface, tracks, rec, action, u);
  // The user comments on a miss only if no target was hit and at least one could have been knocked
  // back.
  if (misses > 0 && hits == 0 && info_bit(uinf, 0x46, 0x20) && !user.has_condition_5) {
    const bool knockable = std::any_of(action.targets.begin(), action.targets.end(),
                                       [](const subject_t& t) { return t.repeat < 2 && !t.no_knock; });
    if (knockable) tracks.b.timing_at(rec.point3)->push(speak_one(iface, user.info_key, 3, reply_table_of(user.keyed)));
  }
  fire_all(iface, tracks, rec, action.suborders);
  // 25. Outcomes ("show_log_line", "attach_to_actor").
  if (!action.outcomes.empty()) {
    // Marked units fall only after the last of the three times, whichever is the latest.
    const double late = std::max({rec.point3, rec.hit, rec.end});
    node_ptr n1 = tracks.b.timing_at(rec.hit);
    node_ptr n2 = tracks.b.timing_at(rec.end);
    node_ptr na = tracks.a.timing_at(late);
    auto log_line = [&](const outcome_entry_t& e, const basic_string_t<char>& text) -> node_ptr& {
      // The node is taken by reference and moved on, so each log line hangs behind the one before
      // and the lines keep the order of the outcomes. Deferred lines form a chain of their own.
      node_ptr& at = e.deferred ? n2 : n1;
      at = at->push(iface.post_log(action.log_serial, text));
      return at;
    };
    auto named_105 = [](std::int32_t info_key) {
      text_builder_t text;
      expand_text_tags(text, 105, 0);
      text.replace_unit_placeholder(info_key, kTextCyan);
      return to_narrow_text(text.text);
    };
    bool killed = false;
    // Marked units are handled in a pass of their own, so their lines come before the others' in
    // the same chain. They get a motion and a hold that share one token, and skip the death
    // sequence below.
    for (const outcome_entry_t& e : action.outcomes) {
      if (!(e.unit_id & 0x01u)) continue;
      auto token = std::make_shared<int>(0);
      log_line(e, named_105(e.info_key));
      na = na->push(iface.play_motion(e.object_id, kDeadMotion, std::weak_ptr<void>(token), nullptr))
               ->push(iface.keep(e.object_id, std::shared_ptr<void>(token)));
    }
    for (const outcome_entry_t& e : action.outcomes) {
      if (e.unit_id & 0x01u) continue;
      node_ptr chain = e.deferred ? n2 : n1;
      // Only defeat state 1 with something in the second byte of unit_id counts for the user's
      // closing voice.
      if (e.defeat_state == 1 && ((e.unit_id >> 8) & 0xFFu) != 0) killed = true;
      auto token = std::make_shared<int>(0);
      bool unset = false;
      // A value_c other than 0 moves the death to track A at the hit and writes no line. The
      // lowest int32 as defeat state also writes none and is passed on as "unset". The rest get a
      // line unless their row forbids it, and the death follows behind it.
      if (e.value_c != 0) {
        chain = tracks.a.timing_at(rec.hit);
      } else if (e.defeat_state == std::numeric_limits<std::int32_t>::min()) {
        unset = true;
      } else {
        if (!info_bit(e.info, 0x45, 0x40)) {
          chain = log_line(e, (e.unit_id & 0xFFu) != 0 ? named_105(e.info_key) : action_log_text(e, action));
        }
        if (e.info_key == 1011) {
          // The sound and its effect 0.1 s later form a side branch; chain is not moved, so the
          // death sequence doesn't wait for them.
          node_ptr sound = chain->push(iface.sound(*bt_text_find(0, 298), data::config_float(154, 1.0f)));
          if (e.record) {
            sound->push(iface.make_wait_time(0.1))
                ->push(iface.play_singly_effect(45, e.record->from, e.object_id, e.record->from));
          }
        }
      }
      const death_wait_t wait{info_bit(e.info, 0x46, 0x04), info_bit(e.info, 0x45, 0x20)};
      play_dead_sequence(iface, chain, e.object_id, e.info_key, e.to, e.deferred, ((e.unit_id >> 8) & 0x04u) != 0,
                         unset, token, e.value_c, wait.wait_motion, wait.exact_wait);
    }
    if (killed && user_hud && info_bit(uinf, 0x46, 0x20) && !user.has_condition_5) {
      tracks.b.timing_at(rec.end)->push(speak_one(iface, user.info_key, 2, reply_table_of(user.keyed)));
    }
  }
  // 26. Pending token.
  if (ctx.pending_token) ctx.close_pending(tracks.b.timing_at(rec.end));
  // 27. Battle hold ("hold_battle", "hold_battle_if").
  if (BtlSkipEnable == 0 && !(action.act_record.bytes[77] & 0x10u)) {
    // Fast forward stays blocked until the callback holding this token is done, 0.2 s after the
    // later time: point2 0.7 and end 1.2 give 1.4. In the other case the blocker follows the start
    // token instead.
    auto hold = std::make_shared<int>(0);
    tracks.b.origin->push(iface.block_fast_forward(std::weak_ptr<const void>(hold)));
    tracks.b.timing_at(std::max(rec.point2, rec.end) + kHoldMargin)
        ->push(iface.make_callback(std::shared_ptr<void>(std::move(hold))));
  } else {
    tracks.b.origin->push(iface.make_fast_forward_blocker(true, std::weak_ptr<const void>(start_token)));
  }
  // 28. Actor holds.
  auto stopper = std::make_shared<driver::stopper_t>();
  // The waits get a weak pointer; a strong one would keep the token alive and they would wait for
  // themselves.
  std::weak_ptr<const void> started = start_token;
  stopper->watched.push_back(tracks.a.origin->push(iface.unit_wait(user.object_id, started)));
  for (const subject_t& t : action.targets) {
    stopper->watched.push_back(tracks.a.origin->push(iface.unit_wait(t.object_id, started)));
  }
  // The start token passes to this node, and the function keeps no copy. Steps that need to watch
  // it must come earlier: a weak pointer made from start_token after this would be empty.
  node_ptr released = tracks.a.timing_at(rec.end)->push(iface.make_callback(std::shared_ptr<void>(std::move(start_token))));
  start_token.reset();
  stopper->watched.push_back(released);
  ctx.join_stopper = stopper;
  // 29. Next-action stopper.
  if ((user.unit_id & 0xFFu) != 0 && !name.empty()) {
    auto next = std::make_shared<driver::stopper_t>();
    // The next action may begin almost at once after a warp, 0.005 s past start. Otherwise it
    // waits for the end and at least 0.4 s past start: start 0.7 and end 0.9 give 1.1.
    const double t = action.warp ? rec.start + 0.005 : std::max(rec.end, rec.start + 0.4);
    next->watched.push_back(tracks.a.timing_at(t)->push(iface.make_callback(nullptr)));
    ctx.scratch_node = next;
  }
  // 30. Cockpit.
  if (own_bit(19) && std::any_of(action.multi_targets.begin(), action.multi_targets.end(),
                                 [](const subject_t* t) { return t && (t->unit_id & 0x01u); })) {
    released->push(iface.clear_cockpit_indicator(13));
  }
  // 31. Multi-target hold.
  if (!action.multi_targets.empty() && rec.point2 > rec.end) {
    // Needed only when the last hit comes after the end, because the start token is gone by then.
    // The stopper is shared with ctx.join_stopper, so nodes added here still count.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<const void> held = token;
    for (const subject_t* t : action.multi_targets) {
      stopper->watched.push_back(tracks.a.origin->push(iface.unit_wait(t->object_id, held)));
    }
    stopper->watched.push_back(
        tracks.a.timing_at(rec.point2)->push(iface.make_callback(std::shared_ptr<void>(std::move(token)))));
  }
  // 32. Extra hold ("odd_watch").
  if (action.hold_time > 0.0) {
    // Keeps a watch running for hold_time beyond the end of the action.
    auto token = std::make_shared<int>(0);
    tracks.a.origin->push(iface.odd_watch(std::weak_ptr<const void>(token)));
    tracks.b.timing_at(rec.end + action.hold_time)->push(iface.make_callback(std::shared_ptr<void>(std::move(token))));
  }
  // 33. Warp hold ("sub_node").
  if (action.warp) {
    auto token = std::make_shared<int>(0);
    iface.second_pusher()->push(iface.make_wait_watch(std::weak_ptr<const void>(token)));
    // The hold ends half a second before the action does, but at least 0.1 s after point2: with
    // point2 0.7, an end of 2.0 gives 1.5 and an end of 1.2 gives 0.8.
    tracks.b.timing_at(std::max(rec.point2 + 0.1, rec.end - 0.5))
        ->push(iface.make_callback(std::shared_ptr<void>(std::move(token))));
  }
  // The caller gets the settled record, with the changes made by the parts.
  if (timing_out) *timing_out = rec;
  return tracks.a.origin;
}

// Does nothing without an interface, which play_sequence takes for granted. The returned node is
// dropped; the context carries what the next action needs.
void play_action(play_context_t& ctx, action_t& action) {
  if (!ctx.interface) return;
  play_sequence(ctx, action);
}

// Plays an action in which the unit is both the user and the only target. The action lives only
// for this call while the nodes go on, so nothing pushed may point into it.
node_ptr play_self_action(Interface::interface_t& iface, const unit::unit_t& unit) {
  auto action = std::make_unique<action_t>();
  action->user = user_t(unit);
  action->user_direction = unit.dir;
  action->side = false;
  // Both low bits are set: the extra voices 12, 13, 33 and 34 are added, and point2 is not cut to
  // point3.
  action->play_options = 3;
  action->origin_rect = action->user.from;
  subject_t target(unit);
  // A repeat of 2 keeps the target out of the knock-back test, so the unit doesn't comment on
  // missing itself.
  target.repeat = 2;
  action->targets.push_back(std::move(target));
  play_context_t ctx(&iface);
  node_ptr result = play_sequence(ctx, *action);
  // The context is local, so whatever it still holds open has to be closed before it goes away.
  ctx.close();
  return result;
}

}  // namespace varune::battle::act
