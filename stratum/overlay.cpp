/*
 * Turns requests for floor marks into drawable nodes. A request first looks for a live overlay
 * under the same key; failing that, it builds world points from the floor's cells, wraps them in a
 * line, box or frame object, caches that weakly and hands its nodes to the current scene. Lines
 * and boxes work in two steps: prepare projects the points to the screen, then separate drawer
 * nodes read the result, so prepare must run before the drawers. Frames skip this and leave their
 * world vertices to the device's transforms. Drawers put back the depth states they change.
 */
#include "stratum/overlay.h"

#include <algorithm>

#include "platform/file_path.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/d3dx_line.h"
#include "render/texture.h"
#include "stratum/floor.h"
#include "vlib/inputter_state.h"
#include "vlib/scene_core.h"

namespace varune::stratum {

// Copied into the passes when a line overlay is built, so a new value reaches only overlays made
// afterwards.
float overlay_line_width = 1.0f;

namespace detail_overlay {

// Marks float a little above the floor plane at Y = 0, and boxes lie just under the lines so that
// an outline on the same cell is the higher of the two.
constexpr float kGridHeight = 0.2f;
constexpr float kBoxHeight = 0.175f;
constexpr float kHalfCell = 2.5f;
// Half the side of a marked square: 4 of the 5 units of a cell, which leaves a gap of 0.5 on each
// side and 1 unit between the marks of neighbouring cells.
constexpr float kMark = 2.0f;

IDirect3DDevice9Ex* device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// The context is the ID3DXLine given at registration. It holds device resources, so it must let go
// of them before a reset (phase 0) and take them up again afterwards.
void line_reset(int phase, int /*ok*/, void* context) {
  auto* line = static_cast<ID3DXLine*>(context);
  if (phase == 0) {
    line->OnLostDevice();
  } else {
    line->OnResetDevice();
  }
}

D3DXVECTOR3 centre(grid_no n) { return grid_no_to_world(n); }

// A world point on the screen (x, y) with its depth.
D3DXVECTOR3 to_screen(const D3DXVECTOR3& p) {
  D3DXVECTOR3 out{0.0f, 0.0f, 0.0f};
  if (!g_d3dApp) return out;
  // The points are already in world space, hence the identity as world matrix. Without an app
  // there is no camera to project with and the result stays (0, 0, 0).
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXVec3Project(&out, &p, &g_d3dApp->viewport, &g_d3dApp->projection, &g_d3dApp->view, &identity);
  return out;
}

// Adds five points, the last equal to the first, so that a strip of 5 closes the square. Callers
// must pass 5 as per_primitive for these points.
void add_outline(std::vector<D3DXVECTOR3>& out, const D3DXVECTOR3& c) {
  out.push_back({c.x - kMark, kGridHeight, c.z + kMark});
  out.push_back({c.x + kMark, kGridHeight, c.z + kMark});
  out.push_back({c.x + kMark, kGridHeight, c.z - kMark});
  out.push_back({c.x - kMark, kGridHeight, c.z - kMark});
  out.push_back({c.x - kMark, kGridHeight, c.z + kMark});
}

D3DCOLOR with_alpha(D3DCOLOR colour, std::uint64_t alpha) {
  return (colour & 0x00FFFFFFu) | (static_cast<D3DCOLOR>(alpha & 0xFF) << 24);
}

// Looks a cache up, dropping what expired on the way.
template <class K, class T>
std::shared_ptr<T> find_live(std::vector<std::pair<K, std::weak_ptr<T>>>& cache, const K& key) {
  // The predicate does two jobs in one pass: it erases expired entries and picks the first live
  // match. The strong pointer in found keeps that object alive until the caller has it. The scan
  // is linear, and a cache is cleaned only when it is searched.
  std::shared_ptr<T> found;
  std::erase_if(cache, [&](const auto& entry) {
    std::shared_ptr<T> live = entry.second.lock();
    if (!live) return true;
    if (!found && entry.first == key) found = std::move(live);
    return false;
  });
  return found;
}

}  // namespace detail_overlay

// The factor is about 191/255, rounded down: alpha 255 gives 191 and 128 gives 95. The product
// needs 64 bits, since even alpha 1 times the factor exceeds 32.
D3DCOLOR first_pass_colour(D3DCOLOR colour) {
  const std::uint64_t alpha = colour >> 24;
  return detail_overlay::with_alpha(colour, alpha * 411777884223ull >> 39);
}

// Alpha 255 gives 64 and 128 gives 32. For an opaque colour the two passes add up to 191 + 64 =
// 255.
D3DCOLOR second_pass_colour(D3DCOLOR colour) {
  const std::uint64_t alpha = colour >> 24;
  return detail_overlay::with_alpha(colour, alpha * 64 / 255);
}

// --- Lines ---

base_line_t::base_line_t(std::vector<D3DXVECTOR3> points, std::int32_t per_primitive, D3DCOLOR colour,
                         std::int32_t priority, bool single_pass)
    : node_t(priority), points_(std::move(points)), per_primitive_(per_primitive), colour_(colour) {
  // Without a device, or when creation fails, line_ stays null: the overlay still exists with its
  // points and passes, but the passes draw nothing.
  if (IDirect3DDevice9Ex* d = detail_overlay::device(); d && SUCCEEDED(D3DXCreateLine(d, &line_))) {
    line_->SetAntialias(TRUE);
    AddDeviceResetCallback(&detail_overlay::line_reset, line_);
  }
  // A single pass keeps the full colour and a fixed priority, which as a signed number is close to
  // the minimum, and ignores the priority argument. Otherwise the colour is split over a
  // depth-tested pass and one without the test. The passes hold a plain reference to this line, so
  // they must not be drawn once it is gone.
  if (single_pass) {
    drawers_.push_back(std::make_shared<drawer_t>(*this, static_cast<std::int32_t>(0x80000002u), colour, true));
  } else {
    drawers_.push_back(std::make_shared<drawer_t>(*this, priority + 3, first_pass_colour(colour), true));
    drawers_.push_back(std::make_shared<drawer_t>(*this, priority + 6, second_pass_colour(colour), false));
  }
  for (auto& d : drawers_) d->width = overlay_line_width;
}

base_line_t::~base_line_t() {
  if (line_) {
    // Must come before the release, or a later device reset would call into a freed line. The
    // function and context must match those registered.
    RemoveDeviceResetCallback(&detail_overlay::line_reset, line_);
    line_->Release();
  }
}

void base_line_t::project() {
  projected_.clear();
  projected_.reserve(points_.size());
  for (const D3DXVECTOR3& p : points_) {
    const D3DXVECTOR3 s = detail_overlay::to_screen(p);
    projected_.push_back({s.x, s.y});
  }
  // Remembers which camera the points belong to, so that prepare can skip the work while the
  // camera stands still.
  camera_version_ = CameraVersion;
}

void base_line_t::prepare(draw_context_t&) {
  // The size test covers the first frame: projected_ is still empty then, even if CameraVersion
  // happens to equal the initial 0.
  if (camera_version_ != CameraVersion || projected_.size() != points_.size()) project();
}

void base_line_t::drawer_t::draw(draw_context_t&) {
  IDirect3DDevice9Ex* d = detail_overlay::device();
  ID3DXLine* line = line_.line();
  if (!d || !line || line_.projected().empty()) return;
  // Both depth states are saved here and restored after End, so that nodes drawn later find them
  // unchanged. Depth writes are off so that the lines do not hide anything drawn after them.
  DWORD zwrite = TRUE, zenable = TRUE;
  d->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
  d->GetRenderState(D3DRS_ZENABLE, &zenable);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, depth_test ? TRUE : FALSE);
  line->SetWidth(width * scale);
  line->Begin();
  const std::vector<D3DXVECTOR2>& pts = line_.projected();
  // At least 1, because a step of 0 would never end the loop. Only full strips are drawn: 10
  // points with step 5 give strips at 0 and 5, while 7 points with step 2 leave the last point
  // out.
  const auto step = static_cast<std::size_t>(std::max(line_.per_primitive(), 1));
  for (std::size_t i = 0; i + step <= pts.size(); i += step) line->Draw(&pts[i], static_cast<DWORD>(step), colour);
  line->End();
  d->SetRenderState(D3DRS_ZENABLE, zenable);
  d->SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
}

