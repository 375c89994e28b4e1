// The rising burst and its variants.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "vlib/d3dx_math.h"
#include "vlib/fmath.h"

namespace efEffect {

namespace detail_upper {

using detail_catalog_a::kTwoPi;
using detail_catalog_a::Template;
using detail_catalog_a::Unit;

// Makes a burst of upright models and sprites flung upward, spawned by CUpper's updates and each
// running for 0.3 s. An update turns the passed time into a number of models and a number of
// streaks, and the burst ends itself on its sixtieth streak. The colour cycle's indices belong to
// the file, not to a burst, so bursts running together take turns in one sequence until
// ResetColourCycle. The spawn functions differ in colour, kind, height and sounds, and in whether
// they start one burst or a staggered stack.
constexpr std::uint32_t kCycle[7] = {0xC83232u, 0xC86432u, 0x969632u, 0x32C832u, 0x5FBEFFu, 0x3232C8u, 0x643296u};
// Counted apart from the streaks, which come ten times as often and would otherwise push the
// models' colours along.
int coneIndex = 0;
int streakIndex = 0;

// The colour of a piece: its own, or at kind 5 with no RGB the cycle's next
// RGB under its own alpha.
std::uint32_t PieceColour(std::uint32_t colour, int kind, int& index) {
  // At kind 5 and index 0, 0xC8000000 becomes 0xC8C83232. Black at another kind stays black, which
  // Stack relies on.
  if (kind != 5 || (colour & 0xFFFFFFu) != 0) return colour;
  const std::uint32_t rgb = kCycle[index];
  index = (index + 1) % 7;
  return (colour & 0xFF000000u) | rgb;
}

void Cone(const CUpper& u) {
  std::uint32_t c = PieceColour(u.colour, u.kind, coneIndex);
  // Alpha is cut to 80 percent with the RGB kept: 0xC8 (200) becomes 0xA0 (160).
  c = (c & 0xFFFFFFu) | (static_cast<std::uint32_t>(static_cast<int>((c >> 24) * 0.8)) << 24);
  EffectModelParams params;
  std::copy(u.position, u.position + 3, params.position);
  params.scale[0] = params.scale[2] = 0.7f * u.size;
  params.scale[1] = 4.0f * u.size * u.heightFactor;
  params.angle = Unit() * kTwoPi;
  // Both colours share one RGB and differ in alpha alone, which is zero here.
  params.colour0 = c & 0xFFFFFFu;
  params.colour1 = c;
  params.textureWindow[2] = 3.0f;
  auto* m = new CEffectModel(params, u.kind, 0.3);
  if (!m->model.BuildShape(12, 1.5f, 1.0f)) return;
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, "effect09")) {
    m->SetTexture(t);
    t->Release();
  }
  m->cull = 0;
  // The height shrinks to nothing while the width grows from 0.7 to 1.0 of the size, so the model
  // flattens out over its life.
  const float flat[3] = {u.size, 0.0f, u.size};
  m->scaleTween.Set(LerpValue3, EaseLinear, flat, nullptr, 3);
  // A turn of 9 degrees from the random starting angle.
  const float turned = params.angle + 0.15707964f;
  m->angleTween.Set(LerpValue1, EaseLinear, &turned, nullptr, 1);
  const float in = 0.2f, out = 0.6f;
  m->alphaTween.Set(FadeAlpha, EaseLinear, &in, &out, 1);
}

