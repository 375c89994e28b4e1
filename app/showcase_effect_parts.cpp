// The showcase scene "effect parts": the first effect catalogue's parts
// requested by number along a row, one every 0.35 s from a fixed seed:
// the fire puffs of id 1 and the aura rings of ids 569 to 573 and 695, run
// and drawn through the effect registry (smoke-like parts of kind 2 blended
// over the picture, glows of kind 5 added to it).
#include <algorithm>
#include <memory>

#include "app/showcase.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "vlib/global_xorshift.h"

namespace varune::app::showcase {

namespace detail_showcase_effect_parts {

constexpr int kIds[] = {1, 569, 570, 571, 572, 573, 695};
constexpr int kIdCount = static_cast<int>(sizeof kIds / sizeof kIds[0]);
constexpr double kInterval = 0.35;

class effect_parts_t : public scene_t {
 public:
  effect_parts_t() {
    ClearEffects();
    efEffect::catalog::InstallCatalog(&efEffect::catalog::BuiltCatalog());
    global_xorshift_seed(7u, 7u, 7u, 7u);
    Camera();
    UpdateEffects(0.0);
  }
  ~effect_parts_t() override { ClearEffects(); }

  void advance(double seconds) override {
    while (seconds > 0.0) {
      const double dt = std::min(seconds, 1.0 / 60.0);
      seconds -= dt;
      time_ += dt;
      while (time_ >= next_) {
        Request();
        next_ += kInterval;
      }
      UpdateEffects(dt);
    }
  }

  void draw() override {
    IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
    if (!device) return;
    Camera();
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    using namespace varune::graphic;
    render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
    render_state_guard<D3DRS_LIGHTING> lighting;
    render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
    render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    {
      render_state_guard_t over(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      DrawEffects(2, 0xFFFFFFFFu);
    }
    render_state_guard_t adds(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawEffects(5, 0xFFFFFFFFu);
  }

 private:
  static void Camera() {
    const float eye[3] = {0.0f, 6.0f, -17.0f}, at[3] = {0.0f, 0.8f, 0.0f};
    SetEffectCamera(eye, at);
  }

  // The next id at the next place of the row; the rings take a radius of
  // 1.2, particles of scale 1, colour index 2 (id 573) and element 3 (695).
  void Request() {
    const int k = count_++;
    const float at[3] = {-9.0f + 3.0f * static_cast<float>(k % kIdCount), 0.0f, 0.0f};
    EffectRequest r = MakeEffectRequest(kIds[k % kIdCount], at, nullptr, 1.2f);
    r.param1 = 1.0f;
    r.param2 = 2.0f;
    r.sub_kind = 3;
    EffectSpawnFlagScope group(0);
    DispatchEffect(r);
  }

  double time_ = 0.0;
  double next_ = 0.0;
  int count_ = 0;
};

}  // namespace detail_showcase_effect_parts

std::unique_ptr<scene_t> MakeEffectPartsScene() {
  return std::make_unique<detail_showcase_effect_parts::effect_parts_t>();
}

}  // namespace varune::app::showcase
