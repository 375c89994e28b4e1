/*
 * Turns an order, a suborder or a unit record into a line of text: the kind, then name=value pairs
 * in a fixed order. Orders and suborders accept a visitor, whose visit sets the kind and calls the
 * matching fields function; for records, describe tests the type itself. A fields function runs
 * those of the bases first and then adds its own members through line_t::add, which picks a put
 * overload by type. Pointers show as set or null and serials as distances from a base, so the text
 * depends neither on addresses nor on where the counter stood.
 */
#include "battle/act/describe.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace varune::battle::act {

namespace detail_describe {

// The overloads append to s and never clear it, so a nested value can be built piece by piece.
// They must stand above the templates and line_t: a call inside a template finds later functions
// only through the namespaces of the argument's type, and detail_describe is not among those.
void put(std::string& s, std::int32_t v) { s += std::to_string(v); }
void put(std::string& s, std::uint32_t v) { s += std::to_string(v); }
void put(std::string& s, std::int64_t v) { s += std::to_string(v); }
void put(std::string& s, std::uint64_t v) { s += std::to_string(v); }
void put(std::string& s, std::int16_t v) { s += std::to_string(v); }
// Widened so that a byte prints as a number: 65 gives 65 and not the letter A.
void put(std::string& s, std::uint8_t v) { s += std::to_string(static_cast<unsigned>(v)); }
// Meant for real bools. A pointer could convert to bool too, but the pointer template further down
// is the closer match and wins.
void put(std::string& s, bool v) { s += v ? "1" : "0"; }
void put(std::string& s, double v) { s += describe_number(v); }
// Kept apart from double so that a float gets the digits it needs and no more; widened to double,
// 0.1f would print as 0.10000000149011612.
void put(std::string& s, float v) { s += describe_number(v); }
// The quotes make an empty text visible and set spaces inside a text apart from those between
// fields. The text itself is copied unchanged.
void put(std::string& s, const basic_string_t<char>& v) {
  s += '"';
  s += v.view();
  s += '"';
}
// The order is x0, y0, x1, y1, so (2,3,4,6) runs from 2,3 to 4,6.
void put(std::string& s, const rect_t& v) {
  s += "(" + std::to_string(v.x0) + "," + std::to_string(v.y0) + "," + std::to_string(v.x1) + "," +
       std::to_string(v.y1) + ")";
}
void put(std::string& s, const point_t& v) { s += "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ")"; }
// Unlike in point_t, the coordinates go through put, which gives floating values their exact
// digits and a plain nan.
void put(std::string& s, const Interface::float_point_t& v) {
  s += "(";
  put(s, v.x);
  s += ",";
  put(s, v.y);
  s += ")";
}
// Five values without names, so the place tells the meaning: before, after, maximum, delta,
// forced.
void put(std::string& s, const hp_ex& v) {
  s += "(";
  put(s, v.before);
  s += ",";
  put(s, v.after);
  s += ",";
  put(s, v.maximum);
  s += ",";
  put(s, v.delta);
  s += ",";
  put(s, v.forced);
  s += ")";
}
void put(std::string& s, const footer_value_t& v) {
  s += "(" + std::to_string(v.look) + ",";
  put(s, v.text);
  s += ",";
  put(s, v.maximum);
  s += ",";
  put(s, v.current);
  s += ")";
}
// The flag stands fourth, between c and d, and prints as 1 or 0.
void put(std::string& s, const shape_t& v) {
  s += "(" + std::to_string(v.a) + "," + std::to_string(v.b) + "," + std::to_string(v.c) + "," +
       (v.flag ? "1" : "0") + "," + std::to_string(v.d) + ")";
}
void put(std::string& s, const panel_t& v) {
  s += "(" + std::to_string(v.value) + "," + std::to_string(static_cast<unsigned>(v.flag)) + ")";
}
void put(std::string& s, const act_record_t& v) {
  char buffer[32];
  // Leading zeros keep the width fixed: a flag word of 0x21 prints as flags:0000000000000021. The
  // 80 bytes before the flags are not shown, so records that differ only there read the same. The
  // text has 22 characters, well within the buffer.
  std::snprintf(buffer, sizeof buffer, "flags:%016llx", static_cast<unsigned long long>(v.act_flags));
  s += buffer;
}
void put(std::string& s, const sound::voice_t& v) {
  s += "(" + std::to_string(v.number) + "," + std::to_string(v.sub) + "," + std::to_string(v.klass) + ")";
}
// A unit inside another record shows as its object id alone. unit_t, user_t and subject_t convert
// to this base, so the targets of an action print like [#3,#7]; describe(const pre_unit_t&) gives
// a unit in full.
void put(std::string& s, const detail::pre_unit_t& v) { s += "#" + std::to_string(v.object_id); }
// outcome_entry_t does not derive from the unit records, so it needs an overload of its own to
// read the same way.
void put(std::string& s, const outcome_entry_t& v) { s += "#" + std::to_string(v.object_id); }
template <class T>
void put(std::string& s, const std::weak_ptr<T>& v) {
  // Comparing by owner_before in both directions tells two dead states apart. A pointer without a
  // control block equals an empty one and prints none; one whose object has gone still has its
  // block and prints expired.
  s += v.expired() ? (v.owner_before(std::weak_ptr<T>{}) || std::weak_ptr<T>{}.owner_before(v) ? "expired" : "none")
                   : "live";
}
template <class T>
void put(std::string& s, const std::shared_ptr<T>& v) {
  // Presence is enough here: an address would differ from run to run, and two equal orders would
  // no longer give equal text.
  s += v ? "set" : "null";
}
template <class T>
void put(std::string& s, const std::unique_ptr<T>& v) {
  s += v ? "set" : "null";
}
template <class T>
void put(std::string& s, const T* v) {
  // Elements of multi_targets come here and print as set, not by id. A plain array would land here
  // too, since it decays to a pointer, and its values would be lost.
  s += v ? "set" : "null";
}
// Declared ahead of the bodies because the container templates call one another: a map of vectors
// or a vector of pairs compiles only when the inner overload is already known. The two structs are
// listed as well, so that a container of them can be printed.
void put(std::string& s, const hide_item_t& v);
void put(std::string& s, const extra_entry_t& v);
template <class A, class B>
void put(std::string& s, const std::pair<A, B>& v);
template <class... T>
void put(std::string& s, const std::tuple<T...>& v);
template <class T>
void put(std::string& s, const std::vector<T>& v);
template <class T>
void put(std::string& s, const std::set<T>& v);
template <class K, class V>
void put(std::string& s, const std::map<K, V>& v);
template <class T, std::size_t N>
void put(std::string& s, const std::array<T, N>& v);

// Wins over the vector template, being no template itself, so the suborders of an action show as a
// bare count. describe(const suborder_t&) gives the contents of one.
void put(std::string& s, const std::vector<std::unique_ptr<suborder_t>>& v) { s += std::to_string(v.size()); }

template <class T>
void put(std::string& s, const std::vector<T>& v) {
  s += "[";
  // Elements keep their order, and the comma goes before each one but the first: no elements give
  // [], two give [4,9].
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ",";
    put(s, v[i]);
  }
  s += "]";
}
// Braces and sorted order, so the order of insertion leaves no trace: 9 added before 4 still gives
// {4,9}.
template <class T>
void put(std::string& s, const std::set<T>& v) {
  s += "{";
  bool first = true;
  for (const T& e : v) {
    if (!first) s += ",";
    first = false;
    put(s, e);
  }
  s += "}";
}
// Key and value are joined by a colon, in key order. A map from 2 to a unit with object id 17
// gives {2:#17}.
template <class K, class V>
void put(std::string& s, const std::map<K, V>& v) {
  s += "{";
  bool first = true;
  for (const auto& [k, e] : v) {
    if (!first) s += ",";
    first = false;
    put(s, k);
    s += ":";
    put(s, e);
  }
  s += "}";
}
// Uses the square brackets of a vector, so the text does not tell an array from a vector with the
// same elements.
template <class T, std::size_t N>
void put(std::string& s, const std::array<T, N>& v) {
  s += "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) s += ",";
    put(s, v[i]);
  }
  s += "]";
}
// Round brackets hold a pair together inside a list, as in [(3,12),(4,9)].
template <class A, class B>
void put(std::string& s, const std::pair<A, B>& v) {
  s += "(";
  put(s, v.first);
  s += ",";
  put(s, v.second);
  s += ")";
}
template <class... T>
void put(std::string& s, const std::tuple<T...>& v) {
  s += "(";
  bool first = true;
  // The fold over the comma operator runs from left to right, so the elements keep their order and
  // first is true for the first one only. An empty tuple gives ().
  std::apply(
      [&](const auto&... e) {
        ((s += first ? "" : ",", first = false, put(s, e)), ...);
      },
      v);
  s += ")";
}
// Prints as its words do, with no brackets or name that would mark it as an entry.
void put(std::string& s, const extra_entry_t& v) { put(s, v.words); }
void put(std::string& s, const hide_item_t& v) {
  s += "(";
  put(s, v.object);
  s += ",";
  put(s, v.opacity);
  s += ",";
  put(s, v.unit);
  s += ")";
}

