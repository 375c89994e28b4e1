// Trap marks on their squares, the capture rings with the motes and streaks
// falling into the capture point, and the seal charms.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/field_marks.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_resources.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "vlib/d3dx_math.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_trap_marks {

// Draws marks on the ground and the effects of a capture from many short-lived pieces. The trap
// and the capture ring are running emitters: each update counts the intervals that have passed and
// releases overlapping rings, motes or arcs, so a steady picture comes from pieces that fade in
// and out. The trap keeps returning true and never ends itself, whereas the capture ring stops
// after its duration. Inflow and charms are created in one go with staggered delays, and the charm
// returns the time at which it settles so that a caller can line up what follows.
constexpr float kArcSweep = 1.8849557638168335f;  // 0.6 π
// From this angle to kCharmTurn is 3π, so the arriving charm makes one and a half turns before it
// settles at an eighth of a turn.
constexpr float kCharmStartTurn = 8.639379501342773f;
constexpr float kCharmTurn = -0.7853982f;
constexpr float kCharmDropTurn = -1.5707964f;

// Scales an alpha value and drops the fraction: 100 at 0.6 gives 60. The mask keeps the result
// within one byte.
std::uint32_t TrapByte(int a, float k) { return static_cast<std::uint32_t>(static_cast<float>(a) * k) & 0xFFu; }

// A point at a random angle and distance within r of p on its plane.
void RandomGroundPoint(const float p[3], float r, float out[3]) {
  const float a = kTwoPi * Unit();
  // The distance is not corrected for area, so points gather towards the centre.
  const float d = r * Unit();
  out[0] = p[0] + d * std::cos(a);
  out[1] = p[1];
  out[2] = p[2] + d * std::sin(a);
}

void RiseBy(CBillboard* b, const float base[3], float height) {
  const float to[3] = {base[0], base[1] + height, base[2]};
  MoveTo(b, to, EaseLinear);
}

// An index outside 1 to 7 gives white.
std::uint32_t CharmColour(int index) {
  switch (index) {
    case 1: return 0xFFFA5A32u;
    case 2: return 0xFF5A5AFFu;
    case 3: return 0xFF6EDC6Eu;
    case 4: return 0xFFF0F032u;
    case 5: return 0xFF7832F0u;
    case 6: return 0xFFFAA032u;
    case 7: return 0xFF64B4FAu;
    default: return 0xFFFFFFFFu;
  }
}

void ArcModels(const float P[3], float r, std::uint32_t rgb, std::uint32_t a6, int layer) {
  for (int i = 0; i < 2; ++i) {
    EffectModelParams params;
    std::copy(P, P + 3, params.position);
    params.scale[0] = 0.9f * r;
    params.scale[1] = 1.8f * r;
    params.scale[2] = 0.9f * r;
    params.colour0 = params.colour1 = WithAlpha(rgb, a6);
    const float window[4] = {0.0f, 0.0f, 1.0f, 3.0f};
    std::copy(window, window + 4, params.textureWindow);
    auto* m = new CEffectModel(params, layer, 1.0);
    // A model without a mesh is deleted at once, and the loop still tries the other arc. A missing
    // texture is milder: the arc stays, just without it.
    if (!m->model.BuildArc(16, 16, kArcSweep, 0.0f)) {
      delete m;
      continue;
    }
    D3DTexture* t = nullptr;
    if (LoadEffectTexture(t, "effect06")) {
      m->SetTexture(t);
      // The reference obtained by the load is given up once the model has been handed the texture.
      t->Release();
    }
    // The two arcs have the same shape, and only the texture drift tells them apart: 1.0 for the
    // first and 1.4 for the second, so their patterns slide over each other.
    const float v = 1.0f + 0.4f * static_cast<float>(i);
    const float drift[4] = {0.1f, v, 0.1f, v};
    m->textureWindowTween.Set(DriftValue4, EaseLinear, drift, nullptr, 4);
    ModelWindow(m, 0.2f, 0.7f);
    ModelAlphaBytes(m, a6, 0);
  }
}

}  // namespace detail_trap_marks

using namespace detail_trap_marks;

// ---- CTrap ----

