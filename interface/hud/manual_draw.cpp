/*
 * Lays out a four-column key table once in the constructor and draws it directly through Direct3D
 * 9. The geometry and the full-strength colours stay fixed, while progress, from 0 to 1, scales
 * the alpha of bands, lines and fonts through apply_progress. Operation guides are such tables
 * kept in one static list: set_operation_guide starts their fades, and step_operation_guides has
 * to be called repeatedly to advance, draw and drop them.
 */
#include "interface/hud/manual_draw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "interface/hud/key_texts.h"
#include "interface/hud/operation_guides.h"
#include "platform/clock.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3dx_line.h"
#include "render/font.h"
#include "vlib/fmath.h"
#include "vlib/input_info.h"
#include "widget/font_maker.h"
#include "widget/menu2/bokeh.h"
#include "widget/menu2/draw_state.h"

namespace varune::Interface {

namespace detail_manual_draw {

constexpr std::uint32_t kFontFormat = 0x10C00;
constexpr std::uint32_t kColumn2Flag = 0x4000000;

ID3DXLine* make_line(float scale, float width) {
  IDirect3DDevice9* device = menu2::WidgetDevice();
  if (!device) return nullptr;
  ID3DXLine* line = nullptr;
  if (FAILED(D3DXCreateLine(device, &line)) || !line) return nullptr;
  // The formula gives an odd width, so the line has a middle pixel. At scale 1, width 3 becomes 2
  // * floor(1.875) + 1 = 3 and width 1 becomes 1; at scale 2, width 3 becomes 7.
  line->SetWidth(2.0f * std::floor(scale * width * 125.0f / 100.0f * 0.5f) + 1.0f);
  line->SetAntialias(TRUE);
  return line;
}

std::shared_ptr<D3DFont> make_font(float scale, bool bold) {
  auto font = menu2::MakeSharedFont(static_cast<std::int32_t>(scale * 16.0f * 125.0f / 100.0f), 1, bold, 0,
                                    std::numeric_limits<float>::quiet_NaN());
  if (font) {
    font->draw_flags = kFontFormat;
    font->default_color = 0xFFFFFFFFu;
    font->pending_color = 0;
  }
  return font;
}

}  // namespace detail_manual_draw
using namespace detail_manual_draw;

manual_draw_t::manual_draw_t(float ratio, double fade_time) {
  const float s = static_cast<float>(ScreenScale);
  const DrawingRect& r = DrawingRectangle;
  label_width = std::floor(200.0f * s);
  column_width = std::floor(312.0f * s);
  row_height = std::floor(40.0f * s);
  // At scale 1 the table is 3 * 312 + 200 = 1136 wide and 14 * 40 = 560 high: one header row and
  // thirteen command rows.
  table_width = 3.0f * column_width + label_width;
  table_height = 14.0f * row_height;
  const float width = static_cast<float>(r.right - r.left);
  const float height = static_cast<float>(r.bottom - r.top);
  if (std::isnan(ratio)) ratio = 0.55f;
  left = (width - table_width) * 0.5f + static_cast<float>(r.left);
  // The ratio divides the free height, not the screen height. With 720 pixels and a 560 pixel
  // table, 0.55 leaves 88 pixels above and 72 below.
  top = (height - table_height) * ratio + static_cast<float>(r.top);
  right = left + table_width;
  bottom = top + table_height;
  // Rounding the near edges up and the far edges down keeps the whole-pixel rectangle inside the
  // table.
  pixel_rect[0] = static_cast<std::int32_t>(std::ceil(left));
  pixel_rect[1] = static_cast<std::int32_t>(std::ceil(top));
  pixel_rect[2] = static_cast<std::int32_t>(std::floor(right));
  pixel_rect[3] = static_cast<std::int32_t>(std::floor(bottom));

  frame_line = make_line(s, 3.0f);
  grid_line = make_line(s, 1.0f);
  header_font = make_font(s, true);
  row_font = make_font(s, false);

  // A time of up to one sixtieth of a second, or NaN, fails this test and shows the table at once.
  // It also keeps a zero time out of the division below.
  fading = fade_time > 1.0 / 60.0;
  shown = true;
  if (fading) {
    fade_rate = 1.0 / fade_time;
    progress = 0.0;
  } else {
    fade_rate = DBL_MAX;
    progress = 1.0;
  }
  // The callback holds a bare this pointer, so the object must stay at its address and the
  // destructor must unregister it.
  AddDeviceResetCallback(&manual_draw_t::on_reset, this);

  // The three bands (header row, label column, remaining cells) meet without overlapping, so their
  // translucent colours do not add up. The top byte is alpha, here 179 of 255.
  add_band(left, top, right, top + row_height, 0xB300000E);
  add_band(left, top + row_height, left + label_width, bottom, 0xB3113172);
  add_band(left + label_width, top + row_height, right, bottom, 0xB3222121);

  frame_points = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
  bool down = true;
  // The grid is one connected strip, so the direction alternates and each link between two lines
  // runs along the table edge instead of crossing the cells. At scale 1 the lines stand 512 and
  // 824 pixels from the left; the label column's own edge gets none.
  for (float x = left + label_width + column_width; x < right; x += column_width) {
    column_lines.push_back({x, down ? top : bottom});
    column_lines.push_back({x, down ? bottom : top});
    down = !down;
  }
  bool across = true;
  for (int k = 1;; ++k) {
    const float y = top + static_cast<float>(k) * row_height;
    if (!(y < bottom)) break;
    row_lines.push_back({across ? left : right, y});
    row_lines.push_back({across ? right : left, y});
    across = !across;
  }
  apply_progress();
}

manual_draw_t::~manual_draw_t() {
  // Unregistering comes first, so that no device reset can reach the lines once they are released.
  RemoveDeviceResetCallback(&manual_draw_t::on_reset, this);
  if (frame_line) frame_line->Release();
  if (grid_line) grid_line->Release();
}

void manual_draw_t::on_reset(int phase, int, void* context) {
  auto* self = static_cast<manual_draw_t*>(context);
  for (ID3DXLine* line : {self->frame_line, self->grid_line}) {
    if (!line) continue;
    // Phase 0 comes before the device reset, when the D3DX lines have to give up their device
    // resources; any other phase restores them.
    if (phase == 0)
      line->OnLostDevice();
    else
      line->OnResetDevice();
  }
}

void manual_draw_t::add_band(float x0, float y0, float x1, float y1, std::uint32_t colour) {
  // Indices count from the band's first vertex: the second band starts at 4 and gets 4, 5, 6 and
  // 4, 6, 7. One colour is stored per vertex, so both arrays share an index.
  const auto base = static_cast<std::uint16_t>(band_vertices.size());
  for (const point_t& p : {point_t{x0, y0}, point_t{x1, y0}, point_t{x1, y1}, point_t{x0, y1}}) {
    band_vertices.push_back({p.x, p.y, 0.0f, 1.0f, colour});
    band_colours.push_back(colour);
  }
  for (int i : {0, 1, 2, 0, 2, 3}) band_indices.push_back(static_cast<std::uint16_t>(base + i));
}

void manual_draw_t::apply_progress() {
  for (std::size_t i = 0; i < band_vertices.size(); ++i) {
    // Works from the stored colour, not from the last faded one, so repeated calls do not lose
    // alpha. At progress 0.5, 179 becomes 89 and the line colour becomes 0x7FFFFFFF.
    const std::uint32_t c = band_colours[i];
    const auto a = static_cast<std::uint32_t>(static_cast<double>(c >> 24) * progress);
    band_vertices[i].colour = (std::min<std::uint32_t>(a, 255) << 24) | (c & 0xFFFFFFu);
  }
  line_colour = (static_cast<std::uint32_t>(progress * 255.0) << 24) | 0xFFFFFFu;
  for (D3DFont* font : {header_font.get(), row_font.get()}) {
    if (!font) continue;
    font->default_color = line_colour;
    font->pending_color = 0;
  }
}

void manual_draw_t::draw_row(D3DFont* font, int id, float y) {
  if (!font) return;
  for (int column = 0; column < 4; ++column) {
    const float cell_left = column == 0 ? left : left + label_width + static_cast<float>(column - 1) * column_width;
    const float cell_width = column == 0 ? label_width : column_width;
    // Column 2 (the keyboard keys) draws without markup; the flag is
    // cleared again for the other cells.
    font->draw_flags = (font->draw_flags & ~7u & ~kColumn2Flag) | (column == 2 ? kColumn2Flag : 0u);
    // Text and size are fetched once per font, command and column. A table on screen therefore
    // keeps its key names when the bindings change; a new object picks up the new ones.
    const cell_key_t key{font, id, column};
    auto it = text_cache.find(key);
    if (it == text_cache.end()) {
      cell_text_t cell;
      // The column number doubles as the device: 0 and 1 read fixed texts, 2 the keyboard and 3
      // the pad.
      cell.text = guide_input_text(id, column, 1, false);
      const SIZE size = font->MeasureText(cell.text.data(), cell.text.data() + cell.text.size());
      cell.width = static_cast<float>(size.cx);
      cell.height = static_cast<float>(size.cy);
      it = text_cache.emplace(key, std::move(cell)).first;
    }
    const cell_text_t& cell = it->second;
    // Text is only ever shrunk, to 97% of the cell. A 400 pixel text in a 312 pixel cell gets
    // 0.757 across and, by the square root, 0.870 down, so it loses less height than width. Zero
    // width skips the division.
    const float sx = cell.width > 0 ? std::min(1.0f, cell_width * 0.97f / cell.width) : 1.0f;
    const float sy = std::sqrt(sx);
    font->scale_x = sx;
    font->scale_y = sy;
    const float x = cell_left + cell_width * 0.5f - cell.width * 0.5f * sx;
    const float ty = y + row_height * 50.0f / 100.0f - cell.height * 0.5f * sy;
    font->Draw(static_cast<int>(x), static_cast<int>(ty), cell.text.data(), cell.text.data() + cell.text.size());
  }
  // The same font draws the next row, so its flags and scale go back to neutral here.
  font->draw_flags &= ~7u & ~kColumn2Flag;
  font->scale_x = 1.0f;
  font->scale_y = 1.0f;
}

void manual_draw_t::draw() {
  IDirect3DDevice9* device = menu2::WidgetDevice();
  if (!device) return;
  D3DVIEWPORT9 saved_viewport{};
  const bool viewport_ok = SUCCEEDED(device->GetViewport(&saved_viewport));
  D3DMATRIX saved_world{};
  const bool world_ok = SUCCEEDED(device->GetTransform(D3DTS_WORLD, &saved_world));
  {
    // The inner block ends this object's life before the saved world matrix and viewport are put
    // back.
    menu2::CWidgetDrawState state(false, device);
    IDirect3DSurface9* target = nullptr;
    // The viewport is widened to the whole render target because the table is placed in target
    // pixels. GetRenderTarget adds a reference, hence the Release.
    if (SUCCEEDED(device->GetRenderTarget(0, &target)) && target) {
      D3DSURFACE_DESC desc{};
      if (SUCCEEDED(target->GetDesc(&desc))) {
        D3DVIEWPORT9 full{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        device->SetViewport(&full);
      }
      target->Release();
    }
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);

    menu2::bokeh_t::ensure(backdrop, pixel_rect[0], pixel_rect[1], pixel_rect[2], pixel_rect[3],
                           static_cast<float>(progress));
    // The vertices are already in screen space and need no transform. Bands, grid, frame and texts
    // follow in this order, each painting over the previous ones.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(band_vertices.size()),
                                   static_cast<UINT>(band_indices.size() / 3), band_indices.data(), D3DFMT_INDEX16,
                                   band_vertices.data(), sizeof(vertex_t));
    if (grid_line) {
      if (!column_lines.empty())
        grid_line->Draw(reinterpret_cast<const D3DXVECTOR2*>(column_lines.data()),
                        static_cast<DWORD>(column_lines.size()), line_colour);
      if (!row_lines.empty())
        grid_line->Draw(reinterpret_cast<const D3DXVECTOR2*>(row_lines.data()), static_cast<DWORD>(row_lines.size()),
                        line_colour);
    }
    if (frame_line)
      frame_line->Draw(reinterpret_cast<const D3DXVECTOR2*>(frame_points.data()),
                       static_cast<DWORD>(frame_points.size()), line_colour);
    draw_row(header_font.get(), 299, top);
    int row = 1;
    for (int id = 300; id <= 313; ++id) {
      // The row counter is separate from the id so that the skipped entry leaves no gap: 307 is
      // row 8 and 309 is row 9.
      if (id == 308) continue;
      draw_row(row_font.get(), id, top + static_cast<float>(row) * row_height);
      ++row;
    }
  }
  if (world_ok) device->SetTransform(D3DTS_WORLD, &saved_world);
  if (viewport_ok) device->SetViewport(&saved_viewport);
}

