/*
 * Decides whether an NPC hides, stays as it is or shows again, and builds the orders for the
 * change. The NPC members at the end ask for a decision and pass 1 to a hide builder and 2 to a
 * show builder. The builders share the unit's hide token, its applied hide level and the
 * controller's hidden flag. The decisions keep the second of the last contact on the controller,
 * so that an unforced show waits a little after it.
 */
#include "battle/step/hiding.h"

#include <algorithm>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/unit/controllers.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/npc.h"
#include "battle/unit/valet.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace detail_hiding {

// A unit without a controller has no place for the flag and is passed over.
void set_hidden(unit::npc_unit_t& unit, bool hidden) {
  if (unit.ai_controller) unit.ai_controller->hidden = hidden;
}

// The show flags of every action order of the list (and of its target
// entries) that have none yet.
void fix_show_flags(act::order_list_t& orders, bool shown_value) {
  // Entries that are not actions, null ones included, fail the cast and are left alone.
  for (const auto& order : orders) {
    auto* action = dynamic_cast<act::action_t*>(order.get());
    if (!action) continue;
    // (reserved_byte, camera_allowed) is the order's pair, (flag_a, flag_b)
    // a target's: a value and the show flag.
    if (!action->camera_allowed) {
      // Setting the flag together with the value makes the first call final. Orders fixed as true
      // by a hide keep that value when push_show later passes false over the same list.
      action->reserved_byte = shown_value ? 1 : 0;
      action->camera_allowed = true;
    }
    // Each target has its own flag, so one added to an already fixed action still gets its value
    // on the next call.
    for (act::subject_t& target : action->targets) {
      if (!target.flag_b) {
        target.flag_a = shown_value;
        target.flag_b = true;
      }
    }
  }
}

// Steps 1 and 3 of both hide forms: false when the unit is hidden that
// way already.
bool take_hide_token(unit::npc_unit_t& unit, double& opacity) {
  // Set before the early return, so the flag holds even when no new order is needed.
  set_hidden(unit, true);
  opacity = unit.hide_level();
  // Only the token's lifetime matters here, not the number in it. If the level goes from 0.3 to
  // 0.5, the same token is kept and true asks for a new order; a second call at 0.5 returns false.
  if (!unit.hide_token) {
    unit.hide_token = std::make_shared<std::int32_t>(0);
  } else if (unit.applied_hide_level == opacity) {
    return false;
  }
  unit.applied_hide_level = opacity;
  return true;
}

// A unit with less than 1 life is never near. Single cells in columns 2 and 6 of one row are 4
// apart and count; columns 2 and 7 do not.
bool near(const unit::unit_t& other, const unit::unit_t& unit) {
  return other.life() >= 1.0 && rect_distance(to_rect(other.has_area_t::area), to_rect(unit.has_area_t::area)) <= 4;
}

// Steps 2 and 3: false when no contact test is to run.
bool contact_test_due(unit::npc_unit_t& unit) {
  system_t* system = unit.system;
  // Callers use unit.system without a check after a true result, so this test must stay.
  if (!system) return false;
  // At turn second 1 or below the test is put off until the system's logic is ready, unless
  // hiding_recheck asks for it now.
  if (!unit.hiding_recheck && system->turn_second <= 1 && !system->logic_ready()) {
    system->defer_turn_end(unit, true);
    return false;
  }
  // The recheck request serves once, and the false below is the counterpart of the deferral above.
  unit.hiding_recheck = false;
  system->defer_turn_end(unit, false);
  return true;
}

// Needs both controller and system. The decisions check the first themselves and get the second
// from contact_test_due.
std::int32_t stamp(unit::npc_unit_t& unit) {
  unit.ai_controller->near_turn = static_cast<std::uint32_t>(unit.system->turn_second);
  return 1;
}

std::int32_t no_contact(const unit::npc_unit_t& unit, bool force) {
  const std::uint32_t turn = unit.system ? static_cast<std::uint32_t>(unit.system->turn_second) : 0u;
  // After a contact at second 5, second 6 still gives 0 (6 < 6 fails) and second 7 gives 2. Force
  // skips this wait. Without a system the turn is 0 and the unsigned comparison cannot hold.
  if (force || unit.ai_controller->near_turn + 1u < turn) return 2;
  return 0;
}

}  // namespace detail_hiding

