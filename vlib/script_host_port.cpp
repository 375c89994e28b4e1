/*
 * Forwards calls about the script runner and the story scene to one replaceable record of
 * functions, which starts out filled with neutral defaults. The record is read at every call, so a
 * newly registered function serves the next call, and an empty member yields null, 0, false or
 * nothing instead of throwing std::bad_function_call.
 */
#include "vlib/script_host_port.h"

#include "platform/log.h"

namespace varune::script_host {

namespace {

// The static flags live in the lambdas, so records made later by default_port share them and a
// message is not repeated when the defaults are put back.
void log_once(bool& logged, const char* what) {
  if (logged) return;
  logged = true;
  LogPrintf("not built yet: %s", what);
}

}  // namespace

port_t default_port() {
  port_t p;
  p.state = []() -> lua_State* { return nullptr; };
  p.frame_name = [](int) -> const char* { return nullptr; };
  p.int_variable = [](const char*) -> std::int32_t { return 0; };
  p.call_script_label = [](const char*, const char*) {
    static bool logged = false;
    log_once(logged, "script label call");
    return 0;
  };
  // Without a story scene the choice is never switched on.
  p.fast_forward_choice = [] { return false; };
  p.toggle_fast_forward = [] {
    static bool logged = false;
    log_once(logged, "story fast-forward toggle");
  };
  p.stop_auto_mode = [] {};
  return p;
}

port_t& port() {
  static port_t p = default_port();
  return p;
}

lua_State* state() {
  const port_t& p = port();
  return p.state ? p.state() : nullptr;
}

const char* frame_name(int depth) {
  const port_t& p = port();
  return p.frame_name ? p.frame_name(depth) : nullptr;
}

int call_script_label(const char* path, const char* label) {
  // A copy: the script that runs may register the port again.
  const std::function<int(const char*, const char*)> call = port().call_script_label;
  return call ? call(path ? path : "", label ? label : "") : 0;
}

// A null name reads as 0 and never reaches the registered function.
std::int32_t int_variable(const char* name) {
  const port_t& p = port();
  return p.int_variable && name ? p.int_variable(name) : 0;
}

bool fast_forward_choice() {
  const port_t& p = port();
  return p.fast_forward_choice && p.fast_forward_choice();
}

void toggle_fast_forward() {
  // Copied as in call_script_label: replacing the member during the call would destroy the
  // function that is running.
  const std::function<void()> toggle = port().toggle_fast_forward;
  if (toggle) toggle();
}

void stop_auto_mode() {
  const std::function<void()> stop = port().stop_auto_mode;
  if (stop) stop();
}

}  // namespace varune::script_host
