#pragma once
// Numbers in an image font: every glyph is a picture of the image table,
// drawn by one image box; glyph metrics and pair spacing come from the
// image-font table "btChCode".
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "data/info_tables.h"
#include "widget/base.h"
#include "widget/image.h"

namespace varune::widget {

struct glyph_entry_t {
  std::int32_t glyph = 0;
  std::int32_t image_id = 0;
  float bearing = 0, advance = 0, width = 0;
};
using glyph_table_t = std::vector<glyph_entry_t>;
using kerning_table_t = std::map<std::uint32_t, std::map<std::uint32_t, float>>;

// The highest glyph number a font may use; others are skipped (logged once
// per font).
constexpr std::int32_t kMaxGlyph = 0xFFFF;

// Builds a font's tables from its rows (pure; the fuzz target calls it).
void build_font_tables(const charcodeinf_t* rows, std::size_t count, std::int32_t font_id, glyph_table_t* glyphs,
                       kerning_table_t* kerning, bool* skipped);
// The program's caches of a font id, built on first use and kept.
const glyph_table_t& glyph_table(std::int32_t font_id);
const kerning_table_t& kerning_table(std::int32_t font_id);
// Forgets the cached fonts (tests change the table).
void reset_font_tables_for_test();

class image_text_t : public draw::node_t,
                     public writable_position_t<image_text_t>,
                     public writable_scale1_t<image_text_t>,
                     public writable_align_t<image_text_t>,
                     public writable_color_t<image_text_t>,
                     public writable_round_t<image_text_t> {
 public:
  image_text_t(std::int32_t font_id, const D3DXVECTOR2& position, double alpha, float scale);
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;

  image_text_t& set_number(std::uint32_t value);
  image_text_t& set_prefix(std::int32_t glyph);
  image_text_t& set_suffix(std::int32_t glyph);

  struct sprite_t {
    float adjustment;
    const glyph_entry_t* entry;
    std::shared_ptr<image_box_t> box;
  };
  const std::vector<std::int32_t>& glyphs() const { return glyph_list_; }
  const std::vector<sprite_t>& sprites() const { return sprites_; }
  float total_advance() const { return total_; }

 private:
  struct number_t {
    std::uint32_t value = 0xFFFFFFFFu;
    std::int32_t prefix = -1, suffix = -1;
  };
  number_t& number();

  std::int32_t cached_place_ = -1, cached_color_ = -1, cached_content_ = -1;
  const glyph_table_t* glyph_table_;
  const kerning_table_t* kerning_table_;
  std::vector<std::int32_t> glyph_list_;
  std::unique_ptr<number_t> number_;
  float total_ = 0;
  float ink_top_, ink_bottom_;
  std::vector<sprite_t> sprites_;
};

}  // namespace varune::widget
