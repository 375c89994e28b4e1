// Frost and dark: blizzards, the black hole, the frost vortex and the two
// glow figures.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_frost {

// The sine is about -0.94 and the cosine about -0.34, so a move along this angle goes mostly
// toward -x and a little down.
constexpr float kSlant = -1.9198622f;  // 110° the other way

// White with alpha 160..239 from one raw draw.
std::uint32_t SnowColour() { return WithAlpha(0xFFFFFFu, 160u + varune::global_xorshift_next() % 80u); }

// A billboard at pos growing from nothing to (size, size) by t^(1/16),
// fading out from 80 %, not depth tested.
CBillboard* GrowingCircle(const char* texture, const float pos[3], std::uint32_t colour, int kind, double life,
                          float size) {
  return GrowingBillboard(texture, pos, life, size, colour, kind, EaseRoot16, 0.8f);
}

// Three circles of half size s, full or gone at random every frame.
void BlinkingCircles(const float pos[3], std::uint32_t colour, float s, double life, double delay, bool depthTest) {
  for (int i = 0; i < 3; ++i) {
    CBillboard* b = NewBillboard("circle_11", Template(pos, s, s, colour), 5, life);
    if (!b) continue;
    const float in = 0.0f, out = 1.0f;
    b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseFlicker, &in, &out, 1);
    if (!depthTest) b->depthTest = 0;
    Delay(b, delay);
  }
}

// Half a ball is a fifth of the figure's size s. The result is null when the part is refused, so
// test it before delaying it.
CBillboard* GlowBall(const float at[3], std::uint32_t colour, float s, double life) {
  CBillboard* b = NewBillboard("ball_02", Template(at, 0.2f * s, 0.2f * s, colour), 5, life);
  if (b) Envelope(b, 0.1f, 0.9f);
  return b;
}

}  // namespace detail_frost

using namespace detail_frost;

// ---- CBlizzard ----

CBlizzard::CBlizzard(const float pos_[3], std::uint8_t registerNow, std::uint8_t noCircle, double life_,
                     double startTime, float radius_, float spread_)
    : CHitBoxEffect(registerNow ? 16 : 5, startTime, 0), life(life_), radius(radius_), spread(spread_) {
  std::copy(pos_, pos_ + 3, pos);
  if (registerNow) {
    // The two modes exclude each other: a registered storm gets no hit box, and Update and Collect
    // tell them apart by hitBox alone.
    Register(5);
  } else if (CBillboard* box = MakeHitBox(Template(pos, 0.0f, 0.0f, 0xFFFFFFFFu), life)) {
    // The box starts with no extent, but by t^(1/16) it has about 75 % of its radius after 1 % of
    // its life.
    SizeTo(box, radius, radius, EaseRoot16);
  }
  if (!noCircle) GrowingCircle("circle_11", pos, 0x786464C8u, 5, life, radius);
}

