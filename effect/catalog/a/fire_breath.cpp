// Fire on a line: breath streams, single flames, rows of ground flames with
// their hit boxes, and the glints other effects scatter.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "platform/log.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_fire {


// Straight distance between two points; UpdateFireBreath divides it by the stream's speed to get
// the flight time.
float LineLength(const float a[3], const float b[3]) {
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A glow moving to target by √t whose alpha comes in by `ease`.
template <class T>
T* Glint(T* part, const char* texture, const float target[3], std::uint32_t colour, EaseFunction ease) {
  // A part that cannot be attached is reported as null, and callers must not touch the pointer
  // they passed in afterwards.
  if (!Attach(part, texture)) return nullptr;
  MoveTo(part, target, EaseRoot2);
  // The parts arrive with their alpha byte stripped, so they start invisible; the real alpha
  // survives in colour and becomes the target of the alpha track.
  const float alpha = static_cast<float>(colour >> 24) / 255.0f;
  part->channels[CHANNEL_ALPHA].Set(LerpValue1, ease, &alpha, nullptr, 1);
  return part;
}

}  // namespace detail_fire

using namespace detail_fire;

CBillboard* SpawnBreathPuff(const float pos[3], std::uint32_t colour, float scale, int kind, double life) {
  const float s0 = scale * Uniform(0.4f, 0.6f);
  CBillboard* b = NewBillboard("smoke", Template(pos, s0, s0, colour), kind, life);
  if (!b) return nullptr;
  const float theta = kTwoPi * Unit();
  const float v = 2.0f * Unit();
  const float d[3] = {v * std::cos(theta) * scale, 0.0f, v * std::sin(theta) * scale};
  // A negative factor on the drift makes the second vector oppose the first, so the puff slows
  // sideways while g lifts it.
  const float k = -(1.3f + 0.3f * Unit());
  const float g = (1.5f + 0.5f * Unit()) * scale;
  const float L = static_cast<float>(life);
  // Dividing by life and by its square expresses the motion as distances over a whole life, so the
  // path keeps its shape whatever the life. A drift of 0.8 in 0.4 s gives 2, and with k = -1.5 a
  // counter-pull of -7.5.
  const float a[3] = {d[0] / L, d[1] / L, d[2] / L};
  const float b2[3] = {k * d[0] / (L * L), g / (L * L), k * d[2] / (L * L)};
  Ballistic(b, a, b2, EaseLinear);
  SizeTo(b, 2.4f * s0, 2.4f * s0, EaseLinear);
  Envelope(b, 0.2f, 0.6f);
  return b;
}

CBillboard* SpawnFlameSmoke(const float pos[3], std::uint32_t colour, float W, float H, double life) {
  const float s0 = W * Uniform(0.4f, 0.6f);
  CBillboard* b = NewBillboard("smoke_00", Template(pos, s0, s0, colour), 5, life);
  if (!b) return nullptr;
  const float theta = kTwoPi * Unit();
  const float v = 5.0f * Unit();
  const float d[3] = {v * std::cos(theta) * W, 0.0f, v * std::sin(theta) * W};
  const float k = -(1.3f + 0.3f * Unit());
  const float g = (2.0f + 0.5f * Unit()) * W;
  float u[3];
  RandomDirection3(u);
  const float L = static_cast<float>(life);
  // The random direction u adds a sideways push that b2 does not counter, as it brakes d alone.
  // The climb comes mainly from 0.8 of H, spread over the life.
  const float a[3] = {(u[0] * W + d[0]) / L, 0.8f * H / L, (u[2] * W + d[2]) / L};
  const float b2[3] = {k * d[0] / (L * L), g / (L * L), k * d[2] / (L * L)};
  Ballistic(b, a, b2, EaseLinear);
  SizeTo(b, 2.4f * s0, 2.4f * s0, EaseLinear);
  Envelope(b, 0.2f, 0.6f);
  return b;
}

CBillboard* SpawnGlintBall(const float pos[3], const float target[3], std::uint32_t colour, double life, float size) {
  auto* b = new CBillboard(Template(pos, size, size, colour & 0x00FFFFFFu), 5, life);
  return Glint(b, "ball_02", target, colour, EaseFlicker);
}

CBillboard* SpawnCrossGlint(const float pos[3], const float target[3], std::uint32_t colour, double life,
                            float size) {
  auto* b = new CBBAfter(Template(pos, size, size, colour & 0x00FFFFFFu), 5, life);
  b->spawnInterval = 0.1;
  // After-images last as long as the glint itself, so the trail outlives it.
  b->afterLife = life;
  CBBAfter* glint = Glint(b, "cross_00", target, colour, EaseAbsSin5);
  if (glint) glint->depthTest = 0;
  return glint;
}

