// The lime bomb and the sheena bomb with their fires, meteors and crush
// ices, and the flame balls, streaks and splash drops they throw.
#include "effect/catalog/b/bombs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "effect/catalog/a/ice.h"
#include "effect/catalog/a/marks.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// Runs two bombs as chains of timed effects. Each bomb lays its ground rings when constructed,
// adds a flash ring at 0.2 of its duration, and at 0.3 launches 32 fires on two circles and ends
// itself. Lime fires throw flame balls, then each starts a meteor that bursts when its flight is
// over; sheena fires just burn out, while seven crush ices wait on negative elapsed times. An
// Update that returns false ends its effect, and one-time events are guarded by bits in each
// object's passed byte.
constexpr float kBombRingTurn = 0.21991149f;
// An eighth of a half turn, so the bombs' 16 steps close a full circle: 16 × 0.3926991 is about
// 6.2832.
constexpr float kBombEighth = 0.3926991f;

// As an easing this puts a tween on its target from the first step and holds it there; the crystal
// uses it to pin its alpha.
float BombAlwaysOne(double) { return 1.0f; }

// A ground ring "s_ring0" lying flat, turning by kBombRingTurn over its life.
CPrimitive* BombGroundRing(const float at[3], float size, std::uint32_t colour, double life) {
  CPrimitive* p = NewPrimitive("s_ring0", Template(at, size, size, colour), 5, life);
  if (!p) return nullptr;
  const float turn = kBombRingTurn;
  // The turn is small, about 12.6 degrees spread evenly over the whole life.
  p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
  return p;
}

void BombColourTowards(CBillboard* b, EaseFunction ease, const float rgba[4]) {
  b->channels[CHANNEL_COLOR].Set(LerpValue4, ease, rgba, nullptr, 4);
}

// The flash ring both bombs lay at 0.2 D.
void BombFlashRing(const float position[3], float S, std::uint32_t colour) {
  // Raised by 0.1 so that the ring does not lie in the ground plane itself.
  const float at[3] = {position[0], position[1] + 0.1f, position[2]};
  if (CPrimitive* p = BombGroundRing(at, S, colour, 0.7)) {
    Envelope(p, 0.0f, 0.5f);
    // With the square root, half of the growth is done after a quarter of the 0.7 s: the ring
    // measures 1.4 S at 0.175 s.
    SizeTo(p, 1.8f * S, 1.8f * S, EaseRoot2);
  }
}

}  // namespace

namespace detail_bombs {

// The bit is set when the time is first crossed and blocks later hits. Each event of an object
// needs a bit of its own; two events sharing one would silence the later of them.
bool PassedOnce(ClockSpan span, double t, std::uint8_t& passed, std::uint8_t bit) {
  if ((passed & bit) || !crossed(span, t)) return false;
  passed |= bit;
  return true;
}

}  // namespace detail_bombs

using detail_bombs::PassedOnce;

// Zero up to 0.2, then linear to 1 at 0.5 and held: 0.35 gives 0.5.
float EaseRamp20To50(double x) {
  if (x < 0.2) return 0.0f;
  return static_cast<float>(std::min((x - 0.2) / 0.3, 1.0));
}

// Reaches 1 at 0.2 and stays there; 0.05 gives sqrt(0.25) = 0.5. A negative x would give NaN.
float EaseSqrtRamp20(double x) { return static_cast<float>(std::sqrt(std::min(x / 0.2, 1.0))); }

