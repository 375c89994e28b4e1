#pragma once
// What the spawn functions of the first catalogue share: part templates,
// the attach-then-texture rule, the usual tracks and the random draws.
// Included by the catalogue's sources only.
#include <cstdint>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/engine/effect_scene.h"
#include "vlib/fmath.h"

namespace efEffect::detail_catalog_a {

constexpr float kTwoPi = 6.2831855f;

// A uniform float in [0, 1) (one draw); lo + r · (hi − lo).
inline float Unit() { return varune::random_unit_float({0.0f, 1.0f}); }
inline float Uniform(float lo, float hi) { return lo + Unit() * (hi - lo); }
// A uniform float over the second range, [0, the largest float below 1].
inline float UnitBelowOne() { return varune::random_unit_float({0.0f, 0.99999994f}); }
// A uniform double in [lo, hi) from EffectRandom (lives).
double UniformLife(double lo, double hi);

inline std::uint32_t WithAlpha(std::uint32_t rgb, std::uint32_t alpha) { return (alpha << 24) | (rgb & 0x00FFFFFFu); }
inline std::uint32_t HalfAlpha(std::uint32_t argb) { return ((argb >> 25) << 24) | (argb & 0x00FFFFFFu); }

// The start values: at pos, half size (w, h), pivot (px, py), rotation, the
// colour, the whole picture.
BillboardParam Template(const float pos[3], float w, float h, std::uint32_t colour, float rotation = 0.0f,
                        float px = 0.0f, float py = 0.0f);
// Attaches the part and loads its texture; a refused part is deleted and
// null returned.
template <class T>
T* Attach(T* part, const char* texture) {
  if (!AddTexturedBillboard(texture, part)) {
    delete part;
    return nullptr;
  }
  return part;
}
CBillboard* NewBillboard(const char* texture, const BillboardParam& p, int kind, double life);
CPrimitive* NewPrimitive(const char* texture, const BillboardParam& p, int kind, double life);
// A billboard growing from nothing to (endSize, endSize) by `ease`, fading
// out from `fadeFrom` of its life, not depth tested.
CBillboard* GrowingBillboard(const char* texture, const float pos[3], double life, float endSize,
                             std::uint32_t colour, int kind, EaseFunction ease, float fadeFrom = 0.7f);

// Tracks.
void Envelope(CBillboard* b, float in, float out);
void SizeTo(CBillboard* b, float x, float y, EaseFunction ease);
void PivotTo(CBillboard* b, float x, float y, EaseFunction ease);
void ColourTo(CBillboard* b, std::uint32_t argb);
void MoveTo(CBillboard* b, const float target[3], EaseFunction ease);
void Ballistic(CBillboard* b, const float v[3], const float g[3], EaseFunction ease);
inline void Delay(CBillboard* b, double d) { b->elapsed = -d; }
// A request's count: |trunc(paramA)| up to 64, NaN 0; one log line naming
// `what` when cut.
int CappedCount(double paramA, const char* what);
// Advances each owned, unattached box by step; an ended box is deleted and
// its entry nulled.
void StepOwnedBoxes(std::vector<CBillboard*>& boxes, double step);
// (cos e cos a, sin e, cos e sin a) from two draws, elevation first.
void RandomDirection3(float out[3]);
// A ribbon of colour 96FFFFFF scrolling at −20 that its owner steps and
// draws (out of the registry), the picture's u window a quarter wide from
// uMin, not depth tested, with two head parts ("shine_00", "ball_02") of
// half size `head` at `at` fading over 0.1 / 0.8 of headLife.
CEffectBeam* OwnedTrail(float width, std::uint8_t fadeAlpha, double pointLife, const char* texture, float uMin,
                        const float at[3], float head, std::uint32_t colour, double headLife);
// The same from two draws over [0, 0.99999994).
void DirectionBelowOne(float out[3]);

}  // namespace efEffect::detail_catalog_a
