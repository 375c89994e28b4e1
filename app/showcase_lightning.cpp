// The showcase scene "lightning": procedural effect models (a turning cone
// graded from yellow to red, a clipped dome pulsing its alpha, a spinning
// ring band that breaks into flying triangles and comes back), a lightning
// run sweeping over them again and again, a beam trailing a point that
// circles with head sprites, and thunder balls throwing bolts, all from a
// fixed seed, run and drawn through the effect registry.
#include <cmath>
#include <memory>

#include "app/showcase.h"
#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/lightning.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace varune::app::showcase {

namespace detail_showcase_lightning {

constexpr float kPi = 3.14159265f;

// The dome's alpha factor: a slow pulse between 0.35 and 1.
bool Pulse(float* out, const float* start, double elapsed, double, EaseFunction, const float*, const float*) {
  *out = static_cast<float>(*start * (0.675 + 0.325 * std::sin(elapsed * 2.5)));
  return true;
}

// Breaks the ring into triangles and lets the model end.
bool ShatterRing(CEffectModel* m) {
  D3DXMATRIX world;
  m->WorldMatrix(&world);
  m->model.Shatter("ball_02", 5, &world, nullptr, 1.2, 3.0f);
  return false;
}

class lightning_t : public scene_t {
 public:
  lightning_t() {
    ClearEffects();
    global_xorshift_seed(0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au);
    Camera();
    MakeCone();
    MakeDome();
    MakeRing();
    beam_ = new CEffectBeam(0xFFFFFFFFu, 1, 0.5f, 0.6, 0.5f);
    D3DTexture* t = nullptr;
    if (LoadEffectTexture(t, "thunder_10")) {
      beam_->SetTexture(t);
      t->Release();
    }
    beam_->uMax = 0.25f;
    BillboardParam p;
    const float at[3] = {0.0f, 0.0f, 0.0f}, size[2] = {0.9f, 0.9f}, uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    InitBillboardParam(&p, 0.0f, at, size, 0xFFC080FFu, uv);
    auto* head = new CBillboard(p, 5, 1e9);
    if (LoadEffectTexture(t, "ball_02")) {
      head->SetTexture(t);
      t->Release();
    }
    beam_->heads.push_back(head);
    beamHolder_.Adopt(beam_);
    // Already running when first shown.
    UpdateEffects(0.0);
    advance(0.5);
  }
  ~lightning_t() override {
    beamHolder_.Release();
    ClearEffects();
  }

  void advance(double seconds) override {
    // Small steps: the beam gets a point and the balls their ticks evenly.
    while (seconds > 0.0) {
      const double dt = std::min(seconds, 1.0 / 60.0);
      seconds -= dt;
      time_ += dt;
      Respawn();
      const float a = static_cast<float>(time_ * 2.2);
      const float p[3] = {5.5f + 2.2f * std::cos(a), 1.0f + 0.8f * std::sin(a * 2.0f), 2.2f * std::sin(a)};
      if (beam_->PointCount() == 0 || beamStep_ >= 2) {
        beam_->AddPoint(p);
        beamStep_ = 0;
      } else {
        beam_->MoveHead(p);
      }
      ++beamStep_;
      UpdateEffects(dt);
    }
  }

  void draw() override {
    if (!g_d3dApp || !g_d3dApp->device) return;
    Camera();
    DrawAddedEffectLayer();
  }

 private:
  static void Camera() {
    const float eye[3] = {0.0f, 4.0f, -16.0f}, at[3] = {0.0f, 0.8f, 0.0f};
    SetEffectCamera(eye, at);
  }

  static void MakeCone() {
    EffectModelParams p;
    p.position[0] = -6.0f;
    p.position[1] = -1.5f;
    p.scale[0] = p.scale[2] = 1.6f;
    p.scale[1] = 3.5f;
    p.colour0 = 0xFFFFF060u;
    p.colour1 = 0x60FF2000u;
    auto* cone = new CEffectModel(p, 5, 1e9);
    cone->model.BuildShape(32, 0.0f, 1.0f);
    cone->model.SetRingColor(1.0f, 0.94f, 0.38f, 1.0f, 1.0f, 0.12f, 0.0f, 0.4f, EaseRoot2);
    const float rate = 0.8f;
    cone->angleTween.Set(MoveByRate, EaseLinear, &rate, nullptr, 1);
  }

  static void MakeDome() {
    EffectModelParams p;
    p.position[0] = -1.5f;
    p.position[1] = -0.6f;
    p.scale[0] = p.scale[1] = p.scale[2] = 2.0f;
    p.colour0 = 0xFF40C0FFu;
    p.colour1 = 0xFF2040FFu;
    auto* dome = new CEffectModel(p, 5, 1e9);
    dome->model.BuildArc(32, 12, 0.0f, kPi);
    dome->model.SetRingColor(0.25f, 0.75f, 1.0f, 0.9f, 0.1f, 0.2f, 1.0f, 0.2f, EaseLinear);
    // Clipped at its middle: only the part above y = −0.6 shows.
    dome->clip = 1;
    dome->clipPlane[1] = 1.0f;
    dome->clipPlane[3] = 0.6f;
    dome->alphaTween.Set(Pulse, nullptr);
  }

  void MakeRing() {
    EffectModelParams p;
    p.position[0] = 1.8f;
    p.position[1] = 2.6f;
    p.scale[0] = p.scale[2] = 1.3f;
    p.scale[1] = 0.5f;
    p.colour0 = 0xFFFFFFFFu;
    p.colour1 = 0xFFFFFFFFu;
    auto* ring = new CEffectModel(p, 5, 1.6);
    ring->model.BuildShape(24, 1.0f, 1.0f);
    ring->model.SetRingColor(0.6f, 1.0f, 0.6f, 1.0f, 0.1f, 0.6f, 0.2f, 0.6f, EaseLinear);
    ring->axis[0] = 1.0f;
    ring->axis[1] = 0.0f;
    const float rate = 2.5f;
    ring->angleTween.Set(MoveByRate, EaseLinear, &rate, nullptr, 1);
    ring->onExpiry = ShatterRing;
    ring_ = ring->LifeToken();
  }

  void Respawn() {
    if (ring_.expired()) {
      ringPause_ += 1.0 / 60.0;
      if (ringPause_ >= 1.0) {
        ringPause_ = 0.0;
        MakeRing();
      }
    }
    if (run_.expired()) {
      const float a[3] = {-8.0f, 4.2f, 1.0f}, b[3] = {-1.0f, 3.0f, -1.0f}, c[3] = {8.0f, 4.4f, 1.0f};
      CLightningRun* run = CLightningRun::Create("thunder_00", a, b, c, 0.6f, 0.45f, 0.0f, 24, 1.4);
      run_ = run->LifeToken();
    }
    if (ball_.expired()) {
      const float centre[3] = {5.5f, 1.0f, 0.0f};
      CThunderBall* ball = CThunderBall::Create(centre, 5.0f, 1.2f, 0, 1.2);
      ball_ = ball->LifeToken();
    }
  }

  CEffectBeam* beam_ = nullptr;
  EffectHolder beamHolder_;
  std::weak_ptr<const void> ring_, run_, ball_;
  double ringPause_ = 0.0;
  double time_ = 0.0;
  int beamStep_ = 0;
};

}  // namespace detail_showcase_lightning

std::unique_ptr<scene_t> MakeLightningScene() { return std::make_unique<detail_showcase_lightning::lightning_t>(); }

}  // namespace varune::app::showcase
