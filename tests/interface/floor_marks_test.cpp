// The floor marks: the quads over cells and rectangles, the turn mode's
// arrows and facing arrow, the render list holding them only while the
// handle lives, the draw in pass 2 with its states restored, and pictures
// on the OpenGL device.
#include "interface/hud/floor_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "interface/core/implement.h"
#include "render/d3d_app.h"
#include "stratum/grid.h"
#include "tests/interface/support/hud_fixture.h"
#include "tests/support/golden_image.h"
#include "vlib/holder_3d.h"
#include "vlib/input_dispatch.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;

// The colour of vertex i of a recorded floor-mark draw (x, y, z, colour).
std::uint32_t MarkColour(const widgettest::Observed& d, std::size_t i) {
  std::uint32_t c;
  std::memcpy(&c, d.bytes.data() + i * d.stride + 12, 4);
  return c;
}

// A vertex back in grid coordinates (a cell's centre is its x, y) on the
// 10 x 8 floor of the fixture.
std::pair<float, float> GridOf(const vi::floor_mark_vertex_t& v) {
  return {v.x / 5.0f + 5.0f, 7.0f - (v.z / 5.0f + 4.0f)};
}

// The cell a triangle lies in (all three corners inside it, edges
// included), or {-99, -99} when it straddles cells; and its tip, the
// corner farthest from `from`.
struct triangle_t {
  std::pair<int, int> cell{-99, -99};
  std::pair<float, float> tip;
};
triangle_t Triangle(const vi::floor_mark_t& mark, std::size_t i, std::pair<float, float> from) {
  triangle_t t;
  float best = -1.0f;
  std::pair<int, int> cell{-99, -99};
  bool one = true;
  for (std::size_t k = 0; k < 3; ++k) {
    const auto g = GridOf(mark.vertices[3 * i + k]);
    // A corner on a cell's edge belongs to the cell the triangle's centre is in.
    const std::pair<int, int> c{static_cast<int>(std::lround(g.first)), static_cast<int>(std::lround(g.second))};
    if (std::fabs(g.first - static_cast<float>(c.first)) > 0.5f + 1e-4f ||
        std::fabs(g.second - static_cast<float>(c.second)) > 0.5f + 1e-4f)
      one = false;
    if (k == 0) cell = c;
    if (c != cell) one = false;
    const float d = std::hypot(g.first - from.first, g.second - from.second);
    if (d > best) best = d, t.tip = g;
  }
  if (one) t.cell = cell;
  return t;
}

class FloorMarks : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    saved_w = varune::stratum::floor_width;
    saved_h = varune::stratum::floor_height;
    varune::stratum::floor_width = 10;
    varune::stratum::floor_height = 8;
  }
  void TearDown() override {
    if (stage) stage->core().holder3d = nullptr;
    holder_.reset();  // before the device goes
    varune::stratum::floor_width = saved_w;
    varune::stratum::floor_height = saved_h;
    HudTest::TearDown();
  }
  // A camera looking down on the 10 x 8 floor from above and in front.
  void LookDown() {
    LookAt(-2.5f, 50.0f, -40.0f, -2.5f, 0.0f, -2.5f);
  }
  int Listed(const void* node) {
    int n = 0;
    holder.render_list->for_each([&](varune::render::node_t& x) { n += node == nullptr || &x == node; });
    return n;
  }
  void DrawPasses() {
    varune::render_context_t context;
    for (int pass = 0; pass < 8; ++pass) {
      context.pass = pass;
      holder.render_list->draw_all(context);
    }
  }

  std::unique_ptr<varune::core::has_3d_t> holder_ = std::make_unique<varune::core::has_3d_t>();
  varune::core::has_3d_t& holder = *holder_;
  std::uint32_t saved_w = 0, saved_h = 0;
};

