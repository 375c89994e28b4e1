#pragma once
// The fonts of the story text as the layout measures them: a renderer font
// made from a window's font description, or, without a device, a fixed
// measure (a double-byte character as wide as the font is high, a
// single-byte one half that).
#include <cstdint>
#include <memory>

#include "script/story_layout.h"
#include "script/story_state.h"

class D3DFont;

namespace varune::story {

class fixed_layout_font_t : public layout_font_t {
 public:
  explicit fixed_layout_font_t(std::int32_t height) : height_(height) {}
  std::int32_t height() const override { return height_; }
  std::int32_t text_width(std::string_view text) const override;

 private:
  std::int32_t height_;
};

// A renderer font (one reference held while the object lives).
class d3d_layout_font_t : public layout_font_t {
 public:
  d3d_layout_font_t(D3DFont* font, std::int32_t height, std::uint32_t mode);
  ~d3d_layout_font_t() override;
  d3d_layout_font_t(const d3d_layout_font_t&) = delete;
  d3d_layout_font_t& operator=(const d3d_layout_font_t&) = delete;
  std::int32_t height() const override { return height_; }
  std::int32_t text_width(std::string_view text) const override;
  std::uint32_t mode_flags() const override { return mode_; }
  std::int32_t line_offset() const override;
  D3DFont* font() const { return font_; }

 private:
  D3DFont* font_;
  std::int32_t height_;
  std::uint32_t mode_;
};

// A font for a description (height 0: `default_height`): the renderer's
// when a device exists, else the fixed measure.
std::shared_ptr<const layout_font_t> make_layout_font(const font_desc_t& desc, std::int32_t default_height);

}  // namespace varune::story

namespace varune::story {
// The layout's neighbours now: the current window's font (renderer or
// fixed), the back buffer's size (1280 x 720 without a device), skipping.
layout_env_t current_layout_env();
}  // namespace varune::story
