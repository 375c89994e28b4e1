// Music, sound, voice and movie script functions on the dummy audio driver,
// pulled by hand, with the timers on their virtual clock.
#include <cmath>

#include "platform/music.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "script/story_sound.h"
#include "script/story_voice.h"
#include "sys/audio.h"
#include "sys/timer.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

namespace story = varune::story;
using scripttest::Call;

// A made-up value, not the handle of a window created here. SetUp hands it to the sound and the
// music side as their owner.
const sys::HWND kMainWindow = reinterpret_cast<sys::HWND>(0x7100);

// A canonical 16-bit stereo WAV of `frames` frames of a quiet square wave.
std::string Wav(std::uint32_t frames) {
  // Two channels of two bytes each make four bytes a frame, so 44100 frames are 176400 bytes of
  // samples and last one second.
  const std::uint32_t data = frames * 4;
  std::string out;
  auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  out += "RIFF";
  // The RIFF size leaves out its own first eight bytes: 4 for "WAVE", 24 for the format chunk and
  // 8 for the head of the data chunk make 36, plus the samples.
  put32(36 + data);
  out += "WAVEfmt ";
  // The format chunk in its fixed order: 16 bytes long, PCM, two channels, the rate, the bytes per
  // second, the bytes per frame and the bits per sample. The numbers are copied as they lie in
  // memory, which gives the low byte first that WAV wants on a little-endian machine.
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
    // The sign changes every 50 frames, so a full wave takes 100 frames, or 441 Hz at this rate.
    const std::int16_t v = (i / 50) % 2 ? 1000 : -1000;
    put16(static_cast<std::uint16_t>(v));
    put16(static_cast<std::uint16_t>(v));
  }
  return out;
}

class SoundBindings : public scripttest::LuaFixture {
 protected:
  // Manual pull and the test clock are switched on before the sound device and the music window
  // exist, so that both are under the tests' control from the start.
  void SetUp() override {
    LuaFixture::SetUp();
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(kMainWindow), sys::S_OK);
    ASSERT_NE(CreateMusicWindow(kMainWindow), nullptr);
    saved_[0] = EffectChannelLevel;
    saved_[1] = StoryVoiceLevel;
    saved_[2] = MusicChannelLevel;
    // With every channel at 10000 a script volume in percent comes through unscaled: 50 becomes a
    // level of 5000. Tests that want a scaled result lower a channel themselves.
    EffectChannelLevel = StoryVoiceLevel = MusicChannelLevel = BackVoiceChannelLevel = 10000;
    story::reset_other_speaker();
    // The lengths matter to the tests: the music lasts one second, the door a tenth, v1 two
    // seconds and v2 one.
    dir.write("music/bgm01a.wav", Wav(44100));
    dir.write("sound/door.wav", Wav(4410));
    dir.write("voice/v1.wav", Wav(88200));
    dir.write("voice/v2.wav", Wav(44100));
  }
  // Runs against the order of SetUp: the sounds are dropped while the device still exists, then
  // window and device go, and the real clock and pull return after that. The levels are globals
  // and would otherwise carry over into the next test.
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
  // Both variables take their value from `dir`, so `dir` has to be declared before them.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  testsupport::ScopedEnv config{"VARUNE_CONFIG_DIR", dir.path().string()};
  std::int32_t saved_[3] = {};
};

TEST_F(SoundBindings, TheSameMusicPlaysOnceAndAStopLetsItStartAgain) {
  // The second call asks for what is already playing and starts nothing, so a script may repeat
  // its music command freely. Stopping sets MusicNo to 0, after which the same number counts as a
  // new start.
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
  // Neither command reaches the music during a replay. The stop overwrites the kept number 2 with
  // 0, and the volume is kept in a field of its own.
  ASSERT_EQ(run("_stopmusic(); _volume(40, 1)"), "");
  EXPECT_EQ(story::sound_state().stored_music->number, 0) << "the kept request becomes none";
  EXPECT_EQ(story::sound_state().stored_music_volume, 40);
  // The replay ends: what was kept is carried out.
  ASSERT_EQ(run("_playmusic(1, 1, 100)"), "");
  story::story().replay.replaying = false;
  // The latest kept request is number 1 at 100, but the volume of 40 kept earlier still applies,
  // so the level ends at 4000 and not at 10000.
  story::apply_stored_music();
  EXPECT_EQ(story::sound_state().music_plays, 3);
  EXPECT_EQ(story::variables().script.get_int("MusicNo"), 1);
  EXPECT_EQ(MusicLevel, 4000);
  EXPECT_FALSE(story::sound_state().stored_music);
}

