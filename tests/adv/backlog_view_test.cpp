// The backlog view: its rows and cursor, the wheel, the keys with their
// repeat, the scroll bar, the voice replay, and what opening and closing do
// to the scene around it; and auto mode waiting for the voices.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adv/backlog_view.h"
#include "adv/key_repeat.h"
#include "adv/story_scene.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "render/d3d_app.h"
#include "script/story_backlog.h"
#include "script/story_reveal.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "script/story_voice.h"
#include "sys/audio.h"
#include "sys/gfx/backends.h"
#include "sys/image.h"
#include "sys/input.h"
#include "tests/support/fake_input.h"
#include "tests/support/present_params.h"
#include "tests/support/story_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "vlib/input_info.h"
#include "widget/menu2/appearance.h"

namespace VARUNE_TEST_NS {

namespace adv = varune::adv;
namespace story = varune::story;
using strings = std::vector<std::string>;

// A short quiet 16-bit stereo WAV.
std::string QuietWav(std::uint32_t frames) {
  std::string out;
  // The bytes are copied as they lie in memory, so the little-endian fields of a WAV come out
  // right on a little-endian machine.
  auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  out += "RIFF";
  // A frame is 4 bytes (two channels of 16 bits). The RIFF size leaves out its own first 8 bytes:
  // 4 for "WAVE", 24 for the format chunk and 8 for the data header make 36. For 4410 frames (0.1
  // s) that is 36 + 17640 = 17676.
  put32(36 + frames * 4);
  out += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(2);
  put32(44100);
  put32(44100 * 4);
  put16(4);
  put16(16);
  out += "data";
  put32(frames * 4);
  out.append(frames * 4, '\0');
  return out;
}

// Runs the view without a script: the tests set the story state by hand, feed fake input through
// frame() and read the view's fields. Story, backlog and view are globals, so they are reset
// before and after each test.
class BacklogView : public ::testing::Test {
 protected:
  void SetUp() override {
    story::story() = {};
    story::get_backlog().reset();
    adv::destroy_view();
    adv::key_repeat().reset();
    // Instead of playing, each sound is noted by its bare name: the folder and everything from the
    // first dot on are cut off, which leaves names such as "se004" to compare.
    adv::scene_ports().play_sound = [this](const char* path, std::int32_t, std::uint32_t, float) {
      const std::string p(path);
      const std::size_t slash = p.find_last_of("/\\");
      std::string name = p.substr(slash == std::string::npos ? 0 : slash + 1);
      if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
      sounds.push_back(name);
    };
    saved_effect_ = AdvEffectEnable;
    saved_rect_ = DrawingRectangle;
    DrawingRectangle = {0, 0, 1280, 720};
    DIApplication& app = input.app();
    app.wheel_half_step = 60;
    app.wheel_rearm = 59;
    // Both times are exact binary fractions, so frames of 0.125 s add up to the delay without
    // rounding and the repeat tests can count frames.
    app.repeat_delay = 0.5;
    app.repeat_interval = 0.125;
    story::story_t& s = story::story();
    // The state a view is normally opened from: a page waiting and window 0 shown. Closing the
    // view is expected to bring the window back to 2.
    s.page_wait = 1;
    s.windows[0].show_state = 2;
    // The scroll widgets come from "frame4" (32 x 32), loaded on a device.
    write_frame4(32, 32);
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    D3DApplication::Create(false);
    D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
    g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL);
  }
  // The view goes first, while the device its pictures were made on still exists.
  void TearDown() override {
    adv::destroy_view();
    menu2::ResetFrameSkinForTest();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
    story::get_backlog().reset();
    story::stop_story_voices();
    // The sound port captured this fixture, so it must be replaced before the fixture is
    // destroyed.
    adv::reset_scene_ports();
    AdvEffectEnable = saved_effect_;
    DrawingRectangle = saved_rect_;
    MsgSkipLowCancel = 0;
  }
  // Entry i has the text "line i" and the voice "vi", so a row's text tells which entry it shows.
  void add_entries(int n) {
    for (int i = 0; i < n; ++i) {
      const std::string text = "line " + std::to_string(i), voice = "v" + std::to_string(i);
      story::get_backlog().record_message(text.c_str(), "Alice", voice.c_str(), "");
    }
  }
  // One frame of the view's input.
  bool frame(double dt = 1.0 / 60, int x = 1279, int y = 719) {
    input.step();
    double t = dt;
    return adv::backlog_handle_input(x, y, t, false);
  }
  // The picture is one flat colour because only its size matters here: arrows and thumb are half
  // its width and height. The skin is reset last so that the next use reads the new file and not a
  // picture kept from before.
  void write_frame4(std::uint32_t w, std::uint32_t h) {
    const std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h, 0xFFC0C0C0u);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(sys::EncodePng(px.data(), w, h, true, &png));
    program.write("bmp/frame4.png", std::string(png.begin(), png.end()));
    menu2::ResetFrameSkinForTest();
  }
  // Valid only while a view exists, open or fading out; after destroy_view() the pointer is null.
  adv::backlog_view_t& view() { return *adv::backlog_view(); }
  std::string row_text(int row) { return view().rows[row] ? view().rows[row]->lines.at(0) : "-"; }

  // The order of these members matters: program_dir takes its value from program, and both are
  // ready before SetUp() writes the frame picture into the folder.
  testsupport::TempDir program;
  testsupport::ScopedEnv program_dir{"VARUNE_PROGRAM_DIR", program.path().string()};
  testsupport::fake_input_t input;
  strings sounds;
  int saved_effect_ = 1;
  DrawingRect saved_rect_ = {0, 0, 1280, 720};
};

