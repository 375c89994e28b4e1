// The smoke screen and the petal and maple storms.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/knives.h"
#include "effect/catalog/b/spells.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "render/geometry.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

// ---- smoke screen ----

void SpawnSmokeScreen(const float P[3]) {
  new CSmokeBall(P, 1.0);
  const CEffectScene& scene = CEffectScene::Get();
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), toward(-scene.viewDir[0], -scene.viewDir[1], -scene.viewDir[2]);
  D3DXVECTOR3 axis;
  float angle = 0.0f;
  // The puffs are laid out in a level disc, and this rotation carries the world's up axis onto the
  // reversed view direction. The whole screen therefore stands square to the camera as it was at
  // the call; the later puffs do not follow a camera that moves.
  RotationBetween(&up, &toward, &axis, &angle);
  D3DXMATRIX M;
  D3DXMatrixRotationAxis(&M, &axis, angle);
  for (int i = 0; i < 200; ++i) {
    const float f = static_cast<float>(i) / 200.0f;
    // The disc's radius grows with the square root of f: 15 at i = 50 and just under 30 at i =
    // 199. Since q is then drawn evenly within R, the puffs crowd towards the middle.
    const float R = 30.0f * std::sqrt(f);
    for (int k = 0; k < 3; ++k) {
      const float t = BlowU(0.0f, kTwoPi);
      const float q = BlowU(0.0f, 1.0f) * R;
      // The height of 10 lies along the axis that M turns, so it becomes an offset of 10 units
      // against the view direction and not a rise in the world.
      const D3DXVECTOR3 flat(q * std::cos(t), 10.0f, q * std::sin(t));
      D3DXVECTOR3 v;
      D3DXVec3TransformCoord(&v, &flat, &M);
      // The remainder gives an alpha of 140 to 199. It must stay below 256, because it is shifted
      // into the top byte of the colour.
      const std::uint32_t alpha = 140u + varune::global_xorshift_next() % 60u;
      const float z = BlowU(0.4f, 0.6f) * 5.0f * (1.0f + f);
      const float r0 = BlowU(0.0f, kTwoPi);
      const double life = (0.8 + 0.39999999999999991 * EffectRandom()) / 0.69999999999999996;
      const float at[3] = {P[0] + v.x, P[1] + v.y, P[2] + v.z};
      const std::uint32_t colour = (alpha << 24) | (i % 2 == 0 ? 0xB4B4B4u : 0xF0F0F0u);
      CBillboard* puff = NewBillboard("smoke_00", Template(at, z, z, colour, r0), 2, life);
      if (!puff) continue;
      const float b = BlowU(0.0f, kTwoPi), m = BlowU(0.75f, 1.25f), g = BlowU(0.0f, 1.0f);
      const float velocity[3] = {5.0f * m * std::cos(b), 0.0f, 5.0f * m * std::sin(b)};
      const float lift[3] = {0.0f, 15.0f * g, 0.0f};
      Ballistic(puff, velocity, lift, EaseLinear);
      SizeTo(puff, 2.4f * z, 2.4f * z, EaseLinear);
      // The puff ends at most an eighth of a turn to either side of r0, since the draw spans a
      // quarter turn and half of that is taken off.
      const float turn = r0 + BlowU(0.0f, 1.5707964f) - 0.78539819f;
      puff->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
      Envelope(puff, 0.2f, 0.7f);
      // Only the alpha byte is cleared, so the grey stays. Envelope has to come first, while the
      // colour still holds the alpha drawn above.
      puff->initial.color &= 0x00FFFFFFu;
      // The three puffs of one i start together, from 0.5 s up to 1.495 s. As R grows with i, the
      // cloud spreads outwards during that second.
      Delay(puff, 0.5 + 0.005 * i);
      puff->depthTest = 0;
    }
  }
}

// ---- petal storms ----

namespace {

CSakura* PetalShower(const char* texture, const float at[3], float leafSize, std::uint32_t colour, float spread, int limit,
                float floor, int kind, double duration, double delay) {
  return new CSakura(texture, at, leafSize, colour, spread, limit, floor, kind, false, duration, delay);
}

}  // namespace

void SpawnSakuraColumn(const float P[3]) {
  SpawnPrimitive("circle_11", P, 0.4, 22.5f, 0x64C86496u);
  // The elapsed time set below zero holds this second ring back by 0.08 s, so the two identical
  // rings follow each other.
  if (CPrimitive* late = SpawnPrimitive("circle_11", P, 0.4, 22.5f, 0x64C86496u)) late->elapsed = -0.08;
  SpawnPrimitive("circle_04", P, 0.4, 45.0f, 0x64FFFFFFu);
  new CRotateBlow(P, false, 0.9, 2.0f, 6.0f);
  for (int i = 0; i < 8; ++i) {
    // The showers climb in steps of 0.9 and start 0.07 s apart, so the eighth sits 6.3 above P and
    // starts at 0.49 s. Each floor is 6 below its own shower, not below P.
    const float at[3] = {P[0], P[1] + 0.9f * static_cast<float>(i), P[2]};
    PetalShower("sakura", at, 0.39960003f, 0xF0C86496u, 14.4000006f, 40, at[1] - 6.0f, 5, 1.5, 0.07 * i);
  }
  for (const char* cue : {"ef909", "ef933", "ef044", "ef703", "ef061", "ef810"}) PlayEffectSound(cue, 100, 0.0);
  PlayEffectSound("ef810", 100, 0.3);
}

