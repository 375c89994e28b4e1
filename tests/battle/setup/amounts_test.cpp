// Battle amounts scaled by the staying factor, the rate of the last turn
// milestone and the difficulty's factor.
#include <gtest/gtest.h>

#include <cstring>

#include "battle/setup/amounts.h"
#include "tests/battle/entry_fixture.h"
#include "tests/data/fakes.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;

class AmountsTest : public EntryTest {};

TEST_F(AmountsTest, FactorsMultiplyAndRoundHalfUp) {
  // Configuration 52 (staying) 2, 59 (after milestone 1) 3.
  load_config({{52, 2}, {59, 3}});
  vb::system_t& s = make(kSmallRoom);
  varune::info::difficultyinf_t row{};
  const float factor = 1.5f;
  std::memcpy(row.bytes + 188, &factor, sizeof factor);
  s.difficulty = &row;
  struct case_t {
    std::int32_t value;
    bool staying;
    std::int32_t rate_index;
    std::int32_t expected;
  };
  for (const case_t& c : {case_t{3, false, -1, 5},   // 4.5 + 0.5
                          case_t{3, true, -1, 9},    // 9.0 + 0.5
                          case_t{3, false, 1, 14},   // 13.5 + 0.5
                          case_t{3, false, 0, 5},    // configuration 56 missing: 1.0
                          case_t{0, true, 1, 0},     //
                          case_t{-3, false, -1, -4}}) {  // -4.5 + 0.5
    s.rate_index = c.rate_index;
    EXPECT_EQ(vb::scaled_amount(s, c.value, c.staying), c.expected) << c.value << " " << c.staying << " " << c.rate_index;
  }
  s.difficulty = nullptr;
  s.rate_index = -1;
  EXPECT_EQ(vb::scaled_amount(s, 7, false), 7);
}

TEST_F(AmountsTest, TheFactorsComeThroughTheGameDataConfiguration) {
  // The store says 2; the configuration the game data answers with says 3.
  load_config({{52, 2}});
  vb::system_t& s = make(kSmallRoom);
  testsupport::FakeConfig config;
  config.cells[52] = varune::variant_t::make_int(3);
  EXPECT_EQ(vb::scaled_amount(s, 5, true), 15);
  EXPECT_EQ(config.calls, std::vector<std::string>{"cell 52"});
}

// The staying list is a stack: fallen or vanished units are dropped from
// its top; a unit further down that still stays keeps the factor. Ids 49
// and 50 never look at the list.
TEST_F(AmountsTest, ConfigAmountsScaleWhileTheTopStayingUnitLives) {
  load_config({{52, 2}, {48, 3}, {49, 3}});
  vb::system_t& s = make(kSmallRoom);
  auto lasting = put(0x300, 1, 1);
  auto fallen = put(0x300, 2, 1);
  fallen->life_value = 0.5;
  {
    auto gone = put(0x300, 3, 1);
    s.staying_units = {lasting, fallen, gone};
    s.units.erase(gone->id);
    world.units.erase(gone->id);
  }
  EXPECT_EQ(vb::scaled_config_amount(s, 49), 3) << "never staying";
  EXPECT_EQ(s.staying_units.size(), 3u) << "49 does not consult the list";
  EXPECT_EQ(vb::scaled_config_amount(s, 48), 6);
  ASSERT_EQ(s.staying_units.size(), 1u) << "the vanished and the fallen unit are dropped";
  EXPECT_EQ(s.staying_units.back().lock(), lasting);
  lasting->life_value = 0.0;
  EXPECT_FALSE(vb::has_staying_unit(s));
  EXPECT_TRUE(s.staying_units.empty());
  EXPECT_EQ(vb::scaled_config_amount(s, 48), 3);
}

}  // namespace VARUNE_TEST_NS
