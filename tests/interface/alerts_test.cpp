// The alert and silence pictures on a battle stage: the pulse, the alert's
// sounds and its alarm's fade-out list, the silence's mute token with the
// volume requests and the music window's volume messages.
#include "interface/hud/alerts.h"

#include "battle/script_port.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/music.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "sys/audio.h"
#include "sys/timer.h"
#include "tests/interface/support/hud_fixture.h"
#include "vlib/sound_table.h"
#include "widget/image.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;

// Checks the alert and silence pictures by stepping a battle stage by hand and reading states,
// sounds and volumes back. Three clocks meet here: stage steps drive the pictures and the
// silence's volume factors, sys::AdvanceTimers drives the sound fade-out list and the music fade,
// and audio is pulled manually. The fixture's play observer stamps sounds with the stage clock, so
// a test takes a start time and compares offsets. Sound state, the music window and the quit flag
// are global, so teardown has to put them back for the next test.
const sys::HWND kSoundWindow = reinterpret_cast<sys::HWND>(0x7100);

class Alerts : public HudTest {
 protected:
  // The screen and both manual clocks come before DirectSound and the music window, so no real
  // time enters the sound code. The observer comes last and captures this, because it reads
  // stage->clock at each play.
  void SetUp() override {
    HudTest::SetUp();
    MakeScreen(sys::gfx::Backend::Null, 1280, 720);
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(kSoundWindow), sys::S_OK);
    music_window = CreateMusicWindow(kSoundWindow);
    ASSERT_NE(music_window, nullptr);
    varune::sound::set_play_observer({[this](const char* name, float) {
                                        plays.push_back({name, stage->clock});
                                        return true;
                                      },
                                      {}});
  }
  // The observer goes first because its lambda reads the stage, which is destroyed on the next
  // line. The sound objects follow, and the real clocks return only after they are shut down.
  void TearDown() override {
    varune::sound::set_play_observer({});
    stage.reset();
    DestroyMusicWindow();
    DirectSound::Shutdown();
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
    // The fade-out list test raises this global, and a value left true would make later fades
    // release their sounds at once.
    QuitRequested = false;
    HudTest::TearDown();
  }
  // A looping buffer at full volume, kept by the test (one extra reference).
  static DSSound* Playing() {
    const sys::PCMWAVEFORMAT format{sys::WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16};
    // One second of sound: 44100 mono samples of two bytes each, 88200 bytes in all.
    const std::string samples(44100 * 2, '\x10');
    DSSound* s = nullptr;
    EXPECT_EQ(DirectSound::CreateBuffer(&s, sys::DSBCAPS_CTRLVOLUME, &format, samples.data(),
                                        static_cast<std::uint32_t>(samples.size())),
              sys::S_OK);
    s->Play(sys::DSBPLAY_LOOPING);
    // With the extra reference the object outlives its release by the fade-out list, so a test can
    // still read its count and must release it itself.
    ++s->reference_count;
    return s;
  }
  // A sound without a buffer, or one whose status query fails, counts as not playing.
  static bool IsPlaying(DSSound* s) {
    sys::DWORD status = 0;
    return s->buffer && SUCCEEDED(s->buffer->GetStatus(&status)) && (status & sys::DSBSTATUS_PLAYING);
  }
  // Plays keep absolute stage times, and this turns those of one name into offsets from start.
  // Plays made before start would come out negative, so tests clear the list between rounds.
  std::vector<double> times_of(const std::string& name, double start) const {
    std::vector<double> t;
    for (const auto& [n, at] : plays)
      if (n == name) t.push_back(at - start);
    return t;
  }
  varune::core::core_t& scene() { return *stage->scene; }

  struct play_t {
    std::string name;
    double at;
  };
  std::vector<play_t> plays;
  sys::HWND music_window = nullptr;
};

