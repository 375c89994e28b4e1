#pragma once
// The 3-D holder of a scene core (the battle scene): the field map and its
// models, the field settings with a camera and a perspective that move
// smoothly towards their targets, camera moves along the eye path, camera
// shakes, eight light slots, the render nodes drawn in eight passes, the
// ground-shadow nodes and a chain of functions run after each 3-D draw.
// The scene class derives from has_3d_t beside its core (the core drives it
// through holder_3d_i). What it uses of the rendering layer goes through
// field_port.h. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sys/gfx/d3d9.h"
#include "vlib/advancer.h"
#include "vlib/debugdraw.h"
#include "vlib/field_port.h"
#include "vlib/inputter.h"
#include "vlib/noncopyable.h"
#include "vlib/render_node.h"
#include "vlib/scene_core.h"

namespace varune::graphic {

// A camera target: looked-at point, horizontal angle (axis), elevation
// (angle), both radians, and distance.
struct raw_camera_t {
  float target[3] = {0.0f, 0.0f, 0.0f};
  float axis = 0.0f;
  float angle = 0.0f;
  float distance = 0.0f;
};

// A perspective: field of view (radians), aspect, near, far.
struct FLDPERS {
  float fov = 0.0f;
  float aspect = 0.0f;
  float znear = 0.0f;
  float zfar = 0.0f;
};

// The program-wide default camera and perspective that a new holder shares
// until it sets its own (never written through a holder).
const std::shared_ptr<raw_camera_t>& default_raw_camera();
const std::shared_ptr<FLDPERS>& default_perspective();

// The point `distance` behind `target`, raised by `angle` about x and turned
// by `axis` about y: the eye of an orbit camera.
void orbit_eye(const float target[3], float axis, float angle, float distance, float eye[3]);

// What the device camera reader gives for the current draw.
struct device_camera_record_t {
  sys::d3d9::D3DVIEWPORT9 viewport{};
  sys::d3d9::D3DMATRIX view{};
  sys::d3d9::D3DMATRIX projection{};
  sys::d3d9::D3DMATRIX viewport_matrix{};
  sys::d3d9::D3DMATRIX combined{};  // view × projection × viewport matrix
};
// Reads the device's viewport and transforms; false without a device.
bool read_device_camera(device_camera_record_t& record);

// The camera as billboards and sprites read it; refreshed by every 3-D draw.
struct camera_snapshot_t {
  std::uint32_t version = 0;  // 0 until the first change, never 0 after
  sys::d3d9::D3DVIEWPORT9 viewport{};
  sys::d3d9::D3DMATRIX combined{};
  device_camera_record_t reader;
  float fov = 0.0f, aspect = 0.0f, znear = 0.0f, zfar = 0.0f;
  float look_at[3] = {};
  float axis = 0.0f;       // horizontal angle
  float elevation = 0.0f;
  float distance = 0.0f;   // eye to look-at
  float eye[3] = {};
  float direction[3] = {};         // unit view direction
  float ground_direction[3] = {};  // the same with y = 0, normalised
};
camera_snapshot_t& camera_snapshot();
// Refreshes the snapshot from the device (see holder_3d.cpp).
void update_camera_snapshot();

}  // namespace varune::graphic

namespace varune {

// Handed to prepare and draw of render nodes and shadow nodes.
struct render_context_t {
  void* camera = nullptr;  // unused here
  const graphic::device_camera_record_t* camera_record = nullptr;
  std::int32_t pass = 0;  // render pass 0..7
  std::uint32_t draw_counter = 0;
  std::uint8_t fog = 0;
  std::uint8_t reserved = 0;
};

}  // namespace varune

namespace varune::core {

// What a field loader fills: the base settings (the field definition text
// goes here), the new field map, and the field's models.
struct field_work_t {
  SFieldSettings& settings;
  CFieldMap* field_map;
  std::vector<graphic::model_ptr>& models;
};
using field_loader_t = std::function<bool(field_work_t&)>;

namespace SHADOW {
// A ground-shadow node, drawn at the holder's shadow phase.
class shadow_t {
 public:
  virtual ~shadow_t() = default;
  virtual void draw(render_context_t& context) = 0;
};

// The vertices and 16-bit indices of a batch of shadow quads.
template <class V>
struct indexed_vertices_t {
  std::vector<V> vertices;
  std::vector<std::uint16_t> indices;
};

}  // namespace SHADOW

namespace ROUND_SHADOW {

// A position, an ARGB colour and a texture coordinate (24 bytes).
struct vertex_t {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};

// The round ground shadows of a frame, drawn as one batch: shadows add
// their quads during the frame; the first draw of a frame draws them all
// with the shadow texture and empties the batch.
class shadow_t : public SHADOW::shadow_t, public SHADOW::indexed_vertices_t<vertex_t> {
 public:
  static constexpr std::uint32_t kFvf = 322;  // XYZ | DIFFUSE | TEX1

  void draw(render_context_t& context) override;

