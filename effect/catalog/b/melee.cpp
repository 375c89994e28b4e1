// Melee hits: the rotating ring hit, the ground wave, the downward blow,
// the directed shock, the hit composites, the ground burst and the dust.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/hits.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

// ---- CRotateHit ----

CRotateHit::CRotateHit(const float position_[3], std::uint32_t colour_, double duration_, float size_)
    : size(size_), colour(colour_), duration(duration_) {
  // Lays two rings on the same spot that open from zero radius to 1.4 × size and spin at equal and
  // opposite rates; Update then adds the wind streaks round them.
  std::copy(position_, position_ + 3, position);
  Preload({"wind_00", "effect01"});
  for (int i = 0; i < 2; ++i) {
    bool built = false;
    CEffectModel* m = BlowModel({position, {0.0f, 0.15f * size, 0.0f}, 0.0f, WithAlpha(colour, 255),
                                 WithAlpha(colour, 50), {0.0f, 0.01f, 6.0f, 1.0f}, 0.6, 32, 1.2f, 0.65f, "effect01"},
                                true, &built);
    if (!built) continue;  // kept untextured, still
    const float grown[3] = {1.4f * size, 0.15f * size, 1.4f * size};
    ModelScaleTo(m, grown, EaseLinear);
    ModelSpinRate(m, i == 0 ? 0.9424779f : -0.9424779f);
    ModelWindow(m, 0.0f, 0.35f);
  }
}

bool CRotateHit::Update(double) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const float at[3] = {position[0], position[1] + 1.0f, position[2]};
  // The number of streaks depends on the time passed and not on the frame rate, a long frame
  // laying several at once.
  for (int n = ticks(Span(*this), 0.025); n > 0; --n) {
    // r is 0 to 49, so the streak's alpha byte runs from 100 to 149 over plain white.
    const std::uint32_t r = BlowX() % 50u;
    const double life = 0.35 + 0.15000000000000002 * EffectRandom();
    const float s = (0.8f + 0.9f * Unit()) * size;
    const float a = Unit() * kTwoPi;
    SpawnWindStreak(at, 1.0f, s, a, ((r + 100u) << 24) | 0xFFFFFFu, up, life);
  }
  return duration > elapsed;
}

// ---- CWaveImpact (the dispatcher's in-place class) ----

void SetUpWaveImpact(CWaveImpact& wave, const float position[3], float size) {
  std::copy(position, position + 3, wave.position);
  // Update reloads size from scale when it starts the waves, so both have to be set here.
  wave.size = size;
  wave.scale = size;
}

// Lays the first wave at once; the waves that follow come from UpdateWaveImpact.
void StartWaveImpact(CWaveImpact& wave) {
  SpawnTexturedModel2(wave.position, wave.inner, wave.size, wave.outer, 1.0f, wave.waveLife);
  wave.waves = 2;  // counted from one more than the waves made
}

bool UpdateWaveImpact(CWaveImpact& wave, double) {
  // Zero means not started yet. The start leaves the counter at 2, so this runs once, in the first
  // update.
  if (wave.waves == 0) {
    wave.size = wave.scale;
    StartWaveImpact(wave);
  }
  // With no interval there is only the first wave and the object stays alive; a zero step never
  // reaches ticks.
  if (wave.waveInterval == 0.0) return true;
  for (int n = ticks(Span(wave), wave.waveInterval); n > 0; --n) {
    SpawnTexturedModel2(wave.position, wave.inner, wave.size, wave.outer, 1.0f, wave.waveLife);
    // The counter runs one ahead of the waves made, so a limit of 4 gives three waves. The test
    // comes after a wave is laid, so a limit below 3 still gives two.
    if (++wave.waves >= wave.waveLimit) return false;
  }
  return true;
}

// ---- CDownHitEx ----

