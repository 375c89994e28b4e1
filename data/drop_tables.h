#pragma once
// The drop tables: the mode table of the current dungeon mode and the
// difficulty table of a difficulty form one effective table, in which a
// difficulty row overrides the mode row of its id. The queries list the ids
// placed for certain at a floor level and the weighted candidates there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "data/info_tables.h"

namespace varune::data {

struct drop_band_t {
  std::int16_t min_level;
  std::int16_t max_level;
  std::int16_t low;   // weight at min, percent
  std::int16_t high;  // weight at max, percent
};

// Field reads of a drop row.
struct drop_row_view_t {
  static std::int16_t first_level(const info::dropped_row_t& r) { return r.i16(4); }
  static std::int16_t last_level(const info::dropped_row_t& r) { return r.i16(6); }
  static std::int32_t step(const info::dropped_row_t& r) { return r.i32(8); }
  static drop_band_t band(const info::dropped_row_t& r, int which);
  static std::uint8_t mode_flags(const info::dropped_row_t& r) { return r.u8(32); }
};

struct weighted_candidate_t {
  double weight = 0;
  std::int32_t id = 0;
};
struct weighted_list_t {
  std::vector<weighted_candidate_t> candidates;
  double total = 0;
};

// The mode table (by the dungeon mode state) and the difficulty table of d.
std::span<const info::dropped_row_t> dropped_mode_rows();
std::span<const info::dropped_row_t> dropped_rows_by(std::int32_t d);
const info::dropped_row_t* dropped_table_begin();
const info::dropped_row_t* dropped_table_end();
std::size_t dropped_table_size();
const info::dropped_row_t* dropped_table_begin_by(std::int32_t d);
const info::dropped_row_t* dropped_table_end_by(std::int32_t d);
std::size_t dropped_table_size_by(std::int32_t d);
std::size_t dropped_easy_count();
const info::dropped_row_t* droppedinf_by_mode(std::int32_t id);
const info::dropped_row_t* droppedinf_by_difficulty(std::int32_t id, std::int32_t d);
// Whether a difficulty row applies in the current mode and stage.
bool drop_row_passes_mode(const info::dropped_row_t& row);
// The difficulty row when it applies, else the mode row, else null.
const info::dropped_row_t* drop_row_for(std::int32_t id, std::int32_t d);

// The walk of the effective table.
void for_each_effective_drop(std::int32_t d, const std::function<void(const info::dropped_row_t&)>& visit);

struct level_band_t {
  static double value_at(const info::dropped_row_t& row, std::int32_t level);
};

weighted_list_t weighted_traps_at(std::int32_t level, std::int32_t d);
weighted_list_t weighted_items_at(std::int32_t level, std::int32_t d);
weighted_list_t weighted_units_at(std::int32_t level, std::int32_t d);
weighted_list_t weighted_stops_at(std::int32_t level, std::int32_t d, std::int32_t selector);
std::vector<std::int32_t> fixed_trap_ids_at(std::int32_t level, std::int32_t d);
std::vector<std::int32_t> fixed_item_ids_at(std::int32_t level, std::int32_t d);
std::vector<std::int32_t> fixed_unit_ids_at(std::int32_t level, std::int32_t d);
std::vector<std::int32_t> fixed_stop_ids_at(std::int32_t level, std::int32_t d, std::int32_t selector);

}  // namespace varune::data
