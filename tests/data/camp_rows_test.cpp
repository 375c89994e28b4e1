#include "data/camp_rows.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/data/rules_fixture.h"

namespace varune::camp {
namespace VARUNE_TEST_NS {

TEST(CampRows, Paging) {
  struct case_t {
    std::size_t entries;
    std::uint8_t paged;
    std::int32_t page;
    std::uint32_t count;
    std::int32_t shown_page;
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
  const std::pair<double, double> rounds[] = {{0.5, 0},  {1.5, 2},   {-1.5, -2}, {2.4, 2},  {2.5, 2},
                                              {3.5, 4},  {-2.5, -2}, {-0.4, 0},  {-2.6, -3}, {7.0, 7}};
  for (const auto& [x, want] : rounds) EXPECT_EQ(round_half_even_d(x), want) << x;
  const std::pair<std::uint32_t, int> digits[] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {4294967295u, 10}};
  for (const auto& [v, want] : digits) EXPECT_EQ(decimal_digits(v), want) << v;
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
  EXPECT_TRUE(data::item_t::is_identified(sold[0].slot));
  EXPECT_EQ(sold[0].price, 500);
  EXPECT_EQ(sold[0].value, 77u);
  EXPECT_EQ(sold[1].slot.id, 0x21000001);

  std::vector<data::item_t> slots(2);
  data::item_slot_view_t::init(slots[0], *sword, 2);
  slots[1].id = 0x7777;  // no information row: no price
  std::vector<store_row_t> listed;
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
