#pragma once
// The key auto-repeat of the message-window buttons and the backlog view: a
// held key acts on its first frame, after the repeat delay, then after every
// repeat interval.
#include <cstdint>

namespace varune::adv {

struct key_repeat_t {
  bool first = true;  // until the held key has repeated once
  double timer = 0;   // seconds until the next repeat
  std::uint16_t key = 0;

  // The key to act on this frame, or 0. `delay` and `interval` are the
  // input object's repeat delay and interval.
  std::uint16_t update(double dt, std::uint16_t pressed, double delay, double interval);
  // The key from the input object's repeat settings.
  std::uint16_t update(double dt, std::uint16_t pressed);
  // After a wheel step: every notch acts at once.
  void wheel_step() {
    first = true;
    timer = 0;
  }
  // A frame without key input.
  void reset() { *this = {}; }
};

// The one instance the buttons and the backlog view share.
key_repeat_t& key_repeat();

}  // namespace varune::adv
