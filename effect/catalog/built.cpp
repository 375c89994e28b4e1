// The answers of the built catalogue. A builder reads the arguments its
// callers pass under their names (the dispatcher's cases, the auras, the
// puppets' smoke); an argument a caller leaves out takes the value a plain
// request of that effect would want.
#include "effect/catalog/built.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/fire.h"
#include "effect/catalog/a/ice.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/built_args.h"
#include "effect/catalog/popup.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "platform/log.h"
#include "vlib/convert.h"
#include "vlib/fmath.h"
#include "vlib/global_xorshift.h"

namespace efEffect::catalog {

namespace detail_built {

// Turns calls made of named arguments into effects. Build looks up the call's builder in the table
// from Answers and runs the function found there; that function reads its arguments through Point,
// Real, Integer and Colour, each with a fallback, and constructs the effect or calls its spawn
// function. The Result carries the effect or the billboard when there is one to hand back and is
// empty otherwise. A builder with no entry goes to StandInCatalog. The table is made once and then
// only read, so builders share no changing state here.
const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

// A missing argument, or one that is not a point, gives the shared origin, so builders pass the
// result on without a test. It is a pointer and not a copy; a builder that wants another point has
// to copy the three floats first, as Glaciation does.
const float* Point(const Call& call, const char* name) {
  const Arg* a = call.Find(name);
  return a && a->kind == ArgKind::kPoint ? a->point : kOrigin;
}

// Tests presence alone: an argument of any kind or value counts, zero included. It serves where
// "absent" and "zero" must differ.
bool Has(const Call& call, const char* name) { return call.Find(name) != nullptr; }

// Arguments of any kind other than real are read from their integer field. Because `otherwise` may
// itself be a Real call, fallbacks can be chained: the first name present wins.
double Real(const Call& call, const char* name, double otherwise) {
  const Arg* a = call.Find(name);
  if (!a) return otherwise;
  return a->kind == ArgKind::kReal ? a->real : static_cast<double>(a->integer);
}

// A real goes through varune::to_i32 and so ends up in 32 bits, while an integer argument keeps
// all 64.
std::int64_t Integer(const Call& call, const char* name, std::int64_t otherwise) {
  const Arg* a = call.Find(name);
  if (!a) return otherwise;
  return a->kind == ArgKind::kReal ? varune::to_i32(a->real) : a->integer;
}

// The first colour argument a caller passes (the plain one or one chosen
// by a sub-kind), else `otherwise`.
std::uint32_t Colour(const Call& call, std::uint32_t otherwise) {
  // The name is not looked at, so the order of the arguments decides when a call passes two
  // colours.
  for (const Arg& a : call.args)
    if (a.kind == ArgKind::kColour) return static_cast<std::uint32_t>(a.integer);
  return otherwise;
}

float Scale(const Call& call) { return static_cast<float>(Real(call, "scale", 1.0)); }

// A count taken from a request value: clamped in double before it becomes
// an integer; NaN gives the neutral count; at most 64 (logged once).
int RequestCount(double value, int neutral, const char* who) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return neutral;
  if (value > 64.0) {
    // The key does not name the caller, so the message does not appear once per effect but once
    // for them all.
    if (EffectLogOnce("parts asked")) LogPrintf("%s: %g parts asked, 64 made", who, value);
    return 64;
  }
  // Negative values give 0 and fractions are cut off, so 2.9 makes 2 parts.
  return value < 0.0 ? 0 : static_cast<int>(value);
}

// A call without a count gets `neutral` as it stands; the limits apply to requested values.
int Count(const Call& call, int neutral, const char* who) {
  return Has(call, "count") ? RequestCount(Real(call, "count", neutral), neutral, who) : neutral;
}

Result Effect(CEffect* e) {
  Result r;
  r.effect = e;
  return r;
}

// ---- catalogue A ----

Result Explode(const Call& c) {
  // Id 1: puff size, start radius, end radius, spherical, colour, mask,
  // depth test, duration.
  const float puff = Scale(c);
  const float startRadius = static_cast<float>(Real(c, "size", 0.0));
  // Without "real0" the end radius follows the puff size: a scale of 1.5 gives a radius of 3.
  const float endRadius = static_cast<float>(Real(c, "real0", 2.0 * puff));
  // "time0" wins over "life", and half a second serves when neither is passed.
  const double duration = Real(c, "time0", Real(c, "life", 0.5));
  return Effect(new CExplode(Point(c, "position"), endRadius, Integer(c, "int0", 0) != 0, Colour(c, 0x8CC85032u),
                             static_cast<int>(Integer(c, "int1", -1)), Integer(c, "int2", 0) != 0, duration, puff,
                             startRadius));
}

Result Smoke(const Call& c) {
  // The puppets' large smoke: size, colour, no drift, interval ("rate"),
  // spread, start radius ("time0").
  const float size = static_cast<float>(Real(c, "size", Scale(c)));
  // The null pointer is the drift, so this smoke gets none. An absent "rate" gives an interval of
  // 0.015.
  return Effect(new CSmoke(Point(c, "position"), size, Colour(c, 0xA0F0F0F0u), nullptr, Real(c, "rate", 0.015),
                           static_cast<float>(Real(c, "spread", 1.0)), static_cast<float>(Real(c, "time0", 0.0))));
}

// Ids 481 (487), 484 and 490: the explosion and the smoke their lists
// name, with the classes' neutral values, as the ids beside them build.
Result ExplodeAndSmoke(const Call& c) {
  // Both builders read the same call, so a colour passed in tints the explosion and the smoke
  // alike; without one each uses its own. Their results are dropped and the caller gets no handle
  // on either effect.
  Explode(c);
  Smoke(c);
  return {};
}

Result SmokeBall(const Call& c) {
  const double life = Real(c, "life", 1.0);
  // Without "speed" the rate is the inverse of the life, so a life of 2 gives 0.5. A life of zero
  // gives speed 0 instead of a division by zero.
  return Effect(new CSmokeBall(Point(c, "position"), Real(c, "speed", life != 0.0 ? 1.0 / life : 0.0)));
}

Result Concentrate(const Call& c) {
  const double radius = Real(c, "size", 2.0 * Scale(c));
  // The streak defaults to a tenth of the radius: with a scale of 1 the radius is 2 and the streak
  // 0.2.
  return Effect(new CConcentrate(Point(c, "position"), Colour(c, 0x786464C8u), static_cast<int>(Integer(c, "kind", 5)),
                                 Real(c, "life", 0.5), Real(c, "interval", 0.02),
                                 static_cast<float>(Real(c, "streak", 0.1 * radius)), static_cast<float>(radius)));
}

Result Billboard(const Call& c) {
  const Arg* t = c.Find("texture");
  Result r;
  // A texture argument without text is treated like a missing one.
  const char* texture = t && t->text ? t->text : "ball_02";
  const double life = Real(c, "life", 0.5);
  const float size = static_cast<float>(Real(c, "size", 1.0));
  // A primitive lies flat and is depth tested.
  if (Integer(c, "primitive", 0) != 0) r.billboard = SpawnPrimitive(texture, Point(c, "position"), life, size, Colour(c, 0xC8FFFFFFu));
  else r.billboard = SpawnBillboard(texture, Point(c, "position"), life, size, Colour(c, 0xC8FFFFFFu),
                                    static_cast<int>(Integer(c, "kind", 5)));
  return r;
}

// The spawn function gives nothing back, so the empty Result tells the caller there is no effect
// to hold. The other burst, spark and impact builders below do the same.
Result GlowBurst(const Call& c) {
  SpawnGlowBurst(Point(c, "position"), Colour(c, 0xC8C86432u), Scale(c), Real(c, "delay", 0.0));
  return {};
}

Result BallBurst(const Call& c) {
  SpawnBallBurst(Point(c, "position"), Colour(c, 0xC8C86432u), Scale(c));
  return {};
}

Result HitSparks(const Call& c) {
  SpawnHitSparks(Point(c, "position"), Colour(c, 0xC8C83232u), 0.15f, 1.4f * Scale(c), 0.6, 0.0);
  return {};
}

Result HitSparks2(const Call& c) {
  // The count is the one number here that a request can raise freely, which is why it goes through
  // Count and its limit of 64.
  SpawnHitSparks2(Point(c, "position"), Colour(c, 0xF0C83232u), 1.2f * Scale(c), Count(c, 12, "SpawnHitSparks2"), 1.0f,
                  0.8, 0.0);
  return {};
}

Result BallSparks(const Call& c) {
  SpawnBallSparks(Point(c, "position"), Colour(c, 0x8CC86432u), 0.15f, 1.1f * Scale(c), Count(c, 8, "SpawnBallSparks"),
                  0.6, 0.0);
  return {};
}

Result MagicRings(const Call& c) {
  SpawnMagicRings(Point(c, "position"), Colour(c, 0xF0C85032u), Scale(c), Count(c, 1, "SpawnMagicRings"), 1.4f, 0.0);
  return {};
}

Result Impact(const Call& c) {
  // A colour from the call replaces only the second of the two colours; the first stays fixed.
  SpawnImpact(Point(c, "position"), 0xA0C85032u, Scale(c), static_cast<float>(Real(c, "rotation0", 0.0)),
              Colour(c, 0xDCC85032u), 1.2f, true, 0.0);
  return {};
}

Result ImpactSet(const Call& c) {
  // No colour is read here or in ImpactSet2, so one passed in the call has no effect.
  SpawnImpactSet(Point(c, "position"), Scale(c), static_cast<float>(Real(c, "rotation0", 0.0)), 0.0);
  return {};
}

Result ImpactSet2(const Call& c) {
  SpawnImpactSet2(Point(c, "position"), Scale(c), static_cast<float>(Real(c, "rotation0", 0.0)));
  return {};
}

Result HitFlash(const Call& c) {
  SpawnHitFlash(Point(c, "position"), Colour(c, 0xDCC83232u), Scale(c), 0.0);
  return {};
}

Result SmokePuff(const Call& c) {
  SpawnSmokePuff(Point(c, "position"), Colour(c, 0xA0F0F0F0u), Scale(c), nullptr, 0.0);
  return {};
}

Result RingParticle(const Call& c) {
  Result r;
  // Id 683 passes each particle's "size"; the aura rings' particle scale.
  r.billboard = SpawnRingParticle(Point(c, "position"), static_cast<float>(Real(c, "size", Real(c, "param1", Scale(c)))),
                                  Colour(c, 0x3CC85032u), 0u, 5, Real(c, "life", 1.0));
  return r;
}

// The aura rings: the auras pass a radius and a particle size, the
// dispatcher the request's scale and param1.
float Radius(const Call& c) { return static_cast<float>(Real(c, "radius", Scale(c))); }
// "size" wins over "param1". Unlike in RingParticle, the last fallback is 1 and not the scale, so
// a large ring does not enlarge its particles by itself.
float ParticleScale(const Call& c) { return static_cast<float>(Real(c, "size", Real(c, "param1", 1.0))); }

Result AuraRing(const Call& c) {
  SpawnAuraRing(Point(c, "position"), Radius(c), ParticleScale(c));
  return {};
}

Result AuraRingRaised(const Call& c) {
  SpawnAuraRingRaised(Point(c, "position"), Radius(c), ParticleScale(c));
  return {};
}

Result AuraRing3(const Call& c) {
  SpawnAuraRing3(Point(c, "position"), Radius(c), ParticleScale(c));
  return {};
}

Result AuraRing4(const Call& c) {
  // Here "colour" is an index, not a packed colour, so it is read with Integer; Colour would look
  // for an argument of the colour kind. Callers that do not name it supply the index as "param2".
  const int index = static_cast<int>(Has(c, "colour") ? Integer(c, "colour", 0) : Integer(c, "param2", 0));
  SpawnAuraRing4(Point(c, "position"), index, Radius(c), ParticleScale(c));
  return {};
}

Result AuraRing5(const Call& c) {
  // "element" is used when present, even if it is 0; otherwise "sub_kind" gives the type.
  const int type = static_cast<int>(Has(c, "element") ? Integer(c, "element", 0) : Integer(c, "sub_kind", 0));
  SpawnAuraRing5(Point(c, "position"), type, Radius(c), ParticleScale(c));
  return {};
}

Result Case572(const Call& c) {
  SpawnAuraRingRaised2(Point(c, "position"), Radius(c), ParticleScale(c));
  return {};
}

// ---- lightning ----

const EffectRequest* Request(const Call& call) {
  // Gives null when the argument is absent or of another kind. The builders that need the whole
  // request then return an empty Result, and FireBurst fills in a request of its own.
  const Arg* a = call.Find("request");
  return a && a->kind == ArgKind::kRequest ? a->request : nullptr;
}

Result Thunder(const Call& c) {
  // Ids 538-540 pass the bolt width, the ring scale and the height.
  return Effect(new CThunder(Point(c, "position"), static_cast<float>(Real(c, "width", 0.65)),
                             static_cast<float>(Real(c, "circle", 0.65)), static_cast<float>(Real(c, "height", 40.0))));
}

Result ThunderVolt(const Call& c) {
  double delay = Real(c, "param1", 0.0);
  // A delay that is not finite would keep the strike waiting for ever.
  if (!std::isfinite(delay)) delay = 0.0;
  const float* at = Point(c, "position");
  const float size = static_cast<float>(Real(c, "size", Scale(c)));
  const std::uint8_t blue = Integer(c, "blue", 0) != 0 ? 1 : 0;
  // The flash shares the main strike's delay so that the two appear together, and it is three
  // strike sizes wide.
  if (Integer(c, "flash", 0) != 0) SpawnFlash(at, 0xC86432u, 3.0f * size, 0xC83232u, 0.5, delay);
  // Further strikes (id 673) at random points within three sizes, 0.1 s apart.
  for (std::int64_t i = 1; i < std::min<std::int64_t>(Integer(c, "count", 1), 8); ++i) {
    const float a = 6.2831855f * varune::random_unit_float({0.0f, 1.0f});
    // The distance is drawn evenly along the radius, not over the area, so the further strikes lie
    // denser near the main one. The height is not changed.
    const float r = 3.0f * size * varune::random_unit_float({0.0f, 1.0f});
    const float p[3] = {at[0] + r * std::cos(a), at[1], at[2] + r * std::sin(a)};
    // Strike i waits i tenths of a second longer: a count of 3 gives the main strike and two more
    // at +0.1 and +0.2. The loop stops at 8, so at most seven are added.
    new CThunderVolt(p, blue, delay + 0.1 * static_cast<double>(i), Real(c, "time", 0.0), size);
  }
  // The main strike is the only one handed back, so a caller cannot reach the further ones through
  // the Result.
  return Effect(new CThunderVolt(at, blue, delay, Real(c, "time", 0.0), size));
}

// Passes the whole request on, since the spawn function reads its fields itself; without one
// nothing is spawned.
Result Case103(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnThunderStrike(*r, 0)) : Result{};
}

