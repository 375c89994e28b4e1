/*
 * Turns cells of a motion table into parts that fire sounds, voices and effects during an action.
 * Constructors only read settings; play pushes the resulting command behind the second predecessor
 * node, or does nothing when a precondition fails. The effect part also moves the action's timing
 * points in on_play, and its play works from aim points cached in the target records.
 */
#include "interface/act/cue_parts.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "battle/logic/range_table.h"
#include "data/info_tables.h"
#include "data/item_passives.h"
#include "interface/act/play_context.h"
#include "interface/act/step_part.h"
#include "puppet/model_part.h"

namespace varune::battle::act {

namespace detail_cue_parts {

// The tests run left to right, so each pointer is checked before it is followed; the play methods
// dereference all of these without checking again.
bool ready(const pred_pair_t* preds, const play_context_t* ctx, const action_t* action) {
  return preds && preds->second && ctx && ctx->interface && action;
}

// The points of the cells of the area of kind `kind` (its shape for the
// origin's width and the user's kind-86 rows) turned to the user's
// direction and placed from `origin` on the action's floor; an unset
// coordinate gives NaN.
std::vector<Interface::float_point_t> area_points(std::int32_t kind, const action_t& action, const rect_t& origin) {
  std::vector<Interface::float_point_t> out;
  logic::range_record_t shape;
  shape.action_id = kind;
  // An entry packs two numbers: 0x0000005600000003 gives owner 86 and second 3. Matching rows are
  // keyed by their address and set to 1, so a repeated entry does not raise the count.
  for (const std::uint64_t e : action.user.entries) {
    const auto owner = static_cast<std::int32_t>(static_cast<std::uint32_t>(e >> 32));
    const auto second = static_cast<std::int32_t>(static_cast<std::uint32_t>(e));
    for (const info::passiveinf_t& row : data::passive_rows_for(owner))
      if (row.second() == second) shape.counts[&row] = 1;
  }
  // The lookup uses the origin's width, so x0 = 3 and x1 = 5 ask for width 2. Without an entry the
  // result is empty.
  const logic::range_entry_t* entry = logic::find_range_entry(shape, origin.x1 - origin.x0);
  if (!entry) return out;
  logic::point_list_t offsets;
  // A user who keeps its direction (above 7) faces as it stood.
  const std::int32_t direction = action.user_direction <= 7 ? action.user_direction : action.user.facing;
  logic::range_offsets(*entry, offsets, 0, direction);
  logic::sort_unique_cells(offsets);
  const logic::point_list_t cells = logic::expand_range(offsets, entry, action.system, nullptr,
                                                        stratum::cell_rect_t{origin.x0, origin.y0, origin.x1, origin.y1},
                                                        false, 1);
  // The smallest int32 marks an unset coordinate; a plain cast would turn it into a real point
  // about two billion cells away.
  const auto coordinate = [](std::int32_t v) {
    return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<float>::quiet_NaN()
                                                         : static_cast<float>(v);
  };
  out.reserve(cells.size());
  for (const logic::int_point_t& c : cells) out.push_back({coordinate(c.x), coordinate(c.y)});
  return out;
}

}  // namespace detail_cue_parts

// ---- se_t ----

se_t::se_t(cell_cursor_t& cells) {
  sound = cells.text();
  volume = cells.real_float(1.0f);
  heavy = cells.truth(false);
}

part_ptr make_se_part(cell_cursor_t& cells) { return std::make_shared<se_t>(cells); }

void se_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                const motion_t*, bool) {
  if (!detail_cue_parts::ready(preds, ctx, action)) return;
  Interface::interface_t& iface = *ctx->interface;
  // A heavy sound gives way to a fixed one at full volume when a multi target has repeat 3 or
  // more, or flag_a; repeat 2 alone keeps the table's sound. The low byte of the user's unit_id
  // picks which: 0x101 gives sb022, 0x100 gives ef073. This reads multi_targets, so sort_targets
  // has to run first.
  if (heavy) {
    const bool hard = std::any_of(action->multi_targets.begin(), action->multi_targets.end(),
                                  [](const subject_t* r) { return r && (r->repeat >= 3 || r->flag_a); });
    if (hard) {
      preds->second->push(iface.sound((action->user.unit_id & 0xffu) != 0 ? "sb022" : "ef073", 1.0f));
      return;
    }
  }
  preds->second->push(iface.sound(sound, volume));
}

// ---- voice_t ----

voice_t::voice_t(cell_cursor_t& cells) {
  // Both reads are the same call on one cursor, so only their order tells voice from speaker.
  voice = cells.integer(0);
  speaker = cells.integer(0);
}

part_ptr make_voice_part(cell_cursor_t& cells) { return std::make_shared<voice_t>(cells); }

void voice_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                   const motion_t*, bool) {
  if (!detail_cue_parts::ready(preds, ctx, action)) return;
  // Speaker 0 means the user. Key 2 is never voiced, whether named in the table or taken from the
  // user.
  const std::int32_t who = speaker != 0 ? speaker : action->user.info_key;
  if (who == 2) return;
  bool muted = false;
  if (who == action->user.info_key) {
    muted = action->user.has_condition_5;
  } else {
    // Only the first target with this key decides the muting; a speaker who is neither user nor
    // target is not muted.
    const auto found = std::find_if(action->targets.begin(), action->targets.end(),
                                    [who](const subject_t& r) { return r.info_key == who; });
    muted = found != action->targets.end() && found->has_condition_5;
  }
  if (!muted) preds->second->push(ctx->interface->speak(static_cast<UNIT_ID>(who), voice, {}));
}