TEST_F(BacklogView, ThreeEntriesFillTheLastRowsAndTheCursorStartsOnTheLast) {
  add_entries(3);
  adv::open_view(false);
  ASSERT_TRUE(adv::is_view_open());
  EXPECT_EQ(row_text(0), "-");
  EXPECT_EQ(row_text(1), "line 0");
  EXPECT_EQ(row_text(3), "line 2");
  EXPECT_EQ(view().cursor, 3);
  EXPECT_FALSE(view().bar.visible) << "no scroll widgets for four entries or fewer";
  EXPECT_TRUE(story::get_backlog().view_open) << "the store records nothing now";
  // With no view open, true would start at the oldest entry with the cursor on row 0 (see
  // EndTwiceCloses). Here the call must change nothing.
  adv::open_view(true);
  EXPECT_EQ(view().cursor, 3) << "an open view stays as it is";
}

TEST_F(BacklogView, TheWheelScrollsOneEntryWithoutSoundAndOpensTheView) {
  add_entries(6);
  story::story().wheel_accumulator = 120;
  EXPECT_FALSE(frame());
  EXPECT_FALSE(adv::is_view_open()) << "only from the story's page wait with the script on top";
  adv::open_view(false);
  // Drops whatever the opening played, so the last check sees the wheel's sounds alone.
  sounds.clear();
  // Six entries less four rows: the last page starts at entry 2.
  EXPECT_EQ(view().top, 2);
  story::story().wheel_accumulator = 120;
  frame();
  EXPECT_EQ(view().top, 1);
  // One notch of 120 is twice wheel_half_step, yet it scrolls a single entry. What is left is
  // minus wheel_rearm, not 60, so the rest of the notch cannot scroll again.
  EXPECT_EQ(story::story().wheel_accumulator, -59);
  story::story().wheel_accumulator = -120;
  frame();
  EXPECT_EQ(view().top, 2);
  EXPECT_EQ(sounds, strings{}) << "the wheel scrolls silently";
}

