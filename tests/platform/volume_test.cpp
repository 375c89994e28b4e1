/*
 * Checks how the volume settings and mutes turn into channel levels, how requests lower the music
 * on top of that, and how window colours convert between HSV and ARGB. The settings are global
 * percentages that the tests write directly. The fixture puts them back before and after each test
 * and then applies them, so that no stored channel level outlives the test that caused it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/shell_settings.h"
#include "platform/volume_requests.h"

namespace VARUNE_TEST_NS {

class ChannelVolumes : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    ApplyChannelVolumes();
  }
  // The values matter to the tests: 35 % and 95 % are what the expected 3500 and 9927 come from.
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
  // Master and channel multiply: 0.5 x 0.35 x 10000 = 1750.
  EXPECT_EQ(ComputeMusicVolume(), 1750);
  MasterVolume = 1;
  SoundVolume = 1;
  // 1 % of 1 % is a gain of 0.0001, which is too small for the logarithmic scale and ends at 0.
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
  // The levels compared below are stored values, so they have to be computed again after the mute
  // is set.
  ApplyChannelVolumes();
  EXPECT_EQ(MusicChannelLevel, 0);
  EXPECT_EQ(EffectChannelLevel, 0);
  EXPECT_EQ(VoiceChannelLevel, 0);
  EXPECT_EQ(BackVoiceChannelLevel, 0);
  EXPECT_EQ(StoryVoiceLevel, 0);
}

TEST_F(ChannelVolumes, TheMusicFollowsRequestsThatLowerIt) {
  ApplyChannelVolumes();
  EXPECT_EQ(GetEffectiveVolume(), 3500);
  VolumeRequestHandle sounds = AddVolumeRequest(0.2, false, true);
  EXPECT_EQ(GetEffectiveVolume(), 3500) << "a request for the sounds leaves the music";
  VolumeRequestHandle music = AddVolumeRequest(0.2, true, false);
  // Master at 100 % leaves the music setting times the request. The product falls just under 700
  // in floating point, so truncation gives 699.
  EXPECT_EQ(GetEffectiveVolume(), 699);  // (int)(0.35 x 0.2 x 10000): truncated
  ReleaseVolumeRequest(music);
  ReleaseVolumeRequest(sounds);
  EXPECT_EQ(GetEffectiveVolume(), 3500);
}

TEST_F(ChannelVolumes, ConversionsOfFactorsFollowTheSettings) {
  EXPECT_EQ(EffectLevelForFactor(100.0), 9927);  // 95 % of full
  EXPECT_EQ(VoiceLevelForFactor(100.0), 10000);
  MasterVolume = 50;
  // The factor, the channel setting and the master multiply: 1.0 x 1.0 x 0.5.
  EXPECT_EQ(VoiceLevelForFactor(100.0), GainToVolume(0.5));
  VoiceMute = 1;
  EXPECT_EQ(VoiceLevelForFactor(100.0), 0);
  MasterMute = 1;
  // SoundMute is still 0 here, so the silence comes from the master alone.
  EXPECT_EQ(EffectLevelForFactor(100.0), 0);
}

// Hue is in degrees, the other parts run from 0 to 255, and alpha is the top byte of the packed
// colour.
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
  // At hue 90 red is halfway down, 127.5, and is truncated to 0x7F. That row also has alpha 0,
  // which must not wipe out the colour.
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
  // For 0xFFFF0080 red is largest, so the hue is 60 x (0 - 128) / 255, about -30, and adding 360
  // gives 330. Grey has no spread between its parts, so it has no hue of its own and 0 is
  // expected.
  for (const Back& c : to_hsv) {
    const WindowColorHsv h = ArgbToHsv(c.argb);
    EXPECT_EQ(h.hue, c.hsv.hue) << std::hex << c.argb;
    EXPECT_EQ(h.saturation, c.hsv.saturation) << std::hex << c.argb;
    EXPECT_EQ(h.value, c.hsv.value) << std::hex << c.argb;
    EXPECT_EQ(h.alpha, c.hsv.alpha) << std::hex << c.argb;
  }
}

}  // namespace
