// The backlog view drawn by the story scene on the OpenGL device: the
// darkened scene, four rows, the hilight band, the voice marks and the
// scroll widgets.
#include <gtest/gtest.h>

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
#include "tests/support/golden_image.h"
#include "tests/support/story_harness.h"
#include "widget/legacy/menu.h"

namespace VARUNE_TEST_NS {

class BacklogDrawing : public ::testing::Test {
 protected:
  void SetUp() override { GdiplusInit(); }
  void TearDown() override {
    TextSpeed = speed_;
    varune::adv::destroy_view();
    testsupport::ReleaseStoryDrawing();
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
  h.add_script("bl", "story_steps('bl', { top = { function() _SetEnterCursor(false, false, false) "
                     "_RecordLog('The first line.', 'Alice', 'Ys001') "
                     "_RecordLog('A second entry\\nwith two lines.', 'Bob') "
                     "_RecordLog('Third.', 'Alice', 'Ys002') "
                     "_RecordLog('Fourth.', '', 'Ys003') "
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
  EXPECT_TRUE(testsupport::MatchesGolden("data/adv/golden/backlog", px, 1280, 720, {8, false}));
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
