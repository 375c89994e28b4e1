#include "adv/message_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "adv/read_modes.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "script/story_fonts.h"
#include "script/story_layout.h"
#include "script/story_reveal.h"
#include "script/story_state.h"
#include "sys/clock.h"

namespace varune::adv {

namespace detail_message_display {

// The enter-cursor sprite's file (the sprite folder).
constexpr const char* kEnterCursor = "EnterCursor";

struct display_t {
  bool cursor_checked = false;
  std::shared_ptr<const story::layout_font_t> marker_font;
};

display_t& display() {
  static display_t d;
  return d;
}

struct screen_t {
  std::int32_t width = 1280, height = 720;
  story::text_metrics_t m;
  std::int32_t left = 0, top = 0, right = 1280, bottom = 720;
};

screen_t screen() {
  screen_t s;
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth > 0 && g_d3dApp->present.BackBufferHeight > 0) {
    s.width = static_cast<std::int32_t>(g_d3dApp->present.BackBufferWidth);
    s.height = static_cast<std::int32_t>(g_d3dApp->present.BackBufferHeight);
  }
  s.m = story::text_metrics(s.width, s.height);
  const auto lw = static_cast<std::int32_t>(1280 * s.m.scale), lh = static_cast<std::int32_t>(720 * s.m.scale);
  s.left = (s.width - lw) / 2;
  s.top = (s.height - lh) / 2;
  s.right = s.left + lw;
  s.bottom = s.top + lh;
  return s;
}

D3DCOLOR scale_rgb(D3DCOLOR c, double k) {
  const auto ch = [&](int shift) {
    const auto v = static_cast<std::uint32_t>((c >> shift) & 0xFF);
    return static_cast<std::uint32_t>(std::clamp(std::trunc(v * k), 0.0, 255.0)) << shift;
  };
  return (c & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

void set_blend(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
}

void fill(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, D3DCOLOR colour) {
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
  } v[4] = {{x0, y0, 0, 1, colour}, {x1, y0, 0, 1, colour}, {x1, y1, 0, 1, colour}, {x0, y1, 0, 1, colour}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetTexture(0, nullptr);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
}

// One glyph in a colour (mark-up off).
void draw_text(D3DFont* font, int x, int y, D3DCOLOR colour, const std::string& text) {
  const std::uint32_t flags = font->draw_flags;
  const D3DCOLOR def = font->default_color, cur = font->current_color;
  font->draw_flags |= D3DFont::NoMarkup;
  font->default_color = font->current_color = colour;
  font->pending_color = 0;
  font->Draw(x, y, text.c_str());
  font->draw_flags = flags;
  font->default_color = def;
  font->current_color = cur;
}

D3DFont* font_of(const story::canvas_glyph_t& g) {
  const auto* f = dynamic_cast<const story::d3d_layout_font_t*>(g.font.get());
  return f ? f->font() : nullptr;
}

void draw_window(IDirect3DDevice9* device, int index, bool current, const screen_t& sc) {
  const story::story_t& s = story::story();
  const story::message_window_t& w = s.windows[index];
  const double f = window_fade(index);
  if (w.show_state != 2 && f >= 1.0) return;
  if (w.text_y == 0) return;  // nothing laid out yet
  const std::int32_t L = sc.m.line, P = sc.m.pitch;
  const std::int32_t grey = 255 - static_cast<std::int32_t>(255 * f);
  const double k = grey / 255.0 * (current ? 1.0 : 0.5);

  // The band under the name and the text, in the window colour.
  const std::uint32_t a = (WndColor >> 24) * static_cast<std::uint32_t>(grey) / 255;
  const std::int32_t band_top = std::min(w.name_y, w.text_y) - P / 2;
  const std::int32_t band_bottom = index == 0 ? sc.bottom : w.window_y;
  fill(device, static_cast<float>(sc.left), static_cast<float>(band_top), static_cast<float>(sc.right),
       static_cast<float>(band_bottom), (a << 24) | (WndColor & 0xFFFFFFu));
  (void)L;

  // The page: mask and shadow, then the words.
  const std::int32_t top = std::min(w.name_y, w.text_y);
  const D3DCOLOR mask = static_cast<D3DCOLOR>(static_cast<std::uint32_t>(0xC0 * grey / 255) << 24);
  const std::vector<story::canvas_glyph_t>& glyphs = story::page_text(index).glyphs;
  for (int pass = 0; pass < 3; ++pass) {
    const int dx = pass == 0 ? 2 : 0;
    for (const story::canvas_glyph_t& g : glyphs) {
      D3DFont* font = font_of(g);
      if (!font) continue;
      const int x = sc.left + g.x + dx, y = top + g.y + dx;
      draw_text(font, x, y, pass < 2 ? mask : scale_rgb(g.colour, k), g.text);
    }
  }
}

}  // namespace detail_message_display
namespace md = detail_message_display;

double window_fade(int window) {
  const story::story_t& s = story::story();
  const double x = std::clamp(s.window_fade_time / 0.2, 0.0, 1.0);
  return s.windows[window == 1 ? 1 : 0].show_state == 2 ? x : 1.0 - x;
}

void draw_message_windows() {
  if (!g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9* device = g_d3dApp->device;
  const md::screen_t sc = md::screen();
  const story::story_t& s = story::story();
  const int current = s.current_window == 1 ? 1 : 0;
  md::set_blend(device);
  md::draw_window(device, 1 - current, false, sc);
  md::draw_window(device, current, true, sc);

  // The click-wait indicator of the current window.
  const story::message_window_t& w = s.windows[current];
  if (!s.enter_cursor[0] || s.enter_cursor[2] || !(s.indicator_flags & 2) || !s.page_wait || w.line_count <= 0 ||
      w.show_state != 2) {
    return;
  }
  std::int32_t x = w.marker_x, y = w.marker_y;
  const std::int32_t L = sc.m.line;
  if (s.enter_cursor[1] && !s.skip_active) {
    x = story::reveal().end_x() + sc.left;
    y = story::reveal().end_y() + std::min(w.name_y, w.text_y);
  }
  md::display_t& d = md::display();
  if (!d.marker_font) {
    const story::font_desc_t desc = w.font.face().empty() ? story::message_font_setting() : w.font;
    d.marker_font = story::make_layout_font(desc, L);
  }
  const auto* mf = dynamic_cast<const story::d3d_layout_font_t*>(d.marker_font.get());
  if (!mf) return;
  const std::uint32_t t = sys::timeGetTime();
  const auto bob = static_cast<std::int32_t>(4 * sc.m.scale * std::fabs(std::sin(t / 333.0)));
  md::draw_text(mf->font(), x - L / 2, y - L + bob, 0xFFFFFFFF, story::narrow("▼"));
}

void release_message_display() { md::display() = {}; }

std::function<void()>& operation_guide_draw() {
  static std::function<void()> draw;
  return draw;
}

}  // namespace varune::adv
