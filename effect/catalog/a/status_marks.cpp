// Status marks, magic circles and skill auras.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/marks.h"
#include "effect/catalog/a/marks_common.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/manifest.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/d3dx_math.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_marks {

// Wraps its values as named arguments of a catalogue call rather than building parts directly. The
// parameter kind travels under the name count, so the 2 or 5 that callers pass reaches the builder
// as a count.
void BallStream(const float pos[3], std::uint32_t colour, int kind, float size, double delay) {
  catalog::Call call;
  call.builder = catalog::Builder::SpawnBallStream;
  catalog::Arg c = catalog::IntegerArg("colour", colour);
  // IntegerArg makes a plain integer argument, so the kind is overwritten before the copy into
  // call.args to mark the value as a colour.
  c.kind = catalog::ArgKind::kColour;
  call.args = {catalog::PointArg("position", pos[0], pos[1], pos[2]), c, catalog::IntegerArg("count", kind),
               catalog::RealArg("scale", size), catalog::RealArg("delay", delay)};
  catalog::Build(call);
}

// Builds one upright shell that fades, turns slightly and scales towards s.target over its life.
// Returns null when the shape cannot be built, so a caller that uses the result must test it.
CEffectModel* Pillar(const float pos[3], const PillarShape& s, std::uint32_t colour, double life) {
  EffectModelParams params;
  std::copy(pos, pos + 3, params.position);
  std::copy(s.scale, s.scale + 3, params.scale);
  params.angle = kTwoPi * Unit();
  params.colour0 = params.colour1 = colour;
  params.textureWindow[2] = s.uRepeat;
  auto* m = new CEffectModel(params, s.layer, life);
  if (!m->model.BuildShape(s.segments, s.bottom, s.top)) {
    delete m;  // counted all the same; shows nothing
    return nullptr;
  }
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, "effect09")) {
    m->SetTexture(t);
    // Gives up the reference obtained by the load once the model has been handed the texture; t
    // must not be used afterwards. A failed load is tolerated and the pillar goes on without it.
    t->Release();
  }
  // Clears just the alpha byte of the first colour while the second keeps its own: 0x64C86432
  // becomes 0x00C86432, which leaves one end of the gradient transparent.
  m->start.colour0 &= 0x00FFFFFFu;
  m->scaleTween.Set(MoveToTarget, EaseLinear, s.target, nullptr, 3);
  // The target is an absolute angle, so the turn of pi/20 (9 degrees) is added to the random start
  // angle. Passing the turn alone would swing the pillar back towards zero.
  const float spin = params.angle + kMarksPi / 20.0f;
  m->angleTween.Set(LerpValue1, EaseLinear, &spin, nullptr, 1);
  const float in = 0.2f, out = 0.6f;
  m->alphaTween.Set(FadeWindow, EaseSquare, &in, &out, 1);
  m->cull = 0;
  return m;
}

// Makes a streak that travels from A to B with its long axis along the path. A and B must differ,
// because the axis is their normalised difference and has no direction when they coincide.
CPrimitive* StreakPrimitive(const char* texture, const float A[3], const float B[3], float w, float l,
                            std::uint32_t colour, int kind, double life, float in, float out) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  CPrimitive* p = Attach(new CPrimitive(Template(A, w, l, colour), kind, 0, up, 0, life), texture);
  if (!p) return nullptr;
  MoveTo(p, B, EaseLinear);
  Envelope(p, in, out);
  D3DXVECTOR3 axis(B[0] - A[0], B[1] - A[1], B[2] - A[2]);
  D3DXVec3Normalize(&axis, &axis);
  p->axis[0] = axis.x, p->axis[1] = axis.y, p->axis[2] = axis.z;
  p->orient = 1;
  p->faceCamera = 1;
  return p;
}

}  // namespace detail_marks

using namespace detail_marks;

// ---- CBatStatus ----

CBatStatus::CBatStatus(const float pos_[3], std::uint32_t smokeColour_, std::uint32_t bubbleColour_, int bubbleKind_)
    : smokeColour(smokeColour_), bubbleColour(bubbleColour_), bubbleKind(bubbleKind_) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"smoke_00"});
  PlayEffectSound("ef072", 100, 0.0);
  PlayEffectSound("ef098", 100, 0.0);
}

