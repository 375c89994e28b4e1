// Actors drawn by the OpenGL device headless: a sprite actor running three
// cells with the camera following it, through the 3-D holder's draw; and
// a throw arc in the holder's render pass 7.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "interface/actors/motion.h"
#include "interface/actors/registry.h"
#include "interface/core/actorinf.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "interface/hud/arrow.h"
#include "platform/random.h"
#include "platform/shell_settings.h"
#include "puppet/model_part.h"
#include "render/field/field_model.h"
#include "render/field_extend.h"
#include "render/field_port_registration.h"
#include "stratum/floor.h"
#include "tests/interface/support/battle_stage.h"
#include "tests/puppet/display_fixture.h"
#include "tests/render/render_files.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"
#include "tests/widget/device_fixture.h"
#include "tools/common/fldpack.h"
#include "tools/common/sprpack.h"
#include "vlib/draw_context.h"
#include "vlib/graphic_port.h"
#include "vlib/holder_3d.h"
#include "vlib/scene_core.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;

constexpr std::uint32_t kBackground = 0xFF283040u;

// The fixture sprite: a 32 x 32 diamond, symmetric about its centre, which
// is its anchor. "STAND" is light, the two frames of "RUN" are warm.
std::uint32_t DiamondSheet(std::uint32_t x, std::uint32_t y) {
  const int frame = static_cast<int>(x / 32);
  const int dx = std::abs(static_cast<int>(x % 32) * 2 + 1 - 32), dy = std::abs(static_cast<int>(y) * 2 + 1 - 32);
  if (dx + dy > 30) return 0;
  if (dx + dy > 22) return 0xFF101010u;
  static const std::uint32_t fill[3] = {0xFFE0E0F0u, 0xFFF0A040u, 0xFFF07050u};
  return fill[frame];
}

