#pragma once
// A speech balloon placed like a widget: the balloon's frame (no tail)
// around the widget's rectangle, optionally over a blurred backdrop.
#include <cstdint>
#include <memory>

#include "widget/base.h"
#include "widget/legacy/balloon.h"

namespace menu2 {
class bokeh_t;
}

namespace varune::widget {

namespace detail {

class balloon_box_t {
 protected:
  std::int32_t cached_place_rev_ = 0;
  float size_w_ = 0, size_h_ = 0, origin_x_ = 0, origin_y_ = 0;
  BalloonPtr balloon_;
  std::int32_t backdrop_rect_[4] = {0, 0, 0, 0};
  std::shared_ptr<menu2::bokeh_t> backdrop_;
  bool backdrop_on_ = false;
  D3DXVECTOR3 cached_scale_{1, 1, 1}, cached_translation_{0, 0, 0};
};

}  // namespace detail

class balloon_box_t : public draw::node_t,
                      public detail::balloon_box_t,
                      public writable_rect_t<balloon_box_t>,
                      public writable_alpha_t<balloon_box_t> {
 public:
  explicit balloon_box_t(const rect_t& rect);
  ~balloon_box_t() override;
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;

  // Switches the blurred backdrop; off empties the backdrop slot.
  balloon_box_t& set_backdrop(bool on);

  CBalloon* balloon() const { return balloon_.get(); }
  const std::int32_t* backdrop_rect() const { return backdrop_rect_; }
  const std::shared_ptr<menu2::bokeh_t>& backdrop() const { return backdrop_; }
};

}  // namespace varune::widget
