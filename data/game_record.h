#pragma once
// The game record: everything the player has earned, held in program-wide
// sections. Most sections are lazy: after a load a section holds only its
// saved bytes and decodes them on first use; a change marks the bytes
// stale, and only stale sections are encoded again when the game is saved,
// so a save right after a load writes the loaded bytes back unchanged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/dungeon_records.h"
#include "data/item_slot.h"
#include "vlib/basic_string.h"
#include "vlib/rng.h"

namespace varune {
class value_writer_base_t;
}

namespace varune::data {

// A section: its value, whether the value is current, its saved bytes and
// whether those bytes are what the value encodes to.
template <class T>
struct lazy_section_t {
  T value{};
  std::uint32_t decoded = 1;
  std::vector<std::uint8_t> saved_bytes;
  std::uint32_t saved_valid = 0;
};

struct pc_record_t {
  std::int32_t level = 1;
  std::int32_t master_level = 1;
  std::int32_t experience = 0;
};

// A companion ("dvalet" entry).
struct valet_record_t {
  std::int32_t id = 0;
  std::int32_t youkon[4] = {0, 0, 0, 0};  // counter 0 is not saved
  std::uint8_t kind = 0;                  // not saved
  std::int32_t level = 1;
  std::int32_t highest_level = 1;
  std::int32_t experience = 0;
};

// A stored build ("build" entry), keyed by race.
struct stored_build_t {
  std::int32_t experience = 0;
  std::int32_t vyriki = 0;
  std::int32_t ryriki = 0;
  std::int32_t fourth = 0;  // not saved
  std::int32_t youkon[3] = {0, 0, 0};
};

struct result_t {
  std::int32_t first = -1;
  std::int32_t second = 0;
  std::uint32_t third = 0;
  bool flag = false;
};

using id_set_t = std::set<std::int32_t>;
using id_map_t = std::map<std::int32_t, std::int32_t>;
using shortcut_row_t = std::array<std::int64_t, 10>;

struct game_record_t {
  lazy_section_t<std::vector<std::int32_t>> ivalue;
  lazy_section_t<std::vector<double>> fvalue;
  lazy_section_t<std::vector<string_t>> svalue;
  lazy_section_t<pc_record_t> pc;
  lazy_section_t<id_set_t> exist;
  lazy_section_t<std::map<std::int32_t, valet_record_t>> dvalet;
  lazy_section_t<id_set_t> avalet;
  lazy_section_t<id_map_t> cvalet;
  lazy_section_t<id_map_t> vyriki;
  lazy_section_t<id_map_t> ryriki;
  lazy_section_t<rdrp_t> rdrp;
  item_store_t items;
  item_store_t strage;
  item_store_t delivery;  // is_delivery set when the record is made
  lazy_section_t<id_set_t> notimport;
  lazy_section_t<std::map<std::int32_t, stored_build_t>> build;
  lazy_section_t<shortcut_row_t> shortcut;
  lazy_section_t<id_set_t> kill;
  lazy_section_t<id_map_t> bexp;
  lazy_section_t<std::unordered_map<std::int32_t, std::int32_t>> rem;
  lazy_section_t<result_t> result;
  std::unique_ptr<status_t> status;
  std::unique_ptr<dungeon_t> dungeon;
  std::unique_ptr<dung2_t> dung2;
  std::vector<std::uint8_t> battle;
};

game_record_t& game_record();

// Read accessors decode on first use; the *_for_change ones also mark the
// section stale.
const std::vector<std::int32_t>& ivalue_values();
const std::vector<double>& fvalue_values();
const std::vector<string_t>& svalue_values();
pc_record_t& pc_section();
pc_record_t& pc_section_for_change();
id_set_t& exist_section();
std::map<std::int32_t, valet_record_t>& dvalet_section();
std::map<std::int32_t, valet_record_t>& dvalet_section_for_change();
std::map<std::int32_t, stored_build_t>& build_section();
shortcut_row_t& shortcut_section();
rdrp_t& rdrp_section();
std::unordered_map<std::int32_t, std::int32_t>& rem_section();
result_t& result_section();
result_t& result_section_for_change();
id_set_t& notimport_section();

struct keyed_section_t {
  // "cvalet", "vyriki", "ryriki", "bexp".
  static id_map_t& entries(lazy_section_t<id_map_t>& section);
  // "avalet", "kill".
  static id_set_t& entries_b(lazy_section_t<id_set_t>& section);
};

// The on-demand records (created when absent).
status_t& status_store();
dungeon_t& dungeon_store();
dung2_t& dung2_store();

// Script variables: reads past the end give the zero value; a setter that
// changes the value marks its section stale. The arrays are indexed by
// small numbers: a non-zero value written at 2^20 (1,048,576) or above
// (negative script numbers arrive there as unsigned) is refused with a log
// line, so a bad number cannot grow an array to billions of entries.
// Arrays read from a saved game load as they are, whatever their length.
constexpr std::uint32_t script_variable_limit = 1u << 20;
std::int32_t get_ivalue(std::uint32_t n);
double get_fvalue(std::uint32_t n);
const string_t& get_svalue(std::uint32_t n);
void set_ivalue(std::uint32_t n, std::int32_t v);
void set_fvalue(std::uint32_t n, double v);
void set_svalue(std::uint32_t n, std::string_view text);

// The battle logic's note of a defeated unit.
void add_kill(std::int32_t id);

// The game-data change notification and its counter.
void touch_game_data();
std::uint64_t game_data_change_count();

// Empties the sections (the record's part of the game-state reset).
void reset_game_record();
// The record steps of the game-state reset: battle bytes, result, the
// on-demand records, the sections, the dungeon mode.
void reset_record_state();

// The saved form. write appends the record to `out` (true); read checks
// that the bytes hold one whole map (false, with a log line, for anything
// else, and the running game untouched), then runs the game-state reset
// and takes the map.
bool write_game_record(std::vector<std::uint8_t>& out);
bool read_game_record(const std::uint8_t*& cursor, const std::uint8_t* end);
// read_game_record's check alone: true when the bytes hold one whole map;
// false with the reader's log line otherwise. Changes nothing.
bool check_game_record(const std::uint8_t* cursor, const std::uint8_t* end);
// What a whole saved record would lose to its defaults when read: the key
// of the first section whose bytes do not hold one whole value, or hold
// one of the wrong kind (for the battle bytes too); empty when every
// section reads. Logs nothing and changes nothing.
std::string damaged_record_section(const std::uint8_t* cursor, const std::uint8_t* end);

// Writes `key` and the bytes as a binary value into an open map.
void write_binary_entry(value_writer_base_t& map, const string_t& key, const std::vector<std::uint8_t>& bytes);
// The "result" section's saved bytes, encoded again when stale.
const std::vector<std::uint8_t>& write_result_section();

// Counts every section encoding (a seam for the save-after-load check).
std::uint64_t section_encode_count();
void note_section_encoded();

// What the record asks of the battle: whether one runs, and its state
// written into an open map. Registered by the battle; none: no battle.
class battle_record_port_t {
 public:
  virtual ~battle_record_port_t() = default;
  virtual bool battle_running() = 0;
  virtual bool write_battle_state(value_writer_base_t& map) = 0;
};
battle_record_port_t* set_battle_record_port(battle_record_port_t* port);

}  // namespace varune::data