// --- Boxes ---

base_box_t::base_box_t(std::vector<D3DXVECTOR3> points, D3DCOLOR colour, std::int32_t priority)
    : node_t(priority), points_(std::move(points)), colour_(colour) {
  drawer_ = std::make_shared<drawer_t>(*this, priority + 3);
}

void base_box_t::project() {
  projected_.clear();
  // Keeps the depth as well, unlike the lines, because the quads are drawn as ready-made screen
  // vertices that carry their own z.
  for (const D3DXVECTOR3& p : points_) projected_.push_back(detail_overlay::to_screen(p));
  camera_version_ = CameraVersion;
}

void base_box_t::prepare(draw_context_t&) {
  if (camera_version_ != CameraVersion || projected_.size() != points_.size()) project();
}

void base_box_t::drawer_t::advance(const inputter::state_t& step) {
  elapsed += static_cast<float>(step.advance_time);
}

void base_box_t::drawer_t::draw(draw_context_t&) {
  IDirect3DDevice9Ex* d = detail_overlay::device();
  const std::vector<D3DXVECTOR3>& pts = box_.projected();
  // Fewer than 4 points make no quad, so from here on there is at least one to draw.
  if (!d || pts.size() < 4) return;
  struct vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  std::vector<vertex_t> tris;
  for (std::size_t i = 0; i + 4 <= pts.size(); i += 4) {
    // Splits a quad along its 0-2 diagonal, 4 corners becoming 6 vertices; the corners must
    // therefore be stored in order around the square. Direct3D 9 has pixel centres on whole
    // coordinates, hence the half pixel taken off x and y.
    for (std::size_t k : {0, 1, 2, 0, 2, 3})
      tris.push_back({pts[i + k].x - 0.5f, pts[i + k].y - 0.5f, pts[i + k].z, 1.0f, box_.colour()});
  }
  DWORD zwrite = TRUE;
  DWORD fvf = 0;
  d->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
  d->GetFVF(&fvf);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetTexture(0, nullptr);
  // XYZRHW marks the vertices as already projected, so the device applies no transforms to them.
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(tris.size() / 3), tris.data(), sizeof(vertex_t));
  d->SetFVF(fvf);
  d->SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
}

