// The battle's game-state interface: its making, its captions and the
// questions the menus ask about the live battle.
#include "battle/main/battle_io.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/floor/floor_select.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/main.h"
#include "battle/ports/camp.h"
#include "battle/ports/facade.h"
#include "battle/step/item_marks.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/dungeon_modes.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_gen.h"
#include "data/item_lists.h"
#include "data/param_store.h"

namespace varune::battle {

namespace detail_battle_io {

constexpr std::int32_t kPassiveKind37 = 37;
constexpr std::int32_t kLockLiftedPassive = 107;
constexpr std::int32_t kAutoIdentifyPassive = 143;
// An index into the ivalue table rather than a limit itself; the value stored there is the upper
// bound skill_gauge clamps to.
constexpr std::int32_t kGaugeVariable = 14;

// An index past the end of the table reads as 0, so a table with 14 entries or fewer gives a gauge
// top of 0.
std::int32_t script_int(std::size_t n) {
  const auto& vars = data::ivalue_values();
  return vars.size() > n ? vars[n] : 0;
}

// The snapshots operation 47 handed out (weakly: their holders own them).
std::vector<std::weak_ptr<const units_snapshot_t>>& units_snapshots() {
  // One list for the whole program, built on first use. Its entries do not keep a snapshot alive,
  // so readers must lock each one and skip those that have expired.
  static std::vector<std::weak_ptr<const units_snapshot_t>> list;
  return list;
}

// The identification of one slot and of every slot of its id.
void identify(data::item_t& slot) {
  // Id 0 marks an empty slot, which has nothing to identify and must not reach the marking by id
  // below.
  if (slot.id == 0) return;
  // Clearing one bit is not enough: with both bits clear, unidentified() falls back on the item's
  // info and could still answer true. Setting the identified bit settles the answer for this slot.
  slot.flags = (slot.flags & ~data::item_t::unidentified) | data::item_t::identified;
  step::mark_items_of_id(slot.id);
  data::mark_item_seen(slot.id);
}

}  // namespace detail_battle_io

bool regroup_allowed(const info::skillinf_t& entry) {
  constexpr std::int32_t kRegroupKind = 55;
  constexpr std::int32_t kBackToSaved = 0x220000FB;
  if (entry.effect_kind() != kRegroupKind || entry.get(info::fields::repos_params::range) != kBackToSaved) return true;
  const data::dungeon_t& record = data::dungeon_store_t::body(data::dungeon_store());
  if (record.valets_repositioned == 0) return false;
  const data::id_set_t& party = data::keyed_section_t::entries_b(data::game_record().avalet);
  // Equal sizes plus every party id found among the rows make the two sets match. Rows {1, 2, 9}
  // against party {1, 2, 3} pass the size test and fail on id 3. An empty party with no rows
  // passes.
  if (record.rows.size() != party.size()) return false;
  return std::all_of(party.begin(), party.end(), [&](std::int32_t id) { return record.rows.count(id) != 0; });
}

bool locked_equipped(const data::item_t& slot) {
  return slot.is_equipment() && (slot.flags & data::item_t::locked) != 0 && slot.owner() != 0;
}

// The two bits are read together. The unidentified bit alone answers true, while the identified
// bit answers false even if both are set. With neither set the info decides, and a slot without
// info counts as unidentified.
bool unidentified(const data::item_t& slot) {
  if (slot.id == 0) return false;
  const std::uint32_t bits = slot.flags & (data::item_t::unidentified | data::item_t::identified);
  if (bits == data::item_t::unidentified) return true;
  return bits == 0 && !(slot.info && slot.info->has(info::fields::item::always_identified));
}

// Scans the format once and rebuilds it, handing snprintf only a specifier assembled here, so a
// stray "%s" in a game text cannot read a missing argument. With value 7, "%03d/%d%%" gives
// "007/%d%%": once the value is placed, every later sign is copied as it stands, including both
// signs of "%%".
basic_string_t<char> format_count_text(const basic_string_t<char>& format, std::int32_t value) {
  const std::string_view in(format.c_str(), format.size());
  std::string out;
  bool used = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%' || used) {
      out += in[i];
      continue;
    }
    // "%%" is one literal sign.
    if (i + 1 < in.size() && in[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // The specifier is gathered aside while i stays on the sign, so a failed match loses nothing.
    // Digits stop at twelve characters in all; a longer width leaves a digit where the conversion
    // letter is expected, and the sign is then kept as text.
    std::string spec = "%";
    while (j < in.size() && std::string_view("-+ 0#").find(in[j]) != std::string_view::npos) spec += in[j++];
    while (j < in.size() && spec.size() < 12 && in[j] >= '0' && in[j] <= '9') spec += in[j++];
    if (j < in.size() && (in[j] == 'd' || in[j] == 'i' || in[j] == 'u')) {
      spec += in[j] == 'u' ? 'u' : 'd';
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
      out += buffer;
      used = true;
      // Moves to the conversion letter; the loop's own increment then steps past it.
      i = j;
      continue;
    }
    // Only the sign is written and i has not moved, so the characters after it are read again as
    // ordinary text. The value is still unused, so "%s %d" with 5 gives "%s 5".
    out += '%';  // not an integer conversion: the sign stays as written
  }
  return basic_string_t<char>(out);
}

// The system must already be owned by a shared_ptr here. Otherwise weak_from_this() yields an
// empty reference and every later lock fails as if the battle were gone.
io_t::io_t(system_t& system, const std::weak_ptr<main_t>& main)
    : system_ref_(system.weak_from_this()), system_(&system), main_(main) {
  advance_decision_serial();
}

io_t::~io_t() = default;

std::shared_ptr<system_t> io_t::locked_system() const {
  std::shared_ptr<core::core_t> core = system_ref_.lock();
  if (!core) return nullptr;
  // The aliasing constructor shares ownership with the locked core but points at the system, so
  // the raw system_ stays valid for as long as the caller keeps the result.
  return std::shared_ptr<system_t>(core, system_);
}

std::shared_ptr<main_t> io_t::locked_main() const { return main_.lock(); }

// Null has two causes callers do not tell apart: the battle is gone, or it has no active player.
std::shared_ptr<unit::unit_t> io_t::player() const {
  const std::shared_ptr<system_t> s = locked_system();
  return s ? s->active_player() : nullptr;
}

const data::item_t* io_t::slot_at(std::int32_t index) {
  const std::vector<data::item_t>& slots = data::item_store_t::slots(data::game_record().items);
  if (index < 0 || static_cast<std::size_t>(index) >= slots.size()) return nullptr;
  return &slots[static_cast<std::size_t>(index)];
}

data::item_t* io_t::inventory_slot(std::int32_t index) {
  std::vector<data::item_t>& slots = data::item_store_t::slots(data::game_record().items);
  // The bounds are checked through the plain accessor, so a refused index returns before
  // slots_for_change marks the inventory changed.
  if (index < 0 || static_cast<std::size_t>(index) >= slots.size()) return nullptr;
  return &data::item_store_t::slots_for_change(data::game_record().items)[static_cast<std::size_t>(index)];
}

std::shared_ptr<io_t> make_battle_io_for(system_t* system) {
  if (!system) return nullptr;
  std::weak_ptr<main_t> main = system->main;
  // Tested before construction because the io_t constructor raises the decision serial; a refused
  // call leaves the serial alone.
  if (main.expired()) return nullptr;
  return std::make_shared<io_t>(*system, main);
}

std::shared_ptr<io_t> make_battle_io() { return make_battle_io_for(current_system()); }

void install_battle_io_hook() {
  // The factory looks up the current system at each call, so the hook can be installed before a
  // battle exists and holds no battle itself.
  camp::set_battle_io_factory([]() -> std::shared_ptr<camp::io_t> { return make_battle_io(); });
}

// --- questions ---

bool io_t::in_dungeon() { return true; }

bool io_t::details_shown() {
  const std::shared_ptr<system_t> s = locked_system();
  if (!s) return true;
  // True once every wait has expired, which includes an empty list.
  return std::all_of(s->presentation_waits.begin(), s->presentation_waits.end(),
                     [](const std::weak_ptr<const void>& w) { return w.expired(); });
}

bool io_t::player_has_passive_37() {
  const auto p = player();
  return p && p->has_passive(detail_battle_io::kPassiveKind37);
}

bool io_t::mode_flag() { return data::game_mode_state().maze_flag != 0; }

bool io_t::menu_allowed() {
  const std::shared_ptr<system_t> s = locked_system();
  if (!s) return true;
  // Refused only when saving is not allowed and autosave_off is set as well.
  return camp().save_allowed() || !s->autosave_off;
}

std::int32_t io_t::battle_caption_id() {
  const std::shared_ptr<system_t> s = locked_system();
  return s ? s->caption_value : 0;
}

io_t::hit_points_t io_t::hit_points() {
  if (const auto p = player()) {
    const double maximum = p->max_life();
    const double life = p->life();
    // Life below 1 is shown as 0, matching valet_present, which counts such a unit as absent. Life
    // above the maximum is cut to it.
    return {life >= 1.0 ? std::min(life, maximum) : 0.0, maximum};
  }
  const data::status_t& status = data::status_store_t::body(data::status_store());
  // Without a player the recorded hit points fill the maximum and the current value is 0; a
  // negative record becomes 0.
  return {0.0, status.hit_points < 0 ? 0.0 : status.hit_points};
}

io_t::gauge_t io_t::skill_gauge() {
  const std::int32_t top = detail_battle_io::script_int(detail_battle_io::kGaugeVariable);
  const data::status_t& status = data::status_store_t::body(data::status_store());
  // The upper bound is applied first and the floor of 0 second, so a negative top also yields 0.
  // With 120 stored and a top of 100, the result is {100, 100} with a player and {0, 100} without
  // one.
  std::int32_t value = std::min(status.second, top);
  if (value < 0) value = 0;
  if (player()) return {value, top};
  return {0, value};
}

io_t::stats4_t io_t::base_stats() { return base_stats_of(current_character()); }

std::vector<std::int32_t> io_t::valets_on_floor() {
  std::vector<std::int32_t> ids;
  const std::shared_ptr<system_t> s = locked_system();
  if (!s) return ids;
  // Walks the system's units and tests type only, not life, so its answer can differ from
  // valet_present for the same id.
  for (const auto& [id, object] : s->units) {
    const auto* valet = dynamic_cast<const unit::valet_unit_t*>(object.get());
    if (valet && (valet->type & unit::friend_valet)) ids.push_back(id);
  }
  return ids;
}

std::int32_t io_t::valet_count_on_floor() { return static_cast<std::int32_t>(valets_on_floor().size()); }

std::vector<io_t::valet_row_t> io_t::valet_records() {
  std::vector<valet_row_t> rows;
  if (!locked_system()) return rows;
  // Lists every valet record, on the floor or not; the present field tells them apart.
  for (const auto& [id, record] : data::dvalet_section()) {
    valet_row_t row;
    row.id = id;
    row.value = record.level;
    row.id2 = id;
    row.present = valet_present(id) ? 1 : 0;
    rows.push_back(row);
  }
  return rows;
}

bool io_t::valet_present(std::int32_t id) {
  const std::shared_ptr<system_t> s = locked_system();
  if (!s) return false;
  const auto it = s->placed_valets.find(id);
  if (it == s->placed_valets.end()) return false;
  const std::shared_ptr<unit::unit_t> u = it->second.lock();
  // A placed valet whose life has dropped below 1 counts as absent, which lets can_summon accept
  // its id again.
  return u && u->life() >= 1.0;
}

// Captions form a stack whose last entry is shown. Expired owners are removed only from the end,
// so one lying under a live caption stays until it is uncovered. With "A" live and "B" expired, an
// empty text without reset drops "B" and shows "A" again. A caption pushed with a null holder
// counts as expired at the next call.
bool io_t::show_caption(const basic_string_t<char>& text, std::shared_ptr<void> holder, bool reset) {
  if (reset) captions_.clear();
  while (!captions_.empty() && captions_.back().owner.expired()) captions_.pop_back();
  // An empty text is pushed only on a reset, where it blanks the caption; otherwise it just
  // redraws what is left on the stack.
  if (reset || !text.empty()) captions_.push_back({text, holder});
  const std::shared_ptr<system_t> s = locked_system();
  if (!s || !s->interface) return true;
  Interface::interface_t* view = s->interface.get();
  const std::shared_ptr<driver::has_push_t> node = view->main_node();
  if (!node) return true;
  const basic_string_t<char> floor(get_floor_name(data::get_ivalue(kFloorSerialVariable)));
  const basic_string_t<char> top = captions_.empty() ? basic_string_t<char>() : captions_.back().text;
  const std::weak_ptr<core::core_t> weak = system_ref_;
  system_t* raw = system_;
  // The closure may run after this call has returned, so it owns copies of both texts and holds
  // the battle weakly. It must test the weak reference before touching the raw pointer, and look
  // up the interface and its node again.
  node->push(view->call([weak, raw, floor, top] {
    if (weak.expired() || !raw->interface) return;
    if (const auto main_node = raw->interface->main_node())
      main_node->push(raw->interface->show_caption2(floor, top, std::weak_ptr<void>()));
  }));
  return true;
}

void io_t::refresh() {
  const auto p = player();
  if (p && p->has_passive(detail_battle_io::kAutoIdentifyPassive)) identify_all_unidentified();
}

void io_t::identify_all_unidentified() {
  std::vector<data::item_t>& slots = data::item_store_t::slots(data::game_record().items);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!unidentified(slots[i])) continue;
    // The changeable list is requested only for a slot that needs it, so a pass that finds nothing
    // does not mark the inventory changed.
    detail_battle_io::identify(data::item_store_t::slots_for_change(data::game_record().items)[i]);
  }
}

