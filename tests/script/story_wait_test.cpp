// Waits, strict waits, time skips and the interruption of a replay.
#include <cmath>

#include "platform/clock.h"
#include "platform/shell_settings.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using varune::story::story;

// AdvEffectEnable lives outside the fixture, so a test that switches it off would change the waits
// of the tests after it; each teardown sets it to 1 again.
class StoryWait : public scripttest::LuaFixture {
 protected:
  void TearDown() override {
    AdvEffectEnable = 1;
    LuaFixture::TearDown();
  }
};

TEST_F(StoryWait, PlainWaitsInMilliseconds) {
  struct Row {
    const char* seconds;
    bool effects;
    bool skip;
    std::uint32_t ms;
  };
  // Seconds become milliseconds with the fraction cut off: 0.0004 gives 0.4 and so 0. Negative and
  // NaN times give 0, and 1e12 stops at the largest 32-bit value. With the effects off the wait is
  // 0, while the skip mode leaves 1 ms.
  const Row rows[] = {
      {"1.5", true, false, 1500},   {"1.5", false, false, 0},        {"1.5", true, true, 1},
      {"-2", true, false, 0},       {"0/0", true, false, 0},         {"1e12", true, false, 0xFFFFFFFFu},
      {"0.0004", true, false, 0},   {"4294967.2955", true, false, 0xFFFFFFFFu},
  };
  for (const Row& r : rows) {
    AdvEffectEnable = r.effects;
    story().skip_mode = r.skip;
    // 77 is a value no row expects, so a row that expects 0 passes only if the call really wrote
    // the field.
    story().wait.wait_ms = 77;
    EXPECT_EQ(number(std::string("_wait('', ") + r.seconds + ", false)"), 0) << r.seconds;
    EXPECT_EQ(story().wait.wait_ms, r.ms) << r.seconds << " effects " << r.effects << " skip " << r.skip;
  }
  // The shared preparation: windows settled, the indicator hidden.
  EXPECT_EQ(ports.story.calls.at(0), (scripttest::Call{"settle_message_windows", {"true"}}));
  // The list of calls grows over all rows, so entries 0 and 1 belong to the first row and also fix
  // the order of the two steps.
  EXPECT_EQ(ports.story.calls.at(1), (scripttest::Call{"show_read_mode_indicator", {"false"}}));
}

TEST_F(StoryWait, ANamedWaitAsksAboutThePicture) {
  // The plane's name and the script's name differ in case on purpose: "Bg" must be found as 'BG'
  // and "spr" as 'SPR'. A plane without items answers 1, one with an item left answers 2, and an
  // unknown name answers 0.
  scripttest::FakePlane done{.name = "Bg"};
  scripttest::FakePlane busy{.name = "spr", .type = "sprite"};
  busy.items.resize(1);
  ports.story.planes = {done, busy};
  story().wait.wait_ms = 5;
  EXPECT_EQ(number("_wait('BG', 3, false)"), 1);
  EXPECT_EQ(number("_wait('SPR', 3, false)"), 2);
  EXPECT_EQ(number("_wait('none', 3, false)"), 0);
  EXPECT_EQ(story().wait.wait_ms, 5u) << "a named wait does not wait";
  // With true as the last argument the call also empties the pending text and sets the hold, even
  // though no plane has the name and the time is 0.
  story().snapshot.pending_text = "x";
  EXPECT_EQ(number("_wait('none', 0, true)"), 0);
  EXPECT_EQ(story().snapshot.pending_text, "");
  EXPECT_NE(story().snapshot.hold, 0);
}

