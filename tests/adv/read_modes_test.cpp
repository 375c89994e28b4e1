// The read modes: the skip test of a frame, the player's switches, the
// indicator's animations, and the reveal and auto wait in the scene update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/info_dump.h"
#include "adv/key_repeat.h"
#include "adv/read_modes.h"
#include "adv/story_scene.h"
#include "platform/shell_settings.h"
#include "script/story_layout.h"
#include "script/story_reveal.h"
#include "script/story_state.h"
#include "tests/puppet/sprite_fixture.h"
#include "tests/support/story_harness.h"

namespace VARUNE_TEST_NS {

using varune::story::story;

// Read-mode settings, restored after each test.
class ReadModes : public ::testing::Test {
 protected:
  void SetUp() override {
    story() = {};
    varune::adv::reset_indicator_mode();
  }
  void TearDown() override {
    MsgSkipUnseen = unseen_;
    PauseInactive = pause_;
    varune::adv::indicator_sprite() = nullptr;
    story() = {};
  }
  // GoogleTest builds a new fixture for each test, so these initialisers run before SetUp and the
  // test body and catch the settings while they are still untouched.
  int unseen_ = MsgSkipUnseen, pause_ = PauseInactive;
};

TEST_F(ReadModes, SkipInputByKeysFlagsAndModes) {
  using varune::adv::skip_keys_t;
  struct Row {
    const char* what;
    std::vector<int> flags;  // system flags set
    bool skip_mode;
    skip_keys_t keys;
    int pause_inactive;
    bool expected;
  };
  // Four fields in order: Ctrl, window active, skip key pressed, pad button 2 held. This default
  // is not four falses: the last two rows differ only in using it or a braced list of falses, yet
  // expect opposite results, so the window counts as active unless a row says otherwise.
  const skip_keys_t none{};
  const skip_keys_t ctrl{true, true, false, false};
  const Row rows[] = {
      {"nothing", {}, false, none, 0, false},
      {"Ctrl held", {}, false, ctrl, 0, true},
      {"Ctrl skipping not allowed (20)", {20}, false, ctrl, 0, false},
      {"Ctrl with the window inactive", {}, false, {true, false, false, false}, 0, false},
      {"the skip key pressed", {}, false, {false, true, true, false}, 0, true},
      {"pad button 2 held", {}, false, {false, true, false, true}, 0, true},
      {"the skip switch", {}, true, none, 0, true},
      {"skip disabled (4)", {4}, true, ctrl, 0, false},
      {"input off (8)", {8}, true, ctrl, 0, false},
      {"PauseInactive, window inactive", {}, true, {false, false, false, false}, 1, false},
      {"PauseInactive, window active", {}, true, none, 1, true},
  };
  for (const Row& r : rows) {
    // Rows must not inherit flags: the 20 set in the third row would still block Ctrl in later
    // ones. PauseInactive lies outside story(), so each row sets it as well.
    story() = {};
    for (int f : r.flags) story().system_flags[f] = 1;
    // Written directly rather than through toggle_skip(), so the unread-page rule plays no part
    // here.
    story().skip_mode = r.skip_mode;
    PauseInactive = r.pause_inactive;
    EXPECT_EQ(varune::adv::skip_input(r.keys), r.expected) << r.what;
  }
}

TEST_F(ReadModes, ACtrlHeldWhenTheLatchWasSetSkipsOnlyAfterARelease) {
  const varune::adv::skip_keys_t held{true, true, false, false}, released{};
  // Flag 24 is the latch. While it is set, a held Ctrl does not count, and the first call that
  // sees Ctrl up clears it.
  story().system_flags[24] = 1;
  EXPECT_FALSE(varune::adv::skip_input(held));
  // The second call with Ctrl still down shows that the first one did not use up the latch.
  EXPECT_FALSE(varune::adv::skip_input(held));
  EXPECT_EQ(story().system_flags[24], 1) << "still held: the latch stays";
  EXPECT_FALSE(varune::adv::skip_input(released));
  EXPECT_EQ(story().system_flags[24], 0) << "released once";
  EXPECT_TRUE(varune::adv::skip_input(held));
}

TEST_F(ReadModes, SkipOnAnUnreadPageNeedsMsgSkipUnseen) {
  struct Row {
    int unseen, unread;
    bool on;
  } rows[] = {{0, 1, false}, {1, 1, true}, {0, 0, true}};
  for (const Row& r : rows) {
    story() = {};
    MsgSkipUnseen = r.unseen;
    story().unread_page = r.unread;
    story().set_auto_mode(true);
    varune::adv::toggle_skip();
    EXPECT_EQ(story().skip_mode, r.on) << r.unseen << r.unread;
    EXPECT_EQ(story().skip_active, r.on);
    // Holds for the refused row too: with unseen 0 and unread 1 skipping stays off, yet auto mode
    // is still switched off.
    EXPECT_FALSE(story().auto_mode()) << "skipping switches auto off";
  }
}

TEST_F(ReadModes, AutoOffDuringItsWaitRestoresThePageWait) {
  story().set_auto_mode(true);
  // Sets up by hand the state in the middle of an auto wait: the page's own wait is 0,
  // page_wait_from_page records that there was one, and the armed time equals the running wait,
  // 1135 ms. Switching auto off has to turn this back into a page wait with no time left to run.
  story().page_wait = 0;
  story().page_wait_from_page = 1;
  story().auto_wait_armed = 1135;
  story().wait.wait_ms = 1135;
  varune::adv::toggle_auto();
  EXPECT_FALSE(story().auto_mode());
  EXPECT_EQ(story().page_wait, 1) << "the page waits for the player again";
  EXPECT_EQ(story().wait.wait_ms, 0u);
}

// The indicator sprite with the seven animations, each 100 ms long.
class Indicator : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    story() = {};
    varune::adv::reset_indicator_mode();
    std::string text = "version SPA5\ntexture sheet.png 0\npart 0 0 0 0 16 16 0 0\n";
    // These names are what the tests compare with animationName, and the mode switches pick the
    // animations by them, so a renamed entry breaks the sequence.
    for (const char* a : {"STANDARD", "AUTO_BEGIN", "AUTO", "AUTO_END", "SKIP_BEGIN", "SKIP", "SKIP_END"}) {
      text += std::string("anim ") + a + " s100 p0\n";
    }
    Write("EnterCursor", text);
    sprite = ISprite::Create("EnterCursor", 1);
    ASSERT_NE(sprite, nullptr);
    sprite->SetAnimationByName("STANDARD", 0x19, 0);
    // The mode code reaches the sprite through this shared pointer, while the fixture keeps
    // ownership. TearDown therefore clears the pointer before deleting the sprite.
    varune::adv::indicator_sprite() = sprite;
  }
  void TearDown() override {
    varune::adv::indicator_sprite() = nullptr;
    delete sprite;
    story() = {};
    SpriteTest::TearDown();
  }
  std::string now() const { return sprite->animationName; }
  void advance(double seconds) { sprite->Advance(seconds); }

  ISprite* sprite = nullptr;
};

