#pragma once
// 2-D draw nodes: slot 0 prepares, slot 1 draws. Drawn in ascending priority,
// then descending depth, then insertion order.
#include <cstdint>
#include <memory>

#include "vlib/noncopyable.h"
#include "vlib/ptr_container.h"

namespace varune {
struct draw_context_t;
}

namespace varune::draw {

// Draw priorities; stored in nodes as signed 32-bit values.
enum priority_id : std::int32_t {};

class node_t : public noncopyable {
 public:
  virtual ~node_t() = default;
  virtual void prepare(draw_context_t& /*context*/) {}
  virtual void draw(draw_context_t& context) = 0;

  std::int32_t priority;
  float depth;

 protected:
  explicit node_t(std::int32_t priority = 0, float depth = 0.0f) : priority(priority), depth(depth) {}
};

namespace detail {

class container_t : public ptr_container::container_t<node_t, container_t> {
 public:
  // One pass of prepare, never sorted.
  void prepare_all(draw_context_t& context) {
    for_each([&context](node_t& node) { node.prepare(context); });
  }
  // Sorts when the draw counter moved, then one pass of draw.
  void draw_all(draw_context_t& context) {
    sort_if_changed();
    for_each([&context](node_t& node) { node.draw(context); });
  }

  // Bumped by every add to any draw container.
  static std::uint32_t& change_counter();
  // Priority ascending, then depth descending (a NaN depth compares false).
  static bool less(const node_t& a, const node_t& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.depth > b.depth;
  }
  static void added(const std::shared_ptr<node_t>&) { ++change_counter(); }
};

}  // namespace detail

// The draw list of a scene.
class container_t : public detail::container_t {};

// Gives the node a new priority and depth and moves the draw counter on
// (every draw list sorts again), unless both are already the node's; a NaN
// depth always counts as new.
inline void set_draw_order(node_t& node, std::int32_t priority, float depth) {
  if (node.priority == priority && node.depth == depth) return;
  node.priority = priority;
  node.depth = depth;
  ++detail::container_t::change_counter();
}

}  // namespace varune::draw
