// The action sequence on the recording presentation: golden traces of
// canonical actions (the timing record, then every command with its start
// time), the holds at the action's end, the outcomes with their log lines
// and deaths, the process-wide serials, and a looping motion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/records/btText.h"
#include "battle/logic/thrown.h"
#include "data/battle_options.h"
#include "data/game_reset.h"
#include "data/info_tables.h"
#include "interface/act/action_sequence.h"
#include "interface/act/motion_table.h"
#include "interface/act/order_link.h"
#include "interface/act/play_context.h"
#include "interface/actors/warp.h"
#include "platform/file_path.h"
#include "tests/platform/folders.h"
#include "tests/support/battle_world.h"
#include "tests/support/golden.h"
#include "tests/support/log_capture.h"
#include "tests/support/rec_presentation.h"
#include "tools/common/valpack.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;
using text_t = varune::basic_string_t<char>;

// A power of two, so summed step times carry no rounding and start times can be compared with
// exact equality.
constexpr double kStep = 1.0 / 64.0;
// Recorded arguments show ids in decimal: 256, 512 and 513.
constexpr vi::UNIT_ID kUser = 0x100;
constexpr vi::UNIT_ID kTarget = 0x200;
constexpr vi::UNIT_ID kOther = 0x201;
// The motion rows below are keyed by these ids in decimal: 0x100 is 256, 0x101 is 257 and
// 0x23000005 is 587202565.
constexpr std::int32_t kSlash = 0x100;
constexpr std::int32_t kSpin = 0x101;
constexpr std::int32_t kSpecial = 0x23000005;

// The motion rows: a slash whose step parts move the user out at the start
// and the ordinary targets back, a spin (looping), the special motion and
// the crash follow-up.
const char* const kMotions = R"({
  "256": { "0": ["SLASH", [0x1, 0.3, null, 0.1, null, 0.25, 1, 0.45], [0x400001, 0.2]] },
  "257": { "0": ["SPIN"] },
  "587202565": { "0": ["TOSS"] },
  "587202563": { "0": ["THROWN"] },
})";

// Builds a row that is zero except for the given offset and value pairs, so a test switches on
// just the bits it names. Offsets are not checked and must lie inside the row.
varune::info::unitinf_t info_row(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
  varune::info::unitinf_t row;
  std::memset(row.bytes, 0, sizeof row.bytes);
  row.bytes[16] = 1;  // one cell
  for (const auto& [at, value] : bytes) row.bytes[at] = value;
  return row;
}

std::string timing_line(const va::timing_record_t& t) {
  char line[512];
  // Seventeen significant digits reproduce a double exactly, so a golden text notices a change in
  // the last bit. Nine such numbers and their labels fit well within the buffer.
  std::snprintf(line, sizeof line,
                "timing point0=%.17g point1=%.17g point2=%.17g point3=%.17g lead=%.17g hit=%.17g start=%.17g "
                "end=%.17g base=%.17g\n",
                t.point0, t.point1, t.point2, t.point3, t.lead, t.hit, t.start, t.end, t.base);
  return line;
}

