#pragma once
// Small helpers of the presentation's drawers, overlays and effects.
//   scale_alpha          = apply_opacity (vlib/draw_context.h)
//   sampler_filter_scope = filter_guard_t (render/render_state.h)
//   texture_stage_scope  = texture_guard_t (render/render_state.h)
//   sound-buffer release = sound_buffer_release (platform/sound.h)
#include <cstdint>
#include <memory>

#include "render/d3d_transform.h"
#include "vlib/rng.h"

class DIApplication;

namespace varune::Interface {

// A translation by (x, y, 0); (0, 0) shares the program-wide identity.
std::shared_ptr<D3DXMATRIX> make_translation(float x, float y);

// True when `code` < 256 and its keyboard byte has the high bit set in this
// poll and had it clear in the previous one.
bool key_pressed(const DIApplication& input, int code);

// The random engine that places single-target effects: one program-wide
// xorshift32 (31-bit outputs), seeded from one word of the program-wide
// random source on first use.
class singly_random_t {
 public:
  static singly_random_t& instance();
  // lo + (hi - lo) * (output / 2^31).
  float uniform(float lo, float hi);

  xorshift32_t engine;
  bool seeded = false;
};

}  // namespace varune::Interface
