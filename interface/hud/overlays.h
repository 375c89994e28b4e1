#pragma once
// The screen overlays of the battle view: the scope (the screen dimmed but
// for a hole round the focus), the HUD loss (the gauges fade out), the
// darkness (a negative light and a dimmed ambient colour) and the miasma (a
// full-screen picture at a configured opacity). Each is a node of the scene
// core that removes itself when it has faded out; the cockpit keeps a weak
// pointer per kind.
#include <cstdint>
#include <memory>
#include <vector>

#include "interface/hud/drawers.h"
#include "sys/gfx/d3d9.h"
#include "vlib/advancer.h"
#include "vlib/draw_node.h"
#include "vlib/suicider.h"

namespace varune::graphic {
class file_texture_t;
}
namespace varune::widget {
class image_box_t;
}
namespace varune::core {
class core_t;
}

namespace varune::Interface {

class implement_t;
class cockpit_t;

inline constexpr std::int32_t kScopeDrawOrder = 0x7FFF8004;

// A pre-transformed, textured vertex (28 bytes).
struct screen_vertex_t {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};

// The hole's geometry of a size class: vertical centre ratio and the half
// sizes in layout units (times the layout scale on screen).
struct scope_size_t {
  float cy;
  float ry;
  float rx;
};
scope_size_t scope_size(int size_class);

class scope_overlay_t : public suicider::node_t, public draw::node_t, public advancer::node_t {
 public:
  scope_overlay_t(implement_t& owner, int size_class, bool instant);

  void advance(const inputter::state_t& step) override;
  void draw(draw_context_t& context) override;
  // Places a vertex grid for the offset (back-buffer pixels).
  void place(screen_vertex_t (&grid)[16], float dx, float dy) const;

  implement_t* owner;
  std::shared_ptr<graphic::file_texture_t> hole;
  // A hole picture that failed to load is not asked for again each frame.
  bool hole_failed = false;
  screen_vertex_t vertices[16];
  std::unique_ptr<screen_vertex_t[]> offset_vertices;
  float rx = 0.0f, ry = 0.0f;
  float cx_ratio = 0.5f, cy_ratio = 0.0f;
  double alpha = 0.0;
  std::vector<std::weak_ptr<const void>> watchers;
  int size_class;
};

class loss_overlay_t : public advancer::node_t, public suicider::node_t {
 public:
  explicit loss_overlay_t(const std::shared_ptr<cockpit_t>& cockpit);

  void set(bool restore, bool immediate);
  void advance(const inputter::state_t& step) override;
  void apply();

  std::weak_ptr<cockpit_t> cockpit;
  double alpha = 1.0;
  std::shared_ptr<void> token;
};

class dark_overlay_t : public suicider::node_t, public advancer::node_t, public suicider::has_on_suicide {
 public:
  dark_overlay_t(implement_t& owner, double target);

  void advance(const inputter::state_t& step) override;
  void on_suicide(bool by_owner) override;
  // Writes the light and the current ambient for d.
  void apply();

  int state = 0;  // 0 fade in, 1 hold, 2 fade out, 3 finished
  bool active = true;
  double target;
  double elapsed = 0.0;
  double d = 0.0;
  int slot = -1;
  sys::d3d9::D3DLIGHT9 light{};
  bool enabled = true;
  implement_t* owner;
  std::weak_ptr<const void> owner_life;

 private:
  void fade_out_step();
};

class miasma_overlay_t : public suicider::node_t, public advancer::node_t {
 public:
  explicit miasma_overlay_t(core::core_t& core);

  void set_level(int level, bool immediate);
  void advance(const inputter::state_t& step) override;
  void apply();

  rolling_number_t opacity;
  bool changed = false;
  std::shared_ptr<widget::image_box_t> box;
};

}  // namespace varune::Interface
