// Poison bubbles, blood sprays and marks, the swirl pillar and the skill
// streaks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/catalog/a/hits.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/geometry.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_poison {

constexpr float kPoisonPi = 3.14159265f;

// A sprite of kind 2 playing `frames` cells of a `columns`-wide sheet once
// over 0.7 s (its life), holding the last.
CBBSprite* SheetSprite(const char* texture, const float at[3], float half, std::uint32_t colour, float cell,
                       std::uint32_t columns, std::uint32_t frames) {
  // The cell size is a fraction of the picture, so it goes with the column count: 0.25 with 4
  // columns, 0.5 with 2. The whole sheet is set up before Attach, which deletes a refused sprite
  // and returns null, so callers must test the result.
  auto* s = new CBBSprite(Template(at, half, half, colour), 2, 0.7);
  s->sheet.mode = 2;
  s->sheet.duration = 0.7;
  s->sheet.cellSize[0] = s->sheet.cellSize[1] = cell;
  s->sheet.columns = columns;
  s->sheet.frameCount = frames;
  s->sheet.firstFrame = 0;
  s->sheet.easing = EaseLinear;
  return Attach(s, texture);
}

// A blood sprite: white, 0.7 s, four cells of a 4 × 4 sheet, growing to
// twice its size, not depth tested.
CBBSprite* BloodSprite(const char* texture, const float at[3], float half) {
  // With four columns and a frame count of 4 from frame 0, only the top row of the 4 × 4 sheet is
  // played.
  CBBSprite* s = SheetSprite(texture, at, half, 0xFFFFFFFFu, 0.25f, 4, 4);
  if (!s) return nullptr;
  SizeTo(s, 2.0f * half, 2.0f * half, EaseLinear);
  Envelope(s, 0.1f, 0.8f);
  s->depthTest = 0;
  return s;
}

}  // namespace detail_poison

using namespace detail_poison;

// ---- CBubblePoison ----

CBubblePoison::CBubblePoison(const float pos_[3], const float direction_[3], std::uint32_t colour_, float scale_)
    : CCatalogEffect(16), scale(scale_), colour(colour_) {
  std::copy(pos_, pos_ + 3, pos);
  std::copy(direction_, direction_ + 3, direction);
  Preload({"bubble_00"});
  // The turn from the up axis to the direction is built once and kept as plain floats for Update
  // to copy back. It has no translation, so it can turn offsets without shifting them.
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), to(direction[0], direction[1], direction[2]);
  D3DXVECTOR3 axis;
  float angle = 0.0f;
  RotationBetween(&up, &to, &axis, &angle);
  D3DXMATRIX m;
  D3DXMatrixRotationAxis(&m, &axis, angle);
  std::memcpy(orientation, &m, sizeof orientation);
  for (const char* cue : {"ef807z", "ef703", "ef061"}) PlayEffectSound(cue, 100, 0.0);
}

bool CBubblePoison::Update(double) {
  D3DXMATRIX turn;
  std::memcpy(&turn, orientation, sizeof orientation);
  // Ten bubbles are made for each 0.1 s tick in the span, so the number follows elapsed time and
  // not the frame rate.
  for (int n = 10 * ticks(Span(*this), 0.1); n > 0; --n) {
    const float f = 0.6f + 0.4f * Unit();
    CBBSprite* b = SheetSprite("bubble_00", pos, f, colour, 0.5f, 2, 4);
    // A unit vector in the ground plane is turned to lie across the direction, then up to 0.6 of
    // it is added to the direction, giving a cone. With direction (0, 1, 0), scale 2, theta 0,
    // spread 0.3 and R = 2, the bubble ends at pos + (0.6, 2, 0).
    const float theta = kTwoPi * UnitBelowOne();
    const D3DXVECTOR3 across(std::cos(theta), 0.0f, std::sin(theta));
    D3DXVECTOR3 d;
    D3DXVec3TransformCoord(&d, &across, &turn);
    const float spread = 0.6f * Unit();
    const float V[3] = {direction[0] + spread * d.x, direction[1] + spread * d.y, direction[2] + spread * d.z};
    const float R = (0.8f + 0.4f * Unit()) * scale;
    // The test comes after the draws, so a refused bubble uses up as many random numbers as an
    // accepted one.
    if (!b) continue;
    const float to[3] = {pos[0] + R * V[0], pos[1] + R * V[1], pos[2] + R * V[2]};
    MoveTo(b, to, EaseRoot2);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 0;
  }
  // Bubbles live 0.7 s on their own, so the last ones can outlast this effect, to about 1.7 s.
  return elapsed < 1.0;
}

