// Fire on the stage: the shot's flight and its lob to the ground, the
// muzzle puffs, the fireballs down to the ground and their faults, the
// spiral, the burst's bolt and its eight bolts, the fire rain's schedule
// and sounds, the ids that build them, and the golden trace of each; the
// side flames of a shot and the falling stone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effect/catalog/a/fire.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/texture.h"
#include "tests/render/field/field_fixture.h"
#include "tests/support/draw_ledger.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "vlib/global_xorshift.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::FxStep;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.0f, -2.0f};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

class FireTest : public FxStage {
 protected:
  // The smoke puffs (life 0.4), apart from the trails and their after-images.
  static std::vector<CBillboard*> Puffs() {
    std::vector<CBillboard*> out;
    // Trails and after-images also use smoke pictures, so the picture alone is not enough. The
    // exact comparison with 0.4 works because the life is stored as given, without arithmetic; a
    // changed puff life would make this list come back empty.
    for (CBillboard* b : PartsTextured("smoke"))
      if (b->life == 0.4 && !dynamic_cast<CBBAfter*>(b)) out.push_back(b);
    return out;
  }
  // Trails of fire (one per projectile).
  static int Trails() {
    int n = 0;
    // A trail and its after-images share the class CBBAfter, and the life of 0.3 tells the
    // after-images apart. The count covers the whole stage, so a test must clear the effects
    // before counting the trails of one shot.
    for (CBillboard* b : Parts()) n += dynamic_cast<CBBAfter*>(b) && b->life != 0.3 ? 1 : 0;
    return n;
  }
  static int CueCount(const std::string& name) {
    return static_cast<int>(std::count(Cues().begin(), Cues().end(), name));
  }
  // Steps an effect in frames of 1/64 s until it ends; the time it took
  // (after the frame of dt 0 that starts a new effect, when asked).
  static double RunToEnd(const CEffect& e, bool start = true, double limit = 10.0) {
    // The time returned is a whole number of frames, so it can lie up to 1/64 s past the effect's
    // real end, and callers allow for that. Pass start = false for an effect that has already had
    // its first frame. The limit keeps an effect that does not end from hanging the test.
    const auto life = e.LifeToken();
    if (start) run({Long(0.0)});
    double t = 0.0;
    while (!life.expired() && t < limit) {
      run({FxStep{}});
      t += 1.0 / 64.0;
    }
    return t;
  }
  static std::vector<float> Rect(const CEffect::Record& r) {
    float f[4];
    // A record carries its box as raw bytes. Copying the first four floats out avoids reading the
    // buffer through a float pointer. The order is left, top, right, bottom, with y pointing up.
    std::memcpy(f, r.bytes, sizeof f);
    return {f[0], f[1], f[2], f[3]};
  }
  // The x and z come from kAt and the caller picks the height, since most fire effects work out
  // their flight from it. The facing goes into rotation[0]; its sign chooses the side.
  static EffectRequest Request(int id, float y, float paramA, float paramB, float facing, float scale = 1.0f) {
    const float at[3] = {kAt[0], y, kAt[2]};
    EffectRequest r = MakeEffectRequest(id, at, nullptr, scale);
    r.param1 = paramA;
    r.param2 = paramB;
    r.rotation[0] = facing;
    return r;
  }
};

TEST_P(FireTest, AShotFliesItsTimeAtItsSpeedAndALobLandsOnTheGround) {
  const struct {
    float y, distance, time, arc;
    double flight;
    float targetX, targetY;
  } rows[] = {
      {3.0f, 0.0f, 0.0f, 0.0f, 1.0, kAt[0] + 20.0f, 3.0f},   // time 0: 1 s; distance 0: 20 units a second
      {3.0f, 6.0f, 0.5f, 0.0f, 0.5, kAt[0] + 3.0f, 3.0f},    // 6 a second for half a second
      {9.0f, 10.0f, 0.4f, 4.0f, 0.4, kAt[0] + 4.0f, 0.0f},   // lobbed from high up
      {-2.0f, 10.0f, 0.4f, 4.0f, 0.4, kAt[0] + 4.0f, 0.0f},  // and from below the ground
  };
  // A flight covers distance · time along x: 6 · 0.5 = 3 and 10 · 0.4 = 4. An arc above 0 makes it
  // a lob whose target is y = 0, whether it starts above or below the ground; without an arc the
  // height stays. The target also lies one unit nearer in z than the start.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.y + row.arc);
    ClearEffects();
    const float from[3] = {kAt[0], row.y, kAt[2]};
    auto* shot = new fx::CFireShoot(from, 0xC86464C8u, row.distance, row.time, row.arc, 0, 0.0, 1.0f, 1.0f);
    EXPECT_EQ(shot->flags & CEffect::EFFECT_REGISTERED, 0u) << "its keeper registers it";
    shot->Register(1);
    EXPECT_NEAR(shot->flightTime, row.flight, 1e-7);
    EXPECT_FLOAT_EQ(shot->target[0], row.targetX);
    EXPECT_FLOAT_EQ(shot->target[1], row.targetY);
    EXPECT_FLOAT_EQ(shot->target[2], kAt[2] - 1.0f);
    ASSERT_NE(shot->hitBox, nullptr);
    EXPECT_EQ(shot->hitBox->initial.color, 0xC8C85032u) << "the carrier keeps the fire colour";
    EXPECT_EQ(shot->hitBox->flags & CBillboard::BILLBOARD_ATTACHED, 0u) << "the carrier is never drawn";
    // Where the carrier's track puts it at the end of its flight.
    const CBillboard& carrier = *shot->hitBox;
    const BillboardChannel& track = carrier.channels[CHANNEL_POSITION];
    float end[3];
    // The carrier's own track function is evaluated with its life as the time, which gives the end
    // point without stepping the effect. It must agree with target, since the flight is drawn from
    // the one and the landing uses the other.
    track.fn(end, carrier.initial.position, carrier.life, carrier.life, track.user, track.a, track.b);
    EXPECT_NEAR(end[0], row.targetX, 1e-4f);
    EXPECT_NEAR(end[1], row.targetY, 1e-4f);
    const double t = RunToEnd(*shot);
    EXPECT_GE(t, row.flight - 1e-6) << "it ends with its flight";
    EXPECT_LT(t, row.flight + 1.0 / 64.0);
  }
}

