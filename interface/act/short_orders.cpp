/*
 * Translates short battle orders into commands for the interface, with one body overload per order
 * type. The commands are only queued here and run later, so values read from units, actors and
 * records are those of the moment of building. Each body hangs its commands on the given
 * predecessor, chaining those that must follow one another and putting on one node those that
 * start together. Its return value decides whether the unit's next order waits. Deaths and
 * removals also share a token whose lifetime holds an actor's state until the last command lets it
 * go.
 */
#include "interface/act/short_orders.h"

#include <cfloat>
#include <limits>
#include <utility>

#include "battle/ports/camp.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::act {

namespace detail_short_orders {

// NaN equals no height, not even itself, so it can be told from a real one only by an isnan test.
constexpr float kNoHeight = std::numeric_limits<float>::quiet_NaN();

// A function-local static is built on first use, so a maker can be set even while other static
// objects are still being initialised. It starts empty.
unit_actor_maker_t& actor_maker() {
  static unit_actor_maker_t maker;
  return maker;
}

// After the order's leading wait, when it has one.
push_ptr after_delay(Interface::interface_t& iface, const push_ptr& pred, double delay) {
  // A delay of 0 or less adds no node, and the next command hangs directly on the predecessor.
  if (delay > 0.0) return pred->push(iface.make_wait_time(delay));
  return pred;
}

// The fader's key of a hide or show: held weakly by the fader.
std::weak_ptr<void> key_of(const std::shared_ptr<void>& object) { return object; }

rect_t rect_of(const unit::area_t& area) { return {area.x0, area.y0, area.x1, area.y1}; }

}  // namespace detail_short_orders

using detail_short_orders::after_delay;

death_wait_t death_wait_flags(std::int32_t info_key) {
  const info::unitinf_t* row = info::unit_table().find(info_key);
  // Without a row a death does not wait for its motion.
  if (!row) return {};
  // The exact wait is the death voice's bit.
  return {row->has(info::fields::creature::death_wait_a), row->has(info::fields::creature::death_voice)};
}

push_ptr play_dead_end(Interface::interface_t& iface, const push_ptr& pred, UNIT_ID unit, bool instant,
                       const std::shared_ptr<int>& token, bool wait_motion, bool exact_wait) {
  push_ptr out = pred;
  if (!instant && wait_motion) {
    // The length is asked for now, while the chain is being built, not when the wait starts.
    const double t = iface.actor_motion_length(unit, basic_string_t<char>("DEAD"));
    // A motion of 1.2 s gives a wait of 1.2 when exact, otherwise 1.7.
    out = out->push(iface.make_wait_time(exact_wait ? t : t + 0.5));
  }
  out = out->push(iface.dead(unit, instant));
  // The callback holds its own reference to the token and comes last, so the token outlives the
  // death command.
  return out->push(iface.make_callback(std::shared_ptr<void>(token)));
}

