// The gallery's "camp" scene: a camp opens over the showcase screen with a
// facility of its own; its one menu lists lines in the camp's colours with
// the close button, and the whole camp closes at 2.2 s. The camp keeps the
// showcase running beneath it, so the scene's clock and captures go on.
#include <climits>
#include <memory>
#include <string>

#include "app/showcase.h"
#include "camp/facility.h"
#include "camp/menu_node.h"
#include "camp/system.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"

namespace varune::app::showcase {

namespace detail_showcase_camp {

constexpr double kCloseAt = 2.2;

// One camp menu: a cyan heading, then white, grey (disabled), yellow and
// green lines.
class node_t : public camp::menu_node_t {
 public:
  node_t(const std::shared_ptr<camp::node_t>& self, camp::system_t& scene)
      : menu_node_t(self, scene, camp::path_t{}) {}

  void build() override {
    make_menu_at(camp::kDefaultFontSize, {INT_MIN, 133}, -1, -1, 0, [](menu_t& m, store_t&) {
      struct line_t {
        const char* text;
        std::uint32_t colour;
        std::int32_t value;
        std::uint32_t flags;
      };
      const line_t lines[] = {
          {"Camp", 0xFF00FFFFu, 0, 0x1001Au},   // heading: takes no cursor
          {"Belongings", 0xFFFFFFFFu, 33, 0},
          {"Youkon", 0xFF808080u, -54, 0},  // disabled: the negated text id
          {"Shortcuts", 0xFFFFFF00u, 48, 0},
          {"Settings", 0xFFFFFFFFu, 67, 0},
          {"Leave", 0xFFFFFFFFu, 41, 0},
      };
      for (const line_t& l : lines) {
        menu2::CMenu2Item row(m.prefix + l.text, l.flags, l.colour);
        m.add_item(std::move(row), menu2::CMenu2Item(), l.value ? any::CAny(l.value) : any::CAny());
      }
      // The decided line while its sub-menu is open.
      if (menu2::CMenu2Item* settings = m.grid->GetItem({0, 4})) settings->SetGreen();
      m.pending_row = 1;
    });
    add_close_button();
  }
  void on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state, bool by_pointer) override {
    if (value && value->as_int() == 41) {
      on_cancel(state, by_pointer);
      return;
    }
    camp::play_sound("se003");  // the lines lead nowhere here
    state.input_enabled = false;
  }
};

class facility_t : public camp::facilitator_t {
 public:
  void open(camp::system_t& scene) override {
    auto node = pre_shared::make_pre_shared<node_t>(scene);
    node->build();
    menu = node;
  }

  std::weak_ptr<node_t> menu;
};

class camp_scene_t : public scene_t {
 public:
  camp_scene_t() = default;
  ~camp_scene_t() override {
    // A camp of this scene still open ends with it.
    camp::system_t* running = camp::running_camp();
    if (running && running->facility == facility_.lock().get()) camp::camp_process().body->Release();
  }

  void advance(double seconds) override {
    // The camp opens in the first step, once the showcase stands on the
    // process stack (the first scene is made while its screen is made).
    if (!started_) {
      started_ = true;
      auto made = std::make_shared<facility_t>();
      facility_ = made;
      // The showcase beneath keeps its clock.
      if (camp::start_camp(std::move(made)) && camp::running_camp()) {
        camp::drive_process(*camp::running_camp(), "Showcase", false);
      }
    }
    const double before = time_;
    time_ += seconds;
    if (before < kCloseAt && time_ >= kCloseAt) {
      if (std::shared_ptr<facility_t> mine = facility_.lock()) {
        if (std::shared_ptr<node_t> node = mine->menu.lock()) node->close_all();
      }
    }
  }

 private:
  std::weak_ptr<facility_t> facility_;
  bool started_ = false;
  double time_ = 0.0;
};

}  // namespace detail_showcase_camp

std::unique_ptr<scene_t> MakeCampScene() { return std::make_unique<detail_showcase_camp::camp_scene_t>(); }

}  // namespace varune::app::showcase
