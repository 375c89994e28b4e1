// The movement orders and the busy chain: step timing by rhythm and speed,
// runs on the spot, immediate placement, and how consecutive busy orders
// overlap on the timeline.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/describe.h"
#include "battle/act/orders.h"
#include "interface/act/busy_chain.h"
#include "interface/act/move_orders.h"
#include "interface/act/play_context.h"
#include "tests/support/rec_presentation.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;

// One sixty-fourth is exact in binary, so repeated sums of it gather no rounding error and start
// times can be compared with plain equality.
constexpr double kStep = 1.0 / 64.0;
// As the seconds of an order this means that no length was given, and the step time then comes
// from speed and rhythm.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sixty-four steps make one second, so 30 steps cover about 0.47 s, 80 cover 1.25 s and 120 cover
// 1.875 s. Pick a count longer than the whole chain under test, or its late commands stay
// unstarted.
void run_steps(rec_presentation_t& rec, int steps) {
  for (int i = 0; i < steps; ++i) rec.drive(kStep);
}

// Start times of the calls with that label and (a part of) arguments, in
// call order (-1: never started).
std::vector<double> starts(const rec_presentation_t& rec, const std::string& label, const std::string& args = "") {
  std::vector<double> out;
  for (const auto& call : rec.calls) {
    // An empty args text is found at position 0 and so matches any arguments. Unstarted calls keep
    // their entry, which lets a test count what was recorded before it drives the clock.
    if (call.label == label && call.args.find(args) != std::string::npos) out.push_back(call.ran ? call.started_at : -1.0);
  }
  return out;
}

// The rhythm flag also makes the unit the followed one; without it follow_unit is 0. The target
// cell is the same for all steps, so the direction alone tells straight (even) from diagonal
// (odd).
std::shared_ptr<va::move_t> step_of(vi::UNIT_ID unit, std::int32_t direction, double seconds = kNaN,
                                    bool rhythm = false, std::int32_t speed = 0) {
  auto m = std::make_shared<va::move_t>();
  m->unit = unit;
  m->direction = direction;
  m->to = {1, 1};
  m->seconds = seconds;
  m->rhythm = rhythm;
  m->speed = speed;
  m->follow_unit = rhythm ? unit : 0;
  return m;
}

// The rhythm state is 0 for none yet, -1 after a straight rhythm step and 1 after a diagonal one.
// Steps with the rhythm flag set it; the others read it and leave it as it was.
TEST(MoveOrders, StepDurationsByRhythmSpeedAndGivenSeconds) {
  // Scales the steps without the rhythm flag; those with it last their exact time.
  const double k = 0.9999;
  struct case_t {
    const char* what;
    std::int32_t rhythm_before;
    std::int32_t direction;
    double seconds;
    bool rhythm;
    std::int32_t speed;
    double expected;
    std::int32_t rhythm_after;
  };
  // Without given seconds the base is 0.25 s. A straight step after a diagonal one takes 0.25 *
  // sqrt(2) = 0.35355, a diagonal after a straight one 0.25 / sqrt(2) = 0.17678, both then times
  // k. Given seconds override the speed: 0.5 on a diagonal at speed 2 is 0.5 / sqrt(2), without
  // the 0.3233 factor.
  const case_t cases[] = {
      {"followed unit, straight", 0, 2, kNaN, true, 0, 0.25, -1},
      {"followed unit, diagonal after straight", -1, 3, kNaN, true, 0, 0.25, 1},
      {"straight after a diagonal rhythm step", 1, 2, kNaN, false, 0, 0.3535533905932738 * k, 1},
      {"diagonal after a straight rhythm step", -1, 1, kNaN, false, 0, 0.17677669529663687 * k, -1},
      {"diagonal after a diagonal rhythm step", 1, 5, kNaN, false, 0, 0.25 * k, 1},
      {"no rhythm yet", 0, 3, kNaN, false, 0, 0.25 * k, 0},
      {"speed 1", 0, 2, kNaN, false, 1, 0.25 * 0.49 * k, 0},
      {"speed 2", 0, 2, kNaN, false, 2, 0.25 * 0.3233333333333333 * k, 0},
      {"given seconds on a diagonal, rhythm", 0, 1, 0.5, true, 2, 0.5 / std::sqrt(2.0), 1},
      {"given seconds on a diagonal", 0, 7, 0.5, false, 2, 0.5 / std::sqrt(2.0) * k, 0},
      {"given seconds straight", -1, 4, 0.5, false, 1, 0.5 * k, -1},
  };
  for (const case_t& c : cases) {
    // step_duration takes the state by reference and may change it, so each row works on its own
    // copy.
    std::int32_t rhythm = c.rhythm_before;
    const auto order = step_of(7, c.direction, c.seconds, c.rhythm, c.speed);
    EXPECT_DOUBLE_EQ(va::step_duration(*order, rhythm), c.expected) << c.what;
    EXPECT_EQ(rhythm, c.rhythm_after) << c.what;
  }
}