Result Case104(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnRailgun(*r)) : Result{};
}

Result ThunderBeam(const Call& c) {
  // Id 242: blue arms keeping the engine's bolt texture, 1 s to a radius
  // of 20 / 14 of the scale.
  return Effect(new CThunderBeam(Point(c, "position"), 0.0f, 1, 1, 1.0, 0.35f, Scale(c) * 20.0f / 14.0f));
}


// ---- fire ----

float Facing(const Call& c) { return static_cast<float>(Real(c, "rotation0", 0.0)); }

Result FireShoot(const Call& c) {
  // The presence of "own_call" is enough, whatever its value. Building here as well would give two
  // shots for one request.
  if (Has(c, "own_call")) return {};  // the id's spawn function shoots
  return Effect(new CFireShoot(Point(c, "position"), Colour(c, 0xC8C85032u), static_cast<float>(Real(c, "param1", 0.0)),
                               static_cast<float>(Real(c, "param2", 0.0)), 0.0f, 0, Real(c, "time", 0.0), Facing(c),
                               Scale(c)));
}

Result FireBall(const Call& c) {
  // The default of -1 for "param1" differs from the 0 and 0.5 of the neighbouring builders, so
  // these defaults cannot be merged into one.
  return Effect(new CFireBall(Point(c, "position"), Colour(c, 0xC8C85032u), static_cast<float>(Real(c, "param1", -1.0)),
                              Real(c, "time", 0.0), Facing(c), Scale(c)));
}

