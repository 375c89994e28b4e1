// The fire spiral (slow, fast and ringed) and the wind vortices.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/spells.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace {

constexpr std::uint32_t kPatchRing = 0xA0C85032u;
constexpr std::uint32_t kPatchEmber = 0xC8F0321Fu;

CFire* SpiralFirePatch(const float at[3], float emberSize, float emberSpread, int emberLimit, double emberLife,
                 float flameSize, float ringSize, double delay) {
  auto* patch =
      new CFire(at, emberSize, emberSpread, emberLimit, kPatchRing, kPatchEmber, 0, 0.04, emberLife, flameSize, ringSize);
  // A negative elapsed makes the patch wait until delay has passed.
  patch->elapsed = -delay;
  return patch;
}

}  // namespace

// Two opposite arms of fire patches wind in to P, and the blast follows when they meet. Every
// delay is divided by D, so D = 2 plays the whole sequence twice as fast; the last patches start
// at 2.0 / D, together with the first blast sounds.
void SpawnFireSpiral(const float P[3], float s, double D) {
  // A speed that cannot divide the times is taken as the slow one.
  if (!(D > 0.0) || !std::isfinite(D)) D = 1.0;
  for (int i = 0; i <= 50; ++i) {
    const double t = 0.04 * i / D;
    const float a = 0.25132743f * static_cast<float>(i) + 1.5707964f;
    // The square root makes the arms close in slowly at first and quickly at the end: step 32 of
    // 50 is still at 0.6 of the full radius. The angle grows by 0.2513 a step, two full turns over
    // the 50 steps.
    const float r = 23.0f * s * std::sqrt(1.0f - static_cast<float>(i) / 50.0f);
    const float dx = r * std::cos(a), dz = r * std::sin(a);
    const float at[2][3] = {{P[0] + dx, P[1], P[2] + dz}, {P[0] - dx, P[1], P[2] - dz}};
    for (const auto& x : at) {
      // At step 50 the radius is zero, so both patches of the pair fall on P itself; they are
      // larger, live longer and throw embers, which the earlier ones do not.
      if (i < 50) SpiralFirePatch(x, 0.0f, 0.0f, 0, 0.7, 1.2f * s, 1.5f * s, t);
      else SpiralFirePatch(x, 0.6f, 13.5f, 36, 1.6, 5.0f * s, 5.0f * s, t);
    }
  }
  for (const char* cue : {"ef063", "ef064", "ef704", "ef703", "ef077b", "ef078b", "ef929b", "ef082"})
    PlayEffectSound(cue, 100, 2.0 / D);
  for (int k = 0; k < 20; ++k) {
    const float w = (9.0f + 3.0f * Unit()) * s;
    const float h = (0.5f + 2.5f * Unit()) * s;
    const float rotation = kTwoPi * Unit();
    const float at[3] = {P[0], P[1] + h, P[2]};
    CPrimitive* p = NewPrimitive("wind_00", Template(at, w, w, 0x64C85032u, rotation), 5, 0.7);
    if (!p) continue;
    p->orient = 1;
    SizeTo(p, 3.0f * w, 3.0f * w, EaseRoot2);
    const float rate = 0.5f + 0.5f * Unit();
    // The low bit of the random number picks the direction of turn.
    const float signedRate = (varune::global_xorshift_next() & 1u) != 0 ? rate : -rate;
    p->channels[CHANNEL_ROTATION].Set(DriftValue1, EaseLinear, &signedRate, nullptr, 1);
    Envelope(p, 0.2f, 0.6f);
    // The gusts start at random between 2.0 / D and 2.2 / D, just after the last patches.
    Delay(p, (2.0 + 0.2 * EffectRandom()) / D);
  }
  const float Q[3] = {P[0], P[1] + 3.0f * s, P[2]};
  for (int i = 0; i < 3; ++i)
    DelayModel(SpawnTexturedModel(Q, 0xC8C85032u, 32.0f * s, 0xC8C86432u, 0.3f, 0.5), (2.2 + 0.05 * i) / D);
  for (const std::uint32_t colour : {0x78FFFFFFu, 0x78C85032u}) {
    auto* rings = new CConcentrate(Q, colour, 5, static_cast<double>(0.15f), static_cast<double>(0.005f), 24.0f * s,
                                   0.2f);
    rings->elapsed = -2.2 / D;
  }
  for (int q = 0; q < 2; ++q)
    for (const char* cue : {"ef077", "ef147", "ef148"}) PlayEffectSound(cue, 100, 0.8 * q / D);
}