bool CBlizzard::Update(double dt) {
  // A life without end would keep the storm going for ever.
  if (!std::isfinite(life)) return false;
  double step = dt;
  if (hitBox) {
    // StepTime gives 0 while the global update mask excludes the effect, which freezes the box.
    // The box has no manager, so its elapsed time must be advanced here before its own Update;
    // when the box ends, so does the storm.
    step = StepTime(dt);
    hitBox->elapsed += step;
    if (!hitBox->Update(step)) return false;
  }
  // Emission follows effect time, not the frame rate: each 0.01 s tick makes four streaks and one
  // flake, so three ticks in a frame give 12 and 3.
  const int n = ticks(Span(*this), 0.01);
  const float s = spread;
  for (int i = 0; i < 4 * n; ++i) {
    // The draws below share one random stream, so reordering them changes the values that every
    // later draw gets.
    const double partLife = 0.3 + 0.1 * EffectRandom();
    const float q = (0.2f + 0.2f * Unit()) * s;
    const float halfWidth = (0.002f + 0.018f * Unit()) * q;
    const std::uint32_t colour = SnowColour();
    const bool odd = (i & 1) != 0;
    // Even streaks are turned half a circle: -110° + 180° = 70°. Both halves thus lie along one
    // slanted line but point opposite ways, the odd ones right of centre and raised, the even ones
    // left and lowered.
    const float rotation = (odd ? 0.0f : (kTwoPi / 2.0f)) + kSlant;
    const float v = 2.0f * Unit() - 1.0f;
    // Without a hit box the storm bulges: f is 2 at mid-height (v = 0) and 1 at the top and
    // bottom, and it scales both reach and streak length. With a box it stays 1.
    const float f = hitBox ? 1.0f : 2.0f - std::fabs(v);
    const float side = odd ? 1.0f : -1.0f;
    const float at[3] = {pos[0] + side * Unit() * s * f, pos[1] + s * v + side * 0.3f * s, pos[2]};
    const float slide = 2.7f + 0.5f * Unit();
    SpawnSparkBallOut(at, colour, partLife, f * q, halfWidth, rotation, slide);
  }
  for (int i = 0; i < n; ++i) {
    const double partLife = 0.6 + 0.2 * EffectRandom();
    const float q = (0.05f + 0.05f * Unit()) * s;
    const std::uint32_t colour = SnowColour();
    const float v = 2.0f * Unit() - 1.0f;
    // The free storm's width varies with height: f1 peaks at 1.5 for v = 0.4, and is about 0.71 at
    // v = -1 and 1.29 at v = 1.
    const float f1 = hitBox ? 1.0f : 1.0f + 0.5f * std::cos((kTwoPi / 2.0f) * (0.5f * v - 0.2f));
    const float f2 = hitBox ? 1.0f : 1.2f;
    const float start[3] = {pos[0] + s * f1, pos[1] + s * v * f2 + 0.3f * s, pos[2]};
    CBillboard* flake = NewBillboard("ball_02", Template(start, q / 2.0f, q, colour, kSlant), 5, partLife);
    if (!flake) continue;
    // The path is 2 × s × f1 long, so a flake runs from +s × f1 to about -0.88 × s × f1 in x while
    // dropping about 0.68 × s × f1. The raised start makes up for part of that drop.
    const float to[3] = {start[0] + 2.0f * s * f1 * std::sin(kSlant), start[1] + 2.0f * s * f1 * std::cos(kSlant),
                         start[2]};
    MoveTo(flake, to, EaseSineArch);
    Envelope(flake, 0.1f, 0.9f);
    flake->depthTest = 0;
  }
  // With a box, its Update above has already decided the end; without one, the storm's own clock
  // does.
  return hitBox ? true : life > elapsed;
}

void CBlizzard::Collect(std::vector<Record>& records) {
  if (hitBox) records.push_back(HitRecord(*hitBox));
}

namespace detail_frost {

// With s = 1 the base pair has spreads 12 and 15.6, and the storm adds 16.5 and 21.45. The
// pointers are dropped because the constructor registers each effect when its second argument is
// 1.
void Blizzards(const float pos[3], float s, bool circles, bool storm) {
  for (int i = 0; i < 2; ++i) {
    const float f = (1.0f + 0.3f * static_cast<float>(i)) * s;
    new CBlizzard(pos, 1, circles ? 0 : 1, 3.0, 0.0, 8.0f * s, 12.0f * f);
    if (storm) new CBlizzard(pos, 1, circles ? 0 : 1, 3.0, 0.0, 11.0f * s, 16.5f * f);
  }
}

// Kept apart from the spawning so that each cue plays once per call, not once per storm, and the
// silent form can leave them out.
void BlizzardCues(bool storm) {
  for (const char* cue : {"ef077b", "ef117c", "ef121"}) PlayEffectSound(cue, 100, 0.0);
  if (storm) PlayEffectSound("ef075", 100, 0.0);
}

}  // namespace detail_frost

void SpawnTwinBlizzard(const float pos[3], float s) {
  Blizzards(pos, s, true, false);
  BlizzardCues(false);
}

void SpawnBlizzardStorm(const float pos[3], float s) {
  Blizzards(pos, s, true, true);
  BlizzardCues(true);
}

void SpawnSilentBlizzardStorm(const float pos[3], float s) { Blizzards(pos, s, false, true); }

// ---- CBlackHole ----

CBlackHole::CBlackHole(const float pos_[3], double startTime, float radius_, double life_)
    : CHitBoxEffect(5, startTime), life(life_), radius(radius_) {
  std::copy(pos_, pos_ + 3, pos);
  if (CBillboard* box = MakeHitBox(Template(pos, 0.0f, 0.0f, 0xFFFFFFFFu), life)) {
    SizeTo(box, radius, radius, EaseRoot16);
  }
}

bool CBlackHole::Update(double dt) {
  if (!hitBox || !std::isfinite(life)) return false;
  const double step = StepTime(dt);
  // The visuals are made once, as the effect's time passes 0.01 s. No pointers to them are kept:
  // they run for their own `life`, whatever then happens to the box.
  if (crossed(Span(*this), 0.01)) {
    CThunderBall::Create(pos, 1.1f * radius, radius / 15.0f, 1, life);
    GrowingCircle("circle_19", pos, 0xB4643296u, 5, life, 1.4f * radius);
    for (int i = 0; i < 2; ++i) GrowingCircle("circle_02", pos, 0xFFFFFFFFu, 6, life, radius);
  }
  hitBox->elapsed += step;
  return hitBox->Update(step);
}

