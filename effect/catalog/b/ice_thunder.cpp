// Ice bursts and the ice tower, thunder bursts and grids.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effect/catalog/a/ice.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/b/fields.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "platform/log.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

namespace detail_ice_thunder {

using namespace detail_catalog_a;

// Composes ice and thunder effects from models, billboards, winds, bolts and sounds, holding parts
// back with a delay that the callers pass down. SpawnIceBurst raises nine crystals and returns how
// long after its delay they shatter; SpawnIceTower stacks five such bursts and uses that result to
// time extra sounds. SpawnThunderBurst lays bolts, ground circles and balls over a grid whose size
// ThunderGridSize has limited first, and the two grid functions call it with fixed settings and
// different sounds.
constexpr int kThunderGridMax = 6;
// Indexed by grid size minus one, with larger grids getting fainter circles because more of them
// overlap. Raising the maximum needs new entries here, or the added sizes read zero alpha.
constexpr std::uint32_t kThunderCircleAlpha[kThunderGridMax] = {180, 128, 96, 64, 48, 32};

// The crystal's expiry value: trunc(17 r1), none for a size that is not a
// positive number.
int ShatterReach(float r1) {
  // A NaN fails the comparison and takes the zero branch, never reaching the cast. A size of 0.5
  // gives 8.5 and so 8; 0.05 gives 0.85 and so 0.
  const float v = 17.0f * r1;
  return v >= 1.0f ? static_cast<int>(std::min(v, 2147483647.0f)) : 0;
}

CBillboard* IceGlow(const float at[3], float size, std::uint32_t colour, double life, double delay) {
  CBillboard* b = NewBillboard("ball_02", Template(at, size, size, colour), 5, life);
  if (!b) return nullptr;
  Envelope(b, 0.1f, 0.9f);
  b->depthTest = 0;
  Delay(b, delay);
  return b;
}

void IceWindPair(const float at[3], double life, float e, double delay) {
  if (CPrimitive* w = SpawnWind(at, 0xC8FFFFFFu, 0.4f * e, e, life, 2)) Delay(w, delay);
  if (CPrimitive* w = SpawnWind(at, 0xC8FFFFFFu, 0.2f * e, 0.7f * e, life, 2)) Delay(w, delay);
}

}  // namespace detail_ice_thunder

using namespace detail_ice_thunder;

double SpawnIceBurst(const float P[3], float r1, float r2, float t, float f, float s, double D) {
  // The arcsine term comes to 1, so the full height is 24 times r1.
  const float H = (std::asin(1.0f) / (3.1415927f / 2.0f) + 1.0f) * 12.0f * r1;
  // A centre, four points at distance s on the axes and four diagonal ones at about 0.71 s, so the
  // diagonals stand closer in.
  const float o[9][3] = {{0.0f, 0.0f, 0.0f},        {0.0f, 0.0f, s},          {0.0f, 0.0f, -s},
                         {s, 0.0f, 0.0f},           {-s, 0.0f, 0.0f},         {s / 2.0f, 0.0f, -s / 2.0f},
                         {-s / 2.0f, 0.0f, s / 2.0f}, {-s / 2.0f, 0.0f, -s / 2.0f}, {s / 2.0f, 0.0f, s / 2.0f}};
  for (int i = 0; i < 9; ++i) {
    const float Q[3] = {P[0] + o[i][0], P[1] + o[i][1], P[2] + o[i][2]};
    // Lives fall from 0.8 at the centre to 0.72 for the last crystal, so they do not all vanish
    // together.
    const double life = 0.8 - 0.01 * i;
    const float w = Uniform(0.9f, 1.1f) * 4.0f * r1;
    // Crystals lean away from the centre, more for a larger f: an axis point with s = 4 and f = 1
    // tilts about 16 degrees. The fixed 14 upwards keeps the length below from being zero.
    float v[3] = {f * o[i][0], 14.0f, f * o[i][2]};
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (float& c : v) c /= n;
    // Turns the lean about the vertical axis; the crystal's foot stays where it is.
    if (t != 0.0f) {
      const float x = v[0] * std::cos(t) + v[2] * std::sin(t);
      const float z = -v[0] * std::sin(t) + v[2] * std::cos(t);
      v[0] = x, v[2] = z;
    }
    // The footprint is constant and the height alone grows, from zero to H.
    const float from[3] = {w, 0.0f, w};
    const float to[3] = {w, H, w};
    IceCrystal crystal{Q, from, to, v, life, static_cast<int>(3u + (varune::global_xorshift_next() & 1u)),
                       ShatterReach(r1)};
    // A negative elapsed time holds the model back by D, in step with the glows and winds.
    if (CEffectModel* m = SpawnIceCrystalModel(crystal)) m->elapsed = -D;
    if (r2 > 0.0f) {
      for (int k = 0; k < 2; ++k) {
        const double a = 0.7 + 0.20000000000000007 * EffectRandom();
        const float e = Uniform(0.8f, 1.2f) * 7.0f * r2;
        IceWindPair(Q, a, e, D);
      }
    }
    IceGlow(Q, 1.2f * w, 0x406464C8u, life, D);
    for (int j = 0; j < 2; ++j) {
      const float y = Unit() * H;
      const float up[3] = {Q[0], Q[1] + y, Q[2]};
      IceGlow(up, 0.8f * w, j == 0 ? 0xA0643296u : 0xA03232C8u, life, D);
    }
    const double L = 1.5 + 0.70000000000000018 * EffectRandom();
    const float y = Unit() * H;
    const float u = Unit();
    const float up[3] = {Q[0], Q[1] + y, Q[2]};
    SpawnCrossFlash(up, 0xFF6464C8u, (4.0f + 4.0f * u) * r1, 3.1415927f / 4.0f, L, D);
  }
  PlayEffectSound("ef376", 100, D);
  PlayEffectSound("ef051", 100, D);
  PlayEffectSound("ef095", 100, D + 0.8);
  PlayEffectSound("ef376", 100, D + 0.8);
  // Relative to the burst's own start: D is left out, so a caller must add it.
  return 0.8;
}

