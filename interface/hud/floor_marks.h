#pragma once
// Floor marks: translucent shapes lying on the floor (quads over grid
// rectangles for the hovered rectangle's highlight and the area marks,
// arrowheads for the turn mode's arrows and facing arrow), drawn in render
// pass 2 after the opaque field while the caller keeps the node.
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
// The turn mode's eight arrows and the facing arrow (ARGB, before halving).
inline constexpr std::uint32_t kTurnArrowColour = 0xC0FFFFFFu;
inline constexpr std::uint32_t kFacingArrowColour = 0xFFFFD680u;
// How far above the floor plane the marks lie, against depth fighting.
inline constexpr float kFloorMarkLift = 0.05f;

class floor_mark_t : public render::node_t {
 public:
  // One quad per rectangle (upper ends exclusive); empty rectangles and
  // ones with an unset coordinate give none. The quads take the colour
  // with half its alpha, so the floor shows through an opaque colour.
  floor_mark_t(const std::vector<grid_rect_t>& rects, std::uint32_t argb);
  // A mark without shapes yet; add_triangle and add_arrow give it some.
  explicit floor_mark_t(std::uint32_t argb);

  // One triangle through three points in grid coordinates (a cell's
  // centre is its x, y).
  void add_triangle(float_point_t a, float_point_t b, float_point_t c);
  // An arrowhead centred on `at` pointing in grid direction 0..7 (0 up
  // the grid, clockwise): `length` along the direction, `width` across
  // its base, in cells. Other directions add nothing.
  void add_arrow(float_point_t at, std::int32_t direction, float length, float width);

  void draw(render_context_t& context) override;

  std::uint32_t colour;  // as drawn
  std::vector<floor_mark_vertex_t> vertices;  // three per triangle, six per quad
};

// The turn mode's arrows: one arrowhead per direction in the cells just
// outside the rectangle, pointing away from it; none for an empty
// rectangle or one with an unset coordinate.
void add_turn_arrows(floor_mark_t& mark, const grid_rect_t& rect);
// The facing arrow of a cell: a larger arrowhead in the next cell in the
// facing direction (over that direction's turn arrow); none for a facing
// outside 0..7 or an unset cell.
void add_facing_arrow(floor_mark_t& mark, cell_t cell, std::int32_t facing);

}  // namespace varune::Interface