// Supplies a packed motion table on disk, a small text set and a recorder with known motion
// timings. Tests build an action with attack(), change what they care about, run it through play()
// and then read the recorded calls.
class ActionSequenceTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(valpack::Encode(kMotions, valpack::Options{}, &bytes, &message)) << message;
    root.write("program/data/btMotion.dat", std::string(bytes.begin(), bytes.end()));
    // The table is dropped after the file is written, so that rows kept from an earlier test do
    // not stand in for the new ones.
    va::drop_motion_table();
    // Group 1 holds names looked up by info key, such as 77 for the target and 88 for the user.
    // Group 2 holds the log lines, whose placeholders take those names.
    testsupport::load_battle_texts({{0, {{298, "sc_fanfare"}}},
                                    {1, {{77, "Slime"}, {88, "Arle"}, {55, "Sword"}, {1011, "Box"}}},
                                    {2,
                                     {{105, "<unit> is defeated."},
                                      {106, "It breaks."},
                                      {107, "It runs."},
                                      {141, "<unit> fades."},
                                      {244, "<unit> drops <str>."}}}});
    // The serials and the skip switch outlive a test; starting from zero keeps golden traces
    // independent of the order in which tests run.
    va::motion_serial() = 0;
    va::warp_serial() = 0;
    varune::BtlSkipEnable = 0;
    rec.actors = {kUser, kTarget, kOther};
    // The third number becomes point2 and the fourth, the motion's length, becomes point3. For
    // this motion the action ends at 1.0.
    rec.motion_timings[kUser]["SLASH"] = {0.125, 0.5, 0.625, 1.0, 0.0};
    rec.motion_timings[kUser]["ATTACK0"] = {0.125, 0.25, 0.375, 0.75, 0.0};
    rec.motion_timings[kUser]["THROWN"] = {0.125, 0.25, 0.375, 0.75, 0.0};
    // The second number is the height, which the sphere cameras halve: 2 for the user gives 1, and
    // 1 for the target gives 0.5.
    rec.extents[kUser] = {1.0f, 2.0f};
    rec.extents[kTarget] = {1.0f, 1.0f};
  }
  void TearDown() override {
    va::drop_motion_table();
    varune::bt_text_reset();
    varune::clear_reset_hooks(varune::reset_hook_t::presentation_tables);
    varune::BtlSkipEnable = 0;
  }

  // An enemy (kUser) attacking the player (kTarget) to its right.
  std::unique_ptr<va::action_t> attack(std::int32_t motion_id) {
    auto a = std::make_unique<va::action_t>();
    a->log_serial = 7;
    a->motion_id = motion_id;
    a->user.object_id = kUser;
    a->user.info_key = 88;
    // The action points at the fixture's rows, so a later change to user_row or target_row shows
    // through, and the action must not outlive the fixture.
    a->user.info = &user_row;
    a->user.unit_id = 0x100;
    // Left, top, right and bottom of the single cell (4, 4). The target's rectangle is the
    // neighbouring cell (5, 4).
    a->user.from = a->user.to = {4, 4, 5, 5};
    a->origin_rect = a->user.from;
    a->user_direction = 2;
    va::subject_t t;
    t.object_id = kTarget;
    t.info_key = 77;
    t.info = &target_row;
    // The low byte tells the sides apart: it is set for the player (0x01) and companions (0x02)
    // and zero for a foe (0x100).
    t.unit_id = 0x01;
    t.from = t.to = {5, 4, 6, 5};
    t.direction = 2;
    // A target with a reaction counts as hit; tests reset the pointer to make a miss. The numbers
    // must agree: 20 - 6 = 14.
    t.reaction = std::make_shared<va::hp_change_t>();
    t.reaction->hp = {20.0, 14.0, 20.0, -6.0, false};
    a->targets.push_back(std::move(t));
    return a;
  }
  // Plays one action in a context of its own and drives the timeline.
  va::timing_record_t play(va::action_t& action, int steps = 120) {
    // The timing record is complete once the sequence is built, so tests that need nothing else
    // pass zero steps. The default 120 steps cover 1.875 s, well past an end at 1.0.
    va::timing_record_t timing;
    {
      // The context is closed and destroyed before the timeline runs, so queued commands cannot
      // lean on it. The caller keeps the action alive meanwhile.
      va::play_context_t ctx(&rec);
      va::play_sequence(ctx, action, &timing);
      ctx.close();
    }
    run(steps);
    return timing;
  }
  void run(int steps) {
    for (int i = 0; i < steps; ++i) rec.drive(kStep);
  }
  std::string golden_text(const va::timing_record_t& timing) const { return timing_line(timing) + rec.trace(); }
  // The label must match exactly, the arguments just contain the given text, so "row=45" would
  // also find "row=450". The pointers lead into rec.calls and are void once it is cleared.
  std::vector<const rec_presentation_t::call_t*> all(const std::string& label, const std::string& args = "") const {
    std::vector<const rec_presentation_t::call_t*> out;
    for (const auto& call : rec.calls) {
      if (call.label == label && call.args.find(args) != std::string::npos) out.push_back(&call);
    }
    return out;
  }
  // When a command at time t of track A or B starts: the tracks' first
  // commands (the actor holds on A, the battle hold on B) start with their
  // origin, and a wait of t lets its successor start on the step at which
  // the summed step times reach t.
  double at_a(double t) const { return started("unit_wait") + std::max(0.0, t - kStep); }
  // Needs the battle hold as its origin, so it is of no use while the battle skip is on, when no
  // hold is taken.
  double at_b(double t) const { return started("block_fast_forward") + std::max(0.0, t - kStep); }
  // Looks at the first match: -2 means it was not recorded, -1 that it was recorded but has not
  // run. Both lie below every real start time.
  double started(const std::string& label, const std::string& args = "") const {
    const auto found = all(label, args);
    return found.empty() ? -2.0 : (found[0]->ran ? found[0]->started_at : -1.0);
  }

  void check_next_order(vi::UNIT_ID next_user);
  void check_next_action_stopper(bool warp);

  varune::info::unitinf_t user_row = info_row({});
  varune::info::unitinf_t target_row = info_row({});
  rec_presentation_t rec;
};

