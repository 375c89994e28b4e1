// The spawn functions of effect parts: single parts, ring models, flashes,
// glow and ball bursts, sparks and streaks, rings, impacts and slashes,
// crosses, smoke, moving sparks, blood, their compositions and the colour
// tables by type.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/tracks.h"
#include "platform/log.h"
#include "render/geometry.h"
#include "render/texture.h"
#include "vlib/convert.h"

namespace efEffect {

namespace detail_catalog_a {

// One draw mapped linearly: a draw of 0 gives lo, a draw of 1 gives hi.
double UniformLife(double lo, double hi) { return lo + EffectRandom() * (hi - lo); }

// Common start of the flat parts here. The uv rectangle covers the whole picture; a caller that
// wants one strip or a flipped picture edits p.uv before building the part, as the spark balls do.
// Callers pass w and h as half sizes.
BillboardParam Template(const float pos[3], float w, float h, std::uint32_t colour, float rotation, float px,
                        float py) {
  BillboardParam p;
  const float size[2] = {w, h};
  const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  InitBillboardParam(&p, rotation, pos, size, colour, uv);
  p.anchor[0] = px;
  p.anchor[1] = py;
  return p;
}

// Can return null. Callers then skip that one part and go on with the rest of the effect, so none
// may touch the result unchecked.
CBillboard* NewBillboard(const char* texture, const BillboardParam& p, int kind, double life) {
  return Attach(new CBillboard(p, kind, life), texture);
}

CPrimitive* NewPrimitive(const char* texture, const BillboardParam& p, int kind, double life) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  return Attach(new CPrimitive(p, kind, 0, up, 0, life), texture);
}

// Turns a requested count into 0..64, dropping the fraction and the sign: -3.7 gives 3, 0.9 gives
// 0, and 200.5 logs 200 and gives 64. Infinity also ends at 64.
int CappedCount(double paramA, const char* what) {
  // Must come first: a NaN fails the > 64 test below, and converting it to int is undefined.
  if (std::isnan(paramA)) return 0;
  const double n = std::fabs(std::trunc(paramA));
  if (n > 64.0) {
    LogPrintf("%s: %g asked, 64 made", what, n);
    return 64;
  }
  return static_cast<int>(n);
}

// Steps parts that their owner holds itself, so elapsed is advanced here before Update sees it. A
// finished part is deleted and its slot set to null rather than erased, which keeps the other
// indices and the vector's size unchanged; null slots are skipped on later calls.
void StepOwnedBoxes(std::vector<CBillboard*>& boxes, double step) {
  for (CBillboard*& box : boxes) {
    if (!box) continue;
    box->elapsed += step;
    if (!box->Update(step)) {
      delete box;
      box = nullptr;
    }
  }
}

void Envelope(CBillboard* b, float in, float out) {
  b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &in, &out, 1);
}

// Only the end size is given here. The start is the size in the part's Template, which is why
// growing parts are built with size 0.
void SizeTo(CBillboard* b, float x, float y, EaseFunction ease) {
  const float to[2] = {x, y};
  b->channels[CHANNEL_SIZE].Set(LerpValue2, ease, to, nullptr, 2);
}

void PivotTo(CBillboard* b, float x, float y, EaseFunction ease) {
  const float to[2] = {x, y};
  b->channels[CHANNEL_ANCHOR].Set(LerpValue2, ease, to, nullptr, 2);
}

