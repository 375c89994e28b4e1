// The key texts of the guides and the manual, and the operation guides'
// fades, with the recording driver port and a small text table.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "battle/btText.h"
#include "battle/ports/camp.h"
#include "battle/ports/driver.h"
#include "data/game_reset.h"
#include "interface/hud/hud_services.h"
#include "interface/hud/key_texts.h"
#include "interface/hud/manual_draw.h"
#include "interface/hud/operation_guides.h"
#include "platform/clock_seam.h"
#include "platform/shell_settings.h"
#include "render/font.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "sys/clock.h"
#include "sys/input.h"
#include "tests/support/fake_input.h"
#include "tests/support/manual_clock.h"
#include "tests/support/port_fakes.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
namespace vb = varune::battle;
using varune::basic_string_t;

// Group 0: yes/no, the history title and the guide entries 299..313 (list
// index 0 label, 1 second text, 2 keyboard, 3 pad); group 5 entry 1; the
// pad rules of groups 7 and 6 (rule 1 is not a valid expression).
void load_guide_texts() {
  // Each group is written in its own block, so its writer is gone before the next group starts and
  // before finish() packs the table.
  varune::value_writer_t w = varune::value_writer_t::object();
  {
    auto g = w.member_object("0");
    g.member("1", "Yes");
    g.member("2", "No");
    g.member("18", "Log (%d)");
    for (int id = 299; id <= 313; ++id) {
      auto list = g.member_array(std::to_string(id));
      const std::string n = std::to_string(id);
      // The letter tells which list index an answer came from and the number which entry: "K304"
      // is index 2 of entry 304, "L300" the label of entry 300.
      list.write("L" + n);
      list.write("S" + n);
      list.write("K" + n);
      list.write("P" + n);
    }
  }
  {
    auto g = w.member_object("5");
    g.member("1", "Click");
  }
  {
    auto g = w.member_object("7");
    // Group 7 holds the patterns and group 6 the replacements, paired by key. The escaped brackets
    // match a literal "(A)". Rule 2 stands after the invalid rule 1 to show that the rules behind
    // a bad one still run, and the text "never" must not turn up in a result.
    g.member("0", "\\(A\\)");
    g.member("1", "([");
    g.member("2", "B");
  }
  {
    auto g = w.member_object("6");
    g.member("0", "[a]");
    g.member("1", "never");
    g.member("2", "[b]");
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::bt_text_load_from(bytes.data(), bytes.size());
}

// Fixture for the key texts: a fake driver answers which keys are bound, and the global text table
// and text rules are set up afresh for each test. Tests fill the driver through bind() or
// key_names and then compare the composed strings.
class KeyTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    load_guide_texts();
    // The rules come from the text table, so they are reset after the new table is loaded and
    // again in TearDown; that keeps rules of one table from being applied in a test with another.
    vi::reset_text_rules();
    driver = std::make_shared<testsupport::driver_fake_t>(&log);
    vb::install_driver(driver);
  }
  void TearDown() override {
    vb::install_driver(nullptr);
    vi::reset_text_rules();
    varune::bt_text_reset();
  }
  // The driver's device numbers are one lower than those the text functions take: 1 here is the
  // keyboard, asked for as 2, and 2 is the pad, asked for as 3. An action without an entry here
  // counts as unbound.
  void bind(int device, int action, const std::string& names) { driver->key_texts[{device, action}] = names; }
  static std::string guide(int id, int device, int with_moves, bool first_only) {
    return vi::guide_input_text(id, device, with_moves, first_only).str();
  }

  // The driver keeps a pointer to the log. Members are destroyed in reverse order, so the log must
  // stay declared before the driver to outlive it.
  testsupport::port_log_t log;
  std::shared_ptr<testsupport::driver_fake_t> driver;
};