// --- 1. golden traces ---

TEST_F(ActionSequenceTest, PlainAttackHittingOneTarget) {
  auto action = attack(kSlash);
  const va::timing_record_t timing = play(*action);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "sequence_plain", golden_text(timing)));
  // Nothing may still be waiting after the run; a hold that is not let go would show here even if
  // the trace matched.
  EXPECT_TRUE(rec.commands_idle());
}

TEST_F(ActionSequenceTest, MotionWithoutEntryPlaysAttack0ForItsLength) {
  // This id has no row in the motion table, so ATTACK0 is played for 0.75 s, the length given to
  // it in SetUp.
  auto action = attack(0x999);
  const va::timing_record_t timing = play(*action);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "sequence_fallback", golden_text(timing)));
  ASSERT_EQ(all("play_named_motion").size(), 1u);
  EXPECT_NE(all("play_named_motion")[0]->args.find("name=\"ATTACK0\" count=0 token=expired seconds=0.75"),
            std::string::npos);
  EXPECT_TRUE(all("step").empty()) << "no part plays";
}

TEST_F(ActionSequenceTest, SpecialMotionNeitherTurnsNorReadsATiming) {
  auto action = attack(kSpecial);
  const va::timing_record_t timing = play(*action);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "sequence_special", golden_text(timing)));
  EXPECT_TRUE(all("face").empty());
  EXPECT_TRUE(all("motion_timing").empty());
  // The smallest positive double is above zero yet vanishes when added to a step time, so the
  // sound still starts right at the track's origin.
  EXPECT_EQ(timing.point2, std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(timing.point1, 0.0);
  EXPECT_EQ(started("sound", "name=\"ef014\""), at_b(0.0));
}

TEST_F(ActionSequenceTest, CrashDelayByDistance) {
  struct case_t {
    float distance;
    float factor;
    double delay;
  };
  // The delay is 0.17 + factor × (distance - 1)^(2/3): for distance 9 and factor 0.1 that is 0.17
  // + 0.1 × 4 = 0.57. The factor is widened from float to match the field's rounding, which is why
  // the closing check allows 1e-7.
  const double far = 0.17 + static_cast<double>(0.1f) * std::pow(8.0, 0.6666666666666666);
  // At distance 1 the extra term is zero. At 0.25 the difference is negative, and a fractional
  // power of it would be NaN, so the delay has to stay at 0.17.
  for (const case_t c : {case_t{1.0f, 0.5f, 0.17}, case_t{0.25f, 0.5f, 0.17}, case_t{9.0f, 0.1f, far}}) {
    auto action = attack(kSlash);
    action->crash = std::make_unique<va::crash_record_t>();
    action->crash->object_id = kTarget;
    action->crash->distance = c.distance;
    action->crash->time_factor = c.factor;
    action->crash->kind = 0;
    const va::timing_record_t timing = play(*action, 0);
    EXPECT_EQ(timing.base, c.delay) << c.distance;
    EXPECT_EQ(timing.lead, 0.125);
    // The delay moves point1, for example 0.125 + 0.17 = 0.295, but not lead or point3. The 0.75
    // is the length of the follow-up THROWN, not the 1.0 of SLASH.
    EXPECT_EQ(timing.point1, 0.125 + c.delay);
    EXPECT_EQ(timing.point3, 0.75);
  }
  EXPECT_NEAR(far, 0.57, 1e-7);
}

