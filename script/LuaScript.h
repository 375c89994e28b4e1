#pragma once
// The script runner object and the one Lua state it owns: creation and
// reset of the state, the standard libraries, "print" and the panic
// function, and "coroutine_resume".
#include <lua.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One script call on the runner's stack; the last frame is the running one.
struct script_frame {
  std::string path;    // the script as passed to CallScript
  std::string name;    // its base name: no folders, no extension
  std::string label;   // where the frame was entered
  std::string module;  // name made into an identifier (see script_module_name)
};

// An argument or result of ScriptStack::CallFunction: kind is the Lua type
// tag (LUA_TNIL, LUA_TBOOLEAN, LUA_TNUMBER, LUA_TSTRING); a boolean is kept
// in `number` as 0 or 1.
struct script_value {
  int kind = LUA_TNIL;
  double number = 0;
  std::string text;

  static script_value boolean(bool b) { return {LUA_TBOOLEAN, b ? 1.0 : 0.0, {}}; }
  static script_value of_number(double d) { return {LUA_TNUMBER, d, {}}; }
  static script_value string(std::string s) { return {LUA_TSTRING, 0, std::move(s)}; }
  bool is_true() const { return kind == LUA_TBOOLEAN && number != 0; }
};

// A call of a global function: results (when wanted) are appended to
// `results`, bottom to top.
struct script_call {
  const char* name = nullptr;
  std::vector<script_value>* results = nullptr;
  int wanted = 0;
  const std::vector<script_value>* args = nullptr;
};

class ScriptStack;

// Events the runner reports to its hook.
enum script_event : int {
  exec_done = 0,      // an outermost ExecScript finished (result: its result)
  call_done = 1,      // a CallScript made while outermost finished
  jump_done = 2,      // an outermost JumpScript finished
  may_return = 3,     // RunScript popped a frame for 'r'; 0 ends the step
  frame_entered = 4,  // CallScript loaded its script and called the jump
  frame_left = 5,     // a frame was popped
};
using script_event_hook_t = int (*)(ScriptStack* runner, int event, int result, std::uint32_t user_data);

class ScriptStack {
 public:
  ScriptStack();
  ~ScriptStack();
  ScriptStack(const ScriptStack&) = delete;
  ScriptStack& operator=(const ScriptStack&) = delete;

  std::vector<script_frame> frames;
  std::set<std::string> loaded_scripts;  // byte-wise, as passed to LoadScript
  lua_State* state = nullptr;
  lua_CFunction error_handler = nullptr;
  script_event_hook_t script_event_hook = nullptr;
  std::uint32_t hook_data = 0;
  bool outermost = true;

  // Calls a global function protected, with the handler; see runner.cpp.
  bool CallFunction(const script_call& call);
  // The hook's answer, or 1 without a hook.
  int send_event(int event, int result);

  // Scratch of RunScript, kept to spare allocations per step.
  std::vector<script_value> step_args;
  std::vector<script_value> step_results;
  bool transition_cap_logged = false;
};

// The program-wide runner, or null.
ScriptStack* script_stack();
// Makes the runner when there is none (empty, no state) and returns it.
ScriptStack& create_script_stack();
// Resets the runner, frees it and clears the pointer.
void destroy_script_stack();

// Closes the state and empties the handler, the frames and the set.
void reset_script_stack();
// A fresh state with the standard libraries, "print", the panic function,
// the bit libraries, "coroutine_resume" and the game bindings; clears the
// error count and the hook. Always true (a state that cannot be made leaves
// the runner without one).
bool open_script_libraries();

// Registered by open_script_libraries (their own units fill them).
void register_bit_libraries(lua_State* state);
void register_game_bindings(lua_State* state);

// Global "print": the values through the global "tostring", tab-separated,
// then CR LF, to the log.
int script_print(lua_State* state);
// The panic function: logs the values on the stack without calling Lua.
int script_panic(lua_State* state);
// Global "coroutine_resume(co, ...)": true and the values, or false and the
// error text (a whole report when the coroutine failed).
int coroutine_resume(lua_State* state);
// Resumes `co` with the `count` values on top of `caller`: the number of
// values moved to `caller`, or -1 with the error text pushed.
int resume_coroutine(lua_State* caller, lua_State* co, int count);
