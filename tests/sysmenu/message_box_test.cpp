// The in-game message box: rows and buttons by type, the starting cursor,
// cancelling, the letter and Space shortcuts, the input flush, and the
// platform box while the program quits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "platform/log.h"
#include "sys/input.h"
#include "tests/support/log_capture.h"
#include "tests/sysmenu/sysmenu_fixture.h"

namespace VARUNE_TEST_NS {

using namespace sysmenutest;
using varune::sysmenu::messagebox_t;

// CP932 texts of the buttons.
const std::string kYes = "\x82\xCD\x82\xA2", kNo = "\x82\xA2\x82\xA2\x82\xA6",
                  kCancel = "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B", kOk = "\x82\x6E\x82\x6A",
                  kAbort = "\x92\x86\x8E\x7E", kRetry = "\x8D\xC4\x8E\x8E\x8D\x73", kIgnore = "\x96\xB3\x8E\x8B",
                  kTryAgain = "\x8D\xC4\x8E\xC0\x8D\x73", kContinue = "\x91\xB1\x8D\x73";

// Lists the first column from top to bottom: the text rows come first and the button rows follow
// them.
std::vector<std::string> Rows(messagebox_t& box) {
  std::vector<std::string> rows;
  for (int r = 0; r < box.menu().GetColumnCellCount(); ++r) rows.push_back(box.menu().GetItemAt(0, r)->text);
  return rows;
}

class MessageBox : public MenuLayerTest {
 protected:
  void SetUp() override {
    MenuLayerTest::SetUp();
    MakeDevice(sys::gfx::Backend::Null);
  }
  // Escape on the box: the widget reports a cancel.
  static void Cancel(messagebox_t& box) { box.menu().Report(false, nullptr, false); }
};

// The low digit of the type picks the buttons and 0x100 or 0x200 the starting button, as in the
// Win32 MessageBox. Without those bits the cursor starts on the last button, where Win32 would
// take the first. The answers are the Win32 numbers too, such as 6 for Yes and 7 for No.
TEST_F(MessageBox, ButtonsCursorAndCancelByType) {
  struct row_t {
    unsigned type;
    std::vector<std::string> buttons;
    std::string cursor;  // the button under the cursor at the start
    int cancel;          // the answer to a cancel, 0 for none
    std::vector<std::string> sounds;
  };
  const row_t rows[] = {
      {4, {kYes, kNo}, kNo, 7, {"se002.ogg"}},
      {0x104, {kYes, kNo}, kNo, 7, {"se002.ogg"}},
      {0x204, {kYes, kNo}, kNo, 7, {"se002.ogg"}},  // clamped to the last button
      {1, {kOk, kCancel}, kCancel, 2, {"se002.ogg"}},
      {0x101, {kOk, kCancel}, kCancel, 2, {"se002.ogg"}},
      {2, {kAbort, kRetry, kIgnore}, kIgnore, 0, {}},
      {0x102, {kAbort, kRetry, kIgnore}, kRetry, 0, {}},
      {3, {kYes, kNo, kCancel}, kCancel, 7, {"se002.ogg"}},
      {5, {kRetry, kCancel}, kCancel, 2, {"se002.ogg"}},
      {6, {kCancel, kTryAgain, kContinue}, kContinue, 2, {"se002.ogg"}},
      {9, {kOk}, kOk, 0, {}},
      {0x10000004, {kYes, kNo}, kNo, 7, {}},  // silent
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE("type " + std::to_string(r.type));
    sounds.clear();
    answers.clear();
    auto box = Box("question", r.type);
    std::vector<std::string> expected{"question"};
    expected.insert(expected.end(), r.buttons.begin(), r.buttons.end());
    EXPECT_EQ(Rows(*box), expected);
    EXPECT_EQ(box->text_rows(), 1);
    EXPECT_EQ(box->menu().GetItemAt(0, box->menu().GetCursor().row)->text, r.cursor);
    EXPECT_TRUE(box->menu().wrapRows);
    Cancel(*box);
    // A cancel answers 2 where there is a Cancel button, but 7 where there is a No, even in type
    // 3, which has both. Types 2 and 9 take no cancel: the box stays open and is closed by hand,
    // so that the next row starts on an empty stack.
    if (r.cancel) {
      EXPECT_EQ(answers, std::vector<int>{r.cancel});
      EXPECT_TRUE(varune::sysmenu::menu_stack().empty());
    } else {
      EXPECT_TRUE(answers.empty());
      box->close(false);
    }
    EXPECT_EQ(sounds, r.sounds);
  }
  EXPECT_EQ(varune::sysmenu::toplevel_t::current(), nullptr);
}

TEST_F(MessageBox, TextSplitsIntoRowsAndTakesTheBoxColours) {
  struct row_t {
    const char* text;
    std::vector<std::string> rows;
  };
  // The table keeps only the pointer from c_str(), so this string has to live as long as the rows.
  const std::string long_line(6000, 'x');
  const row_t rows[] = {
      {"a\r\n\r\nb", {"a", "b"}},
      {"\r\n", {}},
      {nullptr, {" "}},
      {"one\ntwo\rthree", {"one", "two", "three"}},
      {long_line.c_str(), {long_line}},  // no line length limit
  };
  for (const row_t& r : rows) {
    auto box = Box(r.text, 4);
    std::vector<std::string> got = Rows(*box);
    // The box is of type 4, so Yes and No follow the text; cutting the list to text_rows() leaves
    // the text alone. A text of line breaks only gives 0 rows, a null text one row with a blank.
    got.resize(static_cast<std::size_t>(box->text_rows()));
    EXPECT_EQ(got, r.rows) << (r.text ? r.text : "(null)");
    box->close(false);
  }
  auto question = Box("q", 4);
  const menu2::CMenu2Item* q = question->menu().GetItemAt(0, 0);
  EXPECT_EQ(q->colour[0], 0xFF7FF4FFu);
  // Half of colour 0 in each channel, rounded down, with the alpha kept: 7F, F4, FF become 3F, 7A,
  // 7F.
  EXPECT_EQ(q->colour[2], 0xFF3F7A7Fu);
  EXPECT_EQ(q->flags, 0x1Au);
  // Each button row carries its answer as the user value, here 6 for Yes.
  EXPECT_EQ(question->menu().GetItemAt(0, 1)->UserInt(), 6);
  question->close(false);
  // Type 0 makes a notice, which has no button to choose. Confirming answers 1 even without a
  // cell, and so does cancelling.
  auto notice = Box("n", 0);
  EXPECT_TRUE(notice->notice());
  EXPECT_EQ(Rows(*notice), std::vector<std::string>{"n"}) << "a notice has no buttons";
  EXPECT_EQ(notice->menu().GetItemAt(0, 0)->colour[0], 0xFFFFFFFFu);
  EXPECT_EQ(notice->menu().GetItemAt(0, 0)->flags, 0x02u);
  EXPECT_FALSE(notice->menu().showCursor);
  Cancel(*notice);  // confirm or cancel: 1
  auto second = Box("n", 0);
  second->menu().Report(true, nullptr, false);
  EXPECT_EQ(answers, (std::vector<int>{1, 1}));
}

TEST_F(MessageBox, ChosenButtonAnswersItsResult) {
  auto box = Box("q", 3);
  // Cells are column, then row. The one text row is row 0, so Yes is row 1, and the last of the
  // three buttons is row 3.
  const menu2::Cell yes{0, 1}, text{0, 0}, outside{0, 9};
  box->menu().Report(true, &outside, false);
  EXPECT_TRUE(answers.empty()) << "a row outside the rows does nothing";
  box->menu().Report(true, &yes, false);
  EXPECT_EQ(answers, std::vector<int>{6});
  EXPECT_TRUE(sounds.empty());
  auto other = Box("q", 3);
  other->menu().Report(true, &text, false);  // the text row takes no decision
  EXPECT_EQ(answers, std::vector<int>{6});
}

// A letter counts only when the box has seen it go from up to down, so each change of a key is
// followed by a Frame that lets the box read it. Frame returns 1 while the message passes through
// and 0 when a box has answered.
TEST_F(MessageBox, LetterShortcutsAnswerOnlyAFreshPressOfTheNewestBox) {
  // N answers No; A has no button on a Yes/No box.
  auto box = Box("q", 4);
  // Shows the new box the keys while they are up, so that the next press counts as a fresh one.
  Frame();
  input.key(sys::DIK_A, true);
  EXPECT_EQ(Frame(), 1);
  input.key(sys::DIK_A, false);
  Frame();
  input.key(sys::DIK_N, true);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(answers, std::vector<int>{7});
  input.key(sys::DIK_N, false);
  // An answered box that its creator still holds hears no more keys.
  input.key(sys::DIK_Y, true);
  // The test still holds the box, so it exists but has left the stack; the answer list must not
  // grow.
  Frame();
  EXPECT_EQ(answers, std::vector<int>{7});
  input.key(sys::DIK_Y, false);
  Frame();
  box.reset();

  // Y held while the box is made: only a release and a new press answer.
  answers.clear();
  input.key(sys::DIK_Y, true);
  Frame();
  box = Box("q", 4);
  // Two frames with Y still down: neither the first look at the key nor the second may take it for
  // a press.
  Frame();
  Frame();
  EXPECT_TRUE(answers.empty());
  input.key(sys::DIK_Y, false);
  Frame();
  input.key(sys::DIK_Y, true);
  Frame();
  EXPECT_EQ(answers, std::vector<int>{6});
  input.key(sys::DIK_Y, false);
  Frame();

  // Two boxes: the newest answers, the older stays.
  answers.clear();
  auto older = Box("older", 4);
  // Adds 100 to its answer to tell the boxes apart: a Yes from this one arrives as 106, from the
  // older one as 6.
  auto newer = std::make_shared<messagebox_t>(false, "newer", nullptr, 4, [this](int r) { answers.push_back(r + 100); });
  varune::sysmenu::push_menu(newer);
  Frame();
  input.key(sys::DIK_Y, true);
  Frame();
  EXPECT_EQ(answers, std::vector<int>{106});
  ASSERT_EQ(varune::sysmenu::menu_stack().size(), 1u);
  EXPECT_EQ(varune::sysmenu::menu_stack().front(), older);
}

TEST_F(MessageBox, SpaceAnswersWhenPressedAndReleasedOnTheSameRow) {
  auto box = Box("q", 4);
  const int yes_row = 1, no_row = 2;
  Frame();
  // The cursor starts on No in this type, so it is moved to Yes before the press.
  box->menu().SetCursor({0, yes_row}, false);
  input.key(sys::DIK_SPACE, true);
  Frame();
  box->menu().SetCursor({0, no_row}, false);
  input.key(sys::DIK_SPACE, false);
  EXPECT_EQ(Frame(), 1);
  EXPECT_TRUE(answers.empty()) << "pressed on Yes, released on No";
  box->menu().SetCursor({0, yes_row}, false);
  input.key(sys::DIK_SPACE, true);
  Frame();
  // Only the release answers, and only if the cursor is still on the row where Space went down.
  input.key(sys::DIK_SPACE, false);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(answers, std::vector<int>{6});
}

TEST_F(MessageBox, AnsweringTakesQueuedInputButKeepsAQuit) {
  const sys::HWND w = sys::MainWindow();
  auto box = Box("q", 4);
  // The numbers include both ends of the two ranges that are taken, 0x100 to 0x109 for keys and
  // 0x201 to 0x20E for mouse buttons and wheel. Next to them, 0x200 and 0x110 must stay.
  for (sys::UINT m : {0x100u, 0x102u, 0x109u, 0x201u, 0x20Eu, 0x200u, 0x110u, 0x101u}) sys::PostMessage(w, m, 1, 2);
  // In Win32 a peek limited to a range of messages can still hand out WM_QUIT, so a flush can
  // swallow it. It has to be posted again with the same exit code, here 3.
  sys::PostQuitMessage(3);
  box->menu().Report(false, nullptr, false);
  std::vector<sys::UINT> left;
  sys::MSG msg{};
  sys::WPARAM quit_code = 0;
  while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) {
    left.push_back(msg.message);
    if (msg.message == sys::WM_QUIT) quit_code = msg.wParam;
  }
  // Mouse moves (0x200) and other messages stay; the quit comes back after
  // them.
  ASSERT_FALSE(left.empty());
  for (sys::UINT m : left) {
    EXPECT_FALSE(m >= 0x201 && m <= 0x20E) << m;
  }
  EXPECT_NE(std::find(left.begin(), left.end(), 0x200u), left.end());
  EXPECT_NE(std::find(left.begin(), left.end(), 0x110u), left.end());
  EXPECT_NE(std::find(left.begin(), left.end(), sys::WM_QUIT), left.end());
  EXPECT_EQ(quit_code, 3u);
  for (sys::UINT m : left) EXPECT_FALSE(m >= 0x100 && m <= 0x109) << m;
}