CTrap::CTrap(const float position_[3], float size_, std::uint32_t colour_, bool dust_, bool model_)
    : CCatalogEffect(16, 0.0, 0), size(size_), colour(colour_), dust(dust_ ? 1 : 0), model(model_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  // A colour with no red, green or blue switches to kind 6 and becomes white with its alpha kept:
  // 0x80000000 turns into 0x80FFFFFF. Update then passes that kind to the rings, motes and arcs,
  // and uses a fainter shade.
  if ((colour & 0x00FFFFFFu) == 0) {
    kind = 6;
    colour |= 0x00FFFFFFu;
  }
  Preload({"ball_03", "circle_02", "s_ring0", "circle_04", "ball_02", "effect06", "cross_00"});
}

void CTrap::SetPosition(const D3DXVECTOR3* at) {
  if (!at) return;
  position[0] = at->x;
  position[1] = at->y;
  position[2] = at->z;
}

// Leaves kind as the constructor settled it.
void CTrap::SetColor(std::uint32_t argb) { colour = argb; }

// The clamp keeps the alpha product in Update within a byte after its division by 255.
void CTrap::SetAlpha(int value) { opacity = std::clamp(value, 0, 255); }

bool CTrap::Update(double dt) {
  // Zero opacity pauses the emission but keeps the trap alive, so a later SetAlpha can bring it
  // back.
  if (opacity == 0) return true;
  const double E = elapsed;
  const double step = EmitterStep(*this, dt);
  const float r = size;
  // Combines both alphas: a colour alpha of 200 at opacity 128 gives 100, from which a6 becomes
  // 60.
  const int A = static_cast<int>(((colour >> 24) * static_cast<std::uint32_t>(opacity)) / 255u);
  const std::uint32_t rgb = colour & 0x00FFFFFFu;
  const std::uint32_t a6 = TrapByte(A, 0.6f);
  for (int n = ticks(Span(*this), 0.2); n > 0; --n) {
    const std::uint32_t shade = kind == 6 ? 0x3C000000u : 0x78000000u;
    if (CPrimitive* p = NewPrimitive("circle_02", Template(position, 1.2f * r, 1.2f * r, shade), 2, 0.5)) {
      Envelope(p, 0.1f, 0.7f);
      p->depthTest = 1;
    }
  }
  // Counted once and used for both the rings and the motes, which therefore appear at the same
  // pace.
  const int rings = ticks(Span(*this), 0.1);
  for (int n = rings; n > 0; --n) {
    // Each ring starts at an angle equal to the elapsed seconds and turns 0.2 further during its
    // 0.5 s. About five overlap at a time, which reads as one turning ring.
    const float turn = static_cast<float>(E);
    if (CPrimitive* p = NewPrimitive("s_ring0", Template(position, 0.9f * r, 0.9f * r, WithAlpha(rgb, a6), turn), kind, 0.5)) {
      const float to = turn + 0.2f;
      p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &to, nullptr, 1);
      Envelope(p, 0.1f, 0.7f);
      p->depthTest = 1;
    }
  }
  // Arc models take the place of the expanding waves and rising motes; shade, rings and dust are
  // common to both forms.
  if (!model) {
    for (int n = ticks(Span(*this), 0.6); n > 0; --n) {
      if (CPrimitive* p = NewPrimitive("circle_04", Template(position, 0.0f, 0.0f, WithAlpha(rgb, TrapByte(A, 0.7f))), kind, 1.6)) {
        SizeTo(p, 1.4f * r, 1.4f * r, EaseRoot2);
        Envelope(p, 0.1f, 0.7f);
        p->depthTest = 1;
      }
    }
    for (int n = rings; n > 0; --n) {
      float B[3];
      RandomGroundPoint(position, r, B);
      float w = (0.2f + 0.2f * Unit()) * r;
      if (largeMotes) w *= 1.5f;
      // Large motes start as streaks four times as high as wide and shrink to squares, while the
      // others keep their two-to-one shape.
      const float h = largeMotes ? 4.0f * w : 2.0f * w;
      CBillboard* b = NewBillboard(kind == 6 ? "ball_03" : "ball_02", Template(B, w, h, WithAlpha(rgb, a6)), kind, 1.4);
      if (!b) continue;
      if (largeMotes) SizeTo(b, w, w, EaseRoot2);
      RiseBy(b, B, (2.0f + 0.5f * Unit()) * r);
      if (largeMotes) Envelope(b, 0.2f, 0.8f);
      else Envelope(b, 0.1f, 0.7f);
      b->depthTest = 1;
    }
  } else {
    // Arcs live 1 s and come every 0.5 s, so two sets overlap once the trap is running.
    int sets = ticks(Span(*this), 0.5);
    if (E > 0.0 && E == step) ++sets;  // the first update shows a set at once
    for (; sets > 0; --sets) ArcModels(position, r, rgb, a6, kind);
  }
  if (dust) {
    for (int n = ticks(Span(*this), 0.25); n > 0; --n) {
      const double life = (0.5 + 0.3 * Unit()) * 2.2;
      const float w = (0.3f + 0.3f * Unit()) * r;
      const float q = kTwoPi * Unit();
      float B[3];
      RandomGroundPoint(position, r, B);
      CBillboard* b = NewBillboard("cross_00", Template(B, w, w, 0x00505050u, q), 5, life);
      if (!b) continue;
      RiseBy(b, B, (2.0f + 0.5f * Unit()) * r);
      const float spin = q + 4.0f * kBlowPi * Unit() - 2.0f * kBlowPi;
      b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &spin, nullptr, 1);
      // Picks a peak between 128 and 254 and scales it by the trap's alpha: with A at 100 it lies
      // between 50 and 99. The colour itself has zero alpha, so visibility comes from this
      // channel.
      const std::uint32_t peak = ((128u + BlowX() % 127u) * static_cast<std::uint32_t>(A) / 255u);
      const float flicker = static_cast<float>(peak) / 255.0f;
      b->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseAbsSin5, &flicker, nullptr, 1);
      b->depthTest = 1;
    }
  }
  return true;
}

