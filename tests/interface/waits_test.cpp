/*
 * Checks when the waits, watches and callbacks of the interface's command graph finish and what
 * they start or release. The tests take command nodes from a stage's core, push them on a
 * container node and step the stage; a node's successor starts once the node has finished, which
 * is seen through a callback behind it or through its finished flag. Pushing on the main node
 * starts a command at once, while time and expired objects count only on running steps. The last
 * tests look at fast-forward blockers, at who owns the objects given to callbacks, and at the
 * predicates that pick commands by unit.
 */
#include "interface/core/commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/units.h"
#include "data/battle_options.h"
#include "interface/core/implement.h"
#include "tests/interface/support/battle_stage.h"
#include "vlib/sound_table.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::battle_stage_t;
using node_ptr = vi::node_ptr;

constexpr double kFrame = 1.0 / 60.0;

// A wait pushed on B with a successor that notes when it starts.
struct watched_wait_t {
  // The callback behind the wait holds this, so the object must stay where it is as long as the
  // stage may still reach the callback.
  watched_wait_t(battle_stage_t& stage, node_ptr wait) : wait(wait) {
    stage.core().main_node()->push(wait)->push(stage.core().call([this] { followed = true; }));
  }
  node_ptr wait;
  bool followed = false;
};

TEST(PresentationWaits, WaitTimeTable) {
  struct case_t {
    double seconds;
    int finishes_on;  // step; 0: not within 100
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Zero, negative and not-a-number waits all end on the first step, and an infinite one never
  // does. Two frames plus 1e-9 leave 1e-9 s after the second step, so that wait needs a third.
  for (const case_t c : {case_t{0.0, 1}, case_t{-1.0, 1}, case_t{std::nan(""), 1}, case_t{inf, 0},
                         case_t{2.0 * kFrame + 1e-9, 3}}) {
    battle_stage_t stage;
    watched_wait_t w(stage, stage.core().make_wait_time(c.seconds));
    // Even a wait of 0 s does not finish while it is being pushed; it takes a step.
    EXPECT_FALSE(w.followed) << "not when started: " << c.seconds;
    // The answer is the number of the step on which the condition held, or -1 when 100 steps were
    // not enough.
    const int step = stage.steps_until([&w] { return w.followed; }, 60.0, 100);
    EXPECT_EQ(step, c.finishes_on == 0 ? -1 : c.finishes_on) << c.seconds;
  }
}

TEST(PresentationWaits, StepsWithoutRunningFreezeTheWaits) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  // The cast gives access to the remaining time, which the plain node pointer does not show.
  auto timed = std::dynamic_pointer_cast<vi::wait_time_t>(core.make_wait_time(0.5));
  auto token = std::make_shared<int>(0);
  watched_wait_t by_time(stage, timed);
  watched_wait_t by_watch(stage, core.make_wait_watch(token));
  // The watch does not keep its object alive, so this was the last owner and the object is gone
  // before the first step.
  token.reset();
  for (int i = 0; i < 5; ++i) stage.step(kFrame, {.running = false, .top_running = false});
  // Compared exactly, since a frozen wait must not have been touched by the five steps at all.
  EXPECT_EQ(timed->remaining, 0.5);
  EXPECT_FALSE(by_watch.followed) << "an expired object waits for a running step";
  stage.step(kFrame);
  EXPECT_TRUE(by_watch.followed);
  // Only the one running step is counted; the time of the frozen steps is not made up for
  // afterwards.
  EXPECT_DOUBLE_EQ(timed->remaining, 0.5 - kFrame);
}

