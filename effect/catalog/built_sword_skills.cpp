// The built catalogue's answers for the weapon and character skills of the
// second catalogue: the fire storm, the flame pillar and the spiral slash.
#include <cmath>

#include "effect/catalog/b/spells.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace {

Result SwordFireStorm(const Call& c) {
  return Effect(new CFireStorm(Point(c, "position"), Integer(c, "cold", 0) != 0, Scale(c)));
}

Result SwordFireStormScaled(const Call& c) {
  if (const EffectRequest* r = Request(c)) return Effect(SpawnFireStormScaled(*r));
  return {};
}

Result SwordSkill04(const Call& c) {
  return Effect(new CSwordSkill04(Point(c, "position"), static_cast<float>(Real(c, "size", Scale(c)))));
}

Result SwordSpiralSlash(const Call& c) {
  // The request's param1 is the slash's angle in radians.
  SpawnSpiralSlash(Point(c, "position"), Scale(c), static_cast<float>(Real(c, "param1", 0.0)));
  return {};
}

Result SwordCriticalHit(const Call& c) {
  // The first colour the slash's, "flash" the flashes'.
  const std::uint32_t slash = Colour(c, 0x78C83232u);
  std::uint32_t flash = 0xA0C83232u;
  if (Has(c, "flash")) flash = static_cast<std::uint32_t>(Integer(c, "flash", flash));
  return Effect(new CCriticalHit(Point(c, "position"), slash, flash, static_cast<float>(Real(c, "size", Scale(c)))));
}

// ---- thrust hits ----

float SwordFacing(const Call& c) { return static_cast<float>(Real(c, "rotation0", 0.0)); }

Result SwordHitThrust3(const Call& c) {
  if (Integer(c, "own_call", 0) != 0) return {};
  const float a = SwordFacing(c);
  const float d[3] = {std::sin(a), 0.0f, std::cos(a)};
  return Effect(new CHitThrust3(Point(c, "position"), d, Integer(c, "cold", 0) != 0,
                                static_cast<float>(Real(c, "size", 0.5 * Scale(c)))));
}

template <void (*Spawn)(const float*, float, float)>
Result SwordAtFacing(const Call& c) {
  Spawn(Point(c, "position"), Scale(c), SwordFacing(c));
  return {};
}

void ThrustHitAtFacing(const float* p, float s, float a) { SpawnThrustHitAt(p, s, a); }

Result SwordThrustRequest(const Call& c) {
  // The request's facing (radians) as the thrust's direction.
  if (const EffectRequest* r = Request(c)) {
    const float d[3] = {std::sin(r->rotation[0]), 0.0f, std::cos(r->rotation[0])};
    return Effect(SpawnThrustHit(r->position, d, r->scale[0], 0.0));
  }
  return {};
}

Result SwordThrustRingsRequest(const Call& c) {
  if (const EffectRequest* r = Request(c)) SpawnThrustHitRingsAt(r->position, r->scale[0], r->rotation[0]);
  return {};
}

// ---- spinning sword skills ----

template <void (*Spawn)(const float*, float)>
Result SwordAtScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

Result SwordSkill05(const Call& c) { return Effect(new CSwordSkill05(Point(c, "position"), Scale(c))); }

// ---- crush block, pillars, gathering strike, piercing thrust ----

Result SwordCrush(const Call& c) {
  // The block of a crush case: k = scale / 12 × 1.25 below the point, sized
  // (2k, 4k, 2k), with its mesh.
  const float* p = Point(c, "position");
  const float k = Scale(c) / 12.0f * 1.25f;
  const float at[3] = {p[0], p[1] - k, p[2]};
  const float size[3] = {2.0f * k, 4.0f * k, 2.0f * k};
  auto* crush = new CCrush(at, size);
  crush->LoadMesh();
  return Effect(crush);
}

Result SwordYayoiSkill7(const Call& c) {
  auto* pillar = new CYayoiSkill7(Point(c, "position"), static_cast<std::uint8_t>(Integer(c, "colouring", 0)),
                                  Real(c, "delay", 0.0), static_cast<float>(Real(c, "size", Scale(c))));
  // The request's param1, when given, holds the whole effect back.
  const double wait = Real(c, "param1", 0.0);
  if (wait > 0.0 && std::isfinite(wait)) pillar->elapsed = -wait;
  return Effect(pillar);
}

Result SwordCase193(const Call& c) {
  // The gathering strike's own part: a magic circle under it.
  if (const EffectRequest* r = Request(c)) SpawnMagicCircle(r->position, r->scale[0]);
  return {};
}

