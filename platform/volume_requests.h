#pragma once
// Channel levels and the requests that lower them for a while.
//
// Levels run 0 (silent) .. 10000 (full); a buffer plays at level - 10000
// hundredths of a decibel. Any part of the game may register a request
// that lowers the music, the sounds (effects and voices), or both, by a
// linear factor; per channel the smallest factor of the live requests wins.
// The set is guarded by its own lock, so requests may come and go on any
// thread.
#include <cstdint>

// A linear gain as a level: g <= 0 gives 0, g >= 1 gives 10000, else
// 10000 + trunc(log10(g) x 3320) clamped to -10000..0.
std::int32_t GainToVolume(double gain);

// The key of one request, 0 when it holds none.
struct VolumeRequestHandle {
  std::uint32_t key = 0;
};

// Registers a request (factor clamped to 0..1). A factor that is not a
// number registers nothing and gives an empty handle.
VolumeRequestHandle AddVolumeRequest(double factor, bool lowers_music, bool lowers_sounds);
// Erases the request of a handle that holds a key and empties the handle;
// an empty handle does nothing.
void ReleaseVolumeRequest(VolumeRequestHandle& handle);
// Changes the factor of a live request (clamped to 0..1). An empty handle,
// an unchanged factor and a factor that is not a number change nothing.
void SetVolumeRequest(const VolumeRequestHandle& handle, double factor);

// The combined state: per channel the smallest factor of the live requests
// (1.0 without any) and whether it lowers anything (factor < 1).
struct VolumeLowering {
  double music_factor = 1.0;
  double sound_factor = 1.0;
  bool music_active = false;
  bool sound_active = false;
};
VolumeLowering GetVolumeLowering();

// An effect or voice level with the sound requests applied: unchanged while
// none lowers the sounds, else GainToVolume(factor x 10^((level - 10000) / 3320)).
std::int32_t ApplyMasterVolume(std::int32_t level);

// The shell's conversions from a linear factor to an effect or a voice
// channel level (0 while the game is silenced or the channel is off). Until
// the shell installs its own, both treat every channel setting as 100 % and
// unmuted: GainToVolume(clamp(100 x 100 x factor / 1000000, 0, 1)).
using ChannelLevelConversion = std::int32_t (*)(double factor);
void SetChannelLevelConversions(ChannelLevelConversion effect, ChannelLevelConversion voice);
std::int32_t EffectLevelFromFactor(double factor);
std::int32_t VoiceLevelFromFactor(double factor);
