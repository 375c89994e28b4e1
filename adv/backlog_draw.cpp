// The backlog view on the screen: the darkened scene, four rows of names
// and lines, the hilight band over the cursor row, the voice marks and the
// scroll widgets, all faded in and out with the view.
#include <algorithm>
#include <cmath>
#include <memory>

#include "adv/backlog_view.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/d3d_transform.h"
#include "render/texture.h"
#include "script/story_fonts.h"
#include "script/story_layout.h"
#include "script/story_names.h"
#include "script/story_state.h"

namespace varune::adv {

namespace detail_backlog_draw {

// Handed out by reference: backlog_window_font fills it on first use and release_backlog_draw
// empties it.
std::shared_ptr<const story::layout_font_t>& view_font() {
  static std::shared_ptr<const story::layout_font_t> font;
  return font;
}

int& voice_sprite_state() {
  static int state = -1;  // -1 not looked up
  return state;
}

// Fills a rectangle with one colour, in coordinates that are already screen pixels. Direct3D 9
// puts pixel centres on whole numbers, so the edges move by half a pixel: left 0 and right 10
// become -0.5 and 9.5 and cover pixels 0 to 9. Blending is the caller's to set.
void quad(IDirect3DDevice9* device, const backlog_rect_t& r, D3DCOLOR colour) {
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const auto x0 = static_cast<float>(r.left) - 0.5f, y0 = static_cast<float>(r.top) - 0.5f;
  const auto x1 = static_cast<float>(r.right) - 0.5f, y1 = static_cast<float>(r.bottom) - 0.5f;
  const V v[4] = {{x0, y0, 0, 1, colour}, {x1, y0, 0, 1, colour}, {x0, y1, 0, 1, colour}, {x1, y1, 0, 1, colour}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetTexture(0, nullptr);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
}

// A part of the widget picture: the screen rectangle (before the half-pixel
// shift) and its picture pixels.
void picture_quad(IDirect3DDevice9* device, const D3DTexture& picture, const backlog_rect_t& r, float px0, float py0,
                  float px1, float py1, std::uint32_t a) {
  if (!picture.texture || r.right <= r.left || r.bottom <= r.top) return;
  // A zero size falls back to 1 so that the divisions below stay defined. Picture pixels become
  // texture coordinates: pixel 64 of a 256 wide texture gives 0.25.
  const float tw = picture.width ? static_cast<float>(picture.width) : 1.0f;
  const float th = picture.height ? static_cast<float>(picture.height) : 1.0f;
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
  const D3DCOLOR c = (a << 24) | 0xFFFFFFu;
  const auto x0 = static_cast<float>(r.left) - 0.5f, y0 = static_cast<float>(r.top) - 0.5f;
  const auto x1 = static_cast<float>(r.right) - 0.5f, y1 = static_cast<float>(r.bottom) - 0.5f;
  const V v[4] = {{x0, y0, 0, 1, c, px0 / tw, py0 / th},
                  {x1, y0, 0, 1, c, px1 / tw, py0 / th},
                  {x0, y1, 0, 1, c, px0 / tw, py1 / th},
                  {x1, y1, 0, 1, c, px1 / tw, py1 / th}};
  device->SetTexture(0, picture.texture);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  device->SetTexture(0, nullptr);
}

// Texture times diffuse in colour and alpha for the widgets and marks;
// the stage is put back after.
// With `diffuse_alpha` the alpha is the diffuse's alone (a copy of the back
// buffer carries no alpha of its own).
class modulate_state_t {
 public:
  // The six states are read before one is changed, because the destructor writes the saved values
  // back. The object must therefore outlive the draws that need it and end before drawing that
  // wants the old stage.
  explicit modulate_state_t(IDirect3DDevice9* device, bool diffuse_alpha = false) : device_(device) {
    for (std::size_t i = 0; i < 6; ++i) device_->GetTextureStageState(0, kStates[i], &saved_[i]);
    const DWORD alpha_op = diffuse_alpha ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE;
    const DWORD values[] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, alpha_op, D3DTA_TEXTURE, D3DTA_DIFFUSE};
    for (std::size_t i = 0; i < 6; ++i) device_->SetTextureStageState(0, kStates[i], values[i]);
  }
  ~modulate_state_t() {
    for (std::size_t i = 0; i < 6; ++i) device_->SetTextureStageState(0, kStates[i], saved_[i]);
  }
  modulate_state_t(const modulate_state_t&) = delete;
  modulate_state_t& operator=(const modulate_state_t&) = delete;

 private:
  static constexpr D3DTEXTURESTAGESTATETYPE kStates[6] = {D3DTSS_COLOROP,   D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                                          D3DTSS_ALPHAOP,   D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
  IDirect3DDevice9* device_;
  DWORD saved_[6] = {};
};

// Normal blending mixes by source alpha; additive keeps the whole destination and adds the source
// weighted by its alpha. Depth is off so that later draws cover earlier ones, and the alpha test
// is off so that faint pixels in a fade are not discarded.
void blend(IDirect3DDevice9* device, bool additive) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
}

// Turns a fade factor into an alpha byte, cutting the fraction: 0.5 of 255 gives 127, 0.5 of 192
// gives 96. The clamp keeps the result in one byte, as callers shift it up by 24 bits.
std::uint32_t alpha_of(double f, double scale) {
  return static_cast<std::uint32_t>(std::clamp(std::trunc(f * scale), 0.0, 255.0));
}

// A run of text three times: the shadow, the edge and the text, colour
// tags carried over from one run to the next.
void draw_run(D3DFont* font, int x, int y, D3DCOLOR colour, std::uint32_t a, const std::string& text,
              bool markup = true) {
  const D3DCOLOR def = font->default_color, cur = font->current_color;
  // The edge alpha is the square of the text's, so the edge thins out faster in a fade: 255 stays
  // 255, 128 becomes 64.
  const std::uint32_t edge = static_cast<std::uint32_t>(std::trunc((a / 255.0) * (a / 255.0) * 255.0));
  const auto pass = [&](int dx, int dy, D3DCOLOR c, bool markup) {
    const std::uint32_t flags = font->draw_flags;
    if (!markup) font->draw_flags |= D3DFont::NoMarkup;
    font->default_color = font->current_color = c;
    font->pending_color = 0;
    font->Draw(x + dx, y + dy, text.c_str());
    font->draw_flags = flags;
  };
  pass(2, 2, (a << 24) | 0x101010u, false);
  // Four copies one pixel apart thicken the dark edge up and to the left. The order matters:
  // shadow, edge, then the text on top.
  for (const auto& [dx, dy] : {std::pair{0, 0}, {-1, -1}, {-1, 0}, {0, -1}}) pass(dx, dy, (edge << 24) | 0x101010u, false);
  pass(0, 0, (a << 24) | (colour & 0xFFFFFFu), markup);
  font->default_color = def;
  font->current_color = cur;
}


// One row's lines laid out in segments with the entry's font, then drawn
// as runs of one colour.
void draw_lines(const story::backlog_entry_t& e, std::int32_t x, std::int32_t y, std::uint32_t a,
                const story::text_metrics_t& m, std::int32_t width, std::int32_t height) {
  const std::shared_ptr<const story::layout_font_t> font = backlog_entry_font(e);
  if (!font) return;
  story::layout_env_t env;
  env.font = backlog_window_font();
  env.line_font = font;
  env.skipping = true;  // placed at once, no reveal
  env.backlog_view = true;
  env.screen_width = width;
  env.screen_height = height;
  if (!env.font) env.font = font;
  // The backlog page serves as scratch space: cleared, filled by set_segment, read back as runs
  // and cleared again. One row must be finished before the next starts.
  story::page_text_t& page = story::page_text(story::kBacklogPage);
  page.glyphs.clear();
  const std::int32_t L = m.line, P = m.pitch;
  const std::int32_t pitch = (font->height() ? font->height() : L) + P - L;
  std::uint32_t colour = 0xFFFFFFFFu;
  for (const std::string& line : e.lines) {
    std::string_view rest = line;
    std::int32_t indent = story::first_segment_indent(rest, *font);
    // The body runs at least once, so an empty line still moves y down by one pitch. The indent
    // applies to the line's first segment only.
    do {
      const story::segment_t seg =
          story::set_segment(story::kBacklogPage, rest, false, x + indent, y, colour, env);
      y += pitch;
      indent = 0;
      // Without this a segment that takes no text would repeat forever.
      if (seg.consumed == 0) break;
      rest.remove_prefix(std::min(seg.consumed, rest.size()));
    } while (!rest.empty());
  }
  // Runs: glyphs of one line, colour and font side by side.
  const std::vector<story::canvas_glyph_t>& glyphs = page.glyphs;
  // Glyphs i to j - 1 make one run, drawn from the first glyph's position. Two white glyphs
  // followed by a red one on the same line make two runs.
  for (std::size_t i = 0; i < glyphs.size();) {
    std::size_t j = i + 1;
    std::string run = glyphs[i].text;
    while (j < glyphs.size() && glyphs[j].y == glyphs[i].y && glyphs[j].colour == glyphs[i].colour &&
           glyphs[j].font == glyphs[i].font) {
      run += glyphs[j].text;
      ++j;
    }
    // A run whose font is not a Direct3D one is passed over. Markup is off because the colour
    // already sits in the glyphs.
    if (const auto* d3d = dynamic_cast<const story::d3d_layout_font_t*>(glyphs[i].font.get())) {
      draw_run(d3d->font(), glyphs[i].x, glyphs[i].y, glyphs[i].colour, a, run, false);
    }
    i = j;
  }
  page.glyphs.clear();
}

}  // namespace detail_backlog_draw

using namespace detail_backlog_draw;

// Made on the first call and kept until release_backlog_draw. With no application or an empty back
// buffer the size is taken as 1280 by 720. If the font cannot be made the slot stays null and the
// next call tries again.
std::shared_ptr<const story::layout_font_t> backlog_window_font() {
  std::shared_ptr<const story::layout_font_t>& font = view_font();
  if (!font) {
    const auto width = g_d3dApp ? static_cast<std::int32_t>(g_d3dApp->present.BackBufferWidth) : 0;
    const auto height = g_d3dApp ? static_cast<std::int32_t>(g_d3dApp->present.BackBufferHeight) : 0;
    const story::text_metrics_t m = story::text_metrics(width > 0 ? width : 1280, height > 0 ? height : 720);
    story::font_desc_t desc = story::story().window().font;
    if (desc.face().empty()) desc = story::message_font_setting();
    font = story::make_layout_font(desc, m.line);
  }
  return font;
}

bool voice_sprite_exists() {
  int& state = voice_sprite_state();
  // A miss is kept as well as a hit, so the draw, which asks every frame, does not search the
  // files each time.
  if (state < 0) {
    const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
    const char* path = GetFilePath(table, 6, "voice");
    state = path && ResolveExistingPath(path) == 1 ? 1 : 0;
  }
  return state == 1;
}

void reset_voice_sprite_lookup() { voice_sprite_state() = -1; }

namespace detail_backlog_draw {

// Where the rows stand: a block of 28 characters centred across the screen
// rectangle, four text lines centred in each band.
struct row_frame_t {
  backlog_layout_t layout;
  story::text_metrics_t metrics;
  std::int32_t width = 0, height = 0;  // the back buffer's
  std::int32_t x0 = 0, y0 = 0;
  D3DFont* font = nullptr;              // the current window's
};

// Reads g_d3dApp without a check, so the caller must have tested it, as draw_backlog_view does.
// Built anew for each draw, so a changed back buffer or screen rectangle is followed at once.
row_frame_t row_frame() {
  row_frame_t r;
  r.layout = backlog_layout();
  r.width = static_cast<std::int32_t>(g_d3dApp->present.BackBufferWidth);
  r.height = static_cast<std::int32_t>(g_d3dApp->present.BackBufferHeight);
  if (r.width <= 0 || r.height <= 0) r.width = 1280, r.height = 720;
  r.metrics = story::text_metrics(r.width, r.height);
  const backlog_rect_t& sc = r.layout.screen;
  // For a screen 1280 wide and a line of 30, 28 * 30 = 840 leaves x0 at 220; a band of 180 and a
  // pitch of 40 put y0 at 10.
  r.x0 = sc.left + (sc.right - sc.left - 28 * r.metrics.line) / 2;
  r.y0 = sc.top + (r.layout.band - 4 * r.metrics.pitch) / 2;
  const std::shared_ptr<const story::layout_font_t> font = backlog_window_font();
  if (const auto* d3d = dynamic_cast<const story::d3d_layout_font_t*>(font.get())) r.font = d3d->font();
  return r;
}

// The names and lines of the rows, moved by (dx, dy).
void draw_rows(const backlog_view_t& v, const row_frame_t& r, std::int32_t dx, std::int32_t dy, std::uint32_t a) {
  if (!r.font) return;
  const std::int32_t L = r.metrics.line, P = r.metrics.pitch;
  for (int row = 0; row < 4; ++row) {
    const story::backlog_entry_t* e = v.rows[row];
    if (!e) continue;
    const std::int32_t y = r.y0 + row * r.layout.band + dy;
    if (!e->name.empty()) {
      const story::speaker_record_t& rec = story::find_speaker(e->name);
      draw_run(r.font, r.x0 + dx + L * rec.offset, y, rec.colour, a, story::format_speaker(rec.format, e->name));
    }
    // The lines start one line height left of the names' column and one pitch below the name, plus
    // a scaled gap of 4: y 10, pitch 40 and scale 1 give 54.
    draw_lines(*e, r.x0 + dx - L, y + P + static_cast<std::int32_t>(4 * r.metrics.scale), a, r.metrics, r.width,
               r.height);
  }
}

// The text plane is gone when the device's end freed every texture.
D3DTexture* live_text_plane(backlog_view_t& v) {
  // The texture is already freed here, so the pointer is only forgotten; releasing it would free
  // it twice.
  if (v.text_plane && v.text_plane_generation != TextureListGeneration()) v.text_plane = nullptr;
  return v.text_plane;
}

// Renders the scene behind (copied from the back buffer, black when the
// copy fails), the overlay and the rows into the text plane; false when
// the plane cannot be the render target.
bool render_text_plane(IDirect3DDevice9* device, backlog_view_t& v, const row_frame_t& r) {
  D3DTexture& plane = *v.text_plane;
  const backlog_rect_t& sc = r.layout.screen;
  const std::int32_t w = sc.right - sc.left, h = sc.bottom - sc.top;
  // GetRenderTarget adds a reference, given back after the target is restored. The application's
  // own viewport record is saved too, so that it agrees with the device again afterwards.
  IDirect3DSurface9* kept = nullptr;
  device->GetRenderTarget(0, &kept);
  D3DVIEWPORT9 viewport{};
  device->GetViewport(&viewport);
  const D3DVIEWPORT9 app_viewport = g_d3dApp->viewport;
  const bool target = SUCCEEDED(D3D_SetRenderTarget(&plane));
  if (target) {
    IDirect3DSurface9 *from = nullptr, *to = nullptr;
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from);
    if (SUCCEEDED(hr)) hr = plane.Texture2D()->GetSurfaceLevel(0, &to);
    if (SUCCEEDED(hr)) {
      const RECT source{sc.left, sc.top, sc.right, sc.bottom}, dest{0, 0, w, h};
      hr = device->StretchRect(from, &source, to, &dest, D3DTEXF_POINT);
    }
    if (to) to->Release();
    if (from) from->Release();
    if (FAILED(hr)) plane.ColorFill(nullptr, 0xFF000000u);
    blend(device, false);
    quad(device, {0, 0, w, h}, 0x80u << 24);
    // The plane's origin is the screen rectangle's corner, so the rows are moved back by it. They
    // are drawn at full alpha, since the fade is applied later to the plane as a whole.
    draw_rows(v, r, -sc.left, -sc.top, 255);
    v.rendered = true;
  }
  if (kept) {
    // The target goes back before the viewport, because setting a render target resets the
    // viewport to the target's full size.
    device->SetRenderTarget(0, kept);
    kept->Release();
  }
  device->SetViewport(&viewport);
  g_d3dApp->viewport = app_viewport;
  return target;
}

}  // namespace detail_backlog_draw

