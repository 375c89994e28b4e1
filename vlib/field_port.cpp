#include "vlib/field_port.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/log.h"

namespace varune::graphic {

namespace {

void log_once(bool& logged, const char* what) {
  if (logged) return;
  logged = true;
  LogPrintf("not built yet: field %s", what);
}

// A stand-in that logs once and returns R{}.
template <class R, class... A>
std::function<R(A...)> stub(const char* what) {
  // Only the pointer `what` is captured, so the text must outlive the function object; the string
  // literals passed below do.
  return [what](A...) -> R {
    static bool logged = false;
    log_once(logged, what);
    if constexpr (!std::is_void_v<R>) return R{};
  };
}

}  // namespace

field_port_t default_field_port() {
  field_port_t p;
  p.make_settings = stub<settings_ptr>("settings");
  p.copy_settings = stub<void, SFieldSettings&, const SFieldSettings&>("settings copy");
  p.view = stub<settings_view_t, SFieldSettings&>("settings view");
  p.smooth_perspective = stub<bool, SFieldSettings&, double, double, const float*>("perspective smoothing");
  p.apply_camera = stub<void, const SFieldSettings&>("camera");
  p.apply_projection = stub<void, float, float, float, float>("projection");
  p.apply_environment = stub<void, const SFieldSettings&>("lights and fog");
  p.make_field_map = stub<field_map_ptr>("map");
  p.unlink_model = stub<void, CModel&>("model links");
  // Reports 0 without logging and leaves the name untouched.
  p.start_animation = [](CModel&, std::string&) -> sys::d3d9::HRESULT { return 0; };
  p.update_models = stub<void, CFieldMap*, double>("model update");
  p.draw_field = stub<void, const SFieldSettings&, const sys::d3d9::RECT&, CFieldMap*>("draw");
  p.install_phase_hook = stub<void, phase_hook_t>("phase hook");
  p.back_buffer = [](int&, int&) { return false; };
  p.screen_aspect = [] { return 1280.0f / 720.0f; };
  p.device_camera = [](device_camera_t&) { return false; };
  p.debug_text = stub<void, float, float, const char*, std::uint32_t>("debug text");
  p.release_debug_font = [] {};
  p.mesh_draw_state = stub<guard_ptr>("mesh draw state");
  p.blend_ex_guard = stub<guard_ptr, int>("extended blend guard");
  p.apply_blend_ex = stub<void, int>("extended blend");
  p.world_guard = stub<guard_ptr>("world guard");
  p.keep_world = stub<guard_ptr>("world transform");
  return p;
}

field_port_t& field_port() {
  static field_port_t p = default_field_port();
  return p;
}

bool smooth_values(float* values, const float* speeds, const float* targets, int n, double dt, double period) {
  // Handled first because dt / period below would divide by zero.
  if (period == 0.0) {
    std::copy(targets, targets + n, values);
    return false;
  }
  const double c = dt / period;
  bool moving = false;
  for (int i = 0; i < n; ++i) {
    const float k = speeds[i];
    if (k <= 1.0f) {
      values[i] = targets[i];
      continue;
    }
    // With k = 3 and dt equal to period the divisor is 4: a value of 0 with target 8 moves to 2.
    // When dt is 0 or less the value stays.
    if (dt > 0.0) values[i] += static_cast<float>((targets[i] - values[i]) / (k / c + 1.0));
    // Measured after the step; a value within 0.01 counts as settled but is not set to its target.
    if (std::fabs(targets[i] - values[i]) > 0.01f) moving = true;
  }
  return moving;
}

}  // namespace varune::graphic
