// Spark-ball bursts: the general spark ball with its bolts, the spark burst
// with its smoke swirl, the ice ball with its shards, and the large burst.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/tracks.h"
#include "render/d3d_app.h"
#include "render/geometry.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// The largest float, used as a marker in place of an angle. SpawnSparkBall compares it exactly, so
// it must be passed on unchanged, without any arithmetic.
constexpr float kBallNoStreaks = 3.4028235e38f;
// The lit share of a bolt run's length, as the other runs show.
constexpr float kSparkRunTrail = 0.4f;

// F (x, y, 0) × k.
void BallInScreen(const D3DXMATRIX& F, float x, float y, float k, float out[3]) {
  // The vector is transformed as a direction, so a translation in the matrix has no effect and the
  // caller adds its own centre.
  const D3DXVECTOR3 v(x, y, 0.0f);
  D3DXVECTOR3 w;
  D3DXVec3TransformNormal(&w, &v, &F);
  out[0] = w.x * k;
  out[1] = w.y * k;
  out[2] = w.z * k;
}

void BallGlow(const char* texture, const float pos[3], double life, float size, std::uint32_t colour, double delay) {
  if (CBillboard* b = SpawnBillboard(texture, pos, life, size, colour, 5)) Delay(b, delay);
}

// Three "spark_ball" streaks across the point, 0.05 s apart from `delay`.
void BallStreaks(const float position[3], float s, float theta, float length, std::uint32_t colour, double delay) {
  const D3DXMATRIX F = BlowScreenFrame();
  float v[3];
  BallInScreen(F, std::sin(theta), std::cos(theta), 1.5f * s, v);
  float from[3], to[3];
  // The path runs the same distance either side of the point, 1.5 s times the length each way: s =
  // 2 and length 1.4 give 4.2 units before it and 4.2 after.
  BlowAdd3(from, position, v, -length);
  BlowAdd3(to, position, v, length);
  for (int i = 0; i < 3; ++i) {
    // The angle that sets the path also turns the sprite, which keeps the streak lined up with its
    // flight.
    BillboardParam t = Template(from, 0.06f * s, 0.06f * s * length, colour, theta);
    t.uv[0] = 0.75f;
    CBillboard* b = NewBillboard("spark_ball", t, 5, 0.2);
    if (!b) continue;
    MoveTo(b, to, EaseLinear);
    SizeTo(b, 0.4f * s, 2.0f * s * length, EaseLinear);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 0;
    Delay(b, delay + 0.05 * i);
  }
}

// Models, flashes and hit sparks of every member, from `d`.
void BallCore(const float position[3], float s, std::uint32_t model, std::uint32_t second, std::uint32_t flash,
          std::uint32_t sparks, double d) {
  // The hit sprites and sparks below start from the same d, so a caller shifts the whole core with
  // that one value.
  for (int i = 0; i < 2; ++i) DelayModel(SpawnTexturedModel(position, model, 2.0f * s, second, 1.0f, 0.4), d + 0.07 * i);
  for (int i = 0; i < 2; ++i) {
    CBillboard* b = NewBillboard("hit1", Template(position, 0.0f, 0.0f, flash), 5, 0.2);
    if (!b) continue;
    SizeTo(b, 1.4f * s, 1.4f * s, EaseRoot2);
    Envelope(b, 0.0f, 0.7f);
    b->depthTest = 0;
    Delay(b, d + 0.05 * i);
  }
  SpawnHitSparks(position, sparks, 0.1f, 0.7f * s, 1.0, d);
}

void BallRings(const float position[3], float s, std::uint32_t colour, double d) {
  for (int i = 0; i < 2; ++i) BallGlow("circle_11", position, 0.4, 2.8f * s, colour, d + 0.08 * i);
  BallGlow("circle_04", position, 0.4, 4.0f * s, 0x64FFFFFFu, d);
}

}  // namespace

// Turns degrees into radians, mirrored when flip is negative: -90 becomes 270, a flip makes it 90,
// and the result is about 1.571. One turn at most is added, so inputs below -360 stay negative
// before the flip.
float SparkAngle(float degrees, float flip) {
  float a = degrees;
  if (a < 0.0f) a += 360.0f;
  if (flip < 0.0f) a = 360.0f - a;
  return a * 0.0174532924f;
}

