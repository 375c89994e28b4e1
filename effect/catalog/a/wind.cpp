// Wind: the tornado column, the moving tornado with its hit rectangle and
// the sonic wind that gathers and bursts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_wind {


// The picture mirrored across and up with a coin each.
void MirrorAtRandom(BillboardParam& p) {
  const float b1 = static_cast<float>(varune::global_xorshift_next() & 1u);
  const float b2 = static_cast<float>(varune::global_xorshift_next() & 1u);
  // A coin of 1 swaps the two edges, so that axis runs from 1 to 0; a coin of 0 leaves it from 0
  // to 1.
  p.uv[0] = b1;
  p.uv[1] = b2;
  p.uv[2] = 1.0f - b1;
  p.uv[3] = 1.0f - b2;
}

void TurnOnce(CBillboard* b, float to) { b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &to, nullptr, 1); }

}  // namespace detail_wind

using namespace detail_wind;

// Makes one wisp that circles pos at orbitRadius while its picture spins and its size goes to
// endSize. The angles grow with the life, so the pace is the same for all: half an orbit and one
// spin a second. A life of 2 gives one orbit and two spins. Returns false when the wisp could not
// be made.
bool SpawnTornadoWind(const float pos[3], std::uint32_t colour, float size, float endSize, float orbitRadius,
                      float startAzimuth, int kind, double life) {
  const float rotation = kTwoPi * Unit();
  BillboardParam p = Template(pos, size, size, colour, rotation);
  MirrorAtRandom(p);
  const float up[3] = {0.0f, 1.0f, 0.0f};
  auto* w = Attach(new CPrimitive(p, kind, 0, up, 0, life), "wind_00");
  if (!w) return false;
  const float L = static_cast<float>(life);
  const float a[3] = {startAzimuth, 0.0f, orbitRadius}, b[3] = {startAzimuth + (kTwoPi / 2.0f) * L, 0.0f, orbitRadius};
  w->channels[CHANNEL_POSITION].Set(OrbitChannel, EaseLinear, a, b, 3);
  SizeTo(w, endSize, endSize, EaseSquare);
  TurnOnce(w, rotation + kTwoPi * L);
  Envelope(w, 0.2f, 0.8f);
  // Clears the alpha byte and keeps the RGB, so the wisp starts out transparent instead of showing
  // its full alpha before the envelope has acted.
  w->current.color &= 0x00FFFFFFu;
  return true;
}

bool SpawnMovingTornadoWind(const float pos[3], float size, float endSize, float orbitRadius, float startAzimuth,
                            float slide, double life) {
  const float rotation = kTwoPi * Unit();
  BillboardParam p = Template(pos, size, size, 0xA0FFFFFFu, rotation);
  MirrorAtRandom(p);
  // Brings the axis (0, 1, -0.2) to length 1; the 0.04 is 0.2 squared, so the two must change
  // together.
  const float n = 1.0f / std::sqrt(1.0f + 0.04f);
  const float axis[3] = {0.0f, n, -0.2f * n};
  auto* w = Attach(new CPrimitive(p, 2, 1, axis, 0, life), "wind_00");
  if (!w) return false;
  const float L = static_cast<float>(life);
  // The middle value runs from 0 to slide, carrying the orbit sideways as it turns. Orbit and spin
  // are both twice as fast as in SpawnTornadoWind.
  const float a[3] = {startAzimuth, 0.0f, orbitRadius}, b[3] = {startAzimuth + kTwoPi * L, slide, orbitRadius};
  w->channels[CHANNEL_POSITION].Set(TrackOrbitSlide3, EaseLinear, a, b, 3);
  SizeTo(w, endSize, endSize, EaseSquare);
  TurnOnce(w, rotation + 2.0f * kTwoPi * L);
  Envelope(w, 0.2f, 0.8f);
  w->current.color &= 0x00FFFFFFu;
  w->depthTest = 0;
  return true;
}

CBillboard* SpawnWindSwirl(const float pos[3], float size, float endSize, std::uint32_t colour, int kind,
                           double life) {
  const float rotation = kTwoPi * Unit();
  CBillboard* s = NewBillboard("wind_03", Template(pos, size, size, colour, rotation), kind, life);
  if (!s) return nullptr;
  // Growing and shrinking swirls take different curves. CTornado and CWindSonic pass an end size
  // of 0, so theirs shrink.
  SizeTo(s, endSize, endSize, endSize > size ? EaseRoot2 : EaseSquare);
  TurnOnce(s, rotation + kTwoPi * static_cast<float>(life));
  Envelope(s, 0.3f, 0.7f);
  s->depthTest = 0;
  return s;
}

// ---- CTornado ----