// ---- breath ----

int BreathStreams(double paramA) {
  const double n = paramA / 0.2;
  // Tested first because NaN passes every comparison as false and must not reach the integer cast.
  // The cap of 64 below likewise keeps huge values from the cast, and values under 1 become 1; 0.5
  // gives 2.5 and so 2 streams.
  if (std::isnan(n)) return 1;
  if (n > 64.0) {
    LogPrintf("fire breath: %g streams asked, 64 made", n);
    return 64;
  }
  return std::max(1, static_cast<int>(std::max(n, 1.0)));
}

std::uint32_t BreathColourByType(int type) {
  switch (type) {
    case 2: return 0xC86464C8u;
    case 3: return 0xA064FA14u;
    case 4: return 0xC8969632u;
    case 5: return 0xC8643296u;
    case 6: return 0xC8C86432u;
    default: return 0xC8C85032u;
  }
}

void StartBreathStream(const float from[3], const float to[3], float size, std::uint32_t colour,
                       double startElapsed) {
  auto* breath = new CFireBreath;
  std::copy(from, from + 3, breath->position);
  std::copy(to, to + 3, breath->target);
  breath->scale = size;
  breath->colour = colour;
  breath->heavyPuffs = 1;
  // A negative start time holds the stream back. SpawnFireBreath uses this to queue the streams of
  // one line.
  breath->elapsed = startElapsed;
}

