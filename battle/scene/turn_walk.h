#pragma once
// A walk of the turn order (the valet registry): raises the nesting counter
// for its lifetime, so every exit restores it; only a walk that starts with
// the counter at 0 erases expired entries (after stepping past them), a
// nested one skips them, so an outer walk's position stays valid. Entries a
// visitor adds after the current position are visited by the same walk.
#include <iterator>
#include <memory>

#include "battle/scene/system.h"
#include "battle/unit/unit.h"

namespace varune::battle {

class turn_walk_t {
 public:
  explicit turn_walk_t(system_data_t& system) : system_(system), outermost_(system.turn_order_busy == 0) {
    ++system_.turn_order_busy;
  }
  ~turn_walk_t() { --system_.turn_order_busy; }
  turn_walk_t(const turn_walk_t&) = delete;
  turn_walk_t& operator=(const turn_walk_t&) = delete;

  bool outermost() const { return outermost_; }

  // Visits the live units in order; `visit` returns false to stop.
  template <class Visit>
  void erasing(Visit&& visit) {
    auto& order = system_.turn_order;
    for (auto it = order.begin(); it != order.end();) {
      std::shared_ptr<unit::object_t> object = it->second.lock();
      if (!object) {
        it = outermost_ ? order.erase(it) : std::next(it);
        continue;
      }
      auto* unit = dynamic_cast<unit::unit_t*>(object.get());
      if (!unit) {
        ++it;
        continue;
      }
      // The position after the visit is found by key: the visitor may add
      // entries right after this one.
      const turn_key_t key = it->first;
      if (!visit(std::static_pointer_cast<unit::unit_t>(std::move(object)))) return;
      it = order.upper_bound(key);
    }
  }

 private:
  system_data_t& system_;
  bool outermost_;
};

}  // namespace varune::battle
