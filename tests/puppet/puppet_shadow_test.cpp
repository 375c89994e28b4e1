// The round shadow of a puppet and the shared shadow mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/graphic_port_registration.h"
#include "tests/puppet/display_fixture.h"
#include "tests/render/render_test_app.h"

namespace VARUNE_TEST_NS {

using namespace varune::puppet;
using mesh_t = varune::core::ROUND_SHADOW::shadow_t;

// Builds a shadow directly, without a puppet, anchors or an offset, so that the tests control the
// mesh it appends to. The opacity is in percent: 50 halves the factor.
std::shared_ptr<implement_t::shadow_t> Shadow(const std::shared_ptr<mesh_t>& mesh, float size = 1.0f,
                                              float opacity = 100.0f) {
  const float none[3] = {0.0f, 0.0f, 0.0f};
  return std::make_shared<implement_t::shadow_t>(mesh, size, none, std::vector<std::unique_ptr<locater_t>>{},
                                                 opacity);
}

TEST(PuppetShadow, IntensityAboveAPassIsSharedOverSeveralPasses) {
  auto mesh = std::make_shared<mesh_t>();
  auto shadow = Shadow(mesh);
  // One pass can carry at most 255, so 300 is split into two passes of 150 and 510 into two of
  // 255. The factor scales each pass and the result is cut, not rounded: half of 255 gives 127. A
  // negative factor counts as 0, and intensity 0 still takes one pass.
  struct Case {
    float factor;
    int intensity;
    int passes;
    std::uint32_t alpha;
  } const cases[] = {{1.0f, 255, 1, 255}, {1.0f, 300, 2, 150}, {0.5f, 255, 1, 127},
                     {1.0f, 510, 2, 255}, {1.0f, 0, 1, 0},     {-1.0f, 100, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intensity);
    shadow->alpha_factor = c.factor;
    shadow->set_alpha(c.intensity);
    EXPECT_EQ(shadow->passes, c.passes);
    EXPECT_EQ(shadow->color, (c.alpha << 24) | 0x00FFFFFFu);
    for (const auto& v : shadow->vertices) EXPECT_EQ(v.colour, shadow->color);
  }
}

TEST(PuppetShadow, TheSquareFollowsScaleAndPositionAndIsAppendedOncePerStamp) {
  auto mesh = std::make_shared<mesh_t>();
  auto shadow = Shadow(mesh, 2.0f, 50.0f);
  const float at[3] = {3.0f, 4.0f, 5.0f};
  shadow->place(at, 4.0f);  // scale × size = 8
  shadow->set_alpha(200);
  shadow->prepare();
  EXPECT_FLOAT_EQ(shadow->alpha_factor, 1.5f * 0.5f);
  EXPECT_EQ(shadow->color >> 24, 150u) << "trunc(200 x 0.75)";
  ASSERT_EQ(mesh->vertices.size(), 4u);
  // The square is centred on the position with scale times size as its side, so a side of 8
  // reaches 4 to either side.
  EXPECT_FLOAT_EQ(mesh->vertices[0].x, 3.0f - 4.0f);
  EXPECT_FLOAT_EQ(mesh->vertices[0].y, 0.2f) << "0.2 above the ground whatever the height";
  EXPECT_FLOAT_EQ(mesh->vertices[3].z, 5.0f + 4.0f);
  EXPECT_EQ(mesh->indices, (std::vector<std::uint16_t>{0, 2, 1, 3, 1, 2}));
  shadow->prepare();
  EXPECT_EQ(mesh->vertices.size(), 4u) << "once per mesh stamp";
  // Stands in for a new frame: the mesh is emptied and its stamp moves on. Without the new stamp
  // the shadow would take itself as already appended.
  mesh->vertices.clear();
  mesh->indices.clear();
  ++mesh->draw_count;
  shadow->place(at, 0.5f);  // scale × size = 1
  shadow->prepare();
  EXPECT_FLOAT_EQ(shadow->alpha_factor, 0.5f);
  EXPECT_EQ(mesh->indices.size(), 6u);
  // Indices count from the vertices already in the mesh, so they begin at 0 again after the
  // clearing.
  EXPECT_EQ(mesh->indices[0], 0u);
}

TEST(PuppetShadow, NearlyTransparentShadowsAndFullMeshesAppendNothing) {
  auto mesh = std::make_shared<mesh_t>();
  auto shadow = Shadow(mesh);
  const float at[3] = {0.0f, 0.0f, 0.0f};
  shadow->place(at, 1.0f);
  shadow->set_alpha(8);
  shadow->prepare();
  EXPECT_TRUE(mesh->vertices.empty()) << "alpha 8 appends nothing";
  // The prepare that appended nothing did not use up the stamp, so a stronger alpha still gets in
  // during the same frame. The full mesh below behaves the same way once it has room.
  shadow->set_alpha(9);
  shadow->prepare();
  EXPECT_EQ(mesh->vertices.size(), 4u);

  auto full = std::make_shared<mesh_t>();
  // Four more vertices would need index 65,536, one more than 16 bits can hold; starting from
  // 65,532 the last one just fits.
  full->vertices.resize(65533);
  auto late = Shadow(full);
  late->place(at, 1.0f);
  late->set_alpha(255);
  late->prepare();
  EXPECT_EQ(full->vertices.size(), 65533u) << "indices would wrap past 65,535";
  EXPECT_TRUE(full->indices.empty());
  full->vertices.resize(65532);
  late->prepare();
  EXPECT_EQ(full->vertices.size(), 65536u) << "the last index is 65,535";
  EXPECT_EQ(*std::max_element(full->indices.begin(), full->indices.end()), 65535u);
}

TEST(PuppetShadow, AnchorsPlaceTheShadowAndSizeZeroRemovesIt) {
  puppettest::Stage stage(puppettest::ReadTestData("motions.txt"));
  // Midway in x is 1 and in z is 3. The anchors' heights, which average 1.75, do not set the
  // height of the shadow.
  stage.points = {{"foot_l", D3DXVECTOR3{-1.0f, 3.0f, 2.0f}}, {"foot_r", D3DXVECTOR3{3.0f, 0.5f, 4.0f}}};
  auto puppet = puppet_t::make(stage.stage(), 'S', "actor", 1.0f);
  implement_t& impl = *puppet->impl;
  const float none[3] = {0.0f, 0.0f, 0.0f};
  impl.set_shadow(none, 1.0f, 100.0f);
  ASSERT_TRUE(impl.shadow);
  EXPECT_EQ(impl.shadow->anchors.size(), 2u);
  ASSERT_EQ(stage.shadow_meshes.size(), 1u) << "the mesh joined the stage's list";
  EXPECT_EQ(stage.shadow_meshes[0].lock(), impl.shadow->mesh);
  stage.Prepare();
  EXPECT_FLOAT_EQ(impl.shadow->last_position[0], 1.0f) << "midway between the anchors";
  EXPECT_FLOAT_EQ(impl.shadow->last_position[1], 1.0f) << "the puppet's height, at least 1";
  EXPECT_FLOAT_EQ(impl.shadow->last_position[2], 3.0f);

  impl.set_shadow(none, 0.0f, 100.0f);
  EXPECT_FALSE(impl.shadow);
  // The stage's list does not own the mesh; the shadows do.
  EXPECT_TRUE(stage.shadow_meshes[0].expired()) << "freed with the last shadow";
  impl.set_shadow(none, 1.5f, 100.0f);
  EXPECT_TRUE(impl.shadow);
  impl.stage.shadow_meshes = nullptr;
  // The size alone would allow a shadow here, so the earlier one has to be removed and not kept
  // when the stage has no list of meshes.
  impl.set_shadow(none, 1.5f, 100.0f);
  EXPECT_FALSE(impl.shadow) << "no shadow without a scene";
}

class PuppetShadowDraw : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    RegisterGraphicPort();
  }
  void TearDown() override {
    // The port is global, so the default goes back before the base class takes the device down.
    varune::graphic::port() = varune::graphic::default_port();
    rendertest::AppTest::TearDown();
  }
};