TEST_P(FireTest, AShotReportsItsCarrierShrunkByAFifthOnEachSideWhileItFlies) {
  const float from[3] = {0.0f, 5.0f, 0.0f};
  auto* shot = new fx::CFireShoot(from, 0xC86464C8u, 10.0f, 0.5f, 0.0f, 0, 0.0, 1.0f, 2.0f);
  shot->Register(1);
  run({Frames(4)});
  std::vector<CEffect::Record> records;
  // Collect adds to the vector and does not empty it, so the records are cleared between calls.
  shot->Collect(records);
  ASSERT_EQ(records.size(), 1u);
  float full[4];
  shot->hitBox->GetRect(full);
  const std::vector<float> r = Rect(records[0]);
  // The height is top minus bottom because y points up. Taking a fifth off each side leaves three
  // fifths of the width and height: a box from 0 to 1 is reported as 0.2 to 0.8.
  const float w = full[2] - full[0], h = full[1] - full[3];
  EXPECT_GT(w, 0.0f);
  EXPECT_FLOAT_EQ(r[0], full[0] + 0.2f * w);
  EXPECT_FLOAT_EQ(r[2], full[2] - 0.2f * w);
  EXPECT_FLOAT_EQ(r[1], full[1] - 0.2f * h);
  EXPECT_FLOAT_EQ(r[3], full[3] + 0.2f * h);
  // Moving the clock by hand leaves the carrier in place, so the empty result shows that Collect
  // looks at the flight time and not just at whether a carrier exists.
  shot->elapsed = 0.5;
  records.clear();
  shot->Collect(records);
  EXPECT_TRUE(records.empty()) << "no box once the flight is over";
}

TEST_P(FireTest, LaunchMakesEightMuzzlePuffsAndAnUnregisteredShot) {
  const EffectRequest r = Request(114, 2.0f, 8.0f, 5.0f, -1.0f, 2.0f);
  // The shot comes back unregistered, so the stage will not delete it and the caller owns it;
  // hence the unique_ptr. The muzzle puffs are already on the stage by then.
  std::unique_ptr<fx::CFireShoot> shot(fx::LaunchFireShoot(r, 0xC86464C8u, 1, 0));
  const std::vector<CBillboard*> puffs = Puffs();
  ASSERT_EQ(puffs.size(), 8u);
  for (CBillboard* p : puffs) {
    EXPECT_EQ(p->depthTest, 0);
    EXPECT_EQ(p->initial.color, 0xC86464C8u);
    // At scale 2 the size runs from 2 · 0.3 · 0.4 = 0.24 up to, but not including, 2 · 0.4 · 0.6 =
    // 0.48, the products of the two random ranges' ends.
    EXPECT_GE(p->initial.size[0], 2.0f * 0.3f * 0.4f);
    EXPECT_LT(p->initial.size[0], 2.0f * 0.4f * 0.6f);
  }
  EXPECT_EQ(shot->flags & CEffect::EFFECT_REGISTERED, 0u);
  // Lobbed: time paramB / 10, an arc paramB high, to the ground.
  EXPECT_DOUBLE_EQ(shot->flightTime, 0.5);
  EXPECT_FLOAT_EQ(shot->hitBox->channels[CHANNEL_POSITION].b[1], 5.0f);
  EXPECT_FLOAT_EQ(shot->target[1], 0.0f);
  EXPECT_FLOAT_EQ(shot->target[0], kAt[0] - 8.0f * 0.5f) << "facing −1 shoots along −x";
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef064", "ef063"}));
}

