/*
 * Checks the rows behind the camp lists, from paging to the finished row, and the text cells of a
 * status table. provide_rows() cuts a list of entries to the page held in a row_provider_t, makes
 * a row for each entry left and hands it to a callback. The tests collect those rows and look at
 * what was copied, shared or priced. The sell and store rows also need the unit table, which their
 * fixture loads first.
 */
#include "data/camp_rows.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/data/fakes.h"
#include "tests/data/rules_fixture.h"

namespace varune::camp {
namespace VARUNE_TEST_NS {

// A page has 10 rows, so 25 entries make 3 pages. Page 7 is pulled back to 2, which shows entries
// 20 to 24, and page -3 becomes 0. No entries still make one empty page. Without paging the page
// number stays as it was, 7 included, and every entry is shown.
TEST(CampRows, Paging) {
  struct case_t {
    std::size_t entries;
    std::uint8_t paged;
    std::int32_t page;
    std::uint32_t count;
    std::int32_t shown_page;
    // last is one past the final entry, so last - first is the number of rows.
    std::size_t first, last;
  };
  const case_t cases[] = {
      {25, 1, 7, 3, 2, 20, 25}, {0, 1, 0, 1, 0, 0, 0},   {10, 1, 0, 1, 0, 0, 10}, {11, 1, 1, 2, 1, 10, 11},
      {25, 1, -3, 3, 0, 0, 10}, {25, 0, 7, 1, 7, 0, 25}, {0, 0, 0, 1, 0, 0, 0},
  };
  for (const case_t& c : cases) {
    row_provider_t p;
    p.paged = c.paged;
    p.page = c.page;
    std::vector<std::size_t> made;
    p.provide_rows(c.entries, [&](std::size_t i) { made.push_back(i); });
    EXPECT_EQ(p.page_count, c.count) << c.entries << " page " << c.page;
    EXPECT_EQ(p.page, c.shown_page) << c.entries << " page " << c.page;
    ASSERT_EQ(made.size(), c.last - c.first) << c.entries << " page " << c.page;
    for (std::size_t k = 0; k < made.size(); ++k) EXPECT_EQ(made[k], c.first + k);
  }
}

TEST(CampRows, Numbers) {
  // Halves go to the even neighbour: 0.5 gives 0 and 2.5 gives 2, but 3.5 gives 4. Negative values
  // follow the same rule.
  const std::pair<double, double> rounds[] = {{0.5, 0},  {1.5, 2},   {-1.5, -2}, {2.4, 2},  {2.5, 2},
                                              {3.5, 4},  {-2.5, -2}, {-0.4, 0},  {-2.6, -3}, {7.0, 7}};
  for (const auto& [x, want] : rounds) EXPECT_EQ(round_half_even_d(x), want) << x;
  // Zero counts as one digit, and the largest 32-bit value has 10.
  const std::pair<std::uint32_t, int> digits[] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {4294967295u, 10}};
  for (const auto& [v, want] : digits) EXPECT_EQ(decimal_digits(v), want) << v;
}

TEST(CampRows, CompanionAndRecordRows) {
  const std::vector<std::int32_t> ids = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};
  auto shared = std::make_shared<int>(9);
  const companion_row_kind kinds[] = {companion_row_kind::buildup, companion_row_kind::youkon,
                                      companion_row_kind::youriki};
  for (companion_row_kind kind : kinds) {
    row_provider_t p;
    p.paged = 1;
    // Pages count from 0, so of the 12 ids page 1 holds the last two, 0x1B and 0x1C.
    p.page = 1;
    std::vector<companion_row_t> rows;
    provide_rows(p, ids, kind, shared, [&](companion_row_t&& r) {
      rows.push_back(std::move(r));
      return true;
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 0x1B);
    EXPECT_EQ(rows[1].id, 0x1C);
    EXPECT_EQ(rows[1].kind, kind);
    EXPECT_EQ(rows[1].shared, shared) << "every row shares the maker's reference";
  }
  EXPECT_EQ(static_cast<int>(companion_row_kind::buildup), 1);
  EXPECT_EQ(static_cast<int>(companion_row_kind::youkon), 2);
  EXPECT_EQ(static_cast<int>(companion_row_kind::youriki), 3);

  row_provider_t p;
  std::vector<record_row_t> records;
  provide_rows(p, std::vector<std::int32_t>{7, -2}, 40, [&](record_row_t&& r) {
    records.push_back(r);
    return true;
  });
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].value, -2);
  EXPECT_EQ(records[1].maker_id, 40);
  EXPECT_EQ(records[1].flag, 0);
}

