#include "vlib/driver.h"

#include <array>
#include <new>
#include <typeinfo>
#include <utility>

#include "platform/log.h"

namespace varune::driver {

// The last commands of the graph below some commands: depth first through
// the successors, each command once (marked with the walk's number). With a
// predicate a last command counts when the predicate holds for it or for a
// command on the path to it. The roots keep the graph alive for the walk.
class graph_walk_t {
 public:
  explicit graph_walk_t(const predicate_t* predicate) : predicate_(predicate) {
    static std::uint64_t walks = 0;
    mark_ = ++walks;
  }

  void walk(node_t* root) {
    stack_.clear();
    stack_.emplace_back(root, false);
    while (!stack_.empty()) {
      auto [command, matched] = stack_.back();
      stack_.pop_back();
      if (!command || command->walk_mark_ == mark_) continue;
      command->walk_mark_ = mark_;
      if (predicate_ && !matched) matched = (*predicate_)(*command);
      const std::size_t before = stack_.size();
      for (auto it = command->successors.rbegin(); it != command->successors.rend(); ++it) {
        if (*it) stack_.emplace_back(it->get(), matched);
      }
      if (stack_.size() == before && (!predicate_ || matched)) found.push_back(command->shared_from_this());
    }
  }

  std::vector<node_ptr> found;

