// The silent replay after loading: up to the saved page without sound, the
// pages before it left out of the backlog, the choice from its record, the
// music and the looping sounds at the end, the layer step catching up with
// the waits, and the bound of a script that no longer reaches a page.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adv/choice_menu.h"
#include "adv/message_buttons.h"
#include "adv/replay.h"
#include "adv/story_layers.h"
#include "platform/file_path.h"
#include "script/bind/ports.h"
#include "platform/music.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "script/runner.h"
#include "script/story_backlog.h"
#include "script/story_layout.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "sys/audio.h"
#include "sys/timer.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/story_harness.h"
#include "widget/legacy/menu.h"

namespace VARUNE_TEST_NS {

using testsupport::story_harness_t;
using varune::story::story;

// A short silent 16-bit stereo WAV.
std::string Wave(std::uint32_t frames) { return wavefixture::Wav(2, 44100, 16, std::string(frames * 4, '\0')); }

const sys::HWND kWindow = reinterpret_cast<sys::HWND>(0x7200);

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(kWindow), sys::S_OK);
    ASSERT_NE(CreateMusicWindow(kWindow), nullptr);
    saved_[0] = EffectChannelLevel;
    saved_[1] = StoryVoiceLevel;
    saved_[2] = MusicChannelLevel;
    EffectChannelLevel = StoryVoiceLevel = MusicChannelLevel = 10000;
    h_.folder.write("program/sound/amb.wav", Wave(4410));
    h_.folder.write("program/voice/v1.wav", Wave(4410));
    h_.folder.write("program/music/bgm01a.wav", Wave(4410));
    h_.add_fixture_script("st_replay");
    default_layer_step_ = varune::adv::replay_layer_step();
    varune::adv::replay_layer_step() = [this](double seconds) {
      layer_steps_.push_back(seconds);
      ceilings_.push_back(DirectSound::Instance()->master_maximum);
    };
  }
  void TearDown() override {
    varune::adv::replay_layer_step() = default_layer_step_;
    varune::adv::clear_layers();
    varune::story::reset_sounds();
    DestroyMusicWindow();
    DirectSound::Shutdown();
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
    EffectChannelLevel = saved_[0];
    StoryVoiceLevel = saved_[1];
    MusicChannelLevel = saved_[2];
  }
  // Enters the script at its save point as loading does.
  bool enter(const std::string& label) {
    const char* path = GetFilePath(CurrentDataPathTable, 7, "st_replay");
    const std::string p = path ? path : "";
    return ExecScript(p.c_str(), label.c_str());
  }

  story_harness_t h_;
  std::int32_t saved_[3] = {};
  std::vector<double> layer_steps_;
  std::vector<std::int32_t> ceilings_;
  std::function<void(double)> default_layer_step_;
};

TEST_F(Replay, ALoadedSaveRunsSilentlyToItsPage) {
  ASSERT_TRUE(h_.start("st_replay", "stuck")) << h_.log();
  const std::int32_t ceiling = DirectSound::Instance()->master_maximum;
  story().replay.answers = {{1, 2}};
  story().page_counter = 3;
  ASSERT_TRUE(enter("top")) << h_.log();
  ASSERT_TRUE(varune::adv::replay_to_save_point());
  EXPECT_EQ(story().page_counter, 3) << h_.log();
  EXPECT_FALSE(story().replay.replaying);
  EXPECT_EQ(story().replay_target, 0);
  EXPECT_EQ(h_.lines("chose"), (std::vector<std::string>{"chose 1 2"})) << "the recorded pair";
  ASSERT_FALSE(ceilings_.empty());
  for (std::int32_t c : ceilings_) EXPECT_EQ(c, -10000) << "silent while replaying";
  EXPECT_EQ(DirectSound::Instance()->master_maximum, ceiling) << "restored after";
  // Only the target page is in the backlog; its window is shown without a
  // fade.
  const auto& entries = varune::story::get_backlog().entries();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_FALSE(entries[0]->lines.empty());
  EXPECT_NE(entries[0]->lines[0].find("three"), std::string::npos);
  EXPECT_TRUE(story().window().shown());
  EXPECT_EQ(story().window_fade_time, 0);
  // The music asked for plays, and the looping sound plays again.
  EXPECT_EQ(varune::story::variables().script.get_int("MusicNo"), 1);
  ASSERT_EQ(varune::story::sound_state().sounds.size(), 1u);
  EXPECT_EQ(varune::story::sound_state().sounds[0].name.value_or(""), "amb");
  // The scene goes on from the page.
  h_.steps(2);
  EXPECT_EQ(story().page_counter, 3) << "the page waits for the player";
}

TEST_F(Replay, TheLayerStepCatchesUpWithTheWaits) {
  ASSERT_TRUE(h_.start("st_replay", "stuck")) << h_.log();
  ASSERT_TRUE(enter("waits"));
  story().replay.replaying = true;
  varune::adv::replay_step();
  EXPECT_EQ(layer_steps_, (std::vector<double>{0.1, 0.1, 0.1})) << "0.25 s: trunc(2.5) + 1";
  layer_steps_.clear();
  varune::adv::replay_step();
  EXPECT_EQ(layer_steps_, (std::vector<double>{0.1})) << "no wait: once";
  story().replay.replaying = false;
}

