#pragma once
// Marks laid over the 3-D floor while the player aims: the grid of walkable
// cells, outlined and filled cells, rays of outlined cells, and a textured
// frame around a cell rectangle. Each overlay keeps its world points and
// projects them to the screen when the camera moved; its drawer passes are
// the draw nodes of the scene the caches show in (`show_in`): each overlay
// made joins that scene's draw list (and a box's drawer its advance list)
// and leaves it when the last handle goes. The floor keeps weak caches, so
// that a second request while the first overlay is held returns the same
// object.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "render/d3d.h"
#include "stratum/grid.h"
#include "vlib/advancer.h"
#include "vlib/d3dx_math.h"
#include "vlib/draw_node.h"

class ID3DXLine;
class D3DTexture;

namespace varune::core {
class core_t;
}

namespace varune::stratum {

class implement_t;

// Colours of the overlays.
constexpr D3DCOLOR grid_colour = 0xFFFFFFFF;
constexpr D3DCOLOR grid_dimmed_colour = 0xFF808080;
constexpr D3DCOLOR cell_box_colour = 0x80FF4000;
constexpr D3DCOLOR corner_ray_colour = 0xFFFFFF00;
constexpr D3DCOLOR oblique_colour = 0xFFFF8000;
// The width of overlay lines, in pixels.
extern float overlay_line_width;

// The alphas of the two passes of a line overlay.
D3DCOLOR first_pass_colour(D3DCOLOR colour);   // alpha x 411777884223 / 2^39
D3DCOLOR second_pass_colour(D3DCOLOR colour);  // alpha x 64 / 255

// World points drawn as screen lines, `per_primitive` points per strip
// (2: separate segments, 5: closed outlines).
class base_line_t : public draw::node_t {
 public:
  // One pass: a width, a colour and whether the depth test is on.
  class drawer_t : public draw::node_t {
   public:
    drawer_t(base_line_t& line, std::int32_t priority, D3DCOLOR colour, bool depth_test)
        : node_t(priority), colour(colour), depth_test(depth_test), line_(line) {}
    void draw(draw_context_t& context) override;
    float width = 1.0f;
    D3DCOLOR colour;
    float scale = 1.0f;
    bool depth_test;

   private:
    base_line_t& line_;
  };

  base_line_t(std::vector<D3DXVECTOR3> points, std::int32_t per_primitive, D3DCOLOR colour, std::int32_t priority,
              bool single_pass);
  ~base_line_t() override;

  // Projects the points when the camera moved since the last projection.
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t&) override {}
  void project();

  // The passes, for the battle scene's draw list.
  const std::vector<std::shared_ptr<drawer_t>>& drawers() const { return drawers_; }
  const std::vector<D3DXVECTOR3>& points() const { return points_; }
  const std::vector<D3DXVECTOR2>& projected() const { return projected_; }
  std::int32_t per_primitive() const { return per_primitive_; }
  D3DCOLOR colour() const { return colour_; }
  ID3DXLine* line() const { return line_; }

 private:
  float scale_ = 1.0f;
  ID3DXLine* line_ = nullptr;
  std::uint32_t camera_version_ = 0;
  std::vector<D3DXVECTOR3> points_;
  std::int32_t per_primitive_;
  std::vector<D3DXVECTOR2> projected_;
  std::vector<std::shared_ptr<drawer_t>> drawers_;
  D3DCOLOR colour_;
};

// The cell grid (segments), outlines around cells, and a ray of outlines.
class grid_line_t : public base_line_t {
 public:
  using base_line_t::base_line_t;
};
class raw_grid_pts_t : public base_line_t {
 public:
  using base_line_t::base_line_t;
};
class raw_grid_dir_t : public base_line_t {
 public:
  using base_line_t::base_line_t;
};

// Filled quads on cells (4 world points each).
class base_box_t : public draw::node_t {
 public:
  class drawer_t : public draw::node_t, public advancer::node_t {
   public:
    drawer_t(base_box_t& box, std::int32_t priority) : draw::node_t(priority), box_(box) {}
    void draw(draw_context_t& context) override;
    void advance(const inputter::state_t& step) override;
    float elapsed = 0.0f;  // seconds shown

   private:
    base_box_t& box_;
  };

  base_box_t(std::vector<D3DXVECTOR3> points, D3DCOLOR colour, std::int32_t priority);
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t&) override {}
  void project();
  const std::shared_ptr<drawer_t>& drawer() const { return drawer_; }
  const std::vector<D3DXVECTOR3>& points() const { return points_; }
  const std::vector<D3DXVECTOR3>& projected() const { return projected_; }
  D3DCOLOR colour() const { return colour_; }

 private:
  std::uint32_t camera_version_ = 0;
  std::vector<D3DXVECTOR3> points_;
  std::vector<D3DXVECTOR3> projected_;  // screen x, y and depth
  std::shared_ptr<drawer_t> drawer_;
  D3DCOLOR colour_;
};
class raw_grid_box_t : public base_box_t {
 public:
  using base_box_t::base_box_t;
};