TEST_F(MessageBox, WhileQuittingThePlatformBoxAnswersAtTheNext1110) {
  // Must be set before the box is made: the constructor itself asks the platform box, as the
  // recorded call shows before anything is pushed.
  Quitting = 1;
  shell.answer = 6;
  std::shared_ptr<messagebox_t> again;
  auto box = std::make_shared<messagebox_t>(false, nullptr, nullptr, 4, [&](int r) {
    answers.push_back(r);
    EXPECT_TRUE(varune::sysmenu::menu_stack().empty()) << "the box has left the stack";
    // Without this the box made on the next line would go to the platform as well.
    Quitting = 0;
    again = Box("next", 4);  // the callback may push a new box
  });
  EXPECT_TRUE(box->native());
  EXPECT_EQ(shell.calls, std::vector<std::string>{"box main [] [\x82\xA8\x92\x6D\x82\xE7\x82\xB9] 4 in stack 0"});
  EXPECT_FALSE(box->menu().visible);
  varune::sysmenu::push_menu(box);
  // The stack now holds the only reference, and the box must last through its own callback.
  box.reset();
  sys::MSG msg{};
  ASSERT_TRUE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
  EXPECT_EQ(msg.message, varune::sysmenu::kNativeAnswered);
  // The platform has already answered, but the callback waits until the host receives the posted
  // message. By then the box is on the stack and can be closed in the usual way.
  EXPECT_TRUE(answers.empty());
  auto host = varune::sysmenu::toplevel_t::current();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->OnMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam), 0);
  EXPECT_EQ(answers, std::vector<int>{6});
  // The old box leaves the stack before its callback runs, so the box pushed from inside the
  // callback is the one that remains.
  ASSERT_EQ(varune::sysmenu::menu_stack().size(), 1u);
  EXPECT_EQ(varune::sysmenu::menu_stack().front(), again);
}

TEST_F(MessageBox, QueriesTellTheQuitConfirmationFromOtherBoxes) {
  EXPECT_FALSE(varune::sysmenu::box_is_open());
  auto box = Box("q", 4);
  EXPECT_TRUE(varune::sysmenu::box_is_open());
  EXPECT_FALSE(varune::sysmenu::end_box_is_open());
  // Opened as a group menu, unlike the plain box below it. The difference decides what
  // close_system_menus takes away.
  auto end = std::make_shared<varune::sysmenu::end_messagebox_t>(true, "quit?", nullptr, 4, nullptr);
  varune::sysmenu::push_menu(end);
  EXPECT_TRUE(varune::sysmenu::end_box_is_open());
  EXPECT_TRUE(varune::sysmenu::group_menu_is_open());
  EXPECT_TRUE(varune::sysmenu::close_system_menus(false));
  EXPECT_FALSE(varune::sysmenu::end_box_is_open());
  EXPECT_TRUE(varune::sysmenu::box_is_open());
  // The first call closed the group menu and returned true. Now only the plain box is open, which
  // the call leaves alone, and it returns false.
  EXPECT_FALSE(varune::sysmenu::close_system_menus(false));
}

}  // namespace VARUNE_TEST_NS
