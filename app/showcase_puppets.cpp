// The showcase scene "puppet parts": a sprite, an articulated and a model
// puppet part side by side in the 3-D scene, turning round in steps of 45°
// while they play their motions.
#include <climits>
#include <cmath>
#include <memory>

#include "app/showcase.h"
#include "puppet/holder.h"
#include "puppet/model_part.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/field/field_model.h"
#include "render/render_state.h"
#include "vlib/holder_3d.h"

namespace varune::app::showcase {

namespace detail_showcase_puppets {

// The puppet display the parts ask: no owner value, no callbacks.
class stage_owner_t : public puppet::owner_t {
 public:
  void* owner_value() const override { return nullptr; }
  bool has_render_callback() const override { return false; }
  bool render_callback(const puppet::render_callback_param_t&) override { return false; }
  bool has_event_callback() const override { return false; }
  void event_callback(void*, int, double) override {}
  const puppet::render_params_t& render_params() const override { return params_; }
  const char* locater_name(int) const override { return nullptr; }
  float horizontal_scale() const override { return 1.0f; }
  float base_scale() const override { return 1.0f; }
  puppet::holder_t* part() const override { return nullptr; }
  // A weak reference to this token expires as soon as the owner is destroyed, so whoever holds one
  // can tell that the owner is gone without keeping it alive.
  std::weak_ptr<const void> life() const override { return life_; }

 private:
  puppet::render_params_t params_;
  // Only the token's lifetime counts: it is handed out as a pointer to void, so its 0 can't be
  // read through it.
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

// The parts are driven directly here, with no advancer or render list: advance() turns and steps
// each one, and draw() sets the camera and states before draw_parts() poses and renders them.
class puppet_parts_t : public scene_t {
 public:
  puppet_parts_t() {
    struct spec_t {
      char kind;
      const char* name;
      const char* motion;
      float x, scale;
    } const specs[] = {{'S', "spa5", "IDLE", -3.0f, 3.0f}, {'A', "figure", "IDLE", 0.0f, 2.0f},
                       {'M', "walker", "WALK", 3.0f, 1.0f}};
    for (const spec_t& s : specs) {
      entry_t e;
      // The part is given the address of owner_, a member of this scene, so the owner has to
      // outlive the part.
      e.part = puppet::make_part(s.kind, string_t(s.name), false, true, false, &owner_);
      e.x = s.x;
      e.scale = s.scale;
      e.part->play(string_t(s.motion), false);
      entries_.push_back(std::move(e));
    }
  }

  void advance(double seconds) override {
    time_ += seconds;
    // A quarter turn of 45° every 0.75 s, the first at once.
    const float facing = static_cast<float>(std::floor(time_ / 0.75)) * 0.7853982f;
    for (entry_t& e : entries_) {
      // Worked out from the total time, not added up step by step, so the frame rate can't make it
      // drift: at 1.6 s, floor(1.6 / 0.75) = 2 gives 2 × 45° = 90°.
      e.part->facing = facing;
      if (e.part->fine_steps()) {
        // A part that asks for fine steps never gets more than 0.02 s at once: 0.05 s becomes
        // 0.02, 0.02 and 0.01. With zero seconds the loop makes no call at all, while the other
        // branch still passes the zero on.
        for (double left = seconds; left > 0.0; left -= 0.02) e.part->advance(std::min(left, 0.02));
      } else {
        e.part->advance(seconds);
      }
    }
  }

  void draw() override {
    IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
    if (!device) return;
    using namespace varune::graphic;
    const float eye[3] = {0.0f, 2.5f, -9.0f}, at[3] = {0.0f, 1.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 0.5f, 50.0f);
    // The camera has to be in place by here, since draw_parts() reads it back for the parts.
    UpdateViewMatrices();
    // Depth and stencil only: the colours already in the target stay as the background.
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    // These guards last to the end of draw(), so all of draw_parts() runs under their states.
    render_state_guard<D3DRS_ZENABLE> z(D3DZB_TRUE);
    render_state_guard<D3DRS_ZWRITEENABLE> z_write(TRUE);
    render_state_guard<D3DRS_LIGHTING> lighting(FALSE);
    render_state_guard<D3DRS_CULLMODE> cull(D3DCULL_NONE);
    render_state_guard<D3DRS_SRCBLEND> source(D3DBLEND_SRCALPHA);
    render_state_guard<D3DRS_DESTBLEND> destination(D3DBLEND_INVSRCALPHA);
    draw_parts(entries_, owner_.render_params());
  }

  // Position and scale are kept beside the part because pose() is given them anew at each draw.
  struct entry_t {
    std::unique_ptr<puppet::holder_t> part;
    float x = 0.0f, scale = 1.0f;
  };

  // Poses the parts and draws passes 1 and 5; a model part's model is drawn
  // by the model classes.
  static void draw_parts(std::vector<entry_t>& entries, const puppet::render_params_t& params) {
    graphic::device_camera_record_t camera;
    // Holds a pointer to the local camera record, so it must not be kept beyond this call.
    render_context_t pass;
    // Without the camera record the parts read the device's own.
    if (graphic::read_device_camera(camera)) pass.camera_record = &camera;
    // Every part is posed before the first one is rendered.
    for (entry_t& e : entries) {
      const float position[3] = {e.x, 0.0f, 0.0f}, scale[2] = {e.scale, e.scale};
      e.part->pose(&pass, position, scale, 0.0, std::nanf(""), 0xFFFFFFFFu);
    }
    // The pass is the outer loop: pass 1 is finished for all parts before pass 5 starts for any.
    for (int kind : {1, 5}) {
      pass.pass = kind;
      for (entry_t& e : entries) e.part->render(pass, 255, params);
    }
    for (entry_t& e : entries) {
      // The cast gives null for a part that isn't a model_t; such a part is skipped, and so is a
      // model part whose model() is null.
      auto* model = dynamic_cast<puppet::model_t*>(e.part.get());
      if (!model || !model->model()) continue;
      for (int blend = 0; blend < kFieldBlendClasses; ++blend) model->model()->Draw(blend, INT_MAX, ~0u, nullptr);
    }
  }

 private:
  // Declared before entries_ and therefore destroyed after it: the parts hold a pointer to this
  // owner, so the order must stay.
  stage_owner_t owner_;
  std::vector<entry_t> entries_;
  double time_ = 0.0;
};

}  // namespace detail_showcase_puppets

std::unique_ptr<scene_t> MakePuppetPartsScene() { return std::make_unique<detail_showcase_puppets::puppet_parts_t>(); }

}  // namespace varune::app::showcase