// Unpacks ARGB into the channel's order R, G, B, A, each over 255. 0x00C83232 becomes (0.784,
// 0.196, 0.196, 0), so a part sent to it also fades to clear.
void ColourTo(CBillboard* b, std::uint32_t argb) {
  const float to[4] = {static_cast<float>((argb >> 16) & 0xFFu) / 255.0f, static_cast<float>((argb >> 8) & 0xFFu) / 255.0f,
                       static_cast<float>(argb & 0xFFu) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
  b->channels[CHANNEL_COLOR].Set(LerpValue4, EaseLinear, to, nullptr, 4);
}

// The target is an absolute position, not an offset, so callers add the start position themselves.
void MoveTo(CBillboard* b, const float target[3], EaseFunction ease) {
  b->channels[CHANNEL_POSITION].Set(MoveToTarget, ease, target, nullptr, 3);
}

void Ballistic(CBillboard* b, const float v[3], const float g[3], EaseFunction ease) {
  b->channels[CHANNEL_POSITION].Set(MoveBallistic, ease, v, g, 3);
}

// The two angles are drawn in separate statements, which fixes the order of the draws; as
// arguments of one call their order would be unspecified and a repeated random sequence could give
// other directions.
void RandomDirection3(float out[3]) {
  const float e = Unit() * kTwoPi;
  const float a = Unit() * kTwoPi;
  const D3DXVECTOR3 d = DirectionFromAngles(e, a);
  out[0] = d.x;
  out[1] = d.y;
  out[2] = d.z;
}

// Same mapping as RandomDirection3, but the angles come from UnitBelowOne.
void DirectionBelowOne(float out[3]) {
  const float e = kTwoPi * UnitBelowOne();
  const float a = kTwoPi * UnitBelowOne();
  const D3DXVECTOR3 d = DirectionFromAngles(e, a);
  out[0] = d.x;
  out[1] = d.y;
  out[2] = d.z;
}

// Sparks and streaks: the spark kinds of the four spark functions.
enum class SparkShape { kHit, kBall, kStreakFlat, kStreakUpright };

// Common body of the four spark functions. For kHit and kBall, widthOrSize sets the width and
// lengthFactor sets both length and travel. For the streaks widthOrSize sets length and travel,
// and lengthFactor scales only the width. Each spark grows from zero length while narrowing to a
// third of its starting width.
void Sparks(SparkShape shape, const float pos[3], std::uint32_t colour, float widthOrSize, float lengthFactor,
            int count, double lifeBase, double delay) {
  const bool streak = shape == SparkShape::kStreakFlat || shape == SparkShape::kStreakUpright;
  const char* texture = shape == SparkShape::kBall ? "ball_03" : "hit2";
  for (int i = 0; i < count; ++i) {
    // The same for all sparks of a call: lifeBase 0.6 gives 0.21 s.
    const double life = 0.35 * lifeBase;
    // This angle is the picture's rotation in each shape, and for the streaks it is also the
    // flight direction below.
    const float a = Unit() * kTwoPi;
    float startW, endW, endLength, travelScale;
    if (streak) {
      // With widthOrSize 1.2, lengthFactor 0.5 and a factor of 1 drawn, q is 1.2: the width goes
      // from 0.126 to 0.042, the length from 0 to 1.2, and the travel is 1.44 to 2.16.
      const float q = Uniform(0.8f, 1.2f) * widthOrSize;
      startW = 0.21f * q * lengthFactor;
      endW = 0.07f * q * lengthFactor;
      endLength = q;
      travelScale = widthOrSize;
    } else {
      float w = Uniform(1.4f, 2.1f) * widthOrSize;
      // Balls use the same draws as hits but at half the width and 1.7 times the length, so the
      // number of random draws does not depend on which of the two is made.
      if (shape == SparkShape::kBall) w *= 0.5f;
      float length = Uniform(0.4f, 0.6f) * lengthFactor;
      if (shape == SparkShape::kBall) length *= 1.7f;
      startW = w;
      endW = w / 3.0f;
      endLength = length;
      travelScale = lengthFactor;
    }
    CPrimitive* p = NewPrimitive(texture, Template(pos, startW, 0.0f, colour, a), 5, life);
    if (!p) continue;
    SizeTo(p, endW, endLength, EaseLinear);
    float dir[3];
    // Flat streaks keep y at 0 and spread over the ground plane; upright ones keep z at 0 and
    // spread in the world's XY plane, whatever the view. Hits and balls take a free direction
    // unrelated to the angle a.
    if (shape == SparkShape::kStreakFlat) {
      dir[0] = std::sin(a), dir[1] = 0.0f, dir[2] = std::cos(a);
    } else if (shape == SparkShape::kStreakUpright) {
      dir[0] = std::sin(a), dir[1] = std::cos(a), dir[2] = 0.0f;
    } else {
      RandomDirection3(dir);
    }
    const float travel = Uniform(1.2f, 1.8f) * travelScale;
    // The spark flies against dir, while its axis below is set to dir itself. Both lie on one
    // line, so the picture still stretches along the flight.
    const float to[3] = {pos[0] - travel * dir[0], pos[1] - travel * dir[1], pos[2] - travel * dir[2]};
    MoveTo(p, to, EaseLinear);
    Envelope(p, 0.0f, streak ? 0.7f : 0.8f);
    p->depthTest = 0;
    // Staggers the start so the sparks do not all appear in one frame; with lifeBase 0.6 a draw of
    // 1 adds 0.03 s to the caller's delay.
    Delay(p, EffectRandom() * 0.05 * lifeBase + delay);
    std::copy(dir, dir + 3, p->axis);
    p->orient = 1;
    p->faceCamera = 1;
  }
}

// The glow and ball bursts.
struct BurstShape {
  // Range of the half size, drawn once per ball and used for both width and height.
  float sizeLo, sizeHi;
  // Range of a ball's life in seconds.
  double lifeLo, lifeHi;
  // speedFactor scales the whole random velocity, rise is added to its y part only, and gravity is
  // the y acceleration, negative for a pull downwards.
  float speedFactor, rise, gravity;
};

// Throws 16 balls in random directions, with size, life, speed and direction drawn afresh for
// each. For a glow burst of size 2 the speed is 1.2 to 2.4, times 2.5 gives 3 to 6, and 3.6 is
// added upwards against a gravity of -20.
void Burst(const BurstShape& shape, const float pos[3], std::uint32_t colour, float s, double delay) {
  for (int i = 0; i < 16; ++i) {
    const double life = UniformLife(shape.lifeLo, shape.lifeHi);
    const float half = Uniform(shape.sizeLo, shape.sizeHi);
    CBillboard* b = NewBillboard("ball_03", Template(pos, half, half, colour), 5, life);
    if (!b) continue;
    b->depthTest = 0;
    Delay(b, delay);
    const float speed = Uniform(0.6f, 1.2f) * s;
    float dir[3];
    RandomDirection3(dir);
    const float k = shape.speedFactor * speed;
    const float v[3] = {k * dir[0], k * dir[1] + shape.rise, k * dir[2]};
    const float g[3] = {0.0f, shape.gravity, 0.0f};
    Ballistic(b, v, g, EaseRoot2);
    Envelope(b, 0.2f, 0.8f);
  }
}

// The three parts of a hit glow (steps 3 to 5 of an impact).
void Glows(const float pos[3], std::uint32_t colour, float s, float rotation, float k, float lengthFactor,
           double delay) {
  // Factors of the final half size; the parts share rotation, life and delay and grow from
  // nothing.
  const struct {
    const char* texture;
    float factor;
  } kGlows[3] = {{"ball_02", 0.4f}, {"ball_02", 0.9f}, {"hit1", 1.2f}};
  for (const auto& g : kGlows) {
    CBillboard* b = NewBillboard(g.texture, Template(pos, 0.0f, 0.0f, colour, rotation), 5, 0.2);
    if (!b) continue;
    b->depthTest = 0;
    Delay(b, delay);
    // Width and height are scaled apart: k widens, lengthFactor stretches. With s 1, k 1.3 and
    // lengthFactor 2 the "hit1" part ends at 1.56 by 2.4; with both at 1 the glow stays square.
    SizeTo(b, g.factor * s * k, g.factor * s * lengthFactor, EaseRoot2);
    Envelope(b, 0.0f, 0.7f);
  }
}

}  // namespace detail_catalog_a

using namespace detail_catalog_a;

// ---- single parts ----

