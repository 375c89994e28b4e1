// The showcase scene "field": the demo's stage "field\stage01" with its
// environment (camera, light, fog), the walker model striding on the spot,
// the sprite character "field\runner" running a circle (its directional
// runs change as it turns against the camera) and a glow on effect layer 5,
// the camera turning slowly round the stage.
#include <cmath>
#include <memory>

#include "app/showcase.h"
#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "effect/engine/engine_port.h"
#include "field/camera.h"
#include "field/field_object.h"
#include "field/model_object.h"
#include "field/track.h"
#include "render/d3d_app.h"
#include "vlib/effect_port.h"

namespace varune::app::showcase {

namespace detail_showcase_field {

constexpr float kTurnRate = -0.15f;  // the camera's radians a second (toward the open side)
constexpr float kRunRate = 0.8f;     // the runner's radians a second on its circle
constexpr float kRunRadius = 6.0f;

class field_t : public scene_t {
 public:
  field_t() {
    // The gallery installs the engine at start-up; a scene made alone does it
    // for its own time.
    installed_ = !varune::effect_port::installed();
    if (installed_) InstallEffectEngine();
    ClearEffects();
    olvast::ObjectList().clear();
    olvast::ObjectTracks().clear();
    olvast::LoadStageEnvironment("field\\stage01.x");
    field_ = std::make_shared<olvast::CFieldObj>();
    if (!field_->Load("field\\stage01.x")) {
      field_.reset();
      return;
    }
    olvast::ObjectList().push_back(field_);
    if (olvast::ObjectPtr walker = olvast::CreateFieldObject(olvast::kModelObject, "walker.x")) {
      walker->SetPosition(-7.0f, 0.0f, 7.0f);
      walker->SetYaw(0.5f);
      walker->SetScale(2.0f, 2.0f, 2.0f);
      walker->SetAnimation("WALK", true, 0.0);
    }
    runner_ = olvast::CreateFieldObject(olvast::kSpriteObject, "field\\runner");
    if (runner_) {
      runner_->desc.direction_mode = 8;
      runner_->SetScale(3.0f, 3.0f, 3.0f);
      runner_->SetAnimation("RUN_%d", true, 0.0);
    }
    BillboardParam p;
    const float at[3] = {0.0f, 6.0f, 8.0f}, size[2] = {3.0f, 3.0f}, uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    InitBillboardParam(&p, 0.0f, at, size, 0xFFFFC070u, uv);
    AddTexturedBillboard("ball_02", new CBillboard(p, 5, 1e9));
    Place(0.0);
  }
  ~field_t() override {
    olvast::ObjectList().clear();
    olvast::ObjectTracks().clear();
    ClearEffects();
    InitFieldSettings(&olvast::FieldSettings());
    if (installed_) varune::effect_port::install(nullptr);
  }

  void advance(double seconds) override {
    if (!field_) return;
    time_ += seconds;
    olvast::FieldSettings().camera.axis += static_cast<float>(seconds) * kTurnRate;
    Place(time_);
    const std::vector<olvast::ObjectPtr> objects = olvast::ObjectList();
    for (const olvast::ObjectPtr& o : objects) o->Update(seconds);
  }

  void draw() override {
    if (field_ && g_d3dApp && g_d3dApp->device) field_->Draw(nullptr, nullptr);
  }

 private:
  // The runner on its circle, heading along it (counter-clockwise seen from
  // above).
  void Place(double t) {
    if (!runner_) return;
    const float a = static_cast<float>(t) * kRunRate;
    runner_->SetPosition(kRunRadius * std::cos(a), 0.0f, kRunRadius * std::sin(a));
    runner_->SetYaw(-a);
  }

  bool installed_ = false;
  std::shared_ptr<olvast::CFieldObj> field_;
  olvast::ObjectPtr runner_;
  double time_ = 0.0;
};

}  // namespace detail_showcase_field

std::unique_ptr<scene_t> MakeFieldScene() { return std::make_unique<detail_showcase_field::field_t>(); }

}  // namespace varune::app::showcase
