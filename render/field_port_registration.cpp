/*
 * Connects the framework library to the renderer: RegisterFieldPort fills the table of callbacks
 * that field_port() returns with lambdas that capture nothing and forward to the renderer's
 * functions. Library code can then make settings, move the camera, draw a field or print debug
 * text through the table alone. Device state is lent out as guard objects, whose destruction puts
 * the state back. The one piece of state kept here is the debug font, made on first use and let go
 * through release_debug_font.
 */
#include "render/field_port_registration.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_frame.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/field_extend.h"
#include "render/font.h"
#include "render/font_tables.h"
#include "render/geometry.h"
#include "render/render_state.h"
#include "vlib/graphic_port.h"

namespace {

// Null until debug_text first succeeds in making a font, and null again after release_debug_font,
// so later text makes a new one.
D3DFont* g_debug_font = nullptr;

// A device-state guard held through the port.
template <class T>
class held_guard final : public varune::graphic::guard_t {
 public:
  template <class... A>
  explicit held_guard(A&&... a) : value(std::forward<A>(a)...) {}
  T value;
};

// Captures the extended blend state and applies a preset; puts the capture back.
class blend_ex_port_guard final : public varune::graphic::guard_t {
 public:
  // The capture comes before the preset is applied, so it holds the caller's state. A preset of
  // zero or less changes nothing but still captures, which lets the guard cover changes the caller
  // makes itself.
  explicit blend_ex_port_guard(int preset) {
    guard_.capture();
    if (preset <= 0) return;
    if (const auto wanted = varune::graphic::raw_blend_ex(preset)) wanted->apply();
  }

 private:
  varune::graphic::blend_guard_t guard_;
};

// Keeps the world transform and sets it back at its end.
class keep_world_guard final : public varune::graphic::guard_t {
 public:
  // Starts from identity, so the matrix has a defined value even when there is no device to read
  // from.
  keep_world_guard() : kept_(make_unique_matrix(identity_matrix_ptr())) {
    if (g_d3dApp && g_d3dApp->device) g_d3dApp->device->GetTransform(D3DTS_WORLD, kept_.get());
  }
  ~keep_world_guard() override {
    if (g_d3dApp && g_d3dApp->device) varune::graphic::set_world_transform(kept_);
  }

 private:
  std::shared_ptr<D3DXMATRIX> kept_;
};

// The view refers to s instead of owning a copy, as with the address of scene_value, so s must
// outlive it.
varune::graphic::settings_view_t SettingsView(SFieldSettings& s) {
  static_assert(sizeof(SFieldCamera) == 6 * sizeof(float), "the camera is six floats");
  varune::graphic::settings_view_t v;
  v.camera = s.camera.position;
  v.camera_speed = s.camera_speed;
  v.perspective = s.perspective;
  v.scene_value = &s.scene_value;
  v.light_enabled = s.light_enabled;
  v.lights = s.lights;
  return v;
}

}  // namespace

varune::graphic::model_ptr ShareModel(CModel* model) {
  // The reference is added before the pointer is wrapped, and the deleter gives back exactly that
  // one. Two calls for the same model therefore make two independent owners, each with its own
  // reference.
  if (!model) return nullptr;
  model->AddRef();
  return varune::graphic::model_ptr(model, [](CModel* m) { m->Release(); });
}

