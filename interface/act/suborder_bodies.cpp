/*
 * Translates each sub-order into presentation commands, pushed after the wait nodes of its fire
 * time. push_suborder_commands wraps the interface and the waits in a visitor, and the sub-order's
 * accept selects the body to run. Commands chained on a returned node follow one another, while
 * separate pushes on the same node form parallel branches. Bodies with commands do nothing when
 * there is no wait. Objects and keys held by a sub-order are often moved out or reset on the way,
 * so a sub-order is meant to be pushed once.
 */
#include "interface/act/suborder_bodies.h"

#include <cmath>
#include <limits>
#include <utility>

#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "interface/act/short_orders.h"
#include "stratum/grid.h"
#include "vlib/convert.h"

namespace varune::battle::act {

namespace detail_suborder_bodies {

using Interface::node_ptr;

// Passed to the camera command when no height is wanted.
constexpr float kNoHeight = std::numeric_limits<float>::quiet_NaN();

class commands_t final : public suborder_visitor {
 public:
  // The wait list is kept by reference and must outlive the visitor.
  commands_t(Interface::interface_t& iface, const std::vector<node_ptr>& waits) : i_(iface), waits_(waits) {}

  // --- objects, visibility, items ---

  void visit(discard_object_t<0>& r) override {
    // The check comes before the move, so without a wait the object stays with the sub-order
    // instead of being lost.
    if (!at()) return;
    at()->push(i_.make_callback(std::move(r.object)));
    // Leaves the field empty even if the callee did not take over the moved reference.
    r.object.reset();
  }
  void visit(discard_objects_t<0>& r) override {
    if (!at()) return;
    at()->push(i_.make_release_all_callback(std::move(r.objects)));
    r.objects.clear();
  }
  void visit(burn_item_t<0>& r) override {
    if (!at()) return;
    // A nonzero holder is passed on as 2, zero as 1.
    at()->push(i_.pop_item(r.item, {r.cell_x, r.cell_y}, r.holder != 0 ? 2 : 1));
  }
  void visit(shows_so<0>& r) override {
    if (!at()) return;
    for (show_element_t& e : r.elements) {
      std::shared_ptr<void> key = e.second.lock();
      // An expired key means its owner has already let go, so this element has nothing left to
      // fade back. The other elements still run.
      if (!key) continue;
      e.second.reset();
      // "show_object"
      at()->push(i_.fade_back(e.first, key, r.option_a != 0, r.option_b != 0, r.mode));
    }
  }
  void visit(hides_so<0>& r) override {
    if (!at()) return;
    for (hide_element_t& e : r.elements) {
      std::shared_ptr<void> key = std::get<2>(e).lock();
      if (!key) continue;
      // The fade command was not built yet, but the local key keeps the object alive until it is;
      // the sub-order gives up its weak reference here.
      std::get<2>(e).reset();
      // "hide_object": every mode, 2 too, fades to the element's opacity
      // (clamped to 0 to 1 by the fader); the mode is the fader's priority.
      at()->push(i_.fade_to(std::get<0>(e), key, r.option_a != 0, r.option_b != 0, r.mode, std::get<1>(e)));
    }
  }
  // Fired by fire_combine on its own times.
  void visit(combine_t&) override {}
  void visit(drop_items_t& r) override {
    if (!at()) return;
    // The release of the held objects doubles as the predecessor for items whose own node is gone.
    node_ptr prev = at()->push(i_.make_callback(std::move(r.held)));
    r.held.reset();
    for (auto& [item, node] : r.items) {
      node_ptr after = node.lock();
      if (!after) after = prev;
      // Each item gets its own lift, so items with different predecessors do not wait for one
      // another.
      node_ptr lifted = after->push(i_.set_height(item, 1.5f));
      // The item sinks once both the release and its lift are through, on
      // a branch of the main node: the presentation waits for it.
      auto stopper = std::make_shared<driver::stopper_t>();
      stopper->watched.push_back(prev);
      stopper->watched.push_back(lifted);
      i_.main_node()->push(stopper);
      stopper->push(i_.subside(item, 1.0));
    }
  }

  // --- actors ---

