#pragma once
// The story scene's side of the runner, in the minimal form the runner needs
// until the story scene is built: its script initialisation and shutdown,
// its event hook and the "Script" screen that the hook puts on the process
// stack. The story scene replaces all of it with its own.
#include <cstdint>
#include <string>

#include "platform/process.h"
#include "script/LuaScript.h"

// Placeholder of the story screen: a process named "Script" that does
// nothing. Made with new; the hook releases it.
class script_screen_t : public CProcess {
 public:
  script_screen_t() : CProcess("Script") {}
  // The label of the cancel button and whether cancel was input.
  std::string cancel_label;
  std::uint8_t cancel_input = 0;
};

// The topmost story screen, or null.
script_screen_t* find_story_screen();

// Event 4 puts a new "Script" screen on the process stack, event 5 releases
// the top screen, event 3 answers 1 only while the top screen is "Script";
// every other event answers 1.
int story_event_hook(ScriptStack* runner, int event, int result, std::uint32_t user_data);

// Makes the runner when there is none: opens the libraries, installs the
// hook, loads the script "_global" and calls "reload" and, once per
// process, "init". Does nothing while a runner exists.
void script_init();
// Destroys the runner.
void script_shutdown();
