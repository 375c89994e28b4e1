/*
 * Drives the sound device by hand and checks volumes, levels, fades, automatic removal, lookups
 * and wave loading. Samples reach the output when a test calls Pull, which also moves the play
 * positions, while fades and removal run on timers that move when a test advances the clock. The
 * two are independent, so a sound can have finished before its watch notices. The device keeps the
 * list of buffers and destroys them when it shuts down, but the master maximum is a global that
 * outlives it, so the fixture resets it after each of its tests.
 */
#include "platform/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sys/timer.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using namespace wavefixture;

// Not a real window, but it must not be null, as Initialize refuses that; timers are also looked
// up by it.
const sys::HWND kWindow = reinterpret_cast<sys::HWND>(0x5000);

// Mono 16-bit frames of one value.
std::string Constant(std::uint32_t frames, std::int16_t value) {
  return Samples16(std::vector<std::int16_t>(frames, value));
}

sys::PCMWAVEFORMAT Format(unsigned channels, std::uint32_t rate, unsigned bits) {
  const auto block = static_cast<std::uint16_t>(channels * bits / 8);
  return {sys::WAVE_FORMAT_PCM, static_cast<std::uint16_t>(channels), rate, rate * block, block,
          static_cast<std::uint16_t>(bits)};
}

// The dummy driver's device; its mixer and the timers move only when a
// test pulls samples or advances the timers.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both manual modes are set before the device exists, so that its mixer and timers start under
    // the test's control.
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(kWindow), sys::S_OK);
    ds = DirectSound::Instance();
    ASSERT_NE(ds, nullptr);
  }
  void TearDown() override {
    DirectSound::Shutdown();
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
    SoundMasterMaximum = 0;
  }

  // Returns interleaved stereo: frame n has its left sample at 2n and its right one at 2n + 1. A
  // mono buffer is heard on both sides.
  std::vector<std::int16_t> Pull(std::size_t frames) {
    std::vector<std::int16_t> out(2 * frames);
    ds->sound->Pull(out.data(), frames);
    return out;
  }
  // A buffer of 16-bit samples.
  DSSound* Make(const std::string& samples, unsigned channels = 1, std::uint32_t flags = sys::DSBCAPS_CTRLVOLUME,
                unsigned bits = 16) {
    const sys::PCMWAVEFORMAT format = Format(channels, 44100, bits);
    DSSound* s = nullptr;
    EXPECT_EQ(DirectSound::CreateBuffer(&s, flags, &format, samples.data(), static_cast<std::uint32_t>(samples.size())),
              sys::S_OK);
    return s;
  }
  std::string WaveFile(const std::string& name, const std::string& wav) {
    return dir.write(name, wav).string();
  }
  // Reads the volume set on the underlying buffer, which can lie below the requested
  // current_volume. The start value 1 is no valid volume, so a call that writes nothing would
  // show.
  static std::int32_t BufferVolume(DSSound* s) {
    sys::LONG v = 1;
    EXPECT_EQ(s->buffer->GetVolume(&v), sys::S_OK);
    return v;
  }
  // Compares pointers without following them, so it can be asked about a buffer already destroyed.
  bool Listed(DSSound* s) const {
    for (DSSound* b : ds->buffers)
      if (b == s) return true;
    return false;
  }

  DirectSound* ds = nullptr;
  testsupport::TempDir dir;
};

TEST_F(SoundTest, InitializeLogsAndRecordsTheDevice) {
  LogCapture log;
  ASSERT_EQ(DirectSound::Initialize(kWindow), sys::S_OK);
  ds = DirectSound::Instance();
  EXPECT_TRUE(log.Contains(L"Sound Driver Name: System audio output device\r\n"));
  EXPECT_TRUE(log.Contains(L"Driver File Name: dummy\r\n"));
  EXPECT_TRUE(log.Contains(L"Driver Version: 2."));
  ASSERT_EQ(SoundDeviceRecords().size(), 1u);
  EXPECT_EQ(SoundDeviceRecords()[0].name, "System audio output device");
  EXPECT_EQ(SoundDeviceRecords()[0].driver, "dummy");
  EXPECT_EQ(ds->device, "System audio output device");
  EXPECT_EQ(ds->window, kWindow);
  sys::PCMWAVEFORMAT primary;
  ds->primary->GetFormat(&primary);
  EXPECT_EQ(primary.nSamplesPerSec, 44100u);
  EXPECT_EQ(primary.nChannels, 2);
}