// --- The frame ---

grid_enclosed_t::grid_enclosed_t(const cell_rect_t& r) : area(r) {
  struct quad_t {
    float e, h;
    D3DCOLOR colour;
  };
  // e is the reach from the centres of the outer cells, in cells: 0.5 would end at the cell edge,
  // so 0.7 goes 0.2 cells, or 1 world unit, beyond it. With x0 = 2 and x1 = 5 the sides lie at 1.3
  // and 4.7, 17 units apart. Quad 0 is a half-transparent black sheet near the floor; quads 1 and
  // 2 are the same white shape at different alphas.
  const quad_t quads[3] = {{0.575f, 0.2f, 0x80000000}, {0.7f, 2.0f, 0xC0FFFFFF}, {0.7f, 2.0f, 0x40FFFFFF}};
  for (int q = 0; q < 3; ++q) {
    const quad_t& k = quads[q];
    // a is the corner at the lowest column and highest row, b the opposite one. World Z falls as
    // the row grows, so a.z is less than b.z.
    const D3DXVECTOR3 a = point_to_world(
        {static_cast<float>(r.x0) - k.e, static_cast<float>(r.y1 - 1) + k.e}, k.h);
    const D3DXVECTOR3 b = point_to_world(
        {static_cast<float>(r.x1 - 1) + k.e, static_cast<float>(r.y0) - k.e}, k.h);
    vertex_t* v = vertices + 4 * q;
    v[0] = {a.x, k.h, a.z, k.colour, 0.0f, 0.0f};
    v[1] = {a.x, k.h, b.z, k.colour, 0.0f, 1.0f};
    v[2] = {b.x, k.h, b.z, k.colour, 1.0f, 1.0f};
    v[3] = {b.x, k.h, a.z, k.colour, 1.0f, 0.0f};
  }
  // The texture is optional: with no path table, app or path, or after a failed load, the pointer
  // stays null and the quads are drawn with no texture bound.
  if (CurrentDataPathTable && g_d3dApp) {
    if (const char* path = GetFilePath(CurrentDataPathTable, 18, "battle\\waku02b"))
      if (FAILED(GetTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED))) texture = nullptr;
  }
  // Both drawers refer back to this frame without owning it, so the frame must outlive any drawing
  // of them.
  lo = std::make_shared<drawer_t>(*this, static_cast<std::int32_t>(0x8000000Du), false);
  hi = std::make_shared<drawer_t>(*this, 16, true);
}

grid_enclosed_t::~grid_enclosed_t() {
  if (texture) texture->Release();
}

