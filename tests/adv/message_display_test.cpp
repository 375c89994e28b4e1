// The message windows drawn by the story scene on the OpenGL device: the
// band, the name and the text with its darkening pass and shadow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/message_buttons.h"
#include "adv/message_display.h"
#include "adv/message_frame.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "script/story_layout.h"
#include "script/story_state.h"
#include "sys/gfx/backends.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"
#include "tests/support/golden_image.h"
#include "tests/support/story_harness.h"
#include "tools/common/sprpack.h"

namespace VARUNE_TEST_NS {

using varune::story::story;

class MessageDisplay : public ::testing::Test {
 protected:
  void SetUp() override { GdiplusInit(); }
  void TearDown() override {
    TextSpeed = speed_;
    testsupport::ReleaseStoryDrawing();
  }

  // The story screen drawn once onto a cleared back buffer.
  std::vector<std::uint32_t> draw() {
    std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
    EXPECT_FALSE(px.empty()) << "the back buffer could not be read";
    return px;
  }
  static std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) {
    return px[static_cast<std::size_t>(y) * 1280 + x] & 0xFFFFFFu;
  }
  static int brightest(const std::vector<std::uint32_t>& px, int x0, int y0, int x1, int y1) {
    int best = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) best = std::max<int>(best, static_cast<int>(at(px, x, y) & 0xFF));
    }
    return best;
  }
  static int darkest(const std::vector<std::uint32_t>& px, int x0, int y0, int x1, int y1) {
    int best = 255;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) best = std::min<int>(best, static_cast<int>(at(px, x, y) & 0xFF));
    }
    return best;
  }

  void write_png(const std::string& path, std::uint32_t w, std::uint32_t hgt, std::uint32_t colour) {
    const std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * hgt, colour);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(sys::EncodePng(px.data(), w, hgt, true, &png));
    h.folder.write(path, std::string(png.begin(), png.end()));
  }
  // A frame sprite of solid red: a rule 10 pixels high across the top of
  // the window and eight 40 x 20 buttons from x = 800, 30 pixels above the
  // bottom.
  void write_red_frame() {
    write_png("program/sprite/sheet.png", 64, 32, 0xFFFF0000u);
    std::string text = "version SPA5\ntexture sheet.png 0\n";
    for (int i = 0; i < 20; ++i) text += "part 0 0 0 0 64 10 " + std::to_string(i * 64) + " -200\n";
    for (int b = 0; b < 8; ++b) {
      text += "part 0 " + std::to_string(1 + b) + " 0 0 40 20 " + std::to_string(800 + 50 * b) + " -30\n";
    }
    text += "anim FRAME s100 p0\n";
    for (int b = 0; b < 8; ++b) {
      for (const char* state : {"ENABLE", "OVER", "DOWN", "DISABLE"}) {
        text += std::string("anim ") + varune::adv::button_name(b) + "_" + state + " s100 p" + std::to_string(1 + b) +
                "\n";
      }
    }
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(sprpack::Encode(text, &bytes, &message)) << message;
    h.folder.write("program/sprite/message.spr", std::string(bytes.begin(), bytes.end()));
  }

  int speed_ = TextSpeed;
  testsupport::story_harness_t h{testsupport::story_harness_t::device_t::opengl};
};