TEST_F(SoundBindings, UnnamedSoundsPlayOnceNamedOnesLoopUntilStopped) {
  // An empty name makes the sound play once even though the last argument is -1, which loops a
  // named one.
  ASSERT_EQ(run("_playsound('door', '', 80, -1)"), "");
  EXPECT_TRUE(story::sound_state().sounds.empty()) << "a sound played once never joins the list";
  EXPECT_EQ(live_buffers(), 1u);
  ASSERT_EQ(run("_stopsound('')"), "");
  EXPECT_EQ(live_buffers(), 1u) << "it cannot be stopped";
  ASSERT_EQ(run("_playsound('door', 'rain', 50, -1)"), "");
  ASSERT_EQ(story::sound_state().sounds.size(), 1u);
  // A reference into the list: it is good up to the next _playsound of this name, which replaces
  // the entry.
  const story::looping_sound_t& rain = story::sound_state().sounds[0];
  // Buffer volumes run from 0 downwards by 100 for each percent missing, so 50 percent is (50 -
  // 100) * 100 = -5000.
  EXPECT_EQ(rain.buffer->current_volume, -5000);
  sys::DWORD status = 0;
  ASSERT_EQ(rain.buffer->buffer->GetStatus(&status), sys::S_OK);
  EXPECT_TRUE(status & sys::DSBSTATUS_LOOPING);
  // A second sound of that name replaces the first.
  ASSERT_EQ(run("_playsound('door', 'rain', 50, 1)"), "");
  EXPECT_EQ(story::sound_state().sounds.size(), 1u);
  ASSERT_EQ(run("_stopsound('rain')"), "");
  EXPECT_TRUE(story::sound_state().sounds.empty());
  // The one buffer left is the unnamed door from the start of the test; the stop by name freed the
  // looping one.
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
  EXPECT_EQ(story::get_backlog().current().voices, std::vector<std::string>{"v1"});
  // 88200 frames at 44100 a second are 2.0 seconds.
  EXPECT_NEAR(number("_getvoicetime('v1')"), 2.0, 1e-6);
  EXPECT_NEAR(number("_getvoicetime('v2')"), 1.0, 1e-6) << "a voice that does not play is measured from its file";
  // Measuring v2 did not start it, so v1 is still the one voice that counts here.
  EXPECT_NEAR(number("_getvoicetime('*')"), 2.0, 1e-6);
  EXPECT_EQ(number("_getvoicetime('none')"), 0);
  EXPECT_EQ(eval("_playvoice('none', false)"), "false");
  ASSERT_EQ(run("_stopvoice()"), "");
  EXPECT_EQ(number("_getvoicetime('*')"), 0);
  EXPECT_EQ(number("_getvoicevolume('_narrator')"), 100);
  EXPECT_EQ(eval("_is_onceplayvoice('her_001')"), "true");
}

