#pragma once
// The argument readers of the built catalogue's answers (built.cpp), for
// the answers kept in files of their own.
#include <array>
#include <cstdint>

#include "effect/catalog/manifest.h"

namespace efEffect::catalog::detail_built {

using BuilderFn = Result (*)(const Call&);
using Answers_t = std::array<BuilderFn, kBuilderCount>;

// The named point (the origin when missing).
const float* Point(const Call& call, const char* name);
bool Has(const Call& call, const char* name);
double Real(const Call& call, const char* name, double otherwise);
std::int64_t Integer(const Call& call, const char* name, std::int64_t otherwise);
// The first colour argument, else `otherwise`.
std::uint32_t Colour(const Call& call, std::uint32_t otherwise);
float Scale(const Call& call);
// A count from a request value: clamped in double, NaN → neutral, at most
// 64 (logged once).
int RequestCount(double value, int neutral, const char* who);
Result Effect(CEffect* e);
// The whole request a forwarding case passes, or null.
const EffectRequest* Request(const Call& call);
// The first catalogue's fire bolt burst (ids 121-125), from the whole
// request or from the class's fields.
Result FireBurst(const Call& call);

// The bodies of the in-place classes built so far; the rest are the
// stand-in's.
bool InPlaceUpdate(InPlace kind, CEffect& effect, double dt);
// The elemental attacks' answers (wind, fire, frost, thunder bomb).
void ElementAnswers(Answers_t& answers);
// The hits' answers (upper hits, thrusts, poison and blood, arrows).
void HitAnswers(Answers_t& answers);
// The marks', heals', combos' and arias' answers, and the simple heal's
// body (`handled` false for the other in-place classes).
void MarkAnswers(Answers_t& answers);
bool MarkInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled);
// The blows' answers (melee hits, dust, skill hits, fire bombs, spark
// balls, spinning attacks) and the skill hit's and ground wave's bodies.
void BlowAnswers(Answers_t& answers);
bool BlowInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled);
// The weapon and character skills' answers (fire storm, flame pillar,
// slashes).
void SwordSkillAnswers(Answers_t& answers);

// The heals', cures', leaves' and fortunes' answers and the leaf shower's
// body.
void HealAnswers(Answers_t& answers);
bool HealInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled);

// The needles', projectiles', explosions', fire balls' and wind blades'
// answers, and the projectile's update and draw (`handled` false for the
// other in-place classes).
void ProjectileAnswers(Answers_t& answers);
bool ProjectileInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled);
bool ProjectileInPlaceDraw(InPlace kind, CEffect& effect, bool* handled);
// The in-place classes' draw bodies built so far; the rest are the stand-in's.
bool InPlaceDraw(InPlace kind, CEffect& effect);
// The knife skills', whirls', shear hits' and assorted composites' answers
// and the falling strike's body.
void KnifeAnswers(Answers_t& answers);
bool KnifeInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled);
// The item bombs', paper charms', dark magic's and frying pan's answers.
void BombAnswers(Answers_t& answers);
// The large spells' answers (world's end, camera spells, Byako's bolts).
void LargeSpellAnswers(Answers_t& answers);
// The large spells' answers (laser, curse, element bursts, spirals, smoke
// screen, storms) and the curse's and resonance's bodies.
void SpellAnswers(Answers_t& answers);
bool SpellInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled);

// The web trap's, ground fire's, bubbles' and square trap's answers, and
// the yin-yang mark's and flower light's bodies.
void TrapAnswers(Answers_t& answers);
bool TrapInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled);
// The thrown weapons', charged strikes', curse rain's, ground bursts',
// crush fields', ice bursts' and thunder grids' answers.
void FieldAnswers(Answers_t& answers);

// The kept effects' answers (field and trap marks, capture, seal charms,
// the galaxy ball, the machine gun) and the energy ball's, magma's,
// barrier's and encounter mark's bodies.
void KeptAnswers(Answers_t& answers);
bool KeptInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled);

}  // namespace efEffect::catalog::detail_built
