/*
 * Turns a floor's tiles into two images, one pixel block per cell: a plan taken from the tile
 * kinds and an optional mask taken from the radar flags. Both are painted into pixel vectors by
 * fill, then encoded into a texture by upload. CreateRadar has to come first, as it sets the cell
 * size and dimensions the other steps use; it leaves the mask blank until RedrawRadar or MarkSeen
 * paints it. The flags live in the map's tiles, so the mask can be rebuilt after a device reset.
 */
#include "stratum/radar.h"

#include <algorithm>
#include <array>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "sys/gfx/format.h"

namespace varune::stratum {

namespace detail_radar {

// Phase 0 drops the textures and a later phase rebuilds them if ok is non-zero. After a failed
// reset the pointers stay null and DrawRadar returns at once.
void reset_callback(int phase, int ok, void* context) {
  auto* radar = static_cast<radar_map_t*>(context);
  if (phase == 0) {
    radar->device_callback(false);
  } else if (ok) {
    radar->device_callback(true);
  }
}

// Offsets of the eight neighbours, clockwise from up-left.
struct neighbour_t {
  std::int32_t dx, dy;
};
constexpr neighbour_t kNeighbours[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// A missing neighbour counts as wall, so wall cells on the map's border get no outline towards the
// outside.
bool is_wall(const ROGUE::RogueTile* t) { return t == nullptr || t->kind == ROGUE::TILE_WALL; }

D3DTexture* make_texture(std::int32_t w, std::int32_t h) {
  D3DTexture* t = nullptr;
  if (FAILED(CreateBlankTexture(&t, static_cast<UINT>(w), static_cast<UINT>(h), 0, D3DFMT_A4R4G4B4,
                                D3DPOOL_DEFAULT)))
    return nullptr;
  return t;
}

}  // namespace detail_radar

// The registration holds this object's address and map_ is a reference, so the map has to outlive
// the radar.
radar_map_t::radar_map_t(ROGUE::CRogueMap& map) : map_(map) {
  AddDeviceResetCallback(&detail_radar::reset_callback, this);
}

radar_map_t::~radar_map_t() {
  RemoveDeviceResetCallback(&detail_radar::reset_callback, this);
  release();
}

void radar_map_t::release() {
  if (radar_texture) radar_texture->Release();
  if (open_texture) open_texture->Release();
  radar_texture = nullptr;
  open_texture = nullptr;
}

const ROGUE::RogueTile* radar_map_t::tile(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= map_.width || y >= map_.height) return nullptr;
  const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(map_.width) + static_cast<std::size_t>(x);
  return i < map_.tiles.size() ? &map_.tiles[i] : nullptr;
}

// The rectangle is half-open: x1 and y1 are the first column and row left unpainted.
void radar_map_t::fill(std::vector<std::uint32_t>& px, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1, std::uint32_t colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, pixel_width);
  y1 = std::min(y1, pixel_height);
  for (std::int32_t y = y0; y < y1; ++y) {
    const auto row = px.begin() + static_cast<std::ptrdiff_t>(y) * pixel_width;
    std::fill(row + x0, row + x1, colour);
  }
}

// px must hold the full image, of which the half-open rectangle is copied. A null texture is
// accepted, as CreateRadar passes one when there is no mask.
void radar_map_t::upload(D3DTexture* texture, const std::vector<std::uint32_t>& px, std::int32_t x0,
                         std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  if (!texture || !texture->Texture2D()) return;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, pixel_width);
  y1 = std::min(y1, pixel_height);
  if (x0 >= x1 || y0 >= y1) return;
  const RECT rect{x0, y0, x1, y1};
  D3DLOCKED_RECT locked{};
  const HRESULT hr = texture->Texture2D()->LockRect(0, &locked, &rect, 0);
  if (FAILED(hr)) {
    LogNamedFailure("D3DTexture::LockRect", hr, texture->name);
    return;
  }
  auto* bits = static_cast<std::uint8_t*>(locked.pBits);
  // pBits points at the rectangle's own top-left pixel, so destination rows count from y - y0
  // while source rows count from the top of the image.
  for (std::int32_t y = y0; y < y1; ++y) {
    sys::gfx::EncodePixels(D3DFMT_A4R4G4B4, px.data() + static_cast<std::ptrdiff_t>(y) * pixel_width + x0,
                           bits + static_cast<std::ptrdiff_t>(y - y0) * locked.Pitch, static_cast<std::size_t>(x1 - x0));
  }
  texture->Texture2D()->UnlockRect(0);
}

