// Weakening and binding: the stat-down streaks and their sparkles, the
// spider webs, the dark poison vortex with its smoke jets, the ring spiral
// and the seal rings, and the curves those rings run on.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/heals.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/geometry.h"
#include "vlib/d3dx_math.h"
#include "vlib/fmath.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// Together with the count below this gives a CDowner about 0.9 s of streaks, 60 at 0.015 s each.
constexpr double kStreakPeriod = 0.015;
constexpr int kStreakCount = 60;
constexpr float kThirdTurn = 2.0943952f;
constexpr float kFullTurn = 6.28318548f;

// The rotation turning the vertical onto the camera's viewing direction
// (identity without a usable direction).
D3DXMATRIX VerticalToView() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  const CEffectScene& scene = CEffectScene::Get();
  D3DXVECTOR3 v(scene.viewDir[0], scene.viewDir[1], scene.viewDir[2]);
  const float n = D3DXVec3Length(&v);
  // The negated comparison catches NaN as well as zero, and the second test catches infinity; in
  // these cases the identity is returned before anything is divided by n.
  if (!(n > 0.0f) || !std::isfinite(n)) return m;
  v = v * (1.0f / n);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXVECTOR3 axis;
  float turn = 0.0f;
  RotationBetween(&up, &v, &axis, &turn);
  D3DXMatrixRotationAxis(&m, &axis, turn);
  return m;
}

// A flat ring of kind 5 lying in the horizontal plane; null when refused.
CPrimitive* FlatRing(const char* texture, const float at[3], float size, std::uint32_t colour, double life) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  return Attach(new CPrimitive(Template(at, size, size, colour), 5, 0, up, 0, life), texture);
}

// Three pairs of rings stacked a quarter of the scale apart.
void SealRingPairs(const float position[3], float s, std::uint32_t first, std::uint32_t second, EaseFunction shrink,
                   float endSize, float fadeFrom) {
  for (int i = 0; i < 3; ++i) {
    const float at[3] = {position[0], position[1] + 0.25f * s * static_cast<float>(i), position[2]};
    const struct {
      const char* texture;
      std::uint32_t colour;
    } kPair[2] = {{"circle_17", first}, {"circle_11", second}};
    // Both textures of a pair share place, size and shrink curve, so they move as one ring; a
    // refused one is skipped without losing its partner.
    for (const auto& k : kPair) {
      CPrimitive* p = FlatRing(k.texture, at, s, k.colour, 1.4);
      if (!p) continue;
      SizeTo(p, endSize, endSize, shrink);
      Envelope(p, 0.2f, fadeFrom);
    }
  }
}

}  // namespace

// ---- curves ----

float EaseHoldFall(double x) {
  // Holds 1 for the first fifth, then falls to 0 at 0.6 and stays there; x = 0.4 gives 0.5.
  if (x < 0.2) return 1.0f;
  if (x >= 0.6) return 0.0f;
  return static_cast<float>(1.0 - (x - 0.2) / 0.4);
}

// Nothing happens before 0.65, then an even rise to 1 at the end; x = 0.825 gives 0.5.
float EaseLateRise65(double x) { return x < 0.65 ? 0.0f : static_cast<float>((x - 0.65) / 0.35); }

float EaseLateRise30(double x) { return x < 0.3 ? 0.0f : static_cast<float>((x - 0.3) / 0.7); }

float EaseDoublePulse(double x) {
  constexpr double kPi = 3.1415927410125732;
  constexpr double kHalfPi = 1.5707963705062866;
  if (x < 0.2) return 0.0f;
  // The first pulse is a whole arch, peaking at x = 0.4 and back at 0 by 0.6. The second is a
  // quarter wave that climbs to 1 at 0.8 and stays there.
  if (x < 0.6) return static_cast<float>(std::sin((x - 0.2) / 0.4 * kPi));
  if (x < 0.8) return static_cast<float>(std::sin((x - 0.6) / 0.2 * kHalfPi));
  return 1.0f;
}

