// The movement parts: the approach's timing shift and move, knock-back
// timings along the recorded paths with their hold tokens, warps, the
// lift, the fall and the go-and-return.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "interface/act/move_parts.h"
#include "tests/interface/act/parts_fixture.h"

namespace VARUNE_TEST_NS {

using namespace parts_test;

TEST(UserMovePart, ApproachShiftsTheTiming) {
  fixture_t f;
  f.action.user.to = {7, 4, 8, 5};  // centres 3 cells apart
  const auto m = make_part<va::user_move_t>("[14]");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->needs_prepass());
  m->on_play(&f.ctx, &f.action, 0.0, &f.timing);
  EXPECT_DOUBLE_EQ(f.timing.lead, 0.1);
  EXPECT_DOUBLE_EQ(f.timing.point0, 0.4);
  EXPECT_DOUBLE_EQ(f.timing.point1, 0.6);
  EXPECT_DOUBLE_EQ(f.timing.point2, 0.9);
  EXPECT_DOUBLE_EQ(f.timing.point3, 1.2);
  EXPECT_DOUBLE_EQ(f.timing.end, 1.3);
  EXPECT_DOUBLE_EQ(f.timing.base, 0.3);
  ASSERT_TRUE(f.timing.delay);
  EXPECT_DOUBLE_EQ(f.timing.delay->duration, 0.3);
  EXPECT_DOUBLE_EQ(f.timing.delay->end, 1.0);
  EXPECT_EQ(f.timing.delay->motion.str(), "READY");

  fixture_t g;
  // The target is the user's own starting rectangle, so the distance is zero: the times must stay
  // as they were and no delay record may appear.
  g.action.user.to = {4, 4, 5, 5};
  // A copy is needed because on_play edits the record through the pointer.
  const va::timing_record_t before = g.timing;
  m->on_play(&g.ctx, &g.action, 0.0, &g.timing);
  EXPECT_EQ(g.timing.point0, before.point0);
  EXPECT_EQ(g.timing.end, before.end);
  EXPECT_EQ(g.timing.lead, before.lead);
  EXPECT_FALSE(g.timing.delay);
}

TEST(UserMovePart, EndBaseAndTheMove) {
  fixture_t f;
  const auto m = make_part<va::user_move_t>("[14, 1, 0.25, 1.5, true]");
  EXPECT_EQ(m->extra, 0.25);
  EXPECT_EQ(m->arc_height, 1.5f);
  EXPECT_TRUE(m->move_flag);
  // Indexed by end_base. The values rise through the phases of the timing, and the last three
  // bases all give the end at 1.0.
  const double expected[] = {0.0, 0.1, 0.3, 0.45, 0.6, 1.0, 1.0, 1.0};
  for (std::int32_t base = 0; base <= 7; ++base) {
    m->end_base = base;
    EXPECT_DOUBLE_EQ(m->reference_time(f.timing), expected[base]) << base;
  }
  // Base 7 refers to 1.0, so firing at 0.5 leaves 0.5 s for the move, as the lines below show.
  m->end_base = 7;
  f.action.user.unit_id = 1;  // a camera focus unit
  f.action.user.to = {6, 4, 7, 5};
  // A companion travels to its own cell for the same time, but flat and with flag 0; the arc
  // height and the flag go to the user alone.
  f.action.companions[0x300] = {9, 9};
  f.play(*m, 0.5);
  // Both moves hang on the call itself and so start together. The focus is dropped after the
  // user's move, and then the camera turns to the landing point.
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "make_focus_callback unit=256 <- call",
                            "move2 unit=768 to=(9,9) unused=0 direction=-1 seconds=0.5 flag=0 arc_height=0 <- call",
                            "move2 unit=256 to=(6,4) unused=0 direction=-1 seconds=0.5 flag=1 arc_height=1.5 <- call",
                            "make_drop_focus_callback  <- move2",
                            "camera_look_at_point point=(6,4) height=nan <- make_drop_focus_callback",
                        }));
  // Firing after the end: no time left.
  fixture_t g;
  g.play(*m, 2.0);
  // The space after the zero matters: without it "seconds=0.5" would match too. The remaining time
  // is held at zero instead of going negative.
  EXPECT_NE(g.find("move2")->args.find("seconds=0 "), std::string::npos);
}

