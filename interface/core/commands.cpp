/*
 * Implements the presentation's commands, which come in two forms. Moments act and finish inside
 * on_start; sustained commands enrol their advancer and draw parts in the scene core's lists, and
 * the waits among them finish from a later advance, after which on_end takes them out again. The
 * predicates tell whether an unfinished node concerns given units. Both enrolment and predicates
 * cast by offsets cached per dynamic type in thread-local tables, and timed waits take their
 * memory from a per-thread slot pool.
 */
#include "interface/core/commands.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "interface/core/implement.h"

namespace varune::Interface {

command_t::command_t(implement_t* made_by) : owner(made_by) {
  // With a null maker owner_life stays empty, which counts as expired, so live_owner then gives
  // null as well.
  if (made_by) owner_life = made_by->life();
}

// The raw owner may dangle once the core is gone; the life token decides whether it may still be
// used, so go through here rather than reading owner.
implement_t* command_t::live_owner() const { return owner_life.expired() ? nullptr : owner; }

// --- moments ---

callback_t::callback_t(implement_t* made_by, std::function<void()> run) : moment_command_t(made_by), action(std::move(run)) {
  finishes_last = true;
}

void callback_t::on_start() {
  invoke();
  finish_held(false);
}

void callback_t::invoke() {
  if (action) action();
}

// Sorted once here because the predicates look units up by binary search; whoever changes units
// later must keep the order.
has_actors_t::has_actors_t(std::vector<UNIT_ID> ids) : units(std::move(ids)) { std::sort(units.begin(), units.end()); }

actor_callback_t::actor_callback_t(implement_t* made_by, UNIT_ID id, std::function<void(actor_t&)> run)
    : moment_actor_command_t(made_by, id), action(std::move(run)) {
  finishes_last = true;
}

void actor_callback_t::on_start() {
  find_and_invoke();
  finish_held(false);
}

// The actor is looked up when the command starts, not when it is made. If the core or the actor is
// gone by then the action is skipped, yet on_start still finishes the command. The shared pointer
// keeps the actor alive during the action.
void actor_callback_t::find_and_invoke() {
  implement_t* core = live_owner();
  if (!core) return;
  if (const std::shared_ptr<actor_t> actor = core->find_actor(unit)) invoke(*actor);
}

void actor_callback_t::invoke(actor_t& actor) {
  if (action) action(actor);
}

// --- sustained commands ---

namespace detail_commands {

// Where a sustained command's advancer and draw parts lie: the cross-casts
// done once per dynamic type and kept as offsets from the command (fixed
// for a most-derived type).
struct roles_t {
  // A separate marker is needed because 0 is a valid offset: a part may lie at the very start of
  // the command.
  static constexpr std::ptrdiff_t kNone = PTRDIFF_MIN;
  std::ptrdiff_t advance = kNone;
  std::ptrdiff_t draw = kNone;
};

roles_t find_roles(sustained_command_t& command) {
  const char* base = reinterpret_cast<const char*>(&command);
  roles_t roles;
  if (auto* node = dynamic_cast<advancer::node_t*>(&command)) roles.advance = reinterpret_cast<const char*>(node) - base;
  if (auto* node = dynamic_cast<draw::node_t*>(&command)) roles.draw = reinterpret_cast<const char*>(node) - base;
  return roles;
}

// Direct-mapped cache: the type_info address picks one of 32 slots. An address of 0x1230 gives
// 0x123 = 291, and 291 % 32 = slot 3. Types that share a slot evict each other, which costs a
// repeated cast but never gives a wrong answer, since the stored type is compared first. Being
// thread-local, the table needs no lock.
roles_t roles_of(sustained_command_t& command) {
  struct slot_t {
    const std::type_info* type = nullptr;
    roles_t roles;
  };
  thread_local std::array<slot_t, 32> slots{};
  const std::type_info* type = &typeid(command);
  slot_t& slot = slots[(reinterpret_cast<std::uintptr_t>(type) >> 4) % slots.size()];
  if (slot.type != type) slot = slot_t{type, find_roles(command)};
  return slot.roles;
}

template <class T>
T* role_at(sustained_command_t& command, std::ptrdiff_t offset) {
  if (offset == roles_t::kNone) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<char*>(&command) + offset);
}

}  // namespace detail_commands

void sustained_command_t::on_start() { enroll(); }
void sustained_command_t::on_end() { withdraw(); }

