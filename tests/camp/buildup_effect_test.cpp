// The build-up effect: the flash and the rising burst in the camp, the
// sounds alone in a dungeon, the shared effects node's life and its draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "camp/buildup_effect.h"
#include "camp/solid_flash.h"
#include "camp/system.h"
#include "effect/engine/effect.h"
#include "tests/camp/camp_fixture.h"
#include "tests/data/fakes.h"
#include "tests/support/device_snapshot.h"
#include "tests/support/recording_catalog.h"

namespace VARUNE_TEST_NS {

namespace vc = varune::camp;

// An effect of one layer that notes the layers drawn.
class layer_probe_t : public CEffect {
 public:
  layer_probe_t(int layer, std::vector<int>* drawn) : CEffect(layer, 1, 1, 0.0, 1), drawn(drawn) {}
  bool Update(double) override { return true; }
  bool Draw() override {
    drawn->push_back(EffectDrawLayer);
    return true;
  }
  std::vector<int>* drawn;
};

class BuildupEffect : public camptest::CampTest {
 protected:
  void SetUp() override {
    CampTest::SetUp();
    saved_rect_ = DrawingRectangle;
    DrawingRectangle = {0, 0, 1280, 720};
    ClearEffects();
    vc::reset_effect_camera();
    ASSERT_EQ(vc::launch_camp_process(io, std::make_shared<camptest::test_facility_t>()), 1);
    scene = Scene();
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    ClearEffects();
    vc::reset_effect_camera();
    DrawingRectangle = saved_rect_;
    CampTest::TearDown();
  }
  int Flashes() {
    int n = 0;
    for (const auto& node : scene->owned) n += dynamic_cast<vc::solid_flash_t*>(node.get()) != nullptr;
    return n;
  }
  static void Step(vc::effects_t& node, double seconds) {
    varune::inputter::state_t step;
    step.running = true;
    step.advance_time = seconds;
    node.advance(step);
  }

  class effect_io_t : public vc::camp_io_t {
   public:
    bool in_dungeon() override { return dungeon; }
    bool dungeon = false;
  };
  std::shared_ptr<effect_io_t> io = std::make_shared<effect_io_t>();
  testsupport::FakeConfig config;
  testsupport::RecordingCatalog catalog;
  vc::system_t* scene = nullptr;

 private:
  DrawingRect saved_rect_{};
};

TEST_F(BuildupEffect, TheCampFlashesAndRaisesTwoBurstsInTheCorner) {
  vc::play_buildup_effect(*scene);
  EXPECT_EQ(Flashes(), 1);
  const std::shared_ptr<vc::effects_t> node = vc::current_effects_node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->remaining, 10.0);
  EXPECT_TRUE(scene->effects_used);
  ASSERT_EQ(catalog.Builders(), "CUpper CUpper");
  // Size: the default of configuration 72 (5.0) x 0.4; sounds on, kind 5.
  const char* colours[] = {"0xC8C83232", "0xC8C85032"};
  for (std::size_t i = 0; i < 2; ++i) {
    const testsupport::RecordedCall& call = catalog.calls[i];
    EXPECT_EQ(call.Arg("colour"), colours[i]);
    EXPECT_EQ(call.Arg("size") + " " + call.Arg("real0") + " " + call.Arg("int0") + " " + call.Arg("int1"),
              "2 1 1 5");
  }
  EXPECT_EQ(catalog.calls[0].Arg("position"), catalog.calls[1].Arg("position"));
  // The burst stands where the screen point (1184, 684) lies at the depth
  // of the world origin.
  float at[3] = {};
  ASSERT_EQ(std::sscanf(catalog.calls[0].Arg("position").c_str(), "(%f,%f,%f)", &at[0], &at[1], &at[2]), 3)
      << catalog.calls[0].Arg("position");
  vc::with_effect_camera([&](const vc::effect_view_t& v) {
    const D3DXVECTOR3 point{at[0], at[1], at[2]}, origin{0, 0, 0};
    D3DXVECTOR3 screen, depth;
    D3DXVec3Project(&screen, &point, &v.viewport, &v.projection, &v.view, &v.world);
    D3DXVec3Project(&depth, &origin, &v.viewport, &v.projection, &v.view, &v.world);
    EXPECT_NEAR(screen.x, 1184.0f, 0.5f);
    EXPECT_NEAR(screen.y, 684.0f, 0.5f);
    EXPECT_NEAR(screen.z, depth.z, 1e-4f);
  });
  // In the camp the bursts play their sounds themselves.
  EXPECT_TRUE(sounds.empty());
}

TEST_F(BuildupEffect, InADungeonOnlyTheFlashAndTheThreeSounds) {
  io->dungeon = true;
  vc::play_buildup_effect(*scene);
  EXPECT_EQ(Flashes(), 1);
  EXPECT_EQ(sounds, (std::vector<std::string>{"ef064", "ef109", "ef802"}));
  EXPECT_EQ(vc::current_effects_node(), nullptr);
  EXPECT_TRUE(catalog.calls.empty()) << catalog.Text();
  EXPECT_FALSE(scene->effects_used);
}

TEST_F(BuildupEffect, OneNodeServesEffectsStartedWhileItLivesAndGoesWhenTheEngineIsEmpty) {
  vc::play_buildup_effect(*scene);
  const std::shared_ptr<vc::effects_t> node = vc::current_effects_node();
  ASSERT_NE(node, nullptr);
  Step(*node, 3.0);
  vc::play_buildup_effect(*scene);
  EXPECT_EQ(vc::current_effects_node(), node) << "the second effect reuses the node";
  EXPECT_EQ(node->remaining, 10.0);
  // Ten seconds after the second effect the node still steps the engine;
  // with effects registered it goes on in steps of one second.
  for (int i = 0; i < 10; ++i) Step(*node, 1.0);
  ASSERT_NE(node->container, nullptr);
  EXPECT_EQ(node->remaining, 1.0);
  Step(*node, 0.5);
  EXPECT_EQ(node->remaining, 0.5);
  ClearEffects();
  Step(*node, 0.5);
  Step(*node, 0.0);
  EXPECT_EQ(node->container, nullptr) << "gone once the engine holds no effect";
  EXPECT_EQ(vc::current_effects_node(), nullptr);
  // A later effect makes a new node.
  vc::play_buildup_effect(*scene);
  EXPECT_NE(vc::current_effects_node(), nullptr);
  EXPECT_NE(vc::current_effects_node(), node);
}

TEST_F(BuildupEffect, TheNodeDrawsItsFourLayersAndLeavesTheDeviceAsItWas) {
  const std::shared_ptr<vc::effects_t> node = vc::ensure_effects_node(*scene, 10.0);
  std::vector<int> drawn;
  for (const int layer : {5, 2, 6, 0, 1, 8}) new layer_probe_t(layer, &drawn);
  Step(*node, 0.01);  // effects draw once they have run
  const auto before = testsupport::DeviceSnapshot::Take(device);
  varune::draw_context_t context;
  node->draw(context);
  EXPECT_EQ(drawn, (std::vector<int>{0, 6, 2, 5}));
  EXPECT_EQ(before.Diff(testsupport::DeviceSnapshot::Take(device)), "");
}

}  // namespace VARUNE_TEST_NS
