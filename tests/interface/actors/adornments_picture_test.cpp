// The adornments drawn: a kind-7 unit on the test floor with its footer at
// 37 of 100, two condition icons and the anger mark, as the OpenGL device
// draws them headless at 1280 x 720 (golden picture), and the same frame's
// draw order on the recording device.
#include <cmath>
#include <string>
#include <vector>

#include "data/battle_options.h"
#include "data/info_tables.h"
#include "interface/actors/actor.h"
#include "interface/actors/condition_icons.h"
#include "interface/actors/footer.h"
#include "interface/core/actorinf.h"
#include "puppet/display.h"
#include "stratum/floor.h"
#include "tests/interface/support/hud_fixture.h"
#include "tests/puppet/display_fixture.h"
#include "tests/render/render_files.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/golden_image.h"
#include "tools/common/fldpack.h"
#include "vlib/holder_3d.h"
#include "widget/font_text.h"
#include "widget/image.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;

// A frame with a lighter inner band.
rendertest::PixelFunction framed(std::uint32_t w, std::uint32_t h, std::uint32_t edge, std::uint32_t fill) {
  // Captures by value, because the returned function is called after this one has returned. Adding
  // 1 to x instead of taking 1 from w keeps the unsigned arithmetic from wrapping.
  return [=](std::uint32_t x, std::uint32_t y) { return x == 0 || y == 0 || x + 1 == w || y + 1 == h ? edge : fill; };
}
// A filled disc.
rendertest::PixelFunction disc(std::uint32_t size, std::uint32_t colour) {
  return [=](std::uint32_t x, std::uint32_t y) {
    // An even size puts the centre between two pixels: size 18 gives c = 8.5. Pixel (1, 8) gives
    // 56.25 + 0.25, within 72.25, and is filled; pixel (0, 8) gives 72.25 + 0.25 and stays
    // transparent.
    const double c = (size - 1) / 2.0, dx = x - c, dy = y - c;
    return dx * dx + dy * dy <= c * c ? colour : 0u;
  };
}
// The anger mark: four short bars round a centre, thick or thin.
rendertest::PixelFunction anger(std::uint32_t size, bool thick) {
  return [=](std::uint32_t x, std::uint32_t y) {
    // Cast before subtracting: left of or above the centre the unsigned difference would wrap.
    const int c = static_cast<int>(size) / 2, dx = static_cast<int>(x) - c, dy = static_cast<int>(y) - c;
    const int w = thick ? 2 : 1;
    // The bars start 3 pixels out, which leaves the middle open. They are 5 pixels wide when thick
    // (w = 2) and 3 when thin.
    const bool bar = (std::abs(dx) <= w && std::abs(dy) >= 3) || (std::abs(dy) <= w && std::abs(dx) >= 3);
    return bar ? 0xFFE02020u : 0u;
  };
}