namespace detail_catalog_a {

// A square part that grows from nothing to endSize and ignores depth, so scenery does not cut it.
// SpawnBillboard and SpawnBillboardFast differ only in the ease they pass. Null when the part
// could not be made.
CBillboard* GrowingBillboard(const char* texture, const float pos[3], double life, float endSize,
                             std::uint32_t colour, int kind, EaseFunction ease, float fadeFrom) {
  CBillboard* b = NewBillboard(texture, Template(pos, 0.0f, 0.0f, colour), kind, life);
  if (!b) return nullptr;
  SizeTo(b, endSize, endSize, ease);
  Envelope(b, 0.0f, fadeFrom);
  b->depthTest = 0;
  return b;
}

// The counterpart of GrowingBillboard for primitives, but depth tested. A null axis leaves axis
// and orient as the constructor set them.
CPrimitive* GrowingPrimitive(const char* texture, const float pos[3], double life, float endSize,
                             std::uint32_t colour, int kind, const float* axis, EaseFunction ease) {
  CPrimitive* p = NewPrimitive(texture, Template(pos, 0.0f, 0.0f, colour), kind, life);
  if (!p) return nullptr;
  SizeTo(p, endSize, endSize, ease);
  Envelope(p, 0.0f, 0.7f);
  p->depthTest = 1;
  if (axis) {
    std::copy(axis, axis + 3, p->axis);
    p->orient = 1;
  }
  return p;
}

// A textured ring coloured from colourA to colourB that widens from nothing. Returns null when the
// mesh cannot be built, after deleting the model; a missing texture does not stop it.
// SpawnTexturedModel asks for the facing form, SpawnTexturedModel2 for the other.
CEffectModel* RingModel(const float pos[3], std::uint32_t colourA, float scale, std::uint32_t colourB, float repeatV,
                        double life, bool facing) {
  EffectModelParams params;
  std::copy(pos, pos + 3, params.position);
  // Starts at zero scale, the point scaleTween grows it from.
  params.scale[0] = params.scale[1] = params.scale[2] = 0.0f;
  params.colour0 = colourA;
  params.colour1 = colourB;
  params.textureWindow[2] = 8.0f;
  params.textureWindow[3] = repeatV;
  auto* m = new CEffectModel(params, 5, life);
  if (!m->model.BuildShape(32, 0.5f, 1.0f)) {
    delete m;
    return nullptr;
  }
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, "effect06")) {
    m->SetTexture(t);
    // Gives back the reference LoadEffectTexture handed out, once the model has been given the
    // texture.
    t->Release();
  }
  // The y target stays 0, so the ring grows in its own plane and keeps flat.
  const float grown[3] = {scale, 0.0f, scale};
  m->scaleTween.Set(MoveToTarget, EaseRoot2, grown, nullptr, 3);
  const float in = 0.0f, out = 0.7f;
  m->alphaTween.Set(FadeWindow, EaseLinear, &in, &out, 1);
  auto channel = [](std::uint32_t c, int shift) { return static_cast<float>((c >> shift) & 0xFFu) / 255.0f; };
  m->model.SetRingColor(channel(colourA, 16), channel(colourA, 8), channel(colourA, 0), channel(colourA, 24),
                        channel(colourB, 16), channel(colourB, 8), channel(colourB, 0), channel(colourB, 24),
                        EaseLinear);
  // A ring turned to the viewer would cut through ground and bodies, so its depth test is switched
  // off too; otherwise both fields keep the model's defaults.
  if (facing) {
    m->faceCamera = 1;
    m->depthTest = 0;
  }
  return m;
}

}  // namespace detail_catalog_a

CBillboard* SpawnBillboard(const char* texture, const float pos[3], double life, float endSize, std::uint32_t colour,
                           int kind) {
  return GrowingBillboard(texture, pos, life, endSize, colour, kind, EaseRoot2);
}

CBillboard* SpawnBillboardFast(const char* texture, const float pos[3], double life, float endSize,
                               std::uint32_t colour, int kind) {
  return GrowingBillboard(texture, pos, life, endSize, colour, kind, EaseRoot4);
}

CPrimitive* SpawnPrimitive(const char* texture, const float pos[3], double life, float endSize, std::uint32_t colour,
                           const float* axis) {
  return GrowingPrimitive(texture, pos, life, endSize, colour, 5, axis, EaseRoot2);
}

CPrimitive* SpawnPrimitiveFast(const char* texture, const float pos[3], double life, float endSize,
                               std::uint32_t colour, int kind) {
  return GrowingPrimitive(texture, pos, life, endSize, colour, kind, nullptr, EaseRoot4);
}

CEffectModel* SpawnTexturedModel(const float pos[3], std::uint32_t colourA, float scale, std::uint32_t colourB,
                                 float repeatV, double life) {
  return RingModel(pos, colourA, scale, colourB, repeatV, life, true);
}

CEffectModel* SpawnTexturedModel2(const float pos[3], std::uint32_t colourA, float scale, std::uint32_t colourB,
                                  float repeatV, double life) {
  return RingModel(pos, colourA, scale, colourB, repeatV, life, false);
}

// ---- flashes, bursts, sparks ----

void SpawnFlash(const float pos[3], std::uint32_t startRgb, float size, std::uint32_t endColour, double life,
                double delay) {
  // Each part has its own alpha because startRgb carries none: WithAlpha joins the two. The sizes
  // stay fixed for the whole life.
  const struct {
    const char* texture;
    float factor;
    std::uint32_t alpha;
    float rotation;
  } kParts[3] = {{"shine_00", 0.6f, 200, 0.0f}, {"shine_00", 1.4f, 100, 0.1f}, {"ball_03", 0.4f, 240, 0.0f}};
  for (const auto& k : kParts) {
    const float half = k.factor * size;
    CBillboard* b = NewBillboard(k.texture, Template(pos, half, half, WithAlpha(startRgb, k.alpha), k.rotation), 5, life);
    if (!b) continue;
    Delay(b, delay);
    b->depthTest = 0;
    // This is the flash's only fade, as no envelope is set. The callers' end colours therefore
    // have alpha 0; one with a higher alpha would still be visible when the part ends.
    ColourTo(b, endColour);
  }
}

// The burst takes the caller's colour while the flash keeps fixed ones. SpawnGlowBurstSound lets
// the caller choose both flash colours.
void SpawnGlowBurst(const float pos[3], std::uint32_t colour, float size, double delay) {
  Burst({0.2f, 0.5f, 0.35, 0.5, 2.5f, 1.8f * size, -20.0f}, pos, colour, size, delay);
  SpawnFlash(pos, 0xC86432u, size, 0x00C83232u, 0.2, delay);
}

