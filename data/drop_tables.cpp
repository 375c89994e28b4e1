/*
 * Merges a difficulty table with the table of the current dungeon mode and answers which ids can
 * appear at a floor level. Two selectors pick the tables and hand them to a callable, and
 * for_each_effective_drop walks the merged result. The weighted and fixed queries filter that walk
 * by id class, then by level band or by level step. The mode state is read afresh on each call, so
 * results belong to the mode and stage in force at that moment.
 */
#include "data/drop_tables.h"

#include <unordered_set>

#include "data/dungeon_modes.h"

namespace varune::data {

namespace detail_drop_tables {

// The span steps by the size of dropped_row_t, so a Row type must add no data members to that
// base.
template <class Row>
std::span<const info::dropped_row_t> as_rows(info::dropped_table_t<Row>& table) {
  const std::span<Row> r = table.rows();
  return {static_cast<const info::dropped_row_t*>(r.data()), r.size()};
}

template <class Row>
const info::dropped_row_t* find_in(info::dropped_table_t<Row>& table, std::int32_t id) {
  return table.find(id);
}

// `f` is instantiated for each table type and must return one common type, which is why as_rows
// and find_in convert to the base row. A stage outside the listed ranges falls back to the general
// table.
template <class F>
auto with_mode_table(F&& f) {
  const game_mode_state_t& s = game_mode_state();
  const std::int32_t stage = s.maze_rank;
  if (s.mode == 1 && stage == 1) return f(info::dropped_kaeraz1_table());
  if (s.mode == 1 && (stage == 2 || stage == 3)) return f(info::dropped_kaeraz2_table());
  if (s.mode == 3 && stage >= 1 && stage <= 3) return f(info::dropped_kodoku1_table());
  return f(info::dropped_table());
}

// 1 and -1 share the easy table, values below -1 take the very easy one and values from 2 up the
// nightmare one.
template <class F>
auto with_difficulty_table(std::int32_t d, F&& f) {
  if (d == 0) return f(info::dropped_normal_table());
  if (d == 1 || d == -1) return f(info::dropped_easy_table());
  if (d < -1) return f(info::dropped_veryeasy_table());
  return f(info::dropped_nightmare_table());
}

// FNV-1a over the id's four bytes.
struct fnv_hash_t {
  std::size_t operator()(std::int32_t id) const {
    std::uint32_t h = 2166136261u;
    const std::uint32_t v = static_cast<std::uint32_t>(id);
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 16777619u;
    }
    return h;
  }
};

enum class id_class { trap, item, unit, stop };

// The top byte of the id decides the class. An item is whatever is left among non-negative ids,
// and all three stop bytes are excluded there whatever the selector; a negative id belongs to no
// class.
bool in_class(std::int32_t id, id_class c, std::int32_t selector) {
  const std::uint32_t k = static_cast<std::uint32_t>(id) >> 24;
  switch (c) {
    case id_class::unit: return static_cast<std::uint32_t>(id) <= 0xFFFFFF;
    case id_class::trap: return k == 1;
    case id_class::stop: return k == (selector < 0 ? 0x29u : selector == 0 ? 0x26u : 0x2au);
    case id_class::item: return id >= 0 && k != 0 && k != 1 && k != 0x26 && k != 0x29 && k != 0x2a;
  }
  return false;
}

weighted_list_t weighted(std::int32_t level, std::int32_t d, id_class c, std::int32_t selector) {
  weighted_list_t out;
  // Upper bound: the walk visits each row of either table at most once.
  out.candidates.reserve(dropped_rows_by(d).size() + dropped_mode_rows().size());
  for_each_effective_drop(d, [&](const info::dropped_row_t& row) {
    if (!in_class(row.id(), c, selector)) return;
    const double w = level_band_t::value_at(row, level);
    // Rows without weight at this level are left out, so `total` is exactly the sum of the listed
    // weights.
    if (w <= 0) return;
    out.candidates.push_back({w, row.id()});
    out.total += w;
  });
  return out;
}

std::vector<std::int32_t> fixed(std::int32_t level, std::int32_t d, id_class c, std::int32_t selector) {
  std::vector<std::int32_t> out;
  out.reserve(5);
  for_each_effective_drop(d, [&](const info::dropped_row_t& row) {
    if (!in_class(row.id(), c, selector)) return;
    const std::int32_t first = drop_row_view_t::first_level(row);
    const std::int32_t last = drop_row_view_t::last_level(row);
    const std::int32_t step = drop_row_view_t::step(row);
    if (level < first || level > last) return;
    // A row without a step is never placed.
    if (step == 0) return;
    // First level 3, step 5 and last level 20 place the id on levels 3, 8, 13 and 18. The zero
    // test above also keeps this remainder from dividing by zero.
    if ((static_cast<std::int64_t>(level) - first) % step == 0) out.push_back(row.id());
  });
  return out;
}

}  // namespace detail_drop_tables

drop_band_t drop_row_view_t::band(const info::dropped_row_t& r, int which) {
  const std::size_t at = which == 0 ? 16 : 24;
  return {r.i16(at), r.i16(at + 2), r.i16(at + 4), r.i16(at + 6)};
}

std::span<const info::dropped_row_t> dropped_mode_rows() {
  return detail_drop_tables::with_mode_table([](auto& t) { return detail_drop_tables::as_rows(t); });
}
std::span<const info::dropped_row_t> dropped_rows_by(std::int32_t d) {
  return detail_drop_tables::with_difficulty_table(d, [](auto& t) { return detail_drop_tables::as_rows(t); });
}