// Life is a divisor here, so it must not be zero.
CBillboard* SpawnFlameBall(const float P[3], std::uint32_t colour, double life, float s, double startElapsed) {
  const float a = (Unit() * 0.20000002f + 0.4f) * s;
  const float r0 = Unit() * kTwoPi;
  CBillboard* b = NewBillboard("ball_02", Template(P, a, a, colour, r0), 5, life);
  if (!b) return nullptr;
  const float phi = UnitBelowOne() * kTwoPi;
  const float rho = Unit() * 5.0f;
  // These are sideways distances, up to 5 s in a random direction; dividing by the life below
  // turns them into speeds.
  const float vx = rho * s * std::cos(phi), vz = rho * s * std::sin(phi);
  // The factor lies between -1.3 and -1.6, so the sideways acceleration opposes the speed and the
  // ball, thrown outwards, is drawn back in.
  const float g = -1.3f - Unit() * 0.30000007f;
  const float L = static_cast<float>(life);
  const float v[3] = {vx / L, s / L, vz / L};
  // Speeds scale with 1/L and accelerations with 1/L², which keeps the shape of the path the same
  // for a short or a long life.
  const float up = (Unit() * 3.0f + 5.0f) * s / (L * L);
  const float acc[3] = {g * vx / (L * L), up, g * vz / (L * L)};
  Ballistic(b, v, acc, EaseLinear);
  SizeTo(b, 2.4f * a, 2.4f * a, EaseLinear);
  Envelope(b, 0.2f, 0.6f);
  b->depthTest = 0;
  b->elapsed = startElapsed;
  return b;
}

void SpawnFlameStreak(const float H[3], float s, double lifeBase) {
  // Between 0.4 and 0.6 of the base, so the meteor's base of 0.5 gives 0.2 to 0.3 s.
  const double life = (EffectRandom() * 0.2 + 0.4) * lifeBase;
  const float w = (Unit() * 0.04f + 0.02f) * s;
  const float h = (Unit() * 0.8f + 0.8f) * s;
  const float R = (Unit() * 0.19999999f + 0.7f) * s;
  const float theta = UnitBelowOne() * kTwoPi;
  const float Q[3] = {H[0] + R * std::cos(theta), H[1], H[2] + R * std::sin(theta)};
  const float f = Unit() * 0.39999998f + 0.6f;
  // Rounds the opacity to a byte: 0.8 × 255 + 0.5 = 204.5 becomes 204. The result must stay within
  // 255, because it is shifted into the top byte below.
  const std::uint32_t A = f >= 1.0f ? 255u : f <= 0.0f ? 0u : static_cast<std::uint32_t>(f * 255.0f + 0.5f);
  CPrimitive* p = NewPrimitive("effect06", Template(Q, w, h, (A << 24) + 0xFF5032u), 5, life);
  if (!p) return;
  // The end point keeps the angle, moves out to 1.25 R and climbs by 2 to 3 s. Its random draw
  // comes after the null check, so a failed primitive uses one draw fewer.
  const float Z[3] = {H[0] + 1.25f * R * std::cos(theta), H[1] + (Unit() * 2.0f + 4.0f) * s * 0.5f,
                      H[2] + 1.25f * R * std::sin(theta)};
  MoveTo(p, Z, EaseLinear);
  Envelope(p, 0.2f, 0.8f);
  const float d[3] = {Z[0] - Q[0], Z[1] - Q[1], Z[2] - Q[2]};
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // With s at 0 the start and end coincide; the axis is then left alone, avoiding a division by
  // zero.
  if (n > 0.0f) {
    for (int k = 0; k < 3; ++k) p->axis[k] = d[k] / n;
  }
  p->orient = 1;
  p->faceCamera = 1;
}

// Each drop hops from P to its own random end point, between spreadNear and spreadFar away and
// spreadNear higher than P. The same angle sets the direction of the throw and the rotation of the
// picture.
void SpawnSplashDrops(const char* texture, const float P[3], float spreadNear, float spreadFar, float dropSize,
                      std::uint32_t colour, int kind, int count, int depthTested, double delay) {
  for (int i = 0; i < count; ++i) {
    const float theta = UnitBelowOne() * kTwoPi;
    const float d = spreadNear + Unit() * (spreadFar - spreadNear);
    const double life = 0.5 + 0.3 * EffectRandom();
    CBillboard* b = NewBillboard(texture, Template(P, dropSize, dropSize, colour, theta), kind, life);
    // The three draws of this pass are already made, so a drop that fails does not shift the
    // random values of the next ones.
    if (!b) continue;
    const float to[3] = {P[0] + d * std::cos(theta), P[1] + spreadNear, P[2] + d * std::sin(theta)};
    b->channels[CHANNEL_POSITION].Set(HopMotion, EaseLinear, to, nullptr, 3);
    Envelope(b, 0.0f, 0.7f);
    b->depthTest = depthTested ? 1 : 0;
    Delay(b, delay);
  }
}

