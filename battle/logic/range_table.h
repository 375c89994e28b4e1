#pragma once
// The range table "btRange": for each range action id and each width of the
// acting unit, the cells a range covers around the unit per facing
// direction, and the flags the target search reads. Read once on first use
// (file id 5); entries are cell lists or references to other entries.
// Also the expansion of an entry's offsets into floor cells around a unit.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/step/steps.h"
#include "stratum/grid.h"

namespace varune::info {
struct passiveinf_t;
}
namespace varune::ROGUE {
struct RogueTile;
}
namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
struct area_t;
}

namespace varune::battle::logic {

using stratum::cell_rect_t;
using stratum::int_point_t;
using point_list_t = std::vector<int_point_t>;

// Flag bits of a range entry.
namespace range_flag {
inline constexpr std::uint32_t any_side = 0x00000002;
inline constexpr std::uint32_t at_unit = 0x00000100;
inline constexpr std::uint32_t floor_filter = 0x00000200;
inline constexpr std::uint32_t room_rule = 0x00000400;
inline constexpr std::uint32_t ray = 0x00000800;
inline constexpr std::uint32_t counted = 0x00001000;
inline constexpr std::uint32_t farthest = 0x00002000;
inline constexpr std::uint32_t ray_aim = 0x00004000;
inline constexpr std::uint32_t near_cells = 0x00008000;
inline constexpr std::uint32_t follower_count = 0x00010000;
inline constexpr std::uint32_t mirror = 0x00020000;
}  // namespace range_flag

// An offset that could not be read.
inline constexpr std::int32_t unreadable_offset = static_cast<std::int32_t>(0x80000000u);

// The cells of one entry: eight direction lists (directional entries only;
// 0 and 1 from the file, the others made on first use) and two plain lists.
struct range_offsets_t {
  std::unique_ptr<std::array<point_list_t, 8>> directions;
  std::array<point_list_t, 2> plain;

  range_offsets_t() = default;
  range_offsets_t(const range_offsets_t& other);
  range_offsets_t& operator=(const range_offsets_t&) = delete;
};

struct range_entry_t {
  std::int32_t action_id = 0;
  std::int32_t width = 0;
  std::uint32_t flags = 0;
  // Direction lists are made on first use, also through a const entry.
  mutable std::shared_ptr<range_offsets_t> offsets;
  // The eight straight lines through the unit's cell; made on first use.
  mutable std::shared_ptr<range_offsets_t> line;

  bool directional() const { return offsets && offsets->directions != nullptr; }
};

using range_table_t = std::map<std::pair<std::int32_t, std::int32_t>, range_entry_t>;

// What a lookup is for: the action id, the actor's applying passive rows of
// kind 86 with their counts, and the flag byte.
struct range_record_t {
  std::int32_t action_id = 0;
  std::map<const info::passiveinf_t*, std::int32_t> counts;
  std::uint8_t byte = 0;
};

// Reads a "btRange" document into `table` (entries are added; nothing is
// reported for bad data).
void load_range_table(range_table_t& table, const std::uint8_t* begin, const std::uint8_t* end);
// The program's table, read on first use; an empty table when the file is
// missing or unreadable.
range_table_t& range_table();
// Forgets the program's table (battle::test_reset_program_caches).
void drop_range_table();
// Makes `table` the program's table (tools that read a table of their own).
void install_range_table(range_table_t table);

// The entry of the record's id for `width` (the nearest smaller width with
// an entry), then its follower-count or counted variant; null for none.
const range_entry_t* find_range_entry(const range_record_t& record, std::int32_t width);
// The same over a given table; `followers` stands for the "avalet" count.
const range_entry_t* find_range_entry_in(const range_table_t& table, const range_record_t& record,
                                         std::int32_t width, std::size_t followers);

// Appends the entry's offsets for direction 0..7 (8: a plain entry's list;
// nothing for a directional one); list index 1 asks for the line offsets.
void range_offsets(const range_entry_t& entry, point_list_t& out, std::int32_t list_index, std::int32_t direction);
// The union over the eight directions, kept in the entry's plain list of
// that index ((0, 0) when empty).
const point_list_t& all_direction_offsets(const range_entry_t& entry, std::int32_t list_index);
// range_offsets sorted by y, then x.
void sorted_range_offsets(const range_entry_t& entry, point_list_t& out, std::int32_t list_index,
                          std::int32_t direction);
// sorted_range_offsets of the width-1 entry of a plain record of the id.
void range_offsets_of_id(point_list_t& out, std::int32_t action_id, std::int32_t list_index, std::int32_t direction);

// Sorts by y, then x.
void sort_cells(point_list_t& cells);
void sort_unique_cells(point_list_t& cells);

// The unit's area (the has_area_t member; unit_t::area() is the object's
// virtual form).
const unit::area_t& area_of(const unit::unit_t& unit);

// Whether the unit holds a hug link whose held unit is alive and still held.
std::shared_ptr<unit::unit_t> live_held_unit(const unit::unit_t& unit);
// Sorts the list and inserts the held unit's top-left cell in its place.
void add_hug_held_cell(point_list_t& cells, const unit::unit_t& unit);

// The expansion of `offsets` around `area` on the battle's floor. A cell
// whose coordinates leave the 32-bit range is the unset point (off the
// floor).
point_list_t expand_range(const point_list_t& offsets, const range_entry_t* entry, const system_t* system,
                          const unit::unit_t* actor, const cell_rect_t& area, bool hug_flag, std::int32_t last_flag);

// Floor reads of the rules: the cell record (rule_cell, in steps.h) and the
// room index (-1 outside every room).
std::int32_t rule_room_index(const system_t* system, int_point_t p);
// Nonzero open byte: an effect line may pass.
bool cell_open(const system_t* system, int_point_t p);

// Text dump of a table: one line per entry, "(id, width) flags: lists".
std::string dump_range_table(const range_table_t& table);

}  // namespace varune::battle::logic
