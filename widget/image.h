#pragma once
// Pictures from the image table "btImage": an image box shows a row's
// source rectangle at a position and scale; an image gauge crops it to the
// fraction its value takes of its range.
#include <cstdint>
#include <memory>
#include <string>

#include "data/info_tables.h"
#include "render/texture.h"
#include "widget/base.h"

namespace varune {
// Fields of a "btImage" row.
struct imageinf_view_t {
  const imageinf_t* row;
  std::int32_t id() const { return row->i32(0); }
  std::int32_t icon() const { return row->i32(4); }
  float pivot_x() const { return row->f32(8); }
  float pivot_y() const { return row->f32(12); }
  float source(int i) const { return row->f32(16 + 4 * static_cast<std::size_t>(i)); }
  // At most the 32 bytes of the field, with or without a terminator.
  std::string file_name() const;
};
}  // namespace varune

namespace varune::widget {

// The row's file as a path: "..\sprite\" (any letter case) names file id 6
// without the prefix, anything else file id 18. Empty when unresolved.
std::string image_path(const imageinf_t& row);

struct image_quad_t {
  rect_t local;       // pivot-relative rectangle
  float uv[4][2]{};   // corners 0..3
  bool loaded = false;
};
// Loads the texture now and builds the local rect and the corner UVs; a
// local rect that is not finite counts as empty.
image_quad_t make_image_quad(const imageinf_t* row, graphic::file_texture_t* texture);

namespace detail {

class image_box_body_t : public readable_rect_t {
 public:
  const std::shared_ptr<graphic::file_texture_t>& texture() const { return texture_; }
  const rect_t& local_rect() const { return local_; }

 protected:
  void set_image(const imageinf_t* row);
  // A whole picture file, its top-left corner at the position.
  void set_texture_file(std::shared_ptr<graphic::file_texture_t> texture);
  void place(const D3DXVECTOR2& position, const D3DXVECTOR2& scale);
  void draw_quad(const draw_context_t& context, std::uint32_t colour, double alpha, const D3DXVECTOR2& scale,
                 bool round);

  std::int32_t cached_place_rev_ = -1;
  rect_t local_;
  D3DXVECTOR3 corners_[4];
  float uv_[4][2]{};
  std::shared_ptr<graphic::file_texture_t> texture_;
};

}  // namespace detail

class image_box_t : public draw::node_t,
                    public detail::image_box_body_t,
                    public writable_position_t<image_box_t>,
                    public writable_scale2_t<image_box_t>,
                    public writable_color_t<image_box_t>,
                    public writable_round_t<image_box_t> {
 public:
  image_box_t(std::int32_t image_id, const D3DXVECTOR2& position, double alpha, const D3DXVECTOR2& scale);
  image_box_t(const imageinf_t* row, const D3DXVECTOR2& position, double alpha, const D3DXVECTOR2& scale);
  // A picture file as a whole (the HUD's face pictures); a file that does
  // not load shows nothing.
  image_box_t(std::shared_ptr<graphic::file_texture_t> texture, const D3DXVECTOR2& position, double alpha,
              const D3DXVECTOR2& scale);
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;
};

class image_gauge_t : public draw::node_t,
                      public detail::image_box_body_t,
                      public writable_position_t<image_gauge_t>,
                      public writable_scale2_t<image_gauge_t>,
                      public writable_color_t<image_gauge_t>,
                      public writable_round_t<image_gauge_t>,
                      public writable_value_t<image_gauge_t>,
                      public writable_range_t<image_gauge_t>,
                      public writable_dir_t<image_gauge_t> {
 public:
  image_gauge_t(std::int32_t image_id, directional_t dir, const D3DXVECTOR2& position, const D3DXVECTOR2& scale,
                double alpha);
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;
  const D3DXVECTOR3* corners() const { return corners_; }
  const float (*uvs() const)[2] { return uv_; }

 private:
  std::int32_t cached_content_rev_;
  float full_uv_[4];  // U0, V0, U1, V1
};

}  // namespace varune::widget
