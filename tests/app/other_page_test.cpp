#include <gtest/gtest.h>

#include "app/other_page.h"

namespace apptest {
namespace VARUNE_TEST_NS {

using namespace varune::app;

TEST(OtherPageRules, BalloonDelay) {
  EXPECT_EQ(BalloonSliderPosition(500), 1);
  EXPECT_EQ(BalloonDelayLabel(500), "表示まで 0.5秒");
  const struct {
    int position, stored;
    const char* label;
  } cases[] = {{0, 0, "表示まで 0.0秒"}, {1, 500, "表示まで 0.5秒"}, {2, 1000, "表示まで 1.0秒"}, {3, 1500, "表示まで 1.5秒"}};
  for (const auto& c : cases) {
    EXPECT_EQ(BalloonDelayOfPosition(c.position), c.stored);
    EXPECT_EQ(BalloonDelayLabel(BalloonDelayOfPosition(c.position)), c.label);
    EXPECT_EQ(BalloonSliderPosition(c.stored), c.position);
  }
  EXPECT_EQ(BalloonSliderPosition(99999), 3) << "a stored value beyond the slider";
}

TEST(OtherPageRules, CursorSpeed) {
  EXPECT_EQ(CursorSpeedSliderPosition(4), 1);
  EXPECT_EQ(CursorSpeedLabel(4), "速度(低速)");
  EXPECT_EQ(CursorSpeedOfPosition(4), 1);
  EXPECT_EQ(CursorSpeedLabel(1), "速度(瞬時)");
  EXPECT_EQ(CursorSpeedLabel(2), "速度(高速)");
  EXPECT_EQ(CursorSpeedLabel(3), "速度(中速)");
}

// No selection must not be stored as record -1 while records exist.
TEST(OtherPageRules, CursorImageIsClampedWhenRecordsExist) {
  EXPECT_EQ(StoredCursorImage(-1, 3), 0);
  EXPECT_EQ(StoredCursorImage(2, 3), 2);
  EXPECT_EQ(StoredCursorImage(7, 3), 2);
  EXPECT_EQ(StoredCursorImage(-1, 0), -1);
  EXPECT_EQ(StoredCursorImage(0, 0), -1);
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