// Writes its own pictures and tables, then sets up a floor and a fixed camera. A test picks the
// device with MakeScreen first, then calls Adorn to build the unit and Render to draw one frame.
// Global state changed in SetUp has to be put back in TearDown.
class AdornmentPictures : public testsupport::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    struct picture_t {
      std::int32_t id;
      std::string file;
      std::uint32_t w, h;
      float px, py;
      rendertest::PixelFunction pixels;
    };
    // px and py are minus half the size for the icons and marks, which centres them on their
    // point.
    std::vector<picture_t> pictures = {
        {1019, "manpu_a", 20, 20, -10, -10, anger(20, true)},
        {1020, "manpu_b", 20, 20, -10, -10, anger(20, false)},
        {1301, "icon_poison", 18, 18, -9, -9, disc(18, 0xFF40C040u)},
        {1302, "icon_sleep", 18, 18, -9, -9, disc(18, 0xFF4080F0u)},
    };
    // Frames get ids 1212 to 1221 and gauges 1222 to 1231. The upper five of each are the
    // alternative look: kind 7 uses 1214 and 1224 normally, 1219 and 1229 otherwise. The 60 x 6
    // gauge at (-30, 2) sits 2 pixels inside the 64 x 10 frame on each side.
    for (int k = 0; k < 10; ++k) {
      const std::uint32_t edge = k < 5 ? 0xFF808080u : 0xFFFFA040u;
      pictures.push_back({1212 + k, "footer_frame" + std::to_string(k), 64, 10, -32, 0, framed(64, 10, edge, 0xA0101010u)});
      const std::uint32_t fill = k < 5 ? 0xFF30D050u : 0xFFF0B030u;
      pictures.push_back({1222 + k, "footer_gauge" + std::to_string(k), 60, 6, -30, 2, rendertest::Solid(fill)});
    }
    std::string rows = "format FLD1\nrow_size 64\n";
    for (const picture_t& p : pictures) {
      rendertest::WritePng(root, "program/bmp/" + p.file + ".png", p.w, p.h, p.pixels);
      char line[256];
      // Eight 4-byte columns and a 32-byte name fill the 64 bytes of row_size, so a new column
      // means a new row_size.
      std::snprintf(line, sizeof line, "row i32:%d i32:0 f32:%g f32:%g f32:0 f32:0 f32:%u f32:%u str:32:\"%s\"\n", p.id,
                    p.px, p.py, p.w, p.h, p.file.c_str());
      rows += line;
    }
    Pack("data/btImage.dat", rows);
    // The single row starts with 1, the actor_kind the tests ask for.
    Pack("data/btActor.dat", "format FLD1\nrow_size 96\nrow i32:1 i32:0x55 i32:1 at:56 f32:1 at:80 f32:3\n");
    const std::vector<std::uint8_t> puppets = puppettest::Pack("{}");
    root.write("program/data/btPuppet.dat", std::string(puppets.begin(), puppets.end()));
    // Drops tables an earlier test may have loaded, so that the files written above are the ones
    // read.
    varune::info::image_table().unload();
    vi::actorinf_table().unload();
    // Puppet parts are recording fakes that know one motion, STAND, so the test needs no model
    // files.
    varune::puppet::set_part_factory([](char, std::string_view) {
      auto part = std::make_unique<puppettest::RecordingPart>();
      part->lengths = {{"STAND", 1.0}};
      return part;
    });
    // Passes the addresses of fixture members, so TearDown must clear them before the fixture
    // goes.
    vi::set_actor_stand_in(&render_list, &shadow_meshes);
    floor = std::make_unique<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(floor->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                             testsupport::ascii_floor_t({"##########", "#........#", "#........#", "#........#",
                                                         "#........#", "#........#", "#........#", "##########"})));
    // A raw pointer: the fixture keeps ownership, and TearDown frees the floor only after
    // HudTest::TearDown.
    stage->core().record.floor = floor.get();
    saved_visible = varune::BtlTextVisible;
    varune::BtlTextVisible = 1;
    // The camera over the floor, projected onto 1280 x 720.
    D3DXMATRIX view, projection, product, viewport, combined;
    const D3DXVECTOR3 eye(0.0f, 30.0f, -40.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1280.0f / 720.0f, 1.0f, 500.0f);
    D3DXMatrixMultiply(&product, &view, &projection);
    D3DXMatrixIdentity(&viewport);
    // Maps clip space to pixels after the divide by w: x from -1..1 to 0..1280, and y flipped, so
    // that 1 lands on row 0 and -1 on row 720.
    viewport._11 = 640.0f;
    viewport._22 = -360.0f;
    viewport._41 = 640.0f;
    viewport._42 = 360.0f;
    D3DXMatrixMultiply(&combined, &product, &viewport);
    saved_camera = varune::graphic::camera_snapshot().combined;
    varune::graphic::camera_snapshot().combined = combined;
  }
  void TearDown() override {
    // The fixture and the stage's map both own the actor; both let go while the floor and the
    // stage still exist.
    actor.reset();
    stage->core().actors.clear();
    varune::graphic::camera_snapshot().combined = saved_camera;
    varune::BtlTextVisible = saved_visible;
    vi::set_actor_stand_in(nullptr, nullptr);
    varune::puppet::set_part_factory(nullptr);
    vi::actorinf_table().unload();
    HudTest::TearDown();
    floor.reset();
  }
  void Pack(const std::string& relative, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    // Built from iterators, so zero bytes in the packed table do not cut the string short.
    root.write("program/" + relative, std::string(bytes.begin(), bytes.end()));
  }
  // The kind-7 unit with its footer, two condition icons and the anger mark.
  void Adorn() {
    vi::unit_actor_init_t r;
    r.unit = 101;
    r.actor_kind = 1;
    r.x = 4;
    r.y = 4;
    r.marker_kind = 7;
    r.world = 1;
    actor = vi::make_actor(r, vi::placement_of(stage->core(), r));
    ASSERT_TRUE(actor && actor->puppet);
    stage->core().actors[r.unit] = actor;
    actor->set_footer_hp(0, 37.0, 100.0);
    varune::inputter::state_t state;
    // One input pass without keys lets the footer take up BtlTextVisible, which SetUp turned on.
    actor->footer->input->input(state);
    // The ids are out of order on purpose: the icon layer sorts them, so 1301 shows first. Mark 8
    // is the anger mark, which alternates pictures 1019 and 1020.
    actor->set_status({1302, 1301}, {{8, {1.5f, 1.0f}}});
    for (int i = 0; i < 3; ++i) Step();
  }
  std::vector<std::uint32_t> Render() {
    // EXPECT rather than ASSERT here, since ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF304030u, 1.0f, 0);
    DrawStage();
    device->EndScene();
    UINT w = 0, h = 0;
    std::vector<std::uint32_t> px = BackBuffer(&w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    return px;
  }

  std::unique_ptr<varune::stratum::floor_holder_t> floor;
  varune::render::container_t render_list;
  std::vector<std::weak_ptr<varune::core::SHADOW::shadow_t>> shadow_meshes;
  std::shared_ptr<vi::actor_t> actor;
  std::int32_t saved_visible = 1;
  sys::d3d9::D3DMATRIX saved_camera{};
};

