/*
 * Supplies the default panels: no status or money panel, but a balloon, so a facility without one
 * must override make_balloon.
 */
#include "camp/facility.h"

#include "camp/viewers.h"

namespace varune::camp {

std::shared_ptr<status_viewer_t> facilitator_t::make_status_viewer(system_t&) { return nullptr; }
std::shared_ptr<money_viewer_t> facilitator_t::make_money_viewer(system_t&) { return nullptr; }
std::shared_ptr<balloon_viewer_t> facilitator_t::make_balloon(system_t& scene) {
  return pre_shared::make_pre_shared<balloon_viewer_t>(scene);
}

}  // namespace varune::camp
