/*
 * Runs scripts as a stack of frames, each with a script's path, name, module and current label.
 * CallScript loads a file and pushes a frame, ExecScript replaces the top frame, and JumpScript
 * does the same with the top frame's own file. RunScript calls the loop function of the top frame
 * and carries out the transition it returns, until there is nothing more to do in this step.
 * Script functions of the running state are called through ScriptStack::CallFunction, which clears
 * the shared error count first; a count other than 0 makes RunScript refuse to go on. The
 * outermost flag lets the entry call alone send its finishing event.
 */
#include "script/runner.h"

#include <cstring>
#include <vector>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/text.h"
#include "script/errors.h"
#include "sys/codepage.h"
#include "sys/local_alloc.h"
#include "vlib/sjis.h"

namespace {

bool is_lead(char c) { return varune::sjis::is_lead_byte(static_cast<unsigned char>(c)); }

std::string where_calling(const char* name) {
  std::string where = "calling function<";
  where += name;
  where += ">";
  return where;
}

// Gives the name of a global that a script module defines: module "ev01" with suffix "_loop_"
// becomes "_ev01_loop_".
std::string global_name(const std::string& module, const char* suffix) {
  std::string name = "_";
  name += module;
  name += suffix;
  return name;
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

void push_value(lua_State* L, const script_value& v) {
  switch (v.kind) {
    case LUA_TBOOLEAN:
      lua_pushboolean(L, v.number != 0);
      break;
    case LUA_TNUMBER:
      lua_pushnumber(L, v.number);
      break;
    case LUA_TSTRING:
      lua_pushlstring(L, v.text.data(), v.text.size());
      break;
    default:
      lua_pushnil(L);
      break;
  }
}

// Tables, functions and other kinds that script_value does not carry are read as nil. Strings are
// copied with their length, so they outlive the Lua stack and keep zero bytes.
void read_value(lua_State* L, int index, script_value& v) {
  v.text.clear();
  v.number = 0;
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
      v.kind = LUA_TBOOLEAN;
      v.number = lua_toboolean(L, index) ? 1 : 0;
      break;
    case LUA_TNUMBER:
      v.kind = LUA_TNUMBER;
      v.number = lua_tonumber(L, index);
      break;
    case LUA_TSTRING: {
      v.kind = LUA_TSTRING;
      std::size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      v.text.assign(s, n);
      break;
    }
    default:
      v.kind = LUA_TNIL;
      break;
  }
}

// ASCII letters compared without case; the second byte of a double-byte
// character is compared as it is.
bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (is_lead(a[i]) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const char* script_path(const char* name) { return GetFilePath(CurrentDataPathTable, 7, name); }

}  // namespace

std::string script_base_name(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The second byte of a CP932 character can equal a backslash. Stepping over the whole
    // character keeps such a name from being cut in its middle.
    if (is_lead(path[i]) && i + 1 < path.size()) {
      ++i;
    } else if (path[i] == '\\' || path[i] == '/') {
      start = i + 1;
    }
  }
  std::string_view name = path.substr(start);
  // Only the last dot starts the extension, so "scene\a.b.lua" gives "a.b".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// Makes a name usable inside a Lua identifier: a double-byte character becomes two underscores,
// another unsuitable byte one. "ev-01" becomes "ev_01", which is also what a file named "ev_01"
// gets, and both would then share their globals.
std::string script_module_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (is_lead(c)) {
      out += "__";
      ++i;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      out += c;
    } else {
      out += '_';
    }
  }
  return out;
}