bool radar_map_t::CreateRadar(std::int32_t px, bool with_open) {
  using namespace detail_radar;
  release();
  radar_cell_px = px > 0 ? px : radar_default_cell_px;
  open_layer = with_open;
  // 64-bit products let the limit test see the true size. At 8 pixels per cell, 16384 pixels allow
  // 2048 cells a side.
  const std::int64_t w = static_cast<std::int64_t>(map_.width) * radar_cell_px;
  const std::int64_t h = static_cast<std::int64_t>(map_.height) * radar_cell_px;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  pixel_width = static_cast<std::int32_t>(w);
  pixel_height = static_cast<std::int32_t>(h);
  plan_pixels.assign(static_cast<std::size_t>(w * h), 0u);
  open_pixels.assign(with_open ? static_cast<std::size_t>(w * h) : 0u, 0u);
  radar_texture = make_texture(pixel_width, pixel_height);
  if (!radar_texture) return false;
  if (with_open) {
    open_texture = make_texture(pixel_width, pixel_height);
    if (!open_texture) return false;
  }

  const std::int32_t p = radar_cell_px;
  // The part of a cell that faces neighbour i, `d` pixels deep.
  auto facing = [p](std::int32_t i, std::int32_t X, std::int32_t Y, std::int32_t d) {
    const neighbour_t n = kNeighbours[i];
    // With 8-pixel cells and depth 3, take the cell at X = 16, Y = 8: its right neighbour gives x
    // 21 to 24, y 8 to 16, a strip along the edge; the lower-right one gives x 21 to 24, y 13 to
    // 16, a corner square.
    const std::int32_t x0 = n.dx < 0 ? X : n.dx > 0 ? X + p - d : X;
    const std::int32_t x1 = n.dx < 0 ? X + d : X + p;
    const std::int32_t y0 = n.dy < 0 ? Y : n.dy > 0 ? Y + p - d : Y;
    const std::int32_t y1 = n.dy < 0 ? Y + d : Y + p;
    return std::array<std::int32_t, 4>{x0, y0, x1, y1};
  };
  // The outer colour goes down 3 pixels deep over the whole map before the inner one covers 2 of
  // them, leaving a 1-pixel outer line on the side away from the floor. Doing both colours
  // neighbour by neighbour would let a later outer strip cover an earlier inner one.
  for (int pass = 0; pass < 2; ++pass) {
    const std::int32_t depth = pass == 0 ? 3 : 2;
    const std::uint32_t colour = pass == 0 ? radar_wall_outer : radar_wall_inner;
    for (std::int32_t y = 0; y < map_.height; ++y) {
      for (std::int32_t x = 0; x < map_.width; ++x) {
        const std::int32_t X = x * p, Y = y * p;
        if (!is_wall(tile(x, y))) {
          if (pass == 1) fill(plan_pixels, X, Y, X + p, Y + p, radar_floor_colour);
          continue;
        }
        for (std::int32_t i = 0; i < 8; ++i) {
          const ROGUE::RogueTile* n = tile(x + kNeighbours[i].dx, y + kNeighbours[i].dy);
          if (is_wall(n)) continue;
          const auto r = facing(i, X, Y, depth);
          fill(plan_pixels, r[0], r[1], r[2], r[3], colour);
        }
      }
    }
  }
  upload(radar_texture, plan_pixels, 0, 0, pixel_width, pixel_height);
  upload(open_texture, open_pixels, 0, 0, pixel_width, pixel_height);
  radar_texture->SetName("RadarMap");
  radar_texture->Backup();
  if (open_texture) {
    open_texture->SetName("OpenMap");
    open_texture->Backup();
  }
  return true;
}

// Paints into open_pixels without uploading. A visited cell opens whatever its kind; an unvisited
// wall opens when one of its eight neighbours carries a radar flag. A floor cell that is merely
// seen keeps the known colour.
void radar_map_t::open_walls(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  using namespace detail_radar;
  const std::int32_t p = radar_cell_px;
  for (std::int32_t y = y0; y <= y1; ++y) {
    for (std::int32_t x = x0; x <= x1; ++x) {
      const ROGUE::RogueTile* t = tile(x, y);
      if (!t) continue;
      bool open = (t->radar_flags & radar_visited) != 0;
      if (!open && t->kind == ROGUE::TILE_WALL) {
        for (const neighbour_t n : kNeighbours) {
          const ROGUE::RogueTile* o = tile(x + n.dx, y + n.dy);
          if (o && (o->radar_flags & (radar_visited | radar_seen | radar_revealed))) {
            open = true;
            break;
          }
        }
      }
      if (open) fill(open_pixels, x * p, y * p, (x + 1) * p, (y + 1) * p, radar_open_colour);
    }
  }
}

void radar_map_t::RedrawRadar() {
  if (!open_texture) return;
  std::fill(open_pixels.begin(), open_pixels.end(), 0u);
  const std::int32_t p = radar_cell_px;
  for (std::int32_t y = 0; y < map_.height; ++y) {
    for (std::int32_t x = 0; x < map_.width; ++x) {
      const ROGUE::RogueTile* t = tile(x, y);
      if (t && (t->radar_flags & (radar_seen | radar_revealed)))
        fill(open_pixels, x * p, y * p, (x + 1) * p, (y + 1) * p, radar_known_colour);
    }
  }
  // Runs after the known colour, because the open colour has to win where both apply to a cell.
  open_walls(0, 0, map_.width - 1, map_.height - 1);
  upload(open_texture, open_pixels, 0, 0, pixel_width, pixel_height);
}