// One line while it is being built. The serial base is fixed for the whole line, so the serials in
// it can be compared with one another.
class line_t {
 public:
  explicit line_t(std::uint64_t serial_base) : serial_base_(serial_base) {}
  // Assigns instead of appending, so it has to come before the first add; a later call would throw
  // the fields away.
  void kind(const char* name) { text = name; }
  // The field brings its own leading space, so nothing has to be trimmed at the end of the line.
  // The name is a string given by the caller, so renaming a member leaves the text as it was until
  // that string is changed too.
  template <class T>
  void add(const char* name, const T& value) {
    text += ' ';
    text += name;
    text += '=';
    put(text, value);
  }
  void serial(const char* name, std::uint64_t value) {
    // The unsigned difference wraps and the cast makes it signed, so a serial before the base
    // comes out negative: with base 100, 103 gives 3 and 97 gives -3.
    add(name, static_cast<std::int64_t>(value - serial_base_));
  }

  std::string text;

 private:
  std::uint64_t serial_base_;
};

// Head of the orders built on toppable_t, printed first so that their lines begin alike. A field
// added here turns up in the line of each order that calls this.
void fields_toppable_t(line_t& d, const toppable_t& r) {
  d.add("unit", r.unit);
  d.add("units", r.units);
  d.add("follow_chain", r.follow_chain);
  d.add("wait_idle", r.wait_idle);
  d.add("lane", r.lane);
  d.add("fresh", r.fresh);
}
// Comes after the toppable head and before the order's own fields wherever an order has both.
void fields_has_target_t(line_t& d, const has_target_t& r) {
  d.add("target", r.target);
}
// turnend_t gets no toppable head, so its line is the kind and these two flags.
void fields_turnend_t(line_t& d, const turnend_t& r) {
  d.add("first_flag", r.first_flag);
  d.add("reset_rhythm", r.reset_rhythm);
}
// Innermost layer of a unit's text. It is printed first, so the object id leads the line whatever
// the unit's further type is.
void fields_detail_pre_unit_t(line_t& d, const detail::pre_unit_t& r) {
  d.add("object_id", r.object_id);
  d.add("info_key", r.info_key);
  d.add("info", r.info);
  d.add("unit_id", r.unit_id);
  d.add("has_condition_5", r.has_condition_5);
  d.add("npc_trait", r.npc_trait);
  d.add("npc_trait_copy", r.npc_trait_copy);
  d.add("unit_flag", r.unit_flag);
  d.add("either_flag", r.either_flag);
}
// pileup_t and the plain pre_unit_t stop building on the unit at this layer; unit_t, user_t and
// subject_t go on from here.
void fields_pre_unit_t(line_t& d, const pre_unit_t& r) {
  fields_detail_pre_unit_t(d, r);
  d.add("from", r.from);
  d.add("to", r.to);
  d.add("aux", r.aux);
  d.add("voice_ids", r.voice_ids);
  d.add("keyed", r.keyed);
  d.add("random_voice_ids", r.random_voice_ids);
  d.add("trailing_a", r.trailing_a);
  d.add("trailing_b", r.trailing_b);
  d.add("trailing_flag", r.trailing_flag);
}
void fields_unit_t(line_t& d, const unit_t& r) {
  fields_pre_unit_t(d, r);
  d.add("defeat_state", r.defeat_state);
  d.add("value_b", r.value_b);
  d.add("hit_offset", r.hit_offset);
  d.add("value_c", r.value_c);
  d.add("reaction", r.reaction);
  d.add("absorbed", r.absorbed);
  d.add("extras", r.extras);
  d.add("value_d", r.value_d);
  // The resolution's fields, shown once the part is classified.
  if (r.outcome != -1 || r.doa_value != 0 || r.removal_count != 0) {
    // These seven appear together or not at all: an outcome of -1 with doa_value and removal_count
    // both 0 leaves them out. A removal_count of 1 alone is enough to show them, with outcome=-1
    // among them.
    d.add("outcome", r.outcome);
    d.add("quiet", r.quiet);
    d.add("turned_dir", r.turned_dir);
    d.add("doa_value", r.doa_value);
    d.add("dead_reason", r.dead_reason);
    d.add("removal_count", r.removal_count);
    d.add("evaded_row", r.evaded_row);
  }
}
// The unit's text comes first, including its optional resolution fields, so the place of entries
// in the line can shift; look a field up by name and not by position.
void fields_user_t(line_t& d, const user_t& r) {
  fields_unit_t(d, r);
  d.add("entries", r.entries);
  d.add("list_a", r.list_a);
  d.add("list_b", r.list_b);
  d.add("link", r.link);
  d.add("battle", r.battle);
  d.add("facing", r.facing);
  d.add("down_level", r.down_level);
  d.add("turned", r.turned);
  d.add("user_flag", r.user_flag);
  // Copied into a std::array so that both words print, as in [0,4]. put has no overload for a
  // plain array, which would go to the pointer template and print set.
  d.add("spare_words", std::array<std::int32_t, 2>{r.spare_words[0], r.spare_words[1]});
}
// Shared by subject_t and pileup_t, which print these three right after their unit part.
void fields_pre_subject_t(line_t& d, const pre_subject_t& r) {
  d.add("direction", r.direction);
  d.add("motion", r.motion);
  d.add("pileup", r.pileup);
}
// Three layers in a row: the unit's, the three of pre_subject_t, then the subject's own from pops
// on.
void fields_subject_t(line_t& d, const subject_t& r) {
  fields_unit_t(d, r);
  fields_pre_subject_t(d, r);
  d.add("pops", r.pops);
  d.add("flag_a", r.flag_a);
  d.add("flag_b", r.flag_b);
  d.add("no_knock", r.no_knock);
  d.add("repeat", r.repeat);
  d.add("voice_key", r.voice_key);
  d.add("value_f", r.value_f);
  d.add("value_changes", r.value_changes);
}
// Used by pileup_t alone, between its direction fields and its texts.
void fields_crash_timing_t(line_t& d, const crash_timing_t& r) {
  d.add("duration", r.duration);
  d.add("ratio", r.ratio);
  d.add("hit_time", r.hit_time);
  d.add("delay", r.delay);
}
// Builds on the pre_unit layer and not on the unit one, so the line has no defeat_state, no
// reaction and no resolution fields.
void fields_pileup_t(line_t& d, const pileup_t& r) {
  fields_pre_unit_t(d, r);
  fields_pre_subject_t(d, r);
  fields_crash_timing_t(d, r);
  d.add("texts", r.texts);
  d.add("value", r.value);
  d.add("factor", r.factor);
}
// Shared by the order add_unit_actor_t and the suborder add_actor_t, so the new actor's unit,
// place and direction read the same in both.
void fields_base_add_unit_actor_t(line_t& d, const base_add_unit_actor_t& r) {
  d.add("battle_unit", r.battle_unit);
  d.add("x", r.x);
  d.add("y", r.y);
  d.add("direction", r.direction);
}
void fields_discard_t(line_t& d, const discard_t& r) {
  fields_toppable_t(d, r);
  d.add("objects", r.objects);
}
// Adds the delay to the text of discard_t, so the two lines differ in the kind and in this last
// field.
void fields_waited_discard_t(line_t& d, const waited_discard_t& r) {
  fields_discard_t(d, r);
  d.add("delay", r.delay);
}
// Prints the toppable head alone, as restore_the_world_t does too; the kind is what tells such
// lines apart.
void fields_on_enemy_t(line_t& d, const on_enemy_t& r) {
  fields_toppable_t(d, r);
}
void fields_scope_t(line_t& d, const scope_t& r) {
  fields_toppable_t(d, r);
  d.add("value", r.value);
  d.add("object", r.object);
  d.add("flag", r.flag);
}
void fields_hide_t(line_t& d, const hide_t& r) {
  fields_toppable_t(d, r);
  d.add("object", r.object);
  d.add("opacity", r.opacity);
  d.add("object_unit", r.object_unit);
  d.add("mode", r.mode);
  d.add("flag_a", r.flag_a);
  d.add("flag_b", r.flag_b);
}
// The fields of hide_t without the opacity, under the same names, so a hide and its show can be
// matched by object.
void fields_show_t(line_t& d, const show_t& r) {
  fields_toppable_t(d, r);
  d.add("object", r.object);
  d.add("object_unit", r.object_unit);
  d.add("mode", r.mode);
  d.add("flag_a", r.flag_a);
  d.add("flag_b", r.flag_b);
}
void fields_hides_t(line_t& d, const hides_t& r) {
  fields_toppable_t(d, r);
  d.add("items", r.items);
  d.add("flag", r.flag);
}
void fields_marker_t(line_t& d, const marker_t& r) {
  fields_toppable_t(d, r);
  d.add("marked", r.marked);
}
void fields_marker_blind_t(line_t& d, const marker_blind_t& r) {
  fields_toppable_t(d, r);
  d.add("blind", r.blind);
}
void fields_upd_marker_t(line_t& d, const upd_marker_t& r) {
  fields_toppable_t(d, r);
  d.add("has_detect", r.has_detect);
  d.add("detect", r.detect);
  d.add("marker", r.marker);
}
void fields_speak_t(line_t& d, const speak_t& r) {
  fields_toppable_t(d, r);
  d.add("voices", r.voices);
}
void fields_show_alert_t(line_t& d, const show_alert_t& r) {
  fields_toppable_t(d, r);
  d.add("on", r.on);
}
void fields_show_anacoustic_t(line_t& d, const show_anacoustic_t& r) {
  fields_toppable_t(d, r);
  d.add("on", r.on);
}
void fields_show_loss_t(line_t& d, const show_loss_t& r) {
  fields_toppable_t(d, r);
  d.add("on", r.on);
}
void fields_show_dark_t(line_t& d, const show_dark_t& r) {
  fields_toppable_t(d, r);
  d.add("density", r.density);
  d.add("dark_mode", r.dark_mode);
}
void fields_restore_the_world_t(line_t& d, const restore_the_world_t& r) {
  fields_toppable_t(d, r);
}
void fields_log_t(line_t& d, const log_t& r) {
  fields_toppable_t(d, r);
  // Goes through serial and not add, since the raw counter would change with the number of serials
  // drawn earlier.
  d.serial("serial", r.serial);
  d.add("text", r.text);
  d.add("source", r.source);
  d.add("delay", r.delay);
}
void fields_singly_od(line_t& d, const singly_od& r) {
  fields_toppable_t(d, r);
  d.add("effect_id", r.effect_id);
  d.add("rect", r.rect);
  d.add("effect_unit", r.effect_unit);
  d.add("rect_b", r.rect_b);
  d.add("delay", r.delay);
}
void fields_change_dp_t(line_t& d, const change_dp_t& r) {
  fields_toppable_t(d, r);
  d.add("value", r.value);
}
void fields_change_valet_turn_t(line_t& d, const change_valet_turn_t& r) {
  fields_toppable_t(d, r);
  d.add("race", r.race);
  d.add("first", r.first);
  d.add("second", r.second);
}
void fields_pop_item_t(line_t& d, const pop_item_t& r) {
  fields_toppable_t(d, r);
  d.add("item_key", r.item_key);
  d.add("cell", r.cell);
  d.add("alternate", r.alternate);
}
void fields_add_valet_cockpit_t(line_t& d, const add_valet_cockpit_t& r) {
  fields_toppable_t(d, r);
  d.add("info_key", r.info_key);
  d.add("valet_value", r.valet_value);
  d.add("value_a", r.value_a);
  d.add("value_b", r.value_b);
  d.add("valet_unit", r.valet_unit);
  d.add("panel", r.panel);
}
void fields_imm_move_t(line_t& d, const imm_move_t& r) {
  fields_toppable_t(d, r);
  d.add("moved_unit", r.moved_unit);
  d.add("to", r.to);
  d.add("direction", r.direction);
}
void fields_actor_condition_t(line_t& d, const actor_condition_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("conditions", r.conditions);
  d.add("extra", r.extra);
}
// The toppable head comes first even though the base fields are shared with a suborder;
// add_actor_t starts with the base fields directly.
void fields_add_unit_actor_t(line_t& d, const add_unit_actor_t& r) {
  fields_toppable_t(d, r);
  fields_base_add_unit_actor_t(d, r);
  d.add("appearance", r.appearance);
}
void fields_change_aura_t(line_t& d, const change_aura_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("value", r.value);
  d.add("kind", r.kind);
  d.add("flag", r.flag);
}
void fields_change_hp_t(line_t& d, const change_hp_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("hp", r.hp);
  d.add("gauge_value", r.gauge_value);
  d.add("rect", r.rect);
  d.add("player", r.player);
  d.add("companion", r.companion);
  d.add("pop", r.pop);
  d.add("delay", r.delay);
}
void fields_change_lv_t(line_t& d, const change_lv_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("level", r.level);
  d.add("hp_after", r.hp_after);
  d.add("hp_maximum", r.hp_maximum);
  d.add("gained", r.gained);
  d.add("rect", r.rect);
  d.add("gauge_value", r.gauge_value);
  d.add("player", r.player);
  d.add("companion", r.companion);
  d.add("fanfare_flag", r.fanfare_flag);
  d.add("focus", r.focus);
}
void fields_change_tp_t(line_t& d, const change_tp_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("tp", r.tp);
  d.add("tp_maximum", r.tp_maximum);
  d.add("flag", r.flag);
}
void fields_dead_anime_t(line_t& d, const dead_anime_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("delay", r.delay);
}
void fields_dead_to_hide_t(line_t& d, const dead_to_hide_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("info_key", r.info_key);
  d.add("rect", r.rect);
  d.add("no_script", r.no_script);
  d.add("script_flag", r.script_flag);
  d.add("instant", r.instant);
  d.add("kind", r.kind);
}
// Shorter than dead_to_hide_t: no rect, script flags or kind, but a delay, which the other lacks.
void fields_dead_to_hide_like_t(line_t& d, const dead_to_hide_like_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("info_key", r.info_key);
  d.add("instant", r.instant);
  d.add("delay", r.delay);
}
void fields_del_unit_actor_t(line_t& d, const del_unit_actor_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("delay", r.delay);
}
void fields_end_hug_t(line_t& d, const end_hug_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("position", r.position);
  d.add("direction", r.direction);
}
// The target is all this adds to the toppable head.
void fields_flash_unit_t(line_t& d, const flash_unit_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
}
void fields_footer_t(line_t& d, const footer_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("footer", r.footer);
}
void fields_mirror_t(line_t& d, const mirror_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("rect", r.rect);
}
// Shape, footer and the three gauge fields have the same names in modify_actor_s, so the order and
// the suborder can be compared field by field.
void fields_modify_actor_t(line_t& d, const modify_actor_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("target_rect", r.target_rect);
  d.add("force_effects", r.force_effects);
  d.add("shape", r.shape);
  d.add("skip_effects", r.skip_effects);
  d.add("quick", r.quick);
  d.add("footer", r.footer);
  d.add("gauge_after", r.gauge_after);
  d.add("gauge_maximum", r.gauge_maximum);
  d.add("gauge_value", r.gauge_value);
}
void fields_pop_hp_t(line_t& d, const pop_hp_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("hp", r.hp);
  d.add("rect", r.rect);
  d.add("damage", r.damage);
  d.add("delay", r.delay);
}
void fields_se_speak_t(line_t& d, const se_speak_t& r) {
  fields_toppable_t(d, r);
  fields_has_target_t(d, r);
  d.add("sound", r.sound);
  d.add("voices", r.voices);
}
// move_t and still_t have no toppable head, so they print their unit themselves, and lane or
// wait_idle are missing from their lines.
void fields_move_t(line_t& d, const move_t& r) {
  d.add("unit", r.unit);
  d.add("to", r.to);
  d.add("direction", r.direction);
  d.add("seconds", r.seconds);
  d.add("rhythm", r.rhythm);
  d.add("hold", r.hold);
  d.add("speed", r.speed);
  d.add("follow_unit", r.follow_unit);
}
void fields_still_t(line_t& d, const still_t& r) {
  d.add("unit", r.unit);
  d.add("direction", r.direction);
}
// Where a suborder has a timing it is printed first, before what is shown, discarded or burnt.
void fields_show_log_t_0(line_t& d, const show_log_t<0>& r) {
  d.add("timing", r.timing);
  d.serial("serial", r.serial);
  d.add("text", r.text);
  d.add("source", r.source);
  d.add("tail", r.tail);
}
void fields_discard_object_t_0(line_t& d, const discard_object_t<0>& r) {
  d.add("timing", r.timing);
  d.add("object", r.object);
}
void fields_discard_objects_t_0(line_t& d, const discard_objects_t<0>& r) {
  d.add("timing", r.timing);
  d.add("objects", r.objects);
}
void fields_burn_item_t_0(line_t& d, const burn_item_t<0>& r) {
  d.add("timing", r.timing);
  d.add("holder", r.holder);
  d.add("cell_x", r.cell_x);
  d.add("cell_y", r.cell_y);
  d.add("item", r.item);
}
// E is deduced from the base of shows_so or hides_so, so both print through this one body. The
// form of the elements follows their type by way of put.
template <class E>
void fields_show_hide_so(line_t& d, const show_hide_so<E>& r) {
  d.add("timing", r.timing);
  d.add("elements", r.elements);
  d.add("option_a", r.option_a);
  d.add("option_b", r.option_b);
  d.add("mode", r.mode);
}
void fields_shows_so_0(line_t& d, const shows_so<0>& r) {
  fields_show_hide_so(d, r);
}
void fields_hides_so_0(line_t& d, const hides_so<0>& r) {
  fields_show_hide_so(d, r);
}
void fields_dead_to_hide_like_so(line_t& d, const dead_to_hide_like_so& r) {
  d.add("unit", r.unit);
  d.add("info_key", r.info_key);
  d.add("animate", r.animate);
  d.add("instant", r.instant);
}
void fields_add_actor_t(line_t& d, const add_actor_t& r) {
  fields_base_add_unit_actor_t(d, r);
  d.add("object_id", r.object_id);
  d.add("gauge_after", r.gauge_after);
  d.add("gauge_maximum", r.gauge_maximum);
  d.add("conditions", r.conditions);
  d.add("extra", r.extra);
  d.add("entry_kind", r.entry_kind);
  d.add("maker_flag", r.maker_flag);
  d.add("maker_unit", r.maker_unit);
  d.add("held", r.held);
  d.add("hide_key", r.hide_key);
}
void fields_erase_actor_t(line_t& d, const erase_actor_t& r) {
  d.add("unit", r.unit);
  d.add("fade", r.fade);
  d.add("use_hit", r.use_hit);
}
void fields_erase_actors_t(line_t& d, const erase_actors_t& r) {
  d.add("units", r.units);
  d.add("held", r.held);
  d.add("use_hit", r.use_hit);
  d.add("vanish", r.vanish);
}
void fields_hide_actor_t(line_t& d, const hide_actor_t& r) {
  d.add("unit", r.unit);
  d.add("key", r.key);
  d.add("option_a", r.option_a);
  d.add("option_b", r.option_b);
  d.add("make_key", r.make_key);
}
void fields_modify_actor_s(line_t& d, const modify_actor_s& r) {
  d.add("unit", r.unit);
  d.add("shape", r.shape);
  d.add("footer", r.footer);
  d.add("gauge_after", r.gauge_after);
  d.add("gauge_maximum", r.gauge_maximum);
  d.add("gauge_value", r.gauge_value);
  d.add("immediate", r.immediate);
}
void fields_ignite_actor_t(line_t& d, const ignite_actor_t& r) {
  d.add("unit", r.unit);
  d.add("burning", r.burning);
  d.add("with_sound", r.with_sound);
}
// This layer and fields_move_actor_t are reached through dash_actor_t; the visitor below has no
// visit for turn_actor_t or move_actor_t.
void fields_turn_actor_t(line_t& d, const turn_actor_t& r) {
  d.add("word", r.word);
  d.add("direction", r.direction);
}
void fields_move_actor_t(line_t& d, const move_actor_t& r) {
  fields_turn_actor_t(d, r);
  d.add("cell_x", r.cell_x);
  d.add("cell_y", r.cell_y);
  d.add("camera", r.camera);
}
// Last of three layers: word and direction, then the cell and the camera, then the unit, which
// therefore stands at the end of the line.
void fields_dash_actor_t(line_t& d, const dash_actor_t& r) {
  fields_move_actor_t(d, r);
  d.add("unit", r.unit);
}
void fields_begin_hug_so(line_t& d, const begin_hug_so& r) {
  d.add("unit", r.unit);
  d.add("partner", r.partner);
  d.add("hug_flag", r.hug_flag);
}
void fields_end_hug_so(line_t& d, const end_hug_so& r) {
  d.add("unit", r.unit);
  d.add("cell_x", r.cell_x);
  d.add("cell_y", r.cell_y);
  d.add("direction", r.direction);
}
void fields_actor_condition_so(line_t& d, const actor_condition_so& r) {
  d.add("unit", r.unit);
  d.add("at_point3", r.at_point3);
  d.add("at_end", r.at_end);
  d.add("conditions", r.conditions);
  d.add("extra", r.extra);
}
void fields_change_aura_so(line_t& d, const change_aura_so& r) {
  d.add("unit", r.unit);
  d.add("aura_value", r.aura_value);
  d.add("aura_kind", r.aura_kind);
  d.add("aura_flag", r.aura_flag);
}
// show_hp_t is a unit record as well, so the whole unit text comes first. The line holds both that
// record's object_id and the suborder's own unit.
void fields_show_hp_t(line_t& d, const show_hp_t& r) {
  fields_unit_t(d, r);
  d.add("display", r.display);
  d.add("unit", r.unit);
  d.add("hp", r.hp);
  d.add("hp_max", r.hp_max);
  d.add("gauge_kind", r.gauge_kind);
  d.add("immediate", r.immediate);
}
void fields_show_dp_t(line_t& d, const show_dp_t& r) {
  d.add("dp", r.dp);
}
void fields_show_tp_t(line_t& d, const show_tp_t& r) {
  d.add("unit", r.unit);
  d.add("tp", r.tp);
  d.add("tp_max", r.tp_max);
  d.add("tp_flag", r.tp_flag);
}
void fields_show_levelup_t(line_t& d, const show_levelup_t& r) {
  d.add("display", r.display);
  d.add("unit", r.unit);
  d.add("position", r.position);
  d.add("level", r.level);
  d.add("hp", r.hp);
  d.add("hp_max", r.hp_max);
  d.add("gauge_kind", r.gauge_kind);
  d.add("levels_gained", r.levels_gained);
  d.add("effect_flag", r.effect_flag);
}
// hp, mp and tp have a maximum further on in the line; dp stands without one.
void fields_show_consumed_t(line_t& d, const show_consumed_t& r) {
  d.add("unit", r.unit);
  d.add("hp", r.hp);
  d.add("mp", r.mp);
  d.add("tp", r.tp);
  d.add("dp", r.dp);
  d.add("hp_max", r.hp_max);
  d.add("mp_max", r.mp_max);
  d.add("tp_max", r.tp_max);
  d.add("voices", r.voices);
}
void fields_add_valet_cockpit_so(line_t& d, const add_valet_cockpit_so& r) {
  d.add("info_key", r.info_key);
  d.add("valet_value", r.valet_value);
  d.add("value_a", r.value_a);
  d.add("value_b", r.value_b);
  d.add("unit", r.unit);
  d.add("panel", r.panel);
}
void fields_show_valet_turn_t(line_t& d, const show_valet_turn_t& r) {
  d.add("words", r.words);
}
void fields_footer_so(line_t& d, const footer_so& r) {
  d.add("unit", r.unit);
  d.add("footer", r.footer);
}
void fields_scope_so(line_t& d, const scope_so& r) {
  d.add("scope_value", r.scope_value);
  d.add("object", r.object);
  d.add("scope_flag", r.scope_flag);
}
void fields_marker_so(line_t& d, const marker_so& r) {
  d.add("marked", r.marked);
  d.add("early", r.early);
}
void fields_marker_blind_so(line_t& d, const marker_blind_so& r) {
  d.add("blind", r.blind);
}
void fields_reset_marker_t(line_t& d, const reset_marker_t& r) {
  d.add("with_detect", r.with_detect);
  d.add("detect", r.detect);
  d.add("marker_value", r.marker_value);
}
// Prints what reset_marker_t does, with a delay at the end.
void fields_update_marker_t(line_t& d, const update_marker_t& r) {
  d.add("with_detect", r.with_detect);
  d.add("detect", r.detect);
  d.add("marker_value", r.marker_value);
  d.add("delay", r.delay);
}
void fields_hide_marker_t(line_t& d, const hide_marker_t& r) {
  d.add("unit", r.unit);
  d.add("key", r.key);
}
void fields_update_detect_so(line_t& d, const update_detect_so& r) {
  d.add("detect", r.detect);
}
void fields_touch_ladar_so(line_t& d, const touch_ladar_so& r) {
  d.add("cells", r.cells);
}
void fields_show_alert_so(line_t& d, const show_alert_so& r) {
  d.add("on", r.on);
}
void fields_show_anacoustic_so(line_t& d, const show_anacoustic_so& r) {
  d.add("on", r.on);
}
void fields_the_world_so(line_t& d, const the_world_so& r) {
  d.add("owner", r.owner);
}
void fields_show_loss_so(line_t& d, const show_loss_so& r) {
  d.add("on", r.on);
}
void fields_show_dark_so(line_t& d, const show_dark_so& r) {
  d.add("density", r.density);
  d.add("dark_mode", r.dark_mode);
}
void fields_singly_so(line_t& d, const singly_so& r) {
  d.add("effect", r.effect);
  d.add("from_unit", r.from_unit);
  d.add("from", r.from);
  d.add("to_unit", r.to_unit);
  d.add("to", r.to);
  d.add("offset", r.offset);
  d.add("at_end", r.at_end);
}
// The same fields as singly_so, so the kind is the one thing that sets the two apart in the text.
void fields_flash_unit_so(line_t& d, const flash_unit_so& r) {
  fields_singly_so(d, r);
}
void fields_effect_so(line_t& d, const effect_so& r) {
  d.add("effect", r.effect);
  d.add("effect_arg", r.effect_arg);
  d.add("from", r.from);
  d.add("offset", r.offset);
  d.add("at_end", r.at_end);
}
void fields_sound_so(line_t& d, const sound_so& r) {
  d.add("name", r.name);
  d.add("volume", r.volume);
  d.add("use_hit", r.use_hit);
}
void fields_shake_so(line_t& d, const shake_so& r) {
  d.add("word", r.word);
  d.add("strength", r.strength);
  d.add("seconds", r.seconds);
  d.add("use_hit", r.use_hit);
  d.add("lead_fraction", r.lead_fraction);
}
void fields_drop_items_t(line_t& d, const drop_items_t& r) {
  d.add("items", r.items);
  d.add("held", r.held);
}
void fields_combine_t(line_t& d, const combine_t& r) {
  d.add("unit", r.unit);
  d.add("info_key", r.info_key);
  d.add("toward", r.toward);
  d.add("final_direction", r.final_direction);
  d.add("partner", r.partner);
  d.add("slot_value", r.slot_value);
  d.add("keep", r.keep);
  // Compared with nullptr to give a bool, so presence shows as 1 or 0 and not as set or null. The
  // cells and directions follow only for a placement that exists; the test also keeps a null one
  // from being dereferenced.
  d.add("placement", r.placement != nullptr);
  if (r.placement) {
    d.add("unit_cell", r.placement->unit_cell);
    d.add("unit_direction", r.placement->unit_direction);
    d.add("partner_cell", r.placement->partner_cell);
    d.add("partner_direction", r.placement->partner_direction);
  }
}
// Follows the order of the members. Left out are the system pointers, the two redirectable
// pointers, the player's warp, reflection_notes and marker_units, so actions that differ in these
// alone read the same.
void fields_action_t(line_t& d, const action_t& r) {
  d.add("focus_unit", r.focus_unit);
  d.add("focus_rect", r.focus_rect);
  d.serial("log_serial", r.log_serial);
  d.add("act_record", r.act_record);
  d.add("play_options", r.play_options);
  // Prints as # and the object id, like the targets below; describe called on the user itself
  // gives the full record.
  d.add("user", r.user);
  d.add("user_direction", r.user_direction);
  d.add("chain_key", r.chain_key);
  d.add("turn_wait", r.turn_wait);
  d.add("user_set", r.user_set);
  d.add("conditions_dirty", r.conditions_dirty);
  d.add("conditions_a", r.conditions_a);
  d.add("conditions_b", r.conditions_b);
  d.add("user_reaction", r.user_reaction);
  d.add("targets", r.targets);
  d.add("companions", r.companions);
  // This list, special_targets and outcomes are filled when the action is played, so the same
  // order can read differently before and after.
  d.add("multi_targets", r.multi_targets);
  d.add("special_targets", r.special_targets);
  d.add("outcomes", r.outcomes);
  d.add("flash_valets", r.flash_valets);
  d.add("extra_units", r.extra_units);
  // Shows warp_route under the name warp. The warp that the player makes from it is not printed,
  // so the field tells whether the logic gave a warp, not whether one has been built.
  d.add("warp", r.warp_route);
  d.add("motion_id", r.motion_id);
  d.add("origin_rect", r.origin_rect);
  // crash, scatter and item_pops are held by pointer, so they show as set or null with none of
  // their contents.
  d.add("crash", r.crash);
  d.add("scatter", r.scatter);
  d.add("multi_count", r.multi_count);
  d.add("side", r.side);
  d.add("suborders", r.suborders);
  d.add("hold_time", r.hold_time);
  d.add("area_units", r.area_units);
  d.add("reserved_byte", r.reserved_byte);
  d.add("camera_allowed", r.camera_allowed);
  d.add("item_pops", r.item_pops);
  d.add("motion_serial", r.motion_serial);
  d.add("aim_area", r.aim_area);
  d.add("aim_cells", r.aim_cells);
  d.add("effect_state", r.effect_state);
  d.add("targets_given", r.targets_given);
  d.add("subject_part", r.subject_part);
  d.add("use_log", r.use_log);
  d.add("warded", r.warded);
  d.add("throw_record", r.throw_record);
  d.add("consumed_ids", r.consumed_ids);
  d.add("free_use", r.free_use);
  d.add("order_tag", r.order_tag);
  // Left out when empty, while the other lists of the action print [] in that case.
  if (!r.striking_parts.empty()) d.add("striking_parts", r.striking_parts);
}