TEST_F(SoundTest, PlayedVolumeIsTheLeastOfVolumeCeilingAndMasterMaximum) {
  DSSound* a = Make(Constant(1000, 20000));
  EXPECT_EQ(BufferVolume(a), 0);
  set_volume_ceiling(-500);
  EXPECT_EQ(a->applied_ceiling, -500);
  EXPECT_EQ(BufferVolume(a), -500);

  // A buffer made afterwards starts at the master maximum, its own ceiling
  // still 0.
  DSSound* b = Make(Constant(1000, 20000));
  EXPECT_EQ(b->applied_ceiling, 0);
  EXPECT_EQ(BufferVolume(b), -500);
  // The least of -200, 0 and -500 is played, so the request is overruled; the -800 below lies
  // under the maximum and is played as it is.
  EXPECT_EQ(b->SetVolume(-200), sys::S_OK);
  EXPECT_EQ(BufferVolume(b), -500);
  b->SetVolume(-800);
  EXPECT_EQ(BufferVolume(b), -800);
  set_volume_ceiling(-1000);
  EXPECT_EQ(BufferVolume(a), -1000);
  EXPECT_EQ(BufferVolume(b), -1000);
  // Raising the maximum gives each buffer back its own volume, 0 and -800, because the limit did
  // not overwrite current_volume.
  set_volume_ceiling(0);
  EXPECT_EQ(BufferVolume(a), 0);
  EXPECT_EQ(BufferVolume(b), -800);
  EXPECT_EQ(b->current_volume, -800);

  // What is heard: -1000 scales the amplitude by 10^-0.5.
  a->SetVolume(-1000);
  a->Play(0);
  const auto out = Pull(8);
  EXPECT_NEAR(out[0], 20000 * std::pow(10.0, -0.5), 1.0);
  EXPECT_NEAR(out[1], 20000 * std::pow(10.0, -0.5), 1.0);
}