TEST_F(BacklogView, CursorKeysMoveTheHilightAndScrollAtTheEdge) {
  add_entries(6);
  adv::open_view(false);
  sounds.clear();
  input.key(sys::DIK_UP, true);
  // The press itself acts at once, from row 3 to row 2; the repeat delay counts only from here.
  frame();
  EXPECT_EQ(view().cursor, 2);
  EXPECT_EQ(sounds, strings{"se004"});
  // Held: again after the repeat delay, then every interval.
  for (int i = 0; i < 3; ++i) frame(0.125);
  EXPECT_EQ(view().cursor, 2) << "0.375 s: the delay has not run out";
  // The fourth frame brings the held time to 4 x 0.125 = 0.5 s, the repeat delay. From then on
  // each frame is one interval and one more step.
  frame(0.125);
  EXPECT_EQ(view().cursor, 1);
  frame(0.125);
  EXPECT_EQ(view().cursor, 0);
  sounds.clear();
  frame(0.125);
  EXPECT_EQ(view().cursor, 0);
  EXPECT_EQ(view().top, 1) << "on the edge row the view scrolls one entry";
  EXPECT_EQ(sounds, strings{});
  // The release needs a frame of its own, or the next key would be pressed while this one still
  // counts as held.
  input.key(sys::DIK_UP, false);
  frame();
  // Down to the last row of the last page, then once more: the view closes.
  input.key(sys::DIK_END, true);
  frame();
  EXPECT_EQ(view().top, 2);
  EXPECT_EQ(view().cursor, 3);
  // Exactly one sound: the list was cleared before the silent scroll at the edge, so this one is
  // the End key's.
  EXPECT_EQ(sounds, strings{"se004"});
  input.key(sys::DIK_END, false);
  frame();
  sounds.clear();
  input.key(sys::DIK_DOWN, true);
  EXPECT_TRUE(frame()) << "closing consumes the frame's input";
  EXPECT_FALSE(adv::is_view_open());
  EXPECT_EQ(sounds, strings{"se002"});
  // Closing also arms the wheel's guard time, so that leaving the view by input is followed by a
  // pause for the wheel.
  EXPECT_EQ(story::story().wheel_guard_time, 0.5);
}

TEST_F(BacklogView, EndTwiceCloses) {
  add_entries(6);
  adv::open_view(true);
  EXPECT_EQ(view().top, 0);
  EXPECT_EQ(view().cursor, 0);
  input.key(sys::DIK_END, true);
  frame();
  EXPECT_EQ(view().top, 2);
  EXPECT_EQ(view().cursor, 3);
  // Without a frame between release and press the key would count as held, and the second End
  // would have to wait for the repeat delay.
  input.key(sys::DIK_END, false);
  frame();
  input.key(sys::DIK_END, true);
  frame();
  EXPECT_FALSE(adv::is_view_open());
  // Only the last sound is compared, since the opening and the first End may have added theirs
  // before it.
  EXPECT_EQ(sounds.back(), "se002");
}

TEST_F(BacklogView, DraggingTheThumbToTheTrackBottomShowsTheLastEntry) {
  add_entries(10);
  adv::open_view(true);
  // A reference into the live view, so each check below reads the state after the latest frame.
  const adv::backlog_scroll_bar_t& bar = view().bar;
  ASSERT_TRUE(bar.visible);
  EXPECT_EQ(bar.range, 6);
  // The thumb is gripped at its centre. The view was opened at the top, so a move by the whole
  // track height covers all 6 positions and the last page shows entries 6 to 9.
  const int x = (bar.thumb.left + bar.thumb.right) / 2, y = (bar.thumb.top + bar.thumb.bottom) / 2;
  input.mouse_button(0, true);
  frame(1.0 / 60, x, y);
  ASSERT_TRUE(bar.dragging());
  frame(1.0 / 60, x, y + bar.track_height);
  EXPECT_EQ(view().top, 6);
  EXPECT_EQ(row_text(3), "line 9");
  input.mouse_button(0, false);
  // The button's release is seen only in the next frame. The pointer stays where it is, so the
  // position must stay at 6.
  frame(1.0 / 60, x, y + bar.track_height);
  EXPECT_FALSE(bar.dragging());
  EXPECT_EQ(bar.position, 6);
}

