// The HUD drawn: the call order on the recording device, and golden
// pictures from the OpenGL device headless at 1280 x 720 and 1920 x 1080.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "interface/hud/gauges.h"
#include "interface/hud/status.h"
#include "tests/interface/support/hud_fixture.h"
#include "tests/support/golden.h"
#include "tests/support/golden_image.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;

// Draws a settled HUD and compares it with stored references. One test records the draw calls on
// the null device as text, which shows changes in order, position or colour without any rendering.
// The other two render the same scene with OpenGL and compare pixels at two sizes. Each test makes
// its screen first, then builds the scene, and only then draws.
class CockpitPicture : public HudTest {
 protected:
  // The scene of the goldens: the player, two valets, a caption on each
  // strip, at rest.
  void BuildScene() {
    SetupPlayer(1, 12, 37, 120, 3, 8, 45, 100, 7);
    cockpit().dp_value = 45;
    cockpit().update_valet(1, 8, false, 25, 30);
    cockpit().update_valet(2, 31, false, 4, 50);
    const varune::Interface::valet_order_t first{0, false}, second{1, false};
    // The id goes in by pointer, so a variable is set anew for each valet.
    int id = 1;
    cockpit().link_valet(101, &first, &id, false);
    id = 2;
    cockpit().link_valet(102, &second, &id, false);
    watch_ = std::make_shared<int>(1);
    cockpit().show_caption(varune::string_t("Floor 7"), {}, watch_, 0);
    cockpit().show_caption(varune::string_t("Heal"), varune::string_t("MP 2"), watch_, 1);
    // Slides, rolling numbers and caption fades all finish within these 180 steps, so the pictures
    // don't depend on a moment in mid-motion.
    for (int i = 0; i < 180; ++i) Step();
  }
  // Clears to an opaque colour first, so nothing of an earlier frame shows through. The back
  // buffer is read after EndScene, when the frame is complete.
  std::vector<std::uint32_t> Render(unsigned width, unsigned height) {
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF304030u, 1.0f, 0);
    DrawStage();
    device->EndScene();
    UINT w = 0, h = 0;
    std::vector<std::uint32_t> px = BackBuffer(&w, &h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    return px;
  }

  // Both captions watch this object. As a member it lives past BuildScene, and without it they
  // would fade out before the draw.
  std::shared_ptr<int> watch_;
};

TEST_F(CockpitPicture, CallOrderOnTheRecordingDevice) {
  MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  BuildScene();
  // Observing starts after the scene has settled, so the text holds one frame only.
  Observe();
  DrawStage();
  std::string dump;
  for (const auto& d : draws) {
    char line[160];
    // Vertices 0 and 2 stand for the shape's extent, and two decimals keep tiny float differences
    // out of the text.
    std::snprintf(line, sizeof line, "%s %u (%.2f, %.2f)-(%.2f, %.2f) %08X\n",
                  d.fvf == varune::widget::kTexturedFvf ? "image" : "shape", d.primitives, d.f(0, 0), d.f(0, 1),
                  d.f(2, 0), d.f(2, 1), d.colour(0));
    dump += line;
  }
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "cockpit_draws", dump));
}

TEST_F(CockpitPicture, GoldenAt1280x720) {
  MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
  BuildScene();
  const auto px = Render(1280, 720);
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/cockpit", px, 1280, 720));
}

TEST_F(CockpitPicture, GoldenAt1920x1080ScalesWithTheLayout) {
  MakeScreen(sys::gfx::Backend::OpenGL, 1920, 1080);
  // The scene is the same as at 1280 x 720 and only the screen is 1.5 times as large, so a
  // position that ignores the scale shows up here.
  BuildScene();
  const auto px = Render(1920, 1080);
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/cockpit-1080", px, 1920, 1080));
}

}  // namespace VARUNE_TEST_NS
