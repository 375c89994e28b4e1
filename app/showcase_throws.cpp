// The showcase scenes of the thrown and exploding effects, requested by
// number one every 0.3 s from a fixed seed: "ice needles" (the needles of
// id 190 and rows of smaller ones turning round the row), "projectiles" (the arrow of 19, the
// glowing arrow of 68 and the exploding arrow of 73 flying left to right,
// with a kunai, a star, a rock and thrown pictures), "explosions" (the
// blasts of 264 and 383, the fire blasts of 288 and 289) and "fireballs and
// blades" (the fire balls of 78, 79 and 668, the wind blades of 64 and 621,
// the burst of 629 and the heart of 80).
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "render/render_state.h"

namespace varune::app::showcase {

namespace detail_showcase_throws {

constexpr double kInterval = 0.3;

// A camera 20 units back and 7 up looking at the row along x; further back
// for the needle rows and the fire pillars 14 units either side.
const float kEye[3] = {0.0f, 7.0f, -20.0f};
const float kAt[3] = {0.0f, 1.0f, 0.0f};
const float kWideEye[3] = {0.0f, 14.0f, -48.0f};
const float kWideAt[3] = {0.0f, 2.0f, 0.0f};

struct throw_t {
  int id;         // 0: a projectile of `kind` built directly; -1 a needle row
                  // of param1 needles along the facing
  float x, y;     // where it starts
  float reach;    // its target this far along +x
  float scale;
  float param1 = 0.0f, param2 = 0.0f;
  float facing = 0.0f;
  int subKind = 0;
  int kind = 0;
};

class throws_t : public effect_requests_t {
 public:
  throws_t(std::vector<throw_t> shots, const float eye[3], const float at[3])
      : effect_requests_t(kInterval), shots_(std::move(shots)) {
    std::copy(eye, eye + 3, eye_);
    std::copy(at, at + 3, at_);
    StartBuiltCatalogue(eye_, at_);
  }
  ~throws_t() override { ClearEffects(); }

  void draw() override {
    if (!DrawAddedLayer(eye_, at_)) return;
    // The meshes and thrown pictures of layer 0, over the blended layers.
    using namespace varune::graphic;
    render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
    render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    render_state_guard_t over(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawEffects(0, 0xFFFFFFFFu);
  }

 private:
  void Request() override {
    const throw_t& s = shots_[count_++ % shots_.size()];
    const float at[3] = {s.x, s.y, 0.0f};
    const float target[3] = {s.x + s.reach, 0.0f, 0.0f};
    EffectSpawnFlagScope group(0);
    if (s.id < 0) {
      const float along[3] = {std::cos(s.facing), 0.0f, std::sin(s.facing)};
      new efEffect::CIceNeedle2(at, along, static_cast<unsigned>(s.param1), s.scale);
      return;
    }
    if (s.id == 0) {
      const float apex[3] = {s.x + 0.5f * s.reach, s.y + s.param2, 0.0f};
      new efEffect::CProjectile(s.kind, at, apex, target, s.scale, s.param1);
      return;
    }
    EffectRequest r = MakeEffectRequest(s.id, at, s.reach != 0.0f ? target : nullptr, s.scale);
    r.param1 = s.param1;
    r.param2 = s.param2;
    r.rotation[0] = s.facing;
    r.sub_kind = s.subKind;
    DispatchEffect(r);
  }

  std::vector<throw_t> shots_;
  std::size_t count_ = 0;
  float eye_[3], at_[3];
};

}  // namespace detail_showcase_throws

std::unique_ptr<scene_t> MakeIceNeedlesScene() {
  // The request of id 190 (a needle for each five of scale, as tall as the
  // scale) at 5, and rows of smaller needles turning round the row.
  using detail_showcase_throws::throw_t;
  return std::make_unique<detail_showcase_throws::throws_t>(
      std::vector<throw_t>{{-1, -14.0f, 0.0f, 0.0f, 1.2f, 5.0f, 0.0f, 0.0f},
                           {190, 8.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 1.5707964f},
                           {-1, 14.0f, 0.0f, 0.0f, 1.5f, 4.0f, 0.0f, 3.1415927f},
                           {-1, -4.0f, 0.0f, 0.0f, 1.0f, 6.0f, 0.0f, 0.6f}},
      detail_showcase_throws::kWideEye, detail_showcase_throws::kWideAt);
}

std::unique_ptr<scene_t> MakeProjectilesScene() {
  using detail_showcase_throws::throw_t;
  return std::make_unique<detail_showcase_throws::throws_t>(std::vector<throw_t>{
      {19, -10.0f, 0.0f, 20.0f, 1.0f, 1.0f, 5.0f},
      {68, -10.0f, 3.0f, 20.0f, 1.0f, 0.8f},
      {73, -10.0f, 0.0f, 20.0f, 1.0f, 1.0f, 4.0f},
      {0, -10.0f, 1.0f, 20.0f, 1.5f, 1.0f, 3.0f, 0.0f, 0, 3},
      {0, -10.0f, 1.0f, 20.0f, 1.5f, 1.0f, 3.0f, 0.0f, 0, 4},
      {0, -10.0f, 1.0f, 20.0f, 1.5f, 1.0f, 3.0f, 0.0f, 0, 5},
      {0, -10.0f, 1.0f, 20.0f, 1.5f, 1.0f, 6.0f, 0.0f, 0, 7},
      {0, -10.0f, 1.0f, 20.0f, 1.5f, 1.0f, 6.0f, 0.0f, 0, 9}},
      detail_showcase_throws::kEye, detail_showcase_throws::kAt);
}

std::unique_ptr<scene_t> MakeExplosionsScene() {
  using detail_showcase_throws::throw_t;
  return std::make_unique<detail_showcase_throws::throws_t>(std::vector<throw_t>{
      {264, -7.0f, 0.5f, 0.0f, 2.0f}, {288, 0.0f, 0.5f, 0.0f, 2.5f}, {383, 7.0f, 0.5f, 0.0f, 1.5f},
      {289, -3.5f, 0.5f, 0.0f, 2.5f}, {288, 3.5f, 0.5f, 0.0f, 2.0f}},
      detail_showcase_throws::kEye, detail_showcase_throws::kAt);
}

std::unique_ptr<scene_t> MakeFireballsBladesScene() {
  using detail_showcase_throws::throw_t;
  return std::make_unique<detail_showcase_throws::throws_t>(std::vector<throw_t>{
      {78, -10.0f, 1.0f, 18.0f, 1.0f, 0.6f},
      {64, -10.0f, 1.0f, 18.0f, 1.0f, 0.5f},
      {668, -10.0f, 1.0f, 18.0f, 2.0f, 0.6f, 0.0f, 0.0f, 4},
      {621, -10.0f, 1.0f, 18.0f, 1.0f, 0.5f},
      {79, -10.0f, 1.0f, 18.0f, 1.0f, 0.6f},
      {629, 4.0f, 1.0f, 0.0f, 1.0f},
      {80, 0.0f, 2.0f, 0.0f, 2.0f}},
      detail_showcase_throws::kWideEye, detail_showcase_throws::kWideAt);
}

}  // namespace varune::app::showcase