// Calls a global function of the running state by name and restores the stack height on each way
// out. Results are appended to call.results, so a caller that reuses the vector has to clear it
// first.
bool ScriptStack::CallFunction(const script_call& call) {
  script_error_count = 0;
  const char* name = text_or_empty(call.name);
  lua_State* L = state;
  if (!L) {
    LogPrintf("%s : %s : %s", kScriptHostSource, where_calling(name).c_str(), "the function not found.");
    ++script_error_count;
    return false;
  }
  const int top = lua_gettop(L);
  // To lua_pcall, 0 means that there is no message handler.
  int handler = 0;
  if (error_handler) {
    lua_pushcfunction(L, error_handler);
    handler = lua_gettop(L);
  }
  lua_pushstring(L, name);
  // A raw read does not consult a metatable on the globals. An "__index" there could raise an
  // error at this point, outside the protected call.
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (!lua_isfunction(L, -1)) {
    LogPrintf("%s : %s : %s", kScriptHostSource, where_calling(name).c_str(), "the function not found.");
    ++script_error_count;
    lua_settop(L, top);
    return false;
  }
  int args = 0;
  if (call.args) {
    lua_checkstack(L, static_cast<int>(call.args->size()) + 1);
    for (const script_value& v : *call.args) push_value(L, v);
    args = static_cast<int>(call.args->size());
  }
  // The results take the place of the function and its arguments. With the handler at 5, the
  // function at 6 and one argument at 7, base is 7 - 1 - 1 = 5 and the first result is at 6.
  const int base = lua_gettop(L) - args - 1;  // just below the function
  const int status = lua_pcall(L, args, call.wanted, handler);
  if (status != 0) {
    report_script_error(L, status, where_calling(name).c_str());
    lua_settop(L, top);
    return false;
  }
  if (call.results) {
    // Counted from the stack and not taken from call.wanted, so a call that asks for all results
    // works too.
    const int count = lua_gettop(L) - base;
    const std::size_t first = call.results->size();
    call.results->resize(first + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) read_value(L, base + 1 + i, (*call.results)[first + static_cast<std::size_t>(i)]);
  }
  lua_settop(L, top);
  // An error may have been counted during the call although Lua finished normally. The answer is
  // then false, even though the results have been filled in.
  return script_error_count == 0;
}

bool LoadScript(const char* name) {
  ScriptStack* s = script_stack();
  if (!s) return false;
  // Copied first: the caller's text may live in a reused path buffer.
  const std::string key = text_or_empty(name);
  name = key.c_str();
  // Returns before the error count is cleared, so asking for a loaded script leaves a pending
  // error in place. The same holds for a file that is not found.
  if (s->loaded_scripts.count(key)) return true;
  const std::wstring wide = MultiByteToWideString(name, -1, sys::CP_THREAD_ACP);
  std::uint32_t size = 0;
  void* data = LoadFileW(wide.c_str(), &size);
  // A file of 0 bytes counts as not found. Its buffer is released here because no block has taken
  // it over yet.
  if (!data || size == 0) {
    sys::LocalFree(data);
    LogPrintf("error: LoadScript: script is not found. %s", name);
    return false;
  }
  sys::LocalBlock block = sys::LocalBlock::Adopt(data, size);
  script_error_count = 0;
  lua_State* L = s->state;
  if (!L) {
    LogPrintf("error: LoadScript: no script state. %s", name);
    ++script_error_count;
    return false;
  }
  const int top = lua_gettop(L);
  int handler = 0;
  if (s->error_handler) {
    lua_pushcfunction(L, s->error_handler);
    handler = lua_gettop(L);
  }
  // This only compiles the chunk; its top level, which defines the module's globals, runs in the
  // lua_pcall below. The path serves as the chunk name.
  int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(block.data()), size, name);
  if (status != 0) {
    report_script_error(L, status, "loading buffer");
    lua_settop(L, top);
    return false;
  }
  status = lua_pcall(L, 0, 0, handler);
  if (status != 0) {
    report_script_error(L, status, "executing buffer");
    lua_settop(L, top);
    return false;
  }
  lua_settop(L, top);
  // An error counted while the chunk ran keeps it out of loaded_scripts, so the next request runs
  // the file again.
  if (script_error_count != 0) return false;
  // The runner may have been reset by the chunk itself.
  if (ScriptStack* now = script_stack(); now == s && now->state == L) now->loaded_scripts.insert(key);
  return true;
}

void log_script_call_stack() {
  LogPrintf("-- Script call stack");
  if (ScriptStack* s = script_stack()) {
    // Lists the innermost frame first.
    for (auto it = s->frames.rbegin(); it != s->frames.rend(); ++it) {
      const char* path = script_path(it->name.c_str());
      LogPrintf("%s[%s]:", path ? path : "", it->label.c_str());
    }
  }
  LogPrintf("--");
}

