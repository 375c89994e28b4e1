#pragma once
// The three HUD screens the battle makes for itself: the message log's
// click wait, the battle menu and the arc of a thrown item. Each asks the
// presentation once; a completion handed to a screen runs at most once,
// however often the presentation calls it.
#include <cstdint>
#include <functional>
#include <memory>

#include "battle/ports/facade.h"

namespace varune::battle {

// A click wait over the message log that scrolls it by `scroll` lines and
// runs `done` once when it is clicked away; null without a presentation
// or when the log has no lines to acknowledge (then `done` is not run).
std::shared_ptr<void> make_log_click_wait(Interface::interface_t* view, std::int32_t scroll,
                                          std::function<void()> done);

// The battle menu screen; `done` (may be empty) runs once when it closes.
// Null without a presentation or when no menu is made.
std::shared_ptr<void> make_battle_menu(Interface::interface_t* view, std::function<void()> done);

// The arc of a thrown item from `start` to `end` (floor coordinates) at
// `height` over the chord, with the flight constant and time; shown while
// the handle lives. Null without a presentation.
std::shared_ptr<void> flight_marker(Interface::interface_t* view, Interface::float_point_t start,
                                    Interface::float_point_t end, float height, float constant, double time);

}  // namespace varune::battle
