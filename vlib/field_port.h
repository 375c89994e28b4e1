#pragma once
// The 3-D field as the framework library reaches it. The 3-D holder of a
// scene core (holder_3d.h) keeps a field map, its models and two field
// settings records of the rendering layer; vlib lies below render/, so it
// holds them through the opaque types declared here and works on them
// through what render/ registers in field_port() at start-up
// (RegisterFieldPort). Unregistered operations fall back to stand-ins that
// log "not built yet: field <operation>" once and do nothing.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sys/gfx/d3d9.h"
#include "vlib/graphic_port.h"

// The rendering layer's types, opaque here.
struct SFieldSettings;
class CFieldMap;
class CModel;

namespace varune::graphic {

using settings_ptr = std::shared_ptr<SFieldSettings>;
// A field map or a model, holding one reference (released at the end).
using field_map_ptr = std::shared_ptr<CFieldMap>;
using model_ptr = std::shared_ptr<CModel>;

// The values of one settings record that the holder reads and writes.
struct settings_view_t {
  float* camera = nullptr;                 // look-at x, y, z, axis, angle (radians), distance
  float* camera_speed = nullptr;           // the speeds of those six values
  float* perspective = nullptr;            // field of view (radians), aspect, near, far
  float* scene_value = nullptr;            // the shake amplitude of the field camera
  std::int32_t* light_enabled = nullptr;   // eight words
  sys::d3d9::D3DLIGHT9* lights = nullptr;  // eight lights
};

// What the device object remembers of its last perspective and camera.
struct device_camera_t {
  float fov = 0.0f, aspect = 0.0f, znear = 0.0f, zfar = 0.0f;
  float eye[3] = {};
  float look_at[3] = {};
};

// The field renderer's phase hook (phase, pass flags, field map) → non-zero.
using phase_hook_t = int (*)(int phase, std::uint32_t pass_flags, CFieldMap* field_map);

struct field_port_t {
  // A record at its defaults (InitFieldSettings).
  std::function<settings_ptr()> make_settings;
  std::function<void(SFieldSettings& to, const SFieldSettings& from)> copy_settings;
  std::function<settings_view_t(SFieldSettings&)> view;
  // The perspective values towards target by the settings' camera_factors.
  std::function<bool(SFieldSettings&, double dt, double period, const float target[4])> smooth_perspective;
  // ApplyFieldCamera: the view from the camera, its offset and the shake.
  std::function<void(const SFieldSettings&)> apply_camera;
  // SetPerspectiveFov, world = identity, the default viewport,
  // UpdateViewMatrices.
  std::function<void(float fov, float aspect, float znear, float zfar)> apply_projection;
  // The settings' lights, ambient colour, SPECULARENABLE and fog.
  std::function<void(const SFieldSettings&)> apply_environment;
  std::function<field_map_ptr()> make_field_map;
  // Clears the model's link fields (its draw hook and user).
  std::function<void(CModel&)> unlink_model;
  // SetAnimation(set 0, transition 0) when the model's object has an
  // animation controller (S_OK otherwise); `name` gets the object's name.
  std::function<sys::d3d9::HRESULT(CModel&, std::string& name)> start_animation;
  std::function<void(CFieldMap*, double dt)> update_models;  // UpdateAllModels
  // DrawField(no target, settings, rect, field map).
  std::function<void(const SFieldSettings&, const sys::d3d9::RECT&, CFieldMap*)> draw_field;
  std::function<void(phase_hook_t)> install_phase_hook;
  // The device object's back-buffer size; false without a device object.
  std::function<bool(int& width, int& height)> back_buffer;
  // The screen's width / height.
  std::function<float()> screen_aspect;
  // False without a device object.
  std::function<bool(device_camera_t&)> device_camera;
  // The debug overlay's text: the default font at height 13, text colour
  // `colour`, second colour 0; taken on first use.
  std::function<void(float x, float y, const char* text, std::uint32_t colour)> debug_text;
  std::function<void()> release_debug_font;

  // The 3-D mesh draw state (mesh_draw_state_t) for one 3-D draw.
  std::function<guard_ptr()> mesh_draw_state;
  // Captures the extended blend state and applies extended blend preset
  // `preset` (none for 0); the end re-applies what was captured.
  std::function<guard_ptr(int preset)> blend_ex_guard;
  std::function<void(int preset)> apply_blend_ex;
  // Saves the world transform and sets the identity; the end puts it back.
  std::function<guard_ptr()> world_guard;
  // Saves the world transform only; the end puts it back.
  std::function<guard_ptr()> keep_world;
};

// The registered operations; default_field_port() gives the stand-ins.
field_port_t& field_port();
field_port_t default_field_port();

// The smoothing rule of the field camera, per value: a speed k of 1 or less
// takes the target at once; otherwise, when dt > 0, the value closes
// 1 / (1 + k / (dt / period)) of its distance. True when a smoothed value is
// still more than 0.01 from its target. A period of 0 takes every target.
bool smooth_values(float* values, const float* speeds, const float* targets, int n, double dt, double period);

}  // namespace varune::graphic