void SpawnFireSpiralRings(const float P[3], float s) {
  // At speed 2 the arms meet after 1.0 s. The rings of patches below follow from the inside out at
  // 1.35, 1.5 and 1.65 s.
  SpawnFireSpiral(P, s, 2.0);
  for (int k = 1; k <= 3; ++k) {
    const float radius = 6.0f * static_cast<float>(k) * s;
    // The middle ring is turned by half of the eighth-turn spacing, so its patches stand in the
    // gaps of its neighbours.
    const float offset = k == 2 ? 0.39269909f : 0.0f;
    for (int j = 0; j < 8; ++j) {
      const float b = static_cast<float>(j) * 0.78539819f + offset;
      const float at[3] = {P[0] + radius * std::cos(b), P[1], P[2] + radius * std::sin(b)};
      SpiralFirePatch(at, 0.0f, 0.0f, 24, 0.800000011920929, 2.4000001f * s, 3.0f * s, 1.2 + 0.15 * k);
    }
  }
  PlayEffectSound("ef078b", 100, 1.0);
  PlayEffectSound("ef079", 100, 1.0);
}

namespace {

// A "wind_00" piece of a vortex: a billboard, or a quad lying flat.
CBillboard* VortexPiece(bool flat, const float at[3], float size, float rotation, std::uint32_t colour) {
  const BillboardParam p = Template(at, size, size, colour, rotation);
  // The two makers return different pointer types, so one side is cast to give the conditional a
  // single type.
  CBillboard* b = flat ? static_cast<CBillboard*>(NewPrimitive("wind_00", p, 5, 0.6)) : NewBillboard("wind_00", p, 5, 0.6);
  if (b) b->depthTest = 0;
  return b;
}

void WindVortexPieces(bool flat, const float P[3], std::uint32_t C, float s, int n, float g) {
  // Only the alpha is reduced: 0xC8, which is 200, becomes 80.
  const std::uint32_t faint = WithAlpha(C, static_cast<std::uint32_t>(0.4 * static_cast<double>(C >> 24)));
  for (int i = 0; i < n; ++i) {
    const double t = 0.05 * i;
    if (CBillboard* swirl = VortexPiece(flat, P, s, -1.2566371f, C)) {
      const float size[2] = {2.0f * s, 2.0f * s}, sizeExtra[2] = {0.2f, 2.0f * s};
      swirl->channels[CHANNEL_SIZE].Set(LerpValue2TwoStage, EaseLinear, size, sizeExtra, 2);
      const float turn = -4.0840702f, turnExtra = 0.2f;
      swirl->channels[CHANNEL_ROTATION].Set(LerpValue1Until, EaseLinear, &turn, &turnExtra, 1);
      Envelope(swirl, 0.1f, 0.7f);
      Delay(swirl, t);
    }
    // The ring begins at the size and angle the swirl is heading for. Its extra wait of 0.12 s is
    // 0.2 of the 0.6 s life, the same fraction the swirl's two tweens are given, so these numbers
    // belong together.
    if (CBillboard* ring = VortexPiece(flat, P, 2.0f * s, -4.0840702f, faint)) {
      SizeTo(ring, 3.2f * s, 3.2f * s, EaseLinear);
      Envelope(ring, 0.0f, 0.5f);
      Delay(ring, t + 0.12000000178813934);
    }
    // Written as a negated test so that a NaN g also leaves out the flare.
    if (!(g > 0.0f)) continue;
    if (CBillboard* flare = VortexPiece(flat, P, 2.0f * s, -4.0840702f, 0x50FFFFFFu)) {
      SizeTo(flare, 2.0f * g * s, 2.0f * g * s, EaseRoot2);
      Envelope(flare, 0.0f, 0.5f);
      Delay(flare, t + 0.12000000178813934);
    }
  }
}

}  // namespace

void SpawnWindVortex(const float P[3], std::uint32_t C, float s, int n, float g) { WindVortexPieces(false, P, C, s, n, g); }

void SpawnWindVortexFlat(const float P[3], float s, float g) { WindVortexPieces(true, P, 0xC8C85032u, s, 3, g); }

}  // namespace efEffect
