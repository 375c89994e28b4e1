// The scripts' utility globals: registration order and bind marker, the
// argument helpers, number tests, listing and mark-up removal.
#include "script/bind/registry.h"
#include "script/bind/utility_globals.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using ScriptUtilities = scripttest::LuaFixture;

// Picks one family out of the list of all bindings and compares the whole sequence, so a function
// added, dropped or moved fails here until the expected list is changed with it.
TEST_F(ScriptUtilities, RegisteredInOrderAndBoundOncePerState) {
  std::vector<std::string> names;
  for (const varune::bind::Registered& r : varune::bind::registered_bindings())
    if (r.family == "script utilities") names.push_back(r.name);
  const std::vector<std::string> expected = {"_find_file", "_find_dir", "_input_text", "_inputed_text",
                                             "_argc", "_argv", "_reduce", "_nil_coalescing",
                                             "_remove_no_print_char", "IsFinite", "IsInfinite", "IsNaN"};
  EXPECT_EQ(names, expected);
  for (const std::string& n : expected) EXPECT_EQ(eval("type(" + n + ")"), "function") << n;
  EXPECT_EQ(eval("type(_G['_varune::bind_to_global_for_lua'])"), "userdata");
  // The battle's table is bound once per state: the marker stands after
  // the first registration.
  static const varune::bind::UtilityGlobal kTable[] = {{"TestGlobal", [](lua_State*) { return 0; }}};
  varune::bind::set_utility_globals(kTable);
  // Removing the marker makes this state look as if nothing had been bound yet. The first of the
  // two registrations below then binds the table and sets the marker, and the second finds it and
  // adds nothing, so TestGlobal is counted once.
  lua_pushnil(L);
  lua_setglobal(L, "_varune::bind_to_global_for_lua");
  const int top = lua_gettop(L);
  varune::bind::Registrar r(L);
  varune::bind::register_utility_globals(r);
  varune::bind::register_utility_globals(r);
  // Takes the test's table away again, so that registrations made after this point do not pick up
  // TestGlobal.
  varune::bind::set_utility_globals({});
  EXPECT_EQ(lua_gettop(L), top) << "the stack is left as it was";
  int battle = 0;
  for (const varune::bind::Registered& reg : varune::bind::registered_bindings())
    battle += reg.family == "utility globals" && reg.name == "TestGlobal";
  EXPECT_EQ(battle, 1);
  EXPECT_EQ(eval("type(TestGlobal)"), "function");
}

TEST_F(ScriptUtilities, ArgumentHelpers) {
  struct row_t {
    const char* expression;
    const char* result;
  };
  // Positions count from 1, negative ones from the end, so -1 names 'c' of three. A position
  // outside the list gives nil from _argv and no values at all from _reduce. A nil in the middle
  // still counts as an argument, and _nil_coalescing passes over nil but not over false. The
  // table.concat and select('#') wrappers are there because tostring shows just the first of
  // several results.
  const row_t rows[] = {
      {"_argc()", "0"},
      {"_argc(1, nil, 3)", "3"},
      {"_argv(2, 'a', 'b', 'c')", "b"},
      {"_argv(-1, 'a', 'b', 'c')", "c"},
      {"_argv(0, 'a', 'b', 'c')", "nil"},
      {"_argv(4, 'a', 'b', 'c')", "nil"},
      {"table.concat({_reduce(1, 'a', 'b', 'c')}, ',')", "b,c"},
      {"table.concat({_reduce(-1, 'a', 'b', 'c')}, ',')", "a,b"},
      {"select('#', _reduce(5, 'a', 'b', 'c'))", "0"},
      {"select('#', _reduce(-5, 'a', 'b', 'c'))", "0"},
      {"_reduce()", "error: There is nothing in the arguments."},
      {"_nil_coalescing(nil, false, 3)", "false"},
      {"_nil_coalescing(nil, nil, 'x')", "x"},
      {"_nil_coalescing(nil, nil)", "error: There is no non-nil arguments."},
      {"_nil_coalescing()", "error: There is no non-nil arguments."},
  };
  for (const row_t& row : rows) EXPECT_EQ(eval(row.expression), row.result) << row.expression;
}

