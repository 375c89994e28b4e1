#pragma once
// Choosing the floor a script walks to next: the floor word and the script
// floor variables, the floor table's answers (entry floor, boss floor,
// names, number, level, terrain), the facing of a unit toward the player,
// the dungeon's game mode and the floor's debug fields. None of it needs a
// running battle but the facing.
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "battle/records/floor_state.h"
#include "stratum/stage.h"

namespace varune::info {
struct floorinf_t;
}

namespace varune::battle {

// Script integer variables of the floor.
inline constexpr std::uint32_t kFloorWordVariable = 6;
inline constexpr std::uint32_t kFloorSerialVariable = 7;
inline constexpr std::uint32_t kFloorLevelVariable = 18;
inline constexpr std::uint32_t kMonsterFloorFlagVariable = 22;
inline constexpr std::uint32_t kFloorJumpVariable = 33;

// Floor types (bits 16..23 of the floor word).
enum floor_type_t : std::uint32_t {
  floor_normal = 0,
  floor_monster = 1,
  floor_rest = 2,
  floor_boss = 3,
  floor_event = 4,
  floor_rescue = 5,
};
// Floor flags (bits 24..31).
inline constexpr std::uint32_t kFloorLast = 0x01;
inline constexpr std::uint32_t kFloorPreBoss = 0x02;
inline constexpr std::uint32_t kFloorNoRest = 0x04;
inline constexpr std::uint32_t kFloorAllLast = 0x08;
inline constexpr std::uint32_t kFloorPreRest = 0x10;
inline constexpr std::uint32_t kFloorSized = 0x20;
inline constexpr std::uint32_t kFloorPlainName = 0x40;

inline std::uint32_t floor_type_of(std::int32_t word) { return (static_cast<std::uint32_t>(word) >> 16) & 0xFFu; }
inline std::uint32_t floor_flags_of(std::int32_t word) { return static_cast<std::uint32_t>(word) >> 24; }
inline std::int32_t with_floor_type(std::int32_t word, std::uint32_t type) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(word) & 0xFF00FFFFu) | ((type & 0xFFu) << 16));
}
inline std::int32_t with_floor_flags(std::int32_t word, std::uint32_t flags) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(word) & 0x00FFFFFFu) | ((flags & 0xFFu) << 24));
}

// The fields of a floor row this side reads beyond the typed accessors.
std::int32_t floor_row_word(const info::floorinf_t& row);
std::int16_t floor_row_width(const info::floorinf_t& row);
std::int16_t floor_row_height(const info::floorinf_t& row);
std::int32_t floor_row_stratum(const info::floorinf_t& row);
// The stage name: bytes 20..23 hold 1 + the offset of a NUL-terminated name
// in the bytes that follow the table's rows; 0 (or an offset outside
// them) is no name.
std::string floor_row_stage_name(const info::floorinf_t& row);
// The name a reference gives in the bytes after the rows (empty for 0 or a
// reference outside them; cut at the end of the bytes without a NUL).
std::string stage_name_in(std::span<const std::uint8_t> tail, std::uint32_t reference);

// Copies the row into the script floor variables (a boss row without
// no_rest is entered as its rest floor first; with a game-mode variant
// above 0 rest floors are boss floors). Always true.
bool enter_floor_row(const info::floorinf_t& row);
// Picks the next floor into the script variables (see floor_select.cpp).
bool do_BTL_NextFloor(bool skip_boss, bool monster, bool event);

