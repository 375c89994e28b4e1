/*
 * Keeps a program-wide set of volume-lowering requests and turns linear gains into channel levels.
 * Adding, releasing or changing a request marks the set as changed, and the next query recomputes
 * the per-channel minimum and caches it. The master volume step reads that combined state, while
 * the effect and voice conversions go through two replaceable function pointers outside the lock.
 */
#include "platform/volume_requests.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace {

struct Request {
  double factor;
  bool lowers_music;
  bool lowers_sounds;
};

struct RequestSet {
  std::mutex lock;
  std::map<std::uint32_t, Request> requests;
  std::uint32_t next_key = 0;
  std::atomic<bool> changed{false};
  VolumeLowering cached;
};

RequestSet& RequestsSet() {
  // Never deleted, so a request released by a static destructor at exit still finds a live lock
  // and map.
  static auto* set = new RequestSet;
  return *set;
}

std::int32_t FullChannelLevel(double factor) {
  // Factor 100 gives gain 1.0 and level 10000; factor 50 gives gain 0.5 and level 9001.
  return GainToVolume(std::clamp(100.0 * 100.0 * factor / 1000000.0, 0.0, 1.0));
}

std::atomic<ChannelLevelConversion> g_effect_conversion{FullChannelLevel};
std::atomic<ChannelLevelConversion> g_voice_conversion{FullChannelLevel};

}  // namespace

std::int32_t GainToVolume(double gain) {
  // Written as a negated test so that a NaN gain also ends up silent.
  if (!(gain > 0.0)) return 0;
  if (gain >= 1.0) return 10000;
  // Gain 0.5 gives log10 = -0.30103, times 3320 = -999.4, truncated to -999, so level 9001.
  const double v = std::clamp(std::trunc(std::log10(gain) * 3320.0000000000005), -10000.0, 0.0);
  return 10000 + static_cast<std::int32_t>(v);
}

VolumeRequestHandle AddVolumeRequest(double factor, bool lowers_music, bool lowers_sounds) {
  if (std::isnan(factor)) return {};
  factor = std::clamp(factor, 0.0, 1.0);
  RequestSet& set = RequestsSet();
  std::lock_guard<std::mutex> guard(set.lock);
  std::uint32_t key = set.next_key + 1;
  // Key 0 marks an empty handle, so the counter skips it when it wraps.
  if (key == 0) key = 1;
  set.next_key = key;
  set.requests[key] = {factor, lowers_music, lowers_sounds};
  // A factor of 1.0 cannot lower a minimum that starts at 1.0, so the cached state stays valid.
  if (factor < 1.0) set.changed.store(true);
  return {key};
}

void ReleaseVolumeRequest(VolumeRequestHandle& handle) {
  if (handle.key == 0) return;
  RequestSet& set = RequestsSet();
  std::lock_guard<std::mutex> guard(set.lock);
  if (set.requests.erase(handle.key) != 0) set.changed.store(true);
  handle.key = 0;
}

void SetVolumeRequest(const VolumeRequestHandle& handle, double factor) {
  if (handle.key == 0 || std::isnan(factor)) return;
  factor = std::clamp(factor, 0.0, 1.0);
  RequestSet& set = RequestsSet();
  std::lock_guard<std::mutex> guard(set.lock);
  const auto it = set.requests.find(handle.key);
  // A copy of a handle whose request was already released finds no entry here and changes nothing.
  if (it == set.requests.end() || it->second.factor == factor) return;
  it->second.factor = factor;
  set.changed.store(true);
}

VolumeLowering GetVolumeLowering() {
  RequestSet& set = RequestsSet();
  std::lock_guard<std::mutex> guard(set.lock);
  if (!set.changed.load()) return set.cached;
  VolumeLowering state;
  for (const auto& [key, r] : set.requests) {
    if (r.lowers_music) state.music_factor = std::min(state.music_factor, r.factor);
    if (r.lowers_sounds) state.sound_factor = std::min(state.sound_factor, r.factor);
  }
  state.music_active = state.music_factor < 1.0;
  state.sound_active = state.sound_factor < 1.0;
  set.cached = state;
  set.changed.store(false);
  return state;
}

std::int32_t ApplyMasterVolume(std::int32_t level) {
  const VolumeLowering state = GetVolumeLowering();
  if (!state.sound_active) return level;
  const std::int32_t a = level - 10000;
  double gain;
  // Level 0 means true silence; the formula alone would leave a gain of about 0.001.
  if (a <= -10000) {
    gain = 0.0;
  } else if (a >= 0) {
    gain = 1.0;
  } else {
    gain = std::clamp(std::pow(10.0, a / 3320.0), 0.0, 1.0);
  }
  // Level 9001 with sound factor 0.5: a = -999, gain about 0.50015, product about 0.25007, result
  // 8002.
  return GainToVolume(state.sound_factor * gain);
}

void SetChannelLevelConversions(ChannelLevelConversion effect, ChannelLevelConversion voice) {
  // A null pointer restores the default, so the stored pointers can be called without a check.
  g_effect_conversion.store(effect ? effect : FullChannelLevel);
  g_voice_conversion.store(voice ? voice : FullChannelLevel);
}

std::int32_t EffectLevelFromFactor(double factor) { return g_effect_conversion.load()(factor); }
std::int32_t VoiceLevelFromFactor(double factor) { return g_voice_conversion.load()(factor); }