// Loads the file, pushes its frame and calls the module's jump function with the label. Nothing is
// pushed when the stack is full or the load fails.
bool CallScript(const char* path, const char* label, const char* tag) {
  ScriptStack* s = script_stack();
  if (!s) return false;
  if (s->frames.size() >= kScriptFrameLimit) {
    LogPrintf("error%s script call stack is full (%zu frames). %s[%s]", text_or_empty(tag), s->frames.size(),
              text_or_empty(path), text_or_empty(label));
    return false;
  }
  // Copied first: the caller's text may live in a reused path buffer.
  script_frame frame;
  frame.path = text_or_empty(path);
  frame.label = text_or_empty(label);
  if (!path || !LoadScript(frame.path.c_str())) {
    LogPrintf("error%s script is not found. %s[%s]", text_or_empty(tag), frame.path.c_str(), frame.label.c_str());
    log_script_call_stack();
    return false;
  }
  frame.name = script_base_name(frame.path);
  frame.module = script_module_name(frame.name);
  // The function name and the argument are taken from the frame before it is moved into the stack.
  const std::string jump = global_name(frame.module, "_jump_");
  std::vector<script_value> args{script_value::string(frame.label)};
  // The frame is pushed before the jump function runs, so whatever that function calls already
  // finds this script on top. It stays there even if the call fails.
  s->frames.push_back(std::move(frame));
  const bool result = s->CallFunction({jump.c_str(), nullptr, 0, &args});
  s->send_event(frame_entered, result);
  // When ExecScript or JumpScript leads here the flag is off, and the finishing event is left to
  // them.
  if (s->outermost) s->send_event(call_done, result);
  return result;
}

// Replaces the top frame: with A and B on the stack, executing C leaves A and C. The path and
// label must not point into the top frame, which is popped before they are read. If the new script
// cannot be loaded, the old frame is gone all the same.
bool ExecScript(const char* path, const char* label) {
  ScriptStack* s = script_stack();
  if (!s) return false;
  const bool was_outermost = s->outermost;
  s->outermost = false;
  if (!s->frames.empty()) {
    s->frames.pop_back();
    s->send_event(frame_left, 0);
  }
  const bool result = CallScript(path, label, ": ExecScript:");
  if (was_outermost) {
    s->outermost = true;
    s->send_event(exec_done, result);
  }
  return result;
}

// Handled as an exec of the same file, so frame_left and frame_entered are sent for a jump too. A
// file listed in loaded_scripts does not run its top level again.
bool JumpScript(const char* label) {
  ScriptStack* s = script_stack();
  if (!s) return false;
  if (s->frames.empty()) {
    LogPrintf("error: JumpScript: script is not found. [%s]", text_or_empty(label));
    return false;
  }
  const bool was_outermost = s->outermost;
  s->outermost = false;
  // ExecScript pops the frame that owns this text before using it, so a copy is passed.
  const std::string path = s->frames.back().path;
  const bool result = ExecScript(path.c_str(), label);
  if (was_outermost) {
    s->outermost = true;
    s->send_event(jump_done, result);
  }
  return result;
}

namespace {

// Logs the result code error: the code character ('?' when there is none),
// the whole code string when it is one, and the script call stack.
void log_result_code_error(const script_value& code) {
  const char c = code.kind == LUA_TSTRING && !code.text.empty() ? code.text[0] : '?';
  LogPrintf("error: RunScript: result code error. %c", c);
  if (code.kind == LUA_TSTRING) LogPrintf("%s", code.text.c_str());
  log_script_call_stack();
}

bool nil_or_string(const script_value& v) { return v.kind == LUA_TNIL || v.kind == LUA_TSTRING; }

}  // namespace

