// Script variable functions over the story scene's variable stores.
#include "script/story_state.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using scripttest::Call;
using ScriptVariables = scripttest::LuaFixture;

TEST_F(ScriptVariables, CellsAreReadAsOneIntTwoIntsOrOneDouble) {
  // SetVar truncates toward zero, so -2.7 is stored as -2. 1e10 and NaN have no 32-bit integer
  // value and end up as -2147483648. An empty string from run means the script raised no error.
  ASSERT_EQ(run("SetVarF('d', 1.5); SetVar('i', -2.7); _SetVarB('p', 3, 4); "
                "_SetVarB('q', 1, 2); SetVar('q', 5); SetVar('big', 1e10); SetVar('nan', 0/0); "
                "SetVar('A', 1)"),
            "");
  // GetVar and _GetVarB1st read the low half of a cell, _GetVarB2nd the high half. For 1.5 the low
  // 32 bits are 0 and the high ones 0x3FF80000, which is why GetVar('d') gives 0.
  const std::pair<const char*, double> cases[] = {
      // The readings reinterpret the same eight bytes: 1.5 is 0x3FF8000000000000.
      {"GetVar('d')", 0},
      {"_GetVarB2nd('d')", 0x3FF80000},
      {"GetVarF('d')", 1.5},
      {"GetVar('i')", -2},
      {"_GetVarB1st('p')", 3},
      {"_GetVarB2nd('p')", 4},
      {"GetVar('p')", 3},
      // Writing one integer clears the second half.
      {"GetVar('q')", 5},
      {"_GetVarB2nd('q')", 0},
      {"GetVar('big')", -2147483648.0},
      {"GetVar('nan')", -2147483648.0},
      // Absent names read 0; names are case-sensitive.
      {"GetVar('never')", 0},
      {"GetVarF('never')", 0},
      {"_GetVarB2nd('never')", 0},
      {"GetVar('a')", 0},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(number(expression), expected) << expression;
  // This comes after three reads of the same name, so it also shows that reading an absent
  // variable does not create it.
  EXPECT_EQ(eval("HasVar('never')"), "false");
  EXPECT_EQ(eval("HasVar('p')"), "true");
}

TEST_F(ScriptVariables, EraseAndTheGlobalStore) {
  // Erasing an absent name raises no error. The global store truncates like the script store, so
  // 9.9 is read back as 9.
  ASSERT_EQ(run("SetVar('x', 1); EraseVar('x'); EraseVar('absent'); SetGlobalVar('g', 9.9); SetVar('s', 2)"), "");
  EXPECT_EQ(eval("HasVar('x')"), "false");
  EXPECT_EQ(number("GetGlobalVar('g')"), 9);
  EXPECT_EQ(eval("HasGlobalVar('g')"), "true");
  EXPECT_EQ(eval("HasVar('g')"), "false");  // two stores
  EXPECT_EQ(eval("HasGlobalVar('s')"), "false");
  ASSERT_EQ(run("InitGlobalVar()"), "");
  EXPECT_EQ(eval("HasGlobalVar('g')"), "false");
  EXPECT_EQ(number("GetVar('s')"), 2);  // the script store is not touched
}

TEST_F(ScriptVariables, MemoryVariableNames) {
  const std::vector<std::string> defaults{"SystemFlag", "CompleteFlag", "MazeClear", "MazeID"};
  // The names are compared as a vector, so their order counts as well as their presence.
  ASSERT_EQ(varune::story::variables().memory.names(), defaults);
  ASSERT_EQ(run("_AddMemoryVerName('MazeID')"), "");
  EXPECT_EQ(varune::story::variables().memory.names(), defaults);
  // A repeated name is added once, while "extra" counts as a new name because case matters. New
  // names go to the end in the order they were added.
  ASSERT_EQ(run("_AddMemoryVerName('Extra'); _AddMemoryVerName('Extra'); _AddMemoryVerName('extra')"), "");
  std::vector<std::string> grown = defaults;
  grown.insert(grown.end(), {"Extra", "extra"});
  EXPECT_EQ(varune::story::variables().memory.names(), grown);
}

TEST_F(ScriptVariables, RedefinitionCopiesOneMemoryVariableOrAll) {
  ASSERT_EQ(run("_RedefinitionMemoryVar('MazeID'); _RedefinitionMemoryVar('*')"), "");
  const std::vector<Call> want{{"redefine_memory_var", {"MazeID"}}, {"redefine_memory_var", {"<none>"}}};
  EXPECT_EQ(ports.game_data.calls, want);
}

}  // namespace