TEST_F(Indicator, AutoBeginsLoopsAndEndsBackToStandard) {
  varune::adv::toggle_auto();
  EXPECT_EQ(now(), "AUTO_BEGIN");
  // 150 ms runs past the 100 ms begin animation and 50 ms into the loop. The 500 ms step that
  // follows covers five more lengths without leaving AUTO.
  advance(0.15);
  EXPECT_EQ(now(), "AUTO");
  advance(0.5);
  EXPECT_EQ(now(), "AUTO") << "loops";
  varune::adv::toggle_auto();
  EXPECT_EQ(now(), "AUTO_END");
  advance(0.15);
  EXPECT_EQ(now(), "STANDARD");
}

TEST_F(Indicator, TwoTogglesDuringTheBeginEndOnStandardThroughTheEnd) {
  varune::adv::toggle_auto();
  // Only 20 of the 100 ms have passed, so the second toggle cuts the begin animation short and
  // goes to AUTO_END without passing through AUTO.
  advance(0.02);
  EXPECT_EQ(now(), "AUTO_BEGIN");
  varune::adv::toggle_auto();
  EXPECT_EQ(now(), "AUTO_END");
  advance(0.15);
  EXPECT_EQ(now(), "STANDARD");
}

TEST_F(Indicator, AModeChangedElsewhereIsPickedUpByTheWatch) {
  varune::adv::toggle_auto();
  advance(0.15);
  ASSERT_EQ(now(), "AUTO");
  // Changes the mode without toggle_auto(), so nothing tells the indicator directly; the change
  // shows once the sprite is advanced.
  story().set_auto_mode(false);  // the script's system flag 3
  advance(0.02);
  EXPECT_EQ(now(), "AUTO_END");
  advance(0.15);
  EXPECT_EQ(now(), "STANDARD");

  // Skip: its own begin and loop; a hidden indicator does not change.
  MsgSkipUnseen = 1;
  varune::adv::toggle_skip();
  EXPECT_EQ(now(), "SKIP_BEGIN");
  advance(0.15);
  EXPECT_EQ(now(), "SKIP");
  // Clearing bit 0 hides the sprite. The toggle below still changes the mode, but the animation
  // stays at SKIP.
  sprite->flags &= ~1;
  varune::adv::toggle_skip();
  EXPECT_EQ(now(), "SKIP");
  MsgSkipUnseen = 0;
}

