// Floor selection, floor records and names, reminiscences.
#include "battle/floor/floor_select.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "battle/records/btText.h"
#include "battle/scene/lifecycle.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/dungeon_modes.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/reminiscence.h"
#include "data/save_ports.h"
#include "data/saveload.h"
#include "platform/log.h"
#include "stratum/grid.h"
#include "vlib/rng.h"

namespace varune::battle {

namespace detail_floor_select {

// The dungeon record's slots of the per-floor values (elements 36, 37, 39
// and 40 of its saved list) and of the floor flag (element 41).
std::int32_t& monster_floor_serial(data::dungeon_t& d) { return d.ints[4]; }
bool& floor_summon_flag(data::dungeon_t& d) { return d.flags[1]; }
std::int32_t& floor_summon_count(data::dungeon_t& d) { return d.ints[5]; }
std::int32_t& trap_passive_turn(data::dungeon_t& d) { return d.ints[6]; }

// Changes to the dungeon record go through body_for_change; dungeon_floor_values and
// dungeon_floor_flag read it through body.
data::dungeon_t& dungeon_for_change() { return data::dungeon_store_t::body_for_change(data::dungeon_store()); }

// The top byte marks a dungeon id: 0x25100008 shifted by 24 gives 0x25. The unsigned cast keeps
// the shift free of sign bits.
bool is_dungeon_id(std::int32_t id) { return (static_cast<std::uint32_t>(id) >> 24) == 0x25u; }

// A missing text and a null string both come back empty, so the name functions need just one test.
std::string text_of(std::int32_t group, std::int32_t id) {
  const text_handle_t* text = bt_text_find(group, id);
  return text && text->c_str() ? std::string(text->c_str()) : std::string();
}

// Indexed by the floor type in write_floor_fields, so the order must follow the type numbers.
const char* const kTypeNames[] = {"normal", "monster", "rest", "boss", "event", "rescue"};

}  // namespace detail_floor_select

using namespace detail_floor_select;

// ---- rows ----

std::int32_t floor_row_word(const info::floorinf_t& row) {
  // The floor word holds the number in its low 16 bits, the kind from bit 16 and the flags from
  // bit 24. Number 12, kind 3 and flags 1 give 0x0103000C.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(row.get(info::fields::floor_row::number)) |
                                   static_cast<std::uint32_t>(row.get(info::fields::floor_row::kind)) << 16 |
                                   static_cast<std::uint32_t>(row.get(info::fields::floor_row::flags)) << 24);
}
std::int16_t floor_row_width(const info::floorinf_t& row) {
  return row.element<std::int16_t>(info::fields::floor_row::map, 0);
}
std::int16_t floor_row_height(const info::floorinf_t& row) {
  return row.element<std::int16_t>(info::fields::floor_row::map, 1);
}
// Reads the same map field as the width and height, here as one 32-bit value instead of two 16-bit
// ones.
std::int32_t floor_row_stratum(const info::floorinf_t& row) {
  return row.element<std::int32_t>(info::fields::floor_row::map, 0);
}

// References count from 1 and 0 means no name. The name ends at the first zero byte or at the end
// of the tail, so a missing terminator cannot run past it: in the bytes a, b, 0, c, d the
// reference 4 starts at offset 3 and gives "cd". A reference beyond the tail gives an empty name.
std::string stage_name_in(std::span<const std::uint8_t> tail, std::uint32_t reference) {
  if (reference == 0) return {};
  const std::size_t at = reference - 1u;
  if (at >= tail.size()) return {};
  const auto* begin = reinterpret_cast<const char*>(tail.data() + at);
  const auto* end = reinterpret_cast<const char*>(tail.data() + tail.size());
  return std::string(begin, std::find(begin, end, '\0'));
}

std::string floor_row_stage_name(const info::floorinf_t& row) {
  return stage_name_in(info::floor_table().trailing_bytes(), row.get(info::fields::floor_row::stage_name));
}

// ---- the script floor variables ----

