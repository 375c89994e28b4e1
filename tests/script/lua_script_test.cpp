/*
 * Tests the script state itself: its print function, the libraries and globals it opens with,
 * reopening and resetting it, the panic function, and coroutine_resume with its error report. The
 * tests drive Lua through run and eval, or through raw API calls on L where the stack's contents
 * matter. They then check the returned text, the fields of the runner, or what the log captured.
 * Opening again replaces the runner's state, so L has to be read anew from the runner before eval
 * is used again.
 */
#include "script/LuaScript.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/log.h"
#include "script/errors.h"
#include "script/runner.h"
#include "tests/script/script_fixture.h"
#include "vlib/lua_call.h"

namespace scripttest {
namespace VARUNE_TEST_NS {

using LuaScriptTest = ScriptFixture;

TEST_F(LuaScriptTest, PrintWritesTabSeparatedValuesAndOneLineEnd) {
  ASSERT_EQ(run("print('a', 'b', 3)"), "");
  ASSERT_EQ(run("print()"), "");
  // The doubled backslashes leave the escapes to Lua, which reads them as decimal: \130\160 are
  // the bytes 0x82 0xA0, expected unchanged in the log.
  ASSERT_EQ(run("print(nil, true, 1.5, '\\130\\160')"), "");  // あ in CP932
  EXPECT_EQ(log.texts, (std::vector<std::string>{"a\tb\t3\r\n", "\r\n", "nil\ttrue\t1.5\t\x82\xa0\r\n"}));
  // Through the global "tostring": a value it gives no string for is empty.
  log.clear();
  // The replacement returns a table for 2, so the middle field is empty while both of its tabs
  // stay.
  ASSERT_EQ(run("tostring = function(v) if v == 2 then return {} end return 'v' .. type(v) end print(1, 2, 3)"), "");
  EXPECT_EQ(log.texts, (std::vector<std::string>{"vnumber\t\tvnumber\r\n"}));
}

TEST_F(LuaScriptTest, StateHasTheStandardLibrariesAndTheHostGlobals) {
  for (const char* name : {"io", "os", "string", "table", "math", "debug", "coroutine", "package"})
    EXPECT_EQ(eval(std::string("type(") + name + ")"), "table") << name;
  EXPECT_EQ(eval("type(coroutine_resume)"), "function");
  EXPECT_EQ(eval("print == tostring"), "false");
  EXPECT_EQ(runner->error_handler, &script_error_handler);
  // lua_atpanic hands back the old function only by installing another, so the next line puts
  // script_panic back.
  EXPECT_EQ(lua_atpanic(L, nullptr), &script_panic);
  lua_atpanic(L, &script_panic);
  // What the game library's protected calls use.
  EXPECT_EQ(varune::lua::current_error_handler(), &script_error_handler);
}

TEST_F(LuaScriptTest, OpeningAgainStartsFromAFreshState) {
  // A script call, a hook, a cleared flag, an error count and a global leave marks first;
  // otherwise the checks below could pass on values that were never changed.
  ASSERT_TRUE(CallScript(script_file("t_runner").c_str(), "top", ": CallScript:"));
  runner->script_event_hook = [](ScriptStack*, int, int, std::uint32_t) { return 1; };
  runner->outermost = false;
  script_error_count = 3;
  ASSERT_EQ(run("leftover = 1"), "");
  open_script_libraries();
  // eval works on L, which still points to the state from before the reopening.
  L = runner->state;
  EXPECT_TRUE(runner->frames.empty());
  EXPECT_TRUE(runner->loaded_scripts.empty());
  EXPECT_EQ(runner->script_event_hook, nullptr);
  EXPECT_EQ(runner->hook_data, 0u);
  EXPECT_TRUE(runner->outermost);
  EXPECT_EQ(script_error_count, 0);
  EXPECT_EQ(eval("leftover"), "nil");
  // After the reset the runner has no state, so only plain fields are read from here on.
  reset_script_stack();
  EXPECT_EQ(runner->state, nullptr);
  EXPECT_EQ(runner->error_handler, nullptr);
  EXPECT_EQ(varune::lua::current_error_handler(), nullptr);
}

TEST_F(LuaScriptTest, PanicLogsTheStackWithoutCallingLua) {
  // A panic function that went through the global tostring would raise a second error here,
  // outside any protected call.
  ASSERT_EQ(run("tostring = function() error('must not be called') end"), "");
  // The log line shows the whole stack, so it must hold just the three values pushed next.
  lua_settop(L, 0);
  lua_pushstring(L, "PANIC: unprotected error in a/b");
  lua_pushnumber(L, 3);
  lua_newtable(L);
  EXPECT_EQ(script_panic(L), 0);
  // Strings and numbers appear as their text, a table as its type name. The slash in a/b stays,
  // unlike in the coroutine report below.
  EXPECT_EQ(log.texts, (std::vector<std::string>{"PANIC: unprotected error in a/b\t3\ttable\r\n"}));
  lua_settop(L, 0);
}

TEST_F(LuaScriptTest, UnprotectedErrorLogsThroughThePanicFunctionAndEndsTheProcess) {
  testsupport::TempDir dir;
  const std::wstring log_file = dir.wpath() + L"/panic.log";
  // The block runs in a child process, so the changed log path and the exit do not touch this one;
  // the log file is how the result gets back.
  EXPECT_EXIT(
      {
        LogSetPath(log_file);
        luaL_dostring(L, "tostring = nil");
        lua_pushstring(L, "fatal");
        lua_error(L);  // outside any protected call
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "");
  const std::string bytes = dir.read("panic.log");
  // Byte order mark, then seven UTF-16LE characters of two bytes: 2 + 14. The length is explicit
  // because of the zero bytes, and the literal is split so that the f is not read as part of the
  // hex escape.
  EXPECT_EQ(bytes, std::string("\xFF\xFE" "f\0a\0t\0a\0l\0\r\0\n\0", 2 + 14));
}

struct ResumeCase {
  const char* chunk;
  const char* expected;
};

TEST_F(LuaScriptTest, CoroutineResumeCases) {
  // In the first case 1 and 2 go in and 3 is yielded; 5 then becomes c, which gives 10 and 'done'.
  // In the fourth, inner resumes outer while outer waits for inner, so outer is "normal"; each
  // resume that worked puts one more true in front of the result.
  const ResumeCase cases[] = {
      {"local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2, 'done' end)\n"
       "local r1 = {coroutine_resume(co, 1, 2)}\n"
       "local r2 = {coroutine_resume(co, 5)}\n"
       "return tostring(r1[1]) .. ' ' .. r1[2] .. ' ' .. tostring(r2[1]) .. ' ' .. r2[2] .. ' ' .. r2[3]",
       "true 3 true 10 done"},
      {"local co = coroutine.create(function() end)\n"
       "coroutine_resume(co)\n"
       "local ok, e = coroutine_resume(co)\n"
       "return tostring(ok) .. ' ' .. e",
       "false cannot resume dead coroutine"},
      {"local co = coroutine.create(function() return coroutine_resume(coroutine.running()) end)\n"
       "local _, ok, e = coroutine_resume(co)\n"
       "return tostring(ok) .. ' ' .. e",
       "false cannot resume running coroutine"},
      {"local outer\n"
       "local inner = coroutine.create(function() return coroutine_resume(outer) end)\n"
       "outer = coroutine.create(function() return coroutine_resume(inner) end)\n"
       "local _, _, ok, e = coroutine_resume(outer)\n"
       "return tostring(ok) .. ' ' .. e",
       "false cannot resume normal coroutine"},
      {"local ok, e = pcall(coroutine_resume, 5)\n"
       "return tostring(ok) .. ' ' .. tostring(string.find(e, 'coroutine expected', 1, true) ~= nil)",
       "false true"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(luaL_dostring(L, c.chunk), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), c.expected) << c.chunk;
    // Drops the result so that the next chunk starts on an empty stack.
    lua_settop(L, 0);
  }
}

TEST_F(LuaScriptTest, CoroutineErrorReportWalksTheCoroutinesOwnStack) {
  // ok and report are globals because eval runs a chunk of its own and could not see locals.
  ASSERT_EQ(run("local co = coroutine.create(function(arg)\n"
                "  local inside = {1, 2}\n"
                "  local _tmp = 1\n"
                "  error('broke in a/b')\n"
                "end)\n"
                "local outer_local = 'outside'\n"
                "ok, report = coroutine_resume(co, 7)"),
            "");
  EXPECT_EQ(eval("ok"), "false");
  const std::string report = eval("report");
  // The error is raised on the chunk's fourth line, and the report turns the slash into a
  // backslash.
  EXPECT_NE(report.find(":4: broke in a\\b\r\n-- Lua call stack\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("(4): arg=7 inside={1,2}"), std::string::npos) << report;
  // The local whose name starts with an underscore is left out of the frame's list.
  EXPECT_EQ(report.find("_tmp"), std::string::npos) << report;
  EXPECT_EQ(report.find("outer_local"), std::string::npos) << report;  // the caller's stack is not walked
  EXPECT_EQ(report.substr(report.size() - 4), "--\r\n");
  EXPECT_TRUE(log.texts.empty());  // returned, not logged
}

}  // namespace
}  // namespace scripttest
