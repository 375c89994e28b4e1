// The message windows drawn by the story scene on the OpenGL device: the
// background picture, the name and the text through the text canvas's
// shadow, mask and word layers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/message_buttons.h"
#include "adv/message_display.h"
#include "adv/message_frame.h"
#include "adv/story_layers.h"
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
    varune::adv::clear_layers();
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
  // A grey scene under a window without a frame: no background there.
  h.add_script("md", "story_steps('md', { top = { function() _SetEnterCursor(false, false, false) "
                     "_layer('', 'BG', 255, 128, 128, 128, -1, -1, -1) "
                     "_name('Alice') _text('Hello') _page(1, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("md")) << h.log();
  h.steps(2);
  ASSERT_EQ(story().page_wait, 1);
  std::vector<std::uint32_t> px = draw();
  EXPECT_EQ(varune::adv::message_canvas_format(0), static_cast<std::uint32_t>(D3DFMT_R5G6B5)) << "the text canvas";
  EXPECT_EQ(varune::adv::message_canvas_format(1), 0u) << "the upper window wrote nothing";

  const std::uint32_t scene = at(px, 100, 700);
  EXPECT_EQ(scene, 0x808080u) << std::hex << scene << " no band under a window without a frame";
  // The text: bright glyph pixels right of the text point (262, 584), and
  // the mask and its shadow darkening the scene beside them.
  EXPECT_GT(brightest(px, 262, 590, 340, 630), 0xE0) << "glyphs of Hello";
  EXPECT_LT(darkest(px, 262, 590, 340, 630), 0x80 - 0x40) << "the mask darkens the scene";
  // The name, centred on the name point (262, 558).
  EXPECT_GT(brightest(px, 230, 556, 300, 586), 0xE0) << "glyphs of Alice";
  // Nothing right of the short line.
  EXPECT_EQ(brightest(px, 420, 590, 1000, 630), 0x80);
  EXPECT_EQ(darkest(px, 420, 590, 1000, 630), 0x80);
  EXPECT_TRUE(testsupport::MatchesGolden("data/adv/golden/message-window", px, 1280, 720, {8, false}));
  // Each glyph goes onto the canvas once: a second frame is the same.
  EXPECT_TRUE(draw() == px) << "the glyph edges grew";

  // The shadow lies 2 pixels right of and below the mask: a column just
  // right of a glyph's right edge is darkened but not lit.
  int shadow_only = 0;
  for (int y = 586; y < 640; ++y) {
    for (int x = 262; x < 420; ++x) {
      const int here = static_cast<int>(at(px, x, y) & 0xFF);
      const int left2 = static_cast<int>(at(px, x - 2, y - 2) & 0xFF);
      shadow_only += here < 0x40 && left2 > 0xE0;
    }
  }
  EXPECT_GT(shadow_only, 10) << "dark pixels 2 right and 2 below lit ones";

  // The window that is not current shows its words at half brightness.
  story().current_window = 1;
  px = draw();
  // Under a glyph: the scene darkened by the mask (0x80 x 0.25) plus half
  // of white.
  EXPECT_NEAR(brightest(px, 262, 590, 340, 630), 0x20 + 0x7F, 8) << "half bright";
  story().current_window = 0;
}