void RegisterFieldPort() {
  using namespace varune::graphic;
  field_port_t& p = field_port();
  p.make_settings = [] { return std::make_shared<SFieldSettings>(); };
  p.copy_settings = [](SFieldSettings& to, const SFieldSettings& from) { to = from; };
  p.view = SettingsView;
  p.smooth_perspective = [](SFieldSettings& s, double dt, double period, const float target[4]) {
    return SmoothPerspective(&s, dt, period, target);
  };
  p.apply_camera = [](const SFieldSettings& s) { ApplyFieldCamera(&s); };
  p.apply_projection = [](float fov, float aspect, float znear, float zfar) {
    SetPerspectiveFov(fov, aspect, znear, zfar);
    varune::graphic::reset_world_transform();
    SetDeviceViewport(screen_metrics().get());
    UpdateViewMatrices();
  };
  p.apply_environment = [](const SFieldSettings& s) {
    ApplyFieldLights(&s);
    ApplyFieldAmbient(&s);
    if (g_d3dApp && g_d3dApp->device)
      g_d3dApp->device->SetRenderState(D3DRS_SPECULARENABLE, static_cast<DWORD>(s.specular_on));
    ApplyFieldFog(&s);
  };
  p.make_field_map = [] { return field_map_ptr(new CFieldMap, [](CFieldMap* m) { m->Release(); }); };
  p.unlink_model = [](CModel& m) {
    // The hook and its user pointer are cleared together, so no hook is left paired with a null
    // user.
    m.draw_hook = nullptr;
    m.hook_user = nullptr;
  };
  p.start_animation = [](CModel& m, std::string& name) -> HRESULT {
    // A model without an animation controller counts as success and leaves name untouched.
    if (!m.object || !m.object->controller) return S_OK;
    name = m.object->name ? m.object->name : "(no name)";
    return m.object->SetAnimation(0, 0.0);
  };
  p.update_models = [](CFieldMap* map, double dt) { UpdateAllModels(map, dt); };
  p.draw_field = [](const SFieldSettings& s, const RECT& rect, CFieldMap* map) {
    DrawField(nullptr, &s, &rect, map);
  };
  p.install_phase_hook = [](phase_hook_t hook) {
    FieldRenderState().phase_hook = hook;
    FieldRenderState().phase_hook_context = nullptr;
  };
  p.back_buffer = [](int& width, int& height) {
    if (!g_d3dApp) return false;
    width = static_cast<int>(g_d3dApp->present.BackBufferWidth);
    height = static_cast<int>(g_d3dApp->present.BackBufferHeight);
    return true;
  };
  p.screen_aspect = [] {
    const auto& vp = screen_metrics();
    // Falls back to the fixed field screen's ratio when there is no viewport or its height is
    // zero, which would otherwise be a divisor. A 1280 by 720 viewport gives about 1.78.
    if (!vp || vp->Height == 0) return kFieldScreenWidth / kFieldScreenHeight;
    return static_cast<float>(vp->Width) / static_cast<float>(vp->Height);
  };
  p.device_camera = [](device_camera_t& c) {
    if (!g_d3dApp) return false;
    c.fov = g_d3dApp->fovY;
    c.aspect = g_d3dApp->aspect;
    c.znear = g_d3dApp->zNear;
    c.zfar = g_d3dApp->zFar;
    std::memcpy(c.eye, g_d3dApp->eye, sizeof c.eye);
    std::memcpy(c.look_at, g_d3dApp->lookAt, sizeof c.look_at);
    return true;
  };
  p.debug_text = [](float x, float y, const char* text, std::uint32_t colour) {
    // A failed attempt leaves the pointer null, so the next call tries again.
    if (!g_debug_font) {
      D3DFontDesc desc = DefaultMessageFontDesc();
      desc.logfont.lfHeight = 13;
      D3DFont* font = nullptr;
      if (FAILED(GetFont(&font, desc, 0)) || !font) return;
      g_debug_font = font;
    }
    g_debug_font->default_color = g_debug_font->current_color = colour;
    // A pending colour other than zero would take the place of default_color in the next draw, so
    // it is cleared.
    g_debug_font->pending_color = 0;
    g_debug_font->Draw(static_cast<int>(x), static_cast<int>(y), text);
  };
  p.mesh_draw_state = []() -> guard_ptr { return std::make_unique<held_guard<mesh_draw_state_t>>(); };
  p.blend_ex_guard = [](int preset) -> guard_ptr { return std::make_unique<blend_ex_port_guard>(preset); };
  p.apply_blend_ex = [](int preset) {
    if (const auto wanted = raw_blend_ex(preset)) wanted->apply();
  };
  p.world_guard = []() -> guard_ptr { return std::make_unique<held_guard<world_transform_guard_t>>(); };
  p.keep_world = []() -> guard_ptr { return std::make_unique<keep_world_guard>(); };
  p.release_debug_font = [] {
    // Must run before ReleaseAllFonts, which frees listed fonts whatever their count and would
    // leave this pointer dangling.
    if (g_debug_font) g_debug_font->Release();
    g_debug_font = nullptr;
  };
}
