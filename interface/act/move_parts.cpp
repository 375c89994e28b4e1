/*
 * Moves units and the camera for an action: shakes, warps, the acting unit's approach,
 * knock-backs, trips there and back, rises and falls. The constructors read their columns in row
 * order, and play pushes commands behind one or both predecessor nodes. Commands pushed on the
 * same node are siblings; those chained through the returned node follow one another. user_move_t
 * and blow_t also have a prepass that lengthens the timing record, and blow_t leaves its results
 * in the action's pileup records, where its play picks them up.
 */
#include "interface/act/move_parts.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "data/info_tables.h"
#include "interface/act/play_context.h"
#include "interface/act/step_part.h"
#include "stratum/direction.h"

namespace varune::battle::act {

namespace detail_move_parts {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Unset becomes NaN, so sums built on it stay recognisably unset instead of turning into a
// plausible cell.
float coordinate(std::int32_t v) { return v == kUnset ? kNaNf : static_cast<float>(v); }

Interface::cell_t origin(const rect_t& r) { return {r.x0, r.y0}; }

// The middle of a rectangle on float values (not rect_center).
Interface::float_point_t middle(const rect_t& r) {
  const float x0 = coordinate(r.x0), y0 = coordinate(r.y0), x1 = coordinate(r.x1), y1 = coordinate(r.y1);
  return {x0 + (x1 - x0) * 0.5f, y0 + (y1 - y0) * 0.5f};
}

// The cells of an extras entry: its first record, then its second.
Interface::cell_t extra_first(const extra_entry_t& e) { return {e.words[0], e.words[1]}; }
// The second record starts at word 4; words 2 and 3 belong to neither cell.
Interface::cell_t extra_second(const extra_entry_t& e) { return {e.words[4], e.words[5]}; }

bool same_origin(const rect_t& a, const rect_t& b) { return a.x0 == b.x0 && a.y0 == b.y0; }

bool ready(const pred_pair_t* preds, const play_context_t* ctx, const action_t* action) {
  return preds && preds->first && preds->second && ctx && ctx->interface && action;
}

// One leg of a knock-back: a record's own path.
struct leg_t {
  UNIT_ID unit = 0;
  std::int32_t direction = -1;
  rect_t from;
  rect_t to;
  bool has_motion = false;
  bool stopped = false;
};

// Subjects and pileup records are different types with the same field names; copying either into a
// leg lets hop serve both.
template <class R>
leg_t leg_of(const R& r) {
  return {r.object_id, r.direction, r.from, r.to, r.motion != nullptr, r.motion && r.motion->stopped};
}

}  // namespace detail_move_parts

namespace dm = detail_move_parts;

// ---- shake_t ----

shake_t::shake_t(cell_cursor_t& cells) {
  amplitude = cells.real_float(0.5f);
  duration = cells.real(0.5);
}
part_ptr make_shake_part(cell_cursor_t& cells) { return std::make_shared<shake_t>(cells); }

void shake_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                   const motion_t*, bool) {
  if (!dm::ready(preds, ctx, action)) return;
  preds->second->push(ctx->interface->make_camera_shake_callback(amplitude, duration));
}

// ---- warp_t ----

warp_t::warp_t(cell_cursor_t& cells) { phase = cells.optional_integer(); }
part_ptr make_warp_part(cell_cursor_t& cells) { return std::make_shared<warp_t>(cells); }

