// Fire shots and fireballs: the projectile frame (carrier, trail, smoke),
// the straight or lobbed shot, the fireballs that fly down to the ground or
// spiral out, and the burst of eight bolts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/catalog/a/fire.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "platform/log.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_fire {

// Builds the flying fire: a carrier billboard follows a position track with an attached trail and
// a stream of smoke puffs, and its shrunken rectangle becomes the hit record. Launch code turns
// request values into a start, a size and a flight time, which must be in the members before Fly
// builds the carrier from them. Update then steps the carrier and spawns smoke where it stands,
// and Collect reports its rectangle. The shot also steps ground flames that can outlast its
// flight, and the burst swaps its first bolt for eight when that bolt ends.
constexpr double kFirePi = 3.14159265358979323846;

// The rectangle of a part shrunk by a fifth of its width and height on each side.
CEffect::Record Shrunk(const CBillboard& b) {
  float r[4];
  b.GetRect(r);
  // The rectangle is left, top, right, bottom with y growing upward, so the height is r[1] - r[3].
  // A box 10 by 10 loses 2 on each side and reports 6 by 6.
  const float w = 0.2f * (r[2] - r[0]), h = 0.2f * (r[1] - r[3]);
  r[0] += w;
  r[2] -= w;
  r[1] -= h;
  r[3] += h;
  CEffect::Record record;
  std::memcpy(record.bytes, r, sizeof r);
  return record;
}

// A carrier of kind 5 (not attached) and its attached "smoke" trail of
// after-images on the same track; the carrier is returned.
CBillboard* Flight(const float p[3], std::uint32_t trailColour, std::uint32_t carrierColour, float size, double life,
                   ChannelFunction fn, EaseFunction ease, const float* a, const float* b) {
  auto* carrier = new CBillboard(Template(p, size, size, carrierColour), 5, life);
  carrier->channels[CHANNEL_POSITION].Set(fn, ease, a, b, 3);
  if (CBBAfter* trail = Attach(new CBBAfter(Template(p, size, size, trailColour), 5, life), "smoke")) {
    // The trail gets the same life, function, ease and end values as the carrier, so both follow
    // one path.
    trail->channels[CHANNEL_POSITION].Set(fn, ease, a, b, 3);
    SizeTo(trail, 0.0f, 0.0f, EaseLinear);
    Envelope(trail, 0.1f, 1.0f);
    trail->spawnInterval = 0.033;
    trail->afterLife = 0.3;
    trail->depthTest = 0;
  }
  return carrier;
}

// Advances a part the effect steps itself; false once it has ended.
bool StepPart(CBillboard* b, double step) {
  b->elapsed += step;
  return b->Update(step);
}

void FireSounds() {
  PlayEffectSound("ef064", 100, 0.0);
  PlayEffectSound("ef063", 100, 0.0);
}

}  // namespace detail_fire

using namespace detail_fire;

// Makes a puff that swells to 2.4 times its size while it drifts sideways in a random direction
// and rises. The drift and the optional velocity are distances per life, not per second, and life
// must be above zero because it divides them. Returns null when no billboard could be made.
CBillboard* SpawnFireSmoke(const float pos[3], std::uint32_t colour, float scale, const float* velocity, double life) {
  const float s0 = scale * Uniform(0.4f, 0.6f);
  CBillboard* b = NewBillboard("smoke", Template(pos, s0, s0, colour), 5, life);
  if (!b) return nullptr;
  const float theta = kTwoPi * Unit();
  const float v = 5.0f * Unit();
  const float d[3] = {v * std::cos(theta) * scale, 0.0f, v * std::sin(theta) * scale};
  const float k = -(1.3f + 0.3f * Unit());
  const float g = (1.5f + 0.5f * Unit()) * scale;
  const float L = static_cast<float>(life);
  float a[3] = {d[0], d[1], d[2]};
  if (velocity)
    for (int i = 0; i < 3; ++i) a[i] += velocity[i];
  // With a life of 0.4 a velocity of 2 becomes a start speed of 5 per second.
  for (float& x : a) x /= L;
  // The life squared scales the acceleration to match, so puffs of different lives follow paths of
  // the same shape. k is negative and brakes the random drift; the caller's velocity is not part
  // of d and so is not braked.
  const float accel[3] = {k * d[0] / (L * L), g / (L * L), k * d[2] / (L * L)};
  Ballistic(b, a, accel, EaseLinear);
  SizeTo(b, 2.4f * s0, 2.4f * s0, EaseLinear);
  Envelope(b, 0.2f, 0.6f);
  return b;
}

