#pragma once
// The presentation's own timeline commands. A moment command does its work
// when it starts and finishes in the same call (callback_t, actor_callback_t);
// a sustained command joins the scene's advancer list when it starts, leaves
// it when it finishes, and finishes by its own clock (the waits).
//
// Step flags: time counts only on steps whose `running` flag is set
// (`advance_time` is the step's dt); wait_adv_t looks at `top_running`.
//
// The waits are self-kept advancer nodes (advancer::node_t::self_kept):
// finishing is the last thing their advance does. A subclass whose advance
// touches the wait after the base's advance clears the flag.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "battle/ports/facade.h"
#include "vlib/advancer.h"
#include "vlib/driver.h"

namespace varune::Interface {

class implement_t;

// Base of every command of the presentation: it knows the core that made it
// and notices when that core is gone.
class command_t : public driver::node_t {
 public:
  explicit command_t(implement_t* owner);
  // The core, or null once it has been destroyed.
  implement_t* live_owner() const;

  implement_t* owner;
  std::weak_ptr<const void> owner_life;
};

class moment_command_t : public command_t {
 public:
  using command_t::command_t;
};

// Calls its action when it starts, then finishes. Finishing is the last
// thing its on_start does (driver::node_t::finishes_last): a subclass that
// works after the base's on_start clears the flag.
class callback_t : public moment_command_t {
 public:
  callback_t(implement_t* owner, std::function<void()> action);
  void on_start() override;
  virtual void invoke();

  std::function<void()> action;
};

// A command about one unit, or about several (ids sorted ascending).
class has_actor_t {
 public:
  explicit has_actor_t(UNIT_ID unit) : unit(unit) {}
  virtual ~has_actor_t() = default;
  UNIT_ID unit;
};
class has_actors_t {
 public:
  explicit has_actors_t(std::vector<UNIT_ID> units);
  virtual ~has_actors_t() = default;
  std::vector<UNIT_ID> units;
};

class moment_actor_command_t : public moment_command_t, public has_actor_t {
 public:
  moment_actor_command_t(implement_t* owner, UNIT_ID unit) : moment_command_t(owner), has_actor_t(unit) {}
};

// Calls its action with the unit's actor when it starts (looked up then);
// without an actor it finishes without calling it.
class actor_callback_t : public moment_actor_command_t {
 public:
  actor_callback_t(implement_t* owner, UNIT_ID unit, std::function<void(actor_t&)> action);
  void on_start() override;
  virtual void find_and_invoke();
  virtual void invoke(actor_t& actor);

  std::function<void(actor_t&)> action;
};

// Joins the scene's advancer (and draw) list when it starts and leaves them
// when it finishes.
class sustained_command_t : public command_t {
 public:
  using command_t::command_t;
  void on_start() override;
  void on_end() override;

 protected:
  void enroll();
  void withdraw();

 private:
  // Where enroll put the command on the advancer list (one enroll: removed
  // there without a search).
  advancer::container_t* advance_list_ = nullptr;
  advancer::node_t* advance_part_ = nullptr;
  advancer::container_t::handle_type advance_entry_{};
  bool enrolled_more_ = false;
};

// What a wait_time_t's step reads, kept beside its advancer part at the
// front of the object (one cache line with the reference counts).
struct wait_clock_t {
  double remaining;
  bool use_running;  // else the clock runs on top_running steps
  bool ended = false;  // set when the wait finishes
};

// Finishes on the step at which the summed step time reaches `remaining`
// (0, negative or NaN: the first counted step; +inf: never).
class wait_time_t : public advancer::node_t, public wait_clock_t, public sustained_command_t {
 public:
  wait_time_t(implement_t* owner, double seconds, bool use_running = true);
  void advance(const inputter::state_t& step) override;
  void on_end() override;
};

// Finishes on the first running step at which `watched` has expired (an
// empty reference counts as expired).
class wait_watch_t : public advancer::node_t, public sustained_command_t {
 public:
  wait_watch_t(implement_t* owner, std::weak_ptr<const void> watched);
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<const void> watched;
};

// A wait_watch_t that the unit predicates match for every unit.
class odd_t : public wait_watch_t {
 public:
  using wait_watch_t::wait_watch_t;
};

// Finishes on the first running step at which every watched object has
// expired (dropped from the back while expired).
class waits_watch_t : public advancer::node_t, public sustained_command_t {
 public:
  waits_watch_t(implement_t* owner, std::vector<std::weak_ptr<const void>>&& watched);
  void advance(const inputter::state_t& step) override;

  std::vector<std::weak_ptr<const void>> watched;
};

// Finishes on a top_running step at which the battle's script request queue
// is empty (or gone with the core).
class wait_adv_t : public advancer::node_t, public sustained_command_t {
 public:
  explicit wait_adv_t(implement_t* owner);
  void advance(const inputter::state_t& step) override;
};

// Node predicates of the graph queries. A finished node never matches; an
// odd_t matches every unit.
struct is_actor_t {
  UNIT_ID unit = 0;
  bool operator()(const driver::node_t& node) const;
};
struct is_actors_t {
  // Keeps a sorted copy of `units`; with `borrow`, searches the caller's
  // vector (already sorted, outliving the predicate) instead.
  explicit is_actors_t(const std::vector<UNIT_ID>& units, bool borrow = false);
  bool operator()(const driver::node_t& node) const;

  std::shared_ptr<const std::vector<UNIT_ID>> ids;
};

// The makers (the facade's operations forward to them).
std::shared_ptr<wait_time_t> make_wait_time(implement_t* owner, double seconds);
std::shared_ptr<wait_watch_t> make_wait_watch(implement_t* owner, std::weak_ptr<const void> watched);
std::shared_ptr<odd_t> make_odd_watch(implement_t* owner, std::weak_ptr<const void> watched);
std::shared_ptr<waits_watch_t> make_waits_watch(implement_t* owner, std::vector<std::weak_ptr<const void>>&& watched);
std::shared_ptr<wait_adv_t> make_wait_adv(implement_t* owner);
std::shared_ptr<callback_t> make_callback(implement_t* owner, std::function<void()> action);
std::shared_ptr<actor_callback_t> make_actor_callback(implement_t* owner, UNIT_ID unit,
                                                      std::function<void(actor_t&)> action);

}  // namespace varune::Interface
