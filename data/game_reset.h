#pragma once
// The game-state reset: run at start-up once the scripts are initialised,
// when the story ends or restarts, and before a save is read.

namespace varune {

// Resets the game record (battle bytes, result, on-demand records,
// sections, dungeon mode), then frees the configuration store, unloads every
// table but btRaceNo (in the order of data/table_list.h) and drops the text
// table, so that each is read again on its next use. (The scene and
// parameter-store steps join as those parts are built.)
void reset_game_state();

}  // namespace varune