// "frame4" of 32 x 32: arrows and thumb 16 x 16 at the right edge, caps of
// 8 (less the pixel at the seam).
TEST_F(BacklogView, TheScrollWidgetsAreCutFromTheFramePicture) {
  add_entries(10);
  adv::open_view(false);
  const adv::backlog_view_t& v = view();
  EXPECT_EQ(v.top, 6);
  ASSERT_TRUE(v.up.visible);
  EXPECT_FALSE(v.down.visible) << "the last page";
  EXPECT_TRUE(v.up.hits(1270, 5));
  // The arrow is 16 wide and begins at 1280 - 16 = 1264, so x = 1260 lies just left of it.
  EXPECT_FALSE(v.up.hits(1260, 5));
  const adv::backlog_rect_t up = v.up.hit;
  EXPECT_EQ((std::vector<int>{up.left, up.top, up.right, up.bottom}), (std::vector<int>{1264, 0, 1280, 16}));
  const adv::backlog_scroll_bar_t& bar = v.bar;
  ASSERT_TRUE(bar.visible);
  EXPECT_TRUE(bar.middle && bar.top_cap && bar.bottom_cap);
  EXPECT_EQ(bar.track_top, 16);
  // Three heights of 16 are taken off the screen, which leaves 672 for the thumb's travel from y
  // 16 to y 688.
  EXPECT_EQ(bar.track_height, 720 - 48);
  // The track's rectangle covers the thumb with its caps at both ends of the travel: from 16 - 8 =
  // 8 down to 688 + 16 + 8 = 712.
  EXPECT_EQ((std::vector<int>{bar.track.left, bar.track.top, bar.track.right, bar.track.bottom}),
            (std::vector<int>{1264, 8, 1280, 712}));
  // At position 6 of 6 the thumb stands at the track's end.
  EXPECT_EQ(bar.thumb_y, 16 + 672);
  EXPECT_EQ((std::vector<int>{bar.thumb.left, bar.thumb.top, bar.thumb.right, bar.thumb.bottom}),
            (std::vector<int>{1264, 688 - 8, 1280, 688 + 24}));
  // A press on the up arrow scrolls one entry; the down arrow shows then.
  input.mouse_button(0, true);
  frame(1.0 / 60, 1270, 5);
  EXPECT_EQ(view().top, 5);
  EXPECT_TRUE(view().down.visible);
  // The down arrow takes the last 16 pixels, from 704. On the last page the thumb reaches down to
  // 712 and would overlap it, but the arrow is hidden there.
  EXPECT_EQ(view().down.hit.top, 704);
  EXPECT_TRUE(sounds.empty()) << "scrolling by an entry is silent";
}

TEST_F(BacklogView, WithoutTheFramePictureThereAreNoWidgets) {
  // SetUp() wrote the picture, so it has to be removed and the skin reset before the view is
  // opened.
  std::filesystem::remove(program.path() / "bmp" / "frame4.png");
  menu2::ResetFrameSkinForTest();
  add_entries(10);
  adv::open_view(false);
  EXPECT_FALSE(view().up.visible);
  EXPECT_FALSE(view().up.hits(1270, 5));
  EXPECT_FALSE(view().bar.visible);
  input.mouse_button(0, true);
  frame(1.0 / 60, 1270, 5);
  EXPECT_EQ(view().top, 6) << "nothing to press";
  // The keys still scroll.
  input.mouse_button(0, false);
  input.key(sys::DIK_HOME, true);
  frame();
  EXPECT_EQ(view().top, 0);
}

