// Music, sound, voice and movie script functions on the dummy audio driver,
// pulled by hand, with the timers on their virtual clock.
#include <cmath>

#include "platform/music.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "script/story_sound.h"
#include "sys/audio.h"
#include "sys/timer.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

namespace story = varune::story;
using scripttest::Call;

const sys::HWND kMainWindow = reinterpret_cast<sys::HWND>(0x7100);

// A canonical 16-bit stereo WAV of `frames` frames of a quiet square wave.
std::string Wav(std::uint32_t frames) {
  const std::uint32_t data = frames * 4;
  std::string out;
  auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  out += "RIFF";
  put32(36 + data);
  out += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(2);
  put32(44100);
  put32(44100 * 4);
  put16(4);
  put16(16);
  out += "data";
  put32(data);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::int16_t v = (i / 50) % 2 ? 1000 : -1000;
    put16(static_cast<std::uint16_t>(v));
    put16(static_cast<std::uint16_t>(v));
  }
  return out;
}

class SoundBindings : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(kMainWindow), sys::S_OK);
    ASSERT_NE(CreateMusicWindow(kMainWindow), nullptr);
    saved_[0] = EffectChannelLevel;
    saved_[1] = StoryVoiceLevel;
    saved_[2] = MusicChannelLevel;
    EffectChannelLevel = StoryVoiceLevel = MusicChannelLevel = 10000;
    dir.write("music/bgm01a.wav", Wav(44100));
    dir.write("sound/door.wav", Wav(4410));
    dir.write("voice/v1.wav", Wav(88200));
    dir.write("voice/v2.wav", Wav(44100));
  }
  void TearDown() override {
    story::reset_sounds();
    DestroyMusicWindow();
    DirectSound::Shutdown();
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
    EffectChannelLevel = saved_[0];
    StoryVoiceLevel = saved_[1];
    MusicChannelLevel = saved_[2];
    MusicLevel = 10000;
    LuaFixture::TearDown();
  }
  static std::size_t live_buffers() { return DirectSound::Instance()->buffers.size(); }

  testsupport::TempDir dir;
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  std::int32_t saved_[3] = {};
};

TEST_F(SoundBindings, TheSameMusicPlaysOnceAndAStopLetsItStartAgain) {
  ASSERT_EQ(run("_playmusic(1, 1, 100); _playmusic(1, 1, 100)"), "");
  EXPECT_EQ(story::sound_state().music_plays, 1);
  EXPECT_EQ(story::variables().script.get_int("MusicNo"), 1);
  EXPECT_NE(story::sound_state().music_path.find("music/bgm01a.wav"), std::string::npos);
  ASSERT_EQ(run("_stopmusic()"), "");
  EXPECT_EQ(story::variables().script.get_int("MusicNo"), 0);
  ASSERT_EQ(run("_playmusic(1, 1, 50)"), "");
  EXPECT_EQ(story::sound_state().music_plays, 2);
  EXPECT_EQ(MusicLevel, 5000);
  // While replaying the request is kept for later.
  story::story().replay.replaying = true;
  ASSERT_EQ(run("_playmusic(2, 0, 100)"), "");
  EXPECT_EQ(story::sound_state().music_plays, 2);
  ASSERT_TRUE(story::sound_state().stored_music);
  EXPECT_EQ(story::sound_state().stored_music->number, 2);
  ASSERT_EQ(run("_stopmusic(); _volume(40, 1)"), "");
  EXPECT_EQ(story::sound_state().stored_music->number, 0) << "the kept request becomes none";
  EXPECT_EQ(story::sound_state().stored_music_volume, 40);
  // The replay ends: what was kept is carried out.
  ASSERT_EQ(run("_playmusic(1, 1, 100)"), "");
  story::story().replay.replaying = false;
  story::apply_stored_music();
  EXPECT_EQ(story::sound_state().music_plays, 3);
  EXPECT_EQ(story::variables().script.get_int("MusicNo"), 1);
  EXPECT_EQ(MusicLevel, 4000);
  EXPECT_FALSE(story::sound_state().stored_music);
}

TEST_F(SoundBindings, UnnamedSoundsPlayOnceNamedOnesLoopUntilStopped) {
  ASSERT_EQ(run("_playsound('door', '', 80, -1)"), "");
  EXPECT_TRUE(story::sound_state().sounds.empty()) << "a sound played once never joins the list";
  EXPECT_EQ(live_buffers(), 1u);
  ASSERT_EQ(run("_stopsound('')"), "");
  EXPECT_EQ(live_buffers(), 1u) << "it cannot be stopped";
  ASSERT_EQ(run("_playsound('door', 'rain', 50, -1)"), "");
  ASSERT_EQ(story::sound_state().sounds.size(), 1u);
  const story::looping_sound_t& rain = story::sound_state().sounds[0];
  EXPECT_EQ(rain.buffer->current_volume, -5000);
  sys::DWORD status = 0;
  ASSERT_EQ(rain.buffer->buffer->GetStatus(&status), sys::S_OK);
  EXPECT_TRUE(status & sys::DSBSTATUS_LOOPING);
  // A second sound of that name replaces the first.
  ASSERT_EQ(run("_playsound('door', 'rain', 50, 1)"), "");
  EXPECT_EQ(story::sound_state().sounds.size(), 1u);
  ASSERT_EQ(run("_stopsound('rain')"), "");
  EXPECT_TRUE(story::sound_state().sounds.empty());
  EXPECT_EQ(live_buffers(), 1u);
  // With the sound master at 0 nothing plays.
  EffectChannelLevel = 0;
  ASSERT_EQ(run("_playsound('door', 'x', 50, 1)"), "");
  EXPECT_TRUE(story::sound_state().sounds.empty());
}

