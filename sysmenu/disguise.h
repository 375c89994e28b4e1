#pragma once
// The window disguise (F1): the game is hidden behind a black screen or a
// minimised window; sound is muted, the music paused and the game blocked
// until the player asks for it back.
#include "sys/wintypes.h"

namespace varune::sysmenu {

// The kinds of the "WindowDisguiseType" and "FullScreenDisguiseType"
// settings: 0 off, 3 minimised, any other the black screen (the text
// editor's look-alike, 2, is not offered: it shows the black screen).
enum class disguise_kind_t { none, black, minimised };
disguise_kind_t disguise_kind_for(int setting);

bool disguise_active();
disguise_kind_t active_disguise_kind();
// Starts the disguise of the current screen mode, or ends the active one
// after "戻しますか？" (when the disguise asks); true when either happened.
bool toggle_disguise();
// Once a frame while disguised: may the frame be presented? (The black
// screen clears the back buffer to opaque black first.)
bool disguise_allows_present();
// Sees every message of the main window first: 0 consumed, 1 pass on.
int disguise_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// The window is asked to close: "終了しますか？"; 0 close, 1 keep the game.
int disguise_close();
// The show command when the game goes inactive in full screen.
int disguise_show_command(int proposed);
// Ends the active disguise without a question (shutdown, tests).
void end_disguise();

// The question's templates: 121 (120 is the framed variant).
constexpr int kDisguiseQuestionTemplate = 121;

}  // namespace varune::sysmenu
