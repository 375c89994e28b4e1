/*
 * Builds flat coloured triangles on the floor grid and draws them in the 3-D scene. The
 * constructors and the arrow functions turn cells and directions into world-space vertices once,
 * and draw() submits that list without changing it. The factories at the end put a mark in the
 * holder's render list and return it as an untyped handle; dropping the handle takes the mark
 * away. Unset or empty input adds no vertices, which the arrow factories report as null.
 */
#include "interface/hud/floor_marks.h"

#include <cmath>
#include <memory>

#include "interface/core/implement.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "stratum/grid.h"
#include "vlib/holder_3d.h"
#include "vlib/input_dispatch.h"

namespace varune::Interface {

namespace detail_floor_marks {

// Adds the node to the 3-D holder's render list (which keeps it only while
// the returned handle lives).
std::shared_ptr<void> listed(const core::has_3d_t* holder, std::shared_ptr<floor_mark_t> mark) {
  // Without a holder or a render list the caller still gets a handle, but the mark is not listed
  // for drawing.
  if (holder && holder->render_list)
    holder->render_list->add(std::shared_ptr<render::node_t>(mark, static_cast<render::node_t*>(mark.get())));
  return mark;
}

}  // namespace detail_floor_marks

// Keeps the RGB part and halves the alpha: 0x80FF0000 becomes 0x40FF0000. Every mark passes
// through here, so callers give twice the opacity they want.
floor_mark_t::floor_mark_t(std::uint32_t argb) : colour((argb & 0xFFFFFFu) | ((argb >> 1) & 0x7F000000u)) {}

floor_mark_t::floor_mark_t(const std::vector<grid_rect_t>& rects, std::uint32_t argb) : floor_mark_t(argb) {
  for (const grid_rect_t& r : rects) {
    if (r.x0 == kUnset || r.y0 == kUnset || r.x1 == kUnset || r.y1 == kUnset) continue;
    // The far edges are exclusive, so a single cell 3 is x0 = 3, x1 = 4 and covers 2.5 to 3.5;
    // equal edges mean an empty rectangle.
    if (r.x1 <= r.x0 || r.y1 <= r.y0) continue;
    // Cell (x, y) spans x - 0.5 … x + 0.5 in grid coordinates.
    const D3DXVECTOR3 a = stratum::point_to_world({static_cast<float>(r.x0) - 0.5f, static_cast<float>(r.y0) - 0.5f},
                                                  kFloorMarkLift);
    const D3DXVECTOR3 b = stratum::point_to_world({static_cast<float>(r.x1) - 0.5f, static_cast<float>(r.y1) - 0.5f},
                                                  kFloorMarkLift);
    const floor_mark_vertex_t p00{a.x, a.y, a.z, colour}, p10{b.x, a.y, a.z, colour};
    const floor_mark_vertex_t p01{a.x, a.y, b.z, colour}, p11{b.x, a.y, b.z, colour};
    // Two triangles that share the diagonal from p00 to p11.
    for (const floor_mark_vertex_t& v : {p00, p10, p11, p00, p11, p01}) vertices.push_back(v);
  }
}

void floor_mark_t::add_triangle(float_point_t a, float_point_t b, float_point_t c) {
  // Vertices are added in threes here and in sixes for rectangles, so draw() can divide the count
  // by 3 without a remainder.
  for (const float_point_t& p : {a, b, c}) {
    const D3DXVECTOR3 w = stratum::point_to_world({p.x, p.y}, kFloorMarkLift);
    vertices.push_back({w.x, w.y, w.z, colour});
  }
}

void floor_mark_t::add_arrow(float_point_t at, std::int32_t direction, float length, float width) {
  if (direction < 0 || direction > 7 || std::isnan(at.x) || std::isnan(at.y)) return;
  const stratum::int_point_t o = stratum::dir_offset(direction);
  // Scales diagonal offsets to unit length: (1, 1) becomes about (0.71, 0.71), so arrows have the
  // same size in all directions.
  const float n = std::sqrt(static_cast<float>(o.x * o.x + o.y * o.y));
  const float ux = static_cast<float>(o.x) / n, uy = static_cast<float>(o.y) / n;
  const float half = length * 0.5f, side = width * 0.5f;
  // The centre of the arrow's length lies on the given point. At (2, 2) with offset (1, 0), length
  // 0.6 and width 0.7, the tip is (2.3, 2) and the base corners are (1.7, 2.35) and (1.7, 1.65).
  const float_point_t tip{at.x + ux * half, at.y + uy * half};
  const float_point_t left{at.x - ux * half - uy * side, at.y - uy * half + ux * side};
  const float_point_t right{at.x - ux * half + uy * side, at.y - uy * half - ux * side};
  add_triangle(tip, left, right);
}

void add_turn_arrows(floor_mark_t& mark, const grid_rect_t& rect) {
  if (rect.x0 == kUnset || rect.y0 == kUnset || rect.x1 == kUnset || rect.y1 == kUnset) return;
  if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return;
  // Centre and half extents in grid coordinates; the arrows sit on the
  // centres of the cells just outside the rectangle.
  const float hx = static_cast<float>(rect.x1 - rect.x0) * 0.5f, hy = static_cast<float>(rect.y1 - rect.y0) * 0.5f;
  // For x0 = 2 and x1 = 4 the half extent is 1 and the centre 2.5, so the offsets -1 and 1 below
  // land on 1 and 4, the columns on either side of cells 2 and 3.
  const float cx = static_cast<float>(rect.x0) - 0.5f + hx, cy = static_cast<float>(rect.y0) - 0.5f + hy;
  for (std::int32_t d = 0; d < 8; ++d) {
    const stratum::int_point_t o = stratum::dir_offset(d);
    mark.add_arrow({cx + static_cast<float>(o.x) * (hx + 0.5f), cy + static_cast<float>(o.y) * (hy + 0.5f)}, d,
                   0.45f, 0.6f);
  }
}

void add_facing_arrow(floor_mark_t& mark, cell_t cell, std::int32_t facing) {
  if (cell.x == kUnset || cell.y == kUnset || facing < 0 || facing > 7) return;
  const stratum::int_point_t o = stratum::dir_offset(facing);
  // The arrow lies in the neighbouring cell it points to, not in the cell itself: cell (4, 2) with
  // offset (1, 0) puts it at (5, 2).
  mark.add_arrow({static_cast<float>(cell.x + o.x), static_cast<float>(cell.y + o.y)}, facing, 0.6f, 0.7f);
}

void floor_mark_t::draw(render_context_t& context) {
  if (context.pass != 2 || vertices.empty()) return;
  IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  // The state guards are named locals so that they last until the draw call is done; a temporary
  // would end on its own line.
  graphic::fvf_guard_t fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  graphic::texture_guard_t texture;
  texture.save_and_clear();
  // Colour and alpha both come straight from the vertices, so no texture or lighting alters the
  // mark's colour.
  graphic::texture_stage_guard_t colour_op(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  graphic::texture_stage_guard_t colour_arg(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  graphic::texture_stage_guard_t alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  graphic::texture_stage_guard_t alpha_arg(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  graphic::render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
  graphic::render_state_guard_t source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  graphic::render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  graphic::render_state_guard_t alpha_test(D3DRS_ALPHATESTENABLE, FALSE);
  graphic::render_state_guard_t depth(D3DRS_ZENABLE, TRUE);
  // Nearer geometry still hides the marks, but they leave the depth buffer alone and so do not
  // hide what is drawn later.
  graphic::render_state_guard_t depth_write(D3DRS_ZWRITEENABLE, FALSE);
  graphic::render_state_guard_t depth_func(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  graphic::render_state_guard_t fog(D3DRS_FOGENABLE, FALSE);
  graphic::render_state_guard_t lighting(D3DRS_LIGHTING, FALSE);
  // Corner order follows the grid direction and is not kept to one winding, so culling has to be
  // off.
  graphic::render_state_guard_t cull(D3DRS_CULLMODE, D3DCULL_NONE);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXMATRIX world;
  // The vertices are already in world space and need an identity transform. The previous one is
  // put back only if it could be read, since world is otherwise uninitialised.
  const bool world_read = device->GetTransform(D3DTS_WORLD, &world) >= 0;
  device->SetTransform(D3DTS_WORLD, &identity);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3), vertices.data(),
                          sizeof(floor_mark_vertex_t));
  if (world_read) device->SetTransform(D3DTS_WORLD, &world);
}

// --- the facade's floor marks ---

std::shared_ptr<void> implement_t::make_hover_highlight(const grid_rect_t& rect) {
  return detail_floor_marks::listed(holder3d, std::make_shared<floor_mark_t>(std::vector<grid_rect_t>{rect},
                                                                             kHoverHighlightColour));
}

// The framework's pointer mark of the kind: it carries the kind while it
// lives and draws nothing of its own.
std::shared_ptr<void> implement_t::make_pointer_mark(std::int32_t kind) {
  return pointer_manager().make_pointer_mark(kind);
}

// The turn mode's arrows around the rectangle; null when none can be drawn.
std::shared_ptr<void> implement_t::make_turn_arrows(const grid_rect_t& rect) {
  auto mark = std::make_shared<floor_mark_t>(kTurnArrowColour);
  add_turn_arrows(*mark, rect);
  // An unset or empty rectangle leaves no vertices, and null tells the caller so instead of a
  // handle that draws nothing.
  if (mark->vertices.empty()) return nullptr;
  return detail_floor_marks::listed(holder3d, std::move(mark));
}

// The facing arrow of the cell; null for a facing outside 0..7.
std::shared_ptr<void> implement_t::make_facing_arrow(cell_t cell, std::int32_t facing) {
  auto mark = std::make_shared<floor_mark_t>(kFacingArrowColour);
  add_facing_arrow(*mark, cell, facing);
  if (mark->vertices.empty()) return nullptr;
  return detail_floor_marks::listed(holder3d, std::move(mark));
}

std::shared_ptr<void> implement_t::make_area_mark(const std::vector<cell_t>& cells, std::uint32_t colour) {
  std::vector<grid_rect_t> rects;
  rects.reserve(cells.size());
  for (const cell_t& c : cells) {
    if (c.x == kUnset || c.y == kUnset) continue;
    // The far edges are exclusive, so one cell needs + 1 on both axes.
    rects.push_back({c.x, c.y, c.x + 1, c.y + 1});
  }
  // Each cell gets its own square, so a cell listed twice is blended twice and looks stronger. If
  // no cell is set, the caller still gets a handle, to an empty mark.
  return detail_floor_marks::listed(holder3d, std::make_shared<floor_mark_t>(rects, colour));
}

}  // namespace varune::Interface