// The command must already be owned by a shared_ptr, or shared_from_this throws. Without a live
// core or scene nothing is enrolled.
void sustained_command_t::enroll() {
  implement_t* core = live_owner();
  if (!core || !core->scene_core) return;
  const node_ptr self = shared_from_this();
  const detail_commands::roles_t roles = detail_commands::roles_of(*this);
  if (auto* node = detail_commands::role_at<advancer::node_t>(*this, roles.advance)) {
    advancer::container_t& list = core->scene_core->advance_list;
    // The first enrolment keeps its entry so that withdraw can remove exactly that one. A further
    // one while still enrolled has no saved entry and sets enrolled_more_, which sends withdraw to
    // removal by node instead.
    if (!advance_list_) {
      // The aliasing shared_ptr points at the advancer part but shares ownership of the whole
      // command.
      advance_entry_ = list.add_entry(std::shared_ptr<advancer::node_t>(self, node));
      advance_list_ = &list;
      advance_part_ = node;
    } else {
      list.add(std::shared_ptr<advancer::node_t>(self, node));
      enrolled_more_ = true;
    }
  }
  if (auto* node = detail_commands::role_at<draw::node_t>(*this, roles.draw))
    core->scene_core->draw_list.add(std::shared_ptr<draw::node_t>(self, node));
}

// Returns before touching the saved list pointer when the core is gone, because the list belonged
// to that core's scene.
void sustained_command_t::withdraw() {
  implement_t* core = live_owner();
  if (!core || !core->scene_core) return;
  advancer::container_t& list = core->scene_core->advance_list;
  const detail_commands::roles_t roles = detail_commands::roles_of(*this);
  // The saved entry is valid only in the list that made it and only for a single enrolment;
  // otherwise the node itself is handed to the list.
  if (advance_list_ == &list && !enrolled_more_)
    list.remove_entry(advance_entry_, advance_part_);
  else if (auto* node = detail_commands::role_at<advancer::node_t>(*this, roles.advance))
    list.remove(node);
  // Lets a later enroll take the saved-entry path again.
  advance_list_ = nullptr;
  if (auto* node = detail_commands::role_at<draw::node_t>(*this, roles.draw)) core->scene_core->draw_list.remove(node);
}

// running_clock chooses which flag of the step lets time pass: running when true, top_running when
// false. countdown_top must agree with that choice, as the list counts by it.
wait_time_t::wait_time_t(implement_t* made_by, double seconds, bool running_clock)
    : advancer::node_t(0), wait_clock_t{seconds, running_clock}, sustained_command_t(made_by) {
  self_kept = true;
  // The list counts the clock down itself until the step that finishes it.
  countdown = &remaining;
  countdown_top = !running_clock;
}

void wait_time_t::advance(const inputter::state_t& step) {
  if (ended || !(use_running ? step.running : step.top_running)) return;
  remaining -= step.advance_time;
  // Written as a negated test so that a NaN clock finishes instead of waiting forever. With 0.03
  // left and steps of 0.02, the first leaves 0.01 and the second goes below zero and finishes. A
  // wait of zero or less finishes on its first counted step.
  if (!(remaining > 0.0)) finish_command(*this);
}

void wait_time_t::on_end() {
  ended = true;
  // The list must stop counting through this pointer before the base class withdraws the command.
  countdown = nullptr;
  sustained_command_t::on_end();
}

wait_watch_t::wait_watch_t(implement_t* made_by, std::weak_ptr<const void> object)
    : advancer::node_t(0), sustained_command_t(made_by), watched(std::move(object)) {
  self_kept = true;
}

// Polls the watched object on running steps, so its end is noticed at the next such step, not at
// once. An empty weak_ptr counts as expired and finishes the wait on the first one.
void wait_watch_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  if (watched.expired()) finish_command(*this);
}

waits_watch_t::waits_watch_t(implement_t* made_by, std::vector<std::weak_ptr<const void>>&& objects)
    : advancer::node_t(0), sustained_command_t(made_by), watched(std::move(objects)) {
  self_kept = true;
}

// Finishes when all watched objects are gone, looking only at the back of the list. With {A, B, C}
// and C alive, the ends of A and B go unnoticed until C expires; then all three are popped in one
// step. This is sound because an expired weak_ptr never revives. An empty list finishes on the
// first running step.
void waits_watch_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  while (!watched.empty() && watched.back().expired()) watched.pop_back();
  if (watched.empty()) finish_command(*this);
}

wait_adv_t::wait_adv_t(implement_t* made_by) : advancer::node_t(0), sustained_command_t(made_by) {
  self_kept = true;
}