TEST_F(ActionSequenceTest, AThrowFliesTheItemSoThatItLandsAtTheHit) {
  constexpr vi::UNIT_ID kItem = 0x300;
  rec.actors.insert(kItem);
  auto action = attack(kSlash);
  auto flight = std::make_shared<varune::battle::logic::throw_flight_t>();
  flight->object_id = kItem;
  flight->start_cell = {4, 4};
  flight->end_cell = flight->rest_cell = {7, 4};
  flight->length = 3.0f;
  // This is the flight's duration, as the recorded "seconds=0.25" shows; the different second
  // value would reveal a mix-up.
  flight->flight_a = 0.25f;
  flight->flight_b = 2.0f;
  action->throw_record = flight;
  const va::timing_record_t timing = play(*action);
  ASSERT_EQ(all("fly").size(), 1u);
  EXPECT_EQ(all("fly")[0]->args, "unit=768 to=(7,4) seconds=0.25");
  // The item is placed twice, at the take-off and again on its resting cell after the flight. The
  // start check below uses the first of them.
  ASSERT_EQ(all("place_at_cell").size(), 2u);
  EXPECT_EQ(all("place_at_cell")[1]->args, "unit=768 cell=(7,4)");
  EXPECT_EQ(started("place_at_cell"), at_b(timing.hit - 0.25)) << "it leaves so as to land at the hit";
  EXPECT_TRUE(rec.commands_idle());
}

TEST_F(ActionSequenceTest, CameraNotAllowedOnlyDropsTheFocusAndStillWaits) {
  auto action = attack(kSlash);
  // Bit 49 asks for a camera move before the action. Refusing it must not shift the timing, so the
  // 0.3 s wait remains on both tracks.
  action->act_record.act_flags = 1ull << 49;
  action->camera_allowed = false;
  const va::timing_record_t timing = play(*action);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "sequence_camera_denied", golden_text(timing)));
  // The only camera move is the return to the remembered focus (the
  // player) once everything has run.
  const auto moves = all("camera_look_at_rect");
  ASSERT_EQ(moves.size(), 1u);
  // 512 is kTarget, the player's id, in decimal.
  EXPECT_NE(moves[0]->args.find("value=512"), std::string::npos) << moves[0]->args;
  EXPECT_GE(moves[0]->started_at, started("play_named_motion") + timing.end);
  EXPECT_TRUE(all("camera_look_at_point").empty());
  EXPECT_EQ(all("make_drop_focus_callback").size(), 2u) << "the action's, then the return's";
  EXPECT_EQ(all("make_wait_time", "seconds=0.29999999999999999").size(), 2u) << "both tracks advance 0.3 s";
  // The user turns only after the camera wait, with two steps (about 0.03 s) allowed for commands
  // that start on the following step.
  EXPECT_NEAR(started("face") - started("make_drop_focus_callback"), 0.3, 2 * kStep);
}

TEST_F(ActionSequenceTest, SphereCamerasAimAtTheCellCentresOfTheParticipants) {
  // Before the action (bits 49 and 61): the user on (4, 4) at half its
  // height 2, the target on (5, 4) at half its height 1; the sphere's centre
  // is their mean.
  {
    auto action = attack(kSlash);
    action->act_record.act_flags = (1ull << 49) | (1ull << 61);
    play(*action);
    const auto looks = all("camera_look_at_point");
    ASSERT_EQ(looks.size(), 1u);
    // The heights 2 / 2 = 1 and 1 / 2 = 0.5 average to 0.75; cells 4 and 5 average to 4.5.
    EXPECT_EQ(looks[0]->args, "point=(4.5,4) height=0.75");
  }
  // Before the hit (bits 50 and 61): the origin's cell at height 0 and the
  // target's.
  rec.calls.clear();
  auto action = attack(kSlash);
  action->act_record.act_flags = (1ull << 50) | (1ull << 61);
  play(*action);
  const auto looks = all("camera_look_at_point");
  ASSERT_EQ(looks.size(), 1u);
  // The point is the same as before the action, so the height tells the two cases apart: (0 + 0.5)
  // / 2 = 0.25.
  EXPECT_EQ(looks[0]->args, "point=(4.5,4) height=0.25");
}

TEST_F(ActionSequenceTest, MissVoiceOnlyWithoutAHit) {
  // This bit of the user's row enables the miss voice. It is set for both halves, so the silence
  // in the second comes from the hit alone.
  user_row = info_row({{0x46, 0x20}});
  {
    auto action = attack(kSlash);
    action->targets[0].reaction.reset();
    const va::timing_record_t timing = play(*action);
    EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "sequence_miss_voice", golden_text(timing)));
    const auto voices = all("speak_list", "(88,0,3)");
    ASSERT_EQ(voices.size(), 1u);
    // The voice waits for the motion's full 1.0 s; the 88 in its arguments is the user's info key.
    EXPECT_EQ(voices[0]->started_at, at_b(1.0));
  }
  rec.calls.clear();
  auto action = attack(kSlash);
  va::subject_t missed = action->targets[0];
  missed.object_id = kOther;
  // Resetting the copy's pointer leaves the first target's shared reaction in place, so the action
  // has one hit and one miss.
  missed.reaction.reset();
  action->targets.push_back(missed);
  play(*action);
  EXPECT_TRUE(all("speak_list", "(88,0,3)").empty()) << "one hit among the targets";
}

