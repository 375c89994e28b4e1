// The battle screen's overlays drawn by the OpenGL device headless at
// 1280 x 720: the scope, the radar with its marks, an alert frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "interface/actors/actor.h"
#include "interface/hud/alerts.h"
#include "interface/hud/overlays.h"
#include "interface/hud/radar.h"
#include "stratum/floor.h"
#include "tests/interface/support/hud_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/golden_image.h"
#include "vlib/scene_core.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;

// Each test puts one overlay on the stage, draws one frame through Render and compares the pixels
// with a stored picture. The stage keeps a raw pointer to the floor that holder owns, so the
// members must be let go in the order TearDown uses.
class OverlayPictures : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
  }
  void TearDown() override {
    // The raw floor pointer is cleared and the stage reset before holder frees the floor, so
    // nothing left on the stage can reach a dead floor.
    actors.clear();
    if (stage) stage->core().record.floor = nullptr;
    stage.reset();
    holder.reset();  // before the device goes
    HudTest::TearDown();
  }
  // Draws a single frame over an opaque fill of (96, 112, 128) and returns the back buffer, read
  // after EndScene. No time passes here, so a test must first bring its overlay to the moment it
  // wants pictured.
  std::vector<std::uint32_t> Render() {
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF607080u, 1.0f, 0);
    // Stage 0 as the field's frame leaves it before the HUD draws: the
    // texture modulated by the vertex colour, alpha included.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    DrawStage();
    device->EndScene();
    UINT w = 0, h = 0;
    std::vector<std::uint32_t> px = BackBuffer(&w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    return px;
  }
  // A walled 12 x 8 floor, every open cell explored.
  void BuildFloor() {
    holder = std::make_unique<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(holder->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                              testsupport::ascii_floor_t({"############", "#1111111111#", "#1111##1111#",
                                                          "#11111#1111#", "#1111111111#", "###111111###",
                                                          "#1111111111#", "############"})));
    ASSERT_TRUE((*holder)->radar.CreateRadar(8, true));
    stage->core().record.floor = holder.get();
    // The flags are written straight to the tiles, so this must run before make_radar, which draws
    // the map from them when the radar turns on.
    for (auto& tile : (*holder)->map->tiles) tile.radar_flags = varune::stratum::radar_visited;
  }
  // A registered unit actor whose radar mark is of this kind.
  void Marked(int kind, int x, int y) {
    vi::unit_actor_init_t r;
    // Unit ids count up from 1 within a test, so a second mark gets its own table entry instead of
    // replacing the first.
    r.unit = next_unit++;
    r.actor_kind = 1;
    r.x = x;
    r.y = y;
    r.world = 1;
    auto actor = vi::make_actor(r, vi::placement_of(stage->core(), r));
    ASSERT_NE(actor, nullptr);
    actor->marker.kind = kind;
    actor->marker.active = true;
    stage->core().actors[r.unit] = actor;
    ++stage->core().actors_added;
    // This shared owner keeps the actor alive until TearDown.
    actors.push_back(actor);
  }

  std::unique_ptr<varune::stratum::floor_holder_t> holder;
  std::vector<std::shared_ptr<vi::actor_t>> actors;
  std::int32_t next_unit = 1;
};

TEST_F(OverlayPictures, ScopeOfClassTwo) {
  auto watcher = std::make_shared<int>(0);
  // The last argument shows the scope at full alpha at once, so no step is needed before the frame
  // is drawn.
  cockpit().show_scope(2, watcher, true);
  const auto px = Render();
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/scope", px, 1280, 720));
}

TEST_F(OverlayPictures, RadarInModeTwoWithMarksOfKindsOneFourAndThirteen) {
  BuildFloor();
  Marked(1, 2, 1);
  Marked(4, 8, 3);
  Marked(13, 5, 6);
  cockpit().make_radar(2);
  ASSERT_TRUE(cockpit().radar);
  vi::radar_t& radar = *cockpit().radar;
  radar.blink_clock = 0.0;  // kind 13 opaque
  radar.ping_clock = 0.0;
  const auto px = Render();
  // Each mark is a quad of two triangles, so 3 * 6 = 18 indices.
  EXPECT_EQ(radar.indices.size(), 18u) << "three marks";
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/radar", px, 1280, 720));
}

TEST_F(OverlayPictures, OneAlertFrame) {
  cockpit().show_alert(true, *stage->scene);
  // The alert is animated; 45 steps of 1/60 s bring it to 0.75 s, the moment the stored picture
  // shows.
  for (int i = 0; i < 45; ++i) Step();
  const auto px = Render();
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/alert", px, 1280, 720));
}

}  // namespace VARUNE_TEST_NS
