// The variable list: the index file's names and comments, the rows with
// their values, and "checkvar" typed in windowed mode.
#include "platform/shell_settings.h"
#include "script/story_layout.h"
#include "script/story_state.h"
#include "script/variable_list.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using namespace varune::story;

// The entries start only after the header line, so the earlier "Result // not yet" leaves no trace
// and Result carries the later comment. The line "end" stops the list, which drops After.
TEST(VariableIndex, NamesCommentsAndTheEnd) {
  const std::string header = narrow("グローバル変数インデックス");
  // Line endings are mixed on purpose of coverage: both \r\n and \n close a line. A single slash
  // separates a comment as well as two do, and tabs around the comment are trimmed. The line that
  // starts with // and the one whose name is not ASCII give no entry.
  const std::string text = "free text\r\nResult // not yet\r\n" + header +
                           "\r\n"
                           "// a comment line\r\n"
                           "Result // index of the option\r\n"
                           "Code\t//\t value\r\n"
                           "_x9 / one slash\n"
                           "Plain\n" +
                           narrow("日本 // ") + "\n" +
                           "Comment " + narrow("// 選択肢") + "\n" +
                           "end\n"
                           "After // not listed\n";
  const std::vector<variable_entry_t> expected = {
      {"Result", "index of the option"}, {"Code", "value"}, {"_x9", "one slash"},
      {"Plain", ""}, {"Comment", narrow("選択肢")},
  };
  EXPECT_EQ(parse_variable_index(text), expected);
  EXPECT_TRUE(parse_variable_index("Result // no header").empty());
  EXPECT_TRUE(parse_variable_index(header).empty());
}

class VariableList : public ::testing::Test {
 protected:
  // The variables, the list and TypedText outlive a single test, so each test starts by emptying
  // them.
  void SetUp() override {
    variables() = {};
    variable_list() = {};
    TypedText[0] = 0;
  }
  void TearDown() override {
    variable_list() = {};
    // The callback set in the test body captures a local by reference. It must be dropped here,
    // because that local is gone once the body returns.
    variable_list_display() = nullptr;
    TypedText[0] = 0;
  }
  testsupport::TempDir dir;
  // Declared after dir because its initializer calls dir.path(); members are built in declaration
  // order and destroyed in reverse.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
};

TEST_F(VariableList, CheckvarOpensItOnceAndResumesRefreshIt) {
  dir.write("script/_variable.esc", narrow("グローバル変数インデックス") + "\nResult // picked\nCode\nend\n");
  // -1 shows both forms of a value: "-1" in decimal and its 32-bit pattern ffffffff in hex.
  variables().script.set_int("Result", -1);
  int shown = 0;
  variable_list_display() = [&shown](const variable_list_t&) { ++shown; };
  // The leading x shows that the typed text may hold more than the command.
  for (char c : std::string("xcheckvar")) AppendTypedCharacter(c);
  // The refused call must keep the typed text, since the next call still finds the command in it.
  EXPECT_FALSE(check_variable_list_command(false)) << "full screen: nothing";
  EXPECT_TRUE(check_variable_list_command(true));
  EXPECT_EQ(TypedText[0], 0) << "the typed text is emptied";
  const variable_list_t& list = variable_list();
  ASSERT_TRUE(list.open);
  EXPECT_STREQ(variable_list_t::kTitle, "Value List");
  EXPECT_STREQ(variable_list_t::kColumns[3].title, "Hex");
  // Code was never set, so its row reads 0. The hex text is padded to eight digits.
  const std::vector<variable_row_t> rows = {{"0", "Result", "-1", "ffffffff", "picked"}, {"1", "Code", "0", "00000000", ""}};
  EXPECT_EQ(list.rows, rows);
  EXPECT_EQ(shown, 1);
  // A second "checkvar" while it is open opens none.
  for (char c : std::string("checkvar")) AppendTypedCharacter(c);
  EXPECT_FALSE(check_variable_list_command(true));
  variables().script.set_int("Code", 255);
  refresh_variable_list();
  EXPECT_EQ(list.rows[1].hex, "000000ff");
  EXPECT_EQ(list.rows[1].dec, "255");
  close_variable_list();
  EXPECT_FALSE(variable_list().open);
  // Without the index file the list is empty.
  std::filesystem::remove(dir.path() / "script" / "_variable.esc");
  // A missing index file is no failure: opening still returns true.
  EXPECT_TRUE(open_variable_list());
  EXPECT_TRUE(variable_list().rows.empty());
}

}  // namespace VARUNE_TEST_NS
