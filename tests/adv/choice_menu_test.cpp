// The story's choice menu on screen, through the shell's frame step: the
// options _param and _select make, the accelerators, deciding, cancelling,
// the hover function, the marks, the backlog and the sounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/choice_menu.h"
#include "script/bind/ports.h"
#include "script/story_backlog.h"
#include "script/story_layout.h"
#include "script/story_marks.h"
#include "script/story_state.h"
#include "tests/support/story_harness.h"
#include "widget/legacy/menu.h"

namespace VARUNE_TEST_NS {

using testsupport::story_harness_t;
using varune::story::story;

// The real choice menu behind the scripts' menu port.
class shown_menu_port_t : public varune::bind::MenuPort {
 public:
  // The menu is the one port call that reaches real code here. Frame settings and message boxes
  // are swallowed, so a script that uses them has no effect on these tests.
  void show_choice_menu(const varune::story::choice_menu_t& menu) override { varune::adv::show_choice_menu(menu); }
  void set_default_menu_frame(const std::string&) override {}
  void show_message_box(std::string_view, std::int32_t, bool) override {}
};

// Each test starts a label of st_choice, steps frames until the menu is up, then acts through
// key_down_ or on the CMenu itself. Results are read back from the script variables, the replay
// answers, the backlog and the recorded sounds.
class ChoiceMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    varune::story::read_marks() = {};
    // Starts from a copy of the installed ports and swaps only the menu, so the other ports keep
    // working. The set that was replaced is kept for TearDown.
    varune::bind::ScriptPorts ports = varune::bind::script_ports();
    ports.menu = &port_;
    previous_ = varune::bind::install_script_ports(ports);
    // The lambda reads key_down_ at each call, so assigning the member holds that key down from
    // then on. It captures this, so TearDown must replace it before the fixture dies.
    varune::adv::choice_key_down() = [this](int key) { return key == key_down_; };
    h_.add_fixture_script("st_choice");
  }
  void TearDown() override {
    // Walks a copy of the list, since deleting a menu may change the original. The IsLive test
    // skips a pointer whose menu has already gone with an earlier one.
    for (CMenu* m : std::vector<CMenu*>(CMenu::List()))
      if (CMenu::IsLive(m)) delete m;
    varune::adv::choice_state() = {};
    varune::adv::choice_key_down() = [](int) { return false; };
    varune::bind::install_script_ports(previous_);
    varune::story::read_marks() = {};
  }
  // Null once no menu is open, which is how the tests see that it closed. texts() dereferences the
  // result, so check for null first.
  CMenu* menu() { return CMenu::List().empty() ? nullptr : CMenu::List().back(); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& item : menu()->items) out.push_back(item->text);
    return out;
  }
  bool played(const std::string& name) {
    for (const auto& s : h_.sounds)
      if (s.path.find(name) != std::string::npos) return true;
    return false;
  }

  story_harness_t h_;
  shown_menu_port_t port_;
  varune::bind::ScriptPorts previous_{};
  int key_down_ = 0;
};

TEST_F(ChoiceMenu, AKeyDecidesItsOptionWithTheGameWindowInFront) {
  ASSERT_TRUE(h_.start("st_choice")) << h_.log();
  h_.steps(2);
  ASSERT_NE(menu(), nullptr) << h_.log();
  EXPECT_TRUE(varune::adv::choice_open());
  EXPECT_EQ(texts(), (std::vector<std::string>{" Yes(Y) ", " No(N) "}));
  EXPECT_EQ(menu()->cursor, 0);
  // Index and value differ here: the second option has index 1 and value 2. Picking it must
  // therefore give Result 1, Code 2 and the answer {1, 2}, which would show up a swap of the two.
  EXPECT_EQ(menu()->items[1]->value, 2);
  EXPECT_TRUE(h_.lines("answer").empty()) << "the script waits for the menu";
  // The menu stands above the lower window.
  EXPECT_LT(menu()->outerRect.bottom, 720 - 100);
  EXPECT_GT(menu()->outerRect.top, 0);

  key_down_ = 'N';
  h_.steps(2);
  EXPECT_EQ(menu(), nullptr);
  EXPECT_FALSE(varune::adv::choice_open());
  EXPECT_EQ(varune::story::variables().script.get_int("Result"), 1);
  EXPECT_EQ(varune::story::variables().script.get_int("Code"), 2);
  ASSERT_EQ(story().replay.answers.size(), 1u);
  EXPECT_EQ(story().replay.answers[0], (varune::story::answer_t{1, 2}));
  EXPECT_TRUE(varune::story::option_picked("st_choice", 7, 2));
  const auto& entries = varune::story::get_backlog().entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back()->name, varune::story::narrow("選択"));
  ASSERT_FALSE(entries.back()->lines.empty());
  EXPECT_NE(entries.back()->lines[0].find("No(N)"), std::string::npos);
  EXPECT_TRUE(played("se001"));
  h_.steps(2);
  EXPECT_EQ(h_.lines("answer"), (std::vector<std::string>{"answer 1 2"}));
}

