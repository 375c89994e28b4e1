/*
 * Plays generated wave files through the music window and compares the sound that comes out,
 * sample by sample, with what went in. The stream fills its buffer on its own thread, so the tests
 * send a message, poll GetMusicStatus until the wanted state appears, and then alternate short
 * pulls of output with waits for refills. Fades run on a timer clock moved by hand. The last test
 * instead runs at real pace and reads back what SDL's disk driver wrote. Levels, poll interval and
 * clocks are global, so the fixture puts them back after each test.
 */
#include "platform/music.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound.h"
#include "sys/clock.h"
#include "sys/timer.h"
#include "tests/platform/disk_audio.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/caps.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using namespace wavefixture;
using Clock = std::chrono::steady_clock;

const sys::HWND kMainWindow = reinterpret_cast<sys::HWND>(0x7000);

// Stereo 16-bit frames whose every frame differs from the others (left
// and right count with different periods), never silent.
std::vector<std::int16_t> Pattern(std::uint32_t frames, int seed) {
  std::vector<std::int16_t> v;
  v.reserve(2 * frames);
  // With seed 1, frame 0 is (102, -2) and frame 1 is (105, -9). The remainders keep left within
  // 1..32749 and right within -32719..-1, so both fit 16 bits and neither is zero, which
  // PlayedFrames relies on to tell music from silence.
  for (std::uint32_t i = 0; i < frames; ++i) {
    v.push_back(static_cast<std::int16_t>(1 + (i * 3 + static_cast<std::uint32_t>(seed) * 101) % 32749));
    v.push_back(static_cast<std::int16_t>(-1 - static_cast<int>((i * 7 + static_cast<std::uint32_t>(seed)) % 32719)));
  }
  return v;
}

bool WaitFor(const std::function<bool()>& done) {
  return testsupport::wait_until(done, std::chrono::seconds(10), std::chrono::milliseconds(1));
}

// A clock for timeGetTime that moves only when told.
class ManualClock : public sys::ClockSource {
 public:
  // One billion ticks a second matches counter(), which returns nanoseconds. That counter follows
  // real time; the millisecond clock alone stands still.
  bool frequency(std::int64_t* f) override {
    *f = 1000000000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    return true;
  }
  std::uint32_t milliseconds() override { return ms.load(); }
  // Atomic, so a test can move the time while another thread reads it.
  std::atomic<std::uint32_t> ms{1000};
};