Result FireBreath2(const Call& c) {
  return Effect(new CFireBreath2(Point(c, "position"), Colour(c, 0xC8C85032u),
                                 static_cast<float>(Real(c, "param1", 0.5)), Real(c, "time", 0.0), Facing(c),
                                 Scale(c)));
}

Result RotateFireBall(const Call& c) {
  return Effect(new CRotateFireBall(Point(c, "position"), static_cast<float>(Real(c, "param1", 0.0)),
                                    Real(c, "time", 0.0), Scale(c)));
}

// Wraps a spawn function that takes the whole request. The function is a template argument, so
// each use becomes a plain function that fits the table's pointer type without carrying state.
template <CFireShoot* (*Spawn)(const EffectRequest&)>
Result Shot(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(Spawn(*r)) : Result{};
}

Result FireBurst(const Call& c) {
  // Ids 121-125 by their colour; the class alone from the request fields.
  static const std::uint32_t kColours[5] = {0xC832C832u, 0xC8C85032u, 0xC86464C8u, 0xC8969632u, 0xC8643296u};
  if (Has(c, "own_call")) return {};  // the id's spawn function throws it
  // Declared outside the if below because r may point at it until SpawnFireBurst has run.
  EffectRequest fields;
  const EffectRequest* r = Request(c);
  if (!r) {
    // Without a request, the fields set below are copied from the named arguments, so that both
    // ways end in the same spawn call.
    const float* p = Point(c, "position");
    std::copy(p, p + 3, fields.position);
    fields.scale[0] = Scale(c);
    fields.rotation[0] = static_cast<float>(Real(c, "rotation0", 0.0));
    fields.param1 = static_cast<float>(Real(c, "param1", 0.5));
    fields.param2 = static_cast<float>(Real(c, "param2", 0.0));
    r = &fields;
  }
  // Maps the ids 121 to 125 onto 0 to 4 and any other id onto 1. Id 123 gives index 2, the colour
  // 0xC86464C8. The range test keeps the index inside the table.
  const int k = r->id >= 121 && r->id <= 125 ? r->id - 121 : 1;
  // A colour in the call wins over the table.
  return Effect(SpawnFireBurst(*r, Colour(c, kColours[k])));
}