TEST(MessageCanvas, SizesFollowThePowerOfTwoAndSquareCaps) {
  struct Case {
    int w, h;
    bool pow2, square;
    varune::adv::canvas_size_t want;
  };
  const Case cases[] = {
      {1280, 360, false, false, {1280, 360}},  {1280, 360, true, false, {2048, 512}},
      {1024, 256, true, false, {2048, 512}},   {1280, 360, false, true, {1280, 1280}},
      {1280, 360, true, true, {2048, 2048}},   {300, 1000, false, true, {1000, 1000}},
      {1, 1, true, false, {2, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(varune::adv::message_canvas_size(c.w, c.h, c.pow2, c.square), c.want)
        << c.w << "x" << c.h << " pow2 " << c.pow2 << " square " << c.square;
  }
}

// On the recording device: a canvas of the back buffer's format when the
// wanted one is refused.
TEST(MessageCanvas, ARefusedFormatFallsBackToTheBackBuffers) {
  GdiplusInit();
  const int speed = TextSpeed;
  TextSpeed = 12;
  {
    testsupport::story_harness_t h;
    varune::adv::set_message_canvas_format_for_test(D3DFMT_D24S8);  // no colour target
    h.add_script("md", "story_steps('md', { top = { function() _SetEnterCursor(false, false, false) "
                       "_text('Hi') _page(1, 0, true) end, function() end } })\n");
    ASSERT_TRUE(h.start("md")) << h.log();
    h.steps(2);
    testsupport::DrawTopProcessPixels();
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_d3dApp->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    back->Release();
    EXPECT_EQ(varune::adv::message_canvas_format(0), static_cast<std::uint32_t>(desc.Format));
    varune::adv::set_message_canvas_format_for_test(0);
    testsupport::ReleaseStoryDrawing();
  }
  TextSpeed = speed;
}

// With the text position override the text's origin lands on the point,
// its shadow 2 pixels lower right.
TEST_F(MessageDisplay, TheTextPositionOverridePlacesTheLayers) {
  TextSpeed = 12;
  h.add_script("md", "story_steps('md', { top = { function() _SetEnterCursor(false, false, false) "
                     "_layer('', 'BG', 255, 128, 128, 128, -1, -1, -1) _SetTextDrawPoint(100, 50) "
                     "_text('Hello') _page(1, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("md")) << h.log();
  h.steps(2);
  const std::vector<std::uint32_t> px = draw();
  EXPECT_GT(brightest(px, 100, 50, 180, 80), 0xE0) << "glyphs of Hello from (100, 50)";
  EXPECT_EQ(brightest(px, 90, 20, 180, 49), 0x80) << "nothing above the point";
  EXPECT_EQ(darkest(px, 90, 20, 180, 49), 0x80);
  EXPECT_EQ(brightest(px, 262, 584, 400, 640), 0x80) << "nothing at the usual place";
  int shadow_only = 0;
  for (int y = 52; y < 90; ++y) {
    for (int x = 102; x < 200; ++x) {
      shadow_only += (at(px, x, y) & 0xFF) < 0x40 && (at(px, x - 2, y - 2) & 0xFF) > 0xE0;
    }
  }
  EXPECT_GT(shadow_only, 10);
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
  // Only its mask pass shows (0xC0 grey); the word pass lands below the
  // screen.
  EXPECT_NEAR(brightest(px, 1018, 670, 1050, 705), 0xC0, 4) << "the indicator glyph";

  varune::story::hide_windows(true);
  px = draw();
  EXPECT_EQ(brightest(px, 0, 500, 1280, 720), 0) << "hidden at once: nothing drawn";
}

TEST_F(MessageDisplay, TheFrameAndTheButtonsStandOverTheWindowAndFadeWithTheBar) {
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
  const std::uint32_t red = (half >> 16) & 0xFF;  // half-opaque red over black
  EXPECT_GT(red, 0x60u) << std::hex << half;
  EXPECT_LT(red, 0xA0u) << std::hex << half << " drawn at half opacity";
  EXPECT_FALSE(red_at(820, 692)) << "slid down by half its height";
  varune::adv::bar_step(640, 100, 0.2);
  px = draw();
  EXPECT_FALSE(red_at(820, 715)) << "gone";
  MsgBtnAutoHide = auto_hide;
}

// With a frame, "MsgBack.png" (sprite folder) lies under the window,
// tinted by the window colour and faded with it; "*" takes it away.
TEST_F(MessageDisplay, TheBackgroundPictureLiesUnderAFramedWindow) {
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