void SpawnGlowBurstSound(const float pos[3], std::uint32_t colour, float size, std::uint32_t flashRgb,
                         std::uint32_t flashEnd) {
  Burst({0.25f, 0.5f, 0.35, 0.5, 2.5f, 1.8f * size, -20.0f}, pos, colour, size, 0.0);
  SpawnFlash(pos, flashRgb, size, flashEnd, 0.2, 0.0);
  // The size limit is inclusive: exactly 3 still plays "sb002".
  PlayEffectSound(size <= 3.0f ? "sb002" : "sb000", 100, 0.0);
}

void SpawnTypedGlowBurst(const EffectRequest& request) {
  // The request carries the type as a float in param1 and the size in scale[0]. A type outside 1
  // to 6 is not rejected; the colour tables answer it with their row 0.
  const int type = varune::to_i32(request.param1.AsFloat());
  SpawnGlowBurstSound(request.position, BurstColourByType(type), request.scale[0], FlashColourByType(type),
                      FlashEndColourByType(type));
}

// Ball size follows the clamped c, but speed and rise follow the real size, so beyond 4.5 a burst
// flies further without its balls getting bigger. Gravity is weaker for small bursts: size 2 gives
// -(33 - 20) = -13, and from size 4 up it is the full -33.
void SpawnBallBurst(const float pos[3], std::uint32_t colour, float size) {
  const float c = std::clamp(size, 1.5f, 4.5f);
  const float gravity = -(33.0f - std::max(0.0f, 10.0f * (4.0f - size)));
  Burst({0.05f * c, 0.12f * c, 0.25, 0.35, 3.0f, 3.0f * size, gravity}, pos, colour, size, 0.0);
}

void SpawnHitSparks(const float pos[3], std::uint32_t colour, float widthFactor, float lengthFactor,
                    double lifeBase, double delay) {
  Sparks(SparkShape::kHit, pos, colour, widthFactor, lengthFactor, 12, lifeBase, delay);
}

void SpawnBallSparks(const float pos[3], std::uint32_t colour, float widthFactor, float lengthFactor, int count,
                     double lifeBase, double delay) {
  Sparks(SparkShape::kBall, pos, colour, widthFactor, lengthFactor, count, lifeBase, delay);
}

void SpawnHitStreaks(const float pos[3], std::uint32_t colour, float size, int count, float lengthFactor,
                     double lifeBase, double delay) {
  Sparks(SparkShape::kStreakFlat, pos, colour, size, lengthFactor, count, lifeBase, delay);
}

// Makes upright streaks, not the free-flying needles of SpawnHitSparks: size sets length and
// travel, lengthFactor only the width.
void SpawnHitSparks2(const float pos[3], std::uint32_t colour, float size, int count, float lengthFactor,
                     double lifeBase, double delay) {
  Sparks(SparkShape::kStreakUpright, pos, colour, size, lengthFactor, count, lifeBase, delay);
}

void SpawnMagicRings(const float pos[3], std::uint32_t colour, float size, int count, float lengthFactor,
                     double delay) {
  // lengthFactor acts on the flashes alone; the rings below grow by size. With size 1 and
  // lengthFactor 1.4 the flashes are of size 2.1 and 2.8.
  SpawnFlash(pos, 0xC86432u, 1.5f * size * lengthFactor, 0x00C83232u, 0.2, delay);
  SpawnFlash(pos, 0xC86432u, 2.0f * size * lengthFactor, 0x00C83232u, 0.2, delay);
  const std::uint32_t ring = HalfAlpha(colour);
  // Both pictures start together and each repeats count times, 0.05 s apart: count 2 makes four
  // rings, two at once and two 0.05 s later. A count of 0 leaves only the flashes.
  for (const auto& [texture, factor] : {std::pair{"circle_11", 1.5f}, std::pair{"circle_30", 2.8f}}) {
    for (int i = 0; i < count; ++i) {
      if (CBillboard* b = SpawnBillboard(texture, pos, 0.3, factor * size, ring, 5)) Delay(b, 0.05 * i + delay);
    }
  }
}

void SpawnRingPair(const float pos[3], std::uint32_t colour, float size, double delay) {
  for (int i = 0; i < 2; ++i) {
    if (CBillboard* b = SpawnBillboard("circle_11", pos, 0.4, 1.5f * size, HalfAlpha(colour), 5))
      Delay(b, 0.05 * i + delay);
  }
}

// ---- impacts and slashes ----