TEST_F(Alerts, APicturePulsesWithItsPeriodAndEndsAfterItsFadeOut) {
  cockpit().show_alert(true, scene());
  const auto alert = cockpit().alert.lock();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->box->priority, 4);
  // One pulse: 0.75 in, 0.5 hold, 1.5 out, 1.5 rest.
  std::vector<int> states;
  // 258 steps of 1/60 s make 4.3 s, just past the 4.25 s period, so the last state seen is the new
  // fade-in 0.05 s after its start.
  for (int i = 0; i < 258; ++i) {
    stage->step(1.0 / 60.0);
    // Only changes are stored, so the vector holds the order of the states and not their lengths.
    if (states.empty() || states.back() != alert->state) states.push_back(alert->state);
  }
  EXPECT_EQ(states, (std::vector<int>{0, 1, 2, 3, 0})) << "back at the fade-in after 4.25 s";
  EXPECT_LT(alert->alpha, 0.1);

  // Hidden during the hold: straight into the fade-out, then gone at the rest.
  stage->run_for(1.0, 60);
  // The pulse stood at 0.05 s, so one more second puts it at 1.05 s, inside the hold that runs
  // from 0.75 to 1.25 s.
  ASSERT_EQ(alert->state, 1);
  cockpit().show_alert(false, scene());
  stage->step(1.0 / 60.0);
  EXPECT_EQ(alert->state, 2);
  // The fade-out is 1.5 x 60 = 90 steps, and about one more is needed to reach the rest, where the
  // hidden picture leaves its container.
  const int steps = stage->steps_until([&] { return alert->container == nullptr; }, 60);
  EXPECT_NEAR(steps, 91, 2) << "1.5 s of fade-out, then removed at the rest";
  // The local shared pointer still keeps the overlay alive, so the missing container also counts
  // as gone.
  EXPECT_TRUE(cockpit().alert.expired() || !cockpit().alert.lock()->container);
}

TEST_F(Alerts, TheAlertPlaysItsSoundsOnTimeAndAgainAfterAShowDuringItsFadeOut) {
  const double start = stage->clock;
  cockpit().show_alert(true, scene());
  // At 100 steps a second a sound can come up to 0.01 s late, which is why the times below are
  // compared with a tolerance of 0.011.
  stage->run_for(1.0, 100);
  cockpit().show_alert(false, scene());
  // This runs to 4 s after the show, well past the alarm's due time of 2 s, so the empty list
  // proves that hiding cancelled it.
  stage->run_for(3.0, 100);
  EXPECT_EQ(times_of("ef026", start).size(), 1u);
  EXPECT_NEAR(times_of("ef026", start)[0], 0.1, 0.011);
  EXPECT_TRUE(times_of("sc700", start).empty()) << "hidden before 2 s: no alarm";

  plays.clear();
  const double again = stage->clock;
  cockpit().show_alert(true, scene());
  stage->run_for(3.0, 100);
  ASSERT_EQ(times_of("sc700", again).size(), 1u);
  EXPECT_NEAR(times_of("sc700", again)[0], 2.0, 0.011);
  EXPECT_NEAR(times_of("ef026", again)[0], 0.1, 0.011);

  // Shown again while fading out: the live overlay, its start sound again.
  cockpit().show_alert(false, scene());
  stage->run_for(3.0, 100);
  cockpit().show_alert(true, scene());
  const auto alert = cockpit().alert.lock();
  // One second reaches the hold. The hide then starts the fade-out, and half a second later a
  // second of it is still left for the new show to interrupt.
  stage->run_for(1.0, 100);
  cockpit().show_alert(false, scene());
  stage->run_for(0.5, 100);
  ASSERT_EQ(alert->state, 2);
  plays.clear();
  const double third = stage->clock;
  cockpit().show_alert(true, scene());
  // The same object must come back: a new overlay here would leave two alerts on the stage until
  // the old one had faded.
  EXPECT_EQ(cockpit().alert.lock(), alert);
  stage->run_for(0.2, 100);
  ASSERT_EQ(times_of("ef026", third).size(), 1u);
  EXPECT_NEAR(times_of("ef026", third)[0], 0.1, 0.011);
}