// A wait ended from outside, then stepped again (as a list that still held
// it would, here after its core went), counts no time and starts nothing.
TEST(PresentationWaits, AWaitEndedFromOutsideStaysEnded) {
  // Declared outside the block so that the wait outlives the stage and its core.
  std::shared_ptr<vi::wait_time_t> timed;
  int followers = 0;
  {
    battle_stage_t stage;
    timed = std::dynamic_pointer_cast<vi::wait_time_t>(stage.core().make_wait_time(0.5));
    stage.core().main_node()->push(timed)->push(stage.core().call([&followers] { ++followers; }));
    stage.step(kFrame);
    // Ending the wait by hand starts its follower right away, without another step.
    varune::driver::finish_command(*timed);
    EXPECT_EQ(followers, 1);
  }
  varune::inputter::state_t step;
  step.running = step.top_running = true;
  // A full second is more than the roughly 0.483 s that remain, so a wait that still counted would
  // run out here and start its follower again.
  step.advance_time = 1.0;
  timed->advance(step);
  EXPECT_DOUBLE_EQ(timed->remaining, 0.5 - kFrame);
  EXPECT_TRUE(timed->finished);
  EXPECT_EQ(followers, 1);
}

TEST(PresentationWaits, WatchesOfOneAndOfSeveral) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  watched_wait_t empty(stage, core.make_wait_watch({}));
  auto first = std::make_shared<int>(1);
  auto last = std::make_shared<int>(2);
  // The wait holds until every entry has expired, so losing the first one alone changes nothing.
  watched_wait_t several(stage, core.make_waits_watch({first, last}));
  first.reset();
  stage.step(kFrame);
  EXPECT_TRUE(empty.followed) << "an empty reference finishes at the first running step";
  EXPECT_FALSE(several.followed) << "the last entry lives";
  last.reset();
  stage.step(kFrame);
  EXPECT_TRUE(several.followed);
}

TEST(PresentationWaits, WaitAdvNeedsTopRunningAndAnEmptyQueue) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  int first_ran = 0;
  auto request = core.script_request(varune::basic_string_t<char>("label"), [&first_ran] { ++first_ran; }, nullptr);
  watched_wait_t w(stage, request->push(core.make_wait_adv()));
  core.main_node()->push(request);
  // The request enters the stage's queue as soon as it is pushed, and its function has not run
  // yet.
  ASSERT_EQ(stage.requests.size(), 1u);
  EXPECT_EQ(stage.requests.front().label, varune::basic_string_t<char>("label"));
  stage.step(kFrame);
  stage.step(kFrame);
  EXPECT_FALSE(w.followed) << "held while the queue holds the request";
  // The test takes the part of the queue's reader: it runs the function and then removes the
  // entry. It is the empty queue that lets the wait go on.
  stage.requests.front().first();
  stage.requests.pop_front();
  EXPECT_EQ(first_ran, 1);
  // The queue is empty now, so only the missing top_running can hold the wait back.
  stage.step(kFrame, {.running = true, .top_running = false});
  EXPECT_FALSE(w.followed) << "only on a top_running step";
  stage.step(kFrame);
  EXPECT_TRUE(w.followed);
}

TEST(PresentationWaits, TimingMapsShareWaitsByExactTime) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  // Calls without a function finish at once, which gives each track a finished node to start from.
  node_ptr origin_a = core.main_node()->push(core.call(nullptr));
  node_ptr origin_b = core.main_node()->push(core.call(nullptr));
  varune::battle::act::timing_tracks_t tracks{{&core, origin_a}, {&core, origin_b}};
  // Asking twice for 0.5 gives the same node, while 0.50000001 gets its own, as times are compared
  // without tolerance. Track a therefore holds two waits.
  EXPECT_EQ(tracks.a.wait_at(0.5), tracks.a.wait_at(0.5));
  EXPECT_NE(tracks.a.wait_at(0.5), tracks.a.wait_at(0.50000001));
  EXPECT_EQ(tracks.a.waits.size(), 2u);
  // Advancing empties both maps and moves each track's origin to a new wait, so times asked for
  // later count from there.
  varune::battle::act::timing_advance(tracks, 0.0);
  EXPECT_TRUE(tracks.a.waits.empty());
  EXPECT_TRUE(tracks.b.waits.empty());
  for (const node_ptr& base : {tracks.a.origin, tracks.b.origin}) {
    ASSERT_NE(std::dynamic_pointer_cast<vi::wait_time_t>(base), nullptr) << "a wait on each base";
    EXPECT_FALSE(base->finished);
  }
  stage.step(kFrame);
  EXPECT_TRUE(tracks.a.origin->finished && tracks.b.origin->finished) << "a 0 s wait finishes on the next step";
}