Result SpecialFire(const Call& c) {
  // Id 662: at the point, thrown at the angle param1.
  return Effect(new CSpecialFire(Point(c, "position"), static_cast<float>(Real(c, "param1", -0.47123894))));
}

Result Case98(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnSpecialFire(*r)) : Result{};
}

// ---- ice ----

Result Glaciation(const Call& c) {
  const float* p = Point(c, "position");
  // A copy, because the point may be moved below and the call's own point is const.
  float at[3] = {p[0], p[1], p[2]};
  if (Integer(c, "look_at", 0) != 0) {
    // Without an application object the look-at point counts as the origin.
    const float* look = g_d3dApp ? g_d3dApp->lookAt : nullptr;
    at[0] = look ? look[0] : 0.0f;
    // With "look_at" set, x and y follow the camera's target and only z comes from the call. A
    // target of (2, 3) and a point with z = 5 give (2, -5, 4).
    at[1] = (look ? look[1] : 0.0f) - 8.0f;
    at[2] = p[2] - 1.0f;
  }
  return Effect(new CGlaciation(at, static_cast<float>(Real(c, "size", Scale(c))), Real(c, "life", 1.3),
                                Real(c, "delay", 0.0)));
}

Result Case146(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnGlaciation(*r)) : Result{};
}

