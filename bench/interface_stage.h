#pragma once
// A presentation core on a scene core of its own, for the interface
// benchmarks.
#include <memory>

#include "interface/actors/actor.h"
#include "interface/core/implement.h"
#include "stratum/grid.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace benchsupport {

class bench_scene_core_t : public varune::core::stepping::core_t {
 public:
  explicit bench_scene_core_t(const std::shared_ptr<bench_scene_core_t>& self)
      : varune::core::stepping::core_t(self, nullptr, nullptr) {}
};

struct interface_stage_t {
  interface_stage_t() {
    scene = varune::pre_shared::make_pre_shared<bench_scene_core_t>();
    varune::Interface::core_setup_t setup;
    setup.scene_core = scene.get();
    setup.script_queue = &requests;
    core = varune::Interface::make_implement(setup);
  }
  // The actor of unit i, placed on a grid of the given width and
  // registered under i.
  auto add_unit_actor(int i, int columns) {
    varune::Interface::unit_actor_init_t init;
    init.unit = i;
    init.x = i % columns;
    init.y = i / columns;
    varune::Interface::actor_placement_t placement;
    placement.core = core.get();
    placement.x = init.x;
    placement.y = init.y;
    placement.world_position = varune::stratum::grid_to_world(
        varune::stratum::float_point_t{static_cast<float>(init.x), static_cast<float>(init.y)});
    auto actor = varune::Interface::make_actor(init, placement);
    core->actors[i] = actor;
    return actor;
  }
  interface_stage_t(const interface_stage_t&) = delete;
  interface_stage_t& operator=(const interface_stage_t&) = delete;

  std::shared_ptr<varune::core::core_t> scene;
  varune::Interface::script_queue_t requests;
  std::unique_ptr<varune::Interface::implement_t> core;
};

}  // namespace benchsupport