// The flags are written even without a mask texture, so such cells show up at the next RedrawRadar
// that has one.
void radar_map_t::MarkSeen(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const std::int32_t cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
  const std::int32_t cx1 = std::min(x1, map_.width - 1), cy1 = std::min(y1, map_.height - 1);
  for (std::int32_t y = cy0; y <= cy1; ++y) {
    for (std::int32_t x = cx0; x <= cx1; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(map_.width) + static_cast<std::size_t>(x);
      if (i < map_.tiles.size()) map_.tiles[i].radar_flags |= radar_seen;
    }
  }
  if (!open_texture) return;
  const std::int64_t p = radar_cell_px;
  // The unclamped rectangle, in pixels (clipped to the texture).
  auto clip = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -1, 1 << 20)); };
  // This also covers visited cells in the rectangle; the open_walls call below paints them open
  // again.
  fill(open_pixels, clip(x0 * p), clip(y0 * p), clip((static_cast<std::int64_t>(x1) + 1) * p),
       clip((static_cast<std::int64_t>(y1) + 1) * p), radar_known_colour);
  // A newly seen cell can open walls one cell outside the rectangle. With 8-pixel cells, marking
  // (3, 3) to (4, 4) fills pixels 24 to 40, tests cells 2 to 5 and uploads pixels 16 to 48.
  const std::int32_t gx0 = std::max(cx0 - 1, 0), gy0 = std::max(cy0 - 1, 0);
  const std::int32_t gx1 = std::min(cx1 + 1, map_.width - 1), gy1 = std::min(cy1 + 1, map_.height - 1);
  open_walls(gx0, gy0, gx1, gy1);
  const std::int32_t ux0 = std::min(clip(x0 * p), static_cast<std::int32_t>(gx0 * p));
  const std::int32_t uy0 = std::min(clip(y0 * p), static_cast<std::int32_t>(gy0 * p));
  const std::int32_t ux1 = std::max(clip((static_cast<std::int64_t>(x1) + 1) * p), static_cast<std::int32_t>((gx1 + 1) * p));
  const std::int32_t uy1 = std::max(clip((static_cast<std::int64_t>(y1) + 1) * p), static_cast<std::int32_t>((gy1 + 1) * p));
  upload(open_texture, open_pixels, ux0, uy0, ux1, uy1);
}

void radar_map_t::clear_open() {
  if (!open_texture) return;
  std::fill(open_pixels.begin(), open_pixels.end(), 0u);
  upload(open_texture, open_pixels, 0, 0, pixel_width, pixel_height);
}

void radar_map_t::device_callback(bool restoring) {
  if (!restoring) {
    release();
    return;
  }
  // A cell size of 0 means CreateRadar has not been called yet. CreateRadar zeroes the mask, hence
  // the redraw from the flags after it.
  if (radar_cell_px > 0) {
    CreateRadar(radar_cell_px, open_layer);
    RedrawRadar();
  }
}

void radar_map_t::DrawRadar(std::uint8_t layout, float scale) {
  if (!radar_texture || !g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  radar_layout = layout;
  // Dividing by the cell size makes a cell's size on screen independent of the texture resolution:
  // scale 4 with ScreenScale 2 gives 8 screen pixels, whether the texture uses 8 or 16 per cell.
  radar_scale = scale * static_cast<float>(ScreenScale) / static_cast<float>(radar_cell_px);
  radar_w = static_cast<float>(radar_texture->width) * radar_scale;
  radar_h = static_cast<float>(radar_texture->height) * radar_scale;
  const DrawingRect area = DrawingRectangle;
  // Divides the free space by 1 or 2: in a 1280-wide area a radar 400 wide starts at 880 for
  // layout 0 and at 440 for layout 1.
  const float d = static_cast<float>(layout) + 1.0f;
  const float left = (static_cast<float>(area.right - area.left) - radar_w) / d + static_cast<float>(area.left);
  const float top = (static_cast<float>(area.bottom - area.top) - radar_h) / d + static_cast<float>(area.top);
  if (open_texture) {
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    // Stage 1 reads coordinate set 0 as well, so the mask, which has the plan's dimensions, lines
    // up with it.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    const HRESULT hr = device->SetTexture(1, open_texture->texture);
    if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  }
  const float dest[4] = {left, top, left + radar_w, top + radar_h};
  radar_texture->DrawQuad(dest, nullptr, radar_tint, 0.0f);
  if (open_texture) {
    // Left enabled, stage 1 would multiply later draws by the mask too. Unbinding also drops the
    // device's reference to the mask texture.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    const HRESULT hr = device->SetTexture(1, nullptr);
    if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  }
}

}  // namespace varune::stratum
