// The combine sub-order: the combining unit's motion and turns, the
// combining command over point0..point1, and then either both actors go or
// both stand back on their cells with a damage reaction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/act/suborders.h"
#include "interface/act/combine.h"
#include "interface/act/suborder_timing.h"
#include "tests/interface/act/parts_fixture.h"

namespace VARUNE_TEST_NS {

using namespace parts_test;

// Fires the combine sub-order into a recording presentation and compares the commands it pushed:
// their arguments, their order and, after "<-", the command each one is chained to. The timing
// points are set on the fixture before va::fire, because the pushed waits and durations are worked
// out from them. Two tests then drive simulated time to see when commands really run. Ids are
// hexadecimal in the input and decimal in the recorded lines, so unit 0x200 reads as 512 and
// partner 0x201 as 513.
va::combine_t make_combine() {
  va::combine_t c;
  c.unit = 0x200;
  c.info_key = 40;
  c.toward = 2;
  c.final_direction = 5;
  c.partner = 0x201;
  c.slot_value = 9;
  return c;
}

TEST(CombineSuborder, WithoutPlacementBothActorsGoAtPointOne) {
  for (const bool keep : {false, true}) {
    fixture_t f;
    f.timing.point0 = 0.25;
    f.timing.point1 = 1.0;
    va::combine_t c = make_combine();
    // This pointer watches without owning. `object` ends with the block below, so c.keep is the
    // test's last owner when the sub-order is fired. In the round without a kept object it stays
    // empty, and an empty weak_ptr also counts as expired, so the closing check holds for both
    // rounds.
    std::weak_ptr<void> kept;
    if (keep) {
      auto object = std::make_shared<int>(3);
      kept = object;
      c.keep = object;
    }
    va::fire(f.rec, f.tracks, f.timing, c);
    EXPECT_FALSE(c.keep) << "the sub-order lets go of what it kept";
    // The waits come from the points: 0.25 is point0 and 1 is point1, while the dynamic command
    // lasts point1 - point0 = 0.75.
    std::vector<std::string> expected = {
        "play_named_motion unit=512 name=\"COMBINE\" count=0 token=expired seconds=0 <- call",
        "face unit=512 direction=2 tilt=0 now=0 <- call",
        "make_wait_time seconds=0.46666666666666667 <- face",
        "face unit=512 direction=5 tilt=0 now=0 <- make_wait_time",
        "make_wait_time seconds=0.25 <- call",
        "dynamic unit=512 info_key=40 direction_a=2 direction_b=5 partner=513 value=9 seconds=0.75 zero=0 <- "
        "make_wait_time",
        "make_wait_time seconds=1 <- call",
    };
    // A kept object adds a callback at point1, and the removals then wait a further 1/60 s behind
    // it.
    if (keep) {
      expected.push_back("make_callback object=set <- make_wait_time");
      expected.push_back("make_wait_time seconds=0.016666666666666666 <- make_callback");
    }
    expected.push_back("remove_actor unit=512 <- make_wait_time");
    expected.push_back("remove_actor unit=513 <- make_wait_time");
    EXPECT_EQ(f.pushed(), expected) << keep;
    EXPECT_EQ(f.count("place_at_cell_height"), 0u);
    // 0.9 s is still short of point1; the next 0.2 s makes 1.1, past the removals even with the
    // extra 1/60 s.
    f.drive(0.9);
    EXPECT_FALSE(f.find("remove_actor")->ran);
    f.drive(0.2);
    EXPECT_TRUE(f.find("remove_actor")->ran);
    EXPECT_TRUE(kept.expired());
  }
}

TEST(CombineSuborder, WithPlacementBothStandFromTheHit) {
  struct case_t {
    double length;
    bool held;
  };
  // Length 0.0 takes the held path like 10.0, not the timed path of 1.0.
  const case_t cases[] = {{1.0, false}, {10.0, true}, {0.0, true}};
  for (const case_t& c : cases) {
    fixture_t f;
    f.timing.point0 = 0.25;
    f.timing.point1 = 1.0;
    f.timing.hit = 0.75;
    f.rec.motion_lengths[0x200]["DAMAGE"] = c.length;
    f.rec.motion_lengths[0x201]["DAMAGE"] = c.length;
    va::combine_t combine = make_combine();
    combine.placement = std::make_unique<va::combine_placement_t>();
    combine.placement->unit_cell = {3, 4};
    combine.placement->unit_direction = 1;
    combine.placement->partner_cell = {5, 6};
    combine.placement->partner_direction = 7;
    va::fire(f.rec, f.tracks, f.timing, combine);
    EXPECT_EQ(f.count("remove_actor"), 0u);
    const auto pushed = f.pushed();
    const std::vector<std::string> stand = {
        "face unit=513 direction=7 tilt=0 now=1 <- make_wait_time",
        "face unit=512 direction=1 tilt=0 now=1 <- make_wait_time",
        "place_at_cell_height unit=513 cell=(5,6) height=0 <- make_wait_time",
        "place_at_cell_height unit=512 cell=(3,4) height=0 <- make_wait_time",
    };
    // std::search needs the four lines as one unbroken run, so the partner has to come before the
    // unit in both pairs.
    const auto at = std::search(pushed.begin(), pushed.end(), stand.begin(), stand.end());
    ASSERT_NE(at, pushed.end()) << c.length;
    // The run hangs on the hit at 0.75, not on point1 at 1.0.
    EXPECT_EQ(*(at - 1), "make_wait_time seconds=0.75 <- call");
    if (!c.held) {
      EXPECT_EQ(f.count("play_motion_for"), 2u);
      EXPECT_EQ(f.find("play_motion_for")->args, "unit=513 kind=9 seconds=1 token=null");
      EXPECT_EQ(f.count("make_callback"), 0u);
      continue;
    }
    EXPECT_EQ(f.count("play_motion"), 2u) << c.length;
    EXPECT_EQ(f.count("make_callback"), 1u) << "one token for both units";
    EXPECT_EQ(pushed.back(), "make_callback object=set <- make_wait_time");
    EXPECT_EQ(pushed[pushed.size() - 2], "make_wait_time seconds=0.5 <- make_wait_time");
  }
}

TEST(CombineSuborder, AnEarlyPointOneTurnsOnTheNextStep) {
  fixture_t f;
  f.timing.point1 = 0.25;
  va::combine_t c = make_combine();
  va::fire(f.rec, f.tracks, f.timing, c);
  // The wait lies 0.53333 below point1, as in the first test (1.0 gives 0.46667), so 0.25 gives a
  // negative wait that is passed on unclamped.
  EXPECT_EQ(f.find("make_wait_time")->args, "seconds=-0.28333333333333333");
  f.rec.drive(kStep);
  f.rec.drive(kStep);
  f.rec.drive(kStep);
  const auto* first = f.find("face", 0);
  const auto* second = f.find("face", 1);
  ASSERT_TRUE(first->ran);
  ASSERT_TRUE(second->ran);
  EXPECT_EQ(second->started_at - first->started_at, kStep);
}

}  // namespace VARUNE_TEST_NS
