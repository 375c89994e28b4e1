// The showcase scene "puppets": three puppet displays (a sprite, an
// articulated figure and a model, from the demo's "btPuppet") walking to
// and fro with round shadows, the model fading out and in through an alpha
// token. The scene is the puppets' test owner: it keeps their advancer and
// render lists and the shadow meshes, and draws them as a battle scene
// would (shadows, then the render passes 1 and 5, then the models).
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "puppet/display.h"
#include "puppet/model_part.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/field/field_model.h"
#include "render/render_state.h"
#include "vlib/graphic_port.h"
#include "vlib/holder_3d.h"

namespace varune::app::showcase {

namespace detail_showcase_puppet_display {

class puppets_t : public scene_t {
 public:
  puppets_t() {
    struct spec_t {
      char kind;
      const char* name;
      float x, scale;
    } const specs[] = {{'S', "spa5", -3.0f, 3.0f}, {'A', "figure", 0.0f, 2.0f}, {'M', "walker", 3.0f, 1.0f}};
    puppet::stage_t stage;
    stage.advance_list = &advance_list_;
    stage.render_list = &render_list_;
    stage.shadow_meshes = &shadow_meshes_;
    const float offset[3] = {0.0f, 0.0f, 0.0f};
    for (const spec_t& s : specs) {
      walker_t w;
      w.puppet = puppet::puppet_t::make(stage, s.kind, s.name, s.scale);
      w.x = s.x;
      w.walk = w.puppet->request("WALK", 1, false);  // no random start: the same picture each run
      w.puppet->impl->set_shadow(offset, 0.8f, 70.0f);
      walkers_.push_back(std::move(w));
    }
    fade_ = walkers_[2].puppet->add_alpha(1.0);
    place();
  }

  void advance(double seconds) override {
    time_ += seconds;
    place();
    inputter::state_t step;
    step.frame_time = step.advance_time = seconds;
    step.running = true;
    advance_list_.run(step);
  }

  void draw() override {
    IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
    if (!device) return;
    using namespace varune::graphic;
    const float eye[3] = {0.0f, 3.0f, -9.0f}, at[3] = {0.0f, 1.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 0.5f, 50.0f);
    UpdateViewMatrices();
    // What a scene's 3-D holder does before its render passes: the camera
    // snapshot (depth order) and the eye (the pull toward the camera).
    update_camera_snapshot();
    camera_snapshot_t& snapshot = camera_snapshot();
    device_camera_record_t record;
    render_context_t context;
    context.camera = &snapshot;
    // Without the record the parts read the device's own transforms.
    if (read_device_camera(record)) context.camera_record = &record;
    context.draw_counter = ++frame_;
    render_list_.prepare_all(context);

    // A grey-blue ground for the shadows to fall on.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF587088u, 1.0f, 0);
    render_state_guard<D3DRS_ZENABLE> z(D3DZB_TRUE);
    render_state_guard<D3DRS_LIGHTING> lighting(FALSE);
    render_state_guard<D3DRS_CULLMODE> cull(D3DCULL_NONE);
    render_state_guard<D3DRS_SRCBLEND> source(D3DBLEND_SRCALPHA);
    render_state_guard<D3DRS_DESTBLEND> destination(D3DBLEND_INVSRCALPHA);
    render_state_guard<D3DRS_ALPHABLENDENABLE> blend(TRUE);
    reset_world_transform();
    {
      // The ground first: the shadows batched in one draw.
      render_state_guard<D3DRS_ZWRITEENABLE> no_write(FALSE);
      for (const auto& weak : shadow_meshes_)
        if (auto mesh = weak.lock()) mesh->draw(context);
    }
    render_state_guard<D3DRS_ZWRITEENABLE> z_write(TRUE);
    for (int pass : {1, 5}) {
      context.pass = pass;
      render_list_.draw_all(context);
    }
    for (walker_t& w : walkers_) {
      auto* model = dynamic_cast<puppet::model_t*>(w.puppet->impl->holder.get());
      if (!model || !model->model()) continue;
      for (int b = 0; b < kFieldBlendClasses; ++b) model->model()->Draw(b, INT_MAX, ~0u, nullptr);
    }
  }

 private:
  struct walker_t {
    std::shared_ptr<puppet::puppet_t> puppet;
    puppet::request_token_t walk;
    float x = 0.0f;
  };

  // To and fro along z, facing the way they go; the model's alpha follows
  // 0.5 + 0.5 sin(πt/2): half at 2 s, out at 3 s, back in at 5 s.
  void place() {
    const double phase = time_ * 0.8;
    for (std::size_t i = 0; i < walkers_.size(); ++i) {
      walker_t& w = walkers_[i];
      const double p = phase + static_cast<double>(i) * 0.7;
      puppet::implement_t& impl = *w.puppet->impl;
      impl.position[0] = w.x;
      impl.position[2] = static_cast<float>(1.5 * std::sin(p));
      const bool forward = std::cos(p) >= 0.0;
      impl.holder->facing = forward ? 0.0f : 3.1415927f;
    }
    *fade_ = 0.5 + 0.5 * std::sin(3.14159265358979 * time_ / 2.0);
  }

  advancer::container_t advance_list_;
  render::container_t render_list_;
  std::vector<std::weak_ptr<core::SHADOW::shadow_t>> shadow_meshes_;
  std::vector<walker_t> walkers_;
  std::shared_ptr<double> fade_;
  double time_ = 0.0;
  std::uint32_t frame_ = 0;
};

}  // namespace detail_showcase_puppet_display

std::unique_ptr<scene_t> MakePuppetsScene() { return std::make_unique<detail_showcase_puppet_display::puppets_t>(); }

}  // namespace varune::app::showcase
