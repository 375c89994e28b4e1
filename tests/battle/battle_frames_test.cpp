// The presentation_demo battle drawn by the OpenGL device headless at
// 1280 x 720: its frames 1, 120, 600 and the last equal the golden images
// (2 per channel), the run's dump with the device equals the one without it, and
// a second run draws the same pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interface/act/order_link.h"
#include "tests/support/battle_frames.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

std::string frames_file(const std::string& relative) {
  std::ifstream in(testsupport::source_path(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

testsupport::battle_frames_result_t draw_demo_battle() {
  testsupport::floor_sim_options_t options;
  options.scenario = frames_file("fixtures/battle/scenarios/presentation_demo.txt");
  options.link = std::make_shared<varune::battle::act::order_link_t>();
  testsupport::battle_frames_options_t frames;
  frames.wanted = {1, 120, 600};
  return testsupport::run_battle_frames(std::move(options), frames);
}

TEST(BattleFrames, PresentationDemoMatchesItsGoldenFramesTwice) {
  const testsupport::battle_frames_result_t first = draw_demo_battle();
  ASSERT_TRUE(first.error.empty()) << first.error;
  ASSERT_TRUE(first.run.ok) << first.run.error;
  // Drawing changes nothing in the run: the dump is battle_sim's golden.
  EXPECT_EQ(first.run.transcript, frames_file("battle/golden/presentation_demo.txt"));
  // The last enemy falls within 60 steps, after frame 600: frames 1, 120,
  // 600 and the last.
  EXPECT_NE(first.run.transcript.find("\ncleared\nunits:\n"), std::string::npos);
  EXPECT_LE(first.run.steps_run, 60);
  EXPECT_GT(first.run.frames, 600);
  ASSERT_EQ(first.frames.size(), 4u);
  EXPECT_EQ(first.frames[0].frame, 1);
  EXPECT_EQ(first.frames[1].frame, 120);
  EXPECT_EQ(first.frames[2].frame, 600);
  EXPECT_EQ(first.frames[3].frame, first.run.frames);
  for (const testsupport::battle_frame_t& f : first.frames) {
    ASSERT_EQ(f.width, 1280u);
    ASSERT_EQ(f.height, 720u);
    EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/battle-" + std::to_string(f.frame), f.pixels,
                                           f.width, f.height))
        << "frame " << f.frame;
  }
  if (testsupport::RefreshFixtures()) return;
  const testsupport::battle_frames_result_t second = draw_demo_battle();
  ASSERT_TRUE(second.error.empty()) << second.error;
  EXPECT_EQ(second.run.transcript, first.run.transcript);
  ASSERT_EQ(second.frames.size(), first.frames.size());
  for (std::size_t i = 0; i < first.frames.size(); ++i) {
    EXPECT_EQ(second.frames[i].frame, first.frames[i].frame);
    EXPECT_TRUE(second.frames[i].pixels == first.frames[i].pixels) << "frame " << first.frames[i].frame;
  }
}

}  // namespace VARUNE_TEST_NS
