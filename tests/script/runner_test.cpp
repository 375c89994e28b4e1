/*
 * Drives the script runner with real script files and checks what each step leaves behind: the
 * trace kept in Lua, the frames, the events seen by the hook, the stack of screens, the log and
 * the error count. Many tests steer a script by filling the Lua table plan, whose entries come
 * back as the results of the loop calls, and then call RunScript for one step. Tests that check
 * events or screens install the hook first, because screens appear and go only as the hook answers
 * frame events. The StoryHook tests at the end work without the fixture, calling the hook directly
 * or building the runner with script_init, so they reset shared state themselves.
 */
#include "script/runner.h"

#include <gtest/gtest.h>

#include <cctype>

#include "script/story_hook.h"
#include "script/script_host_port.h"
#include "script/story_state.h"
#include "tests/script/script_fixture.h"

namespace scripttest {
namespace VARUNE_TEST_NS {

// Global because the hook is a plain function pointer and cannot carry a reference to the test. It
// outlives each test, so SetUp empties it, and clear_trace empties it between steps.
std::vector<int> g_events;

// Notes the event before passing it on, and returns the story hook's answer unchanged, so the
// runner takes the same path as with story_event_hook alone while the order of events is kept.
int recording_hook(ScriptStack* runner, int event, int result, std::uint32_t data) {
  g_events.push_back(event);
  return story_event_hook(runner, event, result, data);
}

// Turns the runner's state into plain vectors, so that a whole step can be compared in one
// expectation and a mismatch prints both sides.
class RunnerTest : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    g_events.clear();
  }
  void hook() { runner->script_event_hook = &recording_hook; }
  // Bottom frame first, each as "module:label". After t_runner:top calls t_callee:start the result
  // is {"t_runner:top", "t_callee:start"}.
  std::vector<std::string> frames() const {
    std::vector<std::string> out;
    for (const auto& f : runner->frames) out.push_back(f.module + ":" + f.label);
    return out;
  }
  // Copies the Lua array trace up to its first nil, and leaves the Lua stack at the height it had
  // before.
  std::vector<std::string> trace() {
    std::vector<std::string> out;
    lua_getglobal(L, "trace");
    for (int i = 1;; ++i) {
      // Index -1 is the table on every pass, because the value read by the pass before has been
      // popped again.
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) break;
      out.push_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    // Two values remain after the break: the nil that ended the loop and the table itself.
    lua_pop(L, 2);
    return out;
  }
  // Drops what setup or an earlier step recorded, so the next step is judged alone.
  // script_error_count is left as it is, which the failure tests rely on. A failed ASSERT in here
  // returns only from this helper, not from the calling test.
  void clear_trace() {
    ASSERT_EQ(run("trace = {}"), "");
    g_events.clear();
    log.clear();
  }
  // Bottom screen first, so the last name is the screen on top.
  static std::vector<std::string> screens() {
    std::vector<std::string> out;
    for (CProcess* p : GetProcessStack()) out.push_back(p->name());
    return out;
  }
};

using strings = std::vector<std::string>;
using ints = std::vector<int>;

