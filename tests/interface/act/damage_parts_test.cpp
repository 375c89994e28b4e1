// The damage and hit-mark parts: which units play damage motions, turn,
// are thrown back, are kept shown, and how their tokens are released; the
// marks chosen by the hit and where they are placed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "battle/act/describe.h"
#include "interface/act/damage_parts.h"
#include "interface/actors/actor.h"
#include "tests/interface/act/parts_fixture.h"

namespace VARUNE_TEST_NS {

using namespace parts_test;

// Plays damage and hit-mark parts on hand-built targets and checks the recorded commands, their
// arguments and what they are chained to. The arithmetic rests on the fixture's default timing,
// point1 0.3, point2 0.6 and end 1.0, unless a test changes it. Targets are described completely,
// then sorted, then the part is played. Much of the checking concerns tokens: a motion runs until
// its token is released, and a release shows up as a wait followed by make_callback. Unit ids are
// hexadecimal in the input and decimal in the recorded text.
TEST(DamagePart, ColumnsAndMotionKinds) {
  const auto d = make_part<va::damage_t>("[2]");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->mode, 3);
  EXPECT_EQ(d->motion_offset, 0);
  EXPECT_TRUE(d->is_damage());
  EXPECT_EQ(make_part<va::damage_t>("[2, [], 5]")->mode, 3) << "a cell that does not convert gives the default";
  EXPECT_EQ(make_part<va::damage_t>("[2, 1, 5]")->motion_offset, 5);
  struct case_t {
    std::int32_t offset;
    std::int32_t kind;
    const char* name;
  };
  // The kind is 9 plus the offset held within 0..100, so 99 gives 108 and both 100 and 500 give
  // 109. The bound has to come before the addition, as 2147483647 + 9 would overflow. The name
  // changes from DAMAGE to RUN at kind 109. The lowest value is written as a subtraction because
  // 2147483648 does not fit an int.
  const case_t cases[] = {{-20, 9, "DAMAGE"},  {0, 9, "DAMAGE"},   {99, 108, "DAMAGE"},
                          {100, 109, "RUN"},   {500, 109, "RUN"},  {2147483647, 109, "RUN"},
                          {-2147483647 - 1, 9, "DAMAGE"}};
  for (const case_t& c : cases) {
    const std::int32_t kind = va::damage_motion_kind(c.offset);
    EXPECT_EQ(kind, c.kind) << c.offset;
    EXPECT_EQ(vi::actor_motion_name(static_cast<std::uint32_t>(kind)).str(), c.name) << c.offset;
  }
}

TEST(DamagePart, ModeZeroOnlyHoldsTheShownActors) {
  fixture_t f;
  f.target(0x200, true, false, {5, 4, 6, 5}).npc_trait = true;
  f.target(0x201, true, false, {6, 4, 7, 5});
  f.target(0x202, false, false, {7, 4, 8, 5}).npc_trait_copy = true;
  f.sort();
  const auto d = make_part<va::damage_t>("[2, 0]");
  f.play(*d, 0.0);
  EXPECT_EQ(f.count("play_motion"), 0u);
  EXPECT_EQ(f.count("play_named_motion"), 0u);
  EXPECT_EQ(f.count("face"), 0u);
  // Either npc_trait or npc_trait_copy is enough for a hold, and the target need not be in the
  // multi list: 0x202 is not. 0x201 has neither trait and is skipped.
  ASSERT_EQ(f.count("fade_back"), 2u);
  EXPECT_EQ(f.find("fade_back", 0)->unit, 0x200u);
  EXPECT_EQ(f.find("fade_back", 1)->unit, 0x202u);
  // The hold shows from 0.25 s before point1 (0.3 - 0 - 0.25).
  EXPECT_EQ(f.find("fade_back", 0)->parent, "make_wait_time");
  EXPECT_EQ(f.find("make_wait_time")->args, "seconds=0.049999999999999989");
  // Both holds end together, then the part's own token.
  EXPECT_EQ(f.count("make_callback"), 2u);
  // A target list that is empty: nothing at all.
  fixture_t g;
  g.play(*d, 0.0);
  EXPECT_TRUE(g.lines().empty());
}

