// The backlog view on the screen: the darkened scene, four rows of names
// and lines, the hilight band over the cursor row, the voice marks and the
// scroll widgets, all faded in and out with the view.
#include <algorithm>
#include <cmath>
#include <memory>

#include "adv/backlog_view.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "script/story_fonts.h"
#include "script/story_layout.h"
#include "script/story_names.h"
#include "script/story_state.h"

namespace varune::adv {

namespace detail_backlog_draw {

std::shared_ptr<const story::layout_font_t>& view_font() {
  static std::shared_ptr<const story::layout_font_t> font;
  return font;
}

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

void blend(IDirect3DDevice9* device, bool additive) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
}

std::uint32_t alpha_of(double f, double scale) {
  return static_cast<std::uint32_t>(std::clamp(std::trunc(f * scale), 0.0, 255.0));
}

// A run of text three times: the shadow, the edge and the text, colour
// tags carried over from one run to the next.
void draw_run(D3DFont* font, int x, int y, D3DCOLOR colour, std::uint32_t a, const std::string& text) {
  const D3DCOLOR def = font->default_color, cur = font->current_color;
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
  for (const auto& [dx, dy] : {std::pair{0, 0}, {-1, -1}, {-1, 0}, {0, -1}}) pass(dx, dy, (edge << 24) | 0x101010u, false);
  pass(0, 0, (a << 24) | (colour & 0xFFFFFFu), true);
  font->default_color = def;
  font->current_color = cur;
}

}  // namespace detail_backlog_draw

using namespace detail_backlog_draw;

void draw_backlog_view(const backlog_view_t& v) {
  if (!g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9* device = g_d3dApp->device;
  const double ratio = v.fade / 0.2;
  const double f = v.open ? 1.0 - ratio : ratio;
  const backlog_layout_t l = backlog_layout();
  const auto width = static_cast<std::int32_t>(g_d3dApp->present.BackBufferWidth);
  const auto height = static_cast<std::int32_t>(g_d3dApp->present.BackBufferHeight);
  const story::text_metrics_t m = story::text_metrics(width > 0 ? width : 1280, height > 0 ? height : 720);
  const std::int32_t L = m.line, P = m.pitch;

  // The scene darkened.
  blend(device, false);
  quad(device, {0, 0, width, height}, alpha_of(f, 128) << 24);

  // The rows.
  std::shared_ptr<const story::layout_font_t>& font = view_font();
  if (!font) {
    story::font_desc_t desc = story::story().window().font;
    if (desc.face().empty()) desc = story::message_font_setting();
    font = story::make_layout_font(desc, L);
  }
  const auto* d3d = dynamic_cast<const story::d3d_layout_font_t*>(font.get());
  const std::uint32_t a = alpha_of(f, 255);
  const std::int32_t x0 = l.screen.left + (l.screen.right - l.screen.left - 28 * L) / 2;
  const std::int32_t y0 = l.screen.top + (l.band - 4 * P) / 2;
  const std::int32_t pitch = P;
  for (int row = 0; row < 4 && d3d; ++row) {
    const story::backlog_entry_t* e = v.rows[row];
    if (!e) continue;
    const std::int32_t y = y0 + row * l.band;
    if (!e->name.empty()) {
      const story::speaker_record_t& rec = story::find_speaker(e->name);
      draw_run(d3d->font(), x0 + L * rec.offset, y, rec.colour, a, story::format_speaker(rec.format, e->name));
    }
    std::int32_t ly = y + P + static_cast<std::int32_t>(4 * m.scale);
    for (const std::string& line : e->lines) {
      draw_run(d3d->font(), x0 - L, ly, 0xFFFFFFu, a, line);
      ly += pitch;
    }
    // The voice mark.
    if (row_has_playable_voice(row)) {
      draw_run(d3d->font(), x0 - 3 * L, y + P, 0xFFFF00u, a, story::narrow("♪"));
    }
  }

  // The hilight band over the cursor row.
  if (v.cursor >= 0 && v.cursor < 4) {
    blend(device, true);
    const std::int32_t top = l.screen.top + v.cursor * l.band;
    const std::uint32_t ha = alpha_of(f, 192) * 0xC0u / 255u;
    quad(device, {l.screen.left, top, l.screen.right, top + l.band}, (ha << 24) | 0x0000A0u);
    blend(device, false);
  }

  // The scroll widgets.
  const D3DCOLOR widget = (alpha_of(f, 255) * 0xA0u / 255u) << 24 | 0xC0C0C0u;
  if (v.up.visible) quad(device, {v.up.hit.left + 1, v.up.hit.top + 1, v.up.hit.right - 1, v.up.hit.bottom - 1}, widget);
  if (v.down.visible) {
    quad(device, {v.down.hit.left + 1, v.down.hit.top + 1, v.down.hit.right - 1, v.down.hit.bottom - 1}, widget);
  }
  if (v.bar.visible) quad(device, v.bar.thumb, widget);
}

void release_backlog_draw() { view_font().reset(); }

}  // namespace varune::adv