TEST_F(BacklogView, ATallTrackOnASmallScreenNeverDivides) {
  write_frame4(32, 64);  // thumb 32 high: three of them outgrow the screen
  add_entries(10);
  // The thumb is 32 high, half the picture, so three heights take 96 from a screen of 60 and the
  // track comes out at -36.
  DrawingRectangle = {0, 0, 100, 60};
  adv::open_view(true);
  adv::backlog_scroll_bar_t& bar = view().bar;
  ASSERT_TRUE(bar.visible);
  // Makes sure the case under test really arises; with a positive track the drag below would prove
  // nothing.
  ASSERT_LE(bar.track_height, 0);
  input.mouse_button(0, true);
  frame(1.0 / 60, (bar.thumb.left + bar.thumb.right) / 2, (bar.thumb.top + bar.thumb.bottom) / 2);
  // Turning a pointer move into a position means dividing by the track height. With nothing to
  // divide by, the drag must leave the view on its first entry.
  frame(1.0 / 60, 0, 50);
  EXPECT_EQ(view().top, 0) << "the thumb stays";
}

TEST_F(BacklogView, ClickingARowReplaysItsVoices) {
  testsupport::TempDir dir;
  // This folder hides the fixture's member of the same name, and voices are looked up here while
  // the test runs. It holds a file for v1 alone.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  testsupport::ScopedEnv config{"VARUNE_CONFIG_DIR", dir.path().string()};
  dir.write("voice/v1.wav", QuietWav(4410));
  // Sound moves on only when it is pulled, so the short voice cannot end before the checks.
  sys::SetAudioManualPull(true);
  ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x7100)), sys::S_OK);
  StoryVoiceLevel = 10000;
  add_entries(3);
  adv::open_view(false);
  // A frame without the button first rests the pointer on row 1, so the click below has to take
  // the hilight to another row.
  frame(1.0 / 60, 100, 200);
  input.mouse_button(0, true);
  const adv::backlog_layout_t l = adv::backlog_layout();
  // Rows are 180 high at 720, so y = 2 x 180 + 10 = 370 lies in row 2. With three entries row 0 is
  // empty, so row 2 holds entry 1 and its voice v1.
  EXPECT_TRUE(frame(1.0 / 60, 100, l.band * 2 + 10));
  EXPECT_EQ(view().cursor, 2) << "the row under the pointer takes the hilight";
  ASSERT_EQ(story::sound_state().voices.size(), 1u);
  EXPECT_EQ(story::sound_state().voices[0].name, "@@v1");
  EXPECT_TRUE(story::sound_state().stop_voices_first);
  // The voices hold sound buffers, so they are let go before the sound device is shut down.
  story::stop_story_voices();
  DirectSound::Shutdown();
  sys::SetAudioManualPull(false);
}

// Hovering a row whose voice a click would replay shows the pointing shape
// (cursor type 2); nothing else asks for a shape.
TEST_F(BacklogView, APointerOverARowWithAPlayableVoiceTakesThePointingShape) {
  std::vector<int> types;
  // The hook writes into a local list, so the default environment must be back before the test
  // returns.
  varune::input_info::environment().set_cursor_type = [&types](int t) { types.push_back(t); };
  const std::int32_t level = StoryVoiceLevel;
  story::backlog_t& b = story::get_backlog();
  b.record_message("with a voice", "Alice", "v0", "");
  b.record_message("silent", "Alice", "", "");
  // The leading asterisk makes this a voice that is never replayed, so hovering its row asks for
  // no shape. With four entries, entry i stands in row i.
  b.record_message("a voice that never plays", "Alice", "*v2", "");
  b.record_message("another voice", "Bob", "v3", "");
  adv::open_view(false);
  const int band = adv::backlog_layout().band;
  // An empty list of types means that the hook must not be called at all, not that some default
  // shape is set.
  struct {
    const char* what;
    int x, y;
    std::int32_t level;
    std::vector<int> types;
  } const rows[] = {
      {"row 0, a voice", 100, 10, 10000, {2}},
      {"row 3, a voice", 100, 3 * band + 10, 10000, {2}},
      {"row 1, no voice", 100, band + 10, 10000, {}},
      {"row 2, a voice that is never played", 100, 2 * band + 10, 10000, {}},
      {"the strip at the right edge", 1280 - 166, 10, 10000, {}},
      {"voices off", 100, 10, 0, {}},
  };
  for (const auto& r : rows) {
    types.clear();
    StoryVoiceLevel = r.level;
    frame(1.0 / 60, r.x, r.y);
    EXPECT_EQ(types, r.types) << r.what;
  }
  StoryVoiceLevel = level;
  varune::input_info::environment() = varune::input_info::default_environment();
}