// ---- the projectile frame ----

CFireProjectile::CFireProjectile(int layer_, double startElapsed, int registerMode)
    : CHitBoxEffect(layer_, startElapsed, registerMode) {}

// Reads from, size and flightTime, so these must be set before the call. An earlier carrier is
// deleted, which makes a second call a fresh launch.
void CFireProjectile::Fly(std::uint32_t trailColour, std::uint32_t carrierColour, ChannelFunction fn,
                          EaseFunction ease, const float* a, const float* b) {
  delete hitBox;
  hitBox = Flight(from, trailColour, carrierColour, size, flightTime, fn, ease, a, b);
}

void CFireProjectile::Smoke(double, std::uint8_t depthTest) {
  for (int n = ticks(Span(*this), 0.025); n > 0; --n) {
    const float at[3] = {hitBox->current.position[0], hitBox->current.position[1], hitBox->current.position[2]};
    if (CBillboard* puff = SpawnFireSmoke(at, colour, size * Uniform(0.7f, 0.8f), nullptr, 0.4))
      puff->depthTest = depthTest;
  }
}

// The carrier is stepped before the smoke, so the puffs start at its position after the step, and
// the step that ends it makes none.
bool CFireProjectile::Update(double dt) {
  if (!StepHitBox(dt)) return false;
  Smoke(StepTime(dt), 0);
  return true;
}

void CFireProjectile::Collect(std::vector<Record>& records) {
  if (hitBox) records.push_back(Shrunk(*hitBox));
}

// ---- CFireShoot ----

CFireShoot::CFireShoot(const float from_[3], std::uint32_t colour_, float distance, float time, float arcHeight,
                       std::uint8_t sideFlames_, double startElapsed, float direction, float size_)
    : CFireProjectile(5, startElapsed, 0) {
  colour = colour_;
  size = size_;
  // A zero time or distance stands for a default, here 1 s and below 20 units per second; distance
  // is used as a speed and multiplied by the time to get the reach.
  flightTime = time == 0.0f ? 1.0 : static_cast<double>(time);
  const float speed = distance == 0.0f ? 20.0f : distance;
  from[0] = from_[0];
  from[1] = from_[1];
  from[2] = from_[2] - 1.0f;
  // Direction 1 gives angle 0 and flies to +x, -1 gives -π and flies to -x, and 0 gives -π/2,
  // straight down.
  const float a = (direction - 1.0f) * static_cast<float>(kFirePi) / 2.0f;
  const float reach = speed * static_cast<float>(flightTime);
  target[0] = from[0] + std::cos(a) * reach;
  // A lobbed shot comes down at height 0 whatever height it started from; a straight one ends
  // along its angle.
  target[1] = arcHeight > 0.0f ? 0.0f : from[1] + std::sin(a) * reach;
  target[2] = from[2];
  const float apex[3] = {0.0f, arcHeight, 0.0f};
  Fly(colour, 0xC8C85032u, ArcMotion, nullptr, target, apex);
  if (hitBox) hitBox->holdMask |= HoldBit(CHANNEL_POSITION);
  FireSounds();
  if (!sideFlames_) return;
  for (const float facing : {direction, -direction}) {
    EffectRequest row;
    std::copy(target, target + 3, row.position);
    row.rotation[0] = facing;
    row.scale[0] = size / 2.0f;
    row.param1 = 3.0f;
    CGroundFlame* flame = MakeGroundFlame(row, 0xC8643296u, 0);
    // A negative clock makes the flame wait until 0.1 s before the landing: a flight of 1 s starts
    // it at -0.9, and one shorter than 0.1 s starts it at 0.
    flame->elapsed = -std::max(flightTime - 0.1, 0.0);
    sideFlames.push_back(flame);
  }
}

// The side flames belong to the shot, which steps, collects and deletes them itself.
CFireShoot::~CFireShoot() {
  for (CGroundFlame* flame : sideFlames) delete flame;
}

