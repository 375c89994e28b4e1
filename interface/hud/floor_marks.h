#pragma once
// Floor marks: translucent quads lying on the floor over grid rectangles
// (the hovered rectangle's highlight, an area mark over cells), drawn in
// render pass 2 after the opaque field while the caller keeps the node.
#include <cstdint>
#include <vector>

#include "battle/ports/facade.h"
#include "vlib/render_node.h"

namespace varune::Interface {

struct floor_mark_vertex_t {
  float x, y, z;
  std::uint32_t colour;  // as drawn
};

// The hovered rectangle's highlight colour (ARGB, before halving).
inline constexpr std::uint32_t kHoverHighlightColour = 0xA0FFFFFFu;
// How far above the floor plane the marks lie, against depth fighting.
inline constexpr float kFloorMarkLift = 0.05f;

class floor_mark_t : public render::node_t {
 public:
  // One quad per rectangle (upper ends exclusive); empty rectangles and
  // ones with an unset coordinate give none. The quads take the colour
  // with half its alpha, so the floor shows through an opaque colour.
  floor_mark_t(const std::vector<grid_rect_t>& rects, std::uint32_t argb);

  void draw(render_context_t& context) override;

  std::uint32_t colour;  // as drawn
  std::vector<floor_mark_vertex_t> vertices;  // six per quad
};

}  // namespace varune::Interface
