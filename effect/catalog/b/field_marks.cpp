// The marks kept on the field by their owners: the magic circle, the
// twinkles, the smoke plume, the barrier's shells and the encounter rings.
#include "effect/catalog/b/field_marks.h"

#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/heals.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_field_marks {

// The same period spaces the starting ages of the first set of shells and times the later stream,
// so changing it alters both.
constexpr int kBarrierShells = 60;
constexpr double kBarrierPeriod = 0.3;

// Keeping the factor within a byte also bounds the products below: a colour's alpha byte times
// this, divided by 255, stays within 0..255.
int ClampAlpha(int value) { return std::clamp(value, 0, 255); }

// A null point leaves the old coordinates untouched, so a mark stays where it was.
void CopyPoint(float out[3], const D3DXVECTOR3* at) {
  if (!at) return;
  out[0] = at->x;
  out[1] = at->y;
  out[2] = at->z;
}

// Alpha a × k rounded down, as a colour byte.
std::uint32_t Scaled(int a, float k) { return static_cast<std::uint32_t>(static_cast<float>(a) * k) & 0xFFu; }

}  // namespace detail_field_marks

using namespace detail_field_marks;

double EmitterStep(const CEffect& effect, double dt) { return (effect.updateMask & EffectUpdateMask) != 0 ? dt : 0.0; }

// ---- the magic circle ----

void EmitCircleMarks(const float position[3], std::uint32_t colour, float size, int alpha, ClockSpan span) {
  const double dt = span.to - span.from;
  // The colour's own alpha is scaled by the mark's: 0x64 (100) at alpha 255 stays 100, at alpha
  // 128 it becomes 12800 / 255 = 50.
  const int A = static_cast<int>(((colour >> 24) * static_cast<std::uint32_t>(ClampAlpha(alpha))) / 255u);
  const std::uint32_t rgb = colour & 0x00FFFFFFu;
  int n = ticks(span, 0.2);
  for (int i = 0; i < n; ++i) {
    // The shadow has a fixed colour, so neither the tint nor the faded alpha reaches it.
    CPrimitive* p = NewPrimitive("circle_02", Template(position, 1.2f * size, 1.2f * size, 0x78000000u), 2, 0.5);
    if (!p) continue;
    Envelope(p, 0.1f, 0.7f);
    p->depthTest = 1;
    // Back-dating spreads the pieces of one long frame evenly in age. Over a one-second span the
    // shadow with i = 3 starts 0.4 s into its 0.5 s life.
    p->elapsed = dt - 0.2 * i;
  }
  // This count is used again by the spark loop at the end, so it must keep the 0.1 s value; the
  // pulses therefore count in a variable of their own.
  n = ticks(span, 0.1);
  for (int i = 0; i < n; ++i) {
    // The clock in seconds serves as the angle in radians, so rings born 0.1 s apart start about
    // 0.1 radian apart, and rings made in the same frame share one angle.
    const float turn = static_cast<float>(span.to);
    CPrimitive* p = NewPrimitive("s_ring0", Template(position, 0.9f * size, 0.9f * size,
                                                     WithAlpha(rgb, Scaled(A, 0.6f)), turn), 5, 0.5);
    if (!p) continue;
    const float to = turn + 0.2f;
    p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &to, nullptr, 1);
    Envelope(p, 0.1f, 0.7f);
    p->depthTest = 1;
    p->elapsed = dt - 0.1 * i;
  }
  const int pulses = ticks(span, 0.6);
  for (int i = 0; i < pulses; ++i) {
    CPrimitive* p = NewPrimitive("circle_04", Template(position, 0.0f, 0.0f, WithAlpha(rgb, Scaled(A, 0.7f))), 5, 1.6);
    if (!p) continue;
    SizeTo(p, 1.4f * size, 1.4f * size, EaseRoot2);
    Envelope(p, 0.1f, 0.7f);
    p->depthTest = 1;
    p->elapsed = dt - 0.6 * i;
  }
  for (int i = 0; i < n; ++i) {
    // The radius is drawn directly, with no square root, so sparks gather more densely towards the
    // centre. All four draws come before the null check, so a spark that can't be made still uses
    // up its random numbers.
    const float a = Unit() * kTwoPi;
    const float r = Unit() * size;
    const float at[3] = {position[0] + r * std::cos(a), position[1], position[2] + r * std::sin(a)};
    const float w = (0.2f + 0.2f * Unit()) * size;
    const float rise = (2.0f + 0.5f * Unit()) * size;
    CBillboard* b = NewBillboard("ball_02", Template(at, w, 2.0f * w, WithAlpha(rgb, Scaled(A, 0.6f))), 5, 1.4);
    if (!b) continue;
    const float to[3] = {at[0], at[1] + rise, at[2]};
    MoveTo(b, to, EaseLinear);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 1;
    b->elapsed = dt - 0.1 * i;
  }
}

