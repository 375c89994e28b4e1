// Motion requests, the choice of the running motion, timelines and the
// direct play of the puppet display.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/puppet/display_fixture.h"

namespace VARUNE_TEST_NS {

using namespace varune::puppet;
using puppettest::RecordingPart;

// Every test starts from its own stage, built from motions.txt and a table of animation lengths.
// Make puts a puppet on it, the test drives that puppet with requests, direct plays and Step, and
// Take returns what the puppet told its part since the previous Take. Make must run before a test
// touches the puppet or the part.
class PuppetMotion : public ::testing::Test {
 protected:
  PuppetMotion() : stage(puppettest::ReadTestData("motions.txt")) {
    // The table also decides what can be played: a name that is absent, such as Nothing or Gone,
    // fails to start. It is filled before Make because a puppet already plays its defaults while
    // it is being made.
    stage.lengths = {{"BASIC", 1.0}, {"STAND", 1.0}, {"WALK", 0.5}, {"RUN", 0.5},    {"A", 0.1},
                     {"B", 0.1},     {"C", 0.1},     {"POSE", 1.0}, {"STRIKE", 0.5}, {"RECOVER", 1.0},
                     {"Exact", 0.3}};
  }
  // May be called again in one test; the newest part on the stage is then the one watched. The log
  // already holds the default plays at this point, so tests that don't care about them call Take
  // once to discard them.
  void Make(const char* name = "actor") {
    puppet = puppet_t::make(stage.stage(), 'S', name, 1.0f);
    part = stage.parts.back();
  }
  implement_t& impl() { return *puppet->impl; }

  puppettest::Stage stage;
  std::shared_ptr<puppet_t> puppet;
  RecordingPart* part = nullptr;
};

TEST_F(PuppetMotion, TheDefaultsHoldStandAboveBasic) {
  Make();
  EXPECT_EQ(part->Take(), "play BASIC random; play STAND random") << "STAND, asked second, outranks BASIC";
  // With its length gone STAND is still tried, and therefore logged, but the attempt fails. BASIC
  // is not logged a second time, so it kept running through the failed attempt.
  stage.lengths.erase("STAND");
  Make();
  EXPECT_EQ(part->Take(), "play BASIC random; play STAND random") << "an unplayable STAND gives way";
  EXPECT_EQ(impl().current.lock(), impl().basic_token);
  EXPECT_EQ(impl().requests.size(), 1u) << "the request that could not start left the queue";
}

TEST_F(PuppetMotion, RequestsOfOneKindShareAnEntryAndTheNewerOfEqualPrioritiesPlays) {
  Make();
  part->Take();
  request_token_t walk = puppet->request("WALK", 5, true);
  request_token_t walk_again = puppet->request("WALK", 5, true);
  EXPECT_EQ(walk, walk_again);
  // The tokens returned here and on the next statement are temporaries that die at once, taking
  // their requests with them. The Take that follows discards whatever they played.
  EXPECT_NE(puppet->request("WALK", 5, false), walk) << "the looping flag differs";
  EXPECT_NE(puppet->request("WALK", 6, true), walk) << "the priority differs";
  part->Take();
  request_token_t only = puppet->request("WALK", 7, true);
  // The first token still holds the shared request, so dropping this copy removes nothing.
  // Priority 7 outranks its 5 in any case.
  walk_again.reset();
  stage.Step(0.1);
  EXPECT_EQ(impl().current.lock(), only);
  part->Take();

  request_token_t a = puppet->request("WALK", 20, true);
  request_token_t b = puppet->request("RUN", 20, true);
  EXPECT_EQ(part->Take(), "play WALK random; play RUN random");
  stage.Step(0.3);
  b.reset();
  stage.Step(0.1);
  EXPECT_EQ(part->Take(), "play WALK random") << "the older one starts again from its start";
  EXPECT_EQ(impl().current.lock(), a);
}

TEST_F(PuppetMotion, ANameMissingEverywherePlaysTheAnimationOfThatExactNameOrIsDropped) {
  Make();
  part->Take();
  request_token_t exact = puppet->request("Exact", 3, false);
  EXPECT_EQ(part->Take(), "play Exact") << "a synthetic part of the name as given";
  request_token_t none = puppet->request("Nothing", 4, false);
  // Priority 4 outranks the running 3, so the name is tried first; after the failure the running
  // motion is not restarted.
  EXPECT_EQ(part->Take(), "play Nothing") << "dropped at once; the running one stays";
  EXPECT_TRUE(none) << "the token stays valid";
  EXPECT_EQ(impl().current.lock(), exact);
  EXPECT_EQ(impl().entry->synthetic_own.count(varune::string_t("Nothing")), 1u);
  // A direct play of a missing name plays it once.
  EXPECT_FALSE(puppet->play_direct("Gone", 0.0).first);
  EXPECT_EQ(part->Take(), "play_repeat Gone at 0.000 x1");
}

TEST_F(PuppetMotion, MissingPartsAreBorrowedFromTheKindsDefaultEntry) {
  Make();
  part->Take();
  EXPECT_TRUE(puppet->play_direct("BORROWED", 0.0).first);
  EXPECT_EQ(part->Take(), "play RUN");
  // 0.4 is not the 0.5 that the length table gives RUN, so borrowing the part does not bring in
  // the length of the borrowed animation.
  EXPECT_DOUBLE_EQ(puppet->timeline_length("BORROWED"), 0.4);
  EXPECT_DOUBLE_EQ(impl().resolve_motion("BORROWED", false).timing.mark_l, 0.1) << "its own timing stays";
  EXPECT_TRUE(puppet->play_direct("GUEST", 0.0).first);
  EXPECT_EQ(part->Take(), "play WALK");
}

TEST_F(PuppetMotion, TimelinesSpaceThePartsAndMarkTheirEnd) {
  Make();
  anime_inf_t& steps = impl().resolve_motion("STEPS", false);
  std::vector<double> times;
  for (const auto& [t, p] : steps.timeline) times.push_back(t);
  // Three parts give four entries, because the end is an entry of its own.
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times[0], 0.0);
  EXPECT_EQ(times[1], 0.2);
  EXPECT_EQ(times[2], 0.2 + 0.2);
  // Written as a sum so that the expected value is rounded the same way as durations added one
  // after another, which the exact comparison needs.
  EXPECT_EQ(times[3], 0.2 + 0.2 + 0.3);
  EXPECT_EQ(std::prev(steps.timeline.end())->second.mask, anime_part_t::kEnd);
  EXPECT_EQ(puppet->timeline_length("STEPS"), 0.2 + 0.2 + 0.3);
  // A counted part with an offset: 2 plays of 0.5 s from 0.25 s last 0.75 s.
  EXPECT_DOUBLE_EQ(puppet->timeline_length("COUNTED"), 0.75);
  EXPECT_TRUE(std::isinf(puppet->timeline_length("FOREVER"))) << "a last part without a duration";

