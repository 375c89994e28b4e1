#pragma once
// 3-D render nodes: slot 0 prepares, slot 1 draws; drawn in descending depth.
#include <cstdint>
#include <memory>

#include "vlib/noncopyable.h"
#include "vlib/ptr_container.h"

namespace varune {
struct render_context_t;
}

namespace varune::render {

class node_t : public noncopyable {
 public:
  virtual ~node_t() = default;
  virtual void prepare(render_context_t& /*context*/) {}
  virtual void draw(render_context_t& context) = 0;

  // Changes the depth and marks every render container for a re-sort.
  void set_depth(float value);

  // Read freely; write through set_depth.
  float depth;

 protected:
  explicit node_t(float depth = 0.0f) : depth(depth) {}
};

class container_t : public ptr_container::container_t<node_t, container_t> {
 public:
  void prepare_all(render_context_t& context) {
    for_each([&context](node_t& node) { node.prepare(context); });
  }
  void draw_all(render_context_t& context) {
    sort_if_changed();
    for_each([&context](node_t& node) { node.draw(context); });
  }

  // Bumped by every depth change of a render node.
  static std::uint32_t& change_counter();
  static bool less(const node_t& a, const node_t& b) { return a.depth > b.depth; }
  static void added(const std::shared_ptr<node_t>&) {}
};

}  // namespace varune::render
