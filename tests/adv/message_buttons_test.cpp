// The message-window buttons: their enabled rules, the hover sound and the
// actions of a press.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "adv/message_buttons.h"
#include "adv/story_scene.h"
#include "script/story_state.h"
#include "tests/support/story_harness.h"

namespace VARUNE_TEST_NS {

using varune::adv::button_bar;
using varune::adv::button_env;
using varune::story::story;

// Checks which of the eight buttons are enabled under given story flags and menu states, and what
// hovering and pressing do. The fake port answers the scene's questions from plain fields and
// records each request as text, so a test can compare the whole list of calls. It is installed
// through scene_ports(), and the tests call refresh() after changing flags or fields and before
// reading button_bar().enabled. Port, callbacks and bar are global, so the fixture sets them up
// and puts them back around each test.
class fake_menus_t : public varune::adv::system_menu_port_t {
 public:
  bool is_open() override { return open; }
  bool save_menu_is_open() override { return save_open; }
  bool system_menu_allowed() override { return allowed; }
  void open_save_menu() override { calls.push_back("open_save_menu"); }
  void open_load_menu() override { calls.push_back("open_load_menu"); }
  void toggle_system_menu() override { calls.push_back("toggle_system_menu"); }
  void run_command(unsigned command, int slot) override {
    calls.push_back("command " + std::to_string(command) + " " + std::to_string(slot));
  }
  bool open = false, save_open = false, allowed = true;
  std::vector<std::string> calls;
};

class MessageButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    h.add_script("mb", "story_steps('mb', { top = { function() _text('x') _page(1, 0, true) end, "
                       "function() end } })\n");
    ASSERT_TRUE(h.start("mb")) << h.log();
    h.step();
    varune::adv::scene_ports().system_menu = &menus;
    button_env() = {};
    // The page's own text could otherwise count as a backlog entry; with this stub LOG is off
    // unless a row turns it on.
    button_env().backlog_has_entries = [] { return false; };
    button_bar() = {};
  }
  void TearDown() override {
    // The fake is a member declared after h and is destroyed before it, so the harness's own port
    // must be back by then.
    varune::adv::scene_ports().system_menu = &h.system_menu;
    button_env() = {};
    button_bar() = {};
  }
  std::vector<std::string> sound_names() const {
    std::vector<std::string> out;
    for (const auto& s : h.sounds) {
      const std::string file = s.path.substr(s.path.find_last_of("\\/") + 1);
      out.push_back(file.substr(0, file.find('.')));
    }
    return out;
  }

  testsupport::story_harness_t h;
  fake_menus_t menus;
};