// ---- capture ----

CHokaku::CHokaku(const float position_[3], std::uint32_t colour_, float spin_, double duration_, float ringSize_)
    : CCatalogEffect(16, 0.0, 1), duration(duration_), ringSize(ringSize_), colour(colour_), spin(spin_) {
  std::copy(position_, position_ + 3, position);
  Preload({"s_ring0"});
}

bool CHokaku::Update(double) {
  const float at[3] = {position[0], position[1] + 0.3f, position[2]};
  for (int n = ticks(Span(*this), 0.1); n > 0; --n) {
    // The sign of spin sets the direction, and its size scales both the starting angle and the
    // further turn.
    const float turn = static_cast<float>(elapsed) * spin;
    CPrimitive* p = NewPrimitive("s_ring0", Template(at, ringSize, ringSize, colour, turn), 5, 0.5);
    if (!p) continue;
    const float to = turn + 0.2f * spin;
    p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &to, nullptr, 1);
    Envelope(p, 0.1f, 0.7f);
    p->depthTest = 1;
  }
  // Only the emission stops here; rings already released live out their 0.5 s.
  return duration > elapsed;
}

void SpawnCaptureInflow(const float P[3], std::uint32_t C, float s, double delay) {
  // Pieces start at 60 percent of the given alpha: 255 becomes 153. Only the falling motes
  // brighten to the full colour.
  const std::uint32_t faint = WithAlpha(C, static_cast<std::uint32_t>(0.6 * static_cast<double>(C >> 24)));
  for (int i = 0; i < 60; ++i) {
    const double d = delay + 0.01 * i;
    float B[3];
    RandomGroundPoint(P, s, B);
    const float h = (2.0f + 0.5f * Unit()) * s * 4.0f;
    const float w = (0.2f + 0.2f * Unit()) * s;
    const float top[3] = {B[0], B[1] + h, B[2]};
    if (CBillboard* b = NewBillboard("ball_02", Template(top, w, 2.0f * w, faint), 5, 0.7)) {
      SizeTo(b, 3.0f * w, 6.0f * w, EaseLinear);
      MoveTo(b, B, EaseRoot2);
      ColourTo(b, C);
      Envelope(b, 0.1f, 0.9f);
      b->depthTest = 1;
      Delay(b, d);
    }
    const float k = (0.2f + 0.2f * Unit()) * s;
    const float f = 0.9f + 0.1f * Unit();
    const float a = kTwoPi * Unit();
    const float S0[3] = {P[0] + f * s * std::cos(a), P[1], P[2] + f * s * std::sin(a)};
    const float S1[3] = {P[0] + 1.25f * f * s * std::cos(a), P[1] + (1.8f + 0.9f * Unit()) * s,
                         P[2] + 1.25f * f * s * std::sin(a)};
    float X[3], axis[3];
    // Extends the slanted line from the rim to four times its length. With s and f at 1, an angle
    // of 0 and the lowest rise, S0 is 1 out, S1 is 1.25 out and 1.8 up, and the streak starts 2
    // out and 7.2 up before falling to S0.
    for (int j = 0; j < 3; ++j) X[j] = S1[j] + 3.0f * (S1[j] - S0[j]);
    for (int j = 0; j < 3; ++j) axis[j] = X[j] - S0[j];
    const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // A scale of zero puts both ends on one point, and the test avoids dividing by that zero
    // length.
    if (len > 0.0f)
      for (float& v : axis) v /= len;
    CPrimitive* p = OrientedPrimitive("ball_03", X, 0.1f * k, 2.0f * k, faint, 0.7, axis);
    if (!p) continue;
    p->faceCamera = 1;
    MoveTo(p, S0, EaseRoot2);
    Envelope(p, 0.2f, 0.8f);
    Delay(p, d);
  }
}

