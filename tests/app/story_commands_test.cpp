// The main window's story commands and its activation reach the running
// story scene: skip and auto, the backlog, the state report, the message
// font, and the story's sounds while the game is blocked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "adv/backlog_view.h"
#include "app/main_window.h"
#include "app/message_page.h"
#include "app/services.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "script/story_backlog.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "sys/audio.h"
#include "sys/main_window.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/story_harness.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;
namespace story = varune::story;

constexpr unsigned kSkip = 41017, kAuto = 41018, kBacklog = 41019;

// Runs a small story and sends the main window's commands to it. The backlog, its view and
// MsgSkipUnseen are reached outside the harness, so TearDown clears or restores them for the next
// test.
class StoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_unseen_ = MsgSkipUnseen;
    MsgSkipUnseen = 1;
    // The script prints 'x' and asks for a page, which gives the backlog its first entry and the
    // state report its message text.
    h.add_script("t", "story_steps('t', { top = { function() _text('x') _page(1, 0, true) end, function() end } })\n");
  }
  void TearDown() override {
    varune::adv::destroy_view();
    story::get_backlog().reset();
    MsgSkipUnseen = saved_unseen_;
  }
  // Calls the window's command handler directly, without a window or a queued message, so the
  // effect can be checked on the next line.
  static void Command(unsigned id) { OnCommand(nullptr, id, 0); }

  testsupport::story_harness_t h;
  int saved_unseen_ = 0;
};

TEST_F(StoryCommands, SkipAutoAndBacklogFollowTheMenusRules) {
  ASSERT_TRUE(h.start("t")) << h.log();
  StoryService& sv = *services().story;
  // Nothing shown yet: the backlog cannot open.
  EXPECT_FALSE(StoryCommandEnabled(kBacklog));
  // The command is sent although its item is disabled: the handler itself has to refuse it, not
  // only the menu.
  Command(kBacklog);
  EXPECT_FALSE(sv.backlog_shown());
  h.steps(3);
  ASSERT_GT(story::get_backlog().size(), 0u) << h.log();

  struct Case {
    const char* what;
    int flag;  // a system flag set for the command (-1: none)
    unsigned command;
    bool enabled;  // the menu item's state, which the key follows
    bool skip_requested;
    int skip_in_effect;  // -1: until the next frame recomputes it
    bool auto_on, backlog;
  };
  // The rows run in order on one story, each starting from the state the row before left, so they
  // cannot be reordered freely. The sixth row, for example, needs auto still on from the fifth: F3
  // then gives skip on and auto off. The loop runs no frame between rows, so after F4 replaces
  // skip the in-effect value is left unchecked (-1).
  const Case cases[] = {
      {"F3 switches skip on", -1, kSkip, true, true, 1, false, false},
      {"F3 again switches it off", -1, kSkip, true, false, 0, false, false},
      {"skip disabled by the scripts", 4, kSkip, false, false, 0, false, false},
      {"input off", 8, kSkip, false, false, 0, false, false},
      {"F4 switches auto on", -1, kAuto, true, false, 0, true, false},
      {"F3 turns auto off for skip", -1, kSkip, true, true, 1, false, false},
      {"F4 turns skip off for auto", -1, kAuto, true, false, -1, true, false},
      {"F4 again switches auto off", -1, kAuto, true, false, -1, false, false},
      {"the backlog kept from view", 5, kBacklog, false, false, -1, false, false},
      {"F5 opens the backlog", -1, kBacklog, true, false, -1, false, true},
      {"skip waits while the backlog is shown", -1, kSkip, false, false, -1, false, true},
      {"so does auto", -1, kAuto, false, false, -1, false, true},
  };
  for (const Case& c : cases) {
    // The flag is up just for the query and the command. It is cleared before the checks, so they
    // show what the command did to the modes and not what the flag hides.
    if (c.flag >= 0) story::story().system_flags[c.flag] = 1;
    EXPECT_EQ(StoryCommandEnabled(c.command), c.enabled) << c.what;
    Command(c.command);
    if (c.flag >= 0) story::story().system_flags[c.flag] = 0;
    EXPECT_EQ(sv.skip_requested(), c.skip_requested) << c.what;
    if (c.skip_in_effect >= 0) {
      EXPECT_EQ(sv.skip_in_effect(), c.skip_in_effect == 1) << c.what;
    }
    EXPECT_EQ(sv.auto_mode(), c.auto_on) << c.what;
    EXPECT_EQ(sv.backlog_shown(), c.backlog) << c.what;
  }
  EXPECT_EQ(h.log().find("not built yet: story"), std::string::npos) << h.log();
}

