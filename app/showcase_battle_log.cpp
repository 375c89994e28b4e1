// The gallery's "battle log" scene: the battle HUD's live log on a scene
// core of its own with the presentation core; over the scene's 10 s lines
// arrive, rise and fade, and from 5 s to 8.5 s the controls manual stands
// over them (its key names come from the demo's key configuration).
#include <memory>
#include <string>

#include "app/showcase.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "interface/hud/click_wait.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace varune::app::showcase {

namespace detail_showcase_battle_log {

class scene_core_t : public core::stepping::core_t {
 public:
  explicit scene_core_t(const std::shared_ptr<scene_core_t>& self) : core::stepping::core_t(self, nullptr, nullptr) {}
};

constexpr const char* kLines[] = {
    "The floor is quiet.",  "You step forward.",        "The slime attacks! 4 damage.",
    "You strike back: 9.",  "The slime is defeated.",   "You found 12 gold.",
    "A door creaks open.",  "You feel rested.",
};

class battle_log_scene_t : public scene_t {
 public:
  battle_log_scene_t() {
    core_ = pre_shared::make_pre_shared<scene_core_t>();
    Interface::core_setup_t setup;
    setup.scene_core = core_.get();
    setup.script_queue = &requests_;
    presentation_ = Interface::make_implement(setup);
  }
  ~battle_log_scene_t() override {
    manual_.reset();
    presentation_.reset();
    core_.reset();
  }

  void advance(double seconds) override {
    const double before = time_;
    time_ += seconds;
    const auto at = [&](double t) { return before < t && time_ >= t; };
    Interface::cockpit_t& c = *presentation_->cockpit;
    for (int i = 0; i < 8; ++i)
      if (at(0.1 + 0.6 * i)) c.show_log(static_cast<std::uint64_t>(i), string_t(kLines[i]), {});
    if (at(5.0)) manual_ = c.open_manual(nullptr);
    if (at(8.5))
      if (auto m = manual_.lock()) m->suicide();
    StepHudCore(*core_, seconds);
  }

  void draw() override { DrawHudCore(*core_); }

 private:
  std::shared_ptr<scene_core_t> core_;
  Interface::script_queue_t requests_;
  std::unique_ptr<Interface::implement_t> presentation_;
  std::weak_ptr<Interface::manual_t> manual_;
  double time_ = 0.0;
};

}  // namespace detail_showcase_battle_log

std::unique_ptr<scene_t> MakeBattleLogScene() {
  return std::make_unique<detail_showcase_battle_log::battle_log_scene_t>();
}

}  // namespace varune::app::showcase