void warp_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                  const motion_t*, bool) {
  // Phases other than 1 and 2 do nothing, and that includes the 0 a missing cell gives.
  if ((phase != 1 && phase != 2) || !dm::ready(preds, ctx, action)) return;
  Interface::interface_t& i = *ctx->interface;
  for (const subject_t* target : action->multi_targets) {
    if (!target) continue;
    const subject_t& t = *target;
    if (phase == 1) {
      const Interface::node_ptr& p = preds->first;
      for (const auto& [unit, entry] : t.extras) p->push(i.place_at_cell(static_cast<UNIT_ID>(unit), dm::extra_first(entry)));
      p->push(i.place_at_cell(t.object_id, dm::origin(t.from)))
          ->push(i.play_singly_effect(41, t.from, t.object_id, t.from))
          ->push(i.launch(t.object_id, 1.0));
      continue;
    }
    Interface::node_ptr c = preds->first;
    if (t.unit_id & 1u) {
      c = c->push(i.make_drop_focus_callback());
      c = c->push(i.camera_look_at_cell(dm::origin(t.to), dm::kNaNf, 0.0f));
    }
    // Hung behind the camera steps when there are any, so the units are placed after the camera
    // has been sent to the cell.
    for (const auto& [unit, entry] : t.extras) c->push(i.place_at_cell(static_cast<UNIT_ID>(unit), dm::extra_second(entry)));
    c->push(i.place_at_cell(t.object_id, dm::origin(t.to)))
        ->push(i.subside(t.object_id, 1.0))
        ->push(i.make_wait_time(0.05))
        ->push(i.play_singly_effect(41, t.to, t.object_id, t.to))
        ->push(i.play_singly_effect(40, t.to, t.object_id, t.to));
  }
}

// ---- user_move_t ----

user_move_t::user_move_t(cell_cursor_t& cells) {
  end_base = cells.integer(1);
  extra = cells.real(0.0);
  arc_height = cells.real_float(0.0f);
  move_flag = cells.truth(false);
}
part_ptr make_user_move_part(cell_cursor_t& cells) { return std::make_shared<user_move_t>(cells); }

void user_move_t::on_play(play_context_t*, action_t* action, double, timing_record_t* timing) {
  if (!action || !timing) return;
  const Interface::float_point_t a = center_point(action->user.from);
  const Interface::float_point_t b = center_point(action->user.to);
  const float m = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
  // This is 0.1 s per unit of distance: centres 3 and 4 apart on the two axes give m 5 and a move
  // of 0.5. A NaN distance fails the comparison and counts as no move.
  const double move = m > 0.0f ? static_cast<double>(m) / 5.0 * 0.5 : 0.0;
  if (!(move > 0.0)) return;
  const double old_end = timing->end;
  // lead and old_end keep times from before the shift, so both are read ahead of the additions.
  // With point0 0.4 and a move of 0.5, lead is 0.4 and point0 becomes 0.9.
  timing->lead = timing->point0;
  timing->point0 += move;
  timing->point1 += move;
  timing->point2 += move;
  timing->point3 += move;
  timing->end += move;
  timing->base = move;
  auto delay = std::make_shared<timing_t::delay_t>();
  delay->duration = move;
  delay->end = old_end;
  delay->motion = basic_string_t<char>("READY");
  timing->delay = std::move(delay);
}

double user_move_t::reference_time(const timing_record_t& timing) const {
  switch (end_base) {
    case 0: return 0.0;
    case 1: return timing.point0;
    case 2: return timing.point1;
    case 3: return timing.hit;
    case 4: return timing.point2;
    default: return timing.end;
  }
}

void user_move_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double t,
                       timing_record_t* timing, const motion_t*, bool follow_up) {
  if (follow_up || !dm::ready(preds, ctx, action) || !timing) return;
  Interface::interface_t& i = *ctx->interface;
  // The move lasts until the chosen time plus extra, but not past the action's end, using the
  // record as the prepass left it. From t 0.2 to a point0 of 0.9 that is 0.7 s; a start after the
  // end gives 0.
  const double end = std::min(reference_time(*timing) + extra, timing->end);
  const double duration = std::max(0.0, end - t);
  const Interface::node_ptr& p = preds->first;
  const user_t& user = action->user;
  const bool focus = (user.unit_id & 1u) != 0;
  if (focus) p->push(i.make_focus_callback(user.object_id));
  for (const auto& [unit, cell] : action->companions) p->push(i.move2(unit, cell, 0, -1, duration, 0, 0.0f));
  const Interface::node_ptr m =
      p->push(i.move2(user.object_id, dm::origin(user.to), 0, -1, duration, move_flag ? 1 : 0, arc_height));
  if (focus) {
    const Interface::float_point_t c = center_point(user.to);
    m->push(i.make_drop_focus_callback())->push(i.camera_look_at_point(c, dm::kNaNf));
  }
}