// Steps the flames first and the carrier second, so the shot can end its flight and still live on
// until its last flame is gone.
bool CFireShoot::Update(double dt) {
  if (!hitBox) return false;
  const double step = StepTime(dt);
  for (auto it = sideFlames.begin(); it != sideFlames.end();) {
    CGroundFlame* flame = *it;
    flame->Advance(step);
    // Update is held back while the clock is below zero; Advance alone brings the flame to its
    // start.
    if (flame->elapsed < 0.0 || flame->Update(step)) {
      ++it;
      continue;
    }
    delete flame;
    it = sideFlames.erase(it);
  }
  if (elapsed >= flightTime || !StepPart(hitBox, step)) return !sideFlames.empty();
  Smoke(step, 1);
  return true;
}

void CFireShoot::Collect(std::vector<Record>& records) {
  // The carrier is not deleted when the flight is over, so the time test keeps a landed shot from
  // reporting its box while the flames burn.
  if (hitBox && flightTime > elapsed) records.push_back(Shrunk(*hitBox));
  for (CGroundFlame* flame : sideFlames)
    if (flame->elapsed >= 0.0) flame->Collect(records);
}

CFireShoot* LaunchFireShoot(const EffectRequest& request, std::uint32_t colour, std::uint8_t lob,
                            std::uint8_t sideFlames) {
  const float facing = request.rotation[0];
  for (int j = 1; j <= 4; ++j) {
    for (int i = 0; i < 2; ++i) {
      const float phi = static_cast<float>(j) * static_cast<float>(kFirePi) / 8.0f;
      const float g = 2.0f + Unit();
      const float side = i == 0 ? -1.0f : 1.0f;
      // Four angles from 22.5° to 90°, mirrored up and down, make eight puffs. The added 0.7
      // pushes even the 90° pair forward: with g = 2 it gets 1.4 along the facing and 2 up or
      // down.
      const float v[3] = {facing * (std::cos(phi) + 0.7f) * g, side * std::sin(phi) * g, 0.0f};
      if (CBillboard* puff = SpawnFireSmoke(request.position, colour, request.scale[0] * Uniform(0.3f, 0.4f), v, 0.4))
        puff->depthTest = 0;
    }
  }
  const float paramA = request.param1.AsFloat(), paramB = request.param2.AsFloat();
  // A lob takes both its height and its time from paramB: 8 means 8 high in 0.8 s. A straight shot
  // takes paramB as the time itself. A lob with paramB 0 has no height and flies straight for the
  // default 1 s.
  return new CFireShoot(request.position, colour, paramA, lob ? paramB / 10.0f : paramB, lob ? paramB : 0.0f,
                        sideFlames, request.time, facing, request.scale[0]);
}

CFireShoot* SpawnFireShoot(const EffectRequest& request) {
  SpawnFlash(request.position, 0xC86432u, 2.0f * request.scale[0], 0xC83232u, 0.5, 0.0);
  return LaunchFireShoot(request, 0xC8C85032u, 0, 0);
}

CFireShoot* SpawnFireShootById(const EffectRequest& request) {
  struct Shot {
    std::uint32_t flash, flashEnd, colour;
    std::uint8_t lob, sideFlames;
  };
  Shot s = {0x643296u, 0x643296u, 0xC8643296u, 1, 0};  // 116
  switch (request.id) {
    case 114: s = {0x6464C8u, 0x3232C8u, 0xC86464C8u, 1, 0}; break;
    case 115: s = {0x969632u, 0xC86432u, 0xC8969632u, 1, 0}; break;
    case 117: s.sideFlames = 1; break;
    case 158: s.lob = 0; break;
    default: break;
  }
  // Ids 114 and 115 keep the flash of their own row, and an unlisted id keeps that of the starting
  // row.
  if (request.id == 116 || request.id == 117 || request.id == 158) s.flash = 0xC86496u;
  SpawnFlash(request.position, s.flash, 2.0f * request.scale[0], s.flashEnd, 0.5, 0.0);
  return LaunchFireShoot(request, s.colour, s.lob, s.sideFlames);
}

// ---- fireballs ----