// Empty texts and repeats are dropped and the order of the arguments is kept. The flag adds
// brackets only when two or more texts are left, so A, A and an empty text give a bare "A".
TEST_F(KeyTexts, JoinTakesDistinctTextsAndParenthesizesTwoOrMore) {
  const basic_string_t<char> a("A"), b("B"), none;
  EXPECT_EQ(vi::join_key_texts(a, a, none, true).str(), "A");
  EXPECT_EQ(vi::join_key_texts(a, b, a, true).str(), "(A / B)");
  EXPECT_EQ(vi::join_key_texts(none, b, a, false).str(), "B / A");
  EXPECT_EQ(vi::join_key_texts(none, none, none, true).str(), "");
}

TEST_F(KeyTexts, MoveKeysOfAChangedLayout) {
  // The layout counts as changed while the two markers differ; only then are the move keys read
  // from the driver.
  driver->key_names.layout_marker = 1;
  driver->key_names.default_layout_marker = 2;
  // The driver's order is down, up, right, left, while the text is written up, down, left, right,
  // that is indices 1, 0, 3, 2. So S, W, D, A comes out as "WSAD".
  const char* wsad[4] = {"S", "W", "D", "A"};  // actions 50..53
  for (int i = 0; i < 4; ++i) driver->key_names.move_keys[i] = basic_string_t<char>(wsad[i]);
  EXPECT_EQ(vi::guide_key_text(304, 2, true).str(), "WSAD");
  // Names longer than one character can't be run together, so they are joined with " / ", and here
  // the flag decides about the brackets.
  const char* arrows[4] = {"Down", "Up", "Right", "Left"};
  for (int i = 0; i < 4; ++i) driver->key_names.move_keys[i] = basic_string_t<char>(arrows[i]);
  EXPECT_EQ(vi::guide_key_text(304, 2, true).str(), "(Up / Down / Left / Right)");
  EXPECT_EQ(vi::guide_key_text(304, 2, false).str(), "Up / Down / Left / Right");
  // A double-byte name counts as one character.
  driver->key_names.move_keys[0] = basic_string_t<char>("\x81\xAB");
  driver->key_names.move_keys[1] = basic_string_t<char>("\x81\xAA");
  driver->key_names.move_keys[2] = basic_string_t<char>("\x81\xA8");
  driver->key_names.move_keys[3] = basic_string_t<char>("\x81\xA9");
  EXPECT_EQ(vi::guide_key_text(304, 2, true).str(), "\x81\xAA\x81\xAB\x81\xA9\x81\xA8");
  // The default layout and the pad take the list text.
  driver->key_names.layout_marker = 2;
  // With equal markers the driver's move keys are ignored, although they are still set from above.
  EXPECT_EQ(vi::guide_key_text(304, 2, true).str(), "K304");
  driver->key_names.layout_marker = 1;
  EXPECT_EQ(vi::guide_key_text(304, 3, true).str(), "P304");
}

TEST_F(KeyTexts, EntriesByRecipe) {
  bind(1, 1, "Z / Enter");
  bind(1, 2, "X");
  bind(1, 3, "C");
  bind(1, 7, "V");
  bind(1, 12, "Q");
  bind(1, 13, "Q");
  bind(1, 14, "E");
  bind(2, 1, "(A)");
  bind(1, 8, "PgUp");
  bind(1, 9, "PgDn");
  // Expected texts while no combination flag is set. Entry 302 is action 3 plus the label of entry
  // 300, and 309 joins action 7 with "Click" from group 5 for the keyboard. Entry 310 asks actions
  // 12 to 14, where the double Q is dropped.
  struct case_t {
    int id, device;
    const char* text;
  } cases[] = {
      {300, 2, "X"},
      {301, 2, "K301"},  // not combined: the list text
      {302, 2, "C + L300"},
      {303, 2, "Z / Enter + L300"},
      {305, 2, "Z / Enter"},
      {305, 3, "(A)"},
      {308, 2, "K308"},
      {309, 2, "(V / Click)"},
      {309, 3, ""},
      {310, 2, "(Q / E)"},
      {311, 2, "(PgUp / PgDn)"},
      {313, 3, "P313"},
      {300, 9, ""},  // another device: list index 9
  };
  for (const case_t& c : cases) EXPECT_EQ(vi::guide_key_text(c.id, c.device, true).str(), c.text) << c.id;
  // With the keyboard's flag set the recipes change: 301 becomes action 1 plus the label of 300,
  // 302 becomes action 4 alone, and 303 names the label of 302 where it named that of 300.
  driver->key_names.combination[0] = 1;
  bind(1, 4, "R");
  EXPECT_EQ(vi::guide_key_text(301, 2, false).str(), "Z / Enter + L300");
  EXPECT_EQ(vi::guide_key_text(302, 2, false).str(), "R");
  EXPECT_EQ(vi::guide_key_text(303, 2, false).str(), "Z / Enter + L302");
  EXPECT_EQ(vi::guide_key_text(302, 3, false).str(), " + L300") << "the pad's flag is clear (its key 3 is unbound)";
}

