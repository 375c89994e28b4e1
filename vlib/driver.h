#pragma once
// Timeline commands of the presentation. A command (driver::node_t) starts in
// a timeline, is driven once per step while it has the has_on_drive_t mixin,
// and finishes once; its successors start when it finishes, so commands form
// a directed graph:
//
//   auto b = a->push(make_move());   // b starts when a finishes
//   b->push(make_wait());            // ... and the wait after b
//   auto j = timeline.then_all();    // a join after every last command
//
// A timeline (driver::container_t) starts root commands, drives its commands
// through its engine (an advancer node that the scene advances, or
// drive()), and calls on_idle once it owns no command any more.
//
// Commands must be owned by std::shared_ptr (std::make_shared): starting and
// finishing take references to them. Main thread only.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "vlib/advancer.h"
#include "vlib/noncopyable.h"
#include "vlib/ptr_container.h"

namespace varune::driver {

class node_t;
class has_on_drive_t;
namespace detail {
class container_t;
}

using node_ptr = std::shared_ptr<node_t>;
// Selects last commands of a graph walk. An empty predicate is refused (it
// matches nothing, with a log line). A predicate must not change the graph.
using predicate_t = std::function<bool(const node_t&)>;

class has_push_t {
 public:
  virtual ~has_push_t() = default;
  // Returns the pushed command (a new dummy_t when `next` is empty).
  virtual node_ptr push(node_ptr&& next) = 0;
  virtual node_ptr push(const node_ptr& next) = 0;
  // A join after the last commands that the predicate selects; when none, a
  // join after a new dummy pushed after the receiver.
  virtual node_ptr then_matching_or_new(const predicate_t& predicate) = 0;
  // A join after the last commands that the predicate selects; when none, a
  // new dummy pushed after the receiver.
  virtual node_ptr then_matching(const predicate_t& predicate) = 0;
  virtual node_ptr then_all_or_new() = 0;
  // A join after every last command.
  virtual node_ptr then_all() = 0;
};

// The successors of a command, in order: the first one is kept inside the
// list (most commands have one), more in one heap array. Clearing keeps the
// storage.
class successor_list_t {
 public:
  using value_type = node_ptr;
  using iterator = node_ptr*;
  using const_iterator = const node_ptr*;
  using reverse_iterator = std::reverse_iterator<node_ptr*>;
  using const_reverse_iterator = std::reverse_iterator<const node_ptr*>;

  successor_list_t() noexcept = default;
  successor_list_t(successor_list_t&& other) noexcept { take(other); }
  // Inline: the successor loop moves one list per command.
  successor_list_t& operator=(successor_list_t&& other) noexcept {
    if (this == &other) return *this;
    clear();
    if (heap_) release_heap();
    take(other);
    return *this;
  }
  successor_list_t(const successor_list_t&) = delete;
  successor_list_t& operator=(const successor_list_t&) = delete;
  ~successor_list_t() {
    clear();
    if (heap_) release_heap();
  }