// Returns true when the step ended in order: no frames left, a nil code, a return held back by the
// event hook, or the transition limit. On false the error count stays above 0, and further steps
// do nothing until a call or load clears it.
bool RunScript() {
  ScriptStack* s = script_stack();
  if (!s) return false;
  if (script_error_count != 0) return false;
  int transitions = 0;
  for (;;) {
    if (s->frames.empty()) break;
    // Copies: the loop function may change the frames.
    const std::string name = s->frames.back().name;
    const std::string current_label = s->frames.back().label;
    const std::string loop = global_name(s->frames.back().module, "_loop_");
    s->step_args.resize(1);
    s->step_args[0].kind = LUA_TSTRING;
    s->step_args[0].text = current_label;
    s->step_results.clear();
    // Three results are asked for: the code, the script name and the label. Lua fills those the
    // function leaves out with nil.
    if (!s->CallFunction({loop.c_str(), &s->step_results, 3, &s->step_args})) {
      ++script_error_count;
      return false;
    }
    const std::vector<script_value>& r = s->step_results;
    if (r.size() < 3) {
      LogPrintf("error: RunScript: result size error. %d", static_cast<int>(r.size()));
      ++script_error_count;
      return false;
    }
    // A nil code ends the step with the frames unchanged, so the next step calls the same loop
    // function again.
    if (r[0].kind == LUA_TNIL) break;
    // The first character alone decides, so "call" works like "c".
    const char code = r[0].kind == LUA_TSTRING && !r[0].text.empty() ? r[0].text[0] : '\0';
    const bool needs_label = code == 'c' || code == 'e' || code == 'j';
    if ((code != 'c' && code != 'e' && code != 'j' && code != 'r') || !nil_or_string(r[1]) || !nil_or_string(r[2]) ||
        (needs_label && r[2].kind == LUA_TNIL)) {
      log_result_code_error(r[0]);
      ++script_error_count;
      return false;
    }
    const bool has_script = r[1].kind != LUA_TNIL;
    // An empty label stands for the current one. Nil becomes an empty text, which can only happen
    // for 'r', since the other codes were refused without a label.
    const std::string label = r[2].kind == LUA_TNIL ? std::string() : r[2].text.empty() ? current_label : r[2].text;
    // The path is copied at once: the path buffers are reused.
    std::string path;
    if (has_script && (code == 'c' || code == 'e')) {
      // An empty script name stands for the current script.
      const char* p = script_path(r[1].text.empty() ? name.c_str() : r[1].text.c_str());
      path = p ? p : "";
    }
    bool ok = true;
    switch (code) {
      case 'c':
        // Without a script name the path is null, which CallScript answers with its not-found
        // error.
        ok = CallScript(has_script ? path.c_str() : nullptr, label.c_str(), ": CallScript:");
        break;
      case 'e':
        ok = ExecScript(has_script ? path.c_str() : nullptr, label.c_str());
        break;
      case 'j':
        ok = JumpScript(label.c_str());
        break;
      case 'r': {
        if (!s->frames.empty()) {
          s->frames.pop_back();
          s->send_event(frame_left, 0);
        }
        // With a hook set, the answer 0 ends the step here. The returning frame is already gone,
        // and the next step goes on with the loop function of the frame below.
        if (s->script_event_hook && s->send_event(may_return, 0) == 0) {
          s->transition_cap_logged = false;
          return true;
        }
        if (!s->frames.empty()) {
          // The caller is entered again at the label its frame holds. If A at "l1" had called B, B
          // is popped and A jumps to "l1". The flag is off meanwhile, so this inner jump sends no
          // jump_done.
          const bool was_outermost = s->outermost;
          s->outermost = false;
          const std::string resume = s->frames.back().label;
          ok = JumpScript(resume.c_str());
          s->outermost = was_outermost;
        }
        break;
      }
    }
    if (!ok) {
      // Some failures, such as a full frame stack, are logged without being counted. Counting here
      // makes sure that the following steps stop.
      ++script_error_count;
      return false;
    }
    // Keeps scripts that call or jump without end from holding up the program: the step stops with
    // true and the next one continues from the top frame. The warning is not repeated until a step
    // ends in another regular way.
    if (++transitions >= kScriptTransitionLimit) {
      if (!s->transition_cap_logged) {
        LogPrintf("warning: RunScript: %d transitions in one step; the script goes on at the next frame.",
                  transitions);
        s->transition_cap_logged = true;
      }
      return true;
    }
  }
  s->transition_cap_logged = false;
  return true;
}

bool script_label_exists(const char* script, const char* label) {
  ScriptStack* s = script_stack();
  if (!s || s->frames.empty()) return false;
  std::string module;
  if (script) {
    bool found = false;
    // A script that already has a frame is found here without loading it; the search runs from the
    // outermost frame inwards.
    for (const script_frame& f : s->frames) {
      if (equal_no_case(f.path, script)) {
        module = f.module;
        found = true;
        break;
      }
    }
    if (!found) {
      if (!LoadScript(script)) return false;
      module = script_base_name(script);
    }
  } else {
    module = s->frames.back().module;
  }
  const std::string exist = global_name(module, "_exist_");
  std::vector<script_value> args(1);
  if (label) args[0] = script_value::string(label);
  std::vector<script_value> results;
  return s->CallFunction({exist.c_str(), &results, 1, &args}) && !results.empty() && results[0].is_true();
}