// ---- blow_t ----

blow_t::blow_t(cell_cursor_t& cells) {
  speed = static_cast<double>(cells.real_float(0.0f));
  hold_direction = cells.truth(false);
  cube_root = cells.truth(false);
}
part_ptr make_blow_part(cell_cursor_t& cells) { return std::make_shared<blow_t>(cells); }

// speed is seconds per cell: at 0.1 a distance of 8 takes 0.8 s, or about 0.2 s with cube_root,
// which flattens long throws.
double blow_t::hop_time(const rect_t& a, const rect_t& b) const {
  const double dx = static_cast<double>(a.x0) - b.x0;
  const double dy = static_cast<double>(a.y0) - b.y0;
  double d = std::sqrt(dx * dx + dy * dy);
  if (cube_root) d = std::pow(d, 0.3333333333333333);
  return d * speed;
}

// A direction outside 0 to 7, such as -1, adds nothing; any other adds recoil * 0.05.
double blow_t::bounce_extra(std::int32_t direction) const {
  const float length = direction >= 0 && direction < 8 ? 1.0f : 0.0f;
  return static_cast<double>(length * recoil) * 0.05;
}

// Works on squared distances, so the share is not linear: from 0, to 3 and p 1 on one axis give 1
// / (1 + 4) = 0.2. With p at `to` it is 1. When all three coincide the sum is 0, and 1 is returned
// instead of dividing by zero.
double contact_ratio(const rect_t& from, const rect_t& to, const rect_t& p) {
  const auto sq = [](const rect_t& a, const rect_t& b) {
    const float dx = static_cast<float>(a.x0) - static_cast<float>(b.x0);
    const float dy = static_cast<float>(a.y0) - static_cast<float>(b.y0);
    return dx * dx + dy * dy;
  };
  const float near = sq(from, p);
  const float sum = near + sq(to, p);
  return sum == 0.0f ? 1.0 : static_cast<double>(near / sum);
}

// Works out, target by target, when a thrown unit reaches the next one in its pileup. The results
// go into the action's records and not into the part, which other actions share; play reads delay
// from them, so the prepass has to come first.
void blow_t::on_play(play_context_t*, action_t* action, double, timing_record_t* timing) {
  if (!action || !timing) return;
  for (const subject_t& s : action->targets) {
    double total = 0.0;
    rect_t from = s.from, to = s.to;
    const motion_record_t* m = s.motion.get();
    pileup_t* h = s.pileup.get();
    // Without a pileup, a target lengthens the action only if it has a motion record: up to the
    // contact when it runs on, or by the full hop plus recoil when it is stopped or stays on its
    // cell.
    if (!h) {
      if (m && !m->stopped && !dm::same_origin(from, to)) {
        total = contact_ratio(from, to, m->from) * hop_time(from, to) + settle;
      } else if (m) {
        total = hop_time(from, to) + bounce_extra(action->user_direction) + settle;
      }
    }
    for (; h; h = h->pileup.get()) {
      // This has to match the step_out condition in hop, or the times stored here would not fit
      // the command pushed there.
      const bool bounce = m && (m->stopped || dm::same_origin(from, to));
      double leg = 0.0;
      if (bounce) {
        h->ratio = 1.0;
        leg = hop_time(from, to) + bounce_extra(action->user_direction);
      } else {
        h->ratio = contact_ratio(from, to, h->from);
        leg = hop_time(from, to);
      }
      h->duration = leg;
      // total is measured from the part's own time and grows along the chain. With total 0, a leg
      // of 0.4 and ratio 0.5, the hit is at 0.2 and the struck unit starts at 0.2 + settle - 0.02.
      h->hit_time = total + leg * h->ratio;
      total = h->hit_time + settle;
      h->delay = total - 0.05 * leg;
      from = h->from;
      to = h->to;
      m = h->motion.get();
    }
    timing->point3 += total;
    timing->end += total;
  }
}

