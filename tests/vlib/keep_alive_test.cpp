/*
 * Drives holders that keep other objects alive through an owning list and an advance list, and
 * checks when they let go. A test gives a holder its objects, attaches it to both lists and moves
 * time on by steps, while weak pointers tell whether the kept objects still exist. Strong
 * references have to be moved or reset in the tests, since one left behind would hide the release.
 */
#include "vlib/keep_alive.h"

#include <gtest/gtest.h>

#include <memory>

namespace varune {
namespace VARUNE_TEST_NS {

struct KeepAlive : ::testing::Test {
  suicider::list_t owned;
  advancer::container_t advance_list;

  void Step(double seconds, bool running = true) {
    inputter::state_t step;
    step.advance_time = seconds;
    step.frame_time = seconds;
    step.running = running;
    advance_list.run(step);
  }
};

TEST_F(KeepAlive, UnsellReleasesAtTheFlaggedStepThatReachesItsTime) {
  auto kept = std::make_shared<int>(7);
  std::weak_ptr<int> watch = kept;
  std::weak_ptr<general::unsell_t> holder;
  {
    // The block ends the last local strong reference, so after it owned alone keeps the holder
    // alive.
    auto h = std::make_shared<general::unsell_t>(1.0);
    h->keep(std::move(kept));
    holder = general::attach(owned, advance_list, h);
  }
  ASSERT_EQ(owned.size(), 1u);
  // 0.25 is exact in binary: the fourth flagged step reaches 1.0 exactly.
  for (int i = 0; i < 3; ++i) {
    Step(0.25);
    Step(0.25, false);  // not counted
    EXPECT_FALSE(watch.expired()) << "step " << i;
  }
  EXPECT_DOUBLE_EQ(holder.lock()->remaining, 0.25);
  Step(0.25);
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(owned.empty()) << "the holder left its list";
  EXPECT_TRUE(holder.expired());
  Step(0.25);  // the container drops the expired entry
}

TEST_F(KeepAlive, WatcherReleasesWhenTheWatchedObjectDies) {
  auto watched = std::make_shared<int>(1);
  auto kept = std::make_shared<int>(2);
  std::weak_ptr<int> watch = kept;
  auto h = std::make_shared<general::watcher_1_t>(watched);
  h->keep(std::move(kept));
  h->keep(nullptr);  // nothing to keep
  EXPECT_EQ(h->objects.size(), 1u);
  general::attach(owned, advance_list, std::move(h));
  // Elapsed time means nothing to this holder: five seconds pass and the object stays while
  // watched lives.
  Step(5.0);
  EXPECT_FALSE(watch.expired());
  watched.reset();
  Step(0.0, false);
  EXPECT_FALSE(watch.expired()) << "an unflagged step does nothing";
  Step(0.0);
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(owned.empty());
}

TEST_F(KeepAlive, WatcherOfADeadObjectReleasesAtItsFirstFlaggedStep) {
  auto kept = std::make_shared<int>(2);
  std::weak_ptr<int> watch = kept;
  auto h = std::make_shared<general::watcher_1_t>(std::weak_ptr<const void>());
  h->keep(std::move(kept));
  general::attach(owned, advance_list, std::move(h));
  Step(0.016);
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(owned.empty());
}

// A kept object whose destructor drops the only other holder in the list.
TEST_F(KeepAlive, ReleasingObjectsMayRunCodeThatTouchesTheList) {
  struct dropper_t {
    suicider::list_t* list;
    ~dropper_t() { list->clear(); }
  };
  auto h = std::make_shared<general::unsell_t>(0.0);
  // make_shared copies from a temporary whose own destructor clears owned at the end of this
  // statement. The list is still empty then; attaching first would empty it before the step.
  h->keep(std::make_shared<dropper_t>(dropper_t{&owned}));
  general::attach(owned, advance_list, std::move(h));
  Step(0.1);
  EXPECT_TRUE(owned.empty());
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune
