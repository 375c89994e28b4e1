#pragma once
// The input fake: keyboard (256), mouse-button (8) and pad-button (128)
// bytes of the current and previous frame of DIApplication, either written
// directly (bytes) or made by the input layer itself from injected keys,
// mouse buttons and a virtual game controller, polled once a frame
// (devices).
//
//   fake_input_t input;             // bytes
//   input.key(sys::DIK_SPACE, true);
//   input.step();                   // SPACE went down in this frame
#include <cstdint>
#include <memory>

#include "platform/input.h"
#include "vlib/input_dispatch.h"

namespace testsupport {

class fake_input_t {
 public:
  enum class mode_t { bytes, devices };
  // devices: SDL's joystick, controller and event subsystems, a keyboard,
  // the raw mouse and (with_pad) a virtual game controller as the pad.
  explicit fake_input_t(mode_t mode = mode_t::bytes, bool with_pad = false);
  ~fake_input_t();
  fake_input_t(const fake_input_t&) = delete;
  fake_input_t& operator=(const fake_input_t&) = delete;

  DIApplication& app() { return *DIApplication::Current(); }
  mode_t mode() const { return mode_; }

  // What is down from the next step on (held until changed).
  void key(int code, bool down);
  void mouse_button(int button, bool down);  // 0 left, 1 right, 2 middle, ...
  // bytes: the button index (0..127); devices: the game controller's button
  // (SDL order: A, B, X, Y, ...; DirectInput order A B X Y LB RB back start).
  void pad_button(int button, bool down);
  // bytes: the pad stick's X and Y (held until changed), and wheel movement
  // for the next step alone (towards the player is negative).
  void stick(int x, int y);
  void wheel(int delta);
  // One frame: the current state becomes the previous one and what is down
  // now becomes current (devices: DIApplication::Poll).
  void step();

  // The pointer-owner state: a widget of the fake's own owns the pointer
  // with the two flags; release() gives it back (0: nobody owns it).
  void own_pointer(bool first, bool second);
  void release_pointer();

  // A floor click: into the frame's click record and as the pointer
  // manager's pending click (kind 0 clears both).
  void click(std::int32_t direction, std::int32_t kind, float distance = 1.0f);
  // The pointer manager's reports: an active pointer, moved this frame.
  void pointer(bool active, bool moved);

  // The frame's input record handed to an inputter node: enabled, active
  // and accepting, the pointer unconsumed, everything else at rest.
  varune::frame_input_t frame = ready_frame();
  static varune::frame_input_t ready_frame();

 private:
  struct impl_t;
  mode_t mode_;
  std::unique_ptr<impl_t> impl_;
};

}  // namespace testsupport
