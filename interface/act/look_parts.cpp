/*
 * Plays the parts that change how units, the screen, the camera or the music appear during an
 * action. Constructors read the settings from the row's cells in order, and play pushes commands
 * under the second node of preds after a shared readiness check. The fade and scale parts first
 * ask a look_selection_t, built from row flags, which units they apply to. Effects that must end
 * do so through a wait followed by a restoring command or a token release.
 */
#include "interface/act/look_parts.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "interface/act/action_targets.h"
#include "interface/act/play_context.h"

namespace varune::battle::act {

namespace detail_look_parts {
// Guards every play here: preds->second is dereferenced right after it, so a null in any of these
// makes the part do nothing.
bool ready(const pred_pair_t* preds, const play_context_t* ctx, const action_t* action) {
  return preds && preds->second && ctx && ctx->interface && action;
}
}  // namespace detail_look_parts

namespace dl = detail_look_parts;

look_selection_t::look_selection_t(const cell_cursor_t& cells) {
  to_user = cells.flag(21);
  to_targets = cells.flag(22);
  // Bits 26 and 16 count only together with bit 22. Bits 22 and 26 select ordinary and special
  // targets but not multi ones.
  to_special = cells.flag(26) && cells.flag(22);
  to_multi = cells.flag(16) && cells.flag(22);
  // No usable flag means everyone. A row with bit 16 alone also ends up here, because without bit
  // 22 it selects nothing.
  if (!to_user && !to_targets && !to_special && !to_multi) to_user = to_targets = to_special = to_multi = true;
}

// The acting unit comes first, then targets in list order. Duplicates are not removed, so an
// acting unit that is also a chosen target appears twice and gets two commands.
std::vector<UNIT_ID> look_selection_t::units(const action_t& action) const {
  std::vector<UNIT_ID> out;
  if (to_user) out.push_back(action.user.object_id);
  // Skips classifying the targets when none of the three classes is wanted.
  if (!to_multi && !to_special && !to_targets) return out;
  for (const subject_t& s : action.targets) {
    bool wanted = false;
    switch (target_class(s)) {
      case target_class_t::multi: wanted = to_multi; break;
      case target_class_t::special: wanted = to_special; break;
      case target_class_t::ordinary: wanted = to_targets; break;
    }
    if (wanted) out.push_back(s.object_id);
  }
  return out;
}

// ---- alpha_t ----

alpha_t::alpha_t(cell_cursor_t& cells) : selection(cells) {
  // The order of these reads is the order of the cells; swapping two lines would swap their
  // meaning in the data.
  alpha = cells.real_float(0.0f);
  duration = cells.real_float(0.0f);
  fade_in = cells.real_float(0.0f);
  fade_out = cells.real_float(0.0f);
}
part_ptr make_alpha_part(cell_cursor_t& cells) { return std::make_shared<alpha_t>(cells); }

void alpha_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                   const motion_t*, bool) {
  if (!dl::ready(preds, ctx, action)) return;
  // The commands are siblings under one node, so the units fade together rather than in turn.
  for (UNIT_ID u : selection.units(*action))
    preds->second->push(ctx->interface->time_alpha(u, alpha, duration, fade_in, fade_out));
}

// ---- valets_flash_t ----

part_ptr make_valets_flash_part(cell_cursor_t& cells) { return std::make_shared<valets_flash_t>(cells); }

void valets_flash_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double,
                          timing_record_t*, const motion_t*, bool) {
  if (!dl::ready(preds, ctx, action)) return;
  // An empty valet list pushes nothing. The flash takes its units from the action and ignores the
  // row's selection flags.
  for (UNIT_ID v : action->flash_valets) preds->second->push(ctx->interface->make_singly_at_unit(11, v));
}

// ---- scale_t ----

scale_t::scale_t(cell_cursor_t& cells) : selection(cells) {
  scale = cells.real_float(0.0f);
  duration = cells.real_float(0.0f);
  grow = cells.real_float(0.0f);
  shrink = cells.real_float(0.0f);
}
part_ptr make_scale_part(cell_cursor_t& cells) { return std::make_shared<scale_t>(cells); }

// A negative value is a share of the duration: grow -0.25 with duration 2 gives 0.5 s. Zero or
// more is taken as seconds directly.
double scale_t::grow_seconds() const { return grow < 0.0 ? -grow * duration : grow; }
double scale_t::shrink_seconds() const { return shrink < 0.0 ? -shrink * duration : shrink; }

