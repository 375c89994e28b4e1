// The appearance parts: which units a fade or scale row selects, the scale
// and darkening times, the passive motion's token, the camera's regard,
// the music codes and the placeholder that keeps the timeline alive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/act/look_parts.h"
#include "tests/interface/act/parts_fixture.h"

namespace VARUNE_TEST_NS {

using namespace parts_test;

TEST(LookParts, TargetSelection) {
  struct case_t {
    const char* header;
    std::vector<vi::UNIT_ID> units;
  };
  // The low bits of a header hold the part number, 18 here (0x12), and the high bits choose units:
  // 0x400012 is bit 22 plus 18. Bit 26 alone selects no narrower group, and it matters only
  // together with bit 22.
  const case_t cases[] = {
      {"18", {0x100, 0x200, 0x201, 0x202}},      // no bits: everyone
      {"0x200012", {0x100}},                     // 21: the user
      {"0x400012", {0x200}},                     // 22: ordinary targets
      {"0x4000012", {0x100, 0x200, 0x201, 0x202}},  // 26 alone: everyone
      {"0x4400012", {0x200, 0x202}},             // 26 + 22: special and ordinary
      {"0x410012", {0x200, 0x201}},              // 16 + 22: multi and ordinary
  };
  for (const case_t& c : cases) {
    fixture_t f;
    // One target of each sort: 0x200 is ordinary, 0x201 is multi and 0x202 is special. The user
    // 0x100 comes from the fixture.
    f.target(0x200, false, false, {5, 4, 6, 5});
    f.target(0x201, true, false, {6, 4, 7, 5});
    f.target(0x202, false, true, {7, 4, 8, 5});
    f.sort();
    f.play(*make_part<va::alpha_t>(std::string("[") + c.header + ", 0.5, 1.0, 0.25, 0.25]"), 0.0);
    std::vector<vi::UNIT_ID> units;
    // Collected in push order, so the comparison checks the order of the units as well as the
    // choice.
    for (std::size_t i = 0; i < f.count("time_alpha"); ++i) units.push_back(f.find("time_alpha", i)->unit);
    EXPECT_EQ(units, c.units) << c.header;
    EXPECT_NE(f.find("time_alpha")->args.find(" to=0.5 end=1 fade_in=0.25 fade_out=0.25"), std::string::npos);
    // The scale row selects the same units.
    fixture_t g;
    g.action.targets = f.action.targets;
    // Only the list of targets is copied from f, so g has to be sorted for itself before it plays.
    g.sort();
    // Adding 3 turns part 18 into part 21 and leaves the selecting bits alone, since 0x12 + 3 =
    // 0x15 carries nothing upwards. Base 0 lets stoul read both the decimal and the 0x headers.
    const std::string header = std::to_string(std::stoul(c.header, nullptr, 0) + 3);
    g.play(*make_part<va::scale_t>("[" + header + ", 1.5, 1.0]"), 0.0);
    // Each selected unit gets two scale commands, one to grow and one to return to 1.
    EXPECT_EQ(g.count("scale"), 2 * c.units.size()) << c.header;
  }
}

TEST(ScalePart, GrowAndShrinkTimes) {
  fixture_t f;
  // A negative time is a share of the 2.0 in the row: -0.25 gives 0.25 * 2.0 = 0.5 s. A positive
  // one is taken as seconds, so 3.0 stays 3.0. The second row swaps the roles: 0.25 s to grow and
  // 0.5 * 2.0 = 1.0 s to shrink.
  const auto s = make_part<va::scale_t>("[0x200015, 1.5, 2.0, -0.25, 3.0]");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->grow_seconds(), 0.5);
  EXPECT_EQ(s->shrink_seconds(), 3.0);
  f.play(*s, 0.0);
  // Growing and shrinking together take 3.5 s, more than the row's 2.0, and the wait between them
  // comes out as 0.
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "scale unit=256 to=1.5 seconds=0.5 <- call",
                            "make_wait_time seconds=0 <- scale",
                            "scale unit=256 to=1 seconds=3 <- make_wait_time",
                        }));
  const auto t = make_part<va::scale_t>("[0x200015, 1.5, 2.0, 0.25, -0.5]");
  EXPECT_EQ(t->grow_seconds(), 0.25);
  EXPECT_EQ(t->shrink_seconds(), 1.0);
}