void SpawnSparkBall(const float position[3], bool sound, float s, float degrees, float flip, float length, float bolts,
                    bool rings, int colourSet, double delay) {
  // Set 3 is the green one; any other number gives the gold colours, including the 4 that
  // SpawnSparkBallBurst passes.
  const bool green = colourSet == 3;
  const std::uint32_t C1 = green ? 0xC864FA14u : 0xC8FFD700u;
  const std::uint32_t C2 = green ? 0x6432C832u : 0x64969632u;
  const std::uint32_t C3 = green ? 0xC832D732u : 0xC8A0A032u;
  if (degrees != kBallNoStreaks) BallStreaks(position, s, SparkAngle(degrees, flip), length, C3, delay);
  // The core, rings and later cues follow 0.1 s after the streaks begin.
  const double d = delay + 0.1;
  BallCore(position, s, 0x506464C8u, C2, C3, C1, d);
  // The bolts value works as a switch, and its size is not used. The offset of 0.1 cancels the 0.1
  // in d, so bolts may start together with the streaks.
  if (bolts > 0.0f) SpawnSparkBallBolts(position, s, d, 0.1);
  if (rings) BallRings(position, s, C2, d);
  PlayEffectSound("ef909", 100, 0.0);
  PlayEffectSound("ef060", 100, d);
  PlayEffectSound("ef061", 100, d);
  if (sound) {
    PlayEffectSound("ef933", 100, 0.0);
    PlayEffectSound("ef063", 100, d);
    PlayEffectSound("ef064", 100, d);
  }
  if (rings) {
    PlayEffectSound("ef082", 100, 0.0);
    PlayEffectSound("ef703", 100, d);
    PlayEffectSound("ef704", 100, d);
  }
}

void SpawnSparkBallBolts(const float position[3], float s, double delay, double offset) {
  for (int i = 0; i < 30; ++i) {
    const float life = BlowU(0.15f, 0.25f);
    const float jag = BlowU(0.1f, 0.2f) * s;
    const float width = BlowU(0.04f, 0.08f) * s;
    // The second angle is drawn before the first, both here and for the kink below; swapping the
    // statements would change the shape that a given random sequence produces.
    const float b1 = BlowV(0.0f, kTwoPi);
    const float a1 = BlowV(0.0f, kTwoPi);
    float d1[3];
    BlowDirection(a1, b1, d1);
    float end[3];
    BlowAdd3(end, position, d1, 2.0f * s);
    const float b2 = BlowV(0.0f, kTwoPi);
    const float a2 = BlowV(0.0f, kTwoPi);
    float d2[3];
    BlowDirection(a2, b2, d2);
    const float k = BlowU(s / 4.0f, s / 3.0f);
    float mid[3];
    // The middle point is the halfway point pushed by a quarter to a third of s in a random
    // direction, which bends the bolt off the straight line.
    for (int c = 0; c < 3; ++c) mid[c] = (position[c] + end[c]) * 0.5f + k * d2[c];
    // Starts are scattered over 0.3 s. The max keeps the base from falling below zero when the
    // offset is larger than the delay.
    const double start = 0.3 * EffectRandom() + std::max(0.0, delay - offset);
    CLightningRun* run = CLightningRun::Create("thunder_04", position, mid, end, width, kSparkRunTrail, jag, 15, life);
    // The run waits on a negative clock until its start time has passed.
    if (run) run->elapsed = -start;
  }
}

void SpawnSparkBurst(const float position[3], bool sound, float s, float degrees, float flip, float length,
                     float swirl, bool rings, int colourSet) {
  const bool warm = colourSet == 0;
  const std::uint32_t C1 = warm ? 0xC8DC4669u : 0xC86464C8u;
  const std::uint32_t model = warm ? 0x50DC4669u : 0x506464C8u;
  const std::uint32_t C2 = warm ? 0x64C85032u : 0x643250C8u;
  const std::uint32_t C3 = warm ? 0xC8C86432u : 0xC83264C8u;
  const float theta = SparkAngle(degrees, flip);
  BallStreaks(position, s, theta, length, C1, 0.0);
  BallCore(position, s, model, C2, C1, C3, 0.1);
  // Here the swirl value is the radius of the smoke, and zero or less leaves it out. It gets the
  // same angle as the streaks, so the two agree in direction.
  if (swirl > 0.0f) SpawnSmokeSwirl(position, C1, s, theta, swirl, 0.1);
  if (rings) BallRings(position, s, C2, 0.1);
  PlayEffectSound("ef909", 100, 0.0);
  PlayEffectSound("ef060", 100, 0.1);
  PlayEffectSound("ef061", 100, 0.1);
  if (sound) {
    PlayEffectSound("ef933", 100, 0.0);
    PlayEffectSound("ef063", 100, 0.1);
    PlayEffectSound("ef064", 100, 0.1);
  }
  if (rings) {
    PlayEffectSound("ef082", 100, 0.0);
    PlayEffectSound("ef703", 100, 0.1);
    PlayEffectSound("ef704", 100, 0.1);
  }
}

void SpawnSparkBurstSmall(const float position[3], float s, float degrees, float flip) {
  // Passing false for sound drops the three extra cues, but the three basic ones still play.
  SpawnSparkBurst(position, false, s, degrees, flip, 1.0f, 0.0f, false, 0);
}

void SpawnSparkBurstMedium(const float position[3], float s, float degrees, float flip) {
  SpawnSparkBurst(position, true, s, degrees, flip, 1.4f, 1.5f * s, false, 0);
}

void SpawnSparkBurstLarge(const float position[3], float s, float degrees, float flip) {
  SpawnSparkBurst(position, true, s, degrees, flip, 3.0f, 2.0f * s, true, 0);
}