 private:
  const predicate_t* predicate_;
  std::uint64_t mark_;
  std::vector<std::pair<node_t*, bool>> stack_;
};

namespace detail_driver {

// The drive mixin of a command. Most commands have none: the dynamic types
// found without it lately are remembered, which saves the cross-cast.
has_on_drive_t* find_drive_part(node_t& command) {
  thread_local std::array<const std::type_info*, 4> without{};
  thread_local std::size_t next_slot = 0;
  const std::type_info* type = &typeid(command);
  for (const std::type_info* known : without)
    if (known == type) return nullptr;
  auto* part = dynamic_cast<has_on_drive_t*>(&command);
  if (!part) {
    without[next_slot] = type;
    next_slot = (next_slot + 1) % without.size();
  }
  return part;
}

// An empty predicate is never called: it matches nothing.
const predicate_t* usable(const predicate_t& predicate) {
  static const predicate_t nothing = [](const node_t&) { return false; };
  if (predicate) return &predicate;
  LogPrintf("driver.cpp(%d): error: empty predicate in a timeline walk; nothing matches", __LINE__);
  return &nothing;
}

}  // namespace detail_driver
using namespace detail_driver;

// ---------------------------------------------------------------------------

void successor_list_t::release_heap() noexcept {
  std::allocator<node_ptr>().deallocate(heap_, capacity_);
  heap_ = nullptr;
  capacity_ = 1;
}

void successor_list_t::grow() {
  const std::uint32_t capacity = capacity_ < 4 ? 4 : capacity_ * 2;
  node_ptr* bigger = std::allocator<node_ptr>().allocate(capacity);
  node_ptr* old = data();
  for (std::uint32_t i = 0; i < size_; ++i) {
    new (bigger + i) node_ptr(std::move(old[i]));
    old[i].~node_ptr();
  }
  if (heap_) std::allocator<node_ptr>().deallocate(heap_, capacity_);
  heap_ = bigger;
  capacity_ = capacity;
}

// ---------------------------------------------------------------------------

node_t::~node_t() {
  // A finished command has done its part: its successors started when it
  // finished (or stay below for the release when its timeline was gone).
  if (!finished) finish(false);
  // Successors left unstarted (the timeline is gone) go one after another:
  // the outermost destruction releases the whole chain below it.
  if (successors.empty()) return;
  thread_local successor_list_t* releasing = nullptr;
  if (releasing) {
    for (node_ptr& next : successors) releasing->push_back(std::move(next));
    return;
  }
  successor_list_t pending = std::move(successors);
  releasing = &pending;
  while (!pending.empty()) {
    node_ptr next = std::move(pending.back());
    pending.pop_back();
    next.reset();
  }
  releasing = nullptr;
}

node_ptr node_t::push(const node_ptr& next) { return push(node_ptr(next)); }

node_ptr node_t::push(node_ptr&& next) {
  if (!next) return push(std::make_shared<dummy_t>());
  if (!finished) {
    successors.push_back(next);
    return std::move(next);
  }
  if (std::shared_ptr<detail::container_t> timeline = live_owner()) return timeline->start(std::move(next));
  return std::move(next);
}

void node_t::start(detail::container_t& timeline) {
  if (started) return;
  start_held(timeline, shared_from_this());
}

void node_t::start_held(detail::container_t& timeline, const node_ptr& self) {
  if (started) return;
  join(timeline, self);
  listed_ = true;
  node_entry_ = timeline.nodes.add_entry(self);
  on_start();
}

void node_t::join(detail::container_t& timeline, const node_ptr& self, bool held) {
  started = true;
  if (!held && !detail::container_t::find(timeline.slot(), timeline.serial())) throw std::bad_weak_ptr();
  owner_slot_ = timeline.slot();
  owner_serial_ = timeline.serial();
  drive_part_ = find_drive_part(*this);
  if (drive_part_) drive_entry_ = timeline.drivers.add_entry(std::shared_ptr<has_on_drive_t>(self, drive_part_));
}

// A command that finishes last, started by a successor loop that holds it:
// it enters the timeline's owning list only when it is still running after
// its on_start (most finish inside it); until then the timeline counts it
// as one being started.
void node_t::start_in_loop(detail::container_t& timeline, const node_ptr& self) {
  if (started) return;
  join(timeline, self, true);
  timeline.starting_now.push_back(this);
  struct unmark_t {
    ~unmark_t() { timeline.starting_now.pop_back(); }
    detail::container_t& timeline;
  } unmark{timeline};
  on_start();
  if (finished || listed_) return;
  listed_ = true;
  node_entry_ = timeline.nodes.add_entry(self);
}

void node_t::finish(bool drive_now) {
  // Null inside the destructor; otherwise keeps the command alive while its
  // timeline lets it go.
  const node_ptr keep = weak_from_this().lock();
  finish_held(drive_now);
}

namespace detail_driver {

// The command that a successor loop is starting or driving. When that
// command (one that finishes last) finishes inside the call, it leaves its
// successors to the loop instead of starting them from inside the call.
struct handoff_t {
  node_t* command = nullptr;
  // The loop's timeline (which the loop keeps alive) and its serial; a
  // command of it that finishes in the call hands back its successors.
  detail::container_t* timeline = nullptr;
  std::uint32_t serial = 0;
  bool taken = false;
  bool drive_now = false;
};

thread_local handoff_t* current_handoff = nullptr;

struct handoff_scope_t {
  explicit handoff_scope_t(handoff_t* outer) : outer(outer) {}
  ~handoff_scope_t() { current_handoff = outer; }
  handoff_scope_t(const handoff_scope_t&) = delete;
  handoff_scope_t& operator=(const handoff_scope_t&) = delete;
  handoff_t* outer;
};

}  // namespace detail_driver
using namespace detail_driver;

void node_t::finish_held(bool drive_now) {
  if (handoff_t* handoff = current_handoff;
      // (A serial names one timeline; the slot is not read back here: the
      // command wrote both fields in the same call, and one load of the pair
      // would wait for both stores.)
      handoff && handoff->command == this && finishes_last && owner_serial_ == handoff->serial) {
    handoff->command = nullptr;
    detail::container_t& loop_timeline = *handoff->timeline;
    if (!finished) {
      finished = true;
      if (drive_part_) loop_timeline.drivers.remove_entry(drive_entry_, drive_part_);
      if (listed_) loop_timeline.nodes.remove_entry(node_entry_, this);
      on_end();
    }
    handoff->taken = true;
    handoff->drive_now = drive_now;
    return;
  }
  std::shared_ptr<detail::container_t> timeline = live_owner();
  if (!finished) {
    finished = true;
    if (timeline) {
      if (drive_part_) timeline->drivers.remove_entry(drive_entry_, drive_part_);
      if (listed_) timeline->nodes.remove_entry(node_entry_, this);
    }
    on_end();
    // A timeline that only this reference keeps went during on_end.
    if (timeline && timeline.use_count() == 1) timeline.reset();
  }
  run_successors(std::move(timeline), drive_now);
}

// Each frame starts the successors of one finished command in order: start
// one (and drive it at once with drive_now), and when it finished inside the
// call and handed its successors back, run those first. This is the order of
// starting them from inside the calls, with the depth kept on the heap.
void node_t::run_successors(std::shared_ptr<detail::container_t> timeline, bool drive_now) {
  if (!timeline) return;
  if (successors.empty()) {
    if (timeline->idle()) timeline->ended = true;
    return;
  }
  struct frame_t {
    node_t* command;
    node_ptr held;  // null for the first frame: the caller holds it
    std::shared_ptr<detail::container_t> timeline;
    bool drive_now;
    successor_list_t starting;
    std::size_t next = 0;
    bool drive_next = false;  // starting[next] has started; its drive comes next
  };
  // The stacks of finished loops are kept for reuse (a loop allocates
  // nothing once one is there); nested loops take their own.
  thread_local std::vector<std::vector<frame_t>> spare_stacks;
  std::vector<frame_t> frames;
  if (!spare_stacks.empty()) {
    frames = std::move(spare_stacks.back());
    spare_stacks.pop_back();
  }
  struct give_back_t {
    std::vector<frame_t>& frames;
    ~give_back_t() {
      frames.clear();
      if (spare_stacks.size() < 8) spare_stacks.push_back(std::move(frames));
    }
  } give_back{frames};
  frames.push_back(frame_t{this, nullptr, std::move(timeline), drive_now, {}});
  handoff_t handoff;
  const handoff_scope_t scope(current_handoff);
  while (!frames.empty()) {
    frame_t& frame = frames.back();
    if (frame.next == frame.starting.size()) {
      if (!frame.command->successors.empty() && frame.timeline) {
        frame.starting = std::move(frame.command->successors);
        frame.command->successors.clear();
        frame.next = 0;
        frame.drive_next = false;
        continue;
      }
      if (frame.timeline && frame.timeline->idle()) frame.timeline->ended = true;
      frames.pop_back();
      continue;
    }
    node_ptr& next = frame.starting[frame.next];
    if (!next) {
      ++frame.next;
      continue;
    }
    handoff = handoff_t{next.get(), frame.timeline.get(), frame.timeline->serial(), false, false};
    current_handoff = &handoff;
    bool drive_pending = false;
    if (!frame.drive_next) {
      if (next->finishes_last)
        next->start_in_loop(*frame.timeline, next);
      else
        next->start_held(*frame.timeline, next);
      drive_pending = frame.drive_now && next->drive_part_;
      if (drive_pending)
        frame.drive_next = true;
      else
        ++frame.next;
    } else {
      frame.drive_next = false;
      ++frame.next;
      next->drive_part_->on_drive();
    }
    current_handoff = scope.outer;
    if (!handoff.taken) continue;
    // A frame with nothing left but its idle check becomes the child's
    // frame: the child's own check comes at the same moment. The child's
    // successors are taken at once (a chain runs one command per turn).
    if (!drive_pending && frame.next == frame.starting.size() && frame.command->successors.empty()) {
      node_ptr child = std::move(next);
      frame.starting = std::move(child->successors);
      frame.command = child.get();
      frame.held = std::move(child);
      frame.drive_now = handoff.drive_now;
      frame.next = 0;
      frame.drive_next = false;
      continue;
    }
    frames.push_back(frame_t{next.get(), next, frame.timeline, handoff.drive_now, {}});
  }
}

std::shared_ptr<detail::container_t> node_t::live_owner() const {
  detail::container_t* timeline = detail::container_t::find(owner_slot_, owner_serial_);
  return timeline ? timeline->shared_from_this() : nullptr;
}

void finish_command(node_t& command) {
  const node_ptr keep = command.shared_from_this();
  command.finish_held(false);
}

node_ptr node_t::then_matching_or_new(const predicate_t& predicate) {
  graph_walk_t walk(usable(predicate));
  walk.walk(this);
  if (walk.found.empty()) walk.found.push_back(push(node_ptr()));
  return make_join(walk.found);
}

node_ptr node_t::then_matching(const predicate_t& predicate) {
  graph_walk_t walk(usable(predicate));
  walk.walk(this);
  if (walk.found.empty()) return push(node_ptr());
  return make_join(walk.found);
}

node_ptr node_t::then_all_or_new() {
  graph_walk_t walk(nullptr);
  walk.walk(this);
  if (walk.found.empty()) walk.found.push_back(push(node_ptr()));
  return make_join(walk.found);
}

node_ptr node_t::then_all() {
  graph_walk_t walk(nullptr);
  walk.walk(this);
  if (walk.found.empty()) return push(node_ptr());
  return make_join(walk.found);
}

// ---------------------------------------------------------------------------

bool dummy_t::on_drive() {
  const node_ptr keep = shared_from_this();
  finish_held(true);
  return true;
}

bool stopper_t::on_drive() {
  while (!watched.empty()) {
    const node_ptr command = watched.back().lock();
    if (command && command.get() != this) break;
    watched.pop_back();
  }
  if (!watched.empty()) return false;
  const node_ptr keep = shared_from_this();
  finish_held(true);
  return true;
}

std::shared_ptr<stopper_t> make_join(const std::vector<node_ptr>& commands) {
  auto join = std::make_shared<stopper_t>();
  for (const node_ptr& command : commands) {
    if (!command) continue;
    command->push(node_ptr(join));
    join->watched.push_back(command);
  }
  return join;
}

// ---------------------------------------------------------------------------

namespace detail {

std::vector<container_t::slot_t>& container_t::slots() {
  static std::vector<slot_t> all;
  return all;
}

namespace detail_driver {
// Slots of destroyed timelines, for reuse.
std::vector<std::uint32_t>& free_slots() {
  static std::vector<std::uint32_t> free;
  return free;
}
}  // namespace detail_driver

container_t::container_t(std::int32_t priority, driver::container_t* timeline)
    : advancer::node_t(priority), timeline(timeline) {
  static std::uint32_t serials = 0;
  if (++serials == 0) ++serials;
  serial_ = serials;
  std::vector<slot_t>& all = slots();
  std::vector<std::uint32_t>& free = detail_driver::free_slots();
  if (free.empty()) {
    slot_ = static_cast<std::uint32_t>(all.size());
    all.push_back(slot_t{});
  } else {
    slot_ = free.back();
    free.pop_back();
  }
  all[slot_] = slot_t{this, serial_};
}

// Before the lists go: their commands see a timeline that is gone.
container_t::~container_t() {
  slots()[slot_] = slot_t{};
  detail_driver::free_slots().push_back(slot_);
}

void container_t::advance(const inputter::state_t&) {
  drivers.for_each([](has_on_drive_t& command) { command.on_drive(); });
  if (!ended) return;
  ended = false;
  if (timeline && timeline->has_on_idle() && idle()) {
    // A copy: the callback may replace itself or end the timeline.
    const std::function<void()> on_idle = timeline->on_idle_;
    on_idle();
  }
}

node_ptr container_t::start(node_ptr command) {
  if (!command) command = std::make_shared<dummy_t>();
  command->start_held(*this, command);
  return command;
}

bool container_t::idle() {
  for (const driver::node_t* command : starting_now)
    if (!command->finished) return false;
  if (nodes.empty()) return true;
  if (nodes.in_pass()) return nodes.all_expired();
  nodes.purge_front();
  return nodes.empty();
}

}  // namespace detail

// ---------------------------------------------------------------------------

container_t::container_t(std::int32_t priority)
    : engine_(std::make_shared<detail::container_t>(priority, this)), engine_raw_(engine_.get()) {}

container_t::~container_t() { engine_raw_->timeline = nullptr; }

node_ptr container_t::push(node_ptr&& next) { return engine_raw_->start(std::move(next)); }

node_ptr container_t::push(const node_ptr& next) { return engine_raw_->start(next); }

void container_t::set_on_idle(std::function<void()> on_idle) { on_idle_ = std::move(on_idle); }

bool container_t::drive(double seconds) {
  inputter::state_t step;
  step.frame_time = seconds;
  step.advance_time = seconds;
  step.foreground = true;
  step.top = true;
  step.running = true;
  step.top_running = true;
  const std::shared_ptr<detail::container_t> engine = engine_;
  engine->advance(step);
  return !engine->idle();
}

node_ptr container_t::then_impl(const predicate_t* predicate, bool or_new) {
  graph_walk_t walk(predicate);
  // The walk changes no list: the entries are read without a pass.
  for (const auto& entry : engine_raw_->nodes.entries())
    if (entry) walk.walk(entry.node);
  for (node_t* command : engine_raw_->starting_now)
    if (!command->finished) walk.walk(command);
  if (walk.found.empty()) {
    node_ptr dummy = push(node_ptr());
    if (!or_new) return dummy;
    walk.found.push_back(std::move(dummy));
  }
  return make_join(walk.found);
}

node_ptr container_t::then_matching_or_new(const predicate_t& predicate) {
  return then_impl(usable(predicate), true);
}

node_ptr container_t::then_matching(const predicate_t& predicate) { return then_impl(usable(predicate), false); }

node_ptr container_t::then_all_or_new() { return then_impl(nullptr, true); }

node_ptr container_t::then_all() { return then_impl(nullptr, false); }

}  // namespace varune::driver