CDownHitEx::CDownHitEx(const float position_[3], float size_) : size(size_) {
  // Everything a small hit shows is made here; only a size of 2.5 or more goes on in Update, with
  // the spark column.
  std::copy(position_, position_ + 3, position);
  Preload({"ball_02", "ball_03"});
  SpawnTexturedModel2(position, 0xA06464C8u, 13.0f * size, 0xC8C85032u, 1.0f, 0.9);
  const float raised[3] = {position[0], position[1] + 0.7f * size, position[2]};
  new CExplode(raised, 2.24f * size, false, 0x00C85032u, -1, true, 1.0, 1.4f * size, 0.0f);
  const float h = 0.5f * size;
  for (int i = 0; i < 24; ++i) {
    const float theta = UnitBelowOne() * kTwoPi;
    const float rho = Unit() * size;
    const float s0 = (0.15f + 0.35f * Unit()) * h;
    // Gives an alpha of 140 to 254.
    const std::uint32_t alpha = 140u + BlowX() % 115u;
    const double life = 0.8 + 0.3999999999999999 * EffectRandom();
    const float at[3] = {position[0] + rho * std::cos(theta), position[1], position[2] + rho * std::sin(theta)};
    const float b = UnitBelowOne() * kTwoPi;
    const float a = UnitBelowOne() * kTwoPi;
    float d[3];
    BlowDirection(a, b, d);
    const float k = 1.8f - 1.4f * Unit();
    const float m = (1.0f + Unit()) * h;
    const float g = 7.0f + 7.0f * Unit();
    CBillboard* p = NewBillboard("ball_02", Template(at, s0, s0, WithAlpha(0xC86432u, alpha)), 5, life);
    // All the random values are drawn before this point, so a mote that fails takes as many as one
    // that works.
    if (!p) continue;
    // The upward part outweighs the random direction at ordinary sizes: with h = 1, g is 7 to 14
    // and k at most 1.8, so the speed lies between 5.2 and 15.8, always upward.
    const float v[3] = {k * d[0] * m * h, (g * h + k * d[1]) * h, k * d[2] * m * h};
    const float fall[3] = {0.0f, -15.0f * h, 0.0f};
    Ballistic(p, v, fall, EaseLinear);
    Envelope(p, 0.0f, 0.7f);
  }
  for (const char* cue : {"ef073", "ef060", "ef061"}) PlayEffectSound(cue, 100, 0.0);
  if (size >= 2.5f) {
    PlayEffectSound("ef803", 100, 0.0);
    PlayEffectSound("ef078b", 100, 0.0);
  }
}

bool CDownHitEx::Update(double dt) {
  // The same threshold as the extra sounds in the constructor; a smaller hit ends at its first
  // update.
  if (size < 2.5f) return false;
  // Tests the time at the start of the frame, so the frame that crosses 0.25 s still lays its
  // sparks. The object then idles until 0.5 s.
  if (elapsed - dt < 0.25) {
    for (int n = ticks(Span(*this), 0.01); n > 0; --n) {
      const double life = 0.4 + 0.09999999999999998 * EffectRandom();
      const float A = 1.6f * (1.6f + 0.99999988f * Unit());
      const float u = Unit();
      // Squaring u favours the short sparks. With size 3, A = 3.2 and u = 0.5 the factor is 0.525
      // and B about 3.53; C is then 1 to 10 % of B.
      const float B = (0.45f + 0.3f * u * u) * A * 0.7f * size;
      const float C = (0.01f + 0.09f * Unit()) * B;
      const std::uint32_t alpha = 160u + BlowX() % 80u;
      const float D = (3.0f + 3.0f * Unit()) * A;
      const float theta = UnitBelowOne() * kTwoPi;
      // The level part has length 1 and the rise is 5 to 10, so sparks leave at about 79 to 84
      // degrees. The length is never near zero, which is why the division needs no check.
      float v[3] = {std::cos(theta), 5.0f + 5.0f * Unit(), std::sin(theta)};
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (float& c : v) c /= len;
      // Starts on a circle of radius size at the same theta as the flight, so each spark leans
      // away from the centre.
      const float from[3] = {position[0] + size * std::cos(theta), position[1], position[2] + size * std::sin(theta)};
      SpawnSparkFlight(from, WithAlpha(0xC84146u, alpha), B, C, v, D, life);
    }
  }
  return elapsed < 0.5;
}

// ---- CDirImpact ----

