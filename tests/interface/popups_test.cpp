// Pop-ups on a battle stage: the motion curves, the item pop-up by its
// unit-information row and kind, the exclamation mark, and the cut-ins'
// pop-ups by id and of a capture through the facade.
#include "interface/hud/popups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "data/info_tables.h"
#include "interface/core/actorinf.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "puppet/sprite/sprite.h"
#include "tests/interface/support/hud_fixture.h"
#include "tests/render/render_files.h"
#include "tests/support/golden_image.h"
#include "tools/common/fldpack.h"
#include "tools/common/sprpack.h"
#include "vlib/scene_core.h"
#include "vlib/sound_table.h"
#include "widget/image.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;

class Popups : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    MakeScreen(sys::gfx::Backend::Null, 1280, 720);
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 76\nrow i32:40 at:8 i32:17\nrow i32:41 at:8 i32:0\n", &bytes,
                                &message))
        << message;
    root.write("program/data/btUnit.dat", std::string(bytes.begin(), bytes.end()));
    varune::info::unit_table().unload();
    varune::sound::set_play_observer({[this](const char* name, float) {
                                        sounds.push_back(name);
                                        return true;
                                      },
                                      {}});
  }
  void TearDown() override {
    varune::sound::set_play_observer({});
    varune::info::unit_table().unload();
    HudTest::TearDown();
  }
  std::vector<vi::POP_ANY::pop_any_t*> pops() {
    std::vector<vi::POP_ANY::pop_any_t*> out;
    for (const auto& node : stage->scene->owned)
      if (auto* p = dynamic_cast<vi::POP_ANY::pop_any_t*>(node.get())) out.push_back(p);
    return out;
  }
  std::vector<varune::widget::image_box_t*> boxes(std::int32_t priority) {
    std::vector<varune::widget::image_box_t*> out;
    stage->scene->draw_list.for_each([&](varune::draw::node_t& n) {
      if (auto* b = dynamic_cast<varune::widget::image_box_t*>(&n); b && n.priority == priority) out.push_back(b);
    });
    return out;
  }

  std::vector<std::string> sounds;
};

// A shape that records what it is given.
class probe_shape_t : public vi::POP_ANY::shape_t {
 public:
  void set_position(float x, float y) override { position = {x, y}; }
  void set_scale(float f) override { scales.push_back(f); }
  void set_alpha(double a) override { alphas.push_back(a); }
  std::pair<float, float> position;
  std::vector<float> scales;
  std::vector<double> alphas;
};

TEST_F(Popups, CurvesGiveTheirStartPosesAndEnds) {
  const vi::POP_ANY::pop_pose_t d = vi::POP_ANY::pop_pose(vi::kPopCurveD, 0.0, 100.0f, 200.0f);
  EXPECT_NEAR(d.scale, 0.758, 0.001);
  EXPECT_EQ(d.y, 200.0f - 75.0f);
  EXPECT_EQ(d.alpha, 0.0);
  const vi::POP_ANY::pop_pose_t late = vi::POP_ANY::pop_pose(vi::kPopCurveD, 2.335, 100.0f, 200.0f);
  EXPECT_NEAR(late.alpha, 0.5, 1e-9);
  EXPECT_EQ(late.y, 200.0f - 150.0f) << "lifted all the way";
  EXPECT_EQ(late.scale, 1.0f);

  // Curve E: opaque in its first frame at scale 0.66, over after 0.7 s.
  auto probe = std::make_shared<probe_shape_t>();
  const auto pop = vi::make_image_pop(stage->core(), 3, 4, probe, vi::kPopCurveE);
  ASSERT_FALSE(probe->alphas.empty());
  EXPECT_EQ(probe->alphas.front(), 1.0);
  EXPECT_EQ(probe->scales, (std::vector<float>{0.66f}));
  probe.reset();
  const int steps = stage->steps_until([&] { return pop.expired(); }, 100);
  EXPECT_EQ(steps, 70);
}