TEST(MoveParts, FollowUpStopsTheUsersMovesButNotTheBlow) {
  fixture_t f;
  f.target(0x200, false, false, {5, 4, 6, 5});
  // The last argument of play marks a follow-up, which makes the go-and-return and the approach
  // push nothing.
  f.play(*make_part<va::recipro_t>("[20, 1, 0.1, 0.1, 0.1]"), 0.0, true);
  f.play(*make_part<va::user_move_t>("[14]"), 0.0, true);
  EXPECT_TRUE(f.lines().empty());
  f.play(*make_part<va::blow_t>("[16, 0.1]"), 0.0, true);
  EXPECT_EQ(f.count("face"), 1u) << "an unmoved target is turned";
}

TEST(BlowPart, HopTimesAndBounces) {
  const auto b = make_part<va::blow_t>("[16, 0.5, false, true]");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->cube_root);
  const va::rect_t a{0, 0, 1, 1}, far{8, 0, 9, 1};
  // The distance is 8 cells: with the cube root the hop takes 2.0 * 0.5 = 1.0 s, without it 8 *
  // 0.5 = 4.0 s.
  EXPECT_EQ(b->hop_time(a, far), std::pow(8.0, 0.3333333333333333) * 0.5);
  EXPECT_EQ(b->hop_time(a, far), 1.0) << "8^0.3333333333333333 is 2.0 in doubles";
  b->cube_root = false;
  EXPECT_EQ(b->hop_time(a, far), 4.0);
  // The bounce is the float 0.045 widened to double, hence the long digits. Directions outside 0
  // to 7 add nothing.
  EXPECT_EQ(b->bounce_extra(2), 0.04499999880790711);
  EXPECT_EQ(b->bounce_extra(7), 0.04499999880790711);
  EXPECT_EQ(b->bounce_extra(8), 0.0);
  EXPECT_EQ(b->bounce_extra(-1), 0.0);
  // The ratio is the squared distance from start to obstacle, divided by that plus the squared
  // distance from end to obstacle. With all three equal this would be 0 / 0, and 1.0 is returned
  // instead.
  EXPECT_EQ(va::contact_ratio(a, a, a), 1.0);
  // Start 0, end 8 and obstacle 2 give 4 / (4 + 36). The division is done in float, so comparing
  // with the double 0.1 would fail.
  EXPECT_EQ(va::contact_ratio(a, far, va::rect_t{2, 0, 3, 1}), static_cast<double>(4.0f / 40.0f)) << "in floats";
}

// The prepass works out when a pushed target touches the unit behind it, writes that into the pile
// record and lengthens the action by the same amount.
TEST(BlowPart, PrepassTimesThePile) {
  fixture_t f;
  auto& s = f.target(0x200, false, false, {5, 4, 6, 5});
  s.to = {7, 4, 8, 5};
  s.motion = std::make_unique<va::motion_record_t>();
  s.motion->from = s.from;
  auto h = std::make_shared<va::pileup_t>();
  h->object_id = 0x300;
  h->from = {8, 4, 9, 5};
  h->to = {8, 4, 9, 5};
  s.pileup = h;
  f.target(0x201, false, false, {2, 2, 3, 3});  // no motion, no pile: adds 0
  const auto b = make_part<va::blow_t>("[16, 0.5]");
  b->on_play(&f.ctx, &f.action, 0.0, &f.timing);
  // The push runs 2 cells (1.0 s); contact at |5-8|^2/(9+1) of the way.
  const double ratio = static_cast<double>(9.0f / 10.0f);
  EXPECT_EQ(h->ratio, ratio);
  EXPECT_DOUBLE_EQ(h->duration, 1.0);
  EXPECT_DOUBLE_EQ(h->hit_time, ratio);
  // The piled unit sets off at 0.9 + 0.15 - 0.05 = 1.0 s, a little before the extra time is over.
  EXPECT_DOUBLE_EQ(h->delay, ratio + 0.15 - 0.05);
  // The first 0.9 is the fixture's point3 and only happens to match the ratio: 0.9 + 0.9 + 0.15 =
  // 1.95.
  EXPECT_DOUBLE_EQ(f.timing.point3, 0.9 + ratio + 0.15);
  EXPECT_DOUBLE_EQ(f.timing.end, 1.0 + ratio + 0.15);
}

