// The message-window records: layout quantities, the default layout and the
// frame's user points, reset, hiding and showing.
#include <gtest/gtest.h>

#include <optional>

#include "platform/shell_settings.h"
#include "script/story_state.h"

namespace VARUNE_TEST_NS {

using namespace varune::story;

// story() is one state shared by the tests, so it is renewed before each test and again after it.
class StoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { story() = story_t{}; }
  void TearDown() override {
    story() = story_t{};
    AdvEffectEnable = 1;
  }
};

TEST_F(StoryWindowTest, LayoutQuantitiesTruncateWhereTheyAreComputed) {
  struct Case {
    int w, h;
    double s;
    int b, l, p;
  };
  // Each quantity is scaled and cut on its own. At 1.5 the values 25, 27 and 39 become 37.5, 40.5
  // and 58.5, hence 37, 40 and 58. At 1440 x 900 the width gives 1.125 and the height 1.25; the
  // smaller one is the scale.
  for (const Case& c : {Case{1280, 720, 1.0, 25, 27, 39}, Case{1440, 900, 1.125, 28, 30, 43},
                        Case{1920, 1080, 1.5, 37, 40, 58}}) {
    const text_metrics_t m = text_metrics(c.w, c.h);
    EXPECT_DOUBLE_EQ(m.scale, c.s) << c.w;
    EXPECT_EQ(m.base, c.b) << c.w;
    EXPECT_EQ(m.line, c.l) << c.w;
    EXPECT_EQ(m.pitch, c.p) << c.w;
  }
}

TEST_F(StoryWindowTest, DefaultLayoutsOfBothWindowsAt1280x720) {
  // Four empty points stand for a frame that brings none, so each pair takes its default.
  const std::optional<frame_point_t> none[4];
  struct Case {
    int index;
    int window_y, marker_x, marker_y, name_x, name_y, text_x, text_y;
  };
  // The second window has the same x values as the first, and its y values all lie 477 higher: 720
  // - 243, 703 - 226, 558 - 81 and 584 - 107.
  for (const Case& c : {Case{0, 720, 1045, 703, 262, 558, 262, 584}, Case{1, 243, 1045, 226, 262, 81, 262, 107}}) {
    message_window_t w;
    default_layout(w, c.index, text_metrics(1280, 720), screen_rect_t{}, 1280, none);
    EXPECT_EQ(w.window_x, 0) << c.index;
    EXPECT_EQ(w.window_y, c.window_y) << c.index;
    EXPECT_EQ(w.marker_x, c.marker_x) << c.index;
    EXPECT_EQ(w.marker_y, c.marker_y) << c.index;
    EXPECT_EQ(w.name_x, c.name_x) << c.index;
    EXPECT_EQ(w.name_y, c.name_y) << c.index;
    EXPECT_EQ(w.text_x, c.text_x) << c.index;
    EXPECT_EQ(w.text_y, c.text_y) << c.index;
    // The background has no default place; without point 3 both values stay at -1.
    EXPECT_EQ(w.back_x, -1);
    EXPECT_EQ(w.back_y, -1);
  }
}

TEST_F(StoryWindowTest, FrameUserPointsReplaceTheirPairsWithTheScaleTruncatedFirst) {
  // 1440 x 900: S = 1.125, L = 30; the logical screen starts 45 pixels down.
  const text_metrics_t m = text_metrics(1440, 900);
  // The last two values are the right and bottom edges, not a size: 855 - 45 = 810, which is 720 *
  // 1.125. The window's y is that bottom edge.
  const screen_rect_t rect{0, 45, 1440, 855};
  std::optional<frame_point_t> points[4];
  points[0] = frame_point_t{3, -5};   // 3.375 -> 3, -5.625 -> -5
  points[2] = frame_point_t{101, -7};  // 113.625 -> 113, -7.875 -> -7
  message_window_t plain, w;
  const std::optional<frame_point_t> none[4];
  default_layout(plain, 0, m, rect, 1440, none);
  default_layout(w, 0, m, rect, 1440, points);
  EXPECT_EQ(w.window_y, 855);
  EXPECT_EQ(w.marker_x, 3 + 0);
  // Scaling cuts towards zero before the window's position is added. Cutting the sum instead would
  // give another pixel: 855 - 5.625 is 849.375 and so 849, not 850.
  EXPECT_EQ(w.marker_y, -5 + 855);
  EXPECT_EQ(w.name_x, plain.name_x) << "no point 1: the default stays";
  EXPECT_EQ(w.name_y, plain.name_y);
  EXPECT_EQ(w.text_x, 113);
  EXPECT_EQ(w.text_y, -7 + 855);
  points[1] = frame_point_t{10, 20};  // name: y·S − L/2 + window_y
  points[3] = frame_point_t{-3, 9};   // background: -3.375 -> -3, 10.125 -> 10
  default_layout(w, 0, m, rect, 1440, points);
  // Only the name is raised by half a line: 20 * 1.125 = 22.5 gives 22, less 30 / 2 = 15, plus 855
  // makes 862. Its x is 11.25 cut to 11.
  EXPECT_EQ(w.name_x, 11);
  EXPECT_EQ(w.name_y, 22 - 15 + 855);
  EXPECT_EQ(w.back_x, -3);
  EXPECT_EQ(w.back_y, 10 + 855);
}

