/*
 * Writes a readable snapshot of a battle to the debug log: the floor line, party items, units,
 * floor objects, the floor grid, the floor tables and the message log. Text gathers in the stream
 * of a dump_context_t, whose line_start and peak are offsets into that stream, so lines have to
 * end through dump_line_end to keep them right. A full buffer goes out at a line end, and
 * run_state_dump flushes once more before the grid and at the close. Units and floor objects are
 * sorted by small keys built beforehand, which gives their lines a repeatable order. The floor
 * line skips the buffer and goes straight to the log stream.
 */
#include "battle/main/debug_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/btText.h"
#include "battle/floor/floor_select.h"
#include "battle/unit/controllers.h"
#include "battle/setup/populate.h"
#include "battle/main/main.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/lower.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/config_rules.h"
#include "data/drop_tables.h"
#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_names.h"
#include "platform/log.h"
#include "stratum/floor.h"
#include "stratum/floor_dump.h"
#include "vlib/log_stream.h"

namespace varune::battle {

namespace detail_debug_log {

constexpr const char* kSeparator = "-------------------------";
constexpr const char* kDirectionNames[8] = {"North", "NE", "East", "SE", "South", "SW", "West", "NW"};

const char* direction_name(std::int32_t dir) {
  return dir >= 0 && dir < 8 ? kDirectionNames[dir] : "Unknown";
}

// One value of a modifier pair: one unit in the last place away from zero,
// then toward zero into the 32-bit range.
std::int32_t modifier_value(double v) {
  // NaN has to leave here, because neither the clamp nor the cast to an integer is defined for it.
  if (v == 0.0 || std::isnan(v)) return 0;
  // The cast below truncates, so a sum that fell just short of a whole number would lose one.
  // 2.9999999999999996 moves up to 3.0 and gives 3 instead of 2, while 2.5 still gives 2.
  const double moved = std::nextafter(v, v > 0.0 ? HUGE_VAL : -HUGE_VAL);
  // Casting a double outside the 32-bit range is undefined, so large values and infinities stop at
  // the ends; +infinity becomes 2147483647.
  const double clamped = std::clamp(moved, -2147483648.0, 2147483647.0);
  return static_cast<std::int32_t>(clamped);
}

void write_signed(std::ostream& out, std::int32_t v) {
  if (v >= 0) out << '+';
  out << v;
}

// NaN after every number; equal otherwise as the numbers are.
bool real_less(double a, double b) {
  // A NaN on the left is less than nothing, not even another NaN, as the strict ordering needed by
  // std::stable_sort requires.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}
// Two NaNs count as equal here. With plain == they would differ while real_less said false both
// ways, and lower_dump_order would never reach its tie-breaks on name and serial.
bool real_equal(double a, double b) { return std::isnan(a) ? std::isnan(b) : !std::isnan(b) && a == b; }

std::string text_of(const basic_string_t<char>& s) { return std::string(s.view()); }

void write_cell(std::ostream& out, std::int32_t x, std::int32_t y) { out << '(' << x << ',' << y << ')'; }

std::string text_name(std::int32_t group, std::int32_t id) {
  const text_handle_t* text = bt_text_find(group, id);
  return text ? text_of(to_narrow_text(to_wstring(*text))) : std::string();
}

std::string item_name(const data::item_t& item) {
  return text_of(data::format_item_name(item, data::battle_name_params()));
}

// A cell number as "(x,y)" on the floor's width; the number itself
// without a width.
void write_cell_number(std::ostream& out, const system_t& system, std::int32_t cell) {
  // Cells are numbered row by row: with a width of 40, cell 85 prints as (5,2). The test below
  // keeps a zero width out of the division and negative cells out of the remainder.
  const std::int32_t width = system.floor_entry.width;
  if (width <= 0 || cell < 0) {
    out << '(' << cell << ')';
    return;
  }
  write_cell(out, cell % width, cell / width);
}

// Takes the first controller that is set, in the order ai, pc, log. The unit keeps ownership, and
// the result is null when none is set.
const logic::log_t* controller_of(const unit::unit_t& u) {
  if (u.ai_controller) return u.ai_controller.get();
  if (u.pc_controller) return u.pc_controller.get();
  return u.log_controller.get();
}

void write_unit(std::ostream& out, const system_t& system, const unit::unit_t& u) {
  const unit::type_word_t type = u.type_word();
  out << text_of(u.name()) << " Pos:";
  write_cell(out, u.has_area_t::area.x0, u.has_area_t::area.y0);
  out << ',' << direction_name(u.has_dir_t::dir) << " Lv:" << u.level() << " HP:" << u.life() << '/' << u.max_life();
  // The stat modifiers: the passive set against the equipment set.
  unit::stats_t base{};
  // The base stats must be filled first, since both bonus calls take them as input. They are not
  // printed themselves.
  u.base_stats(base);
  unit::stats_t passive{};
  u.passive_stat_bonus(passive, base);
  unit::stats_t equipment{};
  u.equipment_bonus_for(equipment, base);
  // The letters go by index with the entries of stats_t, so their order must follow the order of
  // the stats.
  static constexpr char kLetters[4] = {'L', 'A', 'D', 'M'};
  for (std::size_t i = 0; i < 4; ++i) dump_modifier(out, kLetters[i], passive[i], equipment[i]);
  const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&u);
  const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&u);
  if (type.is_player()) {
    const std::int32_t max_mp = data::get_ivalue(14);
    // std::clamp needs its lower bound not above its upper one, hence the std::max: a maximum of
    // -5 would print as 0/-5.
    out << " MP:" << std::clamp(unit::player_mp(), 0, std::max(max_mp, 0)) << '/' << max_mp;
    out << " TP:" << unit::player_tp_clamped();
    out << " DP:" << unit::player_dp() << '/' << unit::player_max_dp();
  } else if (valet) {
    out << " order:" << valet->chain_order;
    // Read from the sort key, so the printed mark agrees with the flag that places the unit in the
    // list.
    if (unit_dump_key(u).devil) out << ".devil";
  } else if (enemy && !enemy->state().carried_items.empty()) {
    out << " item:";
    bool first = true;
    for (const data::item_t& item : enemy->state().carried_items) {
      if (!first) out << ',';
      first = false;
      out << item_name(item);
    }
  }
  const std::vector<condition_id> conditions = u.condition_ids();
  if (!conditions.empty()) {
    out << " condition:";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      if (i != 0) out << ',';
      out << text_name(1, conditions[i]);
    }
  }
  if (const logic::log_t* controller = controller_of(u); controller && !controller->trail.empty()) {
    out << " history:";
    bool first = true;
    for (const std::int32_t cell : controller->trail) {
      if (!first) out << ',';
      first = false;
      write_cell_number(out, system, cell);
    }
  }
  if (type.is_player()) {
    out << " Money:" << data::get_ivalue(3);
  } else if (enemy) {
    // What it carries: the stock a defeat hands over.
    if (const std::int32_t money = enemy->stock_amount(nullptr); money != 0) out << " Money:" << money;
  }
  if (type.is_mutant()) {
    out << " mutant";
    // The two marks are tested independently, so a unit with both flags prints " mutant(f)(i)".
    if (type.has(unit::foe_class4)) out << "(f)";
    if (type.has(unit::foe_mutant)) out << "(i)";
  }
  if (type.is_boss()) out << " boss";
  if (valet) {
    // An id of 0 counts as not owned without a lookup. Active further needs an entry in avalet and
    // at least 1.0 life, so an owned valet with 0.5 life prints as inactive.
    const bool owned = valet->valet_id != 0 && data::dvalet_section().contains(valet->valet_id);
    const bool active = owned && data::keyed_section_t::entries_b(data::game_record().avalet).contains(valet->valet_id) &&
                        u.life() >= 1.0;
    out << (active ? " active" : owned ? " inactive" : " ungained");
  }
}

