/*
 * Counts a timer down by frame time and lets the held key through when it reaches zero.
 */
#include "adv/key_repeat.h"

#include <algorithm>

#include "platform/input.h"

namespace varune::adv {

// With delay 0.5 and interval 0.05 a held key acts at 0, 0.5 and 0.55 seconds; time past zero is
// dropped, not carried over.
std::uint16_t key_repeat_t::update(double dt, std::uint16_t pressed, double delay, double interval) {
  if (pressed != key) {
    timer = 0;
    first = true;
  } else if (timer > 0) {
    timer = std::max(0.0, timer - dt);
    if (timer > 0) return 0;
  }
  key = pressed;
  if (pressed == 0) return 0;
  timer = first ? delay : interval;
  first = timer == 0;
  return pressed;
}

std::uint16_t key_repeat_t::update(double dt, std::uint16_t pressed) {
  const DIApplication* in = DIApplication::Current();
  return update(dt, pressed, in ? in->repeat_delay : 0.5, in ? in->repeat_interval : 0.05);
}

key_repeat_t& key_repeat() {
  static key_repeat_t r;
  return r;
}

}  // namespace varune::adv
