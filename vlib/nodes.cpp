/*
 * Counts changes for four kinds of node container and hands input round with the focused node
 * first. Each counter is a static local behind its accessor, so all containers of one role share
 * it.
 */
#include "vlib/advancer.h"
#include "vlib/draw_node.h"
#include "vlib/inputter.h"
#include "vlib/render_node.h"

namespace varune {

// The four role counters, program-wide, main thread only.
std::uint32_t& advancer::container_t::change_counter() {
  static std::uint32_t counter = 0;
  return counter;
}
std::uint32_t& draw::detail::container_t::change_counter() {
  static std::uint32_t counter = 0;
  return counter;
}
std::uint32_t& render::container_t::change_counter() {
  static std::uint32_t counter = 0;
  return counter;
}
std::uint32_t& inputter::container_t::change_counter() {
  static std::uint32_t counter = 0;
  return counter;
}

void render::node_t::set_depth(float value) {
  depth = value;
  ++container_t::change_counter();
}

void inputter::container_t::dispatch(state_t& state) {
  sort_if_changed();
  std::shared_ptr<node_t> focused = focus.lock();
  if (focused) {
    state.receiver = focus;
    focused->input(state);
  }
  // focused keeps the node alive through the loop, so its address cannot pass to another node that
  // would then be skipped.
  const node_t* skip = focused.get();
  for_each([&state, skip](node_t& node) {
    if (&node == skip) return;
    state.receiver = node.self;
    node.input(state);
  });
  // Leaves the state without a receiver once no node is being called.
  state.receiver.reset();
}

}  // namespace varune
