/*
 * Supplies the fonts that story text is measured with and collects the state the layout reads.
 * current_layout_env chooses the current window's font description and calls make_layout_font
 * twice, for the text and for the smaller ruby. make_layout_font falls back to fixed arithmetic
 * when the renderer yields no font. A renderer font's reference passes to its wrapper, whose
 * destructor releases it.
 */
#include "script/story_fonts.h"

#include <cstring>

#include "render/d3d_app.h"
#include "render/font.h"

namespace varune::story {

namespace detail_story_fonts {
bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace detail_story_fonts
namespace sf = detail_story_fonts;

std::int32_t fixed_layout_font_t::text_width(std::string_view text) const {
  std::int32_t w = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // At height 27 a pair adds 27 and a single byte 13, since the half rounds down. A lead byte
    // that ends the text counts as a single byte.
    if (sf::lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      w += height_;
      ++i;
    } else {
      w += height_ / 2;
    }
  }
  return w;
}

d3d_layout_font_t::d3d_layout_font_t(D3DFont* font, std::int32_t height, std::uint32_t mode)
    : font_(font), height_(height), mode_(mode) {}

d3d_layout_font_t::~d3d_layout_font_t() { ReleaseListedFont(font_); }

std::int32_t d3d_layout_font_t::text_width(std::string_view text) const {
  if (text.empty()) return 0;
  // Mark-up is off for this one measurement, so brackets count as characters; the font object
  // outlives the call, so its flags are put back.
  const std::uint32_t saved = font_->draw_flags;
  font_->draw_flags |= D3DFont::NoMarkup;
  const SIZE size = font_->MeasureText(text.data(), text.data() + text.size());
  font_->draw_flags = saved;
  return static_cast<std::int32_t>(size.cx);
}

std::int32_t d3d_layout_font_t::line_offset() const { return font_->shared ? font_->shared->baseline_offset : 0; }

std::shared_ptr<const layout_font_t> make_layout_font(const font_desc_t& desc, std::int32_t default_height) {
  font_desc_t d = desc;
  if (d.height == 0) d.height = default_height;
  if (g_d3dApp && g_d3dApp->device) {
    D3DFontDesc rd;
    // A plain byte copy: font_desc_t must begin with the layout of D3DFontDesc and be no smaller.
    std::memcpy(static_cast<void*>(&rd), &d, sizeof rd);
    D3DFont* font = nullptr;
    if (SUCCEEDED(GetFont(&font, rd, 0)) && font) {
      const std::uint32_t mode = font->shared ? font->shared->desc.font_flags : rd.font_flags;
      return std::make_shared<d3d_layout_font_t>(font, d.height, mode);
    }
  }
  return std::make_shared<fixed_layout_font_t>(d.height);
}

}  // namespace varune::story

namespace varune::story {
layout_env_t current_layout_env() {
  layout_env_t env;
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth > 0 && g_d3dApp->present.BackBufferHeight > 0) {
    env.screen_width = static_cast<std::int32_t>(g_d3dApp->present.BackBufferWidth);
    env.screen_height = static_cast<std::int32_t>(g_d3dApp->present.BackBufferHeight);
  }
  const std::int32_t L = text_metrics(env.screen_width, env.screen_height).line;
  const story_t& s = story();
  const message_window_t& w = s.windows[s.current_window == 1 ? 1 : 0];
  // A window that no font was given yet (program start) uses the setting.
  const font_desc_t desc = w.font.face().empty() ? message_font_setting() : w.font;
  env.font = make_layout_font(desc, L);
  font_desc_t ruby = desc;
  // L = 27 gives 12 pixels. set_segment places ruby with the same formula, so the two must change
  // together.
  ruby.height = 4 * L / 9;
  env.ruby_font = make_layout_font(ruby, 4 * L / 9);
  env.skipping = s.skip_active;
  env.unread_page = s.unread_page != 0;
  env.face_right = face_hooks().right && face_hooks().right();
  return env;
}
}  // namespace varune::story