// The dummy driver's device pulled by hand, the music window over it, the
// stream checking its buffer every millisecond.
class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Manual pull is switched on before the device is opened, so no sound is consumed except by
    // Pull.
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(kMainWindow), sys::S_OK);
    window = CreateMusicWindow(kMainWindow);
    ASSERT_NE(window, nullptr);
    SetMusicPollInterval(1);
  }
  void TearDown() override {
    // The window goes before the device it plays through. The clock source is reset here because
    // clock is a fixture member and is destroyed soon after.
    DestroyMusicWindow();
    DirectSound::Shutdown();
    sys::SetClockSource(nullptr);
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
    MusicLevel = 10000;
    MusicLevelCap = 10000;
    SetMusicPollInterval(100);
  }

  std::string File(const std::string& name, const std::vector<std::int16_t>& samples) {
    return dir.write(name, Wav(2, 44100, 16, Samples16(samples))).string();
  }
  // The message carries a bare pointer to the characters, so the string must live at least until
  // the call returns.
  static void Play(const std::string& name, std::int32_t mode) {
    MusicWindowMessage(kMusicPlay, static_cast<sys::WPARAM>(mode), reinterpret_cast<sys::LPARAM>(name.c_str()));
  }
  // Waits until a stream plays that file (its current name).
  static void WaitPlaying(const std::string& current) {
    // A failed ASSERT leaves this helper but not the test that called it; the name is printed to
    // show which wait failed.
    ASSERT_TRUE(WaitFor([&] {
      const MusicStatus s = GetMusicStatus();
      return s.running && s.current_name == current;
    })) << current;
  }
  // Waits until the stream has made two more buffer checks, so that one
  // ran wholly after the caller's last pull.
  static void WaitRefills() {
    // One check may already be under way when the count is read. From 7, the check that makes it 8
    // could have begun before the pull, but the one that makes it 9 began after it. A stream that
    // has ended makes no more checks, so that ends the wait too.
    const std::uint64_t from = GetMusicStatus().refills;
    ASSERT_TRUE(WaitFor([&] { return GetMusicStatus().refills >= from + 2 || !GetMusicStatus().running; }));
  }
  // Pulls frames of output in steps of at most 100 ms of sound, letting the
  // stream refill between steps.
  std::vector<std::int16_t> Pull(std::size_t frames) {
    // A frame is two samples, hence the factor 2 here and in the offset below. Asking for 10000
    // frames pulls 4410, 4410 and 1180.
    std::vector<std::int16_t> out(2 * frames);
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min<std::size_t>(4410, frames - done);
      DirectSound::Instance()->sound->Pull(out.data() + 2 * done, n);
      done += n;
      WaitRefills();
    }
    return out;
  }
  // The first output frame that differs from expected(frame), or -1.
  static long FirstMismatch(const std::vector<std::int16_t>& out,
                            const std::function<std::pair<std::int16_t, std::int16_t>(std::size_t)>& expected) {
    // Returning the frame index shows where the sound went wrong, for instance exactly at a loop
    // point. Empty output counts as a match.
    for (std::size_t f = 0; f < out.size() / 2; ++f) {
      const auto [l, r] = expected(f);
      if (out[2 * f] != l || out[2 * f + 1] != r) return static_cast<long>(f);
    }
    return -1;
  }
  static std::pair<std::int16_t, std::int16_t> At(const std::vector<std::int16_t>& v, std::size_t frame) {
    return {v[2 * frame], v[2 * frame + 1]};
  }
  static std::int32_t BufferVolume(DSSound* s) {
    // DirectSound volumes are zero or negative, so 1 cannot be mistaken for a volume that was
    // really read.
    sys::LONG v = 1;
    EXPECT_EQ(s->buffer->GetVolume(&v), sys::S_OK);
    return v;
  }

  sys::HWND window = nullptr;
  testsupport::TempDir dir;
  ManualClock clock;  // installed by the tests that need it
};

TEST_F(MusicTest, ARequestForThePlayingFileDoesNothingAnotherRestarts) {
  // Different seeds give different samples, so the output itself shows which file is playing.
  const auto first = Pattern(3000, 1);
  const auto second = Pattern(3000, 2);
  const std::string a = File("first.wav", first);
  const std::string b = File("second.wav", second);

  Play(a, kMusicLoop);
  WaitPlaying(a);
  const MusicStatus started = GetMusicStatus();
  ASSERT_NE(started.buffer, nullptr);
  EXPECT_TRUE(started.looping_play);
  // 3000 frames of 4 bytes each.
  EXPECT_EQ(started.file_size, 12000u);
  Pull(1000);

  // The same name, in other letters: ignored, the stream plays on.
  std::string upper = a;
  // The last nine characters are "first.wav"; the five letters of the stem are put in capitals and
  // the directory is left alone.
  upper.replace(upper.size() - 9, 5, "FIRST");
  Play(upper, kMusicLoop);
  const MusicStatus same = GetMusicStatus();
  EXPECT_EQ(same.buffer, started.buffer);
  EXPECT_EQ(same.current_name, a);
  // Output goes on at frame 1000, where the previous pull ended; a restart would give frame 0
  // again.
  EXPECT_EQ(FirstMismatch(Pull(500), [&](std::size_t f) { return At(first, 1000 + f); }), -1);

  // Another file starts from its beginning, and so does the first again.
  Play(b, kMusicLoop);
  WaitPlaying(b);
  // 4000 frames of a 3000-frame file cross the loop point: output frame 3500 must be file frame
  // 500.
  EXPECT_EQ(FirstMismatch(Pull(4000), [&](std::size_t f) { return At(second, f % 3000); }), -1);
  Play(a, kMusicLoop);
  WaitPlaying(a);
  EXPECT_EQ(FirstMismatch(Pull(2000), [&](std::size_t f) { return At(first, f); }), -1);
  ASSERT_EQ(DirectSound::Instance()->buffers.size(), 1u) << "the old streams' buffers are gone";
}

