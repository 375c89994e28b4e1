#pragma once
// The gallery's HUD scenes ("cockpit", "battle log"): the presentation core
// on a scene core of their own, without a 3-D holder.
#include <memory>

#include "app/showcase.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "vlib/scene_core.h"

namespace varune::app::showcase {

class hud_scene_t : public scene_t {
 public:
  hud_scene_t();
  ~hud_scene_t() override;
  // The core's draw list drawn as the core draws it.
  void draw() override;

 protected:
  class hud_core_t : public core::stepping::core_t {
   public:
    explicit hud_core_t(const std::shared_ptr<hud_core_t>& self) : core::stepping::core_t(self, nullptr, nullptr) {}
  };

  // One running step of the core's advancer list.
  void step_core(double seconds);
  Interface::cockpit_t& cockpit() { return *presentation_->cockpit; }

  std::shared_ptr<hud_core_t> core_;
  Interface::script_queue_t requests_;
  std::unique_ptr<Interface::implement_t> presentation_;
};

}  // namespace varune::app::showcase
