// The floor overlays: rays, the grid, the frame's geometry, the caches, and
// the passes drawn on the recording device.
#include "stratum/overlay.h"

#include <gtest/gtest.h>

#include "render/d3d_transform.h"
#include "stratum/floor.h"
#include "tests/render/render_test_app.h"
#include "tests/stratum/floor_fixture.h"
#include "tests/support/device_snapshot.h"
#include "vlib/draw_context.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace varune::stratum {
namespace VARUNE_TEST_NS {

class Overlays : public rendertest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    holder = std::make_unique<floor_holder_t>();
    ASSERT_TRUE(holder->build(testsupport::seed_of(1, 2, 3, 4), 0, 0, CreateOpenMap(10, 8)));  // 14 x 13
    f = holder->get();
  }
  void TearDown() override {
    // The floor goes before the base class takes its part down, the reverse of SetUp. `f` comes
    // from the holder and must not be used after this.
    holder.reset();
    AppTest::TearDown();
  }
  // The centre of the outline at `index` of a ray or outline overlay.
  D3DXVECTOR3 outline_centre(const base_line_t& line, std::size_t index) const {
    // An outline takes five points, and points 0 and 2 of each group are opposite corners, so
    // their mean is the centre.
    const D3DXVECTOR3& a = line.points()[index * 5];
    const D3DXVECTOR3& c = line.points()[index * 5 + 2];
    return {(a.x + c.x) * 0.5f, a.y, (a.z + c.z) * 0.5f};
  }
  std::unique_ptr<floor_holder_t> holder;
  implement_t* f = nullptr;
};

TEST_P(Overlays, ObliqueMarksAreRaysFromTheFacingSide) {
  // The rectangle's right and bottom edges are exclusive, so it covers (3, 4) and (4, 4).
  // Direction 0 is up: there is one ray per column, and it starts in row 3, outside the rectangle.
  // Two cells of five points each make the 10 points below.
  const auto marks = f->overlays().oblique_marks({3, 4, 5, 5}, 0);
  ASSERT_EQ(marks->rays.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& ray = *marks->rays[i];
    const std::int32_t x = 3 + static_cast<std::int32_t>(i);
    ASSERT_EQ(ray.points().size(), 10u) << "rows 3 and 2, then the wall";
    const D3DXVECTOR3 first = outline_centre(ray, 0), want = grid_no_to_world(f->cell_of({x, 3}));
    EXPECT_FLOAT_EQ(first.x, want.x);
    EXPECT_FLOAT_EQ(first.z, want.z);
    EXPECT_FLOAT_EQ(first.y, 0.2f);
    EXPECT_EQ(ray.colour(), oblique_colour);
    EXPECT_EQ(ray.per_primitive(), 5);
  }
  // Sides and corners by direction; other values give nothing.
  EXPECT_EQ(f->overlays().oblique_marks({3, 4, 5, 7}, 2)->rays.size(), 3u);
  EXPECT_EQ(f->overlays().oblique_marks({3, 4, 5, 7}, 1)->rays.size(), 1u);
  EXPECT_TRUE(f->overlays().oblique_marks({3, 4, 5, 7}, 8)->rays.empty());
  // A ray whose first step is a wall or off the floor is empty.
  EXPECT_TRUE(f->overlays().cell_directions(f->cell_of({2, 2}), 7, 0xFFFFFFFF)->points().empty());
  EXPECT_TRUE(f->overlays().cell_directions(f->cell_of({2, 2}), 0, 0xFFFFFFFF)->points().empty());
  EXPECT_TRUE(f->overlays().cell_directions(f->cell_of({5, 5}), 9, 0xFFFFFFFF)->points().empty());
  // The starting cell is not part of its ray: the cells are (3, 3) to (9, 9).
  EXPECT_EQ(f->overlays().ray_cells(f->cell_of({2, 2}), 3).size(), 7u) << "the diagonal to (9, 9)";
  // Corner rays: yellow, from the four corners outwards.
  const auto corners = f->overlays().corner_rays({4, 4, 6, 6});
  EXPECT_EQ(corners->rays[0]->colour(), corner_ray_colour);
  EXPECT_EQ(corners->rays[0]->points().size(), 5u * 2) << "(6, 3), (7, 2)";
  EXPECT_EQ(corners->rays[3]->points().size(), 5u * 2) << "(3, 3), (2, 2)";
}

