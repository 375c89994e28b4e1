#pragma once
// One string in the bitmap font, anchored at a point with an alignment,
// with an optional shadow or outline and inline icons from an icon strip.
// The font's pixel size follows the vertical scale of the draw transform;
// fonts of one size, face and weight are shared by every font text.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "render/font.h"
#include "widget/base.h"

class D3DFont_UserIcon;

namespace varune::widget {

class font_text_t : public draw::node_t,
                    public writable_position_t<font_text_t>,
                    public writable_align_t<font_text_t>,
                    public writable_color_t<font_text_t> {
 public:
  // The record every font text shares: the last transform and its vertical
  // scale, and the fonts by pixel size, face slot and weight (weakly).
  struct data_t {
    graphic::matrix_ptr transform;
    D3DVECTOR translation{0, 0, 0}, scale{1, 1, 1};
    quaternion_t rotation{0, 0, 0, 1};
    float vertical_scale = 1.0f;
    std::unordered_map<std::uint32_t, std::map<std::int32_t, std::array<std::weak_ptr<D3DFont>, 2>>> fonts;
  };

  font_text_t(std::uint32_t size, const D3DXVECTOR2& position, std::uint32_t colour, double alpha);
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;

  font_text_t& set_text(const std::string& text);
  font_text_t& take_text(std::string&& text);
  // printf-style into 4096 bytes, cut on a CP932 character boundary.
  font_text_t& format_text(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void set_user_icon(std::shared_ptr<D3DFont_UserIcon> icon);

  std::uint32_t size;
  std::int32_t face = 0;  // slot 0, 1 or 2
  bool bold = false;
  std::int32_t effect = 0;  // 0 none, 1 shadow, 2 outline, 3 thick outline
  std::uint32_t effect_color = 0xFF000000u;
  std::uint32_t format = 0x10C00;
  std::string text;
  std::shared_ptr<D3DFont_UserIcon> user_icon;

  const std::shared_ptr<D3DFont>& font() const { return font_; }
  float offset_x() const { return offset_x_; }
  float offset_y() const { return offset_y_; }
  static std::shared_ptr<data_t> shared_data();  // null while no font text lives

 private:
  std::shared_ptr<data_t> data_;
  bool new_ = true;
  std::int32_t cached_place_ = -1, cached_content_ = -1;
  float offset_x_ = 0, offset_y_ = 0;
  std::shared_ptr<D3DFont> font_;
};

// An icon strip for the image id's picture (cells as wide as its source), or
// none when the table lacks the id.
std::shared_ptr<D3DFont_UserIcon> MakeUserIcon(std::int32_t image_id);

// The effect offsets (dx, dy pairs) of an effect for a font pixel height,
// already scaled; and the alpha of its passes for a text alpha byte.
const std::vector<float>& effect_offsets(int effect, int pixel_height);
std::uint32_t effect_alpha(int effect, int pixel_height, std::uint32_t text_alpha);
// The screen-scale rule of the glyph texture: 512 below 1.35, else 1024.
int font_texture_extra();

}  // namespace varune::widget