void grid_enclosed_t::drawer_t::draw(draw_context_t&) {
  IDirect3DDevice9Ex* d = detail_overlay::device();
  if (!d) return;
  IDirect3DBaseTexture9* old_texture = nullptr;
  DWORD old_fvf = 0, zenable = TRUE, zwrite = TRUE, alpha_ref = 0;
  // GetTexture adds a reference to what it returns, which is why the old texture is released at
  // the end, after it has been bound again.
  d->GetTexture(0, &old_texture);
  d->GetFVF(&old_fvf);
  d->GetRenderState(D3DRS_ZENABLE, &zenable);
  d->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
  d->GetRenderState(D3DRS_ALPHAREF, &alpha_ref);
  d->SetTexture(0, frame_.texture ? frame_.texture->texture : nullptr);
  d->SetFVF(fvf);
  if (high_) {
    // Indices into the shared array of 12 vertices: quad 2 is vertices 8 to 11. Drawn without
    // depth test, it shows through whatever stands in front of the frame.
    static const std::uint16_t top[] = {8, 9, 10, 8, 10, 11};
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 12, 2, top, D3DFMT_INDEX16, frame_.vertices, sizeof(vertex_t));
  } else {
    static const std::uint16_t low[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    // Two draws divide the pixels by alpha: those above 96 write depth, then those at 96 or below
    // are blended in without writing it, so faint edges do not block what is drawn behind them
    // later. The split needs the alpha test to be enabled already.
    d->SetRenderState(D3DRS_ALPHAREF, 96);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 12, 4, low, D3DFMT_INDEX16, frame_.vertices, sizeof(vertex_t));
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 12, 4, low, D3DFMT_INDEX16, frame_.vertices, sizeof(vertex_t));
    d->SetRenderState(D3DRS_ALPHAREF, alpha_ref);
  }
  d->SetRenderState(D3DRS_ZENABLE, zenable);
  d->SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
  d->SetFVF(old_fvf);
  d->SetTexture(0, old_texture);
  if (old_texture) old_texture->Release();
}

// --- The caches ---

void overlay_cache_t::show_in(const std::weak_ptr<core::core_t>& scene) { scene_ = scene; }

void overlay_cache_t::enlist(const std::shared_ptr<base_line_t>& line) const {
  const std::shared_ptr<core::core_t> scene = scene_.lock();
  // With no scene the overlay is still cached and returned, but joins no list; a repeated request
  // while it is held finds it in the cache and does not enlist it again.
  if (!scene || !line) return;
  // The line draws nothing itself but must be listed, since its prepare fills the projected
  // points; without it the passes would find none and return.
  scene->draw_list.add(std::shared_ptr<draw::node_t>(line));
  for (const auto& pass : line->drawers()) scene->draw_list.add(std::shared_ptr<draw::node_t>(pass));
}

void overlay_cache_t::enlist(const std::shared_ptr<base_box_t>& box) const {
  const std::shared_ptr<core::core_t> scene = scene_.lock();
  if (!scene || !box) return;
  scene->draw_list.add(std::shared_ptr<draw::node_t>(box));
  scene->draw_list.add(std::shared_ptr<draw::node_t>(box->drawer()));
  // The same drawer object goes into both lists, once through each of its two node bases.
  scene->advance_list.add(std::shared_ptr<advancer::node_t>(box->drawer()));
}

void overlay_cache_t::enlist(const std::shared_ptr<grid_enclosed_t>& frame) const {
  const std::shared_ptr<core::core_t> scene = scene_.lock();
  if (!scene || !frame) return;
  scene->draw_list.add(std::shared_ptr<draw::node_t>(frame->lo));
  scene->draw_list.add(std::shared_ptr<draw::node_t>(frame->hi));
}

std::vector<D3DXVECTOR3> overlay_cache_t::grid_segments(const cell_rect_t& r) const {
  using namespace detail_overlay;
  std::vector<D3DXVECTOR3> out;
  // Also asked about neighbours one step outside the floor, so it relies on cell_at accepting such
  // points.
  auto walkable = [&](std::int32_t x, std::int32_t y) { return floor_.cell_at(int_point_t{x, y}).walkable != 0; };
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      if (!walkable(x, y)) continue;
      const D3DXVECTOR3 c = centre(floor_.cell_of({x, y}));
      const float l = c.x - kHalfCell, rt = c.x + kHalfCell, top = c.z + kHalfCell, bottom = c.z - kHalfCell;
      auto segment = [&](float x0, float z0, float x1, float z1) {
        out.push_back({x0, kGridHeight, z0});
        out.push_back({x1, kGridHeight, z1});
      };
      // A walkable cell always draws its right and bottom edges, and its left and top ones only
      // where no walkable neighbour supplies them, so a shared edge is not drawn twice. Two
      // walkable cells side by side with nothing around them give 4 + 3 = 7 segments, or 14
      // points.
      segment(rt, top, rt, bottom);
      segment(l, bottom, rt, bottom);
      if (!walkable(x - 1, y)) segment(l, top, l, bottom);
      if (!walkable(x, y - 1)) segment(l, top, rt, top);
    }
  }
  return out;
}

