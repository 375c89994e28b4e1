/*
 * Cuts lists of entries down to the page being shown and builds one row record per entry for a
 * menu's sink. The free provide_rows overloads differ in the record they build; the member
 * provide_rows drives them and takes its window from page_range, which also updates the paging
 * state. Separately, status_cells_t stores viewer cells, with its public setters all going through
 * put.
 */
#include "data/camp_rows.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "data/config_rules.h"
#include "data/game_ports.h"
#include "vlib/program_constants.h"

namespace varune::camp {

std::pair<std::size_t, std::size_t> row_provider_t::page_range(std::size_t entries) {
  // Without paging, page keeps its old value.
  if (!paged) {
    page_count = 1;
    return {0, entries};
  }
  // Rounds up, with at least one page so that the clamp below has a valid upper bound even for an
  // empty list. With 23 entries and page 5, this gives 3 pages, page becomes 2 and the range is
  // [20, 23).
  const std::size_t pages = std::max<std::size_t>((entries + rows_per_page - 1) / rows_per_page, 1);
  page_count = static_cast<std::uint32_t>(std::min<std::size_t>(pages, UINT32_MAX));
  page = std::clamp<std::int64_t>(page, 0, static_cast<std::int64_t>(page_count) - 1);
  const std::size_t first = std::min(static_cast<std::size_t>(page) * rows_per_page, entries);
  return {first, std::min(first + rows_per_page, entries)};
}

// The index given to make counts from the start of the whole list, not of the page. A refused row
// is not replaced by a later entry, so a page may show fewer than ten.
void row_provider_t::provide_rows(std::size_t entries, const std::function<void(std::size_t)>& make) {
  const auto [first, last] = page_range(entries);
  for (std::size_t i = first; i < last; ++i) make(i);
}

void provide_rows(row_provider_t& provider, const std::vector<sell_entry_t>& entries, std::uint32_t value,
                  const row_sink_t<sell_row_t>& sink) {
  provider.provide_rows(entries.size(), [&](std::size_t i) {
    sell_row_t row;
    // An entry without an information row still yields a row, with a default slot and the entry's
    // price.
    if (entries[i].row) data::item_slot_view_t::init(row.slot, *entries[i].row, 2);
    row.price = entries[i].price;
    row.value = value;
    sink(std::move(row));
  });
}

void provide_rows(row_provider_t& provider, const std::vector<data::item_t>& slots, std::uint32_t value,
                  const row_sink_t<store_row_t>& sink) {
  provider.provide_rows(slots.size(), [&](std::size_t i) {
    store_row_t row;
    row.slot = slots[i];
    // Priced from the row's own copy of the slot; a slot without information costs 0.
    row.price = row.slot.info ? data::item_price(*row.slot.info, &row.slot) : 0;
    row.value = value;
    // Position in the full list: the fourth row of the second page gets 13.
    row.index = static_cast<std::uint32_t>(i);
    sink(std::move(row));
  });
}

void provide_rows(row_provider_t& provider, const std::vector<std::int32_t>& companion_ids, companion_row_kind kind,
                  const std::shared_ptr<void>& shared, const row_sink_t<companion_row_t>& sink) {
  // Each row built holds its own reference to shared, which keeps that object alive as long as the
  // row.
  provider.provide_rows(companion_ids.size(),
                        [&](std::size_t i) { sink(companion_row_t{shared, companion_ids[i], kind}); });
}

void provide_rows(row_provider_t& provider, const std::vector<std::int32_t>& record_values, std::int32_t maker_id,
                  const row_sink_t<record_row_t>& sink) {
  provider.provide_rows(record_values.size(),
                        [&](std::size_t i) { sink(record_row_t{record_values[i], maker_id, 0}); });
}

// Looks up without creating a cell. The pointer stays valid while other cells are added, because
// map nodes do not move.
const status_cell_t* status_cells_t::find(std::int32_t row, std::int32_t column) const {
  const auto it = cells_.find({row, column});
  return it == cells_.end() ? nullptr : &it->second;
}

void status_cells_t::put(std::int32_t row, std::int32_t column, basic_string_t<char> text, std::int32_t layout) {
  if (row < 0 || column < 0) return;
  status_cell_t& cell = cells_[{row, column}];
  cell.text = std::move(text);
  // A new cell has layout 0, so its first put counts as a change. Replacing number 5 by 7 swaps
  // the text but leaves the counter alone.
  if (cell.layout != layout) {
    cell.layout = layout;
    ++cell.changes;
  }
}

void status_cells_t::put_text(std::int32_t row, std::int32_t column, std::int32_t text_id) {
  put(row, column, data::text_find(0, text_id), text_layout);
}

void status_cells_t::put_number(std::int32_t row, std::int32_t column, std::int32_t value) {
  put(row, column, basic_string_t<char>(std::to_string(value)), number_layout);
}

void status_cells_t::put_empty(std::int32_t row, std::int32_t column) {
  put(row, column, basic_string_t<char>(), text_layout);
}

// 1000 is divided down through 100 and 10 to 1, giving 4.
int decimal_digits(std::uint32_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// 2.5 gives 2 and 3.5 gives 4.
double round_half_even_d(double x) { return round_half_even(x); }

}  // namespace varune::camp
