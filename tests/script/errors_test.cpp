/*
 * Checks the text that a failed script call leaves behind: the error message, the Lua call stack
 * with upvalues and locals, and the log line around them. Most reports are made by running a
 * failing function under lua_pcall with script_error_handler, which must lie on the stack below
 * the function; other tests call the rendering, path and cutting functions directly. The tests
 * work on the fixture's Lua state and log, and script_error_count is shared by the steps of a
 * test, so a test that counts from zero resets it first.
 */
#include "script/errors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "script/LuaScript.h"
#include "script/runner.h"
#include "tests/script/script_fixture.h"

namespace scripttest {
namespace VARUNE_TEST_NS {

using ScriptErrorsTest = ScriptFixture;

// The value of a protected call of the global `name` with the runner's
// handler: the report.
std::string handled_report(lua_State* L, const char* name) {
  // The handler goes below the function, so it is at -2 when lua_pcall starts. The failed call
  // replaces the function by the report and leaves the handler, hence the two values popped at the
  // end. The report is copied before that, since Lua may collect a string that is off its stack.
  lua_pushcfunction(L, &script_error_handler);
  lua_getglobal(L, name);
  EXPECT_NE(lua_pcall(L, 0, 0, -2), 0);
  std::string report = lua_tostring(L, -1);
  lua_pop(L, 2);
  return report;
}

// With `expand` false a table is shown as its address only; with `recurse` false the outer table
// is opened but the tables in it are addresses. The value is rendered in place at index -1, so it
// has to be popped here.
std::string render(lua_State* L, const char* expression, bool expand = true, bool recurse = true) {
  std::string chunk = std::string("return ") + expression;
  EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
  std::string out = dump_script_value({expand, recurse, -1, L});
  lua_pop(L, 1);
  return out;
}

TEST_F(ScriptErrorsTest, RuntimeErrorIsLoggedAsOneReportWithTheLuaCallStack) {
  ASSERT_TRUE(ExecScript(script_file("t_runtime").c_str(), "loop"));
  // What the start of the script logged must not count: the checks below expect exactly one line,
  // from the failing step.
  log.clear();
  EXPECT_FALSE(RunScript());
  ASSERT_EQ(log.count("SCRIPT RUNTIME ERROR"), 1) << log.all();
  EXPECT_EQ(log.texts.size(), 1u);
  const std::string& line = log.texts[0];
  const std::string head = "script\\LuaScript : calling function<_t_runtime_loop_> : SCRIPT RUNTIME ERROR : ";
  // An assertion that stops the test, because the offsets below are counted from the end of this
  // head.
  ASSERT_EQ(line.substr(0, head.size()), head) << line;
  // The message with its slashes turned, then the stack.
  const std::size_t message_end = line.find("\r\n");
  const std::string message = line.substr(head.size(), message_end - head.size());
  EXPECT_EQ(message.find('/'), std::string::npos) << message;
  EXPECT_NE(message.find(":14: bad thing in dir\\file.txt"), std::string::npos) << message;
  // 21 is the length of the stack heading with the line break before and after it: 2 + 17 + 2.
  EXPECT_EQ(line.substr(message_end, 21), "\r\n-- Lua call stack\r\n");
  EXPECT_EQ(line.substr(line.size() - 6), "--\r\n\r\n");  // the report's end, then the log line's
  // The failing level: its name, upvalues and locals.
  EXPECT_NE(line.find("(14): f() shared=\"up/value\" label=\"loop\" t={10,20, \"a\"=1} h={\"a\"=1} e={}"),
            std::string::npos)
      << line;
  // Only the message has its slashes turned; the values of variables keep theirs, as in
  // "up/value9".
  EXPECT_NE(line.find(" i=1 s=\"up/value9\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"self\"=<cycle>"), std::string::npos) << line;
  // Variables whose names begin with an underscore and Lua's own loop variables stay out of the
  // report.
  for (const char* hidden : {"_x=", "_hidden_up", "(for index)", "(for limit)"})
    EXPECT_EQ(line.find(hidden), std::string::npos) << hidden;
  // One line per Lua level: the failing function and the loop function.
  EXPECT_NE(line.find("\r\n\"[string "), std::string::npos) << line;
  EXPECT_EQ(script_error_count, 2);  // reported, and counted again by the step
}

// Raised from a C function, the message gets no "file:line:" in front, as Lua knows no current
// line there.
int c_error(lua_State* L) { return luaL_error(L, "c/only"); }

TEST_F(ScriptErrorsTest, CStackRendersOnlyTheMessageAndTheFrame) {
  lua_register(L, "c_error", &c_error);
  EXPECT_EQ(handled_report(L, "c_error"), "c\\only\r\n-- Lua call stack\r\n--\r\n");
  // Values that are no string.
  lua_pushboolean(L, 1);
  // The error value is read from the top of the stack and stays there: a boolean has no text and
  // gives "unknown error", a number is converted. Both values are popped together below.
  EXPECT_EQ(dump_lua_call_stack(L, L), "unknown error\r\n-- Lua call stack\r\n--\r\n");
  lua_pushnumber(L, 42);
  EXPECT_EQ(dump_lua_call_stack(L, L), "42\r\n-- Lua call stack\r\n--\r\n");
  lua_pop(L, 2);
  EXPECT_EQ(walk_lua_stack(L), "");
}

TEST_F(ScriptErrorsTest, ValueRendering) {
  struct Case {
    const char* expression;
    const char* expected;
    bool expand;
    bool recurse;
  };
  // Array entries come first, without keys and separated by ","; the others follow as key=value
  // after ", ", with string keys in quotes and number keys bare. Numbers show six significant
  // digits, so 1234567 becomes 1.23457e+06, and a string ends at its first zero byte.
  const Case cases[] = {
      {"{10, 20, a = 1}", "{10,20, \"a\"=1}", true, true},
      {"{a = 1}", "{\"a\"=1}", true, true},
      {"{}", "{}", true, true},
      {"{1, {2, {x = true}}}", "{1,{2,{\"x\"=true}}}", true, true},
      {"{[1] = 'a', [1.5] = 'b'}", "{\"a\", 1.5=\"b\"}", true, true},
      {"nil", "nil", true, true},
      {"false", "false", true, true},
      {"1.5", "1.5", true, true},
      {"1234567", "1.23457e+06", true, true},
      {"'a/b'", "\"a/b\"", true, true},
      {"'a\\0b'", "\"a\"", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(render(L, c.expression, c.expand, c.recurse), c.expected) << c.expression;
  // Addresses: the form is ours, the brackets are fixed.
  EXPECT_EQ(render(L, "{}", false).substr(0, 3), "{0x");
  EXPECT_EQ(render(L, "{{}}", true, false).substr(0, 4), "{{0x");
  EXPECT_EQ(render(L, "print").substr(0, 4), "fun(");
  EXPECT_EQ(render(L, "coroutine.create(function() end)").substr(0, 3), "co(");
  EXPECT_EQ(render(L, "newproxy(false)").back(), '>');
  // The stack is empty here, so index 5 holds no value at all, which is told apart from nil.
  EXPECT_EQ(dump_script_value({true, true, 5, L}), "none");
  EXPECT_EQ(lua_gettop(L), 0);
}

// Called from a __tostring with a function as its argument: the handler is moved below it to index
// 1, and either the function's result or the handler's answer is returned.
int handled_call(lua_State* L) {
  lua_pushcfunction(L, &script_error_handler);
  lua_insert(L, 1);
  lua_pcall(L, 0, 1, 1);
  return 1;
}

TEST_F(ScriptErrorsTest, UserdataShowsWhatItsToStringGives) {
  lua_register(L, "handled_call", &handled_call);
  struct Case {
    const char* tostring;
    const char* tail;
  };
  // The tail shows the result of __tostring, rendered like any other value if it is not a string.
  // When the call fails, by an error, a yield or a value that can't be called, that part is left
  // out and the tail is ",0>".
  const Case cases[] = {
      {"function() return 'fine' end", ",0,fine>"},
      {"function() return 42 end", ",0,42>"},
      {"function() return {1} end", ",0,{1}>"},
      {"function() error('tostring fails') end", ",0>"},
      {"function() return coroutine.yield() end", ",0>"},
      {"function(u) return u end", ",0,<cycle>>"},
      // A handler entered again while a report is built answers "unknown".
      {"function() return handled_call(function() error('inner') end) end", ",0,unknown>"},
      {"'not a function'", ",0>"},
  };
  for (const auto& c : cases) {
    std::string chunk = "local u = newproxy(true) getmetatable(u).__tostring = " + std::string(c.tostring) +
                        " global_u = u";
    // The userdata is kept in a global because the next chunk can't see this chunk's local; there
    // it becomes the local `u` that the report lists.
    ASSERT_EQ(run(chunk), "");
    // Inside a report, as the handler renders it.
    ASSERT_EQ(run("function fails() local u = global_u error('x') end"), "");
    const std::string report = handled_report(L, "fails");
    EXPECT_NE(report.find(std::string(" u=<0x")), std::string::npos) << report;
    const std::size_t at = report.find(" u=<");
    const std::size_t end = report.find("--\r\n", at);
    const std::string shown = report.substr(at, end - at);
    EXPECT_EQ(shown.substr(shown.size() - std::string(c.tail).size()), c.tail) << c.tostring << ": " << shown;
  }
}

TEST_F(ScriptErrorsTest, CyclicDeepWideAndLongValuesGiveABoundedReport) {
  ASSERT_EQ(run("local t = {} t.me = t t[1] = t\n"
                "local ok, e = pcall(function() return 1 end)\n"
                "function cyc() local tab = t error('cyc') end"),
            "");
  const std::string cyc = handled_report(L, "cyc");
  EXPECT_NE(cyc.find(" tab={<cycle>, \"me\"=<cycle>}--\r\n"), std::string::npos) << cyc;

  ASSERT_TRUE(LoadScript(script_file("t_runtime").c_str()));
  // The call takes one argument, so the handler is at -3 instead of -2.
  lua_pushcfunction(L, &script_error_handler);
  lua_getglobal(L, "_t_runtime_loop_");
  lua_pushstring(L, "deep");
  ASSERT_NE(lua_pcall(L, 1, 0, -3), 0);
  std::size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  const std::string report(text, length);
  lua_pop(L, 2);
  EXPECT_LE(report.size(), kReportLimit);
  EXPECT_EQ(report.substr(report.size() - 4), "--\r\n");
  // Depth: eight tables are shown, the ninth as an address.
  EXPECT_NE(report.find("deep={\"next\"={1, \"next\"={2, \"next\"={3, \"next\"={4, \"next\"={5, \"next\"={6, "
                        "\"next\"={7, \"next\"={0x"),
            std::string::npos)
      << report.substr(0, 600);
  // Entries: 200 of 500.
  EXPECT_NE(report.find(",199,200,...}"), std::string::npos);
  // The long string is cut on a character boundary, then marked.
  const std::size_t start = report.find(" long=\"");
  ASSERT_NE(start, std::string::npos);
  const std::size_t marker = report.find(kReportCutMarker, start);
  ASSERT_NE(marker, std::string::npos);
  // 7 is the length of ` long="`. The string's characters take two bytes each, so an odd count
  // would mean that one was cut in half.
  EXPECT_EQ((marker - (start + 7)) % 2, 0u);
  EXPECT_EQ(report.substr(marker), std::string(kReportCutMarker) + "--\r\n");
}

TEST_F(ScriptErrorsTest, ReportsCarryTheErrorClassAndAreCounted) {
  struct Case {
    int status;
    const char* text;
  };
  const Case cases[] = {
      {LUA_ERRRUN, "SCRIPT RUNTIME ERROR"}, {LUA_ERRSYNTAX, "SCRIPT SYNTAX ERROR"}, {LUA_ERRMEM, "SCRIPT MEMORY ERROR"},
      {LUA_ERRFILE, "SCRIPT FILE ERROR"},   {LUA_ERRERR, ""},
  };
  script_error_count = 0;
  // One message serves all five cases, since reporting reads it without popping it. Its slash
  // stays as it is: report_script_error does not turn slashes.
  lua_pushstring(L, "msg/x");
  for (const auto& c : cases) {
    log.clear();
    report_script_error(L, c.status, "here");
    EXPECT_EQ(log.texts, std::vector<std::string>{std::string("script\\LuaScript : here : ") + c.text + " : msg/x\r\n"});
  }
  EXPECT_EQ(script_error_count, 5);
  EXPECT_STREQ(lua_tostring(L, -1), "msg/x");  // left in place
  lua_pop(L, 1);
}

TEST_F(ScriptErrorsTest, PathNormalisation) {
  // A slash followed by a backslash becomes one backslash, while two slashes become two. In
  // "\x95\x5c" the second byte belongs to a double-byte character, so it is kept and the slash
  // after it still gives a backslash of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a\\b"},       {"a/\\b", "a\\b"},         {"a//b", "a\\\\b"},   {"a\\b", "a\\b"},
      {"/\\/\\", "\\\\"},    {"\x95\x5c/x", "\x95\x5c\\x"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_script_path(in), out) << in;
}

TEST_F(ScriptErrorsTest, FileChunksShowTheirPathAndOtherChunksTheirShortSource) {
  const char* body = "local v = 1\nerror('e')\n";
  ASSERT_EQ(luaL_loadbuffer(L, body, std::strlen(body), "@sub/a.lua"), 0);
  lua_setglobal(L, "from_file");
  ASSERT_EQ(luaL_loadbuffer(L, body, std::strlen(body), "@/abs/b.lua"), 0);
  lua_setglobal(L, "from_abs");
  ASSERT_EQ(luaL_loadbuffer(L, body, std::strlen(body), "named"), 0);
  lua_setglobal(L, "from_string");
  EXPECT_NE(handled_report(L, "from_file").find("-- Lua call stack\r\n" + script_file("sub\\a.lua") + "(2): v=1--"),
            std::string::npos);
  EXPECT_NE(handled_report(L, "from_abs").find("-- Lua call stack\r\n\\abs\\b.lua(2): v=1--"), std::string::npos);
  EXPECT_NE(handled_report(L, "from_string").find("-- Lua call stack\r\n\"[string \"named\"]\"(2): v=1--"),
            std::string::npos);
}

TEST(ReportBound, CutsOnACharacterBoundaryAndMarks) {
  std::string out = "ab";
  // 2 + 2 bytes reach the bound of 4 exactly, which still fits.
  EXPECT_TRUE(append_bounded(out, "cd", 4));
  EXPECT_EQ(out, "abcd");
  out = "ab";
  EXPECT_FALSE(append_bounded(out, "c\x82\xa0", 4));  // the double-byte character would pass the bound
  EXPECT_EQ(out, std::string("abc") + kReportCutMarker);
  out = "abcdef";
  // Text already past the bound is not shortened; only the marker is added. The marker itself is
  // not counted against the bound.
  EXPECT_FALSE(append_bounded(out, "x", 4));
  EXPECT_EQ(out, std::string("abcdef") + kReportCutMarker);
}

}  // namespace
}  // namespace scripttest