TEST(DamagePart, GapIsAtLeastHalfASecond) {
  // With the part starting at 0.4, point2 0.2 would give a gap of -0.2, which is raised to 0.5,
  // while 1.5 gives 1.1.
  for (const double point2 : {0.2, 1.5}) {
    fixture_t f;
    f.timing.point2 = point2;
    f.target(0x200, true, false, {5, 4, 6, 5});
    f.sort();
    const auto d = make_part<va::damage_t>("[2]");
    f.play(*d, 0.4);
    // The last wait releases the part's token at `last` = gap.
    const auto lines = f.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 1].rfind("make_callback", 0), 0u);
    const double gap = std::max(point2 - 0.4, 0.5);
    // The expected number goes through the same subtraction and the same formatter as the recorded
    // one, so rounding in the last digits cannot make the texts differ.
    EXPECT_EQ(lines[lines.size() - 2], "make_wait_time seconds=" + varune::battle::act::describe_number(gap)) << point2;
  }
}

TEST(DamagePart, TheActingUnitHitByItselfPlaysDamageByName) {
  fixture_t f;
  // 0x100 is the acting user's own id, which makes this target the unit itself.
  f.target(0x100, true, false, {4, 4, 5, 5}).hit_offset = 0.25;
  f.sort();
  const auto d = make_part<va::damage_t>("[2]");
  f.play(*d, 0.0);
  EXPECT_EQ(f.count("play_motion"), 0u);
  const auto* named = f.find("play_named_motion");
  ASSERT_TRUE(named);
  // until = max(0.25 + end, gap) = 1.25.
  EXPECT_EQ(named->args, "unit=256 name=\"DAMAGE\" count=0 token=expired seconds=1.25");
  const auto pushed = f.pushed();
  const auto at = std::find(pushed.begin(), pushed.end(), "make_wait_time seconds=1.25 <- play_named_motion");
  ASSERT_NE(at, pushed.end());
  ASSERT_NE(at + 1, pushed.end());
  // stop_crossfade has to come right after the 1.25 s wait, so the crossfade stops when the named
  // motion's time is up.
  EXPECT_EQ(*(at + 1), "stop_crossfade unit=256 <- make_wait_time");
}

TEST(DamagePart, HitsEndingTogetherShareOneToken) {
  fixture_t f;
  f.target(0x200, true, false, {5, 4, 6, 5}).hit_offset = 0.1;
  f.target(0x201, true, false, {6, 4, 7, 5}).hit_offset = 0.1;
  f.target(0x202, true, false, {7, 4, 8, 5}).hit_offset = 0.4;
  // An unset hit_offset is NaN. This target therefore adds no end time of its own and is released
  // with the part's token.
  f.target(0x203, true, false, {8, 4, 9, 5});  // NaN: the part's own token
  f.sort();
  const auto d = make_part<va::damage_t>("[2, 1]");
  f.play(*d, 0.0);
  EXPECT_EQ(f.count("play_motion"), 4u);
  // The part's token, then one per distinct end: 1.1 and 1.4.
  ASSERT_EQ(f.count("make_callback"), 3u);
  std::vector<std::string> waits;
  for (const auto& line : f.pushed())
    if (line.rfind("make_wait_time", 0) == 0) waits.push_back(line);
  // 0.6 is the part's token: point2 - 0, which is above the minimum of 0.5. The other two are
  // hit_offset + end, 0.1 + 1.0 and 0.4 + 1.0. The two targets at 0.1 produce a single wait.
  EXPECT_EQ(waits, (std::vector<std::string>{"make_wait_time seconds=0.59999999999999998 <- call",
                                             "make_wait_time seconds=1.1000000000000001 <- call",
                                             "make_wait_time seconds=1.3999999999999999 <- call"}));
  // Driving past each release ends the motions tied to it.
  f.drive(1.2);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(f.find("play_motion", i)->ran);
}

