// The built catalogue's answers for the hits of the first catalogue: upper
// hits, dashes, thrusts and the flare burst, poison, blood and the swirl
// pillar, and the arrows.
#include <cmath>

#include "effect/catalog/a/arrows.h"
#include "effect/catalog/a/hits.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace {

float HitFacing(const Call& c) { return static_cast<float>(Real(c, "rotation0", 0.0)); }

// ---- upper hits and dashes ----

Result UpperHitEx(const Call& c) {
  // Ids 131, 133, 156: rising and warm by the id.
  return Effect(new CUpperHitEx(Point(c, "position"), 0.0f, Integer(c, "rising", 1) != 0,
                                Integer(c, "warm", 1) != 0, HitFacing(c), Scale(c)));
}

Result UpperHitEx2(const Call& c) {
  return Effect(new CUpperHitEx2(Point(c, "position"), 0.0f, Integer(c, "blue", 0) != 0, Scale(c)));
}

template <void (*Spawn)(const EffectRequest&)>
Result Whole(const Call& c) {
  if (const EffectRequest* r = Request(c)) Spawn(*r);
  return {};
}

Result Case136(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnThunderDash(*r)) : Result{};
}

// ---- thrusts ----

Result HitThrust2(const Call& c) {
  // The dispatcher spells the direction and size of its ids; the others
  // thrust along the facing's side at half the scale.
  float along[3] = {HitFacing(c) < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f};
  if (Has(c, "direction")) {
    const float* d = Point(c, "direction");
    along[0] = d[0], along[1] = d[1], along[2] = d[2];
  }
  return Effect(new CHitThrust2(Point(c, "position"), along, Integer(c, "blue", 0) != 0,
                                static_cast<float>(Real(c, "size", Scale(c) / 2.0))));
}

Result FlareBurst(const Call& c) {
  // Id 144: 0.6 s, as wide as the facing, as high as the scale.
  return Effect(new CFlareBurst(Point(c, "position"), Real(c, "life", 0.6), Real(c, "time", 0.0), HitFacing(c),
                                Scale(c)));
}

Result Case137(const Call& c) {
  // The thrust is the class call's.
  if (const EffectRequest* r = Request(c)) SpawnSparkRays(*r);
  return {};
}

Result Case138(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnIceThrust(*r)) : Result{};
}

Result ByClassCall(const Call&) {
  // Ids whose class call builds the whole effect (574, 575, 577, 578).
  return {};
}

// ---- poison, blood ----

Result BubblePoison(const Call& c) {
  const float f = HitFacing(c);
  float d[3] = {std::sin(f), 0.0f, std::cos(f)};
  if (Has(c, "direction")) {
    const float* p = Point(c, "direction");
    d[0] = p[0], d[1] = p[1], d[2] = p[2];
  }
  return Effect(new CBubblePoison(Point(c, "position"), d, Colour(c, 0xC832C832u), Scale(c)));
}

Result BloodSpray(const Call& c) {
  // Id 26 passes a third of its scale as the size, 514 its scale.
  SpawnBloodSpray(Point(c, "position"), static_cast<float>(Real(c, "size", Scale(c))));
  return {};
}

Result BloodMark(const Call& c) {
  SpawnBloodMark(Point(c, "position"), Scale(c));
  return {};
}

// ---- arrows ----

