// The variable list's window: "checkvar" typed during a story scene opens
// the "Value List" dialog once, its rows follow the variables each time the
// script resumes, and its close box shuts the list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adv/story_scene.h"
#include "app/variable_list_window.h"
#include "platform/shell_settings.h"
#include "script/story_layout.h"
#include "script/story_state.h"
#include "script/variable_list.h"
#include "sys/dialog.h"
#include "tests/support/story_harness.h"

namespace VARUNE_TEST_NS {

using testsupport::story_harness_t;
using varune::app::kVariableListId;

// Each case runs a real story scene through story_harness_t. The words typed and the variable list
// are global state, so SetUp and TearDown both empty the typed text.
class VariableWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    TypedText[0] = 0;
    varune::app::InstallVariableListWindow();
    // The index that names the rows. Result takes its Comment cell from the text after // on its
    // own line. The line holding only a comment gives no row, and neither does Later, because it
    // stands after "end". The Japanese parts go through narrow() because the file is written in
    // the scripts' encoding, while the dialog's cells are compared as UTF-8.
    h.folder.write("program/script/_variable.esc",
                   "-- index\n" + varune::story::narrow("グローバル変数インデックス") +
                       "\n// the choice\nResult // " + varune::story::narrow("選んだ番号") + "\nCode\nend\nLater\n");
    h.add_fixture_script("st_page");
    ASSERT_TRUE(h.start("st_page")) << h.log();
    h.steps(7);
  }
  // The list is closed before the remaining dialogs are destroyed and the display pointer is
  // cleared, so the next case starts with no window.
  void TearDown() override {
    varune::story::close_variable_list();
    sys::DestroyModelessDialogs();
    varune::story::variable_list_display() = nullptr;
    TypedText[0] = 0;
  }
  // Only fills the typed text. Nothing reacts to the word until the next h.step().
  static void type(const std::string& text) {
    for (char c : text) AppendTypedCharacter(c);
  }
  story_harness_t h;
};

TEST_F(VariableWindow, CheckvarOpensValueListOnceAndResumesRefreshIt) {
  varune::story::variables().script.set_int("Result", 5);
  type("checkvar");
  h.step();
  sys::Dialog* w = varune::app::VariableListWindow();
  ASSERT_NE(w, nullptr);
  // Comparing the whole list shows that w is the one modeless dialog, not merely one among
  // several.
  EXPECT_EQ(sys::ModelessDialogs(), std::vector<sys::Dialog*>{w});
  EXPECT_EQ(w->caption(), "Value List");
  EXPECT_EQ(w->model().template_id, 111);
  const sys::Control* list = w->Item(kVariableListId);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> titles;
  std::vector<int> widths;
  for (const sys::ListColumn& c : list->columns) {
    titles.push_back(c.title);
    widths.push_back(c.width);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"No.", "Name", "Dec", "Hex", "Comment"}));
  // The No. column has width 0, so the row number is in the data but takes no space on screen.
  EXPECT_EQ(widths, (std::vector<int>{0, 120, 40, 80, 200}));
  EXPECT_EQ(list->rows, (std::vector<std::vector<std::string>>{{"0", "Result", "5", "00000005", "選んだ番号"},
                                                               {"1", "Code", "0", "00000000", ""}}));

  // A second "checkvar" while it is open opens none.
  type("checkvar");
  h.step();
  EXPECT_EQ(sys::ModelessDialogs().size(), 1u);
  EXPECT_EQ(varune::app::VariableListWindow(), w);

  // The values follow when the script resumes, not before.
  varune::story::variables().script.set_int("Code", -1);
  // This step runs a frame without resuming the script, so the cell keeps the old 0 although Code
  // is already -1.
  h.step();
  EXPECT_EQ(w->Cell(kVariableListId, 1, 2), "0");
  // Return is held for one step and released for the next. That is one press, and it resumes the
  // script exactly once, as the log check below confirms.
  h.input.key(sys::DIK_RETURN, true);
  h.step();
  h.input.key(sys::DIK_RETURN, false);
  h.step();
  ASSERT_EQ(h.lines("resumed").size(), 1u) << h.log();
  EXPECT_EQ(w->Cell(kVariableListId, 1, 2), "-1");
  // Hex shows the 32-bit pattern in eight digits, so -1 becomes ffffffff just as 5 became
  // 00000005.
  EXPECT_EQ(w->Cell(kVariableListId, 1, 3), "ffffffff");

  // The window follows its size; the close box shuts the list.
  w->Send(sys::WM_SIZE, 0, sys::MAKELPARAM(640, 300));
  // The control keeps its size in dialog units, so it is multiplied back to pixels before it is
  // compared with the client size sent in WM_SIZE.
  EXPECT_EQ(w->Item(kVariableListId)->width * sys::kDialogUnitPixels, 640);
  EXPECT_EQ(w->Item(kVariableListId)->height * sys::kDialogUnitPixels, 300);
  w->CloseBox();
  EXPECT_FALSE(varune::story::variable_list().open);
  EXPECT_EQ(varune::app::VariableListWindow(), nullptr);
  EXPECT_TRUE(sys::ModelessDialogs().empty());
  sys::PumpModelessDialogs();

  // Typed again, it opens again.
  type("checkvar");
  h.step();
  EXPECT_NE(varune::app::VariableListWindow(), nullptr);
}

TEST_F(VariableWindow, AnyCaseOpensItButNotWhileADialogIsActive) {
  varune::adv::scene_ports().dialog_active = [] { return true; };
  // The leading x shows that the word is found after other typed characters, and the capitals that
  // case is ignored.
  type("xCheckVAR");
  h.step();
  EXPECT_EQ(varune::app::VariableListWindow(), nullptr) << "a dialog of the program is active";
  varune::adv::scene_ports().dialog_active = [] { return false; };
  // Nothing is typed again here. The word waited in the typed text while the other dialog was
  // active, and opening the list then empties that text.
  h.step();
  EXPECT_NE(varune::app::VariableListWindow(), nullptr);
  EXPECT_EQ(TypedText[0], 0);
}

TEST_F(VariableWindow, TheListShowsItsRowsWhenDrawn) {
  type("checkvar");
  h.step();
  sys::Dialog* w = varune::app::VariableListWindow();
  ASSERT_NE(w, nullptr);
  // Dark text pixels in the rows under the header, and none without rows.
  auto dark_in_rows = [&w] {
    std::vector<std::uint32_t> px;
    int width = 0, height = 0;
    // An EXPECT is used because an ASSERT returns without a value, which a lambda returning int
    // does not allow.
    EXPECT_TRUE(sys::DrawDialogOffscreen(*w, &px, &width, &height));
    int dark = 0;
    // Rows 30 to 79 lie below the column header, whose own dark text would otherwise be counted.
    for (int y = 30; y < 80 && y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)];
        // The three channels are added, so black gives 0 and white 765. A grey of 0x40 gives 192
        // and counts as dark, while 0x43 gives 201 and does not.
        dark += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 200;
      }
    }
    return dark;
  };
  EXPECT_GT(dark_in_rows(), 20);
  w->ClearItems(kVariableListId);
  EXPECT_EQ(dark_in_rows(), 0);
}

}  // namespace VARUNE_TEST_NS