  void visit(dead_to_hide_like_so& r) override {
    if (!at()) return;
    // Without animation the unit goes straight to the dead command, with no motion, token or wait.
    if (!r.animate) {
      at()->push(i_.dead(r.unit, r.instant));
      return;
    }
    // The token is shared by the motion, the keep command and the closing callback. This body's
    // own reference moves into that callback, so it lasts until the dead command has had its turn.
    auto token = std::make_shared<int>(0);
    node_ptr out = at();
    if (!r.instant) {
      // The motion is a side branch: out still names the wait, so the dead command does not follow
      // the motion by itself. Only the extra wait below holds it back.
      out->push(i_.play_motion(r.unit, 5, token, nullptr))->push(i_.keep(r.unit, token));
      // Only the wait bit: always the length plus 0.5 s.
      if (death_wait_flags(r.info_key).wait_motion) {
        // The dead command moves behind the whole motion: a length of 1.2 gives a wait of 1.7.
        const double t = i_.actor_motion_length(r.unit, basic_string_t<char>("DEAD"));
        out = out->push(i_.make_wait_time(t + 0.5));
      }
    }
    out->push(i_.dead(r.unit, r.instant))->push(i_.make_callback(std::move(token)));
  }
  void visit(add_actor_t& r) override {
    if (!at()) return;
    std::shared_ptr<unit::unit_t> unit = r.battle_unit.lock();
    if (!unit) return;
    // add_actor reads the unit's area while it builds its commands, so it has to run inside this
    // call, which receives the sub-order's cell and direction.
    with_unit_placed(*unit, r.x, r.y, r.direction, [&] { add_actor(r, *unit); });
  }
  void visit(erase_actor_t& r) override {
    if (!at()) return;
    // Written as a negated comparison so that a NaN fade, like zero or a negative one, removes the
    // actor at once.
    if (!(r.fade > 0.0)) {
      at()->push(i_.remove_actor(r.unit));
      return;
    }
    // The token stays alive through the fade, the wait and the removal, and is dropped last.
    // Releasing it earlier would take away the key of the fade while the actor is still there.
    auto token = std::make_shared<int>(0);
    at()->push(i_.fade_to(r.unit, token, false, false, -1, 0.0))
        ->push(i_.make_wait_time(r.fade))
        ->push(i_.remove_actor(r.unit))
        ->push(i_.make_callback(std::move(token)));
  }
  void visit(erase_actors_t& r) override {
    if (!at()) return;
    node_ptr from = at();
    if (r.held) {
      // With held objects their release comes first and the removals hang on it; otherwise they
      // hang directly on the wait.
      from = from->push(i_.make_callback(std::move(r.held)));
      r.held.reset();
    }
    // Every unit has its own branch, so one unit's puff does not delay the removal of the next.
    for (UNIT_ID u : r.units) {
      if (r.vanish != 0) {
        from->push(i_.erase_puff(u, r.vanish))->push(i_.remove_actor(u));
      } else {
        from->push(i_.remove_actor(u));
      }
    }
  }
  void visit(hide_actor_t& r) override {
    if (!at()) return;
    if (r.make_key) {
      // The actor holds the only strong reference.
      auto key = std::make_shared<int>(0);
      // This must come before the move below, which empties the local pointer.
      r.key = key;
      at()->push(i_.keep(r.unit, std::move(key)));
      return;
    }
    std::shared_ptr<int> key = r.key.lock();
    at()->push(i_.fade_to(r.unit, key, r.option_a != 0, r.option_b != 0, -1, 0.0));
    r.key.reset();
  }
  void visit(modify_actor_s& r) override {
    if (!at()) return;
    const shape_t& s = r.shape;
    // The footer commands hang on this node, so the footer changes after the actor has its new
    // shape.
    node_ptr m = at()->push(i_.modify_actor(r.unit, s.a, s.b, s.c, s.flag, s.d));
    // A nonzero look selects the text footer; zero selects the hit point gauge.
    if (r.footer.look != 0) {
      m->push(i_.set_footer(r.unit, r.footer.text, r.footer.look, r.footer.maximum, r.footer.current));
    } else {
      m->push(i_.set_footer_hp(r.unit, r.gauge_after, r.gauge_maximum, r.gauge_value));
    }
  }
  void visit(ignite_actor_t& r) override {
    if (!at()) return;
    node_ptr g = at()->push(i_.ignite(r.unit, r.burning, r.with_sound));
    // The sound needs both flags and starts 0.1 s after the ignite command, so putting a fire out
    // stays silent here.
    if (r.burning && r.with_sound) g->push(i_.make_wait_time(0.1))->push(i_.sound("sb050", 1.0f));
  }
  void visit(dash_actor_t& r) override {
    if (!at()) return;
    const Interface::cell_t cell{r.cell_x, r.cell_y};
    node_ptr from = at();
    // With the camera flag the focus is dropped and the camera sent to the cell before the unit
    // turns and is placed there.
    if (r.camera) {
      // "camera_to_unit"
      from = from->push(i_.make_drop_focus_callback())->push(i_.camera_look_at_cell(cell, kNoHeight, 0.0f));
    }
    from->push(i_.face(r.unit, static_cast<std::uint32_t>(r.direction), false, false))
        ->push(i_.place_at_cell(r.unit, cell));
  }
  void visit(begin_hug_so& r) override {
    if (!at()) return;
    at()->push(i_.begin_hug(r.unit, r.partner, r.hug_flag != 0));
  }
  void visit(end_hug_so& r) override {
    if (!at()) return;
    // The unit is put on its cell and turned before the hug ends.
    at()->push(i_.place_at_cell(r.unit, {r.cell_x, r.cell_y}))
        ->push(i_.face(r.unit, static_cast<std::uint32_t>(r.direction), false, false))
        ->push(i_.end_hug(r.unit));
  }
  void visit(actor_condition_so& r) override {
    if (!at()) return;
    at()->push(i_.actor_condition(r.unit, r.conditions, r.extra));
  }
  void visit(change_aura_so& r) override {
    if (!at()) return;
    at()->push(i_.change_aura(r.unit, r.aura_value, r.aura_kind, r.aura_flag));
  }

