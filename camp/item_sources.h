#pragma once
// The row sources of the camp's item lists: what differs between the lists
// (rows shown, width, caption and header lines, the rows themselves,
// paging, tidying, the number keys, what deciding a command line or
// cancelling means). Each list derives its own source and overrides a few
// answers. The paged source over one item store lists ten slots a page
// with page arrows beside its page text; the inventory source is the one
// every inventory list uses. The tidy order sorts a store's slots.
//
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camp/item_rows.h"
#include "camp/menu_node.h"
#include "data/item_slot.h"

namespace varune::camp {

class itemlike_menu_t;
using item_menu_t = widget::menu::menu_t;

// Ids of the item list's own lines.
inline constexpr std::int32_t kCloseLine = 41;
inline constexpr std::int32_t kTidyLine = 49;
inline constexpr std::int32_t kEmptyLine = 126;
inline constexpr std::uint32_t kEmptyGrey = 0xFFA0A0A0u;

class itemlike_plugin_t {
 public:
  explicit itemlike_plugin_t(system_t* system) : system(system) {}
  virtual ~itemlike_plugin_t() = default;
  itemlike_plugin_t(const itemlike_plugin_t&) = delete;
  itemlike_plugin_t& operator=(const itemlike_plugin_t&) = delete;

  virtual float child_x(float x, float width, float offset) const { return x + width + offset; }
  virtual std::int32_t visible_rows() { return 15; }
  virtual std::int32_t width() { return 337; }
  // May replace the position the list computed (INT_MIN: the toolkit's).
  virtual void adjust_placement(std::pair<std::int32_t, std::int32_t>&) {}
  // Last while the list is filled.
  virtual void on_built(itemlike_menu_t&, item_menu_t&, menu_node_t::store_t&) {}
  virtual void on_menu_made(itemlike_menu_t&, item_menu_t&) {}
  // The caption line after the rows: one cell, or two with a right part.
  virtual std::string footer_left() = 0;
  virtual std::optional<std::string> footer_right() { return std::nullopt; }
  // A line before everything, shown when either part is given.
  virtual std::optional<std::string> header_left() { return std::nullopt; }
  virtual std::optional<std::string> header_right() { return std::nullopt; }
  // Put before the texts of the tidy, close and empty lines.
  virtual std::string command_prefix() { return std::string(); }
  virtual std::int32_t empty_text_id() { return kEmptyLine; }
  virtual void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) = 0;
  // The first cursor line; -1 no preference.
  virtual std::int32_t initial_cursor() { return -1; }
  virtual bool shows_close_row() { return false; }
  // Cursor style 19 instead of 18.
  virtual bool raised_style() { return false; }
  virtual bool number_keys_decide() { return false; }
  virtual bool is_enabled() { return true; }
  // Whether a change of the active character rebuilds the list (else
  // only the panels are refreshed).
  virtual bool rebuild_on_switch(itemlike_menu_t&) { return false; }
  virtual bool number_keys_register() { return false; }
  virtual bool wants_balloon() { return true; }
  virtual bool in_dungeon();
  virtual bool is_paged() { return false; }
  virtual std::int32_t page_index() { return 0; }
  virtual std::int32_t page_count() { return 1; }
  // -1 or +1; true when the input was used.
  virtual bool turn_page(std::int32_t, bool) { return false; }
  virtual void set_tidy_row(bool) {}
  // Where the cursor goes after a rebuild.
  virtual std::int32_t row_for(itemlike_menu_t&, bool, std::int32_t row) { return row; }
  // With automatic tidying: 0 tidy when the list can, 2 always, else never.
  virtual std::int32_t auto_tidy_mode() { return 0; }
  // Deciding a (text id, enabled) line; -2 leaves it to the list.
  virtual std::int32_t decide_command(std::int32_t text_id, bool enabled, inputter::state_t& state,
                                      itemlike_menu_t& owner, attachments_t& attachments);
  // The close mode of cancelling; -2 means close the list.
  virtual std::int32_t cancel_mode(inputter::state_t&) { return -2; }

  system_t* system;
};

// The tidy interface of a list.
class organizable_t {
 public:
  virtual ~organizable_t() = default;
  virtual bool no_tidy() = 0;
  // The store whose slots tidying sorts, or null.
  virtual data::item_store_t* tidy_items() = 0;
  virtual void tidy() = 0;
};

// The paging state of a row source.
class paged_item_plugin_t {
 public:
  virtual ~paged_item_plugin_t() = default;

