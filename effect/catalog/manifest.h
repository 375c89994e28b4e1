/*
 * Turns one macro list of effect builders into the Builder enumeration, and gives each builder a
 * manifest entry with its name, registration rule and argument notes. A caller fills a Call with a
 * Builder value and named Arg values, passes it to Build, and reads the made object, billboard or
 * time out of the Result. A second, shorter list gives the InPlace values for effects the
 * dispatcher constructs itself, whose per-frame work goes through UpdateInPlace and DrawInPlace.
 * The three entry points share one installed Catalog of function pointers, so InstallCatalog has
 * to run before the first call that is meant to reach a real catalogue.
 */
#pragma once
// The seam between the effect dispatcher and the effect catalogues: every
// catalogue class the dispatcher constructs and every catalogue spawn
// function it calls, in one list, with one calling convention. A call names
// its builder and carries named arguments (the request fields that reach it
// under their field names, the case's constants under names of their own);
// the builder returns the object it made, the billboard a billboard spawn
// function made, and the time value a spawn function reports.
//
// Registration, as the catalogues' constructors do it:
//   kMode1      registers its object at once with mode 1;
//   kNever      returns its object unregistered (its keeper registers it);
//   kOnRequest  registers only when its argument "register" is set;
//   kNothing    builds and registers its parts, returns no object;
//   kBillboard  returns the billboard it attached to its manager.
// The in-place classes (dispatch/in_place.h) are built by the dispatcher;
// their update and draw bodies are the catalogue's.
//
// The program runs on the stand-in (standin.cpp): each builder logs
// "not built yet: <name>" once and builds nothing, and the in-place bodies
// end at their first update. Tests install a recording catalogue.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

// Declared by name alone, because the code below uses these classes through pointers and
// references. Code that calls members on a returned effect or billboard must include the full
// class definitions itself. The declarations stand at global scope on purpose: moved inside
// efEffect::catalog they would name different, unrelated types.
class CEffect;
class CBillboard;
// An Arg holds a pointer to a request and nothing here reads its fields, so the request can gain
// fields without a change to this header.
struct EffectRequest;