TEST_P(FireTest, AFireballFliesDownAtTwentyAndOneWithoutADownwardPartEndsAtOnce) {
  const struct {
    const char* name;
    float y, pitch, facing;
    double flight;  // 0: no flight
    float landX;
  } rows[] = {
      {"straight down from 10", 10.0f, -1.0f, 0.0f, 0.5, kAt[0]},
      {"45 degrees from 4", 4.0f, -1.0f, 1.0f, std::sqrt(32.0) / 20.0, kAt[0] + 4.0f},
      {"level", 10.0f, 0.0f, 1.0f, 0.0, 0.0f},
      {"upward", 10.0f, 1.0f, 1.0f, 0.0, 0.0f},
      {"no direction", 10.0f, 0.0f, 0.0f, 0.0, 0.0f},
      {"NaN", 10.0f, static_cast<float>(kNaN), 1.0f, 0.0, 0.0f},
      {"on the ground", 0.0f, -1.0f, 0.0f, 0.0, 0.0f},
  };
  // The flight time is the length of the path to the ground at 20 units a second: 10 / 20 = 0.5 s
  // straight down, and from height 4 at 45 degrees √32 / 20 = 0.283 s, landing 4 units along x. A
  // negative pitch points down. The other rows would not reach the ground below them, so the ball
  // gets no carrier.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ClearEffects();
    const float at[3] = {kAt[0], row.y, kAt[2]};
    auto* ball = new fx::CFireBall(at, 0xC86464C8u, row.pitch, 0.0, row.facing, 1.0f);
    ball->Register(1);
    if (row.flight == 0.0) {
      EXPECT_EQ(ball->hitBox, nullptr);
      // No frame of dt 0 is run first, so the frame measured here is the ball's very first update.
      // Comparing doubles for equality is fine because 1/64 is exact in binary.
      EXPECT_EQ(RunToEnd(*ball, false), 1.0 / 64.0) << "it ends at its first update";
      continue;
    }
    EXPECT_NEAR(ball->flightTime, row.flight, 1e-6);
    EXPECT_FLOAT_EQ(ball->target[0], row.landX);
    EXPECT_FLOAT_EQ(ball->target[1], 0.0f);
    const double t = RunToEnd(*ball);
    EXPECT_GE(t, row.flight - 1e-9);
    EXPECT_LT(t, row.flight + 1.0 / 64.0 + 1e-9);
  }
}

// A turn of 0.25 is an angle of −π/4, so a throw from height 4 lands 4 units to the side after a
// path of √32. A negative facing mirrors x and leaves the time alone. A negative turn points
// upward and gets no carrier, like the fireballs that cannot land.
TEST_P(FireTest, TheFireBreathThrowsAtMinusPiTimesTurnMirroredForANegativeFacing) {
  const float at[3] = {0.0f, 4.0f, 0.0f};
  fx::CFireBreath2 right(at, 0xC8969632u, 0.25f, 0.0, 1.0f, 1.0f);
  fx::CFireBreath2 left(at, 0xC8969632u, 0.25f, 0.0, -1.0f, 1.0f);
  EXPECT_NEAR(right.target[0], 4.0f, 1e-5f);
  EXPECT_NEAR(left.target[0], -4.0f, 1e-5f);
  EXPECT_NEAR(right.flightTime, std::sqrt(32.0) / 20.0, 1e-6);
  fx::CFireBreath2 up(at, 0xC8969632u, -0.25f, 0.0, 1.0f, 1.0f);
  EXPECT_EQ(up.hitBox, nullptr) << "thrown upward it would never land";
}

TEST_P(FireTest, TheSpiralStartsAtTwoPiTurnAndTurnsByTheSignOfTurn) {
  // Turn ±0.5 start at ±π; a quarter of the way on (0.75 s) the angle is
  // 3π/2 (below) turning forward, −3π/2 (above) turning back.
  const struct {
    float turn, ySign;
  } rows[] = {{0.5f, -1.0f}, {-0.5f, 1.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.turn);
    ClearEffects();
    auto* ball = new fx::CRotateFireBall(kAt, row.turn, 0.0, 2.0f);
    ball->Register(1);
    EXPECT_FLOAT_EQ(ball->hitBox->channels[CHANNEL_POSITION].a[1], 6.2831855f * row.turn);
    // 48 frames are 0.75 s, a quarter of the 3 s flight. The distance from the start grows evenly
    // to 5 · 2 = 10, so it is 2.5 here, and a quarter turn on from ±π puts the ball straight below
    // or above the start.
    run({Long(0.0), Frames(48)});
    const float* p = ball->hitBox->current.position;
    EXPECT_NEAR(p[0], kAt[0], 1e-4f);
    EXPECT_NEAR(p[1], kAt[1] + row.ySign * 0.25f * 10.0f, 1e-4f);
    run({Frames(143)});
    // Near 3 s, near one whole turn at near 5 × size from the start.
    ASSERT_NE(ball->hitBox, nullptr);
    // 48 + 143 frames are 191 of the 192 that make 3 s. The angle is then 2π/192 short of a whole
    // turn, which moves x by about 0.005, inside the 0.01 allowed; the distance has no such error
    // and is held to 1e-3. One more frame must end the effect.
    const float f = 191.0f / 192.0f;
    EXPECT_NEAR(ball->hitBox->current.position[0] - kAt[0], -10.0f * f, 0.01f);
    EXPECT_NEAR(std::hypot(ball->hitBox->current.position[0] - kAt[0], ball->hitBox->current.position[1] - kAt[1]),
                10.0f * f, 1e-3f);
    EXPECT_LE(RunToEnd(*ball, false), 1.0 / 64.0 + 1e-9);
  }
}

