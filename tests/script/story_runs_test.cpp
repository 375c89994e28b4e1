// Timelines: eased progress, blocking items and their overshoot, rewinds,
// the delete item.
#include <gtest/gtest.h>

#include <vector>

#include "script/story_runs.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using varune::story::make_run_item;
using varune::story::run_item_t;
using varune::story::run_items_t;
using varune::story::run_timeline;

// A point that commands 2 (move to) and 3 (move by) change.
class PointTarget : public varune::story::run_target_t {
 public:
  float x = 0, y = 0;
  std::vector<float> progress;  // h of every apply
  // The start position is kept in the item itself, so every later frame can be worked out from it
  // instead of from the previous frame.
  void begin(run_item_t& i) override {
    i.start_a = x;
    i.start_b = y;
  }
  // The position is set, not added to, so the frame rate does not change where the point ends.
  // Moving by 10 from 0 gives 5 at progress 0.5 and 10 at 1. Commands other than 2 and 3 only
  // record their progress.
  void apply(const run_item_t& i, float h) override {
    progress.push_back(h);
    if (i.command == 2) x = i.start_a + (i.a - i.start_a) * h, y = i.start_b + (i.b - i.start_b) * h;
    if (i.command == 3) x = i.start_a + i.a * h, y = i.start_b + i.b * h;
  }
};

TEST(RunItems, EasingCurves) {
  struct row_t {
    float t;
    int easing;
    float h;
  };
  // A negative easing -n fits t(1+n)/(1+nt) and a positive n fits t/(1+n(1-t)). For t = 0.6,
  // easing -1 gives 1.2/1.6 = 0.75 and easing 1 gives 0.6/1.4 = 0.428571. Easing 0 is linear, and
  // both ends stay at 0 and 1.
  const row_t rows[] = {{0.6f, -1, 0.75f}, {0.6f, 1, 0.428571f}, {0.6f, 0, 0.6f},
                        {0.0f, -3, 0.0f},  {1.0f, 5, 1.0f},      {0.5f, -3, 0.8f}};
  for (const row_t& r : rows)
    EXPECT_NEAR(varune::story::ease(r.t, r.easing), r.h, 1e-5) << r.t << " easing " << r.easing;

  // Through an item: the first frame applies 0, then the time counts.
  run_item_t item = make_run_item(2, -1, 1.0, 0, 0);
  EXPECT_EQ(varune::story::item_progress(item, 0.3, false), 0.0f) << "first frame";
  // The first call returned 0 but its 0.3 s still counted, so this one stands at 0.6 s, which
  // easing -1 turns into 0.75.
  EXPECT_NEAR(varune::story::item_progress(item, 0.3, false), 0.75f, 1e-6) << "0.6 s in";
  // The time is now 1.1 s of 1.0, and the progress stops at 1.
  EXPECT_EQ(varune::story::item_progress(item, 0.5, false), 1.0f);
  // A negative time does not run the item backwards; it puts it back to its state before the first
  // frame.
  EXPECT_EQ(varune::story::item_progress(item, -1, false), 0.0f) << "reset";
  EXPECT_EQ(item.started, 0);
  EXPECT_EQ(varune::story::item_progress(item, 0.1, true), 1.0f) << "skipping ends it";
}

TEST(RunItems, DurationsMakeBlockingOrFreeItems) {
  const run_item_t timed = make_run_item(2, 0, 2.0, 0, 0);
  // The flags are compared whole, so a further flag set by mistake would fail here too.
  EXPECT_EQ(timed.flags, run_item_t::running | run_item_t::blocking);
  const run_item_t free = make_run_item(2, 0, -2.0, 0, 0);
  EXPECT_EQ(free.flags, run_item_t::running);
  EXPECT_EQ(free.duration, 2.0) << "a negative time runs as long without blocking";
  // An item of zero length does not block either; only a positive time does.
  EXPECT_EQ(make_run_item(2, 0, 0, 0, 0).flags, run_item_t::running);
}