TEST_F(Popups, ItemPopUpsPickTheirCurveByKindAndNeedARow) {
  const std::size_t before = stage->scene->owned.size();
  cockpit().pop_item(99, 1, 1, 0);
  EXPECT_EQ(stage->scene->owned.size(), before) << "no row: nothing";
  struct row_t {
    int kind;
    const vi::pop_curve_t* curve;
  };
  for (const row_t& r : {row_t{0, &vi::kPopCurveD}, row_t{1, &vi::kPopCurveA}, row_t{2, &vi::kPopCurveE},
                         row_t{3, &vi::kPopCurveC}, row_t{4, &vi::kPopCurveB}, row_t{9, &vi::kPopCurveA},
                         row_t{-1, &vi::kPopCurveA}}) {
    cockpit().pop_item(40, 2, 2, r.kind);
    ASSERT_FALSE(pops().empty());
    EXPECT_EQ(pops().back()->curve, r.curve) << r.kind;
  }
  const auto shape = std::dynamic_pointer_cast<vi::POP_ANY::image_shape_t>(pops().back()->shape);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->box->priority, vi::kPopDrawOrder);

  // Kind 9 lives 1.25 s like kind 1.
  stage->run_for(2.6, 100);
  EXPECT_TRUE(pops().empty());
  cockpit().pop_item(40, 2, 2, 9);
  std::weak_ptr<varune::suicider::node_t> last = stage->scene->owned.back();
  EXPECT_NEAR(stage->steps_until([&] { return last.expired(); }, 100), 125, 1);
}

TEST_F(Popups, TheExclamationPlaysItsSoundSquashesAndLivesOneSecond) {
  cockpit().pop_exclamation(3, 3);
  EXPECT_EQ(sounds, (std::vector<std::string>{"sc701"}));
  const auto marks = boxes(vi::kExclamationDrawOrder);
  ASSERT_EQ(marks.size(), 1u);
  varune::widget::image_box_t* box = marks[0];
  EXPECT_EQ(box->alpha(), 0.0);
  stage->run_for(0.25, 100);
  EXPECT_EQ(box->alpha(), 1.0);
  EXPECT_NEAR(box->scale().y, 0.25 * 0.95, 1e-5) << "squashed to 95 %";
  EXPECT_NEAR(box->scale().x, 0.25, 1e-7);
  stage->run_for(0.2, 100);
  EXPECT_NEAR(box->scale().y, 0.25, 1e-7) << "back at full height";
  const int steps = stage->steps_until([&] { return boxes(vi::kExclamationDrawOrder).empty(); }, 100);
  EXPECT_NEAR(steps, 55, 1) << "gone after 1 s";
}


// A unit's standing sprite pops up with its first animation of "STAND_1",
// "RUN_1", "BASIC_1"; a character without a sprite file gives an empty shape.
TEST_F(Popups, SpritePopUpsShowTheFirstStandingAnimationTheSpriteHas) {
  struct row_t {
    int number;
    const char* animations;  // of the sprite file; null: no file
    const char* shown;
  };
  const row_t rows[] = {{5, "BASIC_1", "BASIC_1"},
                        {6, "BASIC_1 RUN_1", "RUN_1"},
                        {7, "BASIC_1 RUN_1 STAND_1", "STAND_1"},
                        {8, nullptr, nullptr}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.number);
    char name[32];
    std::snprintf(name, sizeof name, "ch%03d", r.number);
    if (r.animations) {
      std::string text = std::string("version SPA5\ntexture ") + name + ".png 0\npart 0 0 0 0 8 8 -4 -4\n";
      std::istringstream in(r.animations);
      for (std::string a; in >> a;) text += "anim " + a + " s100 p0\n";
      std::vector<std::uint8_t> bytes;
      std::string message;
      ASSERT_TRUE(sprpack::Encode(text, &bytes, &message)) << message;
      root.write(std::string("program/sprite/unit/") + name + ".spr", std::string(bytes.begin(), bytes.end()));
      rendertest::WritePng(root, std::string("program/sprite/unit/") + name + ".png", 8, 8,
                           [](std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; });
    }
    vi::actorinf_t row{};
    row.number = r.number;
    row.scale = 8.0f;
    const auto shape = vi::make_sprite_shape(*stage->scene, row);
    ASSERT_TRUE(shape);
    if (!r.shown) {
      EXPECT_EQ(shape->sprite, nullptr);
      continue;
    }
    ASSERT_NE(shape->sprite, nullptr);
    EXPECT_EQ(shape->sprite->animationName, r.shown);
  }
}