TEST_F(ActionSequenceTest, PlayOptionBit1KeepsPoint2BeyondPoint3) {
  // Must be set before play(), which reads the timings while it builds the sequence. Point2 at 1.5
  // now lies beyond the length 1.0 and is cut to it unless the option bit is set.
  rec.motion_timings[kUser]["SLASH"] = {0.25, 0.5, 1.5, 1.0, 0.0};
  auto kept = attack(kSlash);
  kept->play_options = 0x02;
  EXPECT_EQ(play(*kept, 0).point2, 1.5);
  auto clamped = attack(kSlash);
  EXPECT_EQ(play(*clamped, 0).point2, 1.0);
}

// --- 2. holds ---

// The second action's user is a participant of the first: it starts no
// earlier than the first one's end and at most two steps after it.
void ActionSequenceTest::check_next_order(vi::UNIT_ID next_user) {
  auto first = attack(kSlash);
  auto second = attack(kSlash);
  second->user.object_id = next_user;
  // Another target is used so that next_user is the one unit both actions share, and the wait can
  // come from nothing else.
  second->targets[0].object_id = kOther;
  // Both actions go into one context, since the second has to find the first there to be ordered
  // behind it.
  va::play_context_t ctx(&rec);
  va::timing_record_t timing;
  va::play_sequence(ctx, *first, &timing);
  va::play_sequence(ctx, *second);
  ctx.close();
  run(200);
  const auto faces = all("face");
  ASSERT_EQ(faces.size(), 2u);
  // The first action ends at 1.0, which makes this its track's origin plus 63/64 s.
  const double end = at_a(timing.end);
  EXPECT_GE(faces[1]->started_at, end) << next_user;
  EXPECT_LE(faces[1]->started_at, end + 2 * kStep) << next_user;
}

TEST_F(ActionSequenceTest, TheUsersNextActionWaitsForTheEnd) { check_next_order(kUser); }
TEST_F(ActionSequenceTest, TheTargetsNextActionWaitsForTheEnd) { check_next_order(kTarget); }

// Two actions of one non-zero chain key (with the user row's chain bit):
// the second takes the first one's predecessor instead of searching.
TEST_F(ActionSequenceTest, ActionsOfOneChainKeyShareTheirPredecessor) {
  for (const bool chain_bit : {true, false}) {
    user_row = info_row({{0x45, chain_bit ? std::uint8_t{0x40} : std::uint8_t{0}}});
    rec.calls.clear();
    auto first = attack(kSlash);
    auto second = attack(kSlash);
    first->chain_key = second->chain_key = 5;
    // The second action shares no unit with the first, so the chain key is what links them.
    second->user.object_id = kOther;
    second->targets[0].object_id = 0x300;
    va::play_context_t ctx(&rec);
    va::play_sequence(ctx, *first);
    va::play_sequence(ctx, *second);
    // The searches are recorded while the sequences are built, so they can be counted without
    // driving the timeline. With the chain bit one search serves both actions; without it the
    // equal keys have no effect.
    EXPECT_EQ(all("join_after_unit_list").size(), chain_bit ? 1u : 2u) << chain_bit;
    ctx.close();
  }
}

// Keeps what the battle hold watches.
class hold_recorder_t : public rec_presentation_t {
 public:
  vi::node_ptr block_fast_forward(std::weak_ptr<const void> watched) override {
    // A weak pointer does not prolong the hold, so its expiry shows when the sequence let go. The
    // call still goes to the base class to be recorded and played.
    holds.push_back(watched);
    return rec_presentation_t::block_fast_forward(watched);
  }
  std::vector<std::weak_ptr<const void>> holds;
};