// The pile is a linked chain: the target pushes 0x300, which pushes 0x301, and each of the three
// is moved. Motion number 0 also adds a fade back for each unit and the hold token with its watch;
// number 1 adds none of these.
TEST(BlowPart, PiledUpUnitsWaitAndTokensFollowTheMotionNumber) {
  for (const std::int32_t number : {0, 1}) {
    fixture_t f;
    auto& s = f.target(0x200, false, false, {5, 4, 6, 5});
    s.npc_trait = true;
    s.to = {6, 4, 7, 5};
    auto late = std::make_shared<va::pileup_t>();
    late->object_id = 0x300;
    late->from = {7, 4, 8, 5};
    late->to = {8, 4, 9, 5};
    late->delay = 0.4;
    auto soon = std::make_shared<va::pileup_t>();
    soon->object_id = 0x301;
    soon->from = {8, 4, 9, 5};
    soon->to = {9, 4, 10, 5};
    // Exactly the epsilon, which shows that the delay must be strictly greater to bring a wait and
    // a sound.
    soon->delay = DBL_EPSILON;
    late->pileup = soon;
    s.pileup = late;
    va::motion_t motion;
    motion.number = number;
    f.play(*make_part<va::blow_t>("[16, 0.5]"), 0.0, false, &motion);
    EXPECT_EQ(f.count("move2"), 3u);
    ASSERT_EQ(f.count("sound"), 1u) << "only the unit with a delay above the epsilon";
    EXPECT_EQ(f.find("sound")->args, "name=\"sb005\" volume=1");
    // The sound hangs on the wait, so it is heard when the delay is over and not at the start of
    // the blow.
    EXPECT_EQ(f.find("sound")->parent, "make_wait_time");
    if (number == 0) {
      EXPECT_EQ(f.count("fade_back"), 3u);
      EXPECT_EQ(f.count("make_waits_watch"), 1u);
      EXPECT_EQ(f.count("make_callback"), 1u);
    } else {
      EXPECT_EQ(f.count("fade_back"), 0u);
      EXPECT_EQ(f.count("make_waits_watch"), 0u);
      EXPECT_EQ(f.count("make_callback"), 0u);
    }
  }
}

TEST(BlowPart, StoppedUnitsBounceOnAnArc) {
  fixture_t f;
  auto& s = f.target(0x200, false, false, {5, 4, 6, 5});
  // Differs on purpose from the direction of travel: the face call uses this value, while the step
  // out goes east from cell 5 to cell 6.
  s.direction = 3;
  s.motion = std::make_unique<va::motion_record_t>();
  // A stopped motion is played as a step out and back in place of a plain move.
  s.motion->stopped = true;
  s.to = {6, 4, 7, 5};
  const auto b = make_part<va::blow_t>("[16, 0.5, true]");
  f.play(*b, 0.0);
  // Facing east (direction 2): 0.5 s + 0.045 bounce.
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "face unit=512 direction=3 tilt=0 now=0 <- call",
                            "step_out unit=512 home=(6,4) direction=2 back_hop=2 out_time=0.54499999880790706 "
                            "hold=0.69499999880790708 back_time=0.10000000000000001 distance=0.899999976 <- face",
                        }));
}

TEST(WarpPart, PhasesPushTheirLists) {
  fixture_t f;
  auto& t = f.target(0x200, true, false, {5, 4, 6, 5});
  t.to = {9, 9, 10, 10};
  // Marks the target as a camera focus unit, which is why the landing phase drops the focus and
  // points the camera at the new cell.
  t.unit_id = 1;
  va::extra_entry_t e;
  // The lift phase places the extra unit at the first two words, cell (1,2), and the landing phase
  // at the fifth and sixth, cell (5,6).
  e.words = {1, 2, 3, 4, 5, 6, 7, 8, 0};
  t.extras[0x400] = e;
  f.sort();
  // Phase 1 works at the old cell: the unit is put at (5,4), the effect plays and the unit rises.
  f.play(*make_part<va::warp_t>("[12, 1]"), 0.0);
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "place_at_cell unit=1024 cell=(1,2) <- call",
                            "place_at_cell unit=512 cell=(5,4) <- call",
                            "play_singly_effect row=41 subject=(5,4,6,5) target=512 target_rect=(5,4,6,5) <- "
                            "place_at_cell",
                            "launch unit=512 seconds=1 <- play_singly_effect",
                        }));
  // Phase 2 works at the destination: both units are placed first, then the target sinks, and
  // after a 0.05 s wait the two effects follow in turn. The list holds this play alone, without
  // the lines of phase 1.
  f.play(*make_part<va::warp_t>("[12, 2]"), 0.0);
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "make_drop_focus_callback  <- call",
                            "camera_look_at_cell cell=(9,9) height=nan rate=0 <- make_drop_focus_callback",
                            "place_at_cell unit=1024 cell=(5,6) <- camera_look_at_cell",
                            "place_at_cell unit=512 cell=(9,9) <- camera_look_at_cell",
                            "subside unit=512 seconds=1 <- place_at_cell",
                            "make_wait_time seconds=0.050000000000000003 <- subside",
                            "play_singly_effect row=41 subject=(9,9,10,10) target=512 target_rect=(9,9,10,10) <- "
                            "make_wait_time",
                            "play_singly_effect row=40 subject=(9,9,10,10) target=512 target_rect=(9,9,10,10) <- "
                            "play_singly_effect",
                        }));
  // Phase 3 has nothing to push for this target.
  f.play(*make_part<va::warp_t>("[12, 3]"), 0.0);
  EXPECT_TRUE(f.lines().empty());
}