// Builds the line of one order. accept leads to the visit for the order's real type, so no type
// tests are needed here. Each visit sets the kind before it adds fields, and override makes a
// visit that no longer matches order_visitor fail to compile.
class order_describer_t final : public order_visitor {
 public:
  explicit order_describer_t(std::uint64_t base) : d(base) {}
  void visit(turnend_t& r) override {
    d.kind("turnend_t");
    fields_turnend_t(d, r);
  }
  void visit(discard_t& r) override {
    d.kind("discard_t");
    fields_discard_t(d, r);
  }
  // Has a visit of its own although it extends the fields of discard_t, so that the line names the
  // real kind and includes the delay.
  void visit(waited_discard_t& r) override {
    d.kind("waited_discard_t");
    fields_waited_discard_t(d, r);
  }
  void visit(on_enemy_t& r) override {
    d.kind("on_enemy_t");
    fields_on_enemy_t(d, r);
  }
  void visit(scope_t& r) override {
    d.kind("scope_t");
    fields_scope_t(d, r);
  }
  void visit(hide_t& r) override {
    d.kind("hide_t");
    fields_hide_t(d, r);
  }
  void visit(show_t& r) override {
    d.kind("show_t");
    fields_show_t(d, r);
  }
  void visit(hides_t& r) override {
    d.kind("hides_t");
    fields_hides_t(d, r);
  }
  void visit(marker_t& r) override {
    d.kind("marker_t");
    fields_marker_t(d, r);
  }
  void visit(marker_blind_t& r) override {
    d.kind("marker_blind_t");
    fields_marker_blind_t(d, r);
  }
  void visit(upd_marker_t& r) override {
    d.kind("upd_marker_t");
    fields_upd_marker_t(d, r);
  }
  void visit(speak_t& r) override {
    d.kind("speak_t");
    fields_speak_t(d, r);
  }
  void visit(show_alert_t& r) override {
    d.kind("show_alert_t");
    fields_show_alert_t(d, r);
  }
  void visit(show_anacoustic_t& r) override {
    d.kind("show_anacoustic_t");
    fields_show_anacoustic_t(d, r);
  }
  void visit(show_loss_t& r) override {
    d.kind("show_loss_t");
    fields_show_loss_t(d, r);
  }
  void visit(show_dark_t& r) override {
    d.kind("show_dark_t");
    fields_show_dark_t(d, r);
  }
  void visit(restore_the_world_t& r) override {
    d.kind("restore_the_world_t");
    fields_restore_the_world_t(d, r);
  }
  void visit(log_t& r) override {
    d.kind("log_t");
    fields_log_t(d, r);
  }
  void visit(singly_od& r) override {
    d.kind("singly_od");
    fields_singly_od(d, r);
  }
  void visit(change_dp_t& r) override {
    d.kind("change_dp_t");
    fields_change_dp_t(d, r);
  }
  void visit(change_valet_turn_t& r) override {
    d.kind("change_valet_turn_t");
    fields_change_valet_turn_t(d, r);
  }
  void visit(pop_item_t& r) override {
    d.kind("pop_item_t");
    fields_pop_item_t(d, r);
  }
  void visit(add_valet_cockpit_t& r) override {
    d.kind("add_valet_cockpit_t");
    fields_add_valet_cockpit_t(d, r);
  }
  void visit(imm_move_t& r) override {
    d.kind("imm_move_t");
    fields_imm_move_t(d, r);
  }
  // Orders and suborders for the same change print different kinds, here actor_condition_t and
  // there actor_condition_so, so a line tells which of the two it came from.
  void visit(actor_condition_t& r) override {
    d.kind("actor_condition_t");
    fields_actor_condition_t(d, r);
  }
  void visit(add_unit_actor_t& r) override {
    d.kind("add_unit_actor_t");
    fields_add_unit_actor_t(d, r);
  }
  void visit(change_aura_t& r) override {
    d.kind("change_aura_t");
    fields_change_aura_t(d, r);
  }
  void visit(change_hp_t& r) override {
    d.kind("change_hp_t");
    fields_change_hp_t(d, r);
  }
  void visit(change_lv_t& r) override {
    d.kind("change_lv_t");
    fields_change_lv_t(d, r);
  }
  void visit(change_tp_t& r) override {
    d.kind("change_tp_t");
    fields_change_tp_t(d, r);
  }
  void visit(dead_anime_t& r) override {
    d.kind("dead_anime_t");
    fields_dead_anime_t(d, r);
  }
  void visit(dead_to_hide_t& r) override {
    d.kind("dead_to_hide_t");
    fields_dead_to_hide_t(d, r);
  }
  void visit(dead_to_hide_like_t& r) override {
    d.kind("dead_to_hide_like_t");
    fields_dead_to_hide_like_t(d, r);
  }
  void visit(del_unit_actor_t& r) override {
    d.kind("del_unit_actor_t");
    fields_del_unit_actor_t(d, r);
  }
  void visit(end_hug_t& r) override {
    d.kind("end_hug_t");
    fields_end_hug_t(d, r);
  }
  void visit(flash_unit_t& r) override {
    d.kind("flash_unit_t");
    fields_flash_unit_t(d, r);
  }
  void visit(footer_t& r) override {
    d.kind("footer_t");
    fields_footer_t(d, r);
  }
  void visit(mirror_t& r) override {
    d.kind("mirror_t");
    fields_mirror_t(d, r);
  }
  void visit(modify_actor_t& r) override {
    d.kind("modify_actor_t");
    fields_modify_actor_t(d, r);
  }
  void visit(pop_hp_t& r) override {
    d.kind("pop_hp_t");
    fields_pop_hp_t(d, r);
  }
  void visit(se_speak_t& r) override {
    d.kind("se_speak_t");
    fields_se_speak_t(d, r);
  }
  void visit(move_t& r) override {
    d.kind("move_t");
    fields_move_t(d, r);
  }
  void visit(still_t& r) override {
    d.kind("still_t");
    fields_still_t(d, r);
  }
  // One action gives one line. Its suborders are just counted in it, so whoever wants them goes
  // through action_t::suborders and describes each.
  void visit(action_t& r) override {
    d.kind("action_t");
    fields_action_t(d, r);
  }

