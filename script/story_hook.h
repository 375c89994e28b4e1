#pragma once
// The story scene's side of the runner: its script initialisation and
// shutdown, its event hook and the "Script" screen that the hook puts on the
// process stack for every call frame. The story scene (adv/) installs the
// factory of its screen at start-up.
#include <cstdint>
#include <string>

#include "platform/process.h"
#include "script/LuaScript.h"

// What the script functions see of a story screen: a process named
// "Script" with the cancel label and whether cancel was input. Made with
// new; the hook releases it.
class story_screen_t : public CProcess {
 public:
  story_screen_t() : CProcess("Script") {}
  std::string cancel_label;
  std::uint8_t cancel_input = 0;
};

// Makes the story screen of a new call frame; null puts back the plain
// screen (one that does nothing, for tests of the runner alone).
using story_screen_factory = story_screen_t* (*)();
void set_story_screen_factory(story_screen_factory factory);

// The topmost story screen, or null.
story_screen_t* find_story_screen();

// Event 4 puts a new "Script" screen on the process stack, event 5 releases
// the top screen, event 3 answers 1 only while the top screen is "Script";
// every other event answers 1.
int story_event_hook(ScriptStack* runner, int event, int result, std::uint32_t user_data);

// Makes the runner when there is none: opens the libraries (the families,
// then the utility globals with the bind marker), installs the hook, loads
// the script "_global", calls "reload" and, once per program run, "init",
// and registers the four memory-variable names. Does nothing while a
// runner exists. Always true.
bool script_init();
// Destroys the runner and empties the script variables.
void script_shutdown();
// "init" has run in this program run (survives restarts; tests reset it).
bool& scripts_initialised();
