// The sound, voice, single-effect and effect parts: which sound a heavy hit
// plays, who speaks, what the effect part's prepass does to the timing and
// where its effect is aimed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "battle/logic/range_table.h"
#include "interface/act/cue_parts.h"
#include "puppet/model_part.h"
#include "tests/interface/act/parts_fixture.h"

namespace VARUNE_TEST_NS {

using namespace parts_test;

// Builds single parts from their text rows, plays them against a recording presentation and
// compares the arguments of the commands that come out. A row starts with the part's type word,
// whose higher bits can switch options on, and columns left out take defaults. The fixture
// supplies the acting user, the targets and the timing; targets are filled in first, then sorted
// where the test needs the multi list, then the part is played. The effect tests go further: they
// run the prepass step on_play by itself, and they swap in a recorder that keeps the raw point
// pointers.
TEST(SePart, HeavyHitsPlayAFixedSound) {
  struct case_t {
    const char* row;
    std::int32_t repeat;
    bool flag_a;
    std::uint32_t user_id;
    const char* args;
  };
  // The fixed sound needs the fourth column to be true and a hit that is heavy, by repeat 3 or by
  // flag_a. It then replaces the row's volume 0.5 with 1 as well as the name. User 0x100 gets
  // "ef073" where 0x101 and 0x1 get "sb022". A row with no name still pushes one sound command.
  const case_t cases[] = {
      {"[3, \"se10\", 0.5, true]", 3, false, 0x101, "name=\"sb022\" volume=1"},
      {"[3, \"se10\", 0.5, true]", 3, false, 0x100, "name=\"ef073\" volume=1"},
      {"[3, \"se10\", 0.5, true]", 2, true, 0x1, "name=\"sb022\" volume=1"},
      {"[3, \"se10\", 0.5, true]", 2, false, 0x1, "name=\"se10\" volume=0.5"},
      {"[3, \"se10\", 0.5]", 3, false, 0x1, "name=\"se10\" volume=0.5"},
      {"[3]", 3, false, 0x1, "name=\"\" volume=1"},
  };
  for (const case_t& c : cases) {
    fixture_t f;
    f.action.user.unit_id = c.user_id;
    auto& t = f.target(0x200, true, false, {5, 4, 6, 5});
    t.repeat = c.repeat;
    t.flag_a = c.flag_a;
    f.sort();
    f.play(*make_part<va::se_t>(c.row), 0.0);
    ASSERT_EQ(f.count("sound"), 1u) << c.row;
    EXPECT_EQ(f.find("sound")->args, c.args) << c.row << " repeat " << c.repeat;
  }
}

TEST(VoicePart, WhoSpeaks) {
  struct case_t {
    const char* row;
    bool user_muted;
    bool target_muted;
    const char* args;  // null: silent
  };
  // Without a third column the user speaks, under the key 31. A target is addressed by its unit
  // id, 512 being 0x200. Muting works on whoever the speaker matches, so 999, which matches
  // neither unit, is heard even with both muted.
  const case_t cases[] = {
      {"[15, 4]", false, false, "speaker=31 kind=4 replies={}"},
      {"[15, 4]", true, false, nullptr},                 // the user is muted
      {"[15, 4, 2]", false, false, nullptr},             // speaker 2 never speaks
      {"[15, 4, 512]", false, false, "speaker=512 kind=4 replies={}"},
      {"[15, 4, 512]", false, true, nullptr},            // a muted target
      {"[15, 4, 999]", true, true, "speaker=999 kind=4 replies={}"},  // nobody matches
      {"[15, 4, 31]", true, false, nullptr},             // the user by its key
  };
  for (const case_t& c : cases) {
    fixture_t f;
    f.action.user.has_condition_5 = c.user_muted;
    f.target(0x200, false, false, {5, 4, 6, 5}).has_condition_5 = c.target_muted;
    f.play(*make_part<va::voice_t>(c.row), 0.0);
    if (!c.args) {
      EXPECT_EQ(f.count("speak"), 0u) << c.row;
      continue;
    }
    ASSERT_EQ(f.count("speak"), 1u) << c.row;
    EXPECT_EQ(f.find("speak")->args, c.args) << c.row;
    EXPECT_EQ(f.find("speak")->parent, "call");
  }
}

TEST(SinglyPart, RowZeroPushesNothing) {
  fixture_t f;
  // A missing row column counts as 0, and nothing is pushed for it.
  f.play(*make_part<va::singly_t>("[17]"), 0.0);
  EXPECT_TRUE(f.lines().empty());
  f.play(*make_part<va::singly_t>("[17, 6]"), 0.0);
  ASSERT_EQ(f.count("play_singly_effect"), 1u);
  // The user is both subject and target here: 256 is 0x100, and the two rectangles are the same.
  EXPECT_EQ(f.find("play_singly_effect")->args, "row=6 subject=(4,4,5,5) target=256 target_rect=(4,4,5,5)");
}

TEST(EffectPart, PointTwoRule) {
  struct case_t {
    double e2, t, point2;
  };
  // The cases fit one rule: while t is not past e2 the result is e2 + 0.5, and beyond it the
  // result is -e2. So (0.3, 0.0) gives 0.8 and (0.3, 0.5) gives -0.3. Equality falls on the first
  // side, since (0, 0) gives 0.5.
  const case_t cases[] = {{0.3, 0.0, 0.8}, {0.3, 0.5, -0.3}, {-0.2, -1.0, 0.3}, {-0.2, 0.0, 0.2}, {0.0, 0.0, 0.5}};
  for (const case_t& c : cases) EXPECT_DOUBLE_EQ(va::effect_point2(c.e2, c.t), c.point2) << c.e2 << " " << c.t;
}

TEST(EffectPart, PrepassLengthensTheTiming) {
  // The fourth column switches the prepass off. With it off, on_play must leave the timing as it
  // was, even though effect 12 has timings on record.
  const auto off = make_part<va::effect_t>("[5, 12, 0, false]");
  EXPECT_FALSE(off->needs_prepass());
  EXPECT_FALSE(load_rows("[5, 12, 0, false]").has_prepass) << "no prepass from this row alone";
  fixture_t f;
  f.rec.effect_timings[12] = {0.1, 0.2, 0.3, 0.7};
  const va::timing_record_t before = f.timing;
  off->on_play(&f.ctx, &f.action, 0.5, &f.timing);
  EXPECT_EQ(f.timing.point1, before.point1);
  EXPECT_EQ(f.timing.point2, before.point2);
  EXPECT_EQ(f.timing.point3, before.point3);
  EXPECT_EQ(f.timing.end, before.end);

  const auto on = make_part<va::effect_t>("[5, 12]");
  EXPECT_TRUE(on->needs_prepass());
  EXPECT_EQ(on->aim, 0x220000F1);
  on->on_play(&f.ctx, &f.action, 0.5, &f.timing);
  // Started at 0.5, point1 becomes 0.5 + 0.2 = 0.7, and point3 and end become 0.5 + 0.7 = 1.2.
  // point2 comes from the effect_point2 rule with e2 = 0.3 and t = 0.5, hence -0.3.
  EXPECT_DOUBLE_EQ(f.timing.point1, 0.7);
  EXPECT_DOUBLE_EQ(f.timing.point2, -0.3);
  EXPECT_DOUBLE_EQ(f.timing.point3, 1.2);
  EXPECT_DOUBLE_EQ(f.timing.end, 1.2);
  // A short effect keeps the later point3 and end.
  f.rec.effect_timings[12] = {0.0, 0.1, 0.2, 0.1};
  on->on_play(&f.ctx, &f.action, 0.0, &f.timing);
  // point1 and point2 are overwritten even when that makes point1 earlier (0.7 to 0.1), while
  // point3 and end can only be raised by the prepass: 0 + 0.1 does not reach 1.2. point2 is 0.2 +
  // 0.5, as the start 0 is not past 0.2.
  EXPECT_DOUBLE_EQ(f.timing.point1, 0.1);
  EXPECT_DOUBLE_EQ(f.timing.point2, 0.7);
  EXPECT_DOUBLE_EQ(f.timing.point3, 1.2);
  EXPECT_DOUBLE_EQ(f.timing.end, 1.2);
  // The aim is the centre of the origin (bit 18: origin_rect).
  f.action.origin_rect = {8, 8, 9, 9};
  make_part<va::effect_t>("[0x40005, 12]")->on_play(&f.ctx, &f.action, 0.0, &f.timing);
  // Bit 18 moves just the aim; the origin handed over is still the user's own rectangle.
  EXPECT_EQ(f.rec.calls.back().args, "effect=12 origin=(4,4,5,5) aim=(8,8)");
}

// Keeps the point pointers an aimed effect was handed.
class aim_recorder_t : public rec_presentation_t {
 public:
  // The pointers are stored for comparing addresses and are not dereferenced later. The call must
  // still go on to the base class, which writes the text line the tests read from rec.calls.
  vi::node_ptr play_effectinf_aimed(std::int32_t effect, const vi::grid_rect_t& origin, std::int32_t direction,
                                    const std::vector<const vi::float_point_t*>& aims,
                                    const std::vector<const vi::float_point_t*>& multi, std::int32_t extra,
                                    vi::effect_follow_t follow) override {
    aim_lists.push_back(aims);
    multi_lists.push_back(multi);
    return rec_presentation_t::play_effectinf_aimed(effect, origin, direction, aims, multi, extra,
                                                    std::move(follow));
  }
  std::vector<std::vector<const vi::float_point_t*>> aim_lists, multi_lists;
};

TEST(EffectPart, AimsAtTheCachedCentresOfTheTargets) {
  aim_recorder_t rec;
  // The context is built by hand around this recorder, because the fixture's own context would
  // send the commands to f.rec.
  va::play_context_t ctx{&rec};
  fixture_t f;
  f.target(0x200, true, false, {5, 4, 6, 5});
  f.target(0x201, false, false, {7, 4, 9, 6});
  f.target(0x202, false, false, {2, 2, 3, 3});
  f.sort();
  const auto e = make_part<va::effect_t>("[5, 12, 0x220000F3]");
  e->play(&f.preds, &ctx, &f.action, 0.0, &f.timing, nullptr, false);
  ASSERT_EQ(rec.aim_lists.size(), 1u);
  ASSERT_EQ(rec.aim_lists[0].size(), 3u);
  ASSERT_EQ(rec.multi_lists[0].size(), 1u);
  EXPECT_EQ(rec.aim_lists[0][0], rec.multi_lists[0][0]) << "one point object for a target in both lists";
  // Rectangles are half-open in cells, so a centre is the mean of the first and last cell:
  // (7,4,9,6) covers 7..8 by 4..5 and gives (7.5,4.5). The multi list holds just the target
  // flagged as multi.
  EXPECT_EQ(rec.calls.back().args,
            "effect=12 origin=(4,4,5,5) direction=2 aims=[(5,4),(7.5,4.5),(2,2)] multi=[(5,4)] extra=0 "
            "follow=none");
  // The whole-list aims hand the multi points twice and stop there.
  e->aim = 0x220000F6;
  e->play(&f.preds, &ctx, &f.action, 0.0, &f.timing, nullptr, false);
  EXPECT_EQ(rec.calls.back().args,
            "effect=12 origin=(4,4,5,5) direction=2 aims=[(5,4)] multi=[(5,4)] extra=0 follow=none");
  // Valets (bit 1 of the type word) among the multi targets.
  e->aim = 0x220000F8;
  e->play(&f.preds, &ctx, &f.action, 0.0, &f.timing, nullptr, false);
  EXPECT_NE(rec.calls.back().args.find("aims=[]"), std::string::npos);
  // Id 2 has bit 1 set, which 0x200 does not, so the same target now passes the filter.
  f.action.targets[0].unit_id = 2;
  e->play(&f.preds, &ctx, &f.action, 0.0, &f.timing, nullptr, false);
  EXPECT_NE(rec.calls.back().args.find("aims=[(5,4)]"), std::string::npos);
  // The default: the centre of the origin.
  e->aim = 0x220000F1;
  e->play(&f.preds, &ctx, &f.action, 0.0, &f.timing, nullptr, false);
  EXPECT_NE(rec.calls.back().args.find("aims=[(4,4)]"), std::string::npos);
}

TEST(EffectPart, AnAreaAimPutsOnePointOnEachCellOfTheArea) {
  // Area kind 0x220000F2: for width 1 two cells ahead (turned to the
  // user's direction), for width 2 a plain block with a repeated cell.
  std::vector<std::uint8_t> bytes;
  std::string message;
  // The decimal key 570425586 is 0x220000F2, the aim kind used below. Under it the shapes are
  // keyed by the origin's width, with cells as flat x, y pairs.
  ASSERT_TRUE(valpack::Encode(
      "{\"570425586\": {\"1\": [0, [0, -1, 0, -2], [1, -1]], \"2\": [0, [0, 0, 1, 0, 0, 1, 1, 1, 2, 0, 1, 0]]}}",
      valpack::Options{}, &bytes, &message))
      << message;
  varune::battle::logic::range_table_t table;
  varune::battle::logic::load_range_table(table, bytes.data(), bytes.data() + bytes.size());
  // The table is installed outside the fixture and so outlives it; the matching drop at the end of
  // the test keeps it from reaching later tests.
  varune::battle::logic::install_range_table(std::move(table));
  aim_recorder_t rec;
  va::play_context_t ctx{&rec};
  fixture_t f;  // the user on (4, 4), turning to direction 2
  const auto e = make_part<va::effect_t>("[5, 12, 0x220000F2]");
  e->play(&f.preds, &ctx, &f.action, 0.0, &f.timing, nullptr, false);
  // Direction 2 turns the offsets (0,-1) and (0,-2) into (1,0) and (2,0), which from (4,4) gives
  // (5,4) and (6,4).
  EXPECT_NE(rec.calls.back().args.find("aims=[(5,4),(6,4)]"), std::string::npos) << rec.calls.back().args;
  ASSERT_EQ(rec.aim_lists.back().size(), 2u);
  EXPECT_NE(rec.aim_lists.back()[0], rec.aim_lists.back()[1]) << "a point object per cell";
  // From a two-cell origin (bit 18): the width-2 shape, sorted, each cell once.
  f.action.origin_rect = {8, 8, 10, 10};
  make_part<va::effect_t>("[0x40005, 12, 0x220000F2]")->play(&f.preds, &ctx, &f.action, 0.0, &f.timing, nullptr, false);
  // Six pairs give five points because (1,0) is listed twice. They are sorted by row first and
  // then by column, and this shape is not turned.
  EXPECT_NE(rec.calls.back().args.find("aims=[(8,8),(9,8),(10,8),(8,9),(9,9)]"), std::string::npos)
      << rec.calls.back().args;
  // A kind without a shape aims nowhere.
  e->aim = 0x220000FB;
  e->play(&f.preds, &ctx, &f.action, 0.0, &f.timing, nullptr, false);
  EXPECT_NE(rec.calls.back().args.find("aims=[]"), std::string::npos) << rec.calls.back().args;
  varune::battle::logic::drop_range_table();
}

TEST(EffectPart, ACrashOfKindZeroStopsIt) {
  for (const std::int32_t kind : {0, 1, 3}) {
    fixture_t f;
    f.action.crash = std::make_unique<va::crash_record_t>();
    f.action.crash->kind = kind;
    f.play(*make_part<va::effect_t>("[5, 12]"), 0.0);
    // Of the three kinds, 1 lets the effect play; 3 stops it just as 0 does.
    EXPECT_EQ(f.count("play_effectinf_aimed"), kind == 1 ? 1u : 0u) << kind;
  }
}

TEST(EffectPart, FollowHandsAFunctionHoldingALocater) {
  fixture_t f;
  // Bit 24 of the type word turns following on.
  const auto e = make_part<va::effect_t>("[0x1000005, 12]");
  EXPECT_TRUE(e->follow);
  // Without an actor: no function.
  f.play(*e, 0.0);
  ASSERT_EQ(f.rec.follows.size(), 1u);
  // The command is still pushed and carries an empty function, so a receiver has to test it before
  // calling.
  EXPECT_FALSE(f.rec.follows[0]);
  f.rec.actors.insert(0x100);
  auto puppet = std::make_shared<rec_presentation_t::rec_puppet_t>();
  puppet->x = 3.0f;
  f.rec.puppets[0x100] = puppet;
  f.play(*e, 0.0);
  ASSERT_EQ(f.rec.follows.size(), 2u);
  ASSERT_TRUE(f.rec.follows[1]);
  varune::puppet::locater_t* at = f.rec.follows[1]();
  ASSERT_TRUE(at);
  EXPECT_EQ(at->position().x, 3.0f);
  puppet->x = 5.0f;
  EXPECT_EQ(f.rec.follows[1]()->position().x, 5.0f) << "the locater follows the puppet";
  // The locater holds the puppet weakly: once it is gone the effect stays.
  puppet.reset();
  // The recorder's map is the puppet's other owner, so both references must go before the weak one
  // expires.
  f.rec.puppets.clear();
  EXPECT_EQ(f.rec.follows[1](), nullptr);
  EXPECT_NE(f.find("play_effectinf_aimed")->args.find("follow=fn"), std::string::npos);
}

}  // namespace VARUNE_TEST_NS