void SpawnSmokeSwirl(const float centre[3], std::uint32_t colour, float s, float theta, float radius, double delay) {
  const D3DXMATRIX F = BlowScreenFrame();
  float w[3];
  BallInScreen(F, std::sin(theta), std::cos(theta), 1.5f * s, w);
  // The winding depends on whether the streak direction, once turned into the world, points down.
  // With a level camera, an angle of 0 points up and gives -1.
  BlowSmokeSpiral(centre, colour, s, w[1] < 0.0f ? 1.0f : -1.0f, radius, delay);
}

void detail_blows::BlowSmokeSpiral(const float centre[3], std::uint32_t colour, float s, float sign, float radius, double delay) {
  // The camera's own orientation: the screen frame.
  const D3DXMATRIX G = BlowScreenFrame();
  for (int i = 0; i < 40; ++i) {
    const float k = static_cast<float>(i) / 40.0f;
    for (int j = 0; j < 4; ++j) {
      const float angle = sign * k * kBlowPi + static_cast<float>(j) * kBlowPi / 2.0f;
      float off[3];
      BallInScreen(G, std::sin(angle), std::cos(angle), k * radius, off);
      float at[3];
      BlowAdd3(at, centre, off, 1.0f);
      // The spawn call gets a delay of 0 and the clock is set afterwards, since each step along
      // the arm needs its own start.
      if (CBillboard* b = SpawnRisingSmoke(at, colour, 0.3, 0.3f * s, 0, 0.0, 5.0f, 5))
        b->elapsed = -(delay + 0.5 * k);
    }
  }
}

void SpawnIceBall(const float position[3], bool sound, float s, float degrees, float flip, float length, int shards,
                  bool rings) {
  BallStreaks(position, s, SparkAngle(degrees, flip), length, 0xC85046F0u, 0.0);
  BallCore(position, s, 0x506464C8u, 0x643232C8u, 0xC85046F0u, 0xC85A5AE6u, 0.1);
  // The number of shards acts as a switch: any positive value gives the fixed twelve of
  // SpawnIceShards.
  if (shards > 0) SpawnIceShards(position, s, 0.0);
  if (rings) BallRings(position, s, 0x643232C8u, 0.1);
  PlayEffectSound("ef909", 100, 0.0);
  PlayEffectSound("ef376", 100, 0.0);
  if (sound) {
    PlayEffectSound("ef933", 100, 0.0);
    PlayEffectSound("ef095", 100, 0.1);
  }
  if (rings) {
    PlayEffectSound("ef082", 100, 0.0);
    PlayEffectSound("ef703", 100, 0.1);
    PlayEffectSound("ef806", 100, 0.1);
  }
}

void SpawnIceShards(const float position[3], float s, double delay) {
  for (int i = 0; i < 12; ++i) {
    const float w = BlowU(0.15f, 0.3f) * s;
    const float rotation = BlowU(0.0f, kTwoPi);
    const double life = BlowE(0.4, 0.5);
    const float reach = BlowU(1.4f, 2.1f) * s;
    const float g = BlowV(0.0f, kTwoPi);
    // Drawn before the null check, like the values above, so a shard that fails does not shift the
    // random numbers of the next.
    const double start = 0.2 * EffectRandom() + delay;
    CBillboard* b = NewBillboard("ice_01", Template(position, w, w, 0xC86464C8u, rotation), 5, life);
    if (!b) continue;
    // Shards spread in the world's xy plane at constant z, unlike the streaks, which follow the
    // screen frame.
    const float to[3] = {position[0] + reach * std::sin(g), position[1] + reach * std::cos(g), position[2]};
    MoveTo(b, to, EaseRoot2);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 0;
    Delay(b, start);
  }
}

void SpawnSparkBallBurst(const float position[3], float s) {
  // With the marker as angle, no streaks are made, so the flip and length given here have no
  // effect.
  SpawnSparkBall(position, true, s, kBallNoStreaks, 1.0f, 3.0f, 2.0f * s, true, 4, 0.0);
  for (int i = 0; i < 2; ++i) {
    SpawnBallBurst(position, 0xC8C86432u, 0.6f * s);
    SpawnMagicRings(position, 0xF0C83232u, 0.6f * s, 2, 1.4f, 0.0);
    SpawnHitSparks2(position, 0xF0C83232u, 0.72f * s, 12, 1.0f, 0.8, 0.0);
  }
  for (const char* cue : {"sb005", "sb002", "sb006"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnModelImpact(const float position[3], float s, double delay) {
  const double d = delay + 0.1;
  BallCore(position, s, 0x506464C8u, 0x64969632u, 0xC8A0A032u, 0xC8FFD700u, d);
  // The bolts are scaled to 0.6 of the core, and the offset takes back the 0.1 in d: a delay of
  // 0.5 lets them start from 0.5 on, while the core begins at 0.6.
  SpawnSparkBallBolts(position, 0.6f * s, d, 0.1);
  PlayEffectSound("ef044", 100, d);
  PlayEffectSound("ef048", 100, d);
}

}  // namespace efEffect
