// Unit reactions: the knock lift, the reaction delay, the HP pop-ups with
// an absorbed part, motion records of pushed units, and the voices.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "interface/act/action_sequence.h"
#include "interface/act/reactions.h"
#include "tests/support/rec_presentation.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;

// A power of two, so step times add up without rounding and start times can be compared for
// equality.
constexpr double kStep = 1.0 / 64.0;

// A recorder with the two timing tracks that react_at and voice_at schedule on. The member order
// matters: origin and tracks are built from rec, and tracks from origin, so rec must stay first
// and tracks last.
struct track_stage_t {
  rec_presentation_t rec;
  vi::node_ptr origin = rec.main_node()->push(rec.make_wait_time(0.0));
  // Both tracks start at the same zero-length wait, so a delay scheduled on either one counts from
  // the same moment.
  va::timing_tracks_t tracks{va::timing_track_t(&rec, origin), va::timing_track_t(&rec, origin)};
  void run(int steps) {
    for (int i = 0; i < steps; ++i) rec.drive(kStep);
  }
  // Gives pointers into rec.calls, not copies, so collect them after the last run of the stage.
  std::vector<const rec_presentation_t::call_t*> all(const std::string& label) const {
    std::vector<const rec_presentation_t::call_t*> out;
    for (const auto& call : rec.calls) {
      if (call.label == label) out.push_back(&call);
    }
    return out;
  }
};

// Builds a change whose delta always agrees with its two ends: 10 to 4 gives -6.
std::shared_ptr<va::hp_change_t> change_of(double before, double after, double maximum) {
  auto c = std::make_shared<va::hp_change_t>();
  c->hp.before = before;
  c->hp.after = after;
  c->hp.maximum = maximum;
  c->hp.delta = after - before;
  c->gauge_kind = 2;
  return c;
}

TEST(Reactions, KnockLiftByDirection) {
  // The lift falls from 5 at direction 0 to 1 at direction 4, equal on both sides (1 and 7, 3 and
  // 5). The values -1 and 9 lie outside 0 to 7 and get the same 3 as the sideways 2 and 6.
  const std::pair<std::int32_t, float> cases[] = {{0, 5.0f}, {1, 4.0f}, {7, 4.0f}, {3, 2.0f}, {5, 2.0f},
                                                  {4, 1.0f}, {-1, 3.0f}, {2, 3.0f}, {6, 3.0f}, {9, 3.0f}};
  for (const auto& [direction, lift] : cases) EXPECT_EQ(va::knock_lift(direction), lift) << direction;
}

TEST(Reactions, DelayByTheReactionFlagByte) {
  va::timing_record_t rec;
  rec.point0 = 0.25;
  rec.hit = 1.25;
  // hit - point0 is 1.25 - 0.25 = 1.0, and bits 29, 30 and 31 expect the whole, a half and a
  // quarter of it. With bits 29 and 31 both set, bit 29 decides. No bit means no delay.
  const std::pair<std::uint64_t, double> cases[] = {
      {0, 0.0}, {1ull << 29, 1.0}, {1ull << 30, 0.5}, {1ull << 31, 0.25}, {(1ull << 29) | (1ull << 31), 1.0}};
  for (const auto& [bits, delay] : cases) {
    va::action_t action;
    action.act_record.act_flags = bits;
    EXPECT_EQ(va::reaction_delay(action, rec), delay) << bits;
  }
}

TEST(Reactions, HpChangeWithAnAbsorbedPart) {
  const va::rect_t rect{2, 3, 3, 4};
  {
    // A change of 3 taken whole by the extra part: no first pop-up, 3
    // after 0.4 s, pred.
    track_stage_t s;
    // The delta is 3 and the extra part is 3, which leaves 3 - 3 = 0 for the first pop-up. Nothing
    // is pushed for it, so the caller gets its own predecessor back.
    auto change = change_of(7.0, 10.0, 10.0);
    vi::node_ptr out = va::show_hp_change(s.rec, s.origin, 0x200, 0x01, rect, rect, change.get(), false, 3.0);
    EXPECT_EQ(out, s.origin);
    s.run(40);
    const auto pops = s.all("show_popup_number");
    ASSERT_EQ(pops.size(), 1u);
    EXPECT_NE(pops[0]->args.find("amount=3 "), std::string::npos) << pops[0]->args;
    // A 0.4 s wait is 25.6 steps and so ends on the 26th: 26 / 64 = 0.40625.
    EXPECT_DOUBLE_EQ(pops[0]->started_at - s.all("set_hp")[0]->started_at, 0.40625);
    EXPECT_EQ(s.all("set_footer_hp").size(), 1u);
  }
  {
    // Partly absorbed: the rest first, the absorbed part 0.4 s later.
    track_stage_t s;
    auto change = change_of(10.0, 4.0, 10.0);
    vi::node_ptr out = va::show_hp_change(s.rec, s.origin, 0x200, 0x02, rect, rect, change.get(), true, 2.0);
    EXPECT_NE(out, s.origin);
    s.run(40);
    const auto pops = s.all("show_popup_number");
    ASSERT_EQ(pops.size(), 2u);
    // The extra part is taken off the delta: -6 - 2 = -8. The later pop-up of 2 brings the sum
    // back to the real change of -6.
    EXPECT_NE(pops[0]->args.find("amount=-8 "), std::string::npos) << pops[0]->args;
    EXPECT_NE(pops[0]->args.find("negative_zero=1"), std::string::npos) << "the passive flag";
    EXPECT_NE(pops[1]->args.find("amount=2 "), std::string::npos) << pops[1]->args;
    EXPECT_EQ(s.all("set_valet_hp").size(), 1u);
    EXPECT_TRUE(s.all("set_hp").empty());
  }
  {
    // Without a record: no display, no gauge, still the extra pop-up.
    track_stage_t s;
    // The extra amount comes in as its own argument, so its pop-up does not depend on the change
    // record.
    vi::node_ptr out = va::show_hp_change(s.rec, s.origin, 0x200, 0x01, rect, rect, nullptr, false, 5.0);
    EXPECT_EQ(out, s.origin);
    s.run(40);
    EXPECT_TRUE(s.all("set_hp").empty());
    EXPECT_TRUE(s.all("set_footer_hp").empty());
    ASSERT_EQ(s.all("show_popup_number").size(), 1u);
    EXPECT_NE(s.all("show_popup_number")[0]->args.find("amount=5 "), std::string::npos);
  }
}

