/*
 * Drives an articulated-animation player as one part of a puppet: it looks up motions by name,
 * plays them looped or a set number of times, poses the player and draws it by render pass.
 * Counted plays end through the player's EndHook, which calls back into this object and finally
 * reaches stop. A pose with a pass computes the bounds that render uses for its stencil
 * rectangles, so it has to come before render. Both also change the decoder's visible flag: pose
 * puts the old value back, while a completed render leaves it false.
 */
#include "puppet/articulated_part.h"

#include <cmath>

#include "render/render_state.h"
#include "vlib/holder_3d.h"

namespace varune::puppet {

namespace detail_articulated_part {

double length_of(const articulated::CArticulated::AnimationPair& pair) {
  if (!pair.second) return 0.0;
  const auto& s = pair.second->settings;
  const double d = s.fps != 0 ? static_cast<double>(s.frameCount) / static_cast<double>(s.fps) : 0.0;
  return std::isnan(d) || d < kSmallestNormal ? kSmallestNormal : d;
}

// Treats two NaNs as equal, so a NaN ground height does not mark the vertices dirty on every pose.
bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace detail_articulated_part

using namespace detail_articulated_part;

articulated::ViewRecord view_of_pass(const render_context_t* pass) {
  articulated::ViewRecord view;
  if (pass && pass->camera_record) {
    const graphic::device_camera_record_t& c = *pass->camera_record;
    view.viewport = c.viewport;
    view.view = D3DXMATRIX(c.view);
    view.projection = D3DXMATRIX(c.projection);
    D3DXMatrixIdentity(&view.extra);
    // View first, then projection: D3DX multiplies row vectors from the left, so swapping the
    // operands would give a different transform.
    D3DXMatrixMultiply(&view.combined, &view.view, &view.projection);
  } else {
    articulated::CArticulated::CaptureView(view);
  }
  return view;
}

articulated_t::articulated_t(std::shared_ptr<articulated::CArticulated> player, int form)
    : name_form(form), player_(std::move(player)) {}

// The hooks set by play_repeat capture this, so one left in a surviving player would call into a
// destroyed part.
articulated_t::~articulated_t() {
  // The player may outlive the part in a resource backup.
  if (player_) player_->EndHook = nullptr;
}

void articulated_t::collect_resources(std::vector<std::shared_ptr<void>>& out) {
  if (player_) out.push_back(player_);
}

// Does not test player_, so callers must. A half-filled pair becomes a pair of nulls, which lets
// them check second alone.
articulated_t::pair_t articulated_t::find(const std::string& name) const {
  const pair_t p = player_->FindAnimation(name);
  return p.first && p.second ? p : pair_t{nullptr, nullptr};
}

articulated_t::pair_t articulated_t::resolve(const string_t& name) {
  if (!player_) return {nullptr, nullptr};
  return find(resolve_motion(name, name_form, [this](const std::string& n) { return find(n).second != nullptr; }));
}

double articulated_t::motion_length(const string_t& name) const {
  if (!player_) return 0.0;
  const std::string found =
      first_variant(name, name_form, [this](const std::string& n) { return find(n).second != nullptr; });
  return found.empty() ? 0.0 : length_of(find(found));
}

// Looks up the exact name, whereas motion_length tries the name's variants through first_variant.
double articulated_t::animation_length(const string_t& name) const {
  if (!player_) return 0.0;
  const pair_t p = find(std::string(name.view()));
  return p.second ? length_of(p) : 0.0;
}

bool articulated_t::play(const string_t& name, bool random_start) {
  if (!player_) return false;
  const pair_t animation = resolve(name);
  // An unknown name leaves the present motion running; play_at stops the part in the same case.
  if (!animation.second) return false;
  playing = true;
  // Drops the hook of an earlier counted play, which would otherwise still be able to stop or
  // restart this looping one.
  player_->EndHook = nullptr;
  if (!player_->Play(animation, random_start_offset(random_start, length_of(animation)), true)) {
    stop();
    return false;
  }
  return true;
}

bool articulated_t::play_at(const string_t& name, double position) {
  const pair_t animation = player_ ? resolve(name) : pair_t{nullptr, nullptr};
  if (!animation.second) {
    stop();
    return false;
  }
  playing = true;
  player_->EndHook = nullptr;
  if (!player_->Play(animation, play_at_position(position, length_of(animation)), true)) {
    stop();
    return false;
  }
  return true;
}

bool articulated_t::play_repeat(const string_t& name, double position, int plays) {
  if (!player_) return false;
  const pair_t animation = resolve(name);
  if (!animation.second) return false;
  const double length = length_of(animation);
  normalise_time(position, plays, length);
  playing = true;
  bool ok;
  // A counted run needs at least one play and a start before the end; anything else takes the
  // branch below, which finishes at once.
  if (plays > 0 && position < length) {
    // The count lives inside the hook and is changed there, hence mutable. It survives the
    // restarts because end_repeat calls Play without replacing the hook.
    player_->EndHook = [this, count = plays](const std::shared_ptr<articulated::CArticulated>&,
                                             double leftover) mutable { end_repeat(count, leftover); };
    // end_repeat restarts whatever is stored here. When the direction changes, pose stores the new
    // variant, so later repeats use it.
    current_animation = animation;
    ok = player_->Play(animation, position, false);
  } else {
    player_->EndHook = [this](const std::shared_ptr<articulated::CArticulated>&, double) { end_once(); };
    ok = player_->Play(animation, std::nextafter(length, kEndOfTime), false);
    // Started past its end, the player stops at once without its hook.
    if (ok && !player_->cursor.playing) end_once();
  }
  if (!ok) {
    stop();
    return false;
  }
  return true;
}

void articulated_t::end_once() { stop(); }

void articulated_t::end_repeat(int& count, double leftover) {
  // With plays = 3 the calls bring the count to 2, 1 and 0: two restarts and then stop, three runs
  // in all. The leftover time becomes the start of the next run, so no time is lost at the seam.
  count -= 1;
  if (count > 0) {
    player_->Play(current_animation, leftover, false);
  } else {
    stop();
  }
}

void articulated_t::stop() {
  if (player_) {
    // Moved away rather than destroyed, because end_once and end_repeat arrive here while this
    // very hook is running.
    retired_ = std::move(player_->EndHook);
    player_->EndHook = nullptr;
    player_->cursor.playing = false;
  }
  playing = false;
}

void articulated_t::advance(double seconds) {
  // A stopped part still advances its player, by zero seconds.
  if (player_) player_->Advance(playing ? seconds : 0.0);
}

void articulated_t::pose(const render_context_t* pass, const float position[3], const float scale[2], double,
                         float ground, std::uint32_t colour) {
  if (!player_) return;
  articulated::CArticulated& p = *player_;
  const bool changed = refresh_direction();
  if (changed && direction >= 0 && !motion_name.empty()) {
    // A new direction swaps in the motion variant with that digit at the same time and loop
    // setting, so the movement continues instead of starting over. If the variant is missing, the
    // present motion stays.
    directional_name_t n = format_directional_name(motion_name.view(), name_form);
    n.set_digit(direction);
    const pair_t animation = find(n.text);
    if (animation.second) {
      // The hook is parked so that neither the restart nor the zero step can count as the end of a
      // play; putting it back afterwards keeps the remaining count.
      articulated::FrameHook parked = std::move(p.EndHook);
      p.EndHook = nullptr;
      if (p.Play(animation, p.cursor.time, p.cursor.loop)) current_animation = animation;
      p.Advance(0.0);
      p.EndHook = std::move(parked);
    }
  }
  if (!same_float(p.decoder.groundHeight, ground)) {
    p.decoder.groundHeight = ground;
    p.decoder.verticesDirty = true;
  }
  if (p.decoder.color != colour) {
    p.decoder.color = colour;
    p.RefreshVertexColors();
  }
  if (p.SetWorldPosition(D3DXVECTOR3(position[0], position[1], position[2]))) p.placement.matrixDirty = true;
  if (p.SetWorldUnitSize(D3DXVECTOR2{scale[0], scale[1]})) p.placement.matrixDirty = true;
  if (p.placement.mirrorX != flip) {
    p.placement.mirrorX = flip;
    p.placement.matrixDirty = true;
  }
  if (pass) {
    const bool enabled = p.decoder.visible;
    // render leaves this flag false, so it is set from the colour's alpha byte while the bounds
    // are measured and then put back. Without a pass this block is skipped and the earlier bounds
    // remain.
    p.decoder.visible = (colour >> 24) != 0;
    articulated::ViewRecord view = view_of_pass(pass);
    p.GetBounds(bounds, &view, {});
    p.decoder.visible = enabled;
  }
}

void articulated_t::body_draw(articulated::ViewRecord& view, int alpha, const render_params_t& params) {
  // Declared outside the if so that the inversion lasts until the draw below is done.
  std::unique_ptr<graphic::auto_invert_texture01_t> inverted;
  if (params.inverted_colours) inverted = std::make_unique<graphic::auto_invert_texture01_t>();
  articulated::detail::CRenderPreprocess3D context(&view, alpha < 255 ? 0xF7 : 0x80);
  context.MakeStencilRect(bounds);
  player_->Draw(context, {1, 4});
}

void articulated_t::render(const render_context_t& pass, int alpha, const render_params_t& params) {
  using namespace varune::graphic;
  if (alpha == 0 || !player_) return;
  render_state_guard<D3DRS_FOGENABLE> fog(FALSE);
  const modulated_stage_guard_t stage;
  articulated::CArticulated& p = *player_;
  p.decoder.visible = true;
  articulated::ViewRecord view = view_of_pass(&pass);
  // The body is drawn in pass 1 for a part that is not in front and in pass 5 for one that is; a
  // nonzero reserved adds it to pass 1 as well.
  switch (pass.pass) {
    case 1:
      // The pass record's second flag byte asks for the body here even in front.
      if (!in_front_ || pass.reserved != 0) body_draw(view, alpha, params);
      break;
    case 3: {
      articulated::detail::CRenderPreprocess3D context(&view, 0);
      context.MakeStencilRect(bounds);
      p.Draw(context, {3});
      break;
    }
    case 5: {
      if (in_front_) {
        blend_guard_t saved;
        // Captured before the preset changes the blend state. The guard's block ends before the
        // last draw of this pass, which is not meant to run inside it.
        saved.capture();
        if (const auto preset = raw_blend_ex(2)) preset->apply();
        body_draw(view, alpha, params);
      }
      const float keep_position[3] = {p.placement.worldPosition[0], p.placement.worldPosition[1],
                                      p.placement.worldPosition[2]};
      const float keep_scale[2] = {p.placement.worldUnitSize[0], p.placement.worldUnitSize[1]};
      // The override moves and resizes just the draw that follows. The posed placement is put back
      // afterwards, since later passes and the next pose work from it.
      if (params.has_override) {
        p.SetWorldPosition(D3DXVECTOR3(params.override_position[0], params.override_position[1],
                                       params.override_position[2]));
        p.SetWorldUnitSize(D3DXVECTOR2{params.override_scale[0], params.override_scale[1]});
        // Set by hand because the setters' results are ignored here; the restore below does the
        // same, so the matrix does not keep the override.
        p.placement.matrixDirty = true;
      }
      {
        articulated::detail::CRenderPreprocess3D context(&view, 0);
        context.MakeStencilRect(bounds);
        p.Draw(context, {2});
      }
      if (params.has_override) {
        p.SetWorldPosition(D3DXVECTOR3(keep_position[0], keep_position[1], keep_position[2]));
        p.SetWorldUnitSize(D3DXVECTOR2{keep_scale[0], keep_scale[1]});
        p.placement.matrixDirty = true;
      }
      break;
    }
    default:
      break;
  }
  p.decoder.visible = false;
}

}  // namespace varune::puppet