  void push_back(node_ptr next) {
    if (size_ == capacity_) grow();
    new (data() + size_) node_ptr(std::move(next));
    ++size_;
  }
  void pop_back() {
    --size_;
    data()[size_].~node_ptr();
  }
  // Releases the entries in order (the list is empty before the first one
  // goes).
  void clear() {
    const std::uint32_t n = size_;
    size_ = 0;
    node_ptr* entries = data();
    for (std::uint32_t i = 0; i < n; ++i) entries[i].~node_ptr();
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  node_ptr* data() { return heap_ ? heap_ : reinterpret_cast<node_ptr*>(inline_); }
  const node_ptr* data() const { return heap_ ? heap_ : reinterpret_cast<const node_ptr*>(inline_); }
  node_ptr* begin() { return data(); }
  node_ptr* end() { return data() + size_; }
  const node_ptr* begin() const { return data(); }
  const node_ptr* end() const { return data() + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  node_ptr& operator[](std::size_t i) { return data()[i]; }
  const node_ptr& operator[](std::size_t i) const { return data()[i]; }
  node_ptr& front() { return data()[0]; }
  const node_ptr& front() const { return data()[0]; }
  node_ptr& back() { return data()[size_ - 1]; }
  const node_ptr& back() const { return data()[size_ - 1]; }

 private:
  void take(successor_list_t& other) noexcept {
    if (other.heap_) {
      heap_ = other.heap_;
      capacity_ = other.capacity_;
      size_ = other.size_;
      other.heap_ = nullptr;
      other.capacity_ = 1;
      other.size_ = 0;
      return;
    }
    if (other.size_ != 0) {
      node_ptr& from = *reinterpret_cast<node_ptr*>(other.inline_);
      new (inline_) node_ptr(std::move(from));
      from.~node_ptr();
    }
    size_ = other.size_;
    other.size_ = 0;
  }
  void grow();
  // Frees the heap array (the list keeps its entry inside again).
  void release_heap() noexcept;

  node_ptr* heap_ = nullptr;  // null: the one entry inside
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 1;
  alignas(node_ptr) unsigned char inline_[sizeof(node_ptr)];
};

// Commands that need work in every step.
class has_on_drive_t {
 public:
  virtual ~has_on_drive_t() = default;
  // Called once per step while the command runs; the result is not used by
  // the timeline.
  virtual bool on_drive() = 0;
};

class node_t : public noncopyable, public has_push_t, public std::enable_shared_from_this<node_t> {
 public:
  node_t() = default;
  // Finishes first: a command destroyed before it finished still starts its
  // successors while its timeline lives.
  ~node_t() override;

  // Before it finished: appended to the successors. After it finished: started
  // now in this command's timeline, or never when that is gone.
  node_ptr push(node_ptr&& next) override;
  node_ptr push(const node_ptr& next) override;
  node_ptr then_matching_or_new(const predicate_t& predicate) override;
  node_ptr then_matching(const predicate_t& predicate) override;
  node_ptr then_all_or_new() override;
  node_ptr then_all() override;

  // Called by start while the starter holds a reference to the command, so
  // on_start may finish it at once with finish_held.
  virtual void on_start() {}
  virtual void on_end() {}

  // Once: joins the timeline (its drivers when it has the mixin) and calls
  // on_start. Throws std::bad_weak_ptr for a timeline being destroyed.
  void start(detail::container_t& timeline);
  // start for a caller that holds `self`, a reference to this command.
  void start_held(detail::container_t& timeline, const node_ptr& self);
  // Once: leaves the timeline and calls on_end; then starts the successors
  // (driving each one at once when drive_now is set) while the timeline lives.
  void finish(bool drive_now);
  // finish for a caller that holds a reference to this command.
  void finish_held(bool drive_now);

  // The fields that a graph walk reads come first, next to the reference
  // counts: the flags, the walk's mark and the successors.
  bool started = false;
  bool finished = false;
  // Set by a command whose on_start and on_drive do nothing after they
  // finished it (callbacks, dummies, joins): the loop that started or drove
  // it then starts its successors once the call returned, so a long chain of
  // such commands runs without deepening the stack.
  bool finishes_last = false;

 private:
  // Whether node_entry_ is set (a command that finished in the on_start of
  // start_in_loop never entered the owning list).
  bool listed_ = false;
  // Its entry in its timeline's owning list (valid once listed there).
  ptr_container::container_t<node_t, none_key, std::shared_ptr<node_t>>::handle_type node_entry_{};
  // The last graph walk that visited this command.
  std::uint64_t walk_mark_ = 0;

 public:
  successor_list_t successors;

 private:
  friend class graph_walk_t;
  // start's first half: joins the timeline and its drivers. Unless the
  // caller holds the timeline (`held`), a timeline being destroyed throws.
  void join(detail::container_t& timeline, const node_ptr& self, bool held = false);
  void start_in_loop(detail::container_t& timeline, const node_ptr& self);
  // Starts the successors of this finished command (and, for those that
  // hand theirs back, of the whole chain below) with an explicit stack.
  void run_successors(std::shared_ptr<detail::container_t> timeline, bool drive_now);

  // Its timeline while that lives (null before it started there).
  std::shared_ptr<detail::container_t> live_owner() const;

  // Its timeline, by the timeline's slot and serial (see detail::container_t):
  // a started command can tell whether its timeline lives without holding a
  // reference to it.
  std::uint32_t owner_slot_ = 0;
  std::uint32_t owner_serial_ = 0;
  // The has_on_drive_t mixin of this command, found when it starts.
  has_on_drive_t* drive_part_ = nullptr;
  // Its entry in its timeline's drivers (valid once started there with one).
  ptr_container::container_t<has_on_drive_t, none_key, std::weak_ptr<has_on_drive_t>>::handle_type drive_entry_{};
};

// The way a command ends itself.
void finish_command(node_t& command);

// An empty command that finishes at its first drive.
class dummy_t : public node_t, public has_on_drive_t {
 public:
  dummy_t() { finishes_last = true; }
  bool on_drive() override;
};

// A join: finishes once every watched command has expired.
class stopper_t : public node_t, public has_on_drive_t {
 public:
  stopper_t() { finishes_last = true; }
  bool on_drive() override;

  std::vector<std::weak_ptr<node_t>> watched;
};

// A join pushed after every command of `commands`.
std::shared_ptr<stopper_t> make_join(const std::vector<node_ptr>& commands);

class container_t;

namespace detail {

// The engine of a timeline, advanced with the scene.
class container_t : public std::enable_shared_from_this<container_t>, public advancer::node_t {
 public:
  container_t(std::int32_t priority, driver::container_t* timeline);
  ~container_t() override;

  // The live timelines by slot; a serial tells apart the timelines that
  // used one slot (0: none). Main thread only.
  struct slot_t {
    container_t* timeline = nullptr;
    std::uint32_t serial = 0;
  };
  static std::vector<slot_t>& slots();
  // The live timeline of a slot and serial, or null.
  static container_t* find(std::uint32_t slot, std::uint32_t serial) {
    const std::vector<slot_t>& all = slots();
    if (serial == 0 || slot >= all.size() || all[slot].serial != serial) return nullptr;
    return all[slot].timeline;
  }
  std::uint32_t slot() const { return slot_; }
  std::uint32_t serial() const { return serial_; }

  // Drives every running command; then, when a finish left the timeline
  // idle, calls its on_idle (if it is still idle).
  void advance(const inputter::state_t& step) override;
  // An empty command is replaced by a new dummy_t.
  node_ptr start(node_ptr command);
  // True when no command is owned any more.
  bool idle();

  driver::container_t* timeline;  // null once the public timeline is gone
  // (Inside this class `node_t` names the advancer base.)
  ptr_container::container_t<driver::node_t, none_key, node_ptr> nodes;  // owning
  ptr_container::container_t<has_on_drive_t, none_key, std::weak_ptr<has_on_drive_t>> drivers;
  // Commands inside the on_start of a successor loop's start, not in `nodes`
  // (held by the loop), innermost last.
  std::vector<driver::node_t*> starting_now;
  bool ended = false;

 private:
  std::uint32_t slot_ = 0;
  std::uint32_t serial_ = 0;
};

}  // namespace detail

// The public timeline. Its push starts the command at once; its graph walks
// start from every command it owns.
class container_t : public noncopyable, public has_push_t {
 public:
  // Add engine() to the scene's advance list to drive it with the scene.
  explicit container_t(std::int32_t priority);
  ~container_t() override;

  node_ptr push(node_ptr&& next) override;
  node_ptr push(const node_ptr& next) override;
  node_ptr then_matching_or_new(const predicate_t& predicate) override;
  node_ptr then_matching(const predicate_t& predicate) override;
  node_ptr then_all_or_new() override;
  node_ptr then_all() override;

  // Called when the timeline has become idle, at the next engine advance. An
  // empty function is not kept: it clears the callback.
  void set_on_idle(std::function<void()> on_idle);
  bool has_on_idle() const { return static_cast<bool>(on_idle_); }
  // Advances the engine by one step of `seconds` (outside the scene's advance
  // list); true while the timeline is not idle.
  bool drive(double seconds);
  bool idle() const { return engine_->idle(); }
  const std::shared_ptr<detail::container_t>& engine() const { return engine_; }

 private:
  friend class detail::container_t;
  node_ptr then_impl(const predicate_t* predicate, bool or_new);

  std::function<void()> on_idle_;
  std::shared_ptr<detail::container_t> engine_;
  detail::container_t* engine_raw_;
};

}  // namespace varune::driver