TEST_F(ActionSequenceTest, BattleHoldAndExtraHoldEndAfterTheAction) {
  hold_recorder_t hold;
  // This recorder is separate from the fixture's, so the actors and timings prepared in SetUp have
  // to be copied over.
  hold.actors = rec.actors;
  hold.motion_timings = rec.motion_timings;
  auto action = attack(kSlash);
  action->hold_time = 0.5;
  va::play_context_t ctx(&hold);
  va::timing_record_t timing;
  va::play_sequence(ctx, *action, &timing);
  ctx.close();
  ASSERT_EQ(hold.holds.size(), 1u);
  // max(point2, end) + 0.2 = 1.2 s after the start (the first step).
  double released = -1.0;
  double idle = -1.0;
  // Stops once the timeline is idle; the 200 steps bound a hold that does not end, in which case
  // the times stay -1 and the checks fail.
  for (int i = 0; i < 200 && idle < 0.0; ++i) {
    hold.drive(kStep);
    if (released < 0.0 && hold.holds[0].expired()) released = hold.now;
    if (hold.commands_idle()) idle = hold.now;
  }
  // The time is read after the step, hence the extra kStep: the first step already ends at 1/64 s.
  // Point2 is 0.625 and the end 1.0, so the end decides.
  EXPECT_GE(released, kStep + 1.2);
  EXPECT_LE(released, kStep + 1.2 + 2 * kStep);
  // The extra hold keeps the timeline 0.5 s past the end.
  EXPECT_GE(idle, kStep + timing.end + 0.5);
  EXPECT_LE(idle, kStep + timing.end + 0.5 + 3 * kStep);
  // With the battle skip on, no hold is taken.
  hold_recorder_t skip;
  // TearDown switches this off again. The blocker is still made in this mode, although nothing is
  // held.
  varune::BtlSkipEnable = 1;
  auto again = attack(kSlash);
  va::play_context_t ctx2(&skip);
  va::play_sequence(ctx2, *again);
  ctx2.close();
  EXPECT_TRUE(skip.holds.empty());
  bool blocker = false;
  for (const auto& call : skip.calls) blocker |= call.label == "make_fast_forward_blocker";
  EXPECT_TRUE(blocker);
}

void ActionSequenceTest::check_next_action_stopper(bool warp) {
  auto action = attack(kSlash);
  action->user.unit_id = 0x02;  // a companion: the low byte is set
  if (warp) action->warp = vi::make_warp(0, kUser, std::make_shared<varune::battle::warp_route_t>());
  va::play_context_t ctx(&rec);
  va::timing_record_t timing;
  va::play_sequence(ctx, *action, &timing);
  // Keeping the stopper itself allows its watched callback to be observed from outside; expiry of
  // that weak pointer marks the release.
  auto stopper = std::dynamic_pointer_cast<varune::driver::stopper_t>(ctx.scratch_node);
  ASSERT_NE(stopper, nullptr);
  ASSERT_EQ(stopper->watched.size(), 1u);
  ctx.close();
  // The stopper's callback runs at track A's time T and is let go.
  const double expected = warp ? timing.start + 0.005 : std::max(timing.end, timing.start + 0.4);
  double done = -1.0;
  for (int i = 0; i < 200 && done < 0.0; ++i) {
    rec.drive(kStep);
    if (stopper->watched[0].expired()) done = rec.now;
  }
  // Measured from the first command of track A. With a warp the 0.005 s is less than one step, so
  // the release falls practically at the start time; otherwise it waits for the end, or for 0.4 s
  // after the start if that is later.
  EXPECT_NEAR(done - started("unit_wait"), expected, 2 * kStep) << warp;
}

TEST_F(ActionSequenceTest, NextActionStopperReleasesAtTheEnd) { check_next_action_stopper(false); }
TEST_F(ActionSequenceTest, NextActionStopperReleasesSoonWithAWarp) { check_next_action_stopper(true); }

// --- 3. outcomes ---

