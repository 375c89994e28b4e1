#pragma once
// The nodes that change an actor over time: floating, being carried, the
// fade queue and the two holders of lasting requests (colour inversion and
// freezing). The scaler, the timed transparency and the show and hide fades
// are local to the operations that make them (timed.cpp).
#include <memory>
#include <tuple>

#include "interface/actors/actor.h"
#include "vlib/advancer.h"
#include "vlib/render_node.h"
#include "vlib/suicider.h"

namespace varune::Interface {

class actor_t::floating_t : public advancer::node_t {
 public:
  explicit floating_t(std::weak_ptr<actor_t> actor) : actor(std::move(actor)) {}
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<actor_t> actor;
  double time = 0.0;
};

class actor_t::hug_t : public pre_shared::enable_pre_shared_from_this<hug_t>,
                       public render::node_t,
                       public advancer::node_t,
                       public suicider::node_t {
 public:
  hug_t(const std::shared_ptr<hug_t>& self, actor_t& carrier, actor_t& carried, bool lifted);
  void advance(const inputter::state_t& step) override;
  void prepare(render_context_t& context) override;
  void draw(render_context_t&) override {}
  // Where the carried body goes this frame (the render preparation).
  void place();
  // Gently: the body drops back over 0.3 s; else at once.
  void release(bool at_once);

  actor_t* carrier_raw;
  actor_t* carried_raw;
  std::weak_ptr<actor_t> carrier;
  std::weak_ptr<actor_t> carried;
  std::weak_ptr<puppet::puppet_t> carried_puppet;
  std::shared_ptr<void> motion;
  std::int32_t state = 0;  // 0 lifting, 1 held, 2 dropping, 3 done
  double elapsed = 0.0;
  D3DXVECTOR3 start;
  std::shared_ptr<D3DXVECTOR3> published;
  D3DXVECTOR3 carrier_base;
  D3DXVECTOR3 carrier_offset;
};

class actor_t::fader_t : public advancer::node_t {
 public:
  explicit fader_t(std::weak_ptr<actor_t> actor) : actor(std::move(actor)) {}
  void advance(const inputter::state_t& step) override;
  void add(fade_request_t request);
  double fade_duration() const;
  bool fade_instant() const;
  bool front_active();
  // One update over `dt` seconds.
  void update(double dt);

  std::weak_ptr<actor_t> actor;
  std::shared_ptr<double> factor;
  std::deque<fade_request_t> requests;
  duration_t return_speed{false};
};

// The actor's take-along holders: entries (key, value) purged from the back
// while their keys have expired; the driver node of the scene's take-along
// service keeps them while they hold entries.
template <class T>
class actor_holder_t : public core::TAKE_ALONG_HOLDER::take_along_holder_t<T> {
 public:
  std::weak_ptr<core::TAKE_ALONG_HOLDER::implement_t> driver;
};

class actor_t::invert_color_t : public actor_holder_t<std::tuple<std::shared_ptr<const void>, bool>> {};
class actor_t::stop_passive_t : public actor_holder_t<std::shared_ptr<const void>> {};

}  // namespace varune::Interface
