// Ring particles, the aura rings of units (ten particles at random places
// on a circle round a point) and the flat spinning wind quad.
#include "effect/catalog/a/parts_common.h"
#include "effect/engine/effect.h"
#include "effect/shared/tracks.h"
#include "platform/log.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

// Makes one rising particle whose path has the same shape for any life: speeds are divided by the
// life and accelerations by its square, so the total travel depends on scale and the draws alone.
// The life must be above 0, since it is a divisor.
CBillboard* SpawnRingParticle(const float pos[3], float scale, std::uint32_t colour, std::uint32_t endColour, int kind,
                              double life) {
  const float s0 = scale * (0.8f + 0.2f * Unit());
  const float rotation = kTwoPi * Unit();
  CBillboard* b = NewBillboard("ball_02", Template(pos, s0, s0, colour, rotation), kind, life);
  if (!b) return nullptr;
  const float theta = kTwoPi * Unit();
  const float v = 5.0f * Unit();
  // k sets a pull back against the sideways speed. The drift stops after 1 / −k of the life, which
  // is between about 63 % and 77 %, and then reverses. Upwards the pull adds to the speed, so with
  // scale 1 the particle ends about 4.75 to 7 above its start.
  const float k = -(1.3f + 0.3f * Unit());
  const float g = 7.5f + 4.5f * Unit();
  const float L = static_cast<float>(life);
  const float c = varune::cos_float(theta), s = varune::sin_float(theta);
  const float velocity[3] = {v * c * scale / L, scale / L, v * s * scale / L};
  const float accel[3] = {k * v * c * scale / (L * L), g * scale / (L * L), k * v * s * scale / (L * L)};
  Ballistic(b, velocity, accel, EaseLinear);
  SizeTo(b, 1.6f * s0, 1.6f * s0, EaseLinear);
  ColourTo(b, endColour);
  Envelope(b, 0.2f, 0.6f);
  return b;
}

namespace detail_catalog_a {

// One layer of a ring: the start colour, the colour it runs to over its life, and the part kind.
struct RingParticle {
  std::uint32_t colour, endColour;
  int kind;
};

// The ten angles are drawn independently, so particles may bunch together. All layers of one place
// share the same point, but each particle draws its own size and drift, so they soon separate. The
// raise is added to the height as it is, not multiplied by scale.
void AuraRing(const float centre[3], float radius, float scale, float raise, const RingParticle* particles,
              int count) {
  for (int i = 0; i < 10; ++i) {
    const float theta = kTwoPi * Unit();
    const float at[3] = {centre[0] + radius * varune::cos_float(theta), centre[1] + raise,
                         centre[2] + radius * varune::sin_float(theta)};
    for (int j = 0; j < count; ++j)
      SpawnRingParticle(at, scale, particles[j].colour, particles[j].endColour, particles[j].kind, 1.0);
  }
}

// The test compares the whole value, alpha included. A black with any other alpha gets kind 5, as
// entry 0 of SpawnAuraRing4 does, so a new black tint that needs kind 2 must be added here.
RingParticle Tinted(std::uint32_t colour) { return {colour, 0u, colour == 0x64000000u || colour == 0x3C000000u ? 2 : 5}; }

}  // namespace detail_catalog_a

void SpawnAuraRing(const float centre[3], float radius, float scale) {
  const RingParticle p = {0x3CC85032u, 0u, 5};
  AuraRing(centre, radius, scale, 0.0f, &p, 1);
}

void SpawnAuraRingRaised(const float centre[3], float radius, float scale) {
  // Two layers make twenty particles. The first runs to a half-dark black of alpha 0x32 and the
  // second to nothing.
  const RingParticle p[2] = {{0x646464C8u, 0x32000000u, 2}, {0x1E6464C8u, 0u, 5}};
  AuraRing(centre, radius, scale, 0.6f, p, 2);
}

void SpawnAuraRing3(const float centre[3], float radius, float scale) {
  const RingParticle p = {0x506464C8u, 0u, 5};
  AuraRing(centre, radius, scale, 0.0f, &p, 1);
}

void SpawnAuraRingRaised2(const float centre[3], float radius, float scale) {
  const RingParticle p[2] = {{0x643232C8u, 0x32000000u, 2}, {0x1E3232C8u, 0u, 5}};
  AuraRing(centre, radius, scale, 0.6f, p, 2);
}

void SpawnAuraRing4(const float centre[3], int index, float radius, float scale) {
  static constexpr std::uint32_t kColours[8] = {0x00000000u, 0xB43232C8u, 0x64C86432u, 0x78643296u,
                                                0x6432C832u, 0x64000000u, 0x64969632u, 0x78C85032u};
  // The range test must stay ahead of the table read. Index 0 passes it and still creates ten
  // particles, although their alpha is 0 from start to end.
  if (index < 0 || index > 7) {
    if (EffectLogOnce("SpawnAuraRing4 colour")) LogPrintf("SpawnAuraRing4: colour index %d is not 0..7; no ring", index);
    return;
  }
  const RingParticle p = Tinted(kColours[index]);
  AuraRing(centre, radius, scale, 0.0f, &p, 1);
}

void SpawnAuraRing5(const float centre[3], int type, float radius, float scale) {
  // Unlike SpawnAuraRing4, an unlisted type is not refused: 0, 8 to 11 and negative values all get
  // the pale white ring.
  std::uint32_t colour;
  switch (type) {
    case 1: colour = 0x3CC85032u; break;
    case 2:
    case 7: colour = 0x503232C8u; break;
    case 3: colour = 0x3232C832u; break;
    case 4: colour = 0x32969632u; break;
    case 5: colour = 0x46643296u; break;
    case 6: colour = 0x3CC86432u; break;
    case 12: colour = 0x3C000000u; break;
    default: colour = 0x32FFFFFFu; break;
  }
  const RingParticle p = Tinted(colour);
  AuraRing(centre, radius, scale, 0.0f, &p, 1);
}

CPrimitive* SpawnWind(const float pos[3], std::uint32_t colour, float size, float endSize, double life, int kind) {
  const float rotation = kTwoPi * Unit();
  const float up[3] = {0.0f, 1.0f, 0.0f};
  auto* p = Attach(new CPrimitive(Template(pos, size, size, colour, rotation), kind, 1, up, 0, life), "wind_00");
  if (!p) return nullptr;
  SizeTo(p, endSize, endSize, EaseRoot2);
  const float w = 0.5f + 0.5f * Unit();
  // The low bit of a separate generator picks the sense of the spin, so both senses come up while
  // the rate keeps a size of 0.5 to 1.
  const float rate = (varune::global_xorshift_next() & 1u) ? w : -w;
  p->channels[CHANNEL_ROTATION].Set(MoveByRate, EaseLinear, &rate, nullptr, 1);
  Envelope(p, 0.2f, 0.6f);
  return p;
}

}  // namespace efEffect
