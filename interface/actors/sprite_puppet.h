#pragma once
// The flat sprite picture of a unit for screens outside the battle floor:
// a unit's sprite set drawn in two dimensions on the scene's draw list,
// bobbing when its row floats.
#include <cstdint>
#include <memory>

#include "vlib/d3dx_math.h"
#include "vlib/draw_node.h"

namespace varune::core {
class core_t;
}

namespace varune::Interface {

// The presentation's simple puppets: drawn by their owner's list, with an
// alpha of their own.
class puppet_t {
 public:
  virtual ~puppet_t() = default;
  virtual void draw() = 0;
  virtual void set_alpha(double alpha) = 0;
};

// The sprite picture of the race's row at `position` (plus the row's sprite
// offset times the scale); empty when the race has no row or its row is not
// of kind 'S'. The core's lists hold the picture weakly: it lives as long as
// the caller keeps the pointer.
std::shared_ptr<puppet_t> load_puppet(core::core_t& core, std::int32_t race, const D3DXVECTOR2& position, float scale,
                                      draw::priority_id priority, double alpha);

}  // namespace varune::Interface