namespace efEffect::catalog {

// Tells a caller what to do with the Result of a builder. After kMode1 the object is already
// registered, so registering it again would be a second registration; after kNever that step is
// still the keeper's job. The rule cannot be guessed from the name: CCurseRain and CHakutoSexy are
// kNothing although they carry class names, while MakeGroundFlame and SpawnFireShoot are kNever.
// CBlizzard is the one kOnRequest entry and SpawnBillboard the one kBillboard entry.
enum class Registration : std::uint8_t { kMode1, kNever, kOnRequest, kNothing, kBillboard };

// X(name, registration, what it takes beyond its constants). Classes take
// the position, the scale or a size made from it, the case's constants and
// the request fields of their id. Catalogue functions go by their own names
// and serve the ids listed with them (the ids sharing a body with those
// too); "SpawnCase<id>" is the spawn case of an id whose catalogue function
// has no name of its own, and serves the ids sharing the body of <id>.
#define VARUNE_EFFECT_CATALOG(X) \
  X(CAria, Registration::kMode1, "class") \
  X(CArrow, Registration::kMode1, "class") \
  X(CBatFailItem, Registration::kMode1, "class") \
  X(CBatPoison, Registration::kMode1, "class") \
  X(CBatStatus, Registration::kMode1, "class") \
  X(CBlackHole, Registration::kMode1, "class") \
  X(CBlizzard, Registration::kOnRequest, "class: position, scale, colour, life, request fields, register") \
  X(CBubblePoison, Registration::kMode1, "class") \
  X(CCatastrophe, Registration::kMode1, "class") \
  X(CCircleTrap, Registration::kNever, "class") \
  X(CCombo, Registration::kMode1, "class: position, scale, colour_a, colour_b, int0, int1") \
  X(CConcentrate, Registration::kMode1, "class: position, scale, colour, kind, size, life, v0..v3") \
  X(CCriticalHit, Registration::kMode1, "class") \
  X(CCrush, Registration::kMode1, "class") \
  X(CCureBadStatus, Registration::kMode1, "class") \
  X(CCutIn, Registration::kMode1, "class") \
  X(CDarkMagic, Registration::kMode1, "class") \
  X(CDirImpact, Registration::kMode1, "class") \
  X(CDownHitEx, Registration::kMode1, "class") \
  X(CDowner, Registration::kMode1, "class") \
  X(CEffectEnchant, Registration::kNever, "class") \
  X(CExplode, Registration::kMode1, "class: position, scale, size, real0, int0, colour, int1, int2, time0") \
  X(CFatalHit, Registration::kMode1, "class") \
  X(CFire, Registration::kMode1, "class") \
  X(CFireBall, Registration::kNever, "class") \
  X(CFireBreath2, Registration::kNever, "class") \
  X(CFireBurst, Registration::kNever, "class") \
  X(CFireShoot, Registration::kNever, "class") \
  X(CFireSpear, Registration::kMode1, "class") \
  X(CFireStorm, Registration::kMode1, "class") \
  X(CFlareBurst, Registration::kNever, "class") \
  X(CGlaciation, Registration::kMode1, "class") \
  X(CGodPower, Registration::kMode1, "class") \
  X(CGroundFire, Registration::kNever, "class") \
  X(CHakutoAttack, Registration::kMode1, "class") \
  X(CHakutoGourai, Registration::kMode1, "class") \
  X(CHakutoHold, Registration::kMode1, "class") \
  X(CHeal, Registration::kMode1, "class") \
  X(CHealing, Registration::kMode1, "class: position, scale, size2 or param1, colour, int0, real0, size3") \
  X(CHitThrust2, Registration::kMode1, "class") \
  X(CHitThrust3, Registration::kMode1, "class") \
  X(CHokaku, Registration::kMode1, "class") \
  X(CHoumeizan, Registration::kMode1, "class") \
  X(CIceNeedle2, Registration::kMode1, "class") \
  X(CIceberg, Registration::kMode1, "class") \
  X(CKnifeSkill, Registration::kMode1, "class") \
  X(CLaser, Registration::kMode1, "class") \
  X(CLimeBomb, Registration::kMode1, "class") \
  X(CMagicSquare, Registration::kMode1, "class: position, scale, size, colour, value, time0") \
  X(CMolotov, Registration::kMode1, "class") \
  X(CMorningShot, Registration::kMode1, "class") \
  X(CMoveFire, Registration::kMode1, "class") \
  X(CMoveTornado, Registration::kMode1, "class") \
  X(CPointCure, Registration::kMode1, "class") \
  X(CProjectile, Registration::kMode1, "class") \
  X(CPopup, Registration::kMode1, "class: position, value 10 or 11 | position, param1 (number), style 0..4, param2!=0") \
  X(CReppa, Registration::kMode1, "class") \
  X(CRevival, Registration::kMode1, "class") \
  X(CRotateAttack, Registration::kMode1, "class") \
  X(CRotateBlow, Registration::kMode1, "class") \
  X(CRotateFireBall, Registration::kNever, "class") \
  X(CRotateHit, Registration::kMode1, "class") \
  X(CSakura, Registration::kMode1, "class: texture, position, colour, v0, v1, i0, i1, i2, param1, param2") \
  X(CSetTrap, Registration::kMode1, "class") \
  X(CSheenaBomb, Registration::kMode1, "class") \
  X(CSkill, Registration::kMode1, "class") \
  X(CSkillHit1, Registration::kMode1, "class") \
  X(CSkillHit10, Registration::kMode1, "class") \
  X(CSmoke, Registration::kMode1, "class: position, size, colour, real0, rate, spread, time0 (also the puppets' large smoke)") \
  X(CSmokeBall, Registration::kMode1, "class") \
  X(CSpecialFire, Registration::kMode1, "class") \
  X(CSquareTrap, Registration::kMode1, "class") \
  X(CSwordSkill, Registration::kMode1, "class") \
  X(CSwordSkill04, Registration::kMode1, "class") \
  X(CSwordSkill05, Registration::kMode1, "class") \
  X(CThunderBeam, Registration::kMode1, "class: position, size, constants, request fields (a CEffectBeam)") \
  X(CTempest, Registration::kMode1, "class") \
  X(CThunder, Registration::kMode1, "class") \
  X(CThunderVolt, Registration::kMode1, "class") \
  X(CTornado, Registration::kMode1, "class") \
  X(CTrap, Registration::kNever, "class: position, colour, flag1, flag2, scale, flag3 (set after construction)") \
  X(CTwinkle, Registration::kNever, "class") \
  X(CUpper, Registration::kMode1, "class: position, size, colour, real0 or param2, int0, int1") \
  X(CUpperHitEx, Registration::kMode1, "class") \
  X(CUpperHitEx2, Registration::kMode1, "class") \
  X(CWorldEnd, Registration::kMode1, "class") \
  X(CYayoiSkill7, Registration::kMode1, "class") \
  X(SpawnAuraRing, Registration::kNothing, "spawn") \
  X(SpawnAuraRing3, Registration::kNothing, "spawn") \
  X(SpawnAuraRing4, Registration::kNothing, "spawn") \
  X(SpawnAuraRing5, Registration::kNothing, "spawn") \
  X(SpawnAuraRing6, Registration::kNothing, "spawn") \
  X(SpawnAuraRingRaised, Registration::kNothing, "spawn") \
  X(SpawnBallBurst, Registration::kNothing, "spawn") \
  X(SpawnBallSparks, Registration::kNothing, "spawn") \
  X(SpawnBallStream, Registration::kNothing, "spawn: position, colour, count, scale, delay") \
  X(SpawnBubblePool, Registration::kNothing, "spawn: position, scale, colour, count") \
  X(SpawnBillboard, Registration::kBillboard, "spawn: texture, position, colour, kind, life, size, primitive; returns the billboard") \
  X(SpawnDustPuff, Registration::kNothing, "spawn: position, scale") \
  X(SpawnExplosionSprite, Registration::kNothing, "spawn: position, size, life, depth_test") \
  X(SpawnGlowBurst, Registration::kNothing, "spawn") \
  X(SpawnHitFlash, Registration::kNothing, "spawn") \
  X(SpawnHitSparks, Registration::kNothing, "spawn") \
  X(SpawnHitSparks2, Registration::kNothing, "spawn") \
  X(SpawnImpact, Registration::kNothing, "spawn") \
  X(SpawnImpactSet, Registration::kNothing, "spawn") \
  X(SpawnImpactSet2, Registration::kNothing, "spawn") \
  X(SpawnMagicRings, Registration::kNothing, "spawn") \
  X(SpawnRingParticle, Registration::kNothing, "spawn") \
  X(SpawnSlashImpacts, Registration::kNothing, "spawn: position, scale, param1") \
  X(SpawnSmokePuff, Registration::kNothing, "spawn") \
  X(SpawnSparkBall, Registration::kNothing, "spawn: position, scale, param1, rotation0, two integers, a double") \
  X(SpawnSakuraBurst, Registration::kNothing, "spawn: position, size") \
  X(SpawnSparkBurst, Registration::kNothing, "ids 144, 252, 434: position, scale; id 144 its impact: flag, size, angle (radians), real0, real1, size2, int0, int1") \
  X(SpawnIceBall, Registration::kNothing, "spawn: position, scale, rotation0, param1 (ids 308-310)") \
  X(SpawnSparkBallBolts, Registration::kNothing, "spawn: position, scale (id 671)") \
  X(SpawnSmokeSwirl, Registration::kNothing, "spawn: position, scale (id 669)") \
  X(SpawnIceShards, Registration::kNothing, "spawn: position, scale (id 670)") \
  X(SpawnWindBladeThrow, Registration::kNothing, "spawn: position, scale, target, param1 (ids 63, 399, 586)") \
  X(SpawnModelImpact, Registration::kNothing, "spawn: position, scale (id 585)") \
  X(SpawnIceBurst, Registration::kNothing, "ids 48, 414: position") \
  X(SpawnSmokeRise, Registration::kNothing, "spawn: position, scale (id 255)") \
  X(SpawnFireBurst, Registration::kNothing, "ids 121-125: request (the first catalogue's bolt burst); id 255: position, scale") \
  X(SpawnSparkShower, Registration::kNothing, "ids 255, 385: position, scale") \
  X(SpawnFireSmokeRing, Registration::kNothing, "spawn: position, scale (ids 285, 286)") \
  X(SpawnPetalSwirl, Registration::kNothing, "spawn: position, scale (ids 404, 405)") \
  X(SpawnRisingSparks, Registration::kNothing, "spawn: position, scale (id 405)") \
  X(SpawnElementBurst, Registration::kNothing, "ids 606-608, 632-646: position, variant 1..7, scale, level 1..3") \
  X(SpawnFireballElement, Registration::kNothing, "ids 668: position, scale, target, sub_kind, param1") \
  X(SpawnFlash, Registration::kNothing, "ids 220: position, colour (start), size, end_colour, life, delay") \
  X(SpawnCaptureInflow, Registration::kNothing, "ids 600: position, scale, colour, delay") \
  X(SpawnAria, Registration::kMode1, "ids 658: position, scale, element, duration; returns the aria") \
  X(SpawnWindSpinner, Registration::kNothing, "ids 64: position, target, size, colour, life, delay") \
  X(SpawnKnifeSlash, Registration::kNothing, "ids 65, 717: position, scale, colour, angle (radians)") \
  X(SpawnKnifeBurst, Registration::kNothing, "ids 435: position, scale, colour, length, angle (radians)") \
  X(SpawnKnifeBurstBlue, Registration::kNothing, "ids 650: position, scale, delay") \
  X(SpawnChargedStrike, Registration::kNothing, "ids 456, 628: position, scale, strong, upright") \
  X(SpawnGroundBurstDiamond, Registration::kNothing, "ids 456, 457: position, scale, cells, delay") \
  X(SpawnCrushCross, Registration::kNothing, "ids 410: position, scale, delay") \
  X(SpawnPoisonVortex, Registration::kNothing, "ids 94, 397: position, scale, radius, sweep, delay") \
  X(SpawnLeafShower, Registration::kMode1, "ids 586: texture, position, colour, v0, v1, i0, i1, floor, duration, delay") \
  X(SpawnWind, Registration::kNothing, "ids 464: position, scale, colour") \
  X(SpawnArrowShot, Registration::kMode1, "ids 69, 237, 274, 327: position, scale, target, param1, blue; returns the arrow") \
  X(SpawnArrowArc3, Registration::kMode1, "ids 76, 227, 267, 326, 379: position, scale, target, param1, param2; returns the arrow") \
  X(SpawnDustSmoke, Registration::kNothing, "ids 3: position, scale") \
  X(SpawnSmokeScreen, Registration::kNothing, "ids 4: position, scale") \
  X(SpawnComboAura, Registration::kNothing, "ids 5: position, scale, sub_kind") \
  X(SpawnCase12, Registration::kNothing, "ids 12, 161: position, scale") \
  X(SpawnImpactCombo, Registration::kNothing, "ids 13, 84: position, scale, param1 (the angle)") \
  X(SpawnMagicHitBlueSet, Registration::kNothing, "ids 14: position, scale, param1") \
  X(SpawnMagicHitOrange, Registration::kNothing, "ids 15, 602: position, scale, param1 (the angle)") \
  X(SpawnMagicHitOrangeSet, Registration::kNothing, "ids 16, 603: position, scale, param1 (the angle)") \
  X(SpawnRingImpact, Registration::kNothing, "ids 17: position, scale") \
  X(SpawnHealSmall, Registration::kNothing, "ids 20, 392: position, scale, param1") \
  X(SpawnAreaHealing, Registration::kNothing, "ids 23: position, scale, param1") \
  X(SpawnHealSmallViolet, Registration::kNothing, "ids 24, 613: position, scale, param1") \
  X(SpawnBloodSpray, Registration::kNothing, "ids 26, 514: position, scale, size") \
  X(SpawnCureWhite, Registration::kNothing, "ids 27: position, scale") \
  X(SpawnCureRain, Registration::kNothing, "ids 28: position, scale") \
  X(SpawnPoisonCloud, Registration::kNothing, "ids 29, 92, 360: position, scale") \
  X(SpawnPoisonStream, Registration::kNothing, "ids 30, 361: position, scale") \
  X(SpawnPoisonPool, Registration::kNothing, "ids 31, 362: position, scale") \
  X(SpawnPoisonSmoke, Registration::kNothing, "ids 32-33: position, scale") \
  X(SpawnWindSpiral, Registration::kNothing, "ids 35: position, scale") \
  X(SpawnDownerRed, Registration::kNothing, "ids 39, 355: position, scale") \
  X(SpawnDownerOrange, Registration::kNothing, "ids 40, 356: position, scale") \
  X(SpawnUpperGold, Registration::kNothing, "ids 41: position, scale") \
  X(SpawnUpperRed, Registration::kNothing, "ids 42: position, scale") \
  X(SpawnUpperWhite, Registration::kNothing, "ids 45, 148: position, scale") \
  X(SpawnMolotov, Registration::kNothing, "ids 46, 47, 334, 530: position, scale") \
  X(SpawnIceTower, Registration::kNothing, "ids 50: position, scale") \
  X(SpawnThunderGrid, Registration::kNothing, "ids 51, 52: position, scale (52: param1, param2, param2!=0)") \
  X(SpawnThunderGridLoud, Registration::kNothing, "ids 53, 54: position, scale (54: param1, param2, param2!=0)") \
  X(SpawnGroundSmash, Registration::kNothing, "ids 55, 381: position, scale") \
  X(SpawnCrushFieldLarge, Registration::kNothing, "ids 56, 380: position, scale") \
  X(SpawnWindSonic, Registration::kNothing, "ids 57, 339: position, scale") \
  X(SpawnWindSonicTrail, Registration::kNothing, "ids 58, 340: position, scale") \
  X(SpawnSkillHitSmoke, Registration::kNothing, "ids 61, 183: position, scale") \
  X(SpawnStoneBlast, Registration::kNothing, "ids 62, 192: position, scale, rotation0") \
  X(SpawnCase66, Registration::kNothing, "ids 66: position, scale") \
  X(SpawnGlowArrow, Registration::kNothing, "ids 68: position, scale, target, param1") \
  X(SpawnDrainPurple, Registration::kNothing, "ids 72, 316: position, scale, target") \
  X(SpawnArrowArc, Registration::kMode1, "ids 74, 225, 265, 324: position, scale, target, param1, param2 (arcs) or blue (shots); returns the arrow") \
  X(SpawnArrowArc2, Registration::kMode1, "ids 75, 226, 245, 266, 325: position, scale, target, param1, param2 (arcs) or blue (shots); returns the arrow") \
  X(SpawnElementExplosion, Registration::kNothing, "ids 77: position, scale") \
  X(SpawnFireballRed, Registration::kNothing, "ids 78: position, scale, target, param1") \
  X(SpawnFireballBlue, Registration::kNothing, "ids 79: position, scale, target, param1") \
  X(SpawnHeartBurst, Registration::kNothing, "ids 80: position, scale") \
  X(SpawnDrainBlue2, Registration::kNothing, "ids 81, 92, 311: position, scale, target") \
  X(SpawnDrainPurple2, Registration::kNothing, "ids 82, 313, 399: position, scale, target") \
  X(SpawnRisingMotes, Registration::kNothing, "ids 83, 312, 403, 453, 464: position, scale, colour, radius, kind") \
  X(SpawnChargedStrikeLight, Registration::kNothing, "ids 87: position, scale") \
  X(SpawnElementalBurst, Registration::kNothing, "ids 88: position, scale") \
  X(SpawnThrustHit, Registration::kNothing, "ids 90, 249: request") \
  X(SpawnSpiderWeb, Registration::kNothing, "ids 93, 396: position, scale") \
  X(SpawnFireShoot, Registration::kNever, "ids 96, 142: request") \
  X(MakeGroundFlame, Registration::kNever, "ids 97, 126, 143: request, colour, strong") \
  X(SpawnSpecialFire, Registration::kMode1, "ids 98, 382: request") \
  X(MakeIceNeedle, Registration::kNever, "ids 99, 145: request") \
  X(SpawnThunderStrike, Registration::kNever, "ids 103: request") \
  X(SpawnRailgun, Registration::kMode1, "ids 104, 384: request") \
  X(LaunchFireShoot, Registration::kNever, "ids 114-117, 158: request") \
  X(SpawnMagicSphere, Registration::kNothing, "ids 128: position, scale, sub_kind") \
  X(SpawnAriaFromRequest, Registration::kMode1, "ids 129, 332: request") \
  X(SpawnUpperBurst, Registration::kNothing, "ids 130, 150: request") \
  X(SpawnUpperBurstTilted, Registration::kNothing, "ids 132: request") \
  X(SpawnStoneBurst, Registration::kNothing, "ids 134: request") \
  X(SpawnDashSmoke, Registration::kNothing, "ids 135, 152: request") \
  X(SpawnThunderDash, Registration::kMode1, "ids 136, 153: request") \
  X(SpawnSparkRays, Registration::kMode1, "ids 137: request") \
  X(SpawnIceThrust, Registration::kMode1, "ids 138: request") \
  X(SpawnSwirlPillar, Registration::kNothing, "ids 141: request") \
  X(SpawnGlaciation, Registration::kMode1, "ids 146-147: request") \
  X(SpawnIceSpecial, Registration::kNever, "ids 149: request") \
  X(SpawnThunderUpper, Registration::kNothing, "ids 151: request") \
  X(SpawnCase154, Registration::kNothing, "ids 154: request") \
  X(SpawnDrainSwarm, Registration::kNothing, "ids 155: request") \
  X(SpawnKnifeHit, Registration::kNothing, "ids 157: position, scale") \
  X(SpawnKnifeDoubleBurst, Registration::kNothing, "ids 159, 243, 376, 398: position, scale") \
  X(SpawnCase163, Registration::kNothing, "ids 163: position, scale") \
  X(SpawnCase166, Registration::kNothing, "ids 166: position, scale, param1") \
  X(SpawnCase169, Registration::kNothing, "ids 169: position, scale, param1") \
  X(SpawnCase170, Registration::kNothing, "ids 170: position, scale, param1") \
  X(SpawnCase173, Registration::kNothing, "ids 173: position, scale") \
  X(SpawnCase174, Registration::kNothing, "ids 174: position, scale") \
  X(SpawnSparkle, Registration::kNothing, "ids 177, 559-563: position, scale, colour") \
  X(SpawnUpwardBurst, Registration::kNothing, "ids 180, 222: position, scale") \
  X(SpawnSkillHit10, Registration::kNothing, "ids 181, 223: position, scale") \
  X(SpawnRotateAttack, Registration::kNothing, "ids 182, 240: position, scale") \
  X(SpawnCase186, Registration::kNothing, "ids 186: position, scale") \
  X(SpawnBigExplosion, Registration::kNothing, "ids 187, 277, 386: position, scale, big") \
  X(SpawnWhirlBlow, Registration::kNothing, "ids 188, 258: position, scale") \
  X(SpawnThrustHitAt, Registration::kNothing, "ids 189, 231, 259: position, scale, rotation0") \
  X(SpawnCase190, Registration::kNothing, "ids 190: request") \
  X(SpawnThrustHitRingsAt, Registration::kNothing, "ids 191, 232, 260: position, scale, rotation0") \
  X(SpawnCase193, Registration::kNothing, "ids 193: request") \
  X(SpawnSparkBurstSmall, Registration::kNothing, "ids 199, 305: position, scale, rotation0, param1") \
  X(SpawnSparkBurstMedium, Registration::kNothing, "ids 200, 306: position, scale, rotation0, param1") \
  X(SpawnSparkBurstLarge, Registration::kNothing, "ids 201, 248, 268-270, 307: position, scale, rotation0, param1") \
  X(SpawnThunderSpin, Registration::kNothing, "ids 202: position, scale") \
  X(SpawnKnifeHitBlue, Registration::kNothing, "ids 203, 250, 303: position, scale") \
  X(SpawnKnifeSlashBlue, Registration::kNothing, "ids 204, 251, 304: position, scale, rotation0, param1") \
  X(SpawnCase205, Registration::kNothing, "ids 205, 256-257: position, scale") \
  X(SpawnKnifeDash, Registration::kNothing, "ids 206: position, scale, rotation0") \
  X(SpawnKnifeFlurry16, Registration::kNothing, "ids 207: position, scale") \
  X(SpawnCase209, Registration::kNever, "ids 209: request") \
  X(SpawnFireStormScaled, Registration::kMode1, "ids 210, 244, 375: request") \
  X(SpawnSkillHit10Ring, Registration::kNothing, "ids 224, 374: position, scale") \
  X(SpawnKnifeCrossHits, Registration::kNothing, "ids 228: position, scale, param1, param2") \
  X(SpawnKnifeFlurryN6, Registration::kNothing, "ids 229, 246: position, scale, param1, param2") \
  X(SpawnKnifeFlurryN16, Registration::kNothing, "ids 230, 378: position, scale, param1, param2") \
  X(SpawnThunderThrust, Registration::kNothing, "ids 233, 261: position, scale, rotation0") \
  X(SpawnCase234, Registration::kNothing, "ids 234: position, scale") \
  X(SpawnRingPillarSmall, Registration::kNothing, "ids 235, 247, 262: position, scale") \
  X(SpawnRingPillar, Registration::kNothing, "ids 236, 263, 377: position, scale") \
  X(SpawnArrowShot2, Registration::kMode1, "ids 70, 238, 275, 328: position, scale, target, param1, param2 (arcs) or blue (shots); returns the arrow") \
  X(SpawnArrowShot3, Registration::kMode1, "ids 71, 239, 276, 329: position, scale, target, param1, param2 (arcs) or blue (shots); returns the arrow") \
  X(SpawnRotateAttack2, Registration::kNothing, "ids 241, 242: position, scale") \
  X(SpawnSpinSlash, Registration::kNothing, "ids 198, 253-255: position, scale") \
  X(SpawnExplosionBlast, Registration::kNothing, "ids 264, 383: request") \
  X(SpawnWebBreak, Registration::kNothing, "ids 279: position, scale") \
  X(SpawnWindBurst, Registration::kNothing, "ids 280: position, scale, param1") \
  X(SpawnRisingBubble, Registration::kNothing, "ids 284: position, scale") \
  X(SpawnBubbleHit, Registration::kNothing, "ids 287: request") \
  X(SpawnFireBlast, Registration::kNothing, "ids 288: position, scale") \
  X(SpawnFireBlastLarge, Registration::kNothing, "ids 289: position, scale") \
  X(SpawnCase290, Registration::kNothing, "ids 290, 294: request") \
  X(SpawnCase291, Registration::kNothing, "ids 291: request") \
  X(SpawnCase295, Registration::kNothing, "ids 295: position, scale, param1") \
  X(SpawnRisingMotesViolet, Registration::kNothing, "ids 314: position, scale") \
  X(SpawnDrainBlue, Registration::kNothing, "ids 315: position, scale, target") \
  X(SpawnMolotovSmall, Registration::kNothing, "ids 333, 529: position, scale") \
  X(SpawnMolotovLarge, Registration::kNothing, "ids 335, 531: position, scale") \
  X(SpawnIceCluster, Registration::kNothing, "ids 336, 337: position, scale, count, break_sound") \
  X(SpawnChargedStrikeHeavy, Registration::kNothing, "ids 387, 457: position, scale") \
  X(SpawnRingSpiral, Registration::kNothing, "ids 388: position, scale") \
  X(SpawnCase389, Registration::kNothing, "ids 389: position, scale") \
  X(SpawnHealRain, Registration::kNothing, "ids 390: position, scale, param1") \
  X(SpawnDownerSparkle, Registration::kNothing, "ids 391: position, scale") \
  X(SpawnLeafHealing, Registration::kNothing, "ids 393: position, scale, param1") \
  X(SpawnPoisonStrike, Registration::kNothing, "ids 395: position, scale") \
  X(SpawnByakoBolt, Registration::kNothing, "ids 400: position, scale, target, sub_kind, param1") \
  X(SpawnCrossImpact, Registration::kNothing, "ids 401: position, scale") \
  X(SpawnCutIn, Registration::kNothing, "ids 406, 599: position, scale, rotation0, param1, param2, sounds") \
  X(SpawnEnchantCircle, Registration::kNothing, "ids 407-408: position, scale, sub_kind") \
  X(SpawnCrushField, Registration::kNothing, "ids 411: position, scale") \
  X(SpawnThunderBurst, Registration::kNothing, "ids 412, 413: position, scale, grid (the second catalogue's); ids 489, 510: position, size (the first catalogue's)") \
  X(SpawnCase415, Registration::kNothing, "ids 415: position, scale") \
  X(SpawnCase421, Registration::kNothing, "ids 421: position, scale") \
  X(CCurseRain, Registration::kNothing, "ids 422: position, scale (registers itself)") \
  X(SpawnCase423, Registration::kNothing, "ids 423: position, scale") \
  X(SpawnGalaxyBall, Registration::kNothing, "ids 424, 661: position, scale, variant, duration") \
  X(SpawnFireSpiral, Registration::kNothing, "ids 428, 675: position, scale, speed") \
  X(SpawnByakoStrikes, Registration::kNothing, "ids 429: position, scale") \
  X(SpawnSmallImpact, Registration::kNothing, "ids 430, 431: position, scale") \
  X(SpawnBlueRotateHit, Registration::kNothing, "ids 430, 432, 567: position, scale") \
  X(SpawnSkillHit10Line, Registration::kNothing, "ids 433: position, scale") \
  X(SpawnWeaponRain, Registration::kNothing, "ids 438: position, scale") \
  X(SpawnSpearFan, Registration::kNothing, "ids 439: position, scale, target") \
  X(SpawnWeaponStorm, Registration::kNothing, "ids 440: position, scale, target") \
  X(SpawnWindVortex, Registration::kNothing, "ids 441, 442: position, scale, colour, count, flare") \
  X(SpawnWindVortexFlat, Registration::kNothing, "ids 443: position, scale") \
  X(SpawnPowerCharge, Registration::kNothing, "ids 444: position, scale, param1") \
  X(SpawnCase445, Registration::kNothing, "ids 445: request") \
  X(CHakutoSexy, Registration::kNothing, "ids 446: position, scale (registers its parts)") \
  X(SpawnThrownWeapon, Registration::kNothing, "ids 448, 449: position, scale, texture") \
  X(SpawnUpperStack, Registration::kNothing, "ids 460: position, scale") \
  X(SpawnFireBreath, Registration::kNothing, "ids 462: position, scale, target, sub_kind, param1") \
  X(SpawnCase463, Registration::kNothing, "ids 463: request") \
  X(SpawnCase465, Registration::kNothing, "ids 465: position, scale") \
  X(SpawnWhirlwindColumn, Registration::kNothing, "ids 466: position, scale") \
  X(SpawnBloodMark, Registration::kNothing, "ids 467: position, scale") \
  X(SpawnCase481, Registration::kNothing, "ids 481, 487: position, scale") \
  X(SpawnCase484, Registration::kNothing, "ids 484: position, scale") \
  X(SpawnIceCrystal, Registration::kNothing, "ids 488: position, tilt, size") \
  X(SpawnEnchantSpark, Registration::kNothing, "ids 683: position, scale, colour, param1 (the radius)") \
  X(SpawnGaleColumn, Registration::kNothing, "ids 709: position, scale") \
  X(SpawnCase490, Registration::kNothing, "ids 490: position, scale") \
  X(SpawnColdGatherRow, Registration::kNothing, "ids 492, 565: position, scale, loud") \
  X(SpawnCase493, Registration::kNothing, "ids 493: position, scale") \
  X(SpawnCase494, Registration::kNothing, "ids 494: position, scale") \
  X(SpawnCase495, Registration::kNothing, "ids 495: position, scale") \
  X(SpawnCase496, Registration::kNothing, "ids 496: position, scale") \
  X(SpawnCase497, Registration::kNothing, "ids 497: position, scale") \
  X(SpawnCase498, Registration::kNothing, "ids 498: position, scale") \
  X(SpawnCase499, Registration::kNothing, "ids 499: position, scale") \
  X(SpawnCase500, Registration::kNothing, "ids 500: position, scale") \
  X(SpawnCase501, Registration::kNothing, "ids 501: position, scale") \
  X(SpawnCase502, Registration::kNothing, "ids 502: position, scale") \
  X(SpawnCase503, Registration::kNothing, "ids 503: position, scale") \
  X(SpawnCase504, Registration::kNothing, "ids 504: position, scale") \
  X(SpawnIce, Registration::kNothing, "ids 535-537: position, scale, rotation0, size, spacing") \
  X(SpawnIbukiStrike, Registration::kNothing, "ids 541: position, scale") \
  X(SpawnIbukiBurstSmall, Registration::kNothing, "ids 542, 623: position, scale, variant") \
  X(SpawnRotateHitBurst, Registration::kNothing, "ids 543, 581: position, scale") \
  X(SpawnGroundBurst, Registration::kNothing, "ids 409, 544, 717: position, scale") \
  X(SpawnIbukiBurstLarge, Registration::kNothing, "ids 546, 624: position, scale, variant") \
  X(SpawnRotateHit, Registration::kNothing, "ids 548, 550: position, scale") \
  X(SpawnThrustCones, Registration::kNothing, "ids 550: request") \
  X(SpawnCase552, Registration::kNothing, "ids 552: request") \
  X(SpawnDirThrust, Registration::kNothing, "ids 553: position, scale, rotation0") \
  X(SpawnIbukiBlast, Registration::kNothing, "ids 554: position, scale") \
  X(SpawnAzusaThrust, Registration::kNothing, "ids 555, 622: position, scale, rotation0, smoke") \
  X(SpawnDrainGreen, Registration::kNothing, "ids 566: position, scale, target") \
  X(SpawnAuraRingRaised2, Registration::kNothing, "ids 572: position, scale, param1") \
  X(SpawnCase574, Registration::kNothing, "ids 574: request") \
  X(SpawnCase575, Registration::kNothing, "ids 575: request") \
  X(SpawnCase577, Registration::kNothing, "ids 577: request") \
  X(SpawnCase578, Registration::kNothing, "ids 578: request") \
  X(SpawnFlashRings, Registration::kNothing, "ids 580: position, scale") \
  X(SpawnSakuraColumn, Registration::kNothing, "ids 587: position, scale") \
  X(SpawnSakuraStorm, Registration::kNothing, "ids 588: position, scale") \
  X(SpawnCrossSparkleBurst, Registration::kNothing, "ids 589: position, scale") \
  X(SpawnCase590, Registration::kNothing, "ids 590: position, scale") \
  X(SpawnMapleBurst, Registration::kNothing, "ids 593: position, size, delay") \
  X(SpawnMapleStorm, Registration::kNothing, "ids 594: position, scale") \
  X(SpawnStreakHit, Registration::kNothing, "ids 596: position, scale, angle (degrees), flip, stretch, delay") \
  X(SpawnCase609, Registration::kNothing, "ids 609: position, scale, param1") \
  X(SpawnMusicNote, Registration::kNothing, "ids 612: position, scale, param1") \
  X(SpawnSpiralSlash, Registration::kNothing, "ids 618: position, scale, param1") \
  X(SpawnBlueWindBladeThrow, Registration::kNothing, "ids 621: position, scale, target, param1") \
  X(SpawnDownHitCombo, Registration::kNothing, "ids 627: position, scale") \
  X(SpawnSealRings, Registration::kNothing, "ids 647: position, scale") \
  X(SpawnSealCharm, Registration::kNothing, "ids 654-656: position, scale, sub_kind, param1, param1!=0, delay; reports when the charm settles") \
  X(SpawnSealRingsPulse, Registration::kNothing, "ids 657: position, scale") \
  X(SpawnThrustHitRings, Registration::kNothing, "ids 660: request") \
  X(SpawnIcicleRain, Registration::kNothing, "ids 663-665: position, scale, break_sound") \
  X(SpawnImpactBurst, Registration::kNothing, "ids 672: position, scale") \
  X(SpawnFrostVortex, Registration::kNothing, "ids 674: position, scale") \
  X(SpawnFireSpiralRings, Registration::kNothing, "ids 676: position, scale") \
  X(SpawnTwinBlizzard, Registration::kNothing, "ids 677: position, scale") \
  X(SpawnBlizzardStorm, Registration::kNothing, "ids 678: position, scale") \
  X(SpawnIceBoulder, Registration::kNothing, "ids 682: position, scale") \
  X(SpawnMagicRing, Registration::kNothing, "ids 684: position, scale, sub_kind") \
  X(SpawnSilentBlizzardStorm, Registration::kNothing, "ids 694: position, scale") \
  X(SpawnShikigami, Registration::kNothing, "ids 714: position, scale") \
  X(SpawnKnifeSlashOrange, Registration::kNothing, "ids 716: position, scale, rotation0, param1") \
  X(SpawnRedKnifeFlurry, Registration::kNothing, "ids 718: position, scale") \
  X(SpawnBigImpact, Registration::kNothing, "ids 719: position, scale") \
  X(SpawnDarkPoison, Registration::kNothing, "ids 720: position, scale") \
  X(SpawnUpperStackLow, Registration::kNothing, "ids 721: position, scale") \
  X(SpawnFortune, Registration::kNothing, "ids 722: position, scale") \
  X(SpawnFireVortex, Registration::kNothing, "ids 723: position, scale") \
  X(SpawnColdFireStorm, Registration::kNothing, "ids 724: position, scale") \
  X(SpawnSparkBallBurst, Registration::kNothing, "ids 725: position, scale")

// Values follow the order of the list from zero: CAria is 0, CArrow 1, CBatFailItem 2. Inserting
// or moving an entry therefore renumbers those after it, so a value kept outside the program
// should be the name, not the number. Being a scoped enumeration, it can have an enumerator called
// CHeal without clashing with a class CHeal. Two list entries with the same name would not
// compile.
enum class Builder : int {
// Keeps the first of the three list columns and drops the other two. The comma after the name
// separates the enumerators and also lets kCount follow the expansion directly. The helper is
// undefined again right after use, while the list macro itself stays defined for those who include
// this header.
#define VARUNE_CATALOG_ENUM(name, registration, takes) name,
  // Any other expansion of the same list yields its rows in this same order. A table made that way
  // can be indexed by the Builder value, with no second list to keep in step by hand.
  VARUNE_EFFECT_CATALOG(VARUNE_CATALOG_ENUM)
#undef VARUNE_CATALOG_ENUM
  kCount
};
// Equals the number of list entries, since the enumerators start at zero, rise by one and have no
// explicit values. With just the first three entries, kCount would be 3 and the valid values 0 to
// 2. The cast is needed because a scoped enumeration does not convert to int by itself. Use it as
// an array size or an exclusive loop limit.
constexpr int kBuilderCount = static_cast<int>(Builder::kCount);

// One row of the manifest. The fields stand in the order of the list's three columns, so a row can
// be initialised straight from one list entry; reordering the fields would break such an
// initialiser. There are no default values, so an Entry declared as a plain local variable holds
// indeterminate pointers until it is filled.
struct Entry {
  // A plain pointer to text, so compare the characters and not the pointers: two equal names may
  // lie at different addresses.
  const char* name;
  // This is a statement about the builder and enforces nothing. Whoever writes or changes a
  // builder must keep its behaviour and this value in agreement, because callers decide from it
  // whether an object still has to be registered.
  Registration registration;
  // Free text for a human reader, not a format to parse. Some entries say just "class" or "spawn",
  // some list argument names, some begin with ids, and CPopup gives two alternative argument sets
  // split by a bar. The compiler checks none of it against the arguments a Call really carries, so
  // update the text together with the builder.
  const char* takes;
};
// Returns a reference, so looking up an entry copies nothing. The argument should be below kCount:
// kCount is the end mark and stands for no list entry. A Call whose builder was not set still
// holds kCount, so test for that before asking for its entry.
const Entry& Manifest(Builder builder);
// The builder of that name; false when the list has none.
bool FindBuilder(const std::string& name, Builder* out);

// Tells a reader which field of an Arg carries the value: kReal goes with real, kInteger with
// integer, kPoint with point, kText with text and kRequest with request. Colours and flags have a
// kind but no field of their own. The kind also decides how the value is written out, so a wrong
// kind gives misleading log text even where the number itself was stored.
enum class ArgKind : std::uint8_t { kReal, kInteger, kColour, kFlag, kPoint, kText, kRequest };
// A tagged value with a separate field for each form instead of a union. Reading a field that does
// not match the kind is therefore well defined and yields its default, zero or null, which makes
// such a mistake quiet. Check kind first when the form is in doubt. Copying an Arg copies its
// numbers but shares whatever its pointers refer to.
struct Arg {
  // Borrowed, not copied: the characters must outlive the Arg and each copy of it. String literals
  // meet this. The c_str() of a temporary std::string does not, since it dangles as soon as the
  // full expression ends. The default is a valid pointer, not null.
  const char* name = "";
  // RealArg depends on this default and does not set the kind itself. Changing the default here
  // would mislabel each argument made by RealArg.
  ArgKind kind = ArgKind::kReal;
  // Double precision, so a float argument is held exactly and converting it back to float returns
  // the same value.
  double real = 0.0;
  // Signed 64 bits hold the full range of both int and unsigned 32-bit values. For example,
  // unsigned 0xFFFFFFFF stays 4294967295 here. The same bits passed in as a signed 32-bit int
  // arrive as -1, because the sign is extended, so convert to unsigned first where the bit pattern
  // matters.
  std::int64_t integer = 0;
  // Held in the Arg itself in the order x, y, z. The values are those at the moment the argument
  // was made: moving the source object afterwards does not change them.
  float point[3] = {0.0f, 0.0f, 0.0f};
  // Borrowed like the name, so text built at run time must stay alive while the Arg is in use. It
  // stays null until set, and neither PointArg, RealArg nor IntegerArg sets it.
  const char* text = nullptr;
  // Lets a builder listed as taking "request" read the fields it needs without one Arg for each.
  // The Arg neither owns nor copies the request, and may not change it through this pointer. The
  // request must live at least as long as the call that uses it; a catalogue that records calls
  // for later should take what it needs, for instance as text, before it returns.
  const EffectRequest* request = nullptr;
};
// One argument of each common kind.
inline Arg PointArg(const char* name, float x, float y, float z) {
  // Starts from a default Arg, so the fields a point does not use keep their zero or null values.
  Arg a;
  a.name = name;
  // Has to be set, because the default kind is kReal. Without it the argument would pass for the
  // real number 0, though the coordinates were stored.
  a.kind = ArgKind::kPoint;
  // The order must match the x, y, z order that readers of point expect. PointArg("position", 1,
  // 2, 3) gives point {1, 2, 3}, which is written as position=(1,2,3).
  a.point[0] = x;
  a.point[1] = y;
  a.point[2] = z;
  // Returned by value, so the coordinates belong to the result, while the name pointer still
  // refers to the caller's characters.
  return a;
}
inline Arg RealArg(const char* name, double value) {
  // The kind is left alone here because a default Arg is already a kReal.
  Arg a;
  a.name = name;
  // Stored at full precision, though the text form is shorter: %g keeps six significant digits, so
  // 0.123456789 is written as 0.123457. Two arguments that differ further down look equal in a
  // log, so compare this field and not the text when the exact value matters.
  a.real = value;
  return a;
}
inline Arg IntegerArg(const char* name, std::int64_t value) {
  // Kept apart from RealArg by name and not by overloading, so the caller picks the kind on
  // purpose. The compiler does not catch a wrong choice: RealArg("count", 3) converts the 3 to 3.0
  // and leaves integer at 0, so a reader of integer would see 0 where 3 was meant.
  Arg a;
  a.name = name;
  // Marks integer as the field to read. Left at the default kReal, IntegerArg("count", 3) would
  // look like the real number 0, since real is not set here.
  a.kind = ArgKind::kInteger;
  a.integer = value;
  return a;
}
// "name=value": reals as %g, colours as 0x%08X, points as (x,y,z), texts
// quoted, a request as request(id=…,…).
std::string FormatArg(const Arg& arg);

// One request to build one thing. For a dust puff it would hold Builder::SpawnDustPuff with a
// point named position and a real named scale. The Call owns its list of arguments, but the names,
// texts and requests they point to stay with the caller, so a copied Call depends on the same
// outside data as the first.
struct Call {
  // Starts at the end mark and not at zero. Zero is CAria, so a Call whose builder was forgotten
  // would otherwise pass for a valid request for that class.
  Builder builder = Builder::kCount;
  // The order counts for the written form of the call, not for lookup by name. Adding an argument
  // may move the stored elements, so a pointer to one of them must not be kept across a push_back.
  std::vector<Arg> args;
  // Lookup is by name, so callers may give arguments in whatever order suits them. The price is
  // that a misspelt name still compiles and shows up at run time. Returning a pointer instead of a
  // value lets a builder tell an absent argument from one that was passed as zero.
  const Arg* Find(const char* name) const;
};
// "Name(arg arg …)".
std::string FormatCall(const Call& call);

struct Result {
  // A raw pointer that says nothing about who deletes the object. The builder's Registration tells
  // whether the object is already registered or whether the receiver still has to do so; an
  // unregistered object that is dropped here has no keeper.
  CEffect* effect = nullptr;
  // Meant for SpawnBillboard. The billboard is already attached to its manager when it comes back,
  // so the caller may adjust it but must not attach it again.
  CBillboard* billboard = nullptr;
  // Filled by spawn functions that report a moment to the caller, as SpawnSealCharm does for when
  // its charm settles. Zero is also the default, so a reported zero cannot be told from no report.
  double time = 0.0;
};

// The classes the dispatcher builds in place.
#define VARUNE_EFFECT_IN_PLACE(X) \
  X(CProjectile)                  \
  X(CPlanetThunderSpark)          \
  X(CSkillHit10)                  \
  X(CPilmStrike)                  \
  X(CFireBreath)                  \
  X(CLastCurse)                   \
  X(CSimpleHeal)                  \
  X(CBatBlind)                    \
  X(CSakura)                      \
  X(CFlowerLight)                 \
  X(CWaveImpact)                  \
  X(CResonance)                   \
  X(CEnergyBall)                  \
  X(CMagma)                       \
  X(CMagicBarrier)                \
  X(CEncount)                     \
  X(CYinyang)

// Separate from Builder, because CProjectile, CSkillHit10 and CSakura stand in both lists. The
// numbers do not correspond: InPlace::CSkillHit10 is 2, while 2 in Builder is CBatFailItem. Do not
// cast between the two enumerations. The values run from 0 for CProjectile to 16 for CYinyang, so
// kCount is 17.
enum class InPlace : int {
// Takes one parameter, since this list has no registration or argument columns.
#define VARUNE_IN_PLACE_ENUM(name) name,
  VARUNE_EFFECT_IN_PLACE(VARUNE_IN_PLACE_ENUM)
#undef VARUNE_IN_PLACE_ENUM
  kCount
};
// An enumerator has no text at run time, so logs and tests get the class name here. Pass one of
// the 17 classes: kCount is the end mark and names none.
const char* InPlaceName(InPlace kind);

// The set of functions behind Build, UpdateInPlace and DrawInPlace. They are plain function
// pointers, so a lambda that captures variables cannot be stored here; a recording catalogue has
// to keep its records in static or global data. A test may set build alone and leave the other two
// null, in which case in-place effects still end at their first update.
struct Catalog {
  // Receives the Call by reference for the length of the call. An implementation picks its work by
  // call.builder, fetches its arguments by name, and should fill the Result in line with that
  // builder's Registration, as callers act on it.
  Result (*build)(const Call& call) = nullptr;
  // The in-place classes' bodies: false when the effect has ended.
  bool (*update)(InPlace kind, CEffect& effect, double dt) = nullptr;
  // Gets no time step, so anything that moves or ages belongs in update. The kind travels beside
  // the effect because a CEffect reference does not show here which of the in-place classes it is.
  // The two must match, since a body that casts to the class named by kind would otherwise work on
  // the wrong type.
  bool (*draw)(InPlace kind, CEffect& effect) = nullptr;
};
// Copies the catalogue's functions (a null one keeps the stand-in's); null
// puts the stand-in back.
void InstallCatalog(const Catalog* catalog);
const Catalog& StandInCatalog();

// Which function runs depends on the catalogue installed at that moment, so the same Call can give
// an object under one catalogue and an empty Result under another. Callers should therefore cope
// with null pointers even for builders whose Registration promises an object.
Result Build(const Call& call);
bool UpdateInPlace(InPlace kind, CEffect& effect, double dt);
// Goes through the same installed catalogue as UpdateInPlace, so pass the same kind for a given
// effect to both. Its result needs checking as well, since a body can report through it that the
// effect has ended.
bool DrawInPlace(InPlace kind, CEffect& effect);

}  // namespace efEffect::catalog
