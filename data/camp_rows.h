#pragma once
// What the camp's list menus are fed with: paging of their rows, the row
// providers over the sell list, a listed item store and any item slots,
// the row records they build, the cells of the status viewer and small
// number helpers of the viewers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "data/item_slot.h"
#include "vlib/basic_string.h"

namespace varune::camp {

// The paging state of one list menu: ten rows a page, or all on one page.
struct row_provider_t {
  static constexpr std::size_t rows_per_page = 10;

  std::int32_t page = 0;
  std::uint32_t page_count = 0;
  std::uint8_t paged = 0;

  // Sets the page count, clamps the page and answers the entries shown:
  // [first, last).
  std::pair<std::size_t, std::size_t> page_range(std::size_t entries);

  // The general form: `make` builds the row of entry i and hands it to the
  // menu's row list (a row the list refuses is dropped there).
  void provide_rows(std::size_t entries, const std::function<void(std::size_t)>& make);
};

// An entry of the sell list: an item's information row and its price.
struct sell_entry_t {
  const info::unitinf_t* row = nullptr;
  std::int32_t price = 0;
};

// The row of the sell list: a fresh identified slot of the row.
struct sell_row_t {
  data::item_t slot;
  std::int32_t price = 0;
  std::uint32_t value = 0;  // the provider's word every row gets
};

// The row of a listed item store: the slot, its price and its index.
struct store_row_t {
  data::item_t slot;
  std::int32_t price = 0;
  std::uint32_t value = 0;
  std::uint32_t index = 0;
};

// A row list takes a row (true) or refuses it (false: the row is dropped).
template <class Row>
using row_sink_t = std::function<bool(Row&&)>;

void provide_rows(row_provider_t& provider, const std::vector<sell_entry_t>& entries, std::uint32_t value,
                  const row_sink_t<sell_row_t>& sink);
void provide_rows(row_provider_t& provider, const std::vector<data::item_t>& slots, std::uint32_t value,
                  const row_sink_t<store_row_t>& sink);

// The kinds of the companion rows: build-up, youkon and youriki.
enum class companion_row_kind : std::int32_t { buildup = 1, youkon = 2, youriki = 3 };

// A row of a companion list: the companion's id, the list's kind and the
// reference the menu that made it shares with its rows.
struct companion_row_t {
  std::shared_ptr<void> shared;
  std::int32_t id = 0;
  companion_row_kind kind = companion_row_kind::buildup;
};

// The active row of the record list: the entry's value and the id of the
// menu that made it; the flag starts cleared.
struct record_row_t {
  std::int32_t value = 0;
  std::int32_t maker_id = 0;
  std::uint8_t flag = 0;
};

void provide_rows(row_provider_t& provider, const std::vector<std::int32_t>& companion_ids, companion_row_kind kind,
                  const std::shared_ptr<void>& shared, const row_sink_t<companion_row_t>& sink);
void provide_rows(row_provider_t& provider, const std::vector<std::int32_t>& record_values, std::int32_t maker_id,
                  const row_sink_t<record_row_t>& sink);

// The cells of a status viewer, addressed by (row, column). A cell keeps
// its text, its layout (-1 a text, 1 a number; 0 never set) and a counter
// that moves whenever the layout changes, so the viewer knows to lay it
// out again.
struct status_cell_t {
  basic_string_t<char> text;
  std::int32_t layout = 0;
  std::uint32_t changes = 0;
};

class status_cells_t {
 public:
  static constexpr std::int32_t text_layout = -1;
  static constexpr std::int32_t number_layout = 1;

  // The cell at (row, column), or null when none was ever put there.
  const status_cell_t* find(std::int32_t row, std::int32_t column) const;

  // Text id of group 0 of the text table; a number printed in decimal; the
  // empty text. A negative row or column is ignored.
  void put_text(std::int32_t row, std::int32_t column, std::int32_t text_id);
  void put_number(std::int32_t row, std::int32_t column, std::int32_t value);
  void put_empty(std::int32_t row, std::int32_t column);

 private:
  void put(std::int32_t row, std::int32_t column, basic_string_t<char> text, std::int32_t layout);

  std::map<std::pair<std::int32_t, std::int32_t>, status_cell_t> cells_;
};

// Decimal digits of an unsigned value (1 for 0).
int decimal_digits(std::uint32_t v);
// The nearest integer, a tie going to the even neighbour.
double round_half_even_d(double x);

}  // namespace varune::camp
