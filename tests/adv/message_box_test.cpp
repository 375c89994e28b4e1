// The scenario message box: its items from the lines of the text, the
// backlog entry without brace spans, closing by decision, cancel, Down on
// the last item and the wheel, the input guard, the focus given back, and
// the backlog opened from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/backlog_view.h"
#include "adv/message_box.h"
#include "adv/message_buttons.h"
#include "adv/story_scene.h"
#include "script/story_backlog.h"
#include "script/story_state.h"
#include "tests/support/story_harness.h"
#include "widget/legacy/menu.h"

namespace VARUNE_TEST_NS {

using varune::adv::message_box_log_text;
using varune::adv::show_message_box;
using varune::story::story;

// Shows the box over a running script and sends it Notify codes directly, checking each time
// whether the box survives. In these tests a result of 1 goes with a deleted box, so afterwards
// the pointer is only handed to CMenu::IsLive and never read. Whether Notify may act depends on
// shared state: the input guard in story(), the backlog view and the callbacks in button_env().
// TearDown therefore closes the view, resets the callbacks and deletes the menus left over from
// the test.
class MessageBox : public ::testing::Test {
 protected:
  void SetUp() override {
    h.add_script("mb", "story_steps('mb', { top = { function() _wait('', 1000, false) end, function() end } })\n");
    ASSERT_TRUE(h.start("mb")) << h.log();
    h.step();
  }
  void TearDown() override {
    varune::adv::close_view();
    varune::adv::button_env() = {};
    // Walks a copy of the list, so that a delete which changes List() can't upset the loop; IsLive
    // skips menus that have already gone.
    for (CMenu* m : std::vector<CMenu*>(CMenu::List()))
      if (CMenu::IsLive(m)) delete m;
    testsupport::ReleaseStoryDrawing();
  }
  std::vector<std::string> sounds() const {
    std::vector<std::string> out;
    for (const auto& s : h.sounds) {
      // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
      // kept.
      const std::string file = s.path.substr(s.path.find_last_of("\\/") + 1);
      out.push_back(file.substr(0, file.find('.')));
    }
    return out;
  }
  testsupport::story_harness_t h;
};

TEST_F(MessageBox, LinesBecomeItemsWithTheirMarksAndTheBacklogLosesBraceSpans) {
  const std::size_t logged = varune::story::get_backlog().size();
  // "/", "\r\n" and "\n" each end a piece, and a leading "*" or "+" is taken off as a mark. The
  // double "\n" makes the empty piece that must not become a fifth item.
  CMenu* box = show_message_box("a/*b\r\n+c\n\nx{ff}y", 100, true);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->ItemCount(), 4) << "empty pieces are skipped";
  struct expected_t {
    const char* text;
    std::uint32_t flags;
    D3DCOLOR colour;
  };
  // Bit 2 is set on all four; "*" adds 8 and the second colour (2 + 8 = 10), "+" adds 4 (2 + 4 =
  // 6). The item keeps its braces, unlike the backlog line.
  const expected_t items[] = {{"a", 2, 0xFFFFFFFF}, {"b", 10, 0xFF0090FF}, {"c", 6, 0xFFFFFFFF},
                              {"x{ff}y", 2, 0xFFFFFFFF}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(box->GetItem(i).text, items[i].text) << i;
    EXPECT_EQ(box->GetItem(i).flags, items[i].flags) << i;
    EXPECT_EQ(box->GetItem(i).colour, items[i].colour) << i;
  }
  EXPECT_EQ(box->style & (CMenu::kKeepFocus | CMenu::kInactive), CMenu::kKeepFocus) << "waits: keeps the focus";
  EXPECT_EQ(box->y, 100);
  EXPECT_EQ(box->itemHeight, 30) << "trunc(25 x 1.2)";
  EXPECT_EQ(CMenu::Focused(), box);
  box->MoveCursor(1);
  EXPECT_EQ(box->cursor, 2) << "the cursor passes over the highlighted line";
  const varune::story::backlog_t& backlog = varune::story::get_backlog();
  ASSERT_EQ(backlog.size(), logged + 1);
  ASSERT_FALSE(backlog.entries().back()->lines.empty());
  EXPECT_EQ(backlog.entries().back()->lines.back(), "xy") << "the backlog folds its lines; the braces went";

  CMenu* quiet = show_message_box("one", 0, false);
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->style & (CMenu::kKeepFocus | CMenu::kInactive), CMenu::kInactive);
}

