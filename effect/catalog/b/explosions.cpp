// Explosions and fire bursts: the big explosion of arc rings, shock ring
// and tubes, the fire spray and the blasts built from them.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/a/ice.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"

namespace efEffect {

using namespace detail_blows;

// Any number without a case gets the green set, so callers need not check theirs. The arcs use all
// four colours, the shock ring and flash c2, and the tubes c3.
ExplosionColours ExplosionPalette(int palette) {
  switch (palette) {
    case 1: return {0x64643296u, 0xC8C86432u, 0xFAC85032u, 0x7DC83232u};
    case 4: return {0x64969632u, 0xC8FFD700u, 0xFAC86432u, 0x7D3C3C14u};
    case 5: return {0x64643296u, 0xC8C86496u, 0xFAFFE6B4u, 0x7D28143Cu};
    case 7: return {0x646464C8u, 0xC887CDEBu, 0xFA5FBEFFu, 0x7D3232C8u};
    default: return {0x6464F064u, 0xC864FA14u, 0xFA32C832u, 0x7D3C3C14u};
  }
}

// Only stores the settings and preloads; the visible pieces and the cues wait for the first
// Update.
CExplosion::CExplosion(const float position_[3], bool sound_, float flash_, int palette_, float size_)
    : size(size_), sound(sound_ ? 1 : 0), flash(flash_), palette(palette_) {
  std::copy(position_, position_ + 3, position);
  Preload({"effect06", "effect09", "circle_18", "circle_11", "wind_00"});
}

namespace {

// The alpha byte of a strength (0..1 → 0..255), clamped before converting.
std::uint32_t ExplosionStrengthByte(float f, double scale) {
  const double v = static_cast<double>(f) * scale;
  // The negated test also sends NaN to 0. With a scale of 255, a strength of 0.5 gives 127 by
  // truncation, and 2 is held at 255.
  if (!(v > 0.0)) return 0;
  return static_cast<std::uint32_t>(std::min(v, 255.0));
}

void ExplosionRings(const float at[3], float S, const ExplosionColours& c) {
  // These three arrays go together by index. The two black arcs use layer 2 and drift backward;
  // the four palette arcs use layer 5 and drift forward, each faster than the last.
  const int layers[6] = {2, 2, 5, 5, 5, 5};
  const std::uint32_t colours[6] = {0x7D000000u, 0x64000000u, c.c1, c.c2, c.c3, c.c4};
  const float drift[6] = {-0.4f, -0.8f, 1.0f, 1.2f, 1.4f, 1.6f};
  for (int i = 0; i < 6; ++i) {
    EffectModelParams params;
    std::copy(at, at + 3, params.position);
    params.scale[0] = params.scale[1] = params.scale[2] = 0.0f;
    params.colour0 = params.colour1 = colours[i];
    params.textureWindow[3] = 3.0f;
    auto* m = new CEffectModel(params, layers[i], 1.5);
    // The arc spans 0.6 pi, or 108 degrees. If it cannot be built, that model is deleted and the
    // other arcs still go on.
    if (!m->model.BuildArc(16, 16, 0.0f, 1.88495576f)) {
      delete m;
      continue;
    }
    D3DTexture* t = nullptr;
    if (LoadEffectTexture(t, "effect06")) {
      m->SetTexture(t);
      t->Release();
    }
    const float grown[3] = {S, S, S};
    ModelScaleTo(m, grown, EaseRoot2);
    const float rate[4] = {0.1f, drift[i], 0.1f, drift[i]};
    m->textureWindowTween.Set(DriftValue4, EaseLinear, rate, nullptr, 4);
    ModelWindow(m, 0.0f, 0.6f);
  }
}

void ExplosionShock(const float at[3], float S, std::uint32_t colour) {
  CPrimitive* p = NewPrimitive("circle_18", Template(at, 0.0f, 0.0f, colour), 5, 1.5);
  if (!p) return;
  SizeTo(p, 1.6f * S, 1.6f * S, EaseRoot2);
  Envelope(p, 0.0f, 0.7f);
}

void ExplosionTubes(const float at[3], float S, std::uint32_t colour) {
  for (int i = 0; i < 3; ++i) {
    const float phi = Unit() * kTwoPi;
    // Starting heights are 1, 0.8 and 0.6 of S. Each tube begins with no width at full height and
    // ends S wide at half its height, so it sinks as it spreads.
    const float h = static_cast<float>(5 - i) / 5.0f * S;
    BlowModelSpec spec{at, {0.0f, h, 0.0f}, phi, WithAlpha(colour, 0x78), WithAlpha(colour, 0x78),
                       {0.0f, 0.0f, 4.0f, 1.0f}, 1.5, 12, 1.3f + static_cast<float>(i) / 15.0f, 1.0f, "effect09"};
    CEffectModel* m = BlowModel(spec, false);
    if (!m) continue;
    const float grown[3] = {S, 0.5f * h, S};
    ModelScaleTo(m, grown, EaseRoot2);
    // The three tubes turn by -18, 0 and +18 degrees, which makes them shear against each other.
    ModelSpin(m, phi + static_cast<float>(i - 1) * 0.31415927f, EaseLinear);
    ModelWindow(m, 0.2f, 0.6f);
  }
}

}  // namespace

bool CExplosion::Update(double) {
  const ExplosionColours c = ExplosionPalette(palette);
  const float S = size;
  if (!started) {
    // Set before building so that the rings, tubes, flash and cues are made once. Everything below
    // this block runs on later updates too.
    started = 1;
    ExplosionRings(position, S, c);
    ExplosionShock(position, S, c.c2);
    ExplosionTubes(position, S, c.c3);
    if (flash > 0.0f) {
      const std::uint32_t a = ExplosionStrengthByte(flash, 255.0);
      SpawnBillboard("circle_11", position, 1.05, 1.65f * S, WithAlpha(c.c2, a), 5);
      // The disc's further value trunc(F × 60) has no slot in the helper.
      SpawnTexturedModel(position, WithAlpha(c.c2, a), 3.3f * S, WithAlpha(0x6464C8u, a), 1.0f, 0.9);
    }
    if (sound) {
      PlayEffectSound("ef929b", 100, 0.0);
      PlayEffectSound("ef078b", 100, 0.0);
      PlayEffectSound("ef079", 100, 0.0);
    }
  }
  // One pair of winds per 0.1, with missed ticks made up in the same update. Both share w and L,
  // so they expand and expire together.
  for (int n = ticks(Span(*this), 0.1); n > 0; --n) {
    const double L = EffectRandom() * 0.4 + 1.4;
    const float w = (Unit() * 0.30000007f + 0.9f) * 1.5f * S;
    SpawnWind(position, WithAlpha(c.c3, 0), 0.2f * w, w, L, 5);
    SpawnWind(position, c.c2, 0.2f * w, 1.2f * w, L, 2);
  }
  // Stops the emitter at 0.75. The arcs and tubes carry a life of 1.5 and the winds 1.4 or more,
  // so the explosion stays visible after this object has ended.
  return elapsed < 0.75;
}

void SpawnFireSpray(const float position[3], float s) {
  for (int i = 0; i < 20; ++i) {
    // The first ten balls have full size, the other ten half. The size does not depend on s; only
    // the distance flown does.
    const float f = i < 10 ? 1.0f : 0.5f;
    const float z = (Unit() * 0.69999993f + 1.4f) * 0.4f * 0.5f * f;
    // Removing this draw would shift the random values taken by all the draws that follow.
    Unit();  // drawn and not used
    CBillboard* ball = NewBillboard("ball_02", Template(position, z, z, 0xA0C85032u), 5, 0.49);
    if (!ball) continue;
    // The distance is negative, so a ball flies against the drawn direction. For s = 1 and a draw
    // of 0.5 it travels 2.1.
    const float r = (-1.2f - Unit() * 0.5999999f) * 1.4f * s;
    const float a = UnitBelowOne() * kTwoPi;
    const float b = UnitBelowOne() * kTwoPi;
    float d[3];
    BlowDirection(a, b, d);
    const float to[3] = {position[0] + d[0] * r, position[1] + d[1] * r, position[2] + d[2] * r};
    ball->channels[CHANNEL_POSITION].Set(LerpValue3, EaseRoot2, to, nullptr, 3);
    Envelope(ball, 0.0f, 0.9f);
    ball->depthTest = 0;
    Delay(ball, EffectRandom() * 0.07);
  }
}

void SpawnFireSmokeRing(const float position[3], float s, double life, double delay) {
  for (int i = 0; i < 20; ++i) {
    const float size = (0.8f + 0.4f * Unit()) * s;
    // The puffs are started 0.4 ahead of the caller's delay, so a delay of 0 passes -0.4.
    SpawnRisingSmoke(position, 0xA0C85032u, life, size, 0, delay - 0.4, 5.0f, 5);
  }
}

// Reads only the position and the first scale component of the request; the other axes have no
// effect. The explosion it adds brings sound and a full-strength flash, in palette 1.
void SpawnExplosionBlast(const EffectRequest& request) {
  const float* p = request.position;
  const float scale = request.scale[0];
  SpawnFlatPrimitive("circle_11", p, 0.7, 2.0f * scale, 0xC8C85032u, 5);
  for (int i = 0; i < 2; ++i) {
    const float w = 0.28f * scale;
    if (CPrimitive* ball = NewPrimitive("ball_03", Template(p, w, w, 0xFFC86432u), 5, 0.66)) Envelope(ball, 0.1f, 0.8f);
  }
  new CExplosion(p, true, 1.0f, 1, scale);
}

namespace {

// Shared body of the two fire blasts. The large one adds a second kind of sparks and one more cue;
// all else is the same.
void ExplosionFireBlast(const float p[3], float s, bool large) {
  SpawnHitFlash(p, 0xDCC83232u, s, 0.0);
  SpawnBallSparks(p, 0x8CC85032u, 0.15f, 1.1f * s, 8, 0.6, 0.0);
  if (large) SpawnHitSparks2(p, 0xF0C83232u, 1.2f * s, 12, 0.5f, 0.8, 0.0);
  SpawnBillboard("circle_11", p, 0.4, 1.2f * s, 0x64C85032u, 5);
  // Repeats the ring 0.05 later at the same size and colour, giving a double pulse.
  if (CBillboard* ring = SpawnBillboard("circle_11", p, 0.4, 1.2f * s, 0x64C85032u, 5)) Delay(ring, 0.05);
  SpawnFireSpray(p, 0.6f * s);
  new CExplode(p, 0.8f * s, true, 0x00C85032u, -1, true, 0.4, 0.3f * s, 0.3f * s);
  PlayEffectSound("sb002", 100, 0.0);
  PlayEffectSound("sb005", 100, 0.0);
  PlayEffectSound("ef061", 100, 0.0);
  if (large) PlayEffectSound("ef060", 100, 0.0);
}

}  // namespace

void SpawnFireBlast(const float position[3], float s) { ExplosionFireBlast(position, s, false); }
void SpawnFireBlastLarge(const float position[3], float s) { ExplosionFireBlast(position, s, true); }

// ---- the elemental burst ----

namespace elemental_burst {

// The cells' strikes and crushes start together, this late.
constexpr double kDelay = 0.3;
// Distance between neighbouring cells; the pattern reaches three cells out, 15 units from the
// centre.
constexpr float kSpacing = 5.0f;
// A thunder strike: two bolts from this high, their widths, life, jitter
// and segments (0: the engine's automatic ones), the flash and the ball.
constexpr float kBoltHeight = 40.0f;
constexpr float kBoltWidths[2] = {0.8f, 0.4f};
constexpr double kBoltLife = 1.0;
constexpr float kBoltJitter = 0.0f;
constexpr int kBoltSegments = 0;
constexpr double kFlashLife = 0.7;
constexpr float kFlashSize = 6.5f;
constexpr std::uint32_t kFlashColour = 0x806464C8u;
constexpr float kBallSize = 2.5f;
constexpr float kBallWidth = 1.0f;
constexpr std::uint8_t kBallBlue = 1;
constexpr double kBallLife = 1.0;
// The crushes: the block's size at the centre and on the rim; the crush
// answer takes a scale of 12 / 1.25 of it.
constexpr float kCrushCentre = 1.2f;
constexpr float kCrushRim = 0.8f;
// Works out at 9.6, so the centre crush gets a scale of 11.52 and the rim ones 7.68.
constexpr float kCrushScalePerSize = 12.0f / 1.25f;
// The wind rings of the whole burst.
constexpr int kRings = 8;
constexpr float kRingSize = 30.0f;
constexpr std::uint32_t kRingColour = 0x64FFFFFFu;

}  // namespace elemental_burst

namespace {

void BurstThunder(const float q[3]) {
  const float top[3] = {q[0], q[1] + elemental_burst::kBoltHeight, q[2]};
  // The midpoint lies exactly halfway between top and target, so with zero jitter the two bolts
  // follow the same vertical line, a thin one inside a wide one.
  const float mid[3] = {q[0], q[1] + 0.5f * elemental_burst::kBoltHeight, q[2]};
  for (float width : elemental_burst::kBoltWidths) {
    auto* bolt = new ::CLightningVolt(top, mid, q, width, elemental_burst::kBoltLife, elemental_burst::kBoltJitter, elemental_burst::kBoltSegments);
    bolt->pointedEnds = 1;
    bolt->elapsed = -elemental_burst::kDelay;
  }
  if (CBillboard* flash = SpawnBillboard("circle_11", q, elemental_burst::kFlashLife, elemental_burst::kFlashSize, elemental_burst::kFlashColour, 5))
    Delay(flash, elemental_burst::kDelay);
  if (CThunderBall* ball = CThunderBall::Create(q, elemental_burst::kBallSize, elemental_burst::kBallWidth, elemental_burst::kBallBlue, elemental_burst::kBallLife))
    ball->elapsed = -elemental_burst::kDelay;
}

// Goes through the catalog by named arguments. The build may return no effect, in which case the
// cell stays empty and the rest of the burst goes on.
void BurstCrush(const float q[3], float size) {
  catalog::Call call;
  call.builder = catalog::Builder::CCrush;
  call.args = {catalog::PointArg("position", q[0], q[1], q[2]),
               catalog::RealArg("scale", size * elemental_burst::kCrushScalePerSize)};
  const catalog::Result made = catalog::Build(call);
  if (made.effect) made.effect->elapsed = -elemental_burst::kDelay;
}

}  // namespace

void SpawnElementalBurst(const float P[3]) {
  new CFireStorm(P, false, 2.0f);
  new CGlaciation(P, 1.0f, 0.6, 0.0);
  for (int i = -3; i <= 3; ++i) {
    for (int j = -3; j <= 3; ++j) {
      // Counts steps along both axes, which makes a diamond: one large crush in the middle, an
      // empty ring at 1, eight thunder strikes at 2 and twelve small crushes at 3. The cell i = 1,
      // j = -2 has d = 3, so a rim crush lands 5 along x and -10 along z.
      const int d = std::abs(i) + std::abs(j);
      if (d > 3 || d == 1) continue;
      const float q[3] = {P[0] + elemental_burst::kSpacing * static_cast<float>(i), P[1],
                          P[2] + elemental_burst::kSpacing * static_cast<float>(j)};
      if (d == 2) BurstThunder(q);
      else BurstCrush(q, d == 0 ? elemental_burst::kCrushCentre : elemental_burst::kCrushRim);
    }
  }
  for (int k = 0; k < elemental_burst::kRings; ++k) {
    const double life = 1.6 + 0.4 * Unit();
    // The rings follow each other 0.2 apart, the last at 1.4. As each lives at least 1.6, the
    // first is still there when the last appears.
    if (CBillboard* ring = SpawnWindSwirl(P, 0.0f, elemental_burst::kRingSize, elemental_burst::kRingColour, 2, life)) Delay(ring, 0.2 * k);
  }
  // These cues wait for the cells' shared delay, so they sound with the strikes; the two below
  // start at once with the fire storm and the ice.
  for (const char* cue : {"ef153", "ef931", "ef930", "ef803", "ef073", "ef810", "ef806"})
    PlayEffectSound(cue, 100, elemental_burst::kDelay);
  PlayEffectSound("ef077", 100, 0.0);
  PlayEffectSound("ef121", 100, 0.0);
}

}  // namespace efEffect