TEST(CampRows, StatusCells) {
  testsupport::FakeText texts;
  texts.texts[{0, 5, 0}] = basic_string_t<char>("HP");
  // The same text number in another group; a cell showing it would mean that the group was
  // ignored.
  texts.texts[{1, 5, 0}] = basic_string_t<char>("other group");
  status_cells_t cells;
  EXPECT_EQ(cells.find(0, 0), nullptr);

  cells.put_text(0, 0, 5);
  ASSERT_NE(cells.find(0, 0), nullptr);
  EXPECT_EQ(cells.find(0, 0)->text, "HP");
  EXPECT_EQ(cells.find(0, 0)->layout, -1);
  EXPECT_EQ(cells.find(0, 0)->changes, 1u);

  // Same layout again: the text changes, the counter does not.
  cells.put_text(0, 0, 99);
  EXPECT_EQ(cells.find(0, 0)->text, "");
  cells.put_empty(0, 0);
  EXPECT_EQ(cells.find(0, 0)->changes, 1u);

  struct step_t {
    enum { text, number, empty } what;
    std::int32_t value;
    const char* shown;
    std::int32_t layout;
    std::uint32_t changes;
  };
  // The counter goes up when the layout changes, not when the text does. 250 starts the cell at 1
  // and -7 keeps it; the text moves the layout from 1 to -1 and makes it 2, INT_MIN 3 and the
  // empty cell 4. The last text leaves it at 4, because empty and text cells share layout -1.
  // INT_MIN is there because it has no positive counterpart in 32 bits.
  const step_t steps[] = {
      {step_t::number, 250, "250", 1, 1},  {step_t::number, -7, "-7", 1, 1}, {step_t::text, 5, "HP", -1, 2},
      {step_t::number, INT_MIN, "-2147483648", 1, 3}, {step_t::empty, 0, "", -1, 4}, {step_t::text, 5, "HP", -1, 4},
  };
  for (const step_t& s : steps) {
    if (s.what == step_t::text) cells.put_text(2, 1, s.value);
    if (s.what == step_t::number) cells.put_number(2, 1, s.value);
    if (s.what == step_t::empty) cells.put_empty(2, 1);
    const status_cell_t* cell = cells.find(2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, s.shown) << s.value;
    EXPECT_EQ(cell->layout, s.layout) << s.value;
    EXPECT_EQ(cell->changes, s.changes) << s.value;
  }
  EXPECT_EQ(cells.find(1, 2), nullptr) << "cells are addressed by (row, column)";

  // A negative row or column is ignored and makes no cell.
  cells.put_number(-1, 0, 3);
  cells.put_text(0, -1, 5);
  EXPECT_EQ(cells.find(-1, 0), nullptr);
  EXPECT_EQ(cells.find(0, -1), nullptr);
}

class CampRowProviders : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit"});
  }
};

TEST_F(CampRowProviders, SellAndStoreRows) {
  const info::unitinf_t* sword = info::unit_table().find(0x22000001);
  const info::unitinf_t* potion = info::unit_table().find(0x21000001);
  ASSERT_TRUE(sword && potion);
  std::vector<sell_entry_t> entries(12, sell_entry_t{potion, 20});
  // Entry 10 is the first of page 1, so the sword has to come out as the first row, followed by a
  // potion.
  entries[10] = {sword, 500};
  row_provider_t p;
  p.paged = 1;
  p.page = 1;
  std::vector<sell_row_t> sold;
  provide_rows(p, entries, 77, [&](sell_row_t&& r) {
    sold.push_back(std::move(r));
    return true;
  });
  ASSERT_EQ(sold.size(), 2u);
  EXPECT_EQ(sold[0].slot.id, 0x22000001);
  // The entry names only an information row and a price; the slot is made for the row and comes
  // out identified.
  EXPECT_TRUE(data::item_t::is_identified(sold[0].slot));
  EXPECT_EQ(sold[0].price, 500);
  EXPECT_EQ(sold[0].value, 77u);
  EXPECT_EQ(sold[1].slot.id, 0x21000001);

  std::vector<data::item_t> slots(2);
  data::item_slot_view_t::init(slots[0], *sword, 2);
  slots[1].id = 0x7777;  // no information row: no price
  std::vector<store_row_t> listed;
  // The page is still 1 from before, but without paging it is not used and both slots are listed.
  p.paged = 0;
  provide_rows(p, slots, 5, [&](store_row_t&& r) {
    listed.push_back(std::move(r));
    return false;  // refused rows are simply dropped
  });
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].price, data::item_price(*sword, &slots[0]));
  EXPECT_EQ(listed[1].price, 0);
  EXPECT_EQ(listed[1].index, 1u);
  EXPECT_EQ(listed[1].value, 5u);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::camp