TEST_F(AdornmentPictures, DrawOrderOnTheRecordingDevice) {
  MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  Adorn();
  Render();
  ASSERT_TRUE(actor->footer && actor->conditions);
  vi::footer_t& footer = *actor->footer;
  EXPECT_EQ(footer.varune::draw::node_t::priority, vi::kFooterPriority);
  EXPECT_EQ(actor->conditions->varune::draw::node_t::priority, vi::kConditionIconPriority);
  ASSERT_TRUE(footer.gauge() && footer.gauge()->gauge);
  // The gauge holds a percentage: 37 of 100 gives 37.
  EXPECT_EQ(footer.gauge()->gauge->value(), 37.0);
  // Pictures first, the gauge next, the number last.
  std::vector<const varune::draw::node_t*> order;
  footer.children.for_each([&](varune::draw::node_t& n) { order.push_back(&n); });
  ASSERT_EQ(order.size(), 3u);
  using node_ptr_t = const varune::draw::node_t*;
  // Casting to the common base makes both sides the same pointer type and adjusts the address
  // where node_t is not the first base.
  EXPECT_EQ(order[0], static_cast<node_ptr_t>(footer.gauge()->frame.get()));
  EXPECT_EQ(order[1], static_cast<node_ptr_t>(footer.gauge()->gauge.get()));
  EXPECT_EQ(order[2], static_cast<node_ptr_t>(footer.label()->widget.get()));
  EXPECT_EQ(actor->conditions->cycle.current, 1301);
}

// Facing direction 9 changes only the tilt: -1 degree for an actor in the
// upper-left or lower-right quarter of the screen, +1 degree elsewhere.
TEST_F(AdornmentPictures, TheTiltFollowsTheScreenQuarter) {
  MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  // The camera behind the floor's near side, looking at the world origin:
  // world x < 0 is left of the centre, world z > 0 above it.
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0.0f, 30.0f, -40.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1280.0f / 720.0f, 1.0f, 500.0f);
  sys::d3d9::D3DVIEWPORT9 viewport{0, 0, 1280, 720, 0.0f, 1.0f};
  // SetUp fills only camera_snapshot(); this test gives the device the same view and projection as
  // well.
  ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
  ASSERT_EQ(device->SetTransform(sys::d3d9::D3DTS_VIEW, &view), D3D_OK);
  ASSERT_EQ(device->SetTransform(sys::d3d9::D3DTS_PROJECTION, &projection), D3D_OK);
  struct row_t {
    std::int32_t x, y;  // cell
    float tilt;
  };
  const float degree = 0.017453292f;
  std::int32_t unit = 300;
  // The corner cells of the 10 x 8 floor, one for each screen quarter; diagonal corners share a
  // sign.
  for (const row_t& r : {row_t{0, 0, -degree}, row_t{9, 0, degree}, row_t{0, 7, degree}, row_t{9, 7, -degree}}) {
    vi::unit_actor_init_t init;
    init.unit = ++unit;
    init.actor_kind = 1;
    init.x = r.x;
    init.y = r.y;
    init.direction = 6;
    init.marker_kind = 1;
    init.world = 1;
    auto made = vi::make_actor(init, vi::placement_of(stage->core(), init));
    ASSERT_TRUE(made && made->puppet);
    stage->core().actors[init.unit] = made;
    // The cell's centre on the screen, used only in the failure message.
    const vi::float_point_t screen =
        stage->core().project_to_screen(vi::float_point_t{r.x + 0.5f, r.y + 0.5f}, 0.0f);
    // Taken before the command runs, to show that direction 9 leaves it alone.
    const float facing = made->facing;
    // The command is only queued here; the Step below runs it.
    stage->core().blocking_node()->push(stage->core().face(init.unit, 9, true, true));
    Step();
    EXPECT_FLOAT_EQ(made->tilt, r.tilt) << r.x << "," << r.y << " at " << screen.x << "," << screen.y;
    EXPECT_FLOAT_EQ(made->facing, facing) << "direction 9 keeps the facing";
    stage->core().actors.erase(init.unit);
  }
}

TEST_F(AdornmentPictures, AdornmentsGolden) {
  // Same unit and frame as the draw order test, so if only this one fails, look at pictures,
  // placement or blending before the order.
  MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
  Adorn();
  const auto px = Render();
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/adornments", px, 1280, 720));
}

}  // namespace VARUNE_TEST_NS
