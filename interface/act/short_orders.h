#pragma once
// The bodies of the short top-level orders: markers, log lines, gauges,
// overlays, hidden and shown actors, hit-point pop-ups, level-ups, actors
// entering and vanishing, deaths. Each body pushes its commands after the
// predecessor that play_toppable chose and returns where the unit's chain
// goes on: the predecessor itself (the next order of the unit starts at
// the same moment) or its last command (the next order waits for it).
#include <cstdint>
#include <functional>
#include <memory>

#include "battle/act/visitor.h"
#include "battle/ports/facade.h"
#include "interface/act/play_context.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::act {

// What the unit information row of `info_key` says about the wait for the
// death motion (third flag byte, bit 0x04) and whether that wait is exactly
// the motion's length (second flag byte, bit 0x20); both false without a
// row.
struct death_wait_t {
  bool wait_motion = false;
  bool exact_wait = false;
};
death_wait_t death_wait_flags(std::int32_t info_key);

// The death sequence: the "DEAD" motion kept by the actor, the "kill" or
// "seize" script event and its wait, the wait for the motion, the death
// command and the token's release. Returns the sequence's last command.
push_ptr play_dead_sequence(Interface::interface_t& iface, const push_ptr& pred, UNIT_ID unit, std::int32_t info_key,
                            const rect_t& rect, bool no_script, bool script_flag, bool instant,
                            const std::shared_ptr<int>& token, std::int32_t kind, bool wait_motion, bool exact_wait);
// Its end: the wait for the motion (unless `instant`), the death command,
// the token's release.
push_ptr play_dead_end(Interface::interface_t& iface, const push_ptr& pred, UNIT_ID unit, bool instant,
                       const std::shared_ptr<int>& token, bool wait_motion, bool exact_wait);

// The creation of a battle unit's actor (system_t::make_unit_actor; a wait
// of no length without a battle scene). Tests replace it; an empty maker
// restores the battle scene's.
using unit_actor_maker_t = std::function<Interface::node_ptr(Interface::interface_t&, unit::unit_t&)>;
void set_unit_actor_maker(unit_actor_maker_t maker);
Interface::node_ptr make_unit_actor(Interface::interface_t& iface, unit::unit_t& unit);

// Runs `build` with the unit standing on (x, y) (its own size) and facing
// `direction`; its area and direction are put back afterwards, also when
// `build` throws.
void with_unit_placed(unit::unit_t& unit, std::int32_t x, std::int32_t y, std::int32_t direction,
                      const std::function<void()>& build);

// add_unit_actor_t's appearance: the creation after `pred` and, for a drop
// in, the fall from height 10 and effect 41. Returns the creation.
push_ptr appear(Interface::interface_t& iface, const push_ptr& pred, const add_unit_actor_t& order,
                unit::unit_t& unit);

// The bodies (play_toppable's body of each short order).
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, scope_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, hide_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, hides_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, marker_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, marker_blind_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, upd_marker_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, speak_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_alert_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_anacoustic_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_loss_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, show_dark_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, restore_the_world_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, log_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, singly_od& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_dp_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_valet_turn_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, pop_item_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, add_valet_cockpit_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, actor_condition_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, add_unit_actor_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_aura_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_hp_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_lv_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, change_tp_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, dead_anime_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, dead_to_hide_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, dead_to_hide_like_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, del_unit_actor_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, end_hug_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, flash_unit_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, footer_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, mirror_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, modify_actor_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, pop_hp_t& r);
push_ptr body(Interface::interface_t& iface, const push_ptr& pred, se_speak_t& r);

// Plays a short order: play_toppable with its body.
template <class R>
void play_short(play_context_t& ctx, R& record) {
  play_toppable(ctx, record, [&record](Interface::interface_t& iface, const push_ptr& pred) {
    return body(iface, pred, record);
  });
}

}  // namespace varune::battle::act
