#pragma once
// What the camp's list menus are fed with: paging of their rows, the row
// providers over the sell list, a listed item store and any item slots,
// the row records they build, and small number helpers of the viewers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "data/item_slot.h"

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

// Decimal digits of an unsigned value (1 for 0).
int decimal_digits(std::uint32_t v);
// The nearest integer, a tie going to the even neighbour.
double round_half_even_d(double x);

}  // namespace varune::camp
