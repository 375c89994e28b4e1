/*
 * Connects the framework to the script runner: registration fills the port with lambdas, and
 * call_script_label starts a script at a label through CallScript. The state and frame lambdas ask
 * script_stack() at each call instead of keeping a pointer, so they answer null while there is no
 * runner.
 */
#include "script/script_host_port.h"

#include <string>

#include "script/LuaScript.h"
#include "script/runner.h"
#include "script/story_hook.h"
#include "script/story_state.h"
#include "platform/input.h"
#include "vlib/script_host_port.h"

bool call_script_label(const char* path, const char* label) {
  script_init();
  ScriptStack* runner = script_stack();
  if (!runner) return false;
  const DIApplication* in = DIApplication::Current();
  varune::story::story().wheel_accumulator = in ? in->wheel_rearm : 0;
  // Copied: the path may be the frame's own, and the call pushes a frame.
  std::string target = path ? path : "";
  if (target.empty()) {
    if (runner->frames.empty()) return false;
    target = runner->frames.back().path;
    if (target.empty()) return false;
  }
  return CallScript(target.c_str(), label ? label : "", ": CallScript:");
}

void register_script_host_port() {
  varune::script_host::port_t& port = varune::script_host::port();
  port.state = []() -> lua_State* {
    const ScriptStack* runner = script_stack();
    return runner ? runner->state : nullptr;
  };
  port.frame_name = [](int depth) -> const char* {
    const ScriptStack* runner = script_stack();
    if (!runner || depth < 0 || static_cast<std::size_t>(depth) >= runner->frames.size()) return nullptr;
    // The innermost frame is stored last, so depth counts from the back: with 3 frames, depth 0
    // reads index 2 and depth 2 reads index 0. The returned text belongs to the frame and must not
    // be used after the frame goes.
    return runner->frames[runner->frames.size() - 1 - static_cast<std::size_t>(depth)].name.c_str();
  };
  port.int_variable = [](const char* name) { return varune::story::variables().script.get_int(name); };
  port.call_script_label = [](const char* path, const char* label) { return call_script_label(path, label) ? 1 : 0; };
}