void SpawnImpact(const float pos[3], std::uint32_t colour1, float size, float rotation, std::uint32_t colour2,
                 float lengthFactor, bool streaks, double delay) {
  const float s = size, L = lengthFactor;
  // A needle that shoots out: its width shrinks to 0 while its length grows from 0 to 5 × size.
  if (CBillboard* b = NewBillboard("ball_03", Template(pos, 0.3f * s * L, 0.0f, colour1, rotation), 5, 0.2)) {
    b->depthTest = 0;
    Delay(b, delay);
    SizeTo(b, 0.0f, 5.0f * s, EaseLinear);
    Envelope(b, 0.1f, 0.7f);
  }
  // Lets the glows widen by only 30% of the extra length: L 1.2 gives 1.06, L 2 gives 1.3, and L
  // of 1 or less leaves the width alone.
  const float k = L > 1.0f ? 1.0f + 0.3f * (L - 1.0f) : 1.0f;
  Glows(pos, colour2, s, rotation, k, L, delay);
  if (!streaks) return;
  const float S = 1.5f * s;
  for (int i = 0; i < 2; ++i) {
    // The anchors at 2.5 and 3.0 hold the two streaks off the centre by different amounts; the
    // second also starts 0.05 s later.
    const BillboardParam p = Template(pos, 0.2f * S * L, 0.0f, HalfAlpha(colour2), rotation, 0.0f, 2.5f + 0.5f * i);
    CBillboard* b = NewBillboard("hit2", p, 5, 0.2);
    if (!b) continue;
    b->depthTest = 0;
    Delay(b, 0.05 * i + delay);
    // Narrows to a third while the length grows from 0 to S, as the sparks do.
    SizeTo(b, 0.2f * S * L / 3.0f, S, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
  }
}

void SpawnHitFlash(const float pos[3], std::uint32_t colour, float size, double delay) {
  Glows(pos, colour, size, 0.0f, 1.0f, 1.0f, delay);
}

void SpawnDirectedImpact(const EffectRequest& request, double delay) {
  std::uint32_t A = 0, B = 0;
  DirectedImpactColours(varune::to_i32(request.param2.AsFloat()), &A, &B);
  // param1 is an angle in degrees. A negative one gets a single turn added, -90 becoming 270; a
  // negative rotation[0] then mirrors left and right, turning 270 into 90. The order matters,
  // since the mirror step expects an angle that is already from 0 up.
  float deg = request.param1.AsFloat();
  if (deg < 0.0f) deg += 360.0f;
  if (request.rotation[0] < 0.0f) deg = 360.0f - deg;
  const float rad = deg * 3.1415927f / 180.0f;
  const float* p = request.position;
  const float c = request.scale[0];
  if (CBillboard* b = NewBillboard("ball_03", Template(p, 0.25f * c, 0.0f, A, rad), 5, 0.2)) {
    b->depthTest = 0;
    Delay(b, delay);
    SizeTo(b, 0.0f, 5.0f * c, EaseLinear);
    Envelope(b, 0.1f, 0.7f);
  }
  for (const auto& [texture, factor] : {std::pair{"ball_02", 0.9f}, std::pair{"hit1", 1.2f}}) {
    CBillboard* b = NewBillboard(texture, Template(p, 0.0f, 0.0f, B, rad), 5, 0.2);
    if (!b) continue;
    b->depthTest = 0;
    Delay(b, delay);
    SizeTo(b, factor * c, factor * c, EaseRoot2);
    Envelope(b, 0.0f, 0.7f);
  }
  const float S = 1.5f * c;
  if (CBillboard* b = NewBillboard("hit2", Template(p, 0.15f * S, 0.0f, B, rad), 5, 0.2)) {
    b->depthTest = 0;
    Delay(b, delay);
    SizeTo(b, 0.05f * S, S, EaseLinear);
    // Angle 0 points up and 90 degrees towards +x. The streak flies 4 × size that way in the
    // world's XY plane, matching the rotation given to its picture.
    const float to[3] = {p[0] + std::sin(rad) * 4.0f * c, p[1] + std::cos(rad) * 4.0f * c, p[2]};
    MoveTo(b, to, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
  }
}

void SpawnDirectedImpactSound(const EffectRequest& request) {
  SpawnDirectedImpact(request, 0.0);
  PlayEffectSound("sb024", 100, 0.0);
}

void SpawnSlashStreakPair(const float pos[3], float size, float rotation, float lengthFactor, double life) {
  // The reverse of the streaks in SpawnImpact: these widen while they shorten. Size 1 and
  // lengthFactor 1.2 give S 1.5 and W 0.36, so the width goes from 0.12 to 0.36 and the length
  // from 1.5 to 0.15.
  const float S = 1.5f * size, W = 0.2f * S * lengthFactor;
  for (int i = 0; i < 2; ++i) {
    // Negative anchors put the streaks on the other side of pos from those of SpawnImpact, so
    // TwinSlash calls this at two opposite rotations to cover both sides.
    const BillboardParam p = Template(pos, W / 3.0f, S, 0xC8C86432u, rotation, 0.0f, -2.0f - 0.1f * i);
    CBillboard* b = NewBillboard("hit2", p, 5, life);
    if (!b) continue;
    SizeTo(b, W, 0.1f * S, EaseLinear);
    Envelope(b, 0.1f, 0.9f);
    Delay(b, 0.02 * i);
    b->depthTest = 0;
  }
}

void SpawnTwinSlash(const float pos[3], float size, float rotation) {
  // Only the horizontal part of the view is used, so the slash line turns with the camera but does
  // not tilt with it.
  const float* view = CEffectScene::Get().viewDir;
  D3DXVECTOR3 v(view[0], 0.0f, view[2]);
  const float flat = std::sqrt(v.x * v.x + v.z * v.z);
  // Negated so that a NaN length takes this branch too; it also keeps the division below from a
  // length near 0.
  if (!(flat >= 1e-6f)) {
    v = D3DXVECTOR3(0.0f, 0.0f, 1.0f);  // seen from straight above: no turn
  } else {
    v.x /= flat;
    v.z /= flat;
  }
  const D3DXVECTOR3 forward(0.0f, 0.0f, 1.0f);
  D3DXVECTOR3 axis;
  float angle = 0.0f;
  // Finds the turn from +z to the flattened view; the same turn is then applied to a direction
  // laid out in the XY plane.
  RotationBetween(&forward, &v, &axis, &angle);
  D3DXMATRIX m;
  D3DXMatrixRotationAxis(&m, &axis, angle);
  // The line through the three slash points lies 0.4π, or 72 degrees, off the slash's own
  // rotation.
  const float a = rotation - 0.4f * 3.1415927f;
  const D3DXVECTOR3 local(std::sin(a), std::cos(a), 0.0f);
  D3DXVECTOR3 d;
  D3DXVec3TransformNormal(&d, &local, &m);
  // The outer points sit 0.6 × size on either side of pos.
  const float o[3] = {0.6f * size * d.x, 0.6f * size * d.y, 0.6f * size * d.z};
  const float before[3] = {pos[0] - o[0], pos[1] - o[1], pos[2] - o[2]};
  const float after[3] = {pos[0] + o[0], pos[1] + o[1], pos[2] + o[2]};
  // Two opposite rotations at three points make six pairs, twelve streaks in all.
  for (const float r : {rotation, rotation + 3.1415927f}) {
    for (const float* at : {before, pos, after}) SpawnSlashStreakPair(at, size, r, 1.2f, 0.2);
  }
  // The sparks, rings and flashes wait 0.2 s, which is the life of a slash streak, so they break
  // out as the first streaks end.
  SpawnBallSparks(pos, 0x8CC86432u, 0.15f, 1.1f * size, 8, 0.6, 0.2);
  SpawnMagicRings(pos, 0xDCC85032u, size, 1, 1.1f, 0.2);
  for (const float* at : {before, after}) {
    // 1.65 and 2.2 are the sizes SpawnMagicRings gives its own flashes at pos (1.5 × 1.1 and 2.0 ×
    // 1.1), so all three points flash alike. Keep them in step if either changes.
    SpawnFlash(at, 0xC86432u, 1.65f * size, 0x00C83232u, 0.2, 0.2);
    SpawnFlash(at, 0xC86432u, 2.2f * size, 0x00C83232u, 0.2, 0.2);
  }
}

void SpawnCrossBurst(const float pos[3], float size) {
  for (int i = 0; i < 3; ++i) {
    CBillboard* b = NewBillboard("cross_01", Template(pos, 6.0f * size, 6.0f * size, 0x78C85032u), 5, 1.2);
    if (!b) continue;
    // The crosses close in from six times their final size, each 0.1 s after the one before; the
    // three "ef044" delays below match these starts.
    SizeTo(b, size, size, EaseSqrtFirst30);
    Envelope(b, 0.01f, 1.0f);
    Delay(b, 0.1 * i);
    b->depthTest = 0;
  }
  PlayEffectSound("ef014", 90, 0.0);
  for (const double d : {0.0, 0.1, 0.2}) PlayEffectSound("ef044", 100, d);
  PlayEffectSound("ef109b", 100, 0.0);
}

// ---- smoke, moving sparks, blood ----

CBillboard* SpawnSmokeBillboard(const float pos[3], std::uint32_t colour, float size, const float* velocity) {
  // One draw sets both sizes: the puff starts at half size q and ends at 2q. With size 1 that is
  // 0.4 to 0.6 growing to 0.8 to 1.2.
  const float q = Uniform(0.4f, 0.6f) * size;
  const double life = UniformLife(0.7, 0.9);
  CBillboard* b = NewBillboard("smoke", Template(pos, q, q, colour), 2, life);
  if (!b) return nullptr;
  // Without a velocity the position channel is left unset and the smoke stays where it is.
  if (velocity) b->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseLinear, velocity, nullptr, 3);
  SizeTo(b, 2.0f * q, 2.0f * q, EaseLinear);
  Envelope(b, 0.15f, 0.7f);
  return b;
}

bool SpawnSmokePuff(const float pos[3], std::uint32_t colour, float size, const float* velocity,
                    double startElapsed) {
  // Two puffs raised by a quarter of size: a full one over pos and a smaller one, 0.5 to 0.7 as
  // large, beside it. Both start at startElapsed, so they can appear already grown. The result is
  // true even when a part could not be made.
  const float first[3] = {pos[0], pos[1] + 0.25f * size, pos[2]};
  if (CBillboard* b = SpawnSmokeBillboard(first, colour, size, velocity)) b->elapsed = startElapsed;
  const float a = Unit() * kTwoPi;
  // Distance of the second puff from the centre: a draw of 0 gives 0.7 × size, a draw of 1 gives
  // 0.5 × size.
  const float k = 0.7f - Unit() * 0.2f;
  const float m = Uniform(0.5f, 0.7f);
  const float second[3] = {pos[0] + std::cos(a) * k * size, pos[1] + 0.25f * size, pos[2] + std::sin(a) * k * size};
  if (CBillboard* b = SpawnSmokeBillboard(second, colour, m * size, velocity)) b->elapsed = startElapsed;
  return true;
}

void SpawnSmoke(const float pos[3], std::uint32_t colour, float size) {
  auto* smoke = new CSmoke(pos, size, colour, nullptr, 0.012, 1.0f, 0.0f);
  // Starts the column 0.2 s into its time, so it does not begin empty.
  smoke->elapsed = 0.2;
}

bool SpawnRaisedSmoke(const float pos[3], std::uint32_t colour, float size, const float* velocity,
                      double startElapsed) {
  // Lifted by a quarter of size, like the puffs of SpawnSmokePuff; the caller picks how far along
  // it starts.
  const float at[3] = {pos[0], pos[1] + 0.25f * size, pos[2]};
  auto* smoke = new CSmoke(at, size, colour, velocity, 0.015, 1.0f, 0.0f);
  smoke->elapsed = startElapsed;
  return true;
}

CPrimitive* SpawnStreakPrimitive(const float pos[3], std::uint32_t colour, float height, float width,
                                 const float velocity[3], float factor, double life) {
  CPrimitive* p = NewPrimitive("ball_03", Template(pos, 0.7f * width, 0.7f * height, colour), 2, life);
  if (!p) return nullptr;
  SizeTo(p, width, height, EaseRoot2);
  // velocity serves twice, as the path and as the axis. factor scales it into a distance: velocity
  // (0, 2, 0) with factor 0.5 ends 1 above pos.
  const float to[3] = {pos[0] + factor * velocity[0], pos[1] + factor * velocity[1], pos[2] + factor * velocity[2]};
  MoveTo(p, to, EaseRoot2);
  Envelope(p, 0.1f, 0.8f);
  std::copy(velocity, velocity + 3, p->axis);
  p->faceCamera = 1;
  return p;
}

CBillboard* SpawnSparkBallOut(const float pos[3], std::uint32_t colour, double life, float height, float width,
                              float rotation, float endPivot) {
  BillboardParam p = Template(pos, 0.7f * width, 0.7f * height, colour, rotation);
  // Shows only the first quarter of the picture's width.
  p.uv[2] = 0.25f;
  CBillboard* b = NewBillboard("spark_ball", p, 5, life);
  if (!b) return nullptr;
  SizeTo(b, width, height, EaseRoot2);
  // The anchor slides from 0 to endPivot while the ball grows, which carries it away from pos.
  PivotTo(b, 0.0f, endPivot, EaseRoot2);
  Envelope(b, 0.1f, 0.8f);
  b->depthTest = 0;
  return b;
}

CBillboard* SpawnSparkBallIn(const float pos[3], std::uint32_t colour, float height, float width, float rotation,
                             float startPivot, double life) {
  BillboardParam p = Template(pos, width, height, colour, rotation, 0.0f, startPivot);
  // v runs from 1 to 0, which flips the picture upside down against SpawnSparkBallOut; u again
  // covers the first quarter.
  p.uv[1] = 1.0f;
  p.uv[2] = 0.25f;
  p.uv[3] = 0.0f;
  CBillboard* b = NewBillboard("spark_ball", p, 5, life);
  if (!b) return nullptr;
  SizeTo(b, 0.4f * width, 0.4f * height, EaseRoot2);
  // The anchor moves from startPivot to 0.4 as the ball shrinks to 0.4 of its size, so it is drawn
  // in towards pos.
  PivotTo(b, 0.0f, 0.4f, EaseSquare);
  Envelope(b, 0.2f, 0.9f);
  b->depthTest = 0;
  return b;
}

namespace detail_catalog_a {

// One blood drop: a sprite playing four cells of "blood_00" once.
CBBSprite* BloodDrop(const float pos[3], float half, float rotation, float pivotY, std::uint32_t firstFrame) {
  // Four frames over 0.5 s, the same as the part's life: change one and the other must follow, or
  // the animation is cut short or runs out early.
  auto* s = new CBBSprite(Template(pos, half, half, 0xFFFFFFFFu, rotation, 0.0f, pivotY), 2, 0.5);
  s->sheet.mode = 2;
  s->sheet.duration = 0.5;
  s->sheet.cellSize[0] = s->sheet.cellSize[1] = 0.25f;
  s->sheet.columns = 4;
  s->sheet.frameCount = 4;
  // With four columns, first frames 0, 4 and 12 begin the first, second and fourth rows, so the
  // four frames of a drop stay within one row.
  s->sheet.firstFrame = firstFrame;
  s->sheet.easing = EaseLinear;
  if (!Attach(s, "blood_00")) return nullptr;
  SizeTo(s, 2.0f * half, 2.0f * half, EaseLinear);
  Envelope(s, 0.1f, 0.8f);
  s->depthTest = 0;
  return s;
}

void BloodRing(const float pos[3], float size, bool oddFirst) {
  for (int i = 0; i < 12; ++i) {
    const float half = Uniform(0.3f, 0.6f) * size;
    const float rotation = Unit() * kTwoPi;
    // Picks the animation row. oddFirst gives six drops of each; otherwise i of 0, 4 and 8 take
    // frame 4 and the other nine take frame 12.
    const bool twelve = oddFirst ? (i % 2 == 1) : (i % 4 != 0);
    CBBSprite* s = BloodDrop(pos, half, rotation, 0.9f, twelve ? 12u : 4u);
    if (!s) continue;
    PivotTo(s, 0.0f, 1.1f, EaseLinear);
    // Spreads the drops over 0.055 s.
    Delay(s, 0.005 * i);
  }
}

}  // namespace detail_catalog_a

void SpawnBloodSplash(const float pos[3], float size) { BloodRing(pos, size, false); }

void SpawnBloodBurst(const float pos[3], float size) {
  // Adds to the ring one larger, unturned drop centred on pos, playing the first row.
  BloodRing(pos, size, true);
  BloodDrop(pos, 0.9f * size, 0.0f, 0.0f, 0u);
}

// ---- compositions ----

void SpawnBurstRing(const float pos[3], float size) {
  // Bigger balls but a single ring of each picture; SpawnBurstRings uses smaller balls, doubles
  // the rings and adds streaks.
  SpawnBallBurst(pos, 0xC8C86432u, 1.5f * size);
  SpawnMagicRings(pos, 0xF0C85032u, size, 1, 1.4f, 0.0);
}

void SpawnBurstRings(const float pos[3], float size) {
  SpawnBallBurst(pos, 0xC8C86432u, size);
  SpawnMagicRings(pos, 0xF0C83232u, size, 2, 1.4f, 0.0);
  SpawnHitSparks2(pos, 0xF0C83232u, 1.2f * size, 12, 1.0f, 0.8, 0.0);
}

void SpawnSparkFlash(const float pos[3], float size) {
  SpawnHitSparks(pos, 0xC8C83232u, 0.15f, 1.4f * size, 0.6, 0.0);
  SpawnFlash(pos, 0xC86432u, 1.5f * size, 0x00C83232u, 0.2, 0.0);
  SpawnFlash(pos, 0xC86432u, 2.0f * size, 0x00C83232u, 0.2, 0.0);
}

void SpawnSparkFlash2(const float pos[3], float size) {
  SpawnHitSparks(pos, 0xC8C86432u, 0.1f, size, 1.0, 0.0);
  SpawnFlash(pos, 0xC86432u, 1.5f * size, 0x00C83232u, 0.2, 0.0);
  SpawnFlash(pos, 0xC86432u, 2.0f * size, 0x00C83232u, 0.2, 0.0);
  SpawnHitSparks2(pos, 0xF0C83232u, 1.2f * size, 12, 1.0f, 0.8, 0.0);
}

void SpawnImpactSparks(const float pos[3], float size, float rotation) {
  SpawnImpact(pos, 0xA0C85032u, size, rotation, 0xDCC85032u, 1.2f, true, 0.0);
  SpawnBallSparks(pos, 0x8CC86432u, 0.15f, 1.1f * size, 8, 0.6, 0.0);
}

// SpawnImpactSparks with upright streaks added; the delay is handed to all three so they stay
// together.
void SpawnImpactSet(const float pos[3], float size, float rotation, double delay) {
  SpawnImpact(pos, 0xA0C85032u, size, rotation, 0xDCC85032u, 1.2f, true, delay);
  SpawnBallSparks(pos, 0x8CC86432u, 0.15f, 1.1f * size, 8, 0.6, delay);
  SpawnHitSparks2(pos, 0xF0C85032u, 1.2f * size, 12, 0.5f, 0.8, delay);
}

void SpawnImpactSetWide(const float pos[3], float size, float rotation) {
  // Length factor 2 widens the glows by 1.3 and doubles their length, and the two trailing streaks
  // are switched off.
  SpawnImpact(pos, 0x78DC4669u, size, rotation, 0xC8DC4669u, 2.0f, false, 0.0);
  SpawnBallSparks(pos, 0x8CC86496u, 0.3f, 1.1f * size, 6, 0.6, 0.0);
  SpawnHitSparks2(pos, 0xF0C83232u, 1.2f * size, 12, 0.5f, 0.8, 0.0);
}

void SpawnImpactSmall(const float pos[3], float size, float rotation) {
  SpawnImpact(pos, 0x8C5A5AE6u, size, rotation, 0xC85A5AE6u, 1.0f, true, 0.0);
  SpawnBallSparks(pos, 0x8C6464C8u, 0.15f, 0.8f * size, 4, 0.6, 0.0);
}

// The colours of SpawnImpactSmall with twice the ball sparks, thrown further, and upright streaks
// added.
void SpawnImpactSet2(const float pos[3], float size, float rotation) {
  SpawnImpact(pos, 0x8C5A5AE6u, size, rotation, 0xC85A5AE6u, 1.0f, true, 0.0);
  SpawnBallSparks(pos, 0x8C6464C8u, 0.15f, 1.1f * size, 8, 0.6, 0.0);
  SpawnHitSparks2(pos, 0xF03232C8u, 1.2f * size, 12, 0.5f, 0.8, 0.0);
}

// ---- colour tables ----

namespace detail_catalog_a {

// Row 0 is "any other type"; rows 1..6 the types.
int Row(int type) { return type >= 1 && type <= 6 ? type : 0; }

// The tables are indexed through Row, so each needs exactly seven rows. These colours carry their
// own alpha because Burst uses them as they are.
constexpr std::uint32_t kBurst[7] = {0xC8C86432u, 0xC8C85032u, 0xC86464C8u, 0xC832C832u,
                                     0xC8969632u, 0xC8643296u, 0xC8C86432u};
// RGB only: SpawnFlash puts each part's alpha on top.
constexpr std::uint32_t kFlash[7] = {0xC86432u, 0xC85032u, 0x6464C8u, 0x32C832u, 0x969632u, 0xC86496u, 0xC86432u};
// Alpha 0 in each row is what makes the flash fade out, as SpawnFlash has no other fade.
constexpr std::uint32_t kFlashEnd[7] = {0xC85032u, 0xC83232u, 0x3232C8u, 0x145014u, 0x969632u, 0x28143Cu, 0xC86432u};
// The columns are in the order of the four outputs of ImpactColoursByType.
constexpr std::uint32_t kImpact[7][4] = {
    {0x8C6464C8u, 0xC86464C8u, 0xB43232C8u, 0xC86464C8u}, {0xB4C83232u, 0xFFC83232u, 0xA0C85032u, 0xF0C83232u},
    {0xB43232C8u, 0xFF3232C8u, 0xA06464C8u, 0xF03232C8u}, {0x7864F064u, 0xC864F064u, 0x8C32C832u, 0xF064F064u},
    {0x64969632u, 0xC8969632u, 0x8CC86432u, 0xF0969632u}, {0xA0643296u, 0xF0643296u, 0x8CC86496u, 0xF0643296u},
    {0x6EC86432u, 0xDCC86432u, 0x8C502814u, 0xF0502814u}};
// The same values as the first two columns of kImpact, except the first alpha of row 0 (0x78 here,
// 0x8C there). The tables are not linked, so a colour change has to be made in both.
constexpr std::uint32_t kDirected[7][2] = {{0x786464C8u, 0xC86464C8u}, {0xB4C83232u, 0xFFC83232u},
                                           {0xB43232C8u, 0xFF3232C8u}, {0x7864F064u, 0xC864F064u},
                                           {0x64969632u, 0xC8969632u}, {0xA0643296u, 0xF0643296u},
                                           {0x6EC86432u, 0xDCC86432u}};

}  // namespace detail_catalog_a

// Types 1 to 6 take their own row; 0, 7 or a negative type gets row 0, so no type reads outside
// the table.
std::uint32_t BurstColourByType(int type) { return kBurst[Row(type)]; }
std::uint32_t FlashColourByType(int type) { return kFlash[Row(type)]; }
std::uint32_t FlashEndColourByType(int type) { return kFlashEnd[Row(type)]; }

void ImpactColoursByType(int type, std::uint32_t* first, std::uint32_t* second, std::uint32_t* third,
                         std::uint32_t* fourth) {
  // A null output is skipped, so a caller can ask for just the colours it needs.
  const std::uint32_t* row = kImpact[Row(type)];
  std::uint32_t* out[4] = {first, second, third, fourth};
  for (int i = 0; i < 4; ++i)
    if (out[i]) *out[i] = row[i];
}

// Either output may be null, as in ImpactColoursByType.
void DirectedImpactColours(int type, std::uint32_t* a, std::uint32_t* b) {
  if (a) *a = kDirected[Row(type)][0];
  if (b) *b = kDirected[Row(type)][1];
}

namespace detail_catalog_a {

// Builds a beam with two glowing heads and hands it to the caller, who must step, draw and delete
// it. A texture that fails to load leaves that piece without one but does not stop the build, so
// the result is not null.
CEffectBeam* OwnedTrail(float width, std::uint8_t fadeAlpha, double pointLife, const char* texture, float uMin,
                        const float at[3], float head, std::uint32_t colour, double headLife) {
  auto* trail = new CEffectBeam(0x96FFFFFFu, fadeAlpha, width, pointLife, -20.0f);
  // Stepped and drawn by its owner, not by the registry.
  trail->Unregister();
  // Goes with Unregister above: the beam leaves the registry and is marked as run from outside.
  trail->flags |= CEffect::EFFECT_EXTERNAL;
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, texture)) {
    trail->SetTexture(t);
    t->Release();
  }
  trail->uMin = uMin;
  // The trail uses a quarter of the picture's width: uMin 0.5 shows 0.5 to 0.75.
  trail->uMax = uMin + 0.25f;
  trail->depthTest = 0;
  for (const char* picture : {"shine_00", "ball_02"}) {
    // Built directly rather than through NewBillboard, so a head is added even without its picture
    // and heads gets two entries here.
    auto* part = new CBillboard(Template(at, head, head, colour), 5, headLife);
    if (LoadEffectTexture(t, picture)) {
      part->SetTexture(t);
      t->Release();
    }
    Envelope(part, 0.1f, 0.8f);
    part->depthTest = 0;
    trail->heads.push_back(part);
  }
  return trail;
}

}  // namespace detail_catalog_a

}  // namespace efEffect