TEST_F(SoundBindings, VoicesOfAPageAndTheNextPage) {
  story::sound_state_t& ss = story::sound_state();
  ASSERT_EQ(run("_playvoice('v1', false); _playvoice('v2', false)"), "");
  ASSERT_EQ(ss.voices.size(), 2u) << "two voices of one page play together";
  EXPECT_TRUE(story::voices_playing());
  EXPECT_TRUE(ss.voice_started);
  EXPECT_NEAR(number("_getvoicetime('*')"), number("_getvoicetime()"), 1e-9);
  // With both voices playing the longer one decides: 2.0 seconds for v1 against 1.0 for v2.
  EXPECT_NEAR(number("_getvoicetime()"), 2.0, 1e-6);
  // The page ends: the next voice stops the playing ones first.
  ASSERT_EQ(run("_page(1, 0, false)"), "");
  EXPECT_TRUE(ss.stop_voices_first);
  // A voice that never plays sets voice_started and stops nothing.
  ASSERT_EQ(eval("_playvoice('*v1', false)"), "true");
  EXPECT_TRUE(ss.voice_started);
  EXPECT_EQ(ss.voices.size(), 2u);
  EXPECT_TRUE(ss.stop_voices_first);
  // The first voice that really plays after the page end carries out the pending stop. Both old
  // voices go, v2 is left alone and the request is used up, which is why v1 can join it below.
  ASSERT_EQ(run("_playvoice('v2', false)"), "");
  ASSERT_EQ(ss.voices.size(), 1u);
  EXPECT_EQ(ss.voices[0].name, "v2");
  EXPECT_FALSE(ss.voice_started) << "stopping the old voices cleared it after it was set";
  EXPECT_FALSE(ss.stop_voices_first);
  ASSERT_EQ(run("_playvoice('v1', false)"), "");
  EXPECT_TRUE(ss.voice_started);
  EXPECT_EQ(ss.voices.size(), 2u);
  // A voice ends the timed and strict waits.
  story::story().wait.wait_ms = 500;
  story::story().wait.strict_deadline = 9;
  story::story().wait.strict_wait_state = 1;
  ASSERT_EQ(run("_playvoice('v2', false)"), "");
  EXPECT_EQ(story::story().wait.wait_ms, 0u);
  EXPECT_EQ(story::story().wait.strict_deadline, 0);
  EXPECT_EQ(story::story().wait.strict_wait_state, -1);
  // Ended voices stay in the list until every voice is stopped.
  for (const story::voice_t& v : ss.voices) v.buffer->buffer->Stop();
  EXPECT_FALSE(story::voices_playing());
  EXPECT_EQ(ss.voices.size(), 3u);
  EXPECT_EQ(number("_getvoicetime()"), 0);
  // A replayed voice carries the "@@" mark.
  ss.replay_name_prefix = true;
  ASSERT_EQ(run("_playvoice('v1', false)"), "");
  EXPECT_EQ(ss.voices.back().name, "@@v1");
  ss.replay_name_prefix = false;
  ASSERT_EQ(run("_stopvoice()"), "");
  EXPECT_TRUE(ss.voices.empty());
  EXPECT_FALSE(ss.voice_started);
}

// While skipping, a voice whose file exists is passed over (handled, not
// played); a missing one still fails.
TEST_F(SoundBindings, SkippingPassesOverVoicesButAMissingOneFails) {
  // Skipping in effect is set by hand here. The existence of the file is still checked, so a wrong
  // voice name is reported even to a player who skips.
  story::story().skip_active = true;
  EXPECT_EQ(eval("_playvoice('v1', false)"), "true");
  EXPECT_TRUE(story::sound_state().voices.empty());
  EXPECT_EQ(eval("_playvoice('none', false)"), "false");
  // The second argument forces the voice. The flag checked below is still on afterwards, so the
  // exception holds for this call alone.
  EXPECT_EQ(eval("_playvoice('v2', true)"), "true");
  ASSERT_EQ(story::sound_state().voices.size(), 1u) << "forced: skipping stands aside for the call";
  EXPECT_TRUE(story::story().skip_active);
  story::story().skip_active = false;
}

// The three speaker rows of the game, as the shell keeps them.
class FakeSpeakers final : public story::speaker_rows_port_t {
 public:
  // Each row starts with the name it is stored under and the two letters that its voices begin
  // with. All three have the value 100 and are pending, meaning not yet written to the registry.
  FakeSpeakers() {
    rows = {{"MENS", "Me", 0, 100, true, 1191, 0}, {"ysmo", "Ys", 1, 100, true, 1034, 0},
            {"LADIES", "La", 1, 100, true, 1192, 0}};
  }
  std::size_t count() override { return rows.size(); }
  // Hands out a copy, so a change to a row takes effect only when it comes back through store.
  story::speaker_slot_t row(std::size_t i) override { return rows.at(i); }
  void store(std::size_t i, std::uint32_t value, bool pending) override {
    rows.at(i).value = value;
    rows.at(i).pending = pending;
  }
  // Takes an index past the rows as well, since `last` is a map: 3, one past the three speakers,
  // is the slot for voices that match none. The same index given to row or store would throw.
  void remember(std::size_t i, std::string_view voice) override { last[i] = voice; }

  std::vector<story::speaker_slot_t> rows;
  std::map<std::size_t, std::string> last;
};

class SpeakerVolumes : public SoundBindings {
 protected:
  void SetUp() override {
    SoundBindings::SetUp();
    // Installs a plain pointer to a member of this fixture. TearDown takes it out again before the
    // base class does its own work, so nothing there reaches the rows.
    story::install_speaker_rows(&speakers);
  }
  void TearDown() override {
    story::install_speaker_rows(nullptr);
    SoundBindings::TearDown();
  }
  static bool Stored(const char* name, std::uint32_t* value) {
    std::uint32_t size = 0;
    // True only for a value of exactly four bytes; a missing value or one of another size counts
    // as not stored.
    return ReadRegistryValue(HKEY_CURRENT_USER, "voice", name, value, sizeof *value, &size) && size == 4;
  }

