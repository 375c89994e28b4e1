// The story scene's bodies of the script ports, reached from scripts as the
// game installs them: a wait hides the windows, _InitVar starts the
// variables again, _skip moves the scene ahead, a stand's fade holds the
// frame clock, a curtain ends the SKIP mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/engine/effect.h"
#include "effect/engine/engine_port.h"
#include "platform/process.h"
#include "render/d3d_app.h"
#include "script/story_state.h"
#include "tests/support/story_harness.h"
#include "vlib/effect_port.h"

namespace VARUNE_TEST_NS {

using strings = std::vector<std::string>;
using testsupport::story_harness_t;
using varune::story::story;

bool no_stub_line(const story_harness_t& h) { return h.log().find("script stub:") == std::string::npos; }

TEST(StoryPorts, AWaitAfterATimedPageHidesTheWindowsAndTheIndicatorAtOnce) {
  story_harness_t h;
  h.add_script("w",
               "story_steps('w', {top = {\n"
               "  function() _name('A') _text('x') _page(1, 0.05, true) end,\n"
               "  function() print('waiting') _wait('', 1, false) end,\n"
               "}})\n");
  ASSERT_TRUE(h.start("w")) << h.log();
  h.step();
  ASSERT_EQ(story().windows[0].show_state, 2);
  for (int i = 0; i < 60 && h.lines("waiting").empty(); ++i) h.step();
  ASSERT_EQ(h.lines("waiting").size(), 1u) << h.log();
  // The page ended on its own timer; the old text does not stay up.
  EXPECT_EQ(story().windows[0].show_state, 0);
  EXPECT_EQ(story().windows[1].show_state, 0);
  EXPECT_EQ(story().window_fade_time, 0.0);
  EXPECT_EQ(story().indicator_flags & 2, 0);
  EXPECT_TRUE(no_stub_line(h)) << h.log();
}

TEST(StoryPorts, InitVarEmptiesTheVariablesAndCallsInitialized) {
  story_harness_t h;
  h.add_script("v", "story_steps('v', {top = function() end})\n");
  ASSERT_TRUE(h.start("v")) << h.log();
  ASSERT_EQ(h.lua("SetVar('Gold', 5)"), "");
  ASSERT_EQ(h.lua("assert(HasVar('Gold'))"), "");
  EXPECT_EQ(h.lua("_InitVar(true)"), "");
  EXPECT_EQ(h.lua("assert(not HasVar('Gold'))"), "");
  EXPECT_EQ(h.lua("SetVar('Gold', 7) _InitVar(false)"), "");
  EXPECT_EQ(h.lua("assert(not HasVar('Gold'))"), "");
  EXPECT_EQ(h.lines("initialized "), (strings{"initialized true", "initialized true", "initialized false"}));
  EXPECT_TRUE(no_stub_line(h)) << h.log();
}

// An effect that counts the time it was moved on.
class clock_effect_t : public CEffect {
 public:
  explicit clock_effect_t(std::uint32_t group) : CEffect(0, group, 1, 0.0, 1) {}
  bool Update(double dt) override {
    moved += dt;
    return true;
  }
  double moved = 0;
};

// The screen under the story screens (a camp, a battle).
class beneath_t : public CProcess {
 public:
  beneath_t() : CProcess("Camp") {}
  int Update(double elapsed) override {
    moved += elapsed;
    return 1;
  }
  double moved = 0;
};

TEST(StoryPorts, SkipMovesTheStoryEffectsAndTheScreenBeneathAndSetsTheTransformsBack) {
  InstallEffectEngine();
  {
    story_harness_t h;
    auto* beneath = new beneath_t;  // the story ends it with every process
    h.add_script("s", "story_steps('s', {top = function() end})\n");
    ASSERT_TRUE(h.start("s")) << h.log();
    ASSERT_EQ(GetTopProcess()->name(), "Script");
    auto* story_effect = new clock_effect_t(0x80000000u);
    auto* other_effect = new clock_effect_t(1u);
    // A frame starts both effects (an effect's first update has no time).
    h.step();
    story_effect->moved = other_effect->moved = beneath->moved = 0;
    D3DXMATRIX moved_view = g_d3dApp->view;
    moved_view._41 += 25.0f;
    g_d3dApp->device->SetTransform(D3DTS_VIEW, &moved_view);

    EXPECT_EQ(h.lua("_skip(1.5)"), "");
    EXPECT_DOUBLE_EQ(story_effect->moved, 1.5);
    EXPECT_EQ(other_effect->moved, 0.0);
    EXPECT_EQ(EffectUpdateMask, 0xFFFFFFFFu) << "the mask in force comes back";
    EXPECT_DOUBLE_EQ(beneath->moved, 1.5);
    D3DMATRIX view{};
    ASSERT_EQ(g_d3dApp->device->GetTransform(D3DTS_VIEW, &view), D3D_OK);
    EXPECT_EQ(view._41, g_d3dApp->view._41);
    EXPECT_TRUE(no_stub_line(h)) << h.log();
  }
  varune::effect_port::install(nullptr);
}

TEST(StoryPorts, AStandThatFadesHoldsTheFrameClockAndACurtainEndsSkipping) {
  story_harness_t h;
  h.add_script("r", "story_steps('r', {top = function() end})\n");
  ASSERT_TRUE(h.start("r")) << h.log();
  GetFrameState().skip_counter = 0;
  ASSERT_EQ(h.lua("_r2d_stand('mika', 2, 0.5, 0)"), "");
  EXPECT_EQ(GetFrameState().skip_counter, 2);
  GetFrameState().skip_counter = 0;
  ASSERT_EQ(h.lua("_r2d_stand('mika', 2, 0.02, 0)"), "");
  EXPECT_EQ(GetFrameState().skip_counter, 0) << "a fade within a frame";

  story().skip_mode = story().skip_active = true;
  story().system_flags[14] = 1;
  ASSERT_EQ(h.lua("_curtain(false, 0)"), "");
  EXPECT_FALSE(story().skip_mode);
  EXPECT_FALSE(story().skip_active);
  EXPECT_EQ(story().system_flags[14], 0);
  EXPECT_TRUE(no_stub_line(h)) << h.log();
}

}  // namespace VARUNE_TEST_NS
