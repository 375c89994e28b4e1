// The built catalogue's answers for the knife skills, the whirl blow, the
// stone blast, the ring pillars, the shear hit, the falling strike and the
// assorted composites (music note, upward burst, big explosion).
#include <cmath>

#include "effect/catalog/b/knives.h"
#include "effect/catalog/b/strikes.h"
#include "effect/catalog/b/whirls.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"

namespace efEffect::catalog::detail_built {

namespace detail_knife_answers {

float KnifeFacing(const Call& c) { return static_cast<float>(Real(c, "rotation0", 0.0)); }

template <void (*Spawn)(const float*, float)>
Result KnifeAtScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

Result KnifeSkill(const Call& c) {
  // A streak of the colour given (or the blue cut's), along "angle" or the
  // facing, "thickness" and "length" (7.5 × 0.8 × scale).
  const double angle = Real(c, "angle", Real(c, "rotation0", -0.1));
  return Effect(new CKnifeSkill(Point(c, "position"), Colour(c, 0x786464C8u), static_cast<float>(angle),
                                static_cast<float>(Real(c, "thickness", 1.0)),
                                static_cast<float>(Real(c, "length", 6.0 * Scale(c)))));
}

Result RedKnifeFlurry(const Call& c) {
  SpawnRedKnifeFlurry(Point(c, "position"));
  return {};
}

Result KnifeHitRed(const Call& c) {
  SpawnKnifeHit(Point(c, "position"), 0xC8C83232u, Scale(c));
  return {};
}

template <void (*Spawn)(const float*, float, float, float)>
Result KnifeSlash(const Call& c) {
  // The facing in degrees, param1 the flip.
  Spawn(Point(c, "position"), Scale(c), KnifeFacing(c), static_cast<float>(Real(c, "param1", 1.0)));
  return {};
}

Result KnifeSlashAt(const Call& c) {
  // Ids 65 and 717: the slash in the colour passed along "angle" (radians).
  SpawnKnifeSlash(Point(c, "position"), Colour(c, 0xDCC85032u), Scale(c), static_cast<float>(Real(c, "angle", -0.1)));
  return {};
}

Result KnifeBurst(const Call& c) {
  // Id 435: the burst in the colour passed, its streak "length" long along
  // "angle" (radians).
  const float s = Scale(c);
  SpawnKnifeBurst(Point(c, "position"), Colour(c, 0xC8643296u), s, static_cast<float>(Real(c, "length", 7.5 * s)),
                  static_cast<float>(Real(c, "angle", -0.1)));
  return {};
}

Result KnifeBurstBlue(const Call& c) {
  SpawnKnifeBurstBlue(Point(c, "position"), Scale(c), Real(c, "delay", 0.0));
  return {};
}

Result KnifeDash(const Call& c) { return Effect(SpawnKnifeDash(Point(c, "position"), Scale(c), KnifeFacing(c))); }

// The request's param1 as the count, its param2 as the interval.
int KnifeCount(const Call& c, const char* who) { return RequestCount(Real(c, "param1", 0.0), 0, who); }
double KnifeInterval(const Call& c) { return Real(c, "param2", 0.0); }

Result KnifeCrossHits(const Call& c) {
  SpawnKnifeCrossHits(Point(c, "position"), KnifeCount(c, "SpawnKnifeCrossHits"), Scale(c), KnifeInterval(c));
  return {};
}

template <void (*Spawn)(const float*, float, int, double)>
Result KnifeFlurryN(const Call& c) {
  Spawn(Point(c, "position"), Scale(c), KnifeCount(c, "SpawnKnifeFlurry"), KnifeInterval(c));
  return {};
}

Result StoneBlast(const Call& c) {
  SpawnStoneBlast(Point(c, "position"), Scale(c), KnifeFacing(c));
  return {};
}

Result MusicNote(const Call& c) {
  // The request's param1 picks the cell (0..15).
  double n = Real(c, "param1", 0.0);
  if (!(n >= 0.0)) n = 0.0;
  Result r;
  r.billboard = SpawnMusicNote(Point(c, "position"), static_cast<int>(std::fmin(n, 15.0)), Scale(c));
  return r;
}

Result GaleColumn(const Call& c) {
  SpawnGaleColumn(Point(c, "position"), Scale(c), 0.0);
  return {};
}

Result BigExplosion(const Call& c) {
  // Id 386 passes "big".
  SpawnBigExplosion(Point(c, "position"), Integer(c, "big", 0) != 0, Scale(c));
  return {};
}

}  // namespace detail_knife_answers

using namespace detail_knife_answers;

bool KnifeInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  *handled = kind == InPlace::CPilmStrike;
  if (!*handled) return false;
  return UpdatePilmStrike(static_cast<efEffect::CPilmStrike&>(effect), dt);
}

void KnifeAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CKnifeSkill, KnifeSkill);
  // Ids 66 and 389: the knife streak with its neutral values.
  set(Builder::SpawnCase66, KnifeSkill);
  set(Builder::SpawnCase389, KnifeSkill);
  set(Builder::SpawnKnifeHit, KnifeHitRed);
  set(Builder::SpawnKnifeHitBlue, KnifeAtScale<SpawnKnifeHitBlue>);
  set(Builder::SpawnKnifeSlashBlue, KnifeSlash<SpawnKnifeSlashBlue>);
  set(Builder::SpawnKnifeSlashOrange, KnifeSlash<SpawnKnifeSlashOrange>);
  set(Builder::SpawnBigImpact, KnifeAtScale<SpawnBigImpact>);
  set(Builder::SpawnKnifeDoubleBurst, KnifeAtScale<SpawnKnifeDoubleBurst>);
  set(Builder::SpawnKnifeDash, KnifeDash);
  set(Builder::SpawnKnifeCrossHits, KnifeCrossHits);
  set(Builder::SpawnKnifeFlurry16, KnifeAtScale<SpawnKnifeFlurry16>);
  set(Builder::SpawnRedKnifeFlurry, RedKnifeFlurry);
  set(Builder::SpawnKnifeFlurryN6, KnifeFlurryN<SpawnKnifeFlurryN6>);
  set(Builder::SpawnKnifeFlurryN16, KnifeFlurryN<SpawnKnifeFlurryN16>);
  set(Builder::SpawnWhirlBlow, KnifeAtScale<SpawnWhirlBlow>);
  set(Builder::SpawnStoneBlast, StoneBlast);
  set(Builder::SpawnRingPillar, KnifeAtScale<SpawnRingPillar>);
  set(Builder::SpawnRingPillarSmall, KnifeAtScale<SpawnRingPillarSmall>);
  set(Builder::SpawnCase186, KnifeAtScale<SpawnShearHit>);
  set(Builder::SpawnCase465, KnifeAtScale<SpawnShearHitGreen>);
  set(Builder::SpawnMusicNote, MusicNote);
  set(Builder::SpawnUpwardBurst, KnifeAtScale<SpawnUpwardBurst>);
  set(Builder::SpawnGaleColumn, GaleColumn);
  set(Builder::SpawnBigExplosion, BigExplosion);
  set(Builder::SpawnKnifeSlash, KnifeSlashAt);
  set(Builder::SpawnKnifeBurst, KnifeBurst);
  set(Builder::SpawnKnifeBurstBlue, KnifeBurstBlue);
}

}  // namespace efEffect::catalog::detail_built