namespace dh = detail_hiding;

void hide_unit_orders(unit::npc_unit_t& unit, act::order_list_t& orders, const unit::unit_t* cause) {
  dh::set_hidden(unit, true);
  // Runs before the hide order is appended, so only orders already in the list are fixed.
  dh::fix_show_flags(orders, true);
  double opacity = 0.0;
  if (!dh::take_hide_token(unit, opacity)) return;
  auto order = std::make_shared<act::hide_t>();
  if (!cause) {
    order->unit = unit.id;
    order->follow_chain = false;
    order->wait_idle = true;
  } else {
    order->unit = cause->id;
    order->follow_chain = false;
    Interface::interface_t* view = unit.system ? unit.system->interface.get() : nullptr;
    // Under a cause, the order waits for idle only if the view currently shows this NPC; without a
    // view it does not wait.
    order->wait_idle = view && view->actor_is_shown(unit.id);
  }
  order->object = unit.hide_token;
  order->opacity = opacity;
  order->object_unit = unit.id;
  order->mode = 2;
  orders.push_back(std::move(order));
}

void hide_unit_part(unit::npc_unit_t& unit, act::action_t& order) {
  double opacity = 0.0;
  if (!dh::take_hide_token(unit, opacity)) return;
  auto part = std::make_unique<act::hides_so<7>>();
  // The weak pointer lets the part follow the token without keeping it alive.
  part->elements.emplace_back(unit.id, opacity, std::weak_ptr<void>(unit.hide_token));
  part->mode = 2;
  order.suborders.push_back(std::move(part));
}

void push_show(unit::npc_unit_t& unit, act::order_list_t& orders, bool animate, const unit::unit_t* cause) {
  // Without a token there is no hide to end, and only the flags below are updated.
  if (unit.hide_token) {
    auto discard = std::make_shared<act::discard_t>();
    discard->objects.push_back(unit.hide_token);
    discard->unit = unit.id;
    discard->follow_chain = false;
    discard->wait_idle = true;
    if (animate) {
      // This token is separate from the hide token. It serves the show order and then passes to
      // the waited discard with its 0.1 delay.
      auto token = std::make_shared<std::int32_t>(0);
      auto show = std::make_shared<act::show_t>();
      show->unit = unit.id;
      show->follow_chain = false;
      show->wait_idle = true;
      show->object = token;
      show->object_unit = unit.id;
      show->mode = 1;
      show->flag_a = true;
      orders.push_back(std::move(show));
      auto wait = std::make_shared<act::waited_discard_t>();
      wait->unit = unit.id;
      wait->delay = 0.1;
      wait->objects.push_back(std::move(token));
      orders.push_back(std::move(wait));
    } else if (cause) {
      // The cause counts only when nothing is animated; with animation the discard stays under the
      // NPC.
      discard->unit = cause->id;
      discard->wait_idle = false;
    }
    // Added last, so the hide token is given up after the show and its wait. The discard has its
    // own reference, which makes the reset below harmless to it.
    orders.push_back(std::move(discard));
    unit.applied_hide_level = 1.0;
    unit.hide_token.reset();
  }
  dh::set_hidden(unit, false);
  // Runs after the pushes, so the new orders are covered too, unlike in hide_unit_orders.
  dh::fix_show_flags(orders, false);
}

void show_unit_part(unit::npc_unit_t& unit, act::action_t& order, bool animate) {
  if (unit.hide_token) {
    if (animate) {
      auto token = std::make_shared<std::int32_t>(0);
      auto show = std::make_unique<act::shows_so<3>>();
      show->elements.emplace_back(unit.id, std::weak_ptr<void>(token));
      show->option_a = 1;
      show->option_b = 0;
      show->mode = 1;
      order.suborders.push_back(std::move(show));
      auto keep = std::make_unique<act::discard_object_t<6>>();
      keep->object = std::move(token);
      order.suborders.push_back(std::move(keep));
    }
    auto discard = std::make_unique<act::discard_object_t<3>>();
    discard->object = std::move(unit.hide_token);
    order.suborders.push_back(std::move(discard));
    unit.applied_hide_level = 1.0;
    unit.hide_token.reset();
  }
  dh::set_hidden(unit, false);
}