  std::int32_t page = 0;
  std::int32_t pages = 1;
  bool paged = true;
  bool tidy_row = true;
  std::shared_ptr<virtual_t> left_button;
  std::shared_ptr<virtual_t> right_button;
  std::weak_ptr<itemlike_menu_t> menu_node;
};

// The rows of one item store, ten slots a page.
class packed_itemlike_plugin_t : public itemlike_plugin_t, public organizable_t, public paged_item_plugin_t {
 public:
  static constexpr std::int32_t kSlotsPerPage = 10;

  packed_itemlike_plugin_t(system_t* system, data::item_store_t* items);

  std::int32_t visible_rows() override;
  std::optional<std::string> footer_right() override;
  std::string command_prefix() override { return "{00}{00}"; }
  void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
  // The page arrows beside the page text with two pages or more (else none).
  void place_page_buttons(item_menu_t& menu);
  bool rebuild_on_switch(itemlike_menu_t& owner) override;
  bool is_paged() override { return paged; }
  std::int32_t page_index() override { return page; }
  std::int32_t page_count() override { return pages; }
  bool turn_page(std::int32_t direction, bool clamp) override;
  void set_tidy_row(bool shown) override { tidy_row = shown; }
  std::int32_t row_for(itemlike_menu_t& owner, bool to_last, std::int32_t row) override;

  bool no_tidy() override { return false; }
  data::item_store_t* tidy_items() override;
  void tidy() override;
  virtual std::unique_ptr<itemlike_data_t> make_row(const data::item_t& slot, std::int32_t index) = 0;

  data::item_store_t* items;
};

// The inventory's rows; the number keys register shortcuts.
class belongings_plugin_t : public packed_itemlike_plugin_t {
 public:
  explicit belongings_plugin_t(system_t* system);
  bool number_keys_register() override { return true; }
};

// ---------------------------------------------------------------------------
// The tidy order.

// The four reference values of the current character (io slot 12).
using reference_values_t = std::array<double, 4>;
// The sum of an item's stat contributions for a character, when known;
// without one the tidy order sums what the item adds to the character's
// base values (the reference values).
using item_strength_t = std::function<std::optional<double>(const data::item_t&, std::int32_t key)>;

// Whether a comes before b.
bool tidy_before(const data::item_t& a, const data::item_t& b, std::int32_t key, const reference_values_t& refs,
                 const item_strength_t& strength);
// Merges partial stacks, then sorts the slots stably in the tidy order.
void tidy_items_sort(data::item_store_t& store, std::int32_t key, const reference_values_t& refs,
                     const item_strength_t& strength = {});

// The restore amount of a restoring effect (flags, rate, base).
double restore_amount(std::uint8_t flags, float rate, float base, const reference_values_t& refs);
// The boost amount of a boosting effect (index 1-4 picks the reference).
double boost_amount(std::int32_t index, float rate, float base, float scale, const reference_values_t& refs);

namespace detail {
// One range of the merge: the left half goes to the buffer and is merged back.
template <class T, class Less>
void tidy_merge_sort(std::vector<T>& v, std::vector<T>& buffer, std::size_t lo, std::size_t hi, Less& less) {
  if (hi - lo <= 1) return;
  const std::size_t mid = lo + (hi - lo + 1) / 2;
  tidy_merge_sort(v, buffer, lo, mid, less);
  tidy_merge_sort(v, buffer, mid, hi, less);
  buffer.assign(std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(lo)),
                std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(mid)));
  std::size_t a = 0, b = mid, out = lo;
  while (a < buffer.size() && b < hi) {
    if (less(v[b], buffer[a])) {
      v[out++] = std::move(v[b++]);
    } else {
      v[out++] = std::move(buffer[a++]);
    }
  }
  while (a < buffer.size()) v[out++] = std::move(buffer[a++]);
}
}  // namespace detail

// A stable sort: insertion up to 32 elements, merging through a buffer of
// half the range beyond. The tidy comparator is not a strict weak order,
// so the order of its ties is this algorithm's, not std::stable_sort's or
// the battle's sort.
template <class T, class Less>
void tidy_stable_sort(std::vector<T>& v, Less less) {
  const std::size_t n = v.size();
  if (n <= 32) {
    for (std::size_t i = 1; i < n; ++i) {
      T x = std::move(v[i]);
      std::size_t j = i;
      for (; j > 0 && less(x, v[j - 1]); --j) v[j] = std::move(v[j - 1]);
      v[j] = std::move(x);
    }
    return;
  }
  std::vector<T> buffer;
  buffer.reserve((n + 1) / 2);
  detail::tidy_merge_sort(v, buffer, 0, n, less);
}

}  // namespace varune::camp
