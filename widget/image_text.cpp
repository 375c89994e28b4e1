/*
 * Draws a number as a row of glyph pictures, with optional glyphs before and after it. Table rows
 * become a glyph table and a pair-spacing table once per font id, and the texts share these by
 * pointer. The number setters raise a revision count; prepare compares such counts with its cached
 * ones and rebuilds glyphs, positions or colours, so it has to run before draw. A content rebuild
 * forces placing and then colouring, because its boxes are new.
 */
#include "widget/image_text.h"

#include <cfloat>
#include <cmath>
#include <mutex>

#include "platform/log.h"
#include "vlib/fmath.h"
#include "widget/menu2/draw_state.h"

namespace varune::widget {

namespace detail_image_text {

struct fonts_t {
  std::mutex lock;
  std::map<std::int32_t, std::unique_ptr<glyph_table_t>> glyphs;
  std::map<std::int32_t, std::unique_ptr<kerning_table_t>> kerning;
};
fonts_t& fonts() {
  static fonts_t f;
  return f;
}

// The caller must hold the lock. Both tables are stored together, so finding the glyph table means
// the kerning table exists too. An id with no rows gets two empty tables, cached like the others.
void build(std::int32_t font_id) {
  fonts_t& f = fonts();
  if (f.glyphs.count(font_id)) return;
  auto glyphs = std::make_unique<glyph_table_t>();
  auto kerning = std::make_unique<kerning_table_t>();
  info::chcode_table_t& table = info::chcode_table();
  table.ensure_loaded();
  const charcodeinf_t* first = table.find(font_id);
  std::size_t count = 0;
  // Rows are counted only while they follow each other with the same id, so a font's rows must be
  // adjacent.
  if (first) {
    const charcodeinf_t* end = table.end();
    while (first + count < end && first[count].id() == font_id) ++count;
  }
  bool skipped = false;
  build_font_tables(first, count, font_id, glyphs.get(), kerning.get(), &skipped);
  if (skipped) LogPrintf("image font %d: glyph numbers outside 0..65535 skipped", font_id);
  f.glyphs[font_id] = std::move(glyphs);
  f.kerning[font_id] = std::move(kerning);
}

}  // namespace detail_image_text

void build_font_tables(const charcodeinf_t* rows, std::size_t count, std::int32_t font_id, glyph_table_t* glyphs,
                       kerning_table_t* kerning, bool* skipped) {
  glyphs->clear();
  kerning->clear();
  *skipped = false;
  for (std::size_t r = 0; r < count; ++r) {
    const charcodeinf_t& row = rows[r];
    if (row.id() != font_id) continue;
    // A row is an id and six entries of 20 bytes, so entry 2 starts at byte 44. A first field of
    // -1 makes the entry a spacing pair instead of a glyph.
    for (std::size_t e = 0; e < 6; ++e) {
      const std::size_t at = 4 + e * 20;
      const std::int32_t first = row.i32(at);
      if (first == -1) {
        const std::uint16_t a = row.u16(at + 4), b = row.u16(at + 6);
        if (a == 0 && b == 0) continue;
        (*kerning)[a][b] = row.f32(at + 8);
        continue;
      }
      if (first < 0 || first > kMaxGlyph) {
        *skipped = true;
        continue;
      }
      // Indexed by glyph number, so the table grows to the highest one seen. Numbers in the gaps
      // keep default entries with image id 0 and no advance.
      if (static_cast<std::size_t>(first) >= glyphs->size()) glyphs->resize(static_cast<std::size_t>(first) + 1);
      (*glyphs)[static_cast<std::size_t>(first)] = {first, row.i32(at + 4), row.f32(at + 8), row.f32(at + 12),
                                                    row.f32(at + 16)};
    }
  }
}

const glyph_table_t& glyph_table(std::int32_t font_id) {
  auto& f = detail_image_text::fonts();
  std::lock_guard<std::mutex> lock(f.lock);
  detail_image_text::build(font_id);
  return *f.glyphs[font_id];
}

const kerning_table_t& kerning_table(std::int32_t font_id) {
  auto& f = detail_image_text::fonts();
  std::lock_guard<std::mutex> lock(f.lock);
  detail_image_text::build(font_id);
  return *f.kerning[font_id];
}

// Frees the tables themselves, so a text made earlier must not be prepared again: it still points
// into them.
void reset_font_tables_for_test() {
  auto& f = detail_image_text::fonts();
  std::lock_guard<std::mutex> lock(f.lock);
  f.glyphs.clear();
  f.kerning.clear();
}

image_text_t::image_text_t(std::int32_t font_id, const D3DXVECTOR2& position, double alpha, float scale)
    : glyph_table_(&glyph_table(font_id)),
      kerning_table_(&kerning_table(font_id)),
      ink_top_(FLT_MAX),
      ink_bottom_(-FLT_MAX) {
  position_ = position;
  alpha_ = alpha;
  scale_ = scale;
  align_h_ = 0;
  align_v_ = 0;
  round_ = false;
  // One behind the current counts, so the first prepare builds everything.
  cached_place_ = place_rev - 1;
  cached_color_ = color_rev - 1;
  cached_content_ = content_rev - 1;
}

image_text_t::number_t& image_text_t::number() {
  if (!number_) number_ = std::make_unique<number_t>();
  return *number_;
}

image_text_t& image_text_t::set_number(std::uint32_t value) {
  number_t& n = number();
  if (n.value != value) {
    n.value = value;
    ++content_rev;
  }
  return *this;
}

image_text_t& image_text_t::set_prefix(std::int32_t glyph) {
  number_t& n = number();
  if (n.prefix != glyph) {
    n.prefix = glyph;
    ++content_rev;
  }
  return *this;
}

image_text_t& image_text_t::set_suffix(std::int32_t glyph) {
  number_t& n = number();
  if (n.suffix != glyph) {
    n.suffix = glyph;
    ++content_rev;
  }
  return *this;
}

void image_text_t::prepare(draw_context_t& context) {
  bool place = cached_place_ != place_rev;
  bool colour = cached_color_ != color_rev;
  if (cached_content_ != content_rev) {
    cached_content_ = content_rev;
    if (number_) {
      glyph_list_.clear();
      if (number_->prefix >= 0) glyph_list_.push_back(number_->prefix);
      char digits[16];
      int n = 0;
      std::uint32_t v = number_->value;
      // Digits come out lowest first and are pushed in reverse: 305 is stored as 5, 0, 3 and
      // listed as 3, 0, 5. The body runs once even for 0, which therefore shows one digit. The
      // values 0 to 9 serve directly as glyph numbers.
      do {
        digits[n++] = static_cast<char>(v % 10);
        v /= 10;
      } while (v != 0);
      while (n > 0) glyph_list_.push_back(digits[--n]);
      if (number_->suffix >= 0) glyph_list_.push_back(number_->suffix);
    }
    sprites_.clear();
    total_ = 0;
    ink_top_ = FLT_MAX;
    ink_bottom_ = -FLT_MAX;
    std::int32_t previous = -1;
    for (std::int32_t g : glyph_list_) {
      // Compared unsigned: any negative number is outside the table.
      if (static_cast<std::uint32_t>(g) >= glyph_table_->size()) {
        // No sprite and no advance, but a non-negative number still counts as the left side of the
        // next pair.
        previous = g;
        continue;
      }
      const glyph_entry_t& entry = (*glyph_table_)[static_cast<std::size_t>(g)];
      const imageinf_t* row = info::image_table().find(entry.image_id);
      if (row) {
        const imageinf_view_t r{row};
        const float h = r.source(3) - r.source(1);
        // A NaN pivot centres the picture vertically: a height of 20 gives ink from -10 to 10.
        const float top = std::isnan(r.pivot_y()) ? -h / 2 : r.pivot_y();
        ink_top_ = std::min(ink_top_, top);
        ink_bottom_ = std::max(ink_bottom_, top + h);
      }
      float adjustment = 0;
      if (previous >= 0) {
        auto a = kerning_table_->find(static_cast<std::uint32_t>(previous));
        if (a != kerning_table_->end()) {
          auto b = a->second.find(static_cast<std::uint32_t>(g));
          if (b != a->second.end()) adjustment = b->second;
        }
      }
      auto box = std::make_shared<image_box_t>(row, D3DXVECTOR2{0, 0}, 1.0, D3DXVECTOR2{1, 1});
      box->set_round(round_);
      sprites_.push_back({adjustment, &entry, box});
      total_ += adjustment + entry.advance;
      previous = g;
    }
    // The last glyph counts with its width, not its advance: three advances of 10 and a last width
    // of 12 make 32. Skipped when the list ends in a glyph without a sprite, since the last sprite
    // is then not the end of the text.
    if (!sprites_.empty() && !glyph_list_.empty() &&
        static_cast<std::uint32_t>(glyph_list_.back()) < glyph_table_->size()) {
      total_ += sprites_.back().entry->width - sprites_.back().entry->advance;
    }
    place = true;
  }
  if (place) {
    cached_place_ = place_rev;
    const float s = scale_;
    if (!sprites_.empty()) {
      // Rounds to a whole pixel, then steps 0.15 back towards the wanted position: 10.4 becomes
      // 10.15 and 10.6 becomes 10.85. An exact 10 also becomes 10.15.
      float x = round_half_even(position_.x);
      x = x > position_.x ? x - 0.15f : x + 0.15f;
      const glyph_entry_t& first = *sprites_.front().entry;
      const glyph_entry_t& last = *sprites_.back().entry;
      float x0;
      // With a total of 32, outer bearings of 2 and scale 1, the pen starts at x + 2 for left, x -
      // 14 for centre and x - 30 for right.
      if (align_h_ <= -1) {
        x0 = x + s * first.bearing;
      } else if (align_h_ == 0) {
        x0 = x - s * (total_ * 0.5f - (first.bearing + last.bearing) * 0.5f);
      } else {
        x0 = x - s * (total_ - last.bearing);
      }
      const float y = position_.y;
      const float top = ink_top_ == FLT_MAX ? 0.0f : ink_top_;
      const float bottom = ink_bottom_ == -FLT_MAX ? 0.0f : ink_bottom_;
      float y0;
      // For ink from -4 to 16, scale 1 and y = 100, y0 is 104 with the ink's top on y, 94 with its
      // middle there and 84 with its bottom there. Alignment 1 ignores the ink and keeps 100.
      if (align_v_ <= -1) {
        y0 = y - s * top;
      } else if (align_v_ == 0) {
        y0 = y - s * ((bottom - top) * 0.5f + top);
      } else if (align_v_ == 1) {
        y0 = y;
      } else {
        y0 = y - s * bottom;
      }
      y0 = round_half_even(y0);
      float pen = x0;
      for (sprite_t& sp : sprites_) {
        // The pair adjustment moves this glyph and, through the pen, those after it.
        const float at = pen + s * sp.adjustment;
        sp.box->set_position(at, y0).set_scale(s, s);
        pen = at + s * sp.entry->advance;
      }
    }
    colour = true;
  }
  if (colour) {
    cached_color_ = color_rev;
    for (sprite_t& sp : sprites_) sp.box->set_color(color_).set_alpha(alpha_);
  }
  for (sprite_t& sp : sprites_) sp.box->prepare(context);
}

void image_text_t::draw(draw_context_t& context) {
  if (round_) {
    for (sprite_t& sp : sprites_) sp.box->draw(context);
    return;
  }
  menu2::SamplerFilterScope linear(D3DTEXF_LINEAR, widget_device());
  for (sprite_t& sp : sprites_) sp.box->draw(context);
}

}  // namespace varune::widget