TEST_F(Replay, TheStoryLayersCatchUpWithTheWaits) {
  ASSERT_TRUE(h_.start("st_replay", "stuck")) << h_.log();
  varune::adv::replay_layer_step() = default_layer_step_;
  ASSERT_EQ(h_.lua("_layer('', 'BG', 255, 0, 0, 0, 1, 10, 10)"
                   "_effect(3, 1, 0, 0, 0, 0, 0, '', 1, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'BG', 0, 0)"),
            "");
  const varune::adv::CLayer* bg = varune::adv::find_layer_plane("BG");
  ASSERT_NE(bg, nullptr);
  const float x0 = bg->translate[0];
  ASSERT_TRUE(enter("waits"));
  story().replay.replaying = true;
  varune::adv::replay_step();
  story().replay.replaying = false;
  // Three passes of 0.1 s of a 1 s move across the 1280 pixels.
  EXPECT_NEAR(bg->translate[0] - x0, 0.3 * 1280, 1.0);
}

TEST_F(Replay, AScriptThatNoLongerReachesAPageEndsTheReplay) {
  ASSERT_TRUE(h_.start("st_replay", "stuck")) << h_.log();
  story().page_counter = 2;
  ASSERT_TRUE(enter("stuck"));
  ASSERT_TRUE(varune::adv::replay_to_save_point());
  EXPECT_FALSE(story().replay.replaying);
  EXPECT_EQ(story().page_counter, 0);
  EXPECT_EQ(h_.lines("Replay: the script no longer reaches").size(), 1u);
  EXPECT_EQ(layer_steps_.size(), static_cast<std::size_t>(varune::adv::kReplayIdleSteps));
}

// The choice menu itself behind the scripts' menu port.
class choice_port_t : public varune::bind::MenuPort {
 public:
  void show_choice_menu(const varune::story::choice_menu_t& menu) override { varune::adv::show_choice_menu(menu); }
  void set_default_menu_frame(const std::string&) override {}
  void show_message_box(std::string_view, std::int32_t, bool) override {}
};

// The fast-forward from the page on screen: silent, each page it passes
// committed to the backlog, up to the choice, which stays on screen.
TEST_F(Replay, AFastForwardRunsSilentlyToTheNextChoice) {
  choice_port_t port;
  varune::bind::ScriptPorts ports = varune::bind::script_ports();
  ports.menu = &port;
  const varune::bind::ScriptPorts previous = varune::bind::install_script_ports(ports);
  struct restore_t {
    varune::bind::ScriptPorts ports;
    ~restore_t() {
      for (CMenu* m : std::vector<CMenu*>(CMenu::List()))
        if (CMenu::IsLive(m)) delete m;
      varune::adv::choice_state() = {};
      varune::bind::install_script_ports(ports);
    }
  } restore{previous};
  ASSERT_TRUE(h_.start("st_replay", "top")) << h_.log();
  h_.step();
  ASSERT_EQ(story().page_counter, 1) << h_.log();
  const std::int32_t ceiling = DirectSound::Instance()->master_maximum;
  story().system_flags[12] = 1;
  EXPECT_FALSE(varune::adv::fast_forward()) << "DisableSelSkip";
  story().system_flags[12] = 0;
  EXPECT_TRUE(ceilings_.empty());

  // The bar's skip to the next choice.
  ASSERT_TRUE(varune::adv::button_bar().press(9, true)) << h_.log();
  EXPECT_EQ(story().page_counter, 2);
  EXPECT_TRUE(varune::adv::choice_open()) << "it stops with the choice on screen";
  EXPECT_FALSE(story().replay.replaying);
  EXPECT_TRUE(story().replay.stop_replay_at_choice) << "the fast-forward byte stays until the next replay";
  ASSERT_FALSE(ceilings_.empty());
  for (std::int32_t c : ceilings_) EXPECT_EQ(c, -10000) << "silent while running";
  EXPECT_EQ(DirectSound::Instance()->master_maximum, ceiling) << "restored after";
  const auto& entries = varune::story::get_backlog().entries();
  ASSERT_FALSE(entries.empty());
  ASSERT_FALSE(entries.back()->lines.empty());
  EXPECT_NE(entries.back()->lines[0].find("two"), std::string::npos) << "the page it passed";
  ASSERT_EQ(varune::story::sound_state().sounds.size(), 1u) << "the looping sound plays again";
  EXPECT_TRUE(h_.lines("chose").empty()) << "the player chooses";
  EXPECT_EQ(varune::story::variables().script.get_int("MusicNo"), 1) << "no music asked for: it plays on";
  EXPECT_FALSE(varune::adv::fast_forward()) << "not while a choice is open";
}

}  // namespace VARUNE_TEST_NS
