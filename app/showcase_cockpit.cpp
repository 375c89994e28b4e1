// The gallery's "cockpit" scene: the battle HUD on a scene core of its own
// with the presentation core, driven by a small script of changes over the
// scene's 10 s: the HP rolls down and up, MP pips flash and change, the DP
// gauge fills, a third valet slides in and one slides out, captions come
// and go.
#include <memory>

#include "app/showcase_hud.h"
#include "interface/hud/gauges.h"
#include "interface/hud/status.h"
#include "vlib/draw_context.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace varune::app::showcase {

namespace detail_showcase_cockpit {

class cockpit_scene_t : public hud_scene_t {
 public:
  cockpit_scene_t() {
    Interface::cockpit_t& c = cockpit();
    const Interface::cockpit_t::current_t now{37, 3, 45};
    const Interface::cockpit_t::maximum_t top{120, 8, 100};
    c.setup(1, 12, &now, &top, 7);
    c.dp_value = 45;
    add_valet(1, 101, 8, 25, 30, 0);
    add_valet(2, 102, 31, 4, 50, 1);
    c.flush_relocation();
    floor_caption_ = std::make_shared<int>(0);
    c.show_caption(string_t("Floor 7"), {}, floor_caption_, 0);
  }
  void advance(double seconds) override {
    const double before = time_;
    time_ += seconds;
    const auto at = [&](double t) { return before < t && time_ >= t; };
    Interface::cockpit_t& c = cockpit();
    if (at(1.0) && c.pc->set_hp(96, 120, false)) c.pc->refresh();
    if (at(2.0)) {
      c.mp->set(5, 8, false);
      for (int i : {3, 4}) c.mp->mp_flash(i, *core_);
      skill_caption_ = std::make_shared<int>(0);
      c.show_caption(string_t("Heal"), string_t("MP 2"), skill_caption_, 1);
    }
    if (at(3.5)) {
      c.dp_value = 80;
      if (auto dp = c.dp.lock()) dp->set_value(80, false);
      c.tp->set(70, 100);
    }
    if (at(4.5)) {
      skill_caption_.reset();
      add_valet(3, 103, 5, 18, 18, 2);
    }
    if (at(6.0)) c.remove_valet(101, false);
    if (at(7.0) && c.pc->set_hp(20, 120, false)) c.pc->refresh();
    if (at(8.5)) floor_caption_.reset();
    step_core(seconds);
  }
  // The HUD fills the top of the screen: the name goes bottom left.
  D3DXVECTOR2 caption_at() const override { return {24.0f, 672.0f}; }

 private:
  void add_valet(int id, int key, int level, double hp, double max_hp, int order) {
    cockpit().update_valet(id, level, false, hp, max_hp);
    const Interface::valet_order_t place{order, false};
    int valet = id;
    cockpit().link_valet(key, &place, &valet, false);
  }

  std::shared_ptr<int> floor_caption_, skill_caption_;
  double time_ = 0.0;
};

}  // namespace detail_showcase_cockpit

hud_scene_t::hud_scene_t() {
  core_ = pre_shared::make_pre_shared<hud_core_t>();
  Interface::core_setup_t setup;
  setup.scene_core = core_.get();
  setup.script_queue = &requests_;
  presentation_ = Interface::make_implement(setup);
}

hud_scene_t::~hud_scene_t() {
  presentation_.reset();
  core_.reset();
}

void hud_scene_t::step_core(double seconds) {
  inputter::state_t step;
  step.frame_time = step.advance_time = seconds;
  step.running = step.top_running = step.top = true;
  core_->advance_list.run(step);
}

void hud_scene_t::draw() {
  graphic::guard_ptr flat = graphic::flat_draw_state();
  {
    draw_context_t context;
    core_->draw_list.prepare_all(context);
  }
  draw_context_t context;
  context.make_guards();
  core_->draw_list.draw_all(context);
}

std::unique_ptr<scene_t> MakeCockpitScene() {
  return std::make_unique<detail_showcase_cockpit::cockpit_scene_t>();
}

}  // namespace varune::app::showcase
