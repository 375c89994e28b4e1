// The facade operations of the HUD: its boxes, log history and manual, and
// the commands that change the cockpit when the timeline reaches them.
#include <ostream>

#include "battle/actor_setup.h"
#include "battle/logic/dungeon_random.h"
#include "battle/ports/camp.h"
#include "data/info_tables.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "interface/actors/actor.h"
#include "interface/core/actorinf.h"
#include "interface/core/cockpit.h"
#include "interface/core/commands.h"
#include "interface/core/implement.h"
#include "interface/hud/alerts.h"
#include "interface/hud/battle_log.h"
#include "interface/hud/click_wait.h"
#include "interface/hud/gauges.h"
#include "interface/hud/msgbox.h"
#include "interface/hud/popups.h"
#include "interface/hud/radar.h"
#include "interface/hud/status.h"
#include "puppet/display.h"
#include "stratum/floor.h"

namespace varune::Interface {

// The Interface:: qualifier is needed, since the member of the same name would otherwise hide the
// free function. The box is made at once and not through a command node, so scene_core must
// already be set. The weak result does not keep the box alive.
std::weak_ptr<const void> implement_t::make_notice_msgbox(const basic_string_t<char>& text) {
  return Interface::make_notice_msgbox(*scene_core, text, nullptr, 0.0f);
}

// Works at once like the notice box and has the same need for scene_core. The answer callback is
// moved on, so this call keeps no copy of it.
std::weak_ptr<const void> implement_t::make_query_msgbox(const basic_string_t<char>& question,
                                                         const basic_string_t<char>& answer_text,
                                                         std::function<void(bool)> answer, bool default_choice) {
  return Interface::make_query_msgbox(*scene_core, question, answer_text, std::move(answer), default_choice);
}

// Reads the cockpit without a check, as do the two open functions below, so these may be called
// only while a cockpit exists.
void implement_t::dump_log(std::ostream& out) { write_log(out, cockpit->log_history()); }

std::weak_ptr<const void> implement_t::open_log_history(std::int32_t cursor, std::function<void()> on_close) {
  return cockpit->open_log_history(cursor, std::move(on_close));
}

std::weak_ptr<const void> implement_t::open_manual(std::function<void()> on_end) {
  return cockpit->open_manual(std::move(on_end));
}

// --- HUD commands: each runs its function once, on a live core ---

namespace detail_hud_operations {

// A callback that does nothing once the core has gone.
template <class F>
node_ptr hud_command(implement_t* core, F body) {
  // The node can outlive the core, so the raw pointer is used only after the weak life handle
  // proves that the core still exists; testing core->cockpit first would read freed memory. The
  // body's arguments are copied when the command is made, while the cockpit is looked up when it
  // runs. A command therefore carries old arguments but acts on the current HUD.
  return Interface::make_callback(core, [core, life = std::weak_ptr<const void>(core->life()), body]() mutable {
    if (!life.expired() && core->cockpit) body(*core, *core->cockpit);
  });
}

}  // namespace detail_hud_operations

namespace dh = detail_hud_operations;

// Passes an empty keeper and has no skip flag, so the line is shown whenever the command runs on a
// live core.
node_ptr implement_t::post_log(std::uint64_t stamp, const basic_string_t<char>& text) {
  return dh::hud_command(this, [stamp, text](implement_t&, cockpit_t& c) { c.show_log(stamp, text, {}); });
}

node_ptr implement_t::show_log(std::uint64_t stamp, const basic_string_t<char>& text, std::weak_ptr<void> keeper,
                               std::shared_ptr<bool> skip) {
  return dh::hud_command(this, [stamp, text, keeper, skip](implement_t&, cockpit_t& c) {
    // The flag is shared and read only now, so whoever holds it can still cancel the line after
    // the command was queued. A null flag means the line is not skipped.
    if (skip && *skip) return;
    c.show_log(stamp, text, keeper);
  });
}

// set_hp on the gauge only stores the numbers, and its result decides whether the widgets need a
// refresh. Sending the same target and maximum again costs no redraw.
node_ptr implement_t::set_hp(double hp, double max_hp, bool immediate) {
  return dh::hud_command(this, [hp, max_hp, immediate](implement_t&, cockpit_t& c) {
    if (c.pc && c.pc->set_hp(hp, max_hp, immediate)) c.pc->refresh();
  });
}

node_ptr implement_t::set_level(std::int32_t level) {
  return dh::hud_command(this, [level](implement_t&, cockpit_t& c) {
    // An unchanged level is left alone. The new one has to be stored before set_level runs,
    // because that method takes the number from the field.
    if (!c.pc || c.pc->level == level) return;
    c.pc->level = level;
    c.pc->set_level();
  });
}

node_ptr implement_t::set_face(std::int32_t face) {
  return dh::hud_command(this, [face](implement_t&, cockpit_t& c) {
    // Skipping an unchanged face avoids building its picture again; set_face reads the id from the
    // field, so the id is stored first.
    if (!c.pc || c.pc->face_id == face) return;
    c.pc->face_id = face;
    c.pc->set_face();
  });
}

node_ptr implement_t::set_mp(std::int32_t mp, std::int32_t max_mp, bool immediate) {
  return dh::hud_command(this, [mp, max_mp, immediate](implement_t&, cockpit_t& c) {
    if (c.mp) c.mp->set(mp, max_mp, immediate);
  });
}

node_ptr implement_t::flash_mp_pip(std::int32_t pip) {
  return dh::hud_command(this, [pip](implement_t& core, cockpit_t& c) {
    // The flash needs the scene core as well as the gauge, and both are checked when the command
    // runs.
    if (c.mp && core.scene_core) c.mp->mp_flash(pip, *core.scene_core);
  });
}

namespace detail_hud_operations {

// The tp is taken through its share of 100 (29 counts as 28) against
// configuration 27's share.
bool tp_is_hungry(std::int32_t tp) {
  const int shown = static_cast<int>(static_cast<double>(tp) / 100.0 * 100.0);
  const int limit = static_cast<int>(data::config_float(27, 0.0f) * 100.0f);
  return shown <= limit;
}

}  // namespace detail_hud_operations

// Updates the tp gauge first, which needs no actor, and then brings the unit's hunger motion in
// line with the new tp. Hunger is judged from tp alone; max_tp matters only to the gauge.
node_ptr implement_t::set_tp(UNIT_ID unit, std::int32_t tp, std::int32_t max_tp, bool restart) {
  return dh::hud_command(this, [unit, tp, max_tp, restart](implement_t& core, cockpit_t& c) {
    if (c.tp) c.tp->set(tp, max_tp);
    const bool hungry = dh::tp_is_hungry(tp);
    const std::shared_ptr<actor_t> actor = core.find_actor(unit);
    if (!actor) return;
    // Dropping the handle here lets a unit that is still hungry get past the check below and
    // request the motion afresh.
    if (restart) actor->hunger_motion.reset();
    if (!hungry) {
      actor->hunger_motion.reset();
      return;
    }
    // A unit that already holds the motion keeps it, so further tp changes while it is hungry do
    // not request it again.
    if (actor->hunger_motion) return;
    actor->motion_handles.clear();
    // Without a puppet no handle is stored, so the next set_tp on a hungry unit tries again.
    if (actor->puppet) actor->hunger_motion = actor->puppet->request("HUNGRY", 2, true);
  });
}

node_ptr implement_t::set_dp(std::int32_t value, bool immediate) {
  return dh::hud_command(this, [value, immediate](implement_t&, cockpit_t& c) {
    // The value is kept on the cockpit even when the gauge no longer exists; the drawer is only
    // held weakly and may have expired.
    c.dp_value = value;
    if (const std::shared_ptr<dp_drawer_t> dp = c.dp.lock()) dp->set_value(value, immediate);
  });
}

// The level and HP are handed over under the valet's id before the key is linked to that id. Later
// commands can then reach the gauge by either one, through find_valet or find_linked_valet.
node_ptr implement_t::update_valet(std::int32_t key, std::int32_t valet, std::int32_t level, double hp, double max_hp,
                                   valet_order_t order, bool immediate) {
  return dh::hud_command(this, [=](implement_t&, cockpit_t& c) {
    c.update_valet(valet, level, immediate, hp, max_hp);
    // link_valet takes the id by pointer, and the captured copy is const in this lambda, so a
    // local one is passed.
    std::int32_t id = valet;
    c.link_valet(key, &order, &id, immediate);
  });
}

namespace detail_hud_operations {

// Accepts the null of a failed lookup, so a command for a valet without a gauge does nothing. The
// level is stored before show_level, which reads it and keeps the existing widgets.
void set_gauge_level(vl_drawer_t* gauge, std::int32_t level) {
  if (!gauge || gauge->level == level) return;
  gauge->level = level;
  gauge->show_level(false);
}

// Refreshes only when the stored target or maximum changed, and without a rebuild, so the present
// widgets are written again in place.
void set_gauge_hp(vl_drawer_t* gauge, double hp, double max_hp, bool immediate) {
  if (gauge && gauge->set_hp(hp, max_hp, immediate)) gauge->refresh(false);
}

}  // namespace detail_hud_operations

// The gauge is looked up when the command runs, so one added by an earlier command is found, and
// the raw pointer is not kept afterwards.
node_ptr implement_t::set_valet_level(std::int32_t valet, std::int32_t level) {
  return dh::hud_command(this, [valet, level](implement_t&, cockpit_t& c) {
    dh::set_gauge_level(c.find_valet(valet), level);
  });
}

// Differs from set_valet_level only in the lookup: by the key given to link_valet and not by the
// valet's id.
node_ptr implement_t::set_linked_valet_level(std::int32_t key, std::int32_t level) {
  return dh::hud_command(this, [key, level](implement_t&, cockpit_t& c) {
    dh::set_gauge_level(c.find_linked_valet(key), level);
  });
}

node_ptr implement_t::set_valet_hp(std::int32_t valet, double hp, double max_hp, bool immediate) {
  return dh::hud_command(this, [=](implement_t&, cockpit_t& c) {
    dh::set_gauge_hp(c.find_valet(valet), hp, max_hp, immediate);
  });
}

node_ptr implement_t::set_linked_valet_hp(std::int32_t key, double hp, double max_hp, bool immediate) {
  return dh::hud_command(this, [=](implement_t&, cockpit_t& c) {
    dh::set_gauge_hp(c.find_linked_valet(key), hp, max_hp, immediate);
  });
}

// The request is flushed straight away, so the relocation belongs to this command and does not
// wait for a later flush.
node_ptr implement_t::relocate_valets() {
  return dh::hud_command(this, [](implement_t&, cockpit_t& c) {
    c.request_relocate(true);
    c.flush_relocation();
  });
}

// The watch is captured as a shared pointer, so the command itself keeps the watched object alive
// for as long as the callback exists.
node_ptr implement_t::show_caption(const basic_string_t<char>& text, std::shared_ptr<void> watch, std::int32_t strip) {
  return dh::hud_command(this, [text, watch, strip](implement_t&, cockpit_t& c) {
    c.show_caption(text, string_t{}, watch, strip);
  });
}

// Here the watch is weak: the object may be gone by the time the caption is shown, and the command
// does not prolong its life. The strip is fixed at 1.
node_ptr implement_t::show_caption2(const basic_string_t<char>& text, const basic_string_t<char>& sub_text,
                                    std::weak_ptr<void> watch) {
  return dh::hud_command(this, [text, sub_text, watch](implement_t&, cockpit_t& c) {
    c.show_caption(text, sub_text, watch, 1);
  });
}

node_ptr implement_t::show_scope(std::int32_t size_class, std::weak_ptr<void> watcher, bool instant) {
  return dh::hud_command(this, [size_class, watcher, instant](implement_t&, cockpit_t& c) {
    c.show_scope(size_class, watcher, instant);
  });
}

node_ptr implement_t::set_loss(bool on, bool immediate) {
  return dh::hud_command(this, [on, immediate](implement_t&, cockpit_t& c) { c.set_loss(on, immediate); });
}

node_ptr implement_t::set_darkness(std::int32_t key, float darkness) {
  return dh::hud_command(this, [key, darkness](implement_t&, cockpit_t& c) { c.set_darkness(key, darkness); });
}

node_ptr implement_t::set_miasma(std::int32_t level, bool immediate) {
  return dh::hud_command(this, [level, immediate](implement_t&, cockpit_t& c) { c.set_miasma(level, immediate); });
}

node_ptr implement_t::show_alert(bool on) {
  return dh::hud_command(this, [on](implement_t&, cockpit_t& c) {
    // Uses the cockpit's own core pointer, which is checked apart from the core that hud_command
    // has already tested.
    if (c.core) c.show_alert(on, *c.core);
  });
}

node_ptr implement_t::show_anacoustic(bool on) {
  return dh::hud_command(this, [on](implement_t&, cockpit_t& c) {
    if (c.core) c.show_anacoustic(on, *c.core);
  });
}

node_ptr implement_t::pop_item(std::int32_t info_id, cell_t cell, std::int32_t kind) {
  return dh::hud_command(this, [info_id, cell, kind](implement_t&, cockpit_t& c) {
    c.pop_item(info_id, cell.x, cell.y, kind);
  });
}

node_ptr implement_t::pop_exclamation(cell_t cell) {
  return dh::hud_command(this, [cell](implement_t&, cockpit_t& c) { c.pop_exclamation(cell.x, cell.y); });
}

// Bits 20 to 23 choose one of 16 consecutive images, 1015 to 1030. An id of 0x08300000 has 3 there
// and gives 1018; 0x08030000 has 0 there and gives 1015, the same picture as id 0.
std::int32_t kotodama_image(std::int32_t id) { return id == 0 ? 1015 : 1015 + ((id >> 20) & 0xF); }

node_ptr implement_t::popup_kotodama(std::int32_t id, cell_t cell) {
  return dh::hud_command(this, [id, cell](implement_t& core, cockpit_t&) {
    // The picture's shape is built from the scene core, so without one there is nothing to pop up.
    if (!core.scene_core) return;
    make_image_pop(core, cell.x, cell.y,
                   std::make_shared<POP_ANY::image_shape_t>(*core.scene_core, kotodama_image(id)));
  });
}

node_ptr implement_t::popup_youkon(cell_t cell) {
  return dh::hud_command(this, [cell](implement_t& core, cockpit_t&) {
    if (!core.scene_core) return;
    make_image_pop(core, cell.x, cell.y, std::make_shared<POP_ANY::image_shape_t>(*core.scene_core, 1014));
  });
}

// Shows only actor kinds whose row is marked 'S'; a missing row or another mark leaves the command
// without effect.
node_ptr implement_t::popup_sprite(std::int32_t actor_kind, cell_t cell) {
  return dh::hud_command(this, [actor_kind, cell](implement_t& core, cockpit_t&) {
    const actorinf_t* row = find_actorinf(actor_kind);
    if (!row || row->kind != 'S' || !core.scene_core) return;
    make_sprite_pop(core, cell.x, cell.y, make_sprite_shape(*core.scene_core, *row));
  });
}

// A pop-up by id: a word's id (0x08 in its top byte, as the tuisou
// pick-up's 0x08030000) shows the word picture of its kind bits, as a
// kotodama does; any other id the picture of its unit-information row (none
// without a row). Curve D.
node_ptr implement_t::popup_id(std::int32_t id, cell_t cell) {
  return dh::hud_command(this, [id, cell](implement_t& core, cockpit_t& c) {
    // The cast to unsigned comes before the shift so that an id with its top bit set is not
    // sign-extended. 0x08030000 shifts down to 8 and goes on to the word picture. Other ids leave
    // through pop_item, which is why the scene core is checked only after this branch.
    if ((static_cast<std::uint32_t>(id) >> 24) != 0x08u) {
      c.pop_item(id, cell.x, cell.y, 0);
      return;
    }
    if (!core.scene_core) return;
    make_image_pop(core, cell.x, cell.y,
                   std::make_shared<POP_ANY::image_shape_t>(*core.scene_core, kotodama_image(id)));
  });
}

// A captured companion (its unit-information id): the standing sprite of
// its actor kind when that kind is drawn by sprite, curve C; nothing else.
node_ptr implement_t::popup_capture(std::int32_t id, cell_t cell) {
  // Takes two lookups: the id finds the unit row, whose picture id then finds the actor row. A
  // miss at either one ends the command without a pop-up.
  return dh::hud_command(this, [id, cell](implement_t& core, cockpit_t&) {
    const info::unitinf_t* unit_row = info::unit_table().find(id);
    if (!unit_row || !core.scene_core) return;
    const actorinf_t* row = find_actorinf(battle::picture_id_of(*unit_row));
    if (!row || row->kind != 'S') return;
    make_sprite_pop(core, cell.x, cell.y, make_sprite_shape(*core.scene_core, *row));
  });
}

node_ptr implement_t::touch_radar(const std::vector<std::int32_t>& cells) {
  return dh::hud_command(this, [cells](implement_t& core, cockpit_t&) {
    stratum::floor_holder_t* holder = core.record.floor;
    // The record points to a holder that may itself be empty, so both levels are tested before the
    // floor is used. The floor is the one present when the command runs, not when it was made.
    if (cells.empty() || !holder || !*holder) return;
    (*holder)->mark_cells_visited(cells);
  });
}

node_ptr implement_t::reset_pings(std::int32_t kind) {
  return dh::hud_command(this, [kind](implement_t&, cockpit_t& c) { c.reset_pings(kind); });
}

// Modes 0 and 2 work as a pair through one word of the dungeon record: 0 stores the story's music
// number there and fades the music out, and 2 starts that number again. Mode 1 only stops the
// music, and other modes do nothing.
node_ptr implement_t::music(std::int32_t mode) {
  return dh::hud_command(this, [mode](implement_t&, cockpit_t&) {
    switch (mode) {
      case 0: {
        const std::int32_t n = battle::camp().story_variable("MusicNo");
        // A story without a music number leaves the word as it was, so an earlier number is still
        // there for mode 2. The fade follows in either case.
        if (n != 0) {
          data::dungeon_t& record = data::dungeon_store_t::body_for_change(data::dungeon_store());
          record.uints[battle::logic::kDungeonMusicWord] = static_cast<std::uint32_t>(n);
        }
        battle::camp().fade_story_music(0.3);
        break;
      }
      case 1:
        battle::camp().stop_story_music();
        break;
      case 2: {
        battle::camp().stop_story_music();
        const std::unique_ptr<data::dungeon_t>& kept = data::game_record().dungeon;
        // The music has already been stopped by now, so a missing dungeon record or a stored 0
        // leaves silence.
        if (!kept) break;
        const auto n = static_cast<std::int32_t>(data::dungeon_store_t::body(*kept).uints[battle::logic::kDungeonMusicWord]);
        if (n != 0) battle::camp().play_story_music(n);
        break;
      }
      default:
        break;
    }
  });
}

}  // namespace varune::Interface