// Differs from its neighbours in name only: a missing request gives an empty Result here too.
Result Case99(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(MakeIceNeedle(*r)) : Result{};
}

Result Case149(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnIceSpecial(*r)) : Result{};
}

Result Ice(const Call& c) {
  // Ids 535-537 pass their size and spacing; the rows advance along the facing.
  return Effect(SpawnIce(Point(c, "position"), static_cast<float>(Real(c, "rotation0", 0.0)),
                         static_cast<float>(Real(c, "size", 0.6)), static_cast<float>(Real(c, "spacing", 5.5))));
}

Result IceCluster(const Call& c) {
  // Clamped while still 64 bits wide, so a huge count cannot wrap in the cast to int. Unlike
  // RequestCount this writes no log line: 100 quietly becomes 64.
  SpawnIceCluster(Point(c, "position"), static_cast<int>(std::clamp<std::int64_t>(Integer(c, "count", 5), 0, 64)),
                  Scale(c), Integer(c, "break_sound", 0) != 0);
  return {};
}

Result IcicleRain(const Call& c) {
  SpawnIcicleRain(Point(c, "position"), Scale(c), Integer(c, "break_sound", 0) != 0);
  return {};
}

// ---- fire and ice, the later answers ----

Result IceCrystal(const Call& c) {
  // Id 488 passes each crystal's point, tilt and size.
  const float* tilt = Point(c, "tilt");
  // A call without "tilt" gets the origin from Point, which means a tilt of zero on all three
  // axes.
  SpawnIceCrystal(Point(c, "position"), tilt, static_cast<float>(Real(c, "size", 0.55)));
  return {};
}

