#pragma once
// Draw nodes that carry a subtree: has_bone_t gives its subtree a transform,
// a texture filter, a blend preset and an opacity (the child context of
// draw_context_t); has_children_t draws a list of child nodes under it, in
// the order they were added. Children are held weakly: their owner keeps
// them alive.
#include <cstdint>
#include <memory>

#include "vlib/draw_context.h"
#include "vlib/draw_node.h"
#include "vlib/graphic_port.h"

namespace varune::draw {

class has_bone_t : public node_t {
 public:
  void prepare(draw_context_t& parent) override;
  void draw(draw_context_t& parent) override;

  // Nothing here; the subtree's prepare pass.
  virtual void prepare_children(draw_context_t& state, draw_context_t& parent);
  virtual void draw_self(draw_context_t& state, draw_context_t& parent) = 0;

  graphic::matrix_ptr transform;  // the shared identity by default
  std::int32_t filter = 0;        // 0: chosen from the combined transform
  std::int32_t blend = -1;        // -1: the parent's
  double alpha = 1.0;             // the group opacity

 protected:
  explicit has_bone_t(std::int32_t priority = 0, float depth = 0.0f);
};

class has_children_t : public has_bone_t {
 public:
  explicit has_children_t(std::int32_t priority = 0, float depth = 0.0f) : has_bone_t(priority, depth) {}

  void prepare_children(draw_context_t& state, draw_context_t& parent) override;
  void draw_self(draw_context_t& state, draw_context_t& parent) override;

  // Appends a child (weakly) and returns it.
  template <class T>
  std::shared_ptr<T> add_child(const std::shared_ptr<T>& child) {
    return children.add(child);
  }

  detail::container_t children;
};

}  // namespace varune::draw
