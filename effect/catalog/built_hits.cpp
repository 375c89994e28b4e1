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

Result Case144(const Call& c) {
  const EffectRequest* r = Request(c);
  if (!r) return {};
  // The second catalogue's impact along the facing, then the spark rays;
  // the thrust and the flare burst are the class calls'.
  const float s = r->scale[0];
  Call impact;
  impact.builder = Builder::SpawnThrustImpact;
  impact.args = {PointArg("position", r->position[0], r->position[1], r->position[2]), IntegerArg("flag", 0),
                 RealArg("size", s),
                 RealArg("angle", static_cast<double>(r->rotation[0]) * 1.5707963267948966),
                 RealArg("real0", 1.0), RealArg("real1", 1.4), RealArg("size2", 1.5 * s), IntegerArg("int0", 0),
                 IntegerArg("int1", 0)};
  Build(impact);
  SpawnSparkRays(*r);
  return {};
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

template <int Divisor>
Result BloodSpray(const Call& c) {
  SpawnBloodSpray(Point(c, "position"), Scale(c) / static_cast<float>(Divisor));
  return {};
}

Result BloodMark(const Call& c) {
  SpawnBloodMark(Point(c, "position"), Scale(c));
  return {};
}

// ---- arrows ----

Result Arrow(const Call& c) {
  // Forms 1..3: the shots; 4..6: the arcs (height param2), the third with
  // the blue flag of ids 271-273 and no spark ball; the sakura impact of 592.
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

template <int Impact>
Result ArrowArc(const Call& c) {
  const float* A = Point(c, "position");
  const float* C = Point(c, "target");
  const float h = static_cast<float>(Real(c, "param2", 0.0));
  const double T = Real(c, "param1", 1.0);
  if (Impact == 1) SpawnArrowArc(A, C, h, Scale(c), T);
  else SpawnArrowArc2(A, C, h, Scale(c), T);
  return {};
}

}  // namespace

void HitAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CUpperHitEx, UpperHitEx);
  set(Builder::CUpperHitEx2, UpperHitEx2);
  set(Builder::SpawnCase130, Whole<SpawnUpperBurst>);
  set(Builder::SpawnCase132, Whole<SpawnUpperBurstTilted>);
  set(Builder::SpawnCase151, Whole<SpawnThunderUpper>);
  set(Builder::SpawnCase134, Whole<SpawnStoneBurst>);
  set(Builder::SpawnCase135, Whole<SpawnDashSmoke>);
  set(Builder::SpawnCase136, Case136);
  set(Builder::CHitThrust2, HitThrust2);
  set(Builder::CFlareBurst, FlareBurst);
  set(Builder::SpawnCase137, Case137);
  set(Builder::SpawnCase138, Case138);
  set(Builder::SpawnCase144, Case144);
  set(Builder::SpawnCase574, ByClassCall);
  set(Builder::SpawnCase575, ByClassCall);
  set(Builder::CBubblePoison, BubblePoison);
  set(Builder::SpawnCase577, ByClassCall);
  set(Builder::SpawnCase578, ByClassCall);
  set(Builder::SpawnCase141, Whole<SpawnSwirlPillar>);
  set(Builder::SpawnCase26, BloodSpray<3>);
  set(Builder::SpawnCase514, BloodSpray<1>);
  set(Builder::SpawnCase467, BloodMark);
  set(Builder::CArrow, Arrow);
  // The arrows the id table lists under the arrow class (238, 239, 245, 265
  // and the ids that share their bodies), flown in an arc of param2.
  set(Builder::SpawnCase238, Arrow);
  set(Builder::SpawnCase239, Arrow);
  set(Builder::SpawnCase245, Arrow);
  set(Builder::SpawnCase265, Arrow);
  set(Builder::SpawnCase74, ArrowArc<1>);
  set(Builder::SpawnCase75, ArrowArc<2>);
}

}  // namespace efEffect::catalog::detail_built