Result ExplosionSprite(const Call& c) {
  // The default size is three times the scale, and a "size" in the call replaces it without being
  // scaled.
  SpawnExplosionSprite(Point(c, "position"), static_cast<std::uint8_t>(Integer(c, "depth_test", 0)),
                       static_cast<float>(Real(c, "size", 3.0 * Scale(c))), Real(c, "life", 0.6), 0.0);
  return {};
}

// ---- catalogue B ----

std::int32_t Int32(const Call& call, const char* name) { return static_cast<std::int32_t>(Integer(call, name, 0)); }

Result Popup(const Call& c) {
  const float* position = Point(c, "position");
  // "value" alone selects the two-argument constructor; "style" and the flag are then not read.
  if (Has(c, "value")) return Effect(new CPopup(position, Int32(c, "value")));
  // "param2!=0" is the literal name of an argument, not an expression evaluated here: the caller
  // passes the outcome of the comparison under that name. Changing the spelling on one side would
  // make the flag silently false.
  return Effect(new CPopup(position, Int32(c, "param1"), Int32(c, "style"), Integer(c, "param2!=0", 0) != 0));
}

Result Upper(const Call& c) {
  // Height factor "real0" (id 372 passes its param2), sound flag "int0",
  // kind "int1"; the composed cases pass their scale and colour only.
  const float size = static_cast<float>(Real(c, "size", Scale(c)));
  // "real0" wins over "param2", and a call with neither gets a factor of 1.
  const double height = Has(c, "real0") ? Real(c, "real0", 1.0) : Real(c, "param2", 1.0);
  return Effect(new CUpper(Point(c, "position"), Colour(c, 0xC8000000u), static_cast<float>(height),
                           Integer(c, "int0", 1) != 0, static_cast<int>(Integer(c, "int1", 5)), size));
}