std::vector<D3DXVECTOR3> overlay_cache_t::outlines(const std::vector<grid_no>& cells) const {
  std::vector<D3DXVECTOR3> out;
  for (grid_no n : cells) {
    // Numbers that are not on the floor are skipped whole, which keeps the point count a multiple
    // of 5.
    if (floor_.point_of(n) == unset_point) continue;
    detail_overlay::add_outline(out, detail_overlay::centre(n));
  }
  return out;
}

std::shared_ptr<grid_line_t> overlay_cache_t::grid_lines(const cell_rect_t* area, bool dimmed) {
  const D3DCOLOR colour = dimmed ? grid_dimmed_colour : grid_colour;
  if (!area) {
    if (auto live = floor_grid_[dimmed].lock()) return live;
    // Built at the first whole-floor request and then kept for both the bright and the dimmed
    // grid, so the floor's size and walkable cells must be settled by that time. Each overlay gets
    // its own copy of the points.
    if (!floor_segments_) {
      floor_segments_ = std::make_shared<const std::vector<D3DXVECTOR3>>(grid_segments(
          {0, 0, static_cast<std::int32_t>(floor_.width), static_cast<std::int32_t>(floor_.height)}));
    }
    auto made = std::make_shared<grid_line_t>(*floor_segments_, 2, colour, 0, false);
    floor_grid_[dimmed] = made;
    enlist(made);
    return made;
  }
  const std::pair<cell_rect_t, bool> key{*area, dimmed};
  if (auto live = detail_overlay::find_live(area_grids_, key)) return live;
  auto made = std::make_shared<grid_line_t>(grid_segments(*area), 2, colour, 0, false);
  area_grids_.emplace_back(key, made);
  enlist(made);
  return made;
}

std::shared_ptr<raw_grid_pts_t> overlay_cache_t::cell_outlines(const std::vector<grid_no>& cells, D3DCOLOR colour) {
  // The list is compared element by element, so the same cells in another order count as a
  // different overlay.
  const auto key = std::make_pair(cells, colour);
  if (auto live = detail_overlay::find_live(outlines_, key)) return live;
  auto made = std::make_shared<raw_grid_pts_t>(outlines(cells), 5, colour, 0, false);
  outlines_.emplace_back(key, made);
  enlist(made);
  return made;
}

std::shared_ptr<raw_grid_box_t> overlay_cache_t::cell_boxes(const std::vector<grid_no>& cells) {
  if (auto live = detail_overlay::find_live(boxes_, cells)) return live;
  std::vector<D3DXVECTOR3> quads;
  for (grid_no n : cells) {
    if (floor_.point_of(n) == unset_point) continue;
    const D3DXVECTOR3 c = detail_overlay::centre(n);
    using detail_overlay::kMark;
    // Corners go around the square from the low-x, high-z one, the order the box drawer needs for
    // its two triangles.
    quads.push_back({c.x - kMark, detail_overlay::kBoxHeight, c.z + kMark});
    quads.push_back({c.x + kMark, detail_overlay::kBoxHeight, c.z + kMark});
    quads.push_back({c.x + kMark, detail_overlay::kBoxHeight, c.z - kMark});
    quads.push_back({c.x - kMark, detail_overlay::kBoxHeight, c.z - kMark});
  }
  auto made = std::make_shared<raw_grid_box_t>(std::move(quads), cell_box_colour, 0);
  boxes_.emplace_back(cells, made);
  enlist(made);
  return made;
}