  // --- gauges, values, logs ---

  void visit(show_hp_t& r) override {
    if (!at()) return;
    // Bit 0 wins over bit 1: a display of 3 sets only the main gauge. The footer is updated in
    // either case, even with neither bit set.
    if (r.display & 0x01) {
      at()->push(i_.set_hp(r.hp, r.hp_max, false));
    } else if (r.display & 0x02) {
      at()->push(i_.set_valet_hp(r.unit, r.hp, r.hp_max, false));
    }
    at()->push(i_.set_footer_hp(r.unit, r.hp, r.hp_max, r.gauge_kind));
  }
  void visit(show_dp_t& r) override {
    if (!at()) return;
    at()->push(i_.set_dp(r.dp, false));
  }
  void visit(show_tp_t& r) override {
    if (!at()) return;
    at()->push(i_.set_tp(r.unit, r.tp, r.tp_max, r.tp_flag != 0));
  }
  void visit(show_levelup_t& r) override {
    if (!at()) return;
    // head is the node the footer follows: the wait itself, or the gauge command once a level has
    // been shown.
    node_ptr head = at();
    const bool player = (r.display & 0x01) != 0;
    if (player || (r.display & 0x02) != 0) {
      node_ptr level = player ? at()->push(i_.set_level(r.level)) : at()->push(i_.set_valet_level(r.unit, r.level));
      head = player ? level->push(i_.set_hp(r.hp, r.hp_max, false))
                    : level->push(i_.set_valet_hp(r.unit, r.hp, r.hp_max, false));
      // The popup is a side branch of the gauge and does not hold back the footer.
      if (r.levels_gained > 0) head->push(i_.show_popup_697(r.position, r.unit, r.effect_flag != 0));
    }
    head->push(i_.set_footer_hp(r.unit, r.hp, r.hp_max, r.gauge_kind));
  }
  void visit(show_consumed_t& r) override {
    if (!at()) return;
    // Each value is shown only when it was set. Hit points and dp use NaN as the unset mark, mp
    // and tp use kUnset.
    if (!std::isnan(r.hp)) at()->push(i_.set_hp(r.hp, r.hp_max, false));
    if (r.mp != kUnset) at()->push(i_.set_mp(r.mp, r.mp_max, false));
    if (r.tp != kUnset) at()->push(i_.set_tp(r.unit, r.tp, r.tp_max, false));
    // NaN stays "not shown"; huge values clamp through to_i32.
    if (!std::isnan(r.dp)) at()->push(i_.set_dp(to_i32(r.dp), false));
    // The voices belong to the second wait, the one the timing visitor adds at point3 + 0.25. The
    // size check keeps a list with one wait from being read past its end.
    if (r.voices && waits_.size() > 1) waits_[1]->push(i_.speak_list(r.voices, {}));
  }
  void visit(add_valet_cockpit_so& r) override {
    if (!at()) return;
    at()->push(i_.add_valet_cockpit(r.unit, r.info_key, r.valet_value, r.value_a, r.value_b, r.panel.value,
                                    r.panel.flag));
  }
  // The timing visitor gives this class no offset, so there is no wait to push on.
  void visit(show_valet_turn_t&) override {}
  void visit(footer_so& r) override {
    if (!at()) return;
    at()->push(i_.set_footer(r.unit, r.footer.text, r.footer.look, r.footer.maximum, r.footer.current));
  }
  void visit(show_log_t<0>& r) override {
    if (!at()) return;
    at()->push(i_.show_log(r.serial, r.text, r.source, nullptr));
  }