TEST_F(KeyTexts, InputTextAppendsMovesAndCutsToTheFirstAlternative) {
  bind(1, 1, "Z / Enter");
  driver->key_names.layout_marker = 1;
  driver->key_names.default_layout_marker = 2;
  const char* wsad[4] = {"S", "W", "D", "A"};
  for (int i = 0; i < 4; ++i) driver->key_names.move_keys[i] = basic_string_t<char>(wsad[i]);
  EXPECT_EQ(guide(305, 2, 2, false), "Z / Enter + WSAD");
  EXPECT_EQ(guide(305, 2, 1, false), "Z / Enter + L304") << "with_moves 1: the plain list text of 304";
  EXPECT_EQ(guide(305, 2, 0, false), "Z / Enter");
  EXPECT_EQ(guide(305, 2, 0, true), "Z");
  // The cut to the first alternative is made before the moves are added. Cutting the finished "Z /
  // Enter + WSAD" at its first " / " would lose the moves as well.
  EXPECT_EQ(guide(305, 2, 2, true), "Z + WSAD");
  EXPECT_EQ(guide(306, 2, 0, false), "-") << "nothing bound";
  EXPECT_EQ(guide(300, 1, 0, false), "S300") << "device 1 takes list index 1";
}

TEST_F(KeyTexts, PadRulesApplyOnlyWhileAPadIsConnectedAndSkipABadPattern) {
  // Action 2 on the pad is what entry 300 shows for device 3.
  bind(2, 2, "(A) B (A)");
  {
    testsupport::fake_input_t input;  // no pad
    EXPECT_EQ(guide(300, 3, 0, false), "(A) B (A)");
  }
  {
    testsupport::fake_input_t input(testsupport::fake_input_t::mode_t::devices, true);
    // The connected pad shows up in the device flags after a step, so the step comes before the
    // text is asked for.
    input.step();
    ASSERT_NE(input.app().device_flags & 4, 0u) << "the virtual game controller is the pad";
    // Rule 0 turns "(A) B (A)" into "[a] B [a]", rule 1 is skipped, and rule 2 makes it "[a] [b]
    // [a]".
    EXPECT_EQ(guide(300, 3, 0, false), "[a] [b] [a]") << "every match of every valid rule";
    EXPECT_EQ(guide(300, 2, 0, false), "-") << "keyboard: no rules (nothing bound)";
  }
  // Called directly, the rules apply without a pad: the fake input went away with its block, and
  // the check for a pad lies with the caller.
  EXPECT_EQ(vi::apply_text_rules(basic_string_t<char>("B(A)")).str(), "[b][a]");
}