TEST_F(MusicTest, IntroThenLoopFile) {
  const auto intro = Pattern(3000, 3);
  const auto loop = Pattern(2000, 4);
  // The request names just the intro. The loop file is found by turning the letter before the
  // extension into b, so it must exist before Play.
  File("bgm01b.wav", loop);
  // The caller's buffer is left as it was.
  std::string name = File("bgm01a.wav", intro);
  const std::string asked = name;
  Play(name, kMusicIntroThenLoop);
  // Dropping the five characters "a.wav" and adding "b.wav" gives the name that the status reports
  // once the stream runs.
  const std::string loop_name = asked.substr(0, asked.size() - 5) + "b.wav";
  WaitPlaying(loop_name);
  EXPECT_EQ(name, asked);
  const MusicStatus s = GetMusicStatus();
  EXPECT_EQ(s.mode, kMusicIntroThenLoop);
  EXPECT_EQ(s.second_file_size, 8000u);
  EXPECT_TRUE(s.looping_play);

  // Past the end of the ring buffer once and a half.
  const auto out = Pull(100000);
  // The intro is heard once and the loop follows without a gap: output frame 3000 is loop frame 0,
  // and frame 5500 is loop frame 500.
  EXPECT_EQ(FirstMismatch(out, [&](std::size_t f) { return f < 3000 ? At(intro, f) : At(loop, (f - 3000) % 2000); }),
            -1);

  // The loop file's name is the current name: asking for it changes nothing.
  DSSound* buffer = GetMusicStatus().buffer;
  Play(loop_name, kMusicLoop);
  EXPECT_EQ(GetMusicStatus().buffer, buffer);
}

TEST_F(MusicTest, IntroWithoutItsLoopFileLoopsLikeModeOne) {
  struct Case {
    const char* file;
    const char* current;  // the current name once playing
  };
  // In turn: a loop name can be formed but has no file, and still becomes the current name; there
  // is no extension to put a letter before; there is no letter before the extension.
  for (const Case c : {Case{"bgm02a.wav", "bgm02b.wav"}, Case{"bgm03a", "bgm03a"}, Case{".wav", ".wav"}}) {
    SCOPED_TRACE(c.file);
    const auto intro = Pattern(3000, 5);
    const std::string name = File(c.file, intro);
    Play(name, kMusicIntroThenLoop);
    WaitPlaying((dir.path() / c.current).string());
    EXPECT_EQ(GetMusicStatus().second_file_size, 0u);
    // 80000 frames are 320,000 bytes, so the repeated intro is also checked beyond the end of the
    // ring buffer.
    EXPECT_EQ(FirstMismatch(Pull(80000), [&](std::size_t f) { return At(intro, f % 3000); }), -1);
    BgmStop();
  }
}

