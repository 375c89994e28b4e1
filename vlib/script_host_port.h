#pragma once
// What the framework needs of the script runner and of the story scene
// (both live above, in script/ and adv/): the runner's Lua state and call
// frames, its integer variables, calling a script label that may start a
// story scene, and the story's fast-forward choice and automatic mode. The
// script host registers its part when its runner is made; the shell
// registers the story scene's.
//
// Whatever is not registered falls back to a stand-in: no state, no frames,
// variables that read 0, a label call that starts nothing, a fast-forward
// choice that is off, no automatic mode to switch off. The label-call and
// toggle stand-ins log "not built yet: ..." once.
//
// Main thread only.
#include <lua.hpp>

#include <cstdint>
#include <functional>

namespace varune::script_host {

struct port_t {
  // The runner's Lua state; null without a runner or without a state.
  std::function<lua_State*()> state;
  // The script name (no folders, no extension) of the call frame `depth`
  // places out from the innermost one (0); null past the outermost frame
  // and without a runner. Valid until the frames change.
  std::function<const char*(int depth)> frame_name;
  // The integer of the script variable of that name (SetVar's store); 0
  // when absent.
  std::function<std::int32_t(const char* name)> int_variable;
  // Calls `label` in the script file at `path` (the innermost frame's script
  // when the path is empty); nonzero when the call has started a story
  // scene that now runs.
  std::function<int(const char* path, const char* label)> call_script_label;
  // The story fast-forward choice (window command 41017).
  std::function<bool()> fast_forward_choice;
  // The routine of window command 41017: switches the choice, the story
  // automatic mode and the story fast-forward mode off when the choice was on.
  std::function<void()> toggle_fast_forward;
  // Switches the story automatic mode (window command 41018's setting) off.
  std::function<void()> stop_auto_mode;
};

// The registered operations; assign members to register, or the whole
// record (default_port() puts the stand-ins back).
port_t& port();
port_t default_port();

// Through the port.
lua_State* state();
const char* frame_name(int depth);
std::int32_t int_variable(const char* name);
int call_script_label(const char* path, const char* label);
bool fast_forward_choice();
void toggle_fast_forward();
void stop_auto_mode();

}  // namespace varune::script_host
