// The capture switch's value: a folder and the frames to save.
#include <gtest/gtest.h>

#include "app/frame_capture.h"

namespace VARUNE_TEST_NS {

using varune::app::parse_capture_switch;

TEST(FrameCapture, TheSwitchNamesAFolderAndItsFrames) {
  const auto plan = parse_capture_switch("/tmp/a:b:45,30,3-5,30");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->folder, "/tmp/a:b") << "the last colon splits";
  EXPECT_EQ(plan->frames, (std::vector<int>{3, 4, 5, 30, 45})) << "sorted, without repeats";
  for (const char* bad : {"", "frames", ":30", "/tmp:", "/tmp:x", "/tmp:5-3", "/tmp:-4", "/tmp:1,,2", "/tmp:0-20000"}) {
    EXPECT_FALSE(parse_capture_switch(bad)) << bad;
  }
}

}  // namespace VARUNE_TEST_NS