void Streak(CUpper& u) {
  const float s = u.size;
  const float d = (Unit() * 0.4f + 0.4f) * s;
  const float f = Unit() * 0.7f + 0.3f;
  const float a = varune::random_unit_float({0.0f, 0.99999994f}) * kTwoPi;
  const float r4 = Unit();
  const float ca = std::cos(a), sa = std::sin(a);
  const float* p = u.position;
  const float start[3] = {ca * f * s + p[0], p[1], sa * f * s + p[2]};
  const float end[3] = {ca * 1.25f * f * s + p[0], (r4 * 0.5f + 1.0f) * s * u.heightFactor + p[1],
                        sa * 1.25f * f * s + p[2]};
  float target[3], axis[3];
  for (int i = 0; i < 3; ++i) {
    // The target lies three times as far from the start as `end` does: a rise of 1.2 to `end`
    // becomes 3.6 in all.
    target[i] = end[i] + 2.0f * (end[i] - start[i]);
    axis[i] = target[i] - start[i];
  }
  const std::uint32_t c = PieceColour(u.colour, u.kind, streakIndex);
  const float up[3] = {0.0f, 1.0f, 0.0f};
  auto* streak = detail_catalog_a::Attach(
      new CPrimitive(Template(start, 0.6f * d, 2.0f * d, c), u.kind, 0, up, 0, 0.3), "ball_02");
  if (!streak) return;
  streak->channels[CHANNEL_POSITION].Set(LerpValue3, EaseLinear, target, nullptr, 3);
  const float in = 0.2f, out = 0.8f;
  streak->channels[CHANNEL_ALPHA].Set(FadeAlpha, EaseLinear, &in, &out, 1);
  const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // With a size of 0 the travel has no length; the division is skipped and the axis stays as the
  // constructor left it.
  if (n > 0.0f)
    for (int i = 0; i < 3; ++i) streak->axis[i] = axis[i] / n;
  streak->orient = 1;
  streak->faceCamera = 1;
}

void Sounds(std::initializer_list<const char*> names) {
  for (const char* name : names) PlayEffectSound(name, 100, 0.0);
}

void Single(const float position[3], float scale, std::uint32_t colour) {
  // Kind 5 with an RGB of its own, so the colours passed in by the three callers never touch the
  // cycle.
  new CUpper(position, colour, 1.0f, true, 5, scale);
}

void Stack(const float position[3], float scale, std::uint32_t second, float height) {
  for (int i = 0; i < 3; ++i) {
    for (const std::uint32_t colour : {0xC8000000u, second}) {
      // Sound is off because six bursts are made; the caller plays its cues once for the whole
      // stack.
      auto* u = new CUpper(position, colour, height, false, 2, scale);
      // The pairs start at 0, -0.3 and -0.6 s, so each runs 0.3 s behind the one before.
      u->elapsed = -0.3 * i;
    }
  }
}

}  // namespace detail_upper

CUpper::CUpper(const float position_[3], std::uint32_t colour_, float heightFactor_, bool sound, int kind_,
               float size_)
    : size(size_), colour(colour_), heightFactor(heightFactor_ == 0.0f ? 1.0f : heightFactor_), kind(kind_) {
  std::copy(position_, position_ + 3, position);
  Preload({"effect09", "ball_02"});
  if (sound) detail_upper::Sounds({"ef064", "ef109", "ef802"});
}

void CUpper::ResetColourCycle() { detail_upper::coneIndex = detail_upper::streakIndex = 0; }

void CUpper::SetPosition(const D3DXVECTOR3* at) {
  if (!at) return;
  position[0] = at->x;
  position[1] = at->y;
  position[2] = at->z;
}

bool CUpper::Update(double) {
  // Models come before the streaks, so the update that ends the burst still makes its share of
  // them.
  for (int n = ticks(Span(*this), 0.05); n > 0; --n) detail_upper::Cone(*this);
  for (int n = ticks(Span(*this), 0.005); n > 0; --n) {
    detail_upper::Streak(*this);
    // Leaves in the middle of the loop, so a long frame cannot go past 60 streaks. At one per
    // 0.005 s that is about 0.3 s of burst.
    if (++streaks >= 60) return false;
  }
  return true;
}

void SpawnUpperGold(const float position[3], float scale) { detail_upper::Single(position, scale, 0xC8C85032u); }
void SpawnUpperRed(const float position[3], float scale) { detail_upper::Single(position, scale, 0xC8C83232u); }
void SpawnUpperWhite(const float position[3], float scale) { detail_upper::Single(position, scale, 0xC8FFFFFFu); }

void SpawnUpperStack(const float position[3], float scale) {
  detail_upper::Stack(position, scale, 0xC8C85032u, 1.0f);
  detail_upper::Sounds({"ef026", "ef098"});
}

void SpawnUpperStackLow(const float position[3], float scale) {
  detail_upper::Stack(position, scale, 0xC8C83232u, 0.3f);
  detail_upper::Sounds({"ef026", "ef098", "sb022", "sb023"});
}

}  // namespace efEffect