TEST_P(FireTest, FireballsLeaveAPuffEveryFortiethOfASecond) {
  const float at[3] = {0.0f, 20.0f, 0.0f};
  auto* ball = new fx::CFireBall(at, 0xC8643296u, -1.0f, 0.0, 0.0f, 1.0f);
  ball->Register(1);
  // The interval is 0.025 s: 0.09375 holds 3 of them and 0.19375 holds 7. The long second frame
  // has to catch up on four ticks at once. Puffs live 0.4 s and the fall from 20 lasts 1 s, so
  // none has gone and the ball is still flying.
  run({Long(0.0), Frames(6)});  // 0.09375 s: 3 ticks
  EXPECT_EQ(Puffs().size(), 3u);
  run({Long(0.1)});  // to 0.19375: 7 ticks
  EXPECT_EQ(Puffs().size(), 7u);
  for (CBillboard* p : Puffs()) EXPECT_EQ(p->depthTest, 0);
}

TEST_P(FireTest, TheBurstsBoltEndsAboveTheGroundAtAnAngleAndOnItStraightDown) {
  const struct {
    float paramA;
    float endY;  // as a share of the height
  } rows[] = {{0.25f, 1.0f - std::sqrt(0.75f)}, {0.5f, 0.0f}};
  const float h = 12.0f;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.paramA);
    ClearEffects();
    std::unique_ptr<fx::CFireBurst> burst(fx::SpawnFireBurst(Request(121, h, row.paramA, 0.0f, 1.0f), 0xC832C832u));
    ASSERT_NE(burst->hitBox, nullptr);
    // For this track a holds the end point of the flight. With paramA 0.5 the bolt goes straight
    // down to y = 0; with 0.25 it stops at (1 − √0.75) · 12, about 1.61, above the ground. The
    // life is height / 18 = 0.667 s in both rows.
    const float* to = burst->hitBox->channels[CHANNEL_POSITION].a;
    EXPECT_NEAR(to[1], row.endY * h, 1e-4f);
    EXPECT_NEAR(0.134f * h, (1.0f - std::sqrt(0.75f)) * h, 0.01f);
    EXPECT_FLOAT_EQ(static_cast<float>(burst->hitBox->life), h / 18.0f);
    EXPECT_EQ(burst->updateMask, 1u);
  }
}

TEST_P(FireTest, TheBurstFansEightBoltsByOneDrawsParityAndEndsWithTheLast) {
  // At one seed the draw is even (offset π/8), at the other odd (none).
  const std::uint32_t seeds[] = {1u, 2u};
  std::set<int> offsets;
  for (const std::uint32_t s : seeds) {
    SCOPED_TRACE(s);
    ClearEffects();
    ClearCues();
    auto* burst = fx::SpawnFireBurst(Request(122, 6.0f, 0.5f, 0.0f, 1.0f), 0xC8C85032u);
    burst->Register(1);
    run({Long(0.0)});
    // The seed is set after the first frame and just before the long one. From height 6 the bolt
    // lands at 6 / 18 = 0.333 s, so the step of 0.34 s takes it to the ground and the fan's draws
    // begin from a known state. The two seeds differ in the last word alone.
    seed(123456789u, 362436069u, 521288629u, 88675123u + s);
    run({Long(0.34)});
    ASSERT_EQ(burst->hitBox, nullptr);
    ASSERT_EQ(burst->bolts.size(), 8u);
    // A bolt's direction is read from its start and the end point in its track, so the angle does
    // not depend on how far it has flown.
    const auto angleOf = [](const CBillboard* b) {
      const float* to = b->channels[CHANNEL_POSITION].a;
      return std::atan2(to[1] - b->initial.position[1], to[0] - b->initial.position[0]);
    };
    const double offset = angleOf(burst->bolts[0]);
    EXPECT_TRUE(std::fabs(offset) < 1e-5 || std::fabs(offset - kPi / 8.0) < 1e-5) << offset;
    offsets.insert(offset > 0.1 ? 1 : 0);
    for (int i = 0; i < 8; ++i) {
      const CBillboard* b = burst->bolts[static_cast<std::size_t>(i)];
      // atan2 gives angles from −π to π, so bolt 6, for instance, can come back as −π/2 where the
      // sum says 3π/2. remainder removes whole turns, and what is left must be 0 for each bolt of
      // the fan.
      const double turned = std::remainder(angleOf(b) - offset - i * kPi / 4.0, 2.0 * kPi);
      EXPECT_NEAR(turned, 0.0, 1e-5) << i;
      EXPECT_DOUBLE_EQ(b->life, 1.5);
      EXPECT_FLOAT_EQ(b->initial.size[0], 0.3f);
      const float* to = b->channels[CHANNEL_POSITION].a;
      EXPECT_NEAR(std::hypot(to[0] - b->initial.position[0], to[1] - b->initial.position[1]), 30.0f, 1e-4f);
    }
    // The burst's own "ef064" and "ef063" fall inside the repeat guard of the throw's.
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef064", "ef063", "ef060", "ef061"}));
    // The bolts start within the frame of 0.34 s and live 1.5 s, so the burst ends within a frame
    // either side of that. It has to outlive its first bolt: the fan belongs to it and would go
    // with it.
    const double t = RunToEnd(*burst, false);
    EXPECT_GT(t, 1.5 - 1.0 / 64.0);
    EXPECT_LE(t, 1.5 + 1.0 / 64.0 + 1e-9);
  }
  EXPECT_EQ(offsets.size(), 2u) << "both fans seen";
}

