// Ice needles: rows of needles that spring from the ground one after
// another and shatter, and the hit box of a column of them.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/a/ice.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;
using namespace detail_ice;

namespace detail_needles {

// dt, or 0 while the global update mask holds none of the effect's bits.
double NeedleStep(const CEffect& e, double dt) { return (e.updateMask & EffectUpdateMask) != 0 ? dt : 0.0; }

void TurnAboutZ(float axis[3], float angle) {
  // The old x is needed for both results, so the new one waits in a local until y is written. A
  // positive angle turns x towards y.
  const float c = std::cos(angle), s = std::sin(angle);
  const float x = axis[0] * c - axis[1] * s;
  axis[1] = axis[0] * s + axis[1] * c;
  axis[0] = x;
}

}  // namespace detail_needles

using namespace detail_needles;

// ---- CIceNeedle ----

CIceNeedle::CIceNeedle(const float pos_[3], int count, std::uint8_t registerNow, double startElapsed,
                       float direction_, float size_)
    : CCatalogEffect(5, startElapsed, 0), direction(direction_), size(size_), total(std::max(count, 1)) {
  std::copy(pos_, pos_ + 3, pos);
  // The 9 is the square of the fixed rise of 3, so n is at least 3 and the division holds for
  // direction 0, which gives straight up. Direction 1 gives about (0.32, 0.95, 0).
  const float n = std::sqrt(direction * direction + 9.0f);
  needleAxis[0] = direction / n;
  needleAxis[1] = 3.0f / n;
  needleAxis[2] = 0.0f;
  Preload({"ice_00", "cross_00", "wind_00"});
  // With registerNow at zero the object is left unregistered, as MakeIceNeedle does, and its
  // caller has to see to that.
  if (registerNow) Register(5);
}

CIceNeedle::~CIceNeedle() {
  // The effect owns its boxes; Collect reads them but does not take them over.
  for (CBillboard* b : hitBoxes) delete b;
}

bool CIceNeedle::Update(double dt) {
  const double step = NeedleStep(*this, dt);
  // Existing boxes are stepped before new ones are added, because a new box gets its full age
  // directly and would otherwise count this step twice.
  StepOwnedBoxes(hitBoxes, step);
  int n = ticks(Span(*this), interval);
  if (spawned == 0) n = std::max(n, 1);  // the first needle comes with the first update
  for (; n > 0 && spawned < total; --n) {
    const int i = spawned;
    // Needles grow along the row up to the full size. With 5 needles the first has 6/10 of it and
    // the last 10/10; a single needle has 2/2, the full size.
    const float s = size * static_cast<float>(i + 1 + total) / static_cast<float>(2 * total);
    const float P[3] = {pos[0] + direction * s * 1.5f * static_cast<float>(i), pos[1] + 0.3f, pos[2]};
    const float H = 3.0f * s;
    // How long ago this needle was due. When a long step brings several, the earlier ones start
    // further along in their growth, as if each had come on time.
    const double age = elapsed - i * interval;

    float at[3] = {P[0], P[1], P[2]};
    // A leaning needle's box moves with the lean, and the tween below also makes it wider, 2.1
    // instead of 1.5 times s.
    if (direction != 0.0f) at[0] += 0.8f * direction * s;
    auto* box = new CBillboard(Template(at, s, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f), 5, needleLife);
    SizeTo(box, (direction == 0.0f ? 1.5f : 2.1f) * s, 1.15f * H, EaseSqrtFirst20);
    box->elapsed = age;
    hitBoxes.push_back(box);

    // One long upright shard, a shorter pair to its sides and a still shorter pair leaning twice
    // as far.
    static const struct {
      float xFactor;
      bool zeroX;
      float length;
    } kShards[5] = {{1.0f, true, 2.3f}, {-1.0f, false, 1.5f}, {1.0f, false, 1.5f}, {-2.0f, false, 1.0f},
                    {2.0f, false, 1.0f}};
    for (const auto& k : kShards) {
      float axis[3] = {k.zeroX ? 0.0f : k.xFactor * needleAxis[0], needleAxis[1], needleAxis[2]};
      // The negative sign tips the whole fan towards the side the row advances to: for direction 1
      // the upright shard turns 0.3 radians towards positive x.
      TurnAboutZ(axis, -0.3f * direction);
      const float s0[3] = {s, 0.0f, s}, s1[3] = {s, k.length * H, s};
      IceCrystal c{P, s0, s1, axis, needleLife, 3 + static_cast<int>(varune::global_xorshift_next() & 1u),
                   static_cast<int>(static_cast<unsigned>(2.0f * s))};
      c.growth = EaseSqrtFirst20;
      // Replaces the ordinary crystal ending, so these shards throw chips as well as glints.
      c.onEnd = ShatterNeedle;
      if (CEffectModel* shard = SpawnIceCrystalModel(c)) shard->elapsed = age;
    }
    Glow(P, 1.4f * s, 0xA0643296u, needleLife);
    Glow(P, 1.4f * s, 0xA06464C8u, needleLife);
    WindPair(P, 0xB4FFFFFFu, 2.8f * s * Uniform(0.8f, 1.2f), needleLife);
    PlayEffectSound("ef051", 100, 0.0);
    ++spawned;
  }
  if (elapsed >= needleLife) PlayEffectSound("ef095", 100, 0.0);
  // The last needle is due at (total - 1) * interval and is given its whole life before the effect
  // ends.
  return elapsed < (total - 1) * interval + needleLife;
}

void CIceNeedle::Collect(std::vector<Record>& records) {
  for (CBillboard* box : hitBoxes)
    if (box) records.push_back(HitRecord(*box));
}

