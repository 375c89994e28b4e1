#include "vlib/driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using varune::driver::container_t;
using varune::driver::dummy_t;
using varune::driver::node_ptr;
using varune::driver::node_t;
using varune::driver::stopper_t;

using journal_t = std::vector<std::string>;

// A command that journals its life; driven `steps` times before it finishes
// itself from inside on_drive.
class step_t : public node_t, public varune::driver::has_on_drive_t {
 public:
  step_t(journal_t* journal, std::string name, int steps = 1)
      : name(std::move(name)), journal_(journal), steps_(steps) {}
  void on_start() override { journal_->push_back("start " + name); }
  void on_end() override { journal_->push_back("end " + name); }
  bool on_drive() override {
    journal_->push_back("drive " + name);
    if (--steps_ <= 0) {
      varune::driver::finish_command(*this);
      return true;
    }
    return false;
  }

  std::string name;

 private:
  journal_t* journal_;
  int steps_;
};

// A command without per-step work; finished from outside.
class plain_t : public node_t {
 public:
  plain_t(journal_t* journal, std::string name) : name(std::move(name)), journal_(journal) {}
  void on_start() override { journal_->push_back("start " + name); }
  void on_end() override { journal_->push_back("end " + name); }
  std::string name;

 private:
  journal_t* journal_;
};

// Plain commands of distinct types.
template <int N>
class plain_of_t : public plain_t {
 public:
  using plain_t::plain_t;
};

class TimelineTest : public ::testing::Test {
 protected:
  std::shared_ptr<step_t> Step(const std::string& name, int steps = 1) {
    return std::make_shared<step_t>(&journal, name, steps);
  }
  std::shared_ptr<plain_t> Plain(const std::string& name) { return std::make_shared<plain_t>(&journal, name); }

  journal_t journal;
  container_t timeline{0};
};

// Whether a command is driven depends on its type only: commands of many
// plain types started around driven ones never hide them.
TEST_F(TimelineTest, DrivenCommandsAmongManyPlainTypes) {
  const node_ptr plains[] = {std::make_shared<plain_of_t<1>>(&journal, "p1"), std::make_shared<plain_of_t<2>>(&journal, "p2"),
                             std::make_shared<plain_of_t<3>>(&journal, "p3"), std::make_shared<plain_of_t<4>>(&journal, "p4"),
                             std::make_shared<plain_of_t<5>>(&journal, "p5"), Plain("p6")};
  for (const node_ptr& plain : plains) timeline.push(plain);
  timeline.push(Step("s"));
  timeline.push(std::make_shared<plain_of_t<1>>(&journal, "p7"));
  timeline.push(Step("t"));
  EXPECT_TRUE(timeline.drive(0.1));
  EXPECT_EQ(journal, (journal_t{"start p1", "start p2", "start p3", "start p4", "start p5", "start p6", "start s",
                                "start p7", "start t", "drive s", "end s", "drive t", "end t"}));
}

TEST_F(TimelineTest, PushedCommandsRunInChainOrder) {
  auto a = Step("a");
  timeline.push(a)->push(Step("b", 2))->push(Step("c"));
  EXPECT_EQ(journal, journal_t{"start a"});
  EXPECT_TRUE(timeline.drive(0.1));
  EXPECT_TRUE(timeline.drive(0.1));
  EXPECT_TRUE(timeline.drive(0.1));
  EXPECT_FALSE(timeline.drive(0.1));
  EXPECT_EQ(journal, (journal_t{"start a", "drive a", "end a", "start b", "drive b", "drive b", "end b",
                                "start c", "drive c", "end c"}));
  EXPECT_TRUE(timeline.idle());
}

TEST_F(TimelineTest, PushAfterAFinishedCommandStartsAtOnce) {
  auto a = Plain("a");
  timeline.push(a);
  varune::driver::finish_command(*a);
  auto b = Plain("b");
  EXPECT_EQ(a->push(b), b);
  EXPECT_TRUE(b->started);
  EXPECT_EQ(journal, (journal_t{"start a", "end a", "start b"}));
  EXPECT_FALSE(timeline.idle());
  // b runs in a's timeline: it is the one that keeps it busy.
  varune::driver::finish_command(*b);
  EXPECT_TRUE(timeline.idle());
}