namespace {

const float kMeleeConeTop[3] = {255.0f, 230.0f, 180.0f};
const float kMeleeConeBottom[3] = {200.0f, 50.0f, 50.0f};

// A thrust cone along `d` (ring colours, alpha bytes 0 / 150, aligned);
// null when its mesh cannot be built.
CEffectModel* MeleeCone(const float at[3], const float scale[3], double life, float top, float bottom, const float d[3]) {
  // Both callers give a negative height and keep it negative through their scale tweens, so the
  // cone does not turn over on the way.
  CEffectModel* m = BlowModel({at, {scale[0], scale[1], scale[2]}, 0.0f, 0xFFFF6446u, 0xFFFF6446u,
                               {0.0f, 0.0f, 3.0f, 1.0f}, life, 32, top, bottom, "effect06"},
                              false);
  if (!m) return nullptr;
  ModelWindow(m, 0.1f, 0.7f);
  ModelGradient(m, kMeleeConeTop, kMeleeConeBottom);
  ModelAlphaBytes(m, 0, 150);
  ModelAlign(m, d);
  return m;
}

}  // namespace

// Sends one long cone ahead at once, from 0.5 to 2 lengths out, thinning to nothing as it
// stretches fourfold. Offsets are multiples of direction, so it has to be a unit vector for length
// to mean a distance.
CDirImpact::CDirImpact(const float position_[3], const float direction_[3], float length_) : length(length_) {
  std::copy(position_, position_ + 3, position);
  std::copy(direction_, direction_ + 3, direction);
  Preload({"effect01", "effect06", "circle_11"});
  const float L = length;
  float at[3], to[3];
  BlowAdd3(at, position, direction, 0.5f * L);
  BlowAdd3(to, position, direction, 2.0f * L);
  const float scale[3] = {0.3f * L, -0.5f * L, 0.3f * L};
  if (CEffectModel* m = MeleeCone(at, scale, 0.56, 1.2f, 0.0f, direction)) {
    MoveModel(m, to, EaseRoot2);
    const float shrunk[3] = {0.0f, -2.0f * L, 0.0f};
    ModelScaleTo(m, shrunk, EaseRoot2);
  }
  PlayEffectSound("ef073", 100, 0.0);
  PlayEffectSound("ef044", 100, 0.0);
}

bool CDirImpact::Update(double) {
  const float L = length;
  // Four rings at 0.07 s steps need 0.28 s and eight cones at 0.04 s steps 0.32 s, so the rings
  // are done before the last cone ends the effect. They also come first within a long frame.
  if (rings < 4) {
    for (int n = ticks(Span(*this), 0.07); n > 0 && rings < 4; --n) {
      float at[3];
      BlowAdd3(at, position, direction, 0.2f * L);
      CEffectModel* m = BlowModel({at, {0.5f * L, 0.0f, 0.5f * L}, 0.0f, 0xFF6464C8u, 0xFF6464C8u,
                                   {0.0f, 0.01f, 3.0f, 0.8f}, 0.4, 16, 1.0f, 1.0f, "effect01"},
                                  false);
      // A ring model that cannot be built ends the whole effect, including the cones still to
      // come; a missing circle below only leaves out that circle.
      if (!m) return false;
      // The ring closes to zero radius while it is drawn out from flat to three lengths along the
      // direction.
      const float grown[3] = {0.0f, 3.0f * L, 0.0f};
      ModelScaleTo(m, grown, EaseRoot2);
      const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      m->textureWindowTween.Set(LerpValue4, EaseRoot2, whole, nullptr, 4);
      ModelWindow(m, 0.3f, 0.6f);
      const float blue[3] = {100.0f, 100.0f, 200.0f};
      ModelGradient(m, blue, blue);
      ModelAlphaBytes(m, 30, 60);
      ModelAlign(m, direction);
      if (CPrimitive* p = NewPrimitive("circle_11", Template(at, 0.0f, 0.0f, 0x646464C8u), 5, 0.4)) {
        std::copy(direction, direction + 3, p->axis);
        p->orient = 1;
        SizeTo(p, 1.3f * 0.5f * L, 1.3f * 0.5f * L, EaseRoot2);
        Envelope(p, 0.2f, 0.3f);
      }
      ++rings;
    }
  }
  for (int n = ticks(Span(*this), 0.04); n > 0; --n) {
    const float k = static_cast<float>(cones);
    // Later cones are smaller and further out: f falls from 1 to 5/12 over the eight. With L = 8
    // the first has its home at 2 and the last at 9.
    const float f = (12.0f - k) / 12.0f;
    float home[3], at[3];
    BlowAdd3(home, position, direction, (k + 2.0f) * L / 8.0f);
    // Each cone appears 0.4 lengths beyond its home and is drawn back to it while it widens
    // sixfold. Its height depends on f alone, not on L.
    BlowAdd3(at, home, direction, 0.4f * L);
    const float scale[3] = {0.2f * L * f, -8.0f * f, 0.2f * L * f};
    CEffectModel* m = MeleeCone(at, scale, 0.4, 1.2f, 0.6f, direction);
    if (!m) return false;
    MoveModel(m, home, EaseRoot2);
    const float grown[3] = {1.2f * L * f, -2.0f * f, 1.2f * L * f};
    ModelScaleTo(m, grown, EaseRoot2);
    if (++cones >= 8) return false;
  }
  return true;
}

