// The screen overlays on a battle stage: the scope's watchers, size classes,
// hole placement and draw; the HUD loss and its gauges; the darkness and its
// requests, light slot and ambient colour; the miasma levels.
#include "interface/hud/overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "interface/hud/gauges.h"
#include "interface/hud/radar.h"
#include "interface/hud/status.h"
#include "render/field_extend.h"
#include "render/field_port_registration.h"
#include "render/render_state.h"
#include "stratum/floor.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/log_capture.h"
#include "tests/interface/support/hud_fixture.h"
#include "vlib/holder_3d.h"
#include "vlib/scene_core.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;

// The step from which the expected values are worked out; it matches the rate of 60 passed to
// run_for and steps_until.
constexpr double kFrame = 1.0 / 60.0;

// Runs on the Null backend, so the tests judge overlay state and recorded draw calls rather than
// pixels.
class Overlays : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  }
  varune::core::core_t& scene() { return *stage->scene; }
  // The cockpit refers to its overlay weakly. A test that keeps the returned pointer keeps the
  // object alive after it leaves the scene, which is why the end of an overlay is checked by its
  // container becoming null.
  std::shared_ptr<vi::scope_overlay_t> scope() { return cockpit().scope.lock(); }
  std::size_t owned_count() const { return stage->scene->owned.size(); }
};

// --- scope ---

TEST_F(Overlays, ScopeKeepsOneInstancePerClassAndFadesOutAfterItsLastWatcher) {
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  cockpit().show_scope(1, a, false);
  const auto first = scope();
  cockpit().show_scope(1, b, false);
  ASSERT_EQ(scope(), first) << "same class: one scope";
  EXPECT_EQ(first->watchers.size(), 2u);
  EXPECT_EQ(first->alpha, 0.0);
  // 20 frames of 1/60 s make 1/3 s; the extra 1e-9 leaves room for rounding in the division.
  stage->run_for(1.0 / 3.0 + 1e-9, 60);
  EXPECT_DOUBLE_EQ(first->alpha, 1.0) << "faded in within 1/3 s";
  a.reset();
  stage->run_for(0.5, 60);
  EXPECT_DOUBLE_EQ(first->alpha, 1.0) << "one watcher still lives";
  // The scope does not keep its watchers alive, so dropping the last outside owner is enough to
  // start the fade.
  b.reset();
  Step();
  // A fade of 1/3 s runs at 3 per second, so one frame takes 3/60 = 0.05 and leaves 0.95.
  EXPECT_NEAR(first->alpha, 1.0 - 3 * kFrame, 1e-12);
  // One of the 20 frames of the fade was spent by the Step above, so 19 remain.
  const int steps = stage->steps_until([&] { return first->container == nullptr; }, 60);
  EXPECT_EQ(steps, 19) << "gone after 1/3 s (20 frames)";

  // Another class replaces a live scope: the old one fades out.
  auto c = std::make_shared<int>(3), d = std::make_shared<int>(4);
  cockpit().show_scope(0, c, true);
  const auto old = scope();
  cockpit().show_scope(2, d, false);
  EXPECT_NE(scope(), old);
  // c is still alive here: the replaced scope fades because its watcher list was emptied, not
  // because a watcher died.
  EXPECT_TRUE(old->watchers.empty());
  Step();
  EXPECT_LT(old->alpha, 1.0);
  EXPECT_GT(scope()->alpha, 0.0);
}

