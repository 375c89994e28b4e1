// Thrown weapons: the fire spear and the fan, rain and storm of them.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/fields.h"
#include "effect/catalog/b/heals.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/render_state.h"
#include "render/texture.h"

namespace efEffect {

namespace detail_weapons {

using namespace detail_catalog_a;

// v normalised; a vector of no length (or not finite) becomes (0, 0, 1).
void UnitOrForward(const float v[3], float out[3]) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // The negated test also catches NaN, and the second one catches a length whose squares
  // overflowed to infinity, as components near 1e20 do.
  if (!(n > 0.0f) || !std::isfinite(n)) {
    out[0] = 0.0f, out[1] = 0.0f, out[2] = 1.0f;
    return;
  }
  for (int k = 0; k < 3; ++k) out[k] = v[k] / n;
}

// The ground direction from `from` to `to` (y dropped), normalised.
void GroundDirection(const float from[3], const float to[3], float out[3]) {
  // Points straight above one another leave no ground distance, and the result is then (0, 0, 1).
  const float d[3] = {to[0] - from[0], 0.0f, to[2] - from[2]};
  UnitOrForward(d, out);
}

// trunc(e / step) − trunc((e − dt) / step): the steps a frame passed,
// counted toward zero; none for a step or frame that is not positive.
int TruncSteps(double e, double dt, double step) {
  if (!(step > 0.0) || !(dt > 0.0) || !std::isfinite(e) || !std::isfinite(dt)) return 0;
  // With e 0.31, dt 0.02 and step 0.15 this is trunc(2.07) - trunc(1.93) = 1. Because both sides
  // cut toward zero, passing time 0 itself is not a step.
  const double n = std::trunc(e / step) - std::trunc((e - dt) / step);
  // The cap bounds the caller's loop and keeps the cast within the range of int.
  return n > 0.0 ? static_cast<int>(std::min(n, 10000.0)) : 0;
}

}  // namespace detail_weapons

using namespace detail_weapons;