TEST_F(SoundBindings, VoiceTimesAndPlays) {
  EXPECT_EQ(number("_getvoicetime('*')"), 0);
  EXPECT_EQ(number("_getvoicetime(nil)"), 0);
  EXPECT_EQ(eval("_playvoice('v1', false)"), "true");
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"add_backlog_voice", {"v1"}}}));
  EXPECT_NEAR(number("_getvoicetime('v1')"), 2.0, 1e-6);
  EXPECT_NEAR(number("_getvoicetime('v2')"), 1.0, 1e-6) << "a voice that does not play is measured from its file";
  EXPECT_NEAR(number("_getvoicetime('*')"), 2.0, 1e-6);
  EXPECT_EQ(number("_getvoicetime('none')"), 0);
  EXPECT_EQ(eval("_playvoice('none', false)"), "false");
  ASSERT_EQ(run("_stopvoice()"), "");
  EXPECT_EQ(number("_getvoicetime('*')"), 0);
  EXPECT_EQ(number("_getvoicevolume('_narrator')"), 100);
  EXPECT_EQ(eval("_is_onceplayvoice('her_001')"), "true");
}

TEST_F(SoundBindings, FadeVoiceStepsEveryHundredthOfTheTime) {
  ASSERT_EQ(run("_playvoice('v1', false); _playvoice('v2', false)"), "");
  ASSERT_EQ(story::sound_state().voices.size(), 2u);
  ASSERT_EQ(run("_fadevoice(50, 2)"), "");
  for (const story::voice_t& v : story::sound_state().voices) {
    EXPECT_EQ(v.volume, 50);
    EXPECT_EQ(v.buffer->fade_target, -5000);
    EXPECT_EQ(v.buffer->fade_steps_left, 100);
  }
  sys::AdvanceTimers(19);
  for (const story::voice_t& v : story::sound_state().voices) EXPECT_EQ(v.buffer->fade_steps_left, 100);
  sys::AdvanceTimers(1);
  for (const story::voice_t& v : story::sound_state().voices) EXPECT_EQ(v.buffer->fade_steps_left, 99) << "20 ms";
  // A twentieth of a second asks for the shortest timer, 1 ms, which the
  // timers raise to their minimum of 10 ms.
  ASSERT_EQ(run("_fadevoice(20, 0.05)"), "");
  sys::AdvanceTimers(9);
  for (const story::voice_t& v : story::sound_state().voices) EXPECT_EQ(v.buffer->fade_steps_left, 100);
  sys::AdvanceTimers(1);
  for (const story::voice_t& v : story::sound_state().voices) EXPECT_EQ(v.buffer->fade_steps_left, 99);
  // No time, a negative one or NaN: the volume at once, no timer.
  for (const char* seconds : {"0", "-1", "0/0"}) {
    ASSERT_EQ(run(std::string("_fadevoice(30, ") + seconds + ")"), "") << seconds;
    for (const story::voice_t& v : story::sound_state().voices) {
      EXPECT_EQ(v.buffer->current_volume, -7000) << seconds;
      EXPECT_EQ(v.buffer->fade_steps_left, 0) << seconds;
    }
    sys::AdvanceTimers(50);
    for (const story::voice_t& v : story::sound_state().voices) EXPECT_EQ(v.buffer->current_volume, -7000);
  }
}

TEST(FadeInterval, HundredthOfTheTimeAtLeastOneMillisecond) {
  EXPECT_EQ(story::fade_interval(2), 20u);
  EXPECT_EQ(story::fade_interval(0.05), 1u);
  EXPECT_EQ(story::fade_interval(0.001), 1u);
  EXPECT_EQ(story::fade_interval(1e12), 40000000u) << "bounded, not wrapped";
  EXPECT_FALSE(story::fade_interval(0));
  EXPECT_FALSE(story::fade_interval(-1));
  EXPECT_FALSE(story::fade_interval(std::nan("")));
}

TEST_F(SoundBindings, BackgroundVoiceChannels) {
  const std::string pairs = "'a', 1, '', 2, 'c', 3, '', 0, '', 0, '', 0, '', 0, '', 0, '', 0, '', 0";
  ASSERT_EQ(run("_backvoice(0, true, false, " + pairs + ")"), "");
  EXPECT_TRUE(story::sound_state().back_voices.empty());
  ASSERT_EQ(run("_backvoice(3, true, false, " + pairs + "); _backvoice(-4, nil, nil, " + pairs + ")"), "");
  ASSERT_EQ(story::sound_state().back_voices.size(), 2u);
  const auto& three = story::sound_state().back_voices.at(3).voices;
  EXPECT_EQ(three, (std::vector<std::pair<std::string, double>>{{"a", 1}, {"c", 3}}));
  ASSERT_EQ(run("_playvoice('v2', false)"), "");
  EXPECT_EQ(story::sound_state().back_voices.at(3).timing, story::kVoiceTiming);
  ASSERT_EQ(run("_stopbackvoice(3)"), "");
  EXPECT_EQ(story::sound_state().back_voices.size(), 1u);
  ASSERT_EQ(run("_stopbackvoice(0)"), "");
  EXPECT_TRUE(story::sound_state().back_voices.empty());
}

TEST_F(SoundBindings, MoviesLeaveAnEmptyScreen) {
  EXPECT_EQ(eval("_playmovie('op')"), "false");
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"set_face", {"<none>"}}, {"remove_planes", {"<none>"}}}));
  EXPECT_EQ(eval("_waitmovie()"), "false");
}

}  // namespace VARUNE_TEST_NS