// Needs no frame, but loads the file into the running state, so its top level takes effect there.
// If the "_exist_" function is absent, the answer is false and CallFunction also counts a script
// error.
bool script_file_has_label(const std::string& path, const char* label) {
  ScriptStack* runner = script_stack();
  if (!runner || !LoadScript(path.c_str())) return false;
  const std::string exist = global_name(script_module_name(script_base_name(path)), "_exist_");
  const std::vector<script_value> args{script_value::string(label)};
  std::vector<script_value> results;
  return runner->CallFunction({exist.c_str(), &results, 1, &args}) && !results.empty() && results[0].is_true();
}

namespace {

// Runs a script file's top level in a state; false when it is not there or
// does not compile, *ran false when its top level stopped on an error.
bool run_in_state(lua_State* L, const std::string& path, bool* ran) {
  *ran = false;
  const std::wstring wide = MultiByteToWideString(path.c_str(), -1, sys::CP_THREAD_ACP);
  std::uint32_t size = 0;
  sys::LocalBlock block = sys::LocalBlock::Adopt(LoadFileW(wide.c_str(), &size), size);
  if (!block || size == 0) return false;
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(block.data()), size, path.c_str()) != 0) {
    lua_settop(L, 0);
    return false;
  }
  *ran = lua_pcall(L, 0, 0, 0) == 0;
  // Also drops the error value of a failed run, so the next file starts with an empty stack.
  lua_settop(L, 0);
  return true;
}

}  // namespace

// Answers true whenever it cannot be sure: no state could be made, the top level stopped before
// defining the function, or the function itself failed. It is false if the file is absent or does
// not compile, if a complete run defined no "_exist_" function, or if that function returned
// anything but true.
bool script_file_may_have_label(const std::string& path, const char* label) {
  // A state of its own, made as a load makes the running one (libraries and
  // the global script) but without the game's functions: nothing the file
  // does at its top level reaches the running game or its scripts.
  lua_State* L = luaL_newstate();
  if (!L) return true;
  // Closes the state on each of the returns below.
  struct closer_t {
    lua_State* state;
    ~closer_t() { lua_close(state); }
  } closer{L};
  luaL_openlibs(L);
  lua_pushcfunction(L, [](lua_State*) { return 0; });
  lua_setglobal(L, "print");
  register_bit_libraries(L);
  lua_pushcfunction(L, &coroutine_resume);
  lua_setglobal(L, "coroutine_resume");
  bool ran = false;
  // Whether the global script ran to its end is not used; the next run_in_state sets ran anew for
  // the file itself.
  if (const char* global = GetFilePath(CurrentDataPathTable, 7, "_global"); global && global[0])
    run_in_state(L, std::string(global), &ran);
  if (!run_in_state(L, path, &ran)) return false;
  lua_getglobal(L, global_name(script_module_name(script_base_name(path)), "_exist_").c_str());
  // A top level that stopped (on a game function this state lacks) may have
  // defined nothing yet: the running game would know, this state cannot.
  if (!lua_isfunction(L, -1)) return !ran;
  lua_pushstring(L, label ? label : "");
  if (lua_pcall(L, 1, 1, 0) != 0) return true;
  return lua_isboolean(L, -1) && lua_toboolean(L, -1);
}

// Counts from the top, with 0 as the current frame: of 3 frames, n = 2 reads index 3 - 1 - 2 = 0,
// the outermost. The pointer leads into the frame, so it must not be kept once the frames change.
const char* frame_name_at(int n) {
  ScriptStack* s = script_stack();
  if (!s || n < 0 || static_cast<std::size_t>(n) >= s->frames.size()) return nullptr;
  return s->frames[s->frames.size() - 1 - static_cast<std::size_t>(n)].name.c_str();
}

// Counts like frame_name_at, and its pointer is just as short-lived.
const char* frame_label_at(int n) {
  ScriptStack* s = script_stack();
  if (!s || n < 0 || static_cast<std::size_t>(n) >= s->frames.size()) return nullptr;
  return s->frames[s->frames.size() - 1 - static_cast<std::size_t>(n)].label.c_str();
}