bool SpiralMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                  const float*) {
  // A life of zero counts as finished, which avoids the division.
  const double t = life != 0.0 ? elapsed / life : 1.0;
  const float c = ease ? ease(t) : static_cast<float>(t);
  // a holds the outer radius, the starting angle and the sweep. One eased value drives radius and
  // angle together, so a falling curve winds the object inwards onto start. With a = {4, 0, 2 pi}
  // and c = 0.5 the radius is 2 and the angle pi, which is 2 below start along z. The height does
  // not change.
  const float rho = c * a[0];
  const float angle = a[1] + c * a[2];
  out[0] = start[0] + std::sin(angle) * rho;
  out[1] = start[1];
  out[2] = start[2] + std::cos(angle) * rho;
  return true;
}

// ---- CDowner ----

CDowner::CDowner(const float position_[3], std::uint32_t colour_, float height_, float radius_)
    : height(height_), radius(radius_), colour(colour_) {
  std::copy(position_, position_ + 3, position);
  PlayEffectSound("ef064", 100, 0.0);
  PlayEffectSound("ef098", 100, 0.0);
}

void CDowner::SetPosition(const D3DXVECTOR3* at) {
  // A null pointer leaves the position as it was. Streaks already falling keep their path, since
  // both of their ends are worked out when they are spawned; only later ones follow the move.
  if (!at) return;
  position[0] = at->x;
  position[1] = at->y;
  position[2] = at->z;
}

bool CDowner::Update(double) {
  for (int n = ticks(Span(*this), kStreakPeriod); n > 0; --n) {
    const float w = (Unit() * 0.4f + 0.4f) * radius;
    const float f = Unit() * 0.7f + 0.3f;
    const float theta = UnitBelowOne() * kTwoPi;
    const float c = std::cos(theta), s = std::sin(theta);
    const float S[3] = {position[0] + c * f * radius, position[1] + (3.0f + 0.5f * Unit()) * height,
                        position[2] + s * f * radius};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    auto* streak = Attach(new CPrimitive(Template(S, 0.4f * w, 2.0f * w, colour), 2, 0, up, 0, 0.8), "ball_02");
    if (streak) {
      // The end point keeps the angle but only 0.75 of the distance from the axis, so the streaks
      // close in as they fall, from at least 3 heights above position to at least 1 below it.
      const float T[3] = {position[0] + c * 0.75f * f * radius, position[1] - (1.0f + 0.5f * Unit()) * height,
                          position[2] + s * 0.75f * f * radius};
      MoveTo(streak, T, EaseLinear);
      Envelope(streak, 0.2f, 0.8f);
      D3DXVECTOR3 d(T[0] - S[0], T[1] - S[1], T[2] - S[2]);
      const float len = D3DXVec3Length(&d);
      // The axis is made unit length for the orientation set below; a zero vector is left alone.
      if (len > 0.0f) d = d * (1.0f / len);
      streak->axis[0] = d.x;
      streak->axis[1] = d.y;
      streak->axis[2] = d.z;
      streak->orient = 1;
      streak->faceCamera = 1;
    }
    // A refused streak still counts.
    if (++streaks >= kStreakCount) return false;
  }
  return true;
}

// ---- smoke jets and the vortex ----

CBillboard* SpawnSmokeJet(const float position[3], std::uint32_t colour, float scale, float spread, int kind,
                          double life, double startElapsed) {
  const float z = (Unit() * 0.20000002f + 0.4f) * scale;
  const float rotation = Unit() * kTwoPi;
  CBillboard* b = NewBillboard("smoke_00", Template(position, z, z, colour, rotation), kind, life);
  if (!b) return nullptr;
  const float theta = UnitBelowOne() * kTwoPi;
  const float q = Unit() * spread;
  const float v[3] = {q * std::cos(theta) * scale, 0.0f, q * std::sin(theta) * scale};
  const float g = -1.3f - Unit() * 0.30000007f;
  const float L = static_cast<float>(life);
  const float L2 = static_cast<float>(life * life);
  // Speeds are divided by life and accelerations by its square, so a jet follows the same path
  // whatever its life and only the pace changes. life must therefore not be zero.
  const float velocity[3] = {v[0] / L, scale / L, v[2] / L};
  const float lift = (Unit() * 3.0f + 5.0f) * scale / L2;
  // The sideways acceleration is -1.3 to -1.6 times the sideways speed, so the jet slows, stops
  // before the end of its life and is drawn back, while the lift keeps carrying it up.
  const float acceleration[3] = {g * v[0] / L2, lift, g * v[2] / L2};
  Ballistic(b, velocity, acceleration, EaseLinear);
  SizeTo(b, 2.4f * z, 2.4f * z, EaseLinear);
  Envelope(b, 0.2f, 0.6f);
  b->depthTest = 0;
  b->updateMask = EffectSpawnFlag ? 2u : 1u;
  b->drawMask = 1u;
  b->elapsed = startElapsed;
  return b;
}