TEST_P(Overlays, ASecondRequestSharesTheHeldOverlayUntilItIsReleased) {
  auto first = f->overlays().oblique_marks({3, 4, 5, 5}, 0);
  EXPECT_EQ(f->overlays().oblique_marks({3, 4, 5, 5}, 0), first);
  EXPECT_NE(f->overlays().oblique_marks({3, 4, 5, 5}, 4), first);
  const base_line_t* ray = first->rays[0].get();
  // Rays are shared one by one, not just as part of a set of marks: the same cell, direction and
  // colour give the very ray that the marks hold.
  EXPECT_EQ(f->overlays().cell_directions(f->cell_of({3, 4}), 0, oblique_colour).get(), ray);
  std::weak_ptr<grid_oblique_t> watch = first;
  first.reset();
  // The cache must not keep an overlay alive by itself. Once the last handle is gone the weak
  // pointer has expired, and the next request has to build a new overlay.
  EXPECT_TRUE(watch.expired());
  EXPECT_NE(f->overlays().oblique_marks({3, 4, 5, 5}, 0).get(), nullptr);

  auto grid = f->overlays().grid_lines(nullptr, false);
  EXPECT_EQ(f->overlays().grid_lines(nullptr, false), grid);
  EXPECT_NE(f->overlays().grid_lines(nullptr, true), grid);
  EXPECT_EQ(f->overlays().grid_lines(nullptr, true)->colour(), grid_dimmed_colour);
  const cell_rect_t one{2, 2, 3, 3};
  auto frame = f->overlays().enclosed_area(one);
  EXPECT_EQ(f->overlays().enclosed_area(one), frame);
  std::weak_ptr<grid_enclosed_t> frame_watch = frame;
  frame.reset();
  EXPECT_TRUE(frame_watch.expired());
  auto boxes = f->overlays().cell_boxes({f->cell_of({2, 2})});
  // The two calls pass separate lists, so the match is made on the cells in them.
  EXPECT_EQ(f->overlays().cell_boxes({f->cell_of({2, 2})}), boxes);
  EXPECT_EQ(boxes->colour(), cell_box_colour);
  ASSERT_EQ(boxes->points().size(), 4u);
  EXPECT_FLOAT_EQ(boxes->points()[0].y, 0.175f);
}

TEST_P(Overlays, TheGridOutlinesEveryWalkableCellOnce) {
  // A rectangle of 2 x 1 floor cells at the room's top-left corner: right
  // and bottom edges always, left and top edges where the neighbour is a
  // wall: 4 + 3 segments.
  const cell_rect_t area{2, 2, 4, 3};
  // The extra 3 segments are one left edge and two top edges; each segment takes two points.
  const auto grid = f->overlays().grid_lines(&area, false);
  EXPECT_EQ(grid->points().size(), 7u * 2);
  for (const D3DXVECTOR3& p : grid->points()) EXPECT_FLOAT_EQ(p.y, 0.2f);
  // The whole floor: 10 x 8 cells give 10 x 8 x 2 + 10 + 8 segments.
  EXPECT_EQ(f->overlays().grid_lines(nullptr, false)->points().size(), (10u * 8 * 2 + 10 + 8) * 2);
}

