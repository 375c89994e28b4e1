// The arc arrow: the head by length and slope, the ribbon's vertex and index
// counts with its closed outline, the zero-length arc, and the draw in
// render pass 7 only, restoring the states it changes.
#include "interface/hud/arrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/d3d_app.h"
#include "tests/interface/support/hud_fixture.h"
#include "vlib/holder_3d.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;

// Checks the arc arrow from its numbers to its draw calls. The head's size comes from a free
// function, the constructor turns two points, a width and a colour into fill vertices, indices and
// an outline, and draw sends those to the device in one render pass. The fixture supplies a
// recording screen and a camera, and Observe marks the point from which draws are recorded. The
// last test covers ownership: the render list refers to an arrow that its caller keeps alive.
class Arrow : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    MakeScreen(sys::gfx::Backend::Null, 1280, 720);
    // A camera looking down on the floor from above and behind.
    LookAt(0.0f, 40.0f, -40.0f, 0.0f, 0.0f, 0.0f);
  }
};

TEST_F(Arrow, TheHeadShortensWithLengthAndSlope) {
  // Each row gives an arc length and slope with the expected head length n and start m, both
  // counted in steps along the ribbon.
  struct row_t {
    float length, slope;
    int n, m;
  };
  // Where the head fits, the two numbers add up to 30: length 10 gives 8 and 22, and slope 1
  // shortens that to 4 and 26. Length 1 gives a head of 83, longer than the ribbon, so the start
  // stops at 1. Extreme lengths and NaN still give a head of at least 1.
  const row_t rows[] = {{1.0f, 0.0f, 83, 1},       {1e-30f, 0.0f, 1, 29}, {100.0f, 0.0f, 1, 29},
                        {10.0f, 0.0f, 8, 22},      {10.0f, 1.0f, 4, 26},  {2.0f, 0.0f, 41, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1, 29}};
  for (const row_t& r : rows) {
    const vi::arrow_head_t head = vi::arrow_head(r.length, r.slope);
    EXPECT_EQ(head.length, r.n) << r.length << " " << r.slope;
    EXPECT_EQ(head.start, r.m) << r.length << " " << r.slope;
  }
}

TEST_F(Arrow, TheRibbonHas64VerticesThirtyQuadsAndAClosedOutline) {
  const float from[3] = {-10.0f, 0.0f, 0.0f}, to[3] = {10.0f, 0.0f, 5.0f};
  vi::arrow_t arrow(from, to, 6.0f, 0xFFFF0000u);
  // The 64 vertices are 32 pairs, one vertex on each side of the arc, with room for 31 quads
  // between them. One is left out, so 30 quads x 6 indices make 180.
  EXPECT_EQ(arrow.fill.size(), 64u);
  EXPECT_EQ(arrow.indices.size(), 180u);
  EXPECT_EQ(arrow.fill[0].colour, 0x7FFF0000u) << "half alpha";
  EXPECT_EQ(arrow.outline_colour, 0xFF7F0000u) << "half bright, opaque";
  EXPECT_EQ(arrow.outline_vertices[5].colour, 0xFF7F0000u);
  // All 64 edge points and the first one again, which closes the line.
  ASSERT_EQ(arrow.outline.size(), 65u);
  EXPECT_EQ(arrow.outline.front().x, arrow.outline.back().x) << "closed";
  EXPECT_EQ(arrow.outline.front().z, arrow.outline.back().z);
  // Odd vertices form one side and even ones the other. Entry 0 is vertex 63, and after 32 entries
  // the walk turns round at vertex 0.
  EXPECT_EQ(arrow.outline.front().x, arrow.fill[63].x) << "one side backwards, from the tip";
  EXPECT_EQ(arrow.outline[32].x, arrow.fill[0].x) << "then the other forwards";
  // Every vertex is finite and the ribbon starts at the first point.
  for (const vi::arrow_vertex_t& v : arrow.fill) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  // The middle of a pair lies on the arc itself, so the first and last pairs must centre on the
  // two given points.
  EXPECT_NEAR((arrow.fill[0].x + arrow.fill[1].x) / 2, -10.0f, 0.05f);
  EXPECT_NEAR((arrow.fill[62].x + arrow.fill[63].x) / 2, 10.0f, 0.05f);
  // The quad at the head start is left out.
  const int m = arrow.head_start;
  // Each group of six indices opens with its quad's first vertex, so quad m would begin with 2 *
  // m.
  for (std::size_t k = 0; k < arrow.indices.size(); k += 6) EXPECT_NE(arrow.indices[k], 2 * m);
}