void write_lower(std::ostream& out, const unit::lower_t& object) {
  out << text_of(object.display_name()) << " Pos:";
  write_cell(out, object.cell_x, object.cell_z);
  if (const auto* trap = dynamic_cast<const unit::ltrap_t*>(&object)) {
    // Matching on the unsigned 32-bit pattern lets the labels with the top bit set work for
    // negative values: -2147483647 is 0x80000001 and prints " next".
    switch (static_cast<std::uint32_t>(trap->no)) {
      case 0: break;
      case 0x80000001u: out << " next"; break;
      case 0x80000002u: out << " skip"; break;
      case 0x80000003u: out << " exit"; break;
      case 0x80000005u: out << " exit2"; break;
      case 0x80000007u: out << " retreat"; break;
      case 0x80000008u: out << " rescue"; break;
      default: {
        char hex[16];
        // Formatting apart from the stream leaves its number base alone; std::hex would stick and
        // turn later numbers hexadecimal. Eight digits and the terminator fit the buffer, and 26
        // prints as "1a".
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(trap->no));
        out << " no:" << hex;
      }
    }
    if (trap->rem < unit::kTrapNoCount) out << " remain:" << trap->rem;
    if (trap->ext) out << " hide";
  }
}

void end_line(dump_context_t& context) { dump_line_end(context); }