// A failure leaves text_plane null, and draw_backlog_view then draws the rows directly. The back
// buffer is fetched only for its format, which the plane takes over.
void make_text_plane(backlog_view_t& v) {
  release_text_plane(v);
  IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  const backlog_rect_t sc = backlog_layout().screen;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  back->Release();
  D3DTexture* t = nullptr;
  if (FAILED(CreateBlankTexture(&t, static_cast<UINT>(sc.right - sc.left), static_cast<UINT>(sc.bottom - sc.top),
                                D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT)) ||
      !t || !t->Texture2D()) {
    if (t) t->Release();
    return;
  }
  t->SetName("BACK MSG MESSAGE");
  v.text_plane = t;
  // The generation lets live_text_plane notice that the texture list was emptied since; the
  // rectangle lets the draw notice a changed display.
  v.text_plane_generation = TextureListGeneration();
  v.text_plane_screen = sc;
  v.rendered = false;
}

// Going through live_text_plane avoids a second release of a texture that went with the device.
// Calling it without a plane does no harm.
void release_text_plane(backlog_view_t& v) {
  if (live_text_plane(v)) ReleaseListedTexture(v.text_plane);
  v.text_plane = nullptr;
  v.rendered = false;
}

void draw_backlog_view(backlog_view_t& v) {
  if (!g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9* device = g_d3dApp->device;
  // The fade counts down from 0.2 to 0. At 0.15 the ratio is 0.75, so an opening view shows at
  // 0.25 and a closing one at 0.75; at 0 they stand at 1 and 0.
  const double ratio = v.fade / 0.2;
  const double f = v.open ? 1.0 - ratio : ratio;
  const row_frame_t r = row_frame();
  const backlog_layout_t& l = r.layout;
  const std::int32_t L = r.metrics.line, P = r.metrics.pitch;
  const std::uint32_t a = alpha_of(f, 255);

  // The darkened scene and the rows: rendered into the text plane once
  // after each refill, else drawn every frame.
  D3DTexture* plane = live_text_plane(v);
  const backlog_rect_t& made_for = v.text_plane_screen;
  if (plane && (made_for.left != l.screen.left || made_for.top != l.screen.top || made_for.right != l.screen.right ||
                made_for.bottom != l.screen.bottom)) {
    make_text_plane(v);  // the display changed
    plane = live_text_plane(v);
  }
  // On failure rendered stays false: this frame is drawn directly and the next one tries the plane
  // again.
  if (plane && !v.rendered && !render_text_plane(device, v, r)) plane = nullptr;
  if (plane) {
    blend(device, false);
    // The vertex alpha alone fades the picture of scene and rows together, over the scene already
    // in the back buffer.
    const modulate_state_t state(device, true);
    const backlog_rect_t& sc = l.screen;
    picture_quad(device, *plane, sc, 0, 0, static_cast<float>(sc.right - sc.left),
                 static_cast<float>(sc.bottom - sc.top), a);
  } else {
    blend(device, false);
    quad(device, {0, 0, r.width, r.height}, alpha_of(f, 128) << 24);
    draw_rows(v, r, 0, 0, a);
  }

  // The hilight band over the cursor row, placed again when marked.
  if (v.hilight_dirty) {
    v.hilight_dirty = false;
    const std::int32_t top = l.screen.top + v.cursor * l.band;
    // A cursor outside 0 to 3 gives an empty rectangle, which the test below skips. With a band of
    // 180, cursor 2 covers 360 to 540 below the screen's top.
    v.hilight_band = v.cursor >= 0 && v.cursor < 4 ? backlog_rect_t{l.screen.left, top, l.screen.right, top + l.band}
                                                   : backlog_rect_t{};
  }
  if (v.hilight_band.right > v.hilight_band.left && v.hilight_band.bottom > v.hilight_band.top) {
    blend(device, true);
    // The fade's alpha takes the place of the band's own 0xC0.
    quad(device, v.hilight_band, (alpha_of(f, 192) << 24) | 0x0000A0u);
    blend(device, false);
  }

  // The scroll widgets, cut from the frame picture.
  {
    const modulate_state_t state(device);
    for (const backlog_arrow_button_t* b : {&v.up, &v.down}) {
      if (!b->visible || !b->plane) continue;
      std::int32_t W = 0, H = 0;
      backlog_picture_size(*b->plane, &W, &H);
      const float w2 = static_cast<float>(W / 2), h2 = static_cast<float>(H / 2);
      // The quad loses one pixel on each side, as does the source below: an up arrow with W 64 is
      // 30 pixels wide and takes picture pixels 33 to 63, so nothing is scaled across.
      const backlog_rect_t q{b->hit.left + 1, b->hit.top + 1, b->hit.right - 1, b->hit.bottom - 1};
      if (b->is_up) {
        picture_quad(device, *b->plane, q, w2 + 1, h2 + 1, static_cast<float>(W - 1), static_cast<float>(H - 1), a);
      } else {
        picture_quad(device, *b->plane, q, 1, h2 + 1, w2 - 1, static_cast<float>(H - 1), a);
      }
    }
    const backlog_scroll_bar_t& bar = v.bar;
    if (bar.visible) {
      const std::shared_ptr<D3DTexture>& picture =
          bar.middle ? bar.middle : (bar.top_cap ? bar.top_cap : bar.bottom_cap);
      std::int32_t W = 0, H = 0;
      backlog_picture_size(*picture, &W, &H);
      // With H 64, h2 is 32 and q is 16: the middle spans y to y + 32, the top cap the 15 pixels
      // above it and the bottom cap the 15 below, so the three join without a gap.
      const std::int32_t w2 = W / 2, h2 = H / 2, q = h2 / 2, x = bar.thumb_base.left, y = bar.thumb_y;
      const auto fw2 = static_cast<float>(w2), fh2 = static_cast<float>(h2), fq = static_cast<float>(q);
      if (bar.middle) {
        picture_quad(device, *bar.middle, {x + 2, y, x + w2 + 2, y + h2}, fw2, 1, static_cast<float>(W), fh2 - 1, a);
      }
      if (bar.top_cap) picture_quad(device, *bar.top_cap, {x + 2, y + 1 - q, x + w2 + 2, y}, 0, 0, fw2, fq - 1, a);
      if (bar.bottom_cap) {
        picture_quad(device, *bar.bottom_cap, {x + 2, y + h2, x + w2 + 2, y + h2 + q - 1}, 0, fq + 1, fw2, fh2, a);
      }
    }
  }

  // The voice marks: the sprite "voice" playing "VOICE", else a yellow note.
  const bool sprite_marks = voice_sprite_exists();
  for (int row = 0; row < 4; ++row) {
    backlog_sprite_t& mark = v.voice_marks[row];
    // row_has_playable_voice is false once the view is no longer open, so the marks go at once on
    // closing instead of fading with the rest.
    if (!v.rows[row] || !r.font || !row_has_playable_voice(row)) {
      mark.reset();
      continue;
    }
    const std::int32_t y = r.y0 + row * l.band;
    if (sprite_marks) {
      if (!mark) {
        mark.reset(ISprite::Create("voice", 1));
        if (mark) {
          // The time comes from backlog_handle_input, which calls Advance on the marks.
          mark->ownerAdvanced = 1;
          mark->flags &= ~1;
          if (!mark->SetAnimationByName("VOICE", 25, 0)) mark.reset();
        }
      }
      if (mark) {
        mark->x = static_cast<float>(r.x0 - L);
        mark->y = static_cast<float>(y + P);
        mark->scaleX = mark->scaleY = mark->scaleZ = static_cast<float>(r.metrics.scale);
        mark->colour = (mark->colour & 0xFFFFFFu) | (a << 24);
        const modulate_state_t state(device);
        mark->Draw(true);
      }
    } else {
      blend(device, false);
      draw_run(r.font, r.x0 - 3 * L, y + P, 0xFFFF00u, a, story::narrow("♪"));
    }
  }
}

// Called by destroy_view, so the next view makes its font from the settings in force then.
void release_backlog_draw() { view_font().reset(); }

}  // namespace varune::adv