Result Arrow(const Call& c) {
  // The arrow class as the cases build it directly: form 5 the second arc
  // with the sakura impact (592), form 6 the third arc with the blue flag
  // and no spark ball (271-273); forms 1..4 as the functions of their level.
  const float* A = Point(c, "position");
  const float* C = Point(c, "target");
  const float s = Scale(c);
  const double T = Real(c, "param1", 1.0);
  const float h = static_cast<float>(Real(c, "param2", 0.0));
  const std::uint8_t blue = Integer(c, "blue", 0) != 0 ? 1 : 0;
  CArrow* arrow = nullptr;
  switch (Integer(c, "form", 6)) {
    case 1: arrow = SpawnArrowShot(A, C, s, blue, T); break;
    case 2: arrow = SpawnArrowShot2(A, C, s, blue, T); break;
    case 3: arrow = SpawnArrowShot3(A, C, s, blue, T); break;
    case 4: arrow = SpawnArrowArc(A, C, h, s, T); break;
    case 5: arrow = SpawnArrowArc2(A, C, h, s, T); break;
    default: {
      const float via[3] = {(A[0] + C[0]) / 2.0f, (A[1] + C[1]) / 2.0f + h, (A[2] + C[2]) / 2.0f};
      arrow = new CArrow(A, via, C, s, 0.4f * s, 3.0f * s, 0, 3, blue, T);
      break;
    }
  }
  if (Integer(c, "sakura", 0) != 0) arrow->sakuraImpact = 1;
  return Effect(arrow);
}

// The shots from the position to the target in param1 seconds, blue when
// the case says so.
template <CArrow* (*Spawn)(const float*, const float*, float, std::uint8_t, double)>
Result ArrowShot(const Call& c) {
  return Effect(Spawn(Point(c, "position"), Point(c, "target"), Scale(c), Integer(c, "blue", 0) != 0 ? 1 : 0,
                      Real(c, "param1", 1.0)));
}

// The arcs param2 above the midpoint, in param1 seconds.
template <CArrow* (*Spawn)(const float*, const float*, float, float, double)>
Result ArrowArc(const Call& c) {
  return Effect(Spawn(Point(c, "position"), Point(c, "target"), static_cast<float>(Real(c, "param2", 0.0)), Scale(c),
                      Real(c, "param1", 1.0)));
}

// The third arc: the cases pass no spark-ball flag.
CArrow* ArrowArc3(const float* A, const float* C, float h, float s, double T) { return SpawnArrowArc3(A, C, h, s, T, 0); }

}  // namespace

void HitAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CUpperHitEx, UpperHitEx);
  set(Builder::CUpperHitEx2, UpperHitEx2);
  set(Builder::SpawnUpperBurst, Whole<SpawnUpperBurst>);
  set(Builder::SpawnUpperBurstTilted, Whole<SpawnUpperBurstTilted>);
  set(Builder::SpawnThunderUpper, Whole<SpawnThunderUpper>);
  set(Builder::SpawnStoneBurst, Whole<SpawnStoneBurst>);
  set(Builder::SpawnDashSmoke, Whole<SpawnDashSmoke>);
  set(Builder::SpawnThunderDash, Case136);
  set(Builder::CHitThrust2, HitThrust2);
  set(Builder::CFlareBurst, FlareBurst);
  set(Builder::SpawnSparkRays, Case137);
  set(Builder::SpawnIceThrust, Case138);
  set(Builder::SpawnCase574, ByClassCall);
  set(Builder::SpawnCase575, ByClassCall);
  set(Builder::CBubblePoison, BubblePoison);
  set(Builder::SpawnCase577, ByClassCall);
  set(Builder::SpawnCase578, ByClassCall);
  set(Builder::SpawnSwirlPillar, Whole<SpawnSwirlPillar>);
  set(Builder::SpawnBloodSpray, BloodSpray);
  set(Builder::SpawnBloodMark, BloodMark);
  set(Builder::CArrow, Arrow);
  set(Builder::SpawnArrowShot, ArrowShot<SpawnArrowShot>);
  set(Builder::SpawnArrowShot2, ArrowShot<SpawnArrowShot2>);
  set(Builder::SpawnArrowShot3, ArrowShot<SpawnArrowShot3>);
  set(Builder::SpawnArrowArc, ArrowArc<SpawnArrowArc>);
  set(Builder::SpawnArrowArc2, ArrowArc<SpawnArrowArc2>);
  set(Builder::SpawnArrowArc3, ArrowArc<ArrowArc3>);
}

}  // namespace efEffect::catalog::detail_built
