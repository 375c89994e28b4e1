#pragma once
// The particle scene behind the title and some story scenes, as the scripts
// describe it: the description (kind, values, texture, area), the camera's
// turn between two sets of angles and the field of view. The effect itself
// is reached through SceneEffectPort.
#include <cstdint>
#include <string>

namespace varune::scene {

struct description_t {
  std::int32_t type = 0;
  float value_a = 0, value_b = 0;
  double value_c = 0;
  std::string texture;
  float extent_x = 50, top = 50, extent_z = 50, bottom = -50;
};

struct camera_t {
  float from[3] = {};
  float to[3] = {};
  double time = 0;
  double elapsed = 0;
};

struct scene_state_t {
  description_t info;
  camera_t camera;
  float fov = 0;
  // The effect: exists, and its active and visible flags.
  bool exists = false;
  bool active = false;
  bool visible = false;
};

// The program-wide record (main thread only).
scene_state_t& state();

// Degrees to radians with the 32-bit factor.
constexpr float kDegree = 0.017453292f;

// Update steps of 0.1 s that warm a scene of the type up (0 for a type
// without an entry).
std::int32_t warm_up_steps(std::int32_t type);

}  // namespace varune::scene
