// The showcase scene "effect parts": the first effect catalogue's parts
// requested by number along a row, one every 0.25 s from a fixed seed:
// the fire puffs of id 1 and the aura rings of ids 569 to 573 and 695, run
// and drawn through the effect registry (smoke-like parts of kind 2 blended
// over the picture, glows of kind 5 added to it).
#include <memory>

#include "app/showcase.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "vlib/global_xorshift.h"

namespace varune::app::showcase {

namespace detail_showcase_effect_parts {

// The fire puffs come twice a round, so that both captures hold some.
constexpr int kIds[] = {569, 570, 1, 571, 572, 573, 1, 695};
constexpr int kIdCount = static_cast<int>(sizeof kIds / sizeof kIds[0]);
constexpr double kInterval = 0.25;

class effect_parts_t : public effect_requests_t {
 public:
  effect_parts_t() : effect_requests_t(kInterval) { StartBuiltCatalogue(kEye, kAt); }

  void draw() override { DrawAddedLayer(kEye, kAt); }

 private:
  static constexpr float kEye[3] = {0.0f, 6.0f, -17.0f}, kAt[3] = {0.0f, 0.8f, 0.0f};

  // The next id at the next place of the row; the rings take a radius of
  // 1.2, particles of scale 1, colour index 2 (id 573) and element 3 (695).
  void Request() override {
    const int k = count_++;
    const float at[3] = {-10.5f + 3.0f * static_cast<float>(k % kIdCount), 0.0f, 0.0f};
    EffectRequest r = MakeEffectRequest(kIds[k % kIdCount], at, nullptr, 1.2f);
    r.param1 = 1.0f;
    r.param2 = 2.0f;
    r.sub_kind = 3;
    EffectSpawnFlagScope group(0);
    DispatchEffect(r);
  }

  int count_ = 0;
};

}  // namespace detail_showcase_effect_parts

std::unique_ptr<scene_t> MakeEffectPartsScene() {
  return std::make_unique<detail_showcase_effect_parts::effect_parts_t>();
}

}  // namespace varune::app::showcase