// A file of the demo's model "walker".
std::string ReadDemoMesh(const std::string& name) {
  std::ifstream in(testsupport::source_path("../demo/src/pak/mesh/" + name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ActorPicture : public widgettest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    vi::actorinf_table().unload();
    std::vector<std::uint8_t> bytes;
    std::string message;
    // Rows: 1 the unit sprite set 1 (scale 8, height 2, no offsets), 2 the
    // same floating, 3 the model "walker"; each with the default depth bias
    // 1 (at 72), as the demo's bodies.
    ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 96\n"
                                "row i32:1 i32:0x53 i32:1 at:56 f32:8 at:72 f32:1 at:80 f32:2\n"
                                "row i32:2 i32:0x53 i32:1 at:56 f32:8 at:72 f32:1 at:80 f32:2 at:92 u8:0x04\n"
                                "row i32:3 i32:0x4D i32:3 str:24:\"walker\" at:48 f32:1 at:56 f32:2 at:72 f32:1 "
                                "at:80 f32:2\n",
                                &bytes, &message))
        << message;
    WriteProgramFile("data/btActor.dat", std::string(bytes.begin(), bytes.end()));
    const std::vector<std::uint8_t> puppets = puppettest::Pack("{}");
    WriteProgramFile("data/btPuppet.dat", std::string(puppets.begin(), puppets.end()));
    ASSERT_TRUE(sprpack::Encode("version SPA5\ntexture ch001.png 0\n"
                                "part 0 0 0 0 32 32 -16 -16\npart 0 1 32 0 32 32 -16 -16\npart 0 2 64 0 32 32 -16 -16\n"
                                "anim STAND s100 p0\nanim RUN s100 p1-2\n",
                                &bytes, &message))
        << message;
    WriteProgramFile("sprite/unit/ch001.spr", std::string(bytes.begin(), bytes.end()));
    rendertest::WritePng(root, "program/sprite/unit/ch001.png", 96, 32, DiamondSheet);
    for (const char* file : {"walker.x", "walker.png"})
      WriteProgramFile(std::string("mesh/enemy/") + file, ReadDemoMesh(file));
    SetRandomValueSourceForTest([](RandomSeed4& out) { out = RandomSeed4{{11, 22, 33, 44}}; });
    vi::reset_actor_random_engine();
    RegisterFieldPort();
    // The camera snapshot as every actor test starts it (the draws refresh
    // only what changed).
    puppettest::Stage::ResetCamera();
    // The whole back buffer is the drawing area.
    rect_ = DrawingRectangle;
    scale_ = ScreenScale;
    DrawingRectangle = {0, 0, 1280, 720};
    ScreenScale = 1.0;
    varune::reset_screen_values();
  }
  void TearDown() override {
    actor.reset();
    others.clear();
    stage.reset();
    holder.reset();
    floor.reset();
    varune::graphic::field_port() = varune::graphic::default_field_port();
    SetRandomValueSourceForTest(nullptr);
    vi::reset_actor_random_engine();
    vi::actorinf_table().unload();
    DrawingRectangle = rect_;
    ScreenScale = scale_;
    varune::reset_screen_values();
    DeviceTest::TearDown();
  }

  // The stage on a 10 x 8 floor with a 3-D holder whose camera looks at
  // the cell from `distance` units away, `angle` rad above the ground.
  void MakeStage(vi::cell_t cell, float angle = 0.6f, float distance = 30.0f) {
    stage = std::make_unique<testsupport::battle_stage_t>();
    floor = std::make_unique<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(floor->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                             testsupport::ascii_floor_t({"##########", "#........#", "#........#", "#........#",
                                                         "#........#", "#........#", "#........#", "##########"})));
    stage->core().record.floor = floor.get();
    const D3DXVECTOR3 look = vi::cell_to_world(cell);  // on this floor's grid
    holder = std::make_unique<varune::core::has_3d_t>();
    stage->core().holder3d = holder.get();
    varune::core::view_state_t& view = *holder->camera;
    const float camera[6] = {look.x, look.y, look.z, 0.0f, angle, distance};
    const float perspective[4] = {0.8f, 1280.0f / 720.0f, 1.0f, 500.0f};
    const varune::graphic::settings_view_t now = view.values();
    ASSERT_NE(now.camera, nullptr);
    std::copy(camera, camera + 6, now.camera);
    std::copy(perspective, perspective + 4, now.perspective);
    varune::graphic::raw_camera_t& target = view.make_raw_camera();
    std::copy(camera, camera + 3, target.target);
    target.axis = camera[3];
    target.angle = camera[4];
    target.distance = camera[5];
    view.make_perspective() = varune::graphic::FLDPERS{perspective[0], perspective[1], perspective[2], perspective[3]};
  }
  // One frame: the stage's step, then the camera's.
  void Frame(double dt) {
    stage->step(dt);
    holder->camera->step(dt);
  }
  // Draws the holder's scene; the back buffer.
  std::vector<std::uint32_t> Render(const std::function<void()>& before_models = {},
                                    const std::function<void()>& after_models = {}) {
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    // Models are drawn by the field's layer, as the battle floor does.
    holder->draw_3d([] {}, [this, &before_models, &after_models](int layer) {
      if (layer != 0) return;
      if (before_models) before_models();
      for (const auto& a : others) {
        auto* model = a ? dynamic_cast<varune::puppet::model_t*>(a->puppet->impl->holder.get()) : nullptr;
        if (!model || !model->model()) continue;
        for (int b = 0; b < kFieldBlendClasses; ++b) model->model()->Draw(b, INT_MAX, ~0u, nullptr);
      }
      if (after_models) after_models();
    });
    device->EndScene();
    UINT w = 0, h = 0;
    std::vector<std::uint32_t> px = BackBuffer(&w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    return px;
  }
  // Where the last draw's camera puts a world point on the screen (its
  // combined matrix ends in pixels).
  static D3DXVECTOR2 Project(const D3DXVECTOR3& p) {
    const varune::graphic::camera_snapshot_t& c = varune::graphic::camera_snapshot();
    const D3DXMATRIX& m = *reinterpret_cast<const D3DXMATRIX*>(&c.combined);
    D3DXVECTOR3 screen;
    D3DXVec3TransformCoord(&screen, &p, &m);
    return {screen.x, screen.y};
  }
  // The centre of the bounding box of every pixel that is not background.
  static D3DXVECTOR2 Centre(const std::vector<std::uint32_t>& px, int* count) {
    int left = 1280, right = -1, top = 720, bottom = -1;
    *count = 0;
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x) {
        if ((px[static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)] & 0xFFFFFFu) ==
            (kBackground & 0xFFFFFFu))
          continue;
        ++*count;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    return {(left + right + 1) * 0.5f, (top + bottom + 1) * 0.5f};
  }
  // Every second pixel of every second row.
  static std::vector<std::uint32_t> Half(const std::vector<std::uint32_t>& px) {
    std::vector<std::uint32_t> out;
    for (std::size_t y = 0; y < 720; y += 2)
      for (std::size_t x = 0; x < 1280; x += 2) out.push_back(px[y * 1280 + x]);
    return out;
  }

  std::unique_ptr<testsupport::battle_stage_t> stage;
  std::unique_ptr<varune::stratum::floor_holder_t> floor;
  std::unique_ptr<varune::core::has_3d_t> holder;
  // A registered actor of the row on the cell.
  std::shared_ptr<vi::actor_t> Add(vi::UNIT_ID unit, std::int32_t kind, std::int32_t x, std::int32_t y,
                                   std::uint32_t direction = 2) {
    auto record = std::make_shared<vi::unit_actor_init_t>();
    record->unit = unit;
    record->actor_kind = kind;
    record->x = x;
    record->y = y;
    record->direction = direction;
    record->marker_kind = 1;
    record->world = 1;
    return vi::add_actor(stage->core(), record);
  }

  std::shared_ptr<vi::actor_t> actor;
  std::vector<std::shared_ptr<vi::actor_t>> others;
  DrawingRect rect_{};
  double scale_ = 1.0;
};