TEST(DamagePart, SpecialTargetsTurnAndAreKnockedBack) {
  fixture_t f;
  f.target(0x200, false, true, {5, 4, 6, 5}).direction = 1;
  f.target(0x201, false, true, {6, 4, 7, 5}).direction = -1;
  f.sort();
  const auto d = make_part<va::damage_t>("[2]");
  f.play(*d, 0.0);
  // A direction of -1 means no turn, so just the first unit faces, but both still play FIRE and
  // are knocked back.
  ASSERT_EQ(f.count("face"), 1u);
  EXPECT_EQ(f.find("face")->args, "unit=512 direction=1 tilt=0 now=0");
  ASSERT_EQ(f.count("play_named_motion"), 2u);
  EXPECT_EQ(f.find("play_named_motion")->args, "unit=512 name=\"FIRE\" count=1 token=expired seconds=0");
  ASSERT_EQ(f.count("step_hit"), 2u);
  // hit_at = point2 (no offset): span = max(0.6 - 0.3, 0.625).
  EXPECT_EQ(f.find("step_hit", 0)->args,
            "unit=512 home=(5,4) direction=5 out_hop=0 out_time=0.10000000000000001 hold=0.625 "
            "back_time=0.20000000000000001 warp=null distance=0.300000012 back_hop=nan");
  // The first unit's direction 1 was handed to step_hit as 5; -1 must pass through as it is and
  // not be shifted like a real direction.
  EXPECT_NE(f.find("step_hit", 1)->args.find("direction=-1 "), std::string::npos);
}

TEST(DamagePart, DefeatedTargetsHoldTheirPoseThroughTheirActor) {
  fixture_t f;
  f.target(0x200, true, false, {5, 4, 6, 5}).defeat_state = 1;
  f.sort();
  const auto d = make_part<va::damage_t>("[2]");
  f.play(*d, 0.0);
  const auto pushed = f.pushed();
  // The space after "kind=4" keeps the prefix from matching longer numbers such as 40.
  const auto pose = std::find_if(pushed.begin(), pushed.end(),
                                 [](const std::string& l) { return l.rfind("play_motion unit=512 kind=4 ", 0) == 0; });
  ASSERT_NE(pose, pushed.end());
  ASSERT_NE(pose + 1, pushed.end());
  // The keep must directly follow the pose and be chained to it, so that the pose is held from the
  // motion itself.
  EXPECT_EQ((pose + 1)->rfind("keep unit=512", 0), 0u);
  EXPECT_NE((pose + 1)->find("<- play_motion"), std::string::npos);
  // Bit 3 keeps the defeat pose away.
  fixture_t g;
  g.target(0x200, true, false, {5, 4, 6, 5}).defeat_state = 1;
  g.sort();
  // Mode 11 is the default 3 with bit 3 (value 8) added, so nothing else differs from the first
  // half. The ordinary damage motion still plays.
  g.play(*make_part<va::damage_t>("[2, 11]"), 0.0);
  EXPECT_EQ(g.count("keep"), 0u);
  EXPECT_EQ(g.count("play_motion"), 1u);
}

TEST(DamagePart, PiledUpUnitsAreHitAtTheirContact) {
  fixture_t f;
  auto& r = f.target(0x200, true, false, {5, 4, 6, 5});
  // The pile-up record hangs on the struck target 0x200 but describes another unit, 0x300, with
  // its own contact time and its own defeat flag.
  auto p = std::make_shared<va::pileup_t>();
  p->object_id = 0x300;
  p->hit_time = 0.2;
  p->motion = std::make_unique<va::motion_record_t>();
  p->motion->unit = 0x300;
  p->motion->defeat = 1;
  r.pileup = p;
  f.sort();
  f.play(*make_part<va::damage_t>("[2]"), 0.0);
  // The piled-up unit's hit waits for its contact plus 1/15 s and it is
  // defeated there; the part's token lives to hit_time + gap.
  const auto pushed = f.pushed();
  // 0.2 + 1/15 = 0.26667.
  EXPECT_NE(std::find(pushed.begin(), pushed.end(), "make_wait_time seconds=0.26666666666666666 <- call"),
            pushed.end());
  // The single keep belongs to 0x300, since 0x200 has no defeat state set.
  EXPECT_EQ(f.count("keep"), 1u);
  // The gap is 0.6 here, so the token lives to 0.2 + 0.6 = 0.8 instead of ending at 0.6.
  EXPECT_NE(std::find(pushed.begin(), pushed.end(), "make_wait_time seconds=0.80000000000000004 <- call"),
            pushed.end());
}