CTornado::CTornado(const float pos_[3], float radius_, float height_)
    : radius(radius_), height(height_) {
  std::copy(pos_, pos_ + 3, pos);
  std::copy(pos_, pos_ + 3, centre);
  centre[1] += height / 2.0f;
  // A height below 1/6 (or not a number) makes no wisps.
  const double wisps = static_cast<double>(height_ * 6.0f);
  // Six wisps per unit of height: 4 gives 24. The comparison is false for NaN, and the cap keeps
  // the cast within 32 bits.
  total = wisps >= 1.0 ? static_cast<std::int32_t>(std::min(wisps, 1.0e6)) : 0;
  Preload({"wind_00", "wind_03"});
  PlayEffectSound("ef077", 100, 0.0);
  PlayEffectSound("ef121", 100, 0.0);
}

// Wisps are laid from the bottom up, five a tick, while swirls keep coming round the centre. All
// times are divided by speed, so a higher one shortens the whole effect evenly. It ends when every
// wisp is out and 1 / speed has passed; with no wisps to make, time alone decides.
bool CTornado::Update(double) {
  if (spawned != total) {
    const int n = 5 * ticks(Span(*this), 0.02 / speed);
    for (int i = 0; i < n && spawned < total; ++i) {
      const float f = static_cast<float>(static_cast<double>(spawned) / total);
      // Zero at both ends and 1 in the middle, which gives the column a waist: with radius 10 the
      // wisps measure 9 to 11 at the ends and 4.5 to 5.5 halfway, where they also circle widest,
      // at 2.
      const float s = std::sin((kTwoPi / 2.0f) * f);
      const float R = radius * (0.9f + 0.2f * Unit()) * (2.0f - s) * 0.5f;
      const double life = (2.0 + 0.4 * Unit()) / speed;
      const float at[3] = {pos[0], pos[1] + f * height, pos[2]};
      SpawnTornadoWind(at, 0xA0FFFFFFu, R, R, radius / 5.0f * s, 2.0f * kTwoPi * f, 2, life);
      ++spawned;
    }
  }
  for (int n = ticks(Span(*this), 0.2 / speed); n > 0; --n) {
    SpawnWindSwirl(centre, radius * 3.0f, 0.0f, 0x64FFFFFFu, 2, (1.6 + 0.4 * Unit()) / speed);
  }
  return !(spawned == total && elapsed > 1.0 / speed);
}

// ---- CMoveTornado ----

CMoveTornado::CMoveTornado(const float pos[3], double speed, double startElapsed, float slide, float size_)
    : CCatalogEffect(5, startElapsed), size(size_) {
  const float w = 1.2f * size, h = 2.4f * size;
  // Time to cover 15 units, so speed 5 gives 3 s. Speed is a divisor and must not be zero.
  const double k = 15.0 / speed;
  const float at[3] = {pos[0], pos[1], pos[2] - 1.0f};
  // The carrier is owned here: Update steps it, Collect takes the hit rectangle from it and the
  // destructor deletes it. It stands for the moving column, so its path and narrowing must match
  // those of the wisps below.
  carrier = new CBillboard(Template(at, w, h, colour, 0.0f, 0.0f, 0.5f), 5, k);
  const float to[3] = {pos[0] + 15.0f * slide, pos[1], pos[2] - 1.0f};
  MoveTo(carrier, to, EaseLinear);
  SizeTo(carrier, 0.5f * w, h, EaseSquare);
  // All 120 wisps are made at once and then move by themselves. They slide the same distance as
  // the carrier, in 0.9 to 1.1 of its time, and halve their size as it halves its width.
  for (int i = 0; i < 120; ++i) {
    const float f = static_cast<float>(i) / 120.0f;
    const float e = std::sin((kTwoPi / 2.0f) * f);
    const float R = w * (0.9f + 0.2f * Unit()) * (2.0f - e) * 0.5f;
    const double life = (0.9 + 0.2 * Unit()) * k;
    const float wisp[3] = {pos[0], pos[1] + f * h, pos[2] - 1.0f};
    SpawnMovingTornadoWind(wisp, R, R / 2.0f, w / 5.0f * e, 2.0f * kTwoPi * f, 15.0f * slide, life);
  }
  for (const char* cue : {"ef940", "ef077b", "ef048", "ef064"}) PlayEffectSound(cue, 100, 0.0);
}

CMoveTornado::~CMoveTornado() { delete carrier; }

// The carrier's time is moved by hand before its Update, and by zero when the mask is cleared. Its
// result is also the tornado's, so both end together.
bool CMoveTornado::Update(double dt) {
  if (!carrier) return false;
  const double step = (updateMask & EffectUpdateMask) != 0 ? dt : 0.0;
  carrier->elapsed += step;
  return carrier->Update(step);
}