// One floor table on its own line: the heading, the ids placed for certain,
// then the drawn candidates that weigh anything.
void write_floor_table(dump_context_t& context, const char* heading, const std::vector<std::int32_t>& fixed,
                       const data::weighted_list_t& drawn) {
  // The heading is written even when the table has no entries. It goes through dump_word like the
  // names, so it counts toward the width, and a long table runs on over further lines without
  // repeating it.
  dump_word(context, heading);
  for (const std::int32_t id : fixed) dump_word(context, info::id_display_name(id));
  for (const data::weighted_candidate_t& c : drawn.candidates)
    if (c.weight > 0.0) dump_word(context, info::id_display_name(c.id));
  // A word that passed the width has ended the line already.
  if (static_cast<std::size_t>(context.text.tellp()) > context.line_start) end_line(context);
}

// The tables of the floor's level and the difficulty; the stoppers of the
// maze sub-number while a maze rank is set, as the floor placed them.
void write_floor_tables(const system_t& system, dump_context_t& context) {
  const std::int32_t level = system.floor_entry.floor_level;
  const std::int32_t difficulty = data::script_variable_int("Difficulty");
  const data::game_mode_state_t& mode = data::game_mode_state();
  const std::int32_t maze = mode.maze_rank > 0 ? mode.maze_value : 0;
  write_floor_table(context, "item", data::fixed_item_ids_at(level, difficulty),
                    data::weighted_items_at(level, difficulty));
  write_floor_table(context, "extra", data::fixed_unit_ids_at(level, difficulty),
                    data::weighted_units_at(level, difficulty));
  write_floor_table(context, "trap", data::fixed_trap_ids_at(level, difficulty),
                    data::weighted_traps_at(level, difficulty));
  write_floor_table(context, "stopper", data::fixed_stop_ids_at(level, difficulty, maze),
                    data::weighted_stops_at(level, difficulty, maze));
}

}  // namespace detail_debug_log

// ---- the floor line ----

std::string floor_line_text(const system_t& system, const char* tag) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  const floor_entry_t& floor = system.floor_entry;
  const auto word = static_cast<std::uint32_t>(floor.floor_word);
  // The floor word holds two 16-bit halves, passed low half first: 0x00030007 gives 7 and then 3.
  write_floor_fields(out, tag, floor.floor_serial, floor.floor_level, static_cast<std::uint16_t>(word & 0xFFFFu),
                     word >> 16);
  if (system.stratum_desc) out << " style:" << detail_debug_log::text_of(system.stratum_desc->name);
  // The floor's table rows (looked up once per floor and kept).
  auto& tables = const_cast<system_t&>(system);
  if (const info::floorinf_t* row = enemy_table_row(tables)) out << " item:" << row->id();
  if (const info::floorinf_t* row = object_table_row(tables)) out << " trap:" << row->id();
  const data::game_mode_state_t& mode = data::game_mode_state();
  if (mode.maze_rank > 0) {
    out << " maze_like:" << mode.maze_rank;
    if (mode.maze_value != 0) out << ':' << mode.maze_value;
  }
  out << " difficulty:";
  if (system.difficulty) out << detail_debug_log::text_of(to_narrow_text(to_wstring(*bt_text_find(10, system.difficulty->id()))));
  out << " turn:pc" << system.player_turns << ":ex" << system.stopped_turns << ":en" << system.turn_total;
  if (system.floor_start_turn != 0) out << ":tw" << system.floor_start_turn;
  return out.str();
}

void log_floor_line(const system_t& system, const char* tag) {
  LOG::logstream() << floor_line_text(system, tag) << LOG::log_end_line;
}

// ---- the dump text ----

dump_context_t::dump_context_t() { text.imbue(std::locale::classic()); }