TEST_F(TimelineTest, PushAfterACommandWhoseTimelineIsGoneNeverStarts) {
  auto a = Plain("a");
  {
    container_t gone(0);
    gone.push(a);
    varune::driver::finish_command(*a);
  }
  // Timelines made after it (one of them in its place) are not a's.
  container_t later(0);
  container_t last(0);
  auto b = Plain("b");
  EXPECT_EQ(a->push(b), b);
  EXPECT_FALSE(b->started);
  EXPECT_TRUE(later.idle());
  EXPECT_TRUE(last.idle());
  // An empty push makes a dummy, which never starts either.
  auto dummy = a->push(node_ptr());
  EXPECT_TRUE(std::dynamic_pointer_cast<dummy_t>(dummy));
  EXPECT_FALSE(dummy->started);
}

TEST_F(TimelineTest, CommandFinishingInItsOwnDriveIsNotDrivenAgain) {
  auto a = Step("a");
  auto b = Step("b", 2);
  timeline.push(a);
  timeline.push(b);
  timeline.drive(0.1);  // a finishes in its drive; the pass goes on with b
  timeline.drive(0.1);
  EXPECT_EQ(journal, (journal_t{"start a", "start b", "drive a", "end a", "drive b", "drive b", "end b"}));
  timeline.drive(0.1);  // the emptied entries leave at the next pass
  EXPECT_EQ(timeline.engine()->drivers.size(), 0u);
}

TEST_F(TimelineTest, FinishTwiceEndsOnce) {
  auto a = Plain("a");
  timeline.push(a);
  a->finish(false);
  a->finish(false);
  varune::driver::finish_command(*a);
  EXPECT_EQ(journal, (journal_t{"start a", "end a"}));
}

TEST_F(TimelineTest, JoinFinishesAfterBothCommandsFinishedAndWereReleased) {
  auto a = Plain("a");
  auto b = Plain("b");
  timeline.push(a);
  timeline.push(b);
  auto join = varune::driver::make_join({a, b});
  auto after = Plain("after");
  join->push(after);
  std::weak_ptr<node_t> weak_a = a, weak_b = b;
  a.reset();
  varune::driver::finish_command(*weak_a.lock());  // a finishes and is released
  EXPECT_TRUE(weak_a.expired());
  EXPECT_TRUE(join->started);
  timeline.drive(0.1);
  EXPECT_FALSE(join->finished);

  varune::driver::finish_command(*b);  // finished, but still held here
  timeline.drive(0.1);
  EXPECT_FALSE(join->finished);
  b.reset();
  EXPECT_TRUE(weak_b.expired());
  timeline.drive(0.1);
  EXPECT_TRUE(join->finished);
  EXPECT_TRUE(after->started);  // started and driven at once by the join
}

TEST_F(TimelineTest, DummyFinishesAtItsFirstDriveAndDrivesItsSuccessorsAtOnce) {
  auto dummy = timeline.push(node_ptr());
  ASSERT_TRUE(std::dynamic_pointer_cast<dummy_t>(dummy));
  auto after = Step("after", 1);
  dummy->push(after);
  timeline.drive(0.1);
  // The successor started and was driven in the same step (and finished).
  EXPECT_EQ(journal, (journal_t{"start after", "drive after", "end after"}));
  EXPECT_TRUE(timeline.idle());
}

TEST_F(TimelineTest, OnIdleFiresAtTheNextEngineAdvance) {
  int idle = 0;
  timeline.set_on_idle([&idle] { ++idle; });
  auto a = Plain("a");
  timeline.push(a);
  timeline.drive(0.1);
  EXPECT_EQ(idle, 0);
  varune::driver::finish_command(*a);
  EXPECT_EQ(idle, 0);  // not at the finish
  timeline.drive(0.1);
  EXPECT_EQ(idle, 1);
  timeline.drive(0.1);
  EXPECT_EQ(idle, 1);  // once per time it became idle
  // Letting go of a finished command does not make it idle once more.
  a.reset();
  timeline.drive(0.1);
  EXPECT_EQ(idle, 1);

  // A command started before the advance keeps the timeline busy: no call.
  auto b = Plain("b");
  timeline.push(b);
  varune::driver::finish_command(*b);
  timeline.push(Plain("c"));
  timeline.drive(0.1);
  EXPECT_EQ(idle, 1);
}