// The time is added up and not replaced: 3 from the wait and 2.5 from the skip make 5.5.
TEST_F(StoryWait, ReplayWaitsNothingAndSumsSkippedTime) {
  story().replay.replaying = true;
  ASSERT_EQ(run("_wait('', 3, false)"), "");
  EXPECT_DOUBLE_EQ(story().wait.skipped_seconds, 3.0) << "the wait's time goes to the replay's total";
  ASSERT_EQ(run("_skip(2.5)"), "");
  EXPECT_DOUBLE_EQ(story().wait.skipped_seconds, 5.5);
  EXPECT_TRUE(ports.effect.calls.empty()) << "a replay only sums the time";
  ASSERT_EQ(run("_strict_wait(1e9, true)"), "");
  // The huge deadline must not be stored, or the replay would stand still; the state goes straight
  // to -1, as after a click.
  EXPECT_EQ(story().wait.strict_deadline, 0);
  EXPECT_EQ(story().wait.strict_wait_state, -1);
}

TEST_F(StoryWait, StrictWaitsAndTheClickFlag) {
  ASSERT_EQ(run("_strict_wait(0, true)"), "");
  // The state is 1 while a cancellable wait runs, 0 for one that cannot be cancelled, and -1 once
  // it was cut short. System flag 22 is true for -1.
  EXPECT_EQ(story().wait.strict_wait_state, -1) << "cancellable with no time: cut short at once";
  EXPECT_TRUE(varune::story::system_flag(22));
  varune::story::reset_system_flag(22);
  EXPECT_FALSE(varune::story::system_flag(22));

  // The deadline reaches Lua as a global and not as digits in the script text, so the exact
  // comparison below cannot fail through rounding.
  const double deadline = GetSeconds() + 2;
  lua_pushnumber(L, deadline);
  lua_setglobal(L, "deadline");
  ASSERT_EQ(run("_strict_wait(deadline, true)"), "");
  EXPECT_EQ(story().wait.strict_deadline, deadline);
  EXPECT_EQ(story().wait.strict_wait_state, 1);
  EXPECT_TRUE(story().wait.paused(GetSeconds()));
  EXPECT_FALSE(varune::story::system_flag(22));
  story().wait.click();
  EXPECT_FALSE(story().wait.paused(GetSeconds()));
  EXPECT_TRUE(varune::story::system_flag(22));
  EXPECT_TRUE(varune::story::system_flag(22)) << "until it is reset";
  varune::story::reset_system_flag(22);
  EXPECT_FALSE(varune::story::system_flag(22));

  // Not cancellable: a click does nothing; the deadline ends it.
  ASSERT_EQ(run("_strict_wait(deadline, false)"), "");
  EXPECT_EQ(story().wait.strict_wait_state, 0);
  story().wait.click();
  // The time is handed in, so the test looks at the wait one second before its end and at its end
  // without sleeping.
  EXPECT_TRUE(story().wait.paused(deadline - 1));
  story().wait.tick(deadline, 16);
  EXPECT_FALSE(story().wait.paused(deadline));
  EXPECT_EQ(story().wait.strict_wait_state, 0);

  // The SKIP mode waits next to nothing.
  story().skip_mode = true;
  ASSERT_EQ(run("_strict_wait(deadline + 100, false)"), "");
  // The script asked for deadline + 100, yet the stored value lies before the deadline itself, so
  // the requested time was not used.
  EXPECT_LT(story().wait.strict_deadline, deadline);
}

TEST_F(StoryWait, SkipMovesEverythingAheadInOrder) {
  ASSERT_EQ(run("_skip(0.5)"), "");
  // The journal is compared as a whole: a missing, additional or swapped step fails the test. The
  // 0.5 seconds must reach each step that takes a time.
  EXPECT_EQ(ports.journal, (std::vector<scripttest::Call>{
                               {"apply_scene_and_lights", {}},
                               {"update_effects", {"0.5", "2147483648"}},
                               {"update_top_process", {"0.5"}},
                               {"process_requests", {"0.5", "0", "0", "false", "false"}},
                               {"restore_transforms", {}},
                               {"step_layers", {"0.5"}},
                           }));
  ASSERT_EQ(run("InterruptSkip()"), "");
  EXPECT_TRUE(story().replay.replay_interrupted);
}

}  // namespace VARUNE_TEST_NS