// Runs two phases on one 0.04 tick: smoke puffs until 0.7, then bubbles until 1.2. That gives
// roughly 17 puffs and 12 bubbles.
bool CBatStatus::Update(double) {
  // Read once per call, so when a slow frame yields several ticks they all belong to the same
  // phase.
  const bool smoke = elapsed < 0.7;
  for (int n = ticks(Span(*this), 0.04); n > 0; --n) {
    float dir[3];
    RandomDirection3(dir);
    if (smoke) {
      // Places the puff 1 to 3 units from a point 5 above pos. The offset below is minus half the
      // horizontal distance, so with m = 2 and dir along +x the puff sits at x + 2 and its offset
      // is -1.
      const float m = 3.0f - 2.0f * Unit();
      const float at[3] = {pos[0] + m * dir[0], pos[1] + m * dir[1] + 5.0f, pos[2] + m * dir[2]};
      const float w = Uniform(1.0f, 2.0f);
      const float offset[3] = {-0.5f * m * dir[0], -3.0f - 2.0f * Unit(), -0.5f * m * dir[2]};
      SpawnSmokeTrio(at, smokeColour, w, offset, 0.0, 1.0);
      continue;
    }
    const float m = 6.0f - 4.0f * Unit();
    const float P[3] = {pos[0] + m * dir[0], pos[1] + m * dir[1] + 2.5f, pos[2] + m * dir[2]};
    const float q = Uniform(0.3f, 0.5f);
    auto* s = new CBBSprite(Template(P, q, q, bubbleColour), bubbleKind, 1.0);
    // The sheet is 2 by 2: cells half the texture in size, two columns, four frames. Its duration
    // equals the sprite's life of 1.0, so change the two together.
    s->sheet.mode = 2;
    s->sheet.duration = 1.0;
    s->sheet.cellSize[0] = s->sheet.cellSize[1] = 0.5f;
    s->sheet.columns = 2;
    s->sheet.frameCount = 4;
    s->sheet.firstFrame = 0;
    s->sheet.easing = EaseLinear;
    // A bubble whose texture cannot be attached is given up, and s is not touched again; the
    // remaining ticks still run.
    if (!Attach(s, "bubble_00")) continue;
    const float up[3] = {P[0], P[1] + Uniform(1.5f, 2.5f), P[2]};
    MoveTo(s, up, EaseLinear);
    Envelope(s, 0.1f, 0.7f);
    s->depthTest = 0;
  }
  return elapsed < 1.2;
}

namespace detail_marks {

// Adds a smoke source raised by h, which is also handed to the smoke itself. Callers skip it when
// h is not positive.
void SmokeColumn(const float pos[3], std::uint32_t colour, float h, float z) {
  const float at[3] = {pos[0], pos[1] + h, pos[2]};
  auto* smoke = new CSmoke(at, z, colour, nullptr, 0.012, h, 0.0f);
  // Starts the smoke's clock at 0.2, so it appears already under way instead of at its first
  // moment.
  smoke->elapsed = 0.2;
}

// Zero stands for a default size of 3, giving 1.8; a size of 1 gives 0.6. Marks spawned with s = 0
// therefore lose their smoke column but keep visible streams.
float StreamSize(float z) { return 0.6f * (z == 0.0f ? 3.0f : z); }

}  // namespace detail_marks

void SpawnBatStatus(const float pos[3], std::uint32_t smokeColour, float h, float z, std::uint32_t bubbleColour,
                    int bubbleKind) {
  if (h > 0.0f) SmokeColumn(pos, smokeColour, h, z);
  new CBatStatus(pos, smokeColour, bubbleColour, bubbleKind);
}

// Starts three ball streams at delays 0, 0.3 and 0.6, then the status itself, whose bubbles share
// the streams' colour.
void SpawnBatStatusBurst(const float pos[3], std::uint32_t smokeColour, float h, float z, std::uint32_t ballColour,
                         int kind) {
  for (int i = 0; i < 3; ++i) BallStream(pos, ballColour, 5, StreamSize(z), 0.3 * i);
  SpawnBatStatus(pos, smokeColour, h, z, ballColour, kind);
}

void SpawnStatusMarkBlack(const float pos[3], float s) {
  SpawnBatStatusBurst(pos, 0x78000000u, s / 3.0f, s, 0xF0000000u, 2);
}

void SpawnStatusMarkOlive(const float pos[3], float s) {
  SpawnBatStatusBurst(pos, 0xA0969632u, s / 3.0f, s, 0x78969632u, 5);
}

// Layers the marks at one spot: six streams in two colours, five coloured statuses and, for
// positive s, six smoke columns. The last, black column has no status of its own.
void SpawnStatusMarkAll(const float pos[3], float s) {
  for (int i = 0; i < 3; ++i) {
    BallStream(pos, 0xF0000000u, 2, StreamSize(s), 0.3 * i);
    BallStream(pos, 0x5AFFFFFFu, 5, StreamSize(s), 0.3 * i);
  }
  const float h = s / 3.0f;
  // Each pair holds the smoke colour, then the bubble colour. The RGB is the same within a pair
  // and the bubble has the lower alpha, for example 0xA0 against 0x78.
  static const std::uint32_t kPairs[5][2] = {{0xA032C832u, 0x7832C832u},
                                             {0xA0C86496u, 0x78C86496u},
                                             {0xA0C86432u, 0x78C86432u},
                                             {0x78FFFFFFu, 0x5AFFFFFFu},
                                             {0xA0C83232u, 0x78C83232u}};
  for (const auto& pair : kPairs) {
    if (h > 0.0f) SmokeColumn(pos, pair[0], h, s);
    new CBatStatus(pos, pair[0], pair[1], 5);
  }
  if (h > 0.0f) SmokeColumn(pos, 0x78000000u, h, s);
}