// ---- the lime bomb ----

CLimeBomb::CLimeBomb(const float position_[3], float size_, double duration_) : duration(duration_), size(size_) {
  std::copy(position_, position_ + 3, position);
  // Covers the later stages as well, such as the meteor's beam_00 and stone_01, so the textures
  // are requested before the fires and meteors need them.
  Preload({"s_ring0", "ball_02", "ball_03", "ball_05", "circle_11", "effect06", "beam_00", "stone_01"});
  const float at[3] = {position[0], position[1] + 0.1f, position[2]};
  if (CPrimitive* p = BombGroundRing(at, 6.0f * size, 0xB4286408u, duration)) {
    Envelope(p, 0.2f, 0.9f);
    const float orange[4] = {0.7843138f, 0.3921569f, 0.19607845f, 1.0f};
    BombColourTowards(p, EaseRamp20To50, orange);
    // The ring closes from 6 to 1 times size within the first fifth of the duration, being at 3.5
    // after a twentieth. The colour starts to change just as the closing ends.
    SizeTo(p, size, size, EaseSqrtRamp20);
  }
}

bool CLimeBomb::Update(double) {
  // Tested before the 0.3 mark, so a single long step that crosses both times still lays the flash
  // ring before the bomb ends.
  if (PassedOnce(Span(*this), 0.2 * duration, passed, 1)) BombFlashRing(position, size, 0x50286408u);
  if (!PassedOnce(Span(*this), 0.3 * duration, passed, 2)) return true;
  const float S = size;
  for (int i = 0; i < 16; ++i) {
    const float theta = static_cast<float>(i) * kBombEighth;
    const float c = std::cos(theta), s = std::sin(theta);
    const float outer[3] = {position[0] + c * S, position[1], position[2] + s * S};
    // The fires last 0.3 to 0.7 of the duration and start at 0.3, so they go out between about 0.6
    // and 1.0 of it. Those on the outer circle carry the sound flag, the inner ones do not.
    new CLimeBombFire(outer, 0.1f * S, false, true, (EffectRandom() * 0.4 + 0.3) * duration);
    const float inner[3] = {position[0] + c * S / 2.0f, position[1], position[2] + s * S / 2.0f};
    new CLimeBombFire(inner, 0.1f * S, false, false, (EffectRandom() * 0.4 + 0.3) * duration);
  }
  // The centre fire shows no flame balls and outlasts the others, ending at about 1.1 of the
  // duration. Its noFlame flag later makes its meteor a falling one.
  new CLimeBombFire(position, 0.3f * S, true, true, 0.8 * duration);
  PlayEffectSound("ef063", 100, 0.0);
  PlayEffectSound("ef064", 100, 0.0);
  PlayEffectSound("ef077", 100, 0.0);
  return false;
}

CLimeBombFire::CLimeBombFire(const float position_[3], float size_, bool noFlame_, bool sound_, double life_)
    : life(life_), size(size_), noFlame(noFlame_ ? 1 : 0), sound(sound_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
}