bool enter_floor_row(const info::floorinf_t& row) {
  std::int32_t word = floor_row_word(row);
  std::uint32_t type = floor_type_of(word);
  std::uint32_t flags = floor_flags_of(word);
  // A boss row is entered as a rest floor first, marked pre-boss, unless its flags forbid the
  // rest. do_BTL_NextFloor later turns that rest floor into the boss under the same serial.
  if (type == floor_boss && (flags & kFloorNoRest) == 0) {
    type = floor_rest;
    flags |= kFloorPreBoss;
  }
  // With a maze rank above 0 there is no rest stop. This must come after the step above, because
  // it also turns back the rest floor just made from a boss row.
  if (type == floor_rest && data::game_mode_state().maze_rank > 0) {
    type = floor_boss;
    flags &= ~kFloorPreBoss;
  }
  word = with_floor_flags(with_floor_type(word, type), flags);
  // These three variables are the whole position on the route: do_BTL_NextFloor continues from the
  // serial and the word.
  data::set_ivalue(kFloorLevelVariable, row.level());
  data::set_ivalue(kFloorSerialVariable, row.id());
  data::set_ivalue(kFloorWordVariable, word);
  if (type != floor_monster) data::set_ivalue(kMonsterFloorFlagVariable, 0);
  return true;
}

// Advances the floor variables by one step. Most requests are tried as a change of type on the
// same serial first, in a fixed order; only when none applies does the route move to another row.
// False when no floor word is set or no later row exists.
bool do_BTL_NextFloor(bool skip_boss, bool monster, bool event) {
  const std::int32_t serial = data::get_ivalue(kFloorSerialVariable);
  const std::int32_t word = data::get_ivalue(kFloorWordVariable);
  const std::int32_t jump = data::get_ivalue(kFloorJumpVariable);
  // The jump is used up even when this call ends before reaching it.
  data::set_ivalue(kFloorJumpVariable, 0);
  {
    data::dungeon_t& dungeon = dungeon_for_change();
    // Summons count per floor, so both values are reset on each call, ahead of the exits below.
    floor_summon_flag(dungeon) = false;
    floor_summon_count(dungeon) = 0;
  }
  if (word == 0) return false;
  const std::uint32_t type = floor_type_of(word);
  // An event goes before the monster, rest and boss handling, and needs no particular current
  // type.
  if (event) {
    data::set_ivalue(kFloorWordVariable, with_floor_type(word, floor_event));
    return true;
  }
  if (monster) {
    if (type == floor_normal) {
      // A set flag forces the monster floor. Otherwise the configured chance decides: with 0.5 a
      // draw of 0.3 is chosen and 0.7 is not. Chances of 1 and above or 0 and below return without
      // a draw, leaving the dungeon's seed untouched.
      const bool chosen = data::get_ivalue(kMonsterFloorFlagVariable) != 0 || [] {
        const double p = data::config_real(78, 0.5);
        if (p >= 1.0) return true;
        if (p <= 0.0) return false;
        return p > dungeon_uniform_draw();
      }();
      if (chosen) {
        data::set_ivalue(kFloorWordVariable, with_floor_type(word, floor_monster));
        // Records the serial on which the monster floor was chosen; the serial variable itself
        // does not move.
        monster_floor_serial(dungeon_for_change()) = serial;
        return true;
      }
    } else if (type == floor_boss) {
      data::set_ivalue(kMonsterFloorFlagVariable, 0);
      return true;
    }
  }
  // The boss follows its rest floor on the same serial, with the pre-boss mark removed. With
  // skip_boss the route passes on to the next row.
  if (type == floor_rest && !skip_boss) {
    data::set_ivalue(kFloorWordVariable,
                     with_floor_flags(with_floor_type(word, floor_boss), floor_flags_of(word) & ~kFloorPreBoss));
    data::set_ivalue(kMonsterFloorFlagVariable, 0);
    return true;
  }
  // An event floor goes back to the normal floor of the same serial before the route moves on.
  if (type == floor_event) {
    data::set_ivalue(kFloorWordVariable, with_floor_type(word, floor_normal));
    data::set_ivalue(kMonsterFloorFlagVariable, 0);
    return true;
  }
  // The lookup finds the first row above the key, so a jump is lowered by one to be able to hit
  // its own row: a jump of 500 looks above 499 and takes row 500, or the next higher one when 500
  // does not exist.
  const std::int32_t key = jump != 0 ? jump - 1 : serial;
  const info::floorinf_t* row = next_floor_row(key);
  if (!row) return false;
  data::set_ivalue(kMonsterFloorFlagVariable, 0);
  return enter_floor_row(*row);
}