TEST_F(Overlays, ScopeSizeClassesClampAndPlaceTheHoleOnTheLayout) {
  struct row_t {
    int size_class;
    float cy, ry, rx;
  };
  // The centre ratio rises by 0.0175 a class and the base radius is 80 + 60 * class. From class 2
  // the hole turns into an ellipse: 200 becomes 193.2 high and 220 wide. Classes -2 and 7 give the
  // same values as 0 and 4.
  const row_t rows[] = {{-2, 0.43f, 80, 80},
                        {0, 0.43f, 80, 80},
                        {1, 0.4475f, 140, 140},
                        {2, 0.465f, 200 * 0.966f, 200 * 1.1f},
                        {3, 0.4825f, 260 * 0.933f, 260 * 1.2f},
                        {4, 0.5f, 320 * 0.9f, 320 * 1.3f},
                        {7, 0.5f, 320 * 0.9f, 320 * 1.3f}};
  for (const row_t& r : rows) {
    vi::scope_overlay_t s(stage->core(), r.size_class, false);
    EXPECT_EQ(s.cy_ratio, r.cy) << r.size_class;
    EXPECT_FLOAT_EQ(s.ry, r.ry) << r.size_class;
    EXPECT_FLOAT_EQ(s.rx, r.rx) << r.size_class;
  }
  vi::scope_overlay_t s(stage->core(), 1, true);
  // The 4 x 4 grid has the screen edges outside and the hole's edges inside, all moved by half a
  // pixel. Across, 640 - 140 = 500 gives 499.5 and 640 + 140 = 780 gives 779.5. Down, 0.4475 * 720
  // = 322.2 comes to the whole pixel 322, so the hole runs from 181.5 to 461.5.
  const float columns[4] = {-0.5f, 499.5f, 779.5f, 1279.5f};
  const float rows_y[4] = {-0.5f, 181.5f, 461.5f, 719.5f};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(s.vertices[i].x, columns[i % 4]) << i;
    EXPECT_EQ(s.vertices[i].y, rows_y[i / 4]) << i;
    // An outer vertex has the same coordinate as the hole edge next to it, so the surrounding
    // cells stretch the border of the picture and only the middle cell shows all of it.
    EXPECT_EQ(s.vertices[i].u, i % 4 < 2 ? 0.0f : 1.0f);
    EXPECT_EQ(s.vertices[i].v, i / 4 < 2 ? 0.0f : 1.0f);
  }
  // A hole that reaches past the screen keeps the outer columns at the hole.
  vi::screen_vertex_t grid[16];
  // Shifted by -600, the hole's left edge falls at 500 - 600 - 0.5 = -100.5, left of the screen
  // edge at -0.5. The outer column moves there too, so the left cells get zero width instead of
  // folding back over the hole.
  s.place(grid, -600.0f, 0.0f);
  EXPECT_EQ(grid[0].x, -100.5f);
  EXPECT_EQ(grid[1].x, -100.5f);
}

TEST_F(Overlays, AnInstantScopeDrawsOpaqueInItsFirstFrameAndRestoresTheDevice) {
  auto watcher = std::make_shared<int>(0);
  cockpit().show_scope(2, watcher, true);
  DWORD fvf_before = 0, min_before = 0, blend_before = 0;
  // These three states differ from what the scope's own draw uses or are read back afterwards, so
  // a state the draw failed to put back would show in the comparison.
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->GetFVF(&fvf_before);
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &min_before);
  device->GetRenderState(D3DRS_SRCBLEND, &blend_before);
  Observe();
  DrawStage();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].type, D3DPT_TRIANGLELIST);
  // The 4 x 4 grid has nine cells of two triangles each.
  EXPECT_EQ(draws[0].primitives, 18u);
  EXPECT_EQ(draws[0].fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  EXPECT_EQ(draws[0].colour(5), 0x60000000u) << "full alpha at once";
  DWORD fvf = 0, min = 0, blend = 0;
  device->GetFVF(&fvf);
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &min);
  device->GetRenderState(D3DRS_SRCBLEND, &blend);
  EXPECT_EQ(fvf, fvf_before);
  EXPECT_EQ(min, min_before);
  EXPECT_EQ(blend, blend_before);

  // Half faded: the alpha byte scales; a transparent scope draws nothing.
  scope()->alpha = 0.5;
  draws.clear();
  DrawStage();
  ASSERT_EQ(draws.size(), 1u);
  // The alpha byte is 0x60 = 96 at full alpha, so 0.5 gives 48 = 0x30.
  EXPECT_EQ(draws[0].colour(0), 0x30000000u);
  // 96 * 0.001 is about 0.1, less than one step of the alpha byte.
  scope()->alpha = 0.001;
  draws.clear();
  DrawStage();
  EXPECT_TRUE(draws.empty());
}