TEST_F(MessageDisplay, NameAndTextStandInTheLowerWindow) {
  TextSpeed = 12;  // the page shows at once
  h.add_script("md", "story_steps('md', { top = { function() _SetEnterCursor(false, false, false) "
                     "_name('Alice') _text('Hello') _page(1, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("md")) << h.log();
  h.steps(2);
  ASSERT_EQ(story().page_wait, 1);
  const std::vector<std::uint32_t> px = draw();

  // The band in WndColor over black, above the text and left of it.
  const std::uint32_t band = at(px, 100, 700);
  EXPECT_GT(band & 0xFF, 0x40u) << std::hex << band;
  EXPECT_EQ(at(px, 100, 100), 0u) << "black above the window";
  // The text: bright glyph pixels right of the text point (262, 584), and
  // the darkening pass below them.
  EXPECT_GT(brightest(px, 262, 590, 340, 630), 0xE0) << "glyphs of Hello";
  EXPECT_LT(darkest(px, 262, 590, 340, 630), static_cast<int>(band & 0xFF) - 0x40) << "the mask darkens the band";
  // The name, centred on the name point (262, 558).
  EXPECT_GT(brightest(px, 230, 556, 300, 586), 0xE0) << "glyphs of Alice";
  // Nothing right of the short line.
  EXPECT_EQ(brightest(px, 420, 590, 1000, 630), static_cast<int>(band & 0xFF));
  EXPECT_TRUE(testsupport::MatchesGolden("data/adv/golden/message-window", px, 1280, 720, {8, false}));
}

TEST_F(MessageDisplay, AHiddenWindowDrawsNothingAndTheIndicatorBlinksAtTheMarker) {
  TextSpeed = 12;
  h.add_script("md", "story_steps('md', { top = { function() _text('Hi') _page(1, 0, true) end, "
                     "function() end } })\n");
  ASSERT_TRUE(h.start("md")) << h.log();
  h.steps(2);
  std::vector<std::uint32_t> px = draw();
  // The marker: (X + 29 L, bottom - P/2 + 2) = (1045, 703); the "▼" stands
  // half a height left of it and one height above.
  EXPECT_GT(brightest(px, 1018, 670, 1050, 705), 0xE0) << "the indicator glyph";

  varune::story::hide_windows(true);
  px = draw();
  EXPECT_EQ(brightest(px, 0, 500, 1280, 720), 0) << "hidden at once: nothing drawn";
}

TEST_F(MessageDisplay, TheFrameAndTheButtonsStandOverTheBandAndFadeWithTheBar) {
  TextSpeed = 12;
  write_red_frame();
  h.add_script("md", "story_steps('md', { top = { function() _SetEnterCursor(false, false, false) "
                     "_text('Hi') _page(1, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("md")) << h.log();
  h.steps(2);
  varune::adv::bar_step(0, 0, 1.0 / 60);  // the bar shown (no auto-hide)
  std::vector<std::uint32_t> px = draw();
  const auto red_at = [&](int x, int y) {
    const std::uint32_t p = at(px, x, y);
    return (p >> 16) > 0xE0 && ((p >> 8) & 0xFF) < 0x20;
  };
  EXPECT_TRUE(red_at(640, 525)) << std::hex << at(px, 640, 525) << " the frame's rule";
  EXPECT_TRUE(red_at(820, 700)) << "the first button";
  EXPECT_TRUE(red_at(1170, 700)) << "the last button";
  EXPECT_FALSE(red_at(845, 700)) << "between two buttons";
  EXPECT_EQ(at(px, 640, 100), 0u) << "black above the window";

  // The bar hides with auto-hide away from the pointer; the frame stays.
  const int auto_hide = MsgBtnAutoHide;
  MsgBtnAutoHide = 1;
  varune::adv::bar_step(640, 100, 0.1);
  px = draw();
  const std::uint32_t half = at(px, 820, 715);  // half the bar's height down: the lower half still shows
  EXPECT_TRUE(red_at(640, 525));
  const std::uint32_t green = (half >> 8) & 0xFF;  // the band's grey halved under half-opaque red
  EXPECT_GT(green, 0x30u) << std::hex << half;
  EXPECT_LT(green, 0x70u) << std::hex << half << " drawn at half opacity";
  EXPECT_FALSE(red_at(820, 692)) << "slid down by half its height";
  varune::adv::bar_step(640, 100, 0.2);
  px = draw();
  EXPECT_FALSE(red_at(820, 715)) << "gone";
  MsgBtnAutoHide = auto_hide;
}

// With a frame, "MsgBack.png" (sprite folder) lies under the window in
// place of the band, tinted by the window colour and faded with it; "*"
// takes it away.
TEST_F(MessageDisplay, TheBackgroundPictureReplacesTheBandUnderAFramedWindow) {
  TextSpeed = 12;
  const std::uint32_t colour = WndColor;
  WndColor = 0xFFFFFFFFu;
  write_red_frame();
  write_png("program/sprite/MsgBack.png", 64, 32, 0xFF0000FFu);
  h.add_script("md", "story_steps('md', { top = { function() _SetEnterCursor(false, false, false) "
                     "_text('Hi') _page(1, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("md")) << h.log();
  h.steps(2);
  std::vector<std::uint32_t> px = draw();
  // At the left edge, its bottom on the screen's: (0, 688) .. (64, 720).
  EXPECT_EQ(at(px, 10, 700), 0x0000FFu) << std::hex << at(px, 10, 700);
  EXPECT_EQ(at(px, 10, 680), 0u) << std::hex << at(px, 10, 680) << " above the picture";
  EXPECT_EQ(at(px, 100, 700), 0u) << std::hex << at(px, 100, 700) << " no band beside it";
  // Half faded: half the alpha.
  story().window_fade_time = 0.1;
  px = draw();
  EXPECT_NEAR(static_cast<int>(at(px, 10, 700) & 0xFF), 0x80, 3) << std::hex << at(px, 10, 700);
  story().window_fade_time = 0;
  story().windows[0].back_name = "*";
  px = draw();
  EXPECT_EQ(at(px, 10, 700), 0u) << std::hex << at(px, 10, 700);
  EXPECT_EQ(at(px, 100, 700), 0u) << "no background at all";
  WndColor = colour;
}

}  // namespace VARUNE_TEST_NS