TEST_F(ChoiceMenu, TheBacklogKeepsEachLineUnderItsOwnSpeaker) {
  // The whole backlog is compared below and TearDown does not empty it, so entries left by an
  // earlier test would break the comparison.
  varune::story::get_backlog().reset();
  ASSERT_TRUE(h_.start("st_choice", "speakers")) << h_.log();
  h_.steps(2);
  ASSERT_NE(menu(), nullptr) << h_.log();
  key_down_ = 'N';
  h_.steps(4);
  std::vector<std::string> dump;
  for (const auto& e : varune::story::get_backlog().entries()) {
    std::string line = e->name + ":";
    // Each line gets one space in front. The option text " No(N) " brings its own, hence the two
    // spaces after the colon and the one at the end of the expected string.
    for (const std::string& text : e->lines) line += " " + text;
    if (!e->face.empty()) line += " face " + e->face;
    for (const std::string& voice : e->voices) {
      if (!voice.empty()) line += " voice " + voice;
    }
    dump.push_back(line);
  }
  EXPECT_EQ(dump, (std::vector<std::string>{"Mika: Round again?", varune::story::narrow("選択") + ":  No(N) ",
                                            "Ren: Thank you. face ren voice v1"}));
}

TEST_F(ChoiceMenu, ACancelSetsMinusOneWhereTheChoiceAllowsIt) {
  ASSERT_TRUE(h_.start("st_choice", "cancel")) << h_.log();
  h_.steps(2);
  ASSERT_NE(menu(), nullptr) << h_.log();
  EXPECT_EQ(texts(), (std::vector<std::string>{" A ", " B "})) << "up to the first empty text";
  EXPECT_EQ(menu()->items[1]->value, 1);
  // Goes straight to the menu without a frame step, so the menu, the variables and the backlog
  // must all be settled by the time Notify returns.
  EXPECT_EQ(menu()->Notify(2, 0), 1);
  EXPECT_EQ(menu(), nullptr);
  EXPECT_EQ(varune::story::variables().script.get_int("Result"), -1);
  EXPECT_EQ(varune::story::variables().script.get_int("Code"), -1);
  EXPECT_EQ(varune::story::get_backlog().entries().back()->lines[0], varune::story::narrow("キャンセル"));
  EXPECT_TRUE(played("se002"));
}

TEST_F(ChoiceMenu, TheHoverFunctionHearsTheCursor) {
  ASSERT_TRUE(h_.start("st_choice", "hover")) << h_.log();
  h_.steps(2);
  ASSERT_NE(menu(), nullptr) << h_.log();
  EXPECT_EQ(texts(), (std::vector<std::string>{" P ", " Q "}));
  // The function is already called once for the starting cursor. MoveCursor then calls it at once,
  // with no step between.
  EXPECT_EQ(h_.lines("hover"), (std::vector<std::string>{"hover 0 0"}));
  menu()->MoveCursor(1);
  EXPECT_EQ(h_.lines("hover"), (std::vector<std::string>{"hover 0 0", "hover 1 1"}));
}

TEST_F(ChoiceMenu, DisabledOptionsAndKeypadDigits) {
  ASSERT_TRUE(h_.start("st_choice", "keys")) << h_.log();
  h_.steps(2);
  ASSERT_NE(menu(), nullptr) << h_.log();
  EXPECT_EQ(texts(), (std::vector<std::string>{" Off(X) ", " One(1) "}));
  EXPECT_EQ(menu()->items[0]->colour, 0xFF0090FFu);
  EXPECT_EQ(menu()->cursor, 1) << "the cursor steps over the disabled option";
  key_down_ = 'X';
  h_.steps(2);
  ASSERT_NE(menu(), nullptr) << "a disabled option ignores its key";
  // The label shows only "1", yet the keypad's own key code must match it too. The option has
  // index 1 and value 5, which become Result and Code.
  key_down_ = 0x61;  // the keypad's 1
  h_.steps(2);
  EXPECT_EQ(menu(), nullptr);
  EXPECT_EQ(varune::story::variables().script.get_int("Result"), 1);
  EXPECT_EQ(varune::story::variables().script.get_int("Code"), 5);
}

}  // namespace VARUNE_TEST_NS