// A file larger than the ring buffer: refilled as it plays, seamless at
// the loop point; played once it goes on in silence.
TEST_F(MusicTest, LargeFileStreamsThroughTheRingBuffer) {
  const std::uint32_t frames = 80000;  // 320,000 bytes
  const auto music = Pattern(frames, 6);
  const std::string name = File("large.wav", music);

  Play(name, kMusicLoop);
  WaitPlaying(name);
  EXPECT_TRUE(GetMusicStatus().looping_play);
  // Two and a half passes, 200,000 frames, with loop points at frames 80000 and 160000.
  auto out = Pull(2 * frames + frames / 2);
  EXPECT_EQ(FirstMismatch(out, [&](std::size_t f) { return At(music, f % frames); }), -1);
  BgmStop();

  Play(name, kMusicOnce);
  WaitPlaying(name);
  EXPECT_TRUE(GetMusicStatus().looping_play) << "the file does not fit: the ring loops";
  // The extra 70000 frames are longer than the ring, so any old music left in it would come round
  // and be heard.
  out = Pull(frames + 70000);
  EXPECT_EQ(FirstMismatch(out, [&](std::size_t f) { return f < frames ? At(music, f) : std::pair<std::int16_t, std::int16_t>{0, 0}; }),
            -1);
  EXPECT_TRUE(GetMusicStatus().running) << "a stream played once runs on silence until stopped";
}

TEST_F(MusicTest, SmallFilesPlayFromOneBuffer) {
  const auto music = Pattern(3000, 7);
  const std::string name = File("small.wav", music);
  Play(name, kMusicOnce);
  WaitPlaying(name);
  EXPECT_FALSE(GetMusicStatus().looping_play);
  EXPECT_EQ(FirstMismatch(Pull(5000), [&](std::size_t f) { return f < 3000 ? At(music, f) : std::pair<std::int16_t, std::int16_t>{0, 0}; }),
            -1);
  // Starts with the playing bit set, so a GetStatus that wrote nothing would fail the check.
  sys::DWORD status = 1;
  GetMusicStatus().buffer->buffer->GetStatus(&status);
  EXPECT_EQ(status & sys::DSBSTATUS_PLAYING, 0u);
}

TEST_F(MusicTest, PauseKeepsTheStartTimeAndElapsedIsZeroWhilePaused) {
  // Installed before Play, because the start time is taken from this clock when the stream starts.
  sys::SetClockSource(&clock);
  const std::string name = File("pause.wav", Pattern(3000, 8));
  EXPECT_EQ(MusicWindowMessage(kMusicElapsed, 0, 0), 0) << "nothing running";
  Play(name, kMusicLoop);
  WaitPlaying(name);
  EXPECT_EQ(GetMusicStatus().start_time, 1000u);
  clock.ms = 1500;
  EXPECT_EQ(MusicWindowMessage(kMusicElapsed, 0, 0), 500);

  BgmPause(1);
  EXPECT_TRUE(GetMusicStatus().paused);
  sys::DWORD status = 1;
  GetMusicStatus().buffer->buffer->GetStatus(&status);
  EXPECT_EQ(status & sys::DSBSTATUS_PLAYING, 0u);
  clock.ms = 2500;
  EXPECT_EQ(MusicWindowMessage(kMusicElapsed, 0, 0), 0);

  BgmPause(0);
  GetMusicStatus().buffer->buffer->GetStatus(&status);
  // The whole status is compared, not one bit: resuming must bring back looping as well as
  // playing.
  EXPECT_EQ(status, sys::DSBSTATUS_PLAYING | sys::DSBSTATUS_LOOPING);
  clock.ms = 3000;
  // 3000 - 1000 = 2000: the second spent paused, from 1500 to 2500, is not taken off.
  EXPECT_EQ(MusicWindowMessage(kMusicElapsed, 0, 0), 2000) << "counted from the first start";

  MusicWindowMessage(kMusicStop, 0, 0);
  const MusicStatus stopped = GetMusicStatus();
  EXPECT_FALSE(stopped.running);
  EXPECT_FALSE(stopped.paused);
  EXPECT_EQ(stopped.start_time, 0u);
  BgmPause(1);
  EXPECT_FALSE(GetMusicStatus().paused) << "no stream: no pause";
}

TEST_F(MusicTest, StopJoinsTheStreamAtOnce) {
  // With a minute between buffer checks, a stop that waited for the next check would far exceed
  // the five seconds allowed below.
  SetMusicPollInterval(60000);
  const std::string name = File("stop.wav", Pattern(3000, 9));
  Play(name, kMusicLoop);
  WaitPlaying(name);
  const auto start = Clock::now();
  BgmStop();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "woken, not waited out";
  const MusicStatus s = GetMusicStatus();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_TRUE(DirectSound::Instance()->buffers.empty()) << "the stream released its buffer";
}

