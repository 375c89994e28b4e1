// Effect sounds through a recording sink in front of PlayWave: the volume
// chain, the recent-sound guard, delayed cues and the .wav fallback; and one
// cue through the real mixer into SDL's disk audio driver.
#include <chrono>
#include <cmath>
#include <thread>

#include "effect/engine/effect_sound.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/timer.h"
#include "tests/effect/effect_fixture.h"
#include "tests/platform/disk_audio.h"
#include "tests/support/caps.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

// Follows effect cues from PlayEffectSound to the player. A recording function replaces the sink
// and appends each call to one static list, which the tests read back. The fixture points the
// program directory at a temporary one, sets the channel level to full and restores sink and level
// afterwards. UpdateEffects moves the time on, both for the guard against repeats and for delayed
// cues. The last test removes the sink and reads the samples that the real mixer wrote to disk.
struct Played {
  std::string path;
  std::int32_t volume;
  std::uint32_t flags;
  float gain;
};
// The list outlives each test, so SetUp has to empty it.
std::vector<Played>& Plays() {
  static std::vector<Played> p;
  return p;
}
// Returns 0, the result the tests expect for a cue that has started.
int Record(const char* path, std::int32_t volume, std::uint32_t flags, float gain) {
  Plays().push_back({path, volume, flags, gain});
  return 0;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test must come first: with a shorter string the unsigned subtraction would wrap and
  // compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class EffectSoundTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Only the presence of these files matters, since the recording sink never opens them.
    dir.write("sound/ef064.ogg", "not decoded here");
    dir.write("sound/se910.wav", "not decoded here");
    previous = SetEffectSoundSink(Record);
    savedLevel = EffectChannelLevel;
    EffectChannelLevel = 10000;
    Plays().clear();
  }
  void TearDown() override {
    SetEffectSoundSink(previous);
    EffectChannelLevel = savedLevel;
    EngineTest::TearDown();
  }
  testsupport::TempDir dir;
  // Declared after dir because its initialiser reads dir's path. Members are destroyed in reverse,
  // so the variable is released before the directory.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  EffectSoundSink previous = nullptr;
  std::int32_t savedLevel = 0;
};

TEST_F(EffectSoundTest, ACueStartsOnceAFrameAndAgainAfterItsGuardTime) {
  EXPECT_EQ(PlayEffectSound("ef064", 100, 0.0), 0);
  EXPECT_EQ(PlayEffectSound("ef064", 100, 0.0), 1);
  ASSERT_EQ(Plays().size(), 1u);
  EXPECT_TRUE(EndsWith(Plays()[0].path, "sound/ef064.ogg")) << Plays()[0].path;
  EXPECT_EQ(Plays()[0].volume, 0);
  EXPECT_EQ(Plays()[0].flags, 0xC0u);
  EXPECT_EQ(Plays()[0].gain, 1.0f);
  // The guard lasts 0.05 s. After 0.03 s it still refuses the cue, and after 0.06 s it has run
  // out.
  UpdateEffects(0.03);
  EXPECT_EQ(PlayEffectSound("ef064", 100, 0.0), 1);
  UpdateEffects(0.03);
  EXPECT_EQ(PlayEffectSound("ef064", 100, 0.0), 0);
  EXPECT_EQ(Plays().size(), 2u);
  // A frame of no time does not count the guard down.
  UpdateEffects(0.0);
  EXPECT_EQ(EffectRecentSounds().at("ef064"), 0.05);
}

TEST_F(EffectSoundTest, TheVolumeChainClampsAndMutes) {
  struct Case {
    const char* cue;
    int volume;
    std::int32_t e;
    bool plays;
    std::int32_t played;
  };
  // Full volume is played as 0 and silence as -10000. Half volume gives 5000 of 10000, so -5000.
  // Each case has its own cue name, or the guard would refuse it. The two-billion case would
  // overflow a 32-bit product if multiplied before clamping. An effect volume of 0 stops the cue,
  // while a cue volume of 0 still plays at -10000.
  const Case cases[] = {
      {"a", 100, 100, true, 0},          {"b", 150, 100, true, 0},        {"c", 50, 100, true, -5000},
      {"d", 0, 100, true, -10000},       {"e", 100, 0, false, 0},         {"f", 2000000000, 100, true, 0},
      {"g", -50, 100, true, -10000},
  };
  for (const Case& c : cases) {
    Plays().clear();
    EffectSoundVolume = c.e;
    EXPECT_EQ(PlayEffectSound(c.cue, c.volume, 0.0), c.plays ? 0 : 1) << c.cue;
    if (!c.plays) {
      EXPECT_TRUE(Plays().empty()) << c.cue;
    } else {
      ASSERT_EQ(Plays().size(), 1u) << c.cue;
      EXPECT_EQ(Plays()[0].volume, c.played) << c.cue;
    }
  }
  // Back to full, so the refusal below can come only from the channel level.
  EffectSoundVolume = 100;
  EffectChannelLevel = 0;
  Plays().clear();
  EXPECT_EQ(PlayEffectSound("h", 100, 0.0), 1);
  EXPECT_TRUE(Plays().empty());
  // The level comes in as an argument: the result is 5000 although the global channel level is 0
  // here.
  EXPECT_EQ(EffectSoundLevel(100, 5000), 5000);
}

