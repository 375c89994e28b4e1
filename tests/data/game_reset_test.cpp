#include "data/game_reset.h"

#include <gtest/gtest.h>

#include "tests/data/fakes.h"

namespace varune {
namespace VARUNE_TEST_NS {

using GameReset = testsupport::TableFixture;

TEST_F(GameReset, FreesTheStoreUnloadsTablesAndDropsTheTexts) {
  use_fixtures("info");
  testsupport::FakeConfig config;
  testsupport::FakeText text;
  ASSERT_EQ(info::unit_table().size(), 4u);
  ASSERT_EQ(info::level_table().size(), 4u);
  reset_game_state();
  EXPECT_EQ(config.calls, (std::vector<std::string>{"cell 2", "reset"})) << "the record reset reads id 2 for variable 14 first";
  EXPECT_EQ(text.calls, (std::vector<std::string>{"reset"}));
  EXPECT_TRUE(info::unit_table().needs_load());
  EXPECT_TRUE(info::level_table().needs_load());
  write_data("btUnit.dat", std::string("FLD1\x10\0\0\0\x4c\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(info::unit_table().size(), 0u) << "read again after the reset";
}

TEST(GameResetWithoutPorts, StillUnloadsTables) {
  reset_game_state();
  EXPECT_TRUE(info::unit_table().needs_load());
}

}  // namespace
}  // namespace varune