  std::uint32_t draw_count = 0;
  std::shared_ptr<void> texture_owner;  // keeps the texture alive
  sys::d3d9::IDirect3DBaseTexture9* texture = nullptr;
  std::uint32_t last_frame = 0;
  bool drawn_once = false;
};

}  // namespace ROUND_SHADOW

// The camera and settings of a holder.
struct view_state_t {
  struct camera_move_t {
    float axis = 0.0f, angle = 0.0f, distance = 0.0f;
    float eye[3] = {};
    float speed[3] = {};
  };
  struct shake_t {
    float amplitude = 0.0f;
    float start = 0.0f;
    double elapsed = 0.0;
    double duration = 0.0;
  };

  view_state_t();

  graphic::settings_ptr base;
  graphic::settings_ptr current;
  std::shared_ptr<graphic::raw_camera_t> camera_target;
  std::optional<camera_move_t> camera_move;
  std::shared_ptr<graphic::raw_camera_t> default_speeds;
  std::shared_ptr<graphic::FLDPERS> perspective_target;
  std::shared_ptr<graphic::FLDPERS> perspective_default;
  std::vector<shake_t> shakes;

  // The private copies of the shared targets (made when shared).
  graphic::raw_camera_t& make_raw_camera();
  graphic::FLDPERS& make_perspective();
  // One step of the camera, the perspective and the shakes.
  void step(double dt);
  // The view, projection, world and viewport on the device.
  void apply();
  // The current settings' values (all null without a rendering layer).
  graphic::settings_view_t values() const;
};

class has_3d_t : public noncopyable, public holder_3d_i {
 public:
  enum LAYER : int { LAYER_IN_SCENE = 0, LAYER_OVER_SCENE = 1 };

  // One function to run after the current frame's 3-D draw; the chain runs
  // newest first when its last reference goes.
  struct rendered_function_t {
    rendered_function_t(std::function<void()> function, std::shared_ptr<rendered_function_t> next)
        : function(std::move(function)), next(std::move(next)) {}
    ~rendered_function_t();
    std::function<void()> function;
    std::shared_ptr<rendered_function_t> next;
  };

  class implement_t;

  has_3d_t();
  // Ends every effect of the effect engine: the scene that showed them goes.
  ~has_3d_t() override;

  // Joins the core's advancer and inputter lists and its debug overlay.
  void attach(core_t& core) override;
  // The 3-D draw; drops the rendered-function chain afterwards.
  void draw_3d(const std::function<void()>& prepare, const std::function<void(int layer)>& layer) override;

  // Replaces the field map and the models and calls the loader with them;
  // its result (false without a loader).
  bool load_field(const field_loader_t& loader);
  // Registers a function to run after the next 3-D draw; false (nothing
  // registered) for an empty function.
  bool add_rendered_function(std::function<void()> function);

  void look_at(const float target[3], const float speeds[3]);
  void look_at(const float target[3], float speed);
  void look_at(const float target[3]);
  // values: axis, angle, distance; the eye travels to its new place with
  // the three speeds.
  void move_camera(const float values[3], const float speeds[3]);
  void set_perspective(const graphic::FLDPERS& values);

  // The first light slot whose enabled word is 0, or -1.
  int find_free_light() const;
  // Copies the light into slot index (its enabled word unchanged); false
  // for an index outside 0..7.
  bool set_light(int index, const sys::d3d9::D3DLIGHT9& light);

  std::shared_ptr<implement_t> implement;
  implement_t* impl;
  std::shared_ptr<rendered_function_t> rendered;
  void* scene = nullptr;
  view_state_t* camera;
  render::container_t* render_list;
  std::vector<std::weak_ptr<SHADOW::shadow_t>>* shadow_nodes;
};

class has_3d_t::implement_t : public advancer::node_t, public inputter::node_t, public debugdraw::supplier_t {
 public:
  implement_t();
  ~implement_t() override;

  void advance(const inputter::state_t& step) override;
  void input(inputter::state_t&) override {}
  // 0: the camera line; 1: the projection line; else null.
  const char* line(int index) override;

  // The field phase hook (always 1).
  int phase(int phase, std::uint32_t pass_flags);
  void draw(const std::function<void()>& prepare, const std::function<void(int)>& layer);

  core_t* core = nullptr;
  graphic::field_map_ptr field_map;
  std::vector<graphic::model_ptr> models;
  std::uint8_t fog_on = 0;
  std::function<void(int)> layer_drawer;
  std::uint32_t draw_counter = 0;
  std::string debug_lines[2];
  std::int32_t shadow_phase = 1;
  std::weak_ptr<const void> override_reference;
  std::vector<std::weak_ptr<SHADOW::shadow_t>> shadow_nodes;
  render::container_t render_list;
  view_state_t view;

 private:
  void render_pass(int pass);
  void effect_pass(int preset, int pass, int layer, bool guarded);
  void draw_shadows();
};

// The holder that loaded the last field (its phase hook is installed).
has_3d_t::implement_t* current_holder();

}  // namespace varune::core