  part->Take();
  auto [started, timing] = puppet->play_direct("STEPS", 0.0);
  EXPECT_TRUE(started);
  EXPECT_EQ(timing->length, 0.2 + 0.2 + 0.3);
  EXPECT_EQ(part->Take(), "play A");
  stage.Step(0.2);
  EXPECT_EQ(part->Take(), "play B");
  stage.Step(0.2);
  EXPECT_EQ(part->Take(), "play C");
  stage.Step(0.3);
  EXPECT_EQ(part->Take(), "play STAND random") << "the end gives control back to the queue";
}

TEST_F(PuppetMotion, AZeroDurationPartAndTheNextApplyInOneAdvanceInOrder) {
  Make();
  part->Take();
  EXPECT_TRUE(puppet->play_direct("ZERO", 0.0).first);
  // Both plays are logged by play_direct itself, before any Step, and B comes last so that it is
  // the one left showing.
  EXPECT_EQ(part->Take(), "play A; play B");
}

TEST_F(PuppetMotion, ALastPartWithoutADurationLastsForEverUntilAReselect) {
  Make();
  part->Take();
  EXPECT_TRUE(puppet->play_direct("FOREVER", 0.0).first);
  EXPECT_EQ(part->Take(), "play POSE");
  request_token_t walk = puppet->request("WALK", 9, true);
  for (int i = 0; i < 100; ++i) stage.Step(10.0);
  EXPECT_EQ(part->Take(), "") << "a direct play is not interrupted and never ends";
  EXPECT_TRUE(impl().running->direct);
  // Finished means only that the timeline has nothing left to apply; the motion still holds the
  // puppet, and the waiting WALK gets its turn only through the reselect.
  EXPECT_TRUE(impl().running->finished);
  impl().reselect(false);
  EXPECT_EQ(part->Take(), "play WALK random");
}