bool CLimeBombFire::Update(double dt) {
  // Compares the start of the step with the life, so the step that runs past the end still throws
  // its balls.
  if (!noFlame && elapsed - dt < life) {
    for (int n = ticks(Span(*this), 0.05); n > 0; --n) SpawnFlameBall(position, 0xC8C85032u, 0.7, size, 0.0);
  }
  // The glow lives 1 s and peaks halfway, so it is brightest just as the fire ends and the meteor
  // starts.
  if (PassedOnce(Span(*this), life - 0.5, passed, 1)) {
    const float at[3] = {position[0], position[1] + 0.1f, position[2]};
    const float g = 1.4f * size;
    if (CPrimitive* p = NewPrimitive("ball_03", Template(at, g, g, 0xFFC86432u), 5, 1.0)) Envelope(p, 0.5f, 0.5f);
  }
  if (elapsed < life) return true;
  SpawnSplashDrops("ball_05", position, size, 15.0f * size, 0.3f * size, 0xC8C85032u, 5, 4, 1, 0.0);
  // The height of 30 is fixed and does not scale with the bomb, unlike the meteor's size. noFlame
  // is passed on as the drop flag.
  new CLimeBombMeteo(position, 30.0f, noFlame != 0, sound != 0, 0.7f * size, 1.0);
  return false;
}

CLimeBombMeteo::CLimeBombMeteo(const float position_[3], float height_, bool drop_, bool sound_, float size_,
                               double flight_)
    : flight(flight_), size(size_), height(height_), drop(drop_ ? 1 : 0), sound(sound_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  beam = new CEffectBeam(0xFFB47832u, 1, size, trailLife, 1.0f);
  // The beam can end before the meteor does; the token lets Update notice that before it touches
  // the pointer.
  beamLife = beam->LifeToken();
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, "beam_00")) {
    beam->SetTexture(t);
    t->Release();
  }
  beam->uMin = 0.5f;
  beam->uMax = 0.75f;
  // A falling meteor starts its trail at full height, the others at the ground.
  const float first[3] = {position[0], position[1] + (drop ? height : 0.0f), position[2]};
  beam->AddPoint(first);
  const double L = flight;
  auto* head = new CBillboard(Template(position, 2.0f * size, 2.0f * size, 0xDCFF3C28u), 5, L + trailLife);
  D3DTexture* ball = nullptr;
  if (LoadEffectTexture(ball, "ball_03")) {
    head->SetTexture(ball);
    ball->Release();
  }
  // The head lives for the flight plus the trail and starts to fade when the flight ends: a flight
  // of 1 s with a trail of 0.25 s would give 1 / 1.25 = 0.8.
  const float in = 0.0f, out = static_cast<float>(L / (L + trailLife));
  head->channels[CHANNEL_ALPHA].Set(FadeAlpha, EaseLinear, &in, &out, 1);
  beam->heads.push_back(head);
  beam->depthTest = 0;
  if (sound) PlayEffectSound("ef933", 100, 0.0);
}

bool CLimeBombMeteo::Update(double) {
  const double L = flight;
  // The landing. It comes before the beam handling, so the burst happens even when the beam is
  // already gone.
  if (PassedOnce(Span(*this), L, passed, 1)) {
    const float Q[3] = {position[0], position[1] + 0.1f, position[2]};
    SpawnFlatPrimitive("circle_11", Q, 0.7, 10.0f * size, 0xC8C85032u, 5);
    if (drop) {
      for (int i = 0; i < 2; ++i) {
        const float g = 1.4f * size;
        if (CPrimitive* p = NewPrimitive("ball_03", Template(Q, g, g, 0xFFC86432u), 5, 1.1 * trailLife))
          Envelope(p, 0.1f, 0.8f);
      }
      new CExplosion(Q, sound != 0, 1.0f, 1, 5.0f * size);
    } else {
      new CExplode(Q, 3.0f * size, false, 0x8CC85032u, 1, false, 0.5, 3.0f * size, 0.0f);
      SpawnSplashDrops("stone_01", Q, 3.0f * size, 12.0f * size, size, 0xFFFFDCC8u, 2, 2, 1, 0.0);
      if (sound) {
        PlayEffectSound("ef060", 100, 0.0);
        PlayEffectSound("ef061", 100, 0.0);
      }
    }
  }
  // Must stay ahead of the uses below, since the pointer would dangle once the beam has expired.
  if (beam && beamLife.expired()) beam = nullptr;  // the engine ended it
  if (beam) {
    const float t = static_cast<float>(std::min(elapsed / L, 1.0));
    // A falling meteor waits out the first half of the arch and adds points from the top down; the
    // others draw both the climb and the fall.
    if (drop && t < 0.5f) return true;
    const float H[3] = {position[0], position[1] + height * EaseSineArchAbs(t), position[2]};
    // One point at most for each update, however many ticks passed, because H is the same for all
    // of them.
    if (ticks(Span(*this), 0.016666666666666666) > 0) beam->AddPoint(H);
    if (elapsed >= 0.5 * L && elapsed < L) {
      // Streaks belong to the falling half of the flight. A long step makes up for the missed
      // ticks, but places their streaks around the same H.
      for (int n = ticks(Span(*this), 0.01); n > 0; --n) SpawnFlameStreak(H, 1.8f * size, 0.5);
    }
  }
  // Stays alive for the length of the trail after landing, whether or not the beam still exists.
  return elapsed < L + trailLife;
}