TEST_F(Overlays, AMissingHolePictureIsAskedForOnceNotEveryFrame) {
  auto watcher = std::make_shared<int>(0);
  cockpit().show_scope(2, watcher, true);
  // The file must go before the first draw, since the picture is only asked for when the scope is
  // drawn.
  ASSERT_TRUE(std::filesystem::remove(scope()->hole->file_name));
  testsupport::LogCapture log;
  // Counts occurrences of the word in the whole log so far, not lines. One failed request may
  // mention it several times, so the test compares the count after the first draw with the count
  // after three more.
  const auto asks = [&log] {
    const std::string all = log.utf8();
    std::size_t n = 0;
    for (std::size_t at = all.find("hole"); at != std::string::npos; at = all.find("hole", at + 1)) ++n;
    return n;
  };
  Observe();
  DrawStage();
  const std::size_t first = asks();
  EXPECT_GT(first, 0u) << log.utf8();
  for (int i = 0; i < 3; ++i) DrawStage();
  EXPECT_EQ(asks(), first);
  EXPECT_EQ(draws.size(), 4u) << "the scope still draws, untextured";
}

// --- loss ---

TEST_F(Overlays, LossFadesTheGaugesAndEndsWithTheOverlay) {
  SetupPlayer();
  cockpit().set_loss(true, true);
  EXPECT_EQ(cockpit().pc->loss_alpha, 0.0);
  EXPECT_EQ(cockpit().mp->loss_alpha, 0.0);
  EXPECT_EQ(cockpit().tp->loss_alpha, 0.0);
  EXPECT_EQ(cockpit().hud_alpha(), 0.0);
  // Held here so that the overlay can still be examined after it has left the scene, and so that a
  // later one cannot be mistaken for it.
  const auto live = cockpit().loss.lock();
  const auto token = live->token;
  cockpit().set_loss(true, false);
  EXPECT_EQ(cockpit().loss.lock(), live);
  EXPECT_EQ(live->token, token) << "on twice: one token";

  // An instant end works in two stages: the gauges return to 1 and the token is released inside
  // the call, while the overlay itself stays in its container until the next step.
  cockpit().set_loss(false, true);
  EXPECT_EQ(cockpit().pc->loss_alpha, 1.0);
  EXPECT_FALSE(live->token);
  EXPECT_NE(live->container, nullptr);
  Step();
  EXPECT_EQ(live->container, nullptr) << "leaves on its next advance";
  EXPECT_EQ(cockpit().hud_alpha(), 1.0);

  // Gradual: 0.5 s each way.
  cockpit().set_loss(true, false);
  const auto fade = cockpit().loss.lock();
  ASSERT_NE(fade, live);
  // 0.5 s at 60 steps a second is 30 steps; the tolerance of 1 allows for rounding at the last
  // one.
  EXPECT_NEAR(stage->steps_until([&] { return cockpit().pc->loss_alpha == 0.0; }, 60), 30, 1) << "0.5 s";
  cockpit().set_loss(false, false);
  EXPECT_NEAR(stage->steps_until([&] { return fade->container == nullptr; }, 60), 30, 1) << "0.5 s";
  EXPECT_EQ(cockpit().tp->loss_alpha, 1.0);
  // A further step after the overlay has gone must not touch the gauges again.
  Step(kFrame, false);
  EXPECT_EQ(cockpit().tp->loss_alpha, 1.0);
}

TEST_F(Overlays, LossRequestAfterTheCockpitHasGoneDoesNothing) {
  // The cockpit kept alive only through this raw reference: its weak self is gone.
  vi::cockpit_t orphan(stage->core());
  const std::size_t before = owned_count();
  orphan.set_loss(true, false);
  EXPECT_EQ(owned_count(), before);
  EXPECT_TRUE(orphan.loss.expired());
  EXPECT_EQ(orphan.hud_alpha(), 1.0);
}

// --- darkness ---

class Darkness : public Overlays {
 protected:
  void SetUp() override {
    Overlays::SetUp();
    // The port is a global that outlives the test, so TearDown has to put the default one back for
    // the tests that follow.
    RegisterFieldPort();
    holder = std::make_unique<varune::core::has_3d_t>();
    stage->core().holder3d = holder.get();
    base().ambient = 0xC0806040u;  // A, 128, 96, 64
    // base is what the darkness reads and current is what it writes; both start equal, so any
    // difference later comes from the overlay.
    current().ambient = base().ambient;
  }
  void TearDown() override {
    // The core holds a plain pointer to holder, so it is cleared before holder is freed.
    stage->core().holder3d = nullptr;
    holder.reset();
    varune::graphic::field_port() = varune::graphic::default_field_port();
    Overlays::TearDown();
  }
  SFieldSettings& base() { return *holder->camera->base; }
  SFieldSettings& current() { return *holder->camera->current; }
  std::shared_ptr<vi::dark_overlay_t> dark() { return cockpit().dark.lock(); }