TEST_P(Overlays, TheOneCellFrameReachesBeyondTheCell) {
  const auto frame = f->overlays().enclosed_area({5, 5, 6, 6});
  const D3DXVECTOR3 c = grid_no_to_world(f->cell_of({5, 5}));
  const float beyond[3] = {0.375f, 1.0f, 1.0f};
  const float heights[3] = {0.2f, 2.0f, 2.0f};
  const D3DCOLOR colours[3] = {0x80000000, 0xC0FFFFFF, 0x40FFFFFF};
  for (int q = 0; q < 3; ++q) {
    // Each of the three quads has four vertices, with 0 and 2 at opposite corners. A cell reaches
    // 2.5 from its centre, so the first quad ends at 2.875 and the other two at 3.5.
    const auto* v = frame->vertices + 4 * q;
    EXPECT_NEAR(v[0].x, c.x - 2.5f - beyond[q], 1e-4) << q;
    EXPECT_NEAR(v[2].x, c.x + 2.5f + beyond[q], 1e-4) << q;
    EXPECT_NEAR(v[0].z, c.z - 2.5f - beyond[q], 1e-4) << q;
    EXPECT_NEAR(v[2].z, c.z + 2.5f + beyond[q], 1e-4) << q;
    EXPECT_FLOAT_EQ(v[1].y, heights[q]);
    EXPECT_EQ(v[3].colour, colours[q]);
    EXPECT_EQ(v[1].u, 0.0f);
    EXPECT_EQ(v[1].v, 1.0f);
    EXPECT_EQ(v[3].u, 1.0f);
  }
  // Priorities are signed: 0x8000000D is -2147483635, far below the 16 of the other drawer.
  EXPECT_EQ(frame->lo->priority, static_cast<std::int32_t>(0x8000000Du));
  EXPECT_EQ(frame->hi->priority, 16);
  // Drawing leaves the device as it found it, except the alpha function.
  draw_context_t context;
  const auto before = testsupport::DeviceSnapshot::Take(device);
  sys::gfx::TakeCallLog();
  frame->lo->draw(context);
  frame->hi->draw(context);
  std::size_t draws = 0;
  for (const std::string& call : sys::gfx::TakeCallLog()) draws += call.rfind("DrawIndexedPrimitiveUP(4, 0, 12", 0) == 0;
  EXPECT_EQ(draws, 3u);
  auto after = testsupport::DeviceSnapshot::Take(device);
  // Copying the old value over takes this one state out of the comparison; a change in another
  // recorded state still shows up in Diff.
  after.render[D3DRS_ALPHAFUNC] = before.render[D3DRS_ALPHAFUNC];
  EXPECT_EQ(before.Diff(after), "");
}

TEST_P(Overlays, LinePassesDrawWithTheirAlphasOnTheDevice) {
  // The passes change the alpha alone, to about three quarters and one quarter. 255 becomes 191
  // and 64, and 128 becomes 95 and 32, so the results pin the rounding as well.
  EXPECT_EQ(first_pass_colour(0xFFFFFF00), 0xBFFFFF00u);
  EXPECT_EQ(second_pass_colour(0xFFFFFF00), 0x40FFFF00u);
  EXPECT_EQ(first_pass_colour(0x80123456), 0x5F123456u);
  EXPECT_EQ(second_pass_colour(0x80123456), 0x20123456u);
  const auto ray = f->overlays().cell_directions(f->cell_of({6, 6}), 0, 0xFFFFFF00);
  ASSERT_EQ(ray->drawers().size(), 2u);
  EXPECT_EQ(ray->drawers()[0]->colour, 0xBFFFFF00u);
  EXPECT_EQ(ray->drawers()[1]->colour, 0x40FFFF00u);
  EXPECT_EQ(ray->drawers()[0]->priority, 3);
  EXPECT_EQ(ray->drawers()[1]->priority, 6);
  EXPECT_TRUE(ray->drawers()[0]->depth_test);
  // Without the depth test the fainter second pass is drawn even where something nearer covers the
  // line, while the first pass appears just where the line is in view.
  EXPECT_FALSE(ray->drawers()[1]->depth_test);
  const base_line_t single({{0, 0, 0}, {1, 0, 0}}, 2, 0x80FFFFFF, 0, true);
  ASSERT_EQ(single.drawers().size(), 1u);
  EXPECT_EQ(single.drawers()[0]->priority, static_cast<std::int32_t>(0x80000002u));
  // A line with a single pass keeps its alpha of 0x80 instead of having it split.
  EXPECT_EQ(single.drawers()[0]->colour, 0x80FFFFFFu);

  // Projected once per camera change; each pass draws one strip per cell.
  const float eye[3] = {0, 60, -40}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.8f, 16.0f / 9.0f, 1.0f, 500.0f);
  UpdateViewMatrices();
  draw_context_t context;
  // The camera has to be set and its matrices updated before this call, which fills the projected
  // points. It also comes before the snapshot, so the comparison below covers the two passes
  // alone.
  ray->prepare(context);
  ASSERT_EQ(ray->projected().size(), ray->points().size());
  const auto before = testsupport::DeviceSnapshot::Take(device);
  sys::gfx::TakeCallLog();
  for (const auto& pass : ray->drawers()) pass->draw(context);
  std::vector<std::string> calls = sys::gfx::TakeCallLog();
  std::size_t strips = 0, depth_write_off = 0;
  for (const std::string& call : calls) {
    strips += call.rfind("DrawPrimitiveUP", 0) == 0;
    // Render state 14 is D3DRS_ZWRITEENABLE.
    depth_write_off += call == "SetRenderState(14, 0x0)";
  }
  // The ray from (6, 6) covers rows 5 to 2: 20 points, or 4 outlines, and so 8 strips over both
  // passes.
  EXPECT_EQ(strips, 2u * ray->points().size() / 5) << "4 cells up to the wall, two passes";
  EXPECT_GE(depth_write_off, 2u) << "each pass turns depth writing off";
  EXPECT_EQ(before.Diff(testsupport::DeviceSnapshot::Take(device)), "");
}