// Four yellow diagonal rays from the corner cells of a rectangle.
struct grid_dir_t {
  cell_rect_t area;
  std::shared_ptr<raw_grid_dir_t> rays[4];
};

// Orange rays in one direction from one side or one corner of a rectangle.
struct grid_oblique_t {
  std::int32_t direction = 0;
  cell_rect_t area;
  std::vector<std::shared_ptr<raw_grid_dir_t>> rays;
};

// A textured frame around a cell rectangle: three quads of four vertices,
// drawn by `lo` (depth-tested, two alpha passes over quads 0 and 1) and
// `hi` (on top, quad 2).
class grid_enclosed_t {
 public:
  struct vertex_t {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
  };
  static_assert(sizeof(vertex_t) == 24);
  static constexpr DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

  class drawer_t : public draw::node_t {
   public:
    drawer_t(grid_enclosed_t& frame, std::int32_t priority, bool high)
        : node_t(priority), frame_(frame), high_(high) {}
    void draw(draw_context_t& context) override;
    float scale = 1.0f;

   private:
    grid_enclosed_t& frame_;
    bool high_;
  };

  explicit grid_enclosed_t(const cell_rect_t& area);
  ~grid_enclosed_t();
  grid_enclosed_t(const grid_enclosed_t&) = delete;
  grid_enclosed_t& operator=(const grid_enclosed_t&) = delete;

  cell_rect_t area;
  vertex_t vertices[12];
  D3DTexture* texture = nullptr;  // "battle\waku02b"
  std::shared_ptr<drawer_t> lo;   // priority 0x8000000D
  std::shared_ptr<drawer_t> hi;   // priority 16
};

// The overlay caches of a floor.
class overlay_cache_t {
 public:
  explicit overlay_cache_t(const implement_t& floor) : floor_(floor) {}

  // The scene whose lists show the overlays made from now on (held weakly;
  // an empty one shows none). Overlays alive already are not moved.
  void show_in(const std::weak_ptr<core::core_t>& scene);
  // The scene the overlays join, null when none is set or it is gone.
  std::shared_ptr<core::core_t> scene() const { return scene_.lock(); }

  // The whole floor (no area) or a rectangle; grey when dimmed.
  std::shared_ptr<grid_line_t> grid_lines(const cell_rect_t* area, bool dimmed);
  std::shared_ptr<raw_grid_pts_t> cell_outlines(const std::vector<grid_no>& cells, D3DCOLOR colour);
  std::shared_ptr<raw_grid_box_t> cell_boxes(const std::vector<grid_no>& cells);
  std::shared_ptr<raw_grid_dir_t> cell_directions(grid_no start, std::int32_t direction, D3DCOLOR colour);
  std::shared_ptr<grid_dir_t> corner_rays(const cell_rect_t& area);
  std::shared_ptr<grid_oblique_t> oblique_marks(const cell_rect_t& area, std::int32_t direction);
  std::shared_ptr<grid_enclosed_t> enclosed_area(const cell_rect_t& area);

  // The cells of a ray (for tests): each step while walkable.
  std::vector<grid_no> ray_cells(grid_no start, std::int32_t direction) const;

 private:
  std::vector<D3DXVECTOR3> grid_segments(const cell_rect_t& area) const;
  std::vector<D3DXVECTOR3> outlines(const std::vector<grid_no>& cells) const;
  // Puts a new overlay's nodes in the scene's lists: a line overlay (which
  // projects in its prepare) and its passes; a box overlay and its drawer;
  // a frame's two drawers.
  void enlist(const std::shared_ptr<base_line_t>& line) const;
  void enlist(const std::shared_ptr<base_box_t>& box) const;
  void enlist(const std::shared_ptr<grid_enclosed_t>& frame) const;

  const implement_t& floor_;
  std::weak_ptr<core::core_t> scene_;
  std::shared_ptr<const std::vector<D3DXVECTOR3>> floor_segments_;
  std::weak_ptr<grid_line_t> floor_grid_[2];
  template <class K, class T>
  using cache_t = std::vector<std::pair<K, std::weak_ptr<T>>>;
  cache_t<std::pair<cell_rect_t, bool>, grid_line_t> area_grids_;
  cache_t<cell_rect_t, grid_dir_t> corner_rays_;
  cache_t<std::pair<std::vector<grid_no>, D3DCOLOR>, raw_grid_pts_t> outlines_;
  cache_t<std::vector<grid_no>, raw_grid_box_t> boxes_;
  cache_t<std::tuple<grid_no, std::int32_t, D3DCOLOR>, raw_grid_dir_t> rays_;
  cache_t<std::pair<std::int32_t, cell_rect_t>, grid_oblique_t> obliques_;
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>, std::weak_ptr<grid_enclosed_t>> frames_;
};

}  // namespace varune::stratum
