// The floor marks: the quads over cells and rectangles, the render list
// holding them only while the handle lives, the draw in pass 2 with its
// states restored, and a picture on the OpenGL device.
#include "interface/hud/floor_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(-2.5f, 50.0f, -40.0f), at(-2.5f, 0.0f, -2.5f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1280.0f / 720.0f, 1.0f, 500.0f);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DVIEWPORT9 viewport{0, 0, 1280, 720, 0.0f, 1.0f};
    device->SetViewport(&viewport);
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
