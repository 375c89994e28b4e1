#pragma once
// The records of the game record that are created on demand: the status
// record ("status"), the dungeon record ("dungeon") and the second dungeon
// record ("dung2") with its pending entries.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/info_tables.h"

namespace varune {
class packed_value_t;
class value_writer_base_t;
}  // namespace varune

namespace varune::data {

// ---- status ----

struct passive_value_t {
  std::int32_t id = 0;
  std::int32_t level = 0;
  const info::passiveinf_t* row = nullptr;
  const info::conditioninf_t* condition = nullptr;
  double value = 0.0;
};
// Keyed by the kind of the passive's row (0 without a row).
using passive_values_t = std::multimap<std::int32_t, passive_value_t>;

struct status_entry_t {
  double hit_points = std::numeric_limits<double>::max();
  passive_values_t passives;
  std::int32_t gauge = 0;
  std::uint32_t decoded = 1;
  std::vector<std::uint8_t> saved_bytes;
  std::uint32_t saved_valid = 0;

  static status_entry_t& body(status_entry_t& entry);
};

struct status_t {
  double hit_points = std::numeric_limits<double>::max();
  std::int32_t second = INT_MAX;
  std::int32_t skill_gauge = INT_MAX;
  float fourth = 0.0f;
  passive_values_t passives;
  std::map<std::int32_t, status_entry_t> entries;
  std::int32_t unsaved[3] = {0, -1, 0};
  std::uint32_t decoded = 0;
  std::vector<std::uint8_t> saved_bytes;
  std::uint32_t saved_valid = 0;
};

struct status_store_t {
  static status_t& body(status_t& record);
  static status_t& body_for_change(status_t& record);
};

// A passive record with its row, found by id and level.
passive_value_t make_passive_value(std::int32_t id, std::int32_t level, double value);
// A condition map's saved form: three arrays (ids, levels, values) written
// into an open list, and read back from the three elements of `list` from
// `first` on (entries with id 0 are skipped).
void condition_map_write(const passive_values_t& map, value_writer_base_t& list);
void condition_map_read(passive_values_t& map, const packed_value_t& list, std::size_t first);

// ---- dungeon ----

struct known_item_t {
  std::uint8_t state = 0;  // 0 not met, 1 met and hidden, 2 revealed
  std::uint8_t seen = 0;
};

struct known_items_t {
  std::map<std::int32_t, known_item_t> value;
  std::uint32_t decoded = 1;
  std::vector<std::uint8_t> saved_bytes;
  std::uint32_t saved_valid = 0;

  static std::map<std::int32_t, known_item_t>& items(known_items_t& known);
};

struct dungeon_row_t {
  std::uint32_t first = 0;
  std::int32_t second = 0;
};

// The dungeon run: its 29 derived generator seeds (seeds[n - 1] is seed n)
// and its counters, flags and rows in saved order.
struct dungeon_t {
  static constexpr std::size_t element_count = 52;
  static constexpr std::uint32_t reserved_word = 0xBEEFBEEFu;

  known_items_t known;
  std::array<std::uint32_t, 29> seeds{};
  std::array<std::int32_t, 9> ints{0, 0, INT_MIN, INT_MIN, 0, 0, 0, 0, 0};
  // uints[kDungeonMutantCountWord] is the mutant count; 1 and 2 are
  // generator words; 3 is the floor music number.
  std::array<std::uint32_t, 4> uints{0, 0, 0, 0};
  std::array<bool, 3> flags{true, false, false};
  // The valets' saved positions: initial row id -> (cell number, dir).
  std::map<std::int32_t, dungeon_row_t> rows;
  std::optional<std::array<std::int32_t, 8>> level_state;
  double real = 0.0;
  std::int32_t second_counter = 4;
  // Not saved.
  bool unsaved_flag = true;
  std::uint32_t unsaved_word = 0;
  bool unsaved_flag2 = false;
  // The map flags byte: bit 0 goes with a marker update, bit 1 reveals
  // enemies (its saved place is not decided yet).
  std::uint8_t map_flags = 0;
  // Set to 1 once the valets were repositioned; saved as a 53rd element
  // only when set.
  std::uint8_t valets_repositioned = 0;
  // The combine usage test's 32-bit generator. Not saved: a loaded record
  // starts from the default, a new one from a word derived after the seeds.
  std::uint32_t combine_source = 2463534242u;

