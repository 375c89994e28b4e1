/*
 * Draws one anti-aliased segment through an ID3DXLine that the base class creates when a device
 * exists and keeps in step with device resets; draw transforms both end points first.
 */
#include "widget/line.h"

#include "render/d3d_app.h"
#include "render/d3dx_line.h"
#include "vlib/fmath.h"

namespace varune::widget {

aa_line_drawer_t::aa_line_drawer_t() {
  if (IDirect3DDevice9* device = widget_device()) {
    D3DXCreateLine(device, &line_);
    if (line_) line_->SetAntialias(TRUE);
  }
  AddDeviceResetCallback(&aa_line_drawer_t::on_reset, this);
}

aa_line_drawer_t::~aa_line_drawer_t() {
  RemoveDeviceResetCallback(&aa_line_drawer_t::on_reset, this);
  points_.clear();
  points_.shrink_to_fit();
  if (line_) line_->Release();
}

void aa_line_drawer_t::on_reset(int phase, int /*ok*/, void* context) {
  auto* self = static_cast<aa_line_drawer_t*>(context);
  if (!self->line_) return;
  // Phase 0 precedes the reset, when the line object must give up its device resources; other
  // phases restore them.
  if (phase == 0) {
    self->line_->OnLostDevice();
  } else {
    self->line_->OnResetDevice();
  }
}

line_segment_t::line_segment_t(const D3DXVECTOR2& from, const D3DXVECTOR2& to, std::uint32_t colour, float width,
                               double alpha)
    : from(from), to(to) {
  color_ = colour;
  alpha_ = alpha;
  width_ = width;
}

void line_segment_t::draw(draw_context_t& context) {
  // Written as negated comparisons so that a NaN also ends here. line_ is null when no device
  // existed at construction.
  if (!(context.opacity > 0.0) || !(alpha_ > 0.0) || !line_) return;
  const std::uint32_t c = scale_alpha(context, color_, alpha_);
  if ((c >> 24) == 0) return;
  points_.resize(2);
  const point2_t a = transform_point(context.transform, {from.x, from.y});
  const point2_t b = transform_point(context.transform, {to.x, to.y});
  points_[0] = {a.x, a.y};
  points_[1] = {b.x, b.y};
  line_->SetWidth(width_);
  // Rounding comes after the transform, so it is the final position that lands on whole pixels.
  if (context.point_filtering) {
    for (D3DXVECTOR2& p : points_) {
      p.x = round_half_even(p.x);
      p.y = round_half_even(p.y);
    }
  }
  line_->Draw(points_.data(), 2, c);
}

}  // namespace varune::widget
