/*
 * Plays effect cues by name, at once or after a delay, and makes unit directions for effects. An
 * immediate cue passes the recent-name guard, then the volume chain and the path lookup, and ends
 * in a replaceable sink. A delayed cue becomes a CSoundEffect that goes through the same guard and
 * playback in its update, so it is tested when it is due, not when it is requested.
 */
#include "effect/engine/effect_sound.h"

#include <algorithm>
#include <cmath>

#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "vlib/fmath.h"
#include "vlib/global_xorshift.h"

namespace detail_effect_sound {

int play_wave(const char* path, std::int32_t volume, std::uint32_t flags, float gain) {
  return static_cast<int>(DirectSound::PlayWave(path, volume, flags, gain));
}

EffectSoundSink& sink() {
  static EffectSoundSink s = play_wave;
  return s;
}

constexpr double kTwoPi = 6.28318530717958647692;

// Steps 3 and 4 of a cue that passed the recent-sound guard.
int play_now(const char* name, int volume) {
  const std::int32_t channel = ApplyMasterVolume(EffectChannelLevel);
  if (channel == 0 || EffectSoundVolume == 0) return 1;
  const std::int32_t level = EffectSoundLevel(volume, channel);
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  const char* path = GetFilePath(table, 9, name);
  if (!path || !*path) return -1;
  // Shifts 0..10000 down to DirectSound's range of -10000..0, so level 10000 plays at full volume
  // and 0 is silent.
  return sink()(path, level - 10000, 0xC0, 1.0f);
}

// False when the cue played less than 0.05 s ago; else enters it.
bool pass_recent_guard(const std::string& name) {
  auto& recent = EffectRecentSounds();
  // Presence alone blocks the cue, whatever time is stored. The name is entered before the volume
  // is looked at, so a muted cue blocks its repeats too.
  if (recent.count(name)) return false;
  recent.emplace(name, 0.05);
  return true;
}

}  // namespace detail_effect_sound

EffectSoundSink SetEffectSoundSink(EffectSoundSink sink) {
  EffectSoundSink old = detail_effect_sound::sink();
  detail_effect_sound::sink() = sink ? sink : detail_effect_sound::play_wave;
  return old;
}

std::int32_t EffectSoundLevel(std::int32_t volume, std::int32_t channel) {
  // With EffectSoundVolume 75, volume 50 and channel 10000, 3750 / 100 truncates to 37, so the
  // level is 3700 and not 3750.
  const std::int64_t level = (static_cast<std::int64_t>(EffectSoundVolume) * volume / 100 * channel) / 100;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(level, 0, 10000));
}

int PlayEffectSound(const char* name, int volume, double delay) {
  if (!name) return 1;
  if (delay > 0.0) {
    new CSoundEffect(name, volume, delay);
    return 1;
  }
  if (!detail_effect_sound::pass_recent_guard(name)) return 1;
  return detail_effect_sound::play_now(name, volume);
}

CSoundEffect::CSoundEffect(const char* name_, int volume_, double delay)
    : CEffect(16, 1, 1, -delay, 1), name(name_ ? name_ : ""), cueVolume(volume_) {}

bool CSoundEffect::Update(double) {
  if (detail_effect_sound::pass_recent_guard(name)) detail_effect_sound::play_now(name.c_str(), cueVolume);
  return false;
}

D3DXVECTOR3 DirectionFromAngles(float a, float b) {
  const double ca = std::cos(static_cast<double>(a));
  return D3DXVECTOR3(static_cast<float>(std::cos(static_cast<double>(b)) * ca), static_cast<float>(std::sin(static_cast<double>(a))),
                     static_cast<float>(std::sin(static_cast<double>(b)) * ca));
}

D3DXVECTOR3 RandomDirection() {
  // Separate variables fix the order of the two draws, which the evaluation of call arguments
  // would leave open.
  const float r1 = varune::random_unit_float({0.0f, 1.0f});
  const float r2 = varune::random_unit_float({0.0f, 1.0f});
  return DirectionFromAngles(static_cast<float>(detail_effect_sound::kTwoPi * r1),
                             static_cast<float>(detail_effect_sound::kTwoPi * r2));
}

D3DXVECTOR3 RandomFlatDirection() {
  const float r = varune::random_unit_float({0.0f, 1.0f});
  const double a = detail_effect_sound::kTwoPi * r;
  return D3DXVECTOR3(static_cast<float>(std::cos(a)), 0.0f, static_cast<float>(std::sin(a)));
}
