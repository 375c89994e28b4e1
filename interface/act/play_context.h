#pragma once
// The order player: plays the presentation orders of one battle step as
// commands on the presentation's timeline. One play context lives for one
// run; it links the orders of that run (unit chains, the action's
// stoppers), and its close returns the camera and lets held attachments go
// once every command of the run has finished.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <type_traits>

#include "battle/act/visitor.h"
#include "battle/ports/facade.h"

namespace varune::battle::act {

using Interface::node_ptr;
// A predecessor: a command, or a timeline's current node (main_node).
using push_ptr = std::shared_ptr<driver::has_push_t>;

struct play_context_t {
  explicit play_context_t(Interface::interface_t* iface);
  // Closes the run when nobody did.
  ~play_context_t();
  play_context_t(const play_context_t&) = delete;
  play_context_t& operator=(const play_context_t&) = delete;

  // Finishes the run: the camera return, then the pending token's release,
  // each after every command queued so far; then lets the members go.
  // Once: later calls do nothing.
  void close();
  // With camera_restore: the focus drop and the camera's return to the
  // remembered rectangle after `last`. Returns whether it pushed.
  bool close_camera(const push_ptr& last);
  // With a pending token: a callback holding a copy of it after `pred`, so
  // the token expires there. Returns whether it pushed.
  bool close_pending(const push_ptr& pred);
  // Closes the pending token after `pred`; then the unit's actor keeps
  // `object` attached until this context closes.
  void hold_until_close(const push_ptr& pred, UNIT_ID unit, std::shared_ptr<void> object);
  template <class T>
  void hold_until_close(const push_ptr& pred, UNIT_ID unit, const std::shared_ptr<T>& object) {
    hold_until_close(pred, unit, std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object)));
  }

  Interface::interface_t* interface;
  std::map<UNIT_ID, push_ptr> chain_ends;  // per unit, the last command of its chain
  node_ptr join_stopper;                   // holds the last action's actors
  node_ptr scratch_node;                   // the next-action stopper
  bool held = false;                       // set by hold_until_close
  UNIT_ID busy_unit = 0;
  std::int32_t busy_kind = 0;              // 1 movement, 2 action
  std::int32_t busy_key = 0;
  std::weak_ptr<driver::node_t> busy_watch;
  std::int32_t search_main = 0;
  std::set<UNIT_ID> moved_units;
  std::int32_t previous_busy_kind = 0;
  rect_t camera_position{0, 0, 0, 0};      // where the camera returns to
  std::int32_t camera_value = 0;           // the unit the focus belonged to
  bool camera_restore = false;
  std::shared_ptr<int> pending_token;
  bool closed = false;                     // close() ran; a second close does nothing
};

// Plays a list in order (null entries skipped) in a context of its own.
void play_orders(Interface::interface_t& iface, const order_list_t& orders);
// The same with every unit's chain starting after `chain`: an order that
// follows its unit's chain comes after that command (or after the unit's
// earlier orders of the list). Without a command it is play_orders.
void play_orders_after(Interface::interface_t& iface, const node_ptr& chain, const order_list_t& orders);

// The common play step of the top-level orders: skips an inactive order,
// chooses the predecessor (the unit's chain end, a wait for the unit's
// actor, the unit's last commands, the main node or everything queued),
// runs `body` after it and records the chain end.
// The body returns the command after which the unit's chain goes on (empty:
// nothing to record; `pred` itself: the next order of the unit forks here).
using body_t = std::function<push_ptr(Interface::interface_t& iface, const push_ptr& pred)>;
void play_toppable(play_context_t& ctx, toppable_t& order, const body_t& body);

// The movement rhythm that movement orders keep between runs: 0 none, +1
// the last rhythm step was diagonal, -1 straight.
std::int32_t& move_rhythm();

// The order player: one visit per kind (top-level orders take their
// predecessor, so the timing around them holds).
class order_player_t : public order_visitor {
 public:
  explicit order_player_t(play_context_t& ctx) : ctx_(ctx) {}

  void visit(turnend_t& record) override;
  void visit(discard_t& record) override;
  void visit(waited_discard_t& record) override;
  void visit(on_enemy_t& record) override;
  void visit(scope_t& record) override;
  void visit(hide_t& record) override;
  void visit(show_t& record) override;
  void visit(hides_t& record) override;
  void visit(marker_t& record) override;
  void visit(marker_blind_t& record) override;
  void visit(upd_marker_t& record) override;
  void visit(speak_t& record) override;
  void visit(show_alert_t& record) override;
  void visit(show_anacoustic_t& record) override;
  void visit(show_loss_t& record) override;
  void visit(show_dark_t& record) override;
  void visit(restore_the_world_t& record) override;
  void visit(log_t& record) override;
  void visit(singly_od& record) override;
  void visit(change_dp_t& record) override;
  void visit(change_valet_turn_t& record) override;
  void visit(pop_item_t& record) override;
  void visit(add_valet_cockpit_t& record) override;
  void visit(imm_move_t& record) override;
  void visit(actor_condition_t& record) override;
  void visit(add_unit_actor_t& record) override;
  void visit(change_aura_t& record) override;
  void visit(change_hp_t& record) override;
  void visit(change_lv_t& record) override;
  void visit(change_tp_t& record) override;
  void visit(dead_anime_t& record) override;
  void visit(dead_to_hide_t& record) override;
  void visit(dead_to_hide_like_t& record) override;
  void visit(del_unit_actor_t& record) override;
  void visit(end_hug_t& record) override;
  void visit(flash_unit_t& record) override;
  void visit(footer_t& record) override;
  void visit(mirror_t& record) override;
  void visit(modify_actor_t& record) override;
  void visit(pop_hp_t& record) override;
  void visit(se_speak_t& record) override;
  void visit(move_t& record) override;
  void visit(still_t& record) override;
  void visit(action_t& record) override;

 private:
  play_context_t& ctx_;
};

}  // namespace varune::battle::act
