// The showcase scenes of the large spells, one spell after another from a
// fixed seed, seen from far enough back to hold them: "laser and curse"
// (the laser of id 220, the shikigami card of 714, the curse of 221),
// "fire vortex" (the vortex of 723, the smoke screen of 4), "petal storms"
// (the sakura column of 587, the storm of 588, the maple storm of 594),
// "element bursts" (the fire, gale, sonic, thunder, ice and crush rows of
// 634, 608, 646, 640, 637 and 643, the flash rings of 580, the resonance
// of 584), "magic circles" (the magic circle, the whirlwind cure and the
// star circle) and "spirals" (the fire spirals of 428, 675 and 676, the
// wind vortices of 441 and 443).
#include <functional>
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/spells.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"

namespace varune::app::showcase {

namespace detail_showcase_spells {

const float kEye[3] = {0.0f, 14.0f, -40.0f};
const float kAt[3] = {0.0f, 3.0f, 0.0f};

struct spell_t {
  int id;  // 0: `spawn` is called instead
  float x;
  float scale;
  std::function<void(const float*)> spawn = {};
  float facing = 0.0f;
};

class spells_t : public effect_requests_t {
 public:
  spells_t(std::vector<spell_t> spells, double interval) : effect_requests_t(interval), spells_(std::move(spells)) {
    StartBuiltCatalogue(kEye, kAt);
    efEffect::CUpper::ResetColourCycle();
  }
  ~spells_t() override { ClearEffects(); }

  void draw() override { DrawAddedLayer(kEye, kAt); }

 private:
  void Request() override {
    const spell_t& s = spells_[count_++ % spells_.size()];
    const float at[3] = {s.x, 0.0f, 0.0f};
    EffectSpawnFlagScope group(0);
    if (s.id == 0) {
      s.spawn(at);
      return;
    }
    EffectRequest r = MakeEffectRequest(s.id, at, nullptr, s.scale);
    r.rotation[0] = s.facing;
    DispatchEffect(r);
  }

  std::vector<spell_t> spells_;
  std::size_t count_ = 0;
};

}  // namespace detail_showcase_spells

using detail_showcase_spells::spell_t;
using detail_showcase_spells::spells_t;

std::unique_ptr<scene_t> MakeLaserCurseScene() {
  return std::make_unique<spells_t>(
      std::vector<spell_t>{{221, 0.0f, 40.0f}, {220, -12.0f, 2.0f, {}, 1.5707964f}, {714, 8.0f, 4.0f}}, 0.8);
}

std::unique_ptr<scene_t> MakeFireVortexScene() {
  return std::make_unique<spells_t>(std::vector<spell_t>{{4, 10.0f, 1.0f}, {723, -8.0f, 3.0f}}, 1.0);
}

std::unique_ptr<scene_t> MakePetalStormsScene() {
  return std::make_unique<spells_t>(std::vector<spell_t>{{587, -12.0f, 1.0f}, {588, 0.0f, 1.0f}, {594, 12.0f, 1.0f}},
                                    0.6);
}

std::unique_ptr<scene_t> MakeElementBurstsScene() {
  return std::make_unique<spells_t>(std::vector<spell_t>{{584, 14.0f, 4.0f},
                                                         {580, -14.0f, 4.0f},
                                                         {646, 0.0f, 2.0f},
                                                         {634, 0.0f, 2.0f},
                                                         {608, 0.0f, 2.0f},
                                                         {640, 0.0f, 2.0f},
                                                         {637, 0.0f, 2.0f},
                                                         {643, 0.0f, 2.0f}},
                                    0.6);
}

std::unique_ptr<scene_t> MakeMagicCirclesScene() {
  return std::make_unique<spells_t>(
      std::vector<spell_t>{{0, 0.0f, 0.0f, [](const float* p) { efEffect::SpawnUpperStarCircle(p, 0.6f); }},
                           {0, -12.0f, 0.0f, [](const float* p) { efEffect::SpawnMagicCircle(p, 6.0f); }},
                           {0, 12.0f, 0.0f, [](const float* p) { efEffect::SpawnWhirlwindCure(p, 1.5f); }}},
      0.7);
}

std::unique_ptr<scene_t> MakeSpiralsScene() {
  return std::make_unique<spells_t>(std::vector<spell_t>{{428, -10.0f, 0.4f},
                                                         {441, 12.0f, 4.0f},
                                                         {675, 10.0f, 0.3f},
                                                         {443, -12.0f, 4.0f},
                                                         {676, 0.0f, 0.3f}},
                                    0.8);
}

}  // namespace varune::app::showcase
