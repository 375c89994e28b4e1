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
  // With `countdown` set, the node is a clock whose advance, on a step that
  // does not run it (running clear, or top_running clear with countdown_top),
  // does nothing, and on a step that runs it only subtracts the step's
  // advance_time from *countdown while the result stays above 0. The list
  // then does that itself and calls advance only for the step that brings
  // the clock to 0 or below (or NaN), which subtracts and acts.
  bool countdown_top = false;
  double* countdown = nullptr;

  // The clocks a step runs: bit 0 the running clocks, bit 1 the top ones.
  static unsigned clocks_run_by(const inputter::state_t& step) {
    return (step.running ? 1u : 0u) | (step.top_running ? 2u : 0u);
  }
  // What the list does for the node in a step that runs the clocks `run`
  // (clocks_run_by) and lasts `seconds`: true when advance has to be called.
  bool needs_advance(unsigned run, double seconds) {
    if (!countdown) return true;
    if ((run & (countdown_top ? 2u : 1u)) == 0) return false;
    const double left = *countdown - seconds;
    if (!(left > 0.0)) return true;
    *countdown = left;
    return false;
  }

 protected:
  explicit node_t(std::int32_t priority = 0) : priority(priority) {}
};

class container_t : public ptr_container::container_t<node_t, container_t> {
 public:
  // Sorts when the advancer counter moved, then advances every live node.
  void run(const inputter::state_t& step) {
    sort_if_changed();
    // (The step record does not change during the pass.)
    struct step_op_t {
      const inputter::state_t& step;
      unsigned run;
      double seconds;
      bool at_rest(node_t& node) const { return !node.needs_advance(run, seconds); }
      void operator()(node_t& node) const { node.advance(step); }
    };
    for_each(step_op_t{step, node_t::clocks_run_by(step), step.advance_time});
  }

  // Bumped by every add to any advancer container.
  static std::uint32_t& change_counter();
  static bool less(const node_t& a, const node_t& b) { return a.priority < b.priority; }
  static void added(const std::shared_ptr<node_t>&) { ++change_counter(); }
  static bool self_kept(const node_t& node) { return node.self_kept; }
  // less compares integers: a strict weak order (an ordered list is left
  // as it is).
  static constexpr bool strict_weak_less = true;
};

}  // namespace varune::advancer