TEST_F(ActorPicture, ARunFollowedByTheCamera) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  MakeStage(vi::cell_t{2, 2});
  actor = Add(5, 1, 2, 2);
  ASSERT_NE(actor, nullptr);
  ASSERT_TRUE(actor->puppet);
  vi::set_focus(stage->core(), 5);
  EXPECT_EQ(stage->core().follow_state, 1);  // the camera looks at it: locked on
  auto run = vi::make_run(&stage->core(), 5, vi::cell_t{5, 2}, 0.2);
  stage->core().main_node()->push(run);

  // Snapshots at 0, 0.3 and 0.6 s (18 and 36 steps of 1/60 s).
  const int at[3] = {0, 18, 36};
  int stepped = 0;
  for (int shot = 0; shot < 3; ++shot) {
    SCOPED_TRACE(shot);
    for (; stepped < at[shot]; ++stepped) Frame(1.0 / 60.0);
    if (shot == 0) Frame(0.0);  // the run takes its start
    const std::vector<std::uint32_t> px = Render();
    int count = 0;
    const D3DXVECTOR2 centre = Centre(px, &count);
    const D3DXVECTOR2 anchor = Project(actor->position());
    ASSERT_GT(count, 50);
    EXPECT_NEAR(centre.x, anchor.x, 1.0f);
    EXPECT_NEAR(centre.y, anchor.y, 1.0f);
    EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/run-" + std::to_string(shot), Half(px), 640, 360));
  }
  EXPECT_TRUE(run->finished);
  EXPECT_NEAR(actor->base().x, vi::cell_to_world(vi::cell_t{5, 2}).x, 1e-4f);
}

// A sprite actor floating, a model actor at height 20 (half faded) and a
// sprite actor carried by another, half-way through its lift.
TEST_F(ActorPicture, FloatingRaisedAndCarriedActors) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  MakeStage(vi::cell_t{4, 3}, 0.3f, 90.0f);
  auto floating = Add(1, 2, 2, 2);
  auto model = Add(2, 3, 6, 2);
  auto carrier = Add(3, 1, 3, 5);
  auto carried = Add(4, 1, 5, 5);
  ASSERT_TRUE(floating && model && carrier && carried);
  others = {floating, model, carrier, carried};
  auto* part = dynamic_cast<varune::puppet::model_t*>(model->puppet->impl->holder.get());
  ASSERT_TRUE(part && part->model()) << "the model part of \"walker\"";
  D3DXVECTOR3 raised = model->base();
  raised.y = 20.0f;
  model->set_base_position(raised);
  for (int i = 0; i < 21; ++i) Frame(1.0 / 60.0);
  carried->hug(*carrier, false);
  for (int i = 0; i < 9; ++i) Frame(1.0 / 60.0);  // 0.15 s of the 0.3 s lift
  const std::vector<std::uint32_t> px = Render();
  EXPECT_GT(carried->puppet->impl->position[1], 0.5f);
  EXPECT_NEAR(varune::puppet::combine_alpha(model->puppet->impl->alpha_tokens), 0.5f, 1e-4f);
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/actors", Half(px), 640, 360));
}

