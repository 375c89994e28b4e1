#pragma once
// Effect sounds (a cue by name, now or after a delay, with the effect volume
// chain and a short guard against the same cue starting twice) and the
// effect random draws from the program-wide xorshift generator.
#include <cstdint>
#include <string>

#include "effect/engine/effect.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

// 1 when a delayed cue's CSoundEffect was made, 1 when the cue is skipped
// (played less than 0.05 s ago) or muted, else what PlayWave returns.
int PlayEffectSound(const char* name, int volume, double delay);

// The level of the volume chain: ((E × volume) / 100 × S) / 100 in 64 bits,
// clamped to 0..10000, with E = EffectSoundVolume and S the sound-effect
// channel level after the master volume.
std::int32_t EffectSoundLevel(std::int32_t volume, std::int32_t channel);

// A cue held back for its delay by the registry, played once by its update.
class CSoundEffect : public CEffect {
 public:
  CSoundEffect(const char* name, int volume, double delay);
  bool Update(double dt) override;

  std::string name;
  std::int32_t cueVolume;
};

// What stands in front of DirectSound::PlayWave (tests record through it).
using EffectSoundSink = int (*)(const char* path, std::int32_t volume, std::uint32_t flags, float gain);
// Null puts DirectSound::PlayWave back; returns the previous sink.
EffectSoundSink SetEffectSoundSink(EffectSoundSink sink);

// The lower and upper bound of one uniform draw.
struct RandomRange {
  double lower;
  double upper;
};
// lower + (upper − lower) · c, c = (o1 + o2 · 2³²) / 2⁶⁴ from two xorshift
// outputs summed in double: 1.0 (the upper bound) when the sum rounds up
// to 2⁶⁴. Inline: the effects draw it in their hottest loops.
inline double EffectRandomCore(const RandomRange& range) {
  std::uint32_t words[2];
  varune::global_xorshift_draw2(varune::xorshift_draw_t::effect_random, words);
  const double sum = static_cast<double>(words[0]) + static_cast<double>(words[1]) * 4294967296.0;
  return range.lower + (range.upper - range.lower) * (sum * 0x1p-64);
}
// A uniform double in [0, 1] from two xorshift outputs (53 bits).
inline double EffectRandom() { return EffectRandomCore(RandomRange{0.0, 1.0}); }
// (cos b · cos a, sin a, sin b · cos a): a the elevation, b the azimuth.
D3DXVECTOR3 DirectionFromAngles(float a, float b);
// DirectionFromAngles(2π·r1, 2π·r2) with two random_unit_float draws.
D3DXVECTOR3 RandomDirection();
// (cos a, 0, sin a) with a = 2π·r.
D3DXVECTOR3 RandomFlatDirection();