void CBlackHole::Collect(std::vector<Record>& records) {
  if (hitBox) records.push_back(HitRecord(*hitBox));
}

// ---- the frost vortex ----

void SpawnFrostVortex(const float pos[3], float s) {
  for (int i = 0; i < 10; ++i) {
    EffectModelParams params;
    std::copy(pos, pos + 3, params.position);
    params.scale[0] = params.scale[2] = 4.0f * s;
    params.scale[1] = 0.0f;
    params.colour0 = 0x506464C8u;
    params.colour1 = 0x783232C8u;
    params.textureWindow[2] = 8.0f;
    auto* ring = new CEffectModel(params, 5, 0.7);
    // A ring whose shape fails is deleted before any track is set, and the other rings still
    // appear.
    if (!ring->model.BuildShape(32, 1.0f, 0.5f)) {
      delete ring;
      continue;
    }
    D3DTexture* t = nullptr;
    if (LoadEffectTexture(t, "effect06")) {
      ring->SetTexture(t);
      t->Release();
    }
    // The target scale is zero on all axes, so each flat ring shrinks from radius 4 × s into the
    // centre.
    const float none[3] = {0.0f, 0.0f, 0.0f};
    ring->scaleTween.Set(MoveToTarget, EaseLinear, none, nullptr, 3);
    const float in = 0.4f, out = 0.9f;
    ring->alphaTween.Set(FadeWindow, EaseLinear, &in, &out, 1);
    // These are colour0 and colour1 again as fractions (0x50 = 80, 0x64 = 100, 0xC8 = 200), so
    // change both places together.
    ring->model.SetRingColor(100.0f / 255.0f, 100.0f / 255.0f, 200.0f / 255.0f, 80.0f / 255.0f, 50.0f / 255.0f,
                             50.0f / 255.0f, 200.0f / 255.0f, 120.0f / 255.0f, EaseLinear);
    // Negative elapsed time staggers the rings by 0.1 s: the tenth starts at 0.9 s and ends at 1.6
    // s.
    ring->elapsed = -0.1 * i;
  }
  for (int j = 0; j < 6; ++j) {
    for (int k = 0; k < 50; ++k) {
      const float q = (0.3f + 0.15f * Unit()) * s;
      const float rotation = kTwoPi * Unit();
      CBillboard* puff = NewBillboard("smoke", Template(pos, q, q, 0x78F0F0F0u, rotation), 2, 0.8);
      if (!puff) continue;
      // These are parameters for the vortex track, not a target position. The first is the arm's
      // angle, 60° apart for the six arms; 6 × s and 5 × s are also the radius and height that the
      // sparkles below use.
      const float spiral[3] = {static_cast<float>(j) * (kTwoPi / 2.0f) / 3.0f, 6.0f * s, 5.0f * s};
      puff->channels[CHANNEL_POSITION].Set(TrackVortex, EaseLinear, spiral, nullptr, 3);
      SizeTo(puff, 1.5f * q, 1.5f * q, EaseRoot2);
      Envelope(puff, 0.15f, 0.7f);
      // The puff starts at grey 240 and turns to a random grey of 168 to 240. The target alpha,
      // 0.47, equals the starting 0x78, so only the envelope fades it.
      const float g = (0.7f + 0.3f * Unit()) * 0.94117653f;
      const float to[4] = {g, g, g, 0.47058827f};
      puff->channels[CHANNEL_COLOR].Set(LerpValue4, EaseSquare, to, nullptr, 4);
      Delay(puff, 0.02 * k);
    }
  }
  for (int m = 0; m < 25; ++m) {
    const float f = static_cast<float>(m) / 25.0f;
    const float alpha = kTwoPi * varune::random_unit_float({0.0f, 0.99999994f});
    const float r = 0.9f + 0.2f * Unit();
    // Later sparkles sit closer in and higher up, tracing a funnel: before the random factors, m =
    // 0 lies 6 × s out at height 0, and m = 12 about 1 × s out at height 2.4 × s.
    const float d = (1.0f - std::pow(f, 0.25f)) * 6.0f * s * r;
    const float h = (0.7f + 0.6f * Unit()) * 5.0f * s * f;
    const float q = (0.15f + 0.15f * Unit()) * s;
    const float at[3] = {pos[0] + d * std::cos(alpha), pos[1] + h, pos[2] + d * std::sin(alpha)};
    CBillboard* sparkle = NewBillboard("cross_01", Template(at, q, q, 0xFFFFFFFFu, (kTwoPi / 2.0f) / 4.0f), 5, 0.3);
    if (!sparkle) continue;
    Envelope(sparkle, 0.4f, 0.6f);
    sparkle->depthTest = 0;
    Delay(sparkle, 0.4 + 0.04 * m);
  }
  for (const char* cue : {"ef048", "ef075", "ef098", "ef112", "ef077"}) PlayEffectSound(cue, 100, 0.0);
}