TEST(DarkPart, DefaultDurationDarkensAndClearsAtOnce) {
  fixture_t f;
  const auto d = make_part<va::dark_t>("[24]");
  EXPECT_EQ(d->brightness, 0.5);
  EXPECT_EQ(d->duration, 0.0);
  f.play(*d, 0.0);
  // The clearing hangs on the wait, and the wait on the darkening, so the order holds even when
  // the duration is 0.
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "set_darkness key=0 darkness=0.5 <- call",
                            "make_wait_time seconds=0 <- set_darkness",
                            "set_darkness key=0 darkness=0 <- make_wait_time",
                        }));
  f.rec.drive(kStep);
  EXPECT_TRUE(f.find("set_darkness", 0)->ran);
  EXPECT_TRUE(f.find("set_darkness", 1)->ran);
  // Both ran within the first step: the zero wait takes no time of its own
  // (the clearing is stamped after that step's time was added).
}

TEST(PassiveAnimePart, KindZeroNothingElseATimedToken) {
  fixture_t f;
  f.play(*make_part<va::passive_anime_t>("[26, 0, 2.0]"), 0.0);
  EXPECT_TRUE(f.lines().empty());
  f.play(*make_part<va::passive_anime_t>("[26, 7, 0.5]"), 0.0);
  // The wait is a sibling of the motion, not its child. The callback holding the object therefore
  // runs 0.5 s after the start, however long the motion itself takes.
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "play_motion unit=256 kind=7 key=live hold=null <- call",
                            "make_wait_time seconds=0.5 <- call",
                            "make_callback object=set <- make_wait_time",
                        }));
}

TEST(EndRegardPart, OnlyTheFirstFocusTarget) {
  fixture_t f;
  f.target(0x200, false, false, {5, 4, 6, 5});
  // 0x201 and 0x202 both carry unit_id 1, but only the first of them, 513 in decimal, gets the
  // camera. 0x200 stands earlier in the list and is passed over because its unit_id was not set to
  // 1.
  f.target(0x201, false, false, {6, 4, 7, 5}).unit_id = 1;
  f.target(0x202, false, false, {7, 4, 8, 5}).unit_id = 1;
  f.play(*make_part<va::end_regard_t>("[22]"), 0.0);
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{
                            "make_drop_focus_callback  <- call",
                            "camera_look_at_rect value=513 rect=(6,4,7,5) height=nan <- make_drop_focus_callback",
                        }));
  // Without targets nothing is pushed, not even the callback that drops the focus.
  fixture_t g;
  g.play(*make_part<va::end_regard_t>("[22]"), 0.0);
  EXPECT_TRUE(g.lines().empty());
}

TEST(ResumeMusicPart, ModesToCodes) {
  // The codes are one less than the row's mode: 1 gives 0 and 2 gives 1. Mode 0, a missing mode
  // and 3 push no command, which the null entries stand for.
  const std::pair<const char*, const char*> cases[] = {
      {"[23, 1]", "mode=0"}, {"[23, 2]", "mode=1"}, {"[23, 0]", nullptr}, {"[23]", nullptr}, {"[23, 3]", nullptr}};
  for (const auto& [row, args] : cases) {
    fixture_t f;
    f.play(*make_part<va::resume_music_t>(row), 0.0);
    if (!args) {
      EXPECT_TRUE(f.lines().empty()) << row;
      continue;
    }
    ASSERT_EQ(f.count("music"), 1u) << row;
    EXPECT_EQ(f.find("music")->args, args) << row;
  }
}

TEST(ValetsFlashPart, OneFlashPerValet) {
  fixture_t f;
  const va::motion_t motion = load_rows("[19]");
  EXPECT_TRUE(motion.has_flash);
  // The flashes go to this list and need no targets. Both hang on the same call, so they start
  // together.
  f.action.flash_valets = {0x500, 0x501};
  f.play(*make_part<va::valets_flash_t>("[19]"), 0.0);
  EXPECT_EQ(f.pushed(), (std::vector<std::string>{"make_singly_at_unit row=11 unit=1280 <- call",
                                                  "make_singly_at_unit row=11 unit=1281 <- call"}));
}

TEST(PauseBogeyPart, KeepsTheTimelineAliveUntilItsTime) {
  fixture_t f;
  // The first row sets the running key and offset, so the rows after it are due at 1.5 s. Stopping
  // at 1.4 s and then at 1.6 s brackets that time.
  const va::motion_t motion = load_rows("[0x100, 1.5], [27], [25]");
  motion.play(&f.tracks, &f.ctx, &f.action, &f.timing, false);
  EXPECT_EQ(f.count("make_wait_time"), 2u) << "one wait per track at 1.5 s";
  f.drive(1.4);
  EXPECT_FALSE(f.rec.commands_idle());
  f.drive(0.2);
  EXPECT_TRUE(f.rec.commands_idle());
}

}  // namespace VARUNE_TEST_NS