  std::uint32_t decoded = 0;
  std::vector<std::uint8_t> saved_bytes;
  std::uint32_t saved_valid = 0;
};

struct dungeon_store_t {
  static dungeon_t& body(dungeon_t& record);
  static dungeon_t& body_for_change(dungeon_t& record);
};

// A record with seeds derived from script integer variables 8 to 11 now.
// After the 29 seeds come the combine source and the two generator words
// below, never 0.
void create_dungeon(dungeon_t& record);
// The unsigned words that hold 32-bit generators: the companion joining
// between actions and the cells of called enemies and thrown bombs.
// The saved mutant count: the record's first element.
inline constexpr std::size_t kDungeonMutantCountWord = 0;
inline constexpr std::size_t kDungeonJoinWord = 1;
inline constexpr std::size_t kDungeonPlacementWord = 2;
// A generator word of the record; one that is 0 (a state that never moves,
// as in a record saved before the words were derived) first gets a
// non-zero word derived from the record's seeds.
std::uint32_t& dungeon_generator_word(dungeon_t& record, std::size_t word);
// The two bytes kept for an item id (state low, seen high); 0 for id 0 or
// an unknown id.
std::uint16_t keyed_c_count(dungeon_t& record, std::int32_t id);

// ---- second dungeon record ----

template <int Kind>
class reserve_t;

template <>
class reserve_t<0> {
 public:
  explicit reserve_t(std::int32_t kind = 0) : kind(kind) {}
  virtual ~reserve_t() = default;
  // Follows an id that was re-created under another one.
  virtual void remap_id(const std::map<std::int32_t, std::int32_t>& ids);
  // id, the values; not the kind.
  virtual void write(value_writer_base_t& list) const;

  std::int32_t kind;
  std::int32_t id = 0;
  std::int32_t first = 0;
  std::int32_t second = 0;
};

template <>
class reserve_t<1> : public reserve_t<0> {
 public:
  reserve_t() : reserve_t<0>(1) {}
};

template <>
class reserve_t<2> : public reserve_t<0> {
 public:
  reserve_t() : reserve_t<0>(2) {}
  ~reserve_t() override = default;
  void write(value_writer_base_t& list) const override;
  std::int32_t third = 0;
};

template <>
class reserve_t<3> : public reserve_t<0> {
 public:
  reserve_t() : reserve_t<0>(3) {}
  ~reserve_t() override = default;
  void write(value_writer_base_t& list) const override;
  std::int32_t third = -1;
  std::int32_t fourth = -1;
};

// An entry of kind 1 to 3 from its decoded list (null for another kind).
std::unique_ptr<reserve_t<0>> make_reserve(std::int32_t kind, const packed_value_t& cells);

// The second dungeon record. Its values in saved order of meaning: the
// hunger gate kept between the player's steps; the player's footprint (cell,
// direction and whether it is set); the player's and the companions' action
// serials, which the companions' call stamps are compared with; the
// companions' footprints by initial row id. The battle reads and writes them
// through the named accessors, one meaning each.
struct dung2_t {
  std::int32_t first = INT_MAX;
  std::uint32_t second = 0xFFFFFFFFu;
  std::int32_t third = -1;
  bool flag = false;
  std::int32_t fourth = 0;
  std::int32_t fifth = 0;
  std::map<std::int32_t, dungeon_row_t> rows;

  std::int32_t& hunger_gate() { return first; }
  std::int32_t hunger_gate() const { return first; }
  std::uint32_t& footprint_cell() { return second; }
  std::uint32_t footprint_cell() const { return second; }
  std::int32_t& footprint_dir() { return third; }
  std::int32_t footprint_dir() const { return third; }
  bool& footprint_set() { return flag; }
  bool footprint_set() const { return flag; }
  std::int32_t& player_serial() { return fourth; }
  std::int32_t player_serial() const { return fourth; }
  std::int32_t& companion_serial() { return fifth; }
  std::int32_t companion_serial() const { return fifth; }
  std::map<std::int32_t, dungeon_row_t>& companion_footprints() { return rows; }
  const std::map<std::int32_t, dungeon_row_t>& companion_footprints() const { return rows; }

  std::vector<std::pair<std::int32_t, std::uint32_t>> pairs;  // kotodama found: id, cell
  std::deque<std::uint32_t> queue;                              // youkon gained: cell
  std::vector<std::pair<std::int32_t, std::uint32_t>> captures;  // not saved: new companion id, cell
  std::deque<std::pair<std::int32_t, std::uint32_t>> pair_queue;  // tuisou taken: number, cell
  std::multimap<std::int32_t, std::unique_ptr<reserve_t<0>>> pending;
};

// The saved forms.
void encode_status(status_t& record, value_writer_base_t& list);
void decode_status(status_t& record, const packed_value_t& root);
void encode_dungeon(dungeon_t& record, value_writer_base_t& list);
// Into a record just created; advances seeds 4 and 5 by the clock.
void decode_dungeon(dungeon_t& record, const packed_value_t& root);
void encode_dung2(const dung2_t& record, value_writer_base_t& list);
void decode_dung2(dung2_t& record, const packed_value_t& list);

// The clock the dungeon record's load steps read (GetSeconds); a test
// puts its own in place. Returns the previous one.
using record_clock_t = double (*)();
record_clock_t set_record_clock(record_clock_t clock);

}  // namespace varune::data