void SpawnFireBreath(const float from[3], const float to[3], float size, int type, double duration) {
  const std::uint32_t colour = BreathColourByType(type);
  const int count = BreathStreams(duration);
  const float v[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  // Five lines fan out at -36°, -18°, 0°, 18° and 36°. The turn keeps height and length, so all
  // five take the same time to arrive.
  for (int k = 0; k < 5; ++k) {
    // About y by (k − 2)·π/10.
    const float a = static_cast<float>(k - 2) * (kTwoPi / 2.0f) / 10.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float end[3] = {from[0] + c * v[0] + s * v[2], from[1] + v[1], from[2] - s * v[0] + c * v[2]};
    // Streams on a line follow 0.2 s apart: a count of 5 starts them at 0, -0.2, -0.4, -0.6 and
    // -0.8, which makes 25 effects over the fan.
    for (int j = 0; j < count; ++j) StartBreathStream(from, end, size, colour, -0.2 * j);
  }
  PlayEffectSound("ef064", 100, 0.0);
  PlayEffectSound("ef063", 100, 0.0);
}

bool UpdateFireBreath(CFireBreath& e, double dt) {
  // The front moves at 100 units a second, so a line of 20 units takes 0.2 s and leaves about 20
  // puffs.
  const double flight = LineLength(e.position, e.target) / 100.0;
  const int n = ticks(Span(e), 0.01);
  for (int i = 0; i < n; ++i) {
    // Places each puff where the front was when its tick fell due, so a slow frame leaves no gap.
    // With flight 0.2, elapsed 0.1 and dt 0.03 the shares are 0.35, 0.40 and 0.45. A line without
    // length puts its puffs at the target instead of dividing by zero.
    const double t = flight > 0.0 ? ((e.elapsed - dt) + 0.01 * i) / flight : 1.0;
    const float f = static_cast<float>(t);
    const float P[3] = {e.position[0] + (e.target[0] - e.position[0]) * f,
                        e.position[1] + (e.target[1] - e.position[1]) * f,
                        e.position[2] + (e.target[2] - e.position[2]) * f};
    const float s = e.scale * Uniform(0.7f, 0.8f);
    // Puffs widen along the line, from a fifth of s at the source to all of it at the target.
    SpawnBreathPuff(P, e.colour, (0.2f + 0.8f * f) * s, e.heavyPuffs ? 3 : 5, 0.4);
  }
  return flight > e.elapsed;
}

// ---- CFlame ----

CFlame::CFlame(const float pos_[3], double duration_, double puffLife_, float puffWidth_, float puffRise_,
               std::uint32_t colour_)
    : duration(duration_), puffLife(puffLife_), puffWidth(puffWidth_), puffRise(puffRise_), colour(colour_) {
  std::copy(pos_, pos_ + 3, pos);
}

bool CFlame::Update(double) {
  // Puffs outlive the flame that makes them: it stops emitting at duration, and the last puff
  // still has up to puffLife to go.
  for (int n = ticks(Span(*this), interval); n > 0; --n) SpawnFlameSmoke(pos, colour, puffWidth, puffRise, puffLife);
  return duration > elapsed;
}

// ---- CGroundFlame ----

int GroundFlames(double paramA) { return CappedCount(paramA, "ground flames"); }

CGroundFlame::CGroundFlame(const float pos_[3], float direction_, float size_, std::uint32_t colour_, int total_,
                           std::uint8_t strong_, double startTime)
    : CCatalogEffect(5, startTime, 0), direction(direction_), size(size_), colour(colour_), total(total_),
      strong(strong_) {
  std::copy(pos_, pos_ + 3, pos);
}

CGroundFlame::~CGroundFlame() {
  // The hit boxes are created in Update and kept in this vector alone, so they are freed here.
  for (CBillboard* b : hitBoxes) delete b;
}

bool CGroundFlame::Update(double dt) {
  if (total <= 0) return false;
  // When the update mask excludes this effect the boxes are stepped by zero time, so they do not
  // age.
  const double step = (updateMask & EffectUpdateMask) != 0 ? dt : 0.0;
  StepOwnedBoxes(hitBoxes, step);
  for (int n = ticks(Span(*this), interval); n > 0 && spawned < total; --n) {
    const int i = spawned;
    // Flames stand 1.5 sizes apart along x, on the side given by the sign of direction: size 2 and
    // direction 1 put them at 0, 3 and 6 from pos.
    const float P[3] = {pos[0] + 1.5f * size * direction * static_cast<float>(i), pos[1] + 0.3f, pos[2]};
    const float q = strong ? 1.2f : 1.0f;
    auto* box = new CBillboard(Template(P, size, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f), 5, flameLife);
    SizeTo(box, q * size, 1.5f * q * size, EaseSqrtFirst25);
    // The box is aged by the time since its scheduled start, so one made late in a long update
    // does not last longer than its neighbours.
    box->elapsed = elapsed - i * interval;
    hitBoxes.push_back(box);
    // Emission and puff life are half of flameLife each, so the last smoke goes out at about the
    // time the flame's hit box ends.
    new CFlame(P, flameLife / 2.0, flameLife / 2.0, 1.5f * size, 3.0f * size, colour);
    PlayEffectSound("ef064", 100, 0.0);
    for (int twice = 0; twice < 2; ++twice) {
      const float s = 2.8f * size * Uniform(0.8f, 1.2f);
      SpawnWind(P, colour, 0.4f * s, s, flameLife, 5);
      SpawnWind(P, colour, 0.2f * s, 0.7f * s, flameLife, 5);
    }
    if (strong) {
      catalog::Call call;
      call.builder = catalog::Builder::CUpper;
      catalog::Arg colourArg = catalog::IntegerArg("colour", 0xC8C85032u);
      // The value is built as an integer argument and relabelled as a colour before it is copied
      // into the argument list.
      colourArg.kind = catalog::ArgKind::kColour;
      call.args = {catalog::PointArg("position", P[0], P[1], P[2]), catalog::RealArg("size", 1.2 * size), colourArg,
                   catalog::RealArg("real0", 1.0), catalog::IntegerArg("int0", 0), catalog::IntegerArg("int1", 5)};
      catalog::Build(call);
    }
    // The increment also moves the next pass to the next position. The closing sound comes once,
    // with the last flame of a strong row.
    if (++spawned == total && strong) PlayEffectSound("ef063", 100, 0.0);
  }
  // The last flame starts at (total - 1) · interval, so the effect, and with it the hit boxes,
  // stays until that flame has burned out.
  return elapsed < (total - 1) * interval + flameLife;
}

void CGroundFlame::Collect(std::vector<Record>& records) {
  // Null entries are skipped, so a record is made just for boxes that still exist.
  for (CBillboard* box : hitBoxes)
    if (box) records.push_back(HitRecord(*box));
}

CGroundFlame* MakeGroundFlame(const EffectRequest& r, std::uint32_t colour, std::uint8_t strong) {
  const double n = r.param1.AsFloat();
  // The sign of param1 chooses the side: a negative value reverses the facing in rotation[0], and
  // the same signed number goes on to GroundFlames for the count.
  const float direction = n < 0.0 ? -r.rotation[0] : r.rotation[0];
  return new CGroundFlame(r.position, direction, r.scale[0], colour, GroundFlames(n), strong, r.time);
}

}  // namespace efEffect