// Plans the flight in three stages: from P to A in t1, waiting at A for t2, then the thrust from A
// to B in t3. Update and PathAt work with fractions of the whole time, `a` and `b` marking where
// the first two stages end: 0.5, 1.5 and 0.25 s give a total of 2.25, `a` 0.222 and `b` 0.889. A
// negative t4 means no trail, while 0 starts it at once.
CFireSpear::CFireSpear(const char* texture, const float P_[3], const float A_[3], const float B_[3], float W_,
                       float X_, int Y_, double t1, double t2, double t3, double t4)
    : CCatalogEffect(2, 0.0, 3), total(t1 + t2 + t3), trailStart(t4), W(W_), X(X_), Y(Y_), trail(t4 >= 0.0 ? 1 : 0) {
  // Without a whole time the weapon is at its target at once.
  a = total > 0.0 ? static_cast<float>(t1 / total) : 1.0f;
  b = total > 0.0 ? static_cast<float>((t1 + t2) / total) : 1.0f;
  std::copy(P_, P_ + 3, P);
  std::copy(A_, A_ + 3, A);
  std::copy(B_, B_ + 3, B);
  const float line[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  // The thrust direction is fixed here for the whole flight, so the weapon already points along A
  // to B while it travels to A.
  UnitOrForward(line, D);
  Preload({"smoke_00", "circle_04", "wind_00", "circle_11"});
  BillboardParam param = Template(P, 0.144329891f * W, W, 0xFFFFFFFFu);
  // Owned by this effect alone: Update steps it, Draw draws it and the destructor deletes it.
  sprite = new CPRSprite(param, 2, 0, D, 0, total);
  D3DTexture* t = nullptr;
  // A null name or a failed load leaves the sprite without a texture, and the flight goes on. The
  // reference gained by the load is released once the sprite has the texture.
  if (texture && LoadEffectTexture(t, texture)) {
    sprite->SetTexture(t);
    t->Release();
  }
  sprite->faceCamera = 1;
  const float fadeOut = 0.99f;
  // The fade-in ends at `a`, so the weapon is fully visible on reaching A.
  sprite->channels[CHANNEL_ALPHA].Set(FadeAlpha, EaseLinear, &a, &fadeOut, 1);
  sprite->sheet.mode = 1;
  sprite->sheet.duration = 0.7;
  // One cell is an eighth of the sheet's width; keep it equal to 1 / columns.
  sprite->sheet.cellSize[0] = 0.125f;
  sprite->sheet.cellSize[1] = 1.0f;
  sprite->sheet.columns = 8;
  sprite->sheet.frameCount = 8;
  sprite->sheet.firstFrame = 0;
  sprite->sheet.easing = EaseLinear;
}

CFireSpear::~CFireSpear() { delete sprite; }

void CFireSpear::PathAt(float u, float out[3]) const {
  if (u < a) {
    // For u of 0 or more, being below `a` means `a` is above 0, so the division holds.
    const float f = u / a;
    for (int k = 0; k < 3; ++k) out[k] = P[k] + (A[k] - P[k]) * f;
  } else if (u < b) {
    std::copy(A, A + 3, out);
  } else if (1.0f - b <= 0.0f) {
    std::copy(B, B + 3, out);  // no thrust time: at the target at once
  } else {
    // Stretches the last stage to 0..1: with `b` 0.889, a `u` of 0.944 is halfway from A to B.
    const float f = (u - b) / (1.0f - b);
    for (int k = 0; k < 3; ++k) out[k] = A[k] + (B[k] - A[k]) * f;
  }
}

bool CFireSpear::Update(double dt) {
  // While the mask is off the sprite and the trail stand still, since TruncSteps gives 0 for a
  // zero step. The path still follows `elapsed`.
  const double step = (updateMask & EffectUpdateMask) != 0 ? dt : 0.0;
  // A whole time of 0 or less (or not a number) is over at once.
  const float u = total > 0.0 ? static_cast<float>(std::min(1.0, elapsed / total)) : 1.0f;
  if (sprite) {
    sprite->elapsed += step;
    sprite->Update(step);
    // Written after the sprite's own update, so the path has the last word on the position.
    PathAt(u, sprite->current.position);
  }
  if (trail) {
    if (crossed(Span(*this), trailStart)) {
      PlayEffectSound("ef063", 100, 0.0);
      PlayEffectSound("ef064", 100, 0.0);
    }
    if (elapsed >= trailStart) {
      // Puffs come six times as often during the thrust: 0.25 s of it makes as many steps as 1.5 s
      // of waiting.
      const double every = u >= b ? 0.025 : 0.15;
      const int n = TruncSteps(elapsed - step, step, every);
      for (int k = 0; k < n; ++k) {
        // Each step gets its own moment inside the frame, so the smoke lies along the path instead
        // of bunching at the current spot. With elapsed 2.11, step 0.05 and `every` 0.025 there
        // are two, at 2.06 and 2.085, started 0.05 and 0.025 s old.
        const double tk = elapsed - step + static_cast<double>(k) * every;
        float q[3];
        PathAt(total > 0.0 ? static_cast<float>(std::min(1.0, tk / total)) : 1.0f, q);
        // Eight puffs along the weapon, from its position to 0.875 W ahead.
        for (int i = 0; i < 8; ++i) {
          const float along = 0.125f * W * static_cast<float>(i);
          const float at[3] = {q[0] + D[0] * along, q[1] + D[1] * along, q[2] + D[2] * along};
          SpawnRisingSmoke(at, 0xC8C85032u, 0.4, 0.2f * W, 1, elapsed - tk, 5.0f, 5);
        }
      }
    }
  }
  // The moment the thrust begins, t1 + t2, passed once in a flight.
  if (crossed(Span(*this), static_cast<double>(b) * total)) {
    if (Y > 0) {
      for (int i = 0; i < Y; ++i) SpawnThrustRings(0.1 * i, trail ? 0x78C85032u : 0x786464C8u);
      PlayEffectSound("ef044", 100, 0.0);
    }
    PlayEffectSound("ef037", 100, 0.0);
  }
  // Runs once, because the same update returns false below. An X of 0 means no impact at all.
  if (X > 0.0f && u >= 1.0f) {
    if (trail) {
      new CFire(B, 0.075f * X, 1.5f * X, 13, 0xA0C85032u, 0xC8F0321Fu, 1, 0.035, 1.4, X / 2.0f, X / 2.0f);
      const float above[3] = {B[0], B[1] + X / 2.0f, B[2]};
      SpawnBillboardFast("circle_11", above, 0.7, 2.5f * X, 0x64C85032u, 5);
      for (const char* cue : {"ef063", "ef064", "ef704", "ef703"}) PlayEffectSound(cue, 100, 0.0);
    } else {
      SpawnRingImpact(B, X);
      PlayEffectSound("sb020", 100, 0.0);
    }
  }
  return u < 1.0f;
}

bool CFireSpear::Draw() {
  using varune::graphic::guard_set;
  using varune::graphic::render_state_guard_t;
  render_state_guard_t lighting(D3DRS_LIGHTING, FALSE, guard_set::if_read);
  varune::graphic::world_transform_guard_t world;
  if (sprite) {
    if (sprite->kind == 6) {
      // This blend leaves the target times one minus the source colour: bright texels darken it
      // and black ones change nothing.
      render_state_guard_t source(D3DRS_SRCBLEND, D3DBLEND_ZERO, guard_set::if_read);
      render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR, guard_set::if_read);
      sprite->DrawDirect();
    } else {
      sprite->DrawDirect();
    }
  }
  return true;
}