// Sets the game mode of the floor's dungeon and copies the floor's row
// into the script variables; the stage id, 0 (and an error line in the
// log) for a missing floor. `with_mode` is also kept as the floor's summon
// block, which the floor's loading hands to the battle.
std::int32_t do_BTL_InitFloor(std::int32_t serial, bool with_mode, std::int32_t level, bool flag);
// Captures are allowed on a floor of level class (maze rank) 0 or less.
bool capture_allowed_on_floor();
// The serial of the first floor of the dungeon of `id`; 0 when none.
std::int32_t do_BTL_FindEntryFloorSerial(std::int32_t id);
// From the row of `id` on, while the stage id stays: the first boss row's
// serial; 0 when none.
std::int32_t find_boss_floor_serial(std::int32_t id);
// The floor's field row (by its stage name) with its valid byte.
struct floor_field_t {
  stratum::fieldinf_t row{};
  bool valid = false;
};
floor_field_t floorinf_terrain(const info::floorinf_t& row);
// What the weather roll reads of it.
floor_terrain_t terrain_of(const floor_field_t& field);
// The stage id when it has none of the bits 0xF00000, else the first word
// of the stage's field row; 0 for a missing floor.
std::int32_t floor_terrain_word(std::int32_t serial);
// The floor number (or the argument for a missing floor) and the level (0).
std::int32_t floor_number_of(std::int32_t serial);
std::int32_t floor_level_of(std::int32_t serial);
// The stage id of find_floorinf(serial), 0 when none.
std::int32_t floor_stage_id(std::int32_t serial);

// Display names; empty for a missing floor or a stage without a name.
std::string get_floor_name(std::int32_t serial);
std::string get_floor_name_ex(std::int32_t serial);
// A floor-name format of the game texts applied to the stage name (and the
// floor number where the format asks for a number): only %s, %d, %i, %u
// and %% are expanded, each conversion takes the next argument; other
// conversions and surplus ones stay as written.
std::string apply_floor_format(const std::string& format, const std::string& name, std::int64_t number);

// The game mode of a dungeon id: 1 (0x25100008, 0x25100009), 3
// (0x2510000A), else 0; and its variant 1, 2, 3, else 0.
std::int32_t dungeon_mode_of(std::int32_t dungeon);
std::int32_t dungeon_variant_of(std::int32_t dungeon);

// The direction 0..7 in which a unit at script cell (x, z) faces the
// active player; -1 at the player's centre, 4 without a battle or player.
std::int32_t do_Btl_GetOppositeDir(std::int32_t x, std::int32_t z, std::int32_t unit_id);

// The first floor row whose serial is greater than `serial` (the table is
// loaded first); null past the last row.
const info::floorinf_t* next_floor_row(std::int32_t serial);
// "serial:S floor:F level:L type:NAME" and the flag words of the type word
// (the floor word shifted right by 16), after "tag" and a TAB when a tag is
// given.
void write_floor_fields(std::ostream& out, const char* tag, std::int32_t serial, std::int32_t level,
                        std::uint16_t floor_number, std::uint32_t type_word);

// The dungeon record's per-floor values this side keeps.
struct dungeon_floor_values_t {
  std::int32_t monster_floor_serial = 0;
  bool floor_summon_flag = false;
  std::int32_t floor_summon_count = 0;
  std::int32_t trap_passive_turn = 0;
};
dungeon_floor_values_t dungeon_floor_values();
// A uniform real in [0, 1) from the dungeon record's generator (the record
// is marked changed first).
double dungeon_uniform_draw();
// Bit 0 of the dungeon record's floor flag byte.
bool dungeon_floor_flag();
// The next-trigger turn of the trap-laying passive := 0.
void reset_trap_passive_turn();

// Reminiscences 1..32 (script variables "Tuisou01".."Tuisou32").
bool get_reminiscence(std::int32_t n);
bool carry_reminiscence(std::int32_t n, bool store);
bool drop_reminiscence(std::int32_t n, bool store);
bool clear_reminiscences(bool store);
// The drop-table name "<mode part>+<difficulty part>".
std::string drop_table_name();

// The dungeon record's per-floor summon values, the record marked changed
// first: the recall flag (set by a recall, cleared by a y-summon) and the
// y-summon counter.
bool& dungeon_recall_flag_for_change();
std::int32_t& dungeon_y_summon_count_for_change();

}  // namespace varune::battle