  std::unique_ptr<varune::core::has_3d_t> holder;
};

TEST_F(Darkness, RequestsShowTheStrongestAndRestartOnEveryChange) {
  // The first argument names the requester and the second its strength. Each requester has one
  // entry, and the overlay takes the strongest: 0.6 over 0.3.
  cockpit().set_darkness(1, 0.3f);
  cockpit().set_darkness(2, 0.6f);
  const auto strong = dark();
  ASSERT_TRUE(strong);
  // The target is a double made from the float argument, and 0.6f widened is not equal to the
  // double 0.6.
  EXPECT_DOUBLE_EQ(strong->target, static_cast<double>(0.6f));
  // A strength of zero withdraws the request. The remaining 0.3 then gets a new overlay, while the
  // old one is made inactive and fades by itself.
  cockpit().set_darkness(2, 0.0f);
  const auto weaker = dark();
  ASSERT_NE(weaker, strong);
  EXPECT_FALSE(strong->active);
  EXPECT_DOUBLE_EQ(weaker->target, static_cast<double>(0.3f));
  // A negative strength withdraws the request just as zero does.
  cockpit().set_darkness(1, -1.0f);
  EXPECT_FALSE(weaker->active);
  EXPECT_TRUE(cockpit().dark.expired());
  EXPECT_FALSE(cockpit().darkness_requests) << "the map is freed";
  // The fade out takes 1.5 s; 1.6 s leaves a few frames to spare.
  stage->run_for(1.6, 60);
  EXPECT_EQ(weaker->container, nullptr);
  EXPECT_EQ(current().ambient, base().ambient);
}

TEST_F(Darkness, DarkensTheAmbientFromTheBaseEveryFrameAndTakesOneLightSlot) {
  cockpit().set_darkness(1, 0.5f);
  // By now the fade in is over: the overlay is in state 1 and d has reached the target exactly.
  stage->run_for(0.75, 60);
  const auto live = dark();
  ASSERT_EQ(live->state, 1);
  EXPECT_EQ(live->d, 0.5);
  // Each colour byte is scaled by 1 - d: 128, 96 and 64 become 0x40, 0x30 and 0x20, while the
  // alpha byte 0xC0 is kept.
  EXPECT_EQ(current().ambient, 0xC0403020u) << "(A, 64, 48, 32)";
  // Half a second more must give the same colour. Scaling current instead of base would halve it
  // again on each frame.
  stage->run_for(0.5, 60);
  EXPECT_EQ(current().ambient, 0xC0403020u) << "no compounding frame after frame";
  ASSERT_EQ(live->slot, 0);
  EXPECT_EQ(current().light_enabled[0], 1);
  EXPECT_EQ(current().lights[0].Type, D3DLIGHT_DIRECTIONAL);
  // The light has negative colours, so it takes 0.5 away from what it falls on instead of adding
  // to it.
  EXPECT_EQ(current().lights[0].Diffuse.r, -0.5f);
  EXPECT_EQ(current().lights[0].Ambient.b, -0.5f);
  EXPECT_EQ(current().lights[0].Diffuse.a, 0.0f);
  // The reported state is lit, the slot number and the undarkened base ambient.
  EXPECT_EQ(cockpit().dark_light_state(), (vi::dark_light_t{true, 0, 0xC0806040u}));

  // The end releases the slot and writes the base back.
  cockpit().set_darkness(1, 0.0f);
  stage->run_for(1.6, 60);
  EXPECT_EQ(live->container, nullptr);
  // The slot belongs to the shared camera settings, so a slot left enabled would go on darkening
  // the scene after the overlay is gone.
  EXPECT_EQ(current().light_enabled[0], 0);
  EXPECT_EQ(current().ambient, 0xC0806040u);
  EXPECT_EQ(cockpit().dark_light_state(), vi::dark_light_t{});
}