  // Public so that describe can take the text once accept has returned.
  line_t d;
};

// Counterpart of order_describer_t for suborders, with the same rule of kind first and fields
// after. The serial base matters for show_log_t alone here, the one suborder that prints a serial.
class suborder_describer_t final : public suborder_visitor {
 public:
  explicit suborder_describer_t(std::uint64_t base) : d(base) {}
  // The kind leaves out the template number, here and in the other suborders with <0>:
  // show_log_t<0> reads show_log_t.
  void visit(show_log_t<0>& r) override {
    d.kind("show_log_t");
    fields_show_log_t_0(d, r);
  }
  void visit(discard_object_t<0>& r) override {
    d.kind("discard_object_t");
    fields_discard_object_t_0(d, r);
  }
  void visit(discard_objects_t<0>& r) override {
    d.kind("discard_objects_t");
    fields_discard_objects_t_0(d, r);
  }
  void visit(burn_item_t<0>& r) override {
    d.kind("burn_item_t");
    fields_burn_item_t_0(d, r);
  }
  void visit(shows_so<0>& r) override {
    d.kind("shows_so");
    fields_shows_so_0(d, r);
  }
  void visit(hides_so<0>& r) override {
    d.kind("hides_so");
    fields_hides_so_0(d, r);
  }
  void visit(dead_to_hide_like_so& r) override {
    d.kind("dead_to_hide_like_so");
    fields_dead_to_hide_like_so(d, r);
  }
  void visit(add_actor_t& r) override {
    d.kind("add_actor_t");
    fields_add_actor_t(d, r);
  }
  void visit(erase_actor_t& r) override {
    d.kind("erase_actor_t");
    fields_erase_actor_t(d, r);
  }
  void visit(erase_actors_t& r) override {
    d.kind("erase_actors_t");
    fields_erase_actors_t(d, r);
  }
  void visit(hide_actor_t& r) override {
    d.kind("hide_actor_t");
    fields_hide_actor_t(d, r);
  }
  void visit(modify_actor_s& r) override {
    d.kind("modify_actor_s");
    fields_modify_actor_s(d, r);
  }
  void visit(ignite_actor_t& r) override {
    d.kind("ignite_actor_t");
    fields_ignite_actor_t(d, r);
  }
  void visit(dash_actor_t& r) override {
    d.kind("dash_actor_t");
    fields_dash_actor_t(d, r);
  }
  void visit(begin_hug_so& r) override {
    d.kind("begin_hug_so");
    fields_begin_hug_so(d, r);
  }
  void visit(end_hug_so& r) override {
    d.kind("end_hug_so");
    fields_end_hug_so(d, r);
  }
  void visit(actor_condition_so& r) override {
    d.kind("actor_condition_so");
    fields_actor_condition_so(d, r);
  }
  void visit(change_aura_so& r) override {
    d.kind("change_aura_so");
    fields_change_aura_so(d, r);
  }
  void visit(show_hp_t& r) override {
    d.kind("show_hp_t");
    fields_show_hp_t(d, r);
  }
  void visit(show_dp_t& r) override {
    d.kind("show_dp_t");
    fields_show_dp_t(d, r);
  }
  void visit(show_tp_t& r) override {
    d.kind("show_tp_t");
    fields_show_tp_t(d, r);
  }
  void visit(show_levelup_t& r) override {
    d.kind("show_levelup_t");
    fields_show_levelup_t(d, r);
  }
  void visit(show_consumed_t& r) override {
    d.kind("show_consumed_t");
    fields_show_consumed_t(d, r);
  }
  void visit(add_valet_cockpit_so& r) override {
    d.kind("add_valet_cockpit_so");
    fields_add_valet_cockpit_so(d, r);
  }
  void visit(show_valet_turn_t& r) override {
    d.kind("show_valet_turn_t");
    fields_show_valet_turn_t(d, r);
  }
  void visit(footer_so& r) override {
    d.kind("footer_so");
    fields_footer_so(d, r);
  }
  void visit(scope_so& r) override {
    d.kind("scope_so");
    fields_scope_so(d, r);
  }
  void visit(marker_so& r) override {
    d.kind("marker_so");
    fields_marker_so(d, r);
  }
  void visit(marker_blind_so& r) override {
    d.kind("marker_blind_so");
    fields_marker_blind_so(d, r);
  }
  void visit(reset_marker_t& r) override {
    d.kind("reset_marker_t");
    fields_reset_marker_t(d, r);
  }
  void visit(update_marker_t& r) override {
    d.kind("update_marker_t");
    fields_update_marker_t(d, r);
  }
  void visit(hide_marker_t& r) override {
    d.kind("hide_marker_t");
    fields_hide_marker_t(d, r);
  }
  void visit(update_detect_so& r) override {
    d.kind("update_detect_so");
    fields_update_detect_so(d, r);
  }
  void visit(touch_ladar_so& r) override {
    d.kind("touch_ladar_so");
    fields_touch_ladar_so(d, r);
  }
  void visit(show_alert_so& r) override {
    d.kind("show_alert_so");
    fields_show_alert_so(d, r);
  }
  void visit(show_anacoustic_so& r) override {
    d.kind("show_anacoustic_so");
    fields_show_anacoustic_so(d, r);
  }
  void visit(the_world_so& r) override {
    d.kind("the_world_so");
    fields_the_world_so(d, r);
  }
  void visit(show_loss_so& r) override {
    d.kind("show_loss_so");
    fields_show_loss_so(d, r);
  }
  void visit(show_dark_so& r) override {
    d.kind("show_dark_so");
    fields_show_dark_so(d, r);
  }
  void visit(singly_so& r) override {
    d.kind("singly_so");
    fields_singly_so(d, r);
  }
  void visit(flash_unit_so& r) override {
    d.kind("flash_unit_so");
    fields_flash_unit_so(d, r);
  }
  void visit(effect_so& r) override {
    d.kind("effect_so");
    fields_effect_so(d, r);
  }
  void visit(sound_so& r) override {
    d.kind("sound_so");
    fields_sound_so(d, r);
  }
  void visit(shake_so& r) override {
    d.kind("shake_so");
    fields_shake_so(d, r);
  }
  void visit(drop_items_t& r) override {
    d.kind("drop_items_t");
    fields_drop_items_t(d, r);
  }
  void visit(combine_t& r) override {
    d.kind("combine_t");
    fields_combine_t(d, r);
  }