void CFireBall::FlyDown(double dx, double dy) {
  // A zero direction gives n = 0 and NaN parts. The test below is written as a negated comparison
  // so that NaN fails it too.
  const double n = std::sqrt(dx * dx + dy * dy);
  const double uy = dy / n, ux = dx / n;
  const double time = -static_cast<double>(from[1]) / (20.0 * uy);
  // No downward part (or no direction at all): it would never land.
  if (!(uy < 0.0) || !std::isfinite(time) || !(time > 0.0)) return;
  // A throw that does not land returns before this point and gets no carrier. From height 10 with
  // direction (1, -1) the fall at 20 per second takes about 0.71 s and lands 10 units along x.
  flightTime = time;
  target[0] = static_cast<float>(from[0] - from[1] * ux / uy);
  target[1] = 0.0f;
  target[2] = from[2];
  Fly(colour, colour, MoveToTarget, EaseLinear, target, nullptr);
}

// facing and pitch are passed on as the x and y parts of the direction, so pitch is a slope and
// not an angle: facing 1 with pitch -1 falls at 45°.
CFireBall::CFireBall(const float pos[3], std::uint32_t colour_, float pitch, double startElapsed, float facing,
                     float size_)
    : CFireBall(startElapsed) {
  Launch(pos, colour_, size_, facing, pitch);
}

// The colour, size and start must be stored before FlyDown, which computes the landing from them
// and calls Fly. The sounds play even when FlyDown makes no carrier.
void CFireBall::Launch(const float pos[3], std::uint32_t colour_, float size_, double dx, double dy) {
  colour = colour_;
  size = size_;
  from[0] = pos[0];
  from[1] = pos[1];
  from[2] = pos[2] - 1.0f;
  FlyDown(dx, dy);
  FireSounds();
}

CFireBreath2::CFireBreath2(const float pos[3], std::uint32_t colour_, float turn, double startElapsed, float facing,
                           float size_)
    : CFireBall(startElapsed) {
  // turn counts half turns downward: 0.25 gives -45°. A negative facing mirrors it to 225°, which
  // points as far down but to the other side.
  float phi = -static_cast<float>(kFirePi) * turn;
  if (facing < 0.0f) phi = static_cast<float>(kFirePi) - phi;
  Launch(pos, colour_, size_, std::cos(phi), std::sin(phi));
}

CRotateFireBall::CRotateFireBall(const float pos[3], float turn, double startElapsed, float size_)
    : CFireProjectile(5, startElapsed, 0) {
  size = size_;
  flightTime = 3.0;
  std::copy(pos, pos + 3, from);
  std::copy(pos, pos + 3, target);
  const float t0 = kTwoPi * turn;
  // The sign of turn picks the sense of the full circle: 0.25 runs from π/2 to 5π/2, -0.25 from
  // -π/2 to -5π/2. The last value grows from 0 to 5 × size and opens the circle into a spiral.
  const float t1 = turn >= 0.0f ? t0 + kTwoPi : t0 - kTwoPi;
  const float a[3] = {0.0f, t0, 0.0f}, b[3] = {0.0f, t1, 5.0f * size};
  Fly(colour, colour, OrbitMotion, EaseLinear, a, b);
  FireSounds();
}

// ---- the burst ----

CBillboard* MakeFireBolt(const float pos[3], std::uint32_t colour, float angle, float length, double time,
                         float size) {
  const float to[3] = {pos[0] + length * std::cos(angle), pos[1] + length * std::sin(angle), pos[2]};
  return Flight(pos, colour, colour, size, time, MoveToTarget, EaseLinear, to, nullptr);
}

float FireBurstLength(float h, float angle) {
  const float across = h * std::fabs(std::cos(angle) / std::sin(angle));
  const float down = h * std::sin(angle);
  const float L = std::sqrt(across * across + down * down);
  // An angle of 0 divides by zero above, and the infinite or NaN result falls through to the plain
  // height.
  if (std::isfinite(L)) return L;
  if (EffectLogOnce("SpawnFireBurst height")) LogPrintf("SpawnFireBurst: a throw without a downward part flies its height, %g", h);
  return std::fabs(h);
}