// A "{" removes the text up to the first "}" after it, without counting nested braces, or up to
// the end if none follows. In "a{b{c}d}e" the span is "{b{c}", which leaves the later "}" as plain
// text.
TEST_F(MessageBox, BacklogTextDropsBraceSpansCharacterByCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"x{ff}y", "xy"},
      {"a{b{c}d}e", "ad}e"},  // to the next "}"
      {"cut{here", "cut"},
      {"a}b", "a}b"},
      // A double-byte character whose trail byte is "{" or "}" is kept.
      {"\x83{\x83}z", "\x83{\x83}z"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(message_box_log_text(text), expected) << text;
}

TEST_F(MessageBox, ConfirmingDuringTheInputGuardDoesNothing) {
  CMenu* box = show_message_box("a", 0, true);
  // While the guard time is above zero both closing codes are swallowed; the same code 1 closes
  // the box once it is back to 0.
  story().input_guard_time = 0.1;
  EXPECT_EQ(box->Notify(1, 0), 0);
  EXPECT_EQ(box->Notify(2, 0), 0);
  EXPECT_TRUE(CMenu::IsLive(box));
  story().input_guard_time = 0;
  EXPECT_EQ(box->Notify(1, 0), 1);
  EXPECT_FALSE(CMenu::IsLive(box));
}

TEST_F(MessageBox, DownOnTheLastItemClosesAndTheFocusGoesBack) {
  // Not deleted here: TearDown finds it through CMenu::List().
  CMenu* before = (new CMenu)->Init(0, 20, nullptr, nullptr, 0);
  ASSERT_NE(before, nullptr);
  before->SetFocus();
  CMenu* box = show_message_box("a/b", 0, true);
  ASSERT_EQ(CMenu::Focused(), box);
  // "a/b" has items 0 and 1, so only the value 1 means the last item.
  EXPECT_EQ(box->Notify(10, 0), 0);
  EXPECT_TRUE(CMenu::IsLive(box));
  EXPECT_EQ(box->Notify(10, 1), 1);
  EXPECT_FALSE(CMenu::IsLive(box));
  EXPECT_EQ(CMenu::Focused(), before);
}

TEST_F(MessageBox, TheWheelClosesTowardsThePlayerAndOpensTheBacklogAway) {
  CMenu* box = show_message_box("a", 0, true);
  EXPECT_EQ(box->Notify(13, 0), 0);
  // The log may not open: "se003".
  varune::adv::button_env().backlog_has_entries = [] { return false; };
  // Turning away while the log is refused costs only a sound; the box stays usable for the next
  // turn.
  EXPECT_EQ(box->Notify(13, -1), 0);
  EXPECT_EQ(sounds(), (std::vector<std::string>{"se003"}));
  EXPECT_FALSE(varune::adv::is_view_open());
  varune::adv::button_env().backlog_has_entries = [] { return true; };
  EXPECT_EQ(box->Notify(13, -1), 0);
  EXPECT_TRUE(varune::adv::is_view_open());
  EXPECT_EQ(sounds().back(), "se001");
  // Over the open backlog the box stays.
  EXPECT_EQ(box->Notify(13, 1), 0);
  EXPECT_EQ(box->Notify(1, 0), 0);
  EXPECT_TRUE(CMenu::IsLive(box));
  varune::adv::close_view();
  // Runs the story on and checks that the view has gone, because an open view would make the next
  // Notify return 0 as well.
  h.steps(30);
  ASSERT_FALSE(varune::adv::is_view_open());
  EXPECT_EQ(box->Notify(13, 1), 1);
  EXPECT_FALSE(CMenu::IsLive(box));
}

TEST_F(MessageBox, UpOnTheFirstItemOpensTheBacklog) {
  CMenu* box = show_message_box("a/b", 0, true);
  // Lets the log open, so the closed view after code 9 can't be put down to an empty backlog.
  varune::adv::button_env().backlog_has_entries = [] { return true; };
  EXPECT_EQ(box->Notify(9, 1), 0);
  EXPECT_FALSE(varune::adv::is_view_open());
  EXPECT_EQ(box->Notify(5, 0), 0);
  EXPECT_TRUE(varune::adv::is_view_open());
  EXPECT_TRUE(CMenu::IsLive(box));
}

}  // namespace VARUNE_TEST_NS