TEST(PresentationWaits, WatchChainFinishesAfterTheChainPassedItsCallback) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  // Three frames less 1e-9 run out on the third step, which then runs the callback at the chain's
  // end. The watch notices on the fourth.
  node_ptr chain = core.make_wait_time(3 * kFrame - 1e-9);
  // The watch is made while the chain is not yet pushed, so the callback is in place before the
  // chain can run through.
  node_ptr watch = core.watch_chain(chain);
  ASSERT_NE(std::dynamic_pointer_cast<vi::wait_watch_t>(watch), nullptr);
  EXPECT_TRUE(watch->started) << "runs on container B";
  core.blocking_node()->push(chain);
  EXPECT_EQ(stage.steps_until([&watch] { return watch->finished; }, 60.0, 10), 4) << "the step after the callback ran";
  // A chain that never reaches its callback keeps the watch waiting.
  node_ptr stuck = core.make_wait_time(HUGE_VAL);
  node_ptr held = core.watch_chain(stuck);
  core.blocking_node()->push(stuck);
  stage.run_for(0.5, 60.0);
  EXPECT_FALSE(held->finished);
}

TEST(PresentationWaits, FastForwardBlockers) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  auto& state = *stage.scene->state;
  // The setting is program-wide and is put back at the end, or later tests would run with the last
  // case's value.
  const std::int32_t saved = varune::BtlSkipEnable;
  auto watched = std::make_shared<int>(0);
  struct case_t {
    std::int32_t skip_setting;
    bool blocker_made_by_block;
    bool skip_argument;
    bool blocks;
  };
  // block_fast_forward follows the setting: 0 blocks and 1 does not. The other maker follows its
  // argument alone: false blocks even with the setting at 1, and true does not block even with it
  // at 0.
  for (const case_t c : {case_t{0, true, false, true}, case_t{1, true, false, false}, case_t{1, false, false, true},
                         case_t{0, false, true, false}}) {
    // A blocker left from the case before would make the next one look blocked.
    state.boost_blockers.clear();
    varune::BtlSkipEnable = c.skip_setting;
    core.main_node()->push(c.blocker_made_by_block ? core.block_fast_forward(watched)
                                                   : core.make_fast_forward_blocker(c.skip_argument, watched));
    EXPECT_EQ(state.has_boost_blocker(), c.blocks) << c.skip_setting << c.blocker_made_by_block << c.skip_argument;
  }
  varune::BtlSkipEnable = saved;
  state.boost_blockers.clear();
}

TEST(PresentationWaits, CallbacksReleaseCallAndPlay) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  auto one = std::make_shared<int>(1);
  std::weak_ptr<int> one_watch = one;
  auto copied = std::make_shared<int>(2);
  std::vector<std::shared_ptr<void>> many{std::make_shared<int>(3), std::make_shared<int>(4)};
  std::weak_ptr<void> many_watch = many.front();
  // The pointer is moved in, so the command becomes the only owner and the object dies when the
  // command has run.
  node_ptr release = core.make_callback(std::move(one));
  // Here the test keeps its own pointer: the count is 2 until the command runs and 1 after.
  node_ptr copy = core.make_callback_copy(copied);
  node_ptr all = core.make_release_all_callback(std::move(many));
  EXPECT_FALSE(one_watch.expired()) << "kept until run";
  EXPECT_EQ(copied.use_count(), 2);
  core.main_node()->push(release);
  core.main_node()->push(copy);
  core.main_node()->push(all);
  EXPECT_TRUE(one_watch.expired());
  EXPECT_EQ(copied.use_count(), 1);
  EXPECT_TRUE(many_watch.expired());
  // A callback that is never reached releases with the command.
  auto unreached = std::make_shared<int>(5);
  std::weak_ptr<int> unreached_watch = unreached;
  node_ptr never = core.make_callback(std::move(unreached));
  // Dropping the last pointer to the command destroys it together with the object it still held,
  // so nothing stays alive behind a callback that was not run.
  never.reset();
  EXPECT_TRUE(unreached_watch.expired());
  // call runs a copy; an empty one does nothing.
  int calls = 0;
  core.main_node()->push(core.call([&calls] { ++calls; }));
  core.main_node()->push(core.call(nullptr));
  EXPECT_EQ(calls, 1);

  // sound copies the name: a buffer overwritten before the command runs
  // still plays the first name.
  std::vector<std::string> played;
  varune::sound::set_play_observer({[&played](const char* name, float) {
                                      played.emplace_back(name);
                                      return true;
                                    },
                                    nullptr});
  char name[8] = "se001";
  node_ptr sound = core.sound(name, 1.0f);
  // Overwrites the buffer between making and running the command; a command that kept only the
  // pointer would play se002.
  std::snprintf(name, sizeof name, "se002");
  node_ptr counted = core.sound(varune::basic_string_t<char>("sc113"), 1.0f);
  core.main_node()->push(sound);
  core.main_node()->push(counted);
  // The observer writes into a local list, so it has to be removed before the test returns.
  varune::sound::set_play_observer({});
  EXPECT_EQ(played, (std::vector<std::string>{"se001", "sc113"}));
}

