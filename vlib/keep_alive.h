#pragma once
// Keep-alive holders: objects kept alive for a while (`unsell_t`) or for as
// long as another object lives (`watcher_1_t`). A holder is owned by a
// scene's suicider list and stepped by its advancer container; when its
// condition runs out it lets its objects go and leaves the list. Steps whose
// `running` flag is clear do not count. Main thread only.
#include <memory>
#include <vector>

#include "vlib/advancer.h"
#include "vlib/scene_core.h"
#include "vlib/suicider.h"

namespace varune::general {

namespace detail {

class holder_t : public advancer::node_t, public suicider::node_t {
 public:
  // Objects kept until the holder releases them.
  void keep(std::shared_ptr<const void> object);
  void advance(const inputter::state_t& step) final;

  std::vector<std::shared_ptr<const void>> objects;

 protected:
  holder_t() : advancer::node_t(0) {}
  // True when the objects may go; `seconds` is the step's frame time.
  virtual bool run_out(double seconds) = 0;
};

}  // namespace detail

// Releases its objects once `remaining` seconds of running steps have passed.
class unsell_t : public detail::holder_t {
 public:
  explicit unsell_t(double seconds) : remaining(seconds) {}
  double remaining;

 protected:
  bool run_out(double seconds) override;
};

// Releases its objects once the watched object has died.
class watcher_1_t : public detail::holder_t {
 public:
  explicit watcher_1_t(std::weak_ptr<const void> watched) : watched(std::move(watched)) {}
  std::weak_ptr<const void> watched;

 protected:
  bool run_out(double seconds) override;
};

// Hands the holder to the lists it lives in (an owning reference in `owned`,
// a weak one in `advance_list`) and gives it back.
template <class T>
std::shared_ptr<T> attach(suicider::list_t& owned, advancer::container_t& advance_list, std::shared_ptr<T> holder) {
  if (!holder) return holder;
  suicider::container_t::adopt(owned, holder);
  advance_list.add(std::shared_ptr<advancer::node_t>(holder));
  return holder;
}
// The same in a scene core's lists.
template <class T>
std::shared_ptr<T> attach(core::core_t& core, std::shared_ptr<T> holder) {
  return attach(core.owned, core.advance_list, std::move(holder));
}

}  // namespace varune::general
