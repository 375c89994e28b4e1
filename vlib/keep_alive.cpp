#include "vlib/keep_alive.h"

#include <utility>

namespace varune::general {

void detail::holder_t::keep(std::shared_ptr<const void> object) {
  if (object) objects.push_back(std::move(object));
}

void detail::holder_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  if (!run_out(step.advance_time)) return;
  // Moved out first: a kept object's destructor may reach this holder.
  std::vector<std::shared_ptr<const void>> released = std::move(objects);
  objects.clear();
  released.clear();
  suicide();  // may destroy this holder: nothing after it
}

bool unsell_t::run_out(double seconds) {
  remaining -= seconds;
  return !(remaining > 0.0);
}

bool watcher_1_t::run_out(double) { return watched.expired(); }

}  // namespace varune::general