  line_t d;
};

}  // namespace detail_describe

std::string describe_number(double value) {
  // Libraries differ in how they print a NaN, some with a sign or a suffix; the fixed word keeps
  // the text the same.
  if (std::isnan(value)) return "nan";
  char buffer[40];
  // 17 significant digits are enough to read the same double back, so two different values never
  // look alike. 0.1 becomes 0.10000000000000001, while a whole 2 stays 2.
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string describe_number(float value) {
  if (std::isnan(value)) return "nan";
  char buffer[40];
  // Nine digits do the same for a float: 0.1f gives 0.100000001. Variable arguments pass a float
  // as double anyway, and the cast loses nothing.
  std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  return buffer;
}

// With the serial that order_serial gives for an order as the base, that order shows log_serial=0
// or serial=0, and later ones count up from there.
std::string describe(const order_t& order, std::uint64_t serial_base) {
  detail_describe::order_describer_t describer(serial_base);
  // accept wants a non-const order, hence the cast. The visits only read, so the caller's order
  // stays as it was.
  const_cast<order_t&>(order).accept(describer);
  return describer.d.text;
}

std::string describe(const suborder_t& suborder, std::uint64_t serial_base) {
  detail_describe::suborder_describer_t describer(serial_base);
  // The same cast as for orders, and as harmless, since these visits also just read.
  const_cast<suborder_t&>(suborder).accept(describer);
  return describer.d.text;
}

// No visitor is used for records, so the real type is tested step by step. subject_t and user_t
// must come before unit_t, which they both are; the other way round they would print as plain
// units and lose their own fields.
std::string describe(const pre_unit_t& record) {
  // None of the record fields is a serial, so the base of 0 has no effect.
  detail_describe::line_t d(0);
  if (const auto* subject = dynamic_cast<const subject_t*>(&record)) {
    d.kind("subject_t");
    detail_describe::fields_subject_t(d, *subject);
  } else if (const auto* user = dynamic_cast<const user_t*>(&record)) {
    d.kind("user_t");
    detail_describe::fields_user_t(d, *user);
  } else if (const auto* unit = dynamic_cast<const unit_t*>(&record)) {
    d.kind("unit_t");
    detail_describe::fields_unit_t(d, *unit);
  } else if (const auto* pileup = dynamic_cast<const pileup_t*>(&record)) {
    d.kind("pileup_t");
    detail_describe::fields_pileup_t(d, *pileup);
  } else {
    // Also reached by a type derived from pre_unit_t that has no test above; it then prints its
    // base part under this kind.
    d.kind("pre_unit_t");
    detail_describe::fields_pre_unit_t(d, record);
  }
  return d.text;
}

// Covers the two orders whose lines show a serial, action_t and log_t. For another order the
// result is false and serial keeps its old value, so the caller must test the result. The number
// is the raw one, not a distance from a base.
bool order_serial(const order_t& order, std::uint64_t& serial) {
  if (const auto* action = dynamic_cast<const action_t*>(&order)) {
    serial = action->log_serial;
    return true;
  }
  if (const auto* log = dynamic_cast<const log_t*>(&order)) {
    serial = log->serial;
    return true;
  }
  return false;
}

}  // namespace varune::battle::act
