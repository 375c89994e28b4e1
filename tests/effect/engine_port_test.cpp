// The engine behind the framework's effect port: a holder's frame (apply,
// update under the drawing scope, clear the flags, draw its layers, clear)
// reaches the real registry.
#include "effect/engine/engine_port.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/effect/effect_fixture.h"
#include "vlib/effect_port.h"
#include "vlib/holder_3d.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace port = varune::effect_port;

class EnginePortTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallEffectEngine();
  }
  void TearDown() override {
    port::install(nullptr);
    EngineTest::TearDown();
  }
};

TEST_F(EnginePortTest, AHoldersFrameReachesTheRegistry) {
  ASSERT_TRUE(port::installed());
  auto* presented = new TestEffect(1, 5, 2, 0.0, 1);
  auto* plain = new TestEffect(2, 5, 1, 0.0, 1);
  (void)plain;
  std::uint8_t drawingSeen = 0;
  presented->onUpdate = [&](TestEffect&, double) { drawingSeen = EffectDrawingFlag; };
  for (int frame = 0; frame < 2; ++frame) {
    port::apply_scene();
    port::apply_lights();
    EXPECT_TRUE(port::scene_applied());
    {
      port::drawing_scope_t scope(true, 2u);
      EXPECT_EQ(EffectUpdateMask, 2u);
      port::update(0.25);
    }
    if (port::scene_applied()) port::clear_scene_flags();
    EXPECT_FALSE(port::scene_applied());
    for (int layer : {0, 6, 2, 5, 8}) port::draw(layer);
  }
  EXPECT_EQ(EffectUpdateMask, 0xFFFFFFFFu);
  EXPECT_FALSE(port::drawing());
  EXPECT_EQ(drawingSeen, 1);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"update 1 0.000", "update 2 0.000", "draw 1", "draw 2",
                                                  "update 1 0.250", "update 2 0.000", "draw 1", "draw 2"}));
  port::clear();
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
}

// The effects a 3-D scene showed end with its holder: a battle's looping
// effects do not run on in the story or the camp after it.
TEST_F(EnginePortTest, TheEffectsEndWithTheScenesHolder) {
  {
    varune::core::has_3d_t holder;
    new TestEffect(1, 5, 1, 0.0, 1);
    new TestEffect(2, 0, 2, 0.0, 1);
    port::update(1.0 / 60.0);
    EXPECT_EQ(EffectRegistry::LiveCount(), 2);
  }
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
  const std::vector<std::string>& j = Journal();
  EXPECT_NE(std::find(j.begin(), j.end(), "gone 1"), j.end());
  EXPECT_NE(std::find(j.begin(), j.end(), "gone 2"), j.end());
}

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