TEST_F(TimelineTest, EmptyOnIdleIsNotKept) {
  timeline.set_on_idle([] {});
  timeline.set_on_idle(nullptr);
  EXPECT_FALSE(timeline.has_on_idle());
  auto a = Plain("a");
  timeline.push(a);
  varune::driver::finish_command(*a);
  EXPECT_NO_THROW(timeline.drive(0.1));
}

TEST_F(TimelineTest, OnIdleMayEndTheTimeline) {
  auto owned = std::make_unique<container_t>(0);
  auto engine = owned->engine();
  owned->set_on_idle([&owned] { owned.reset(); });
  auto a = Plain("a");
  owned->push(a);
  varune::driver::finish_command(*a);
  EXPECT_FALSE(owned->drive(0.1));
  EXPECT_FALSE(owned);
  EXPECT_EQ(engine->timeline, nullptr);
}

TEST_F(TimelineTest, ThenAllJoinsEveryLastCommand) {
  auto a = Plain("a");
  timeline.push(a);
  auto b = Plain("b");
  auto c = Plain("c");
  a->push(b);
  a->push(c);
  auto d = Plain("d");
  b->push(d);
  auto join = std::dynamic_pointer_cast<stopper_t>(a->then_all());
  ASSERT_TRUE(join);
  ASSERT_EQ(join->watched.size(), 2u);
  EXPECT_EQ(join->watched[0].lock(), d);
  EXPECT_EQ(join->watched[1].lock(), c);
  // The join follows both.
  EXPECT_EQ(d->successors.back(), join);
  EXPECT_EQ(c->successors.back(), join);
}

TEST_F(TimelineTest, ThenMatchingCountsLastCommandsBelowAMatch) {
  auto a = Plain("a");
  timeline.push(a);
  auto b = Plain("b");
  auto c = Plain("c");
  auto d = Plain("d");
  a->push(b)->push(d);
  a->push(c);
  auto is = [](const std::string& name) {
    return [name](const node_t& n) {
      const auto* p = dynamic_cast<const plain_t*>(&n);
      return p && p->name == name;
    };
  };
  // b matches on the path to d; c does not match.
  auto join = std::dynamic_pointer_cast<stopper_t>(a->then_matching(is("b")));
  ASSERT_TRUE(join);
  ASSERT_EQ(join->watched.size(), 1u);
  EXPECT_EQ(join->watched[0].lock(), d);

  // No match: a new dummy after the receiver, and no join.
  const std::size_t successors = a->successors.size();
  auto none = a->then_matching(is("x"));
  EXPECT_TRUE(std::dynamic_pointer_cast<dummy_t>(none));
  EXPECT_EQ(a->successors.size(), successors + 1);
  EXPECT_EQ(a->successors.back(), none);

  // ..._or_new: a join after such a dummy.
  auto joined = std::dynamic_pointer_cast<stopper_t>(c->then_matching_or_new(is("x")));
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->watched.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<dummy_t>(joined->watched[0].lock()));
  EXPECT_EQ(c->successors.front(), joined->watched[0].lock());
}

TEST_F(TimelineTest, EmptyPredicateMatchesNothing) {
  testsupport::LogCapture log;
  auto a = Plain("a");
  timeline.push(a);
  auto result = a->then_matching(varune::driver::predicate_t());
  EXPECT_TRUE(std::dynamic_pointer_cast<dummy_t>(result));
  EXPECT_TRUE(log.contains("error: empty predicate"));
}