TEST_F(FloorMarks, QuadsCoverTheCellsAndRectanglesWithHalfTheAlpha) {
  // Cell (0, 0) of a 10 x 8 floor is centred on world (-25, 15).
  const vi::floor_mark_t one({{0, 0, 1, 1}}, 0xFFFFD680u);
  ASSERT_EQ(one.vertices.size(), 6u);
  EXPECT_EQ(one.colour, 0x7FFFD680u);
  float min_x = 1e9f, max_x = -1e9f, min_z = 1e9f, max_z = -1e9f;
  for (const vi::floor_mark_vertex_t& v : one.vertices) {
    min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
    min_z = std::min(min_z, v.z), max_z = std::max(max_z, v.z);
    EXPECT_EQ(v.y, vi::kFloorMarkLift);
    EXPECT_EQ(v.colour, 0x7FFFD680u);
  }
  EXPECT_EQ(min_x, -27.5f);
  EXPECT_EQ(max_x, -22.5f);
  EXPECT_EQ(min_z, 12.5f);
  EXPECT_EQ(max_z, 17.5f);

  // A 2 x 1 rectangle is one quad twice as wide; empty and unset ones give none.
  const vi::floor_mark_t wide({{3, 3, 5, 4}, {2, 2, 2, 3}, {vi::kUnset, 0, 1, 1}, {4, 4, 3, 5}}, 0x40000000u);
  ASSERT_EQ(wide.vertices.size(), 6u);
  EXPECT_EQ(wide.colour, 0x20000000u);
  EXPECT_FLOAT_EQ(wide.vertices[1].x - wide.vertices[0].x, 10.0f);
}

// One arrowhead per direction in the cells around the rectangle, each
// pointing away from it; the facing arrow in the next cell of the facing.
TEST_F(FloorMarks, TurnArrowsSurroundTheRectangleAndPointAway) {
  const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  struct case_t {
    vi::grid_rect_t rect;
    std::pair<float, float> centre;
  };
  for (const case_t& c : {case_t{{4, 4, 5, 5}, {4.0f, 4.0f}}, case_t{{6, 2, 8, 4}, {6.5f, 2.5f}}}) {
    SCOPED_TRACE(c.rect.x1 - c.rect.x0);
    vi::floor_mark_t arrows(vi::kTurnArrowColour);
    vi::add_turn_arrows(arrows, c.rect);
    ASSERT_EQ(arrows.vertices.size(), 24u) << "eight triangles";
    EXPECT_EQ(arrows.colour, 0x60FFFFFFu);
    const int size = c.rect.x1 - c.rect.x0;
    for (int d = 0; d < 8; ++d) {
      SCOPED_TRACE(d);
      const triangle_t t = Triangle(arrows, static_cast<std::size_t>(d), c.centre);
      // The cell just outside the rectangle in direction d, on its middle
      // for a 1 x 1 rectangle and beside its corner or edge otherwise.
      const int ex = dx[d] < 0 ? c.rect.x0 - 1 : dx[d] > 0 ? c.rect.x1 : -1;
      const int ey = dy[d] < 0 ? c.rect.y0 - 1 : dy[d] > 0 ? c.rect.y1 : -1;
      if (size == 1) {
        EXPECT_EQ(t.cell, (std::pair<int, int>{dx[d] ? ex : c.rect.x0, dy[d] ? ey : c.rect.y0}));
      }
      if (dx[d] != 0) {
        EXPECT_GT(dx[d] * (t.tip.first - c.centre.first), static_cast<float>(size) * 0.5f);
      }
      if (dy[d] != 0) {
        EXPECT_GT(dy[d] * (t.tip.second - c.centre.second), static_cast<float>(size) * 0.5f);
      }
      // Pointing along d: the tip lies on the line from the centre in d.
      EXPECT_NEAR(dy[d] * (t.tip.first - c.centre.first), dx[d] * (t.tip.second - c.centre.second), 1e-4f);
    }
    for (const vi::floor_mark_vertex_t& v : arrows.vertices) EXPECT_EQ(v.y, vi::kFloorMarkLift);
  }

  // The facing arrow of cell (4, 4): one triangle in the next cell, tip away.
  for (int d = 0; d < 8; ++d) {
    vi::floor_mark_t facing(vi::kFacingArrowColour);
    vi::add_facing_arrow(facing, {4, 4}, d);
    ASSERT_EQ(facing.vertices.size(), 3u);
    const triangle_t t = Triangle(facing, 0, {4.0f, 4.0f});
    EXPECT_EQ(t.cell, (std::pair<int, int>{4 + dx[d], 4 + dy[d]})) << d;
    EXPECT_NEAR(dy[d] * (t.tip.first - 4.0f), dx[d] * (t.tip.second - 4.0f), 1e-4f) << d;
    EXPECT_GT(std::hypot(t.tip.first - 4.0f, t.tip.second - 4.0f), 1.2f) << d;
  }

  // Nothing for an empty or unset rectangle, a facing outside 0..7 or an unset cell.
  vi::floor_mark_t none(vi::kTurnArrowColour);
  vi::add_turn_arrows(none, {3, 3, 3, 4});
  vi::add_turn_arrows(none, {vi::kUnset, 3, 4, 4});
  vi::add_facing_arrow(none, {4, 4}, 8);
  vi::add_facing_arrow(none, {4, 4}, -1);
  vi::add_facing_arrow(none, {vi::kUnset, 4}, 2);
  EXPECT_TRUE(none.vertices.empty());
}

TEST_F(FloorMarks, TheCoreListsEachMarkWhileItsHandleLives) {
  MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  stage->core().holder3d = &holder;
  vi::interface_t& f = stage->core();
  auto area = f.make_area_mark({{1, 1}, {2, 1}, {vi::kUnset, 3}}, 0xFFFFD680u);
  auto hover = f.make_hover_highlight({3, 3, 4, 4});
  ASSERT_NE(area, nullptr);
  ASSERT_NE(hover, nullptr);
  EXPECT_EQ(Listed(nullptr), 2);
  EXPECT_EQ(static_cast<vi::floor_mark_t*>(area.get())->vertices.size(), 12u) << "two cells; the unset one left out";
  area.reset();
  EXPECT_EQ(Listed(nullptr), 1);
  EXPECT_EQ(Listed(hover.get()), 1);
  hover.reset();
  EXPECT_EQ(Listed(nullptr), 0);

  // Without a 3-D holder the handle is still made; nothing is listed.
  stage->core().holder3d = nullptr;
  EXPECT_NE(f.make_area_mark({{1, 1}}, 0xFFFFFFFFu), nullptr);

  // The turn mode's arrows and facing arrow, listed while kept; none made
  // where nothing can be drawn.
  stage->core().holder3d = &holder;
  auto arrows = f.make_turn_arrows({3, 3, 4, 4});
  auto facing = f.make_facing_arrow({3, 3}, 6);
  ASSERT_NE(arrows, nullptr);
  ASSERT_NE(facing, nullptr);
  EXPECT_EQ(Listed(nullptr), 2);
  EXPECT_EQ(static_cast<vi::floor_mark_t*>(arrows.get())->vertices.size(), 24u);
  EXPECT_EQ(static_cast<vi::floor_mark_t*>(facing.get())->vertices.size(), 3u);
  EXPECT_EQ(f.make_turn_arrows({}), nullptr);
  EXPECT_EQ(f.make_facing_arrow({3, 3}, 8), nullptr);
  EXPECT_EQ(Listed(nullptr), 2);
  arrows.reset();
  EXPECT_EQ(Listed(facing.get()), 1);
  EXPECT_EQ(Listed(nullptr), 1);
  facing.reset();
  EXPECT_EQ(Listed(nullptr), 0);

  // The pointer mark is the framework's mark of the kind.
  auto pointer = f.make_pointer_mark(3);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(static_cast<varune::pointer_manager_t::mark_t*>(pointer.get())->kind, 3);
}

