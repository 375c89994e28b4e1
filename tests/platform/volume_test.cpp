#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/shell_settings.h"

namespace {

TEST(GainToVolume, Table) {
  struct Case {
    double gain;
    int level;
  };
  const Case cases[] = {
      {1.0, 10000}, {0.0, 0},  {0.95, 9927}, {0.5, 9001}, {0.001, 40}, {0.0001, 0},
      {2.0, 10000}, {-1.0, 0}, {1e-300, 0},  {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GainToVolume(c.gain), c.level) << c.gain;
}

class ChannelVolumes : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    ApplyChannelVolumes();
    ResetVolumeDucking();
  }
  static void Reset() {
    MasterVolume = 100;
    MusicVolume = 35;
    SoundVolume = 95;
    VoiceVolume = 100;
    BackVolume = 100;
    MasterMute = SoundMute = MusicMute = VoiceMute = BackMute = 0;
  }
};

TEST_F(ChannelVolumes, MusicIsLinearTheOthersLogarithmic) {
  EXPECT_EQ(ComputeMusicVolume(), 3500);
  EXPECT_EQ(ComputeSoundVolume(), 9927);
  EXPECT_EQ(ComputeVoiceVolume(), 10000);
  MasterVolume = 50;
  EXPECT_EQ(ComputeMusicVolume(), 1750);
  MasterVolume = 1;
  SoundVolume = 1;
  EXPECT_EQ(ComputeSoundVolume(), 0);
  MasterVolume = 150;  // never clamped: the gain is
  VoiceVolume = 100;
  EXPECT_EQ(ComputeVoiceVolume(), 10000);
}

TEST_F(ChannelVolumes, MutesSilenceTheirChannelAndTheMasterAll) {
  MusicMute = 1;
  EXPECT_EQ(ComputeMusicVolume(), 0);
  EXPECT_EQ(ComputeSoundVolume(), 9927);
  MusicMute = 0;
  MasterMute = 1;
  ApplyChannelVolumes();
  EXPECT_EQ(MusicChannelLevel, 0);
  EXPECT_EQ(EffectChannelLevel, 0);
  EXPECT_EQ(VoiceChannelLevel, 0);
  EXPECT_EQ(BackVoiceChannelLevel, 0);
  EXPECT_EQ(StoryVoiceLevel, 0);
}

TEST_F(ChannelVolumes, DuckingLowersByTheSmallestFactorWhileItsHandlesLive) {
  ApplyChannelVolumes();
  {
    VolumeDuckHandle music = AddVolumeDuck(0.5, true, false);
    VolumeDuckHandle both = AddVolumeDuck(0.2, true, true);
    DuckingState d = GetDuckingState();
    EXPECT_TRUE(d.music_active);
    EXPECT_TRUE(d.sound_active);
    EXPECT_DOUBLE_EQ(d.music_factor, 0.2);
    EXPECT_DOUBLE_EQ(d.sound_factor, 0.2);
    EXPECT_EQ(GetEffectiveVolume(), 699);  // (int)(0.35 x 0.2 x 10000): truncated
    // 10000 is full gain: the level of 0.2.
    EXPECT_EQ(ApplyMasterVolume(10000), GainToVolume(0.2));

    RemoveVolumeDuck(both);
    EXPECT_TRUE(both.is_null());
    d = GetDuckingState();
    EXPECT_TRUE(d.music_active);
    EXPECT_DOUBLE_EQ(d.music_factor, 0.5);
    EXPECT_FALSE(d.sound_active);
    EXPECT_EQ(ApplyMasterVolume(9927), 9927);
  }
  const DuckingState d = GetDuckingState();
  EXPECT_FALSE(d.music_active);
  EXPECT_FALSE(d.sound_active);
  EXPECT_EQ(GetEffectiveVolume(), 3500);
}

TEST_F(ChannelVolumes, DuckingRefusesNotANumberAndClampsTheRest) {
  VolumeDuckHandle nan = AddVolumeDuck(std::numeric_limits<double>::quiet_NaN(), true, true);
  EXPECT_TRUE(nan.is_null());
  RemoveVolumeDuck(nan);  // does nothing
  VolumeDuckHandle loud = AddVolumeDuck(1.5, true, true);
  EXPECT_FALSE(loud.is_null());
  DuckingState d = GetDuckingState();
  EXPECT_FALSE(d.music_active);
  EXPECT_FALSE(d.sound_active);
  VolumeDuckHandle below = AddVolumeDuck(-3.0, false, true);
  d = GetDuckingState();
  EXPECT_FALSE(d.music_active);
  EXPECT_TRUE(d.sound_active);
  EXPECT_DOUBLE_EQ(d.sound_factor, 0.0);
  EXPECT_EQ(ApplyMasterVolume(10000), 0);
}

TEST_F(ChannelVolumes, HandlesMoveAndIdsNeverRepeatZero) {
  VolumeDuckHandle a = AddVolumeDuck(0.3, true, false);
  const std::uint32_t id = a.id();
  EXPECT_NE(id, 0u);
  VolumeDuckHandle b = std::move(a);
  EXPECT_TRUE(a.is_null());
  EXPECT_EQ(b.id(), id);
  EXPECT_TRUE(GetDuckingState().music_active);
  b = VolumeDuckHandle();
  EXPECT_FALSE(GetDuckingState().music_active);
}

TEST_F(ChannelVolumes, ThreadsRegisterAndDropEntries) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        VolumeDuckHandle h = AddVolumeDuck(0.4, true, true);
        GetDuckingState();
      }
    });
  }
  for (auto& t : threads) t.join();
  const DuckingState d = GetDuckingState();
  EXPECT_FALSE(d.music_active);
  EXPECT_FALSE(d.sound_active);
}

TEST(WindowColour, HsvAndArgb) {
  struct Case {
    WindowColorHsv hsv;
    std::uint32_t argb;
  };
  const Case to_argb[] = {
      {{0, 0, 255, 153}, 0x99FFFFFFu},
      {{120, 255, 255, 255}, 0xFF00FF00u},
      {{90, 255, 255, 0}, 0x007FFF00u},
      {{240, 255, 255, 255}, 0xFF0000FFu},
  };
  for (const Case& c : to_argb) EXPECT_EQ(HsvToArgb(c.hsv), c.argb) << c.hsv.hue;

  struct Back {
    std::uint32_t argb;
    WindowColorHsv hsv;
  };
  const Back to_hsv[] = {
      {0xFF0000FFu, {240, 255, 255, 255}},
      {0x80808080u, {0, 0, 128, 128}},   // grey
      {0x99FFFFFFu, {0, 0, 255, 153}},
      {0xFFFF0080u, {330, 255, 255, 255}},  // negative hue wraps
      {0xFFFFFF00u, {60, 255, 255, 255}},   // red wins a tie with green
      {0xFF00FFFFu, {180, 255, 255, 255}},  // green wins a tie with blue
  };
  for (const Back& c : to_hsv) {
    const WindowColorHsv h = ArgbToHsv(c.argb);
    EXPECT_EQ(h.hue, c.hsv.hue) << std::hex << c.argb;
    EXPECT_EQ(h.saturation, c.hsv.saturation) << std::hex << c.argb;
    EXPECT_EQ(h.value, c.hsv.value) << std::hex << c.argb;
    EXPECT_EQ(h.alpha, c.hsv.alpha) << std::hex << c.argb;
  }
}

}  // namespace