void SpawnIceTower(const float P[3], float s, double D) {
  const float h = s / 2.0f;
  const float W = 23.8f * h;
  for (int i = 0; i < 5; ++i) {
    const float Q[3] = {P[0], P[1] + 4.0f * static_cast<float>(i), P[2]};
    const double Di = D + 0.1 * i;
    // The lowest tier is half as large again and leans harder, forming a base. Passing zero for r2
    // turns off the burst's own winds, which the loop below replaces with larger ones.
    const double t0 = SpawnIceBurst(Q, i == 0 ? 1.5f * h : h, 0.0f, 3.1415927f / 4.0f, i == 0 ? 2.5f : 1.0f, 4.0f, Di);
    for (int j = 0; j < 2; ++j) {
      const double a = static_cast<double>(Uniform(0.7f, 0.9f));
      const float e = Uniform(0.8f, 1.2f) * W;
      IceWindPair(Q, a, e, Di + 0.1 * j);
    }
    if (i == 0) {
      // Lands on the first tier's shattering; for that tier Di equals D, so adding D is enough.
      PlayEffectSound("ef806", 100, t0 + D);
      PlayEffectSound("ef803", 100, t0 + D);
    }
  }
}

// Zero or less means no grid, and a size above the maximum is cut down and logged once rather than
// refused.
int ThunderGridSize(int n) {
  if (n <= 0) return 0;
  if (n > kThunderGridMax) {
    if (EffectLogOnce("thunder burst grid")) LogPrintf("thunder burst: a grid of %d asked, %d made", n, kThunderGridMax);
    return kThunderGridMax;
  }
  return n;
}

void SpawnThunderBurst(const float P[3], int n, float c, bool blue, bool diamond, float k, float g, bool centreOnly,
                       double D) {
  const int size = ThunderGridSize(n);
  // Must come before the alpha table is read, since size 0 would index it at -1.
  if (size == 0) return;
  // The grid runs from -R to R both ways: size 3 makes 25 cells, or 13 as a diamond. Cost grows
  // quickly, as size 6 makes 121 cells with two bolts in each.
  const int R = size - 1;
  const std::uint32_t circle = (kThunderCircleAlpha[size - 1] << 24) | (blue ? 0x6464C8u : 0xC86432u);
  const int bolts = diamond ? 3 : 2;
  for (int i = -R; i <= R; ++i) {
    for (int j = -R; j <= R; ++j) {
      if (diamond && std::abs(i) + std::abs(j) > R) continue;
      const float Q[3] = {P[0] + static_cast<float>(j) * g, P[1], P[2] + static_cast<float>(i) * g};
      const float F[3] = {Q[0], Q[1] + 40.0f, Q[2]};
      const float M[3] = {Q[0], Q[1] + 20.0f, Q[2]};
      // The first bolt is the thick one, and the others at half its width surround it on the same
      // path.
      for (int m = 0; m < bolts; ++m) {
        auto* bolt = new ::CLightningVolt(F, M, Q, (m == 0 ? 0.8f : 0.4f) * c, 1.0, 0.0f, 0);
        bolt->pointedEnds = 1;
        bolt->elapsed = -D;
        D3DTexture* texture = nullptr;
        if (!blue && LoadEffectTexture(texture, "thunder_04")) {
          bolt->SetTexture(texture);
          // Drops this function's reference once the bolt has been given the texture.
          texture->Release();
        }
      }
      if (CBillboard* glow = SpawnBillboard("circle_11", Q, 0.69999998807907104, 5.0f * c * c, circle, 5))
        Delay(glow, D);
      // With centreOnly the balls are limited to the middle cell, while bolts and circles still
      // fill the grid.
      if (!centreOnly || (i == 0 && j == 0)) {
        if (CThunderBall* ball = CThunderBall::Create(Q, 5.0f * c * k * c, 0.7f, blue ? 1 : 0, 1.0))
          ball->elapsed = -D;
      }
    }
  }
}

void SpawnThunderGrid(const float P[3], int n, float c, bool diamond) {
  SpawnThunderBurst(P, n, c, true, diamond, 0.5f, 5.0f, false, 0.0);
  PlayEffectSound("ef153", 100, 0.0);
  PlayEffectSound("ef931", 100, 0.0);
  PlayEffectSound("ef930b", 95, 0.0);
}

// Lays out the same grid as SpawnThunderGrid; the two differ in their sounds.
void SpawnThunderGridLoud(const float P[3], int n, float c, bool diamond) {
  SpawnThunderBurst(P, n, c, true, diamond, 0.5f, 5.0f, false, 0.0);
  for (const char* cue : {"ef153", "ef931", "ef930", "ef803"}) PlayEffectSound(cue, 100, 0.0);
}

}  // namespace efEffect
