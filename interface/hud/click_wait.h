#pragma once
// The click wait: a node that waits for one press of decide or cancel,
// plays its sound, ends and runs its end callback; it may also time out
// (on top-running steps only) or be called off silently by a predicate.
// The controls manual is a click wait that F2 closes too, drawing the key
// table of manual_draw_t.
#include <cstdint>
#include <functional>
#include <memory>

#include "interface/hud/manual_draw.h"
#include "vlib/advancer.h"
#include "vlib/draw_node.h"
#include "vlib/inputter.h"
#include "vlib/pre_shared.h"
#include "vlib/suicider.h"

namespace varune::core {
class core_t;
}

namespace varune::Interface {

inline constexpr std::int32_t kModalInputOrder = static_cast<std::int32_t>(0x80000003u);
inline constexpr std::int32_t kManualDrawOrder = 0x7FFF800F;

class click_wait_t : public suicider::node_t,
                     public suicider::has_on_suicide,
                     public inputter::node_t,
                     public advancer::node_t,
                     public pre_shared::enable_pre_shared_from_this<click_wait_t> {
 public:
  // Registers in the core's advancer, input and suicider lists.
  click_wait_t(const std::shared_ptr<click_wait_t>& self, core::core_t& core, std::function<void()> on_end,
               std::function<bool(const inputter::state_t&)> still_waiting, double time_left);

  // Return, numeric-pad Enter, the left button; pad buttons 0 and 3 while
  // no widget owns the pointer.
  virtual bool is_decide();
  // Escape, Backspace, Space, the right button; pad buttons 1 and 2 while
  // no widget owns the pointer.
  virtual bool is_cancel();

  void input(inputter::state_t& state) override;
  void advance(const inputter::state_t& step) override;
  void on_suicide(bool by_owner) override;

  core::core_t* core;
  std::function<void()> on_end;
  std::function<bool(const inputter::state_t&)> still_waiting;
  double time_left;
};

class manual_t : public click_wait_t {
 public:
  class drawer_t : public manual_draw_t, public draw::node_t {
   public:
    drawer_t();
    void draw(draw_context_t& context) override;
  };

  manual_t(const std::shared_ptr<click_wait_t>& self, core::core_t& core, std::function<void()> on_end);
  // F2 as well.
  bool is_decide() override;

  std::shared_ptr<drawer_t> drawer;
};

std::shared_ptr<manual_t> make_manual(core::core_t& core, std::function<void()> on_end);

// A key, mouse-button or pad-button edge of this poll (high bit now, clear
// in the previous poll).
bool mouse_pressed(int button);
bool pad_pressed(int button);

}  // namespace varune::Interface
