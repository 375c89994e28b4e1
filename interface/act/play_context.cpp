/*
 * Turns a list of orders into commands pushed onto the interface's timeline. play_orders_after
 * opens one play_context_t per run and sends the orders through order_player_t in list order. The
 * visits build commands through play_toppable, which picks a predecessor and records where a
 * unit's chain goes on, or hand over to play_short, play_move, play_still and play_action. The
 * context carries state from earlier orders to later ones, so list order matters, and close has to
 * come last because it queues its work behind what was pushed before.
 */
#include "interface/act/play_context.h"

#include <limits>
#include <utility>

#include "interface/act/action_sequence.h"
#include "interface/act/move_orders.h"
#include "interface/act/short_orders.h"

namespace varune::battle::act {

namespace detail_play_context {

// Where nothing is queued for the units: a placeholder on the node a
// last-command search starts from (what the search itself gives when
// nothing matches).
push_ptr nothing_queued(Interface::interface_t& iface, bool main) {
  return (main ? iface.main_node() : iface.blocking_node())->push(node_ptr());
}

// The command after the last commands of the order's units: in the main
// container with `main`, else in the blocking one.
push_ptr after_units(Interface::interface_t& iface, const toppable_t& order, bool main) {
  node_ptr found;
  // The single unit takes precedence over the list. play_toppable merges the two before calling
  // here, so no unit is left out when both are set.
  if (order.unit != 0) {
    found = iface.join_after_unit(order.unit, !main);
  } else if (main) {
    found = iface.join_after_unit_list_main(order.units);
  } else {
    found = iface.join_after_unit_list(order.units);
  }
  if (!found) return nothing_queued(iface, main);
  return found;
}

}  // namespace detail_play_context

std::int32_t& move_rhythm() {
  // A function-local static: the value outlives every play context and is shared by all runs until
  // something writes it.
  static std::int32_t rhythm = 0;
  return rhythm;
}

play_context_t::play_context_t(Interface::interface_t* iface) : interface(iface) {}

// Covers a run left early, for example by an exception. After an explicit close it does nothing.
play_context_t::~play_context_t() { close(); }

bool play_context_t::close_camera(const push_ptr& last) {
  if (!camera_restore) return false;
  // Lowered before the remaining checks, so the return is tried once: without an interface or
  // `last` it is dropped, not postponed.
  camera_restore = false;
  if (!interface || !last) return false;
  push_ptr drop = last->push(interface->make_drop_focus_callback());
  // Pushed on the drop instead of on `last`, so that the camera return follows the focus drop.
  drop->push(interface->camera_look_at_rect(camera_value, camera_position, std::numeric_limits<float>::quiet_NaN()));
  return true;
}

bool play_context_t::close_pending(const push_ptr& pred) {
  if (!pending_token) return false;
  // The context gives up its reference first, even if nothing can be pushed. In that case the
  // local reference ends with this call; otherwise the callback's copy carries the token on.
  std::shared_ptr<int> token = std::move(pending_token);
  pending_token.reset();
  if (!interface || !pred) return false;
  pred->push(interface->make_callback_copy(token));
  return true;
}

void play_context_t::hold_until_close(const push_ptr& pred, UNIT_ID unit, std::shared_ptr<void> object) {
  // Runs before the argument check, so even a null object ends the previous hold. With two holds
  // in a row, the first creates token A; the second hands A to a callback after its own `pred` and
  // creates token B, which stays pending until close.
  close_pending(pred);
  if (!object || !interface || !pred) return;
  if (!pending_token) pending_token = std::make_shared<int>(0);
  pred->push(interface->hold_attachment(unit, std::move(object), pending_token));
  held = true;
}

void play_context_t::close() {
  if (closed) return;
  // Set before any work, so a nested call or the destructor finds the run already closed.
  closed = true;
  if (interface) {
    if (camera_restore) close_camera(interface->main_node()->then_all());
    // then_all is asked for again, so the token's release also comes behind the camera commands
    // queued just above.
    if (pending_token) close_pending(interface->main_node()->then_all());
  }
  pending_token.reset();
  moved_units.clear();
  busy_watch.reset();
  scratch_node.reset();
  join_stopper.reset();
  chain_ends.clear();
}

void play_orders(Interface::interface_t& iface, const order_list_t& orders) { play_orders_after(iface, nullptr, orders); }

void play_orders_after(Interface::interface_t& iface, const node_ptr& chain, const order_list_t& orders) {
  play_context_t ctx(&iface);
  if (chain) {
    for (const std::shared_ptr<order_t>& order : orders) {
      const auto* top = dynamic_cast<const toppable_t*>(order.get());
      // Seeded under the single unit's id, the key play_toppable looks up. This pass finishes
      // before any order plays, so results recorded later replace the seed and are not overwritten
      // by it.
      if (top && top->unit != 0) ctx.chain_ends.try_emplace(top->unit, chain);
    }
  }
  order_player_t player(ctx);
  for (const std::shared_ptr<order_t>& order : orders) {
    if (order) order->accept(player);
  }
  ctx.close();
}

void play_toppable(play_context_t& ctx, toppable_t& order, const body_t& body) {
  // An inactive order leaves without a trace: its chain end and its fresh flag stay as they were.
  if (!order.is_active() || !ctx.interface) return;
  Interface::interface_t& iface = *ctx.interface;
  push_ptr pred;
  const bool has_units = order.unit != 0 || !order.units.empty();
  bool chained = false;
  if (has_units && order.follow_chain) {
    chained = true;
    pred = ctx.chain_ends[order.unit];  // a missing key: no chain end yet
  }
  // A chain end found above settles the predecessor, so wait_idle and lane count only when there
  // is none.
  if (!pred) {
    // The single unit joins the list for good (after the chain lookup).
    if (order.unit != 0 && !order.units.empty()) {
      // For example, unit 3 with units {5, 7} becomes units {5, 7, 3} and unit 0, so the search
      // below and the recording at the end cover all three.
      order.units.push_back(order.unit);
      order.unit = 0;
    }
    // Used only by the wait_idle branch; without wait_idle the units' last commands are searched
    // in the main container whatever the lane.
    const bool main = order.lane == 2;
    if (order.wait_idle && has_units) {
      // Wait until the units' actors ran everything queued for them: a
      // token released after their last commands, watched on the main node.
      auto token = std::make_shared<int>(0);
      std::weak_ptr<const void> watched = token;
      pred = iface.main_node()->push(iface.make_wait_watch(watched));
      // The callback takes over the token while `watched` holds it weakly, so the wait does not
      // keep alive the very thing it waits for.
      detail_play_context::after_units(iface, order, main)->push(iface.make_callback(std::move(token)));
    } else if (has_units) {
      pred = detail_play_context::after_units(iface, order, true);
    } else if (order.wait_idle) {
      // No unit to wait for: the order starts from the current main node instead of behind
      // everything queued, as the last branch does.
      pred = iface.main_node();
    } else {
      pred = iface.main_node()->then_all();
    }
  }
  // Set only while the body runs. The context usually lives on the caller's stack, so the order
  // must not keep a pointer to it.
  order.context = &ctx;
  push_ptr result = body ? body(iface, pred) : push_ptr();
  order.context = nullptr;
  // An empty result leaves the earlier chain end in place, so the unit's next order follows the
  // same command as this one did.
  if (chained && result) {
    if (order.unit != 0) ctx.chain_ends[order.unit] = result;
    for (UNIT_ID u : order.units) ctx.chain_ends[u] = result;
  }
  order.fresh = false;
}

// --- the order player ---

void order_player_t::visit(turnend_t& record) {
  // Pushes no command: the reset takes effect while the list is being played, not at a point on
  // the timeline.
  if (record.reset_rhythm) move_rhythm() = 0;
}

namespace detail_play_context {
push_ptr discard_body(Interface::interface_t& iface, const push_ptr& pred, const discard_t& record) {
  // Copied because the callback takes its list by move, while the record is const here and keeps
  // its own references.
  std::vector<std::shared_ptr<void>> objects = record.objects;
  return pred->push(iface.make_release_all_callback(std::move(objects)));
}
}  // namespace detail_play_context

void order_player_t::visit(discard_t& record) {
  play_toppable(ctx_, record, [&record](Interface::interface_t& iface, const push_ptr& pred) {
    return detail_play_context::discard_body(iface, pred, record);
  });
}

void order_player_t::visit(waited_discard_t& record) {
  play_toppable(ctx_, record, [&record](Interface::interface_t& iface, const push_ptr& pred) {
    push_ptr after = pred;
    // A zero or negative delay adds no wait command, and the release then follows `pred` directly.
    if (record.delay > 0.0) after = pred->push(iface.make_wait_time(record.delay));
    return detail_play_context::discard_body(iface, after, record);
  });
}

void order_player_t::visit(on_enemy_t& record) {
  play_toppable(ctx_, record, [&record](Interface::interface_t& iface, const push_ptr& pred) -> push_ptr {
    play_context_t* ctx = record.context;
    // Without a held attachment or a stopper there is nothing to join; returning `pred` makes the
    // unit's next order fork from the same point.
    if (!ctx || !ctx->held || !ctx->join_stopper) return pred;
    node_ptr stopper = std::move(ctx->join_stopper);
    ctx->join_stopper.reset();
    iface.main_node()->push(stopper);  // a new root of the main container
    // The same stopper is pushed a second time, now after `pred`, which ties the main container's
    // root to this unit's chain.
    node_ptr result = pred->push(stopper);
    // A fresh stopper watching the joined one takes its place, so a later on_enemy_t in this run
    // joins behind this one.
    auto next = std::make_shared<driver::stopper_t>();
    next->watched.push_back(result);
    ctx->join_stopper = std::move(next);
    return result;
  });
}

// The short orders (short_orders.cpp); imm_move_t is a movement order.
void order_player_t::visit(scope_t& record) { play_short(ctx_, record); }
void order_player_t::visit(hide_t& record) { play_short(ctx_, record); }
void order_player_t::visit(show_t& record) { play_short(ctx_, record); }
void order_player_t::visit(hides_t& record) { play_short(ctx_, record); }
void order_player_t::visit(marker_t& record) { play_short(ctx_, record); }
void order_player_t::visit(marker_blind_t& record) { play_short(ctx_, record); }
void order_player_t::visit(upd_marker_t& record) { play_short(ctx_, record); }
void order_player_t::visit(speak_t& record) { play_short(ctx_, record); }
void order_player_t::visit(show_alert_t& record) { play_short(ctx_, record); }
void order_player_t::visit(show_anacoustic_t& record) { play_short(ctx_, record); }
void order_player_t::visit(show_loss_t& record) { play_short(ctx_, record); }
void order_player_t::visit(show_dark_t& record) { play_short(ctx_, record); }
void order_player_t::visit(restore_the_world_t& record) { play_short(ctx_, record); }
void order_player_t::visit(log_t& record) { play_short(ctx_, record); }
void order_player_t::visit(singly_od& record) { play_short(ctx_, record); }
void order_player_t::visit(change_dp_t& record) { play_short(ctx_, record); }
void order_player_t::visit(change_valet_turn_t& record) { play_short(ctx_, record); }
void order_player_t::visit(pop_item_t& record) { play_short(ctx_, record); }
void order_player_t::visit(add_valet_cockpit_t& record) { play_short(ctx_, record); }
// Goes through play_toppable, so the body's result becomes the chain end when the order follows
// its unit's chain.
void order_player_t::visit(imm_move_t& record) {
  play_toppable(ctx_, record, [&record](Interface::interface_t& iface, const push_ptr& pred) {
    return imm_move_body(iface, pred, record);
  });
}
void order_player_t::visit(actor_condition_t& record) { play_short(ctx_, record); }
void order_player_t::visit(add_unit_actor_t& record) { play_short(ctx_, record); }
void order_player_t::visit(change_aura_t& record) { play_short(ctx_, record); }
void order_player_t::visit(change_hp_t& record) { play_short(ctx_, record); }
void order_player_t::visit(change_lv_t& record) { play_short(ctx_, record); }
void order_player_t::visit(change_tp_t& record) { play_short(ctx_, record); }
void order_player_t::visit(dead_anime_t& record) { play_short(ctx_, record); }
void order_player_t::visit(dead_to_hide_t& record) { play_short(ctx_, record); }
void order_player_t::visit(dead_to_hide_like_t& record) { play_short(ctx_, record); }
void order_player_t::visit(del_unit_actor_t& record) { play_short(ctx_, record); }
void order_player_t::visit(end_hug_t& record) { play_short(ctx_, record); }
void order_player_t::visit(flash_unit_t& record) { play_short(ctx_, record); }
void order_player_t::visit(footer_t& record) { play_short(ctx_, record); }
void order_player_t::visit(mirror_t& record) { play_short(ctx_, record); }
void order_player_t::visit(modify_actor_t& record) { play_short(ctx_, record); }
void order_player_t::visit(pop_hp_t& record) { play_short(ctx_, record); }
void order_player_t::visit(se_speak_t& record) { play_short(ctx_, record); }

// Busy orders choose their own predecessor (the busy chain).
void order_player_t::visit(move_t& record) { play_move(ctx_, record); }
// The visit itself does no chain lookup or recording; it passes the context on, with the busy
// fields that link such orders.
void order_player_t::visit(still_t& record) { play_still(ctx_, record); }
void order_player_t::visit(action_t& record) { play_action(ctx_, record); }

}  // namespace varune::battle::act
