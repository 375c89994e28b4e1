#pragma once
// Process bodies: the screens on the process stack that carry a scene core.
// A body turns the process operations into the core's update, draw and
// window-message operations. Two process templates make and end bodies,
// one static object per scene type:
//
// - immediate::process_t (the camp, "Camp"): the body runs at once, active
//   and visible, and ends itself at the first draw in which the core has no
//   live busy token;
// - stepping::process_t (the battle, "Battle"): the body is made inactive
//   and invisible and suspended at once; the battle's script functions
//   resume it, and it is suspended again at the first draw without a live
//   busy token (it stays on the stack until the battle's release).
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/process.h"
#include "vlib/scene_core.h"

namespace varune::process {

namespace common {

class process_t {
 public:
  class body_t;

  explicit process_t(const char* name) : name(name) {}
  // Drops the body's reference (the body is deleted at a count of 0).
  virtual ~process_t();
  process_t(const process_t&) = delete;
  process_t& operator=(const process_t&) = delete;

  // Run by the body's draw when the core has no live busy token; the result
  // is the draw's.
  virtual bool on_idle() = 0;

  const char* name;
  body_t* body = nullptr;  // the current body, or null
};

class process_t::body_t : public CProcess {
 public:
  // Joins the process stack under `name` and becomes holder.body.
  body_t(process_t& holder, const char* name, std::shared_ptr<core::core_t> core);
  // Leaves holder.body (when it is this body) and drops the core.
  ~body_t() override;

  // core.update(this, paused, t); 1.
  int Update(double frame_time) override;
  // core.draw(this); without a live busy token the holder's on_idle decides
  // (the body may be gone when it returns).
  int Draw() override;
  // core.message(window, message, wparam) as 0 or 1.
  int HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) override;

  process_t* holder;                  // the template that made this body; null once it is gone
  std::shared_ptr<core::core_t> core;  // the owning reference to the scene core
  std::int32_t started = 0;           // 1 once the body runs
  bool paused = false;                // the pause argument of the core's update
  core::core_t* core_raw;
};

// The part the two templates share: the body typed as the template's own.
template <class Body>
class process_ex : public process_t {
 public:
  using process_t::process_t;
  Body* current() const { return static_cast<Body*>(body); }
};

}  // namespace common

namespace immediate {

namespace detail {

class body_t : public common::process_t::body_t {
 public:
  using common::process_t::body_t::body_t;

  // The body holds itself meanwhile: a release inside (a script run by the
  // scene starting another camp, the end of its own draw) takes it off the
  // stack at once, and it goes when the call returns.
  int Update(double frame_time) override;
  int Draw() override;
};

class process_t : public common::process_ex<body_t> {
 public:
  explicit process_t(const char* name = "Camp") : process_ex(name) {}

  // Drops the body's reference: it leaves the process stack; false.
  bool on_idle() override;

 protected:
  // A body for `core`, active and visible, started: 1; 0 for a null core.
  int adopt(std::shared_ptr<core::core_t> core);
};

}  // namespace detail

// The immediate process template of one scene type (the camp scene).
template <class System>
class process_t : public detail::process_t {
 public:
  using detail::process_t::process_t;

  // -1 while a body exists (nothing is made). Otherwise calls the factory
  // (an empty one throws std::bad_function_call) and runs its scene at once:
  // 1. A factory that makes no scene gives 0.
  int start(const std::function<std::shared_ptr<System>()>& factory) {
    if (body) return -1;
    return adopt(factory());
  }
};

}  // namespace immediate

namespace stepping {

namespace detail {

class body_t : public common::process_t::body_t {
 public:
  body_t(common::process_t& holder, const char* name, std::shared_ptr<core::stepping::core_t> core);

  core::stepping::core_t* stepping_core;  // the core, viewed as a stepping core
};

class process_t : public common::process_ex<body_t> {
 public:
  explicit process_t(const char* name = "Battle") : process_ex(name) {}

  // suspend(); true (the body stays on the stack).
  bool on_idle() override;
  // When the body is on top, the run of "Script" processes directly beneath
  // it returns above it, in its old order. When running: stops, makes the
  // body inactive and tells the core (on_suspend).
  void suspend();
  // Moves the body to the top; when not running: runs, makes the body active
  // and calls the core's step. Nothing without a body.
  void resume();

  bool running = false;

 protected:
  // A body for `core`, inactive and invisible, then suspended: 1; 0 for a
  // null core.
  int adopt(std::shared_ptr<core::stepping::core_t> core);
};

}  // namespace detail

// The stepping process template of one scene type (the battle scene).
template <class System>
class process_t : public detail::process_t {
 public:
  using detail::process_t::process_t;

  // -1 while a body exists (nothing is made). Otherwise calls the factory
  // (an empty one throws std::bad_function_call) and puts its scene on the
  // stack, suspended: 1. A factory that makes no scene gives 0.
  int start(const std::function<std::shared_ptr<System>()>& factory) {
    if (body) return -1;
    return adopt(factory());
  }
};

}  // namespace stepping

}  // namespace varune::process