TEST_F(EffectSoundTest, ADelayedCuePlaysOnceInTheFirstUpdateAfterItsDelay) {
  // 1 means nothing has started yet. The waiting cue is a live effect in the registry until it
  // plays.
  EXPECT_EQ(PlayEffectSound("ef064", 100, 0.3), 1);
  EXPECT_EQ(EffectRegistry::LiveCount(), 1);
  for (int frame = 0; frame < 2; ++frame) UpdateEffects(0.1);
  EXPECT_TRUE(Plays().empty());
  UpdateEffects(0.1);  // the delay runs out in this frame (0.3 s, within rounding)
  // One spare frame, because three steps of 0.1 may land just short of 0.3.
  UpdateEffects(0.1);
  ASSERT_EQ(Plays().size(), 1u);
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
  for (int frame = 0; frame < 5; ++frame) UpdateEffects(0.1);
  EXPECT_EQ(Plays().size(), 1u);
}

TEST_F(EffectSoundTest, ADelayedCueTakesTheVolumeOfTheEffectThatAskedForIt) {
  EffectSoundVolume = 50;
  PlayEffectSound("ef064", 100, 0.1);
  // Raised after the request but before the cue plays. The -5000 below shows that the volume of 50
  // was kept from the time of the request.
  EffectSoundVolume = 100;
  UpdateEffects(0.1);
  UpdateEffects(0.1);
  ASSERT_EQ(Plays().size(), 1u);
  EXPECT_EQ(Plays()[0].volume, -5000);
}

TEST_F(EffectSoundTest, WithoutTheOggTheWavPlays) {
  PlayEffectSound("se910", 100, 0.0);
  ASSERT_EQ(Plays().size(), 1u);
  EXPECT_TRUE(EndsWith(Plays()[0].path, "sound/se910.wav")) << Plays()[0].path;
}

// A 16-bit mono sine as a WAVE file.
std::string SineWave(std::uint32_t rate, double frequency, int frames) {
  std::string data;
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * 3.14159265358979 * frequency * i / rate));
    // WAVE samples are stored low byte first.
    data.push_back(static_cast<char>(s & 0xFF));
    data.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  // The braced lists keep zero bytes, which a C string would take as its end.
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  // 36 counts the bytes after the size field up to the samples: 4 for WAVE, 24 for the format
  // chunk and 8 for the data header. The byte rate is rate * 2, for one channel of two bytes.
  return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
         u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
}

TEST_F(EffectSoundTest, ACueThroughTheRealMixerIsNotSilent) {
  // Without a sink, cues go to the real player. TearDown puts the earlier sink back.
  SetEffectSoundSink(nullptr);
  dir.write("sound/beep.wav", SineWave(44100, 440.0, 11025));
  const std::string raw = (dir.path() / "out.raw").string();
  {
    // The inner block closes the disk driver before out.raw is read. It must also exist before
    // DirectSound starts.
    testsupport::DiskAudio disk(raw);
    ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x6000)), sys::S_OK);
    EXPECT_GE(PlayEffectSound("beep", 100, 0.0), 0);
    DirectSound* ds = DirectSound::Instance();
    const auto end = testsupport::deadline(std::chrono::seconds(10));
    // Timers are dispatched by hand until the quarter-second tone has left the buffer list. The
    // deadline keeps a stuck mixer from hanging the test.
    while (!ds->buffers.empty() && std::chrono::steady_clock::now() < end) {
      sys::DispatchTimers();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DirectSound::Shutdown();
  }
  const std::string bytes = dir.read("out.raw");
  int peak = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Both bytes are made unsigned before joining, as a negative low byte would otherwise
    // sign-extend over the high one.
    const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  }
  // Half of the tone's amplitude of 12000, so silence or a faint remnant fails.
  EXPECT_GT(peak, 6000);
}

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
