// The backlog view drawn by the story scene on the OpenGL device: the
// darkened scene, four rows, the hilight band, the voice marks and the
// scroll widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "adv/backlog_view.h"
#include "adv/message_display.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "script/story_backlog.h"
#include "script/story_layout.h"
#include "script/story_state.h"
#include "sys/gfx/backends.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"
#include "tests/support/golden_image.h"
#include "tests/support/story_harness.h"
#include "tools/common/sprpack.h"
#include "widget/legacy/menu.h"
#include "widget/menu2/appearance.h"

namespace VARUNE_TEST_NS {

class BacklogDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiplusInit();
    menu2::ResetFrameSkinForTest();
    varune::adv::reset_voice_sprite_lookup();
  }
  void TearDown() override {
    TextSpeed = speed_;
    varune::adv::destroy_view();
    menu2::ResetFrameSkinForTest();
    varune::adv::reset_voice_sprite_lookup();
    testsupport::ReleaseStoryDrawing();
  }
  void write_png(const std::string& path, std::uint32_t w, std::uint32_t hgt, std::uint32_t (*colour)(std::uint32_t,
                                                                                                    std::uint32_t)) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * hgt);
    for (std::uint32_t y = 0; y < hgt; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = colour(x, y);
    }
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(sys::EncodePng(px.data(), w, hgt, true, &png));
    h.folder.write(path, std::string(png.begin(), png.end()));
  }
  // "frame4": caps red, thumb middle green, down arrow blue, up arrow white;
  // the voice mark a yellow square of 24.
  void write_skins() {
    write_png("program/bmp/frame4.png", 32, 32, [](std::uint32_t x, std::uint32_t y) {
      if (y < 16) return x < 16 ? 0xFFFF0000u : 0xFF00FF00u;
      return x < 16 ? 0xFF0000FFu : 0xFFFFFFFFu;
    });
    write_png("program/sprite/voicemark.png", 24, 24, [](std::uint32_t, std::uint32_t) { return 0xFFFFFF00u; });
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(sprpack::Encode("version SPA5\ntexture voicemark.png 0\npart 0 0 0 0 24 24 0 0\nanim VOICE s100 p0\n",
                                &bytes, &message))
        << message;
    h.folder.write("program/sprite/voice.spr", std::string(bytes.begin(), bytes.end()));
  }
  std::vector<std::uint32_t> draw() {
    std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
    EXPECT_FALSE(px.empty()) << "the back buffer could not be read";
    return px;
  }
  static std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) {
    return px[static_cast<std::size_t>(y) * 1280 + x] & 0xFFFFFFu;
  }

  int speed_ = TextSpeed;
  testsupport::story_harness_t h{testsupport::story_harness_t::device_t::opengl};
};