// ---- floor records ----

std::int32_t dungeon_mode_of(std::int32_t dungeon) {
  switch (static_cast<std::uint32_t>(dungeon)) {
    case 0x25100008u:
    case 0x25100009u: return 1;
    case 0x2510000Au: return 3;
    default: return 0;
  }
}

// Tells apart the two dungeons that share mode 1 in dungeon_mode_of; a new special dungeon needs
// an entry in both switches.
std::int32_t dungeon_variant_of(std::int32_t dungeon) {
  switch (static_cast<std::uint32_t>(dungeon)) {
    case 0x25100008u: return 1;
    case 0x25100009u: return 2;
    case 0x2510000Au: return 3;
    default: return 0;
  }
}

// Sets the game mode state, then enters the floor of the serial. The order matters:
// enter_floor_row reads maze_rank to decide between rest and boss. Returns the floor's stage id,
// or 0 for an unknown serial, in which case the mode state has already been changed but the floor
// variables have not.
std::int32_t do_BTL_InitFloor(std::int32_t serial, bool with_mode, std::int32_t level, bool flag) {
  std::int32_t mode = 0;
  if (with_mode) {
    std::optional<std::int32_t> key;
    // The serial may itself be a dungeon id; an ordinary floor reaches its dungeon through the
    // stage id of its row.
    if (is_dungeon_id(serial)) key = serial;
    else if (const info::floorinf_t* row = data::find_floorinf(serial)) key = row->stage_id();
    if (key) mode = dungeon_mode_of(*key);
  }
  data::game_mode_state_t& state = data::game_mode_state();
  state.mode = mode;
  // Rank 1 in a special mode makes enter_floor_row skip the rest floor and
  // capture_allowed_on_floor answer false.
  state.maze_rank = mode != 0 ? 1 : 0;
  state.plain = mode == 0;
  state.maze_value = level;
  state.maze_flag = flag ? 1 : 0;
  // Follows the argument and not the mode found, so it is set even when the dungeon turns out to
  // have mode 0.
  state.summon_block = with_mode ? 1 : 0;
  const info::floorinf_t* row = data::find_floorinf(serial);
  if (!row) {
    LogPrintf("battle\\btSystem(-1): error: floor not found. %x", static_cast<unsigned>(serial));
    return 0;
  }
  if (mode != 0) data::set_game_mode(mode, dungeon_variant_of(row->stage_id()), level, flag ? 1 : 0);
  enter_floor_row(*row);
  return row->stage_id();
}

bool capture_allowed_on_floor() { return data::game_mode_state().maze_rank <= 0; }

std::int32_t do_BTL_FindEntryFloorSerial(std::int32_t id) {
  // Each step moves from a floor to its dungeon id, so two steps settle it;
  // the bound keeps a table that loops through its own rows finite.
  for (int step = 0; step < 64; ++step) {
    const info::floorinf_t* row = data::find_floorinf(id);
    if (!row) return 0;
    // The id of the row found for the dungeon id is returned, not the id that was looked up.
    if (is_dungeon_id(id)) return row->id();
    id = row->stage_id();
    if (!is_dungeon_id(id)) return 0;
  }
  return 0;
}