// ---- singly_t ----

singly_t::singly_t(cell_cursor_t& cells) { singly = cells.integer(0); }

part_ptr make_singly_part(cell_cursor_t& cells) { return std::make_shared<singly_t>(cells); }

void singly_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                    const motion_t*, bool) {
  if (singly == 0 || !detail_cue_parts::ready(preds, ctx, action)) return;
  const user_t& user = action->user;
  preds->second->push(ctx->interface->play_singly_effect(singly, user.from, user.object_id, user.from));
}

// ---- effect_t ----

double effect_point2(double e2, double t) {
  // The time t only selects the branch and is not added. At t = 0, e2 = 0.4 gives 0.9 and e2 =
  // -0.4 gives 0.4; at t = 0.2, e2 = 0.4 gives -0.4.
  if (t + (e2 < 0.0 ? 1.0 : 0.0) == 0.0) return e2 + 0.5;
  return -e2;
}

// Computes the centre on first request and reuses it until aim_point_set is cleared. The pointer
// leads into the record itself, so it holds only while the record stays in place.
const Interface::float_point_t* target_point(pre_unit_t& record) {
  if (!record.aim_point_set) {
    record.aim_point_set = true;
    record.aim_point = center_point(record.from);
  }
  return &record.aim_point;
}

effect_t::effect_t(cell_cursor_t& cells) {
  effect = cells.integer(0);
  // The default aim shares its case in play with 0: a single point at the centre of the origin or
  // user rectangle.
  aim = cells.integer(0x220000F1);
  prepass = cells.truth(true);
  at_origin = cells.flag(18);
  follow = cells.flag(24);
}

part_ptr make_effect_part(cell_cursor_t& cells) { return std::make_shared<effect_t>(cells); }

void effect_t::on_play(play_context_t* ctx, action_t* action, double t, timing_record_t* timing) {
  if (!prepass || !ctx || !ctx->interface || !action || !timing) return;
  const Interface::float_point_t c = center_point(at_origin ? action->origin_rect : action->user.from);
  const std::array<double, 4> e = ctx->interface->effectinf_timing(effect, action->user.from, c);
  // Effect times count from the part's start, so e[1] = 0.8 at t = 0.5 gives point1 = 1.3. The
  // first two points are overwritten, while point3 and end can only grow, so a short effect does
  // not cut a longer one.
  timing->point1 = e[1] + t;
  timing->point2 = effect_point2(e[2], t);
  timing->point3 = std::max(timing->point3, e[3] + t);
  timing->end = std::max(timing->end, timing->point3);
}

void effect_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                    const motion_t*, bool) {
  if (!detail_cue_parts::ready(preds, ctx, action)) return;
  // A crash of any kind but 1 suppresses the effect; an action without a crash plays it.
  if (action->crash && action->crash->kind != 1) return;
  Interface::interface_t& iface = *ctx->interface;
  // Clearing the marks makes this play take centres from the current rectangles. Pointers that
  // sort_targets put in multi_targets lead to these same records, so one pass covers both lists.
  for (subject_t& r : action->targets) r.aim_point_set = false;
  std::vector<const Interface::float_point_t*> multi;
  for (subject_t* r : action->multi_targets)
    if (r) multi.push_back(target_point(*r));
  const user_t& user = action->user;
  std::vector<const Interface::float_point_t*> aims;
  // The aims list holds addresses of this point and of the area points, so both are declared
  // outside the switch to outlive their case. The area vector must not change once its addresses
  // are taken.
  Interface::float_point_t centre{};
  std::vector<Interface::float_point_t> area_points;
  switch (static_cast<std::uint32_t>(aim)) {
    case 0x220000F3:
      for (subject_t& r : action->targets) aims.push_back(target_point(r));
      break;
    case 0x220000F4:
    case 0x220000F6:
    case 0x220000F7:
    case 0x220000FD:
      // These kinds pass the multi targets as both lists and return early, so the follow setting
      // has no effect on them.
      preds->second->push(
          iface.play_effectinf_aimed(effect, user.from, action->user_direction, multi, multi, action->effect_state, {}));
      return;
    case 0x220000F8:
    case 0x220000FC:
      for (subject_t* r : action->multi_targets)
        if (r && (r->unit_id & 2u)) aims.push_back(target_point(*r));
      break;
    case 0:
    case 0x220000F1:
      centre = center_point(at_origin ? action->origin_rect : user.from);
      aims.push_back(&centre);
      break;
    default:
      // One point on each cell of the area of this kind around the origin.
      area_points = detail_cue_parts::area_points(aim, *action, at_origin ? action->origin_rect : user.from);
      for (const Interface::float_point_t& p : area_points) aims.push_back(&p);
      break;
  }
  Interface::effect_follow_t follow_fn;
  if (follow && iface.find_actor(user.object_id)) {
    std::shared_ptr<puppet::locater_t> locater = iface.make_puppet_locater(user.object_id);
    if (locater) {
      // The lambda shares ownership of the locater, keeping it alive as long as the function
      // exists, and answers null once it is detached.
      follow_fn = [locater]() -> puppet::locater_t* { return locater->attached() ? locater.get() : nullptr; };
    }
  }
  // The command is pushed even when no aim was collected, for instance with an empty target list.
  preds->second->push(iface.play_effectinf_aimed(effect, user.from, action->user_direction, aims, multi,
                                                  action->effect_state, std::move(follow_fn)));
}

}  // namespace varune::battle::act
