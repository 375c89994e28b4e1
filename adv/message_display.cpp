#include "adv/message_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "adv/message_buttons.h"
#include "adv/message_frame.h"
#include "adv/read_modes.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/font.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "script/story_fonts.h"
#include "script/story_layout.h"
#include "script/story_reveal.h"
#include "script/story_state.h"
#include "sys/clock.h"

namespace varune::adv {

namespace detail_message_display {

// The picture under a window's text ("MsgBack.png" unless the window names
// another), loaded once the window has its frame.
struct back_picture_t {
  std::string name;  // what was loaded (or tried)
  bool tried = false;
  D3DTexture* texture = nullptr;

  void release() {
    if (texture) texture->Release();
    *this = {};
  }
};

// A window's text canvas: the mask half (rows 0 … half − 1) takes the
// glyphs in grey, the word half below it the coloured glyphs; the page's
// glyphs are drawn into it once each, as they are revealed.
struct canvas_t {
  D3DTexture* texture = nullptr;
  std::int32_t width = 0, half = 0, top = 0;
  std::size_t drawn = 0;        // glyphs of the page drawn so far
  std::uint32_t clears = 0;     // the page's clear count drawn for

  void release() {
    if (texture) texture->Release();
    *this = {};
  }
};

struct display_t {
  std::shared_ptr<const story::layout_font_t> marker_font;
  back_picture_t back[2];
  canvas_t canvas[2];
};

display_t& display() {
  static display_t d;
  return d;
}

using screen_t = adv::screen_t;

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


std::uint32_t& canvas_format_wanted() {
  static std::uint32_t format = D3DFMT_R5G6B5;
  return format;
}

// The canvas of window `index` for the screen, made (opaque black, named
// "MSG" or "UpperMSG") when missing or when the window's place changed;
// null when it cannot be made.
canvas_t* ensure_canvas(IDirect3DDevice9* device, int index, const screen_t& sc) {
  const story::message_window_t& w = story::story().windows[static_cast<std::size_t>(index)];
  canvas_t& c = display().canvas[index];
  const std::int32_t top = std::min(w.name_y, w.text_y);
  const std::int32_t width = sc.right - sc.left, half = sc.height - top;
  if (c.texture && (c.top != top || c.width != width || c.half != half)) c.release();
  if (c.texture) return &c;
  if (width <= 0 || half <= 0) return nullptr;
  D3DCAPS9 caps{};
  device->GetDeviceCaps(&caps);
  const canvas_size_t size = message_canvas_size(width, 2 * half, (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0,
                                                 (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0);
  D3DTexture* t = nullptr;
  if (FAILED(CreateBlankTexture(&t, static_cast<UINT>(size.width), static_cast<UINT>(size.height),
                                D3DUSAGE_RENDERTARGET, static_cast<D3DFORMAT>(canvas_format_wanted()),
                                D3DPOOL_DEFAULT)) ||
      !t) {
    if (t) t->Release();
    t = nullptr;
    // The device's own format when it refuses R5G6B5.
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back) {
      D3DSURFACE_DESC desc{};
      back->GetDesc(&desc);
      back->Release();
      if (FAILED(CreateBlankTexture(&t, static_cast<UINT>(size.width), static_cast<UINT>(size.height),
                                    D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT))) {
        if (t) t->Release();
        t = nullptr;
      }
    }
  }
  if (!t || !t->Texture2D() || FAILED(t->ColorFill(nullptr, 0xFF000000u))) {
    if (t) t->Release();
    return nullptr;
  }
  t->SetName(index == 1 ? "UpperMSG" : "MSG");
  c.texture = t;
  c.width = width;
  c.half = half;
  c.top = top;
  c.drawn = 0;
  c.clears = story::page_text(index).clears;
  return &c;
}

D3DFont* font_of(const story::canvas_glyph_t& g);

// A glyph in the canvas's two passes: the mask in grey without colour or
// icons at (x, y), the word in its colour `half` lower. The layout has read
// the mark-up already: the glyph is drawn as it stands.
void draw_glyph_passes(D3DFont* font, int x, int y, std::int32_t half, D3DCOLOR colour, const std::string& text) {
  const std::uint32_t flags = font->draw_flags;
  const D3DCOLOR def = font->default_color, cur = font->current_color;
  font->pending_color = 0;
  font->draw_flags = flags | D3DFont::NoMarkup | D3DFont::IgnoreColorMarkup | D3DFont::HideIcons;
  font->default_color = font->current_color = 0xFFC0C0C0u;
  font->Draw(x, y, text.c_str());
  font->draw_flags = flags | D3DFont::NoMarkup;
  font->default_color = font->current_color = colour;
  font->pending_color = 0;
  font->Draw(x, y + half, text.c_str());
  font->draw_flags = flags;
  font->default_color = def;
  font->current_color = cur;
}

// Draws the page's glyphs that are not on the canvas yet: the mask pass in
// grey without colour mark-up or icons, the word pass in the glyph's colour
// in the lower half. A new page clears the canvas first.
void update_canvas(IDirect3DDevice9* device, int index, canvas_t& c) {
  const story::page_text_t& page = story::page_text(index);
  if (page.clears != c.clears || page.glyphs.size() < c.drawn) {
    c.texture->ColorFill(nullptr, 0xFF000000u);
    c.clears = page.clears;
    c.drawn = 0;
  }
  if (c.drawn >= page.glyphs.size()) return;
  IDirect3DSurface9* kept = nullptr;
  device->GetRenderTarget(0, &kept);
  D3DVIEWPORT9 viewport{};
  device->GetViewport(&viewport);
  const D3DVIEWPORT9 app_viewport = g_d3dApp->viewport;
  if (SUCCEEDED(D3D_SetRenderTarget(c.texture))) {
    set_blend(device);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    DWORD ref = 0;
    device->GetRenderState(D3DRS_ALPHAREF, &ref);
    device->SetRenderState(D3DRS_ALPHAREF, 1);
    for (; c.drawn < page.glyphs.size(); ++c.drawn) {
      const story::canvas_glyph_t& g = page.glyphs[c.drawn];
      if (D3DFont* font = font_of(g)) draw_glyph_passes(font, g.x, g.y, c.half, g.colour, g.text);
    }
    device->SetRenderState(D3DRS_ALPHAREF, ref);
  }
  if (kept) {
    device->SetRenderTarget(0, kept);
    kept->Release();
  }
  device->SetViewport(&viewport);
  g_d3dApp->viewport = app_viewport;
}

// One layer of the canvas: its rows from `from_y` (half high) at (x, y) on
// the target, with a blend and a colour modulation.
void draw_layer(IDirect3DDevice9* device, const canvas_t& c, std::int32_t from_y, float x, float y, D3DBLEND src,
                D3DBLEND dest, D3DCOLOR colour) {
  const D3DTexture& t = *c.texture;
  const float tw = static_cast<float>(t.width ? t.width : 1), th = static_cast<float>(t.height ? t.height : 1);
  const auto w = static_cast<float>(c.width), h = static_cast<float>(c.half);
  const float u1 = w / tw, v0 = static_cast<float>(from_y) / th, v1 = static_cast<float>(from_y + c.half) / th;
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  } v[4] = {{x - 0.5f, y - 0.5f, 0, 1, colour, 0, v0},
            {x + w - 0.5f, y - 0.5f, 0, 1, colour, u1, v0},
            {x + w - 0.5f, y + h - 0.5f, 0, 1, colour, u1, v1},
            {x - 0.5f, y + h - 0.5f, 0, 1, colour, 0, v1}};
  device->SetRenderState(D3DRS_SRCBLEND, src);
  device->SetRenderState(D3DRS_DESTBLEND, dest);
  device->SetTexture(0, t.texture);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
  device->SetTexture(0, nullptr);
}

D3DFont* font_of(const story::canvas_glyph_t& g) {
  const auto* f = dynamic_cast<const story::d3d_layout_font_t*>(g.font.get());
  return f ? f->font() : nullptr;
}

// Whether window `index` shows this frame: shown or fading, with a page.
bool window_visible(int index) {
  const story::message_window_t& w = story::story().windows[static_cast<std::size_t>(index)];
  if (w.text_y == 0 || w.line_count <= 0) return false;
  return w.show_state == 2 || window_fade(index) < 1.0;
}

// The window's background picture: none for a name beginning with "*";
// loaded (sprite folder) once the frame is built; null without one.
D3DTexture* back_picture(int index, bool framed) {
  const story::message_window_t& w = story::story().windows[static_cast<std::size_t>(index)];
  back_picture_t& b = display().back[index];
  const std::string name = w.back_name.empty() ? "MsgBack.png" : w.back_name;
  if (name[0] == '*') {
    b.release();
    return nullptr;
  }
  if (b.tried && b.name != name) b.release();
  if (!b.tried && framed) {
    b.tried = true;
    b.name = name;
    const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
    const char* path = GetFilePath(table, 6, name.c_str());
    D3DTexture* texture = nullptr;
    if (path && ResolveExistingPath(path) == 1 &&
        SUCCEEDED(GetTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) && texture) {
      b.texture = texture;
    }
  }
  return b.texture && b.texture->texture ? b.texture : nullptr;
}

// The picture at the window's place, tinted by the window colour.
void draw_back_picture(IDirect3DDevice9* device, const D3DTexture& t, const story::message_window_t& w, int index,
                       const screen_t& sc, D3DCOLOR colour) {
  const double S = sc.m.scale;
  const std::int32_t L = sc.m.line, P = sc.m.pitch;
  const auto iw = static_cast<std::int32_t>(t.imageWidth ? t.imageWidth : t.width);
  const auto ih = static_cast<std::int32_t>(t.imageHeight ? t.imageHeight : t.height);
  float x = 0, y = 0;
  if (w.back_x >= 0 || w.back_y >= 0) {
    x = static_cast<float>(w.back_x), y = static_cast<float>(w.back_y);
  } else {
    const std::int32_t e = index == 0 ? sc.bottom : sc.top + 4 * P + P / 2 + 3 * L - L / 2;
    x = static_cast<float>(sc.left);
    y = static_cast<float>(e - static_cast<std::int32_t>(ih * S));
  }
  const auto x1 = static_cast<float>(x + iw * S), y1 = static_cast<float>(y + ih * S);
  const float us = t.width ? static_cast<float>(iw) / static_cast<float>(t.width) : 1.0f;
  const float vs = t.height ? static_cast<float>(ih) / static_cast<float>(t.height) : 1.0f;
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  } v[4] = {{x - 0.5f, y - 0.5f, 0, 1, colour, 0, 0},
            {x1 - 0.5f, y - 0.5f, 0, 1, colour, us, 0},
            {x1 - 0.5f, y1 - 0.5f, 0, 1, colour, us, vs},
            {x - 0.5f, y1 - 0.5f, 0, 1, colour, 0, vs}};
  const graphic::modulated_stage_guard_t stage;
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, S != 1.0 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, S != 1.0 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
  device->SetTexture(0, t.texture);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
  device->SetTexture(0, nullptr);
}

// The background picture under the name and the text, tinted with the
// window colour, then the frame; a window without a frame has neither.
// True when the window counts as shown (its frame drawn).
bool draw_back(IDirect3DDevice9* device, int index, const screen_t& sc) {
  story::story_t& s = story::story();
  const int saved = s.current_window;
  s.current_window = index;
  const bool framed = build_frame();
  s.current_window = saved;
  D3DTexture* picture = back_picture(index, framed);
  if (!window_visible(index) || !ensure_canvas(device, index, sc)) return false;
  const story::message_window_t& w = s.windows[static_cast<std::size_t>(index)];
  const double f = window_fade(index);
  const std::int32_t grey = 255 - static_cast<std::int32_t>(255 * f);
  const std::uint32_t a = (WndColor >> 24) * static_cast<std::uint32_t>(grey) / 255;
  if (picture) draw_back_picture(device, *picture, w, index, sc, (a << 24) | (WndColor & 0xFFFFFFu));
  if (!framed) return false;
  const auto alpha = static_cast<std::uint8_t>(std::clamp(static_cast<int>((1.0 - f) * 255), 0, 255));
  // A window faded out in two-window mode counts as hidden.
  if (alpha == 0 && s.system_flags[19] == 1) return false;
  draw_frame(index, alpha);
  set_blend(device);
  return true;
}

// The page through the canvas's layers: the shadow and the mask darken
// the scene under the glyphs (the shadow 2 pixels lower right), the word
// layer adds the coloured glyphs; all fade with the window, and the window
// that is not current shows its words at half brightness.
void draw_page(IDirect3DDevice9* device, int index, bool current, const screen_t& sc) {
  if (!window_visible(index)) return;
  canvas_t* c = ensure_canvas(device, index, sc);
  if (!c) return;
  update_canvas(device, index, *c);
  const double f = window_fade(index);
  const auto grey = static_cast<std::uint32_t>(255 - static_cast<std::int32_t>(255 * f));
  const D3DCOLOR fade = 0xFF000000u | grey << 16 | grey << 8 | grey;
  const D3DCOLOR words = current ? fade : (fade & 0xFF000000u) | ((fade >> 1) & 0x7F7F7Fu);
  auto left = static_cast<float>(sc.left), top = static_cast<float>(c->top);
  const story::story_t& s = story::story();
  if (s.text_draw_x != story::story_t::kUnsetPoint || s.text_draw_y != story::story_t::kUnsetPoint) {
    // The canvas's text origin lands on the override point (logical
    // 1280 x 720 coordinates).
    const auto ox = s.text_draw_x != story::story_t::kUnsetPoint ? s.text_draw_x : 0;
    const auto oy = s.text_draw_y != story::story_t::kUnsetPoint ? s.text_draw_y : 0;
    const double S = sc.m.scale;
    const auto q = static_cast<std::int32_t>(S * 0.25);
    left = static_cast<float>(static_cast<std::int32_t>(ox * S + sc.left) - q);
    top = static_cast<float>(static_cast<std::int32_t>(oy * S + sc.top) - 4 * sc.m.line / 9 - q);
  }
  const DWORD filter = s.window_fade_time == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  const graphic::modulated_stage_guard_t stage;
  draw_layer(device, *c, 0, left + 2, top + 2, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, fade);
  draw_layer(device, *c, 0, left, top, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, fade);
  draw_layer(device, *c, c->half, left, top, D3DBLEND_ONE, D3DBLEND_ONE, words);
  set_blend(device);
}

}  // namespace detail_message_display
namespace md = detail_message_display;