// ---- the shard's end ----

bool ShatterNeedle(CEffectModel* shard) {
  ShatterCrystalMesh(shard);  // its triangles fly as a crystal's do
  const float n = static_cast<float>(static_cast<std::uint32_t>(shard->expiryValue));
  if (n == 0.0f) return false;
  const float* at = shard->position;
  for (int twice = 0; twice < 2; ++twice) {
    const double life = 0.7 + 0.4 * Unit();
    const float size = 0.6f + 0.6f * Unit();
    const std::uint32_t alpha = varune::global_xorshift_next() % 100u + 80u;
    const float d = (0.7f + 0.6f * Unit()) * n;
    float u[3];
    RandomDirection3(u);
    // The extra d on y lifts the target: for a unit direction it lies between 0 and 2d above the
    // shard, so glints do not fly below it.
    const float to[3] = {at[0] + d * u[0], at[1] + d * u[1] + d, at[2] + d * u[2]};
    if (CBillboard* glint = SpawnCrossGlint(at, to, WithAlpha(0x6464C8u, alpha), life, size))
      static_cast<CBBAfter*>(glint)->afterLife = life / 3.0;
  }
  // Two chips rise twice their sideways distance, the other two only as much as that distance.
  static const float kRise[4] = {2.0f, 2.0f, 1.0f, 1.0f};
  for (float rise : kRise) {
    const float size = n * (0.1f - 0.06f * Unit());
    const double life = 0.4 + 0.1 * EffectRandom();
    const float rotation = kTwoPi * Unit();
    CBillboard* chip = NewBillboard("ice_01", Template(at, size, size, 0xC86464C8u, rotation), 5, life);
    const float theta = kTwoPi * Unit();
    const float d = n * (0.7f + 0.6f * Unit());
    // Tested after the angle and distance are drawn, so a chip that could not be made still uses
    // up those two random numbers.
    if (!chip) continue;
    const float to[3] = {at[0] + d * std::cos(theta), at[1] + rise * d, at[2] + d * std::sin(theta)};
    MoveTo(chip, to, EaseRoot2);
    Envelope(chip, 0.1f, 0.7f);
    chip->depthTest = 0;
    Delay(chip, 0.15 * EffectRandom());
  }
  return false;
}

// ---- CIceSpecial ----

CIceSpecial::CIceSpecial(const float top_[3], float height_, float width_, double startElapsed)
    : CCatalogEffect(5, startElapsed, 0), height(height_), width(width_) {
  std::copy(top_, top_ + 3, top);
}

CIceSpecial::~CIceSpecial() {
  for (CBillboard* b : hitBoxes) delete b;
}

bool CIceSpecial::Update(double dt) {
  StepOwnedBoxes(hitBoxes, NeedleStep(*this, dt));
  // The box is made by the first update, not by the constructor, and one box covers the whole
  // column.
  if (hitBoxes.empty()) {
    const float at[3] = {top[0], top[1] + 0.3f, top[2]};
    // It starts at the top with no height, and its last argument has the opposite sign to that of
    // the needle boxes, which start at the foot.
    auto* box = new CBillboard(Template(at, 1.5f * width, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, -1.0f), 5, life);
    SizeTo(box, 3.0f * width, height / 2.0f, EaseSqrtFirst40);
    hitBoxes.push_back(box);
  }
  return elapsed < life;
}

void CIceSpecial::Collect(std::vector<Record>& records) {
  for (CBillboard* box : hitBoxes)
    if (box) records.push_back(HitRecord(*box));
}

// ---- from requests ----

int IceNeedles(double paramA) { return CappedCount(paramA, "ice needles"); }

CIceNeedle* MakeIceNeedle(const EffectRequest& r) {
  const double n = r.param1.AsFloat();
  // The sign of the parameter chooses the side: -5 with a rotation of 0.5 gives direction -0.5.
  const float direction = n < 0.0 ? -r.rotation[0] : r.rotation[0];
  return new CIceNeedle(r.position, IceNeedles(n), 0, r.time, direction, r.scale[0]);
}

CIceSpecial* SpawnIceSpecial(const EffectRequest& r) {
  // A scale of 1 gives S = 1.5, W = 2.25 and R = 30.
  const float S = 1.5f * r.scale[0], W = 1.5f * S, R = 20.0f * S;
  const float* p = r.position;
  for (int i = 0; i < 6; ++i) {
    // Six levels from the top down: with R = 30 they lie 30, 24, 18, 12, 6 and 0 above the
    // position.
    const float y = p[1] + R * static_cast<float>(5 - i) / 5.0f;
    // Two needles lean outwards to either side and a larger one, of size W, stands upright between
    // them.
    const struct {
      float dx, direction, size;
    } kThree[3] = {{W, 1.0f, S}, {-W, -1.0f, S}, {0.0f, 0.0f, W}};
    for (const auto& k : kThree) {
      const float at[3] = {p[0] + k.dx, y, p[2]};
      auto* needle = new CIceNeedle(at, 1, 1, r.time, k.direction, k.size);
      // Replaces the start time given to the constructor. Each level runs 0.04 seconds behind the
      // one above, the lowest 0.2 behind the highest, so the column breaks out downwards.
      needle->elapsed = -0.04 * i;
    }
  }
  // The top lies 15 * S above the highest level, 52.5 above the position at scale 1, and the
  // height passed on is the same distance.
  const float top[3] = {p[0], p[1] + 15.0f * S + R, p[2]};
  return new CIceSpecial(top, 15.0f * S + R, W, r.time);
}

}  // namespace efEffect