// The scene update with the reveal: an advance during the reveal shows the
// rest, the next one ends the page; auto mode ends the page by itself.
class RevealInTheScene : public ::testing::Test {
 protected:
  void TearDown() override {
    TextSpeed = speed_, MsgAutoUnit = unit_, MsgAutoInterval = interval_;
  }
  // Starts a script with one page of ten glyphs and runs its first frame. The Lua text in before
  // runs ahead of the page, and the second function prints "resumed", which is how the tests see
  // that the page has ended.
  void start(const std::string& before) {
    TextSpeed = 8;
    MsgAutoInterval = 1000;
    MsgAutoUnit = 0;
    std::string line;
    // Each byte becomes a Lua decimal escape, so no byte of the narrow text can act as a quote or
    // backslash in the script. As every byte is escaped, a digit never directly follows a shorter
    // escape and changes its value.
    for (unsigned char c : varune::story::narrow("「あいうえおかきくけ")) line += "\\" + std::to_string(c);
    h.add_script("rv", "story_steps('rv', { top = { function() " + before + " _text('" + line +
                           "') _page(1, 0, true) end, function() print('resumed') end } })\n");
    ASSERT_TRUE(h.start("rv")) << h.log();
    h.step();
    // Either the page waits for the player or, when before has switched auto on, an auto wait is
    // armed.
    ASSERT_EQ(story().page_wait + story().auto_wait_armed > 0, true);
  }
  int speed_ = TextSpeed, unit_ = MsgAutoUnit, interval_ = MsgAutoInterval;
  testsupport::story_harness_t h;
};

TEST_F(RevealInTheScene, AnAdvanceShowsThePendingGlyphsThenEndsThePage) {
  start("");
  h.step();
  EXPECT_FALSE(varune::story::reveal().done());
  EXPECT_EQ(story().indicator_flags & 2, 0) << "hidden while glyphs are pending";
  // The key is down for one frame and then released, so the later press counts as a new one.
  h.input.key(sys::DIK_RETURN, true);
  h.step();
  h.input.key(sys::DIK_RETURN, false);
  EXPECT_TRUE(varune::story::reveal().done()) << "every glyph in that frame";
  EXPECT_EQ(varune::story::page_text(0).glyphs.size(), 10u);
  EXPECT_EQ(story().indicator_flags & 2, 2);
  EXPECT_EQ(story().page_wait, 1) << "the page still waits";
  // Two frames without input show that the press which completed the reveal does not also end the
  // page.
  h.steps(2);
  EXPECT_TRUE(h.lines("resumed").empty());
  h.input.key(sys::DIK_RETURN, true);
  h.step();
  h.input.key(sys::DIK_RETURN, false);
  h.step();
  EXPECT_EQ(h.lines("resumed").size(), 1u);
}

// A script's skip flags work the player's switch: an unread page cannot be
// skipped without MsgSkipUnseen, and the switch is in effect at once.
TEST_F(RevealInTheScene, ScriptSkipFlagsWorkThePlayersSwitch) {
  start("");
  // The fixture's TearDown restores just the text and auto settings, so this one is saved and put
  // back in the test itself.
  const int unseen = MsgSkipUnseen;
  MsgSkipUnseen = 0;
  ASSERT_EQ(story().unread_page, 1);
  ASSERT_EQ(h.lua("_SetSystemFlag(23, true)"), "");
  EXPECT_FALSE(story().skip_mode) << "the page is unread";
  EXPECT_FALSE(story().skip_active);
  MsgSkipUnseen = 1;
  story().set_auto_mode(true);
  ASSERT_EQ(h.lua("_SetSystemFlag(14, true)"), "");
  EXPECT_TRUE(story().skip_mode);
  EXPECT_TRUE(story().skip_active) << "in effect before the next frame";
  EXPECT_EQ(story().system_flags[14], 1);
  EXPECT_FALSE(story().auto_mode()) << "skipping switches auto off";
  // Flag 23 finds skipping already switched on through flag 14. Setting it asks for a state, not a
  // toggle, so skip mode must stay on.
  ASSERT_EQ(h.lua("_SetSystemFlag(23, true)"), "");
  EXPECT_TRUE(story().skip_mode) << "already on: no toggle";
  ASSERT_EQ(h.lua("_SetSystemFlag(23, false)"), "");
  EXPECT_FALSE(story().skip_mode);
  EXPECT_FALSE(story().skip_active);
  MsgSkipUnseen = unseen;
}

