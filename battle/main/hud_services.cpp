/*
 * Passes each screen request on to the view and answers null when there is none, in which case the
 * callback is dropped without a run. The two screens that end with a completion send it through
 * once() first.
 */
#include "battle/main/hud_services.h"

#include <utility>

namespace varune::battle {

namespace detail_hud_services {

// `done` wrapped so that only its first call runs it; empty stays empty.
std::function<void()> once(std::function<void()> done) {
  if (!done) return {};
  // The body sits behind a shared pointer because std::function copies its target: copies of this
  // wrapper must all see the same cleared body.
  return [body = std::make_shared<std::function<void()>>(std::move(done))]() {
    if (!*body) return;
    // Moved out and cleared before the run, so a call made from inside run() finds nothing left to
    // do.
    std::function<void()> run = std::move(*body);
    *body = nullptr;
    run();
  };
}

}  // namespace detail_hud_services

std::shared_ptr<void> make_log_click_wait(Interface::interface_t* view, std::int32_t scroll,
                                          std::function<void()> done) {
  if (!view) return nullptr;
  return view->make_log_click_wait(scroll, detail_hud_services::once(std::move(done)));
}

std::shared_ptr<void> make_battle_menu(Interface::interface_t* view, std::function<void()> done) {
  if (!view) return nullptr;
  return view->make_battle_menu(detail_hud_services::once(std::move(done)));
}

std::shared_ptr<void> flight_marker(Interface::interface_t* view, Interface::float_point_t start,
                                    Interface::float_point_t end, float height, float constant, double time) {
  if (!view) return nullptr;
  return view->flight_marker(start, end, height, constant, time);
}

}  // namespace varune::battle
