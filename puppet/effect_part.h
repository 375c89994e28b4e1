#pragma once
// The effect part: a puppet that shows one effect of the effect engine,
// requested by id when the puppet becomes visible, kept at the puppet's
// position and scale, and dropped while the puppet is nearly transparent.
#include <cstdint>

#include "puppet/effect_port.h"
#include "puppet/holder.h"

namespace varune::puppet {

class effect_t : public holder_t {
 public:
  effect_t(std::int32_t id, bool fresh, std::int32_t sub_kind, float first, float second);
  ~effect_t() override;

  double motion_length(const string_t&) const override { return 0.0; }
  double animation_length(const string_t&) const override { return 0.0; }
  bool play(const string_t&, bool) override { return false; }
  bool play_at(const string_t&, double) override { return false; }
  bool play_repeat(const string_t&, double, int) override { return false; }
  void stop() override {}
  void advance(double) override {}
  void pose(const render_context_t* pass, const float position[3], const float scale[2], double unused,
            float ground, std::uint32_t colour) override;
  void render(const render_context_t&, int, const render_params_t&) override {}

  effect_port::request_t effect_request;  // a non-zero id: a request is pending
  std::int32_t saved_id;
  effect_port::effect_t* live_effect = nullptr;
  bool fresh;

 private:
  void drop();
};

}  // namespace varune::puppet
