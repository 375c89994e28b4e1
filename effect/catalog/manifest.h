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

class CEffect;
class CBillboard;
struct EffectRequest;

namespace efEffect::catalog {

enum class Registration : std::uint8_t { kMode1, kNever, kOnRequest, kNothing, kBillboard };

// X(name, registration, what it takes beyond its constants). Classes take
// the position, the scale or a size made from it, the case's constants and
// the request fields of their id; spawn functions "SpawnCase<id>" serve the
// ids that share the body of <id>.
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
  X(CDrain, Registration::kMode1, "class") \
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
  X(CFireball, Registration::kMode1, "class") \
  X(CFlareBurst, Registration::kNever, "class") \
  X(CGlaciation, Registration::kMode1, "class") \
  X(CGodPower, Registration::kMode1, "class") \
  X(CGroundFire, Registration::kNever, "class") \
  X(CGroundFlame, Registration::kNever, "class") \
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
  X(SpawnThrustImpact, Registration::kNothing, "spawn: position, flag, size, angle, real0, real1, size2, int0, int1") \
  X(SpawnSparkBurst, Registration::kNothing, "spawn: position, scale (ids 252, 434)") \
  X(SpawnIceBall, Registration::kNothing, "spawn: position, scale, rotation0, param1 (ids 308-310)") \
  X(SpawnSparkBallBolts, Registration::kNothing, "spawn: position, scale (id 671)") \
  X(SpawnSmokeSwirl, Registration::kNothing, "spawn: position, scale (id 669)") \
  X(SpawnIceShards, Registration::kNothing, "spawn: position, scale (id 670)") \
  X(SpawnWindBladeThrow, Registration::kNothing, "spawn: position, scale, target, param1 (ids 63, 399, 586)") \
  X(SpawnModelImpact, Registration::kNothing, "spawn: position, scale (id 585)") \
  X(SpawnIceBurst, Registration::kNothing, "spawn: position (id 414)") \
  X(SpawnSmokeRise, Registration::kNothing, "spawn: position, scale (id 255)") \
  X(SpawnFireBurst, Registration::kNothing, "spawn: position, scale (id 255)") \
  X(SpawnSparkShower, Registration::kNothing, "spawn: position, scale (id 255)") \
  X(SpawnFireSmokeRing, Registration::kNothing, "spawn: position, scale (ids 285, 286)") \
  X(SpawnPetalSwirl, Registration::kNothing, "spawn: position, scale (ids 404, 405)") \
  X(SpawnRisingSparks, Registration::kNothing, "spawn: position, scale (id 405)") \
  X(SpawnVariantBurst, Registration::kNothing, "spawn: position, variant 1..7, scale, level 1..3") \
  X(SpawnCase3, Registration::kNothing, "ids 3: position, scale") \
  X(SpawnCase4, Registration::kNothing, "ids 4: position, scale") \
  X(SpawnCase5, Registration::kNothing, "ids 5: position, scale, sub_kind") \
  X(SpawnCase12, Registration::kNothing, "ids 12, 161: position, scale") \
  X(SpawnCase13, Registration::kNothing, "ids 13: position, scale, param1") \
  X(SpawnCase14, Registration::kNothing, "ids 14: position, scale, param1") \
  X(SpawnCase15, Registration::kNothing, "ids 15: position, scale, param1") \
  X(SpawnCase16, Registration::kNothing, "ids 16: position, scale, param1") \
  X(SpawnCase17, Registration::kNothing, "ids 17: position, scale") \
  X(SpawnCase20, Registration::kNothing, "ids 20: position, scale, param1") \
  X(SpawnCase23, Registration::kNothing, "ids 23: position, scale, param1") \
  X(SpawnCase24, Registration::kNothing, "ids 24, 613: position, scale, param1") \
  X(SpawnCase26, Registration::kNothing, "ids 26: position, scale") \
  X(SpawnCase27, Registration::kNothing, "ids 27: position, scale") \
  X(SpawnCase28, Registration::kNothing, "ids 28: position, scale") \
  X(SpawnCase29, Registration::kNothing, "ids 29, 360: position, scale") \
  X(SpawnCase30, Registration::kNothing, "ids 30, 361: position, scale") \
  X(SpawnCase31, Registration::kNothing, "ids 31, 362: position, scale") \
  X(SpawnCase32, Registration::kNothing, "ids 32-33: position, scale") \
  X(SpawnCase35, Registration::kNothing, "ids 35: position, scale") \
  X(SpawnCase39, Registration::kNothing, "ids 39, 355: position, scale") \
  X(SpawnCase40, Registration::kNothing, "ids 40, 356: position, scale") \
  X(SpawnCase41, Registration::kNothing, "ids 41: position, scale") \
  X(SpawnCase42, Registration::kNothing, "ids 42: position, scale") \
  X(SpawnCase45, Registration::kNothing, "ids 45, 148: position, scale") \
  X(SpawnCase46, Registration::kNothing, "ids 46, 530: position, scale") \
  X(SpawnCase48, Registration::kNothing, "ids 48: position, scale") \
  X(SpawnCase50, Registration::kNothing, "ids 50: position, scale") \
  X(SpawnCase51, Registration::kNothing, "ids 51: position, scale") \
  X(SpawnCase52, Registration::kNothing, "ids 52: position, scale, param1, param2, param2!=0") \
  X(SpawnCase53, Registration::kNothing, "ids 53: position, scale") \
  X(SpawnCase54, Registration::kNothing, "ids 54: position, scale, param1, param2, param2!=0") \
  X(SpawnCase55, Registration::kNothing, "ids 55, 381: position, scale") \
  X(SpawnCase56, Registration::kNothing, "ids 56, 380: position, scale") \
  X(SpawnCase57, Registration::kNothing, "ids 57, 339: position, scale") \
  X(SpawnCase58, Registration::kNothing, "ids 58, 340: position, scale") \
  X(SpawnCase61, Registration::kNothing, "ids 61: position, scale") \
  X(SpawnCase62, Registration::kNothing, "ids 62: position, scale, rotation0") \
  X(SpawnCase64, Registration::kNothing, "ids 64: position, scale, target, param1") \
  X(SpawnCase66, Registration::kNothing, "ids 66: position, scale") \
  X(SpawnCase68, Registration::kNothing, "ids 68: position, scale, target, param1") \
  X(SpawnCase72, Registration::kNothing, "ids 72: position, scale, target") \
  X(SpawnCase74, Registration::kNothing, "ids 74, 225: position, scale, target, param1, param2") \
  X(SpawnCase75, Registration::kNothing, "ids 75, 226: position, scale, target, param1, param2") \
  X(SpawnCase77, Registration::kNothing, "ids 77: position, scale") \
  X(SpawnCase78, Registration::kNothing, "ids 78: position, scale, target, param1") \
  X(SpawnCase79, Registration::kNothing, "ids 79: position, scale, target, param1") \
  X(SpawnCase80, Registration::kNothing, "ids 80: position, scale") \
  X(SpawnCase81, Registration::kNothing, "ids 81: position, scale, target") \
  X(SpawnCase82, Registration::kNothing, "ids 82: position, scale, target") \
  X(SpawnCase83, Registration::kNothing, "ids 83: position, scale") \
  X(SpawnCase87, Registration::kNothing, "ids 87: position, scale") \
  X(SpawnCase88, Registration::kNothing, "ids 88: position, scale") \
  X(SpawnCase90, Registration::kNothing, "ids 90: request") \
  X(SpawnCase93, Registration::kNothing, "ids 93: position, scale") \
  X(SpawnCase96, Registration::kNever, "ids 96, 142: request") \
  X(SpawnCase97, Registration::kNever, "ids 97: request") \
  X(SpawnCase98, Registration::kMode1, "ids 98: request") \
  X(SpawnCase99, Registration::kNever, "ids 99, 145: request") \
  X(SpawnCase103, Registration::kNever, "ids 103: request") \
  X(SpawnCase104, Registration::kMode1, "ids 104: request") \
  X(SpawnCase114, Registration::kNever, "ids 114: request") \
  X(SpawnCase115, Registration::kNever, "ids 115: request") \
  X(SpawnCase116, Registration::kNever, "ids 116: request") \
  X(SpawnCase117, Registration::kNever, "ids 117: request") \
  X(SpawnCase121, Registration::kNever, "ids 121: request") \
  X(SpawnCase122, Registration::kNever, "ids 122: request") \
  X(SpawnCase123, Registration::kNever, "ids 123: request") \
  X(SpawnCase124, Registration::kNever, "ids 124: request") \
  X(SpawnCase125, Registration::kNever, "ids 125: request") \
  X(SpawnCase126, Registration::kNever, "ids 126: request") \
  X(SpawnCase128, Registration::kNothing, "ids 128: position, scale, sub_kind") \
  X(SpawnCase129, Registration::kMode1, "ids 129, 332: request") \
  X(SpawnCase130, Registration::kNothing, "ids 130, 150: request") \
  X(SpawnCase132, Registration::kNothing, "ids 132: request") \
  X(SpawnCase134, Registration::kNothing, "ids 134: request") \
  X(SpawnCase135, Registration::kNothing, "ids 135, 152: request") \
  X(SpawnCase136, Registration::kMode1, "ids 136, 153: request") \
  X(SpawnCase137, Registration::kMode1, "ids 137: request") \
  X(SpawnCase138, Registration::kMode1, "ids 138: request") \
  X(SpawnCase141, Registration::kNothing, "ids 141: request") \
  X(SpawnCase143, Registration::kNever, "ids 143: request") \
  X(SpawnCase144, Registration::kNever, "ids 144: request") \
  X(SpawnCase146, Registration::kMode1, "ids 146-147: request") \
  X(SpawnCase149, Registration::kNever, "ids 149: request") \
  X(SpawnCase151, Registration::kNothing, "ids 151: request") \
  X(SpawnCase154, Registration::kNothing, "ids 154: request") \
  X(SpawnCase155, Registration::kNothing, "ids 155: request") \
  X(SpawnCase157, Registration::kNothing, "ids 157: position, scale") \
  X(SpawnCase158, Registration::kNever, "ids 158: request") \
  X(SpawnCase159, Registration::kNothing, "ids 159, 243, 376: position, scale") \
  X(SpawnCase163, Registration::kNothing, "ids 163: position, scale") \
  X(SpawnCase166, Registration::kNothing, "ids 166: position, scale, param1") \
  X(SpawnCase169, Registration::kNothing, "ids 169: position, scale, param1") \
  X(SpawnCase170, Registration::kNothing, "ids 170: position, scale, param1") \
  X(SpawnCase173, Registration::kNothing, "ids 173: position, scale") \
  X(SpawnCase174, Registration::kNothing, "ids 174: position, scale") \
  X(SpawnCase177, Registration::kNothing, "ids 177: position, scale") \
  X(SpawnCase180, Registration::kNothing, "ids 180: position, scale") \
  X(SpawnCase181, Registration::kNothing, "ids 181: position, scale") \
  X(SpawnCase182, Registration::kNothing, "ids 182, 240: position, scale") \
  X(SpawnCase183, Registration::kNothing, "ids 183: position, scale") \
  X(SpawnCase186, Registration::kNothing, "ids 186: position, scale") \
  X(SpawnCase187, Registration::kNothing, "ids 187, 277: position, scale") \
  X(SpawnCase188, Registration::kNothing, "ids 188, 258: position, scale") \
  X(SpawnCase189, Registration::kNothing, "ids 189, 231, 259: position, scale, rotation0") \
  X(SpawnCase190, Registration::kNothing, "ids 190: request") \
  X(SpawnCase191, Registration::kNothing, "ids 191, 232, 260: position, scale, rotation0") \
  X(SpawnCase192, Registration::kNothing, "ids 192: position, scale, rotation0") \
  X(SpawnCase193, Registration::kNothing, "ids 193: request") \
  X(SpawnCase199, Registration::kNothing, "ids 199, 305: position, scale, rotation0, param1") \
  X(SpawnCase200, Registration::kNothing, "ids 200, 306: position, scale, rotation0, param1") \
  X(SpawnCase201, Registration::kNothing, "ids 201, 307: position, scale, rotation0, param1") \
  X(SpawnCase202, Registration::kNothing, "ids 202: position, scale") \
  X(SpawnCase203, Registration::kNothing, "ids 203, 250, 303: position, scale") \
  X(SpawnCase204, Registration::kNothing, "ids 204, 251, 304: position, scale, rotation0, param1") \
  X(SpawnCase205, Registration::kNothing, "ids 205, 256-257: position, scale") \
  X(SpawnCase206, Registration::kNothing, "ids 206: position, scale, rotation0") \
  X(SpawnCase207, Registration::kNothing, "ids 207: position, scale") \
  X(SpawnCase209, Registration::kNever, "ids 209: request") \
  X(SpawnCase210, Registration::kMode1, "ids 210: request") \
  X(SpawnCase224, Registration::kNothing, "ids 224, 374: position, scale") \
  X(SpawnCase228, Registration::kNothing, "ids 228: position, scale, param1, param2") \
  X(SpawnCase229, Registration::kNothing, "ids 229, 246: position, scale, param1, param2") \
  X(SpawnCase230, Registration::kNothing, "ids 230, 378: position, scale, param1, param2") \
  X(SpawnCase233, Registration::kNothing, "ids 233, 261: position, scale, rotation0") \
  X(SpawnCase234, Registration::kNothing, "ids 234: position, scale") \
  X(SpawnCase235, Registration::kNothing, "ids 235, 247, 262: position, scale") \
  X(SpawnCase236, Registration::kNothing, "ids 236, 263, 377: position, scale") \
  X(SpawnCase238, Registration::kNothing, "ids 238, 328: position, scale, target, param1") \
  X(SpawnCase239, Registration::kNothing, "ids 239, 329: position, scale, target, param1") \
  X(SpawnCase241, Registration::kNothing, "ids 241: position, scale") \
  X(SpawnCase244, Registration::kNothing, "ids 244, 375: request") \
  X(SpawnCase245, Registration::kNothing, "ids 245, 266, 325: position, scale, target, param1, param2") \
  X(SpawnCase248, Registration::kNothing, "ids 248, 268-270: position, scale") \
  X(SpawnCase249, Registration::kNothing, "ids 249: request") \
  X(SpawnCase253, Registration::kNothing, "ids 253-254: position, scale") \
  X(SpawnCase264, Registration::kNothing, "ids 264, 383: request") \
  X(SpawnCase265, Registration::kNothing, "ids 265, 324: position, scale, target, param1, param2") \
  X(SpawnCase279, Registration::kNothing, "ids 279: position, scale") \
  X(SpawnCase280, Registration::kNothing, "ids 280: position, scale, param1") \
  X(SpawnCase284, Registration::kNothing, "ids 284: position, scale") \
  X(SpawnCase287, Registration::kNothing, "ids 287: request") \
  X(SpawnCase288, Registration::kNothing, "ids 288: position, scale") \
  X(SpawnCase289, Registration::kNothing, "ids 289: position, scale") \
  X(SpawnCase290, Registration::kNothing, "ids 290, 294: request") \
  X(SpawnCase291, Registration::kNothing, "ids 291: request") \
  X(SpawnCase295, Registration::kNothing, "ids 295: position, scale, param1") \
  X(SpawnCase311, Registration::kNothing, "ids 311: position, scale, target") \
  X(SpawnCase312, Registration::kNothing, "ids 312: position, scale") \
  X(SpawnCase313, Registration::kNothing, "ids 313: position, scale, target") \
  X(SpawnCase314, Registration::kNothing, "ids 314: position, scale") \
  X(SpawnCase315, Registration::kNothing, "ids 315: position, scale, target") \
  X(SpawnCase316, Registration::kNothing, "ids 316: position, scale, target") \
  X(SpawnCase330, Registration::kNothing, "ids 330: position, scale") \
  X(SpawnCase333, Registration::kNothing, "ids 333: position, scale") \
  X(SpawnCase334, Registration::kNothing, "ids 334: position, scale") \
  X(SpawnCase335, Registration::kNothing, "ids 335: position, scale") \
  X(SpawnCase336, Registration::kNothing, "ids 336: position, scale") \
  X(SpawnCase337, Registration::kNothing, "ids 337: position, scale") \
  X(SpawnCase382, Registration::kNothing, "ids 382: request") \
  X(SpawnCase384, Registration::kNothing, "ids 384: request") \
  X(SpawnCase385, Registration::kNothing, "ids 385: request") \
  X(SpawnCase386, Registration::kNothing, "ids 386: position, scale") \
  X(SpawnCase387, Registration::kNothing, "ids 387: position, scale") \
  X(SpawnCase388, Registration::kNothing, "ids 388: position, scale") \
  X(SpawnCase389, Registration::kNothing, "ids 389: position, scale") \
  X(SpawnCase390, Registration::kNothing, "ids 390: position, scale, param1") \
  X(SpawnCase391, Registration::kNothing, "ids 391: position, scale") \
  X(SpawnCase392, Registration::kNothing, "ids 392: position, scale, param1") \
  X(SpawnCase393, Registration::kNothing, "ids 393: position, scale, param1") \
  X(SpawnCase395, Registration::kNothing, "ids 395: position, scale") \
  X(SpawnCase400, Registration::kNothing, "ids 400: position, scale, target, sub_kind, param1") \
  X(SpawnCase401, Registration::kNothing, "ids 401: position, scale") \
  X(SpawnCase403, Registration::kNothing, "ids 403: position, scale") \
  X(SpawnCase406, Registration::kNothing, "ids 406: position, scale, rotation0, param1, param2") \
  X(SpawnCase407, Registration::kNothing, "ids 407-408: position, scale, sub_kind") \
  X(SpawnCase411, Registration::kNothing, "ids 411: position, scale") \
  X(SpawnCase412, Registration::kNothing, "ids 412: position, scale") \
  X(SpawnCase413, Registration::kNothing, "ids 413: position, scale") \
  X(SpawnCase415, Registration::kNothing, "ids 415: position, scale") \
  X(SpawnCase421, Registration::kNothing, "ids 421: position, scale") \
  X(SpawnCase422, Registration::kNothing, "ids 422: position, scale") \
  X(SpawnCase423, Registration::kNothing, "ids 423: position, scale") \
  X(SpawnCase424, Registration::kNothing, "ids 424: position, scale") \
  X(SpawnCase428, Registration::kNothing, "ids 428: position, scale") \
  X(SpawnCase429, Registration::kNothing, "ids 429: position, scale") \
  X(SpawnCase431, Registration::kNothing, "ids 431: position, scale") \
  X(SpawnCase432, Registration::kNothing, "ids 432: position, scale") \
  X(SpawnCase433, Registration::kNothing, "ids 433: position, scale") \
  X(SpawnCase438, Registration::kNothing, "ids 438: position, scale") \
  X(SpawnCase439, Registration::kNothing, "ids 439: position, scale, target") \
  X(SpawnCase440, Registration::kNothing, "ids 440: position, scale, target") \
  X(SpawnCase441, Registration::kNothing, "ids 441: position, scale") \
  X(SpawnCase443, Registration::kNothing, "ids 443: position, scale") \
  X(SpawnCase444, Registration::kNothing, "ids 444: position, scale, param1") \
  X(SpawnCase445, Registration::kNothing, "ids 445: request") \
  X(SpawnCase446, Registration::kNothing, "ids 446: position, scale") \
  X(SpawnCase448, Registration::kNothing, "ids 448: position, scale") \
  X(SpawnCase449, Registration::kNothing, "ids 449: position, scale") \
  X(SpawnCase453, Registration::kNothing, "ids 453: position, scale") \
  X(SpawnCase460, Registration::kNothing, "ids 460: position, scale") \
  X(SpawnCase462, Registration::kNothing, "ids 462: position, scale, target, sub_kind, param1") \
  X(SpawnCase463, Registration::kNothing, "ids 463: request") \
  X(SpawnCase464, Registration::kNothing, "ids 464: position, scale") \
  X(SpawnCase465, Registration::kNothing, "ids 465: position, scale") \
  X(SpawnCase466, Registration::kNothing, "ids 466: position, scale") \
  X(SpawnCase467, Registration::kNothing, "ids 467: position, scale") \
  X(SpawnCase481, Registration::kNothing, "ids 481, 487: position, scale") \
  X(SpawnCase484, Registration::kNothing, "ids 484: position, scale") \
  X(SpawnCase488, Registration::kNothing, "ids 488: position") \
  X(SpawnCase683, Registration::kNothing, "ids 683: position, scale, param1") \
  X(SpawnCase222, Registration::kNothing, "ids 222: position, scale") \
  X(SpawnCase709, Registration::kNothing, "ids 709: position, scale") \
  X(SpawnCase489, Registration::kNothing, "ids 489: position, scale") \
  X(SpawnCase490, Registration::kNothing, "ids 490: position, scale") \
  X(SpawnCase492, Registration::kNothing, "ids 492: position, scale") \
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
  X(SpawnCase510, Registration::kNothing, "ids 510: position, scale") \
  X(SpawnCase514, Registration::kNothing, "ids 514: position, scale") \
  X(SpawnCase529, Registration::kNothing, "ids 529: position, scale") \
  X(SpawnCase531, Registration::kNothing, "ids 531: position, scale") \
  X(SpawnCase535, Registration::kNothing, "ids 535: position, scale, rotation0") \
  X(SpawnCase536, Registration::kNothing, "ids 536: position, scale, rotation0") \
  X(SpawnCase537, Registration::kNothing, "ids 537: position, scale, rotation0") \
  X(SpawnCase541, Registration::kNothing, "ids 541: position, scale") \
  X(SpawnCase542, Registration::kNothing, "ids 542: position, scale") \
  X(SpawnCase543, Registration::kNothing, "ids 543: position, scale") \
  X(SpawnCase544, Registration::kNothing, "ids 544: position, scale") \
  X(SpawnCase546, Registration::kNothing, "ids 546: position, scale") \
  X(SpawnCase548, Registration::kNothing, "ids 548: position, scale") \
  X(SpawnCase550, Registration::kNothing, "ids 550: request") \
  X(SpawnCase552, Registration::kNothing, "ids 552: request") \
  X(SpawnCase553, Registration::kNothing, "ids 553: position, scale, rotation0") \
  X(SpawnCase554, Registration::kNothing, "ids 554: position, scale") \
  X(SpawnCase555, Registration::kNothing, "ids 555: position, scale, rotation0") \
  X(SpawnCase559, Registration::kNothing, "ids 559: position, scale") \
  X(SpawnCase560, Registration::kNothing, "ids 560: position, scale") \
  X(SpawnCase561, Registration::kNothing, "ids 561: position, scale") \
  X(SpawnCase562, Registration::kNothing, "ids 562: position, scale") \
  X(SpawnCase563, Registration::kNothing, "ids 563: position, scale") \
  X(SpawnCase565, Registration::kNothing, "ids 565: position, scale") \
  X(SpawnCase566, Registration::kNothing, "ids 566: position, scale, target") \
  X(SpawnCase572, Registration::kNothing, "ids 572: position, scale, param1") \
  X(SpawnCase574, Registration::kNothing, "ids 574: request") \
  X(SpawnCase575, Registration::kNothing, "ids 575: request") \
  X(SpawnCase577, Registration::kNothing, "ids 577: request") \
  X(SpawnCase578, Registration::kNothing, "ids 578: request") \
  X(SpawnCase580, Registration::kNothing, "ids 580: position, scale") \
  X(SpawnCase587, Registration::kNothing, "ids 587: position, scale") \
  X(SpawnCase588, Registration::kNothing, "ids 588: position, scale") \
  X(SpawnCase589, Registration::kNothing, "ids 589: position, scale") \
  X(SpawnCase590, Registration::kNothing, "ids 590: position, scale") \
  X(SpawnCase591, Registration::kNothing, "ids 591: position, scale") \
  X(SpawnCase593, Registration::kNothing, "ids 593: position, scale") \
  X(SpawnCase594, Registration::kNothing, "ids 594: position, scale") \
  X(SpawnCase596, Registration::kNothing, "ids 596: position, scale") \
  X(SpawnCase599, Registration::kNothing, "ids 599: position, scale, rotation0, param1, param2") \
  X(SpawnCase609, Registration::kNothing, "ids 609: position, scale, param1") \
  X(SpawnCase612, Registration::kNothing, "ids 612: position, scale, param1") \
  X(SpawnCase618, Registration::kNothing, "ids 618: position, scale, param1") \
  X(SpawnCase621, Registration::kNothing, "ids 621: position, scale, target, param1") \
  X(SpawnCase622, Registration::kNothing, "ids 622: position, scale, rotation0") \
  X(SpawnCase623, Registration::kNothing, "ids 623: position, scale") \
  X(SpawnCase624, Registration::kNothing, "ids 624: position, scale") \
  X(SpawnCase627, Registration::kNothing, "ids 627: position, scale") \
  X(SpawnCase647, Registration::kNothing, "ids 647: position, scale") \
  X(SpawnCase654, Registration::kNothing, "ids 654: position, scale, sub_kind, param1") \
  X(SpawnCase655, Registration::kNothing, "ids 655: position, scale, sub_kind, param1") \
  X(SpawnCase656, Registration::kNothing, "ids 656: position, scale, sub_kind, param1") \
  X(SpawnCase657, Registration::kNothing, "ids 657: position, scale") \
  X(SpawnCase660, Registration::kNothing, "ids 660: request") \
  X(SpawnCase661, Registration::kNothing, "ids 661: position, scale") \
  X(SpawnCase663, Registration::kNothing, "ids 663: position, scale") \
  X(SpawnCase664, Registration::kNothing, "ids 664: position, scale") \
  X(SpawnCase672, Registration::kNothing, "ids 672: position, scale") \
  X(SpawnCase674, Registration::kNothing, "ids 674: position, scale") \
  X(SpawnCase675, Registration::kNothing, "ids 675: position, scale") \
  X(SpawnCase676, Registration::kNothing, "ids 676: position, scale") \
  X(SpawnCase677, Registration::kNothing, "ids 677: position, scale") \
  X(SpawnCase678, Registration::kNothing, "ids 678: position, scale") \
  X(SpawnCase682, Registration::kNothing, "ids 682: position, scale") \
  X(SpawnCase684, Registration::kNothing, "ids 684: position, scale, sub_kind") \
  X(SpawnCase694, Registration::kNothing, "ids 694: position, scale") \
  X(SpawnCase714, Registration::kNothing, "ids 714: position, scale") \
  X(SpawnCase716, Registration::kNothing, "ids 716: position, scale, rotation0, param1") \
  X(SpawnCase718, Registration::kNothing, "ids 718: position, scale") \
  X(SpawnCase719, Registration::kNothing, "ids 719: position, scale") \
  X(SpawnCase720, Registration::kNothing, "ids 720: position, scale") \
  X(SpawnCase721, Registration::kNothing, "ids 721: position, scale") \
  X(SpawnCase722, Registration::kNothing, "ids 722: position, scale") \
  X(SpawnCase723, Registration::kNothing, "ids 723: position, scale") \
  X(SpawnCase724, Registration::kNothing, "ids 724: position, scale") \
  X(SpawnCase725, Registration::kNothing, "ids 725: position, scale")

enum class Builder : int {
#define VARUNE_CATALOG_ENUM(name, registration, takes) name,
  VARUNE_EFFECT_CATALOG(VARUNE_CATALOG_ENUM)
#undef VARUNE_CATALOG_ENUM
  kCount
};
constexpr int kBuilderCount = static_cast<int>(Builder::kCount);

struct Entry {
  const char* name;
  Registration registration;
  const char* takes;
};
const Entry& Manifest(Builder builder);
// The builder of that name; false when the list has none.
bool FindBuilder(const std::string& name, Builder* out);

enum class ArgKind : std::uint8_t { kReal, kInteger, kColour, kFlag, kPoint, kText, kRequest };
struct Arg {
  const char* name = "";
  ArgKind kind = ArgKind::kReal;
  double real = 0.0;
  std::int64_t integer = 0;
  float point[3] = {0.0f, 0.0f, 0.0f};
  const char* text = nullptr;
  const EffectRequest* request = nullptr;
};
// One argument of each common kind.
inline Arg PointArg(const char* name, float x, float y, float z) {
  Arg a;
  a.name = name;
  a.kind = ArgKind::kPoint;
  a.point[0] = x;
  a.point[1] = y;
  a.point[2] = z;
  return a;
}
inline Arg RealArg(const char* name, double value) {
  Arg a;
  a.name = name;
  a.real = value;
  return a;
}
inline Arg IntegerArg(const char* name, std::int64_t value) {
  Arg a;
  a.name = name;
  a.kind = ArgKind::kInteger;
  a.integer = value;
  return a;
}
// "name=value": reals as %g, colours as 0x%08X, points as (x,y,z), texts
// quoted, a request as request(id=…,…).
std::string FormatArg(const Arg& arg);

struct Call {
  Builder builder = Builder::kCount;
  std::vector<Arg> args;
  const Arg* Find(const char* name) const;
};
// "Name(arg arg …)".
std::string FormatCall(const Call& call);

struct Result {
  CEffect* effect = nullptr;
  CBillboard* billboard = nullptr;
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

enum class InPlace : int {
#define VARUNE_IN_PLACE_ENUM(name) name,
  VARUNE_EFFECT_IN_PLACE(VARUNE_IN_PLACE_ENUM)
#undef VARUNE_IN_PLACE_ENUM
  kCount
};
const char* InPlaceName(InPlace kind);

struct Catalog {
  Result (*build)(const Call& call) = nullptr;
  // The in-place classes' bodies: false when the effect has ended.
  bool (*update)(InPlace kind, CEffect& effect, double dt) = nullptr;
  bool (*draw)(InPlace kind, CEffect& effect) = nullptr;
};
// Copies the catalogue's functions (a null one keeps the stand-in's); null
// puts the stand-in back.
void InstallCatalog(const Catalog* catalog);
const Catalog& StandInCatalog();

Result Build(const Call& call);
bool UpdateInPlace(InPlace kind, CEffect& effect, double dt);
bool DrawInPlace(InPlace kind, CEffect& effect);

}  // namespace efEffect::catalog