namespace detail_move_parts {

// One hop of a knock-back after `pred`; updates `facing`.
Interface::node_ptr hop(const blow_t& part, Interface::interface_t& i, const Interface::node_ptr& pred,
                        const leg_t& leg, std::int32_t& facing, const std::shared_ptr<int>& token) {
  // Pushed beside the hop, not in front of it. It watches the token, which play hands to a
  // callback behind the hops.
  if (token) pred->push(i.fade_back(leg.unit, std::weak_ptr<void>(token), false, false, 0));
  const bool moved = !same_origin(leg.from, leg.to);
  if (moved) {
    // The quarter turn makes angle 0 point towards smaller y: a hop by (0, -1) gives -pi/2 + pi/2
    // = 0, one by (1, 0) gives pi/2. An unmoved leg keeps the facing it was passed.
    const double angle = std::atan2(static_cast<double>(leg.to.y0) - leg.from.y0,
                                    static_cast<double>(leg.to.x0) - leg.from.x0) +
                         std::numbers::pi / 2.0;
    facing = stratum::angle_to_direction(static_cast<float>(angle));
  }
  const double time = part.hop_time(leg.from, leg.to) + part.bounce_extra(facing);
  if (leg.has_motion && (leg.stopped || !moved)) {
    const Interface::node_ptr after =
        part.hold_direction ? pred->push(i.face(leg.unit, static_cast<std::uint32_t>(leg.direction), false, false))
                            : pred;
    return after->push(i.step_out(leg.unit, origin(leg.to), facing, 2.0f, time, time + part.settle, 0.1, part.recoil));
  }
  return pred->push(i.move2(leg.unit, origin(leg.to), 0, part.hold_direction ? leg.direction : -1, time, 0, 0.0f));
}

}  // namespace detail_move_parts

void blow_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                  const motion_t* motion, bool) {
  if (!dm::ready(preds, ctx, action)) return;
  Interface::interface_t& i = *ctx->interface;
  const bool no_token = motion && (motion->number & 1);
  for (const subject_t& s : action->targets) {
    std::shared_ptr<int> token;
    if ((s.npc_trait || s.npc_trait_copy) && !no_token) token = std::make_shared<int>(0);
    std::int32_t facing = action->user_direction;
    Interface::node_ptr first;
    if (!s.has_motion() && dm::same_origin(s.from, s.to)) {
      first = preds->first->push(i.face(s.object_id, static_cast<std::uint32_t>(s.direction), false, false));
    } else {
      first = dm::hop(*this, i, preds->first, dm::leg_of(s), facing, token);
    }
    std::vector<std::weak_ptr<const void>> done;
    if (first) done.emplace_back(first);
    // The waits all start at the same predecessor because delay already includes the earlier hits;
    // chaining the hops would count them twice.
    for (const pileup_t* h = s.pileup.get(); h; h = h->pileup.get()) {
      Interface::node_ptr x;
      if (h->delay > DBL_EPSILON) {
        const Interface::node_ptr n =
            preds->first->push(i.make_wait_time(h->delay))->push(i.sound("sb005", 1.0f));
        x = dm::hop(*this, i, n, dm::leg_of(*h), facing, token);
      } else {
        x = dm::hop(*this, i, preds->first, dm::leg_of(*h), facing, token);
      }
      if (x) done.emplace_back(x);
    }
    Interface::node_ptr chain = first;
    // The watch gets weak pointers to the hops collected above, and the token goes to a callback
    // 0.5 s behind it. Without a token nothing depends on that end, so no watch is pushed.
    if (token) chain = preds->second->push(i.make_waits_watch(std::move(done)));
    if (chain && token) chain->push(i.make_wait_time(0.5))->push(i.make_callback(std::move(token)));
  }
}

// ---- recipro_t ----