TEST_F(StoryCommands, TheStateReportNamesTheSetFlagsAndTheStacks) {
  ASSERT_TRUE(h.start("t")) << h.log();
  h.steps(3);
  story::story().system_flags[1] = 1;
  story::story().system_flags[5] = 1;
  // skip_mode is a field of its own, not one of system_flags, yet the report lists it as
  // MsgSkipMode in the same line. The \r in the expected text ends that line, so a further flag
  // name after it would fail the test.
  story::story().skip_mode = true;
  services().story->write_state_report();
  const std::string log = h.log();
  for (const char* line : {"AutoSave   : ", "Flags      : SaveEnable DisableLog MsgSkipMode\r", "ProcessStack: 1",
                           "ScriptStack: 1", "|- Script \"t\" [top]", " msg   : x"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(StoryCommands, AChosenMessageFontReachesTheWindowsThatFollowTheSetting) {
  ASSERT_TRUE(h.start("t")) << h.log();
  h.steps(3);
  story::message_window_t& lower = story::story().windows[0];
  story::message_window_t& upper = story::story().windows[1];
  upper.font_follows_setting = 0;
  upper.font.set_face("Own");
  const std::int32_t height = lower.font.height;
  // The message page stores the player's choice and loads it again.
  auto chosen = ActiveMessageFont().logfont;
  std::snprintf(chosen.lfFaceName, sizeof chosen.lfFaceName, "%s", "Chosen Face");
  // The whole structure is stored as raw bytes, which LoadMessageFont then reads back and passes
  // on to the windows that follow the setting.
  ASSERT_TRUE(WriteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", 3, &chosen, sizeof chosen));
  LoadMessageFont();
  EXPECT_EQ(lower.font.face(), "Chosen Face");
  EXPECT_EQ(lower.font.height, height) << "the window keeps its size";
  EXPECT_EQ(upper.font.face(), "Own") << "a window with a face of its own keeps it";
  EXPECT_EQ(story::message_font_setting().face(), "Chosen Face");
  // With the value gone, loading again drops the chosen face, so later tests do not inherit it.
  DeleteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont");
  LoadMessageFont();
}

// The activation path of the main window blocks the game when it loses the
// focus with pausing on; the story's sounds follow.
class StorySoundsBlocked : public StoryCommands {
 protected:
  void SetUp() override {
    StoryCommands::SetUp();
    Shell().present.Windowed = TRUE;
    window = sys::CreateMainWindow("test", 320, 180, &MainWndProc);
    ASSERT_NE(window, nullptr);
    sys::SetAudioManualPull(true);
    ASSERT_EQ(DirectSound::Initialize(window), sys::S_OK);
    saved_levels_[0] = EffectChannelLevel;
    saved_levels_[1] = StoryVoiceLevel;
    EffectChannelLevel = StoryVoiceLevel = 10000;
    const std::string tone = wavefixture::Wav(2, 44100, 16, wavefixture::Square16(2, 88200, 100, 1000));
    h.folder.write("program/sound/hum.wav", tone);
    h.folder.write("program/voice/v1.wav", tone);
  }
  // Undoes SetUp from the inside out: the story's sounds go before the device that plays them, and
  // the device before the window it was opened with.
  void TearDown() override {
    story::reset_sounds();
    DirectSound::Shutdown();
    sys::ReleaseMainWindow();
    sys::SetAudioManualPull(false);
    EffectChannelLevel = saved_levels_[0];
    StoryVoiceLevel = saved_levels_[1];
    PauseInactive = 0;
    Shell() = ShellState{};
    Quitting = 0;
    WindowMode = true;
    StoryCommands::TearDown();
  }
  static sys::DWORD Status(DSSound* s) {
    sys::DWORD status = 0;
    s->buffer->GetStatus(&status);
    return status;
  }
  sys::HWND window = nullptr;
  std::int32_t saved_levels_[2] = {};
};

TEST_F(StorySoundsBlocked, LoopsAndVoicesStopAndTheLoopsPlayAgainLooping) {
  story::play_sound("hum", "hum", 100, 1);
  ASSERT_TRUE(story::play_voice("v1"));
  ASSERT_EQ(story::sound_state().sounds.size(), 1u);
  DSSound* loop = story::sound_state().sounds[0].buffer;
  ASSERT_NE(loop, nullptr);
  ASSERT_TRUE(story::voices_playing());
  ASSERT_EQ(DirectSound::Instance()->buffers.size(), 2u);

  PauseInactive = 1;
  // wParam 0 stands for losing the focus and 1 for getting it back. SendMessage returns after the
  // window procedure has run, so the checks can follow at once.
  sys::SendMessage(window, WM_GAME_ACTIVATE, 0, 0);
  ASSERT_EQ(GetFrameState().blocked, 1);
  // The loop is only stopped and keeps its buffer, so the same pointer is used again after the
  // focus returns; the voice is dropped and the buffer count falls from 2 to 1.
  EXPECT_EQ(Status(loop) & sys::DSBSTATUS_PLAYING, 0u);
  EXPECT_TRUE(story::sound_state().voices.empty());
  EXPECT_EQ(DirectSound::Instance()->buffers.size(), 1u) << "the voice's buffer is gone";

  sys::SendMessage(window, WM_GAME_ACTIVATE, 1, 0);
  ASSERT_EQ(GetFrameState().blocked, 0);
  // Both bits are compared, since a loop restarted without looping would also count as playing.
  EXPECT_EQ(Status(loop) & (sys::DSBSTATUS_PLAYING | sys::DSBSTATUS_LOOPING),
            sys::DSBSTATUS_PLAYING | sys::DSBSTATUS_LOOPING);
}

}  // namespace VARUNE_TEST_NS