  FakeSpeakers speakers;
};

TEST_F(SpeakerVolumes, RowsSwitchesAndTheChannel) {
  // The first speaker is switched off by a bit beside the volume, and counts as already stored.
  // The other two keep their pending mark, so the test can tell a first write from none.
  speakers.rows[0].value |= story::kSpeakerOff;
  speakers.rows[0].pending = false;
  struct Row {
    const char* name;
    std::int32_t volume;
  };
  // A leading "_" bypasses the speaker rows, so "_Me001" is heard although "Me001" is switched
  // off. A leading "*" or an empty name is silent, the prefix is matched without regard to case,
  // and a prefix no row has plays at full volume.
  const Row rows[] = {{"_Me001", 100}, {"Me001", 0}, {"*Ys001", 0}, {"", 0}, {"ys001", 100}, {"Zz001", 100}};
  for (const Row& r : rows) EXPECT_EQ(story::speaker_voice_volume(r.name, true), r.volume) << r.name;
  std::uint32_t value = 0;
  ASSERT_TRUE(Stored("ysmo", &value)) << "a row never stored is written on its first voice";
  EXPECT_EQ(value, 100u);
  EXPECT_FALSE(speakers.rows[1].pending);
  EXPECT_FALSE(Stored("MENS", &value)) << "a stored row is not written again";
  EXPECT_EQ(speakers.last[1], "ys001") << "the row holds its last voice";
  // Slot 3 lies one past the last row, so no speaker's own entry is overwritten.
  EXPECT_EQ(speakers.last[3], "Zz001") << "unknown prefixes use the other slot";
  EXPECT_EQ(number("_getvoicevolume('La001')"), 100);
  // The voice channel at 0: only "_" voices play.
  StoryVoiceLevel = 0;
  EXPECT_EQ(story::speaker_voice_volume("_x", true), 100);
  for (const char* name : {"Ys001", "La001", "Zz001"}) EXPECT_EQ(story::speaker_voice_volume(name, true), 0) << name;
}

TEST_F(SpeakerVolumes, FemaleVoicesOff) {
  WriteRegistryDword("voice", "female", 0);
  EXPECT_EQ(story::speaker_voice_volume("Ys001", false), 0);
  EXPECT_EQ(story::speaker_voice_volume("La001", false), 0);
  EXPECT_EQ(story::speaker_voice_volume("Me001", false), 100);
  // The switch adds its bit and leaves the 100 in place, so the speaker's own volume is not lost
  // while female voices are off.
  EXPECT_EQ(speakers.rows[1].value, 100u | story::kGenderOff);
  // A switched-off speaker: its voice sets voice_started and stops nothing.
  dir.write("voice/Ys001.wav", Wav(4410));
  ASSERT_EQ(run("_playvoice('v1', false)"), "");
  // Set by hand as the end of a page would set it. v1 stays in the list all the same, because a
  // voice that is not going to be heard does not carry out the stop.
  story::sound_state().stop_voices_first = true;
  // The file was written above, so the "true" means handled without being played and the test does
  // not run into the missing-file case.
  ASSERT_EQ(eval("_playvoice('Ys001', false)"), "true");
  EXPECT_EQ(story::sound_state().voices.size(), 1u);
  EXPECT_TRUE(story::sound_state().voice_started);
}