TEST_F(Darkness, WithoutAFreeSlotOnlyTheAmbientDarkens) {
  // With all eight slots in use the overlay finds none and keeps slot at -1, but still scales the
  // ambient.
  for (int i = 0; i < 8; ++i) current().light_enabled[i] = 1;
  cockpit().set_darkness(4, 0.5f);
  stage->run_for(1.0, 60);
  EXPECT_EQ(dark()->slot, -1);
  EXPECT_EQ(current().ambient, 0xC0403020u);
  EXPECT_FALSE(cockpit().dark_light_state().lit);
  // A slot frees up: the next frame takes it.
  current().light_enabled[5] = 0;
  Step();
  EXPECT_EQ(dark()->slot, 5);
}

TEST_F(Darkness, EndingDuringTheFadeInFadesOutFromTheFullTarget) {
  cockpit().set_darkness(1, 0.8f);
  stage->run_for(0.25, 60);
  const auto live = dark();
  EXPECT_LT(live->d, 0.5);
  cockpit().set_darkness(1, 0.0f);
  // The new state shows only after a step. d then jumps up from below 0.5 to the full 0.8, because
  // the fade out starts from the target and not from the value reached.
  Step();
  EXPECT_EQ(live->state, 2);
  EXPECT_EQ(live->d, static_cast<double>(0.8f)) << "elapsed restarted: the full target";
  // 1.5 s at 60 steps a second is 90 steps.
  const int steps = stage->steps_until([&] { return live->container == nullptr; }, 60);
  EXPECT_NEAR(steps, 90, 2) << "1.5 s";
}

// --- miasma ---

TEST_F(Overlays, MiasmaLevelsReadTheConfiguredOpacities) {
  // With 53 set to 3 there are three levels, whose opacities are read from 55, 58 and 61. Both -1
  // and 7 end at the last of them.
  LoadConfig({{53, 3, {}}, {55, {}, 0.2}, {58, {}, 0.5}, {61, {}, 0.8}});
  cockpit().set_miasma(-1, true);
  const auto m = cockpit().miasma.lock();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->opacity.target, static_cast<int>(0.8f * 255.0f));
  // The opacity is cut to a whole number out of 255 before it becomes an alpha: 0.8 gives 204, and
  // 204 / 255 is 0.8 again.
  EXPECT_DOUBLE_EQ(m->box->alpha(), static_cast<int>(0.8f * 255.0f) / 255.0);
  cockpit().set_miasma(7, true);
  EXPECT_EQ(m->opacity.target, static_cast<int>(0.8f * 255.0f)) << "clamped to the last level";

  // Level 1 rolls at a fifth of the usual pace.
  cockpit().set_miasma(1, false);
  EXPECT_EQ(cockpit().miasma.lock(), m) << "one overlay per cockpit";
  const double from = m->opacity.shown;
  Step();
  // A separate rolling number gives the expected value: it starts at the 204 shown now, heads for
  // 127 (127.5 cut down) and advances by a fifth of a frame.
  vi::rolling_number_t expected;
  expected.set(static_cast<int>(from), false);
  expected.set(static_cast<int>(0.5f * 255.0f), false);
  expected.step(kFrame * 0.2);
  EXPECT_DOUBLE_EQ(m->opacity.shown, expected.shown);
  EXPECT_TRUE(m->changed);

  // Without configuration 53 every level reads id 55.
  LoadConfig({{55, {}, 0.2}, {58, {}, 0.5}});
  // 0.2 * 255 = 51 is expected at each level, although 58 is configured too.
  for (int level : {-1, 0, 1, 2}) {
    cockpit().set_miasma(level, true);
    EXPECT_EQ(m->opacity.target, static_cast<int>(0.2f * 255.0f)) << level;
  }
  cockpit().set_miasma(0, true);
  // With no configuration at all the opacity falls back to 0.
  LoadConfig({});
  cockpit().set_miasma(0, true);
  EXPECT_EQ(m->opacity.target, 0);
  stage->run_for(1.0, 60);
  // Unlike the scope, which leaves once faded, the miasma keeps its place at zero opacity, so a
  // later level can reuse it.
  EXPECT_NE(m->container, nullptr) << "a transparent miasma stays";
}

// --- radar on a floor ---