// The predicates of the graph queries.
class actor_probe_t : public vi::moment_command_t, public vi::has_actor_t {
 public:
  // A command that carries one unit and does nothing else, made without a core because it is never
  // pushed.
  actor_probe_t(vi::UNIT_ID unit) : vi::moment_command_t(nullptr), vi::has_actor_t(unit) {}
};
class actors_probe_t : public vi::moment_command_t, public vi::has_actors_t {
 public:
  actors_probe_t(std::vector<vi::UNIT_ID> units) : vi::moment_command_t(nullptr), vi::has_actors_t(std::move(units)) {}
};

TEST(PresentationWaits, UnitPredicates) {
  const vi::is_actor_t is5{5};
  // An odd_t is matched by both kinds of predicate, whatever units they ask for.
  const vi::odd_t odd(nullptr, {});
  const actor_probe_t five(5), six(6);
  const actors_probe_t group({9, 5, 1});
  const vi::callback_t plain(nullptr, nullptr);
  EXPECT_TRUE(is5(odd));
  EXPECT_TRUE(is5(five));
  EXPECT_FALSE(is5(six));
  // One fitting unit among several is enough: the group 9, 5, 1 contains 5.
  EXPECT_TRUE(is5(group));
  // A command that carries no unit at all is not matched.
  EXPECT_FALSE(is5(plain));
  actor_probe_t finished(5);
  finished.finished = true;
  // This probe carries the wanted unit 5 like the one above; being finished is what rules it out.
  EXPECT_FALSE(is5(finished));

  const vi::is_actors_t some({7, 6, 2});
  EXPECT_EQ(*some.ids, (std::vector<vi::UNIT_ID>{2, 6, 7})) << "kept sorted";
  EXPECT_TRUE(some(odd));
  EXPECT_TRUE(some(six));
  EXPECT_FALSE(some(five));
  EXPECT_FALSE(some(group));
  // The lists 1, 7 and 2, 6, 7 share the 7, which is enough. The group 9, 5, 1 above shares
  // nothing with them.
  EXPECT_TRUE(some(actors_probe_t({1, 7})));
  EXPECT_FALSE(some(finished));
  const std::vector<vi::UNIT_ID> borrowed{1, 5};
  // With the flag set the predicate points at the caller's list instead of copying it, so that
  // list has to outlive the predicate.
  const vi::is_actors_t borrowing(borrowed, true);
  EXPECT_EQ(borrowing.ids.get(), &borrowed);
  EXPECT_TRUE(borrowing(group));
}

TEST(PresentationWaits, ActorCallbackWithoutAnActorCallsNothing) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  int calls = 0;
  // The stage has no actor 42. The command still counts as finished, it only skips its function.
  node_ptr callback = vi::make_actor_callback(&core, 42, [&calls](vi::actor_t&) { ++calls; });
  core.main_node()->push(callback);
  EXPECT_TRUE(callback->finished);
  EXPECT_EQ(calls, 0);
}

}  // namespace VARUNE_TEST_NS