// ---- dust ----

void SpawnDustPuff(const float position[3], float size) {
  SpawnSmokePuff(position, 0xA0F0F0F0u, size, nullptr, 0.0);
}

void SpawnDustSmoke(const float position[3], float size) {
  const float raised[3] = {position[0], position[1] + 0.25f * size, position[2]};
  auto* smoke = new CSmoke(raised, size, 0xA0F0F0F0u, nullptr, 0.015, 1.0f, 0.0f);
  // A positive start puts the smoke 0.4 s into its own clock, the opposite of the negative starts
  // used elsewhere as delays.
  smoke->elapsed = 0.4;
}

// ---- composites ----

namespace {

void MeleeGlow(const char* texture, const float pos[3], double life, float size, std::uint32_t colour, double delay) {
  if (CBillboard* b = SpawnBillboard(texture, pos, life, size, colour, 5)) Delay(b, delay);
}

// 32 sparks out of a ball of 0.8 × size, each starting within 0.2 s.
void MeleeIbukiSparks(const float position[3], float size, std::uint32_t colour) {
  for (int i = 0; i < 32; ++i) {
    const float b = Unit() * kTwoPi;
    const float a = Unit() * kTwoPi;
    float d[3];
    BlowDirection(a, b, d);
    // The square root moves sparks toward the outside of the ball. With size 10 and a draw of
    // 0.25, r is 4 and the spark runs from 2 to 3.6 units out.
    const float r = std::sqrt(Unit()) * size * 0.8f;
    const float q = 0.15f + 1.05f * Unit();
    float from[3], to[3];
    BlowAdd3(from, position, d, 0.5f * r);
    BlowAdd3(to, position, d, 0.9f * r);
    CBillboard* p = NewBillboard("ball_02", Template(from, 0.5f * q, 0.5f * q, colour), 5, 0.4);
    if (!p) continue;
    MoveTo(p, to, EaseLinear);
    SizeTo(p, q, q, EaseRoot2);
    Envelope(p, 0.1f, 0.7f);
    p->elapsed = EffectRandomBetween(0.0, -0.2);
  }
}

}  // namespace

void SpawnIbukiStrike(const float position[3], float) {
  // The scale argument is unnamed and ignored; this strike has a fixed size of 6.
  SpawnImpactSet2(position, 6.0f, 0.0f);
  SpawnMagicRings(position, 0xC85A5AE6u, 6.0f, 2, 1.0f, 0.0);
  MeleeGlow("hit1", position, 0.2, 12.0f, 0xA06464C8u, 0.0);
  MeleeGlow("hit1", position, 0.2, 12.0f, 0xA06464C8u, 0.05);
  SpawnGlowBurst(position, 0xC8C86432u, 6.0f, 0.0);
  new CIbukiSkill1(position, 0x786464C8u, 70.0f, -0.1f);
}

