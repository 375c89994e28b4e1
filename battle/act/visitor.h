/*
 * Gives code that plays or prints presentation records one entry point per concrete record type,
 * through two separate abstract interfaces: one for whole orders, one for suborders. Overload
 * resolution on the record's static type picks the function at compile time, so a caller must hold
 * the record as its own type before it calls visit. Neither class keeps state or fixes an order of
 * calls; what carries over from one record to the next belongs to the derived visitor. Records
 * arrive by non-const reference, so a visitor may change them.
 */
#pragma once
// Visitors over the order records: one overload per kind. The presentation's
// order player and the test dump are visitors; battle/ links neither.
#include "battle/act/action.h"
#include "battle/act/orders.h"
#include "battle/act/suborders.h"

namespace varune::battle::act {

// Every overload is pure, so a class that leaves one out stays abstract and cannot be
// instantiated. A new order kind needs its overload here and an override in each concrete visitor,
// and the compiler points out those that lack it.
class order_visitor {
 public:
  // Virtual so that a concrete visitor can be destroyed through a pointer to this interface.
  virtual ~order_visitor() = default;
  virtual void visit(turnend_t& record) = 0;
  virtual void visit(discard_t& record) = 0;
  virtual void visit(waited_discard_t& record) = 0;
  virtual void visit(on_enemy_t& record) = 0;
  virtual void visit(scope_t& record) = 0;
  virtual void visit(hide_t& record) = 0;
  virtual void visit(show_t& record) = 0;
  virtual void visit(hides_t& record) = 0;
  virtual void visit(marker_t& record) = 0;
  virtual void visit(marker_blind_t& record) = 0;
  virtual void visit(upd_marker_t& record) = 0;
  virtual void visit(speak_t& record) = 0;
  virtual void visit(show_alert_t& record) = 0;
  virtual void visit(show_anacoustic_t& record) = 0;
  virtual void visit(show_loss_t& record) = 0;
  virtual void visit(show_dark_t& record) = 0;
  virtual void visit(restore_the_world_t& record) = 0;
  virtual void visit(log_t& record) = 0;
  virtual void visit(singly_od& record) = 0;
  virtual void visit(change_dp_t& record) = 0;
  virtual void visit(change_valet_turn_t& record) = 0;
  virtual void visit(pop_item_t& record) = 0;
  virtual void visit(add_valet_cockpit_t& record) = 0;
  virtual void visit(imm_move_t& record) = 0;
  virtual void visit(actor_condition_t& record) = 0;
  virtual void visit(add_unit_actor_t& record) = 0;
  virtual void visit(change_aura_t& record) = 0;
  virtual void visit(change_hp_t& record) = 0;
  virtual void visit(change_lv_t& record) = 0;
  virtual void visit(change_tp_t& record) = 0;
  virtual void visit(dead_anime_t& record) = 0;
  virtual void visit(dead_to_hide_t& record) = 0;
  // Orders and suborders of like name are separate types: dead_to_hide_like_t comes here,
  // dead_to_hide_like_so goes to suborder_visitor.
  virtual void visit(dead_to_hide_like_t& record) = 0;
  virtual void visit(del_unit_actor_t& record) = 0;
  virtual void visit(end_hug_t& record) = 0;
  virtual void visit(flash_unit_t& record) = 0;
  virtual void visit(footer_t& record) = 0;
  virtual void visit(mirror_t& record) = 0;
  virtual void visit(modify_actor_t& record) = 0;
  virtual void visit(pop_hp_t& record) = 0;
  virtual void visit(se_speak_t& record) = 0;
  virtual void visit(move_t& record) = 0;
  virtual void visit(still_t& record) = 0;
  virtual void visit(action_t& record) = 0;
};

// Works like order_visitor but shares no base with it, so a class that handles both kinds must
// derive from both. Overriding only some of the overloads hides the others from calls made on the
// derived type.
class suborder_visitor {
 public:
  virtual ~suborder_visitor() = default;
  // Takes the instantiation with argument 0 alone; the same template with another argument is a
  // different type and would need an overload of its own.
  virtual void visit(show_log_t<0>& record) = 0;
  virtual void visit(discard_object_t<0>& record) = 0;
  virtual void visit(discard_objects_t<0>& record) = 0;
  virtual void visit(burn_item_t<0>& record) = 0;
  virtual void visit(shows_so<0>& record) = 0;
  virtual void visit(hides_so<0>& record) = 0;
  virtual void visit(dead_to_hide_like_so& record) = 0;
  virtual void visit(add_actor_t& record) = 0;
  virtual void visit(erase_actor_t& record) = 0;
  virtual void visit(erase_actors_t& record) = 0;
  virtual void visit(hide_actor_t& record) = 0;
  virtual void visit(modify_actor_s& record) = 0;
  virtual void visit(ignite_actor_t& record) = 0;
  virtual void visit(dash_actor_t& record) = 0;
  virtual void visit(begin_hug_so& record) = 0;
  virtual void visit(end_hug_so& record) = 0;
  virtual void visit(actor_condition_so& record) = 0;
  virtual void visit(change_aura_so& record) = 0;
  virtual void visit(show_hp_t& record) = 0;
  virtual void visit(show_dp_t& record) = 0;
  virtual void visit(show_tp_t& record) = 0;
  virtual void visit(show_levelup_t& record) = 0;
  virtual void visit(show_consumed_t& record) = 0;
  virtual void visit(add_valet_cockpit_so& record) = 0;
  virtual void visit(show_valet_turn_t& record) = 0;
  virtual void visit(footer_so& record) = 0;
  virtual void visit(scope_so& record) = 0;
  virtual void visit(marker_so& record) = 0;
  virtual void visit(marker_blind_so& record) = 0;
  virtual void visit(reset_marker_t& record) = 0;
  virtual void visit(update_marker_t& record) = 0;
  virtual void visit(hide_marker_t& record) = 0;
  virtual void visit(update_detect_so& record) = 0;
  virtual void visit(touch_ladar_so& record) = 0;
  virtual void visit(show_alert_so& record) = 0;
  virtual void visit(show_anacoustic_so& record) = 0;
  virtual void visit(the_world_so& record) = 0;
  virtual void visit(show_loss_so& record) = 0;
  virtual void visit(show_dark_so& record) = 0;
  virtual void visit(singly_so& record) = 0;
  virtual void visit(flash_unit_so& record) = 0;
  virtual void visit(effect_so& record) = 0;
  virtual void visit(sound_so& record) = 0;
  virtual void visit(shake_so& record) = 0;
  virtual void visit(drop_items_t& record) = 0;
  virtual void visit(combine_t& record) = 0;
};

}  // namespace varune::battle::act