io_t::skill_list_t io_t::skill_list() {
  const auto p = player();
  if (!p) return {};
  return p->skill_list().choices;
}

io_t::skill_list_t io_t::devil_list() { return {}; }

basic_string_t<char> io_t::skill_name(std::int32_t skill, const info::skillinf_t* row) {
  if (row) return entry_caption(row);
  return data::text_list_item(1, skill, 1);
}

basic_string_t<char> io_t::skill_note(const info::skill_entry_ref_t& skill) {
  if (!skill.entry) return {};
  const info::unitinf_t* row = info::unit_table().find(skill.entry->skill_id());
  // The note exists only for a skill whose id has a unit row with a nonzero stack_init; that
  // number fills the text, and two spaces are added after it.
  if (!row || row->stack_init() == 0) return {};
  const text_handle_t* format = bt_text_find(0, 131);
  if (!format) return {};
  basic_string_t<char> text = format_count_text(*format, row->stack_init());
  return basic_string_t<char>(std::string(text.c_str(), text.size()) + "  ");
}

void io_t::appraise(data::item_t& slot) { detail_battle_io::identify(slot); }

bool io_t::has_player() { return player() != nullptr; }

bool io_t::can_summon(std::int32_t id) {
  if (!player() || valet_present(id)) return false;
  const info::unitinf_t* row = info::unit_table().find(id);
  // The id must name a unit row of type 1 and also have a valet record; either one alone is not
  // enough.
  if (!row || row->type() != 1) return false;
  return data::dvalet_section().count(id) != 0;
}

