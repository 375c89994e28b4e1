#include "interface/act/busy_chain.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace varune::battle::act {

namespace detail_busy_chain {

// A search that found nothing stands for "nothing queued": a command on the
// node the search covers, which runs at once.
node_ptr or_nothing_queued(Interface::interface_t& iface, node_ptr found, bool main) {
  if (found) return found;
  return (main ? iface.main_node() : iface.blocking_node())->push(node_ptr());
}

// The sorted distinct actors of a list.
std::vector<UNIT_ID> actor_list(std::vector<UNIT_ID> units) {
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  return units;
}

// "last_actors_command" of the main or the second container.
node_ptr last_actors(Interface::interface_t& iface, const std::vector<UNIT_ID>& units, bool main) {
  node_ptr found = main ? iface.join_after_unit_list_main(units) : iface.join_after_unit_list(units);
  return found;
}

// A wait on the core's second node of the main timeline ("sub_node") that
// finishes once `last` has been run and released (on its first step when
// there is none). Commands after it belong to the main container, where
// the next step of the same unit finds them.
node_ptr wait_after(Interface::interface_t& iface, const node_ptr& last) {
  std::weak_ptr<const void> watched = last;
  return iface.second_pusher()->push(iface.make_wait_watch(std::move(watched)));
}

}  // namespace detail_busy_chain

using detail_busy_chain::actor_list;
using detail_busy_chain::last_actors;
using detail_busy_chain::or_nothing_queued;
using detail_busy_chain::wait_after;

busy_note_t note_busy_unit(play_context_t& ctx, std::int32_t kind, UNIT_ID unit, std::int32_t key) {
  busy_note_t note;
  note.chained = kind == kBusyMove && ctx.moved_units.count(unit) != 0;
  note.previous = (ctx.busy_kind == kind && kind != kBusyAction) ? 0 : ctx.busy_unit;
  ctx.busy_unit = unit;
  ctx.busy_kind = kind;
  ctx.busy_key = key;
  ctx.busy_watch.reset();
  if (kind == kBusyMove) {
    ctx.moved_units.insert(unit);
  } else {
    ctx.moved_units.clear();
  }
  return note;
}

void join_busy_stopper(play_context_t& ctx, node_ptr& pred, UNIT_ID unit, bool chained, bool warp) {
  if (!chained) {
    node_ptr old = (warp && ctx.scratch_node) ? ctx.scratch_node : ctx.join_stopper;
    if (old && pred) {
      pred->push(old);
      auto next = std::make_shared<driver::stopper_t>();
      next->watched.push_back(pred);
      pred = old->push(node_ptr(std::move(next)));
    }
  }
  ctx.chain_ends[unit] = pred;
}

node_ptr busy_predecessor(play_context_t& ctx, UNIT_ID user, const std::vector<subject_t>& targets, std::int32_t key,
                          bool warp) {
  Interface::interface_t& iface = *ctx.interface;
  const std::int32_t prev_kind = ctx.previous_busy_kind;
  ctx.previous_busy_kind = kBusyAction;
  node_ptr pred;
  if (key != 0 && key == ctx.busy_key && ctx.busy_kind == kBusyAction) pred = ctx.busy_watch.lock();
  const busy_note_t note = note_busy_unit(ctx, kBusyAction, user, key);
  if (!pred) {
    if (warp) {
      // "last_actor_command"; an empty answer waits for nothing.
      pred = or_nothing_queued(iface, iface.join_after_unit(user, false), false);
    } else {
      std::vector<UNIT_ID> units{user};
      if (note.previous != 0) units.push_back(note.previous);
      for (const subject_t& target : targets) units.push_back(target.object_id);
      units = actor_list(std::move(units));
      if (ctx.search_main != 0) {
        pred = or_nothing_queued(iface, last_actors(iface, units, true), true);
      } else {
        pred = wait_after(iface, last_actors(iface, units, false));
      }
    }
  }
  if (prev_kind == kBusyMove) pred = pred->push(iface.make_wait_time(0.25));
  ctx.search_main = 0;
  ctx.busy_watch = pred;
  join_busy_stopper(ctx, pred, user, note.chained, warp);
  return pred;
}

node_ptr busy_move_predecessor(play_context_t& ctx, UNIT_ID unit) {
  Interface::interface_t& iface = *ctx.interface;
  ctx.previous_busy_kind = kBusyMove;
  const busy_note_t note = note_busy_unit(ctx, kBusyMove, unit, 0);
  std::vector<UNIT_ID> units{unit};
  if (note.previous != 0) units.push_back(note.previous);
  units = actor_list(std::move(units));
  node_ptr pred;
  if (!note.chained && ctx.search_main == 0) {
    pred = wait_after(iface, last_actors(iface, units, false));
  } else {
    ctx.search_main = 0;
    pred = or_nothing_queued(iface, last_actors(iface, units, true), true);
  }
  join_busy_stopper(ctx, pred, unit, false, false);
  return pred;
}

}  // namespace varune::battle::act
