// The message window's frame sprite: its user points place the layout, the
// eight buttons copied from it form a bar that slides, and the buttons take
// the mouse and the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adv/backlog_view.h"
#include "adv/key_repeat.h"
#include "adv/message_buttons.h"
#include "adv/message_frame.h"
#include "adv/read_modes.h"
#include "adv/story_scene.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "script/story_backlog.h"
#include "script/story_layout.h"
#include "script/story_state.h"
#include "sys/image.h"
#include "tests/puppet/sprite_fixture.h"
#include "tests/support/story_harness.h"
#include "tools/common/sprpack.h"
#include "vlib/input_info.h"

namespace VARUNE_TEST_NS {

using varune::adv::bar_input_t;
using varune::adv::button_bar;
using varune::adv::message_frame;
using varune::story::story;


// Writes small sprite sources as text, encodes them into the story folder and checks how the scene
// turns them into a layout, a sliding button bar and button input. A test calls write_sprite()
// before start_page(), since the script started there picks the frame up. After that bar_step()
// moves the bar, input() passes one frame of pointer and keys to button_input(), and the menus
// fake records what was opened. The frame, the bar, the settings and the key repeat are global, so
// the fixture resets or restores them and some tests reset the key repeat between presses.
std::int32_t point(int x, int y) {
  // Masking both halves keeps a negative value inside its own 16 bits: (1000, -20) becomes 0xFFEC
  // in the high half and 0x03E8 in the low half.
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
                                   (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// The order matters: frame_source uses the index as the state's part number within a button.
const char* const kStates[] = {"ENABLE", "OVER", "DOWN", "DISABLE"};

// FRAME (frame 0) with four user points, and the eight buttons 40 x 20 in
// a row from x = 800, 30 pixels above the bottom; each state its own frame.
std::string frame_source(bool with_points) {
  std::string text = "version SPA5\ntexture sheet.png 0\npart 0 0 0 0 100 10 0 -200\n";
  if (with_points) {
    // In order: marker, name, text and background. The y values count up from the window's bottom
    // at 720, so -20 puts the marker at 700 and -130 the text at 590.
    text += "points " + std::to_string(point(1000, -20)) + " " + std::to_string(point(300, -150)) + " " +
            std::to_string(point(310, -130)) + " " + std::to_string(point(5, -190)) + "\n";
  } else {
    text += "points\n";
  }
  for (int b = 0; b < 8; ++b) {
    for (int s = 0; s < 4; ++s) {
      // Part 0 is the frame, so button b in state s is part 1 + b * 4 + s, which ends at 32 for
      // the last one. A step of 50 with a width of 40 leaves gaps of 10 pixels.
      text += "part 0 " + std::to_string(1 + b * 4 + s) + " 0 0 40 20 " + std::to_string(800 + 50 * b) + " -30\n";
      text += "points\n";
    }
  }
  text += "anim FRAME s100 p0\n";
  for (int b = 0; b < 8; ++b) {
    for (int s = 0; s < 4; ++s) {
      text += std::string("anim ") + varune::adv::button_name(b) + "_" + kStates[s] + " s100 p" +
              std::to_string(1 + b * 4 + s) + "\n";
    }
  }
  return text;
}

// Allows the system menu, because MENU, SAVE and LOAD are disabled without it, and records the
// opening of the save screen in the inherited calls.
class allowing_menus_t : public testsupport::recording_system_menu_t {
 public:
  bool system_menu_allowed() override { return true; }
  void open_save_menu() override { calls.push_back("open_save_menu"); }
};


class MessageFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSpriteResources(&resources);
    auto_hide_ = MsgBtnAutoHide;
    auto_move_ = CursorAutoMove;
    // With auto-hide off the bar stays up wherever the pointer is, so the tests can rely on its
    // fixed coordinates.
    MsgBtnAutoHide = 0;
    // Released before the struct is overwritten, since assigning an empty one first would lose the
    // sprite pointers.
    varune::adv::release_message_frame();
    message_frame() = {};
    button_bar() = {};
    varune::adv::button_env() = {};
    varune::adv::button_env().backlog_has_entries = [] { return false; };
    // The hook captures the fixture, so TearDown has to clear it before the fixture goes.
    varune::input_info::environment().warp_pointer = [this](int x, int y) { warps.push_back({x, y}); };
  }
  void TearDown() override {
    // A test may have installed a port that is local to its body and already destroyed by now.
    varune::adv::scene_ports().input = &h.story_input;
    varune::adv::scene_ports().system_menu = &h.system_menu;
    varune::adv::close_view();
    varune::adv::release_message_frame();
    message_frame() = {};
    button_bar() = {};
    varune::adv::button_env() = {};
    varune::input_info::environment().warp_pointer = nullptr;
    MsgBtnAutoHide = auto_hide_;
    CursorAutoMove = auto_move_;
    // Comes after the release of the frame, so its sprites go while the resources are still set.
    SetSpriteResources(nullptr);
  }
  void write_sprite(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(sprpack::Encode(text, &bytes, &message)) << message;
    h.folder.write("program/sprite/" + name + ".spr", std::string(bytes.begin(), bytes.end()));
  }
  // A page of text that waits for the player, the bar shown.
  void start_page(const std::string& before = "") {
    // The text in before runs ahead of the page's first words, so a frame command there takes
    // effect before the text is laid out.
    h.add_script("mf", "story_steps('mf', { top = { function() " + before +
                           " _text('Hello') _page(1, 0, true) end, function() end } })\n");
    ASSERT_TRUE(h.start("mf")) << h.log();
    varune::adv::scene_ports().system_menu = &menus;
    // Without these two flags SAVE and LOAD would be disabled and their clicks refused.
    story().system_flags[0] = story().system_flags[1] = 1;  // load and save allowed
    h.steps(3);
    varune::adv::bar_step(0, 0, 1.0 / 60);
  }
  // No frame, no buttons, the default layout.
  void expect_no_skins() const {
    const varune::story::message_window_t& w = story().windows[0];
    EXPECT_EQ(message_frame().frame[0], nullptr);
    EXPECT_EQ(message_frame().buttons[0], nullptr);
    // 720 - 117 - 19 = 584, the default text line, with 39 / 2 rounded down.
    EXPECT_EQ(w.text_y, 720 - 3 * 39 - 39 / 2);
    EXPECT_EQ(w.back_x, -1);
  }
  std::vector<std::string> sounds() const {
    std::vector<std::string> out;
    for (const auto& s : h.sounds) {
      const std::string file = s.path.substr(s.path.find_last_of("\\/") + 1);
      out.push_back(file.substr(0, file.find('.')));
    }
    return out;
  }
  // Reads the sprite without a null check, so the test must have written a frame with buttons
  // first.
  std::string animation(int button) const { return message_frame().buttons[static_cast<std::size_t>(button)]->animationName; }
  // One call of the buttons' input with the pointer at (x, y).
  bool input(int x, int y, bool down, bool held, bool left = false, bool right = false) {
    bar_input_t in;
    in.x = x, in.y = y, in.mouse_down = down, in.mouse_held = held, in.left = left, in.right = right;
    in.dt = 1.0 / 60;
    return varune::adv::button_input(in);
  }

  // Declared ahead of h, so it outlives the harness when the fixture is destroyed.
  spritetest::RecordingResources resources;
  testsupport::story_harness_t h;
  allowing_menus_t menus;
  std::vector<std::pair<int, int>> warps;
  int auto_hide_ = 0, auto_move_ = 1;
};

TEST_F(MessageFrame, UserPointsPlaceTheLayoutAndTheButtonsFormABarBelow) {
  write_sprite("message", frame_source(true));
  start_page();
  const varune::story::message_window_t& w = story().windows[0];
  ASSERT_NE(message_frame().frame[0], nullptr) << h.log();
  EXPECT_EQ(message_frame().frame[0]->animationName, "FRAME");
  EXPECT_EQ(w.window_y, 720);
  EXPECT_EQ(w.marker_x, 1000);
  EXPECT_EQ(w.marker_y, 700);
  EXPECT_EQ(w.name_x, 300);
  // 720 - 150 - 13 = 557: the name is raised by half of its 27 pixels, while the text point is
  // used as it stands.
  EXPECT_EQ(w.name_y, 720 - 150 - 27 / 2);
  EXPECT_EQ(w.text_x, 310);
  EXPECT_EQ(w.text_y, 590);
  EXPECT_EQ(w.back_x, 5);
  EXPECT_EQ(w.back_y, 530);
  // The bar: eight measured rectangles in a row, sliding down.
  for (int b = 0; b < 8; ++b) {
    const varune::adv::bar_rect_t& r = message_frame().rects[static_cast<std::size_t>(b)];
    EXPECT_EQ(r.left, 800 + 50 * b) << b;
    EXPECT_EQ(r.top, 690) << b;
    EXPECT_EQ(r.right, 840 + 50 * b) << b;
    EXPECT_EQ(r.bottom, 710) << b;
  }
  EXPECT_EQ(message_frame().bar.left, 800);
  EXPECT_EQ(message_frame().bar.right, 1190);
  EXPECT_EQ(message_frame().side, 2);
  // One line of 39 below the text's top: 629.
  EXPECT_EQ(message_frame().split_line, 590 + 39);
  // The higher of name and text counts: min(557, 590) = 557, and 2 * 557 - 720 = 394.
  EXPECT_EQ(message_frame().choice_anchor, 2 * std::min(w.name_y, w.text_y) - 720);
}

TEST_F(MessageFrame, NoFrameFileGivesTheDefaultLayoutWithoutButtons) {
  start_page();
  expect_no_skins();
}

TEST_F(MessageFrame, AStarFrameGivesNoFrameNoPointsAndNoButtons) {
  // The file is there on purpose, so that the missing skin comes from "*" and not from a missing
  // file.
  write_sprite("message", frame_source(true));
  start_page("_frame('*', '', true)");
  expect_no_skins();
}

// set_state changes the sprite's animation at once; no step or refresh is needed between the two.
TEST_F(MessageFrame, ButtonAnimationsFollowStateAndRules) {
  write_sprite("message", frame_source(false));
  start_page();
  ASSERT_NE(message_frame().buttons[0], nullptr) << h.log();
  EXPECT_EQ(animation(varune::adv::kSkip), "SKIP_ENABLE");
  EXPECT_EQ(animation(varune::adv::kLog), "LOG_DISABLE") << "an empty backlog";
  button_bar().set_state(varune::adv::kMenu, varune::adv::kOver);
  EXPECT_EQ(animation(varune::adv::kMenu), "MENU_OVER");
  button_bar().set_state(varune::adv::kMenu, varune::adv::kDown);
  EXPECT_EQ(animation(varune::adv::kMenu), "MENU_DOWN");
  // Auto mode holds AUTO down while the pointer hovers elsewhere.
  story().set_auto_mode(true);
  // The point (10, 10) is on no button, so the hover would put AUTO back to its normal look if
  // auto mode did not hold it.
  varune::adv::hover_buttons(true, false, 10, 10);
  EXPECT_EQ(animation(varune::adv::kAuto), "AUTO_DOWN");
  story().set_auto_mode(false);
}

TEST_F(MessageFrame, PressAndReleaseOnSaveOpensTheSaveScreenOnce) {
  write_sprite("message", frame_source(false));
  start_page();
  // The middle of the button: 20 is half its width, and 700 lies between its top at 690 and its
  // bottom at 710.
  const int sx = 800 + 50 * varune::adv::kSave + 20, sy = 700;
  EXPECT_TRUE(input(sx, sy, true, true)) << "the click is taken";
  EXPECT_EQ(button_bar().pressed, varune::adv::kSave);
  EXPECT_EQ(animation(varune::adv::kSave), "SAVE_DOWN");
  EXPECT_TRUE(input(sx, sy, false, true));
  EXPECT_TRUE(menus.calls.empty()) << "not while held";
  // The action runs on the release over the button that took the press, not on the press itself.
  EXPECT_TRUE(input(sx, sy, false, false));
  EXPECT_EQ(std::count(menus.calls.begin(), menus.calls.end(), "open_save_menu"), 1);
  // kButtonCount stands for no button.
  EXPECT_EQ(button_bar().pressed, varune::adv::kButtonCount);
  // Pressed, then released off the button: nothing opens.
  menus.calls.clear();
  input(sx, sy, true, true);
  // Leaving the button with the mouse held gives up the press, so the release that follows must
  // not act.
  input(100, 100, false, true);
  input(100, 100, false, false);
  EXPECT_TRUE(menus.calls.empty());
  EXPECT_EQ(animation(varune::adv::kSave), "SAVE_ENABLE");
}

TEST_F(MessageFrame, ADisabledButtonRefusesAClick) {
  write_sprite("message", frame_source(false));
  start_page();
  h.sounds.clear();
  const int lx = 800 + 50 * varune::adv::kLog + 20;
  // The stub reports an empty backlog, so LOG is disabled. The click still counts as taken, which
  // keeps it from reaching the page, but no press begins.
  EXPECT_TRUE(input(lx, 700, true, true));
  EXPECT_EQ(sounds(), std::vector<std::string>{"se003"});
  EXPECT_EQ(button_bar().pressed, varune::adv::kButtonCount);
}

TEST_F(MessageFrame, LogOpensTheBacklogViewOverThePage) {
  varune::adv::button_env() = {};  // the real backlog: the page is in it
  write_sprite("message", frame_source(false));
  start_page();
  ASSERT_GT(varune::story::get_backlog().size(), 0u);
  const int lx = 800 + 50 * varune::adv::kLog + 20;
  input(lx, 700, true, true);
  input(lx, 700, false, false);
  EXPECT_TRUE(varune::adv::is_view_open());
}

TEST_F(MessageFrame, LeftAndRightMoveAlongTheBarAndWrap) {
  CursorAutoMove = 1;
  write_sprite("message", frame_source(false));
  start_page();
  struct step_t {
    int from;
    bool left;
    int to;
    bool wrapped;
  };
  // From button 2 the pointer moves one place either way. From 0 Left goes to 7 and from 7 Right
  // goes to 0, and only these two count as wraps.
  const step_t steps[] = {{2, true, 1, false}, {2, false, 3, false}, {0, true, 7, true}, {7, false, 0, true}};
  for (const step_t& s : steps) {
    SCOPED_TRACE(s.from);
    // Clears the direction key of the row before, so that each row counts as a fresh press.
    varune::adv::key_repeat().reset();
    warps.clear();
    // -1 means no glide target, so a value found later was set by this row's input.
    GetFrameState().cursor_target_x = GetFrameState().cursor_target_y = -1;
    message_frame().cursor_mode = 1;
    EXPECT_TRUE(input(820 + 50 * s.from, 700, false, false, s.left, !s.left));
    // Mode 2 goes with a glide towards cursor_target, mode 1 with a pointer that has already been
    // moved.
    EXPECT_EQ(message_frame().cursor_mode, s.wrapped ? 1 : 2) << "a wrap moves the pointer at once";
    if (s.wrapped) {
      ASSERT_EQ(warps.size(), 1u);
      EXPECT_EQ(warps[0].first, 820 + 50 * s.to);
      EXPECT_EQ(warps[0].second, 700);
      EXPECT_EQ(GetFrameState().cursor_target_x, -1);
    } else {
      EXPECT_TRUE(warps.empty()) << "it glides";
      EXPECT_EQ(GetFrameState().cursor_target_x, 820 + 50 * s.to);
      EXPECT_EQ(GetFrameState().cursor_target_y, 700);
    }
  }
  // Without the setting the pointer jumps (the frame step glides it
  // otherwise).
  CursorAutoMove = 0;
  GetFrameState().cursor_target_x = GetFrameState().cursor_target_y = -1;
  varune::adv::key_repeat().reset();
  warps.clear();
  EXPECT_TRUE(input(820 + 50 * 2, 700, false, false, true, false));
  ASSERT_EQ(warps.size(), 1u);
  EXPECT_EQ(warps[0].first, 820 + 50);
  EXPECT_EQ(GetFrameState().cursor_target_x, -1);
  EXPECT_EQ(message_frame().cursor_mode, 1);
  CursorAutoMove = 1;
  // Away from the bar, Left goes to the nearest button.
  varune::adv::key_repeat().reset();
  warps.clear();
  GetFrameState().cursor_target_x = -1;
  // (1250, 600) is above the bar and right of its edge at 1190, so the nearest button is the last
  // one, centred at 820 + 350 = 1170.
  EXPECT_TRUE(input(1250, 600, false, false, true, false));
  EXPECT_EQ(GetFrameState().cursor_target_x, 820 + 50 * 7);
}

TEST_F(MessageFrame, TheBarHidesAwayFromThePointerWithAutoHide) {
  write_sprite("message", frame_source(false));
  start_page();
  // Switched on only after start_page, so the slide starts from a bar that is fully shown.
  MsgBtnAutoHide = 1;
  ASSERT_EQ(message_frame().progress, 1.0);
  varune::adv::bar_step(640, 100, 0.1);  // outside the hot zone
  // 0.1 takes away half, so a full slide lasts 0.2.
  EXPECT_DOUBLE_EQ(message_frame().progress, 0.5);
  // The bar is 20 pixels high, so half hidden means 10 lower: 730.
  EXPECT_FLOAT_EQ(message_frame().buttons[0]->y, 720 + 0.5f * 20) << "half the bar's height down";
  // This step is longer than the 0.1 still left, and progress stops at 0 rather than going
  // negative.
  varune::adv::bar_step(640, 100, 0.2);
  EXPECT_EQ(message_frame().progress, 0.0);
  // The point lies where button 0 stands when shown; a hidden bar must not react to it.
  EXPECT_EQ(varune::adv::hover_buttons(true, true, 820, 700), varune::adv::kButtonCount) << "hidden";
  varune::adv::bar_step(820, 700, 0.1);  // back over the bar
  EXPECT_DOUBLE_EQ(message_frame().progress, 0.5);
}

TEST_F(MessageFrame, TheInputLatchHoldsAClickUntilEverythingIsReleased) {
  write_sprite("message", frame_source(false));
  start_page();
  varune::adv::story_input_port_t plain;
  // A local object, so the port must be set back after the test body; TearDown does that.
  varune::adv::scene_ports().input = &plain;
  h.pointer_x = 800 + 50 * varune::adv::kSave + 20;
  h.pointer_y = 700;
  story().input_latch = true;
  h.input.key(203, true);  // Left held since the camp
  h.input.mouse_button(0, true);
  h.step();
  EXPECT_NE(animation(varune::adv::kSave), "SAVE_DOWN");
  // The mouse is up but the Left key is still down, so the latch holds and this release must not
  // count as a click on SAVE.
  h.input.mouse_button(0, false);
  h.step();
  EXPECT_TRUE(menus.calls.empty()) << "held by the latch";
  EXPECT_EQ(button_bar().pressed, varune::adv::kButtonCount);
  // With the last held input gone, the step that follows clears the latch.
  h.input.key(203, false);
  h.step();
  EXPECT_FALSE(story().input_latch) << "everything released";
}

// The indicator's sprite file: built with the enter cursor on, at the
// marker, deleted when it goes off.
TEST_F(MessageFrame, TheIndicatorSpriteIsBuiltAndDeleted) {
  std::string text = "version SPA5\ntexture sheet.png 0\npart 0 0 0 0 16 16 0 0\n";
  for (const char* a : {"STANDARD", "AUTO_BEGIN", "AUTO", "AUTO_END", "SKIP_BEGIN", "SKIP", "SKIP_END"}) {
    text += std::string("anim ") + a + " s100 p0\n";
  }
  write_sprite("EnterCursor", text);
  start_page();
  // These flags are set before indicator_build(), which also needs the page laid out, because the
  // sprite is put at the marker's x.
  story().enter_cursor[0] = 1;
  story().enter_cursor[2] = 0;
  varune::adv::indicator_build();
  ASSERT_NE(varune::adv::indicator_sprite(), nullptr) << h.log();
  EXPECT_EQ(story().indicator_flags, 3);
  EXPECT_EQ(varune::adv::indicator_sprite()->x, static_cast<float>(story().window().marker_x));
  // Neither auto nor skip mode is on, so the plain animation is chosen.
  varune::adv::show_mode_indicator();
  EXPECT_EQ(varune::adv::indicator_sprite()->animationName, "STANDARD");
  varune::adv::indicator_delete();
  EXPECT_EQ(varune::adv::indicator_sprite(), nullptr);
  EXPECT_EQ(story().indicator_flags, 0);
}

TEST_F(MessageFrame, AFaceSlidesPastItsScreenEdgeWithTheFade) {
  varune::adv::face_t face;
  face.width = 200, face.height = 300;
  const varune::adv::screen_t sc;
  struct row_t {
    int side;
    double f;
    float left, right;
    int alpha;
  };
  // The face moves out by f of its width: on the right 1280 - 200 + 100 = 1180 at f = 0.5, on the
  // left -100. Alpha falls with it, 255 * 0.5 = 127.5, rounded to 128. The top is always 720 - 300
  // = 420.
  const row_t rows[] = {{1, 0.5, 1180, 1380, 128}, {1, 0.0, 1080, 1280, 255}, {0, 0.5, -100, 100, 128},
                        {0, 1.0, -200, 0, 0}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.side << " " << r.f);
    face.side = r.side;
    const varune::adv::face_place_t p = varune::adv::face_place(face, 720, r.f, sc);
    EXPECT_FLOAT_EQ(p.left, r.left);
    EXPECT_FLOAT_EQ(p.right, r.right);
    EXPECT_FLOAT_EQ(p.bottom, 720);
    EXPECT_FLOAT_EQ(p.top, 420);
    EXPECT_EQ(p.alpha, r.alpha);
  }
}

