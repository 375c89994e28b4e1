/*
 * Turns rectangles into corner points and draws them as coloured fans, or, for the frame box,
 * through an appearance of the menu toolkit. Each shape works in two steps: prepare() computes the
 * geometry and keeps it until a revision counter differs from the cached one, and draw() uses that
 * stored geometry, so prepare() has to come first. Opacity is applied in draw() and needs no new
 * geometry. The three plain shapes share draw_plain_fan(), while the frame box works out its own
 * rounded position and size.
 */
#include "widget/shapes.h"

#include <algorithm>
#include <cmath>

#include "vlib/fmath.h"
#include "widget/menu2/appearance.h"
#include "widget/menu2/draw_state.h"

namespace varune::widget {

void draw_plain_fan(const draw_context_t& context, const D3DXVECTOR3* corners, int count, int count1,
                    std::uint32_t colour1, std::uint32_t colour2) {
  IDirect3DDevice9* device = widget_device();
  if (!device) return;
  // The buffer sets the limit: count must not exceed 6.
  plain_vertex_t v[6];
  place_vertices(context, corners, count, context.point_filtering, v, sizeof(plain_vertex_t));
  for (int i = 0; i < count; ++i) v[i].colour = i < count1 ? colour1 : colour2;
  draw_fan(device, kPlainFvf, nullptr, v, count, sizeof(plain_vertex_t));
}

// --- solid box ---

solid_box_t::solid_box_t(const rect_t& rect, std::uint32_t colour, double alpha) {
  rect_ = rect;
  color_ = colour;
  alpha_ = alpha;
  // One behind the current revision, so the first prepare() always computes the corners.
  cached_place_rev_ = place_rev - 1;
}

void solid_box_t::prepare(draw_context_t&) {
  if (cached_place_rev_ == place_rev) return;
  cached_place_rev_ = place_rev;
  const rect_t& r = rect_;
  corners_[0] = {r.left, r.top, 0};
  corners_[1] = {r.right, r.top, 0};
  corners_[2] = {r.right, r.bottom, 0};
  corners_[3] = {r.left, r.bottom, 0};
}

void solid_box_t::draw(draw_context_t& context) {
  const std::uint32_t c = scale_alpha(context, color_, alpha_);
  if ((c >> 24) == 0) return;
  draw_plain_fan(context, corners_, 4, 4, c, c);
}

// --- solid gauge ---

solid_gauge_t::solid_gauge_t(const rect_t& rect, directional_t dir, std::uint32_t colour, double alpha) {
  rect_ = rect;
  dir_ = dir;
  color_ = colour;
  alpha_ = alpha;
  cached_place_rev_ = place_rev - 1;
  cached_content_rev_ = content_rev - 1;
}

void solid_gauge_t::prepare(draw_context_t&) {
  if (cached_place_rev_ == place_rev && cached_content_rev_ == content_rev) return;
  cached_place_rev_ = place_rev;
  cached_content_rev_ = content_rev;
  const rect_t& r = rect_;
  // An empty range counts as full, which also avoids dividing by zero.
  const double f = max_ == min_ ? 1.0 : (value_ - min_) / (max_ - min_);
  float l = r.left, t = r.top, rt = r.right, b = r.bottom;
  // Written as a negation so that NaN lands here too; the bar shrinks to a single point at the top
  // left corner. From 1 upwards the whole rectangle stays.
  if (!(f > 0.0)) {
    rt = l;
    b = t;
  } else if (f < 1.0) {
    // Moves one edge and keeps the opposite one. With left 100, right 300 and a fraction of 0.25,
    // direction 1 puts the right edge at 150; direction 0 fills from the bottom upwards.
    const float ff = static_cast<float>(f);
    switch (dir_) {
      case 0: t = r.bottom + (r.top - r.bottom) * ff; break;
      case 1: rt = r.left + (r.right - r.left) * ff; break;
      case 2: b = r.top + (r.bottom - r.top) * ff; break;
      case 3: l = r.right + (r.left - r.right) * ff; break;
      default: break;
    }
  }
  corners_[0] = {l, t, 0};
  corners_[1] = {rt, t, 0};
  corners_[2] = {rt, b, 0};
  corners_[3] = {l, b, 0};
}

void solid_gauge_t::draw(draw_context_t& context) {
  const std::uint32_t c = scale_alpha(context, color_, alpha_);
  if ((c >> 24) == 0) return;
  draw_plain_fan(context, corners_, 4, 4, c, c);
}

// --- gradation box ---

gradation_box_t::gradation_box_t(const rect_t& rect, directional_t dir, std::uint32_t colour1, std::uint32_t colour2,
                                 double alpha, float band)
    : colour1(colour1), colour2(colour2), alpha(alpha), band(band) {
  rect_ = rect;
  dir_ = dir;
  cached_place_rev_ = place_rev - 1;
}

// The band length goes into the vertices here, so a new value shows only after the place revision
// has changed, whereas the colours and alpha are read at every draw.
void gradation_box_t::prepare(draw_context_t&) {
  if (cached_place_rev_ == place_rev) return;
  cached_place_rev_ = place_rev;
  const float l = rect_.left, t = rect_.top, r = rect_.right, b = rect_.bottom;
  const bool whole = std::isnan(band);
  auto clampf = [](float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); };
  D3DXVECTOR3* p = vertices_;
  switch (dir_) {
    case 0: {
      // The first four points enclose the part in colour1, the last two lie on the named edge in
      // colour2. With top 0, bottom 100 and a band of 20, everything from 20 down is colour1 and
      // the strip above blends to colour2 at the top. For NaN the middle line falls on the far
      // edge, so the blend covers the whole rectangle. The other cases are the same figure turned.
      const float mid = whole ? b : clampf(t + band, t, b);
      p[0] = {r, mid, 0}, p[1] = {r, b, 0}, p[2] = {l, b, 0}, p[3] = {l, mid, 0}, p[4] = {l, t, 0}, p[5] = {r, t, 0};
      break;
    }
    case 1: {
      const float mid = whole ? l : clampf(r - band, l, r);
      p[0] = {mid, b, 0}, p[1] = {l, b, 0}, p[2] = {l, t, 0}, p[3] = {mid, t, 0}, p[4] = {r, t, 0}, p[5] = {r, b, 0};
      break;
    }
    case 2: {
      const float mid = whole ? t : clampf(b - band, t, b);
      p[0] = {l, mid, 0}, p[1] = {l, t, 0}, p[2] = {r, t, 0}, p[3] = {r, mid, 0}, p[4] = {r, b, 0}, p[5] = {l, b, 0};
      break;
    }
    case 3: {
      const float mid = whole ? r : clampf(l + band, l, r);
      p[0] = {mid, t, 0}, p[1] = {r, t, 0}, p[2] = {r, b, 0}, p[3] = {mid, b, 0}, p[4] = {l, b, 0}, p[5] = {l, t, 0};
      break;
    }
    default:
      break;
  }
}