std::vector<std::shared_ptr<const units_snapshot_t>> held_units_snapshots() {
  std::vector<std::shared_ptr<const units_snapshot_t>> out;
  for (const std::weak_ptr<const units_snapshot_t>& w : detail_battle_io::units_snapshots())
    if (auto held = w.lock()) out.push_back(std::move(held));
  return out;
}

// The entries are copied, so later changes to the turn order do not alter the snapshot, though its
// objects are held weakly and may expire. The caller's handle is what keeps it listed: dropping
// the handle takes it out of held_units_snapshots.
std::shared_ptr<void> io_t::decision_guard() {
  const std::shared_ptr<system_t> s = locked_system();
  if (!s || s->turn_order.empty()) return {};
  auto snapshot = std::make_shared<units_snapshot_t>();
  snapshot->entries.assign(s->turn_order.begin(), s->turn_order.end());
  auto& list = detail_battle_io::units_snapshots();
  // Expired entries are purged here, just before adding, so the list does not grow with each
  // decision; remove_if keeps the rest oldest first.
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  list.push_back(snapshot);
  return snapshot;
}

bool io_t::resists_lock() {
  const auto p = player();
  return p && p->has_passive(detail_battle_io::kLockLiftedPassive);
}

io_t::stats4_t io_t::base_stats_of(std::int32_t unit) { return data::camp_base_stats_of(unit); }
io_t::stats4_t io_t::rule_bonus(std::int32_t unit, const stats4_t& base) { return data::camp_rule_bonus(unit, base); }
io_t::stats4_t io_t::rule_bonus(const stats4_t& base) { return rule_bonus(current_character(), base); }