TEST(Reactions, ASubjectReactionEndsWithAWaitAndPushedUnitsPopBehindThem) {
  track_stage_t s;
  va::action_t action;
  va::subject_t target;
  target.object_id = 0x200;
  target.unit_id = 0x100;
  target.from = target.to = {4, 4, 5, 5};
  target.reaction = change_of(10.0, 6.0, 10.0);
  // Pushed in direction 2 (+x) but standing still: the pop-up shows
  // between its cell and the one behind it.
  target.motion = std::make_unique<va::motion_record_t>();
  target.motion->unit = 0x201;
  target.motion->from = target.motion->to = {6, 4, 7, 5};
  target.motion->direction = 2;
  target.motion->change = *change_of(8.0, 5.0, 8.0);
  va::timing_record_t rec;
  EXPECT_TRUE(va::react_at(s.rec, s.tracks, rec, action, target));
  s.run(60);
  const auto pops = s.all("show_popup_number");
  ASSERT_EQ(pops.size(), 2u);
  // The cell (6,4,7,5) is joined with the one behind it against +x, (5,4,6,5), which gives
  // (5,4,7,5). The recorder prints ids in decimal: 513 is 0x201, the pushed unit, and 512 is
  // 0x200, the target.
  EXPECT_NE(pops[0]->args.find("rect=(5,4,7,5) unit=513"), std::string::npos) << pops[0]->args;
  EXPECT_NE(pops[1]->args.find("rect=(4,4,5,5) unit=512"), std::string::npos) << pops[1]->args;
  // The reaction's 0.4 s wait after its first pop-up.
  bool wait = false;
  // 0.4 printed with 17 significant digits, so the text has to match in full.
  for (const auto& call : s.rec.calls) wait |= call.label == "make_wait_time" && call.args == "seconds=0.40000000000000002";
  EXPECT_TRUE(wait);
}

TEST(Reactions, AMissKnocksAndSpeaksOnce) {
  track_stage_t s;
  va::action_t action;
  action.side = true;
  va::subject_t target;
  target.object_id = 0x300;
  target.info_key = 77;
  target.unit_id = 0x100;  // a foe: its side differs from the action's
  target.direction = 6;
  target.to = {1, 1, 2, 2};
  va::timing_record_t rec;
  rec.point1 = 0.5;
  EXPECT_FALSE(va::react_at(s.rec, s.tracks, rec, action, target));
  s.run(40);
  const auto knocks = s.all("show_popup_696");
  ASSERT_EQ(knocks.size(), 1u);
  // Direction 6 has lift 3, as in the table of KnockLiftByDirection.
  EXPECT_NE(knocks[0]->args.find("lift=3"), std::string::npos);
  const auto voices = s.all("speak_list");
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_NE(voices[0]->args.find("voices=[(77,0,14)]"), std::string::npos) << voices[0]->args;
  // The voice waits for point1 (0.5 s), counted from the first driven step, which is at kStep.
  EXPECT_DOUBLE_EQ(voices[0]->started_at, 0.5 + kStep);
  // A repeated target (the self-action's) or a pop record is not quiet.
  track_stage_t s2;
  target.repeat = 2;
  EXPECT_TRUE(va::react_at(s2.rec, s2.tracks, rec, action, target));
  // The stage is not run here: a call is recorded when it is made, so an empty list already shows
  // that no knock was scheduled.
  EXPECT_TRUE(s2.all("show_popup_696").empty());
  target.repeat = 0;
  target.pops = std::make_unique<va::pop_record_t>();
  target.pops->tp = {3, 9};
  target.unit_id = 0x101;
  track_stage_t s3;
  EXPECT_TRUE(va::react_at(s3.rec, s3.tracks, rec, action, target));
  EXPECT_EQ(s3.all("set_tp").size(), 1u);
  EXPECT_TRUE(s3.all("show_popup_696").empty());
}

TEST(Reactions, VoiceAtSchedulesAPendingKeyOnce) {
  track_stage_t s;
  std::vector<std::int32_t> pending{4, 9, 12};
  // The first call takes 9 out of the pending keys and schedules the voice. The second no longer
  // finds 9, and 5 was not pending at all, so neither adds a voice and 4 and 12 stay.
  va::voice_at(s.tracks, pending, 9, 6, 0.25);
  va::voice_at(s.tracks, pending, 9, 6, 0.25);
  va::voice_at(s.tracks, pending, 5, 6, 0.25);
  EXPECT_EQ(pending, (std::vector<std::int32_t>{4, 12}));
  ASSERT_EQ(s.all("speak_list").size(), 1u);
  EXPECT_NE(s.all("speak_list")[0]->args.find("[(9,0,6)]"), std::string::npos);
}

}  // namespace VARUNE_TEST_NS
