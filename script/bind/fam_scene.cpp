// Scene effect: the particle scene (floating lights or balls under a turning
// camera) behind the title and some story scenes. The scripts make and
// release it, switch it on and off and describe it.
#include <optional>
#include <string>

#include "platform/file_path.h"
#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/scene_state.h"

namespace varune::bind {

namespace ops_scene {
namespace {

scene::scene_state_t& ss() { return scene::state(); }
SceneEffectPort& port() { return *script_ports().scene; }

// Both questions also test exists, so without a scene the answer is false whatever the flags hold.
bool scene_is_active() { return ss().exists && ss().active; }
bool scene_is_visible() { return ss().exists && ss().visible; }
// Without a scene the request is dropped, not kept for a scene made later.
void scene_set_active(bool on) {
  if (ss().exists) ss().active = on;
}
void scene_set_visible(bool on) {
  if (ss().exists) ss().visible = on;
}

// Only the port's scene and the three flags go. The description, camera and field of view stay in
// the shared state, so a later _SceneExec starts from them. A second release does nothing.
void scene_release() {
  if (!ss().exists) return;
  port().destroy();
  ss().exists = false;
  ss().active = false;
  ss().visible = false;
}

// Makes the scene only if there is none; on an existing one it loads the texture again and
// switches both flags on. Changes from _SceneSetInfo reach the texture only through this call.
void scene_exec(bool warm) {
  if (!ss().exists) {
    port().create();
    ss().exists = true;
  }
  const scene::description_t& d = ss().info;
  // Holds its own copy of the path, which the view passed to load_texture points into. It stays
  // empty, and nullopt is passed, when no texture is named or no path is found.
  std::optional<std::string> path;
  if (!d.texture.empty()) {
    const char* p = GetFilePath(CurrentDataPathTable, 20, d.texture.c_str());
    if (p && *p) path = p;
  }
  port().load_texture(path ? std::optional<std::string_view>(*path) : std::nullopt);
  ss().active = true;
  ss().visible = true;
  if (warm) {
    if (const std::int32_t steps = scene::warm_up_steps(d.type)) port().warm_up(steps);
  }
}

// Known types also reset the area, so a script that wants its own must call _SceneSetArea
// afterwards. Any other type keeps the area that was set before.
void scene_set_info(std::int32_t type, float a, float b, double c, std::string_view texture) {
  scene::description_t& d = ss().info;
  d.type = type;
  d.value_a = a;
  d.value_b = b;
  d.value_c = c;
  if (type == 1) {
    d.extent_x = d.extent_z = 50;
    d.top = 20;
    d.bottom = -20;
  } else if (type == 0 || (type >= 2 && type <= 4)) {
    d.extent_x = d.extent_z = 50;
    d.top = 50;
    d.bottom = -50;
  }
  // An empty name or one starting with '*' selects the default texture of the type.
  if (!texture.empty() && texture.front() != '*') {
    d.texture = std::string(texture);
  } else {
    d.texture = type == 1 ? "firefly" : "ball_02";
  }
}

void scene_set_area(float x, float top, float bottom) {
  scene::description_t& d = ss().info;
  d.extent_x = d.extent_z = x;
  d.top = top;
  d.bottom = bottom;
}

// With 0 seconds both ends get the new angles and the camera jumps. Otherwise the move starts at
// the previous target: after a target of 10 degrees, a call with 2 seconds and 30 degrees goes
// from 10 to 30.
void scene_set_camera(double seconds, float angle1, float angle2, float angle3) {
  scene::camera_t& cam = ss().camera;
  const float angles[3] = {angle1 * scene::kDegree, angle2 * scene::kDegree, angle3 * scene::kDegree};
  for (int i = 0; i < 3; ++i) {
    // The old target must be read here, before the next line replaces it.
    cam.from[i] = seconds != 0 ? cam.to[i] : angles[i];
    cam.to[i] = angles[i];
  }
  cam.time = seconds;
  cam.elapsed = 0;
}

void scene_set_fov(float degrees) { ss().fov = degrees * scene::kDegree; }

}  // namespace
}  // namespace ops_scene

namespace {

constexpr Binding kScene[] = {
    BIND("_SceneIsActive", ops_scene::scene_is_active),
    BIND("_SceneIsVisible", ops_scene::scene_is_visible),
    BIND("_SceneSetActive", ops_scene::scene_set_active, Bool),
    BIND("_SceneSetVisible", ops_scene::scene_set_visible, Bool),
    BIND("_SceneRelease", ops_scene::scene_release),
    BIND("_SceneExec", ops_scene::scene_exec, Bool),
    BIND("_SceneSetInfo", ops_scene::scene_set_info, I32, F32, F32, F64, Str),
    BIND("_SceneSetArea", ops_scene::scene_set_area, F32, F32, F32),
    BIND("_SceneSetCamera", ops_scene::scene_set_camera, F64, F32, F32, F32),
    BIND("_SceneSetFov", ops_scene::scene_set_fov, F32),
};

}  // namespace

extern const Family fam_scene{"scene effect", kScene};

}  // namespace varune::bind