TEST_F(MessageFrame, AFaceOnTheRightMovesTheTextTwoCharactersLeft) {
  std::vector<std::uint32_t> pixels(16 * 24, 0xFF808080u);
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(sys::EncodePng(pixels.data(), 16, 24, true, &png));
  h.folder.write("program/bmp/face/chara.png", std::string(png.begin(), png.end()));
  // Three pages with the same text: one without a face, one with a face on the right, and one
  // where the name has removed it.
  h.add_script("mf", "story_steps('mf', { top = { function() _text('Hi') _page(1, 0, true) end, "
                     "function() _SetSystemFlag(18, true) _face('chara') _text('Hi') _page(2, 0, true) end, "
                     "function() _name('Bob') _text('Hi') _page(3, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("mf")) << h.log();
  const auto first_x = [] {
    for (const auto& g : varune::story::page_text(0).glyphs) {
      // The glyphs of the name are skipped, or the third page would measure "Bob" instead of the
      // text; -1 means no text glyph was found.
      if (!g.name) return g.x;
    }
    return -1;
  };
  std::vector<int> xs;
  std::vector<bool> right;
  for (int page = 0; page < 3; ++page) {
    h.steps(3);
    xs.push_back(first_x());
    right.push_back(varune::adv::face_on_right());
    // Clearing page_wait along with the line count lets the next steps run the script on to the
    // following page.
    story().window().line_count = -1;  // the player turns the page
    story().page_wait = 0;
  }
  EXPECT_EQ(right, (std::vector<bool>{false, true, false})) << "_name drops the face";
  EXPECT_EQ(varune::adv::faces()[0].width, 0);
  // Two characters of 27 pixels make a shift of 54; the third page must be back at the first one's
  // x.
  EXPECT_EQ(xs[1], xs[0] - 2 * 27) << h.log();
  EXPECT_EQ(xs[2], xs[0]);
}

}  // namespace VARUNE_TEST_NS