void SpawnSakuraStorm(const float P[3]) {
  static const std::uint32_t kFirst[4] = {0xF0C86496u, 0xF0643296u, 0xF0C83232u, 0xF0FFFFFFu};
  static const std::uint32_t kSecond[4] = {0x96C86496u, 0x96643296u, 0x96C83232u, 0x96FFFFFFu};
  const float reach = 8.0f * 1.4f;
  for (int i = 0; i < 24; ++i) {
    const double D = 0.03 * i;
    // The mask cycles through the four entries, six strikes to each colour. Both tables must keep
    // the same order, because C1 and C2 are one colour at two alphas.
    const std::uint32_t C1 = kFirst[i & 3], C2 = kSecond[i & 3];
    const float t = BlowU(0.0f, kTwoPi);
    const float Q[3] = {P[0] + reach * std::cos(t), P[1] + 5.6f, P[2] + reach * std::sin(t)};
    for (double later : {D, D + 0.05}) {
      CBillboard* hit = NewBillboard("hit1", Template(Q, 0.0f, 0.0f, C1), 5, 0.2);
      // This leaves only the loop over the two flashes; the strike's sparks, knife, petals and
      // sound still follow.
      if (!hit) continue;
      SizeTo(hit, 16.0f, 16.0f, EaseRoot2);
      Envelope(hit, 0.0f, 0.7f);
      hit->depthTest = 0;
      Delay(hit, later);
    }
    SpawnHitSparks(Q, 0xC8C86432u, 0.1f, 8.0f, 1.0, D);
    SpawnHitSparks2(Q, C2, 6.4f, 16, 0.7f, 0.8, D);
    auto* knife = new CKnifeSkill(Q, C2, BlowU(0.0f, kTwoPi), 0.7f, 60.0f);
    // The constructor is given no delay, so the clock is set back instead: strike 10 starts its
    // knife at -0.3, in step with the D passed to the other parts.
    knife->elapsed = -D;
    const float above[3] = {Q[0], Q[1] + 1.6f, Q[2]};
    PetalShower("sakura", above, 0.4f, C1, 16.0f, 20, Q[1] - 8.0f, 5, 2.0, D);
    PlayEffectSound("ef908", 100, D);
  }
}

void SpawnMapleBurst(const float P[3], float s, double D) {
  static const struct {
    std::uint32_t colour;
    int kind;
  } kShowers[4] = {{0xC8FFFFFFu, 3}, {0xC8FFFFFFu, 5}, {0xFFC83232u, 3}, {0xFFC83232u, 5}};
  // Each of the two colours falls in both kinds, 3 and 5. With s = 6 a leaf is 0.48 in size, the
  // spread 14.4 and the floor 6 below P.
  for (const auto& k : kShowers) PetalShower("maple", P, 0.08f * s, k.colour, 2.4f * s, 30, P[1] - s, k.kind, 1.5, D);
}

void SpawnSakuraBurst(const float P[3], float s) {
  const float t = 0.7f * s;
  SpawnSparkFlash(P, t);
  SpawnMagicRings(P, 0xF0C85032u, t, 1, 1.0f, 0.0);
  SpawnMapleBurst(P, t, 0.0);
}

void SpawnMapleStorm(const float P[3]) {
  SpawnFireVortex(P, 6.0f);
  for (int i = 0; i < 5; ++i) {
    const float at[3] = {P[0], P[1] + 1.2f * static_cast<float>(i), P[2]};
    // The bursts climb to 4.8 above P between 0.6 s and 1.2 s, the first of them when the vortex's
    // own fire bomb is due.
    SpawnMapleBurst(at, 6.0f, 0.6 + 0.15 * i);
  }
  const float top[3] = {P[0], P[1] + 12.0f, P[2]};
  for (int j = 0; j < 100; ++j) {
    const double life = 0.7 * EffectRandomCore({0.9, 1.1});
    const float t = BlowU(0.0f, kTwoPi), u = BlowU(0.9f, 1.1f);
    const float d[3] = {18.0f * u * std::cos(t), 6.0f * BlowU(-0.2f, 0.2f), 18.0f * u * std::sin(t)};
    const float z = 6.0f * BlowU(0.075f, 0.125f);
    const float r0 = BlowU(0.0f, kTwoPi);
    const float at[3] = {P[0] + d[0], P[1] + d[1], P[2] + d[2]};
    CPrimitive* leaf =
        NewPrimitive("maple", Template(at, z, z, j % 2 == 0 ? 0xC8FFFFFFu : 0xFFC83232u, r0), 3, life);
    if (!leaf) continue;
    // The third point mirrors the leaf's start through P and lies 12 lower. A leaf starting at P +
    // (18, 0, 0) gets P + (-18, -12, 0), while all leaves share the end point `top`.
    const float bend[3] = {P[0] - d[0], P[1] - d[1] - 12.0f, P[2] - d[2]};
    leaf->channels[CHANNEL_POSITION].Set(ParabolaMotion, EaseRoot2, top, bend, 3);
    const float u1 = BlowU(0.0f, 1.0f), u2 = BlowU(0.0f, 1.0f);
    const float size[2] = {0.0f, z};
    // The first value lies within 0.3π of zero and the second within 8π, either sign, so the
    // leaves flutter differently and in both senses.
    const float flutter[2] = {(0.6f * u2 - 0.3f) * 3.1415927f, (16.0f * u1 - 8.0f) * 3.1415927f};
    leaf->channels[CHANNEL_SIZE].Set(FlutterValueB, EaseLinear, size, flutter, 2);
    Envelope(leaf, 0.03f, 0.9f);
    Delay(leaf, 0.005 * j);
  }
}

}  // namespace efEffect
