// The built catalogue's answers for the elemental attacks of the first
// catalogue: wind, fire, frost and dark, the thunder bomb's set piece.
#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/elements.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace {

// ---- wind ----

Result Tornado(const Call& c) {
  // Id 59: a column 36 high of radius 10.8.
  return Effect(new CTornado(Point(c, "position"), static_cast<float>(Real(c, "radius", 10.8)),
                             static_cast<float>(Real(c, "height", 36.0))));
}

// The size is 2.25 times the scale, so a scale of 2 gives 4.5. The named values each fall back on
// their own when the request lacks them, so a plain request stands still with no slide.
Result MoveTornado(const Call& c) {
  // Id 341: in place, speed 5, from the request's start time.
  return Effect(new CMoveTornado(Point(c, "position"), Real(c, "speed", 5.0), Real(c, "time", 0.0),
                                 static_cast<float>(Real(c, "slide", 0.0)), 2.25f * Scale(c)));
}

Result Case57(const Call& c) {
  SpawnWindSonic(Point(c, "position"), Scale(c));
  return {};
}

// As with the plain wind sonic, the empty Result means the caller gets no effect to hold on to.
Result Case58(const Call& c) {
  SpawnWindSonicTrail(Point(c, "position"), Scale(c));
  return {};
}

Result Wind(const Call& c) {
  // Id 464's wind quad under its motes: from half the scale to twice it in
  // 0.6 s.
  const float s = Scale(c);
  // At scale 4 the quad grows from 2 to 8.
  SpawnWind(Point(c, "position"), Colour(c, 0x64FFFFFFu), 0.5f * s, 2.0f * s, Real(c, "life", 0.6),
            static_cast<int>(Integer(c, "kind", 5)));
  return {};
}

// ---- fire ----

Result Case462(const Call& c) {
  // Point gives the origin for a missing target, so a request without one breathes towards the
  // origin. The sub kind falls back to 1 here, but to 0 in Coloured.
  SpawnFireBreath(Point(c, "position"), Point(c, "target"), Scale(c), static_cast<int>(Integer(c, "sub_kind", 1)),
                  Real(c, "param1", 0.0));
  return {};
}

Result GroundFlame(const Call& c) {
  // Ids 97, 126 and 143 pass their colour and whether the row is strong.
  const EffectRequest* r = Request(c);
  // MakeGroundFlame takes the whole request by reference, so a null one must be caught before it
  // is dereferenced; it yields an empty Result. Any non-zero "strong" becomes 1.
  return r ? Effect(MakeGroundFlame(*r, Colour(c, 0xC8C85032u), Integer(c, "strong", 0) != 0 ? 1 : 0)) : Result{};
}

// ---- frost and dark ----

Result Blizzard(const Call& c) {
  const float* p = Point(c, "position");
  const float s = Scale(c);
  // At scale 1 both get 8, then 12 for the first and 15.6 for the second. Neither is handed back,
  // since a Result carries one effect at most here.
  if (Integer(c, "register", 0) != 0) {
    // Id 693: two blizzards without circles.
    for (int i = 0; i < 2; ++i) new CBlizzard(p, 1, 1, 3.0, 0.0, 8.0f * s, 12.0f * (1.0f + 0.3f * i) * s);
    return {};
  }
  // Id 100: the owner's, in front of the point, living param1 seconds.
  const float at[3] = {p[0], p[1], p[2] - 1.0f};
  // The point lies a fixed 1 unit lower in z whatever the scale. It is a local array, so its
  // pointer is good only during the constructor call.
  return Effect(new CBlizzard(at, 0, 0, Real(c, "param1", 3.0), Real(c, "time", 0.0), s, s));
}

Result BlackHole(const Call& c) {
  return Effect(new CBlackHole(Point(c, "position"), Real(c, "time", 0.0), Scale(c), Real(c, "param1", 2.0)));
}

// The spawn function is a template argument, not a captured value, so each instance is a plain
// function that fits the table's BuilderFn pointer.
template <void (*Spawn)(const float*, float)>
Result AtScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

template <void (*Spawn)(const float*, int, float)>
Result Coloured(const Call& c) {
  Spawn(Point(c, "position"), static_cast<int>(Integer(c, "sub_kind", 0)), Scale(c));
  return {};
}

}  // namespace

// The kind must match the effect's real type, because the static casts check nothing.
bool InPlaceUpdate(InPlace kind, CEffect& effect, double dt) {
  if (kind == InPlace::CFireBreath) return UpdateFireBreath(static_cast<CFireBreath&>(effect), dt);
  if (kind == InPlace::CPlanetThunderSpark) {
    return UpdatePlanetThunderSpark(static_cast<CPlanetThunderSpark&>(effect), dt);
  }
  // One flag serves the whole chain. A helper's return value counts only when the flag is set:
  // BlowInPlaceUpdate, for one, returns false for kinds it doesn't know, which must not be taken
  // as its answer. Returning at the first claim also keeps one effect from being advanced twice by
  // dt.
  bool handled = false;
  const bool goesOn = MarkInPlaceUpdate(kind, effect, dt, &handled);
  if (handled) return goesOn;
  const bool blowGoesOn = BlowInPlaceUpdate(kind, effect, dt, &handled);
  if (handled) return blowGoesOn;
  const bool healGoesOn = HealInPlaceUpdate(kind, effect, dt, &handled);
  if (handled) return healGoesOn;
  const bool projectileGoesOn = ProjectileInPlaceUpdate(kind, effect, dt, &handled);
  if (handled) return projectileGoesOn;
  const bool knifeGoesOn = KnifeInPlaceUpdate(kind, effect, dt, &handled);
  if (handled) return knifeGoesOn;
  const bool trapGoesOn = TrapInPlaceUpdate(kind, effect, dt, &handled);
  if (handled) return trapGoesOn;
  const bool keptGoesOn = KeptInPlaceUpdate(kind, effect, dt, &handled);
  if (handled) return keptGoesOn;
  const bool spellGoesOn = SpellInPlaceUpdate(kind, effect, dt, &handled);
  if (handled) return spellGoesOn;
  // This has to stay last, as it takes whatever kind no helper claimed.
  return StandInCatalog().update(kind, effect, dt);
}

void ElementAnswers(Answers_t& a) {
  // The enumerator is the table index, and std::array's operator[] checks no bounds, so a builder
  // must lie below kBuilderCount. Entries not set here keep what they held, and a later set for
  // the same builder replaces the earlier one.
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CTornado, Tornado);
  set(Builder::CMoveTornado, MoveTornado);
  set(Builder::SpawnWindSonic, Case57);
  set(Builder::SpawnWindSonicTrail, Case58);
  set(Builder::SpawnWind, Wind);
  set(Builder::SpawnFireBreath, Case462);
  set(Builder::MakeGroundFlame, GroundFlame);
  set(Builder::CBlizzard, Blizzard);
  set(Builder::SpawnTwinBlizzard, AtScale<SpawnTwinBlizzard>);
  set(Builder::SpawnBlizzardStorm, AtScale<SpawnBlizzardStorm>);
  set(Builder::SpawnSilentBlizzardStorm, AtScale<SpawnSilentBlizzardStorm>);
  set(Builder::CBlackHole, BlackHole);
  set(Builder::SpawnFrostVortex, AtScale<SpawnFrostVortex>);
  set(Builder::SpawnMagicSphere, Coloured<SpawnMagicSphere>);
  set(Builder::SpawnMagicRing, Coloured<SpawnMagicRing>);
}

}  // namespace efEffect::catalog::detail_built