canvas_size_t message_canvas_size(std::int32_t width, std::int32_t height, bool pow2, bool square) {
  const auto up = [](std::int32_t v) {
    std::int32_t p = 1;
    while (p <= v && p < (1 << 30)) p <<= 1;
    return p;
  };
  canvas_size_t out{width, height};
  if (pow2) out = {up(width), up(height)};
  if (square) out.width = out.height = std::max(out.width, out.height);
  return out;
}

void set_message_canvas_format_for_test(std::uint32_t format) {
  md::canvas_format_wanted() = format ? format : static_cast<std::uint32_t>(D3DFMT_R5G6B5);
}

std::uint32_t message_canvas_format(int window) {
  const md::canvas_t& c = md::display().canvas[window == 1 ? 1 : 0];
  return c.texture ? static_cast<std::uint32_t>(c.texture->format) : 0;
}

double window_fade(int window) {
  const story::story_t& s = story::story();
  const double x = std::clamp(s.window_fade_time / 0.2, 0.0, 1.0);
  return s.windows[window == 1 ? 1 : 0].show_state == 2 ? x : 1.0 - x;
}

void draw_message_windows() {
  if (!g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9* device = g_d3dApp->device;
  const screen_t sc = current_screen();
  story::story_t& s = story::story();
  const int current = s.current_window == 1 ? 1 : 0;
  button_bar().refresh();
  show_mode_indicator();
  md::set_blend(device);
  bool shown[2] = {};
  shown[1 - current] = md::draw_back(device, 1 - current, sc);
  shown[current] = md::draw_back(device, current, sc);
  const bool any = shown[0] || shown[1];
  // Faces and text: in two-window mode of the windows that counted as
  // shown, else of the windows with a page.
  const bool two = s.system_flags[19] == 1;
  bool text[2] = {};
  for (int i : {0, 1}) text[i] = two ? shown[i] : md::window_visible(i);
  for (int i : {0, 1}) {
    if (text[i]) draw_face(i, window_fade(i));
  }
  md::set_blend(device);
  if (any) {
    const double k = (1.0 - window_fade(current)) * message_frame().progress * 255;
    draw_buttons(static_cast<std::uint8_t>(std::clamp(static_cast<int>(k), 0, 255)));
    md::set_blend(device);
  }
  for (int i : {0, 1}) {
    if (text[i]) md::draw_page(device, i, current == i, sc);
  }

  // The click-wait indicator of the current window.
  if (!s.enter_cursor[0] || s.enter_cursor[2]) {
    if (s.indicator_flags & 1) indicator_delete();
    return;
  }
  if (!(s.indicator_flags & 1)) indicator_build();
  const story::message_window_t& w = s.windows[static_cast<std::size_t>(current)];
  if (!(s.indicator_flags & 2) || !s.page_wait || w.line_count <= 0 || w.show_state != 2) return;
  std::int32_t x = w.marker_x, y = w.marker_y;
  const std::int32_t L = sc.m.line;
  if (s.enter_cursor[1] && !s.skip_active) {
    x = story::reveal().end_x() + sc.left;
    y = story::reveal().end_y() + std::min(w.name_y, w.text_y);
    if (indicator_sprite()) y -= static_cast<std::int32_t>(0.35f * static_cast<float>(L));
  }
  if (face_on_right()) x -= 3 * L;
  if (draw_indicator_sprite(static_cast<float>(x), static_cast<float>(y))) return;
  md::display_t& d = md::display();
  if (!d.marker_font) {
    const story::font_desc_t desc = w.font.face().empty() ? story::message_font_setting() : w.font;
    d.marker_font = story::make_layout_font(desc, L);
  }
  const auto* mf = dynamic_cast<const story::d3d_layout_font_t*>(d.marker_font.get());
  if (!mf) return;
  const std::uint32_t t = sys::timeGetTime();
  const auto bob = static_cast<std::int32_t>(4 * sc.m.scale * std::fabs(std::sin(t / 333.0)));
  // The canvas's two passes straight onto the back buffer: the mask pass
  // shows, the word pass lands a canvas half lower, below the screen.
  const std::int32_t half = sc.height - std::min(w.name_y, w.text_y);
  md::draw_glyph_passes(mf->font(), x - L / 2, y - L + bob, half, 0xFFFFFFFF, story::narrow("▼"));
}

void release_message_display() {
  for (md::back_picture_t& b : md::display().back) b.release();
  for (md::canvas_t& c : md::display().canvas) c.release();
  md::display() = {};
  release_message_frame();
}

curtain_bars_t curtain_bars(double time, bool closed, int width, int height, int left, int top, int right,
                            int bottom) {
  curtain_bars_t out;
  float v = static_cast<float>(time * 2);
  if (closed) v = 1.0f - v;
  v = std::clamp(v, 0.0f, 1.0f);
  out.colour = static_cast<std::uint32_t>(static_cast<int>(v * 255)) << 24;
  const float f = std::min(1.0f, 2 * v);
  const auto W = static_cast<float>(width), H = static_cast<float>(height);
  if (left > 0) {
    out.count = 2;
    const float a[2][4] = {{0, 0, left * f, H}, {W - (W - right) * f, 0, W, H}};
    std::memcpy(out.rects, a, sizeof a);
  } else if (top > 0) {
    out.count = 2;
    const float a[2][4] = {{0, 0, W, top * f}, {0, H - (H - bottom) * f, W, H}};
    std::memcpy(out.rects, a, sizeof a);
  }
  return out;
}

void draw_curtain() {
  const story::story_t& s = story::story();
  if (s.curtain_time == 0 && s.curtain_closed == 0) return;
  if (!g_d3dApp || !g_d3dApp->device) return;
  const screen_t sc = current_screen();
  const curtain_bars_t bars =
      curtain_bars(s.curtain_time, s.curtain_closed != 0, sc.width, sc.height, DrawingRectangle.left,
                   DrawingRectangle.top, DrawingRectangle.right, DrawingRectangle.bottom);
  IDirect3DDevice9* device = g_d3dApp->device;
  md::set_blend(device);
  for (int i = 0; i < bars.count; ++i) {
    const float* r = bars.rects[i];
    md::fill(device, r[0], r[1], r[2], r[3], bars.colour);
  }
}

std::function<void()>& operation_guide_draw() {
  static std::function<void()> draw;
  return draw;
}

}  // namespace varune::adv