TEST_F(MessageButtons, EnabledRules) {
  struct Row {
    const char* what;
    std::function<void(fake_menus_t&)> setup;
    std::array<bool, 8> enabled;  // SKIP AUTO LOG MENU SAVE QSAVE LOAD QLOAD
  };
  // Each row differs from the first by its setup alone. In that first row LOG is off for lack of a
  // backlog entry and QLOAD for lack of a quick save.
  const Row rows[] = {
      {"scene input, save and load allowed", [](fake_menus_t&) {}, {1, 1, 0, 1, 1, 1, 1, 0}},
      {"skip disabled (4)", [](fake_menus_t&) { story().system_flags[4] = 1; }, {0, 1, 0, 1, 1, 1, 1, 0}},
      {"a backlog entry", [](fake_menus_t&) { button_env().backlog_has_entries = [] { return true; }; },
       {1, 1, 1, 1, 1, 1, 1, 0}},
      {"log disabled (5)",
       [](fake_menus_t&) {
         // The entry is needed so that flag 5 is the only thing left to turn LOG off.
         button_env().backlog_has_entries = [] { return true; };
         story().system_flags[5] = 1;
       },
       {1, 1, 0, 1, 1, 1, 1, 0}},
      {"no loading (0)", [](fake_menus_t&) { story().system_flags[0] = 0; }, {1, 1, 0, 1, 1, 1, 0, 0}},
      {"no saving (1)", [](fake_menus_t&) { story().system_flags[1] = 0; }, {1, 1, 0, 1, 0, 0, 1, 0}},
      {"a quick save", [](fake_menus_t&) { button_env().quick_save_exists = [] { return true; }; },
       {1, 1, 0, 1, 1, 1, 1, 1}},
      {"input off (8)", [](fake_menus_t&) { story().system_flags[8] = 1; }, {0, 0, 0, 1, 1, 1, 1, 0}},
      {"system menu open", [](fake_menus_t& m) { m.open = true; }, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"system menu not allowed", [](fake_menus_t& m) { m.allowed = false; }, {1, 1, 0, 0, 0, 1, 0, 0}},
      {"save screen open, skip running",
       [](fake_menus_t& m) {
         // An open save screen turns the other seven off, while SKIP stays enabled with skip mode
         // running.
         m.save_open = true;
         story().skip_mode = true;
       },
       {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    // Flags 0 and 1 are kept, because the row starts with both set to 1 and its setup may clear
    // one of them.
    const std::int32_t saved[9] = {story().system_flags[0], story().system_flags[1], 0, 0, 0, 0, 0, 0, 0};
    story().system_flags[0] = story().system_flags[1] = 1;
    r.setup(menus);
    button_bar().refresh();
    std::array<bool, 8> got{};
    for (std::size_t i = 0; i < 8; ++i) got[i] = button_bar().enabled[i];
    EXPECT_EQ(got, r.enabled) << r.what;
    // Assigning a fresh fake resets its fields and calls but keeps the address registered in
    // scene_ports().
    menus = fake_menus_t{};
    button_env() = {};
    button_env().backlog_has_entries = [] { return false; };
    // A flag left set would leak into the next row; flag 8 alone turns off SKIP, AUTO and LOG.
    for (int f : {4, 5, 8}) story().system_flags[f] = 0;
    story().skip_mode = false;
    story().system_flags[0] = saved[0];
    story().system_flags[1] = saved[1];
  }
}

TEST_F(MessageButtons, HoverSoundAndPresses) {
  story().system_flags[0] = story().system_flags[1] = 1;
  button_bar().refresh();
  // set_state reports whether the state changed, not whether a sound played: the two silent hovers
  // below return true as well.
  EXPECT_TRUE(button_bar().set_state(varune::adv::kSave, varune::adv::kOver));
  EXPECT_FALSE(button_bar().set_state(varune::adv::kSave, varune::adv::kOver)) << "no change";
  story().set_auto_mode(true);
  EXPECT_TRUE(button_bar().set_state(varune::adv::kAuto, varune::adv::kOver));
  story().set_auto_mode(false);
  story().skip_active = true;
  EXPECT_TRUE(button_bar().set_state(varune::adv::kMenu, varune::adv::kOver));
  story().skip_active = false;
  EXPECT_EQ(sound_names(), (std::vector<std::string>{"se004"})) << "AUTO in auto mode and skipping are silent";

  h.sounds.clear();
  EXPECT_TRUE(button_bar().press(varune::adv::kSave, true));
  EXPECT_TRUE(button_bar().press(varune::adv::kQuickSave, true));
  // No quick save exists here, so refresh() left QLOAD disabled, yet press still sends the
  // command. It does not look at enabled; a click on a disabled button is refused earlier, in
  // button_input.
  EXPECT_TRUE(button_bar().press(varune::adv::kQuickLoad, true));
  EXPECT_EQ(menus.calls, (std::vector<std::string>{"open_save_menu", "command 40400 -1", "command 40200 -1"}));
  // 12 lies beyond the eight buttons, so press returns false and adds no call.
  EXPECT_FALSE(button_bar().press(12, true));
  EXPECT_EQ(sound_names(), (std::vector<std::string>{"se001", "se003"}));
  EXPECT_TRUE(button_bar().press(varune::adv::kAuto, true));
  EXPECT_TRUE(story().auto_mode());
}

}  // namespace VARUNE_TEST_NS
