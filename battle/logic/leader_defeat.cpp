/*
 * Settles what follows a death on the battle floor: pending effects owned by dead units are called
 * off, and once no boss lives every enemy is sent away and drops what it carried. Two parallel
 * sets of functions do this, one adding parts to an action being built, the other appending orders
 * to a list. Both use walk_pending, which edits the shared pending map of the dungeon store, and
 * enemies_of, which takes a snapshot of the unit map. Life values must be up to date before either
 * settle function runs, because leader_alive picks the branch from them.
 */
#include "battle/logic/leader_defeat.h"

#include <climits>
#include <utility>

#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/setup/drops.h"
#include "battle/logic/defeat_rewards.h"
#include "battle/logic/parked_units.h"
#include "battle/logic/deaths.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"

namespace varune::battle::logic {

namespace detail_leader_defeat {

// Walks the pending effects in map order; an entry without a record is
// erased, one the predicate takes is called off and erased.
template <class Takes, class CallOff>
void walk_pending(Takes takes, CallOff call_off) {
  // erase hands back the following entry, so the loop steps forward by hand only when an entry
  // stays. The iterator already rests on that following entry while call_off runs, so a call-off
  // must not erase it from the map.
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

// Every enemy of the unit map (population byte nonzero), in map order.
std::vector<std::shared_ptr<unit::unit_t>> enemies_of(battle::system_t& system) {
  // Owning pointers are collected before anything is done to the enemies: settle_death_in_step
  // erases each one from the unit map, which would upset a walk over the map itself, and still
  // reads the unit afterwards.
  std::vector<std::shared_ptr<unit::unit_t>> enemies;
  for (const auto& [id, object] : system.units) {
    auto u = std::dynamic_pointer_cast<unit::unit_t>(object);
    if (u && u->type_word().foe_flags() != 0) enemies.push_back(std::move(u));
  }
  return enemies;
}

// The index of the unit's part in the order, added when it has none.
std::size_t part_of(act::action_t& order, const unit::unit_t& unit) {
  // The scan keeps one part per unit id, so an enemy the action already hit gets its existing part
  // back. An index stays usable when a later append moves the parts, which a reference would not.
  for (std::size_t i = 0; i < order.targets.size(); ++i)
    if (order.targets[i].object_id == unit.id) return i;
  order.targets.emplace_back(unit);
  return order.targets.size() - 1;
}

}  // namespace detail_leader_defeat

bool leader_alive(const battle::system_t& system) {
  for (const auto& [id, object] : system.units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    // A fraction of a point counts as dead: a boss at 0.5 no longer holds its side, one at 1.0
    // does.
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
  // The record's own class picks the treatment. A record of neither kind adds nothing here, though
  // walk_pending has already taken its entry out of the map.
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

void call_off_pending_of(const dead_id_set_t& dead, act::action_t& order) {
  detail_leader_defeat::walk_pending([&](const data::reserve_t<0>& r) { return dead.count(r.id) != 0; },
                                     [&](const data::reserve_t<0>& r) { call_off_pending_effect(r, order); });
}

void call_off_all_pending(act::action_t& order) {
  detail_leader_defeat::walk_pending([](const data::reserve_t<0>&) { return true; },
                                     [&](const data::reserve_t<0>& r) { call_off_pending_effect(r, order); });
}

void call_off_pending_orders(battle::system_t& system, const unit::unit_t& owner, act::order_list_t& orders,
                             const std::shared_ptr<unit::unit_t>& other) {
  // Copied so that the predicate needs nothing of the owner while the call-offs run.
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

void settle_deaths_in_action(act::action_t& order, unit::unit_t* actor, const dead_id_set_t& dead,
                             const removal_check_t& removal) {
  if (!order.system) return;
  battle::system_t& system = *order.system;
  // Bosses killed by this action must already read below 1 here; otherwise only the effects of the
  // dead set are called off.
  if (leader_alive(system)) {
    call_off_pending_of(dead, order);
    return;
  }
  call_off_all_pending(order);
  std::vector<gameid::UNIT_ID> swept = step::sweep_removed_lowers(system);
  if (!swept.empty()) push_erase_actors(order, std::move(swept));
  for (const std::shared_ptr<unit::unit_t>& e : detail_leader_defeat::enemies_of(system)) {
    const std::size_t part = detail_leader_defeat::part_of(order, *e);
    // Set before the removal check runs, which expects the mark in place; on a reused part it
    // replaces the value stored earlier.
    order.targets[part].doa_value = INT32_MIN;
    auto hide = std::make_unique<act::dead_to_hide_like_so>();
    hide->unit = e->id;
    hide->info_key = e->current_row ? e->current_row->id() : 0;
    hide->animate = true;
    hide->instant = false;
    order.suborders.push_back(std::move(hide));
    if (removal) removal(order, part, actor, e);
    // Nonzero foe flags do not guarantee this class, so the cast can fail; such a unit is hidden
    // like the rest and drops nothing.
    auto* enemy = dynamic_cast<unit::enemy_unit_t*>(e.get());
    if (!enemy || enemy->state().carried_items.empty()) continue;
    defeat_reports_t reports;
    // The callback refers to system and order, so it must not be kept beyond this call.
    reports.item = [&system, &order](unit::unit_t&, const std::shared_ptr<unit::litem_t>& item,
                                     const Interface::node_ptr& command, const std::shared_ptr<void>& handle) {
      if (!item) return;
      present_item_drop(system, command, *item, handle, 0.1);
      auto discard = std::make_unique<act::discard_object_t<4>>();
      // The part shares ownership of the dropped object; without a handle the item itself takes
      // that place.
      discard->object = handle ? handle : std::static_pointer_cast<void>(item);
      order.suborders.push_back(std::move(discard));
    };
    // Entries with id 0 are passed over: ids 7, 0, 9 lead to two drops.
    for (const data::item_t& item : enemy->take_items())
      if (item.id != 0) drop_item_near(system, 5, *e, item, reports);
  }
}

void settle_death_in_step(act::order_list_t& orders, unit::unit_t& dead, const std::shared_ptr<unit::unit_t>& killer,
                          double wait) {
  if (!dead.system) return;
  battle::system_t& system = *dead.system;
  if (leader_alive(system)) {
    call_off_pending_orders(system, dead, orders, killer);
    return;
  }
  call_off_all_pending_orders(system, orders, killer);
  step::push_del_unit_actors(system, orders);
  for (const std::shared_ptr<unit::unit_t>& e : detail_leader_defeat::enemies_of(system)) {
    // The enemy leaves the unit map at once, whereas the action form does not erase it. The
    // pointer e keeps it alive for the row, state and item reads below.
    system.units.erase(e->id);
    auto hide = std::make_shared<act::dead_to_hide_like_t>(killer ? 2 : 1);
    // With enemy 12 and killer 7 the order gets unit 0 and the list {12, 7}; without a killer it
    // gets unit 12 and no list. The same killer is paired with every enemy, even those it never
    // struck.
    if (killer) {
      hide->unit = 0;
      hide->units = {e->id, killer->id};
    } else {
      hide->unit = e->id;
    }
    hide->follow_chain = false;
    hide->wait_idle = true;
    hide->target = e->id;
    hide->info_key = e->current_row ? e->current_row->id() : 0;
    hide->instant = true;
    hide->delay = wait;
    orders.push_back(std::move(hide));
    auto* enemy = dynamic_cast<unit::enemy_unit_t*>(e.get());
    if (!enemy || enemy->state().carried_items.empty()) continue;
    defeat_reports_t reports;
    // The discard order names the carrier by id, so the callback keeps the number and not the
    // unit.
    const gameid::UNIT_ID carrier = e->id;
    reports.item = [&system, &orders, carrier](unit::unit_t&, const std::shared_ptr<unit::litem_t>& item,
                                               const Interface::node_ptr& command,
                                               const std::shared_ptr<void>& handle) {
      if (!item) return;
      present_item_drop(system, command, *item, handle, 0.1);
      auto discard = std::make_shared<act::discard_t>();
      discard->unit = carrier;
      discard->follow_chain = false;
      discard->wait_idle = false;
      discard->objects.push_back(handle ? handle : std::static_pointer_cast<void>(item));
      orders.push_back(std::move(discard));
    };
    // The hide order is already in the list, so an enemy's discards come after it.
    for (const data::item_t& item : enemy->take_items())
      if (item.id != 0) drop_item_near(system, 5, *e, item, reports);
  }
}

}  // namespace varune::battle::logic
