// The showcase scenes of the marks their owners keep, each kept in an
// EffectHolder as its owner would keep it and driven through its setters:
// "traps" (a web trap laid, sprung with its web break and wind burst, and
// laid again; the yin-yang mark; the two square traps, the blue one hidden
// and shown in turn; the trap marks of 476 and 479), "ground fire" (the
// fire and smoke patches of ids 282 and 283 with bubbles rising between them
// and a bubble hit now and then) and "capture and light" (the flower light,
// paused and moved in turn; a capture each second and seal charms).
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "vlib/d3dx_math.h"

namespace varune::app::showcase {

namespace detail_showcase_traps {

const float kEye[3] = {0.0f, 12.0f, -24.0f};
const float kAt[3] = {0.0f, 0.5f, 0.0f};

class kept_marks_t : public effect_requests_t {
 public:
  explicit kept_marks_t(double interval) : effect_requests_t(interval) { StartBuiltCatalogue(kEye, kAt); }
  ~kept_marks_t() override {
    holders_.clear();
    ClearEffects();
  }

  void draw() override {
    if (!DrawAddedLayer(kEye, kAt)) return;
    using namespace varune::graphic;
    render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
    render_state_guard<D3DRS_LIGHTING> lighting;
    render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
    // The dark pieces take the colour they cover away.
    render_state_guard_t zero(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    render_state_guard_t dark(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    DrawEffects(6, 0xFFFFFFFFu);
  }

 protected:
  // The id at (x, 0, z), handed to a holder; the holder, or null when the
  // id handed nothing back.
  EffectHolder* Keep(int id, float x, float z, float scale, float param1 = 0.0f) {
    const float at[3] = {x, 0.0f, z};
    EffectRequest r = MakeEffectRequest(id, at, nullptr, scale);
    r.param1 = param1;
    EffectSpawnFlagScope group(0);
    std::unique_ptr<CEffect> kept = DispatchEffectOwned(r);
    if (!kept) return nullptr;
    holders_.push_back(std::make_unique<EffectHolder>(kept.release()));
    return holders_.back().get();
  }
  static void Fire(int id, float x, float z, float scale, float param1 = 0.0f) {
    const float at[3] = {x, 0.0f, z};
    EffectRequest r = MakeEffectRequest(id, at, nullptr, scale);
    r.param1 = param1;
    EffectSpawnFlagScope group(0);
    DispatchEffect(r);
  }
  // Lets go of the holders whose effect has ended.
  void Forget() {
    std::erase_if(holders_, [](const std::unique_ptr<EffectHolder>& h) { return h->Ended(); });
  }

  int count_ = 0;

 private:
  std::vector<std::unique_ptr<EffectHolder>> holders_;
};

class traps_t : public kept_marks_t {
 public:
  traps_t() : kept_marks_t(1.25) {}

 private:
  void Request() override {
    Forget();
    const int k = count_++;
    if (k == 0) {
      Keep(715, 0.0f, 4.0f, 3.0f);
      Keep(597, 9.0f, 0.0f, 3.0f);
      blue_ = Keep(598, 9.0f, 8.0f, 2.5f);
      web_ = Keep(278, -9.0f, 0.0f, 3.0f);
      Keep(476, 0.0f, -4.0f, 2.5f);
      Keep(479, -9.0f, 8.0f, 2.5f);
      return;
    }
    if (CEffect* blue = blue_ ? blue_->Get() : nullptr) blue->SetSwitch(k % 2, 0);
    if (k % 3 == 1) {
      // Sprung: the web fades, tears and blows away.
      if (CEffect* web = web_ ? web_->Get() : nullptr) web->SetAlpha(0);
      Fire(279, -9.0f, 0.0f, 3.0f);
      Fire(280, -9.0f, 0.0f, 3.0f, 0.5f);
    } else if (k % 3 == 0) {
      web_ = Keep(278, -9.0f, 0.0f, 3.0f);
    }
  }

  EffectHolder* web_ = nullptr;
  EffectHolder* blue_ = nullptr;
};

class ground_fire_t : public kept_marks_t {
 public:
  ground_fire_t() : kept_marks_t(0.3) {}

 private:
  void Request() override {
    const int k = count_++;
    if (k == 0) {
      Keep(282, -6.0f, 0.0f, 2.5f);
      Keep(283, 6.0f, 0.0f, 2.0f);
    }
    Fire(284, -1.5f + 0.75f * static_cast<float>(k % 5), 0.0f, 2.0f);
    if (k % 4 == 1) Fire(287, 0.0f, -4.0f, 2.0f);
  }
};

class capture_light_t : public kept_marks_t {
 public:
  capture_light_t() : kept_marks_t(1.0) {}

 private:
  void Request() override {
    const int k = count_++;
    // A capture every second and seal charms, holding and failing in turn.
    Fire(600, -6.0f, 0.0f, 2.5f);
    Fire(654 + k % 3, 6.0f, 0.0f, 2.5f, static_cast<float>((k + 1) % 2));
    if (k == 0) {
      light_ = Keep(402, 0.0f, 0.0f, 3.0f);
      return;
    }
    CEffect* light = light_ ? light_->Get() : nullptr;
    if (!light) return;
    // Paused every fourth second; moved to and fro along the row.
    light->SetSwitch(k % 4 != 3, 0);
    const D3DXVECTOR3 at(k % 2 == 0 ? 0.0f : 4.0f, 0.0f, 0.0f);
    light->SetPosition(&at);
  }

  EffectHolder* light_ = nullptr;
};

}  // namespace detail_showcase_traps

std::unique_ptr<scene_t> MakeTrapsScene() { return std::make_unique<detail_showcase_traps::traps_t>(); }

std::unique_ptr<scene_t> MakeGroundFireScene() { return std::make_unique<detail_showcase_traps::ground_fire_t>(); }

std::unique_ptr<scene_t> MakeCaptureAndLightScene() {
  return std::make_unique<detail_showcase_traps::capture_light_t>();
}

}  // namespace varune::app::showcase