// Waits until the core's script queue is empty; a missing core or queue counts as empty, so the
// wait cannot hang on it.
void wait_adv_t::advance(const inputter::state_t& step) {
  if (finished || !step.top_running) return;
  implement_t* core = live_owner();
  if (!core || !core->script_queue || core->script_queue->empty()) finish_command(*this);
}

// --- predicates ---

namespace detail_commands {

// What a node's dynamic type says about its units: the cross-casts of the
// predicates, done once per type and kept (the offset of a base is fixed for
// a most-derived type).
struct unit_view_t {
  enum kind_t : std::uint8_t { none, every, one, many };
  kind_t kind = none;
  std::ptrdiff_t offset = 0;  // from the node to its has_actor_t or has_actors_t
};

unit_view_t classify(const driver::node_t& node) {
  const char* base = reinterpret_cast<const char*>(&node);
  // Tested first, so an odd_t matches every unit whatever other bases its type has.
  if (dynamic_cast<const odd_t*>(&node)) return {unit_view_t::every, 0};
  if (const auto* one = dynamic_cast<const has_actor_t*>(&node))
    return {unit_view_t::one, reinterpret_cast<const char*>(one) - base};
  if (const auto* many = dynamic_cast<const has_actors_t*>(&node))
    return {unit_view_t::many, reinterpret_cast<const char*>(many) - base};
  return {};
}

// Same scheme as roles_of, with 64 slots. Only facts about the type are cached; the units are read
// from the node at each call.
unit_view_t unit_view(const driver::node_t& node) {
  struct slot_t {
    const std::type_info* type = nullptr;
    unit_view_t view;
  };
  thread_local std::array<slot_t, 64> slots{};
  const std::type_info* type = &typeid(node);
  slot_t& slot = slots[(reinterpret_cast<std::uintptr_t>(type) >> 4) % slots.size()];
  if (slot.type != type) slot = slot_t{type, classify(node)};
  return slot.view;
}

template <class T>
const T& part_of(const driver::node_t& node, std::ptrdiff_t offset) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&node) + offset);
}

}  // namespace detail_commands

using detail_commands::part_of;
using detail_commands::unit_view;
using detail_commands::unit_view_t;

bool is_actor_t::operator()(const driver::node_t& node) const {
  if (node.finished) return false;
  const unit_view_t view = unit_view(node);
  switch (view.kind) {
    case unit_view_t::every:
      return true;
    case unit_view_t::one:
      return part_of<has_actor_t>(node, view.offset).unit == unit;
    case unit_view_t::many: {
      const std::vector<UNIT_ID>& units = part_of<has_actors_t>(node, view.offset).units;
      return std::binary_search(units.begin(), units.end(), unit);
    }
    case unit_view_t::none:
      break;
  }
  return false;
}

// A borrowed vector is not copied: it must already be sorted and must outlive this predicate and
// its copies, as the empty deleter frees nothing. Otherwise a sorted copy is made, which copies of
// the predicate share.
is_actors_t::is_actors_t(const std::vector<UNIT_ID>& units, bool borrow) {
  if (borrow) {
    ids = std::shared_ptr<const std::vector<UNIT_ID>>(&units, [](const std::vector<UNIT_ID>*) {});
    return;
  }
  auto own = std::make_shared<std::vector<UNIT_ID>>(units);
  std::sort(own->begin(), own->end());
  ids = std::move(own);
}

// Matches when the two sets of units overlap in at least one id. With an empty ids only the nodes
// that concern every unit match.
bool is_actors_t::operator()(const driver::node_t& node) const {
  if (node.finished) return false;
  const unit_view_t view = unit_view(node);
  switch (view.kind) {
    case unit_view_t::every:
      return true;
    case unit_view_t::one:
      return std::binary_search(ids->begin(), ids->end(), part_of<has_actor_t>(node, view.offset).unit);
    case unit_view_t::many:
      for (UNIT_ID unit : part_of<has_actors_t>(node, view.offset).units)
        if (std::binary_search(ids->begin(), ids->end(), unit)) return true;
      break;
    case unit_view_t::none:
      break;
  }
  return false;
}

// --- makers ---

namespace detail_commands {

// Storage for timed waits: slots of one size on 64-byte boundaries, carved
// from blocks that are kept for reuse (never given back). Running waits then
// lie close together, and the part a frame reads (reference counts, advancer
// part, clock) lies in one cache line. Each thread keeps its own free slots.
template <std::size_t Size>
class slot_pool_t {
 public:
  // Rounds up to whole 64-byte lines: a Size of 200 gives 263 / 64 = 4 lines, so 256 bytes, while
  // 64 stays 64.
  static constexpr std::size_t kSlot = (Size + 63) / 64 * 64;
  static constexpr std::size_t kPerBlock = 64;

