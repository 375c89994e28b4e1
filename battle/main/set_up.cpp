// The battle system's making and its set-up callbacks.
#include "battle/main/set_up.h"

#include "battle/floor/floor_select.h"
#include "battle/scene/lifecycle.h"

#include "battle/logic/defeat_report_makers.h"
#include "battle/main/main.h"
#include "battle/ports/camp.h"
#include "battle/ports/presentation_link.h"
#include "battle/logic/view_refresh.h"
#include "battle/unit/unit.h"
#include "battle/scene/system.h"
#include "battle/unit/object.h"
#include "platform/log.h"
#include "vlib/pre_shared.h"

namespace varune::battle {

namespace detail_set_up {

// The system behind a weak core pointer; null once it has gone.
std::shared_ptr<system_t> lock_system(const std::weak_ptr<core::core_t>& self) {
  // Holding the strong pointer first keeps the core alive while it is cast; the casts go through
  // the stepping core because system_t is reached from there.
  std::shared_ptr<core::core_t> core = self.lock();
  if (!core) return nullptr;
  auto* system = static_cast<system_t*>(static_cast<core::stepping::core_t*>(core.get()));
  // The aliasing constructor shares ownership with the core, so the system cannot be destroyed
  // while a caller holds the result.
  return std::shared_ptr<system_t>(core, system);
}

}  // namespace detail_set_up

std::shared_ptr<system_t> make_battle_system(bool no_entry, bool mp_gained) {
  // A defeat's rewards are shown through the order makers.
  logic::install_defeat_order_makers();
  return pre_shared::make_pre_shared<system_t>(no_entry, mp_gained);
}

bool do_BTL_Initialize(bool no_entry, bool regenerate) {
  // This comes before start(), since a body that is still held stays the current battle.
  drop_current_body();
  camp().hide_operation_guide();
  battle_restore_bytes().clear();
  bool mp_gained = false;
  if (regenerate) {
    // Runs before the system is made because its result is a constructor argument; without
    // regenerate, mp_gained stays false.
    mp_gained = regenerate_mp();
    reset_trap_passive_turn();
  }
  const int made = battle_process().start(
      [&] { return make_battle_system(no_entry, mp_gained); });
  if (made < 0) LogPrintf("warning: _BTL_Initialize: a battle another owner keeps alive stays current.");
  return true;
}

std::function<void()> battle_main_starter(system_t& system, std::shared_ptr<const void> hold) {
  // The system is reached through its weak self only: the callback may run
  // after the system has gone.
  return [self = system.weak_from_this(), hold = std::move(hold)]() mutable {
    // Moving the token into a local drops it on each early return below. A second run finds an
    // empty token.
    std::shared_ptr<const void> token = std::move(hold);
    const std::shared_ptr<system_t> system = detail_set_up::lock_system(self);
    if (!system || !system->main.expired()) return;
    const std::shared_ptr<main_t> made = make_main(*system, system->scene_turn_mark.data());
    if (made) made->scene_hold = std::move(token);
    // The system's pointer is weak, so the main made here ends with this callback unless another
    // owner has taken it.
    system->main = made;
  };
}

std::function<void()> marker_refresh(std::weak_ptr<unit::object_t> object) {
  return [object = std::move(object)] {
    const std::shared_ptr<unit::object_t> live = object.lock();
    // The cast gives null both for an object that has gone and for a live one that is not a unit.
    if (auto* unit = dynamic_cast<unit::unit_t*>(live.get())) step::push_upd_marker(*unit);
  };
}

std::function<void()> order_player(system_t& system, act::order_list_t orders) {
  return [self = system.weak_from_this(), orders = std::move(orders)] {
    const std::shared_ptr<system_t> system = detail_set_up::lock_system(self);
    // The list is kept in the callback and not moved out, so a later run plays the same orders
    // again.
    if (system && system->interface) presentation().play_orders(*system->interface, orders);
  };
}

}  // namespace varune::battle