std::int32_t find_boss_floor_serial(std::int32_t id) {
  const info::floorinf_t* first = data::find_floorinf(id);
  if (!first) return 0;
  const std::span<info::floorinf_t> rows = info::floor_table().rows();
  const auto* end = rows.data() + rows.size();
  // Walks forward from the given floor while the stage id stays the same. This relies on the rows
  // of a dungeon lying next to each other and on the found row being part of the table; a boss
  // floor before the given one is not seen.
  for (const info::floorinf_t* row = first; row != end && row->stage_id() == first->stage_id(); ++row) {
    if (row->floor_kind() == floor_boss) return row->id();
  }
  return 0;
}

floor_field_t floorinf_terrain(const info::floorinf_t& row) {
  const std::string name = floor_row_stage_name(row);
  return {stratum::find_fieldinf(name.c_str()), true};
}

floor_terrain_t terrain_of(const floor_field_t& field) {
  return {field.valid, field.row.flags(), field.row.weather_chance_1(), field.row.weather_chance_2()};
}

std::int32_t floor_terrain_word(std::int32_t serial) {
  const info::floorinf_t* row = info::floor_table().find(serial);
  if (!row) return 0;
  // A stage id with bits 20 to 23 clear is the terrain word itself. 0x25100008 has bit 20 set, so
  // its terrain is read from the field row named by the floor.
  if ((static_cast<std::uint32_t>(row->stage_id()) & 0xF00000u) == 0) return row->stage_id();
  return static_cast<std::int32_t>(floorinf_terrain(*row).row.terrain());
}

std::int32_t floor_number_of(std::int32_t serial) {
  const info::floorinf_t* row = info::floor_table().find(serial);
  // An unknown serial comes back unchanged as its own number, while the level and stage lookups
  // answer 0.
  return row ? row->floor_number() : serial;
}

std::int32_t floor_level_of(std::int32_t serial) {
  const info::floorinf_t* row = info::floor_table().find(serial);
  return row ? row->level() : 0;
}

std::int32_t floor_stage_id(std::int32_t serial) {
  const info::floorinf_t* row = data::find_floorinf(serial);
  return row ? row->stage_id() : 0;
}

// ---- names ----

