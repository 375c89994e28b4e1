#pragma once
// The camera and light commands of the presentation: callback commands that
// move the battle camera's targets (look point, orbit, field of view,
// aspect), shake it, set or drop the actor it follows, and the light fades
// that use the 3-D holder's eight light slots. A command changes targets and
// rates only; the holder's camera moves towards them over the next frames.
// Without a 3-D holder every command does nothing.
#include <array>
#include <memory>

#include "interface/core/commands.h"
#include "sys/gfx/d3d9.h"

namespace varune::Interface {

// A look point move: nothing when a coordinate is NaN; a NaN rate takes the
// camera's default look-point rates.
std::shared_ptr<callback_t> make_camera_callback(implement_t* core, std::array<float, 3> point, float rate);
// The look point over a grid cell at a height (NaN counts as 0); a
// coordinate of kUnset makes a command that does nothing.
std::shared_ptr<callback_t> make_camera_cell_callback(implement_t* core, cell_t cell, float height, float rate);
std::shared_ptr<callback_t> make_camera_point_callback(implement_t* core, float_point_t point, float height);
std::shared_ptr<callback_t> make_camera_rect_callback(implement_t* core, const grid_rect_t& rect, float height);
std::shared_ptr<callback_t> make_camera_orbit(implement_t* core, std::array<float, 3> orbit, float rate);
std::shared_ptr<callback_t> make_camera_orbit_parts(implement_t* core, float axis, float angle, float distance,
                                                    float rate);
std::shared_ptr<callback_t> make_camera_lens(implement_t* core, float fov, float aspect, float rate);
std::shared_ptr<callback_t> make_camera_fov(implement_t* core, float fov, float rate);
// Appends the shake {strength, strength, 0, seconds}.
std::shared_ptr<callback_t> make_camera_shake(implement_t* core, float strength, double seconds);
std::shared_ptr<callback_t> make_focus(implement_t* core, UNIT_ID unit);
std::shared_ptr<callback_t> make_drop_focus(implement_t* core);
std::shared_ptr<callback_t> make_home(implement_t* core, UNIT_ID unit);
// One follow step now when the camera follows; else a jump to the home
// actor.
std::shared_ptr<callback_t> make_camera_snap(implement_t* core);
std::shared_ptr<callback_t> make_clear_move_carry(implement_t* core);
// Lights the scene while the key lives (nothing for an empty key).
std::shared_ptr<callback_t> make_light(implement_t* core, std::shared_ptr<void> key, const sys::d3d9::D3DLIGHT9& light,
                                       double fade_in, double fade_out);

// The camera operations of the core.
void set_camera_orbit(implement_t& core, const float v[3], float rate);
// Single parameters: a value sets its override flag; NaN restores the base
// value once after an explicit value and does nothing otherwise; a NaN rate
// takes the parameter's default rate.
void set_camera_axis(implement_t& core, float value, float rate);
void set_camera_angle(implement_t& core, float value, float rate);
void set_camera_distance(implement_t& core, float value, float rate);
void set_camera_fov(implement_t& core, float value, float rate);
void set_camera_aspect(implement_t& core, float value, float rate);
// A light in the first free slot, fading in over `fade_in` and, once the
// key has expired, out over `fade_out`; dropped when all slots are in use.
void light(implement_t& core, const std::shared_ptr<void>& key, const sys::d3d9::D3DLIGHT9& light, double fade_in,
           double fade_out);

}  // namespace varune::Interface
