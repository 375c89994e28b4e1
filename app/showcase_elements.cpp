// The showcase scenes of the elemental attacks, requested by number one
// after another along a row from a fixed seed: "thunder" (storms, strikes,
// the streak, the railgun, the planet spark, the thunder beam), "wind and
// fire" (the tornado, the moving tornado, the sonic winds, breath streams,
// the fanned breath, a row of ground flames) and "frost and dark" (the
// blizzard, the black hole, the glow sphere and ring, the frost vortex).
// The effects an id hands back are kept here and stepped by the registry;
// their hit rectangles are outlined in red.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "vlib/global_xorshift.h"

namespace varune::app::showcase {

namespace detail_showcase_elements {

// A request of the row: the id at (x, y) and what it reads.
struct shot_t {
  int id;
  float x, y;
  float scale;
  float param1 = 0.0f, param2 = 0.0f;
  int subKind = 0;
  float facing = 0.0f;
  float reach = 0.0f;  // the target this far along +x
  float z = 0.0f;      // behind the row (the storms, the tornado)
};

class elements_t : public effect_requests_t {
 public:
  elements_t(std::vector<shot_t> shots, double interval, const float eye[3], const float at[3])
      : effect_requests_t(interval), shots_(std::move(shots)) {
    std::copy(eye, eye + 3, eye_);
    std::copy(at, at + 3, at_);
    StartBuiltCatalogue(eye_, at_);
  }
  ~elements_t() override {
    kept_.clear();
    ClearEffects();
  }

  void advance(double seconds) override {
    effect_requests_t::advance(seconds);
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [](const auto& h) { return h->Ended(); }), kept_.end());
  }

