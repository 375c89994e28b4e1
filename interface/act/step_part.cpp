/*
 * Turns one row of step settings into step commands for the acting unit and its targets. The
 * constructor reads the row, on_play marks the timing record, and play works out one hold time and
 * calls step_unit for the user and for each target whose class is switched on. step_unit scales
 * the distances, chooses between a step towards an aim point and a plain one, and pushes the
 * command after the first predecessor.
 */
#include "interface/act/step_part.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/info_tables.h"
#include "interface/act/play_context.h"
#include "stratum/grid.h"

namespace varune::battle::act {

namespace detail_step_part {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
// The cube root of 2: a diagonal step of a large unit.
constexpr double kCubeRoot2 = 1.2599210498948732;

// The return point the record's aux holds, or none (NaN).
Interface::float_point_t return_point(const pre_unit_t& record) {
  // A NaN point stands for "no return point". The cast below relies on aux pointing at a
  // float_point_t whenever it is set.
  if (!record.aux) return {kNaNf, kNaNf};
  return *static_cast<const Interface::float_point_t*>(record.aux.get());
}

}  // namespace detail_step_part

std::int32_t record_size(const pre_unit_t& record) { return record.info ? record.info->get(info::fields::placed::size) : 1; }

Interface::float_point_t center_point(const rect_t& r) {
  const stratum::float_point_t c = stratum::rect_center(stratum::cell_rect_t{r.x0, r.y0, r.x1, r.y1});
  return {c.x, c.y};
}

// The cursor carries no index here, so the order of these reads is the row's cell order; swapping
// two lines would swap their settings.
step_t::step_t(cell_cursor_t& cells)
    : distance2(detail_step_part::kNaNf), time2(std::numeric_limits<double>::quiet_NaN()) {
  distance = cells.real_float(0.0f);
  distance2 = cells.real_float(detail_step_part::kNaNf);
  time1 = cells.real(0.1);
  time2 = cells.real(std::numeric_limits<double>::quiet_NaN());
  tail = cells.real(0.25);
  end_base = cells.integer(1);
  approach = cells.real_float(0.45f);
  to_user = cells.flag(21);
  to_targets = cells.flag(22);
  // Bits 26 and 16 count only together with bit 22; alone they select nobody.
  to_special = cells.flag(26) && cells.flag(22);
  to_multi = cells.flag(16) && cells.flag(22);
  to_point = cells.flag(23);
  // A row that selects nobody falls back to the user. With no bits set the user steps; with bit 22
  // alone only ordinary targets do.
  if (!to_user && !to_multi && !to_special) to_user = !cells.flag(22);
}

part_ptr make_step_part(cell_cursor_t& cells) { return std::make_shared<step_t>(cells); }

void step_t::on_play(play_context_t*, action_t*, double, timing_record_t* timing) { timing->step_flag = true; }

double step_t::end_base_time(const timing_record_t& timing) const {
  switch (end_base) {
    case 1: return timing.hit_span + timing.point1;
    case 2: return timing.hit;
    case 3: return timing.point2;
    default: return timing.end;
  }
}

double step_t::duration(const timing_record_t& timing, double t) const {
  // The tail can't carry the step past the action's end. With base 1.0, tail 0.25 and end 1.1 the
  // stop is 1.1, so at t = 0.3 the step lasts 0.8.
  const double stop = std::min(end_base_time(timing) + tail, timing.end);
  return std::max(0.0, stop - t);
}

Interface::node_ptr step_t::step_unit(Interface::interface_t& iface, const pred_pair_t& preds,
                                      const action_t& action, const pre_unit_t& record, std::int32_t direction,
                                      std::shared_ptr<Interface::warp_t> warp, const Interface::float_point_t* aim,
                                      double hold) const {
  float d1 = distance;
  float d2 = distance2;
  // Without an information row the size is 0 here, not 1, but both take the branch that looks at
  // the unit id bits.
  const std::int32_t size = record.info ? record_size(record) : 0;
  if (size > 1) {
    // Both distances grow with the root of the size: size 4 doubles them. An unset (NaN) second
    // distance stays NaN.
    const float k = std::sqrt(static_cast<float>(size));
    d1 *= k;
    d2 *= k;
  } else if (record.unit_id & ((1u << 2) | (1u << 3) | (1u << 10))) {
    const float k = std::sqrt(2.0f);
    d1 *= k;
    d2 *= k;
  }
  const Interface::cell_t home{record.to.x0, record.to.y0};
  const Interface::float_point_t back = detail_step_part::return_point(record);
  Interface::node_ptr command;
  if (aim) {
    const Interface::float_point_t c = center_point(record.to);
    // The target lies at the fraction approach of the way to the aim: from x = 2 towards x = 6
    // with 0.45 it is 3.8.
    const Interface::float_point_t target{c.x + approach * (aim->x - c.x), c.y + approach * (aim->y - c.y)};
    command = iface.step_held(record.object_id, home, direction, back, d1, time1, hold, time2, std::move(warp), &target,
                              d2);
  } else {
    float f = approach;
    if (size > 1) {
      // The size goes into the magnitude and the sign of approach is kept: size 2 with 0.45 gives
      // 0.95, with -0.45 it gives -0.95.
      f = std::copysign(static_cast<float>(size) + std::fabs(approach) - 1.5f, approach);
      // Odd directions lengthen 0.95 to about 1.197. The user's direction also serves for targets,
      // since the opposite direction has the same parity.
      if (action.user_direction & 1)
        f = std::copysign(static_cast<float>(std::fabs(f) * detail_step_part::kCubeRoot2), f);
    }
    command = iface.step(record.object_id, home, direction, back, d1, time1, hold, time2, std::move(warp), f, d2);
  }
  preds.first->push(command);
  return command;
}

void step_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time,
                  timing_record_t* timing, const motion_t*, bool follow_up) {
  // Follow-up plays add no second step. action and timing are used unchecked below, so the caller
  // must pass both.
  if (follow_up || !ctx || !ctx->interface || !preds || !preds->first) return;
  Interface::interface_t& iface = *ctx->interface;
  const double hold = duration(*timing, time);
  if (to_user) {
    const Interface::node_ptr step = step_unit(iface, *preds, *action, action->user, action->user_direction,
                                               action->warp, nullptr, hold);
    step->push(iface.make_wait_time(0.1));
  }
  if (!to_multi && !to_special && !to_targets) return;
  Interface::float_point_t aim{};
  const bool has_aim = to_point;
  if (has_aim) aim = center_point(action->user.to);
  const std::int32_t ud = action->user_direction;
  // Targets step in the direction opposite to the user's: 1 becomes 5 and 6 becomes 2. Values
  // outside 0 to 7 become -1.
  const std::int32_t direction = ud >= 0 && ud < 8 ? (ud + 4) % 8 : -1;
  const std::int32_t user_size = record_size(action->user);
  for (const subject_t& target : action->targets) {
    bool wanted = false;
    switch (target_class(target)) {
      case target_class_t::multi: wanted = to_multi; break;
      case target_class_t::special: wanted = to_special; break;
      case target_class_t::ordinary: wanted = to_targets; break;
    }
    if (!wanted) continue;
    Interface::float_point_t target_aim = aim;
    const std::int32_t size = record_size(target);
    if (has_aim && size != user_size) {
      // Moves the aim by half the size difference on both axes: a target of size 3 and a user of
      // size 1 give -1.
      const float shift = -static_cast<float>(static_cast<double>(size) - user_size) * 0.5f;
      target_aim.x += shift;
      target_aim.y += shift;
    }
    // The action's warp goes to the user's step only.
    step_unit(iface, *preds, *action, target, direction, nullptr, has_aim ? &target_aim : nullptr, hold);
  }
}

}  // namespace varune::battle::act