void SpawnPoisonVortex(const float position[3], float s, float radius, float sweep, double delay) {
  // Taken once for the whole vortex: the spiral faces the view at the time of spawning and does
  // not follow the camera afterwards.
  const D3DXMATRIX M = VerticalToView();
  for (int i = 0; i < 200; ++i) {
    const float t = static_cast<float>(i) / 200.0f;
    const float a = t * sweep;
    // The spiral is laid out flat with a radius shrinking to almost nothing, then turned by M. The
    // offset is added for one arm and subtracted for the other.
    const D3DXVECTOR3 l(std::sin(a) * radius * (1.0f - t), 0.0f, std::cos(a) * radius * (1.0f - t));
    const float j = s / 3.0f * varune::random_unit_float({0.8f, 1.2f});
    D3DXVECTOR3 o;
    D3DXVec3TransformNormal(&o, &l, &M);
    const float plus[3] = {position[0] + o.x, position[1] + o.y, position[2] + o.z};
    const float minus[3] = {position[0] - o.x, position[1] - o.y, position[2] - o.z};
    const struct {
      const float* at;
      std::uint32_t colour;
      float size;
      int kind;
    } kJets[4] = {{plus, 0xC8000000u, j, 2},
                  {minus, 0xC8000000u, j, 2},
                  {plus, 0x78643296u, 1.2f * j, 5},
                  {minus, 0x78643296u, 1.2f * j, 5}};
    // The wait grows with t, so the arms appear from the rim inwards. With a delay of 1, step 100
    // lies at half the radius and starts after 0.5 s. Each of the 200 steps asks for four jets,
    // which makes this a heavy effect.
    for (const auto& k : kJets)
      if (CBillboard* b = SpawnSmokeJet(k.at, k.colour, k.size, 5.0f, k.kind, 0.6, 0.0)) b->elapsed = -delay * t;
  }
  auto* dark = new CBatPoison(position, 0xA0000000u, 0x78000000u, 2, s / 3.0f, 0.6f);
  // Both clouds wait the full delay and so begin as the arms reach the centre.
  dark->elapsed = -delay;
  auto* purple = new CBatPoison(position, 0xA0643296u, 0x78643296u, 5, s / 3.0f, 0.6f);
  purple->elapsed = -delay;
}

// ---- composites ----

void SpawnDownerRed(const float position[3], float s) { new CDowner(position, 0xC8C83232u, 3.0f, s + 1.0f); }

void SpawnDownerOrange(const float position[3], float s) { new CDowner(position, 0xC8C86432u, 3.0f, s + 1.0f); }

void SpawnDownerSparkle(const float position[3], float s) {
  for (int i = 0; i < 40; ++i) {
    const float t = static_cast<float>(i) / 40.0f;
    const float theta = UnitBelowOne() * kTwoPi;
    // The square root spreads the sparkles evenly over the disc instead of crowding them in the
    // middle.
    const float rho = std::sqrt(Unit()) * s * 1.3f;
    const float h = (Unit() * 0.79999995f + 3.2f) * s;
    // The height falls with t while the delay grows with i, so the sparkles sweep downwards like
    // the streaks: about 1.0 of h for the first and 0.3 for the last, give or take 0.2.
    const float y = ((Unit() * 0.4f - 0.2f) + (1.0f - 0.7f * t)) * h;
    const float q = (Unit() * 0.15f + 0.15f) * s;
    const float at[3] = {position[0] + rho * std::cos(theta), position[1] + y, position[2] + rho * std::sin(theta)};
    CBillboard* b = NewBillboard("cross_01", Template(at, q, q, 0xB46464C8u, 0.785398185f), 5, 0.3);
    if (!b) continue;
    Envelope(b, 0.4f, 0.6f);
    b->depthTest = 0;
    Delay(b, 0.02 * i);
  }
  new CDowner(position, 0xC86464C8u, 3.0f, s + 1.0f);
}