TEST_F(TimelineTest, TimelineWalksStartFromEveryCommandItOwns) {
  auto a = Plain("a");
  auto b = Plain("b");
  timeline.push(a);
  timeline.push(b);
  auto join = std::dynamic_pointer_cast<stopper_t>(timeline.then_all());
  ASSERT_TRUE(join);
  EXPECT_EQ(join->watched.size(), 2u);
  EXPECT_FALSE(join->started);
  varune::driver::finish_command(*a);
  EXPECT_TRUE(join->started);

  // An idle timeline: a dummy started at once, or a join after one.
  container_t empty(0);
  auto dummy = empty.then_all();
  EXPECT_TRUE(std::dynamic_pointer_cast<dummy_t>(dummy));
  EXPECT_TRUE(dummy->started);
  container_t other(0);
  auto after = std::dynamic_pointer_cast<stopper_t>(other.then_all_or_new());
  ASSERT_TRUE(after);
  ASSERT_EQ(after->watched.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<dummy_t>(after->watched[0].lock()));
  EXPECT_FALSE(after->started);  // it waits for the dummy
  other.drive(0.1);
  EXPECT_TRUE(after->started);
  EXPECT_FALSE(after->finished);
  EXPECT_FALSE(other.drive(0.1));
  EXPECT_TRUE(after->finished);
}

TEST_F(TimelineTest, GraphWalkVisitsSharedCommandsOnce) {
  auto a = Plain("a");
  timeline.push(a);
  auto b = Plain("b");
  auto c = Plain("c");
  auto d = Plain("d");
  a->push(b)->push(d);
  a->push(c)->push(d);  // diamond
  auto join = std::dynamic_pointer_cast<stopper_t>(a->then_all());
  ASSERT_TRUE(join);
  EXPECT_EQ(join->watched.size(), 1u);
}

TEST_F(TimelineTest, EngineRunsInTheScenesAdvanceList) {
  varune::advancer::container_t scene;
  scene.add(timeline.engine());
  timeline.push(Step("a", 2));
  varune::inputter::state_t step;
  scene.run(step);
  scene.run(step);
  EXPECT_EQ(journal, (journal_t{"start a", "drive a", "drive a", "end a"}));
}

}  // namespace

namespace VARUNE_TEST_NS {

// A command that finishes inside its on_start; with `last` it declares that
// nothing follows the finish there.
class moment_t : public node_t {
 public:
  moment_t(journal_t* journal, std::string name, bool last) : name(std::move(name)), journal_(journal) {
    finishes_last = last;
  }
  void on_start() override {
    if (journal_) journal_->push_back("start " + name);
    finish_held(false);
  }
  void on_end() override {
    if (journal_) journal_->push_back("end " + name);
  }
  std::string name;