Result SwordHoumeizan(const Call& c) {
  return Effect(new CHoumeizan(Point(c, "position"), static_cast<float>(Real(c, "size", Scale(c)))));
}

Result SwordGodPower(const Call& c) {
  const float a = SwordFacing(c);
  const float d[3] = {std::sin(a), 0.0f, std::cos(a)};
  return Effect(new CGodPower(Point(c, "position"), d, static_cast<int>(Integer(c, "pulses", 6)), Scale(c)));
}

Result SwordAzusaThrust(const Call& c) {
  // Id 622 passes the smoke flag.
  return Effect(SpawnAzusaThrust(Point(c, "position"), Integer(c, "smoke", 0) != 0, SwordFacing(c), Scale(c)));
}

// Id 255's further pieces at the request's scale s: a smoke column as the
// thrust hit's puffs (size s / 3, rising 4 s), a warm fire burst as the
// fire storm's middle one (0.6 s wide, 1.2 s high) and a white spark shower.
Result SwordSmokeRise(const Call& c) {
  const float s = Scale(c);
  SpawnSmokeRise(Point(c, "position"), 0x64C83232u, 0.4, s / 3.0f, 4.0f * s, 10.0f);
  return {};
}

Result SwordFireBurst(const Call& c) {
  // With the whole request it is the first catalogue's bolt burst of the
  // same name (ids 121-125).
  if (Request(c)) return FireBurst(c);
  const float s = Scale(c);
  SpawnFireBurst(Point(c, "position"), false, 0.6f * s, 1.2f * s, 1.0);
  return {};
}

Result SwordSparkShower(const Call& c) {
  // Id 385 hands over its whole request.
  if (const EffectRequest* r = Request(c)) SpawnSparkShower(r->position, 0u, r->scale[0]);
  else SpawnSparkShower(Point(c, "position"), 0u, Scale(c));
  return {};
}

Result SwordSlashImpacts(const Call& c) {
  // The slash of the request's scale at its param1 angle (radians), in the
  // spiral slash's colours.
  SpawnSlashImpacts(Point(c, "position"), 0x8CC85032u, Scale(c), static_cast<float>(Real(c, "param1", 0.0)),
                    0xC8C85032u);
  return {};
}

Result SwordColdFireStorm(const Call& c) {
  SpawnColdFireStorm(Point(c, "position"));
  return {};
}

Result SwordFireVortex(const Call& c) {
  SpawnFireVortex(Point(c, "position"), Scale(c));
  return {};
}

}  // namespace

void SwordSkillAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CFireStorm, SwordFireStorm);
  set(Builder::SpawnFireStormScaled, SwordFireStormScaled);
  set(Builder::CSwordSkill04, SwordSkill04);
  set(Builder::SpawnSpiralSlash, SwordSpiralSlash);
  set(Builder::CCriticalHit, SwordCriticalHit);
  set(Builder::CHitThrust3, SwordHitThrust3);
  set(Builder::SpawnThrustHit, SwordThrustRequest);
  set(Builder::SpawnThrustHitAt, SwordAtFacing<ThrustHitAtFacing>);
  set(Builder::SpawnThrustHitRingsAt, SwordAtFacing<SpawnThrustHitRingsAt>);
  set(Builder::SpawnThunderThrust, SwordAtFacing<SpawnThunderThrust>);
  set(Builder::SpawnThrustHitRings, SwordThrustRingsRequest);
  set(Builder::CSwordSkill05, SwordSkill05);
  set(Builder::SpawnSpinSlash, SwordAtScale<SpawnSpinSlash>);
  set(Builder::SpawnThunderSpin, SwordAtScale<SpawnThunderSpin>);
  set(Builder::SpawnSkillHitSmoke, SwordAtScale<SpawnSkillHitSmoke>);
  set(Builder::CCrush, SwordCrush);
  set(Builder::CYayoiSkill7, SwordYayoiSkill7);
  set(Builder::CHoumeizan, SwordHoumeizan);
  set(Builder::CGodPower, SwordGodPower);
  set(Builder::SpawnCase193, SwordCase193);
  set(Builder::SpawnAzusaThrust, SwordAzusaThrust);
  set(Builder::SpawnSlashImpacts, SwordSlashImpacts);
  set(Builder::SpawnSmokeRise, SwordSmokeRise);
  set(Builder::SpawnFireBurst, SwordFireBurst);
  set(Builder::SpawnSparkShower, SwordSparkShower);
  set(Builder::SpawnFireVortex, SwordFireVortex);
  set(Builder::SpawnColdFireStorm, SwordColdFireStorm);
}

}  // namespace efEffect::catalog::detail_built