// Ends the line and flushes only here once the buffer exceeds kBlock, so a size-driven flush never
// cuts a line in two. The peak is taken first because the flush empties the buffer.
void dump_line_end(dump_context_t& context) {
  context.text << "\r\n";
  const auto size = static_cast<std::size_t>(context.text.tellp());
  context.peak = std::max(context.peak, size);
  context.line_start = size;
  if (size > dump_context_t::kBlock) dump_flush(context);
}

// With logging off the text is dropped rather than kept, so the buffer cannot grow without end;
// blocks counts just the blocks handed to the log.
void dump_flush(dump_context_t& context) {
  const std::string block = context.text.str();
  if (!block.empty() && LogEnabled != 0) {
    LogWriteRawA(block.c_str());
    ++context.blocks;
  }
  context.text.str(std::string());
  context.text.clear();
  context.text.imbue(std::locale::classic());
  // The old offset means nothing in an emptied buffer. Left in place, the unsigned subtraction in
  // dump_word would wrap to a huge number and break the line after each word until the text caught
  // up.
  context.line_start = 0;
}

// Appends a word with a leading space; an empty word adds nothing, so no double spaces appear.
void dump_word(dump_context_t& context, const std::string& word) {
  if (word.empty()) return;
  context.text << ' ' << word;
  const auto size = static_cast<std::size_t>(context.text.tellp());
  context.peak = std::max(context.peak, size);
  // The test follows the write, so words stay whole and a line may pass 150. At 148 characters a
  // five-letter word makes 154 and ends the line; exactly 150 leaves it open.
  if (size - context.line_start > 150) dump_line_end(context);
}

void dump_modifier(std::ostream& out, char letter, double a, double b) {
  const std::int32_t x = detail_debug_log::modifier_value(a);
  const std::int32_t y = detail_debug_log::modifier_value(b);
  // Tested after conversion, so a pair such as 0.4 and 0 prints nothing. If one side is nonzero
  // both are shown: 0 and 5 under 'A' give " A:+0+5".
  if (x == 0 && y == 0) return;
  out << ' ' << letter << ':';
  detail_debug_log::write_signed(out, x);
  detail_debug_log::write_signed(out, y);
}

// ---- the orders ----

unit_dump_key_t unit_dump_key(const unit::unit_t& u) {
  // The order value is -1 for the player, the chain order for valets and the largest 32-bit value
  // for the rest, which puts other units behind valets.
  const unit::type_word_t type = u.type_word();
  if (type.has(unit::friend_player)) return {-1, false, u.id};
  if (type.has(unit::friend_valet)) {
    // The devil flag is the valet's recalled flag.
    if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&u))
      return {valet->chain_order, valet->recalled, u.id};
    // Flagged as a valet but not of the valet class, so there is no chain order to read.
    return {0, false, u.id};
  }
  return {0x7fffffff, false, u.id};
}

bool unit_dump_order(const unit_dump_key_t& a, const unit_dump_key_t& b) {
  if (a.order == b.order && a.devil == b.devil) return a.id < b.id;
  // The devil flag outweighs the order value: a recalled valet with chain order 2 sorts after an
  // enemy, whose order is 0x7fffffff but whose flag is false.
  if (a.devil != b.devil) return !a.devil;
  return a.order < b.order;
}

// Gathers all that lower_dump_order compares, once per entry, so sorting does not rebuild names on
// each comparison. The item fields are filled for items only, and an object without a current row
// gets definition 0.
lower_dump_key_t lower_dump_key(const unit::lower_t& object) {
  lower_dump_key_t key;
  key.definition = object.current_row ? object.current_row->id() : 0;
  if (const auto* item = dynamic_cast<const unit::litem_t*>(&object)) {
    key.item = true;
    key.item_id = item->item.id;
    key.flags = item->item.flags;
    key.second = item->item.count;
    key.third = item->item.level();
    key.real = item->item.rot();
  }
  key.name = detail_debug_log::text_of(object.display_name());
  key.serial = static_cast<std::int32_t>(object.id);
  return key;
}