// Takes a fifth off each side, leaving the middle 60% as the hit area. The rectangle is left, top,
// right, bottom with the top the larger: 0, 10, 5, 0 becomes 1, 8, 4, 2. Those four floats open
// the record. Without a carrier nothing is added.
void CMoveTornado::Collect(std::vector<Record>& records) {
  if (!carrier) return;
  float r[4];
  carrier->GetRect(r);
  const float across = 0.2f * (r[2] - r[0]), up = 0.2f * (r[1] - r[3]);
  r[0] += across;
  r[2] -= across;
  r[1] -= up;
  r[3] += up;
  Record record;
  std::memcpy(record.bytes, r, sizeof r);
  records.push_back(record);
}

// ---- CWindSonic ----

CWindSonic::CWindSonic(const float pos_[3], std::uint8_t trail_, float alpha_, double delay, float size_)
    : CCatalogEffect(16, -delay),
      size(size_),
      alpha(alpha_ >= 0.0f ? static_cast<std::int32_t>(std::min(alpha_, 1.0f) * 255.0f) : 0),
      trail(trail_),
      extraSound(trail_) {
  std::copy(pos_, pos_ + 3, pos);
  // The sounds are all queued now, so the start delay has to be added to each; the object's own
  // time starts at -delay to match.
  for (int i = 0; i < 3; ++i) PlayEffectSound("ef075b", 100, delay + 0.01 + 0.2 * i);
}

// Scales a part's alpha by the overall one in whole numbers, rounding down: 200 at alpha 128 gives
// 100, and at 255 it stays 200.
std::uint32_t CWindSonic::Faded(std::uint32_t a, std::uint32_t rgb) const {
  return WithAlpha(rgb, static_cast<std::uint32_t>(alpha) * a / 255u);
}

// Swirls gather first; once a period has passed, the hit flash comes and then two rounds of burst.
// Stage guards the order: 0 while gathering, 1 after the flash, 2 and 3 after the rounds.
bool CWindSonic::Update(double) {
  if (swirlCount < 24) {
    // A swirl each twentieth of the period makes about 20 before the burst; the rest of the 24
    // follow during it.
    for (int n = ticks(Span(*this), period / 20.0); n > 0 && swirlCount < 24; --n) {
      SpawnWindSwirl(pos, 1.5f * size, 0.0f, Faded(200, 0x6464C8u), 5, period);
      ++swirlCount;
    }
  }
  if (elapsed < period) return true;
  if (stage == 0) {
    stage = 1;
    const float R = 2.0f * size;
    SpawnHitFlash(pos, 0xC832C832u, R, 0.0);
    SpawnBallSparks(pos, 0x7864F064u, 0.15f, 1.1f * R, 8, 0.6, 0.0);
    for (const double delay : {0.0, 0.05}) {
      if (CBillboard* ring = SpawnBillboard("circle_11", pos, 0.4, 1.2f * R, 0x6464F064u, 5)) Delay(ring, delay);
    }
  }
  for (int n = ticks(Span(*this), 0.2); n > 0 && stage < 3; --n) {
    SpawnTexturedModel(pos, Faded(120, 0x64C832u), 3.0f * size, Faded(150, 0x6464C8u), 1.0f, 0.6);
    SpawnBillboardFast("circle_11", pos, 0.7, 1.8f * size, Faded(150, 0x6464C8u), 5);
    PlayEffectSound("ef810", 100, 0.0);
    PlayEffectSound("ef061", 100, 0.0);
    if (extraSound) PlayEffectSound("ef044", 100, 0.0);
    // The second round ends the effect at once, so that update makes no more trail rings.
    if (++stage == 3) return false;
  }
  if (trail) {
    for (int n = ticks(Span(*this), 0.03); n > 0; --n) {
      for (int k = 0; k < 2; ++k) {
        const float up[3] = {0.0f, 1.0f, 0.0f};
        auto* ring =
            Attach(new CPrimitive(Template(pos, 0.0f, 0.0f, Faded(200, 0x6464C8u)), 5, 1, up, 0, 0.5), "wind_00");
        if (!ring) continue;
        const float to = (2.0f + 2.0f * static_cast<float>(k)) * size;
        SizeTo(ring, to, to, EaseLinear);
        TurnOnce(ring, kTwoPi);
        Envelope(ring, 0.1f, 0.8f);
        // Replaces the upright axis given at construction, so each ring lies in its own random
        // plane.
        RandomDirection3(ring->axis);
      }
    }
  }
  return true;
}

CWindSonic* SpawnWindSonic(const float pos[3], float scale) { return new CWindSonic(pos, 0, 1.0f, 0.0, 1.3f * scale); }

// The trail flag also turns on the extra sound in each round of the burst; the two sounds here
// play at once.
CWindSonic* SpawnWindSonicTrail(const float pos[3], float scale) {
  auto* wind = new CWindSonic(pos, 1, 1.0f, 0.0, 1.3f * scale);
  PlayEffectSound("ef933", 100, 0.0);
  PlayEffectSound("ef810", 100, 0.0);
  return wind;
}

}  // namespace efEffect