std::vector<grid_no> overlay_cache_t::ray_cells(grid_no start, std::int32_t direction) const {
  std::vector<grid_no> out;
  // This check also keeps the loop finite: dir_offset gives (0, 0) for other values, and a
  // walkable start would then be added forever.
  if (direction < 0 || direction > 7) return out;
  const int_point_t step = dir_offset(direction);
  int_point_t at = floor_.point_of(start);
  if (at == unset_point) return out;
  for (;;) {
    // Steps before testing, so the start cell is neither included nor required to be walkable.
    // From (2, 2) in direction 2, with (3, 2) and (4, 2) walkable and (5, 2) not, the result is
    // the two cells between. Diagonal steps do not look at the cells they pass between.
    at = {at.x + step.x, at.y + step.y};
    const grid_no n = floor_.cell_of(at);
    if (n < 0 || !floor_.cell_at(n).walkable) break;
    out.push_back(n);
  }
  return out;
}

std::shared_ptr<raw_grid_dir_t> overlay_cache_t::cell_directions(grid_no start, std::int32_t direction,
                                                                 D3DCOLOR colour) {
  const auto key = std::make_tuple(start, direction, colour);
  if (auto live = detail_overlay::find_live(rays_, key)) return live;
  // A blocked ray gives an overlay without points, not a null pointer.
  auto made = std::make_shared<raw_grid_dir_t>(outlines(ray_cells(start, direction)), 5, colour, 0, false);
  rays_.emplace_back(key, made);
  enlist(made);
  return made;
}

std::shared_ptr<grid_dir_t> overlay_cache_t::corner_rays(const cell_rect_t& r) {
  if (auto live = detail_overlay::find_live(corner_rays_, r)) return live;
  // The group is not enlisted itself: cell_directions already does that for its rays. The group
  // holds the rays strongly while the cache holds the group weakly, so dropping the last handle
  // frees rays nobody else holds.
  auto made = std::make_shared<grid_dir_t>();
  made->area = r;
  made->rays[0] = cell_directions(floor_.cell_of({r.x1 - 1, r.y0}), 1, corner_ray_colour);
  made->rays[1] = cell_directions(floor_.cell_of({r.x1 - 1, r.y1 - 1}), 3, corner_ray_colour);
  made->rays[2] = cell_directions(floor_.cell_of({r.x0, r.y1 - 1}), 5, corner_ray_colour);
  made->rays[3] = cell_directions(floor_.cell_of({r.x0, r.y0}), 7, corner_ray_colour);
  corner_rays_.emplace_back(r, made);
  return made;
}

std::shared_ptr<grid_oblique_t> overlay_cache_t::oblique_marks(const cell_rect_t& r, std::int32_t d) {
  const auto key = std::make_pair(d, r);
  if (auto live = detail_overlay::find_live(obliques_, key)) return live;
  auto made = std::make_shared<grid_oblique_t>();
  made->direction = d;
  made->area = r;
  auto ray = [&](std::int32_t x, std::int32_t y) {
    made->rays.push_back(cell_directions(floor_.cell_of({x, y}), d, oblique_colour));
  };
  // Straight directions start one ray from each cell of the side they leave through, diagonals a
  // single one from the matching corner. Columns 2 to 4 with direction 0 give three rays from row
  // y0. Any other direction gives a group without rays, which is cached too.
  switch (d) {
    case 0: for (std::int32_t x = r.x0; x < r.x1; ++x) ray(x, r.y0); break;
    case 2: for (std::int32_t y = r.y0; y < r.y1; ++y) ray(r.x1 - 1, y); break;
    case 4: for (std::int32_t x = r.x0; x < r.x1; ++x) ray(x, r.y1 - 1); break;
    case 6: for (std::int32_t y = r.y0; y < r.y1; ++y) ray(r.x0, y); break;
    case 1: ray(r.x1 - 1, r.y0); break;
    case 3: ray(r.x1 - 1, r.y1 - 1); break;
    case 5: ray(r.x0, r.y1 - 1); break;
    case 7: ray(r.x0, r.y0); break;
    default: break;
  }
  obliques_.emplace_back(key, made);
  return made;
}

std::shared_ptr<grid_enclosed_t> overlay_cache_t::enclosed_area(const cell_rect_t& r) {
  std::erase_if(frames_, [](const auto& e) { return e.second.expired(); });
  // The map needs an ordering, which cell_rect_t does not define, so the four bounds are packed
  // into a tuple.
  const auto key = std::make_tuple(r.x0, r.y0, r.x1, r.y1);
  if (auto it = frames_.find(key); it != frames_.end())
    if (auto live = it->second.lock()) return live;
  auto made = std::make_shared<grid_enclosed_t>(r);
  frames_[key] = made;
  enlist(made);
  return made;
}

}  // namespace varune::stratum
