// A battle-like scene core with its 3-D holder on the OpenGL device: the
// field fixture drawn through the holder, the debug overlay switched on by
// an injected Applications key and the typed word, one frame read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/field_extend.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "render/field_port_registration.h"
#include "render/graphic_port_registration.h"
#include "sys/input.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/render/x_fixture.h"
#include "tests/support/fake_input.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"
#include "vlib/debugdraw.h"
#include "vlib/graphic_port.h"
#include "vlib/holder_3d.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace VARUNE_TEST_NS {

using varune::core::field_work_t;
using varune::core::has_3d_t;

// A scene with a 3-D holder beside its core, as the battle scene is made.
class scene_t : public has_3d_t, public varune::core::stepping::core_t {
 public:
  explicit scene_t(const std::shared_ptr<scene_t>& self) : varune::core::stepping::core_t(self, this, nullptr) {
    varune::core::core_t::attach();
  }
};

class body_t : public CProcess {
 public:
  explicit body_t(std::shared_ptr<scene_t> scene) : CProcess("Battle"), scene(std::move(scene)) {}
  int Update(double t) override {
    scene->update(this, false, t);
    return 1;
  }
  int Draw() override { return scene->draw(this) ? 1 : 0; }
  std::shared_ptr<scene_t> scene;
};

class HolderPicture : public rendertest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RegisterGraphicPort();
    RegisterFieldPort();
    GdiplusInit();
    rect_ = DrawingRectangle;
    DrawingRectangle = {0, 0, 1280, 720};
    varune::debugdraw::sound_player() = [this](const char* name) { sounds.push_back(name); };
  }
  void TearDown() override {
    varune::debugdraw::sound_player() = nullptr;
    varune::graphic::field_port().release_debug_font();
    ReleaseAllFonts();
    GdiplusTerm();
    ResetGlyphCachesForTest();
    DrawingRectangle = rect_;
    TypedText[0] = 0;
    varune::graphic::field_port() = varune::graphic::default_field_port();
    varune::graphic::port() = varune::graphic::default_port();
    AppTest::TearDown();
  }
  std::vector<std::string> sounds;

 private:
  DrawingRect rect_{};
};

TEST_P(HolderPicture, TheOverlayDarkensTheBottomRowsWithGreenTextOverTheField) {
  testsupport::TempDir dir;
  const std::uint32_t back = 0xFFC06020u, wallColour = 0xFF2080F0u, sea = 0xFF104080u;
  rendertest::WritePng(dir, "back.png", 4, 4, rendertest::Solid(back));
  rendertest::WritePng(dir, "wall.png", 4, 4, rendertest::Solid(wallColour));
  rendertest::WritePng(dir, "sea.png", 4, 4, rendertest::Solid(sea));
  dir.write("field.x", xtest::ReadFile(xtest::BinaryPath("field.x")));
  dir.write("field.txt", xtest::ReadFile(xtest::TextPath("field.txt")));
  const std::string path = (dir.path() / "field.x").string();

  testsupport::fake_input_t input(testsupport::fake_input_t::mode_t::devices);
  auto scene = varune::pre_shared::make_pre_shared<scene_t>();
  body_t body(scene);
  ASSERT_TRUE(scene->load_field([&](field_work_t& work) {
    std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path.c_str());
    if (!extend) return false;
    CModel* model = work.field_map->Load(path.c_str(), extend.get(), nullptr, nullptr, false, 0x10);
    if (!model) return false;
    work.models.push_back(ShareModel(model));
    // Looking at the back wall from 6 in front of it.
    work.settings.camera.position[0] = 0.5f;
    work.settings.camera.position[1] = 0.5f;
    work.settings.camera.position[2] = 3.0f;
    work.settings.camera.axis = 0.0f;
    work.settings.camera.angle = 0.0f;
    work.settings.camera.zoom = 6.0f;
    work.settings.perspective[0] = 0.8f;
    work.settings.perspective[1] = 16.0f / 9.0f;
    work.settings.perspective[2] = 0.5f;
    work.settings.perspective[3] = 50.0f;
    work.settings.bg_color = 0xFF808080u;
    return true;
  })) << LinesText();

  // A third line beside the holder's camera and projection lines.
  auto note = scene->debug->raw_push([](varune::basic_string_t<char>& s) { s.assign("holder picture"); });

  // The developer holds the Applications key and types the word.
  input.key(sys::DIK_APPS, true);
  input.step();
  for (const char c : std::string("debugdraw")) AppendTypedCharacter(c);
  body.Update(1.0 / 60.0);
  ASSERT_TRUE(scene->debug->implement->master) << LinesText();
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  input.key(sys::DIK_APPS, false);
  input.step();

  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // A grey backdrop, so that the panel's darkening shows everywhere.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  body.Draw();
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const rendertest::Pixels shot = rendertest::ReadBackBuffer(device);
  ASSERT_EQ(shot.height, 720u);
  EXPECT_EQ(scene->debug->implement->text_raw->panel_height, 42);

  // The bottom 43 rows: the field darkened by black at alpha 128, and green
  // text; nothing above them is darkened by the panel.
  int green = 0;
  for (UINT y = 720 - 43; y < 720; ++y) {
    for (UINT x = 0; x < shot.width; ++x) {
      const std::uint32_t c = shot.at(x, y);
      if (c == 0xFF00FF00u) ++green;
      const int g = static_cast<int>((c >> 8) & 0xFF);
      if (g != 0xFF) {
        EXPECT_LE(static_cast<int>((c >> 16) & 0xFF), 0x80) << x << "," << y;
        EXPECT_LE(static_cast<int>(c & 0xFF), 0x80) << x << "," << y;
      }
    }
  }
  EXPECT_GT(green, 100) << LinesText();
  // The grey backdrop is halved from row 677 down, right of the text.
  for (const UINT y : {677u, 700u, 719u}) EXPECT_NEAR(static_cast<int>(shot.at(1200, y) & 0xFF), 0x40, 2) << y;
  EXPECT_EQ(shot.at(1200, 676) & 0xFFFFFFu, 0x808080u);

  std::vector<std::uint32_t> small;
  const UINT step = 4;
  for (UINT y = 0; y < 720 - 44; y += step) {
    for (UINT x = 0; x < shot.width; x += step) small.push_back(shot.at(x, y));
  }
  testsupport::GoldenOptions options;
  options.tolerance = 6;
  EXPECT_TRUE(testsupport::MatchesGolden("data/render/golden/holder_field", small, shot.width / step,
                                         static_cast<UINT>(small.size()) / (shot.width / step), options));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, HolderPicture, ::testing::Values(sys::gfx::Backend::OpenGL), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
