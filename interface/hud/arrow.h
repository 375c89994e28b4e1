#pragma once
// The arc arrow: a ribbon with an arrowhead along a parabola between two
// points of the floor (a throw's preview), built once for the camera of its
// construction and drawn in render pass 7 over the scene, outlined with an
// antialiased line.
#include <cstdint>
#include <memory>
#include <vector>

#include "vlib/d3dx_math.h"
#include "vlib/noncopyable.h"
#include "vlib/render_node.h"

class ID3DXLine;

namespace varune::Interface {

struct arrow_vertex_t {
  float x, y, z;
  std::uint32_t colour;
};

// The head of an arc: its length n in samples and the sample m where it
// starts, from the arc's length and its end slope g.
struct arrow_head_t {
  int length;
  int start;
};
arrow_head_t arrow_head(float length, float slope);

class arrow_t : public render::node_t {
 public:
  arrow_t(const float from[3], const float to[3], float height, std::uint32_t colour);
  ~arrow_t() override;

  void draw(render_context_t& context) override;

  float weight = 1.0f;
  std::vector<arrow_vertex_t> fill;
  std::vector<arrow_vertex_t> outline_vertices;
  std::vector<std::uint16_t> indices;
  std::vector<D3DXVECTOR3> outline;
  ID3DXLine* line = nullptr;
  std::uint32_t outline_colour;
  int head_start = 0;

 private:
  static void on_reset(int phase, int ok, void* context);
};

}  // namespace varune::Interface