// A throw arc over the test floor from cell (2, 3) to cell (6, 3).
TEST_F(ActorPicture, AThrowArc) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  MakeStage(vi::cell_t{4, 3}, 0.6f, 70.0f);
  const D3DXVECTOR3 a = vi::cell_to_world(vi::cell_t{2, 3}), b = vi::cell_to_world(vi::cell_t{6, 3});
  const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
  auto arrow = stage->core().make_arrow(from, to, 12.0f);
  ASSERT_NE(arrow, nullptr);
  Frame(1.0 / 60.0);
  const std::vector<std::uint32_t> px = Render();
  int count = 0;
  Centre(px, &count);
  EXPECT_GT(count, 500) << "the arc is drawn";
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/arrow", Half(px), 640, 360));
}



// A darkness of 0.5 over a lit scene: a lit ground square darkens, the model
// actor keeps its light (drawn without the darkness light, at the base
// ambient), and the device's light and ambient are back after the draw.
TEST_F(ActorPicture, ADarknessOverALitModelActor) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  MakeStage(vi::cell_t{4, 3}, 0.5f, 14.0f);
  for (SFieldSettings* s : {holder->camera->current.get(), holder->camera->base.get()}) {
    ASSERT_NE(s, nullptr);
    D3DLIGHT9 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    sun.Direction = {0.3f, -1.0f, 0.5f};
    s->lights[0] = sun;
    s->light_enabled[0] = 1;
    s->ambient = 0xFF606060u;
  }
  actor = Add(2, 3, 4, 3);
  ASSERT_TRUE(actor);
  others = {actor};
  // A grey square on the ground round the model, lit by the device's lights.
  const D3DXVECTOR3 c = vi::cell_to_world(vi::cell_t{4, 3});
  auto ground = [this, c] {
    struct V {
      float x, y, z, nx, ny, nz;
    };
    const float r = 6.0f;
    const V q[4] = {{c.x - r, c.y, c.z + r, 0, 1, 0}, {c.x + r, c.y, c.z + r, 0, 1, 0},
                    {c.x - r, c.y, c.z - r, 0, 1, 0}, {c.x + r, c.y, c.z - r, 0, 1, 0}};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    D3DMATERIAL9 grey{};
    grey.Diffuse = grey.Ambient = {0.6f, 0.6f, 0.6f, 1.0f};
    device->SetMaterial(&grey);
    device->SetTexture(0, nullptr);
    DWORD op = 0, arg = 0, cull = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    device->GetTextureStageState(0, D3DTSS_COLORARG1, &arg);
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
    device->SetTextureStageState(0, D3DTSS_COLOROP, op);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, arg);
    device->SetRenderState(D3DRS_CULLMODE, cull);
  };
  for (int i = 0; i < 5; ++i) Frame(1.0 / 60.0);
  const std::vector<std::uint32_t> lit = Render(ground);

  stage->core().cockpit->set_darkness(1, 0.5f);
  for (int i = 0; i < 90; ++i) Frame(1.0 / 60.0);  // past the fade-in
  const vi::dark_light_t dark = stage->core().cockpit->dark_light_state();
  ASSERT_TRUE(dark.lit);
  ASSERT_GE(dark.slot, 1) << "slot 0 holds the sun";
  // The model's draw puts the darkness light and the darkened ambient back.
  BOOL enabled = FALSE;
  DWORD ambient = 0;
  const std::vector<std::uint32_t> px = Render(ground, [&] {
    device->GetLightEnable(static_cast<DWORD>(dark.slot), &enabled);
    device->GetRenderState(D3DRS_AMBIENT, &ambient);
  });
  EXPECT_TRUE(enabled);
  EXPECT_EQ(ambient, 0xFF303030u);
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/dark", Half(px), 640, 360));

  // Grey pixels are the ground, coloured ones (other than the background)
  // the model, which may have moved a little between the two pictures: its
  // colours are the same.
  auto grey = [](std::uint32_t p) {
    return ((p >> 16) & 0xFF) == ((p >> 8) & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF);
  };
  auto near = [](std::uint32_t a, std::uint32_t b) {
    for (int ch = 0; ch < 24; ch += 8)
      if (std::abs(static_cast<int>((a >> ch) & 0xFF) - static_cast<int>((b >> ch) & 0xFF)) > 2) return false;
    return true;
  };
  std::vector<std::uint32_t> colours;
  for (std::uint32_t p : lit) {
    if ((p & 0xFFFFFFu) == (kBackground & 0xFFFFFFu) || grey(p)) continue;
    if (std::find(colours.begin(), colours.end(), p) == colours.end()) colours.push_back(p);
  }
  int model = 0, ground_pixels = 0;
  for (std::size_t i = 0; i < px.size(); ++i) {
    if ((px[i] & 0xFFFFFFu) == (kBackground & 0xFFFFFFu)) continue;
    if (grey(px[i])) {
      if (!grey(lit[i])) continue;  // where the model stood before
      ++ground_pixels;
      for (int ch = 0; ch < 24; ch += 8) ASSERT_LT(((px[i] >> ch) & 0xFF) + 20, (lit[i] >> ch) & 0xFF) << i;
    } else {
      ++model;
      ASSERT_TRUE(std::any_of(colours.begin(), colours.end(), [&](std::uint32_t c) { return near(c, px[i]); }))
          << "pixel " << i << " of colour " << std::hex << px[i] << " is darker than the lit model";
    }
  }
  EXPECT_GT(model, 500);
  EXPECT_GT(ground_pixels, 10000);
}