void CFireSpear::SpawnThrustRings(double delay, std::uint32_t colour) {
  if (CPrimitive* disc = SpawnPrimitive("circle_04", A, 0.6, 4.5f * W, 0x646464C8u, D)) {
    disc->depthTest = 0;
    Delay(disc, delay);
  }
  for (int j = 0; j < 5; ++j) {
    const float f = static_cast<float>(j) / 5.0f;
    // The rings stand at 0 to 0.4 W along the thrust, and the further ones are smaller and later.
    // For W 5 the last is 2.0 ahead, grows to 6.9 instead of 7.5 and starts 0.04 s after the
    // first.
    const float along = 0.5f * W * f;
    const float at[3] = {A[0] + D[0] * along, A[1] + D[1] * along, A[2] + D[2] * along};
    const float rotation = Unit() * kTwoPi;
    auto* ring = Attach(new CPrimitive(Template(at, 0.0f, 0.0f, colour, rotation), 5, 1, D, 0, 0.6), "wind_00");
    if (!ring) continue;
    const float end = (1.0f - 0.1f * f) * 1.5f * W;
    SizeTo(ring, end, end, EaseRoot2);
    Envelope(ring, 0.0f, 0.7f);
    ring->depthTest = 0;
    Delay(ring, delay + 0.05 * f);
  }
}

CFireSpear* SpawnThrownWeapon(const char* texture, const float C[3], const float G[3]) {
  float D[3];
  GroundDirection(C, G, D);
  const float k = 0.9f + 0.399999976f * Unit();
  float A[3];
  // Pulls back 5.75 in all behind C, away from the target; the next statement lifts the point by
  // 4.5 to 6.5.
  for (int i = 0; i < 3; ++i) A[i] = C[i] - 3.25f * D[i] - 2.5f * D[i];
  A[1] += 5.0f * k;
  // No impact, no rings and no trail, over 0.6 s in all.
  return new CFireSpear(texture, C, A, G, 3.0f, 0.0f, 0, 0.3, 0.05, 0.25, -1.0);
}