TEST_F(BacklogDrawing, FourRowsTheHilightVoiceMarksAndTheScrollBar) {
  TextSpeed = 12;
  write_skins();
  h.add_script("bl", "story_steps('bl', { top = { function() _SetEnterCursor(false, false, false) "
                     "_RecordLog('The first line.', 'Alice', 'Ys001') "
                     "_RecordLog('A second entry\\nwith two lines.', 'Bob') "
                     "_RecordLog('" + varune::story::narrow("「Third.」") + "', 'Alice', 'Ys002') "
                     "_RecordLog('Fourth, a line long enough to run past the width of thirty wide characters, "
                     "so that it goes on below.', '', 'Ys003') "
                     "_name('Alice') _text('Hello') _page(1, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("bl")) << h.log();
  h.steps(2);
  ASSERT_EQ(varune::story::story().page_wait, 1);
  ASSERT_EQ(varune::story::get_backlog().size(), 5u);
  varune::adv::open_view(false);
  ASSERT_TRUE(varune::adv::is_view_open());
  varune::adv::backlog_view()->fade = 0;  // fully shown
  varune::story::story().window_fade_time = 0;  // the window has faded out
  EXPECT_EQ(varune::story::story().windows[0].show_state, 0);
  varune::adv::backlog_view()->cursor = 2;
  const std::vector<std::uint32_t> px = draw();
  // The hilight band lies over row 2 (y 360 .. 540), blue; the other rows
  // stay dark.
  EXPECT_GT(at(px, 640, 530) & 0xFF, 0x40u) << std::hex << at(px, 640, 530);
  EXPECT_LT(at(px, 640, 200) & 0xFF, 0x20u);
  // The widgets cut from "frame4": the up arrow (the picture's lower right)
  // at the top right; the thumb at the end of the track, its middle green
  // between red caps; no down arrow on the last page.
  EXPECT_EQ(at(px, 1272, 8), 0xFFFFFFu) << std::hex << at(px, 1272, 8);
  EXPECT_EQ(at(px, 1274, 696), 0x00FF00u) << std::hex << at(px, 1274, 696);
  EXPECT_EQ(at(px, 1274, 684), 0xFF0000u) << std::hex << at(px, 1274, 684);
  EXPECT_EQ(at(px, 1274, 707), 0xFF0000u) << std::hex << at(px, 1274, 707);
  // The voice marks are the sprite, at (x0 - L, row y + P) = (235, row y +
  // 39) with row y = 12 + 180 r: rows 1 ("Third.") and 2 ("Fourth, ...").
  EXPECT_EQ(at(px, 245, 12 + 180 + 39 + 10) & 0xFFFF00u, 0xFFFF00u) << std::hex << at(px, 245, 241);
  EXPECT_EQ(at(px, 245, 12 + 540 + 39 + 10) & 0xFFFF00u, 0u) << "the page without a voice has no mark";
  EXPECT_TRUE(testsupport::MatchesGolden("data/adv/golden/backlog", px, 1280, 720, {8, false}));
}

// Six entries over a grey scene; the view open on the last page, fully
// shown (`before_opening` runs just before).
void OpenOverAGreyScene(testsupport::story_harness_t& h, const std::function<void()>& before_opening = [] {}) {
  std::string script = "story_steps('bl', { top = { function() _SetEnterCursor(false, false, false) "
                       "_layer('', 'BG', 255, 128, 128, 128, -1, -1, -1) ";
  for (int i = 0; i < 6; ++i) script += "_RecordLog('entry " + std::to_string(i) + "', 'Alice') ";
  script += "_text('Hello') _page(1, 0, true) end, function() end } })\n";
  h.add_script("bl", script);
  ASSERT_TRUE(h.start("bl")) << h.log();
  h.steps(2);
  before_opening();
  varune::adv::open_view(false);
  ASSERT_TRUE(varune::adv::is_view_open());
  varune::adv::backlog_view()->fade = 0;
  varune::story::story().window_fade_time = 0;
}

// The rows are rendered into the text plane once after each refill: later
// frames, a cursor move within the page and the fade copy nothing again,
// while the hilight band follows the cursor.
TEST_F(BacklogDrawing, TheRowsAreRenderedIntoTheTextPlaneOnceAfterEachRefill) {
  TextSpeed = 12;
  OpenOverAGreyScene(h);
  varune::adv::backlog_view_t& v = *varune::adv::backlog_view();
  ASSERT_NE(v.text_plane, nullptr);
  std::vector<std::uint32_t> px;
  const auto copies = [&] {
    sys::gfx::SetCallRecording(true);
    sys::gfx::TakeCallLog();
    px = draw();
    int n = 0;
    for (const std::string& call : sys::gfx::TakeCallLog()) n += call.rfind("StretchRect(", 0) == 0;
    sys::gfx::SetCallRecording(false);
    return n;
  };
  EXPECT_EQ(copies(), 1) << "the first frame";
  EXPECT_EQ(copies(), 0) << "the next frame";
  EXPECT_GT(at(px, 1150, 700) & 0xFF, 0x80u) << "the band over row 3";
  v.cursor = 1;
  v.hilight_dirty = true;
  EXPECT_EQ(copies(), 0) << "a cursor move";
  EXPECT_GT(at(px, 1150, 300) & 0xFF, 0x80u) << "the band over row 1";
  EXPECT_LT(at(px, 1150, 700) & 0xFF, 0x48u);
  ASSERT_TRUE(varune::adv::scroll_up(1));
  EXPECT_EQ(copies(), 1) << "a refill";
  v.fade = 0.1;
  EXPECT_EQ(copies(), 0) << "the fade";
}

// The darkening and the hilight band over a grey scene (128) as the view
// fades in: the scene is darkened by the overlay's alpha f x 128, the band
// adds its blue 0xA0 at f x 192 (the band's alpha replaces its vertex
// alpha, as a plane's alpha does).
TEST_F(BacklogDrawing, TheDarkeningAndTheHilightBandFollowTheFade) {
  TextSpeed = 12;
  OpenOverAGreyScene(h);
  varune::adv::backlog_view_t& v = *varune::adv::backlog_view();
  v.cursor = 1;
  v.hilight_dirty = true;
  struct {
    double fade;
    int grey, blue;
  } const cases[] = {
      {0.0, 64, 64 + 120},  // fully shown: 128 - 128 x 128 / 255; 160 x 192 / 255
      {0.1, 96, 96 + 60},   // half: the plane at 127 over the scene; 160 x 96 / 255
  };
  for (const auto& c : cases) {
    v.fade = c.fade;
    const std::vector<std::uint32_t> px = draw();
    const std::uint32_t p = at(px, 1150, 300);
    EXPECT_NEAR(static_cast<int>(p >> 16), c.grey, 3) << "fade " << c.fade << std::hex << ": " << p;
    EXPECT_NEAR(static_cast<int>(p & 0xFF), c.blue, 3) << "fade " << c.fade << std::hex << ": " << p;
  }
}

// The scene behind: copied into the plane and darkened, black when the
// copy fails, and darkened directly when no plane can be made.
TEST(BacklogTextPlane, TheSceneBehindTheRowsWithAndWithoutIt) {
  const int speed = TextSpeed;
  TextSpeed = 12;
  struct {
    const char* what;
    bool no_plane, failed_copy;
    std::uint32_t grey;
  } const cases[] = {
      {"copied", false, false, 0x40},
      {"the copy fails", false, true, 0},
      {"no plane", true, false, 0x40},
  };
  for (const auto& c : cases) {
    {
      testsupport::story_harness_t h{testsupport::story_harness_t::device_t::opengl};
      GdiplusInit();
      OpenOverAGreyScene(h, [&c] {
        if (c.no_plane) sys::gfx::FailCall("CreateTexture", D3DERR_NOTAVAILABLE, 1);
      });
      EXPECT_EQ(varune::adv::backlog_view()->text_plane == nullptr, c.no_plane) << c.what;
      if (c.failed_copy) sys::gfx::FailCall("StretchRect", E_FAIL, 1);
      const std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
      sys::gfx::ClearFailures();
      ASSERT_EQ(px.size(), 1280u * 720u) << c.what;
      const auto blue = [&px](int x, int y) { return px[static_cast<std::size_t>(y) * 1280 + x] & 0xFF; };
      EXPECT_NEAR(static_cast<int>(blue(1150, 300)), static_cast<int>(c.grey), 2) << c.what;
      std::uint32_t text = 0;
      for (int y = 230; y < 270; ++y) {
        for (int x = 260; x < 360; ++x) text = std::max(text, blue(x, y));
      }
      EXPECT_GT(text, 0xC0u) << c.what << ": the rows";
      varune::adv::destroy_view();
      testsupport::ReleaseStoryDrawing();
    }
  }
  TextSpeed = speed;
}

TEST_F(BacklogDrawing, AFocusedLegacyMenuStepsAsideAndComesBack) {
  CMenu* menu = (new CMenu())->Init(INT_MIN, 30, nullptr, nullptr, 0);
  ASSERT_NE(menu, nullptr);
  CMenu::ItemTemplate item;
  item.text = "item";
  menu->AddItem(item);
  menu->SetFocus();
  ASSERT_EQ(CMenu::Focused(), menu);
  varune::story::get_backlog().record_message("entry", "Alice", nullptr, nullptr);
  varune::adv::open_view(false);
  EXPECT_NE(menu->style & CMenu::kClosed, 0u) << "closed while the view is open";
  EXPECT_NE(CMenu::Focused(), menu);
  varune::adv::close_view();
  EXPECT_EQ(menu->style & CMenu::kClosed, 0u);
  EXPECT_EQ(CMenu::Focused(), menu) << "it has the focus again";
  delete menu;
  varune::story::get_backlog().reset();
}

}  // namespace VARUNE_TEST_NS