CFieldMark::CFieldMark(const float position_[3], float size_, std::uint32_t colour_)
    : CCatalogEffect(16, 0.0, 0), size(size_), colour(colour_) {
  std::copy(position_, position_ + 3, position);
}

void CFieldMark::SetPosition(const D3DXVECTOR3* at) { CopyPoint(position, at); }
void CFieldMark::SetAlpha(int value) { alpha = ClampAlpha(value); }

CCircleTrap::CCircleTrap(const float position_[3], float size_) : CFieldMark(position_, size_, 0x64FFFFFFu) {
  Preload({"ball_03", "circle_02", "s_ring0", "circle_04", "ball_02"});
  // The clock starts where the hand-made span below ends. Change the two together, or the updates
  // would repeat or skip part of the circle's run.
  elapsed = 1.0;
  EmitCircleMarks(position, colour, size, alpha, {0.0, 1.0});
}

// The frame time argument is ignored; the interval comes from the effect's clock through Span.
// Marks left out while alpha is 0 are not counted or made up here.
bool CCircleTrap::Update(double) {
  if (alpha == 0) return true;
  EmitCircleMarks(position, colour, size, alpha, Span(*this));
  return true;
}


// ---- twinkles ----

CTwinkle::CTwinkle(const float position_[3], float size_) : CFieldMark(position_, size_, 0xFFFFFFFFu) {
  Preload({"cross_00"});
}

bool CTwinkle::Update(double) {
  if (alpha == 0) return true;
  const int n = ticks(Span(*this), 0.2);
  for (int i = 0; i < n; ++i) {
    const double life = 2.2 * (0.5 + 0.3 * Unit());
    const float w = (0.3f + 0.3f * Unit()) * size;
    const float turn = Unit() * kTwoPi;
    const float a = Unit() * kTwoPi;
    const float r = Unit() * size;
    const float at[3] = {position[0] + r * std::cos(a), position[1], position[2] + r * std::sin(a)};
    // The cross is drawn in a fixed grey; of the mark's colour only the alpha byte counts, through
    // the flicker below.
    CBillboard* b = NewBillboard("cross_00", Template(at, w, w, 0x00505050u, turn), 5, life);
    if (!b) continue;
    const float to[3] = {at[0], at[1] + (2.0f + 0.5f * Unit()) * size, at[2]};
    MoveTo(b, to, EaseLinear);
    // The end angle lies up to one full turn either side of the starting one.
    const float spin = turn + 4.0f * kBlowPi * Unit() - 2.0f * kBlowPi;
    b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &spin, nullptr, 1);
    const std::uint32_t strength = ((colour >> 24) * static_cast<std::uint32_t>(alpha)) / 255u;
    // The random peak is 180..254 before scaling. With white at alpha 128 the strength is 128, so
    // a draw of 180 gives 90 and a flicker of about 0.35.
    const std::uint32_t peak = ((180u + BlowX() % 75u) * strength / 255u);
    const float flicker = static_cast<float>(peak) / 255.0f;
    b->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseAbsSin5, &flicker, nullptr, 1);
    b->depthTest = 1;
  }
  return true;
}