void SpawnIbukiBurst(const float position[3], float size, int variant, float rotation, float width) {
  // Variant 1 changes the colours and replaces the layered hits with a single spark ball; any
  // other value takes the full set. Both share the glow burst, the loose sparks and the closing
  // skill effect.
  SpawnGlowBurst(position, variant == 1 ? 0xC8969632u : 0xC8C86432u, size, 0.0);
  if (variant == 1) {
    SpawnSparkBall(position, true, 0.5f * size, 3.4028235e38f, 1.0f, 3.0f, size, true, 4, 0.0);
  } else {
    for (int i = 0; i < 3; ++i) MeleeGlow("circle_30", position, 0.3, 1.5f * size, 0x64C86496u, 0.05 * i);
    SpawnHitSparks2(position, 0xC8C85032u, size, 16, 1.0f, 1.0, 0.0);
    SpawnImpact(position, 0x78DC4669u, size, 0.0f, 0xC8DC4669u, 2.0f, false, 0.0);
    SpawnBallSparks(position, 0x8CC86496u, 0.3f, 1.1f * size, 6, 0.6, 0.0);
    SpawnHitSparks2(position, 0xF0C83232u, 1.2f * size, 12, 0.5f, 0.8, 0.0);
    SpawnMagicRings(position, 0xC8C86432u, size, 2, 1.0f, 0.0);
  }
  MeleeIbukiSparks(position, size, variant == 1 ? 0xC8969632u : 0xC8C85032u);
  new CIbukiSkill1(position, variant == 1 ? 0x78969632u : 0x78C85032u, rotation, width);
}

void SpawnIbukiBurstSmall(const float position[3], float scale, int variant) {
  // A scale of 0 stands for the default size, here 6 and in the large burst 12.
  SpawnIbukiBurst(position, scale == 0.0f ? 6.0f : scale, variant, 40.0f, -0.1f);
}

void SpawnIbukiBurstLarge(const float position[3], float scale, int variant) {
  const float size = scale == 0.0f ? 12.0f : scale;
  for (int i = 0; i < 24; ++i) {
    const double life = 0.4 + 0.1 * EffectRandom();
    // For the default size of 12 the streaks are about 10.1 to 16.4 long, and their width is 0.2
    // to 2 % of that.
    const float length = (1.6f + Unit()) * 1.5f * 0.35f * size;
    const float width = (0.002f + 0.018f * Unit()) * length;
    const float rotation = Unit() * kTwoPi;
    const float pivot = 2.7f + 0.5f * Unit();
    const std::uint32_t alpha = 160u + BlowX() % 80u;
    // Drawn before the streak is made, so a failed streak does not shift the random values of the
    // next.
    const double delay = 0.2 * EffectRandom();
    if (CBillboard* b = SpawnSparkStreak(position, WithAlpha(0xFFFFFFu, alpha), life, length, width, rotation, pivot))
      Delay(b, delay);
  }
  const std::uint32_t ring = variant == 1 ? 0x64969632u : 0x64C85032u;
  MeleeGlow("circle_11", position, 0.4, 2.0f * size, ring, 0.0);
  MeleeGlow("circle_11", position, 0.4, 2.0f * size, ring, 0.05);
  MeleeGlow("circle_04", position, 0.4, 4.0f * size, 0x64FFFFFFu, 0.0);
  PlayEffectSound("ef061", 100, 0.0);
  PlayEffectSound("sb006", 100, 0.0);
  SpawnIbukiBurst(position, size, variant, 80.0f, -0.1f);
}

void SpawnRotateHit(const float position[3]) {
  PlayEffectSound("ef073", 100, 0.0);
  PlayEffectSound("ef810", 100, 0.0);
  new CRotateHit(position, 0xC8C83232u, 0.3, 9.0f);
}

namespace {

void MeleeThrustCone(const float position[3], const float d[3], float ahead, const float scale[3], float reach,
                const float grown[3], double life, double delay) {
  float at[3], to[3];
  // ahead and reach are distances from position along d: the cone starts at the first and glides
  // to the second.
  BlowAdd3(at, position, d, ahead);
  BlowAdd3(to, position, d, reach);
  CEffectModel* m = MeleeCone(at, scale, life, 1.2f, 0.0f, d);
  if (!m) return;
  MoveModel(m, to, EaseRoot2);
  ModelScaleTo(m, grown, EaseRoot2);
  DelayModel(m, delay);
}

}  // namespace