TEST_F(Arrow, AZeroLengthArcBuildsNothingAndDrawsNothing) {
  const float p[3] = {3.0f, 0.0f, 3.0f};
  vi::arrow_t arrow(p, p, 6.0f, 0xFFFF0000u);
  EXPECT_TRUE(arrow.fill.empty());
  EXPECT_TRUE(arrow.indices.empty());
  Observe();
  varune::render_context_t context;
  // The pass in which arrows do draw, so the empty list comes from the missing geometry and not
  // from the pass.
  context.pass = 7;
  arrow.draw(context);
  EXPECT_TRUE(draws.empty());
}

TEST_F(Arrow, DrawsOnlyInPassSevenTwoSidesThenItsOutlineAndRestoresStates) {
  const float from[3] = {0.0f, 0.0f, -10.0f}, to[3] = {0.0f, 0.0f, 10.0f};
  vi::arrow_t arrow(from, to, 4.0f, 0xFFFF0000u);
  ASSERT_EQ(arrow.fill.size(), 64u);
  // The states get known values before the draw, so the reads at the end show whether draw put
  // back what it found.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  Observe();
  varune::render_context_t context;
  // Passes 0 to 6 must leave the device alone, or the arrow would be drawn several times in a
  // frame.
  for (int pass = 0; pass < 7; ++pass) {
    context.pass = pass;
    arrow.draw(context);
  }
  EXPECT_TRUE(draws.empty());
  context.pass = 7;
  arrow.draw(context);
  ASSERT_GE(draws.size(), 3u) << "two sides and the outline";
  // 180 indices are 60 triangles. Both sides of the ribbon take the same list, so the first two
  // draws have equal counts.
  EXPECT_EQ(draws[0].primitives, 60u);
  EXPECT_EQ(draws[0].fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  EXPECT_EQ(draws[1].primitives, 60u);
  DWORD cull = 0, lighting = 0, zfunc = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  device->GetRenderState(D3DRS_LIGHTING, &lighting);
  device->GetRenderState(D3DRS_ZFUNC, &zfunc);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
  EXPECT_EQ(zfunc, static_cast<DWORD>(D3DCMP_ALWAYS));
}

TEST_F(Arrow, TheCoreRegistersItInTheRenderListWhileTheCallerKeepsIt) {
  varune::core::has_3d_t holder;
  stage->core().holder3d = &holder;
  const float from[3] = {-5.0f, 0.0f, 0.0f}, to[3] = {5.0f, 0.0f, 0.0f};
  auto arrow = stage->core().make_arrow(from, to, 3.0f);
  int listed = 0;
  // Nodes are compared by address and counted, so an arrow listed twice would fail as well.
  holder.render_list->for_each([&](varune::render::node_t& n) { listed += &n == arrow.get(); });
  EXPECT_EQ(listed, 1);
  // The caller holds the only owner, so destroying the arrow must also unlink it, or the list
  // would keep a dangling node.
  arrow.reset();
  listed = 0;
  holder.render_list->for_each([&](varune::render::node_t&) { ++listed; });
  EXPECT_EQ(listed, 0);
  // The holder is a local of this test, so the core must let go of it before it is destroyed.
  stage->core().holder3d = nullptr;
}

}  // namespace VARUNE_TEST_NS