TEST(RunItems, BlockingItemsHandOnTheirOvershoot) {
  run_items_t items{make_run_item(3, 0, 1.0, 10, 0), make_run_item(3, 0, 1.0, 0, 10)};
  PointTarget p;
  ASSERT_EQ(run_timeline(items, 0, p, false), 1);  // the commit's run
  EXPECT_EQ(items[1].started, 0) << "held behind the first";
  // The first item needs 1.0 s of the 1.2 s, and the remaining 0.2 s is handed to the second, so a
  // chain of items does not fall behind by part of a frame at every joint.
  for (int i = 0; i < 4; ++i) run_timeline(items, 0.3, p, false);  // 1.2 s
  EXPECT_FLOAT_EQ(p.x, 10);
  EXPECT_EQ(items[0].flags & run_item_t::running, 0u);
  EXPECT_NEAR(items[1].elapsed, 0.2, 1e-9) << "the second is 0.2 s in";
  EXPECT_EQ(p.y, 0) << "its first frame applies progress 0";
  run_timeline(items, 0.3, p, false);
  // 0.2 s handed over plus 0.3 s makes 0.5 of 1.0 s, half of the move by 10.
  EXPECT_NEAR(p.y, 5, 1e-4);
  run_timeline(items, 0.5, p, false);
  EXPECT_FLOAT_EQ(p.y, 10);
  // The finished first item stayed in the list until now; the list is emptied once its last item
  // has ended.
  EXPECT_TRUE(items.empty()) << "nothing runs any more";

  // A free item does not hold the next back.
  run_items_t free{make_run_item(3, 0, -2.0, 10, 0), make_run_item(5, 0, 1.0, 0, 0)};
  PointTarget q;
  run_timeline(free, 0, q, false);
  run_timeline(free, 1.0, q, false);
  // After 1.0 of 2.0 s the free item is half way to 10, while the blocking item beside it has used
  // up its whole second.
  EXPECT_FLOAT_EQ(q.x, 5);
  EXPECT_EQ(free[1].flags & run_item_t::running, 0u) << "ran beside the first";
}

TEST(RunItems, RewindLoopsAndAMissingLabelRestartsEverything) {
  // [move to (100, 50) over 2 s, rewind]: the layer stays at the target.
  run_items_t items{make_run_item(2, 0, 2.0, 100, 50), make_run_item(12, 0, 0, 0, 0)};
  PointTarget p;
  run_timeline(items, 0, p, false);
  // Four seconds are enough to finish the 2 s move and pass the rewind. The second pass starts
  // from x = 100 and moves to 100, so nothing is seen to move.
  for (int i = 0; i < 4; ++i) run_timeline(items, 1.0, p, false);
  EXPECT_FLOAT_EQ(p.x, 100);
  // These 3.5 s are longer than one pass, so the position is also checked across another rewind.
  for (int i = 0; i < 7; ++i) {
    run_timeline(items, 0.5, p, false);
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.y, 50);
  }
  EXPECT_EQ(items.size(), 2u) << "a rewind keeps the timeline";

  // A label item: only what follows it runs again.
  run_item_t label = make_run_item(17, 0, 0, 0, 0);
  label.label = "loop";
  run_item_t back = make_run_item(12, 0, 0, 0, 0);
  back.label = "loop";
  // All the items have zero length, so one frame runs through the whole list up to the rewind.
  run_items_t labelled{make_run_item(3, 0, 0, 1, 0), label, make_run_item(3, 0, 0, 0, 1), back};
  PointTarget q;
  for (int i = 0; i < 3; ++i) run_timeline(labelled, 0.1, q, false);
  EXPECT_FLOAT_EQ(q.x, 1) << "before the label: once";
  // Each pass takes its start from the current position, so three moves by 1 add up to 3.
  EXPECT_FLOAT_EQ(q.y, 3) << "after it: every frame";

  testsupport::LogCapture log;
  back.label = "nowhere";
  run_items_t missing{make_run_item(3, 0, 0, 1, 0), label, back};
  PointTarget r;
  for (int i = 0; i < 2; ++i) run_timeline(missing, 0.1, r, false);
  // Without a matching label the rewind goes back to the very start, so the first move runs in
  // both frames.
  EXPECT_FLOAT_EQ(r.x, 2) << "every item re-armed";
  EXPECT_NE(log.utf8().find("rewind error. is not found label [nowhere]"), std::string::npos) << log.utf8();
}

TEST(RunItems, DeleteEndsTheRun) {
  run_items_t items{make_run_item(3, 0, 0.5, 1, 0), make_run_item(10, 0, 0, 0, 0)};
  PointTarget p;
  EXPECT_EQ(run_timeline(items, 0, p, false), 1);
  EXPECT_EQ(run_timeline(items, 0.25, p, false), 1);
  // Two steps of 0.25 end the 0.5 s move exactly, and the delete item behind it is reached in the
  // same run. A return of 1 means the timeline goes on, and 0 that its target is to go.
  EXPECT_EQ(run_timeline(items, 0.25, p, false), 0) << "the delete item is reached";
  run_items_t skipped{make_run_item(3, 0, 5.0, 1, 0), make_run_item(10, 0, 0, 0, 0)};
  // The 5 s move ends within a run of no time at all, so it no longer holds back the delete item.
  EXPECT_EQ(run_timeline(skipped, 0, p, true), 0) << "skipping runs everything at once";
}

}  // namespace VARUNE_TEST_NS