TEST_F(SoundBindings, FadeVoiceStepsEveryHundredthOfTheTime) {
  ASSERT_EQ(run("_playvoice('v1', false); _playvoice('v2', false)"), "");
  ASSERT_EQ(story::sound_state().voices.size(), 2u);
  ASSERT_EQ(run("_fadevoice(50, 2)"), "");
  for (const story::voice_t& v : story::sound_state().voices) {
    EXPECT_EQ(v.volume, 50);
    // The fade runs in 100 steps whatever its length: two seconds give one step every 20 ms, so 19
    // ms change nothing and the next one takes the first step.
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
  // The new fade replaces the running one and starts again from 100 steps, not from the 99 that
  // were left.
  for (const story::voice_t& v : story::sound_state().voices) EXPECT_EQ(v.buffer->fade_steps_left, 100);
  sys::AdvanceTimers(1);
  for (const story::voice_t& v : story::sound_state().voices) EXPECT_EQ(v.buffer->fade_steps_left, 99);
  // No time, a negative one or NaN: the volume at once, no timer.
  for (const char* seconds : {"0", "-1", "0/0"}) {
    // The text goes into the Lua chunk as it stands, so "0/0" is worked out there and arrives as
    // NaN.
    ASSERT_EQ(run(std::string("_fadevoice(30, ") + seconds + ")"), "") << seconds;
    for (const story::voice_t& v : story::sound_state().voices) {
      EXPECT_EQ(v.buffer->current_volume, -7000) << seconds;
      EXPECT_EQ(v.buffer->fade_steps_left, 0) << seconds;
    }
    // Enough time for several steps at the shortest interval; a timer left over from the earlier
    // fades would show here as a changed volume.
    sys::AdvanceTimers(50);
    for (const story::voice_t& v : story::sound_state().voices) EXPECT_EQ(v.buffer->current_volume, -7000);
  }
}

TEST(FadeInterval, HundredthOfTheTimeAtLeastOneMillisecond) {
  EXPECT_EQ(story::fade_interval(2), 20u);
  EXPECT_EQ(story::fade_interval(0.05), 1u);
  EXPECT_EQ(story::fade_interval(0.001), 1u);
  // A hundredth of 1e12 seconds is 1e13 ms, far more than 32 bits hold, so the result stops at a
  // fixed upper bound.
  EXPECT_EQ(story::fade_interval(1e12), 40000000u) << "bounded, not wrapped";
  // No interval at all, as opposed to an interval of 0: it tells the caller to set the volume at
  // once without a timer.
  EXPECT_FALSE(story::fade_interval(0));
  EXPECT_FALSE(story::fade_interval(-1));
  EXPECT_FALSE(story::fade_interval(std::nan("")));
}

TEST_F(SoundBindings, BackgroundVoiceChannels) {
  // Ten pairs of name and volume. Pairs with an empty name are left out whatever their volume, so
  // '' with 2 disappears and 'c' with 3 moves up to second place.
  const std::string pairs = "'a', 1, '', 2, 'c', 3, '', 0, '', 0, '', 0, '', 0, '', 0, '', 0, '', 0";
  // Channel 0 is refused, while a negative number such as the -4 below is a channel like any
  // other.
  ASSERT_EQ(run("_backvoice(0, true, false, " + pairs + ")"), "");
  EXPECT_TRUE(story::sound_state().back_voices.empty());
  ASSERT_EQ(run("_backvoice(3, true, false, " + pairs + "); _backvoice(-4, nil, nil, " + pairs + ")"), "");
  ASSERT_EQ(story::sound_state().back_voices.size(), 2u);
  const story::back_voice_channel_t& three = story::sound_state().back_voices.at(3);
  ASSERT_EQ(three.candidates.size(), 2u);
  EXPECT_EQ(three.candidates[1].name, "c");
  EXPECT_EQ(three.candidates[1].volume, 3);
  EXPECT_TRUE(three.active);
  ASSERT_EQ(run("_playvoice('v2', false)"), "");
  // A foreground voice sets the countdown of the background channel afresh, which holds back its
  // next line.
  EXPECT_EQ(three.countdown, story::kVoiceTiming);
  ASSERT_EQ(run("_stopbackvoice(3)"), "");
  // Stopping empties the channel but leaves it in the table, so the reference taken above stays
  // good and the other channel can still be looked up by its number.
  EXPECT_FALSE(three.active);
  EXPECT_TRUE(three.candidates.empty());
  ASSERT_EQ(run("_stopbackvoice()"), "");
  EXPECT_FALSE(story::sound_state().back_voices.at(-4).active);
}

// A channel of two candidates with a fixed seed: each plays twice per
// round of the bag, in the same order for the same seed.
std::vector<std::string> BackVoiceOrder(std::uint32_t seed) {
  // The source is needed just while back_voice creates the channel: it is taken away right after,
  // and the seed still decides the whole order.
  SetRandomValueSourceForTest([seed](RandomSeed4& s) {
    s.word[0] = seed;
    s.word[1] = 2;
    s.word[2] = 3;
    s.word[3] = 4;
  });
  story::back_voice(7, {{"v1", 100}, {"v2", 100}});
  SetRandomValueSourceForTest(nullptr);
  story::back_voice_channel_t& c = story::sound_state().back_voices.at(7);
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    // Each turn ends with the current buffer being stopped by hand, so the next update draws
    // another name without waiting for the voice to run out. Four turns use up one bag: two
    // candidates, each in it twice.
    c.update(0.6);
    // Leaves with a short list, which the caller notices when it expects four names.
    if (!c.current) return order;
    order.push_back(c.current_name);
    if (i == 0) {
      EXPECT_EQ(c.bag.size(), 3u) << "the bag holds four entries";
    }
    c.current->buffer->Stop();
  }
  EXPECT_TRUE(c.bag.empty());
  // The next call must create channel 7 anew, since a channel that stayed would go on with its old
  // seed and bag.
  story::sound_state().back_voices.clear();
  return order;
}

