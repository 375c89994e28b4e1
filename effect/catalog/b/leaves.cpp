// Falling leaves: the leaf shower's body and the showers of ids 586 and
// 393.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/heals.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

// Ends only by its leaf limit: count carries over from update to update and the result turns false
// on the leaf that reaches it.
bool UpdateSakura(CSakura& e, double) {
  // Ten leaves for each 0.01 s mark the frame passed, at most 1000 marks.
  const int n = std::min(ticks(Span(e), 0.01), 1000);
  const float up[3] = {0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 10 * n; ++i) {
    const double life = EffectRandomBetween(0.9, 1.1) * e.duration;
    const float phi = UnitBelowOne() * kTwoPi;
    const float beta = UnitBelowOne() * kTwoPi;
    const float alpha = UnitBelowOne() * kTwoPi;
    const D3DXVECTOR3 d = DirectionFromAngles(alpha, beta);
    // Only the height of the random direction is used, made positive, so no leaf sets off
    // downward. The level part is 0.7 long: d.y = 0 gives a level start, d.y = 1 a rise of about
    // 0.82 after normalising.
    float v[3] = {0.7f * std::cos(phi), std::fabs(d.y), 0.7f * std::sin(phi)};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
      for (float& c : v) c /= length;
    const float S[3] = {e.position[0] + v[0], e.position[1] + v[1], e.position[2] + v[2]};
    const float z = varune::random_unit_float({0.75f, 1.25f}) * e.leafSize;
    const float rho = UnitBelowOne() * kTwoPi;
    auto* leaf = Attach(new CPrimitive(Template(S, z, z, e.colour, rho), e.leafKind, 0, up, 0, life), e.texture);
    if (leaf) {
      const float k = varune::random_unit_float({0.6f, 0.9f}) * e.spread;
      const int phase = varune::global_int_draw() % 100;
      // The middle point lies 70 % of the way out and the resting point on the floor: with k = 7.5
      // the level distances are 6.825 and 9.75 times v.
      const float to[3] = {S[0] + 0.7f * 1.3f * k * v[0], S[1] + 0.7f * k * v[1], S[2] + 0.7f * 1.3f * k * v[2]};
      const float rest[3] = {S[0] + 1.3f * k * v[0], e.floorHeight, S[2] + 1.3f * k * v[2]};
      BillboardChannel& sway = leaf->channels[CHANNEL_POSITION];
      sway.Set(e.glide ? SwayGlideA : SwayGlideB, nullptr, to, rest, 3);
      sway.phase = phase;
      // Named so that the draw order is fixed: u1 is drawn first although flutter uses u2 first.
      // The two entries range over ±0.3π and ±8π.
      const float u1 = Unit();
      const float u2 = Unit();
      const float width[2] = {0.0f, z};
      const float flutter[2] = {(0.6f * u2 - 0.3f) * kBlowPi, (16.0f * u1 - 8.0f) * kBlowPi};
      leaf->channels[CHANNEL_SIZE].Set(e.glide ? FlutterValueA : FlutterValueB, EaseLinear, width, flutter, 2);
      Envelope(leaf, 0.0f, 0.9f);
    }
    // Counted whether or not the leaf was made, so a texture that fails still lets the shower end.
    if (++e.count >= e.limit) return false;
  }
  return true;
}

CSakura* SpawnLeafShower(const char* texture, const float position[3], float leafSize, std::uint32_t colour,
                         float spread, int limit, float floorHeight, int kind, double duration, double delay) {
  return new CSakura(texture, position, leafSize, colour, spread, limit, floorHeight, kind, false, duration, delay);
}

void SpawnLeafHealing(const float position[3], float s, float h) {
  SpawnAreaHealing(position, s, h);
  const float at[3] = {position[0], position[1] + 0.7f * h, position[2]};
  // Three equal showers start 0.2 s apart. The leaf limit is cut to a whole number: s = 5.5 gives
  // 49.5, so 49 leaves each.
  for (int i = 0; i < 3; ++i)
    new CSakura("leaf00", at, 0.5f, 0xD2FFFFFFu, 0.9f * s * 1.4f, static_cast<int>(0.9f * s * 10.0f), position[1], 2,
                true, 3.0, 0.2 * i);
}

}  // namespace efEffect