TEST(HitmarkPart, MarkFiftyTwoChoosesByTheHit) {
  struct case_t {
    bool flag_a;
    std::int32_t repeat;
    std::int32_t row;
  };
  // Mark 52 stands for a choice: flag_a turns it into 51, a repeat of 3 or more into 50, and
  // otherwise it stays 52.
  const case_t cases[] = {{true, 2, 51}, {false, 2, 52}, {false, 3, 50}, {false, 4, 50}};
  for (const case_t& c : cases) {
    fixture_t f;
    auto& t = f.target(0x200, true, false, {5, 4, 6, 5});
    t.flag_a = c.flag_a;
    t.repeat = c.repeat;
    f.sort();
    f.play(*make_part<va::hitmark_t>("[4, 52]"), 0.0);
    // With exactly one multi target the mark goes out through the single-effect command; none or
    // several use the sized one tested below.
    ASSERT_EQ(f.count("play_singly_effect"), 1u);
    EXPECT_EQ(f.find("play_singly_effect")->args,
              "row=" + std::to_string(c.row) + " subject=(4,4,5,5) target=512 target_rect=(5,4,6,5)");
  }
}

TEST(HitmarkPart, ListsOfMarksAndTheirPlaces) {
  {
    fixture_t f;
    f.play(*make_part<va::hitmark_t>("[4, 7]"), 0.0);
    ASSERT_EQ(f.count("play_singly_sized"), 1u) << "no multi targets: still one command";
    EXPECT_EQ(f.find("play_singly_sized")->args, "row=7 subject=(4,4,5,5) targets=[] target_rects=[] sizes=[]");
  }
  {
    fixture_t f;
    f.target(0x200, true, false, {5, 4, 6, 5});
    f.target(0x201, true, false, {6, 4, 7, 5}).repeat = 3;
    f.sort();
    // Only the first unit gets a volume, so the second one's size is recorded as "-".
    f.rec.volumes[0x200] = {1.5f, 2.0f};
    f.play(*make_part<va::hitmark_t>("[4, 52]"), 0.0);
    // The marks differ, 52 for the first target and 50 for the one with repeat 3, so they go out
    // as separate commands.
    ASSERT_EQ(f.count("play_singly_sized"), 2u);
    EXPECT_EQ(f.find("play_singly_sized", 0)->args,
              "row=52 subject=(4,4,5,5) targets=[512] target_rects=[(5,4,6,5)] sizes=[1.5x2]");
    EXPECT_EQ(f.find("play_singly_sized", 1)->args,
              "row=50 subject=(4,4,5,5) targets=[513] target_rects=[(6,4,7,5)] sizes=[-]");
  }
  {
    // Bit 21: on the acting unit's final cells, even for one target.
    fixture_t f;
    f.action.user.to = {2, 2, 3, 3};
    f.target(0x200, true, false, {5, 4, 6, 5});
    f.sort();
    const auto h = make_part<va::hitmark_t>("[0x200004, 9]");
    EXPECT_TRUE(h->at_user);
    f.play(*h, 0.0);
    ASSERT_EQ(f.count("play_singly_sized"), 1u);
    // The target is still named, but its rectangle is replaced by the user's `to`. The subject
    // keeps the user's starting cells.
    EXPECT_EQ(f.find("play_singly_sized")->args,
              "row=9 subject=(4,4,5,5) targets=[512] target_rects=[(2,2,3,3)] sizes=[-]");
  }
  fixture_t f;
  // Unlike mark 7 without targets, which still pushed one command, mark 0 stops the part before
  // anything is pushed.
  f.play(*make_part<va::hitmark_t>("[4, []]"), 0.0);
  EXPECT_TRUE(f.lines().empty()) << "mark 0 (a cell that does not convert): nothing";
}

}  // namespace VARUNE_TEST_NS