// ---- the sheena bomb ----

CSheenaBomb::CSheenaBomb(const float position_[3], float size_, double duration_) : duration(duration_), size(size_) {
  std::copy(position_, position_ + 3, position);
  Preload({"s_ring0", "ball_02", "ice_00", "cross_00", "cross_01", "wind_00", "circle_01"});
  // At 60, -60 and 180 degrees, a third of a turn apart.
  const float angles[3] = {1.0471976f, -1.0471976f, 3.1415927f};
  const float centre[3] = {position[0], position[1] + 0.1f, position[2]};
  for (const float a : angles) {
    const float at[3] = {position[0] + 6.0f * size * std::cos(a), position[1] + 0.1f,
                         position[2] + 6.0f * size * std::sin(a)};
    CPrimitive* p = BombGroundRing(at, size, 0x8C141450u, duration);
    if (!p) continue;
    Envelope(p, 0.2f, 0.9f);
    const float violet[4] = {0.3137255f, 0.19607845f, 0.7843138f, 1.0f};
    BombColourTowards(p, EaseRamp20To50, violet);
    // The three rings slide in from 6 sizes away and meet at the centre after a fifth of the
    // duration; after a twentieth they are halfway, at 3 sizes.
    MoveTo(p, centre, EaseSqrtRamp20);
  }
}

namespace {

// The seven crystals: delay fraction of D, angle (FLT_MAX: the centre),
// size factor, closing flag.
struct SheenaCrushRow {
  double f;
  float angle;
  float k;
  bool closing;
};
// The six angled crystals stand 60 degrees apart but do not appear in circular order. The centre
// one comes last, after the longest pause, and is the one that plays the closing sounds.
const SheenaCrushRow kSheenaCrushRows[7] = {{0.3, 1.0471976f, 0.4f, false},  {0.36, 3.1415927f, 0.4f, false},
                                {0.42, -1.0471976f, 0.4f, false}, {0.48, 2.0943952f, 0.4f, false},
                                {0.54, 0.0f, 0.4f, false},        {0.62, -2.0943952f, 0.4f, false},
                                {0.82, FLT_MAX, 0.6f, true}};

}  // namespace