// Begin and end each select the table anew, so a pair is only valid if the mode and stage do not
// change between the two calls.
const info::dropped_row_t* dropped_table_begin() { return dropped_mode_rows().data(); }
const info::dropped_row_t* dropped_table_end() {
  const auto r = dropped_mode_rows();
  return r.data() + r.size();
}
std::size_t dropped_table_size() { return dropped_mode_rows().size(); }
const info::dropped_row_t* dropped_table_begin_by(std::int32_t d) { return dropped_rows_by(d).data(); }
const info::dropped_row_t* dropped_table_end_by(std::int32_t d) {
  const auto r = dropped_rows_by(d);
  return r.data() + r.size();
}
std::size_t dropped_table_size_by(std::int32_t d) { return dropped_rows_by(d).size(); }
std::size_t dropped_easy_count() { return info::dropped_easy_table().size(); }

const info::dropped_row_t* droppedinf_by_mode(std::int32_t id) {
  return detail_drop_tables::with_mode_table([id](auto& t) { return detail_drop_tables::find_in(t, id); });
}
const info::dropped_row_t* droppedinf_by_difficulty(std::int32_t id, std::int32_t d) {
  return detail_drop_tables::with_difficulty_table(d, [id](auto& t) { return detail_drop_tables::find_in(t, id); });
}

// Each mode and stage group has its own flag bit. In mode 1 with a stage outside 1 to 3 no
// difficulty row passes, which leaves the mode table alone in effect.
bool drop_row_passes_mode(const info::dropped_row_t& row) {
  const game_mode_state_t& s = game_mode_state();
  const std::uint8_t f = drop_row_view_t::mode_flags(row);
  if (s.mode == 1) {
    if (s.maze_rank == 1) return (f & 0x10) != 0;
    if (s.maze_rank == 2 || s.maze_rank == 3) return (f & 0x20) != 0;
    return false;
  }
  if (s.mode == 3) return s.maze_rank >= 1 && s.maze_rank <= 3 && (f & 0x80) != 0;
  return (f & 0x01) != 0;
}

const info::dropped_row_t* drop_row_for(std::int32_t id, std::int32_t d) {
  // A difficulty row that fails the mode test does not hide the mode row, the same rule as in
  // for_each_effective_drop.
  if (const info::dropped_row_t* r = droppedinf_by_difficulty(id, d))
    if (drop_row_passes_mode(*r)) return r;
  return droppedinf_by_mode(id);
}

// Visits the applicable difficulty rows first, then the mode rows whose ids were not among them.
void for_each_effective_drop(std::int32_t d, const std::function<void(const info::dropped_row_t&)>& visit) {
  std::unordered_set<std::int32_t, detail_drop_tables::fnv_hash_t> seen;
  for (const info::dropped_row_t& row : dropped_rows_by(d)) {
    if (!drop_row_passes_mode(row)) continue;
    visit(row);
    // Recorded whatever the visitor does with the row: a difficulty row with no weight at some
    // level still suppresses the mode row of its id there.
    seen.insert(row.id());
  }
  for (const info::dropped_row_t& row : dropped_mode_rows())
    if (!seen.count(row.id())) visit(row);
}

double level_band_t::value_at(const info::dropped_row_t& row, std::int32_t level) {
  for (int which = 0; which < 2; ++which) {
    const drop_band_t b = drop_row_view_t::band(row, which);
    // The first band that contains the level decides, even with weight 0; the second is tried only
    // when the first does not cover it.
    if (b.min_level > level || level > b.max_level) continue;
    // A band of a single level takes its high weight and avoids a division by zero. Otherwise the
    // weight runs linearly: levels 10 to 20 with 50 to 100 percent give 0.75 at level 15.
    const double t = b.max_level == b.min_level
                         ? 1.0
                         : static_cast<double>(level - b.min_level) / (b.max_level - b.min_level);
    const double v = b.low == b.high ? b.low : b.low + (b.high - b.low) * t;
    // Percent becomes a fraction, and a negative weight counts as 0.
    return std::max(0.0, v / 100);
  }
  return 0;
}

weighted_list_t weighted_traps_at(std::int32_t level, std::int32_t d) {
  return detail_drop_tables::weighted(level, d, detail_drop_tables::id_class::trap, 0);
}
weighted_list_t weighted_items_at(std::int32_t level, std::int32_t d) {
  return detail_drop_tables::weighted(level, d, detail_drop_tables::id_class::item, 0);
}
weighted_list_t weighted_units_at(std::int32_t level, std::int32_t d) {
  return detail_drop_tables::weighted(level, d, detail_drop_tables::id_class::unit, 0);
}
// The selector's sign alone matters: negative, zero and positive each pick a different stop id
// range.
weighted_list_t weighted_stops_at(std::int32_t level, std::int32_t d, std::int32_t selector) {
  return detail_drop_tables::weighted(level, d, detail_drop_tables::id_class::stop, selector);
}
std::vector<std::int32_t> fixed_trap_ids_at(std::int32_t level, std::int32_t d) {
  return detail_drop_tables::fixed(level, d, detail_drop_tables::id_class::trap, 0);
}
std::vector<std::int32_t> fixed_item_ids_at(std::int32_t level, std::int32_t d) {
  return detail_drop_tables::fixed(level, d, detail_drop_tables::id_class::item, 0);
}
std::vector<std::int32_t> fixed_unit_ids_at(std::int32_t level, std::int32_t d) {
  return detail_drop_tables::fixed(level, d, detail_drop_tables::id_class::unit, 0);
}
std::vector<std::int32_t> fixed_stop_ids_at(std::int32_t level, std::int32_t d, std::int32_t selector) {
  return detail_drop_tables::fixed(level, d, detail_drop_tables::id_class::stop, selector);
}

}  // namespace varune::data