TEST(MoveOrders, PlayedStepsKeepTheRhythmUntilATurnEndResetsIt) {
  // The rhythm is shared state that outlives a test, so it is cleared before playing and again at
  // the end.
  va::move_rhythm() = 0;
  rec_presentation_t rec;
  auto reset = std::make_shared<va::turnend_t>();
  reset->reset_rhythm = true;
  // The first step is diagonal and sets the rhythm to 1, so the straight step of unit 2 is
  // stretched by sqrt(2). After the reset the same step falls back to the plain 0.25 s.
  va::play_orders(rec, {step_of(1, 3, kNaN, true), step_of(2, 2), reset, step_of(2, 2)});
  const auto& runs = rec.calls;
  std::vector<std::string> seconds;
  for (const auto& call : runs) {
    // Cuts from "seconds=" to the end of the text, so the comparisons below need it to be the last
    // argument.
    if (call.label == "run") seconds.push_back(call.args.substr(call.args.find("seconds=")));
  }
  ASSERT_EQ(seconds.size(), 3u);
  EXPECT_EQ(seconds[0], "seconds=0.25");
  EXPECT_EQ(seconds[1], "seconds=" + va::describe_number(0.3535533905932738 * 0.9999));
  EXPECT_EQ(seconds[2], "seconds=" + va::describe_number(0.25 * 0.9999));
  // The last step has no rhythm flag, so the reset value is still in place.
  EXPECT_EQ(va::move_rhythm(), 0);
  // The followed unit's step turns the camera to it first.
  EXPECT_EQ(starts(rec, "make_focus_callback").size(), 1u);
  va::move_rhythm() = 0;
}

TEST(MoveOrders, AHeldStepKeepsTheBattleUntilItsRunHasRun) {
  va::move_rhythm() = 0;
  rec_presentation_t rec;
  // A length of 0.25 s is 16 steps, well inside the 30 driven below.
  auto m = step_of(1, 2, 0.25);
  m->hold = true;
  va::play_orders(rec, {m});
  // "hold_battle" is the first command of the step; the token ends after
  // the run.
  ASSERT_EQ(starts(rec, "block_fast_forward").size(), 1u);
  std::string dump = rec.dump();
  // Checked before the clock moves: the token must still be held at this point.
  EXPECT_NE(dump.find("block_fast_forward(watched=live)"), std::string::npos) << dump;
  run_steps(rec, 30);
  bool expired = false;
  for (const auto& call : rec.calls) {
    if (call.label == "make_callback" && call.ran) expired = true;
  }
  EXPECT_TRUE(expired);
}

