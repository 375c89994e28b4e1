// The showcase scenes of the thrown weapons and the field attacks, one
// request (or call) every 0.3 s from a fixed seed: "weapon rain" (the rain
// of 438, the fan of 439, the storm of 440, the single weapons of 448, 449
// and 436), "charged strikes" (87, 387, the cold gathers of 492 and 565,
// the element mark of 77 and the power charge of 444), "curse rain" (422,
// the whirlwind column of 466, petal swirls and rising sparks), "ground
// bursts" (the smash of 55, the crush fields of 411 and 56, the burst of
// 544, the hits of 431 and 432) and "ice and thunder" (the ice burst of 48,
// the tower of 50, the thunder grids of 51 and 53 and a diamond grid, one
// grid at a time). The curse rain's dark drops fall on a grey backdrop.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/showcase.h"
#include "effect/catalog/b/fields.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"

namespace varune::app::showcase {

namespace detail_showcase_fields {

constexpr double kInterval = 0.3;

const float kEye[3] = {0.0f, 9.0f, -26.0f};
const float kAt[3] = {0.0f, 2.0f, 0.0f};
const float kWideEye[3] = {0.0f, 22.0f, -58.0f};
const float kWideAt[3] = {0.0f, 3.0f, 0.0f};

using call_t = std::function<void()>;

// A request of `id` at (x, 0, z) with the scale, param1 and a target.
call_t Id(int id, float x, float z, float scale, float param1 = 0.0f, float tx = 0.0f, float tz = 0.0f) {
  return [=] {
    const float at[3] = {x, 0.0f, z};
    const float target[3] = {tx, 0.0f, tz};
    EffectRequest r = MakeEffectRequest(id, at, target, scale);
    r.param1 = param1;
    DispatchEffect(r);
  };
}

class fields_t : public effect_requests_t {
 public:
  // A backdrop of 0 leaves the screen as it is; another colour fills it
  // first (the dark curse drops are seen on it).
  fields_t(std::vector<call_t> calls, const float eye[3], const float at[3], std::uint32_t backdrop = 0)
      : effect_requests_t(kInterval), calls_(std::move(calls)), backdrop_(backdrop) {
    std::copy(eye, eye + 3, eye_);
    std::copy(at, at + 3, at_);
    StartBuiltCatalogue(eye_, at_);
  }
  ~fields_t() override { ClearEffects(); }

  void draw() override {
    if (backdrop_ && g_d3dApp && g_d3dApp->device)
      g_d3dApp->device->Clear(0, nullptr, D3DCLEAR_TARGET, backdrop_, 1.0f, 0);
    DrawAddedLayer(eye_, at_);
  }

 private:
  void Request() override {
    EffectSpawnFlagScope group(0);
    calls_[count_++ % calls_.size()]();
  }

  std::vector<call_t> calls_;
  std::uint32_t backdrop_;
  std::size_t count_ = 0;
  float eye_[3], at_[3];
};

}  // namespace detail_showcase_fields

std::unique_ptr<scene_t> MakeWeaponRainScene() {
  using namespace detail_showcase_fields;
  return std::make_unique<fields_t>(
      std::vector<call_t>{Id(438, -6.0f, 6.0f, 3.0f), Id(439, -16.0f, 0.0f, 3.0f, 0.0f, 4.0f, 0.0f),
                          Id(448, 10.0f, -4.0f, 1.0f), Id(440, 18.0f, 6.0f, 3.0f, 0.0f, 2.0f, 2.0f),
                          Id(449, -10.0f, -4.0f, 1.0f), Id(436, -4.0f, -6.0f, 1.0f, 0.0f, 6.0f, -6.0f)},
      kWideEye, kWideAt);
}

std::unique_ptr<scene_t> MakeChargedStrikesScene() {
  using namespace detail_showcase_fields;
  return std::make_unique<fields_t>(
      std::vector<call_t>{Id(87, -9.0f, 0.0f, 1.0f), Id(387, -3.0f, 0.0f, 1.0f), Id(492, 3.0f, 0.0f, 1.0f),
                          Id(565, 9.0f, 0.0f, 1.0f), Id(77, -6.0f, 4.0f, 2.0f), Id(444, 6.0f, 4.0f, 1.0f, 1.0f)},
      kEye, kAt);
}

std::unique_ptr<scene_t> MakeCurseRainScene() {
  using namespace detail_showcase_fields;
  const call_t petals = [] {
    const float at[3] = {8.0f, 0.0f, 0.0f};
    efEffect::SpawnPetalSwirl(at, 0.8f, 4.0f, 2.0f, 1.0, 0.0);
    efEffect::SpawnRisingSparks(at, 0.6f, 2.0f, 0.0);
  };
  return std::make_unique<fields_t>(
      std::vector<call_t>{Id(422, -2.0f, 6.0f, 0.15f), Id(466, -12.0f, -4.0f, 2.0f), petals,
                          Id(466, 14.0f, -6.0f, 1.5f), petals, Id(466, -12.0f, -4.0f, 2.0f)},
      kWideEye, kWideAt, 0xFF6E6A78u);
}

std::unique_ptr<scene_t> MakeGroundBurstsScene() {
  using namespace detail_showcase_fields;
  return std::make_unique<fields_t>(
      std::vector<call_t>{Id(411, -8.0f, 2.0f, 6.0f), Id(55, 6.0f, 0.0f, 4.0f), Id(56, 0.0f, 6.0f, 6.0f),
                          Id(544, -4.0f, -4.0f, 4.0f), Id(431, 10.0f, -3.0f, 3.0f), Id(432, 3.0f, -3.0f, 3.0f)},
      kEye, kAt);
}

std::unique_ptr<scene_t> MakeIceAndThunderScene() {
  using namespace detail_showcase_fields;
  const call_t diamond = [] {
    const float at[3] = {12.0f, 0.0f, 4.0f};
    efEffect::SpawnThunderBurst(at, 2, 1.2f, false, true, 1.0f, 4.0f, true, 0.0);
  };
  return std::make_unique<fields_t>(
      std::vector<call_t>{Id(48, -12.0f, 0.0f, 1.0f), Id(50, 0.0f, -4.0f, 1.0f), Id(51, 12.0f, 4.0f, 1.0f),
                          Id(48, -12.0f, 0.0f, 1.0f), diamond, Id(50, 0.0f, -4.0f, 1.0f), Id(48, -12.0f, 0.0f, 1.0f),
                          Id(53, 12.0f, 4.0f, 1.0f)},
      kWideEye, kWideAt);
}

}  // namespace varune::app::showcase