TEST_F(StoryWindowTest, HideAndShowInOneAndTwoWindowMode) {
  struct Case {
    const char* what;
    bool two;
    int current;
    int before0, before1;
    int after0, after1;
  };
  // Hiding: one-window mode hides both; two-window mode keeps what was
  // shown as "hidden until shown again".
  for (const Case& c : {Case{"one window", false, 0, 2, 2, 0, 0},
                        Case{"two, current shown", true, 0, 2, 2, 1, 1},
                        Case{"two, current shown, other hidden", true, 1, 1, 2, 0, 1},
                        Case{"two, current hidden", true, 0, 0, 2, 0, 1}}) {
    story() = story_t{};
    // The flag is written directly because set_system_flag resets both windows when the mode
    // changes.
    story().system_flags[19] = c.two ? 1 : 0;
    story().current_window = c.current;
    story().windows[0].show_state = c.before0;
    story().windows[1].show_state = c.before1;
    hide_windows(false);
    EXPECT_EQ(story().windows[0].show_state, c.after0) << c.what;
    EXPECT_EQ(story().windows[1].show_state, c.after1) << c.what;
    EXPECT_DOUBLE_EQ(story().window_fade_time, 0.2) << c.what;
  }
  // Showing after a two-window hide brings both back.
  story() = story_t{};
  story().system_flags[19] = 1;
  story().windows[0].show_state = story().windows[1].show_state = 2;
  hide_windows(true);
  EXPECT_EQ(story().window_fade_time, 0.0);
  // Window 0 is the current one, so window 1 can return to 2 only because the hide left it at 1.
  show_window(false);
  EXPECT_EQ(story().windows[0].show_state, 2);
  EXPECT_EQ(story().windows[1].show_state, 2);
  EXPECT_DOUBLE_EQ(story().window_fade_time, 0.2);
  // One-window mode: the other window stays hidden; no fade without the
  // scene effects, nor with "now".
  story().system_flags[19] = 0;
  // Window 1 is given the mark of a two-window hide; showing in one-window mode must drop it to 0
  // and not bring the window back.
  story().windows[1].show_state = 1;
  AdvEffectEnable = 0;
  show_window(false);
  EXPECT_EQ(story().windows[1].show_state, 0);
  EXPECT_EQ(story().windows[0].show_state, 2);
  EXPECT_EQ(story().window_fade_time, 0.0);
  AdvEffectEnable = 1;
  show_window(true);
  EXPECT_EQ(story().window_fade_time, 0.0);
}

TEST_F(StoryWindowTest, ChangingTwoWindowModeResetsBothRecords) {
  // Each field gets a value that differs from its reset value, so a field the reset forgets is
  // noticed.
  for (message_window_t& w : story().windows) {
    w.show_state = 2;
    w.frame_name = "f";
    w.line_count = 3;
    w.text_y = 9;
    w.font_follows_setting = 0;
    w.text_colour = 0xFF00FF00u;
  }
  // The fresh state has flag 19 off, so this call is a real change of mode and triggers the reset.
  set_system_flag(19, true);
  for (const message_window_t& w : story().windows) {
    EXPECT_EQ(w.show_state, 0);
    EXPECT_EQ(w.frame_name, "");
    EXPECT_EQ(w.line_count, -1);
    EXPECT_EQ(w.text_y, 0);
    EXPECT_EQ(w.back_x, -1);
    EXPECT_EQ(w.font_follows_setting, 1);
    EXPECT_EQ(w.text_colour, 0xFFFFFFFFu);
    EXPECT_EQ(w.font.height, 27);
  }
  // A value the reset would wipe: it must survive when the flag is set to what it already is.
  story().windows[0].show_state = 2;
  set_system_flag(19, true);
  EXPECT_EQ(story().windows[0].show_state, 2) << "no change of mode, no reset";
  // Flag 17 chooses the current window, and true selects window 1.
  set_system_flag(17, true);
  EXPECT_EQ(story().current_window, 1);
}

}  // namespace VARUNE_TEST_NS
