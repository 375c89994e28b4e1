#pragma once
// Script errors: the report of a failed Lua call (message, Lua call stack
// with every level's upvalues and locals), value rendering, the message
// handler of protected calls and the program-wide error count.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reported script errors since the last clear (open_script_libraries, the
// start of ScriptStack::CallFunction and of a load in LoadScript). While not
// 0 the per-frame step does nothing.
extern std::int32_t script_error_count;

// The script host's source path in its log lines.
inline constexpr const char* kScriptHostSource = "script\\LuaScript";

// Bounds of a report: the message line, then the whole report. Longer text
// is cut on a character boundary and marked.
inline constexpr std::size_t kReportMessageLimit = 4096;
inline constexpr std::size_t kReportLimit = 64 * 1024;
inline constexpr const char* kReportCutMarker = " ...<cut>";
// Nesting shown of tables and userdata, and entries shown per table.
inline constexpr int kRenderDepthLimit = 8;
inline constexpr int kRenderEntryLimit = 200;

// "SCRIPT RUNTIME ERROR" (2), "SCRIPT SYNTAX ERROR" (3), "SCRIPT MEMORY
// ERROR" (4), "SCRIPT FILE ERROR" (6); "" for any other status.
const char* script_error_class(int status);

// Logs "script\LuaScript : <where> : <class> : <value on top>" and counts
// the error. The value stays on the stack.
void report_script_error(lua_State* state, int status, const char* where);

// The message handler of every protected call of the runner: replaces the
// error value by the whole report.
int script_error_handler(lua_State* state);

// The message on top of `state`, "-- Lua call stack", the levels of
// `walked` and "--", each part ending with CR LF (the last level runs into
// "--"). `walked` may be a coroutine whose call failed.
std::string dump_lua_call_stack(lua_State* state, lua_State* walked);
// One line per level of `state`, joined by CR LF.
std::string walk_lua_stack(lua_State* state);

struct script_value_options {
  bool expand;   // show the contents of a table or userdata
  bool recurse;  // values inside get expand and recurse from this flag
  int index;
  lua_State* state;
};
std::string dump_script_value(const script_value_options& options);

// Every "/\" and every lone "/" becomes one "\".
std::string normalize_script_path(std::string_view text);

// Appends `text` to `out` so that `out` stays within `limit` bytes; a cut
// falls on a CP932 character boundary and is followed by the cut marker
// (which may pass the limit). Returns false when it had to cut.
bool append_bounded(std::string& out, std::string_view text, std::size_t limit);
