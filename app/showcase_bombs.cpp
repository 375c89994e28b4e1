// The showcase scenes of the item bombs, the paper charms and the dark
// magic, from a fixed seed: "bombs" (the lime bomb of id 211 and the sheena
// bomb of id 212 in turn, either side of the view), "charms" (the
// lightning, burst and plain charms thrown along a row and the heart bloom
// of id 446) and "dark magic" (dark magic collapsing into black holes and
// the frying pan in turn).
#include <algorithm>
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "effect/catalog/b/bombs.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "render/render_state.h"

namespace varune::app::showcase {

namespace detail_showcase_bombs {

// One request of a scene: what to make at its time.
using make_t = void (*)();

class sequence_t : public effect_requests_t {
 public:
  sequence_t(std::vector<make_t> makes, double interval, const float eye[3], const float at[3])
      : effect_requests_t(interval), makes_(std::move(makes)) {
    std::copy(eye, eye + 3, eye_);
    std::copy(at, at + 3, at_);
    StartBuiltCatalogue(eye_, at_);
  }

  void draw() override {
    if (!DrawAddedLayer(eye_, at_)) return;
    using namespace varune::graphic;
    render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
    render_state_guard<D3DRS_LIGHTING> lighting;
    render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
    render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    render_state_guard_t over(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawEffects(0, 0xFFFFFFFFu);  // the frying pan
    // The dark magic's pale motes and the holes' circles by their alpha
    // (the demo's glow pictures are white to their edges).
    DrawEffects(6, 0xFFFFFFFFu);
  }

 private:
  void Request() override {
    EffectSpawnFlagScope group(0);
    makes_[count_++ % makes_.size()]();
  }

  std::vector<make_t> makes_;
  std::size_t count_ = 0;
  float eye_[3], at_[3];
};

void Request(int id, float x) {
  const float at[3] = {x, 0.0f, 0.0f};
  DispatchEffect(MakeEffectRequest(id, at, nullptr, 1.0f));
}

// The bombs are 17 units across their ring of fires: seen from far back.
const float kBombEye[3] = {0.0f, 30.0f, -78.0f};
const float kBombAt[3] = {0.0f, 6.0f, 0.0f};
const float kRowEye[3] = {0.0f, 10.0f, -32.0f};
const float kRowAt[3] = {0.0f, 1.5f, 0.0f};

}  // namespace detail_showcase_bombs

std::unique_ptr<scene_t> MakeBombsScene() {
  using namespace detail_showcase_bombs;
  return std::make_unique<sequence_t>(
      std::vector<make_t>{[] { Request(211, -15.0f); }, [] { Request(212, 15.0f); }}, 1.5, kBombEye, kBombAt);
}

std::unique_ptr<scene_t> MakeCharmsScene() {
  using namespace detail_showcase_bombs;
  return std::make_unique<sequence_t>(
      std::vector<make_t>{[] {
                            const float from[3] = {-11.0f, 5.0f, 0.0f}, to[3] = {-5.0f, 0.5f, 0.0f};
                            new efEffect::CHakutoGourai(from, to, 0.0f, 0.5, 1.0, 1.0f);
                          },
                          [] {
                            const float from[3] = {-4.0f, 5.0f, 0.0f}, to[3] = {1.0f, 0.5f, 0.0f};
                            new efEffect::CHakutoHold(from, to, 0.0f, 0.4, 1.0, 1.0f);
                          },
                          [] {
                            const float from[3] = {2.0f, 5.0f, 0.0f}, to[3] = {8.0f, 1.0f, 0.0f};
                            new efEffect::CHakutoAttack(from, to, 0.0f, 0.8, 1.0f);
                          },
                          [] { Request(446, 9.0f); }},
      0.6, kRowEye, kRowAt);
}

std::unique_ptr<scene_t> MakeDarkMagicScene() {
  using namespace detail_showcase_bombs;
  return std::make_unique<sequence_t>(std::vector<make_t>{[] {
                                                            const float at[3] = {-5.0f, 2.0f, 0.0f};
                                                            new efEffect::CDarkMagic(at, true, 8, true, 1.0, 4.0f);
                                                          },
                                                          [] { Request(95, 5.0f); }},
                                      1.0, kRowEye, kRowAt);
}

}  // namespace varune::app::showcase
