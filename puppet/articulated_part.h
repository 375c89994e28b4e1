#pragma once
// The articulated part: a puppet shown through an articulated-animation
// player.
#include <memory>

#include "puppet/articulated/articulated.h"
#include "puppet/holder.h"

namespace varune::puppet {

class articulated_t : public holder_t {
 public:
  // Without a player the part is empty.
  articulated_t(std::shared_ptr<articulated::CArticulated> player, int name_form);
  ~articulated_t() override;

  void collect_resources(std::vector<std::shared_ptr<void>>& out) override;
  bool in_front() const override { return in_front_; }
  void set_in_front(bool on) override { in_front_ = on; }
  double motion_length(const string_t& name) const override;
  double animation_length(const string_t& name) const override;
  bool play(const string_t& name, bool random_start) override;
  bool play_at(const string_t& name, double position) override;
  bool play_repeat(const string_t& name, double position, int plays) override;
  void stop() override;
  void advance(double seconds) override;
  void pose(const render_context_t* pass, const float position[3], const float scale[2], double unused,
            float ground, std::uint32_t colour) override;
  void render(const render_context_t& pass, int alpha, const render_params_t& params) override;

  articulated::CArticulated* player() const { return player_.get(); }

  int name_form = 0;
  articulated::CArticulated::AnimationPair current_animation{nullptr, nullptr};
  float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};

 private:
  using pair_t = articulated::CArticulated::AnimationPair;
  pair_t resolve(const string_t& name);
  pair_t find(const std::string& name) const;
  void end_once();
  void end_repeat(int& count, double leftover);
  void body_draw(articulated::ViewRecord& view, int alpha, const render_params_t& params);

  std::shared_ptr<articulated::CArticulated> player_;
  // A stopped end hook, kept until the next stop: a hook may stop the part.
  articulated::FrameHook retired_;
  bool in_front_ = false;
};

// The view a render pass gives (the device's when the pass has no camera).
articulated::ViewRecord view_of_pass(const render_context_t* pass);

}  // namespace varune::puppet