TEST_F(FloorMarks, DrawsInPassTwoOnlyInListOrderAndRestoresStates) {
  MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  LookDown();
  stage->core().holder3d = &holder;
  vi::interface_t& f = stage->core();
  auto area = f.make_area_mark({{1, 1}, {2, 1}}, 0xFFFFD680u);
  auto hover = f.make_hover_highlight({3, 3, 5, 4});
  auto empty = f.make_area_mark({}, 0xFFFFD680u);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  Observe();
  DrawPasses();
  ASSERT_EQ(draws.size(), 2u) << "one draw per mark with quads, in pass 2";
  // Equal depths keep the order they were added in.
  EXPECT_EQ(draws[0].primitives, 4u);
  EXPECT_EQ(MarkColour(draws[0], 0), 0x7FFFD680u);
  EXPECT_EQ(draws[1].primitives, 2u);
  EXPECT_EQ(MarkColour(draws[1], 0), vi::floor_mark_t({}, vi::kHoverHighlightColour).colour);
  for (const auto& d : draws) {
    EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(d.fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(d.texture, nullptr);
  }
  DWORD cull = 0, zwrite = 0, lighting = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  device->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
  device->GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CW));
  EXPECT_EQ(zwrite, static_cast<DWORD>(TRUE));
  EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
}

// The turn mode as the battle scene makes it: the arrows, then the facing
// arrow, one draw each in pass 2 in that order, drawn over each other.
TEST_F(FloorMarks, TurnArrowsThenTheFacingArrowDrawInPassTwo) {
  MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  LookDown();
  stage->core().holder3d = &holder;
  vi::interface_t& f = stage->core();
  auto arrows = f.make_turn_arrows({4, 4, 5, 5});
  auto facing = f.make_facing_arrow({4, 4}, 2);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  Observe();
  DrawPasses();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].primitives, 8u);
  EXPECT_EQ(MarkColour(draws[0], 0), 0x60FFFFFFu);
  EXPECT_EQ(draws[1].primitives, 1u);
  EXPECT_EQ(MarkColour(draws[1], 0), 0x7FFFD680u);
  for (const auto& d : draws) {
    EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(d.texture, nullptr);
  }
  DWORD zwrite = 0;
  device->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
  EXPECT_EQ(zwrite, static_cast<DWORD>(TRUE));

  // A turn rebuilds both (the scene's refresh): the old ones leave the list.
  arrows = f.make_turn_arrows({4, 4, 5, 5});
  facing = f.make_facing_arrow({4, 4}, 3);
  draws.clear();
  DrawPasses();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].primitives, 8u);
  EXPECT_EQ(draws[1].primitives, 1u);
}

TEST_F(FloorMarks, PictureOfTheTurnArrowsAndTheFacingArrow) {
  MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
  LookDown();
  stage->core().holder3d = &holder;
  vi::interface_t& f = stage->core();
  // A player at (4, 4) facing right (direction 2), one at (1, 1) facing
  // down-left (direction 5), and the arrows around a 2 x 2 rectangle.
  auto arrows = f.make_turn_arrows({4, 4, 5, 5});
  auto facing = f.make_facing_arrow({4, 4}, 2);
  auto corner_arrows = f.make_turn_arrows({1, 1, 2, 2});
  auto corner_facing = f.make_facing_arrow({1, 1}, 5);
  auto big_arrows = f.make_turn_arrows({7, 1, 9, 3});
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u, 1.0f, 0);
  DrawPasses();
  device->EndScene();
  UINT w = 0, h = 0;
  const std::vector<std::uint32_t> px = BackBuffer(&w, &h);
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/turn-arrows", px, w, h));
}

TEST_F(FloorMarks, PictureOfAnAreaMarkAndTheHoverHighlight) {
  MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
  LookDown();
  stage->core().holder3d = &holder;
  vi::interface_t& f = stage->core();
  // A facing mark two cells long in front of a unit at (4, 4), the hover
  // over a 2 x 2 unit at (6, 2), and a red mark over the corner cell.
  auto area = f.make_area_mark({{4, 3}, {4, 2}}, 0xFFFFD680u);
  auto hover = f.make_hover_highlight({6, 2, 8, 4});
  auto corner = f.make_area_mark({{0, 0}}, 0xFFFF0000u);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u, 1.0f, 0);
  DrawPasses();
  device->EndScene();
  UINT w = 0, h = 0;
  const std::vector<std::uint32_t> px = BackBuffer(&w, &h);
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/floor-marks", px, w, h));
}

}  // namespace VARUNE_TEST_NS
