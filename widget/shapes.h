#pragma once
// The plain shapes: a filled rectangle, a rectangle with a colour band along
// one edge, a filled bar covering a fraction of its rectangle, and a skinned
// frame of the menu toolkit placed like a widget.
#include <cstdint>
#include <memory>

#include "widget/base.h"

namespace menu2 {
class CStandardFrameAppearance;
}

namespace varune::widget {

namespace detail {

// The body of the solid box and the solid gauge: four corners.
class solid_box_body_t {
 protected:
  std::int32_t cached_place_rev_ = -1;
  D3DXVECTOR3 corners_[4];
};

}  // namespace detail

class solid_box_t : public draw::node_t,
                    public detail::solid_box_body_t,
                    public writable_rect_t<solid_box_t>,
                    public writable_color_t<solid_box_t> {
 public:
  solid_box_t(const rect_t& rect, std::uint32_t colour, double alpha);
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;
  const D3DXVECTOR3* corners() const { return corners_; }

 protected:
  solid_box_t() = default;
};

class solid_gauge_t : public draw::node_t,
                      public detail::solid_box_body_t,
                      public writable_rect_t<solid_gauge_t>,
                      public writable_color_t<solid_gauge_t>,
                      public writable_value_t<solid_gauge_t>,
                      public writable_range_t<solid_gauge_t>,
                      public writable_dir_t<solid_gauge_t> {
 public:
  solid_gauge_t(const rect_t& rect, directional_t dir, std::uint32_t colour, double alpha);
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;
  const D3DXVECTOR3* corners() const { return corners_; }

 private:
  std::int32_t cached_content_rev_;
};

class gradation_box_t : public draw::node_t,
                        public writable_rect_t<gradation_box_t>,
                        public writable_dir_t<gradation_box_t> {
 public:
  // band: length of the colour band from the edge `dir` names; NaN is the
  // whole rectangle.
  gradation_box_t(const rect_t& rect, directional_t dir, std::uint32_t colour1, std::uint32_t colour2, double alpha,
                  float band);
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;
  const D3DXVECTOR3* vertices() const { return vertices_; }

  std::uint32_t colour1, colour2;
  double alpha;
  float band;

 private:
  std::int32_t cached_place_rev_;
  D3DXVECTOR3 vertices_[6];
};

// Draws the vertices of one filled shape: 4 or 6 corners, the first `count1`
// in colour1, the rest colour2 (both already through the opacity).
void draw_plain_fan(const draw_context_t& context, const D3DXVECTOR3* corners, int count, int count1,
                    std::uint32_t colour1, std::uint32_t colour2);

// The program-wide blurred-backdrop switch: off at start, switched on by the
// camp and the battle presentation; frame boxes made while it is on draw the
// backdrop behind their frame.
bool bokeh_enabled();
void set_bokeh_enabled(bool on);

class frame_box_t : public draw::node_t, public writable_rect_t<frame_box_t>, public writable_alpha_t<frame_box_t> {
 public:
  explicit frame_box_t(const rect_t& rect);
  ~frame_box_t() override;
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;

  const std::shared_ptr<menu2::CStandardFrameAppearance>& appearance() const { return appearance_; }
  float frame_x() const { return origin_x_; }
  float frame_y() const { return origin_y_; }
  float frame_w() const { return size_w_; }
  float frame_h() const { return size_h_; }

 private:
  std::int32_t cached_place_rev_;
  float size_w_ = 0, size_h_ = 0, origin_x_ = 0, origin_y_ = 0;
  std::shared_ptr<menu2::CStandardFrameAppearance> appearance_;
  D3DXVECTOR3 cached_scale_{1, 1, 1}, cached_translation_{0, 0, 0};
};

}  // namespace varune::widget