TEST_F(BacklogView, OpeningStopsAutoAndSkipAndClosingBringsTheWindowsBack) {
  add_entries(2);
  story::story_t& s = story::story();
  s.set_auto_mode(true);
  // A plain opening ends auto mode, and closing does not bring it back; the skip case below
  // differs only through MsgSkipLowCancel.
  adv::open_view(false);
  EXPECT_FALSE(s.auto_mode());
  adv::close_view();
  s.skip_mode = true;
  MsgSkipLowCancel = 1;
  adv::open_view(false);
  EXPECT_TRUE(s.skip_mode) << "with MsgSkipLowCancel an active skip survives";
  adv::close_view();
  s.skip_mode = false;
  // Two windows shown in MultiMsg mode both come back.
  s.system_flags[19] = 1;
  s.windows[0].show_state = s.windows[1].show_state = 2;
  adv::open_view(false);
  // Opening takes a shown window from 2 to 1. Closing must return both windows to 2, not just the
  // first.
  EXPECT_EQ(s.windows[0].show_state, 1);
  EXPECT_EQ(s.windows[1].show_state, 1);
  adv::close_view();
  EXPECT_EQ(s.windows[0].show_state, 2);
  EXPECT_EQ(s.windows[1].show_state, 2);
  // A window hidden before the opening stays hidden.
  s.system_flags[19] = 0;
  s.windows[0].show_state = 2;
  s.windows[1].show_state = 0;
  s.indicator_flags = 2;
  adv::open_view(false);
  EXPECT_EQ(s.indicator_flags & 2, 0) << "the indicator steps aside";
  adv::close_view();
  EXPECT_EQ(s.windows[0].show_state, 2);
  EXPECT_EQ(s.windows[1].show_state, 0);
  // The indicator's bit is given back on closing because it was set when the view opened.
  EXPECT_EQ(s.indicator_flags & 2, 2);
  EXPECT_EQ(s.input_guard_time, 0.2);
  // The closed view fades out, then its draw destroys it.
  ASSERT_NE(adv::backlog_view(), nullptr);
  // With effects off the fade takes no time, so a single draw after closing is enough to destroy
  // the view. With effects on, it would have to be drawn until the fade had run out.
  AdvEffectEnable = 0;
  adv::open_view(false);
  adv::close_view();
  adv::draw_view();
  EXPECT_EQ(adv::backlog_view(), nullptr);
}

TEST(BacklogFontCache, TrimKeepsTheFourMostRecentlyUsed) {
  auto& cache = adv::backlog_font_cache();
  cache.clear();
  // The use times are out of order on purpose. Trimming drops the two oldest, 1 and 2, and the
  // four that stay keep their places: 5, 6, 3, 4.
  for (double t : {5.0, 1.0, 6.0, 3.0, 2.0, 4.0}) cache.push_back({nullptr, t, {}});
  adv::backlog_font_cache_trim();
  std::vector<double> left;
  for (const adv::backlog_font_entry_t& e : cache) left.push_back(e.last_use);
  EXPECT_EQ(left, (std::vector<double>{5.0, 6.0, 3.0, 4.0}));
  adv::backlog_font_cache_clear();
  EXPECT_TRUE(cache.empty());
}