  void draw() override {
    if (!DrawAddedLayer(eye_, at_)) return;
    {
      using namespace varune::graphic;
      render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
      render_state_guard<D3DRS_LIGHTING> lighting;
      render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
      render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      render_state_guard_t over(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      DrawEffects(3, 0xFFFFFFFFu);  // the breath's puffs
      // The dark circles take the colour they cover away.
      render_state_guard_t zero(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      render_state_guard_t dark(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
      DrawEffects(6, 0xFFFFFFFFu);
    }
    std::vector<CEffect*> held;
    for (const auto& h : kept_)
      if (CEffect* e = h->Get()) held.push_back(e);
    OutlineHitBoxes(held);
  }

 private:
  void Request() override {
    const shot_t& s = shots_[count_++ % shots_.size()];
    const float at[3] = {s.x, s.y, s.z};
    const float target[3] = {s.x + s.reach, s.y, s.z};
    EffectRequest r = MakeEffectRequest(s.id, at, s.reach != 0.0f ? target : nullptr, s.scale);
    r.param1 = s.param1;
    r.param2 = s.param2;
    r.sub_kind = s.subKind;
    r.rotation[0] = s.facing;
    EffectSpawnFlagScope group(0);
    if (std::unique_ptr<CEffect> owned = DispatchEffectOwned(r))
      kept_.push_back(std::make_unique<EffectHolder>(owned.release()));
  }

  std::vector<shot_t> shots_;
  std::vector<std::unique_ptr<EffectHolder>> kept_;
  float eye_[3], at_[3];
  std::size_t count_ = 0;
};

const float kFarEye[3] = {0.0f, 14.0f, -62.0f};
const float kFarAt[3] = {0.0f, 12.0f, 0.0f};
const float kNearEye[3] = {0.0f, 6.0f, -30.0f};
const float kNearAt[3] = {0.0f, 3.0f, 0.0f};

}  // namespace detail_showcase_elements

void OutlineHitBoxes(const std::vector<CEffect*>& effects) {
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  struct vertex_t {
    float x, y, z;
    std::uint32_t colour;
  };
  std::vector<vertex_t> lines;
  for (CEffect* e : effects) {
    std::vector<CEffect::Record> records;
    e->Collect(records);
    for (const CEffect::Record& r : records) {
      float f[4];
      std::memcpy(f, r.bytes, sizeof f);
      const float corners[4][2] = {{f[0], f[1]}, {f[2], f[1]}, {f[2], f[3]}, {f[0], f[3]}};
      for (int i = 0; i < 4; ++i) {
        const float* a = corners[i];
        const float* b = corners[(i + 1) % 4];
        lines.push_back({a[0], a[1], 0.0f, 0xFFFF0000u});
        lines.push_back({b[0], b[1], 0.0f, 0xFFFF0000u});
      }
    }
  }
  if (lines.empty()) return;
  using namespace varune::graphic;
  render_state_guard<D3DRS_LIGHTING> lighting;
  render_state_guard_t noDepth(D3DRS_ZENABLE, FALSE);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTexture(0, nullptr);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(lines.size() / 2), lines.data(), sizeof(vertex_t));
}

// Each row runs 2 s and starts again at the first capture: the long-lived
// effects come first, the short ones last, so that both captures hold most.
std::unique_ptr<scene_t> MakeThunderScene() {
  using detail_showcase_elements::shot_t;
  std::vector<shot_t> shots = {{102, 15.0f, 0.0f, 1.5f, 0.2f},
                               {104, -35.0f, 26.0f, 1.5f, 0.5f, 1.0f, 0, 1.0f},
                               {105, 0.0f, 0.0f, 1.0f},
                               {242, -12.0f, 20.0f, 5.0f},
                               {538, -30.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 30.0f},
                               {540, 30.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 30.0f},
                               {102, -18.0f, 0.0f, 1.5f},
                               {103, -5.0f, 4.0f, 1.5f, 20.0f, 0.0f, 0, 1.2f}};
  return std::make_unique<detail_showcase_elements::elements_t>(std::move(shots), 0.25,
                                                                detail_showcase_elements::kFarEye,
                                                                detail_showcase_elements::kFarAt);
}

std::unique_ptr<scene_t> MakeWindAndFireScene() {
  using detail_showcase_elements::shot_t;
  std::vector<shot_t> shots = {{57, -18.0f, 18.0f, 3.0f},
                               {462, -32.0f, 2.0f, 1.5f, 0.2f, 0.0f, 4, 0.0f, 14.0f},
                               {341, 0.0f, 0.0f, 2.0f},
                               {59, -22.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 20.0f},
                               {97, 12.0f, 0.0f, 1.5f, 4.0f, 0.0f, 0, 1.0f},
                               {58, 22.0f, 18.0f, 3.0f},
                               {97, -6.0f, 0.0f, 1.2f, -3.0f, 0.0f, 0, 1.0f},
                               {216, 14.0f, 10.0f, 2.0f, 0.4f, 0.0f, 0, 0.0f, 14.0f}};
  return std::make_unique<detail_showcase_elements::elements_t>(std::move(shots), 0.25,
                                                                detail_showcase_elements::kFarEye,
                                                                detail_showcase_elements::kFarAt);
}

std::unique_ptr<scene_t> MakeFrostAndDarkScene() {
  using detail_showcase_elements::shot_t;
  std::vector<shot_t> shots = {{100, -12.0f, 4.0f, 4.0f, 1.5f},
                               {128, 12.0f, 4.0f, 3.0f, 0.0f, 0.0f, 2},
                               {674, 0.0f, -2.0f, 1.2f},
                               {107, 3.0f, 8.0f, 4.0f, 1.5f},
                               {684, -5.0f, 8.0f, 3.0f, 0.0f, 0.0f, 7}};
  return std::make_unique<detail_showcase_elements::elements_t>(std::move(shots), 0.35,
                                                                detail_showcase_elements::kNearEye,
                                                                detail_showcase_elements::kNearAt);
}

// The hits: arrows and bolts flying left to right (the shots from the left,
// the arcing bolts, the blue bolt and the sakura bolt to the right), upper
// hits and their bursts, and thrusts, poison and blood. A hit's facing
// leans it; the flare burst's box is outlined.
std::unique_ptr<scene_t> MakeArrowsScene() {
  using detail_showcase_elements::shot_t;
  std::vector<shot_t> shots = {{71, -24.0f, 12.0f, 0.6f, 0.8f, 0.0f, 0, 0.0f, 18.0f},
                               {70, -24.0f, 7.0f, 0.6f, 0.8f, 1.0f, 0, 0.0f, 18.0f},
                               {69, -24.0f, 2.0f, 0.6f, 0.8f, 0.0f, 0, 0.0f, 18.0f},
                               {74, -22.0f, -5.0f, 0.6f, 0.7f, 4.0f, 0, 0.0f, 16.0f},
                               {75, 2.0f, 10.0f, 0.6f, 0.7f, 3.0f, 0, 0.0f, 18.0f},
                               {76, 2.0f, 3.0f, 0.6f, 0.7f, 3.0f, 0, 0.0f, 18.0f},
                               {271, 2.0f, -4.0f, 0.6f, 0.7f, 3.0f, 0, 0.0f, 18.0f},
                               {592, -6.0f, -9.0f, 0.6f, 0.7f, 2.0f, 0, 0.0f, 18.0f}};
  return std::make_unique<detail_showcase_elements::elements_t>(std::move(shots), 0.25,
                                                                detail_showcase_elements::kNearEye,
                                                                detail_showcase_elements::kNearAt);
}

std::unique_ptr<scene_t> MakeUpperHitsScene() {
  using detail_showcase_elements::shot_t;
  std::vector<shot_t> shots = {{130, -18.0f, -9.0f, 2.0f, 0.0f, 0.0f, 0, 1.0f},
                               {132, -4.0f, -9.0f, 2.0f, 0.0f, 0.0f, 0, -1.0f},
                               {151, 10.0f, -8.0f, 2.0f, 12.0f, 0.0f, 0, 1.0f},
                               {601, 14.0f, 0.0f, 2.0f},
                               {651, 22.0f, 0.0f, 2.0f},
                               {131, -20.0f, -2.0f, 3.0f, 0.0f, 0.0f, 0, 1.0f},
                               {133, -10.0f, 12.0f, 3.0f, 0.0f, 0.0f, 0, 1.0f},
                               {156, 4.0f, 12.0f, 3.0f, 0.0f, 0.0f, 0, -1.0f}};
  return std::make_unique<detail_showcase_elements::elements_t>(std::move(shots), 0.25,
                                                                detail_showcase_elements::kNearEye,
                                                                detail_showcase_elements::kNearAt);
}

std::unique_ptr<scene_t> MakeThrustsAndBloodScene() {
  using detail_showcase_elements::shot_t;
  std::vector<shot_t> shots = {{134, -6.0f, -8.0f, 3.0f},
                               {135, 2.0f, -10.0f, 2.0f, 10.0f, 0.0f, 0, 1.0f},
                               {136, -24.0f, -8.0f, 1.5f, 12.0f, 0.0f, 0, 1.0f},
                               {577, -20.0f, 8.0f, 3.0f, 0.0f, 0.0f, 0, 1.5707964f},
                               {578, -20.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0, 1.5707964f},
                               {26, -12.0f, 2.0f, 6.0f},
                               {141, 20.0f, 2.0f, 1.0f},
                               {514, 14.0f, 6.0f, 2.0f},
                               {467, -2.0f, 2.0f, 3.0f},
                               {138, 4.0f, 10.0f, 3.0f, 0.0f, 0.0f, 0, -1.0f},
                               {137, -8.0f, 10.0f, 3.0f, 0.0f, 0.0f, 0, 1.0f},
                               {574, 14.0f, -6.0f, 2.0f, 0.0f, 0.0f, 0, 1.5707964f},
                               {144, 6.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0, 1.0f},
                               {575, 22.0f, -6.0f, 2.0f, 0.0f, 0.0f, 0, -1.5707964f}};
  return std::make_unique<detail_showcase_elements::elements_t>(std::move(shots), 2.0 / 14.0,
                                                                detail_showcase_elements::kNearEye,
                                                                detail_showcase_elements::kNearAt);
}

}  // namespace varune::app::showcase