TEST_F(SoundBindings, BackVoicesShuffleTheirBag) {
  const std::vector<std::string> order = BackVoiceOrder(11);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(std::count(order.begin(), order.end(), "v1"), 2);
  EXPECT_EQ(std::count(order.begin(), order.end(), "v2"), 2);
  EXPECT_EQ(BackVoiceOrder(11), order) << "same seed, same order";
  bool other_order = false;
  // Two names drawn twice each can fall in just 6 different orders, so a single other seed might
  // well give the same one. Up to 28 seeds are tried, and one that differs is enough.
  for (std::uint32_t seed = 12; seed < 40 && !other_order; ++seed) other_order = BackVoiceOrder(seed) != order;
  EXPECT_TRUE(other_order) << "the order is shuffled";
}

TEST_F(SoundBindings, BackVoicesStepAsideAndFade) {
  story::back_voice(2, {{"v1", 100}});
  story::back_voice_channel_t& c = story::sound_state().back_voices.at(2);
  c.update(0.1);
  ASSERT_TRUE(c.current);
  EXPECT_EQ(c.current_name, "v1");
  // A foreground voice of the same speaker (here: no speaker rows, so the
  // "other" slot) moves it to the fading list at the next check.
  ASSERT_EQ(run("_playvoice('v2', false)"), "");
  story::update_back_voices(0.01);
  EXPECT_FALSE(c.current);
  ASSERT_EQ(c.fading.size(), 1u);
  // The fade lasts half a second: after the first quarter the voice is still in the fading list,
  // after the second it is gone.
  story::update_back_voices(0.25);
  EXPECT_EQ(c.fading.size(), 1u);
  story::update_back_voices(0.25);
  EXPECT_TRUE(c.fading.empty()) << "half a second later it has stopped";
  // While the foreground line goes on, the checks that follow start nothing
  // under it: the channel keeps the name it stepped aside for.
  ASSERT_TRUE(story::voices_playing(false));
  for (int check = 0; check < 2; ++check) {
    // These steps have the length that starts a line once the foreground is quiet, as seen further
    // down, so it is the playing voice that holds the channel back and not the time.
    story::update_back_voices(0.6);
    EXPECT_FALSE(c.current) << "check " << check;
    EXPECT_TRUE(c.fading.empty()) << "check " << check;
    EXPECT_EQ(c.current_name, "v1");
  }
  ASSERT_EQ(run("_stopvoice()"), "");
  // The foreground is quiet again: the next check starts the chatter.
  story::update_back_voices(0.6);
  ASSERT_TRUE(c.current);
  // BackMute fades the current one and starts none.
  BackMute = 1;
  // Muting sends the running line to the fading list instead of cutting it off, and the second
  // update shows that no other one takes its place while the mute lasts.
  c.update(0.6);
  EXPECT_FALSE(c.current);
  EXPECT_EQ(c.fading.size(), 1u);
  c.update(0.6);
  EXPECT_FALSE(c.current);
  BackMute = 0;
  // _stopbackvoice fades every channel.
  c.update(5.1);
  ASSERT_TRUE(c.current);
  ASSERT_EQ(run("_stopbackvoice()"), "");
  EXPECT_FALSE(c.current);
  EXPECT_FALSE(c.active);
}

