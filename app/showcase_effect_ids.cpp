// The showcase scene "effect ids": effects requested by number, cycling
// through the ids whose cases build engine objects themselves (a thunder
// ball and an effect model), one every 0.25 s along a row, from a fixed
// seed, run and drawn through the effect registry. The catalogue parts of
// those cases are the program's stand-in and show nothing.
#include <algorithm>
#include <memory>

#include "app/showcase.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_scene.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "vlib/global_xorshift.h"

namespace varune::app::showcase {

namespace detail_showcase_effect_ids {

// The thunder ball of 36 and the ring model of 320, in turn (every other
// id reaches catalogue functions, which make their engine objects).
constexpr int kIds[] = {36, 320};
constexpr int kIdCount = static_cast<int>(sizeof kIds / sizeof kIds[0]);
constexpr double kInterval = 0.25;
constexpr int kColumns = 6;

class effect_ids_t : public effect_requests_t {
 public:
  effect_ids_t() : effect_requests_t(kInterval) {
    ClearEffects();
    global_xorshift_seed(0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u);
    Camera();
    UpdateEffects(0.0);
  }

  void draw() override {
    if (!g_d3dApp || !g_d3dApp->device) return;
    Camera();
    DrawAddedEffectLayer();
  }

 private:
  static void Camera() {
    const float eye[3] = {0.0f, 3.0f, -18.0f}, at[3] = {0.0f, 0.5f, 0.0f};
    SetEffectCamera(eye, at);
  }

  // The next id, at the next place of a row of six over two lines.
  void Request() override {
    const int k = count_++;
    const int column = k % kColumns, line = (k / kColumns) % 2;
    const float at[3] = {-10.0f + 4.0f * static_cast<float>(column), line == 0 ? 2.2f : -2.0f, 0.0f};
    EffectSpawnFlagScope group(0);
    RequestEffect(kIds[k % kIdCount], at, nullptr, 1.0f);
  }

  int count_ = 0;
};

}  // namespace detail_showcase_effect_ids

effect_requests_t::~effect_requests_t() { ClearEffects(); }

void effect_requests_t::StartBuiltCatalogue(const float eye[3], const float at[3]) {
  ClearEffects();
  efEffect::catalog::InstallCatalog(&efEffect::catalog::BuiltCatalog());
  global_xorshift_seed(7u, 7u, 7u, 7u);
  SetEffectCamera(eye, at);
  UpdateEffects(0.0);
}

bool effect_requests_t::DrawAddedLayer(const float eye[3], const float at[3]) {
  if (!g_d3dApp || !g_d3dApp->device) return false;
  SetEffectCamera(eye, at);
  DrawAddedEffectLayer(true);
  return true;
}

void effect_requests_t::advance(double seconds) {
  while (seconds > 0.0) {
    const double dt = std::min(seconds, 1.0 / 60.0);
    seconds -= dt;
    time_ += dt;
    while (time_ >= next_) {
      Request();
      next_ += interval_;
    }
    UpdateEffects(dt);
  }
}

void SetEffectCamera(const float eye[3], const float at[3]) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.9f, 1280.0f / 720.0f, 0.5f, 100.0f);
  UpdateViewMatrices();
  CEffectScene::Apply();
}

void DrawAddedEffectLayer(bool blendedFirst) {
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  using namespace varune::graphic;
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
  render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
  render_state_guard<D3DRS_LIGHTING> lighting;
  render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
  render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  if (blendedFirst) {
    render_state_guard_t over(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawEffects(2, 0xFFFFFFFFu);
  }
  render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_ONE);
  DrawEffects(5, 0xFFFFFFFFu);
}

std::unique_ptr<scene_t> MakeEffectIdsScene() { return std::make_unique<detail_showcase_effect_ids::effect_ids_t>(); }

}  // namespace varune::app::showcase