TEST_F(ActionSequenceTest, DefeatsLogAndDie) {
  auto action = attack(kSlash);
  // The player (HUD) is defeated.
  action->targets[0].defeat_state = 1;
  // A companion: text 105 by the low byte of its kind word.
  va::subject_t valet = action->targets[0];
  // Copied after the defeat state was set, so this subject and those derived from it are defeated
  // as well. Clearing the reaction shows that a defeat is reported without a hit.
  valet.object_id = 0x301;
  valet.info_key = 55;
  valet.unit_id = 0x02;
  valet.reaction.reset();
  action->targets.push_back(valet);
  // A foe: by value_b.
  const std::pair<std::int32_t, const char*> by_value_b[] = {{3, "It breaks."}, {1, "It runs."}};
  // The two foes become 0x400 and 0x401, the ids looked up among the recorded deaths below.
  vi::UNIT_ID id = 0x400;
  for (const auto& [value_b, text] : by_value_b) {
    va::subject_t foe = valet;
    foe.object_id = id++;
    foe.info_key = 77;
    foe.unit_id = 0x100;
    foe.value_b = value_b;
    action->targets.push_back(foe);
  }
  // value_c: no log line; the unset state: no log line, dies at once.
  va::subject_t quiet = valet;
  quiet.object_id = 0x500;
  quiet.unit_id = 0x100;
  quiet.value_c = 2;
  action->targets.push_back(quiet);
  va::subject_t unset = quiet;
  unset.object_id = 0x501;
  // Back to zero, so the minimum value in the defeat state is the sole reason why this one has no
  // log line.
  unset.value_c = 0;
  unset.defeat_state = std::numeric_limits<std::int32_t>::min();
  action->targets.push_back(unset);
  const va::timing_record_t timing = play(*action, 200);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "sequence_defeats", golden_text(timing)));
  std::vector<std::string> lines;
  for (const auto& line : rec.log_lines) lines.push_back(line.text);
  // Names of the player and the companion carry a colour tag. The foes' lines contain no name, and
  // the last two subjects add nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{"[80ffff]Slime[] is defeated.", "[80ffff]Sword[] is defeated.",
                                             "It breaks.", "It runs."}));
  EXPECT_EQ(all("play_motion", "unit=512 kind=5").size(), 1u) << "the player's DEAD motion";
  for (vi::UNIT_ID unit : {0x301u, 0x400u, 0x401u, 0x500u, 0x501u}) {
    EXPECT_EQ(all("dead", "unit=" + std::to_string(unit)).size(), 1u) << unit;
  }
  // 1281 is 0x501 in decimal.
  EXPECT_EQ(all("dead", "unit=1281 at_once=1").size(), 1u) << "the unset entry dies at once";
  EXPECT_TRUE(all("dead", "unit=512").empty()) << "the player is not removed";
  // The player, the companion, two foes, the quiet one and the unset one: those without a log line
  // still have an outcome.
  ASSERT_EQ(action->outcomes.size(), 6u);
}

TEST_F(ActionSequenceTest, OutcomeLogTexts) {
  auto action = attack(kSlash);
  // Key 55 is the dropped item's name, "Sword"; the trailing flag below changes just the colour of
  // that name.
  action->user.trailing_a = 55;
  // This bit selects "fades" and takes precedence: the same value_b of 2 gives the drop line for
  // the ordinary row.
  varune::info::unitinf_t vanishing = info_row({{0x44, 0x02}});
  struct case_t {
    const varune::info::unitinf_t* info;
    std::int32_t value_b;
    std::uint8_t flag;
    const char* text;
  };
  const case_t cases[] = {
      {&vanishing, 2, 0, "Slime fades."},
      {&target_row, 2, 0, "[ff8000]Slime[] drops [ff8000]Sword[]."},
      {&target_row, 2, 1, "[ff8000]Slime[] drops [80ffff]Sword[]."},
      {&target_row, 5, 0, "It breaks."},
      {&target_row, 0, 0, "It runs."},
  };
  for (const case_t& c : cases) {
    va::outcome_entry_t e;
    e.info_key = 77;
    e.info = c.info;
    e.value_b = c.value_b;
    action->user.trailing_flag = c.flag;
    // The text is asked for directly, without playing the action, so the entry needs no more than
    // its key, row and value_b.
    EXPECT_EQ(std::string(va::action_log_text(e, *action).view()), c.text);
  }
}