// The tables of the cut-ins' pop-ups: pictures 1015 .. 1018 of widths
// 40 .. 43 (a box's width tells which one it shows) and the picture of unit
// row 40 (0x200011); unit rows 40 drawn as actor kind 17 (a sprite, ch005
// with a "STAND_1" animation), 42 as kind 18 (a unit sprite set), 41 with
// no picture.
void WriteCutInTables(const testsupport::TempDir& root) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  const std::uint32_t colours[4] = {0xFFE04040u, 0xFF40E040u, 0xFF4040E0u, 0xFFE0E040u};
  std::string images = "format FLD1\nrow_size 64\n";
  for (int k = 0; k < 4; ++k) {
    const std::string file = "word" + std::to_string(k);
    rendertest::WritePng(root, "program/bmp/" + file + ".png", 40 + k, 20, rendertest::Solid(colours[k]));
    images += "row i32:" + std::to_string(1015 + k) + " i32:0 f32:0 f32:0 f32:0 f32:0 f32:" + std::to_string(40 + k) +
              " f32:20 str:32:\"" + file + "\"\n";
  }
  rendertest::WritePng(root, "program/bmp/item40.png", 24, 24, rendertest::Solid(0xFFFFFFFFu));
  images += "row i32:" + std::to_string(0x200011) + " i32:0 f32:0 f32:0 f32:0 f32:0 f32:24 f32:24 str:32:\"item40\"\n";
  ASSERT_TRUE(fldpack::Encode(images, &bytes, &message)) << message;
  root.write("program/data/btImage.dat", std::string(bytes.begin(), bytes.end()));
  varune::info::image_table().unload();
  ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 76\nrow i32:40 at:8 i32:17\nrow i32:41 at:8 i32:0\n"
                              "row i32:42 at:8 i32:18\n",
                              &bytes, &message))
      << message;
  root.write("program/data/btUnit.dat", std::string(bytes.begin(), bytes.end()));
  varune::info::unit_table().unload();
  ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 96\nrow i32:17 i32:0x53 i32:5 at:56 f32:8\n"
                              "row i32:18 i32:0x55 i32:6 at:56 f32:8\n",
                              &bytes, &message))
      << message;
  root.write("program/data/btActor.dat", std::string(bytes.begin(), bytes.end()));
  vi::actorinf_table().unload();
  ASSERT_TRUE(sprpack::Encode("version SPA5\ntexture ch005.png 0\npart 0 0 0 0 8 8 -4 -4\nanim STAND_1 s100 p0\n",
                              &bytes, &message))
      << message;
  root.write("program/sprite/unit/ch005.spr", std::string(bytes.begin(), bytes.end()));
  rendertest::WritePng(root, "program/sprite/unit/ch005.png", 8, 8, [](std::uint32_t x, std::uint32_t y) {
    return (x + y) % 2 == 0 ? 0xFFFF8000u : 0xFF804000u;
  });
}