// paramA 0 points level, so no ground is met and the height's absolute value serves as the
// distance: 9 and −9 both fly 9 units. The message is written once for the two throws, which the
// second search, one character past the first hit, confirms. paramB 1 gives mask 2 and paramB 0
// gives mask 1.
TEST_P(FireTest, AHorizontalThrowFliesItsHeightLoggedOnceAndParamBGivesMaskTwo) {
  std::unique_ptr<fx::CFireBurst> first(fx::SpawnFireBurst(Request(123, 9.0f, 0.0f, 1.0f, 1.0f), 0xC86464C8u));
  std::unique_ptr<fx::CFireBurst> second(fx::SpawnFireBurst(Request(123, -9.0f, 0.0f, 0.0f, 1.0f), 0xC86464C8u));
  EXPECT_FLOAT_EQ(first->hitBox->channels[CHANNEL_POSITION].a[0] - first->pos[0], 9.0f);
  EXPECT_FLOAT_EQ(second->hitBox->channels[CHANNEL_POSITION].a[0] - second->pos[0], 9.0f);
  const std::string log = LinesText();
  const std::string line = "a throw without a downward part";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
  EXPECT_EQ(first->updateMask, 2u);
  EXPECT_EQ(second->updateMask, 1u);
  EXPECT_EQ(EffectSpawnFlag, 0);
}

TEST_P(FireTest, TheFireRainThrowsUntilOnePointSixStrikesUntilTwoAndEndsAtThreePointTwo) {
  auto* rain = new fx::CSpecialFire(kAt, -0.47123894f);
  const auto life = rain->LifeToken();
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef147", "ef148"}));
  // The two opening cues are dropped here, so that the counts below hold just what sounds while
  // the rain runs.
  ClearCues();
  run({Long(0.0)});
  double t = 0.0;
  int thrown = 0, thrownBy16 = 0, impactsBy16 = 0;
  bool flyingAfterImpacts = false;
  std::set<int> kinds;
  std::map<const CEffect*, std::weak_ptr<const void>> seen;
  while (t < 2.5) {
    run({FxStep{}});
    t += 1.0 / 64.0;
    // Each fireball once: by its address while its life token holds.
    for (fx::CSpFire* f : Effects<fx::CSpFire>()) {
      // A new fireball may be given the address of one that has landed. The old entry's token has
      // expired by then, so the entry is replaced and the ball is counted; comparing addresses
      // alone would lose it.
      auto known = seen.find(f);
      if (known != seen.end() && !known->second.expired()) continue;
      seen[f] = f->LifeToken();
      ++thrown;
    }
    for (CBillboard* b : PartsTextured("explo_16")) {
      kinds.insert(b->kind);
      const auto* s = dynamic_cast<CBBSprite*>(b);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->sheet.frameCount, 16u);
      EXPECT_EQ(s->sheet.mode, 2);
    }
    // Sums of 1/64 are exact in a double, so the equality does hit: 102 frames are 1.59375 s, the
    // last frame before 1.6. At a tick every 0.015 s, 1.59375 / 0.015 = 106.25 gives the 106
    // fireballs.
    if (t == 102.0 / 64.0) {
      thrownBy16 = thrown;
      impactsBy16 = rain->impacts;
    }
    // Two frames fall inside this window, 2.09375 and 2.109375 s, and the later one decides the
    // flag.
    if (std::fabs(t - 2.1) < 0.01) flyingAfterImpacts = !Effects<fx::CSpFire>().empty();
  }
  // 0.015 s ticks up to the last frame before 1.6 (1.59375).
  EXPECT_EQ(thrownBy16, 106);
  EXPECT_EQ(thrown, 106) << "no fireball after 1.6 s";
  // Impacts on the 0.05 s ticks 0.85 … 1.95 (frames from 0.8125 to 1.984375).
  EXPECT_EQ(impactsBy16, 16);
  EXPECT_EQ(rain->impacts, 24);
  EXPECT_TRUE(flyingAfterImpacts) << "the last fireballs land after the impacts stopped";
  EXPECT_TRUE(Effects<fx::CSpFire>().empty()) << "and all have landed by 2.5 s";
  EXPECT_GE(CueCount("ef061") + CueCount("ef803"), 1);
  EXPECT_EQ(CueCount("ef077b"), 1);
  EXPECT_EQ(kinds, (std::set<int>{2, 5}));
  EXPECT_FALSE(life.expired());
  // 2.5 + 0.7 reaches the end at 3.2 s in one long frame, which must not set off "ef077b" a second
  // time.
  run({Long(0.7)});
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(CueCount("ef077b"), 1);
}

