#pragma once
// The radar: the floor's radar map put on screen small (bottom right) or
// large (centred), with one mark per shown actor by its marker kind and
// rings (pings) that draw the eye to some kinds. Marks and pings of a frame
// go to the device in one indexed draw.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "interface/hud/overlays.h"
#include "vlib/advancer.h"
#include "vlib/draw_node.h"

namespace varune::graphic {
class file_texture_t;
}

namespace varune::Interface {

class actor_t;
class implement_t;

inline constexpr std::int32_t kRadarDrawOrder = 0x7FFF8009;
inline constexpr int kRadarMarkKinds = 14;

// How a marker kind shows on the radar.
struct radar_mark_t {
  std::uint32_t colour;
  float size;  // cells
  std::int32_t ping_limit;  // 0 none, INT32_MAX unlimited
  int shape;  // atlas quarter: 0 ring, 1 A, 2 B, 3 C
  bool blink;
};
// The mark of a kind; null outside 0 .. 13.
const radar_mark_t* radar_mark(int kind);

class radar_t : public draw::node_t, public advancer::node_t {
 public:
  struct ping_t {
    std::weak_ptr<actor_t> actor;
    double t = 0.0;
    float position[3] = {};
    int kind = 0;
  };

  explicit radar_t(implement_t& owner);

  void set_mode(int m);
  void reset_pings(int kind);
  void advance(const inputter::state_t& step) override;
  void draw(draw_context_t& context) override;
  // Steps 2 to 6 of a draw: the sorted actors, the marks and the pings into
  // the vertex and index vectors, with the map's origin and cell size.
  void build(float ox, float oy, float c);

  implement_t* owner;
  int mode = 1;
  float scale = 0.0f;
  double ping_clock = 10.0;
  double blink_clock = 0.0;
  float normal_scale;
  float max_scale;
  float fit_factor;
  std::array<std::int32_t, kRadarMarkKinds> ping_counts{};
  std::shared_ptr<graphic::file_texture_t> atlas;
  // An atlas picture that failed to load is not asked for again each frame.
  bool atlas_failed = false;
  std::uint32_t registry_stamp = 0;
  // The registry's actors sorted by marker kind. The raw pointer is used
  // only while the weak one has not expired: no lock per mark a frame.
  struct entry_t {
    std::weak_ptr<actor_t> weak;
    actor_t* actor = nullptr;
  };
  std::vector<entry_t> actors;
  std::deque<ping_t> pings;
  std::vector<screen_vertex_t> vertices;
  std::vector<std::uint16_t> indices;

 private:
  void quad(float l, float t, float r, float b, std::uint32_t colour, int shape);
};

}  // namespace varune::Interface