void SpawnSpiderWeb(const float position[3], float s) {
  const float wide = 1.5f * s;
  for (int i = 0; i < 5; ++i) {
    const float w = (Unit() * 0.40000004f + 0.8f) * wide;
    const float r = Unit() * kTwoPi - 3.14159274f;
    if (CBillboard* b = NewBillboard("s_spiderweb", Template(position, 0.0f, 0.0f, 0x64FFFFFFu, r), 5, 0.7)) {
      // Each web starts at size zero and springs open to between 0.8 and 1.2 of the wide size.
      SizeTo(b, w, w, EaseRoot2);
      Envelope(b, 0.0f, 0.8f);
      b->depthTest = 0;
      Delay(b, 0.07 * i);
    }
    // Outside the null test, so the sound at 0, 0.14 and 0.28 s does not depend on the webs being
    // made.
    if (i % 2 == 0) PlayEffectSound("ef044", 100, 0.07 * i);
  }
  PlayEffectSound("ef048", 100, 0.0);
}

void SpawnDarkPoison(const float position[3], float s) {
  new CBatPoison(position, 0xA0000000u, 0x78000000u, 2, s / 3.0f, 0.6f);
  new CBatPoison(position, 0xA0C83232u, 0x78C83232u, 5, s / 3.0f, 0.6f);
  for (const char* cue : {"ef807z", "ef063", "ef064", "ef098", "ef103", "sb022", "sb023"})
    PlayEffectSound(cue, 100, 0.0);
}

void SpawnRingSpiral(const float position[3], float s) {
  for (int i = 0; i < 3; ++i) {
    const float at[3] = {position[0], position[1] + 0.25f * s * static_cast<float>(i), position[2]};
    CPrimitive* p = FlatRing("circle_17", at, s, 0xFF643296u, 2.0);
    if (!p) continue;
    // The three rings start a third of a turn apart. EaseHoldFall runs backwards from 1 to 0, so
    // they hold at a radius of 2 * s and then wind in, reaching the centre at 0.6 of the 2 s life,
    // which is 1.2 s.
    const float spiral[3] = {2.0f * s, static_cast<float>(i) * kThirdTurn, kFullTurn};
    p->channels[CHANNEL_POSITION].Set(SpiralMotion, EaseHoldFall, spiral, nullptr, 3);
    // The shrinking starts at 0.65 of the life, 1.3 s, after the rings have met; the last two
    // sounds below are set to that time.
    SizeTo(p, 0.0f, 0.0f, EaseLateRise65);
    Envelope(p, 0.2f, 1.0f);
  }
  PlayEffectSound("ef075", 100, 0.0);
  PlayEffectSound("ef075b", 100, 0.15);
  PlayEffectSound("ef075b", 100, 0.3);
  PlayEffectSound("ef098", 100, 1.3);
  PlayEffectSound("ef103", 100, 1.3);
}

void SpawnSealRings(const float position[3], float s) {
  SealRingPairs(position, s, 0xFFC86432u, 0xFFC83232u, EaseLateRise30, 0.0f, 1.0f);
  PlayEffectSound("ef098", 100, 0.0);
  // 0.42 is 0.3 of the rings' 1.4 s life, the point where EaseLateRise30 begins to shrink them.
  PlayEffectSound("ef103", 100, 0.42);
}

void SpawnSealRingsPulse(const float position[3], float s) {
  SealRingPairs(position, s, 0xFFC86496u, 0xFF50283Cu, EaseDoublePulse, 0.5f * s, 0.9f);
  PlayEffectSound("ef098", 100, 0.0);
  // These two cues follow EaseDoublePulse over the 1.4 s life: its pulses begin at 0.2 and 0.6,
  // which is 0.28 and 0.84 s. A change to the curve or the life has to be carried over here.
  PlayEffectSound("se027", 100, 0.28);
  PlayEffectSound("se027", 100, 0.84);
}

void SpawnRingImpact(const float position[3], float s) {
  SpawnSparkFlash(position, s);
  SpawnMagicRings(position, 0xF0C85032u, s, 1, 1.0f, 0.0);
}

}  // namespace efEffect