// The cut-ins' pop-ups: a word id (0x08 in its top byte) shows the word
// picture of its kind bits and any other id the picture of its unit row,
// both with curve D (nothing without a row); a capture shows the standing
// sprite of the companion's actor kind with curve C when that kind is drawn
// by sprite, and nothing otherwise.
TEST_F(Popups, PopUpsByIdAndOfACapture) {
  WriteCutInTables(root);
  vi::implement_t& core = stage->core();
  auto run = [&](const vi::node_ptr& command) {
    core.blocking_node()->push(command);
    Step();
  };
  auto width_shown = [&]() -> float {
    const auto shape = std::dynamic_pointer_cast<vi::POP_ANY::image_shape_t>(pops().back()->shape);
    if (!shape) return -1.0f;
    const varune::widget::rect_t& r = shape->box->local_rect();
    return r.right - r.left;
  };

  // Words by bits 20..23: 0x08300000 picture 1018; the tuisou pick-up's
  // 0x08030000 (kind bits 0) 1015. One box in the draw list while it pops.
  for (const auto& [id, width] : {std::pair<std::int32_t, float>{0x08300000, 43.0f}, {0x08030000, 40.0f}}) {
    run(core.popup_id(id, {2, 3}));
    ASSERT_EQ(pops().size(), 1u) << std::hex << id;
    EXPECT_EQ(pops().back()->curve, &vi::kPopCurveD);
    EXPECT_EQ(width_shown(), width) << std::hex << id;
    EXPECT_EQ(boxes(vi::kPopDrawOrder).size(), 1u);
    stage->run_for(2.6, 100);
    ASSERT_TRUE(pops().empty());
    EXPECT_TRUE(boxes(vi::kPopDrawOrder).empty()) << "the box leaves with its pop-up";
  }
  // Another id: its unit row's picture (curve D); an id without a row: nothing.
  run(core.popup_id(40, {2, 3}));
  ASSERT_EQ(pops().size(), 1u);
  EXPECT_EQ(pops().back()->curve, &vi::kPopCurveD);
  EXPECT_EQ(width_shown(), 24.0f);
  stage->run_for(2.6, 100);
  run(core.popup_id(99, {2, 3}));
  EXPECT_TRUE(pops().empty());

  // A capture of companion 40 (actor kind 17, a sprite): curve C.
  run(core.popup_capture(40, {1, 1}));
  ASSERT_EQ(pops().size(), 1u);
  EXPECT_EQ(pops().back()->curve, &vi::kPopCurveC);
  const auto sprite = std::dynamic_pointer_cast<vi::POP_ANY::sprite_shape_t>(pops().back()->shape);
  ASSERT_NE(sprite, nullptr);
  ASSERT_NE(sprite->sprite, nullptr);
  EXPECT_EQ(sprite->sprite->animationName, "STAND_1");
  stage->run_for(2.6, 100);
  ASSERT_TRUE(pops().empty());
  // Not drawn by sprite, no picture, no row: nothing.
  for (const std::int32_t id : {42, 41, 99}) {
    run(core.popup_capture(id, {1, 1}));
    EXPECT_TRUE(pops().empty()) << id;
  }
}

class PopupPictures : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
    WriteCutInTables(root);
    // The stage has no floor: a cell's anchor is (5 x, 0, -5 (y + 1)). A
    // camera looking down on cells 0 .. 8 from above and in front.
    LookAt(20.0f, 50.0f, -65.0f, 20.0f, 0.0f, -27.5f);
  }
  void TearDown() override {
    varune::info::unit_table().unload();
    HudTest::TearDown();
  }
};

// One second into the pop-ups (full alpha, lifted): the word picture 1018
// over cell (3, 3), the unit row's picture over (6, 5) and the captured
// companion's sprite over (2, 6).
TEST_F(PopupPictures, PopUpsByIdAndOfACaptureOneSecondIn) {
  vi::implement_t& core = stage->core();
  core.blocking_node()->push(core.popup_id(0x08300000, {3, 3}));
  core.blocking_node()->push(core.popup_id(40, {6, 5}));
  core.blocking_node()->push(core.popup_capture(40, {2, 6}));
  for (int i = 0; i < 60; ++i) Step();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 1.0f, 0);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  DrawStage();
  device->EndScene();
  UINT w = 0, h = 0;
  const std::vector<std::uint32_t> px = BackBuffer(&w, &h);
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/cut-in-popups", px, w, h));
}

}  // namespace VARUNE_TEST_NS