// Fits every spawn function that needs just a point and a scale, so such an effect takes one line
// in the table and no builder of its own.
template <void (*Spawn)(const float*, float)>
Result PositionScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

Result FatalHit(const Call& c) {
  // Read once and passed twice, so both colours of the hit are the same.
  const std::uint32_t colour = Colour(c, 0xC8C83232u);
  return Effect(new CFatalHit(Point(c, "position"), colour, Scale(c), colour));
}

Result StreakHit(const Call& c) {
  // Id 596 calls it nine times with the angle (degrees), the stretch and
  // the delay of each.
  SpawnStreakHit(Point(c, "position"), Scale(c), static_cast<float>(Real(c, "angle", 0.0)),
                 static_cast<float>(Real(c, "flip", 1.0)), static_cast<float>(Real(c, "stretch", 6.0)),
                 Real(c, "delay", 0.0));
  return {};
}

Result AuraRing6(const Call& c) {
  SpawnAuraRing6(Point(c, "position"), Radius(c), ParticleScale(c));
  return {};
}

using BuilderFn = Result (*)(const Call&);

// Fills the table on the first call and returns the same one afterwards; C++ runs the initialiser
// of a local static once, even with several threads. Entries start as null, which is how Build and
// BuiltAnswers recognise a builder without an answer.
const std::array<BuilderFn, kBuilderCount>& Answers() {
  static const std::array<BuilderFn, kBuilderCount> answers = [] {
    std::array<BuilderFn, kBuilderCount> a{};
    // Writes without a range check, so a Builder passed here must lie below kBuilderCount. A
    // second set for the same builder replaces the first without notice.
    auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
    set(Builder::CExplode, Explode);
    set(Builder::SpawnCase481, ExplodeAndSmoke);
    set(Builder::SpawnCase484, ExplodeAndSmoke);
    set(Builder::SpawnCase490, ExplodeAndSmoke);
    set(Builder::CSmoke, Smoke);
    set(Builder::CSmokeBall, SmokeBall);
    set(Builder::CConcentrate, Concentrate);
    set(Builder::SpawnBillboard, Billboard);
    set(Builder::SpawnGlowBurst, GlowBurst);
    set(Builder::SpawnBallBurst, BallBurst);
    set(Builder::SpawnHitSparks, HitSparks);
    set(Builder::SpawnHitSparks2, HitSparks2);
    set(Builder::SpawnBallSparks, BallSparks);
    set(Builder::SpawnMagicRings, MagicRings);
    set(Builder::SpawnImpact, Impact);
    set(Builder::SpawnImpactSet, ImpactSet);
    set(Builder::SpawnImpactSet2, ImpactSet2);
    set(Builder::SpawnHitFlash, HitFlash);
    set(Builder::SpawnSmokePuff, SmokePuff);
    set(Builder::SpawnRingParticle, RingParticle);
    set(Builder::SpawnAuraRing, AuraRing);
    set(Builder::SpawnAuraRingRaised, AuraRingRaised);
    set(Builder::SpawnAuraRing3, AuraRing3);
    set(Builder::SpawnAuraRing4, AuraRing4);
    set(Builder::SpawnAuraRing5, AuraRing5);
    set(Builder::SpawnAuraRingRaised2, Case572);
    set(Builder::CThunder, Thunder);
    set(Builder::CThunderVolt, ThunderVolt);
    set(Builder::CThunderBeam, ThunderBeam);
    set(Builder::SpawnThunderStrike, Case103);
    set(Builder::SpawnRailgun, Case104);
    set(Builder::CFireShoot, FireShoot);
    set(Builder::CFireBall, FireBall);
    set(Builder::CFireBreath2, FireBreath2);
    set(Builder::CRotateFireBall, RotateFireBall);
    set(Builder::SpawnFireShoot, Shot<SpawnFireShoot>);
    set(Builder::LaunchFireShoot, Shot<SpawnFireShootById>);
    set(Builder::CFireBurst, FireBurst);
    set(Builder::CSpecialFire, SpecialFire);
    set(Builder::SpawnSpecialFire, Case98);
    set(Builder::CGlaciation, Glaciation);
    set(Builder::SpawnGlaciation, Case146);
    set(Builder::MakeIceNeedle, Case99);
    set(Builder::SpawnIceSpecial, Case149);
    set(Builder::SpawnIce, Ice);
    set(Builder::SpawnIceCluster, IceCluster);
    set(Builder::SpawnIcicleRain, IcicleRain);
    set(Builder::SpawnIceBoulder, PositionScale<SpawnIceBoulder>);
    set(Builder::SpawnIceCrystal, IceCrystal);
    set(Builder::SpawnExplosionSprite, ExplosionSprite);
    set(Builder::CPopup, Popup);
    set(Builder::CUpper, Upper);
    set(Builder::SpawnCase423, Upper);  // its neutral values
    set(Builder::SpawnUpperGold, PositionScale<SpawnUpperGold>);
    set(Builder::SpawnUpperRed, PositionScale<SpawnUpperRed>);
    set(Builder::SpawnUpperWhite, PositionScale<SpawnUpperWhite>);
    set(Builder::SpawnUpperStack, PositionScale<SpawnUpperStack>);
    set(Builder::SpawnUpperStackLow, PositionScale<SpawnUpperStackLow>);
    set(Builder::CFatalHit, FatalHit);
    set(Builder::SpawnCrossImpact, PositionScale<SpawnCrossImpact>);
    set(Builder::SpawnStreakHit, StreakHit);
    set(Builder::SpawnImpactBurst, PositionScale<SpawnImpactBurst>);
    set(Builder::SpawnAuraRing6, AuraRing6);
    // The other groups write into the same array after the entries above, so an entry one of them
    // sets for the same builder would win.
    ElementAnswers(a);
    HitAnswers(a);
    MarkAnswers(a);
    BlowAnswers(a);
    SwordSkillAnswers(a);
    HealAnswers(a);
    ProjectileAnswers(a);
    KnifeAnswers(a);
    BombAnswers(a);
    TrapAnswers(a);
    FieldAnswers(a);
    KeptAnswers(a);
    LargeSpellAnswers(a);
    SpellAnswers(a);
    return a;
  }();
  return answers;
}