void scale_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                   const motion_t*, bool) {
  if (!dl::ready(preds, ctx, action)) return;
  Interface::interface_t& i = *ctx->interface;
  const double g = grow_seconds();
  const double s = shrink_seconds();
  for (UNIT_ID u : selection.units(*action)) {
    // The three steps form one chain per unit, so the return to scale 1 cannot start before the
    // wait ends. The wait is duration less the shrink time, 1.5 for 2 and 0.5; grow time is not
    // subtracted, and a shrink longer than the duration waits 0.
    preds->second->push(i.scale(u, scale, g))
        ->push(i.make_wait_time(std::max(0.0, duration - s)))
        ->push(i.scale(u, 1.0f, s));
  }
}

// ---- end_regard_t ----

part_ptr make_end_regard_part(cell_cursor_t& cells) { return std::make_shared<end_regard_t>(cells); }

void end_regard_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                        const motion_t*, bool) {
  if (!dl::ready(preds, ctx, action)) return;
  // Picks the first target whose unit_id is odd; later matches are ignored, and with no match the
  // camera is left alone.
  const auto found = std::find_if(action->targets.begin(), action->targets.end(),
                                  [](const subject_t& s) { return (s.unit_id & 1u) != 0; });
  if (found == action->targets.end()) return;
  Interface::interface_t& i = *ctx->interface;
  // Focus is dropped before the camera command, which is chained behind it and aims at the
  // target's `to` rectangle.
  preds->second->push(i.make_drop_focus_callback())
      ->push(i.camera_look_at_rect(static_cast<std::int32_t>(found->object_id), found->to,
                                   std::numeric_limits<float>::quiet_NaN()));
}

// ---- resume_music_t ----

resume_music_t::resume_music_t(cell_cursor_t& cells) { mode = cells.integer(0); }
part_ptr make_resume_music_part(cell_cursor_t& cells) { return std::make_shared<resume_music_t>(cells); }

void resume_music_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double,
                          timing_record_t*, const motion_t*, bool) {
  if (!dl::ready(preds, ctx, action)) return;
  // The command argument is one less than the mode: 1 sends 0 and 2 sends 1. Any other mode,
  // including the 0 read by default, pushes nothing.
  if (mode == 1) preds->second->push(ctx->interface->music(0));
  else if (mode == 2) preds->second->push(ctx->interface->music(1));
}

// ---- dark_t ----

dark_t::dark_t(cell_cursor_t& cells) {
  brightness = cells.real_float(0.5f);
  duration = cells.real_float(0.0f);
}
part_ptr make_dark_part(cell_cursor_t& cells) { return std::make_shared<dark_t>(cells); }

void dark_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                  const motion_t*, bool) {
  if (!dl::ready(preds, ctx, action)) return;
  Interface::interface_t& i = *ctx->interface;
  // Darkness is the complement of brightness: 0.3 darkens by 0.7, and 1 leaves the screen as it
  // is. The final 0 is chained after the wait, so the darkening lasts for duration and then
  // clears.
  preds->second->push(i.set_darkness(0, static_cast<float>(1.0 - brightness)))
      ->push(i.make_wait_time(duration))
      ->push(i.set_darkness(0, 0.0f));
}

// ---- passive_anime_t ----

passive_anime_t::passive_anime_t(cell_cursor_t& cells) {
  motion_kind = cells.optional_integer();
  duration = cells.real(0.0);
}
part_ptr make_passive_anime_part(cell_cursor_t& cells) { return std::make_shared<passive_anime_t>(cells); }

void passive_anime_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double,
                           timing_record_t*, const motion_t*, bool) {
  // Kind 0 means no motion, so neither the motion nor its timed release is queued.
  if (motion_kind == 0 || !dl::ready(preds, ctx, action)) return;
  Interface::interface_t& i = *ctx->interface;
  auto token = std::make_shared<int>(0);
  // Must come before the release below, which moves the token away. The motion gets a weak
  // reference, leaving the callback behind the wait as the owner that bounds it by duration.
  preds->second->push(i.play_motion(action->user.object_id, motion_kind, std::weak_ptr<void>(token), nullptr));
  preds->second->push(i.make_wait_time(duration))->push(i.make_callback(std::move(token)));
}

// ---- placeholders ----

part_ptr make_support_part(cell_cursor_t& cells) { return std::make_shared<support_t>(cells); }

// The argument is the smallest positive normal double, so it stays distinct from a cell that
// really holds 0.
pause_bogey_t::pause_bogey_t(cell_cursor_t& cells) { value = cells.real(2.2250738585072014e-308); }
part_ptr make_pause_bogey_part(cell_cursor_t& cells) { return std::make_shared<pause_bogey_t>(cells); }

}  // namespace varune::battle::act
