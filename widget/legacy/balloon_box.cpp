/*
 * Keeps one balloon fitted around a rectangle that moves with its parent transform. prepare turns
 * the rectangle, scale and translation into screen pixels and refits the balloon, but only after
 * place_rev or the transform has changed; draw then applies the opacity and draws it. The balloon
 * is created with kOwnerDrawn, which keeps it out of the end-of-frame pass.
 */
#include "widget/legacy/balloon_box.h"

#include <algorithm>
#include <cmath>

#include "vlib/fmath.h"
#include "widget/menu2/bokeh.h"

namespace varune::widget {

balloon_box_t::balloon_box_t(const rect_t& rect) {
  rect_ = rect;
  alpha_ = 1.0;
  // One behind place_rev, so the first prepare cannot take the early return.
  cached_place_rev_ = place_rev - 1;
  balloon_.reset(CBalloon::CreateSized(0, 0, 0, 0, nullptr, nullptr,
                                       CBalloon::kNoTailRow | CBalloon::kFree | CBalloon::kOwnerDrawn));
}

balloon_box_t::~balloon_box_t() {
  backdrop_.reset();
  balloon_.reset();
}

balloon_box_t& balloon_box_t::set_backdrop(bool on) {
  if (on != backdrop_on_) {
    backdrop_on_ = on;
    ++place_rev;
  }
  if (!on) backdrop_.reset();
  return *this;
}

void balloon_box_t::prepare(draw_context_t& context) {
  if (transform_moved(context, &cached_scale_, &cached_translation_)) cached_place_rev_ = place_rev - 1;
  if (cached_place_rev_ == place_rev) return;
  cached_place_rev_ = place_rev;
  const rect_t& r = rect_;
  const float w = round_half_even((r.right - r.left) * cached_scale_.x);
  const float h = round_half_even((r.bottom - r.top) * cached_scale_.y);
  size_w_ = w;
  size_h_ = h;
  origin_x_ = round_half_even(cached_scale_.x * r.left + cached_translation_.x);
  origin_y_ = round_half_even(cached_scale_.y * r.top + cached_translation_.y);
  if (!balloon_) return;
  const int cx = static_cast<int>(round_half_even(w * 0.5f + origin_x_));
  const int cy = static_cast<int>(round_half_even(h * 0.5f + origin_y_));
  CBalloon& b = *balloon_;
  const int cw = b.CellWidth(), ch = b.CellHeight();
  b.contentA = static_cast<int>(w);
  b.contentB = static_cast<int>(h);
  // One cell of frame on each side: content 100 x 40 with 16-pixel cells gives 132 x 72, or 88
  // high if the tail row were kept.
  b.rect = {0, 0, static_cast<int>(w) + 2 * cw, static_cast<int>(h) + ((b.flags & CBalloon::kNoTailRow) ? 2 : 3) * ch};
  b.Place();
  b.anchorX = cx;
  b.anchorY = cy;
  // Place expects a rect that starts at the origin, so the size is kept and the position dropped
  // before the second call.
  b.rect = {0, 0, b.rect.right - b.rect.left, b.rect.bottom - b.rect.top};
  b.Place();
  b.tailHidden = 1;
  if (backdrop_on_) {
    const int hw = static_cast<int>(w * 0.5f + 12.0f), hh = static_cast<int>(h * 0.5f + 12.0f);
    backdrop_rect_[0] = cx - hw;
    backdrop_rect_[1] = cy - hh;
    backdrop_rect_[2] = cx + hw;
    backdrop_rect_[3] = cy + hh;
  }
}

void balloon_box_t::draw(draw_context_t& context) {
  const double o = std::min(alpha_ * context.opacity, 1.0);
  // Written as a negated comparison so that a NaN opacity also draws nothing.
  if (!(o > 0.0) || !balloon_) return;
  if (backdrop_on_) {
    menu2::bokeh_t::ensure(backdrop_, backdrop_rect_[0], backdrop_rect_[1], backdrop_rect_[2], backdrop_rect_[3],
                           static_cast<float>(2.0 * o));
  }
  CBalloon& b = *balloon_;
  b.colour = (static_cast<std::uint32_t>(o * 255.0) << 24) | 0xFFFFFFu;
  b.flags &= ~CBalloon::kOwnerDrawn;
  b.Draw();
  b.flags |= CBalloon::kOwnerDrawn;
}

}  // namespace varune::widget