// The scope's hole sits on the home actor's screen offset while the camera
// does not follow it, and in the middle when the home actor stands where
// the camera looks.
TEST_F(ActorPicture, TheScopeHoleFollowsTheHomeActorWhileTheCameraDoesNot) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  MakeStage(vi::cell_t{4, 3}, 0.6f, 40.0f);
  vi::implement_t& core = stage->core();
  auto watcher = std::make_shared<int>(0);
  core.cockpit->show_scope(1, watcher, true);
  // The hole's centre in the scope's last draw.
  auto hole = [&] {
    Observe();
    varune::graphic::guard_ptr flat = varune::graphic::flat_draw_state();
    {
      varune::draw_context_t context;
      stage->scene->draw_list.prepare_all(context);
    }
    varune::draw_context_t context;
    context.make_guards();
    stage->scene->draw_list.draw_all(context);
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    for (const auto& d : draws) {
      if (d.count() == 16 && d.primitives == 18)
        return D3DXVECTOR2{(d.f(5, 0) + d.f(6, 0)) * 0.5f, (d.f(5, 1) + d.f(9, 1)) * 0.5f};
    }
    ADD_FAILURE() << "no scope draw";
    return D3DXVECTOR2{0.0f, 0.0f};
  };
  const D3DXVECTOR2 middle{639.5f, 321.5f};  // class 1 at 1280 x 720

  for (const vi::cell_t cell : {vi::cell_t{7, 5}, vi::cell_t{2, 2}, vi::cell_t{4, 3}}) {
    SCOPED_TRACE(testing::Message() << cell.x << "," << cell.y);
    others.clear();
    actor = Add(1, 1, cell.x, cell.y);
    ASSERT_TRUE(actor);
    others = {actor};
    core.home = actor;
    core.focus = actor;
    auto hold = std::make_shared<int>(0);
    core.focus_holds = {hold};
    Frame(1.0 / 60.0);
    Render();  // the device's camera
    const D3DXVECTOR3 look = vi::cell_to_world(vi::cell_t{4, 3});
    const D3DXVECTOR2 a = Project(actor->position()), b = Project(look);
    const D3DXVECTOR2 at = hole();
    if (cell.x != 4) {
      EXPECT_GT(std::abs(a.x - b.x) + std::abs(a.y - b.y), 50.0f) << "off the middle";
    }
    EXPECT_NEAR(at.x, middle.x + (a.x - b.x), 0.6f);
    EXPECT_NEAR(at.y, middle.y + (a.y - b.y), 0.6f);
    core.focus_holds.clear();
  }
}

}  // namespace VARUNE_TEST_NS
