// The showcase scenes of the large spells, requested by number from a fixed
// seed on a repeating timetable: "world's end" (the white spell of id 419 and
// the dark one of 420 side by side, a second apart), "iceberg" (425) and
// "tempest" (427), each with its mesh from the demo's mesh\effect folder
// drawn under the effects (nothing sets their camera path, so the camera
// stays put), and "byako" (the strikes of 429, small, and element bolts of
// 400).
#include <memory>
#include <utility>
#include <vector>

#include "app/showcase.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_resources.h"
#include "render/d3d_app.h"

namespace varune::app::showcase {

namespace detail_showcase_large_spells {

// One request of the timetable; id 0 is a pause.
struct timed_request_t {
  int id;
  float at[3];
  float scale;
  int subKind = 0;
  float target[3] = {0.0f, 0.0f, 0.0f};
};

class timetable_t : public effect_requests_t {
 public:
  timetable_t(std::vector<timed_request_t> requests, double step, const float eye[3], const float at[3], bool meshes)
      : effect_requests_t(step), requests_(std::move(requests)), meshes_(meshes) {
    for (int i = 0; i < 3; ++i) eye_[i] = eye[i], at_[i] = at[i];
    StartBuiltCatalogue(eye_, at_);
  }

  void draw() override {
    if (!g_d3dApp || !g_d3dApp->device) return;
    SetEffectCamera(eye_, at_);
    if (meshes_) {
      g_d3dApp->device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      DrawFieldModelsAlone();
    }
    DrawAddedEffectLayer(true);
  }

 private:
  void Request() override {
    const timed_request_t& q = requests_[count_++ % requests_.size()];
    if (q.id == 0) return;
    EffectRequest r = MakeEffectRequest(q.id, q.at, q.target, q.scale);
    r.sub_kind = q.subKind;
    r.param1 = 0.3f;
    EffectSpawnFlagScope group(0);
    DispatchEffect(r);
  }

  std::vector<timed_request_t> requests_;
  bool meshes_;
  float eye_[3], at_[3];
  std::size_t count_ = 0;
};

}  // namespace detail_showcase_large_spells

using detail_showcase_large_spells::timetable_t;

std::unique_ptr<scene_t> MakeWorldsEndScene() {
  const float eye[3] = {0.0f, 30.0f, -90.0f}, at[3] = {0.0f, 4.0f, 0.0f};
  return std::make_unique<timetable_t>(
      std::vector<detail_showcase_large_spells::timed_request_t>{
          {419, {-14.0f, 0.0f, 0.0f}, 1.0f}, {420, {14.0f, 0.0f, 0.0f}, 1.0f}, {0, {}, 0.0f}, {0, {}, 0.0f}},
      1.0, eye, at, false);
}

std::unique_ptr<scene_t> MakeIcebergScene() {
  const float eye[3] = {0.0f, 14.0f, -45.0f}, at[3] = {0.0f, 4.0f, 0.0f};
  return std::make_unique<timetable_t>(
      std::vector<detail_showcase_large_spells::timed_request_t>{{425, {0.0f, 0.0f, 0.0f}, 0.5f}}, 7.0, eye, at,
      true);
}

std::unique_ptr<scene_t> MakeTempestScene() {
  const float eye[3] = {0.0f, 20.0f, -80.0f}, at[3] = {0.0f, 12.0f, 0.0f};
  return std::make_unique<timetable_t>(
      std::vector<detail_showcase_large_spells::timed_request_t>{{427, {0.0f, 0.0f, 0.0f}, 0.5f}}, 7.5, eye, at,
      true);
}

std::unique_ptr<scene_t> MakeByakoScene() {
  const float eye[3] = {0.0f, 30.0f, -62.0f}, at[3] = {0.0f, 3.0f, 0.0f};
  return std::make_unique<timetable_t>(
      std::vector<detail_showcase_large_spells::timed_request_t>{
          {429, {0.0f, 0.0f, 0.0f}, 0.4f},
          {400, {-16.0f, 14.0f, 6.0f}, 1.0f, 7, {-8.0f, 0.0f, -6.0f}},
          {400, {16.0f, 14.0f, 6.0f}, 1.0f, 1, {8.0f, 0.0f, -6.0f}},
          {0, {}, 0.0f},
          {0, {}, 0.0f},
          {0, {}, 0.0f},
          {0, {}, 0.0f}},
      0.5, eye, at, false);
}

}  // namespace varune::app::showcase