TEST_P(FireTest, TheExplosionSpriteIsTwoFlipBooksWithTheirOwnEnvelopes) {
  EXPECT_TRUE(fx::SpawnExplosionSprite(kAt, 1, 3.0f, 0.6, 0.1));
  const std::vector<CBillboard*> parts = PartsTextured("explo_16");
  ASSERT_EQ(parts.size(), 2u);
  const struct {
    int kind;
    float in, out;
  } want[2] = {{2, 0.2f, 0.7f}, {5, 0.0f, 0.5f}};
  std::vector<CBillboard*> byKind = parts;
  // Sorting by kind keeps the test independent of the order in which the two books are made. In
  // each, 4 columns of cells 0.25 wide make the picture's 16 frames, and elapsed begins at the 0.1
  // passed in.
  std::sort(byKind.begin(), byKind.end(), [](CBillboard* a, CBillboard* b) { return a->kind < b->kind; });
  for (int i = 0; i < 2; ++i) {
    const auto* s = dynamic_cast<CBBSprite*>(byKind[static_cast<std::size_t>(i)]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, want[i].kind);
    EXPECT_EQ(s->channels[CHANNEL_ALPHA].a[0], want[i].in);
    EXPECT_EQ(s->channels[CHANNEL_ALPHA].b[0], want[i].out);
    EXPECT_EQ(s->sheet.columns, 4u);
    EXPECT_EQ(s->sheet.cellSize[0], 0.25f);
    EXPECT_EQ(s->sheet.duration, 0.6);
    EXPECT_EQ(s->elapsed, 0.1);
    EXPECT_EQ(s->depthTest, 1);
    EXPECT_EQ(s->initial.color, 0xA0FFFFFFu);
  }
  // Id 680 makes its flip-books beside its explosion, at the request's point.
  ClearEffects();
  // The request's scale of 2 gives flip-books of size 6 at the request's height. Unlike the pair
  // made directly above, they carry depthTest 0.
  DispatchEffect(Request(680, 2.0f, 0.0f, 0.0f, 1.0f, 2.0f));
  const std::vector<CBillboard*> books = PartsTextured("explo_16");
  ASSERT_EQ(books.size(), 2u);
  for (CBillboard* b : books) {
    EXPECT_FLOAT_EQ(b->initial.position[1], 2.0f);
    EXPECT_FLOAT_EQ(b->initial.size[0], 6.0f);
    EXPECT_EQ(b->depthTest, 0);
  }
  EXPECT_EQ(Effects<fx::CExplode>().size(), 1u);
}

TEST_P(FireTest, TheFireIdsBuildOneObjectEachInTheirColours) {
  const struct {
    int id;
    std::uint32_t colour;
  } balls[] = {{110, 0xC8C85032u}, {111, 0xC86464C8u}, {112, 0xC8969632u}, {113, 0xC8643296u},
               {119, 0xC8969632u}, {120, 0xC8643296u}};
  for (const auto& row : balls) {
    SCOPED_TRACE(row.id);
    std::unique_ptr<CEffect> e = DispatchEffectOwned(Request(row.id, 5.0f, -0.5f, 0.0f, 1.0f));
    auto* ball = dynamic_cast<fx::CFireProjectile*>(e.get());
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->colour, row.colour);
    EXPECT_EQ(ball->flags & CEffect::EFFECT_REGISTERED, 0u);
  }
  for (const int id : {96, 114, 117, 158, 121, 125}) {
    SCOPED_TRACE(id);
    // Trails() below counts over the whole stage, so the parts of the previous id have to go
    // first.
    ClearEffects();
    std::unique_ptr<CEffect> e = DispatchEffectOwned(Request(id, 6.0f, 0.3f, 3.0f, 1.0f));
    if (id >= 121 && id <= 125) ASSERT_NE(dynamic_cast<fx::CFireBurst*>(e.get()), nullptr);
    else ASSERT_NE(dynamic_cast<fx::CFireShoot*>(e.get()), nullptr);
    EXPECT_EQ(Trails(), 1) << "one shot, not one from the class and one from the case";
  }
  std::unique_ptr<CEffect> spiral = DispatchEffectOwned(Request(118, 2.0f, 0.25f, 0.0f, 1.0f));
  EXPECT_NE(dynamic_cast<fx::CRotateFireBall*>(spiral.get()), nullptr);
  ClearEffects();
  for (const int id : {98, 382, 662}) DispatchEffect(Request(id, 2.0f, -0.3f, 0.0f, 1.0f));
  const std::vector<fx::CSpecialFire*> rains = Effects<fx::CSpecialFire>();
  ASSERT_EQ(rains.size(), 3u);
  // The three ids read the same request differently: 98 uses a fixed angle and moves one unit
  // nearer in z, while 662 takes its angle from paramA and its height from the request. The
  // indexes rely on the list keeping the order of dispatch.
  EXPECT_FLOAT_EQ(rains[0]->angle, -0.47123894f);
  EXPECT_FLOAT_EQ(rains[0]->pos[2], kAt[2] - 1.0f);
  EXPECT_FLOAT_EQ(rains[2]->angle, -0.3f);
  EXPECT_FLOAT_EQ(rains[2]->pos[1], 2.0f);
}