std::int32_t hide_decision(unit::enemy_unit_t& unit, bool force) {
  // Guards stamp and no_contact, which both use the controller unchecked.
  if (!unit.ai_controller) return 0;
  if (dh::contact_test_due(unit)) {
    const std::shared_ptr<unit::unit_t> player = unit.system->active_player();
    if (player && dh::near(*player, unit)) return dh::stamp(unit);
  }
  return dh::no_contact(unit, force);
}

std::int32_t hide_decision(unit::valet_unit_t& unit, bool force) {
  if (!unit.ai_controller) return 0;
  if (dh::contact_test_due(unit)) {
    // The remembered unit is tried first, which can spare the scan over all units. Once it is gone
    // the lock gives null and the scan runs.
    if (const std::shared_ptr<unit::unit_t> remembered = unit.watcher.lock())
      if (dh::near(*remembered, unit)) return dh::stamp(unit);
    for (const auto& [id, object] : unit.system->units) {
      auto* other = dynamic_cast<unit::unit_t*>(object.get());
      if (!other || other == &unit || other->type_word().friend_flags() != 0) continue;
      if (other->current_row && other->current_row->has(info::fields::creature::standing)) continue;
      if (!dh::near(*other, unit)) continue;
      // The dynamic cast above has proved the type, so the static cast is enough, and it shares
      // ownership with the unit list.
      unit.watcher = std::static_pointer_cast<unit::unit_t>(object);
      return dh::stamp(unit);
    }
  }
  return dh::no_contact(unit, force);
}

double hidden_opacity(const unit::valet_unit_t& unit) {
  if (!unit.ai_controller) return 0.0;
  if (unit.system) {
    const std::shared_ptr<unit::unit_t> player = unit.system->active_player();
    if (player && player->has_passive(29)) return 0.0;
  }
  float best = 0.0f;
  // The callback is used only to visit rows: it answers false for each and keeps the largest
  // value. Rows of 0.3 and 0.5 give 0.5, and negative ones leave the starting 0.
  unit.has_passive_if(91, [&best](const info::passiveinf_t& row) {
    best = std::max(best, row.x());
    return false;
  });
  return best;
}

}  // namespace varune::battle::step

// The NPC kinds' hiding members: the decision and the orders above.
namespace varune::battle::unit {

void npc_unit_t::update_hiding(act::order_list_t& orders, std::int32_t force, const unit_t* cause) {
  if (!can_hide) return;
  enlist_hider();
  // A result of 0 leaves the orders untouched.
  const std::int32_t r = hiding_decision(force);
  if (r == 1) {
    step::hide_unit_orders(*this, orders, cause);
  } else if (r == 2) {
    step::push_show(*this, orders, false, cause);
  }
}

void npc_unit_t::pending_turn_end_orders(act::order_list_t& orders, std::int32_t mode) {
  update_hiding(orders, mode, nullptr);
}

void npc_unit_t::update_hiding_sub(act::action_t& order) {
  if (!can_hide) return;
  enlist_hider();
  // Always forced, so a unit without contact is shown at once. A contact found by the test still
  // gives 1.
  const std::int32_t r = hiding_decision(1);
  if (r == 1) {
    step::hide_unit_part(*this, order);
  } else if (r == 2) {
    step::show_unit_part(*this, order, false);
  }
}

std::int32_t enemy_unit_t::hiding_decision(std::int32_t force) { return step::hide_decision(*this, force != 0); }

std::int32_t valet_unit_t::hiding_decision(std::int32_t force) { return step::hide_decision(*this, force != 0); }

double valet_unit_t::hide_level() const { return step::hidden_opacity(*this); }

}  // namespace varune::battle::unit
