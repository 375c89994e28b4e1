#pragma once
// Advancer nodes: stepped once per scene step with the step record, in
// ascending priority (insertion order among equals).
//
// Each role container gives ptr_container::container_t its hooks:
// change_counter() (the role's program-wide counter; a container re-sorts
// when it moved), less() (the sort key) and added() (called for every add);
// the advancer list also gives self_kept() (see node_t::self_kept).
#include <cstdint>
#include <memory>

#include "vlib/inputter_state.h"
#include "vlib/noncopyable.h"
#include "vlib/ptr_container.h"

namespace varune::advancer {

class node_t : public noncopyable {
 public:
  virtual ~node_t() = default;
  virtual void advance(const inputter::state_t& step) = 0;

  std::int32_t priority;
  // Set by a node whose advance never touches the node after it may have
  // released the node's last owner: the list then calls it without taking a
  // reference for the call.
  bool self_kept = false;

 protected:
  explicit node_t(std::int32_t priority = 0) : priority(priority) {}
};

class container_t : public ptr_container::container_t<node_t, container_t> {
 public:
  // Sorts when the advancer counter moved, then advances every live node.
  void run(const inputter::state_t& step) {
    sort_if_changed();
    for_each([&step](node_t& node) { node.advance(step); });
  }

  // Bumped by every add to any advancer container.
  static std::uint32_t& change_counter();
  static bool less(const node_t& a, const node_t& b) { return a.priority < b.priority; }
  static void added(const std::shared_ptr<node_t>&) { ++change_counter(); }
  static bool self_kept(const node_t& node) { return node.self_kept; }
};

}  // namespace varune::advancer