// Each fire builder traced at the seed: the first parts of every one were
// checked by hand.
TEST_P(FireTest, EachFireBuilderTracesAsItsGolden) {
  // Each entry pairs a name with a function that builds and, where needed, steps the effect, and
  // TraceEach joins the results into one text. An effect returned unregistered has to be
  // registered here or the stage would not step or delete it. Renaming or reordering entries
  // changes the golden text as much as a change in the effects does.
  const std::vector<NamedBuilder> builders = {
      {"SpawnFireSmoke", [] {
         const float v[3] = {1.0f, 2.0f, 0.0f};
         fx::SpawnFireSmoke(kAt, 0xC8C85032u, 2.0f, v, 0.4);
       }},
      {"CFireShoot lobbed", [this] {
         const float from[3] = {0.0f, 3.0f, 0.0f};
         (new fx::CFireShoot(from, 0xC86464C8u, 10.0f, 0.5f, 5.0f, 0, 0.0, 1.0f, 1.5f))->Register(1);
         run({Long(0.0), Long(0.03)});
       }},
      {"CFireBall", [] {
         const float at[3] = {kAt[0], 5.0f, kAt[2]};
         (new fx::CFireBall(at, 0xC86464C8u, -1.0f, 0.0, 1.0f, 1.0f))->Register(1);
       }},
      {"CRotateFireBall", [] { (new fx::CRotateFireBall(kAt, 0.25f, 0.0, 1.0f))->Register(1); }},
      {"SpawnFireBurst burst", [this] {
         fx::SpawnFireBurst(Request(124, 3.0f, 0.5f, 0.0f, 1.0f), 0xC8969632u)->Register(1);
         // From height 3 the bolt lands at 3 / 18 = 0.167 s, and 11 frames are 0.172 s, so the
         // trace is taken just after the fan has opened.
         run({Long(0.0), testsupport::Frames(11)});
       }},
      {"SpawnFireImpact stones", [] { fx::SpawnFireImpact(kAt, true, 2.0f, 4.0f, 0.6, 0); }},
      {"SpawnFireImpact sparks", [] { fx::SpawnFireImpact(kAt, false, 2.0f, 4.0f, 0.6, 0); }},
      {"CSpecialFire first fireball", [this] {
         new fx::CSpecialFire(kAt, -0.47123894f);
         // 0.02 s is past the first tick at 0.015 s and short of the second, which leaves exactly
         // one fireball to trace.
         run({Long(0.0), Long(0.02)});
       }}};
  const std::string all = TraceEach(builders);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "fire", all));
}

TEST_P(FireTest, EachStoneOfTheDebrisDrawsItsDirectionBelowOneThenItsFloatsAndItsLife) {
  testsupport::DrawLedger ledger;
  fx::SpawnDebris("stone_01", kAt, 0.2f, 0xFFC86432u, 2, 2, 0, 0.0, 2.0f, 5.0f);
  // The expected text is one group written twice, once for each stone. The order of draws is part
  // of what an effect does: the generator is shared, so an extra or moved draw would change
  // whatever is drawn after it.
  EXPECT_EQ(ledger.Letters(), "U*x2 Ux4 E Ux2 U*x2 Ux4 E Ux2");
}