TEST(FallPart, LandsAboveTheOriginThenStepsBack) {
  fixture_t f;
  const size_row_t two(2);
  // The action keeps a plain pointer to the row, so the row object has to live until play has
  // returned.
  f.action.user.info = &two.row;
  f.action.origin_rect = {4, 4, 6, 6};
  f.action.user.to = {8, 4, 10, 6};
  // The 0.75 is the time of the fall and the 0.25 the pause before the step back. The landing
  // effects use the origin rectangle, and the last effect uses the destination, since the unit has
  // moved by then.
  f.play(*make_part<va::fall_t>("[29, 0.75, 0.25]"), 0.0);
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "place_at_point unit=256 point=(4,4) height=60 <- call",
                            "subside unit=256 seconds=0.75 <- place_at_point",
                            "make_wait_time seconds=0.050000000000000003 <- subside",
                            "play_singly_effect row=41 subject=(4,4,6,6) target=256 target_rect=(4,4,6,6) <- "
                            "make_wait_time",
                            "play_singly_effect row=40 subject=(4,4,6,6) target=256 target_rect=(4,4,6,6) <- "
                            "play_singly_effect",
                            "make_wait_time seconds=0.25 <- play_singly_effect",
                            "stepback unit=256 point=(8,4) direction=2 height=1 seconds=0.5 <- make_wait_time",
                            "play_singly_effect row=41 subject=(8,4,10,6) target=256 target_rect=(8,4,10,6) <- "
                            "stepback",
                        }));
}

TEST(RiseAndReciproParts, LiftAndGoAndReturn) {
  fixture_t f;
  f.play(*make_part<va::rise_t>("[28, 0.5]"), 0.0);
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "play_singly_effect row=41 subject=(4,4,5,5) target=256 target_rect=(4,4,5,5) <- call",
                            "launch unit=256 seconds=0.5 <- play_singly_effect",
                        }));
  f.action.user.to = {6, 4, 7, 5};
  // The offsets are added to the user's target: x is 6 + 0.5 = 6.5, while a nan offset leaves y at
  // 4.
  f.play(*make_part<va::recipro_t>("[20, 0, 0.1, 0.2, 0.3, 0.5, \"nan\"]"), 0.0);
  // Stops the test here if nothing was recorded, since the next line reads through the result of
  // find.
  ASSERT_EQ(f.count("recipro"), 1u);
  EXPECT_NE(f.find("recipro")->args.find("point=(6.5,4)"), std::string::npos) << f.find("recipro")->args;
  f.action.origin_rect = {va::kUnset, 4, 5, 5};
  // Mode 1 takes the point from the origin rectangle instead of the user's target. An unset x is
  // passed on as nan while y stays usable.
  f.play(*make_part<va::recipro_t>("[20, 1]"), 0.0);
  EXPECT_NE(f.find("recipro")->args.find("point=(nan,4)"), std::string::npos) << f.find("recipro")->args;
}

TEST(ShakePart, OneShake) {
  fixture_t f;
  // No strength or length is given, so both 0.5 values below are the part's defaults.
  f.play(*make_part<va::shake_t>("[9]"), 0.0);
  ASSERT_EQ(f.count("make_camera_shake_callback"), 1u);
  EXPECT_EQ(f.find("make_camera_shake_callback")->args, "strength=0.5 seconds=0.5");
}

}  // namespace VARUNE_TEST_NS
