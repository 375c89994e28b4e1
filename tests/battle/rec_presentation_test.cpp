/*
 * Checks the recording presentation that battle tests use in place of a real one. Commands are
 * pushed on a node and start when that node ends; drive() moves time on and lets waits end. The
 * recorder notes label, arguments, parent and whether a command ran, which the tests compare as
 * text. Script requests go to a queue of their own, which run_requests() works off.
 */
#include "tests/support/rec_presentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace VARUNE_TEST_NS {

using testsupport::rec_presentation_t;

TEST(RecPresentation, WaitThenCallbackRunsOnTheSecondDrive) {
  rec_presentation_t rec;
  int runs = 0;
  rec.main_node()->push(rec.make_wait_time(0.5))->push(rec.call([&runs] { ++runs; }));
  // 0.25 twice is exactly 0.5 in binary, so the wait ends on the second drive and its callback
  // runs within that same drive. The third drive shows that it doesn't run again.
  rec.drive(0.25);
  EXPECT_EQ(runs, 0);
  rec.drive(0.25);
  EXPECT_EQ(runs, 1);
  rec.drive(0.25);
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].label, "make_wait_time");
  EXPECT_EQ(rec.calls[0].args, "seconds=0.5");
  EXPECT_EQ(rec.calls[0].parent, "main");
  EXPECT_EQ(rec.calls[1].label, "call");
  // The parent is the label of the command it was pushed on, or "main" for the main node.
  EXPECT_EQ(rec.calls[1].parent, "make_wait_time");
  EXPECT_TRUE(rec.calls[1].ran);
}

TEST(RecPresentation, ZeroNegativeAndNaNWaitsEndOnTheFirstStepInfinityNever) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double seconds : {0.0, -1.0, nan}) {
    rec_presentation_t rec;
    bool ran = false;
    rec.main_node()->push(rec.make_wait_time(seconds))->push(rec.call([&ran] { ran = true; }));
    EXPECT_FALSE(ran) << seconds;  // not when started
    // Even a step of zero seconds ends such a wait. Pushing alone must not, or callbacks would run
    // while the caller is still building its chain.
    rec.drive(0.0);
    EXPECT_TRUE(ran) << seconds;
  }
  rec_presentation_t rec;
  bool ran = false;
  rec.main_node()->push(rec.make_wait_time(inf))->push(rec.call([&ran] { ran = true; }));
  // Ten steps add up to about 1e301, which is huge but finite and so stays below infinity.
  for (int i = 0; i < 10; ++i) rec.drive(1e300);
  EXPECT_FALSE(ran);
}

TEST(RecPresentation, WatchWaitEndsOnTheFirstStepAfterItsObjectExpired) {
  rec_presentation_t rec;
  auto token = std::make_shared<int>(0);
  bool ran = false;
  rec.main_node()->push(rec.make_wait_watch(token))->push(rec.call([&ran] { ran = true; }));
  rec.drive(0.1);
  rec.drive(0.1);
  EXPECT_FALSE(ran);
  // The wait doesn't keep the token alive, so this was the last owner. The end is noticed at a
  // step, which is why nothing has run on the next line.
  token.reset();
  EXPECT_FALSE(ran);
  rec.drive(0.1);
  EXPECT_TRUE(ran);
}

TEST(RecPresentation, SoundKeepsItsNameWhenTheCallersBufferChanges) {
  rec_presentation_t rec;
  char name[8];
  std::strcpy(name, "sc001");
  auto wait = rec.main_node()->push(rec.make_wait_time(0.1));
  wait->push(rec.sound(name, 1.0f));
  // The sound is still held back by the wait, so the recorded name stays right only if it was
  // copied when the command was made.
  std::strcpy(name, "xx999");
  rec.drive(0.1);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[1].label, "sound");
  EXPECT_EQ(rec.calls[1].args, "name=\"sc001\" volume=1");
  EXPECT_TRUE(rec.calls[1].ran);
}

TEST(RecPresentation, CallbacksReleaseWhatTheyHoldWhenRun) {
  rec_presentation_t rec;
  auto object = std::make_shared<int>(5);
  std::weak_ptr<int> watch = object;
  auto wait = rec.main_node()->push(rec.make_wait_time(0.2));
  // The callback becomes the sole owner of the object. It must hold it through the wait and let go
  // once it has run, or objects would live as long as the timeline.
  wait->push(rec.make_callback(std::move(object)));
  rec.drive(0.1);
  EXPECT_FALSE(watch.expired());
  rec.drive(0.1);
  EXPECT_TRUE(watch.expired());
}

