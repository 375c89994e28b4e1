#include "vlib/driver.h"

#include <array>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "platform/log.h"

namespace varune::driver {

namespace {

// The last commands of the graph below some commands: depth first through
// the successors, each command once. With a predicate a last command counts
// when the predicate holds for it or for a command on the path to it.
class last_commands_t {
 public:
  explicit last_commands_t(const predicate_t* predicate) : predicate_(predicate) {}

  void walk(const node_ptr& root) {
    std::vector<std::pair<node_ptr, bool>> stack;
    stack.emplace_back(root, false);
    while (!stack.empty()) {
      auto [command, matched] = std::move(stack.back());
      stack.pop_back();
      if (!command || !visited_.insert(command.get()).second) continue;
      if (predicate_ && !matched) matched = (*predicate_)(*command);
      bool has_successor = false;
      for (const node_ptr& s : command->successors) has_successor = has_successor || s != nullptr;
      if (!has_successor) {
        if (!predicate_ || matched) found.push_back(command);
        continue;
      }
      for (auto it = command->successors.rbegin(); it != command->successors.rend(); ++it) {
        if (*it) stack.emplace_back(*it, matched);
      }
    }
  }

  std::vector<node_ptr> found;

 private:
  const predicate_t* predicate_;
  std::unordered_set<const node_t*> visited_;
};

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

}  // namespace

// ---------------------------------------------------------------------------

node_t::~node_t() { finish(false); }

node_ptr node_t::push(const node_ptr& next) { return push(node_ptr(next)); }

node_ptr node_t::push(node_ptr&& next) {
  if (!next) return push(std::make_shared<dummy_t>());
  if (!finished) {
    successors.push_back(next);
    return std::move(next);
  }
  if (std::shared_ptr<detail::container_t> timeline = owner.lock()) return timeline->start(std::move(next));
  return std::move(next);
}

void node_t::start(detail::container_t& timeline) {
  if (started) return;
  start_held(timeline, shared_from_this());
}

void node_t::start_held(detail::container_t& timeline, const node_ptr& self) {
  if (started) return;
  started = true;
  std::weak_ptr<detail::container_t> life = timeline.weak_from_this();
  if (life.expired()) throw std::bad_weak_ptr();
  owner = std::move(life);
  drive_part_ = find_drive_part(*this);
  if (drive_part_) timeline.drivers.add(std::shared_ptr<has_on_drive_t>(self, drive_part_));
  timeline.nodes.purge_ends();
  timeline.nodes.add(self);
  on_start();
}

void node_t::finish(bool drive_now) {
  // Null inside the destructor; otherwise keeps the command alive while its
  // timeline lets it go.
  const node_ptr keep = weak_from_this().lock();
  finish_held(drive_now);
}

void node_t::finish_held(bool drive_now) {
  std::shared_ptr<detail::container_t> timeline = owner.lock();
  if (!finished) {
    finished = true;
    if (timeline) {
      if (drive_part_) timeline->drivers.remove(drive_part_);
      timeline->nodes.remove(this);
    }
    on_end();
    // A timeline that only this reference keeps went during on_end.
    if (timeline && timeline.use_count() == 1) timeline.reset();
  }
  while (!successors.empty() && timeline) {
    std::vector<node_ptr> starting = std::move(successors);
    successors.clear();
    for (node_ptr& next : starting) {
      if (!next) continue;
      next->start_held(*timeline, next);
      if (drive_now && next->drive_part_) next->drive_part_->on_drive();
    }
  }
  if (successors.empty() && timeline && timeline->idle()) timeline->ended = true;
}

void finish_command(node_t& command) {
  const node_ptr keep = command.shared_from_this();
  command.finish_held(false);
}

node_ptr node_t::then_matching_or_new(const predicate_t& predicate) {
  last_commands_t walk(usable(predicate));
  walk.walk(shared_from_this());
  if (walk.found.empty()) walk.found.push_back(push(node_ptr()));
  return make_join(walk.found);
}

node_ptr node_t::then_matching(const predicate_t& predicate) {
  last_commands_t walk(usable(predicate));
  walk.walk(shared_from_this());
  if (walk.found.empty()) return push(node_ptr());
  return make_join(walk.found);
}

node_ptr node_t::then_all_or_new() {
  last_commands_t walk(nullptr);
  walk.walk(shared_from_this());
  if (walk.found.empty()) walk.found.push_back(push(node_ptr()));
  return make_join(walk.found);
}

node_ptr node_t::then_all() {
  last_commands_t walk(nullptr);
  walk.walk(shared_from_this());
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

container_t::container_t(std::int32_t priority, driver::container_t* timeline)
    : advancer::node_t(priority), timeline(timeline) {}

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
  last_commands_t walk(predicate);
  engine_raw_->nodes.for_each([&walk](node_t& command) { walk.walk(command.shared_from_this()); });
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
