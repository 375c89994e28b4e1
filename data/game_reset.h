#pragma once
// The game-state reset: run at start-up once the scripts are initialised,
// when the story ends or restarts, and before a save is read.
#include <functional>

namespace varune {

// Resets, in this order: releases the camp and battle scenes the record
// keeps (hook), the battle's saved bytes and pending battle data (hook),
// the result, the on-demand records, variable 32 and the record sections;
// unloads every table but btRaceNo (data/table_list.h), the configuration
// store and the parameter store; re-arms the storage settings and resets
// the dungeon mode; drops the text table; finally empties the lists the
// battle and the camp keep between scenes (hook). Each is read again on
// its next use.
void reset_game_state();

// The steps that belong to the scene driver, the battle and the camp,
// which register them here: each step runs every hook added to it, in the
// order added.
enum class reset_hook_t {
  release_scenes,     // drop the scene references the record keeps
  pending_battle,     // the pending battle data
  scene_lists,        // the lists and counters kept between scenes
  presentation_tables,  // the presentation's read-once tables
  operation_guides,     // drops every operation guide (also run on its own)
  count_,
};
// Adds a hook to the step; a plain function already there is not added
// again (a registrant may register at every start).
void add_reset_hook(reset_hook_t step, std::function<void()> hook);
// Removes every hook of the step (tests).
void clear_reset_hooks(reset_hook_t step);
// Runs one step's hooks alone.
void run_reset_hook(reset_hook_t step);

}  // namespace varune
