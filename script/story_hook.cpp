#include "script/story_hook.h"

#include <string>

#include "platform/file_path.h"
#include "script/runner.h"
#include "script/story_state.h"

namespace {

story_screen_factory& screen_factory() {
  static story_screen_factory factory = nullptr;
  return factory;
}

}  // namespace

void set_story_screen_factory(story_screen_factory factory) { screen_factory() = factory; }

int story_event_hook(ScriptStack*, int event, int, std::uint32_t) {
  switch (event) {
    case frame_entered:
      // The screen joins the process stack.
      if (story_screen_factory make = screen_factory()) {
        make();
      } else {
        new story_screen_t;
      }
      return 1;
    case frame_left:
      if (CProcess* top = GetTopProcess()) top->Release();
      return 1;
    case may_return:
      return IsTopProcess("Script") ? 1 : 0;
    default:
      return 1;
  }
}

bool& scripts_initialised() {
  static bool initialised = false;
  return initialised;
}

bool script_init() {
  if (script_stack()) return true;
  ScriptStack& runner = create_script_stack();
  open_script_libraries();
  runner.script_event_hook = &story_event_hook;
  runner.hook_data = 0;
  const char* global = GetFilePath(CurrentDataPathTable, 7, "_global");
  const std::string path = global ? global : "";
  LoadScript(path.c_str());
  runner.CallFunction({"reload"});
  if (!scripts_initialised()) {
    scripts_initialised() = true;
    runner.CallFunction({"init"});
  }
  varune::story::variables().memory.add_defaults();
  return true;
}

void script_shutdown() {
  destroy_script_stack();
  varune::story::variables().script.clear();
}

story_screen_t* find_story_screen() {
  ProcessStack& stack = GetProcessStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (*it && (*it)->name() == "Script") return dynamic_cast<story_screen_t*>(*it);
  }
  return nullptr;
}