// The fields that name a font, a height of 0 standing for the window's.
TEST(BacklogFontCache, DescriptionsMatchOnTheFieldsThatNameAFont) {
  story::font_desc_t a;
  a.set_face("IPAGothic");
  a.height = 27;
  struct {
    const char* what;
    void (*change)(story::font_desc_t&);
    bool match;
  } const rows[] = {
      {"the same", [](story::font_desc_t&) {}, true},
      {"height 0 for the window's 27", [](story::font_desc_t& d) { d.height = 0; }, true},
      {"another width", [](story::font_desc_t& d) { d.width = 9; }, true},
      {"another char set", [](story::font_desc_t& d) { d.char_set = 128; }, true},
      {"another height", [](story::font_desc_t& d) { d.height = 30; }, false},
      {"bold", [](story::font_desc_t& d) { d.weight = 700; }, false},
      {"italic", [](story::font_desc_t& d) { d.italic = 1; }, false},
      {"underline", [](story::font_desc_t& d) { d.underline = 1; }, false},
      {"strike-out", [](story::font_desc_t& d) { d.strike_out = 1; }, false},
      {"quality", [](story::font_desc_t& d) { d.quality = 4; }, false},
      {"scale", [](story::font_desc_t& d) { d.offset_ratio = 0.5f; }, false},
      {"face", [](story::font_desc_t& d) { d.set_face("Other"); }, false},
  };
  for (const auto& r : rows) {
    // Each case changes one field of a fresh copy, so a wrong result points to that field. Width
    // and char set may differ and still match.
    story::font_desc_t d = a;
    r.change(d);
    // The 27 is the window's font height. It replaces a height of 0 before comparing, which is why
    // the second case equals the 27 of the first description.
    EXPECT_EQ(adv::backlog_font_match(a, d, 27), r.match) << r.what;
  }
}

// An entry's own font is made once and found again; an entry without a
// face uses the window's font.
TEST_F(BacklogView, EntriesBringTheirOwnFontsIntoTheCache) {
  auto& cache = adv::backlog_font_cache();
  cache.clear();
  story::get_backlog().record_message("window font", "Alice", "", "");
  story::font_desc_t own;
  own.set_face("IPAGothic");
  own.height = 40;
  // The font is set before the line is added and the entry committed, so this entry carries it.
  // The entry recorded above has no face.
  story::get_backlog().set_font(own);
  story::get_backlog().add_line("own font");
  story::get_backlog().commit_entry();
  ASSERT_EQ(story::get_backlog().size(), 2u);
  EXPECT_EQ(story::get_backlog().entries()[1]->font.height, 40);
  adv::open_view(false);
  // Two entries but one cached font: the window's own font is not put into the cache.
  ASSERT_EQ(cache.size(), 1u) << "filling the rows made the entry's font";
  EXPECT_EQ(cache[0].desc.height, 40);
  ASSERT_TRUE(cache[0].font);
  EXPECT_EQ(cache[0].font->height(), 40);
  // A time before any real use, so a renewed time can be told from the old one even if the clock
  // has not moved since.
  cache[0].last_use = -1;
  EXPECT_EQ(adv::backlog_entry_font(*story::get_backlog().entries()[1]), cache[0].font);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_GT(cache[0].last_use, -1) << "found again: its use time renewed";
  adv::close_view();
  EXPECT_TRUE(cache.empty()) << "closing clears the cache";
}