TEST(MoveOrders, RunOnTheSpotLastsByTheRun2Length) {
  struct case_t {
    double length;
    double expected;
  };
  // The length is halved at 2.0, cut to three quarters at 0.5 and kept whole at 0.3; a zero length
  // gives a zero run.
  for (const case_t c : {case_t{2.0, 1.0}, case_t{0.5, 0.375}, case_t{0.3, 0.3}, case_t{0.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(va::still_duration(c.length), c.expected) << c.length;
    rec_presentation_t rec;
    // Must be set before play_orders, because the waits built from it are already recorded when
    // that call returns.
    rec.motion_lengths[5]["RUN2"] = c.length;
    auto still = std::make_shared<va::still_t>();
    still->unit = 5;
    still->direction = -1;
    va::play_orders(rec, {still});
    EXPECT_TRUE(starts(rec, "face").empty()) << "direction -1 does not turn";
    EXPECT_EQ(starts(rec, "play_motion", "kind=109").size(), 1u);
    std::size_t rest = 0, run = 0;
    for (const auto& call : rec.calls) {
      if (call.label != "make_wait_time") continue;
      // The comparison adds 0 or 1. No expected run length equals this fixed rest, so one wait
      // cannot be counted as both.
      rest += call.args == "seconds=0.27499999999999997";
      run += call.args == "seconds=" + va::describe_number(c.expected);
    }
    EXPECT_EQ(rest, 1u);
    EXPECT_EQ(run, 1u) << c.length;
    // The run's token goes d seconds after the done token.
    run_steps(rec, 120);
    EXPECT_TRUE(rec.commands_idle()) << c.length;
    const auto callbacks = starts(rec, "make_callback");
    ASSERT_EQ(callbacks.size(), 2u);
    // The callbacks come in call order, the done token first. The gap may not be shorter than the
    // run, and the upper bound leaves three steps, about 0.047 s, for commands that start on the
    // next tick.
    EXPECT_GE(callbacks[1] - callbacks[0], c.expected) << c.length;
    EXPECT_LE(callbacks[1] - callbacks[0], c.expected + 3 * kStep) << c.length;
  }
  rec_presentation_t rec;
  auto still = std::make_shared<va::still_t>();
  still->unit = 5;
  still->direction = 6;
  va::play_orders(rec, {still});
  EXPECT_EQ(starts(rec, "face", "direction=6").size(), 1u);
}

TEST(MoveOrders, ImmediateMoveLandsForeverAndHandsOnItsPredecessor) {
  rec_presentation_t rec;
  auto imm = std::make_shared<va::imm_move_t>(1);
  imm->unit = 9;
  imm->follow_chain = true;
  imm->wait_idle = false;
  imm->moved_unit = 9;
  imm->to = {3, 4};
  imm->direction = 2;
  auto next = std::make_shared<va::log_t>(1);
  next->unit = 9;
  next->follow_chain = true;
  next->wait_idle = false;
  next->text = varune::basic_string_t<char>("after");
  va::play_orders(rec, {imm, next});
  const std::string dump = rec.dump();
  // The number is the largest float printed as a double, which serves as an endless duration.
  EXPECT_NE(dump.find("subside(unit=9 seconds=3.4028234663852886e+38)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("place_at_cell(unit=9 cell=(3,4))"), std::string::npos) << dump;
  run_steps(rec, 1);
  // The next order of the chain starts with the turn, not after the landing.
  const auto face = starts(rec, "face");
  const auto log = starts(rec, "show_log");
  ASSERT_EQ(face.size(), 1u);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(face[0], log[0]);
}

TEST(BusyChain, StepsOfDifferentUnitsRunTogetherAndOneUnitsStepsFollowEachOther) {
  va::move_rhythm() = 0;
  rec_presentation_t rec;
  // The two steps of unit 1 need 1.0 s if they run one after the other, and the 80 steps driven
  // next cover 1.25 s.
  va::play_orders(rec, {step_of(1, 2, 0.5), step_of(2, 4, 0.5), step_of(3, 6, 0.5), step_of(1, 2, 0.5)});
  run_steps(rec, 80);
  const auto runs = starts(rec, "run");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[1], runs[2]);
  // The second step of unit 1 joins after its first run, found in the main
  // container (the recording's commands end on the step they start, so it
  // starts on the same step).
  EXPECT_GE(runs[3], runs[0]);
  std::vector<std::string> searches;
  for (const auto& call : rec.calls) {
    // A prefix test, so that both the plain search and its "_main" variant are collected in one
    // ordered list.
    if (call.label.rfind("join_after_unit_list", 0) == 0) searches.push_back(call.label + " " + call.args);
  }
  EXPECT_EQ(searches, (std::vector<std::string>{"join_after_unit_list units=[1]", "join_after_unit_list units=[2]",
                                                "join_after_unit_list units=[3]",
                                                "join_after_unit_list_main units=[1]"}));
}

TEST(BusyChain, NoteAndStopperFollowTheContext) {
  rec_presentation_t rec;
  // The context is built by hand here, so the chain functions can be called one at a time without
  // play_orders.
  va::play_context_t ctx(&rec);
  // Steps of different units: from the second on the previous unit is 0.
  EXPECT_EQ(va::note_busy_unit(ctx, 1, 10, 0).previous, 0u);
  const va::busy_note_t second = va::note_busy_unit(ctx, 1, 11, 0);
  EXPECT_EQ(second.previous, 0u);
  EXPECT_FALSE(second.chained);
  // Unit 11 came in between, yet unit 10 counts as chained: the whole run of steps is remembered,
  // not just the last unit.
  EXPECT_TRUE(va::note_busy_unit(ctx, 1, 10, 0).chained);
  // An action reports the previous unit and ends the run of steps.
  const va::busy_note_t action = va::note_busy_unit(ctx, 2, 12, 5);
  EXPECT_EQ(action.previous, 10u);
  EXPECT_TRUE(ctx.moved_units.empty());
  EXPECT_EQ(ctx.busy_key, 5);
  // Without a stopper only the chain end is recorded.
  vi::node_ptr pred = rec.main_node()->push(rec.make_wait_time(0.0));
  // Kept as a copy because join_busy_stopper takes the predecessor by reference and may replace
  // it.
  vi::node_ptr before = pred;
  va::join_busy_stopper(ctx, pred, 12, false, false);
  EXPECT_EQ(pred, before);
  EXPECT_EQ(ctx.chain_ends[12], before);
  // With one, the new stopper waits for the old one and the predecessor.
  ctx.join_stopper = std::make_shared<varune::driver::stopper_t>();
  va::join_busy_stopper(ctx, pred, 12, false, false);
  EXPECT_NE(pred, before);
  EXPECT_NE(std::dynamic_pointer_cast<varune::driver::stopper_t>(pred), nullptr);
  EXPECT_EQ(ctx.chain_ends[12], pred);
}

TEST(BusyChain, AfterAMirrorTheNextBusyOrderSearchesTheMainContainer) {
  rec_presentation_t rec;
  va::play_context_t ctx(&rec);
  // A nonzero value sends one search to the main container, and that search sets it back to 0.
  ctx.search_main = 4;
  va::busy_move_predecessor(ctx, 3);
  EXPECT_EQ(ctx.search_main, 0);
  std::size_t main_searches = 0;
  // Compared for equality, since the plain label is a prefix of this one and a prefix test would
  // mix the two.
  for (const auto& call : rec.calls) main_searches += call.label == "join_after_unit_list_main";
  EXPECT_EQ(main_searches, 1u);
  // The next one searches the second container again.
  va::busy_move_predecessor(ctx, 5);
  std::size_t second_searches = 0;
  for (const auto& call : rec.calls) second_searches += call.label == "join_after_unit_list";
  EXPECT_EQ(second_searches, 1u);
  // Through the mirror order itself.
  rec_presentation_t rec2;
  auto mirror = std::make_shared<va::mirror_t>();
  mirror->target = 8;
  mirror->wait_idle = false;
  va::play_orders(rec2, {mirror, step_of(8, 2, 0.25)});
  // The counter still holds the result of the first recording.
  main_searches = 0;
  for (const auto& call : rec2.calls) main_searches += call.label == "join_after_unit_list_main";
  EXPECT_EQ(main_searches, 1u);
}

}  // namespace VARUNE_TEST_NS