TEST_F(KeyTexts, ScriptCodes) {
  bind(1, 5, "Tab");
  bind(2, 5, "(Y)");
  bind(1, 2, "X");
  bind(1, 10, "Home");
  bind(1, 11, "End");
  // Small codes are action numbers passed on to the driver. Codes such as 1001 and 2013 name guide
  // entries, 299 plus the part after the thousands: 1001 is entry 300 and 2013 is entry 312. The
  // result can be empty, which Lua sees as nil.
  EXPECT_EQ(vi::script_input_key_text(5, 2, false, false)->str(), "Tab");
  EXPECT_EQ(vi::script_input_key_text(5, 3, false, false)->str(), "(Y)");
  EXPECT_FALSE(vi::script_input_key_text(-5, 2, false, false)) << "a negative code: nil";
  EXPECT_FALSE(vi::script_input_key_text(7, 9, false, false)) << "device 9 asks selector 255: nil";
  EXPECT_EQ(vi::script_input_key_text(1001, 2, false, false)->str(), "X") << "entry 300";
  EXPECT_EQ(vi::script_input_key_text(2013, 2, false, false)->str(), "Home / End") << "entry 312";
  // This looks at the driver's latest call, so it must stay directly behind the request for 2013;
  // another request in between would replace the entry.
  EXPECT_EQ(log.back().args, "1 11") << "entry 312 asks actions 10 and 11";
  // An entry with no text gives "-", unlike the plain code 7 above, which gives nil for the same
  // device.
  EXPECT_EQ(vi::script_input_key_text(1001, 9, false, false)->str(), "-") << "no list text at index 9";
  EXPECT_EQ(vi::script_input_key_text(1013, 2, false, true)->str(), "Home") << "flag4: the first alternative";
}

TEST_F(KeyTexts, FromLua) {
  // The script ports are global, so they are saved before the HUD services replace them and put
  // back at the end of the test.
  const varune::bind::ScriptPorts before = varune::bind::script_ports();
  vi::install_hud_services();
  bind(1, 2, "X");
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ::register_game_bindings(L);
  // Runs a chunk and returns its result as text. The string is copied before the pop, since Lua's
  // pointer is good only while the value is on the stack. lua_tostring gives a null pointer for a
  // boolean, so a chunk with a boolean result must wrap it in tostring().
  const auto run = [L](const char* chunk) {
    EXPECT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    std::string out = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
  };
  EXPECT_EQ(run("return _BTL_GetInputKeyText(1001, 2, false, false)"), "X") << "entry 300";
  EXPECT_EQ(run("return _BTL_GetInputKeyText(2013, 2, false, false)"), "-") << "entry 312: nothing bound";
  EXPECT_EQ(run("return _BTL_GetInputKeyText(-5, 2, false, false)"), "nil");
  EXPECT_EQ(run("return _BTL_GetInputKeyText(7, 9, false, false)"), "nil");
  EXPECT_EQ(run("return _BTL_GetInputKeyText(1001, 9, false, false)"), "-");
  EXPECT_EQ(run("return tostring(BTL_IsOperationGuide())"), "false");
  lua_close(L);
  // The hook outlives the Lua state and this test, so it is removed by hand before the earlier
  // ports return.
  varune::clear_reset_hooks(varune::reset_hook_t::operation_guides);
  varune::bind::install_script_ports(before);
}

// --- operation guides ---