push_ptr play_dead_sequence(Interface::interface_t& iface, const push_ptr& pred, UNIT_ID unit, std::int32_t info_key,
                            const rect_t& rect, bool no_script, bool script_flag, bool instant,
                            const std::shared_ptr<int>& token, std::int32_t kind, bool wait_motion, bool exact_wait) {
  push_ptr out = pred;
  // An instant death skips the motion, the script and both waits, but effect 31 below still plays
  // for kinds 4 and 5.
  if (!instant) {
    if (kind != 3) {
      // The "DEAD" motion lasts while the actor keeps the token.
      out->push(iface.play_motion(unit, 5, token, nullptr))->push(iface.keep(unit, token));
    }
    if (!no_script) {
      // Kind 0 or below passes on the caller's flag; kinds 1 and 4 report 1, and the other
      // positive kinds 0. Kind 5 thus runs "seize" with BtlResult 0, kind 4 the same label with 1.
      const bool result = kind <= 0 ? script_flag : (kind == 1 || kind == 4);
      const std::int32_t key = info_key;
      // "script_event": the label runs from the core's queue of script
      // requests, after its setup has set the variables it reads.
      auto setup = [key, result] {
        battle::camp().set_story_variable("BtlParam", key);
        battle::camp().set_story_variable("BtlResult", result ? 1 : 0);
      };
      out = out->push(iface.script_request(basic_string_t<char>(kind <= 0 ? "kill" : "seize"), setup, {}));
      out = out->push(iface.make_wait_adv());
    }
    if (wait_motion) {
      // Chained behind the script's wait, so the full motion wait is added after the script rather
      // than counted from the start of the motion.
      const double t = iface.actor_motion_length(unit, basic_string_t<char>("DEAD"));
      out = out->push(iface.make_wait_time(exact_wait ? t : t + 0.5));
    }
  }
  // Hung on the same node as the death command, so both start together and the sequence does not
  // wait for the effect.
  if (kind == 4 || kind == 5) out->push(iface.play_singly_effect(31, rect, unit, rect));
  out = out->push(iface.dead(unit, instant));
  return out->push(iface.make_callback(std::shared_ptr<void>(token)));
}

void set_unit_actor_maker(unit_actor_maker_t maker) { detail_short_orders::actor_maker() = std::move(maker); }

Interface::node_ptr make_unit_actor(Interface::interface_t& iface, unit::unit_t& unit) {
  // A maker that was set comes before the unit's own system. With neither, a wait of zero length
  // still gives the caller a node to push on.
  if (const unit_actor_maker_t& maker = detail_short_orders::actor_maker()) return maker(iface, unit);
  if (unit.system) return unit.system->make_unit_actor(unit, 0);
  return iface.make_wait_time(0.0);
}

// The placement holds only while `build` runs. A command that reads the unit later finds the old
// area and direction, so `build` must copy what it needs.
void with_unit_placed(unit::unit_t& unit, std::int32_t x, std::int32_t y, std::int32_t direction,
                      const std::function<void()>& build) {
  // Puts the unit's area and direction back however the building ends.
  struct restore_t {
    unit::unit_t& unit;
    unit::area_t area;
    std::int32_t dir;
    ~restore_t() {
      unit.has_area_t::area = area;
      unit.dir = dir;
    }
  };
  // The old values are saved before the first change; the destructor needs them.
  restore_t restore{unit, unit.has_area_t::area, unit.dir};
  // The width serves for both axes, so the unit is taken as square: area {3,4,5,6} moved to (10,8)
  // becomes {10,8,12,10}.
  const std::int32_t size = restore.area.x1 - restore.area.x0;
  unit.has_area_t::area = {x, y, x + size, y + size};
  unit.dir = direction;
  // Calling an empty std::function would throw, so an empty `build` just does nothing.
  if (build) build();
}

push_ptr appear(Interface::interface_t& iface, const push_ptr& pred, const add_unit_actor_t& order,
                unit::unit_t& unit) {
  push_ptr created = pred->push(make_unit_actor(iface, unit));
  if (order.appearance == 1) {
    // Copied now, since the caller puts the unit's area back once the building ends.
    const rect_t rect = detail_short_orders::rect_of(unit.has_area_t::area);
    // The height must be set before the fall starts, and effect 41 follows the fall. This branch
    // is not returned, so nothing later waits for the landing.
    created->push(iface.set_height(unit.id, 10.0f))
        ->push(iface.subside(unit.id, 1.0))
        ->push(iface.play_singly_effect(41, rect, unit.id, rect));
  }
  return created;
}

