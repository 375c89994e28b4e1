// The showcase scenes of the effects their owners keep, requested by number
// along a row from a fixed seed: "field marks" (the magic circle of 706,
// the barrier of 707, the twinkles of 705, the encounter rings of 708 and a
// smoke plume) and "energy balls" (the galaxy ball of 424, the energy balls
// of 679 and the magma of 681). What an id hands back is kept here the way
// the character display keeps its marks: registered as kept, moved and
// scaled every frame, and deleted when the next request at its place
// replaces it.
#include <cmath>
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "effect/catalog/b/field_marks.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "vlib/d3dx_math.h"

namespace varune::app::showcase {

namespace detail_showcase_kept {

// A request of the row: the id (0: a smoke plume, which no id builds) at x.
struct mark_t {
  int id;
  float x, y;
  float scale;
  int subKind = 0;
};

class kept_row_t : public effect_requests_t {
 public:
  kept_row_t(std::vector<mark_t> marks, double interval, const float eye[3], const float at[3])
      : effect_requests_t(interval), marks_(std::move(marks)), kept_(marks_.size()) {
    std::copy(eye, eye + 3, eye_);
    std::copy(at, at + 3, at_);
    StartBuiltCatalogue(eye_, at_);
  }
  ~kept_row_t() override {
    kept_.clear();
    ClearEffects();
  }

  void advance(double seconds) override {
    time_ += seconds;
    // The owner moves and scales what it keeps every frame: a slow sway.
    for (std::size_t k = 0; k < kept_.size(); ++k) {
      CEffect* e = kept_[k] ? kept_[k]->Get() : nullptr;
      if (!e) continue;
      const mark_t& m = marks_[k];
      const D3DXVECTOR3 at(m.x + 0.3f * static_cast<float>(std::sin(time_ + static_cast<double>(k))), m.y, 0.0f);
      e->SetPosition(&at);
      e->SetScale(m.scale);
    }
    effect_requests_t::advance(seconds);
  }

  void draw() override {
    if (!DrawAddedLayer(eye_, at_)) return;
    using namespace varune::graphic;
    render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
    render_state_guard<D3DRS_LIGHTING> lighting;
    render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
    // The dark marks take the colour they cover away.
    render_state_guard_t zero(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    render_state_guard_t dark(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    DrawEffects(6, 0xFFFFFFFFu);
  }

 private:
  void Request() override {
    const std::size_t k = count_++ % marks_.size();
    const mark_t& m = marks_[k];
    const float at[3] = {m.x, m.y, 0.0f};
    EffectSpawnFlagScope group(0);
    kept_[k].reset();
    if (m.id == 0) {
      kept_[k] = std::make_unique<EffectHolder>(new efEffect::CSmokeTest(at, m.scale));
      return;
    }
    EffectRequest r = MakeEffectRequest(m.id, at, nullptr, m.scale);
    r.sub_kind = m.subKind;
    if (std::unique_ptr<CEffect> owned = DispatchEffectOwned(r))
      kept_[k] = std::make_unique<EffectHolder>(owned.release());
  }

  std::vector<mark_t> marks_;
  std::vector<std::unique_ptr<EffectHolder>> kept_;
  float eye_[3], at_[3];
  double time_ = 0.0;
  std::size_t count_ = 0;
};

const float kMarksEye[3] = {0.0f, 7.0f, -17.0f};
const float kMarksAt[3] = {0.0f, 0.8f, 0.0f};
const float kBallsEye[3] = {0.0f, 8.0f, -42.0f};
const float kBallsAt[3] = {0.0f, 5.0f, 0.0f};

}  // namespace detail_showcase_kept

std::unique_ptr<scene_t> MakeFieldMarksScene() {
  using detail_showcase_kept::mark_t;
  return std::make_unique<detail_showcase_kept::kept_row_t>(
      std::vector<mark_t>{{706, -9.0f, 0.0f, 1.6f}, {707, -4.5f, 0.0f, 1.4f}, {705, 0.0f, 0.5f, 1.6f},
                          {708, 4.5f, 0.0f, 1.4f}, {0, 9.0f, 0.5f, 0.5f}},
      0.25, detail_showcase_kept::kMarksEye, detail_showcase_kept::kMarksAt);
}

std::unique_ptr<scene_t> MakeEnergyBallsScene() {
  using detail_showcase_kept::mark_t;
  return std::make_unique<detail_showcase_kept::kept_row_t>(
      std::vector<mark_t>{{424, 0.0f, -6.0f, 1.0f}, {679, -14.0f, 4.0f, 3.0f, 1}, {681, 14.0f, 0.0f, 3.0f},
                          {679, -7.0f, 9.0f, 2.0f, 7}, {681, 7.0f, 0.0f, 2.0f}},
      0.5, detail_showcase_kept::kBallsEye, detail_showcase_kept::kBallsAt);
}

}  // namespace varune::app::showcase