bool CSheenaBomb::Update(double) {
  if (PassedOnce(Span(*this), 0.2 * duration, passed, 1)) BombFlashRing(position, size, 0x64141450u);
  // From here on runs once, at 0.3 of the duration, and ends the bomb; its rings live on by their
  // own lives.
  if (!PassedOnce(Span(*this), 0.3 * duration, passed, 2)) return true;
  const float S = size;
  const double D = duration;
  for (int i = 0; i < 16; ++i) {
    const float theta = static_cast<float>(i) * kBombEighth;
    const float c = std::cos(theta), s = std::sin(theta);
    // Colours alternate around the circle, and the inner fire shares that of the outer one at the
    // same angle.
    const std::uint32_t colour = (i & 1) ? 0xC83232C8u : 0xC85032C8u;
    const float outer[3] = {position[0] + c * S, position[1], position[2] + s * S};
    new CSheenaBombFire(outer, 0.1f * S, colour, (EffectRandom() * 0.4 + 0.3) * D);
    const float inner[3] = {position[0] + c * S / 2.0f, position[1], position[2] + s * S / 2.0f};
    new CSheenaBombFire(inner, 0.1f * S, colour, (EffectRandom() * 0.4 + 0.3) * D);
  }
  for (const SheenaCrushRow& row : kSheenaCrushRows) {
    const double t = D * row.f;
    float d[3] = {0.0f, 0.0f, 0.0f};
    // The centre row keeps d at zero, so its crystal starts at the bomb's position and points
    // straight up.
    if (row.angle != FLT_MAX) {
      d[0] = std::cos(row.angle);
      d[2] = std::sin(row.angle);
    }
    const float start[3] = {position[0] - 0.5f * S * d[0], position[1] - 0.5f * S * d[1],
                            position[2] - 0.5f * S * d[2]};
    // An angled crystal starts half of S out on the side opposite d and leans further outwards,
    // about 27 degrees from upright. The fixed height of 2 keeps n above zero: sqrt(5) for these,
    // 2 for the centre.
    const float up[3] = {-d[0], 2.0f, -d[2]};
    const float n = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    const float direction[3] = {up[0] / n, up[1] / n, up[2] / n};
    auto* ice = new CCrushIce(start, direction, row.k * S, row.closing, D - t);
    // The ice waits t seconds below zero and then lives D - t, so the seven start one after
    // another but end together, D after this moment. With D = 10 the first waits 3 s and lives 7,
    // the last waits 8.2 and lives 1.8.
    ice->elapsed = -t;
  }
  PlayEffectSound("ef063", 100, 0.0);
  PlayEffectSound("ef064", 100, 0.0);
  PlayEffectSound("ef077", 100, 0.0);
  return false;
}

CSheenaBombFire::CSheenaBombFire(const float position_[3], float size_, std::uint32_t colour_, double life_)
    : life(life_), size(size_), colour(colour_) {
  std::copy(position_, position_ + 3, position);
}

bool CSheenaBombFire::Update(double dt) {
  // Works like the lime fire's flame test, but this fire ends without drops or a meteor.
  if (elapsed - dt < life) {
    for (int n = ticks(Span(*this), 0.05); n > 0; --n) SpawnFlameBall(position, colour, 0.7, size, 0.0);
  }
  return elapsed < life;
}

CCrushIce::CCrushIce(const float start_[3], const float direction_[3], float size_, bool closing_, double life_)
    : life(life_), size(size_), closing(closing_ ? 1 : 0) {
  std::copy(start_, start_ + 3, start);
  std::copy(direction_, direction_ + 3, direction);
  Preload({"ice_00", "cross_00", "wind_00"});
}