// --- 17.103: short compositions ---

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, scope_t& r) {
  pred->push(iface.show_scope(r.value, r.object, r.flag));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, hide_t& r) {
  // "hide_object": the fader holds the actor at the opacity while the
  // object lives; an object already gone leaves nothing to hold.
  if (std::shared_ptr<void> object = r.object.lock()) {
    // The key is weak, so the queued command does not keep the object alive once the local lock is
    // gone.
    pred->push(iface.fade_to(r.object_unit, detail_short_orders::key_of(object), r.flag_a, r.flag_b, r.mode, r.opacity));
  }
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_t& r) {
  // "show_object".
  if (std::shared_ptr<void> object = r.object.lock()) {
    // Uses the same object as the hiding order for its key, which lets the fader match the two.
    pred->push(iface.fade_back(r.object_unit, detail_short_orders::key_of(object), r.flag_a, r.flag_b, r.mode));
  }
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, hides_t& r) {
  for (const hide_item_t& item : r.items) {
    // Each item has its own object. One that has gone is skipped without affecting the rest, and
    // the remaining fades all start together.
    std::shared_ptr<void> object = item.object.lock();
    if (!object) continue;
    pred->push(iface.fade_to(item.unit, detail_short_orders::key_of(object), r.flag, false, -1, item.opacity));
  }
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, marker_t& r) {
  // "marker": the markers of exactly the listed units.
  return pred->push(iface.list_markers(r.marked));
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, marker_blind_t& r) {
  // "marker_blind": the process-wide flag the markers read.
  return pred->push(iface.defer_markers(r.blind));
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, upd_marker_t& r) {
  // "set_detect", then "update_marker": every marker and the radar map
  // follow the reveal flags; which units are listed does not change.
  push_ptr out = pred;
  // Chained before the marker update, so the markers follow the new flags. Without a detect value
  // the flags stay as they are.
  if (r.has_detect) out = out->push(iface.set_reveal_flags(r.detect));
  return out->push(iface.reveal_markers(false));
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, speak_t& r) {
  pred->push(iface.speak_list(r.voices, {}));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_alert_t& r) {
  pred->push(iface.show_alert(r.on));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_anacoustic_t& r) {
  pred->push(iface.show_anacoustic(r.on));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_loss_t& r) {
  pred->push(iface.set_loss(r.on, false));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_dark_t& r) {
  // "dark(density, mode)": the darkening kept under the mode.
  pred->push(iface.set_darkness(r.dark_mode, r.density));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, restore_the_world_t&) {
  pred->push(iface.music(2));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, log_t& r) {
  // The tail is always empty: nothing skips the line.
  after_delay(iface, pred, r.delay)->push(iface.show_log(r.serial, r.text, r.source, nullptr));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, singly_od& r) {
  after_delay(iface, pred, r.delay)->push(iface.play_singly_effect(r.effect_id, r.rect, r.effect_unit, r.rect_b));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_dp_t& r) {
  pred->push(iface.set_dp(r.value, false));
  return pred;
}

push_ptr body(Interface::interface_t&, const push_ptr& pred, change_valet_turn_t&) { return pred; }

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, pop_item_t& r) {
  pred->push(iface.pop_item(r.item_key, r.cell, r.alternate ? 2 : 1));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, add_valet_cockpit_t& r) {
  // The panel comes while the unit's next orders already run.
  pred->push(iface.add_valet_cockpit(r.valet_unit, r.info_key, r.valet_value, r.value_a, r.value_b, r.panel.value,
                                     r.panel.flag));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, actor_condition_t& r) {
  pred->push(iface.actor_condition(r.target, r.conditions, r.extra));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_aura_t& r) {
  pred->push(iface.change_aura(r.target, r.value, r.kind, r.flag));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_tp_t& r) {
  pred->push(iface.set_tp(r.target, r.tp, r.tp_maximum, r.flag));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, end_hug_t& r) {
  // Chained in this order so that the hug ends only when the actor stands on its cell and faces
  // the right way. The next order waits for all three.
  return pred->push(iface.place_at_cell(r.target, r.position))
      ->push(iface.face(r.target, static_cast<std::uint32_t>(r.direction), false, false))
      ->push(iface.end_hug(r.target));
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, flash_unit_t& r) {
  pred->push(iface.make_singly_at_unit(25, r.target));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, footer_t& r) {
  pred->push(iface.set_footer(r.target, r.footer.text, r.footer.look, r.footer.maximum, r.footer.current));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, mirror_t& r) {
  // The context changes at once, while building, and not when the commands run. Without a context
  // only the sound, effect and wait remain.
  if (play_context_t* ctx = r.context) {
    // A mirrored action starts afresh from the target.
    ctx->busy_kind = 0;
    ctx->busy_key = 0;
    ctx->busy_watch.reset();
    ctx->search_main = r.target;
    ctx->moved_units.clear();
  }
  pred->push(iface.sound("ef906", 1.0f));
  pred->push(iface.play_singly_effect(46, r.rect, r.target, r.rect));
  // The next order waits half a second, however long the sound and the effect last.
  return pred->push(iface.make_wait_time(0.5));
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, se_speak_t& r) {
  if (!r.sound.empty()) pred->push(iface.sound(r.sound, 1.0f));
  // The list is copied into shared ownership, so the command does not depend on the record's own
  // list.
  if (!r.voices.empty()) pred->push(iface.speak_list(std::make_shared<voice_list_t>(r.voices), {}));
  return pred;
}