TEST_F(MusicTest, VolumeMessageSetsTheBufferUnderTheCap) {
  const std::string name = File("volume.wav", Pattern(3000, 10));
  // Sent while no stream exists; the level is kept and applied to the buffer created later.
  MusicWindowMessage(kMusicVolume, 5000, 0);
  Play(name, kMusicLoop);
  WaitPlaying(name);
  DSSound* buffer = GetMusicStatus().buffer;
  EXPECT_EQ(BufferVolume(buffer), LinearToVolume(0.5)) << "a new stream starts at the current level";
  MusicLevelCap = 2000;
  MusicWindowMessage(kMusicVolume, 8000, 0);
  // The cap limits what the buffer gets, not the level that is remembered. Volumes are hundredths
  // of a decibel, so -2320 is 23.2 dB below full and 0 is full volume.
  EXPECT_EQ(GetMusicStatus().current_level, 8000);
  EXPECT_EQ(BufferVolume(buffer), -2320);
  MusicLevelCap = 10000;
  MusicWindowMessage(kMusicVolume, 10000, 0);
  EXPECT_EQ(BufferVolume(buffer), 0);
}

TEST_F(MusicTest, FadeToTheCurrentLevelEndsAfterOneTick) {
  EXPECT_EQ(GetMusicStatus().current_level, 10000);
  BgmFade(1000, 10000);
  sys::AdvanceTimers(50);
  // KillTimer fails when there is no such timer, which makes it a test of whether the fade is
  // still running.
  EXPECT_FALSE(sys::KillTimer(window, kMusicFadeTimer)) << "the first tick ended the fade";
  EXPECT_EQ(GetMusicStatus().current_level, 10000);
}

TEST_F(MusicTest, FadeMovesTheLevelAndStopSetsItsTarget) {
  BgmFade(1000, 0);
  sys::AdvanceTimers(50);
  // A tick comes every 50 ms, so 1000 ms is 20 ticks and each moves the level by 10000 / 20 = 500.
  // The remaining 950 ms are the other 19 ticks.
  EXPECT_EQ(GetMusicStatus().current_level, 9500);
  sys::AdvanceTimers(950);
  EXPECT_EQ(GetMusicStatus().current_level, 0);
  EXPECT_FALSE(sys::KillTimer(window, kMusicFadeTimer));

  BgmFade(1000, 5000);
  // MusicLevel takes the target at once while the current level climbs to it: 5000 / 20 = 250 a
  // tick, so four ticks give 1000.
  EXPECT_EQ(MusicLevel, 5000);
  sys::AdvanceTimers(200);
  EXPECT_EQ(GetMusicStatus().current_level, 1000);
  BgmStop();
  // Stopping in mid-fade jumps to the target, so the next stream does not start at a half-faded
  // level.
  EXPECT_EQ(GetMusicStatus().current_level, 5000);
  sys::AdvanceTimers(1000);
  EXPECT_EQ(GetMusicStatus().current_level, 5000) << "no tick after the stop";
}

TEST_F(MusicTest, TheStreamEndsWhenTheDeviceDropsItsBuffer) {
  const std::string name = File("device.wav", Pattern(3000, 11));
  Play(name, kMusicLoop);
  WaitPlaying(name);
  // No stop is sent: the stream has to notice the loss by itself and end. TearDown then shuts down
  // a second time.
  DirectSound::Shutdown();
  EXPECT_TRUE(WaitFor([] { return !GetMusicStatus().running; }));
  EXPECT_EQ(GetMusicStatus().buffer, nullptr);
}