// ---- the smoke plume ----

CSmokeTest::CSmokeTest(const float position_[3], float size_) : CFieldMark(position_, size_, 0x80808080u) {
  Preload({"smoke_00"});
}

bool CSmokeTest::Update(double) {
  // Written as a negated comparison so that a NaN rate is refused along with zero and negative
  // ones, before the rate divides the period. A rate of 2 gives a burst each 0.03 s.
  if (alpha == 0 || !(rate > 0.0)) return true;
  const int n = ticks(Span(*this), 0.06 / rate);
  const std::uint32_t a = ((colour >> 24) * static_cast<std::uint32_t>(alpha)) / 255u;
  for (int i = 0; i < n; ++i) {
    float d[3];
    RandomDirection3(d);
    // The distance lies between 3 × size and a fixed 1: 0.3 to 1 at size 0.1. Above a size of one
    // third the two bounds swap places.
    const float r = 3.0f * size + Unit() * (1.0f - 3.0f * size);
    const float at[3] = {position[0] + d[0] * r, position[1] + d[1] * r, position[2] + d[2] * r};
    const float scale = (1.0f + Unit()) * size;
    // The sideways part points back to the centre with half the puff's offset, while the upward
    // part, 3 to 5, does not grow with the size.
    const float drift[3] = {-0.5f * r * d[0], 3.0f + 2.0f * Unit(), -0.5f * r * d[2]};
    SpawnSmokeBurst3(at, WithAlpha(colour, a), scale, drift, 0.0, rate);
  }
  return true;
}


// ---- the barrier and the encounter mark ----

void SpawnBarrierShell(const CMagicBarrier& barrier, double startElapsed) {
  const float s = barrier.scale;
  // Raised by its own half extent, the shell starts with its lower edge level with the barrier's
  // position.
  const float at[3] = {barrier.position[0], barrier.position[1] + s, barrier.position[2]};
  CBillboard* b = NewBillboard("mag_deff", Template(at, s, s, barrier.colour), 5, 1.6);
  if (!b) return;
  SizeTo(b, 1.7f * s, 1.7f * s, EaseRoot2);
  Envelope(b, 0.2f, 0.7f);
  b->depthTest = 1;
  b->elapsed = startElapsed;
}

bool UpdateMagicBarrier(CMagicBarrier& barrier, double) {
  // This runs ahead of the alpha test, so a barrier that is invisible at its first update still
  // lays its shells, once.
  if (!barrier.laid) {
    barrier.laid = 1;
    for (int i = 0; i < kBarrierShells; ++i) SpawnBarrierShell(barrier, kBarrierPeriod * i);
  }
  if (barrier.alpha == 0) return true;
  const int n = ticks(Span(barrier), kBarrierPeriod);
  for (int i = 0; i < n; ++i) SpawnBarrierShell(barrier, 0.0);
  return true;
}

bool UpdateEncount(CEncount& mark, double) {
  const float s = mark.scale;
  // Rise and radius are factors of the scale: at scale 2 the second stream runs at height 1.6 with
  // radius 1.6. The most frequent stream is also the widest and lies at the mark's own height.
  const struct {
    double period;
    float rise, radius;
  } kStreams[4] = {{0.05, 0.0f, 1.0f}, {0.1, 0.8f, 0.8f}, {0.15, 0.65f, 0.65f}, {0.2, 0.55f, 0.55f}};
  for (const auto& k : kStreams) {
    const float at[3] = {mark.position[0], mark.position[1] + k.rise * s, mark.position[2]};
    for (int n = ticks(Span(mark), k.period); n > 0; --n) SpawnAuraRingRaised(at, k.radius * s, 0.35f * s);
  }
  return true;
}

}  // namespace efEffect