void SpawnCapture(const float position[3], std::uint32_t colour, float scale) {
  // Halves the alpha and keeps the colour: 0xFF becomes 0x7F. The fainter ring is also wider and
  // turns the other way.
  const std::uint32_t half = ((colour >> 25) << 24) | (colour & 0x00FFFFFFu);
  new CHokaku(position, half, -1.0f, 1.0, 1.3f * scale);
  new CHokaku(position, colour, 1.0f, 1.0, scale);
  SpawnCaptureInflow(position, colour, scale, 0.0);
  // The first wave releases its last pieces at 0.59 s, so this one overlaps it slightly and the
  // inflow has no gap.
  SpawnCaptureInflow(position, colour, scale, 0.5);
}

// ---- seal charms ----

double SpawnSealCharm(const float P[3], int colourIndex, float x, bool success, double delay) {
  const std::uint32_t c = CharmColour(colourIndex);
  // Matches the 0.7 s life of the arriving charm. What follows starts at that moment with the same
  // size and turn the first one ended on, so the exchange does not show.
  const double settle = delay + 0.7;
  if (CBillboard* b = NewBillboard("fuda", Template(P, 1.5f * x, 3.0f * x, c, kCharmStartTurn), 2, 0.7)) {
    SizeTo(b, 0.5f * x, x, EaseLinear);
    const float turn = kCharmTurn;
    b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
    Envelope(b, 0.1f, 1.0f);
    b->depthTest = 0;
    Delay(b, delay);
  }
  if (success) {
    if (CBillboard* b = NewBillboard("fuda", Template(P, 0.5f * x, x, c, kCharmTurn), 2, 0.7)) {
      Envelope(b, 0.0f, 0.7f);
      b->depthTest = 0;
      Delay(b, settle);
    }
    if (CBillboard* b = NewBillboard("fuda", Template(P, 0.5f * x, x, WithAlpha(c, 0x80u), kCharmTurn), 2, 0.7)) {
      // On success a half-transparent copy swells to 1.4 times the size behind or over the resting
      // charm, followed by two flashes 0.08 s apart.
      SizeTo(b, 0.7f * x, 1.4f * x, EaseRoot2);
      Envelope(b, 0.0f, 0.7f);
      b->depthTest = 0;
      Delay(b, settle);
    }
    for (int i = 0; i < 2; ++i)
      if (CBillboard* b = SpawnBillboard("cross_01", P, 0.4, 3.0f * x, WithAlpha(c, 0x80u), 5)) Delay(b, settle + 0.08 * i);
  } else if (CBillboard* b = NewBillboard("fuda", Template(P, 0.5f * x, x, c, kCharmTurn), 2, 0.8)) {
    const float turn = kCharmDropTurn;
    b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
    // On failure the charm drops by one and a half times x while tipping a further eighth of a
    // turn.
    const float to[3] = {P[0], P[1] - 1.5f * x, P[2]};
    MoveTo(b, to, EaseSquare);
    Envelope(b, 0.0f, 0.7f);
    b->depthTest = 0;
    Delay(b, settle);
  }
  return settle;
}

}  // namespace efEffect