TEST_F(SoundBindings, MoviesLeaveAnEmptyScreen) {
  // The folder of this test holds no movie, so playing fails. The face and the layers are cleared
  // even so, in this order and with no other call to the story screen.
  EXPECT_EQ(eval("_playmovie('op')"), "false");
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"set_face", {"<none>"}}, {"clear_layers", {"<none>"}}}));
  EXPECT_EQ(eval("_waitmovie()"), "false");
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST_F(SoundBindings, MusicByNumberAtTheEffectiveVolume) {
  dir.write("music/bgm03a.wav", Wav(44100));
  dir.write("music/bgm05a.wav", Wav(44100));
  MusicChannelLevel = 8000;
  ASSERT_EQ(run("_playmusic(3, 1, 50)"), "");
  EXPECT_NE(story::sound_state().music_path.find("music/bgm03a.wav"), std::string::npos);
  // The level is the script's percentage of the channel: 50 percent of 8000 is 4000.
  EXPECT_EQ(MusicLevel, 4000);
  EXPECT_EQ(GetMusicStatus().current_level, 4000);

  // The same call twice plays once; after a saved game is loaded it
  // restarts once.
  ASSERT_EQ(run("_playmusic(5, 1, 100) _playmusic(5, 1, 100)"), "");
  EXPECT_EQ(story::sound_state().music_plays, 2);
  // With the mark set, the first call restarts the music although it is already playing, and
  // clears the mark. The second is then an ordinary repeat, so the count rises by one and not by
  // two.
  story::sound_state().restart_pending = true;
  ASSERT_EQ(run("_playmusic(5, 1, 100) _playmusic(5, 1, 100)"), "");
  EXPECT_EQ(story::sound_state().music_plays, 3);
  EXPECT_FALSE(story::sound_state().restart_pending);

  // Huge volumes stay within the level's range.
  ASSERT_EQ(run("_playmusic(3, 1, 2000000000)"), "");
  // The limit is the level's own range of 0 to 10000 and not the channel's 8000. In 32 bits the
  // product of volume and channel would overflow before it could be limited.
  EXPECT_EQ(MusicLevel, 10000);
  ASSERT_EQ(run("_volume(-2000000000, 0)"), "");
  EXPECT_EQ(MusicLevel, 0);

  // While replaying only the request and "MusicNo" change.
  story::story().replay.replaying = true;
  ASSERT_EQ(run("_playmusic(5, 0, 70)"), "");
  EXPECT_EQ(story::variables().script.get_int("MusicNo"), 5);
  // Still the 4 reached by the call with the huge volume: a request made during a replay is not
  // counted as a play.
  EXPECT_EQ(story::sound_state().music_plays, 4);
  EXPECT_EQ(story::sound_state().stored_music->number, 5);
  story::story().replay.replaying = false;

  // Number 0 stops as _stopmusic does.
  ASSERT_EQ(run("_playmusic(0, 0, 0)"), "");
  EXPECT_EQ(story::variables().script.get_int("MusicNo"), 0);
  EXPECT_FALSE(GetMusicStatus().running);

  // A fade over the seconds; at once while skipping.
  ASSERT_EQ(run("_playmusic(3, 1, 100) _volume(50, 2)"), "");
  EXPECT_EQ(MusicLevel, 4000) << "the fade's target";
  // MusicLevel takes the target of 4000 at once, while the window still reports the 8000 it is
  // fading from. Code that needs what is heard has to ask for the status.
  EXPECT_EQ(GetMusicStatus().current_level, 8000) << "not there yet";
  story::story().skip_mode = true;
  ASSERT_EQ(run("_volume(25, 2)"), "");
  EXPECT_EQ(GetMusicStatus().current_level, 2000) << "at once";
  story::story().skip_mode = false;
  MusicChannelLevel = 10000;
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST_F(SoundBindings, AReplayStartsOnlyLoopingSoundsAndStopSoundEmptiesTheList) {
  story::story().replay.replaying = true;
  // The last argument decides: 0 is a one-shot, which a replay leaves out, and 1 a loop, which has
  // to be running when the replay ends.
  ASSERT_EQ(run("_playsound('door', 'once', 100, 0) _playsound('door', 'rain', 100, 1)"), "");
  story::story().replay.replaying = false;
  ASSERT_EQ(story::sound_state().sounds.size(), 1u);
  EXPECT_EQ(story::sound_state().sounds[0].name, std::optional<std::string>("rain"));
  EXPECT_EQ(live_buffers(), 1u) << "the one-shot was not played";
  ASSERT_EQ(run("_playsound('door', 'wind', 100, -1) _stopsound('none')"), "");
  EXPECT_EQ(story::sound_state().sounds.size(), 2u) << "a key no sound carries changes nothing";
  // Without an argument every listed sound stops; with an empty string, as in the earlier test, a
  // sound that is playing goes on.
  ASSERT_EQ(run("_stopsound()"), "");
  EXPECT_TRUE(story::sound_state().sounds.empty());
  EXPECT_EQ(live_buffers(), 0u);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// What the music window receives for each music command, in order.
TEST_F(SoundBindings, MusicCommandsAsTheMusicWindowSeesThem) {
  using Message = std::pair<sys::UINT, sys::WPARAM>;
  std::vector<Message> seen;
  std::string played;
  // The probe refers to locals of this test and must be removed before they go. The path is copied
  // inside the call, since the message carries nothing but a pointer to it.
  MusicProbe() = [&](sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
    seen.emplace_back(message, wparam);
    if (message == kMusicPlay && lparam) played = reinterpret_cast<const char*>(lparam);
  };
  dir.write("music/bgm03a.wav", Wav(44100));
  MusicChannelLevel = 8000;
  // This starting level shows up in the first row as the volume sent right after the stop.
  MusicLevel = 10000;
  struct Row {
    const char* script;
    bool replaying, skipping;
    std::vector<Message> expected;
  };
  // The rows build on each other and cannot be reordered: the second sends nothing because the
  // first already plays that music, and the later stops send 4000 because the first row set it. A
  // replay sends nothing, a timed volume sends nothing during the call, and while skipping the
  // volume goes out at once as 25 percent of 8000.
  const Row rows[] = {
      {"_playmusic(3, 1, 50)", false, false,
       {{kMusicStop, 0}, {kMusicVolume, 10000}, {kMusicPlay, 1}, {kMusicVolume, 4000}, {kMusicPause, 0}}},
      {"_playmusic(3, 1, 50)", false, false, {}},
      {"_playmusic(5, 1, 100) _playmusic(0, 0, 0) _volume(50, 1)", true, false, {}},
      {"_playmusic(0, 0, 0)", false, false, {{kMusicStop, 0}, {kMusicVolume, 4000}}},
      {"_stopmusic()", false, false, {{kMusicStop, 0}, {kMusicVolume, 4000}}},
      {"_volume(50, 2)", false, false, {}},
      {"_volume(25, 2)", false, true, {{kMusicVolume, 2000}}},
  };
  for (const Row& row : rows) {
    seen.clear();
    story::story().replay.replaying = row.replaying;
    story::story().skip_mode = row.skipping;
    ASSERT_EQ(run(row.script), "") << row.script;
    EXPECT_EQ(seen, row.expected) << row.script;
  }
  story::story().replay.replaying = false;
  story::story().skip_mode = false;
  EXPECT_NE(played.find("music/bgm03a.wav"), std::string::npos) << played;
  EXPECT_EQ(MusicLevel, 2000) << "the last volume, set at once while skipping";
  MusicProbe() = nullptr;
  MusicChannelLevel = 10000;
}

// A key names one live sound, looping or played once; voices, which are
// named too, are not sounds of a key.
TEST_F(SoundBindings, AKeyNamesOneLiveSoundWhetherItLoopsOrNot) {
  ASSERT_EQ(run("_playsound('door', 'k', 100, 0)"), "");
  EXPECT_TRUE(story::sound_state().sounds.empty());
  ASSERT_EQ(live_buffers(), 1u);
  // A named one-shot never enters the list but is still found by its key, so repeating it replaces
  // the first and _stopsound can end it, unlike one with an empty name.
  ASSERT_EQ(run("_playsound('door', 'k', 100, 0)"), "");
  EXPECT_EQ(live_buffers(), 1u) << "the first one-shot of the key was stopped";
  ASSERT_EQ(run("_stopsound('k')"), "");
  EXPECT_EQ(live_buffers(), 0u);

  ASSERT_EQ(run("_playsound('door', 'k', 100, -1) _playsound('door', 'other', 100, -1)"), "");
  ASSERT_EQ(story::sound_state().sounds.size(), 2u);
  ASSERT_EQ(run("_playsound('door', 'k', 100, 0)"), "");
  ASSERT_EQ(story::sound_state().sounds.size(), 1u) << "the looping sound of the key left the list";
  EXPECT_EQ(story::sound_state().sounds[0].name, std::optional<std::string>("other"));
  // The looping 'other' and the new one-shot; the loop that had the key is gone.
  EXPECT_EQ(live_buffers(), 2u);

  EXPECT_EQ(eval("_playvoice('v1', false)"), "true");
  const std::size_t with_voice = live_buffers();
  // The voice has the same name as the key. Had the stop reached it, the count would be unchanged,
  // one buffer lost and one gained, instead of one higher.
  ASSERT_EQ(run("_stopsound('v1') _playsound('door', 'v1', 100, 0)"), "");
  EXPECT_EQ(live_buffers(), with_voice + 1) << "the voice keeps playing";
  ASSERT_EQ(story::sound_state().voices.size(), 1u);
  sys::DWORD status = 0;
  ASSERT_EQ(story::sound_state().voices[0].buffer->buffer->GetStatus(&status), sys::S_OK);
  EXPECT_TRUE(status & sys::DSBSTATUS_PLAYING);
}

}  // namespace VARUNE_TEST_NS