TEST(RecPresentation, RecordsArgumentsAndParents) {
  rec_presentation_t rec;
  // None of these commands takes time, so the whole chain runs as it is pushed, without a drive.
  // The unit 0x20000001 is written in decimal as 536870913.
  auto a = rec.main_node()->push(rec.place_at_cell(0x20000001, {3, 4}));
  a->push(rec.face(0x20000001, 2, false, true))->push(rec.show_log(7, varune::basic_string_t<char>("hit"), {}, {}));
  EXPECT_EQ(rec.dump(),
            "place_at_cell(unit=536870913 cell=(3,4)) <- main\n"
            "face(unit=536870913 direction=2 tilt=0 now=1) <- place_at_cell\n"
            "show_log(stamp=7 text=\"hit\" keeper=expired skip=null) <- face\n");
  EXPECT_TRUE(rec.calls[2].ran);
}

TEST(RecPresentation, JoinAfterAUnitWaitsForItsRunningCommands) {
  rec_presentation_t rec;
  auto wait = rec.main_node()->push(rec.make_wait_time(1.0));
  // Queued behind the wait, so it belongs to the unit's unfinished commands until one second has
  // passed.
  wait->push(rec.set_height(0x20000002, 1.5f));
  bool after = false;
  rec.join_after_unit(0x20000002, false)->push(rec.call([&after] { after = true; }));
  rec.drive(0.5);
  EXPECT_FALSE(after);
  rec.drive(0.5);
  // The height runs in the drive before; this extra step of zero seconds gives the join a chance
  // to see that and go on.
  rec.drive(0.0);
  EXPECT_TRUE(after);
}

TEST(RecPresentation, ScriptRequestsQueueAndTheAdvanceWaitHoldsUntilTheyRan) {
  rec_presentation_t rec;
  int first = 0;
  bool after = false;
  auto request = rec.main_node()->push(
      rec.script_request(varune::basic_string_t<char>("kill"), [&first] { ++first; }, {}));
  // Driving alone doesn't get past this wait: the queued request has to be run first, and the next
  // drive then lets the callback through.
  request->push(rec.make_wait_adv())->push(rec.call([&after] { after = true; }));
  ASSERT_EQ(rec.requests.size(), 1u);
  EXPECT_EQ(rec.requests.front().label, "kill");
  rec.drive(0.1);
  EXPECT_FALSE(after);
  rec.run_requests();
  EXPECT_EQ(first, 1);
  rec.drive(0.1);
  EXPECT_TRUE(after);
}

TEST(RecPresentation, MakerRecordsItsSetupAndActorTableAnswers) {
  rec_presentation_t* made = nullptr;
  // The recorder's address is written to `made` when the maker is called. `iface` owns the object,
  // so `made` is good for as long as `iface` lives.
  auto maker = rec_presentation_t::maker(&made);
  varune::Interface::presentation_setup_t setup;
  setup.handle_counter = std::make_shared<std::int32_t>(1);
  auto iface = maker(setup);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->calls.front().label, "make_presentation");
  EXPECT_EQ(made->calls.front().args, "scene=0 holder_3d=0 floor=0 handle_counter=1");
  // Tests fill these tables by hand. What isn't entered answers neutrally: length 0 for "RUN2" and
  // not shown for the second unit.
  made->motion_lengths[0x20000001]["DEAD"] = 1.25;
  made->shown.insert(0x20000001);
  EXPECT_EQ(iface->actor_motion_length(0x20000001, varune::basic_string_t<char>("DEAD")), 1.25);
  EXPECT_EQ(iface->actor_motion_length(0x20000001, varune::basic_string_t<char>("RUN2")), 0.0);
  EXPECT_TRUE(iface->actor_is_shown(0x20000001));
  EXPECT_FALSE(iface->actor_is_shown(0x20000002));
  const auto p = iface->project_to_screen({640.0f, 360.0f}, 0.0f);
  EXPECT_EQ(p.x, 640.0f);
  EXPECT_EQ(p.y, 360.0f);
}

}  // namespace VARUNE_TEST_NS