namespace {

// The spike: a double pyramid of 3 or 4 sides along the direction that
// stretches to three times its height within 0.15 of its life; it
// shatters at its end. Nothing when its mesh cannot be built.
void SheenaCrushCrystal(const CCrushIce& ice, double life) {
  const float s = ice.size;
  EffectModelParams params;
  std::copy(ice.start, ice.start + 3, params.position);
  params.scale[0] = params.scale[1] = params.scale[2] = s;
  params.colour0 = params.colour1 = 0x006464C8u;
  params.textureWindow[2] = 2.0f;
  params.textureWindow[3] = 3.0f;
  // The remainder of the draw is 0 or 1, giving three or four sides.
  const std::uint32_t sides = 3u + varune::global_xorshift_next() % 2u;
  auto* m = new CEffectModel(params, 5, life);
  if (!m->model.BuildArc(sides, 2, 0.0f, 3.1415927f)) {
    // No tween or expiry callback has been set yet, so deleting the model here throws no shards.
    delete m;
    return;
  }
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, "ice_00")) {
    m->SetTexture(t);
    t->Release();
  }
  m->onExpiry = ShatterCrystal;
  // trunc(5 × size); a negative or non-number size throws no glints.
  const float reach = 5.0f * s;
  // The count handed to the expiry callback: size 0.5 gives 2.5 and so 2, and a size below 0.2
  // gives 0.
  m->expiryValue = reach >= 1.0f ? static_cast<std::int32_t>(std::min(reach, 2147483647.0f)) : 0;
  m->model.SetRingAlpha(255, -240, EaseLinear);
  const float one = 1.0f;
  m->alphaTween.Set(LerpValue1, BombAlwaysOne, &one, nullptr, 1);
  // The last two values equal those set in params, so the window slides without changing its
  // extent. The braces also fix the order of the two draws, left to right.
  const float uv[4] = {Unit() * 0.1f, Unit() * 0.20000002f + 0.1f, 2.0f, 3.0f};
  m->textureWindowTween.Set(LerpValue4, EaseLinear, uv, nullptr, 4);
  std::copy(ice.direction, ice.direction + 3, m->axis);
  m->alignToAxis = 1;
  const float grown[3] = {s, 3.0f * s, s};
  m->scaleTween.Set(LerpValue3, EaseQuickRise, grown, nullptr, 3);
}

}  // namespace

bool CCrushIce::Update(double) {
  if (PassedOnce(Span(*this), 0.01, passed, 1)) {
    PlayEffectSound("ef376", 100, 0.0);
    PlayEffectSound("ef051", 100, 0.0);
  }
  if (stage == 0 && ticks(Span(*this), 0.01) > 0) {
    // Set before the parts are made, so they are made once; a crystal whose mesh fails is not
    // tried again, and the winds and glows still appear.
    stage = 1;
    // The life that is left, not the full one, so that the crystal and the glows end together with
    // this effect.
    const double Lr = life - elapsed;
    SheenaCrushCrystal(*this, Lr);
    for (int i = 0; i < 2; ++i) {
      const double Lw = EffectRandom() * 0.2 + 0.7;
      const float w = 3.5f * size * (Unit() * 0.40000004f + 0.8f);
      detail_ice::WindPair(start, 0x78FFFFFFu, w, Lw);
    }
    for (int i = 0; i < 2; ++i) {
      detail_ice::Glow(start, 0.6f * size, 0x406464C8u, Lr);
      for (int j = 0; j < 2; ++j) {
        // Three sizes is the height the spike stretches to, so the glows are scattered along its
        // full length.
        const float k = 3.0f * size * UnitBelowOne();
        const float at[3] = {start[0] + k * direction[0], start[1] + k * direction[1], start[2] + k * direction[2]};
        detail_ice::Glow(at, 0.4f * size, j == 0 ? 0xA0643296u : 0xA03232C8u, Lr);
      }
      // The flash has a life of 1.5 to 2.2 s of its own and may outlast the crystal.
      const double Lf = EffectRandom() * 0.7 + 1.5;
      const float k = 3.0f * size * UnitBelowOne();
      const float at[3] = {start[0] + k * direction[0], start[1] + k * direction[1], start[2] + k * direction[2]};
      const float flash = (Unit() * 2.0f + 2.0f) * size;
      SpawnCrossFlash(at, 0xFF6464C8u, flash, 0.7853982f, Lf, 0.0);
    }
  }
  // An ice whose parts are not made yet is kept even when its life has run out.
  if (stage == 0 || elapsed < life) return true;
  if (closing) {
    PlayEffectSound("ef095", 100, 0.0);
    PlayEffectSound("ef376", 100, 0.0);
    // The closing crystal is 0.6 of the bomb's size, so this sound needs a bomb of at least 1 and
    // the next one of about 1.34. They add to the two above, four in all for a large bomb.
    if (size >= 0.6f) PlayEffectSound("ef806", 100, 0.0);
    if (size >= 0.8f) PlayEffectSound("ef803", 100, 0.0);
  }
  return false;
}

}  // namespace efEffect