TEST_F(ActionSequenceTest, Key1011PlaysTheFanfareThenEffect45AndDeferredEntriesLogAtTheEnd) {
  auto action = attack(kSlash);
  va::subject_t& t = action->targets[0];
  t.info_key = 1011;
  // A zero low byte makes this a foe, so value_b 3 chooses its log line.
  t.unit_id = 0x100;
  t.defeat_state = 1;
  t.value_b = 3;
  // Its own motion record: the entry is deferred.
  t.motion = std::make_unique<va::motion_record_t>();
  t.motion->unit = kTarget;
  t.motion->from = {5, 4, 6, 5};
  t.motion->to = {6, 4, 7, 5};
  const va::timing_record_t timing = play(*action, 200);
  const double log = started("post_log");
  EXPECT_EQ(log, at_b(timing.end)) << "logged at the end, not at the hit";
  const auto sounds = all("sound", "sc_fanfare");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_NE(sounds[0]->args.find("volume=1"), std::string::npos);
  EXPECT_EQ(sounds[0]->started_at, log);
  // Sound and log start together, and the effect follows 0.1 s later. That is no whole number of
  // steps, hence the tolerance of one.
  EXPECT_NEAR(started("play_singly_effect", "row=45") - log, 0.1, kStep);
}

TEST_F(ActionSequenceTest, WarpAndMotionSerials) {
  const bool warps[] = {true, true, true, false, true};
  // The number rises with consecutive warps and an action without a warp sets it back, so the
  // fifth action gets 0 again. The fourth entry is a filler that is not compared.
  const std::int32_t serials[] = {0, 1, 2, 0, 0};
  auto route = std::make_shared<varune::battle::warp_route_t>();
  for (std::size_t i = 0; i < 5; ++i) {
    auto action = attack(kSlash);
    // The logic hands the route; the player makes the user's warp from it.
    if (warps[i]) action->warp_route = route;
    play(*action, 0);
    if (warps[i]) {
      ASSERT_TRUE(action->warp) << i;
      EXPECT_EQ(action->warp->value, serials[i]) << i;
      EXPECT_EQ(action->warp->unit, kUser) << i;
      EXPECT_EQ(action->warp->route, route) << i;
      EXPECT_TRUE(action->warp->back) << i;
    } else {
      EXPECT_FALSE(action->warp) << i;
    }
  }
  // The counter holds the next number to hand out: the last warp took 0 after the reset.
  EXPECT_EQ(va::warp_serial(), 1u);
  // Two below the wrap: the next action gets 0xFFFFFFFF, and the one after would get 0. As 0
  // stands for an action without a motion entry, it gets 1.
  va::motion_serial() = 0xFFFFFFFEu;
  auto a = attack(kSlash);
  play(*a, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(a->motion_serial), 0xFFFFFFFFu);
  auto b = attack(kSlash);
  play(*b, 0);
  EXPECT_EQ(b->motion_serial, 1) << "0 is skipped";
  auto none = attack(0x999);
  play(*none, 0);
  EXPECT_EQ(none->motion_serial, 0) << "no motion entry, no serial";
}

// --- 7. looping motions and the self-action ---

TEST_F(ActionSequenceTest, LoopingMotionStillDrainsAndIsLoggedOnce) {
  // An endless length must not reach the timing record, or waits built from it would not finish.
  // The end falls back to point2, 0.625.
  rec.motion_timings[kUser]["SPIN"] = {0.25, 0.5, 0.625, std::numeric_limits<double>::infinity(), 0.0};
  // Has to exist before the first play, because the one message appears then.
  testsupport::LogCapture log;
  auto action = attack(kSpin);
  const va::timing_record_t timing = play(*action, 200);
  EXPECT_TRUE(std::isfinite(timing.point3));
  EXPECT_EQ(timing.end, 0.625);
  EXPECT_TRUE(rec.commands_idle());
  auto again = attack(kSpin);
  play(*again, 200);
  const std::string text = log.utf8();
  // The quotes are part of the search, so the name counts only where the message quotes it.
  const auto first = text.find("\"SPIN\"");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("\"SPIN\"", first + 1), std::string::npos) << "once per motion name";
}

TEST_F(ActionSequenceTest, SelfActionThroughThePresentationLink) {
  testsupport::battle_world_t world;
  auto unit = world.add(0x101, 0x100, 3, 4);
  // The unit comes from the test world, not from SetUp, so the recorder has to be told about it
  // before it plays.
  rec.actors.insert(unit->id);
  // Must come before the call below, which reaches the player through the global presentation
  // link.
  va::install_order_player();
  vi::node_ptr node = varune::battle::presentation().play_self_action(rec, *unit);
  ASSERT_NE(node, nullptr);
  run(120);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "sequence_self", rec.trace()));
  // The link is global; it is cleared so that later tests do not play through it.
  varune::battle::install_presentation_link(nullptr);
}

}  // namespace VARUNE_TEST_NS