bool manual_draw_t::update_guide() {
  const double now = GetSeconds();
  // On the first call, or after a hide cleared the mark, the step is tiny but positive. The fade
  // thus starts when the table is first stepped, not when it was created or told to hide.
  if (std::isnan(fade_mark)) fade_mark = next_down(now);
  const double step = (now - fade_mark) * (input_info::fast_forward_held() ? 5.0 : 1.0);
  fade_mark = now;
  if (fading && step > 0) {
    if (shown) {
      // With a fade time of 0.5 seconds the rate is 2, so a sixtieth of a second adds about 0.033,
      // or 0.167 while fast forward is held.
      progress += step * fade_rate;
      if (progress >= 1.0) {
        progress = 1.0;
        fading = false;
      }
    } else {
      progress -= step * fade_rate;
      if (progress <= 0.0) {
        progress = 0.0;
        fading = false;
      }
    }
    apply_progress();
  }
  // A table that is hidden and done fading is not drawn again; true tells the caller to remove it.
  if (!shown && !fading) return true;
  draw();
  return false;
}

// --- operation guides ---

std::deque<std::shared_ptr<manual_draw_t>>& operation_guides() {
  static std::deque<std::shared_ptr<manual_draw_t>> guides;
  return guides;
}

void set_operation_guide(bool show, float ratio, double fade_time) {
  auto& guides = operation_guides();
  for (auto it = guides.begin(); it != guides.end();) {
    if (!*it) {
      it = guides.erase(it);
      continue;
    }
    manual_draw_t& g = **it;
    // Only visible guides are told to hide, so one already fading out keeps its own rate. Progress
    // is not reset: hidden at 0.4 with a fade time of 0.5 seconds, a guide is gone after 0.2
    // seconds.
    if (g.shown) {
      g.shown = false;
      g.fading = fade_time > 1.0 / 60.0;
      if (g.fading) {
        g.fade_rate = 1.0 / fade_time;
      } else {
        g.fade_rate = DBL_MAX;
        g.progress = 0.0;
      }
      g.fade_mark = std::numeric_limits<double>::quiet_NaN();
    }
    ++it;
  }
  // The new guide goes to the end and is drawn over the older ones, which fade out while it fades
  // in.
  if (show) guides.push_back(std::make_shared<manual_draw_t>(ratio, fade_time));
}

void clear_operation_guides() {
  set_operation_guide(false, std::numeric_limits<float>::quiet_NaN(), 0.0);
  // Hidden at once, they are finished: none is left for the next draw.
  auto& guides = operation_guides();
  std::erase_if(guides, [](const std::shared_ptr<manual_draw_t>& g) { return !g || (!g->shown && !g->fading); });
}

bool is_operation_guide() {
  // A guide that is fading out still counts, so a script waiting on this sees true until the fade
  // has ended.
  for (const auto& g : operation_guides())
    if (g && (g->shown || g->fading)) return true;
  return false;
}

// An empty pointer counts as finished, which lets the loop below remove it.
bool step_operation_guide(const std::shared_ptr<manual_draw_t>& guide) { return !guide || guide->update_guide(); }

void step_operation_guides() {
  auto& guides = operation_guides();
  for (std::size_t i = 0; i < guides.size();) {
    // The copy keeps the guide alive through its update and the erase. After an erase the index
    // stays, because the next guide has moved into that place.
    const std::shared_ptr<manual_draw_t> guide = guides[i];
    if (step_operation_guide(guide))
      guides.erase(guides.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

}  // namespace varune::Interface