class OperationGuides : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scale and the drawing rectangle are globals the table's geometry depends on. They are
    // saved here, pinned to scale 1 and 1280 x 720, and restored in TearDown.
    scale_ = ScreenScale;
    rect_ = DrawingRectangle;
    ScreenScale = 1.0;
    DrawingRectangle = {0, 0, 1280, 720};
    clock.counter_value = 5000;
    sys::SetClockSource(&clock);
    // The seconds are restarted after the manual clock is in place, so that they count from its
    // 5000 ms and at(0.0) is the start.
    RestartSecondsForTest();
    vi::operation_guides().clear();
  }
  void TearDown() override {
    // The guides go before the fonts they use are released. The clock source is then taken back,
    // because the clock is a member of this fixture and would leave a dangling pointer.
    vi::operation_guides().clear();
    ReleaseAllFonts();  // the guides' fonts, made without a device
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    ScreenScale = scale_;
    DrawingRectangle = rect_;
  }
  // The clock counts in milliseconds: at(0.2) sets it to 5200. Rounding keeps a value such as 0.39
  // from falling a millisecond short.
  void at(double seconds) { clock.counter_value = 5000 + static_cast<std::int64_t>(std::lround(seconds * 1000.0)); }
  vi::manual_draw_t& guide(std::size_t i) { return *vi::operation_guides().at(i); }

  testsupport::manual_clock_t clock;
  double scale_ = 1.0;
  DrawingRect rect_{};
};

TEST_F(OperationGuides, TableGeometryAtScaleOne) {
  vi::set_operation_guide(true, std::nanf(""), 0.0);
  const vi::manual_draw_t& g = guide(0);
  EXPECT_EQ(g.table_width, 1136.0f);
  EXPECT_EQ(g.table_height, 560.0f);
  EXPECT_EQ(g.left, 72.0f);
  EXPECT_EQ(g.top, 88.0f);
  // Two lines of two points each. Since the second runs upwards, points 1 and 2 both lie on the
  // table's bottom edge, 88 + 560 = 648.
  ASSERT_EQ(g.column_lines.size(), 4u);
  EXPECT_EQ(g.column_lines[0].x, 584.0f);
  EXPECT_EQ(g.column_lines[2].x, 896.0f);
  EXPECT_EQ(g.column_lines[1].y, 648.0f) << "first line top to bottom";
  EXPECT_EQ(g.column_lines[2].y, 648.0f) << "second bottom to top";
  // The 14 rows have 13 borders between them, each with two end points: 26.
  EXPECT_EQ(g.row_lines.size(), 26u) << "13 inner rows";
  ASSERT_EQ(g.band_colours.size(), 12u);
  EXPECT_EQ(g.band_colours[0], 0xB300000Eu);
  EXPECT_EQ(g.band_colours[4], 0xB3113172u);
  EXPECT_EQ(g.band_colours[8], 0xB3222121u);
  EXPECT_EQ(g.progress, 1.0) << "no fade: full at once";
}

TEST_F(OperationGuides, FadeInThenOutFromWhereItWas) {
  at(0.0);
  vi::set_operation_guide(true, std::nanf(""), 0.5);
  EXPECT_EQ(guide(0).progress, 0.0);
  // The step returns true once a guide is finished. False here means it stays alive, though at
  // progress 0 nothing of it is visible yet.
  EXPECT_FALSE(vi::step_operation_guide(vi::operation_guides()[0]));
  at(0.2);
  EXPECT_FALSE(vi::step_operation_guide(vi::operation_guides()[0]));
  // 0.2 s of a 0.5 s fade is 0.4.
  EXPECT_NEAR(guide(0).progress, 0.4, 1e-9);
  // The band's alpha is scaled by the progress and cut to a whole number: 0xB3 is 179, times 0.4
  // is 71.6, so 71.
  EXPECT_EQ(guide(0).band_vertices[0].colour >> 24, static_cast<std::uint32_t>(0xB3 * guide(0).progress));
  vi::set_operation_guide(false, std::nanf(""), 0.5);
  EXPECT_TRUE(vi::is_operation_guide()) << "still fading out";
  EXPECT_FALSE(vi::step_operation_guide(vi::operation_guides()[0])) << "the hide restarts the fade clock";
  EXPECT_NEAR(guide(0).progress, 0.4, 1e-9);
  at(0.3);
  EXPECT_FALSE(vi::step_operation_guide(vi::operation_guides()[0]));
  // The fade out starts from the 0.4 reached, not from 1, and loses 0.1 / 0.5 = 0.2 in this tenth
  // of a second. At 0.39 it is still about 0.02, and at 0.4 it reaches 0.
  EXPECT_NEAR(guide(0).progress, 0.2, 1e-9);
  at(0.39);
  EXPECT_FALSE(vi::step_operation_guide(vi::operation_guides()[0]));
  at(0.4);
  EXPECT_TRUE(vi::step_operation_guide(vi::operation_guides()[0])) << "finished: nothing drawn";
  EXPECT_EQ(guide(0).progress, 0.0);
  // Stepping one guide reports that it is finished but leaves it in the list; this call over all
  // guides is what erases it.
  vi::step_operation_guides();
  EXPECT_EQ(vi::operation_guides().size(), 0u) << "0.2 s after the hide it is finished and erased";
  EXPECT_FALSE(vi::is_operation_guide());
}