TEST_F(RevealInTheScene, AutoModeEndsThePageAfterTheRestAndTheInterval) {
  start("_SetSystemFlag(3, true)");
  // The interval gives 1000 ms, and the remaining 135 ms are for the glyphs still to be revealed.
  EXPECT_EQ(story().wait.wait_ms, 1135u);
  // The wait counts whole frame milliseconds (16 at 60 frames a second).
  int frames = 0;
  // The limit of 200 frames, 3200 ms, turns a page that does not end into a failure instead of an
  // endless loop.
  while (h.lines("resumed").empty() && frames < 200) {
    h.step();
    ++frames;
  }
  // 70 frames make 1120 ms, too short; 71 make 1136 and 72 make 1152, both accepted; 73 make 1168,
  // above the upper bound of 1167.
  EXPECT_GE(frames * 16, 1135);
  EXPECT_LE(frames * 16, 1135 + 16 + 16) << "within a frame of the wait";
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST(KeyRepeat, FirstFrameThenDelayThenEveryInterval) {
  varune::adv::key_repeat_t r;
  // All three are exact binary fractions, so the sums have no rounding error. The delay is three
  // frames and the interval two, which gives actions in frames 0, 3, 5, 7 and 9.
  const double dt = 0.125, delay = 0.375, interval = 0.25;
  std::vector<int> fired;
  // update() returns the key code in a frame where the key acts and 0 otherwise.
  for (int frame = 0; frame < 10; ++frame) fired.push_back(r.update(dt, 203, delay, interval) != 0);
  // Frame 0 acts; the delay runs out in frame 3; then every interval.
  EXPECT_EQ(fired, (std::vector<int>{1, 0, 0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(r.update(dt, 205, delay, interval), 205) << "another key acts at once";
  // Key 0 means nothing is held. It clears the remembered key, so the next 203 counts as a first
  // press.
  EXPECT_EQ(r.update(dt, 0, delay, interval), 0);
  EXPECT_EQ(r.key, 0);
  r.update(dt, 203, delay, interval);
  // Without this call the next update would fall inside the delay and return 0, since the same key
  // acted one frame earlier.
  r.wheel_step();
  EXPECT_EQ(r.update(dt, 203, delay, interval), 203) << "each wheel notch acts at once";
  varune::adv::key_repeat_t zero;
  EXPECT_EQ(zero.update(dt, 203, 0, 0), 203);
  EXPECT_EQ(zero.update(dt, 203, 0, 0), 203) << "without a delay the key acts every frame";
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST(InformationDump, HeaderStacksAndTheChoiceMenu) {
  testsupport::story_harness_t h;
  h.add_script("t", "story_steps('t', { top = { function() _text('x') _page(1, 0, true) end, function() end } })\n");
  ASSERT_TRUE(h.start("t")) << h.log();
  h.step();
  varune::story::choice_menu_t menu;
  for (const char* text : {"yes", "no"}) {
    varune::story::choice_item_t item;
    item.text = text;
    menu.items.push_back(item);
  }
  // The menu is placed in the state by hand, as the script opens none, and removed right after the
  // dump.
  story().menu = menu;
  varune::adv::write_information_dump();
  story().menu.reset();
  const std::string log = h.log();
  const std::size_t at = log.find("AutoSave   : ");
  ASSERT_NE(at, std::string::npos) << log;
  // Cuts off what was logged before the dump, so the searches below cannot match earlier lines.
  const std::string dump = log.substr(at);
  for (const std::string& line : {std::string(44, '-'), std::string("ProcessStack: 1"), std::string("ScriptStack: 1"),
                                  std::string("|- Script \"t\" [top]"), std::string("ScreenInfo"),
                                  std::string("<select>")}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
  const std::size_t select = dump.find("<select>");
  // The backlog's newest entry, the page, stands between them.
  const std::size_t page = dump.find(" msg   : x");
  EXPECT_LT(dump.find("ScreenInfo"), page);
  EXPECT_LT(page, select);
  EXPECT_LT(select, dump.find("yes", select));
  // Each search starts where the previous one matched, because a short word such as "no" may also
  // occur earlier in the dump.
  EXPECT_LT(dump.find("yes", select), dump.find("no", dump.find("yes", select)));
}

}  // namespace VARUNE_TEST_NS