  static void* take() {
    free_t*& head = free_head();
    if (!head) refill(head);
    free_t* slot = head;
    unpoison(slot);
    // The link lives in the slot's own first bytes, so it must be read before the caller builds an
    // object over it.
    head = slot->next;
    return slot;
  }
  // The slot joins the free list of the thread that frees it, which need not be the one that took
  // it.
  static void give_back(void* memory) {
    free_t*& head = free_head();
    auto* slot = static_cast<free_t*>(memory);
    slot->next = head;
    head = slot;
    poison(slot);
  }

 private:
  struct free_t {
    free_t* next;
  };
  static free_t*& free_head() {
    thread_local free_t* head = nullptr;
    return head;
  }
  static void refill(free_t*& head) {
    // Not freed: slots of a block may still be in use at any time.
    auto* block = static_cast<unsigned char*>(::operator new(kSlot * kPerBlock, std::align_val_t{64}));
    // Runs backwards so that the block's first slot ends up at the head and slots are handed out
    // in rising address order.
    for (std::size_t i = kPerBlock; i-- > 0;) {
      auto* slot = reinterpret_cast<free_t*>(block + i * kSlot);
      slot->next = head;
      head = slot;
      poison(slot);
    }
  }
  // Under AddressSanitizer a free slot stays poisoned but for its link.
  static void poison([[maybe_unused]] free_t* slot) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<unsigned char*>(slot) + sizeof(free_t), kSlot - sizeof(free_t));
#endif
  }
  static void unpoison([[maybe_unused]] free_t* slot) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(slot, kSlot);
#endif
  }
};

// The allocator of std::allocate_shared for waits: one object (the wait
// with its reference counts) from its slot pool, anything else as usual.
template <class T>
struct slot_allocator_t {
  using value_type = T;
  slot_allocator_t() = default;
  // allocate_shared rebinds the allocator to its own combined type of counts and object, so T and
  // its size there are not those of the wait alone.
  template <class U>
  slot_allocator_t(const slot_allocator_t<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n == 1 && alignof(T) <= 64) return static_cast<T*>(slot_pool_t<sizeof(T)>::take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* memory, std::size_t n) noexcept {
    // This test must stay the same as in allocate: a pool slot is part of a larger block and must
    // not reach std::allocator.
    if (n == 1 && alignof(T) <= 64)
      slot_pool_t<sizeof(T)>::give_back(memory);
    else
      std::allocator<T>().deallocate(memory, n);
  }
  template <class U>
  bool operator==(const slot_allocator_t<U>&) const noexcept {
    // The allocator holds no state, so any instance may free what another allocated.
    return true;
  }
};

}  // namespace detail_commands

std::shared_ptr<wait_time_t> make_wait_time(implement_t* owner, double seconds) {
  // Counts on the running clock. The counts share the slot with the wait, so the slot returns to
  // the pool only after the last weak_ptr is gone too.
  return std::allocate_shared<wait_time_t>(detail_commands::slot_allocator_t<wait_time_t>(), owner, seconds, true);
}
std::shared_ptr<wait_watch_t> make_wait_watch(implement_t* owner, std::weak_ptr<const void> watched) {
  return std::make_shared<wait_watch_t>(owner, std::move(watched));
}
std::shared_ptr<odd_t> make_odd_watch(implement_t* owner, std::weak_ptr<const void> watched) {
  return std::make_shared<odd_t>(owner, std::move(watched));
}
std::shared_ptr<waits_watch_t> make_waits_watch(implement_t* owner, std::vector<std::weak_ptr<const void>>&& watched) {
  return std::make_shared<waits_watch_t>(owner, std::move(watched));
}
std::shared_ptr<wait_adv_t> make_wait_adv(implement_t* owner) { return std::make_shared<wait_adv_t>(owner); }
std::shared_ptr<callback_t> make_callback(implement_t* owner, std::function<void()> action) {
  return std::make_shared<callback_t>(owner, std::move(action));
}
std::shared_ptr<actor_callback_t> make_actor_callback(implement_t* owner, UNIT_ID unit,
                                                      std::function<void(actor_t&)> action) {
  return std::make_shared<actor_callback_t>(owner, unit, std::move(action));
}

}  // namespace varune::Interface
