// The flower light: the body of the in-place class its keeper drives.
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/traps.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_flower_light {

// Keeps a flower light glowing by spawning floor rings, rising streaks and drifting motes around
// its position at fixed tick rates. UpdateFlowerLight holds no state of its own: it reads the
// light's flags, position and scale, and what it spawns runs on its own tracks.
const float kLightUp[3] = {0.0f, 1.0f, 0.0f};

// A flat ring on the floor and its camera-facing twin, alike in all else;
// a `grow` above 0 grows both from nothing to that size.
void RingPair(const char* texture, const float at[3], float size, std::uint32_t colour, double life, float grow) {
  const BillboardParam p = Template(at, size, size, colour);
  CBillboard* pair[2] = {Attach(new CPrimitive(p, 5, 0, kLightUp, 0, life), texture), NewBillboard(texture, p, 5, life)};
  for (CBillboard* b : pair) {
    if (!b) continue;
    // With grow at 0 the pair keeps its given size; the slow rings start at size 0 and depend on
    // this track to show.
    if (grow > 0.0f) SizeTo(b, grow, grow, EaseRoot2);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 1;
  }
}

}  // namespace detail_flower_light

using namespace detail_flower_light;

bool UpdateFlowerLight(CFlowerLight& light, double) {
  // Hidden ends the light by returning false; inactive keeps it alive and merely spawns nothing.
  if (light.hidden) return false;
  if (!light.active) return true;
  const float* P = light.position;
  const float s = light.scale;
  for (int i = ticks(Span(light), 0.1); i > 0; --i) RingPair("circle_02", P, 0.9f * s, 0x28969632u, 0.5, 0.0f);
  for (int i = ticks(Span(light), 0.9); i > 0; --i) RingPair("circle_11", P, 0.0f, 0x3C969632u, 2.4, 1.2f * s);
  for (int i = ticks(Span(light), 0.1); i > 0; --i) {
    const float w = (Unit() * 0.2f + 0.2f) * s;
    const float R = (Unit() * 0.100000024f + 0.9f) * 0.900000036f * s;
    const float theta = Unit() * kTwoPi;
    const float Q[3] = {P[0] + R * std::cos(theta), P[1], P[2] + R * std::sin(theta)};
    auto* streak =
        Attach(new CPrimitive(Template(Q, 0.1f * w, 2.0f * w, 0x78969632u), 5, 0, kLightUp, 0, 1.2), "ball_03");
    if (!streak) continue;
    // Uses the same angle as Q with a radius an eighth larger, so the streak rises by 0.9 to 1.35
    // times s while leaning outwards.
    const float Z[3] = {P[0] + 1.125f * R * std::cos(theta), P[1] + (Unit() * 0.9000001f + 1.8f) * s * 0.5f,
                        P[2] + 1.125f * R * std::sin(theta)};
    MoveTo(streak, Z, EaseLinear);
    Envelope(streak, 0.2f, 0.8f);
    // The streak's long side must lie along its travel, so the unit vector from Q to Z replaces
    // the upright axis given at construction.
    D3DXVECTOR3 d(Z[0] - Q[0], Z[1] - Q[1], Z[2] - Q[2]);
    D3DXVec3Normalize(&d, &d);
    streak->axis[0] = d.x, streak->axis[1] = d.y, streak->axis[2] = d.z;
    streak->orient = 1;
    streak->faceCamera = 1;
  }
  for (int i = ticks(Span(light), 0.1); i > 0; --i) {
    const float theta = Unit() * kTwoPi;
    // Drawn evenly in radius and not in area, which makes the motes denser towards the centre.
    const float rho = Unit() * s;
    const float Q[3] = {P[0] + rho * std::cos(theta), P[1], P[2] + rho * std::sin(theta)};
    const float h = (Unit() * 0.2f + 0.2f) * s;
    CBillboard* mote = NewBillboard("ball_02", Template(Q, h, 2.0f * h, 0x5D969632u), 5, 1.4);
    if (!mote) continue;
    const float to[3] = {Q[0], Q[1] + Unit() * 0.5f * s, Q[2]};
    MoveTo(mote, to, EaseLinear);
    Envelope(mote, 0.1f, 0.7f);
    mote->depthTest = 1;
  }
  return true;
}

}  // namespace efEffect