TEST_F(MusicTest, MissingOrEmptyFilesEndTheStream) {
  const std::string empty = dir.write("empty.wav", Wav(2, 44100, 16, "")).string();
  for (const std::string& name : {(dir.path() / "none.wav").string(), empty}) {
    Play(name, kMusicLoop);
    // The stop follows at once, so the checks hold whether or not the stream had already ended by
    // itself.
    BgmStop();
    EXPECT_FALSE(GetMusicStatus().running);
    EXPECT_TRUE(DirectSound::Instance()->buffers.empty());
  }
}

TEST_F(MusicTest, WithoutADeviceThereIsNoWindow) {
  DestroyMusicWindow();
  DirectSound::Shutdown();
  EXPECT_EQ(CreateMusicWindow(kMainWindow), nullptr);
  EXPECT_EQ(MusicWindow(), nullptr);
  const std::string name = File("x.wav", Pattern(100, 12));
  // Without a window, play, fade and stop must simply return and leave no stream running.
  Play(name, kMusicLoop);
  EXPECT_FALSE(GetMusicStatus().running);
  BgmFade(1000, 0);
  BgmStop();
}

// Stereo frames from the first to the last non-silent one.
std::size_t PlayedFrames(const std::string& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  std::size_t first = 0;
  while (first + 1 < out.size() && out[first] == 0 && out[first + 1] == 0) first += 2;
  std::size_t last = out.size();
  while (last >= first + 2 && out[last - 1] == 0 && out[last - 2] == 0) last -= 2;
  return last > first ? (last - first) / 2 : 0;
}

// A real run through SDL's "disk" driver at the real pace: a file larger
// than the ring buffer loops without a gap or a changed sample.
TEST(MusicDisk, LargeFileLoopsSeamlessly) {
  // Declared outside the block below, so the output file outlives the audio driver and can be read
  // once the driver has closed.
  testsupport::TempDir dir;
  const std::string raw = (dir.path() / "out.raw").string();
  const std::uint32_t frames = 70000;  // 280,000 bytes, about 1.6 s
  const auto music = Pattern(frames, 13);
  const std::string name = dir.write("disk.wav", Wav(2, 44100, 16, Samples16(music))).string();
  {
    testsupport::DiskAudio disk(raw);
    ASSERT_EQ(DirectSound::Initialize(kMainWindow), sys::S_OK);
    ASSERT_NE(CreateMusicWindow(kMainWindow), nullptr);
    MusicWindowMessage(kMusicPlay, kMusicLoop, reinterpret_cast<sys::LPARAM>(name.c_str()));
    // Until the loop point is well behind (about 2.1 s of sound); a loaded
    // machine may start the device late, so the wait is bounded, not fixed.
    const auto deadline = testsupport::deadline(std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    while (std::chrono::steady_clock::now() < deadline && PlayedFrames(dir.read("out.raw")) <= frames + 20000u) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Same order as in the fixture's TearDown: stream, window, device, and then the driver at the
    // end of the block.
    BgmStop();
    DestroyMusicWindow();
    DirectSound::Shutdown();
  }
  const std::string bytes = dir.read("out.raw");
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  // The device may run before the music starts, so the first non-silent frame is taken as frame 0
  // of the file.
  std::size_t first = 0;
  while (first + 1 < out.size() && out[first] == 0 && out[first + 1] == 0) first += 2;
  std::size_t last = out.size();
  while (last >= first + 2 && out[last - 1] == 0 && out[last - 2] == 0) last -= 2;
  const std::size_t played = (last - first) / 2;
  ASSERT_GT(played, frames + 20000u) << "the loop point was reached";
  std::size_t mismatches = 0;
  // Output frame 70000 must equal file frame 0. A gap or a dropped frame shifts everything after
  // it, so it shows as a large count, while a single changed frame counts as one.
  for (std::size_t f = 0; f < played; ++f) {
    const std::size_t m = f % frames;
    if (out[first + 2 * f] != music[2 * m] || out[first + 2 * f + 1] != music[2 * m + 1]) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