TEST_P(PuppetShadowDraw, AllShadowsOfAFrameGoOutInOneDrawCall) {
  puppettest::Stage stage(puppettest::ReadTestData("motions.txt"));
  std::vector<std::shared_ptr<puppet_t>> puppets;
  const float none[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    puppets.push_back(puppet_t::make(stage.stage(), 'S', "imp", 1.0f));
    puppets.back()->impl->position[0] = static_cast<float>(i);
    puppets.back()->impl->set_shadow(none, 1.0f, 100.0f);
  }
  ASSERT_EQ(stage.shadow_meshes.size(), 1u);
  std::shared_ptr<varune::core::SHADOW::shadow_t> mesh = stage.shadow_meshes[0].lock();
  // The second frame shows that drawing empties the mesh: three shadows of four vertices make 12,
  // and leftovers from the first frame would make 24.
  for (std::uint32_t frame = 1; frame <= 2; ++frame) {
    stage.Prepare();
    stage.Prepare();  // a second prepare in one frame appends nothing more
    EXPECT_EQ(static_cast<mesh_t&>(*mesh).vertices.size(), 12u);
    varune::render_context_t context;
    context.draw_counter = frame;
    sys::gfx::TakeCallLog();
    mesh->draw(context);
    const std::vector<std::string> calls = sys::gfx::TakeCallLog();
    // Counts only the calls that begin with this name, whatever arguments follow it.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("DrawIndexedPrimitiveUP", 0) == 0; }),
              1);
  }
}

INSTANTIATE_TEST_SUITE_P(Null, PuppetShadowDraw, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