  // --- markers, radar, overlays ---

  void visit(scope_so& r) override {
    if (!at()) return;
    at()->push(i_.show_scope(r.scope_value, r.object, r.scope_flag != 0));
  }
  void visit(marker_so& r) override {
    if (!at()) return;
    at()->push(i_.list_markers(r.marked));
  }
  void visit(marker_blind_so& r) override {
    if (!at()) return;
    at()->push(i_.defer_markers(r.blind));
  }
  void visit(reset_marker_t& r) override {
    if (!at()) return;
    // The reveal flags go in first when the sub-order carries them, so the markers are reset
    // against the new values.
    after_detect(r.with_detect, r.detect)->push(i_.reset_markers(r.marker_value));
  }
  void visit(update_marker_t& r) override {
    if (!at()) return;
    // "update_marker": the markers and the radar map follow the reveal flags.
    after_detect(r.with_detect, r.detect)->push(i_.reveal_markers(false));
  }
  void visit(hide_marker_t& r) override {
    if (!at()) return;
    std::shared_ptr<void> key = r.key.lock();
    // A hold under a dead key would have no one left to end it, so none is added.
    if (!key) return;
    // "hide_marker": the marker stays held back while the key lives.
    at()->push(i_.add_marker_hold(r.unit, key));
    r.key.reset();
  }
  void visit(update_detect_so& r) override {
    if (!at()) return;
    at()->push(i_.set_reveal_flags(r.detect));
  }
  void visit(touch_ladar_so& r) override {
    if (!at()) return;
    at()->push(i_.touch_radar(r.cells));
  }
  void visit(show_alert_so& r) override {
    if (!at()) return;
    at()->push(i_.show_alert(r.on));
  }
  void visit(show_anacoustic_so& r) override {
    if (!at()) return;
    at()->push(i_.show_anacoustic(r.on));
  }
  void visit(the_world_so& r) override {
    if (!at()) return;
    // The battle may be gone when the command runs: then nothing is kept.
    std::weak_ptr<battle::system_t> owner = r.owner;
    // The callback runs later than this visit, so it captures its own weak copy of the owner and
    // no reference to the sub-order.
    at()->push(i_.the_world([owner](std::shared_ptr<const void> overlay) {
      if (!overlay) return;
      std::shared_ptr<battle::system_t> system = owner.lock();
      // The battle can outlive its stw state, so both are checked before the overlay is stored.
      if (!system || !system->floor_state.stw) return;
      system->floor_state.stw->overlay = std::move(overlay);
    }));
  }
  void visit(show_loss_so& r) override {
    if (!at()) return;
    at()->push(i_.set_loss(r.on, false));
  }
  void visit(show_dark_so& r) override {
    if (!at()) return;
    at()->push(i_.set_darkness(r.dark_mode, r.density));
  }

  // --- effects, sounds, shakes ---

  void visit(singly_so& r) override {
    if (!at()) return;
    at()->push(i_.play_singly_effect(r.effect, r.from, r.to_unit, r.to));
  }
  // The cast selects the singly_so overload; a plain visit(r) would call this same function again
  // without end.
  void visit(flash_unit_so& r) override { visit(static_cast<singly_so&>(r)); }
  void visit(effect_so& r) override {
    if (!at()) return;
    // The effect gets the centre of the source rectangle twice, as a float point and as an integer
    // cell.
    const stratum::float_point_t center = stratum::rect_center({r.from.x0, r.from.y0, r.from.x1, r.from.y1});
    const stratum::int_point_t cell = stratum::to_int_point(center);
    at()->push(i_.play_effectinf(r.effect, r.from, r.effect_arg, {{center.x, center.y}}, {{cell.x, cell.y}}));
  }
  void visit(sound_so& r) override {
    if (!at()) return;
    at()->push(i_.sound(r.name, r.volume));
  }
  void visit(shake_so& r) override {
    if (!at()) return;
    at()->push(i_.make_camera_shake_callback(static_cast<float>(r.strength), r.seconds));
  }

