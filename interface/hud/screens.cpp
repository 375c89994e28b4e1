// The battle's screens on the HUD: the message log's click wait, the battle
// menu (the controls manual) and the arc of a thrown item.
#include <cfloat>
#include <memory>
#include <utility>

#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "interface/hud/arrow.h"
#include "interface/hud/battle_log.h"
#include "interface/hud/click_wait.h"
#include "vlib/pre_shared.h"

namespace varune::Interface {

// Without paging: a click wait over the live log's lines, which stay on
// screen until it is clicked away. Paging (scroll not 0) opens the review
// list of the history instead, on its first entry when paging forward.
std::shared_ptr<void> implement_t::make_log_click_wait(std::int32_t scroll, std::function<void()> done) {
  if (!cockpit || !scene_core) return nullptr;
  if (scroll != 0) {
    const std::weak_ptr<stable_log_t> list = cockpit->open_log_history(scroll > 0 ? 1 : 0, std::move(done));
    return std::const_pointer_cast<void>(std::static_pointer_cast<const void>(list.lock()));
  }
  const std::shared_ptr<dynamic_log_t> log = cockpit->live_log.lock();
  if (!log || log->lines.empty()) return nullptr;
  std::shared_ptr<click_wait_t> wait = pre_shared::make_pre_shared<click_wait_t>(*scene_core, std::move(done), nullptr, DBL_MAX);
  const std::weak_ptr<void> keeper = wait;
  for (const auto& line : log->lines)
    if (line->keeper.expired()) line->keeper = keeper;
  return wait;
}

// The battle menu of F2: the controls manual, drawn over the battle until
// decide, cancel or F2 closes it.
std::shared_ptr<void> implement_t::make_battle_menu(std::function<void()> done) {
  if (!cockpit || !scene_core) return nullptr;
  const std::shared_ptr<manual_t> manual = cockpit->open_manual(std::move(done)).lock();
  return std::static_pointer_cast<click_wait_t>(manual);
}

// The arc arrow between the two floor points; the flight's constant and
// time do not change its shape.
std::shared_ptr<void> implement_t::flight_marker(float_point_t start, float_point_t end, float height, float,
                                                 double) {
  const float from[3] = {start.x, 0.0f, start.y};
  const float to[3] = {end.x, 0.0f, end.y};
  return make_arrow(from, to, height);
}

}  // namespace varune::Interface
