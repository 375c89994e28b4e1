#pragma once
// A flash over the whole screen: one colour, opaque at first, fading out
// linearly. It draws through the program's top-level draw hooks, after
// every widget (and not while a system menu is open), and advances with
// the camp scene that owns it: its time stands still while the scene does
// not run.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "vlib/advancer.h"
#include "vlib/noncopyable.h"
#include "vlib/suicider.h"

namespace varune::core {
class core_t;
}

namespace varune::camp {

// An object of the top-level draw list: registered while it lives, drawn
// once per frame in the order of registration.
class has_toplevel_draw_t : public noncopyable {
 public:
  has_toplevel_draw_t();
  virtual ~has_toplevel_draw_t();
  virtual void draw() = 0;
};

class solid_flash_t : public advancer::node_t, public suicider::node_t, public has_toplevel_draw_t {
 public:
  // The layout size the flash covers.
  static constexpr float kWidth = 1280, kHeight = 720;

  solid_flash_t();
  void advance(const inputter::state_t& step) override;
  void draw() override;
  // The colour drawn now (the alpha faded by the time elapsed).
  std::uint32_t draw_colour() const;

  std::uint32_t colour = 0xFFFFFFFFu;
  double duration = 0.5;
  double elapsed = 0.0;
};

// A white flash owned and advanced by the scene core; the caller may drop
// the pointer at once.
std::shared_ptr<solid_flash_t> make_solid_flash(core::core_t& scene);

}  // namespace varune::camp