TEST_F(PuppetMotion, AFollowUpPlaysAfterTheDirectMotionAndIsLetGoSoonAfter) {
  Make();
  part->Take();
  EXPECT_TRUE(puppet->play_direct("STRIKE", 0.0).first);
  EXPECT_EQ(part->Take(), "play STRIKE");
  ASSERT_TRUE(impl().follow);
  // Two quarters add up to exactly 0.5, the length of STRIKE, so the second step lands on its end
  // without a rounding error.
  stage.Step(0.25);
  stage.Step(0.25);
  EXPECT_EQ(part->Take(), "play RECOVER") << "priority 0 outranks STAND";
  stage.Step(0.05);
  EXPECT_EQ(part->Take(), "");
  stage.Step(0.05);
  EXPECT_FALSE(impl().follow);
  // RECOVER is 1.0 long in the table, so its release does not wait for the animation to end.
  EXPECT_EQ(part->Take(), "play STAND random") << "let go 0.1 s later";
}

TEST_F(PuppetMotion, ReselectWithForceRestartsTheRunningMotion) {
  Make();
  part->Take();
  impl().reselect(false);
  EXPECT_EQ(part->Take(), "");
  // Without force an unchanged choice is left running; with force the same motion starts over.
  impl().reselect(true);
  EXPECT_EQ(part->Take(), "play STAND random");
}

TEST_F(PuppetMotion, AMotionThatEndsWithoutRestartStopsUntilTheChoiceChanges) {
  Make();
  part->Take();
  request_token_t steps = puppet->request("STEPS", 3, false);
  EXPECT_EQ(part->Take(), "play A");
  // One step passes all the remaining entries at 0.2, 0.4 and 0.7, and each is applied in order
  // instead of only the last.
  stage.Step(1.0);
  EXPECT_EQ(part->Take(), "play B; play C; stop");
  EXPECT_FALSE(impl().running);
  stage.Step(1.0);
  // The held request still outranks STAND, so the defaults do not come back either.
  EXPECT_EQ(part->Take(), "") << "the request stays and is not played again";
}

TEST_F(PuppetMotion, ACallbackThatChangesTheChoiceMidAdvanceActsAfterTheAdvance) {
  Make();
  part->Take();
  request_token_t call = puppet->request("CALL", 5, true);
  // Declared outside the callback because the request lives only as long as its token; a local one
  // would be gone before the advance ended.
  request_token_t run;
  std::vector<std::string> seen;
  impl().event_callback_fn = [&](void* who, int id, double value) {
    seen.push_back(std::to_string(id) + " " + std::to_string(value));
    EXPECT_EQ(who, puppet.get());
    run = puppet->request("RUN", 10, true);
    call.reset();  // the running motion's request dies while its events fire
    EXPECT_EQ(part->Take(), "") << "nothing new starts inside the advance";
  };
  EXPECT_EQ(part->Take(), "play WALK random");
  stage.Step(0.2);
  EXPECT_EQ(seen, std::vector<std::string>{"5 0.500000"});
  EXPECT_EQ(part->Take(), "play RUN random");
  EXPECT_EQ(impl().current.lock(), run);
}

TEST_F(PuppetMotion, AMotionBiasOverridesTheDefaultWhileItPlays) {
  Make();
  request_token_t biased = puppet->request("BIASED", 5, true);
  // A step of zero length recomputes the bias without moving the motion on.
  stage.Step(0.0);
  EXPECT_FLOAT_EQ(impl().depth_bias, 3.0f);
  auto override_token = std::make_shared<float>(-1.0f);
  impl().add_bias_override(override_token);
  stage.Step(0.0);
  EXPECT_FLOAT_EQ(impl().depth_bias, 0.0f) << "-1 counts as 0 and still overrides";
  // Additions and overrides last as long as their shared pointer: once this one is released, the
  // motion's own 3 counts again and the addition makes it 3.5.
  override_token.reset();
  auto add = std::make_shared<float>(0.5f);
  impl().add_bias_addition(add);
  stage.Step(0.0);
  EXPECT_FLOAT_EQ(impl().depth_bias, 3.5f);
  biased.reset();
  stage.Step(0.0);
  EXPECT_FLOAT_EQ(impl().depth_bias, 1.5f) << "back to the default bias 1 with the addition";
}

}  // namespace VARUNE_TEST_NS
