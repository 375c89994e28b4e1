#pragma once
// Inputter nodes: receive the step record, focus node first, then every other
// node by ascending signed priority, equal priorities in insertion order.
#include <cstdint>
#include <memory>

#include "vlib/inputter_state.h"
#include "vlib/noncopyable.h"
#include "vlib/ptr_container.h"

namespace varune::inputter {

class node_t : public noncopyable {
 public:
  virtual ~node_t() = default;
  virtual void input(state_t& state) = 0;

  // The dispatch order (ascending, signed); fixed once the node is added.
  std::int32_t priority;
  // Weak reference to this subobject, set when the node is added to an
  // inputter container.
  std::weak_ptr<node_t> self;

 protected:
  explicit node_t(std::int32_t priority = 0) : priority(priority) {}
};

class container_t : public ptr_container::container_t<node_t, container_t> {
 public:
  // Calls the focus node first (when live), then one pass over the others;
  // `state.receiver` names the node being called and is cleared at the end.
  void dispatch(state_t& state);

  // Receives input before all other nodes.
  std::weak_ptr<node_t> focus;
  // The node holding the pointer capture (a pressed button of a node keeps
  // it until release); empty = nobody.
  std::weak_ptr<node_t> capture;

  // Bumped by every add, so that the next dispatch sorts (stable).
  static std::uint32_t& change_counter();
  static bool less(const node_t& a, const node_t& b) { return a.priority < b.priority; }
  static void added(const std::shared_ptr<node_t>& node) {
    node->self = node;
    ++change_counter();
  }
};

}  // namespace varune::inputter