void SpawnThrustCones(const float position[3], float angle, double delay) {
  // Angle 0 points along positive z, π/2 along positive x, always level.
  const float d[3] = {std::sin(angle), 0.0f, std::cos(angle)};
  const float scale[3] = {4.5f, -7.5f, 4.5f};
  const float grown[3] = {0.0f, -30.0f, 0.0f};
  // Each cone runs from 7.5 to 30 units ahead in 0.25 s, the second 0.1 s after the first,
  // thinning to nothing as it grows four times as long.
  for (int i = 0; i < 2; ++i) MeleeThrustCone(position, d, 7.5f, scale, 30.0f, grown, 0.25, 0.1 * i + delay);
  PlayEffectSound("ef044", 100, delay);
}

void SpawnRotateHitBurst(const float position[3]) {
  static const float kOffsets[8][2] = {{5, 0}, {5, -5}, {0, -5}, {-5, -5}, {-5, 0}, {-5, 5}, {0, 5}, {5, 5}};
  // Goes twice round the square of eight offsets, each burst 0.02 s after the one before: the
  // second lap starts at 0.16 s and the last burst at 0.3 s.
  for (int i = 0; i < 16; ++i) {
    const float at[3] = {position[0] + kOffsets[i % 8][0], position[1], position[2] + kOffsets[i % 8][1]};
    SpawnGroundBurst(at, 0, 3.0f, 6.0f, 0.3, -0.02 * i);
  }
  for (const char* cue : {"ef060", "ef061", "ef073", "ef810"}) PlayEffectSound(cue, 100, 0.0);
  new CRotateHit(position, 0xC86464C8u, 0.3, 12.0f);
}

void SpawnDirThrust(const float position[3], float angle) {
  for (const char* cue : {"ef073", "ef810", "ef703"}) PlayEffectSound(cue, 100, 0.0);
  const float d[3] = {std::sin(angle), 0.0f, std::cos(angle)};
  const float scale[3] = {0.0f, -24.0f, 0.0f};
  const float grown[3] = {3.6f, -6.0f, 3.6f};
  for (int i = 0; i < 4; ++i) MeleeThrustCone(position, d, 6.0f, scale, 18.0f, grown, 0.3, 0.08 * i);
  PlayEffectSound("ef044", 100, 0.0);
  new CRotateHit(position, 0xC8C83232u, 0.3, 12.0f);
}

void SpawnDownHitCombo(const float position[3], float scale) {
  const float s = scale == 0.0f ? 6.0f : scale;
  const float w = 0.7f * s;
  // One hit point: impact, ball sparks, hit sparks and rings, all held back by the same delay so
  // they start together.
  auto four = [](const float at[3], float size, double delay) {
    SpawnImpact(at, 0xA0C85032u, size, 0.0f, 0xDCC85032u, 1.2f, true, delay);
    SpawnBallSparks(at, 0x8CC86432u, 0.15f, 1.1f * size, 8, 0.6, delay);
    SpawnHitSparks2(at, 0xF0C85032u, 1.2f * size, 12, 0.5f, 0.8, delay);
    SpawnMagicRings(at, 0xDCC85032u, size, 2, 1.0f, delay);
  };
  for (int k = 1; k <= 3; ++k) {
    for (int j = 0; j < 8; ++j) {
      // Three rings of eight points at s, 2s and 3s, starting 0.15 s apart outward. The middle
      // ring is turned by π/8, so its points fall between those of its neighbours.
      const float theta = static_cast<float>(j) * kBlowPi / 4.0f + (k == 2 ? kBlowPi / 8.0f : 0.0f);
      const float at[3] = {position[0] + k * s * std::cos(theta), position[1], position[2] + k * s * std::sin(theta)};
      four(at, w, 0.15 * k);
    }
  }
  four(position, s, 0.0);
  // Half of s goes in as the size, so the default 6 gives 3 and passes the 2.5 threshold for the
  // spark column; a scale below 5 does not.
  new CDownHitEx(position, 0.5f * s);
}