Result Build(const Call& call) {
  // Checked as a signed int before the cast to size_t, which would turn a negative value into a
  // huge index.
  const int index = static_cast<int>(call.builder);
  if (index >= 0 && index < kBuilderCount) {
    if (const BuilderFn fn = Answers()[static_cast<std::size_t>(index)]) return fn(call);
  }
  // Reached by an index out of range and by an empty entry alike.
  return StandInCatalog().build(call);
}

bool InPlaceDraw(InPlace kind, CEffect& effect) {
  // Starts false so that a kind the projectile code leaves alone goes on to the other catalogue.
  // The returned bool counts only when `handled` was set, since false is also a valid answer to a
  // handled draw.
  bool handled = false;
  const bool projectile = ProjectileInPlaceDraw(kind, effect, &handled);
  if (handled) return projectile;
  return StandInCatalog().draw(kind, effect);
}

}  // namespace detail_built

// True only for builders with an entry in the table; those that Build passes on to StandInCatalog
// give false. The range test comes first, so any value can be asked about.
bool BuiltAnswers(Builder builder) {
  const int index = static_cast<int>(builder);
  return index >= 0 && index < kBuilderCount && detail_built::Answers()[static_cast<std::size_t>(index)] != nullptr;
}

// The catalogue is three function pointers in a local static, so the reference stays valid for
// callers that keep it.
const Catalog& BuiltCatalog() {
  static const Catalog catalog = {detail_built::Build, detail_built::InPlaceUpdate, detail_built::InPlaceDraw};
  return catalog;
}

}  // namespace efEffect::catalog