// The overlays made once a scene is set join its draw list (a box's drawer
// also its advance list) and leave with their last handle.
TEST_P(Overlays, OverlaysJoinTheSceneListsWhileHeld) {
  auto scene = varune::pre_shared::make_pre_shared<varune::core::core_t>(nullptr, nullptr);
  const auto listed = [&] {
    std::size_t draws = 0, advances = 0;
    scene->draw_list.for_each([&](varune::draw::node_t&) { ++draws; });
    scene->advance_list.for_each([&](varune::advancer::node_t&) { ++advances; });
    return std::make_pair(draws, advances);
  };
  // The counts below are compared with this starting point, so the test does not depend on what a
  // new scene already lists.
  const auto before = listed();
  auto early = f->overlays().grid_lines(nullptr, false);  // no scene yet
  EXPECT_EQ(listed(), before);
  f->overlays().show_in(scene);
  EXPECT_EQ(f->overlays().scene(), scene);
  EXPECT_EQ(f->overlays().grid_lines(nullptr, false), early);
  EXPECT_EQ(listed(), before) << "an overlay alive already is not moved";
  {
    auto outline = f->overlays().cell_outlines({f->cell_of({3, 3})}, 0xFFFF8000);
    auto again = f->overlays().cell_outlines({f->cell_of({3, 3})}, 0xFFFF8000);
    EXPECT_EQ(listed(), std::make_pair(before.first + 3, before.second)) << "the line and its two passes, once";
    auto boxes = f->overlays().cell_boxes({f->cell_of({3, 3})});
    EXPECT_EQ(listed(), std::make_pair(before.first + 5, before.second + 1));
    auto frame = f->overlays().enclosed_area({3, 3, 5, 5});
    auto corners = f->overlays().corner_rays({3, 3, 5, 5});
    // The 5 entries of the outline and the boxes are still held. The frame adds its two drawers,
    // and the four corner rays add a line and two passes each: 5 + 2 + 12 = 19.
    EXPECT_EQ(listed(), std::make_pair(before.first + 5 + 2 + 4 * 3, before.second + 1));
  }
  EXPECT_EQ(listed(), before) << "released overlays leave the lists";
  // The overlays do not keep the scene alive: dropping this handle is enough for scene() to return
  // null, and later overlays are built without joining a list.
  scene.reset();
  EXPECT_EQ(f->overlays().scene(), nullptr);
  EXPECT_NE(f->overlays().cell_boxes({f->cell_of({4, 4})}), nullptr) << "made without a scene";
}

// TEST_P bodies run through an instantiation like this one; a further backend in the list would
// repeat the whole suite on it.
INSTANTIATE_TEST_SUITE_P(Backends, Overlays, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace varune::stratum