// --- 17.104: hit points, levels, appearing, dying ---

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, pop_hp_t& r) {
  const double shown = r.hp.shown_change();
  // A zero change gets its pop-up here, unlike in change_hp_t's body.
  after_delay(iface, pred, r.delay)->push(iface.show_popup_number(r.rect, r.target, shown, r.damage));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_hp_t& r) {
  // Display, gauge and pop-up all hang on this node and start together after the delay. The unit's
  // next order does not wait for it, since the predecessor is returned.
  const push_ptr at = after_delay(iface, pred, r.delay);
  if (r.player) {
    at->push(iface.set_hp(r.hp.after, r.hp.maximum, false));
  } else if (r.companion) {
    at->push(iface.set_valet_hp(r.target, r.hp.after, r.hp.maximum, false));
  }
  at->push(iface.set_footer_hp(r.target, r.hp.after, r.hp.maximum, r.gauge_value));
  if (r.pop) {
    const std::int32_t shown = r.hp.shown_change();
    if (shown != 0) at->push(iface.show_popup_number(r.rect, r.target, shown, r.hp.delta < 0.0));
  }
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_lv_t& r) {
  push_ptr out = pred;
  bool camera_moved = false;
  if (r.player) {
    out = out->push(iface.set_level(r.level));
    out = out->push(iface.set_hp(r.hp_after, r.hp_maximum, false));
    // The pop-up is a side branch made only for a real gain; the chain goes on from the hit point
    // display.
    if (r.gained > 0) out->push(iface.show_popup_697(r.rect, r.target, r.fanfare_flag));
  } else if (r.companion) {
    out = out->push(iface.set_valet_level(r.target, r.level));
    out = out->push(iface.set_valet_hp(r.target, r.hp_after, r.hp_maximum, false));
    if (r.gained > 0) out->push(iface.show_popup_697(r.rect, r.target, r.fanfare_flag));
  } else if (r.focus != 0) {
    // For any other unit with a focus, the camera is freed from its focus before it is turned to
    // the unit, then gets half a second to arrive.
    out = out->push(iface.make_drop_focus_callback());
    out = out->push(iface.camera_look_at_rect(0, r.rect, detail_short_orders::kNoHeight));
    out = out->push(iface.make_wait_time(0.5));
    camera_moved = true;
  }
  out = out->push(iface.set_footer_hp(r.target, r.hp_after, r.hp_maximum, r.gauge_value));
  // The effect also plays for the player and the companion if focus is set, though the camera
  // stays put. Another unit with focus 7 spends 0.5 + 0.75 = 1.25 s in waits before focus 7 is
  // taken up.
  if (r.focus != 0) {
    out = out->push(iface.play_singly_effect(81, r.rect, r.target, r.rect))->push(iface.make_wait_time(0.75));
  }
  // Focus -1 asks for the camera move and the effect but gives no focus back afterwards.
  if (camera_moved && r.focus != -1) out->push(iface.make_focus_callback(r.focus));
  return out;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, add_unit_actor_t& r) {
  std::shared_ptr<unit::unit_t> unit = r.battle_unit.lock();
  if (!unit) return pred;
  // Capturing by reference works because the building is finished before with_unit_placed returns.
  with_unit_placed(*unit, r.x, r.y, r.direction, [&] { appear(iface, pred, r, *unit); });
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, del_unit_actor_t& r) {
  // Written as a negation so that a NaN delay also removes the actor at once.
  if (!(r.delay > 0.0)) {
    pred->push(iface.remove_actor(r.target));
    return pred;
  }
  // Unseen while the token lives, removed after the delay, then the token
  // goes.
  auto token = std::make_shared<int>(0);
  // C++17 evaluates each link of the chain before the arguments of the next push, so fade_to still
  // sees the token that the last link moves away.
  pred->push(iface.fade_to(r.target, token, false, false, -1, 0.0))
      ->push(iface.make_wait_time(r.delay))
      ->push(iface.remove_actor(r.target))
      ->push(iface.make_callback(std::move(token)));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, modify_actor_t& r) {
  const shape_t& s = r.shape;
  // skip_effects overrides force_effects. With neither set, an actor that is fading at the time of
  // building changes without effects.
  const bool effects = !r.skip_effects && (r.force_effects || !iface.is_fading(r.target));
  push_ptr out = pred;
  if (effects) {
    for (std::int32_t id : {40, 41, 42, 43}) {
      out = out->push(iface.play_singly_effect(id, r.target_rect, r.target, r.target_rect));
    }
    out = out->push(iface.sound("sc112", 1.0f));
    // DBL_MIN is the smallest normal positive double: practically no time, yet still above zero.
    out = out->push(iface.make_wait_time(r.quick ? DBL_MIN : 0.5));
  }
  // Chained after the effects and their wait, so the old shape stays until then.
  out = out->push(iface.modify_actor(r.target, s.a, s.b, s.c, s.flag, s.d));
  // A look of 0 means the order brings no new footer, so only the gauge is refreshed.
  if (r.footer.look != 0) {
    out = out->push(iface.set_footer(r.target, r.footer.text, r.footer.look, r.footer.maximum, r.footer.current));
  } else {
    out = out->push(iface.set_footer_hp(r.target, r.gauge_after, r.gauge_maximum, r.gauge_value));
  }
  if (effects) out->push(iface.make_wait_time(r.quick ? DBL_MIN : 0.3));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, dead_anime_t& r) {
  // The local reference ends with this function. From then on the token lives only through the
  // queued commands and the actor that keeps it.
  auto token = std::make_shared<int>(0);
  after_delay(iface, pred, r.delay)
      ->push(iface.play_motion(r.target, 5, token, nullptr))
      ->push(iface.keep(r.target, token));
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, dead_to_hide_t& r) {
  const death_wait_t wait = death_wait_flags(r.info_key);
  auto token = std::make_shared<int>(0);
  // The returned last command is ignored, so the unit's next order does not wait for the death.
  play_dead_sequence(iface, pred, r.target, r.info_key, r.rect, r.no_script, r.script_flag, r.instant, token, r.kind,
                     wait.wait_motion, wait.exact_wait);
  return pred;
}

push_ptr body(Interface::interface_t& iface, const push_ptr& pred, dead_to_hide_like_t& r) {
  const death_wait_t wait = death_wait_flags(r.info_key);
  auto token = std::make_shared<int>(0);
  // Plays neither motion nor script itself. The order's delay applies even to an instant death,
  // which skips only the wait for the motion.
  play_dead_end(iface, after_delay(iface, pred, r.delay), r.target, r.instant, token, wait.wait_motion,
                wait.exact_wait);
  return pred;
}

}  // namespace varune::battle::act