std::int32_t io_t::notice(const basic_string_t<char>& text, std::int32_t) {
  const std::shared_ptr<system_t> s = locked_system();
  const std::shared_ptr<main_t> scene = locked_main();
  if (!s || !scene || !s->interface) return 0;
  // The box goes on the scene's wait list, so both the system and the main must still be alive.
  // The result is 0 whether or not it was shown.
  scene->wait_list.push_back(s->interface->make_notice_msgbox(text));
  return 0;
}

std::int32_t io_t::announce(const basic_string_t<char>& text) {
  const std::shared_ptr<system_t> s = locked_system();
  if (s) log_line(*s, text);
  return 0;
}

void io_t::log_line(system_t& system, const basic_string_t<char>& text) {
  if (!system.interface) return;
  // The line carries the decision serial current at the time of logging.
  if (const auto node = system.interface->main_node()) node->push(system.interface->post_log(decision_serial(), text));
}

std::vector<std::shared_ptr<unit::lower_t>> io_t::objects_underfoot() {
  std::vector<std::shared_ptr<unit::lower_t>> out;
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  if (!s || !p) return out;
  const unit::area_t& a = p->has_area_t::area;
  // The rectangle is built from x0 and y0 alone, so a player at (5, 7) asks for {5, 7, 6, 8}
  // whatever the extent of his area.
  s->lowers.collect_in_rect(unit::area_t{a.x0, a.y0, a.x0 + 1, a.y0 + 1}, out);
  return out;
}

