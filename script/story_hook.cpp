/*
 * Ties the script runner to the process stack, so that call frames own a screen there, and starts
 * and stops the runner. script_init installs story_event_hook before it loads the first script;
 * from then on the hook adds a screen when a frame is entered and releases one when it is left.
 * The hook remembers a position between those two events.
 */
#include "script/story_hook.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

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
  // Where a story screen under another screen (a camp the script opened)
  // left the stack; the frame entered next takes its place there.
  static std::ptrdiff_t left_at = -1;
  // Every event takes the position and resets it, so it counts only when frame_entered is the very
  // next event.
  const std::ptrdiff_t replace_at = std::exchange(left_at, -1);
  switch (event) {
    case frame_entered: {
      // The screen joins the process stack.
      CProcess* made = nullptr;
      if (story_screen_factory make = screen_factory()) {
        made = make();
      } else {
        made = new story_screen_t;
      }
      ProcessStack& stack = GetProcessStack();
      // Only a screen that is on top of the stack is moved. With [A, Camp, new] and position 1 the
      // result is [A, new, Camp], so the camp stays on top.
      if (made && replace_at >= 0 && replace_at < static_cast<std::ptrdiff_t>(stack.size()) &&
          !stack.empty() && stack.back() == made) {
        stack.pop_back();
        stack.insert(stack.begin() + replace_at, made);
      }
      return 1;
    }
    case frame_left: {
      // The frame's own screen goes, not a screen opened over it.
      CProcess* top = GetTopProcess();
      if (!top) return 1;
      if (top->name() != "Script") {
        if (story_screen_t* screen = find_story_screen()) {
          ProcessStack& stack = GetProcessStack();
          // The index must be taken before Release, while the screen can still be found on the
          // stack.
          left_at = std::find(stack.begin(), stack.end(), screen) - stack.begin();
          screen->Release();
          return 1;
        }
      }
      top->Release();
      return 1;
    }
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
    // Set before the call, so "init" counts as run whatever the call does; a later runner only
    // gets "reload".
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
    // The search ends at the first process of this name, even if the cast gives null.
    if (*it && (*it)->name() == "Script") return dynamic_cast<story_screen_t*>(*it);
  }
  return nullptr;
}