 private:
  // The wait of the first group (null when the class fires nothing).
  node_ptr at() const { return waits_.empty() ? nullptr : waits_.front(); }
  // The detect value in place before the markers, when there is one.
  node_ptr after_detect(bool with_detect, std::int32_t detect) {
    // Without a detect value this is just the wait, so the caller can chain its marker command
    // either way.
    return with_detect ? at()->push(i_.set_reveal_flags(detect)) : at();
  }

  // Builds the entrance for one of several entry kinds. Each case must set created, because the
  // hiding fade, the footer and the conditions at the end hang on that node.
  void add_actor(add_actor_t& r, unit::unit_t& unit) {
    const rect_t rect{unit.has_area_t::area.x0, unit.has_area_t::area.y0, unit.has_area_t::area.x1,
                      unit.has_area_t::area.y1};
    auto effect = [&](std::int32_t row) { return i_.play_singly_effect(row, rect, unit.id, rect); };
    // The release of the held objects (handed over here).
    auto release = [&] {
      // Moving the list out empties the sub-order, so only the first call releases anything; a
      // case should call this once.
      std::vector<std::shared_ptr<void>> held = std::move(r.held);
      r.held.clear();
      return i_.make_release_all_callback(std::move(held));
    };
    node_ptr created;
    switch (r.entry_kind) {
      case 1:
        // One chain: the actor is made, raised to 10, the held objects are released, the actor
        // sinks, and effect 41 plays after that.
        created = at()->push(make_unit_actor(i_, unit));
        created->push(i_.set_height(r.object_id, 10.0f))
            ->push(release())
            ->push(i_.subside(r.object_id, 1.0))
            ->push(effect(41));
        break;
      case 2:
      case 3:
        // The effect starts on the wait at once, and the actor appears 0.2 s later on a branch of
        // its own.
        at()->push(effect(r.entry_kind == 2 ? 35 : 32))->push(release());
        created = at()->push(i_.make_wait_time(0.2))->push(make_unit_actor(i_, unit));
        break;
      case 4: {
        at()->push(release());
        created = at()->push(make_unit_actor(i_, unit));
        // The actor is faded to opacity 0 under this key. The callback holds the body's reference
        // and drops it after 1.0 s.
        auto key = std::make_shared<int>(0);
        created->push(i_.fade_to(r.object_id, key, true, false, -1, 0.0));
        created->push(i_.make_wait_time(1.0))->push(i_.make_callback(std::move(key)));
        break;
      }
      case 5:
        created = at()->push(make_unit_actor(i_, unit));
        // The named motion hangs on the new actor, since it needs the actor to exist.
        created->push(i_.play_named_motion(r.object_id, basic_string_t<char>("ENTRY"), 1, {}, 0.0));
        break;
      default:
        // The release is pushed ahead of the actor, but as a separate branch of the same wait.
        at()->push(release());
        created = at()->push(make_unit_actor(i_, unit));
        break;
    }
    // If the hider's key is still alive, the new actor is faded to opacity 0 under the same key.
    // An expired key adds no fade.
    if (std::shared_ptr<void> key = r.hide_key.lock()) {
      created->push(i_.fade_to(r.object_id, key, true, false, -1, 0.0));
    }
    created->push(i_.set_footer_hp(r.object_id, r.gauge_after, r.gauge_maximum, 0))
        ->push(i_.actor_condition(r.object_id, r.conditions, r.extra));
  }

  Interface::interface_t& i_;
  const std::vector<node_ptr>& waits_;
};

}  // namespace detail_suborder_bodies

// The visitor lives only for this call, so commands that run later must own whatever they capture.
void push_suborder_commands(Interface::interface_t& iface, const std::vector<Interface::node_ptr>& waits,
                            suborder_t& suborder) {
  detail_suborder_bodies::commands_t commands(iface, waits);
  suborder.accept(commands);
}

}  // namespace varune::battle::act