TEST_P(FireTest, SideFlamesStartATenthBeforeTheShotLandsAndTheShotWaitsForThem) {
  // A row's first flame comes on the tick that passes its clock's 0 (a
  // clock that starts at 0 has its first at 0.1 s); each row burns
  // 0.1 × 2 + 0.8 s from its clock's 0.
  const struct {
    float time;
    double start;       // when the rows' clocks pass 0
    int frames;         // frames of 1/64 s until each row has its first flame
    std::size_t boxes;  // then reported: the carrier while it flies, a flame per row
  } rows[] = {{0.5f, 0.4, 26, 3}, {0.05f, 0.0, 7, 2}};
  // The rows' clocks start at minus the time left until a tenth before landing. A flight of 0.5 s
  // starts them at −0.4; for 0.05 s that moment is already past, so they start at 0. The first
  // flames then show in frame 26 (0.40625 s) and in frame 7 (0.109 s). By frame 7 the short flight
  // is over, so its carrier is no longer among the boxes.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.time);
    ClearEffects();
    const float from[3] = {0.0f, 4.0f, 0.0f};
    auto* shot = new fx::CFireShoot(from, 0xC8643296u, 10.0f, row.time, 0.0f, 1, 0.0, 1.0f, 2.0f);
    shot->Register(1);
    ASSERT_EQ(shot->sideFlames.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const fx::CGroundFlame& f = *shot->sideFlames[i];
      EXPECT_FLOAT_EQ(f.direction, i == 0 ? 1.0f : -1.0f) << "one row each way";
      EXPECT_FLOAT_EQ(f.size, 1.0f);
      EXPECT_EQ(f.total, 3);
      EXPECT_EQ(f.colour, 0xC8643296u);
      EXPECT_EQ(f.strong, 0);
      EXPECT_FLOAT_EQ(f.pos[0], shot->target[0]);
      EXPECT_FLOAT_EQ(f.pos[1], shot->target[1]);
      EXPECT_NEAR(f.elapsed, -row.start, 1e-9);
      EXPECT_EQ(f.flags & CEffect::EFFECT_REGISTERED, 0u) << "the shot drives them";
    }
    run({Long(0.0)});
    std::vector<CEffect::Record> records;
    shot->Collect(records);
    EXPECT_EQ(records.size(), 1u) << "the carrier alone before the rows burn";
    run({Frames(row.frames - 1)});
    records.clear();
    shot->Collect(records);
    // One frame earlier both flames are missing: the long flight reports its carrier alone, 3 − 2
    // = 1, and the short one nothing at all.
    EXPECT_EQ(records.size(), row.boxes - 2) << "a frame before the first flames";
    run({Frames(1)});
    records.clear();
    shot->Collect(records);
    EXPECT_EQ(records.size(), row.boxes);
    const auto life = shot->LifeToken();
    // Each row burns for 1.0 s from its clock's 0, so the shot has to live until start + 1.0, well
    // after it has landed. The check stands 0.02 s before that moment and then steps just past it.
    const double left = row.start + 1.0 - shot->elapsed;
    run({Long(left - 0.02)});
    ASSERT_FALSE(life.expired()) << "it outlives its flight";
    EXPECT_TRUE(shot->elapsed > row.time);
    run({Long(0.03), Frames(1)});
    EXPECT_TRUE(life.expired());
  }
  // Id 117 lights them, 116 does not.
  for (const int id : {116, 117}) {
    std::unique_ptr<CEffect> e = DispatchEffectOwned(Request(id, 6.0f, 20.0f, 5.0f, 1.0f));
    auto* shot = dynamic_cast<fx::CFireShoot*>(e.get());
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->sideFlames.size(), id == 117 ? 2u : 0u) << id;
  }
}

TEST_P(FireTest, TheStoneFallsWithTheSquareOfItsTimeSpinningAndEndsAtItsLife) {
  fieldtest::Quad quad{"Rock", "", false, 0.0f};
  // The mesh is written into the stage's data before the stone is built, because the constructor
  // loads it by name; "rock" finds mesh/rock.x.
  data.write("mesh/rock.x", fieldtest::FieldX({quad}, 0.0f));
  const float scale[3] = {2.0f, 2.0f, 2.0f}, at[3] = {1.0f, 10.0f, 3.0f};
  auto* stone = new fx::CCatasStone("rock", scale, at, -8.0f, 3.0f, 2.0);
  ASSERT_NE(stone->model.map, nullptr) << "mesh/rock.x loads as a field model of its own";
  ASSERT_NE(stone->model.map->model, nullptr);
  // This is a reference into the stone's own model, so it follows each update without being
  // fetched again. It may be read only while the stone lives.
  const D3DXMATRIX& world = stone->model.map->model->world;
  EXPECT_EQ(world._11, 0.0f) << "invisible until its first update";
  EXPECT_EQ(world._22, 0.0f);
  EXPECT_FLOAT_EQ(world._42, 10.0f);
  const auto life = stone->LifeToken();
  // The drop goes with the square of the share of the life that has passed, the spin with the
  // share itself. At 1 s of 2 the stone has fallen 8 · 0.25 = 2 units and turned 3 · 0.5 = 1.5; at
  // 1.5 s it has fallen 8 · 0.5625 = 4.5.
  run({Long(0.0), Long(1.0)});
  ASSERT_FALSE(life.expired());
  // Half its life: a quarter of the drop, turned by half the spin.
  EXPECT_FLOAT_EQ(stone->at[1], 10.0f - 8.0f * 0.25f);
  EXPECT_FLOAT_EQ(stone->angle, stone->startAngle + 1.5f);
  EXPECT_FLOAT_EQ(world._42, stone->at[1]);
  EXPECT_NEAR(world._11, 2.0f * std::cos(stone->angle), 1e-5f);
  run({Long(0.5)});
  EXPECT_FLOAT_EQ(stone->at[1], 10.0f - 8.0f * 0.5625f) << "faster as it falls";
  run({Long(0.5)});
  EXPECT_TRUE(life.expired()) << "at its life";

  // Without a model, or with a life of 0 or NaN: gone at the first update.
  const struct {
    const char* name;
    double life;
  } ends[] = {{"nothing", 2.0}, {"rock", 0.0}, {"rock", kNaN}};
  // A life of 0 or NaN would make the share of life passed meaningless, and a name without a mesh
  // leaves nothing to move. Each must end on the frame of dt 0, before any time has gone by.
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name + std::to_string(e.life));
    auto* gone = new fx::CCatasStone(e.name, scale, at, -8.0f, 3.0f, e.life);
    const auto token = gone->LifeToken();
    run({Long(0.0)});
    EXPECT_TRUE(token.expired());
  }
}

INSTANTIATE_TEST_SUITE_P(Null, FireTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