TEST_F(SoundTest, PlayWaveWithVolumeZeroSetsNone) {
  const std::string file = WaveFile("se.wav", Wav(1, 44100, 16, Constant(100, 1000)));
  set_volume_ceiling(-700);
  struct Case {
    std::int32_t volume, current, played;
  } cases[] = {{0, 0, -700}, {-200, -200, -700}, {-900, -900, -900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    ASSERT_EQ(DirectSound::PlayWave(file.c_str(), c.volume, 0x80, 1.0f), sys::S_OK);
    DSSound* s = ds->buffers.back();
    EXPECT_EQ(s->current_volume, c.current);
    EXPECT_EQ(BufferVolume(s), c.played);
    sys::DWORD status = 0;
    s->buffer->GetStatus(&status);
    EXPECT_EQ(status, sys::DSBSTATUS_PLAYING);
  }
}

TEST_F(SoundTest, DurationAndTimeLeft) {
  DSSound* s = Make(Constant(44100, 100));  // one second
  double t = 0;
  ASSERT_EQ(s->GetDuration(&t), sys::S_OK);
  EXPECT_DOUBLE_EQ(t, 1.0);
  s->Play(0);
  // A quarter of the 44100 frames leaves 0.75 s. The position is in bytes: 11025 x 2 = 22050 for
  // 16-bit mono.
  Pull(11025);
  ASSERT_EQ(s->GetRemaining(&t), sys::S_OK);
  EXPECT_DOUBLE_EQ(t, 0.75);
  std::uint32_t position = 1;
  EXPECT_EQ(s->GetCurrentPosition(&position), sys::S_OK);
  EXPECT_EQ(position, 11025u * 2);
  s->Stop();
  s->GetRemaining(&t);
  EXPECT_DOUBLE_EQ(t, 1.0);  // a stopped buffer: its whole length
  s->Play(sys::DSBPLAY_LOOPING);
  s->GetRemaining(&t);
  EXPECT_EQ(t, std::numeric_limits<double>::infinity());
}

TEST_F(SoundTest, LevelOfSquareWaves) {
  // Stereo square wave of +-12000, then silence.
  DSSound* s = Make(Square16(2, 22050, 100, 12000) + std::string(22050 * 4, '\0'), 2);
  std::int32_t level = -1;
  ASSERT_EQ(s->GetLevel(&level), sys::S_OK);
  EXPECT_EQ(level, 12000);
  s->buffer->SetCurrentPosition(33075 * 4);  // well inside the silence
  s->GetLevel(&level);
  EXPECT_EQ(level, 0);
  // The window is 4410 frames with the position in the middle, so 2205 frames of 12000 and 2205 of
  // silence average 6000.
  s->buffer->SetCurrentPosition(22050 * 4);  // half the window on each side
  s->GetLevel(&level);
  EXPECT_EQ(level, 6000);
  s->buffer->SetCurrentPosition(44099 * 4);  // the last block
  level = -1;
  EXPECT_EQ(s->GetLevel(&level), sys::S_OK);
  EXPECT_EQ(level, 0);

  // 8-bit samples count |s - 128| x 256.
  std::string square8;
  // 178 and 78 both lie 50 from the midpoint 128, so the mean is 50 x 256 = 12800.
  for (int i = 0; i < 8820; ++i) square8 += static_cast<char>(i % 20 < 10 ? 178 : 78);
  DSSound* e = Make(square8, 1, sys::DSBCAPS_CTRLVOLUME, 8);
  e->GetLevel(&level);
  EXPECT_EQ(level, 50 * 256);
}

TEST_F(SoundTest, PeakLevelIsTheLargestSampleOfTheWindow) {
  // Silence with one negative click per 100 ms: a low mean, a high peak.
  std::vector<std::int16_t> samples(44100, 0);
  for (std::size_t i = 0; i < samples.size(); i += 4410) samples[i] = -8192;
  samples[30000] = 20000;
  DSSound* s = Make(Samples16(samples));
  std::int32_t mean = -1, peak = -1;
  ASSERT_EQ(s->GetLevel(&mean), sys::S_OK);
  ASSERT_EQ(s->GetPeakLevel(&peak), sys::S_OK);
  // At the start the window covers samples 0 to 4409 and holds the click at 0 alone: 8192 / 4410 =
  // 1.86, cut to 1.
  EXPECT_EQ(mean, 1) << "one click among the window's 4410 samples";
  EXPECT_EQ(peak, 8192);
  s->buffer->SetCurrentPosition(30000 * 2);
  s->GetPeakLevel(&peak);
  EXPECT_EQ(peak, 20000) << "the louder sample inside the window wins";
  s->buffer->SetCurrentPosition(32000 * 2);
  s->GetPeakLevel(&peak);
  EXPECT_EQ(peak, 20000) << "still 2000 samples after it";
  // The window now runs from about 30795 to 35205: the 20000 at 30000 is left behind and the click
  // at 30870 is the loudest.
  s->buffer->SetCurrentPosition(33000 * 2);
  s->GetPeakLevel(&peak);
  EXPECT_EQ(peak, 8192) << "out of the window";
  // At the end the window is not moved back to its full length, or the click at 39690 would still
  // count.
  s->buffer->SetCurrentPosition(44099 * 2);  // the last block
  peak = -1;
  EXPECT_EQ(s->GetPeakLevel(&peak), sys::S_OK);
  EXPECT_EQ(peak, 0);
  EXPECT_EQ(s->GetPeakLevel(nullptr), sys::DSERR_INVALIDPARAM);

  // 8-bit samples count |s - 128| x 256.
  std::string clicks8(4410, static_cast<char>(128));
  clicks8[100] = static_cast<char>(28);
  DSSound* e = Make(clicks8, 1, sys::DSBCAPS_CTRLVOLUME, 8);
  e->GetPeakLevel(&peak);
  EXPECT_EQ(peak, 100 * 256);
}

TEST_F(SoundTest, AFadeRunsAHundredTicks) {
  DSSound* s = Make(Constant(1000, 1000));
  // A fade takes 100 ticks: 1000 ms gives a tick every 10 ms and a step of -1000 / 100 = -10.
  do_fadesound(s, -1000, 1000);
  EXPECT_EQ(s->fade_step, -10);
  sys::AdvanceTimers(10);
  EXPECT_EQ(s->current_volume, -10);
  EXPECT_EQ(BufferVolume(s), -10);
  sys::AdvanceTimers(490);
  EXPECT_EQ(s->current_volume, -500);
  sys::AdvanceTimers(500);
  EXPECT_EQ(s->current_volume, -1000);
  EXPECT_EQ(s->fade_steps_left, 0);
  EXPECT_FALSE(sys::KillTimer(kWindow, s->timer_id()));  // the fade ended its timer

  // A difference below 100 gives a step of 0: the volume jumps on the last tick.
  do_fadesound(s, -1050, 1000);
  // The difference is -50, and -50 / 100 is 0 in integers, so 99 ticks change nothing and the last
  // one sets the target.
  EXPECT_EQ(s->fade_step, 0);
  sys::AdvanceTimers(990);
  EXPECT_EQ(s->current_volume, -1000);
  sys::AdvanceTimers(10);
  EXPECT_EQ(s->current_volume, -1050);
  EXPECT_EQ(BufferVolume(s), -1050);

  // Under the master maximum the buffer follows min(volume, maximum).
  set_volume_ceiling(-2000);
  // From -1050 to -3050 the step is -20: 50 ticks reach -2050 and 30 more reach -2650, both below
  // the maximum of -2000 and so played unchanged.
  do_fadesound(s, -3050, 1000);
  sys::AdvanceTimers(500);
  EXPECT_EQ(s->current_volume, -2050);
  EXPECT_EQ(BufferVolume(s), -2050);
  sys::AdvanceTimers(300);
  EXPECT_EQ(BufferVolume(s), -2650);
}

TEST_F(SoundTest, PlayAndDeleteGoesOnTheFirstTickAfterItStops) {
  DSSound* s = Make(Constant(22050, 1000));  // half a second
  s->SetName("short");
  s->reference_count = 3;  // held elsewhere does not matter
  ASSERT_EQ(s->PlayAndDelete(), sys::S_OK);
  // The sound ends here, but the buffer stays until the watch's timer fires at 1000 ms. After that
  // s points to a destroyed buffer and must not be followed, hence the lookups by name.
  Pull(22050);
  sys::DWORD status = 1;
  s->buffer->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  sys::AdvanceTimers(999);
  EXPECT_EQ(FindSoundBuffer("short"), s);
  sys::AdvanceTimers(1);
  EXPECT_EQ(FindSoundBuffer("short"), nullptr);
  EXPECT_TRUE(ds->buffers.empty());

  // Still playing at the first tick: kept until the next one.
  DSSound* l = Make(Constant(66150, 1000));  // one and a half seconds
  l->PlayAndDelete();
  Pull(44100);
  sys::AdvanceTimers(1000);
  EXPECT_TRUE(Listed(l));
  Pull(22050);
  sys::AdvanceTimers(1000);
  EXPECT_FALSE(Listed(l));
}

TEST_F(SoundTest, PlayAndReleaseSurvivesWhileHeldElsewhere) {
  DSSound* held = Make(Constant(4410, 1000));
  ++held->reference_count;  // a second holder
  DSSound* alone = Make(Constant(4410, 1000));
  ASSERT_EQ(held->PlayAndRelease(), sys::S_OK);
  ASSERT_EQ(alone->PlayAndRelease(), sys::S_OK);
  Pull(4410);
  sys::AdvanceTimers(1000);
  EXPECT_FALSE(Listed(alone));
  ASSERT_TRUE(Listed(held));
  // The tick dropped one reference from each buffer: 2 became 1 here, while the other went from 1
  // to 0 and was destroyed.
  EXPECT_EQ(held->reference_count, 1);
  sys::AdvanceTimers(5000);  // the watch has ended: no further release
  ASSERT_TRUE(Listed(held));
  EXPECT_EQ(held->reference_count, 1);
  EXPECT_EQ(held->Release(), 0);
  EXPECT_TRUE(ds->buffers.empty());
}

TEST_F(SoundTest, NamesAndLookups) {
  DSSound* a = Make(Constant(100, 1));
  DSSound* b = Make(Constant(100, 1));
  DSSound* c = Make(Constant(100, 1));
  EXPECT_EQ(a->id + 1, b->id);
  EXPECT_EQ(b->timer_id(), b->id + 9000);
  a->SetName("bgm");
  b->SetName("rain");
  c->SetName("rain");
  // Two buffers share this name and the one created first is found. The comparison is
  // case-sensitive.
  EXPECT_EQ(FindSoundBuffer("rain"), b);
  EXPECT_EQ(FindSoundBuffer("RAIN"), nullptr);
  // A null name clears the old one and is still reported as an error, so the next lookup passes on
  // to c.
  EXPECT_EQ(b->SetName(nullptr), sys::E_OUTOFMEMORY);
  EXPECT_EQ(b->name, nullptr);
  EXPECT_EQ(FindSoundBuffer("rain"), c);
  EXPECT_EQ(FindSoundBuffer(nullptr), nullptr);
  sound_buffer_release(c);
  EXPECT_EQ(FindSoundBuffer("rain"), nullptr);
  EXPECT_EQ(ds->buffers.size(), 2u);
}

TEST_F(SoundTest, ReleasingTheDeviceDestroysEveryBufferAndItsTimer) {
  DSSound* s = Make(Constant(44100, 1));
  // References do not keep a buffer alive beyond its device.
  s->reference_count = 10;
  s->PlayAndDelete();
  // Read beforehand, as s is destroyed by Shutdown.
  const std::uint32_t timer = s->timer_id();
  DirectSound::Shutdown();
  ds = nullptr;
  EXPECT_EQ(DirectSound::Instance(), nullptr);
  EXPECT_FALSE(sys::KillTimer(kWindow, timer));
}

TEST_F(SoundTest, WaveBuffersHoldTheDecodedDataThenSilence) {
  const std::string samples = Square16(1, 200, 20, 3000);
  const std::string file = WaveFile("voice.wav", Wav(1, 44100, 16, samples));
  DSSound* s = nullptr;
  // 1000 bytes are 500 mono frames; the wave fills 200 and the rest is zero. The square has a
  // period of 20 frames, so it turns negative at frame 10 and is still negative at frame 199.
  ASSERT_EQ(DirectSound::CreateWaveBuffer(file.c_str(), &s, 0x80, 1000, 1.0f), sys::S_OK);
  sys::DSBCAPS caps;
  s->buffer->GetCaps(&caps);
  EXPECT_EQ(caps.dwBufferBytes, 1000u);
  EXPECT_EQ(s->creation_flags, 0x80u);
  s->Play(0);
  const auto out = Pull(500);
  EXPECT_EQ(out[0], 3000);
  EXPECT_EQ(out[2 * 10], -3000);
  EXPECT_EQ(out[2 * 199], -3000);
  EXPECT_EQ(out[2 * 200], 0);

  const std::string ogg = WaveFile("music.ogg", OggVorbis(2, 44100, 4410, 440.0));
  // Size 0 takes the decoded length, 4410 / 44100 = 0.1 s. Reusing s loses no buffer, since the
  // device still lists the first one and destroys it on shutdown.
  ASSERT_EQ(DirectSound::CreateWaveBuffer(ogg.c_str(), &s, 0x80, 0, 1.0f), sys::S_OK);
  double t = 0;
  s->GetDuration(&t);
  EXPECT_DOUBLE_EQ(t, 0.1);

  LogCapture log;
  const std::string bad = WaveFile("bad.wav", "RIFF");
  EXPECT_EQ(DirectSound::CreateWaveBuffer(bad.c_str(), &s, 0x80, 0, 1.0f), sys::E_FAIL);
  EXPECT_TRUE(log.Contains(L"DirectSound::CreateWaveBuffer: "));
  EXPECT_TRUE(log.Contains(L"bad.wav\""));
  // A format the mixer cannot play fails in CreateBuffer, and is logged there.
  const std::string wide = WaveFile("24bit.wav", Wav(2, 44100, 24, std::string(600, '\1')));
  EXPECT_EQ(DirectSound::CreateWaveBuffer(wide.c_str(), &s, 0x80, 0, 1.0f), sys::DSERR_BADFORMAT);
  EXPECT_TRUE(log.Contains(L"DirectSound::CreateBuffer: "));
}

TEST(SoundNoDevice, PlaysFailAndTheCeilingIsOnlyStored) {
  {
    // The unknown driver name holds for this block, so the later Initialize finds a working one.
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "nonesuch");
    LogCapture log;
    EXPECT_EQ(DirectSound::Initialize(kWindow), sys::DSERR_NODRIVER);
    EXPECT_TRUE(log.Contains(L"DirectSound::Initialize: "));
  }
  EXPECT_EQ(DirectSound::Instance(), nullptr);
  EXPECT_EQ(DirectSound::PlayWave("sound\\se001.wav", 0, 0x80, 1.0f), sys::E_FAIL);
  DSSound* s = nullptr;
  const sys::PCMWAVEFORMAT format = Format(1, 44100, 16);
  EXPECT_EQ(DirectSound::CreateBuffer(&s, 0x80, &format, nullptr, 100), sys::E_FAIL);
  set_volume_ceiling(-10000);
  EXPECT_EQ(SoundMasterMaximum, -10000);
  EXPECT_EQ(FindSoundBuffer("x"), nullptr);

  // A device made later still starts at 0; without a window none is made.
  sys::SetAudioManualPull(true);
  EXPECT_EQ(DirectSound::Initialize(nullptr), sys::DSERR_INVALIDPARAM);
  EXPECT_EQ(DirectSound::Instance(), nullptr);
  ASSERT_EQ(DirectSound::Initialize(kWindow), sys::S_OK);
  EXPECT_EQ(DirectSound::Instance()->master_maximum, 0);
  DirectSound::Shutdown();
  // No fixture cleans up after this test, so the manual mode and the global are put back by hand.
  sys::SetAudioManualPull(false);
  SoundMasterMaximum = 0;
}

TEST(SoundVolume, LinearToVolume) {
  // The cases fit 3320 x log10(factor), cut toward zero and limited to -10000 to 0: 0.5 gives
  // -999.4 and so -999, while 0.0001 gives -13280 and so -10000. Zero, negative and not-a-number
  // factors give the lowest volume.
  struct Case {
    double factor;
    std::int32_t volume;
  } cases[] = {{0.0, -10000}, {-1.0, -10000}, {std::nan(""), -10000}, {1.0, 0}, {2.0, 0},
               {0.5, -999},   {0.1, -3320},   {1e-4, -10000},          {0.999, -1}};
  for (const Case& c : cases) EXPECT_EQ(LinearToVolume(c.factor), c.volume) << c.factor;
}

}  // namespace