TEST_F(OperationGuides, NoFadeFinishesOnTheFrameAfterTheHide) {
  at(1.0);
  vi::set_operation_guide(true, 0.5f, 0.0);
  EXPECT_FALSE(vi::step_operation_guide(vi::operation_guides()[0]));
  EXPECT_EQ(guide(0).progress, 1.0);
  // Even without a fade the hide doesn't remove the guide; the next step is what finds it
  // finished.
  vi::set_operation_guide(false, 0.5f, 0.0);
  at(1.02);
  EXPECT_TRUE(vi::step_operation_guide(vi::operation_guides()[0]));
}

TEST_F(OperationGuides, FastForwardMakesFadesFiveTimesFaster) {
  testsupport::fake_input_t input;
  input.key(sys::DIK_LCONTROL, true);
  // The held key reaches the input state through this step, so it comes before the first step of
  // the guides.
  input.step();
  at(0.0);
  vi::set_operation_guide(true, std::nanf(""), 1.0);
  vi::step_operation_guides();
  at(0.1);
  vi::step_operation_guides();
  // 0.1 s counts five times, so 0.5 of the 1 s fade has passed.
  EXPECT_NEAR(guide(0).progress, 0.5, 1e-9);
}

TEST_F(OperationGuides, ANewGuideFadesInWhileTheOldOneFadesOut) {
  at(0.0);
  vi::set_operation_guide(true, std::nanf(""), 0.0);
  // Showing again hides the guide already there and appends a new one, so the old stays at index 0
  // and the new is at index 1. The old was made without a fade and is marked as fading all the
  // same.
  vi::set_operation_guide(true, std::nanf(""), 0.5);
  ASSERT_EQ(vi::operation_guides().size(), 2u);
  EXPECT_FALSE(guide(0).shown);
  EXPECT_TRUE(guide(0).fading);
  EXPECT_TRUE(guide(1).shown);
}

TEST_F(OperationGuides, TheResetTheBattleAndTheScriptsDropThem) {
  const varune::bind::ScriptPorts before = varune::bind::script_ports();
  vi::install_hud_services();
  // The port is fetched after the services are installed, since the one saved above may be another
  // object.
  auto& port = *varune::bind::script_ports().hud;
  port.set_operation_guide(true, std::nanf(""), 0.5);
  EXPECT_TRUE(port.is_operation_guide());
  vb::camp_port base;  // the battle's start and release hide through the camp port
  // This empties the list at once, with no step and no fade, unlike set_operation_guide(false),
  // which leaves the guide to finish in a later step.
  base.hide_operation_guide();
  EXPECT_TRUE(vi::operation_guides().empty());
  EXPECT_FALSE(port.is_operation_guide());
  port.set_operation_guide(true, std::nanf(""), 0.0);
  // A second guide is shown first, so that the reset hook has something to drop.
  varune::run_reset_hook(varune::reset_hook_t::operation_guides);
  EXPECT_FALSE(port.is_operation_guide());
  varune::clear_reset_hooks(varune::reset_hook_t::operation_guides);
  varune::bind::install_script_ports(before);
}

}  // namespace VARUNE_TEST_NS