class RadarOnFloor : public Overlays {
 protected:
  void SetUp() override {
    Overlays::SetUp();
    holder = std::make_unique<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(holder->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                              testsupport::ascii_floor_t({"######", "#1111#", "#1111#", "######"})));
    ASSERT_TRUE((*holder)->radar.CreateRadar(8, true));
    stage->core().record.floor = holder.get();
  }
  void TearDown() override {
    stage->core().record.floor = nullptr;
    // The stage goes before the floor it was pointed at, and holder before the base TearDown.
    stage.reset();
    holder.reset();  // before the device goes
    Overlays::TearDown();
  }
  // Reads one pixel near the middle of a cell on the map, each cell being 8 pixels square as
  // passed to CreateRadar. Cell (2, 1) is read at column 20, row 12; zero means the cell has not
  // been drawn.
  std::uint32_t mask_at(int cx, int cy) {
    const auto& r = (*holder)->radar;
    return r.open_pixels[static_cast<std::size_t>((cy * 8 + 4) * r.pixel_width + cx * 8 + 4)];
  }

  std::unique_ptr<varune::stratum::floor_holder_t> holder;
};

TEST_F(RadarOnFloor, AMissingAtlasPictureIsAskedForOnceNotEveryFrame) {
  cockpit().make_radar(2);
  ASSERT_TRUE(cockpit().radar);
  vi::radar_t& radar = *cockpit().radar;
  ASSERT_TRUE(radar.atlas);
  std::filesystem::remove(radar.atlas->file_name);
  // The ping gives the frame a mark to draw, and marks take their picture from the atlas.
  radar.pings.push_back({{}, 0.25, {0.0f, 0.0f, 0.0f}, 1});
  testsupport::LogCapture log;
  const auto asks = [&log] {
    const std::string all = log.utf8();
    std::size_t n = 0;
    for (std::size_t at = all.find("radar"); at != std::string::npos; at = all.find("radar", at + 1)) ++n;
    return n;
  };
  Observe();
  DrawStage();
  const std::size_t first = asks();
  EXPECT_GT(first, 0u) << log.utf8();
  for (int i = 0; i < 3; ++i) DrawStage();
  EXPECT_EQ(asks(), first) << log.utf8();
}

TEST_F(RadarOnFloor, TurningItOnRedrawsTheMapOnceAndMarksGoInOneIndexedDraw) {
  cockpit().make_radar(1);
  ASSERT_TRUE(cockpit().radar);
  auto& tiles = (*holder)->map->tiles;
  // Changing a tile's flag does not touch the map pixels. They follow only when the radar goes
  // from off to on, which the checks on mask_at rely on.
  tiles[static_cast<std::size_t>((*holder)->cell_of({2, 1}))].radar_flags = varune::stratum::radar_visited;
  EXPECT_EQ(mask_at(2, 1), 0u) << "kept while off";
  Observe();
  DrawStage();
  EXPECT_TRUE(draws.empty()) << "off: nothing drawn";

  cockpit().make_radar(2);
  EXPECT_NE(mask_at(2, 1), 0u) << "turned on: the map is redrawn";
  tiles[static_cast<std::size_t>((*holder)->cell_of({3, 1}))].radar_flags = varune::stratum::radar_visited;
  // The radar is already on in mode 2, so the flag just set on (3, 1) stays undrawn.
  cockpit().make_radar(3);
  EXPECT_EQ(mask_at(3, 1), 0u) << "2 -> 3 redraws nothing";

  // A ping of a gone actor stays where it was seen: the map and one indexed draw.
  vi::radar_t& radar = *cockpit().radar;
  radar.pings.push_back({{}, 0.25, {0.0f, 0.0f, 0.0f}, 1});
  radar.pings.push_back({{}, 0.5, {5.0f, 0.0f, 0.0f}, 8});
  draws.clear();
  DrawStage();
  // The first draw is the map and the second holds both marks.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].type, D3DPT_TRIANGLELIST);
  // Two quads make four triangles, and through the indices they share 8 vertices instead of using
  // 12.
  EXPECT_EQ(draws[1].primitives, 4u);
  EXPECT_EQ(draws[1].fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  EXPECT_EQ(draws[1].count(), 8u);
  EXPECT_EQ(radar.vertices.size(), 8u);
}

}  // namespace VARUNE_TEST_NS