// ---- the glow figures ----

namespace detail_frost {

// 0 means that the number has no entry, which works because no entry is 0. Each caller then puts
// in its own default.
std::uint32_t NumberedColour(int number) {
  switch (number) {
    case 1: return 0xE6C83232u;
    case 2: return 0xFF3232C8u;
    case 3: return 0xA064F064u;
    case 4: return 0xA0969632u;
    case 5: return 0xF0643296u;
    case 6: return 0xB4C86432u;
    default: return 0u;
  }
}

}  // namespace detail_frost

std::uint32_t MagicSphereColour(int number) {
  const std::uint32_t c = NumberedColour(number);
  return c ? c : 0xA0FFFFFFu;
}

std::uint32_t MagicRingColour(int number) {
  if (number == 7) return 0xFF3232C8u;
  const std::uint32_t c = NumberedColour(number);
  return c ? c : 0xA06464C8u;
}

void SpawnMagicSphere(const float pos[3], int colourNumber, float s) {
  const std::uint32_t c = MagicSphereColour(colourNumber);
  for (int i = 0; i < 30; ++i) {
    // Rows run from -90° to 84° in steps of 6°. In the first row the cosine is 0, so its six balls
    // coincide at the bottom pole.
    const float lambda = static_cast<float>(i) / 30.0f * (kTwoPi / 2.0f) - (kTwoPi / 2.0f) / 2.0f;
    // Life and delay add up to 1.6 s in every row (row 15: 1.4 + 0.2), so the sphere builds from
    // the bottom up but vanishes all at once. The circles below also end then, at 0.4 + 1.2.
    const double life = 1.6 - 0.4 * i / 30.0;
    const double delay = 0.4 * i / 30.0;
    for (int j = 0; j < 6; ++j) {
      const float beta = static_cast<float>(j) * (kTwoPi / 2.0f) / 3.0f;
      const float at[3] = {pos[0] + s * std::cos(lambda) * std::cos(beta), pos[1] + s * std::sin(lambda),
                           pos[2] + s * std::cos(lambda) * std::sin(beta)};
      if (CBillboard* b = GlowBall(at, c, s, life)) Delay(b, delay);
    }
  }
  BlinkingCircles(pos, c, s, 1.2, 0.4, false);
  PlayEffectSound("ef048", 100, 0.0);
  PlayEffectSound("ef075b", 100, 0.0);
  PlayEffectSound("ef228", 100, 0.4);
  PlayEffectSound("ef109b", 100, 0.4);
}

void SpawnMagicRing(const float pos[3], int colourNumber, float s) {
  const std::uint32_t c = MagicRingColour(colourNumber);
  const CEffectScene& scene = CEffectScene::Get();
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), right(scene.right[0], scene.right[1], scene.right[2]),
      view(scene.viewDir[0], scene.viewDir[1], scene.viewDir[2]);
  D3DXQUATERNION a, b, c3, ab, q;
  D3DXQuaternionRotationAxis(&a, &up, scene.yaw);
  D3DXQuaternionRotationAxis(&b, &right, scene.pitch);
  D3DXQuaternionRotationAxis(&c3, &view, scene.roll);
  // In this library the left factor is applied first, so the order is yaw, pitch, roll. The view
  // is read once, so the ring does not follow later camera turns.
  D3DXQuaternionMultiply(&ab, &a, &b);
  D3DXQuaternionMultiply(&q, &ab, &c3);
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &q);
  for (int i = 0; i < 60; ++i) {
    // Balls stand 6° apart, about 0.105 × s, while each has a half size of 0.2 × s, so they
    // overlap into a closed line.
    const float angle = kTwoPi * static_cast<float>(i) / 60.0f;
    const D3DXVECTOR3 onCircle(std::sin(angle), std::cos(angle), 0.0f);
    D3DXVECTOR3 v;
    // The matrix is a pure rotation, so v keeps length 1 and each ball lies exactly s from pos.
    D3DXVec3TransformNormal(&v, &onCircle, &m);
    const float at[3] = {pos[0] + s * v.x, pos[1] + s * v.y, pos[2] + s * v.z};
    GlowBall(at, c, s, 0.6);
  }
  BlinkingCircles(pos, c, s, 0.6, 0.0, true);
}

}  // namespace efEffect