TEST_F(Alerts, TheFadeOutListLowersItsSoundsTickByTickAndStopsThemAtTheEleventh) {
  DSSound* a = Playing();
  vi::alert_overlay_t alert(scene());
  // The overlay is built directly and handed a playing sound, so the test needs no two seconds of
  // waiting for the alarm. Hiding moves the list's reference on to the fade-out list.
  alert.alarm = {a};
  alert.on_hide();
  EXPECT_TRUE(alert.alarm.empty());
  EXPECT_EQ(vi::fading_sound_entries(), 1u);
  EXPECT_TRUE(vi::fade_timer_running());
  // Volumes are in DirectSound's hundredths of a decibel, so -151 is 1.51 dB down. The steps widen
  // from 169 between the first two ticks to 5697 between the last two.
  const std::int32_t expected[10] = {-151, -320, -512, -733, -995, -1315, -1727, -2307, -3292, -8989};
  for (int tick = 0; tick < 10; ++tick) {
    sys::AdvanceTimers(100);
    EXPECT_EQ(a->current_volume, expected[tick]) << "tick " << tick + 1;
    EXPECT_TRUE(IsPlaying(a));
  }
  sys::AdvanceTimers(100);
  EXPECT_FALSE(IsPlaying(a)) << "stopped on the eleventh tick";
  // The count went from 2 to 1, and the one left is the test's own.
  EXPECT_EQ(a->reference_count, 1) << "and released by the list";
  EXPECT_EQ(vi::fading_sound_entries(), 0u);
  EXPECT_FALSE(vi::fade_timer_running());

  // A sound that stopped on its own leaves at the next tick.
  DSSound* b = Playing();
  // Stopped before it enters the list, so a single tick is enough to release it and to end the
  // timer.
  b->Stop();
  varune::sound::dssound_list_t list{b};
  vi::fade_out_sounds(list);
  sys::AdvanceTimers(100);
  EXPECT_EQ(b->reference_count, 1);
  EXPECT_FALSE(vi::fade_timer_running());

  // Once the program is closing, sounds are released at once.
  QuitRequested = true;
  // No timer is advanced after this point: the list must be empty and the reference gone when
  // fade_out_sounds returns.
  DSSound* c = Playing();
  varune::sound::dssound_list_t closing{c};
  vi::fade_out_sounds(closing);
  EXPECT_TRUE(closing.empty());
  EXPECT_EQ(c->reference_count, 1);
  EXPECT_FALSE(vi::fade_timer_running());
  // Gives back the extra references taken in Playing.
  for (DSSound* s : {a, b, c}) s->Release();
}