// Leaves the first bolt and flightTime to SpawnFireBurst. An update with neither a first bolt nor
// later ones would end the burst at once.
CFireBurst::CFireBurst(const float pos_[3], std::uint32_t colour_, float angle_, float size_)
    : CFireProjectile(5, 0.0, 0), angle(angle_) {
  pos[0] = pos_[0];
  pos[1] = pos_[1];
  pos[2] = pos_[2] - 1.0f;
  colour = colour_;
  size = size_;
}

CFireBurst::~CFireBurst() {
  for (CBillboard* b : bolts) delete b;
}

bool CFireBurst::Update(double dt) {
  // The scope object lives until the function returns, so it covers the model, the bolts and the
  // smoke alike.
  EffectSpawnFlagScope inherit((updateMask & 2u) != 0 ? 1 : 0);
  const double step = StepTime(dt);
  if (hitBox) {
    if (!StepPart(hitBox, step)) {
      // The position is copied because the first bolt is deleted further down while the eight new
      // ones still need it.
      const float at[3] = {hitBox->current.position[0], hitBox->current.position[1], hitBox->current.position[2]};
      SpawnTexturedModel(at, 0x8CFFFFFFu, 6.0f * size, colour, 1.0f, 0.7);
      // The eight bolts stand 45° apart; half the time the whole star is turned by 22.5°, so that
      // its bolts point between the axes.
      const float offset = (varune::global_int_draw() % 2 == 0) ? static_cast<float>(kFirePi) / 8.0f : 0.0f;
      bolts.assign(8, nullptr);
      for (int i = 0; i < 8; ++i)
        bolts[static_cast<std::size_t>(i)] =
            MakeFireBolt(at, colour, static_cast<float>(i) * static_cast<float>(kFirePi) / 4.0f + offset, 30.0f, 1.5,
                         0.3f * size);
      for (const char* cue : {"ef060", "ef061", "ef064", "ef063"}) PlayEffectSound(cue, 100, 0.0);
      delete hitBox;
      hitBox = nullptr;
    }
  } else {
    // Reached from the update after the split on, so the new bolts are not stepped in the update
    // that makes them.
    for (auto it = bolts.begin(); it != bolts.end();) {
      if (!StepPart(*it, step)) {
        delete *it;
        it = bolts.erase(it);
      } else {
        ++it;
      }
    }
    if (bolts.empty()) return false;
  }
  // Smoke comes at 40 ticks per second from the first bolt, then at the same rate from each bolt
  // still flying, up to 320 puffs per second.
  for (int n = ticks(Span(*this), 0.025); n > 0; --n) {
    auto puff = [this](const CBillboard& at) {
      const float p[3] = {at.current.position[0], at.current.position[1], at.current.position[2]};
      if (CBillboard* b = SpawnFireSmoke(p, colour, size * Uniform(0.7f, 0.8f), nullptr, 0.4)) b->depthTest = 0;
    };
    if (hitBox) puff(*hitBox);
    else
      for (CBillboard* b : bolts) puff(*b);
  }
  return true;
}

void CFireBurst::Collect(std::vector<Record>& records) {
  if (hitBox) records.push_back(Shrunk(*hitBox));
  for (CBillboard* b : bolts) records.push_back(Shrunk(*b));
}

// Mirrors the angle by facing as CFireBreath2 does, so param1 0.5 points straight down. A non-zero
// param2 sets the spawn flag for what is made here.
CFireBurst* SpawnFireBurst(const EffectRequest& request, std::uint32_t colour) {
  EffectSpawnFlagScope inherit(request.param2.IsZero() ? 0 : 1);
  float angle = -static_cast<float>(kFirePi) * request.param1.AsFloat();
  if (request.rotation[0] < 0.0f) angle = static_cast<float>(kFirePi) - angle;
  auto* burst = new CFireBurst(request.position, colour, angle, request.scale[0]);
  // The first bolt's time depends on the height alone: from 9 units up it flies 0.5 s. It must be
  // stored before MakeFireBolt reads it on the next line.
  const float h = request.position[1];
  burst->flightTime = std::fabs(h / 18.0f);
  burst->hitBox = MakeFireBolt(burst->pos, colour, angle, FireBurstLength(h, angle), burst->flightTime, burst->size);
  FireSounds();
  return burst;
}

}  // namespace efEffect