recipro_t::recipro_t(cell_cursor_t& cells) {
  target_mode = cells.optional_integer();
  go_time = cells.real(0.0);
  stay_time = cells.real(0.0);
  back_time = cells.real(0.0);
  offset_x = cells.real_float(0.0f);
  offset_y = cells.real_float(0.0f);
}
part_ptr make_recipro(cell_cursor_t& cells) { return std::make_shared<recipro_t>(cells); }

void recipro_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                     const motion_t*, bool follow_up) {
  if (follow_up || !dm::ready(preds, ctx, action)) return;
  const user_t& user = action->user;
  // Mode 1 aims at the origin rectangle, any other value at the unit's own destination corner. A
  // point of (4.5, 2.5) with offset_x -1 and offset_y 0 becomes (3.5, 2.5); a NaN offset is
  // skipped so that it cannot spoil the point.
  Interface::float_point_t point = target_mode == 1
                                       ? center_point(action->origin_rect)
                                       : Interface::float_point_t{dm::coordinate(user.to.x0), dm::coordinate(user.to.y0)};
  if (!std::isnan(offset_x)) point.x += offset_x;
  if (!std::isnan(offset_y)) point.y += offset_y;
  preds->first->push(
      ctx->interface->recipro(user.object_id, dm::origin(user.to), point, go_time, stay_time, back_time));
}

// ---- rise_t ----

rise_t::rise_t(cell_cursor_t& cells) { duration = cells.real(1.0); }
part_ptr make_rise_part(cell_cursor_t& cells) { return std::make_shared<rise_t>(cells); }

void rise_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                  const motion_t*, bool) {
  if (!dm::ready(preds, ctx, action)) return;
  Interface::interface_t& i = *ctx->interface;
  const user_t& user = action->user;
  const Interface::node_ptr& p = preds->second;
  for (const auto& [unit, entry] : user.extras) p->push(i.place_at_cell(static_cast<UNIT_ID>(unit), dm::extra_first(entry)));
  p->push(i.play_singly_effect(41, user.from, user.object_id, user.from))->push(i.launch(user.object_id, duration));
}

// ---- fall_t ----

fall_t::fall_t(cell_cursor_t& cells) {
  fall_time = cells.real(1.0);
  pause = cells.real(0.0);
  back_time = cells.real(0.5);
  back_height = cells.real_float(1.0f);
}
part_ptr make_fall_part(cell_cursor_t& cells) { return std::make_shared<fall_t>(cells); }

void fall_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                  const motion_t*, bool) {
  if (!dm::ready(preds, ctx, action)) return;
  Interface::interface_t& i = *ctx->interface;
  const user_t& user = action->user;
  Interface::float_point_t land = dm::middle(action->origin_rect);
  Interface::float_point_t final_point = dm::middle(user.to);
  // Both points are middles; taking off half the unit's size turns them into corner positions. A
  // rectangle from 4 to 6 has its middle at 5, and size 2 gives 4. Without an info record the
  // middle is used as it is.
  if (user.info) {
    const float half = static_cast<float>(record_size(user)) * 0.5f;
    land.x -= half;
    land.y -= half;
    final_point.x -= half;
    final_point.y -= half;
  }
  const Interface::node_ptr& p = preds->second;
  for (const auto& [unit, entry] : user.extras) p->push(i.place_at_cell(static_cast<UNIT_ID>(unit), dm::extra_first(entry)));
  const rect_t& o = action->origin_rect;
  // One single chain: the unit comes down at the origin rectangle, where the first effects play,
  // and the stepback then brings it to final_point, so the last effect uses user.to.
  p->push(i.place_at_point(user.object_id, land, 60.0f))
      ->push(i.subside(user.object_id, fall_time))
      ->push(i.make_wait_time(0.05))
      ->push(i.play_singly_effect(41, o, user.object_id, o))
      ->push(i.play_singly_effect(40, o, user.object_id, o))
      ->push(i.make_wait_time(pause))
      ->push(i.stepback(user.object_id, final_point, action->user_direction, back_height, back_time))
      ->push(i.play_singly_effect(41, user.to, user.object_id, user.to));
}

}  // namespace varune::battle::act