// One row per behaviour of the step; the rows run in order on one runner.
TEST_F(RunnerTest, StepTransitions) {
  hook();
  ASSERT_TRUE(ExecScript(script_file("t_runner").c_str(), "top"));
  // No frame existed before, so there is no frame_left: the first ExecScript only enters its frame
  // and then reports exec_done.
  EXPECT_EQ(g_events, (ints{frame_entered, exec_done}));
  EXPECT_EQ(screens(), strings{"Script"});
  // Each row starts from the frames and screens the row before it left. The row for a plain jump
  // ends in t_runner:sub, for example, and the next one plans results for exactly that label. A
  // new row must fit the state at its place and hand on the state the next one expects.
  struct Row {
    const char* name;
    // Each key is "module:label" and holds a list of results, one used per loop call. With {{'j',
    // '', ''}, {'j', '', 'top'}} the first loop of sub jumps to sub again and the second jumps to
    // top. A loop with nothing left returns nils, which ends the step.
    const char* plan;  // Lua that fills `plan`
    bool result;
    strings trace;
    strings frames;
    ints events;
    strings screens;
  };
  // A change of label counts as leaving the frame and entering it anew, hence frame_left and
  // frame_entered before jump_done. The return row shows two pairs at work: the callee leaves,
  // may_return asks whether the caller can go on, then the caller is left and entered again to
  // restart at its stored label. On the last frame there is no caller to restart, so the events
  // stop after may_return.
  const Row rows[] = {
      {"three nils: the same loop next frame", "", true, {"loop t_runner:top"}, {"t_runner:top"}, {}, {"Script"}},
      {"j with an empty script moves to the label and loops again at once",
       "plan['t_runner:top'] = {{'j', '', 'sub'}}",
       true,
       {"loop t_runner:top", "jump t_runner:sub", "loop t_runner:sub"},
       {"t_runner:sub"},
       {frame_left, frame_entered, jump_done},
       {"Script"}},
      {"j with empty script and label stays and loops again",
       "plan['t_runner:sub'] = {{'j', '', ''}, {'j', '', 'top'}}",
       true,
       {"loop t_runner:sub", "jump t_runner:sub", "loop t_runner:sub", "jump t_runner:top", "loop t_runner:top"},
       {"t_runner:top"},
       {frame_left, frame_entered, jump_done, frame_left, frame_entered, jump_done},
       {"Script"}},
      {"c pushes a frame and a Script screen",
       "plan['t_runner:top'] = {{'c', 't_callee', 'start'}}",
       true,
       {"loop t_runner:top", "jump t_callee:start", "loop t_callee:start"},
       {"t_runner:top", "t_callee:start"},
       {frame_entered, call_done},
       {"Script", "Script"}},
      {"r resumes the caller at its stored label",
       "plan['t_callee:start'] = {{'r'}}",
       true,
       {"loop t_callee:start", "jump t_runner:top", "loop t_runner:top"},
       {"t_runner:top"},
       {frame_left, may_return, frame_left, frame_entered},
       {"Script"}},
      {"e replaces the top frame", "plan['t_runner:top'] = {{'e', 't_callee', 'sub'}}",
       true,
       {"loop t_runner:top", "jump t_callee:sub", "loop t_callee:sub"},
       {"t_callee:sub"},
       {frame_left, frame_entered, exec_done},
       {"Script"}},
      {"r on the last frame empties the stack", "plan['t_callee:sub'] = {{'r', nil, nil}}",
       true,
       {"loop t_callee:sub"},
       {},
       {frame_left, may_return},
       {}},
      {"no frame: nothing to run", "", true, {}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(run(row.plan), "");
    clear_trace();
    // True means that the step had no error, not that a script is still running: the last two rows
    // end with no frame and still return true.
    EXPECT_EQ(RunScript(), row.result) << log.all();
    EXPECT_EQ(trace(), row.trace);
    EXPECT_EQ(frames(), row.frames);
    EXPECT_EQ(g_events, row.events);
    EXPECT_EQ(screens(), row.screens);
    EXPECT_EQ(script_error_count, 0);
    // A step must leave the Lua stack balanced. A value left behind here would pile up with every
    // frame of the game.
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

// A screen opened over the story (a camp) stays on top when the script
// jumps in the same step: the frame's own screen is replaced beneath it.
TEST_F(RunnerTest, AJumpUnderAScreenOpenedOverTheStoryKeepsThatScreenOnTop) {
  hook();
  struct Row {
    const char* plan;
    strings frames;
  };
  // j and e both swap the top frame at the same depth, so both take the path that replaces a
  // screen lying beneath another one.
  const Row rows[] = {
      {"plan['t_runner:top'] = {{'j', '', 'sub'}}", {"t_runner:sub"}},
      {"plan['t_runner:top'] = {{'e', 't_callee', 'sub'}}", {"t_callee:sub"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.plan);
    // Starts on an empty frame stack in both passes, because the return at the end of the loop
    // body has removed the only frame.
    ASSERT_TRUE(ExecScript(script_file("t_runner").c_str(), "top"));
    // Constructing the process puts it on top of the stack, above the Script screen. The test owns
    // it and deletes it below.
    CProcess* camp = new CProcess("Camp");
    ASSERT_EQ(run(row.plan), "");
    EXPECT_TRUE(RunScript()) << log.all();
    EXPECT_EQ(frames(), row.frames);
    EXPECT_EQ(screens(), (strings{"Script", "Camp"}));
    EXPECT_EQ(GetTopProcess(), camp);
    // The camp has to go before the next step, since the hook answers may_return with 0 while
    // another screen covers the Script screen.
    delete camp;
    // Left alone, the screen ends with its frame.
    ASSERT_EQ(run("plan['" + row.frames[0] + "'] = {{'r'}}"), "");
    EXPECT_TRUE(RunScript());
    EXPECT_TRUE(GetProcessStack().empty());
  }
}

// Every label of t_badcode returns one result that the runner must refuse. Each pass checks the
// exact log, the error count and that the frame stays where it was.
TEST_F(RunnerTest, RefusedResultsAreCodeErrorsThatStopTheRunner) {
  struct Row {
    const char* label;
    strings lines;  // the log lines before the script call stack
  };
  // The first line shows the leading character of the code and the second the whole text: "xyz" is
  // reported as x, then as xyz. A result without a usable character shows "?", and a number has no
  // second line at all. j, c and e are known codes, refused because of the values that come with
  // them.
  const Row rows[] = {
      {"x", {"error: RunScript: result code error. x\r\n", "xyz\r\n"}},
      {"number", {"error: RunScript: result code error. ?\r\n"}},
      {"empty", {"error: RunScript: result code error. ?\r\n", "\r\n"}},
      {"nolabel", {"error: RunScript: result code error. j\r\n", "j\r\n"}},
      {"badscript", {"error: RunScript: result code error. c\r\n", "c\r\n"}},
      {"badlabel", {"error: RunScript: result code error. e\r\n", "e\r\n"}},
  };
  const std::string path = script_file("t_badcode");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Replaces the frame of the pass before, which is still there because a refused result does
    // not pop it.
    ASSERT_TRUE(ExecScript(path.c_str(), row.label));
    clear_trace();
    EXPECT_FALSE(RunScript());
    strings expected = row.lines;
    expected.push_back("-- Script call stack\r\n");
    expected.push_back(path + "[" + row.label + "]:\r\n");
    expected.push_back("--\r\n");
    EXPECT_EQ(log.texts, expected);
    EXPECT_EQ(script_error_count, 1);
    EXPECT_EQ(frames(), strings{std::string("t_badcode:") + row.label});
    // Stopped: no loop call until something clears the count.
    EXPECT_FALSE(RunScript());
    // The single entry is the loop call of the first RunScript; the second returned before calling
    // into Lua.
    EXPECT_EQ(trace().size(), 1u);
    std::vector<script_value> results;
    // A successful call sets the count back to 0, so the next row starts with a runner that can
    // run again.
    EXPECT_TRUE(runner->CallFunction({"note", nullptr, 0, nullptr}));
    EXPECT_EQ(script_error_count, 0);
  }
}

TEST_F(RunnerTest, FailuresCountAndStopUntilTheNextCallOrLoad) {
  const std::string runtime = script_file("t_runtime");
  ASSERT_TRUE(ExecScript(runtime.c_str(), "loop"));
  EXPECT_FALSE(RunScript());
  // One failing step leaves the count at 2, so only zero or non-zero tells whether the runner is
  // stopped, not how many steps failed.
  EXPECT_EQ(script_error_count, 2);
  clear_trace();
  // While the count is not zero the step returns false without calling the loop, which is why the
  // log stays empty.
  EXPECT_FALSE(RunScript());
  EXPECT_TRUE(log.texts.empty());
  ASSERT_TRUE(LoadScript(runtime.c_str()));  // already loaded, still clears nothing
  EXPECT_EQ(script_error_count, 2);
  ASSERT_TRUE(LoadScript(script_file("t_callee").c_str()));  // a real load clears
  EXPECT_EQ(script_error_count, 0);
  EXPECT_FALSE(RunScript());  // and the loop fails again
  // The log was last emptied before the skipped step, so this one message comes from the final
  // RunScript and shows that the loop really was called again.
  EXPECT_EQ(log.count("SCRIPT RUNTIME ERROR"), 1);
}

TEST_F(RunnerTest, AJumpToItselfForeverEndsTheStepAtTheCap) {
  ASSERT_TRUE(ExecScript(script_file("t_badcode").c_str(), "spin"));
  clear_trace();
  EXPECT_TRUE(RunScript());
  // The limit is 1000, as the warning text below shows, so one step leaves 2000 entries.
  EXPECT_EQ(trace().size(), 2u * kScriptTransitionLimit);  // loop and jump each time
  // Reaching the cap is no error: the frame stays and the next step spins again. The warning is
  // still logged only once for both steps.
  EXPECT_TRUE(RunScript());
  EXPECT_EQ(log.texts.size(), 1u) << log.all();
  EXPECT_EQ(log.count("warning: RunScript: 1000 transitions in one step"), 1);
  EXPECT_EQ(frames(), strings{"t_badcode:spin"});
  EXPECT_EQ(script_error_count, 0);
}

TEST_F(RunnerTest, CallsDeeperThanTheFrameLimitFailLikeAMissingScript) {
  hook();
  ASSERT_TRUE(ExecScript(script_file("t_runner").c_str(), "top"));
  // An empty script name means the current script, so each call pushes t_runner:top again and its
  // loop takes the next entry. One frame exists already, so 255 calls fill the 256 places and the
  // next is refused; 300 entries are more than enough to get there.
  ASSERT_EQ(run("plan['t_runner:top'] = {} for i = 1, 300 do plan['t_runner:top'][i] = {'c', '', 'top'} end"), "");
  clear_trace();
  EXPECT_FALSE(RunScript());
  EXPECT_EQ(runner->frames.size(), kScriptFrameLimit);
  EXPECT_EQ(log.count("error: CallScript: script call stack is full (256 frames)"), 1);
  // One Script screen per frame: the refused call must not leave a screen without a frame.
  EXPECT_EQ(GetProcessStack().size(), kScriptFrameLimit);
  EXPECT_EQ(script_error_count, 1);
}

TEST_F(RunnerTest, MissingScriptsAndFunctions) {
  const std::string missing = script_file("no_such_script");
  // The file layer logs its own line before LoadScript adds its error, so both are expected, in
  // that order.
  const std::string file_layer_line = "File not found. \"" + missing + "\"\r\n";
  // LoadScript.
  EXPECT_FALSE(LoadScript(missing.c_str()));
  EXPECT_EQ(log.texts, (strings{file_layer_line, "error: LoadScript: script is not found. " + missing + "\r\n"}));
  // CallScript leaves the frames as they were.
  ASSERT_TRUE(CallScript(script_file("t_runner").c_str(), "top", ": CallScript:"));
  log.clear();
  EXPECT_FALSE(CallScript(missing.c_str(), "lbl", ": CallScript:"));
  EXPECT_EQ(log.texts, (strings{file_layer_line, "error: LoadScript: script is not found. " + missing + "\r\n",
                                "error: CallScript: script is not found. " + missing + "[lbl]\r\n",
                                "-- Script call stack\r\n", script_file("t_runner") + "[top]:\r\n", "--\r\n"}));
  EXPECT_EQ(frames(), strings{"t_runner:top"});
  // A null path is reported like a missing file, with nothing before the label.
  EXPECT_FALSE(CallScript(nullptr, "lbl", ": CallScript:"));
  EXPECT_EQ(log.count("error: CallScript: script is not found. [lbl]"), 1);
  // ExecScript has popped its frame all the same.
  log.clear();
  EXPECT_FALSE(ExecScript(missing.c_str(), "lbl"));
  EXPECT_EQ(log.count("error: ExecScript: script is not found. " + missing + "[lbl]"), 1);
  EXPECT_TRUE(runner->frames.empty());
  // JumpScript without a frame.
  log.clear();
  EXPECT_FALSE(JumpScript("somewhere"));
  EXPECT_EQ(log.texts, strings{"error: JumpScript: script is not found. [somewhere]\r\n"});
  // A global that is no function leaves the stack as it was.
  log.clear();
  // A marker below the calls. Both failures must leave exactly this one value, which the height of
  // 1 below confirms.
  lua_pushinteger(L, 1);
  ASSERT_EQ(run("not_a_function = 5"), "");
  EXPECT_FALSE(runner->CallFunction({"not_a_function"}));
  EXPECT_FALSE(runner->CallFunction({"no_such_function"}));
  EXPECT_EQ(log.texts, (strings{"script\\LuaScript : calling function<not_a_function> : the function not found.\r\n",
                                "script\\LuaScript : calling function<no_such_function> : the function not found.\r\n"}));
  // Two calls failed but the count is 1, since each call starts counting afresh.
  EXPECT_EQ(script_error_count, 1);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
}

TEST_F(RunnerTest, CallFunctionPassesAndReadsCells) {
  // Returns its four arguments and a table, so one call covers each kind of cell in both
  // directions.
  ASSERT_EQ(run("function echo(a, b, c, d) return a, b, c, d, {} end"), "");
  std::vector<script_value> args{script_value::boolean(true), script_value::of_number(2.5), script_value::string("s"),
                                 script_value{}};
  std::vector<script_value> results;
  ASSERT_TRUE(runner->CallFunction({"echo", &results, 5, &args}));
  ASSERT_EQ(results.size(), 5u);
  EXPECT_TRUE(results[0].is_true());
  EXPECT_EQ(results[1].kind, LUA_TNUMBER);
  EXPECT_EQ(results[1].number, 2.5);
  EXPECT_EQ(results[2].kind, LUA_TSTRING);
  EXPECT_EQ(results[2].text, "s");
  EXPECT_EQ(results[3].kind, LUA_TNIL);
  EXPECT_EQ(results[4].kind, LUA_TNIL);  // a table comes back as nil
  // A failing call is reported with its name.
  ASSERT_EQ(run("function fails() error('no') end"), "");
  EXPECT_FALSE(runner->CallFunction({"fails"}));
  EXPECT_EQ(log.count("script\\LuaScript : calling function<fails> : SCRIPT RUNTIME ERROR : "), 1);
  EXPECT_EQ(script_error_count, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(RunnerTest, LoadScriptRunsAFileOncePerState) {
  const std::string path = script_file("t_runner");
  ASSERT_TRUE(LoadScript(path.c_str()));
  ASSERT_TRUE(LoadScript(path.c_str()));
  // Two successful loads but one run of the file: the second load finds the path in
  // loaded_scripts.
  EXPECT_EQ(eval("runner_loads"), "1");
  // A fresh state loads it again.
  open_script_libraries();
  // The libraries were opened in a new Lua state, so the fixture's old pointer must not be used
  // any more.
  L = runner->state;
  ASSERT_TRUE(LoadScript(script_file("_labels").c_str()));
  // The function went with the old state. The loaded list has to go with it too, or the next
  // LoadScript would skip the file and leave its labels undefined.
  EXPECT_EQ(eval("_t_runner_jump_"), "nil");
  ASSERT_TRUE(LoadScript(path.c_str()));
  EXPECT_EQ(eval("type(_t_runner_jump_)"), "function");
  EXPECT_EQ(runner->loaded_scripts.count(path), 1u);
  // Syntax and run-time errors while loading.
  log.clear();
  const std::string syntax = script_file("t_syntax");
  EXPECT_FALSE(LoadScript(syntax.c_str()));
  ASSERT_EQ(log.texts.size(), 1u);
  // rfind with position 0 is a test for the beginning of the text; the rest is Lua's own message,
  // of which only the line number is checked.
  EXPECT_EQ(log.texts[0].rfind("script\\LuaScript : loading buffer : SCRIPT SYNTAX ERROR : ", 0), 0u) << log.texts[0];
  EXPECT_NE(log.texts[0].find(":3: "), std::string::npos);
  // A script that failed is not recorded as loaded, so it does not count as present later.
  EXPECT_EQ(runner->loaded_scripts.count(syntax), 0u);
  EXPECT_EQ(script_error_count, 1);
  log.clear();
  testsupport::TempDir dir;
  dir.write("script/t_throws.scb", "error('at load')");
  // Set before script_file is called, so that the path leads to the temporary directory. The file
  // there compiles but throws when run, which gives the "executing buffer" message instead of
  // "loading buffer".
  testsupport::ScopedEnv other{"VARUNE_PROGRAM_DIR", dir.path().string()};
  EXPECT_FALSE(LoadScript(script_file("t_throws").c_str()));
  EXPECT_EQ(log.count("script\\LuaScript : executing buffer : SCRIPT RUNTIME ERROR : "), 1);
}

TEST_F(RunnerTest, LabelExistence) {
  const std::string callee = script_file("t_callee");
  EXPECT_FALSE(script_label_exists(callee.c_str(), "start"));  // no frame yet
  ASSERT_TRUE(CallScript(script_file("t_runner").c_str(), "top", ": CallScript:"));
  // A null path stands for the script of the current frame.
  EXPECT_TRUE(script_label_exists(nullptr, "sub"));
  EXPECT_FALSE(script_label_exists(nullptr, "start"));
  EXPECT_FALSE(script_label_exists(nullptr, nullptr));
  // A frame's script by path, case ignored.
  std::string upper = script_file("t_runner");
  // toupper is undefined for negative values, and a char above 0x7f can be negative, hence the
  // cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(script_label_exists(upper.c_str(), "ret"));
  // Another script is loaded and asked under its base name.
  EXPECT_TRUE(script_label_exists(callee.c_str(), "start"));
  EXPECT_FALSE(script_label_exists(callee.c_str(), "top"));
  EXPECT_FALSE(script_label_exists(script_file("no_such_script").c_str(), "top"));
  // Frames by depth.
  ASSERT_TRUE(CallScript(callee.c_str(), "start", ": CallScript:"));
  // Depth 0 is the top frame and 1 its caller. A depth outside the stack, negative ones included,
  // gives null.
  EXPECT_STREQ(frame_name_at(0), "t_callee");
  EXPECT_STREQ(frame_label_at(0), "start");
  EXPECT_STREQ(frame_name_at(1), "t_runner");
  EXPECT_STREQ(frame_label_at(1), "top");
  EXPECT_EQ(frame_name_at(2), nullptr);
  EXPECT_EQ(frame_label_at(-1), nullptr);
}

TEST(ScriptNames, BaseAndModuleNames) {
  const std::pair<const char*, const char*> bases[] = {
      {"script\\t_runner.scb", "t_runner"},
      {"/a/b/c.d.scb", "c.d"},
      {"plain", "plain"},
      {"dir\\\x95\x5c" "b.scb", "\x95\x5c" "b"},  // the second byte of 表 is no separator
  };
  // Only the last extension is cut, so "c.d.scb" gives "c.d". The path has to be read by Shift_JIS
  // characters, because 0x5c can be the second half of one as well as a backslash.
  for (const auto& [path, base] : bases) EXPECT_EQ(script_base_name(path), base) << path;
  const std::pair<const char*, const char*> modules[] = {
      {"t_runner", "t_runner"},
      {"te-\x83\x58\x83\x67", "te_____"},  // テスト: "-" and two double-byte characters
      {"a.b c", "a_b_c"},
      {"\x83", "__"},
      {"\xa0x", "_x"},  // a single-byte katakana
  };
  // Each byte that cannot stand in an identifier becomes one underscore: "te-" with four more
  // bytes gives "te" and five underscores. A lone lead byte still counts as a pair and gives two.
  for (const auto& [name, module] : modules) EXPECT_EQ(script_module_name(name), module) << name;
}

TEST_F(RunnerTest, AScriptWithAShiftJisNameRunsUnderItsIdentifier) {
  testsupport::TempDir dir;
  dir.write("script/\xe3\x83\x86-st.scb",  // テ-st
            "define_labels('___st', {top = function() return nil end})");
  testsupport::ScopedEnv other{"VARUNE_PROGRAM_DIR", dir.path().string()};
  // The file on disk is named in UTF-8 but asked for in Shift_JIS, so the lookup must convert. The
  // two bytes of the character and the "-" give three underscores, matching the name passed to
  // define_labels.
  ASSERT_TRUE(CallScript(script_file("\x83\x65-st").c_str(), "top", ": CallScript:")) << log.all();
  EXPECT_EQ(runner->frames.back().module, "___st");
  EXPECT_TRUE(RunScript());
  EXPECT_EQ(trace(), (strings{"jump ___st:top", "loop ___st:top"}));
}

TEST(StoryHook, ScriptInitLoadsTheGlobalScriptAndCallsReloadAndInitOnce) {
  testsupport::TempDir dir;
  dir.write("script/_global.scb", "function reload() print('reload') end function init() print('init') end");
  testsupport::ScopedEnv env{"VARUNE_PROGRAM_DIR", dir.path().string()};
  LogCapture log;
  // This flag lasts for the whole process. Without the reset an earlier script_init would keep
  // "init" from being called here.
  scripts_initialised() = false;
  varune::story::variables() = {};
  varune::story::variables().script.set_int("Kept", 1);
  EXPECT_TRUE(script_init());
  ASSERT_NE(script_stack(), nullptr);
  EXPECT_EQ(varune::story::variables().memory.names(),
            (strings{"SystemFlag", "CompleteFlag", "MazeClear", "MazeID"}));
  EXPECT_EQ(script_stack()->script_event_hook, &story_event_hook);
  EXPECT_EQ(log.texts, (strings{"reload\r\n", "init\r\n"}));
  ScriptStack* first = script_stack();
  script_init();  // nothing while a runner exists
  EXPECT_EQ(script_stack(), first);
  EXPECT_EQ(log.texts.size(), 2u);
  script_shutdown();
  EXPECT_EQ(script_stack(), nullptr);
  EXPECT_FALSE(varune::story::variables().script.has("Kept")) << "the variables go with the runner";
  script_init();  // a restart: a fresh state, "init" only once per process
  EXPECT_EQ(log.texts, (strings{"reload\r\n", "init\r\n", "reload\r\n"}));
  EXPECT_EQ(varune::story::variables().memory.names().size(), 4u) << "no duplicates";
  // No script and no frame: nothing is called.
  log.clear();
  EXPECT_FALSE(call_script_label(nullptr, "top"));
  EXPECT_TRUE(script_stack()->frames.empty());
  EXPECT_TRUE(log.texts.empty());
  // Leaves no runner behind, since script_init does nothing while one exists.
  script_shutdown();
}

// Calls the hook without a runner: these events work on the process stack alone.
TEST(StoryHook, EventsMoveScriptScreens) {
  EXPECT_EQ(story_event_hook(nullptr, may_return, 0, 0), 0);  // empty stack
  EXPECT_EQ(story_event_hook(nullptr, frame_entered, 1, 0), 1);
  ASSERT_EQ(GetProcessStack().size(), 1u);
  EXPECT_EQ(GetTopProcess()->name(), "Script");
  EXPECT_EQ(story_event_hook(nullptr, may_return, 0, 0), 1);
  {
    CProcess camp("Camp");
    // The Script screen still exists but is covered, so the return has to wait.
    EXPECT_EQ(story_event_hook(nullptr, may_return, 0, 0), 0);
    EXPECT_EQ(story_event_hook(nullptr, exec_done, 0, 0), 1);
    GetProcessStack().pop_back();  // the camp leaves before the hook releases the top
  }
  EXPECT_EQ(story_event_hook(nullptr, frame_left, 0, 0), 1);
  EXPECT_TRUE(GetProcessStack().empty());
  EXPECT_EQ(story_event_hook(nullptr, frame_left, 0, 0), 1);  // nothing to release
}

}  // namespace
}  // namespace scripttest