void SpawnIbukiBlast(const float position[3], float size) {
  for (int i = 0; i < 2; ++i) {
    CBillboard* b = NewBillboard("hit1", Template(position, 0.0f, 0.0f, 0xA06464C8u), 5, 0.2);
    if (!b) continue;
    SizeTo(b, 2.0f * size, 2.0f * size, EaseRoot2);
    Envelope(b, 0.0f, 0.7f);
    // The second flash follows the first by 0.05 s, each opening from nothing to 2 × size.
    Delay(b, 0.05 * i);
  }
  SpawnGlowBurst(position, 0xC8C86432u, size, 0.0);
  for (int i = 0; i < 3; ++i) MeleeGlow("circle_30", position, 0.3, 1.5f * size, 0x64C86496u, 0.05 * i);
  SpawnHitStreaks(position, 0x64C86496u, 2.5f * size, 16, 1.0f, 1.2, 0.0);
  MeleeIbukiSparks(position, size, 0xC8C86496u);
  for (int i = 0; i < 2; ++i)
    DelayModel(SpawnTexturedModel(position, 0x32C86496u, 5.0f * size, 0x64C86496u, 0.4f, 0.6), 0.1 * i);
  for (const char* cue : {"ef061", "sb006", "sb023"}) PlayEffectSound(cue, 100, 0.0);
}

// ---- the ground burst ----

bool SpawnGroundBurst(const float position[3], std::uint8_t visible, float r, float h, double life,
                      double startElapsed) {
  // Gives every part the same depth setting and start time, so a negative startElapsed holds back
  // the whole burst as one. It accepts null, so results can be passed in unchecked.
  auto mark = [&](CBillboard* b) {
    if (!b) return;
    b->depthTest = visible;
    b->elapsed = startElapsed;
  };
  if (CBillboard* pillar = NewBillboard("ball_05", Template(position, 2.0f * r, 0.0f, 0x64C86432u, 0.0f, 0.0f, 1.0f),
                                        5, life)) {
    // The pillar closes from a half width of 2r to nothing while it rises to h.
    SizeTo(pillar, 0.0f, h, EaseRoot4);
    Envelope(pillar, 0.0f, 0.7f);
    mark(pillar);
  }
  mark(SpawnFlatPrimitive("circle_02", position, 1.2 * life, 1.7f * r, 0xFFC89664u, 5));
  // Size, colour and life are drawn once and shared by all eight drops; only their directions and
  // speeds differ.
  const float w = (0.1f + 0.4f * Unit()) * r;
  const std::uint32_t alpha = BlowX() % 115u + 140u;
  const std::uint32_t colour = WithAlpha(0xC86432u, alpha);
  const double T = 0.8 + 0.39999999999999991 * EffectRandom();
  // Speeds are scaled to a burst 18 high: at h = 18, k0 is 1 and the upward speed is 20 to 40,
  // plus or minus at most 5 from the random direction.
  const float k0 = h / 18.0f;
  for (int i = 0; i < 8; ++i) {
    const float first = BlowU(0.0f, kTwoPi);
    const float second = BlowU(0.0f, kTwoPi);
    float d[3];
    // The angles are passed in the reverse of their draw order; swapping the two draws would
    // change the directions a given random sequence yields.
    BlowDirection(second, first, d);
    const float m = 5.0f - 4.0f * Unit();
    const float k = (1.0f + Unit()) * k0;
    const float q = Unit();
    CBillboard* b = NewBillboard("ball_02", Template(position, w, w, colour), 5, T);
    if (!b) continue;
    const float v[3] = {m * d[0] * k, 20.0f * (1.0f + q) * k0 + m * d[1], m * d[2] * k};
    const float g[3] = {0.0f, -10.0f, 0.0f};
    Ballistic(b, v, g, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
    mark(b);
  }
  mark(SpawnFlatPrimitive("circle_04", position, 1.1 * life, 1.2f * r, 0x64C89664u, 5));
  // The result is true even when some parts could not be made.
  return true;
}

}  // namespace efEffect
