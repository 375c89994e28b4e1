/*
 * Checks the requests that temporarily lower music or sound effects, and the conversion of gains
 * to levels from 0 to 10000. Requests live in state shared by the whole program: for each channel
 * the smallest live factor wins, and a channel with nothing below 1.0 counts as inactive. Each
 * test therefore releases what it added, or the next one would start with lowered volumes.
 */
#include "platform/volume_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VARUNE_TEST_NS {

TEST(VolumeRequests, GainToVolume) {
  struct Case {
    double gain;
    std::int32_t level;
  };
  // The expected levels fit 10000 plus 3320 x log10(gain), with the loss cut toward zero. For 0.5
  // the loss is 999.4, which gives 9001; for 0.0001 it is 13280, beyond the range, which gives 0.
  // Gains above 1 stop at 10000, and a NaN gives 0.
  for (const Case c : {Case{1.0, 10000}, Case{2.0, 10000}, Case{0.0, 0}, Case{-1.0, 0}, Case{0.95, 9927},
                       Case{0.5, 9001}, Case{0.001, 40}, Case{0.0001, 0}, Case{std::nan(""), 0}}) {
    EXPECT_EQ(GainToVolume(c.gain), c.level) << c.gain;
  }
}

TEST(VolumeRequests, SmallestFactorPerChannelWins) {
  VolumeRequestHandle music = AddVolumeRequest(0.5, true, false);
  VolumeRequestHandle both = AddVolumeRequest(0.2, true, true);
  EXPECT_NE(music.key, 0u);
  EXPECT_NE(both.key, music.key);
  VolumeLowering state = GetVolumeLowering();
  EXPECT_DOUBLE_EQ(state.music_factor, 0.2);
  EXPECT_DOUBLE_EQ(state.sound_factor, 0.2);
  EXPECT_TRUE(state.music_active);
  EXPECT_TRUE(state.sound_active);

  // With the 0.2 gone, music rises to the 0.5 that is left, while sound has no request at all and
  // turns inactive.
  ReleaseVolumeRequest(both);
  EXPECT_EQ(both.key, 0u);
  ReleaseVolumeRequest(both);  // an empty handle does nothing
  state = GetVolumeLowering();
  EXPECT_DOUBLE_EQ(state.music_factor, 0.5);
  EXPECT_TRUE(state.music_active);
  EXPECT_FALSE(state.sound_active);
  ReleaseVolumeRequest(music);
  EXPECT_FALSE(GetVolumeLowering().music_active);
}

TEST(VolumeRequests, FactorsAreClampedAndNotANumberIsRefused) {
  VolumeRequestHandle loud = AddVolumeRequest(1.5, true, true);
  EXPECT_NE(loud.key, 0u);
  EXPECT_FALSE(GetVolumeLowering().sound_active) << "stored as 1.0: lowers nothing";
  EXPECT_EQ(AddVolumeRequest(std::numeric_limits<double>::quiet_NaN(), true, true).key, 0u);
  // The request stored as 1.0 is still alive here, so the result is the smaller of 1.0 and the
  // clamped 0.0.
  VolumeRequestHandle silent = AddVolumeRequest(-3.0, false, true);
  EXPECT_DOUBLE_EQ(GetVolumeLowering().sound_factor, 0.0);
  ReleaseVolumeRequest(silent);
  ReleaseVolumeRequest(loud);
}

TEST(VolumeRequests, ApplyMasterVolumeScalesEffectsWhileARequestLowersThem) {
  EXPECT_EQ(ApplyMasterVolume(8000), 8000);
  VolumeRequestHandle music_only = AddVolumeRequest(0.1, true, false);
  EXPECT_EQ(ApplyMasterVolume(8000), 8000) << "a music request leaves effects alone";
  VolumeRequestHandle half = AddVolumeRequest(0.5, false, true);
  EXPECT_EQ(ApplyMasterVolume(10000), 9001);
  // A level above 10000 is cut to full before it is lowered, so 12000 gives the same as 10000.
  EXPECT_EQ(ApplyMasterVolume(12000), 9001);
  EXPECT_EQ(ApplyMasterVolume(0), 0);
  EXPECT_EQ(ApplyMasterVolume(-5), 0);
  // Halving costs about 999 wherever the level starts: 9001 - 999 = 8002. The tolerance of 1
  // covers rounding on the way through the gain.
  EXPECT_NEAR(ApplyMasterVolume(9001), 8002, 1);
  ReleaseVolumeRequest(half);
  ReleaseVolumeRequest(music_only);
  EXPECT_EQ(ApplyMasterVolume(9001), 9001);
}

std::int32_t Recorded(double factor) { return static_cast<std::int32_t>(factor * 10); }

TEST(VolumeRequests, ChannelConversionsDefaultToFullChannels) {
  // These factors are percentages: 50.0 is a gain of 0.5, hence 9001.
  EXPECT_EQ(EffectLevelFromFactor(100.0), 10000);
  EXPECT_EQ(EffectLevelFromFactor(50.0), 9001);
  EXPECT_EQ(VoiceLevelFromFactor(0.0), 0);
  SetChannelLevelConversions(Recorded, Recorded);
  // An installed conversion gets the factor as passed, not divided by 100: 50.0 x 10 = 500.
  EXPECT_EQ(EffectLevelFromFactor(50.0), 500);
  EXPECT_EQ(VoiceLevelFromFactor(0.5), 5);
  // Null brings the defaults back. The installed functions would otherwise stay in force for later
  // tests.
  SetChannelLevelConversions(nullptr, nullptr);
  EXPECT_EQ(EffectLevelFromFactor(50.0), 9001);
}

TEST(VolumeRequests, SetChangesALiveRequestClampedAndIgnoresEmptyAndNotANumber) {
  VolumeRequestHandle music = AddVolumeRequest(1.0, true, false);
  EXPECT_FALSE(GetVolumeLowering().music_active);
  SetVolumeRequest(music, 0.25);
  EXPECT_DOUBLE_EQ(GetVolumeLowering().music_factor, 0.25);
  SetVolumeRequest(music, std::nan(""));
  SetVolumeRequest(VolumeRequestHandle{}, 0.0);
  EXPECT_DOUBLE_EQ(GetVolumeLowering().music_factor, 0.25);
  SetVolumeRequest(music, -3.0);
  EXPECT_DOUBLE_EQ(GetVolumeLowering().music_factor, 0.0);
  SetVolumeRequest(music, 7.0);
  EXPECT_FALSE(GetVolumeLowering().music_active) << "clamped to 1";
  // Releasing zeroes the key only in the handle it is given, so this copy keeps the old key and
  // can test a stale one.
  VolumeRequestHandle gone = music;
  ReleaseVolumeRequest(music);
  SetVolumeRequest(gone, 0.1);  // a released key changes nothing
  EXPECT_FALSE(GetVolumeLowering().music_active);
}

}  // namespace