// The order of the tests matters: unlisted rows are dropped first, then the object's class
// decides, and the row's type is consulted only for objects that are neither items nor ltrap_t. An
// ltrap_t with ext set is therefore left out even if its type is 3 or 5.
io_t::feet_objects_t io_t::feet_objects() {
  feet_objects_t out;
  for (const std::shared_ptr<unit::lower_t>& object : objects_underfoot()) {
    const info::unitinf_t* row = object->current_row;
    if (row && row->has(info::fields::object::unlisted)) continue;
    if (std::dynamic_pointer_cast<unit::litem_t>(object)) {
      out.items.push_back(object);
    } else if (const auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(object)) {
      if (!trap->ext) out.traps.push_back(object);
    } else if (row && (row->type() == 3 || row->type() == 5)) {
      out.traps.push_back(object);
    }
  }
  return out;
}

// The object is matched by identity against what lies underfoot now, so one that has gone or was
// left behind is refused. Only an ltrap_t passes; the type 3 and 5 objects that feet_objects also
// lists as traps do not.
bool io_t::can_use_floor_object(const floor_item_t& object) {
  if (!object) return false;
  for (const auto& o : objects_underfoot())
    if (o.get() == object.get() && std::dynamic_pointer_cast<unit::ltrap_t>(o)) return true;
  return false;
}

}  // namespace varune::battle