 private:
  journal_t* journal_;
};

// The successors of commands that finish last start in the order in which
// a finish inside the call would start them: depth first, each command's
// drive (for a finish that drives at once) after its own successors.
TEST(TimelineChains, CommandsThatFinishLastKeepTheOrderOfNestedStarts) {
  auto run = [](bool last) {
    journal_t journal;
    container_t timeline(0);
    auto moment = [&](const std::string& name) { return std::make_shared<moment_t>(&journal, name, last); };
    auto a = moment("a");
    auto b = moment("b");
    auto c = std::make_shared<step_t>(&journal, "c", 1);
    auto dummy = std::make_shared<dummy_t>();
    dummy->finishes_last = last;
    b->push(moment("d"))->push(moment("e"));
    b->push(moment("f"));
    a->push(b);
    a->push(c)->push(moment("g"));
    a->push(dummy)->push(moment("h"));
    dummy->push(std::make_shared<step_t>(&journal, "i", 2));
    auto x = std::make_shared<plain_t>(&journal, "x");
    timeline.push(x)->push(a);
    x->push(moment("y"));
    varune::driver::finish_command(*x);
    journal.push_back("|");
    while (timeline.drive(0.1)) journal.push_back("|");
    EXPECT_TRUE(timeline.idle());
    return journal;
  };
  const journal_t nested = run(false);
  EXPECT_EQ(run(true), nested);
  EXPECT_EQ(nested, (journal_t{"start x", "end x", "start a", "end a", "start b", "end b", "start d", "end d",
                               "start e", "end e", "start f", "end f", "start c", "start y", "end y", "|",
                               "drive c", "end c", "start g", "end g", "start h", "end h", "start i", "drive i",
                               "|", "drive i", "end i"}));
}

// A chain of 100,000 commands runs on a flat stack, whether they finish in
// their start (callbacks) or in their first drive (dummies).
TEST(TimelineChains, HundredThousandChainedCommandsRunWithoutDeepening) {
  constexpr int kLength = 100000;
  container_t timeline(0);
  int ran = 0;
  struct count_t : node_t {
    explicit count_t(int* ran) : ran(ran) { finishes_last = true; }
    void on_start() override {
      ++*ran;
      finish_held(false);
    }
    int* ran;
  };
  std::weak_ptr<node_t> first, last;
  {
    node_ptr head = std::make_shared<count_t>(&ran);
    first = head;
    node_ptr tail = head;
    for (int i = 1; i < kLength; ++i) tail = tail->push(std::make_shared<count_t>(&ran));
    last = tail;
    // Only the chain keeps its commands: each goes once it has run.
    timeline.push(std::move(head));
  }
  EXPECT_EQ(ran, kLength);
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(last.expired());
  EXPECT_TRUE(timeline.idle());

  // Dummies finish in their drive and drive their successors at once.
  node_ptr head = std::make_shared<dummy_t>();
  node_ptr tail = head;
  for (int i = 1; i < kLength; ++i) tail = tail->push(std::make_shared<dummy_t>());
  tail->push(std::make_shared<count_t>(&ran));
  timeline.push(head);
  EXPECT_FALSE(timeline.drive(0.1));
  EXPECT_TRUE(tail->finished);
  EXPECT_EQ(ran, kLength + 1);
}

// A command that finishes last counts as running while a successor loop
// starts it: inside its start the timeline is not idle, and a join made
// there waits for the command's successors.
TEST(TimelineChains, CommandStartedByALoopIsRunningInsideItsStart) {
  journal_t journal;
  container_t timeline(0);
  struct probe_t : node_t {
    explicit probe_t(container_t* timeline) : timeline(timeline) { finishes_last = true; }
    void on_start() override {
      idle_inside = timeline->idle();
      join = timeline->then_all();
      finish_held(false);
    }
    container_t* timeline;
    bool idle_inside = true;
    node_ptr join;
  };
  auto x = std::make_shared<plain_t>(&journal, "x");
  auto probe = std::make_shared<probe_t>(&timeline);
  auto after = std::make_shared<plain_t>(&journal, "after");
  timeline.push(x)->push(probe)->push(after);
  varune::driver::finish_command(*x);
  EXPECT_FALSE(probe->idle_inside);
  ASSERT_TRUE(probe->join);
  EXPECT_TRUE(after->started);
  EXPECT_FALSE(probe->join->finished);
  ASSERT_EQ(after->successors.size(), 1u) << "the join waits after the probe's successor";
  EXPECT_EQ(after->successors.front(), probe->join);
  EXPECT_FALSE(timeline.idle());
  varune::driver::finish_command(*after);
  after.reset();
  EXPECT_TRUE(probe->join->started);
  timeline.drive(0.1);
  EXPECT_TRUE(probe->join->finished);
  EXPECT_TRUE(timeline.idle());
}

// A chain that never started goes with its timeline without deepening the
// stack either.
TEST(TimelineChains, LongUnstartedChainIsReleasedFlat) {
  journal_t journal;
  std::weak_ptr<node_t> last;
  {
    auto timeline = std::make_unique<container_t>(0);
    auto head = std::make_shared<plain_t>(&journal, "head");
    timeline->push(head);
    node_ptr tail = head;
    for (int i = 0; i < 100000; ++i) tail = tail->push(std::make_shared<dummy_t>());
    last = tail;
    tail.reset();
    timeline.reset();
  }
  EXPECT_TRUE(last.expired());
}

}  // namespace
