#pragma once
// The story-script functions' side of the story scene: what the scene calls
// when the player answers a choice, and each frame for the Rig2D commands,
// and the helpers the story families share.
#include <cstdint>
#include <string>
#include <string_view>

#include "script/bind/ports.h"
#include "script/story_state.h"

namespace varune::bind {

// The player chose the item at `position` of the shown menu: "Result" and
// "Code" are set, the pair recorded, the text goes to the backlog and the
// menu is gone. False when no menu or no such item.
bool choose_menu_item(std::size_t position);
// The player cancelled: both -1 when the menu allows it (false otherwise).
bool cancel_menu();
// The menu's event 14 (the cursor moved): the script function named after
// "$" is called with the event's position and the value of the item under
// the cursor. False without a menu or a function, or when the call failed.
bool call_menu_function(double position, std::size_t cursor);
// A key press on the shown menu (the upper-case character, or a keypad
// digit's code): chooses the item of that key.
bool press_menu_key(int key);

// Runs the queued Rig2D commands for one frame of `seconds` (the Rig2D
// port's requests).
void run_rig2d_commands(double seconds, const rig2d_input_t& input);
// One name of a voice list (blanks, commas or slashes between names),
// drawn uniformly; empty for an empty list.
std::string pick_voice(std::string_view voices);

// GetGlobalWord: the text of global word n (0 to 5), else "" after
// "GetGlobalWord: error. no(<n>)".
std::string global_word(std::int32_t n);

// The bookkeeping that asks for the save thumbnail again (at a choice menu
// and _request_snapshot_for_save without force).
void request_snapshot_again();
// Its first half (_clear): may ask, and leaves whether the page is a save
// point as it was.
void request_snapshot_keeping_save_point();
// The same bookkeeping at a page's end; the snapshot waits for the next
// frame that the story draws itself, never one of a screen opened over it.
void request_page_snapshot();

// Ends a replay that has reached its page count or was interrupted.
void check_replay_end();

// The backlog's entry under construction ends as a page ends it: committed,
// or dropped in a replay before its target. Used where the lines shown so
// far belong to an entry of their own (another speaker, the question of a
// choice before its answer).
void end_backlog_entry();

inline story::story_t& st() { return story::story(); }
inline StoryScenePort& scene() { return *script_ports().story; }

}  // namespace varune::bind