TEST_F(ScriptUtilities, NumberTests) {
  struct row_t {
    const char* argument;
    const char* finite;
    const char* infinite;
    const char* nan;
  };
  // Text that reads as a number counts as that number, so '12' is finite. Other text, nil and a
  // missing argument answer false to all three tests; IsFinite being false therefore does not mean
  // that a value is infinite or NaN.
  const row_t rows[] = {
      {"1/0", "false", "true", "false"},     {"-1/0", "false", "true", "false"},
      {"0/0", "false", "false", "true"},     {"2.5", "true", "false", "false"},
      {"'12'", "true", "false", "false"},    {"'x'", "false", "false", "false"},
      {"nil", "false", "false", "false"},    {"", "false", "false", "false"},
  };
  for (const row_t& row : rows) {
    const std::string a = row.argument;
    EXPECT_EQ(eval("IsFinite(" + a + ")"), row.finite) << a;
    EXPECT_EQ(eval("IsInfinite(" + a + ")"), row.infinite) << a;
    EXPECT_EQ(eval("IsNaN(" + a + ")"), row.nan) << a;
  }
}

TEST_F(ScriptUtilities, MarkupRemoval) {
  // The second argument decides about the run of marks at the front: '&+a*' goes with true and
  // stays with false. The parts in braces and square brackets go either way.
  EXPECT_EQ(eval("_remove_no_print_char('&+a*Hello{ff}[b]!', true)"), "Hello!");
  EXPECT_EQ(eval("_remove_no_print_char('&+a*Hello{ff}[b]!', false)"), "&+a*Hello!");
  struct row_t {
    const char* text;
    bool strip;
    const char* result;
  };
  // Marks are stripped at the front alone, so 'x!*' stays whole. A single '&' with nothing after
  // it also stays, while '&' before a double-byte character takes both of its bytes along. A
  // bracket that is never closed, or one holding 'a-b', is kept as text.
  const row_t rows[] = {
      {"!@+*&-xA", true, "A"},          {"&+", true, ""},           {"&", true, "&"},
      {"a[]b{}c", false, "abc"},        {"[a-b]", false, "[a-b]"},  {"[ab", false, "[ab"},
      {"x!*", true, "x!*"},             {"", true, ""},
      // A double-byte character whose trail byte is '[' stays whole.
      {"\x83[ab]", false, "\x83[ab]"},
      {"&\x82\xa0z", true, "z"},
  };
  for (const row_t& row : rows)
    EXPECT_EQ(varune::bind::remove_markup(row.text, row.strip), row.result) << row.text;
}

TEST_F(ScriptUtilities, DebugLinesOfAnyLength) {
  ASSERT_EQ(run("_DispDebugMsg(nil)"), "");
  EXPECT_TRUE(log.utf8().empty()) << "nil writes nothing";
  ASSERT_EQ(run("_DispDebugMsg(string.rep('a', 40000) .. 'z')"), "");
  const std::string text = log.utf8();
  // 40000 letters, the 'z' and the line end of two bytes. Checking the last three bytes as well
  // shows that the end of a long line is not cut off.
  EXPECT_EQ(text.size(), 40000u + 1 + 2);
  EXPECT_EQ(text.substr(text.size() - 3), "z\r\n");
}

TEST_F(ScriptUtilities, ListingFoldersAndFilesUnderTheProgramFolder) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv program("VARUNE_PROGRAM_DIR", dir.path().string());
  dir.write("save/b/x.dat", "1");
  dir.write("save/A/y.dat", "1");
  dir.write("save/.hidden/z", "1");
  dir.write("save/save001.dat", "1");
  dir.write("Data/Sub/one.TXT", "1");
  dir.write("Data/Sub/two.txt", "1");
  dir.write("Data/Sub/three.bin", "1");
  // Four backslashes here become two in the Lua source and one in the pattern. The plain file
  // save001.dat and the folder .hidden match the star too, but neither may be listed.
  ASSERT_EQ(run("d = _find_dir('save\\\\*')"), "");
  EXPECT_EQ(eval("table.concat(d, ',')"), "A,b");
  // The pattern is in lower case while folder and file are not: matching ignores case, and the
  // names come back as they are written on disk.
  ASSERT_EQ(run("f = _find_file('data\\\\sub\\\\*.txt')"), "");
  EXPECT_EQ(eval("table.concat(f, ',')"), "one.TXT,two.txt");
  EXPECT_EQ(eval("#_find_file('save\\\\save00?.dat')"), "1");
  EXPECT_EQ(eval("#_find_file('missing\\\\*')"), "0");
  EXPECT_EQ(eval("#_find_dir('save\\\\*', 'save\\\\nothing*')"), "0") << "the last argument is the pattern";
  EXPECT_NE(eval("_find_file({})").find("bad argument"), std::string::npos);
  EXPECT_TRUE(varune::bind::wildcard_match("*.TXT", "a.txt"));
  // A '?' needs a character to stand for, unlike '*', which may match nothing.
  EXPECT_FALSE(varune::bind::wildcard_match("a?", "a"));
  EXPECT_TRUE(varune::bind::wildcard_match("a*b*c", "axxbyyc"));
}

}  // namespace VARUNE_TEST_NS
