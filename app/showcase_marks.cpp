// The showcase scene "marks and heals": the first effect catalogue's heals,
// enchantments, sparkles, combos and arias requested by number along a
// row, one every 0.2 s from a fixed seed: the plain and the burst heal (318,
// 348), the simple heal (281), the enchantment (372), the enchant circle
// (407), the sparkle (177), the aria (129), two combos (7, 8) and the aria
// with its twinkle bomb (211; scale 10 by its id: far back). The simple heal is stepped by the registry;
// the enchantment, which never ends by itself, is let go when the next one
// comes.
//
// The scene "cut-in": the sweeping cut-in 10 by its three ids, 0.7 s apart
// (556; 558 with the picture number in param1's bits; 599 mirrored, with
// its sounds), drawn over the added layer with the flash plane.
#include <memory>

#include "app/showcase.h"
#include "effect/catalog/a/marks.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"

namespace varune::app::showcase {

namespace detail_showcase_marks {

struct Shown {
  int id;
  float x, z;
  float paramA, paramB, scale;
  int subKind;
};

constexpr Shown kMarks[] = {
    {318, -20.0f, 0.0f, 0.0f, 1.2f, 1.2f, 0}, {348, -10.0f, 0.0f, 3.0f, 1.2f, 1.2f, 0},
    {281, 0.0f, 0.0f, 0.0f, 0.0f, 1.2f, 0},   {372, 10.0f, 0.0f, 1.0f, 1.5f, 2.0f, 0},
    {407, 20.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2},  {177, 0.0f, -8.0f, 0.0f, 0.0f, 3.0f, 0},
    {129, -16.0f, 8.0f, 5.0f, 1.6f, 2.0f, 0}, {7, -4.0f, 8.0f, 0.0f, 0.0f, 2.0f, 0},
    {8, 8.0f, 8.0f, 0.0f, 0.0f, 2.0f, 0},     {211, 30.0f, 60.0f, 0.0f, 0.0f, 1.0f, 0},
};

const float kEye[3] = {0.0f, 16.0f, -44.0f};
const float kAt[3] = {0.0f, 4.0f, 0.0f};

class marks_t : public effect_requests_t {
 public:
  marks_t() : effect_requests_t(0.2) {
    StartBuiltCatalogue(kEye, kAt);
    efEffect::ResetEnchantCycle();
  }

  void draw() override { DrawAddedLayer(kEye, kAt); }

 private:
  void Request() override {
    const Shown& s = kMarks[count_++ % (sizeof kMarks / sizeof kMarks[0])];
    const float at[3] = {s.x, 0.0f, s.z};
    EffectRequest r = MakeEffectRequest(s.id, at, nullptr, s.scale);
    r.param1 = s.paramA;
    r.param2 = s.paramB;
    r.sub_kind = s.subKind;
    EffectSpawnFlagScope group(0);
    std::unique_ptr<CEffect> kept = DispatchEffectOwned(r);
    if (s.id == 372) {
      enchant_.Adopt(kept.release());  // the last one goes
      return;
    }
    if (kept && !(kept->flags & CEffect::EFFECT_REGISTERED)) kept->Register(1);
    kept.release();  // the registry deletes it when it ends
  }

  int count_ = 0;
  EffectHolder enchant_;
};

class cut_in_t : public effect_requests_t {
 public:
  cut_in_t() : effect_requests_t(0.7) { StartBuiltCatalogue(kEye, kAt); }

  void draw() override {
    if (DrawAddedLayer(kEye, kAt)) DrawEffects(8, 0xFFFFFFFFu);
  }

 private:
  void Request() override {
    const int k = count_++ % 3;
    const float at[3] = {0.0f, 0.0f, 0.0f};
    EffectRequest r = MakeEffectRequest(k == 0 ? 556 : k == 1 ? 558 : 599, at, nullptr, 1.0f);
    if (k == 1) r.param1 = EffectParam::Int(10);
    if (k == 2) {
      r.param1 = 10.0f;
      r.param2 = -1.0f;
      r.rotation[0] = -1.0f;
    }
    EffectSpawnFlagScope group(0);
    DispatchEffect(r);
  }

  int count_ = 0;
};

}  // namespace detail_showcase_marks

std::unique_ptr<scene_t> MakeMarksScene() { return std::make_unique<detail_showcase_marks::marks_t>(); }

std::unique_ptr<scene_t> MakeCutInScene() { return std::make_unique<detail_showcase_marks::cut_in_t>(); }

}  // namespace varune::app::showcase