bool lower_dump_order(const lower_dump_key_t& a, const lower_dump_key_t& b) {
  using detail_debug_log::real_equal;
  using detail_debug_log::real_less;
  if (a.definition != b.definition) return a.definition < b.definition;
  if (a.item && b.item) {
    if (a.item_id != b.item_id) return a.item_id < b.item_id;
    if (a.flags != b.flags) return a.flags < b.flags;
    // The flags are equal by now, so testing one side is enough. Bit 0 picks what separates two
    // items of the same id: the level when set, otherwise the count and then the rot value.
    if ((a.flags & 1u) != 0) {
      if (a.third != b.third) return a.third < b.third;
    } else {
      if (a.second != b.second) return a.second < b.second;
      if (!real_equal(a.real, b.real)) return real_less(a.real, b.real);
    }
  }
  if (a.name != b.name) return a.name < b.name;
  return a.serial < b.serial;
}

// ---- the dump ----

void run_state_dump(const main_t& scene, dump_context_t& context) {
  using namespace detail_debug_log;
  const system_t& system = *scene.system;
  log_floor_line(system, "@LOG");
  // An alias of the context's stream. It stays usable across flushes because dump_flush empties
  // that stream in place instead of replacing it.
  std::ostringstream& out = context.text;
  out << kSeparator;
  end_line(context);
  // Party items: flagged 0x40, or worn by the active player.
  {
    const std::shared_ptr<unit::unit_t> player = const_cast<system_t&>(system).active_player();
    const std::int32_t member = player ? system_t::member_id_of(*player) : 0;
    for (const data::item_t& item : data::item_store_t::slots(data::game_record().items)) {
      // Items without an owner hold 0, so that value is ruled out before the comparison; otherwise
      // they would match a member id of 0.
      const bool worn = player && item.is_equipment() && item.owner() != 0 && item.owner() == member;
      if ((item.flags & 0x40u) == 0 && !worn) continue;
      out << item_name(item);
      end_line(context);
    }
  }
  out << kSeparator;
  end_line(context);
  // Units.
  std::vector<std::pair<unit_dump_key_t, const unit::unit_t*>> units;
  // Entries that are not unit_t, null ones included, fail the cast and are left out. The list
  // borrows plain pointers, so system.units must not change until the lines are written.
  for (const auto& [id, object] : system.units)
    if (const auto* u = dynamic_cast<const unit::unit_t*>(object.get())) units.emplace_back(unit_dump_key(*u), u);
  std::stable_sort(units.begin(), units.end(),
                   [](const auto& a, const auto& b) { return unit_dump_order(a.first, b.first); });
  for (const auto& entry : units) {
    write_unit(out, system, *entry.second);
    end_line(context);
  }
  out << kSeparator;
  end_line(context);
  // Floor objects.
  std::vector<std::pair<lower_dump_key_t, const unit::lower_t*>> lowers;
  for (const auto& entry : system.lowers.entries)
    if (entry.object) lowers.emplace_back(lower_dump_key(*entry.object), entry.object.get());
  std::stable_sort(lowers.begin(), lowers.end(),
                   [](const auto& a, const auto& b) { return lower_dump_order(a.first, b.first); });
  const unit::lower_t* last = nullptr;
  for (const auto& entry : lowers) {
    // Entries of one object have identical keys, serial included, so the sort brings them together
    // and comparing with the previous pointer is enough. Unsorted, repeats could lie apart and be
    // printed again.
    if (entry.second == last) continue;  // an object on several cells
    last = entry.second;
    write_lower(out, *entry.second);
    end_line(context);
  }
  out << kSeparator;
  end_line(context);
  // The grid writer is not given the context, so the buffered text has to go out first to stay
  // ahead of the grid in the log.
  dump_flush(context);
  // The floor grid, the floor tables, then the message log.
  if (system.stratum && *system.stratum && LogEnabled != 0) stratum::dump_floor_grid(*system.stratum->get());
  out << kSeparator;
  end_line(context);
  write_floor_tables(system, context);
  if (scene.presentation) {
    scene.presentation->dump_log(out);
    // The message log is written straight to the stream, past the bookkeeping of dump_line_end and
    // dump_word, so the peak is brought up to date by hand. No size check runs until the next line
    // end.
    context.peak = std::max(context.peak, static_cast<std::size_t>(out.tellp()));
  }
  out << kSeparator;
  end_line(context);
  // Sends the remainder that never reached kBlock. If the line end above has just flushed, the
  // buffer is empty and no further block is written or counted.
  dump_flush(context);
}

// For callers that don't need the counts; the other overload leaves peak and blocks readable in
// the caller's context afterwards.
void run_state_dump(const main_t& scene) {
  dump_context_t context;
  run_state_dump(scene, context);
}

}  // namespace varune::battle
