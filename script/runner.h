#pragma once
// The script runner: scripts loaded once by name, a stack of script calls
// driven through each script's "_<module>_jump_", "_<module>_loop_" and
// "_<module>_exist_" functions, and the per-frame step.
#include <cstddef>
#include <string>
#include <string_view>

#include "script/LuaScript.h"

// Transitions one step may make; at the cap the step ends and the next frame
// goes on.
inline constexpr int kScriptTransitionLimit = 1000;
// Script calls the stack may hold; a deeper call fails like a script that
// is not found.
inline constexpr std::size_t kScriptFrameLimit = 256;

// The base name of a path: no folders ('\' or '/'), no extension.
std::string script_base_name(std::string_view path);
// The base name made into an identifier: a double-byte character becomes
// "__", any other byte but ASCII letters, digits and '_' becomes '_'.
std::string script_module_name(std::string_view name);

// Runs the script file once per state; true when it ran without error.
bool LoadScript(const char* name);
// Pushes a frame for the script (loaded first) and calls its jump function
// with the label. tag: ": CallScript:" or ": ExecScript:". A null path is a
// script that is not found.
bool CallScript(const char* path, const char* label, const char* tag);
// Replaces the top frame by a call of the script at the label.
bool ExecScript(const char* path, const char* label);
// The top frame's script continues at another label.
bool JumpScript(const char* label);
// The per-frame step: runs the top frame's loop function and follows the
// transitions it asks for.
bool RunScript();
// Whether a label exists in a script (null: the top frame's).
bool script_label_exists(const char* script, const char* label);
// Whether the script at the path (loaded when needed) has the label; asked
// of the script itself, so the runner may hold no frame yet.
bool script_file_has_label(const std::string& path, const char* label);
// The same asked of a state of its own, so that the file's top level never
// runs in the running one: false when the file is not there, does not
// compile or answers that it lacks the label; true when it has it or when
// its top level stopped before it could answer (on a game function).
bool script_file_may_have_label(const std::string& path, const char* label);
// The name or label of the frame n places below the top; null when there is
// none.
const char* frame_name_at(int n);
const char* frame_label_at(int n);

// Logs "-- Script call stack", one "path[label]:" per frame from the top,
// and "--".
void log_script_call_stack();