// ---- CMagicSquare ----

CMagicSquare::CMagicSquare(const float pos_[3], std::uint32_t colour_, float spinSpeed_, double duration_, float size_)
    : duration(duration_), size(size_), colour(colour_), spinSpeed(spinSpeed_) {
  std::copy(pos_, pos_ + 3, pos);
}

// Here duration is a minimum, not a limit. With duration 5 and SetAlpha(0) at time 2 the square
// goes on until 5, and without that call it keeps making rings.
bool CMagicSquare::Update(double) {
  if (endMark && elapsed >= duration) return false;
  for (int n = ticks(Span(*this), 0.1); n > 0; --n) {
    const float at[3] = {pos[0], pos[1] + 0.3f, pos[2]};
    const float rho = static_cast<float>(elapsed) * spinSpeed;
    CPrimitive* p = NewPrimitive("s_ring0", Template(at, size, size, colour, rho), 5, 0.5);
    if (!p) continue;
    // Rings start 0.1 apart and live 0.5, so about five overlap. At spinSpeed 1 each starts 0.1
    // radian beyond the one before and turns 0.2 during its life.
    const float turned = rho + 0.2f * spinSpeed;
    p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turned, nullptr, 1);
    Envelope(p, 0.1f, 0.7f);
    p->depthTest = 1;
  }
  return true;
}

// Moves the centre for rings made from now on; those already spawned are not touched. The pointer
// is dereferenced at once and must not be null.
void CMagicSquare::SetPosition(const D3DXVECTOR3* position) {
  pos[0] = position->x, pos[1] = position->y, pos[2] = position->z;
}

// Acts as a switch, not a fade: zero asks for the end, and a later nonzero value withdraws the
// request.
void CMagicSquare::SetAlpha(int alpha) { endMark = alpha == 0 ? 1 : 0; }

// ---- CSkill ----

CSkill::CSkill(const float pos_[3], std::uint32_t colour_, double speed_, float size_, float height_)
    : size(size_), height(height_), colour(colour_), speed(speed_) {
  std::copy(pos_, pos_ + 3, pos);
}

bool CSkill::Update(double) {
  if (endMark) return false;
  // Without a positive speed the aura has no clock: it ends unseen.
  if (!(speed > 0.0) || !std::isfinite(speed)) return false;
  // Speed divides periods and lives alike, so the look is kept while the pace changes. At speed 2
  // streaks come every 0.01 and rings every 0.05.
  const double k = speed;
  const float S = size;
  const std::uint32_t rgb = colour & 0x00FFFFFFu;
  for (int n = ticks(Span(*this), 0.02 / k); n > 0; --n) {
    const double life = UniformLife(0.4, 0.6) * 0.3 / k;
    const float w = Uniform(0.02f, 0.06f) * S;
    const float l = Uniform(0.8f, 1.6f) * S;
    const float q = Uniform(0.7f, 0.9f);
    const float a = kTwoPi * Unit();
    const float c = std::cos(a), s = std::sin(a);
    // Streaks start on a circle of 0.7 to 0.9 S and flare to 1.25 times that radius while rising 2
    // to 3 S. With S = 1 and q = 0.8 the radius goes from 0.8 to 1.0.
    const float A[3] = {pos[0] + q * S * c, pos[1], pos[2] + q * S * s};
    const float B[3] = {pos[0] + 1.25f * q * S * c, pos[1] + (2.0f + Unit()) * S, pos[2] + 1.25f * q * S * s};
    StreakPrimitive("effect06", A, B, w, l, WithAlpha(rgb, 0x78), 5, life, 0.2f, 0.8f);
  }
  if (ringCount >= 4) return false;
  for (int n = ticks(Span(*this), 0.1 / k); n > 0; --n) {
    const float at[3] = {pos[0], pos[1] + 0.3f, pos[2]};
    SpawnPrimitiveFast("circle_18", at, 0.3 / k, 1.6f * S, WithAlpha(rgb, 0x78), 5);
    PillarShape shape;
    // The pillar widens from 0.7 S to S while its height sinks to zero, so it flattens into the
    // ground ring spawned with it.
    shape.scale[0] = shape.scale[2] = 0.7f * S;
    shape.scale[1] = height;
    shape.target[0] = shape.target[2] = S;
    shape.target[1] = 0.0f;
    Pillar(at, shape, WithAlpha(rgb, 0x64), 0.3 / k);
    // Leaving inside the loop keeps the aura at four rings even when one long frame covers several
    // ticks. The count rises whether or not Pillar succeeded.
    if (++ringCount >= 4) return false;
  }
  return ringCount < 4;
}

void CSkill::SetPosition(const D3DXVECTOR3* position) {
  pos[0] = position->x, pos[1] = position->y, pos[2] = position->z;
}

// Unlike CMagicSquare there is no duration to wait for: zero ends the aura at its next Update.
void CSkill::SetAlpha(int alpha) { endMark = alpha == 0 ? 1 : 0; }

}  // namespace efEffect