void gradation_box_t::draw(draw_context_t& context) {
  const std::uint32_t c1 = scale_alpha(context, colour1, alpha);
  const std::uint32_t c2 = scale_alpha(context, colour2, alpha);
  if ((c1 >> 24) == 0 && (c2 >> 24) == 0) return;
  // The 4 has to match the point order laid down in prepare().
  draw_plain_fan(context, vertices_, 6, 4, c1, c2);
}

// --- frame box ---

namespace detail_shapes {
bool& bokeh_flag() {
  static bool on = false;
  return on;
}
}  // namespace detail_shapes

bool bokeh_enabled() { return detail_shapes::bokeh_flag(); }
void set_bokeh_enabled(bool on) { detail_shapes::bokeh_flag() = on; }

frame_box_t::frame_box_t(const rect_t& rect) {
  rect_ = rect;
  alpha_ = 1.0;
  cached_place_rev_ = place_rev - 1;
  appearance_ = std::make_shared<menu2::CStandardFrameAppearance>(0.0f, 0.0f);
  if (bokeh_enabled()) appearance_->bokeh = true;
}

frame_box_t::~frame_box_t() = default;

void frame_box_t::prepare(draw_context_t& context) {
  // Size and origin include the scale and translation, so a moved transform forces a new
  // computation even if the rectangle is unchanged.
  if (transform_moved(context, &cached_scale_, &cached_translation_)) cached_place_rev_ = place_rev - 1;
  if (cached_place_rev_ == place_rev) return;
  cached_place_rev_ = place_rev;
  const rect_t& r = rect_;
  size_w_ = round_half_even((r.right - r.left) * cached_scale_.x);
  size_h_ = round_half_even((r.bottom - r.top) * cached_scale_.y);
  // draw() hands over just this origin, so the transform must already be in it: left 10 with scale
  // 2 and translation 5 gives 25.
  origin_x_ = round_half_even(cached_scale_.x * r.left + cached_translation_.x);
  origin_y_ = round_half_even(cached_scale_.y * r.top + cached_translation_.y);
  if (appearance_) appearance_->SetSize(size_w_, size_h_);
}

void frame_box_t::draw(draw_context_t& context) {
  // The product is capped at 1, and the negated test below also skips drawing when it is NaN.
  const double o = std::min(alpha_ * context.opacity, 1.0);
  if (!(o > 0.0) || !appearance_) return;
  appearance_->SetAlpha(static_cast<float>(o));
  menu2::CWidgetDrawState state(false);
  menu2::appearance_param_t param;
  param.set_position(origin_x_, origin_y_);
  menu2::RefreshAndDraw(*appearance_, param);
}

}  // namespace varune::widget
