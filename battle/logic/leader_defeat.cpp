#include "battle/logic/leader_defeat.h"

#include <utility>

#include "battle/act/suborders.h"
#include "battle/logic/parked_units.h"
#include "battle/system.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"

namespace varune::battle::logic {

namespace detail_leader_defeat {

// Walks the pending effects in map order; an entry without a record is
// erased, one the predicate takes is called off and erased.
template <class Takes, class CallOff>
void walk_pending(Takes takes, CallOff call_off) {
  auto& pending = data::dung2_store().pending;
  for (auto it = pending.begin(); it != pending.end();) {
    if (!it->second) {
      it = pending.erase(it);
      continue;
    }
    if (!takes(*it->second)) {
      ++it;
      continue;
    }
    // Detached before the call-off runs, so the record outlives its entry.
    std::unique_ptr<data::reserve_t<0>> record = std::move(it->second);
    it = pending.erase(it);
    call_off(*record);
  }
}

}  // namespace detail_leader_defeat

bool leader_alive(const battle::system_t& system) {
  for (const auto& [id, object] : system.units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (u && u->type_word().is_boss() && u->life() >= 1.0) return true;
  }
  return false;
}

void push_erase_actors(act::action_t& order, std::vector<gameid::UNIT_ID> ids) {
  auto erase = std::make_unique<act::erase_actors_t>();
  erase->units = std::move(ids);
  order.suborders.push_back(std::move(erase));
}

void call_off_pending_effect(const data::reserve_t<0>& record, act::action_t& order) {
  if (const auto* two = dynamic_cast<const data::reserve_t<2>*>(&record)) {
    if (!order.system) return;
    removed_objects_t removed = remove_floor_objects_of_row(*order.system, two->third);
    if (!removed.ids.empty()) push_erase_actors(order, std::move(removed.ids));
  } else if (const auto* three = dynamic_cast<const data::reserve_t<3>*>(&record)) {
    cancel_parked_unit(*three, order);
  }
}

void call_off_pending_effect_orders(const data::reserve_t<0>& record, battle::system_t& system,
                                    act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& other) {
  if (const auto* two = dynamic_cast<const data::reserve_t<2>*>(&record))
    remove_floor_objects_ordered(*two, {orders, nullptr}, system);
  else if (const auto* three = dynamic_cast<const data::reserve_t<3>*>(&record))
    bring_back_parked_unit(*three, {orders, nullptr}, system, other);
}

void call_off_pending_of(const dead_set_t& dead, act::action_t& order) {
  detail_leader_defeat::walk_pending([&](const data::reserve_t<0>& r) { return dead.count(r.id) != 0; },
                                     [&](const data::reserve_t<0>& r) { call_off_pending_effect(r, order); });
}

void call_off_all_pending(act::action_t& order) {
  detail_leader_defeat::walk_pending([](const data::reserve_t<0>&) { return true; },
                                     [&](const data::reserve_t<0>& r) { call_off_pending_effect(r, order); });
}

void call_off_pending_orders(battle::system_t& system, const unit::unit_t& owner, act::order_list_t& orders,
                             const std::shared_ptr<unit::unit_t>& other) {
  const gameid::UNIT_ID id = owner.id;
  detail_leader_defeat::walk_pending(
      [id](const data::reserve_t<0>& r) { return r.id == id; },
      [&](const data::reserve_t<0>& r) { call_off_pending_effect_orders(r, system, orders, other); });
}

void call_off_all_pending_orders(battle::system_t& system, act::order_list_t& orders,
                                 const std::shared_ptr<unit::unit_t>& other) {
  detail_leader_defeat::walk_pending(
      [](const data::reserve_t<0>&) { return true; },
      [&](const data::reserve_t<0>& r) { call_off_pending_effect_orders(r, system, orders, other); });
}

}  // namespace varune::battle::logic