// A page laid out while a backlog view exists, open or fading out, leaves
// the click-wait mark where it was; once the view is gone the next page
// moves it again.
TEST(BacklogMark, TheTextEndStaysWhileAViewExists) {
  testsupport::story_harness_t h;
  h.add_script("m", "story_steps('m', { top = { function() _text('ab') _page(1, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("m")) << h.log();
  h.step();
  const varune::story::reveal_t& r = varune::story::reveal();
  // Copies, while r keeps following the live state. They are the end of the short text 'ab', the
  // place the mark has to keep.
  const std::int32_t x = r.end_x(), y = r.end_y();
  ASSERT_GT(x, 0);
  adv::open_view(false);
  // Twenty letters would end far to the right of 'ab', so an unchanged position shows that the
  // layout left the mark alone.
  ASSERT_EQ(h.lua("_text('abcdefghij') _text('abcdefghij') _page(2, 0, true)"), "");
  EXPECT_EQ(r.end_x(), x) << "laid out under the open view";
  EXPECT_EQ(r.end_y(), y);
  adv::close_view();
  ASSERT_NE(adv::backlog_view(), nullptr) << "fading out";
  ASSERT_EQ(h.lua("_text('abcdefghij') _page(3, 0, true)"), "");
  EXPECT_EQ(r.end_x(), x) << "laid out under the fading view";
  // The limit of 30 steps keeps a fade that never ends from hanging the test; the check after the
  // loop reports it.
  for (int i = 0; i < 30 && adv::backlog_view(); ++i) h.step();
  ASSERT_EQ(adv::backlog_view(), nullptr) << "the fade has ended";
  ASSERT_EQ(h.lua("_text('abcdefghij') _page(4, 0, true)"), "");
  EXPECT_GT(r.end_x(), x) << "the view is gone";
}

TEST(VoiceWait, AutoModeWaitsUntilEveryVoiceHasEnded) {
  testsupport::story_harness_t h;
  h.folder.write("program/voice/v1.wav", QuietWav(44100));
  sys::SetAudioManualPull(true);  // the voice plays until the test stops it
  ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x7100)), sys::S_OK);
  const int unit = MsgAutoUnit;
  const std::int32_t level = StoryVoiceLevel;
  // Without the unit's share the wait is MsgAutoInterval alone, whatever the length of the text.
  MsgAutoUnit = 0;
  StoryVoiceLevel = 10000;
  // The second step only counts and prints, so a "resumed" line in the log shows that auto mode
  // has moved on from the page.
  h.add_script("w",
               "resumed = 0\n"
               "story_steps('w', {top = {function() _SetSystemFlag(3, true) _playvoice('v1', false) "
               "_name('A') _text('x') _page(1, 0, true) end, "
               "function() resumed = resumed + 1 print('resumed ' .. resumed) end}})\n");
  ASSERT_TRUE(h.start("w")) << h.log();
  h.step(0.0165);
  varune::story::sound_state_t& ss = varune::story::sound_state();
  ASSERT_EQ(ss.voices.size(), 1u) << h.log();
  EXPECT_EQ(varune::story::story().auto_wait_armed, MsgAutoInterval) << "armed with the interval while it plays";
  // 120 x 0.0165 s is about 2 s, longer than the one-second voice and the interval. Nothing may
  // resume, because an unpulled voice never ends.
  for (int i = 0; i < 120; ++i) h.step(0.0165);
  EXPECT_TRUE(h.lines("resumed").empty()) << "the interval waits for the voice";
  // Stopping the buffer under the voice looks like its natural end. The entry stays in the list,
  // so the story has to notice the end and remove it.
  ss.voices[0].buffer->buffer->Stop();
  int frames = 0;
  while (h.lines("resumed").empty() && frames < 200) {
    h.step(0.0165);
    ++frames;
  }
  EXPECT_TRUE(ss.voices.empty()) << "the ended voices were let go";
  // 60 frames are 0.99 s and 66 are about 1.09 s. Had the interval been running down beside the
  // voice, the story would have resumed almost at once.
  EXPECT_GE(frames, 60) << "then the whole interval runs";
  EXPECT_LE(frames, 66);
  varune::story::stop_story_voices();
  DirectSound::Shutdown();
  sys::SetAudioManualPull(false);
  // There is no fixture here, so the shared settings are put back by hand for the tests that
  // follow.
  MsgAutoUnit = unit;
  StoryVoiceLevel = level;
}

}  // namespace VARUNE_TEST_NS