std::string apply_floor_format(const std::string& format, const std::string& name, std::int64_t number) {
  // Fills the format by hand, so a text from the data never reaches a printf call. The first %s
  // takes the name and only after it a %d, %i or %u takes the number; what does not fit that order
  // is copied as written. With "Cave" and 3, "%s %d" gives "Cave 3" but "%d %s" gives "%d Cave".
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const char conversion = format[i + 1];
    if (conversion == '%') {
      out += '%';
      ++i;
    } else if (conversion == 's' && used == 0) {
      out += name;
      ++used;
      ++i;
    } else if ((conversion == 'd' || conversion == 'i' || conversion == 'u') && used == 1) {
      out += std::to_string(number);
      ++used;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string get_floor_name(std::int32_t serial) {
  const info::floorinf_t* row = info::floor_table().find(serial);
  if (!row) return {};
  const std::string name = text_of(1, row->stage_id());
  if (name.empty()) return {};
  const std::uint8_t flags = row->get(info::fields::floor_row::flags);
  // The last floor of a dungeon is worded by its own text unless the row asks for the plain name.
  // Without that text the plain name is used.
  if ((flags & kFloorLast) != 0 && (flags & kFloorPlainName) == 0) {
    const std::string format = text_of(0, 122);
    if (!format.empty()) return apply_floor_format(format, name, 0);
  }
  return name;
}

std::string get_floor_name_ex(std::int32_t serial) {
  const info::floorinf_t* row = info::floor_table().find(serial);
  if (!row) return {};
  const std::string name = text_of(1, row->stage_id());
  if (name.empty()) return {};
  // Type and number come from the current floor's word, not from the serial's row, so the serial
  // only supplies the dungeon name. Type 3 picks text 121.
  const std::int32_t word = data::get_ivalue(kFloorWordVariable);
  const std::string format = text_of(0, 118 + static_cast<std::int32_t>(floor_type_of(word)));
  if (format.empty()) return name;
  return apply_floor_format(format, name, static_cast<std::uint16_t>(word));
}

// ---- facing ----

std::int32_t do_Btl_GetOppositeDir(std::int32_t x, std::int32_t z, std::int32_t unit_id) {
  // Gives the direction, 0 to 7, in which a unit placed at the point looks at the player. 4 is the
  // answer without a battle or player, -1 when no direction can be worked out.
  system_t* system = current_system();
  if (!system) return 4;
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (!player) return 4;
  const auto coordinate = [](std::int32_t v) {
    // INT_MIN stands for no coordinate. The NaN passes through the arithmetic to the angle, where
    // the test below turns it into -1.
    return v == INT_MIN ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v + 2);
  };
  float px = coordinate(x);
  float py = coordinate(z);
  if (const info::unitinf_t* row = info::unit_table().find(unit_id)) {
    // Moves from the unit's first cell to its middle: size 3 adds 1.0, size 1 or less adds
    // nothing.
    const float half = static_cast<float>(std::max(row->get(info::fields::placed::size) - 1, 0)) * 0.5f;
    px += half;
    py += half;
  }
  const unit::area_t& area = player->has_area_t::area;
  const stratum::float_point_t centre = stratum::rect_center({area.x0, area.y0, area.x1, area.y1});
  const float dx = centre.x - px;
  const float dy = centre.y - py;
  if (dx == 0.0f && dy == 0.0f) return -1;
  // The quarter turn makes negative y direction 0: (0,-1) gives 0, (1,0) gives 2, (0,1) gives 4
  // and (-1,0) gives 6. For (-1,-1) the angle is an eighth below zero, which rounds to -1 and is
  // wrapped to 7 at the end.
  const float angle = std::atan2(dy, dx) + std::numbers::pi_v<float> / 2.0f;
  if (std::isnan(angle)) return -1;
  const float steps = std::round(angle * 8.0f / (2.0f * std::numbers::pi_v<float>));
  const auto direction = static_cast<std::int32_t>(steps) % 8;
  return direction < 0 ? direction + 8 : direction;
}

// ---- debug fields ----

const info::floorinf_t* next_floor_row(std::int32_t serial) {
  // The serial need not exist: the first row with a greater id is taken, and null follows the
  // last. The binary search needs the rows sorted by ascending id.
  const std::span<info::floorinf_t> rows = info::floor_table().rows();
  const auto it = std::upper_bound(rows.begin(), rows.end(), serial, id_less_t{});
  return it == rows.end() ? nullptr : &*it;
}

void write_floor_fields(std::ostream& out, const char* tag, std::int32_t serial, std::int32_t level,
                        std::uint16_t floor_number, std::uint32_t type_word) {
  if (tag) out << tag << '\t';
  out << "serial:" << serial << " floor:" << floor_number << " level:" << level << " type:";
  // The type word is laid out like the upper half of the floor word, with the type in the low byte
  // and the flags above it: 0x0103 prints "boss:last". A type without a name is printed as its
  // number in brackets.
  const std::uint32_t type = type_word & 0xFFu;
  if (type < std::size(kTypeNames)) out << kTypeNames[type];
  else out << '(' << type << ')';
  if ((type_word & 0x400u) != 0) out << ":no_rest";
  if ((type_word & 0x1000u) != 0) out << ":pre_rest";
  if ((type_word & 0x200u) != 0) out << ":pre_boss";
  if ((type_word & 0x100u) != 0) out << ":last";
  if ((type_word & 0x800u) != 0) out << ":all_last";
}

// ---- the dungeon record ----

dungeon_floor_values_t dungeon_floor_values() {
  data::dungeon_t& d = data::dungeon_store_t::body(data::dungeon_store());
  return {monster_floor_serial(d), floor_summon_flag(d), floor_summon_count(d), trap_passive_turn(d)};
}

bool dungeon_floor_flag() { return data::dungeon_store_t::body(data::dungeon_store()).flags[2]; }

void reset_trap_passive_turn() { trap_passive_turn(dungeon_for_change()) = 0; }

// This reference and the one below point into the dungeon record itself, so writing through them
// changes it directly. do_BTL_NextFloor sets both values back.
bool& dungeon_recall_flag_for_change() { return floor_summon_flag(dungeon_for_change()); }
std::int32_t& dungeon_y_summon_count_for_change() { return floor_summon_count(dungeon_for_change()); }

double dungeon_uniform_draw() {
  data::dungeon_t& dungeon = dungeon_for_change();
  xorshift32_t engine{dungeon.seeds[0]};
  const double u = engine.draw_unit();
  // The advanced state goes back into the record; without this the next draw would repeat the same
  // value.
  dungeon.seeds[0] = engine.x;
  return u;
}

// ---- reminiscences ----

namespace detail_floor_select {

// Callers test this before casting to unsigned, so a zero or negative number never reaches the
// name lookup.
bool in_range(std::int32_t n) { return n >= 1 && n <= 32; }
std::int32_t reminiscence_value(const char* name) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(data::story_save_port().script_variable(name)));
}
bool is_memory_variable(const char* name) {
  const std::vector<std::string> names = data::story_save_port().memory_variable_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace detail_floor_select

bool get_reminiscence(std::int32_t n) {
  return in_range(n) && reminiscence_value(data::tuisou_name(static_cast<std::uint32_t>(n))) != 0;
}

bool carry_reminiscence(std::int32_t n, bool store) {
  return in_range(n) && data::carry_reminiscence_flag(data::tuisou_name(static_cast<std::uint32_t>(n)), store);
}

// True only when a set flag was cleared. A number out of range, a name that is not a memory
// variable and a flag already at 0 all change nothing and save nothing.
bool drop_reminiscence(std::int32_t n, bool store) {
  if (!in_range(n)) return false;
  const char* name = data::tuisou_name(static_cast<std::uint32_t>(n));
  if (!is_memory_variable(name) || reminiscence_value(name) == 0) return false;
  data::story_save_port().set_script_variable(name, 0);
  if (store) data::save_memory_variables(name);
  return true;
}

bool clear_reminiscences(bool store) {
  bool cleared = false;
  for (std::int32_t n = 1; n <= 32; ++n) {
    const char* name = data::tuisou_name(static_cast<std::uint32_t>(n));
    if (!is_memory_variable(name) || reminiscence_value(name) == 0) continue;
    data::story_save_port().set_script_variable(name, 0);
    cleared = true;
  }
  // One save after the loop covers all cleared flags, and none is made when nothing changed.
  if (cleared && store) data::save_memory_variables(nullptr);
  return cleared;
}

std::string drop_table_name() {
  const data::game_mode_state_t& mode = data::game_mode_state();
  // Combinations not listed below keep this table, for example mode 1 with rank 4. Mode 1, rank 2
  // and difficulty 0 give "droppedinf_kaeraz2_t+droppedinf_normal_t".
  const char* mode_part = "droppedinf_nml_dungeon_t";
  if (mode.mode == 1 && mode.maze_rank == 1) mode_part = "droppedinf_kaeraz1_t";
  else if (mode.mode == 1 && (mode.maze_rank == 2 || mode.maze_rank == 3)) mode_part = "droppedinf_kaeraz2_t";
  else if (mode.mode == 3 && mode.maze_rank >= 1 && mode.maze_rank <= 3) mode_part = "droppedinf_kodoku1_t";
  const std::int32_t difficulty = data::script_variable_int("Difficulty");
  // Stands for difficulties of 2 and above. The test for -1 has to come before the one for
  // negative values, which would otherwise take it.
  const char* difficulty_part = "droppedinf_nightmare_t";
  if (difficulty == 0) difficulty_part = "droppedinf_normal_t";
  else if (difficulty == 1 || difficulty == -1) difficulty_part = "droppedinf_easy_t";
  else if (difficulty < 0) difficulty_part = "droppedinf_veryeasy_t";
  return std::string(mode_part) + "+" + difficulty_part;
}

}  // namespace varune::battle