// ---- CIbukiSkill1 ----

CIbukiSkill1::CIbukiSkill1(const float pos_[3], std::uint32_t colour_, float rotation_, float width_)
    : CCatalogEffect(16), width(width_), colour(colour_), rotation(rotation_) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"ball_03"});
}

// The streak count is kept between calls. A long step that covers five ticks still makes three
// streaks at most and ends the effect inside the loop.
bool CIbukiSkill1::Update(double) {
  for (int n = ticks(Span(*this), 0.04); n > 0; --n) {
    // A thin upright line that opens into a flat band as it vanishes.
    if (CBillboard* b = NewBillboard("ball_03", Template(pos, 0.0f, 3.0f, colour, rotation), 5, 0.2)) {
      SizeTo(b, width, 0.0f, EaseLinear);
      Envelope(b, 0.1f, 0.7f);
      b->depthTest = 0;
    }
    if (++streakCount >= 3) return false;  // a refused streak still counts
  }
  return true;
}

// ---- spawn functions ----

void SpawnSwirlPillar(const EffectRequest& r) {
  const float s = r.scale[0];
  const float base[3] = {r.position[0], r.position[1] - s, r.position[2]};
  for (int i = 0; i < 20; ++i) {
    // Later blades are larger by a fixed 0.05 each, whatever the scale. With s = 2 the last one (i
    // = 19) has H from about 2.66 to 3.25.
    const float H = (0.9f + 0.2f * Unit()) * (s + 0.05f * static_cast<float>(i));
    const double life = EffectRandom() * 0.1 + 0.4;
    CBillboard* b = NewBillboard("ball_02", Template(base, 0.5f * H, 0.0f, 0xC86464C8u, 0.0f, 0.0f, -1.0f), 5, life);
    if (!b) continue;
    SizeTo(b, 1.25f * H, 5.0f * H, EaseLinear);
    // Neighbouring blades swing half a turn in opposite senses.
    const float swing = (i % 2 == 1) ? kPoisonPi : -kPoisonPi;
    b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseRoot2, &swing, nullptr, 1);
    Envelope(b, 0.4f, 0.9f);
    // The last blade starts at 0.95 s and lives at most 0.5 s, so the blades are over by about
    // 1.45 s, just inside the 1.5 s of the two glows below.
    Delay(b, 0.05 * i);
    b->depthTest = 0;
  }
  for (const float m : {2.5f, 5.0f}) {
    CBillboard* b = NewBillboard("ball_03", Template(r.position, 0.0f, 0.0f, 0xFF6464C8u), 5, 1.5);
    if (!b) continue;
    SizeTo(b, m * s, 2.0f * m * s, EaseRoot2);
    Envelope(b, 0.1f, 0.8f);
    b->depthTest = 0;
  }
  PlayEffectSound("ef104", 100, 0.0);
}

void SpawnBloodSpray(const float pos[3], float size) {
  // Sizes are given relative to 3. A size of 6 makes k = 2: sprites start at half size 1 to 2, lie
  // up to 7.6 away, and the central one grows from 5.6 to 11.2.
  const float k = size / 3.0f;
  for (int i = 0; i < 24; ++i) {
    const float e = kTwoPi * UnitBelowOne();
    const float a = kTwoPi * UnitBelowOne();
    const D3DXVECTOR3 d = DirectionFromAngles(e, a);
    const float q = (0.5f + 0.5f * Unit()) * k;
    // The square root pushes sprites outwards: a draw of 0.25 already gives half of the full
    // reach.
    const float reach = std::sqrt(Unit()) * 3.8f * k;
    const float at[3] = {pos[0] + reach * d.x, pos[1] + reach * d.y, pos[2] + reach * d.z};
    // The scattered sprites start from 0.28 s to 0.74 s, while the central one below starts at
    // once.
    if (CBBSprite* s = BloodSprite("blood_00", at, q)) Delay(s, 0.28 + 0.02 * i);
  }
  BloodSprite("blood_00", pos, 2.8f * k);
  for (const char* cue : {"ef098", "sb022", "sb023"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnBloodMark(const float pos[3], float size) {
  // The same size rule as the centre of the spray: a size of 3 gives 2.8, growing to 5.6.
  BloodSprite("blood_01", pos, 2.8f * size / 3.0f);
  PlayEffectSound("se089", 100, 0.0);
}

}  // namespace efEffect