TEST_F(Alerts, TheSilenceMutesEffectsAtOnceAndFadesTheMusicOutAndBack) {
  MusicChannelLevel = 8000;
  MusicWindowMessage(kMusicVolume, 8000, 0);
  cockpit().show_anacoustic(true, scene());
  const auto silence = cockpit().anacoustic.lock();
  // The raw address is kept only to compare identity: a second show must not replace the token.
  const int* token = silence->token.get();
  ASSERT_TRUE(token);
  EXPECT_EQ(silence->box->priority, 5);
  cockpit().show_anacoustic(true, scene());
  EXPECT_EQ(silence->token.get(), token) << "shown twice: one token";
  const auto mute = vi::live_sound_mute();
  ASSERT_TRUE(mute);
  EXPECT_EQ(mute->priority, -1);

  stage->step(0.25);
  EXPECT_EQ(GetVolumeLowering().sound_factor, 0.0) << "effects silent at once";
  EXPECT_DOUBLE_EQ(GetVolumeLowering().music_factor, 0.75);
  // The window's level has to follow the lowered volume in the same step, not only the stored
  // factor.
  EXPECT_EQ(GetMusicStatus().current_level, GetEffectiveVolume());
  EXPECT_LT(GetEffectiveVolume(), 8000);
  // With the first 0.25 s this completes the 1 s fade: 0.25 + 0.75 = 1.
  stage->run_for(0.75, 100);
  EXPECT_EQ(GetVolumeLowering().music_factor, 0.0) << "faded out over 1 s";
  EXPECT_EQ(GetMusicStatus().current_level, 0);

  // Hidden: the music returns over 1 s, then the mute removes itself.
  cockpit().show_anacoustic(false, scene());
  // Dropping the token starts the return, but the mute itself lives on until the music is back at
  // full volume.
  EXPECT_FALSE(silence->token);
  stage->step(0.5);
  EXPECT_EQ(GetVolumeLowering().sound_factor, 1.0);
  EXPECT_DOUBLE_EQ(GetVolumeLowering().music_factor, 0.5);

  // Shown again while the music returns: the same mute, muted again.
  cockpit().show_anacoustic(true, scene());
  EXPECT_EQ(vi::live_sound_mute(), mute);
  stage->step(0.25);
  EXPECT_EQ(GetVolumeLowering().sound_factor, 0.0);
  // The fade goes on from where the music stood, 0.5 - 0.25 = 0.25. Starting again from full
  // volume would give 0.75 and a jump in loudness.
  EXPECT_DOUBLE_EQ(GetVolumeLowering().music_factor, 0.25);

  cockpit().show_anacoustic(false, scene());
  // The music needs 0.75 s from a factor of 0.25, so one second also covers the removal of the
  // mute.
  stage->run_for(1.0, 100);
  EXPECT_FALSE(vi::live_sound_mute());
  EXPECT_FALSE(GetVolumeLowering().music_active);
  EXPECT_FALSE(GetVolumeLowering().sound_active);
  EXPECT_EQ(GetMusicStatus().current_level, 8000);
}

// The facade's music mode 0 fades the music to nothing over 0.3 s.
TEST_F(Alerts, MusicModeZeroFadesTheMusicOutOverAThirdOfASecond) {
  // The music goes through the camp port to the story's.
  varune::battle::install_script_story_access();
  MusicWindowMessage(kMusicVolume, 10000, 0);
  ASSERT_EQ(GetMusicStatus().current_level, 10000);
  // Music changes run as a node of the blocking queue, so nothing happens until the next step
  // takes it up.
  stage->core().blocking_node()->push(stage->core().music(0));
  Step();
  EXPECT_EQ(GetMusicStatus().current_level, 10000) << "a fade, not a cut";
  // The fade runs on the system timers and not on stage steps. 150 ms is half of it, and the
  // second 150 ms completes the 300 ms.
  sys::AdvanceTimers(150);
  EXPECT_GT(GetMusicStatus().current_level, 0);
  EXPECT_LT(GetMusicStatus().current_level, 10000);
  sys::AdvanceTimers(150);
  EXPECT_EQ(GetMusicStatus().current_level, 0);
}

TEST_F(Alerts, WithoutAMusicWindowTheFactorsStillChange) {
  // The mute must work on the stored factors alone here. TearDown destroys the window a second
  // time.
  DestroyMusicWindow();
  auto token = vi::acquire_sound_mute(scene());
  EXPECT_EQ(vi::acquire_sound_mute(scene()), token) << "a live token is handed out again";
  stage->step(0.5);
  EXPECT_DOUBLE_EQ(GetVolumeLowering().music_factor, 0.5);
  // The second acquire's result was a temporary, so this is the last holder and dropping it starts
  // the return from 0.5.
  token.reset();
  stage->run_for(1.0, 100);
  EXPECT_FALSE(vi::live_sound_mute());
  EXPECT_FALSE(GetVolumeLowering().music_active);
}

}  // namespace VARUNE_TEST_NS