void SpawnSpearFan(const float C[3], const float G[3], float s) {
  static const double kDelays[9] = {0.4, 0.1, 0.3, 0.2, 0.0, 0.35, 0.05, 0.25, 0.15};
  float D[3];
  GroundDirection(C, G, D);
  for (int i = 0; i < 9; ++i) {
    const double delay = 2.0 * kDelays[i];
    // Steps of 22.5 degrees from -90 to +90, so spear 4 sits on the middle line.
    const float t = static_cast<float>(i) * 0.392699093f - 1.5707964f;
    // Turns D about the vertical axis by t and leaves its height alone.
    const float v[3] = {D[0] * std::cos(t) + D[2] * std::sin(t), D[1], -D[0] * std::sin(t) + D[2] * std::cos(t)};
    const float k = 0.9f + 0.399999976f * Unit();
    float A[3];
    for (int j = 0; j < 3; ++j) A[j] = C[j] - 6.5f * v[j] - 5.0f * D[j];
    A[1] += 5.0f * k;
    // The trail start is on the spear's own clock, which begins at -delay, so all nine trails
    // start together 1.6 s after the call. The longest delay, 0.8, still leaves it positive and
    // the trail switched on.
    auto* spear = new CFireSpear("spear_f", C, A, G, 5.0f, s, 1, 0.5, 1.5, 0.25, 1.6 - delay);
    spear->elapsed = -delay;
  }
  PlayEffectSound("ef075", 100, 0.0);
  PlayEffectSound("ef109b", 100, 0.0);
}

void SpawnWeaponRain(const float C[3], float s) {
  for (int i = 0; i < 30; ++i) {
    const bool spear = i % 2 == 0;
    const float t = Unit() * kTwoPi;
    // The square root spreads the weapons evenly over the disc; a plain uniform radius would crowd
    // the centre.
    const float r = 13.0f * std::sqrt(Unit());
    const float P[3] = {C[0], C[1] + 13.0f, C[2]};
    // The waiting point is 7 further out than the target on the same bearing, so the weapons dive
    // inward.
    const float A[3] = {C[0] + (r + 8.0f) * std::cos(t), C[1] + 13.0f, C[2] + (r + 8.0f) * std::sin(t)};
    const float B[3] = {C[0] + (r + 1.0f) * std::cos(t), C[1], C[2] + (r + 1.0f) * std::sin(t)};
    // Even turns are spears with rings and an impact of size `s`; odd ones are swords, whose X and
    // Y of 0 switch both off.
    auto* weapon = new CFireSpear(spear ? "spear_n" : "sword_n", P, A, B, 5.0f, spear ? s : 0.0f, spear ? 1 : 0, 0.5,
                                  1.0, 0.2, -1.0);
    weapon->elapsed = -0.01 * i;
  }
  PlayEffectSound("ef075", 100, 0.0);
  PlayEffectSound("ef109b", 100, 0.0);
  // Timed to the first weapon's thrust, which starts after 0.5 + 1.0 s.
  for (const char* cue : {"ef060", "ef061", "ef803"}) PlayEffectSound(cue, 100, 1.5);
}

void SpawnWeaponStorm(const float C[3], const float G[3], float s) {
  const float away[3] = {C[0] - G[0], C[1] - G[1], C[2] - G[2]};
  float D[3];
  UnitOrForward(away, D);
  // An offset from G, so G + O is the point 7 beyond C on the line away from the target.
  const float O[3] = {away[0] + 7.0f * D[0], away[1] + 7.0f * D[1], away[2] + 7.0f * D[2]};
  for (int i = 0; i < 60; ++i) {
    const bool spear = i % 2 == 0;
    const float t = Unit() * kTwoPi;
    const float r = 14.0f * std::sqrt(Unit());
    const float rise = 6.5f + 6.5f * Unit();
    const float A[3] = {G[0] + O[0] + r * std::cos(t), G[1] + O[1] + rise, G[2] + O[2] + r * std::sin(t)};
    // Uses the same `r` and `t` as the waiting point, so seen from above all the weapons fly
    // parallel.
    const float B[3] = {G[0] + r * std::cos(t), G[1], G[2] + r * std::sin(t)};
    auto* weapon = new CFireSpear(spear ? "spear_n" : "sword_n", C, A, B, 5.0f, spear ? s : 0.0f, spear ? 1 : 0, 0.5,
                                  1.25, 0.25, -1.0);
    weapon->elapsed = -0.01 * i;
  }
  PlayEffectSound("ef075", 100, 0.0);
  PlayEffectSound("ef109b", 100, 0.0);
  // The first round falls on the first weapon's thrust, at 0.5 + 1.25 s.
  for (double at : {1.75, 2.25})
    for (const char* cue : {"ef060", "ef061", "ef803", "sb022"}) PlayEffectSound(cue, 100, at);
}

}  // namespace efEffect
