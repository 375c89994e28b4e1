// The gallery's "battle log" scene: the battle HUD's live log on a scene
// core of its own with the presentation core; over the scene's 10 s lines
// arrive, rise and fade, and from 5 s to 8.5 s the controls manual stands
// over them (its key names come from the demo's key configuration).
#include <memory>
#include <string>

#include "app/showcase_hud.h"
#include "interface/hud/click_wait.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace varune::app::showcase {

namespace detail_showcase_battle_log {

constexpr const char* kLines[] = {
    "The floor is quiet.",  "You step forward.",        "The slime attacks! 4 damage.",
    "You strike back: 9.",  "The slime is defeated.",   "You found 12 gold.",
    "A door creaks open.",  "You feel rested.",
};

class battle_log_scene_t : public hud_scene_t {
 public:

  void advance(double seconds) override {
    const double before = time_;
    time_ += seconds;
    const auto at = [&](double t) { return before < t && time_ >= t; };
    Interface::cockpit_t& c = cockpit();
    for (int i = 0; i < 8; ++i)
      if (at(0.1 + 0.6 * i)) c.show_log(static_cast<std::uint64_t>(i), string_t(kLines[i]), {});
    if (at(5.0)) manual_ = c.open_manual(nullptr);
    if (at(8.5))
      if (auto m = manual_.lock()) m->suicide();
    step_core(seconds);
  }

 private:
  std::weak_ptr<Interface::manual_t> manual_;
  double time_ = 0.0;
};

}  // namespace detail_showcase_battle_log

std::unique_ptr<scene_t> MakeBattleLogScene() {
  return std::make_unique<detail_showcase_battle_log::battle_log_scene_t>();
}

}  // namespace varune::app::showcase
