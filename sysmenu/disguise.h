#pragma once
// The window disguise (F1): the game is hidden behind a black screen or a
// minimised window; sound is muted, the music paused and the game blocked
// until the player asks for it back.
#include <cstdint>
#include <vector>

#include "sys/wintypes.h"

namespace sys {
class Dialog;
}

namespace varune::sysmenu {

// The kinds of the "WindowDisguiseType" and "FullScreenDisguiseType"
// settings: 0 off, 2 the text editor's look-alike, 3 minimised, any other
// the black screen.
enum class disguise_kind_t { none, black, minimised, editor };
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

// Where the main window was resized: the editor over the client area
// follows it.
void disguise_refit();

// The question's templates: 120 (framed, on systems with the environment
// record's first flag) and 121.
constexpr int kDisguiseFramedQuestionTemplate = 120;
constexpr int kDisguiseQuestionTemplate = 121;
constexpr int kDisguiseQuestionText = 1298;
// The editor: 122 in a window of its own (windowed mode), 123 over the
// game's client area (full screen); its one edit control; its commands.
constexpr int kEditorWindowTemplate = 122;
constexpr int kEditorScreenTemplate = 123;
constexpr int kEditorEdit = 1300;
constexpr unsigned kEditorQuitCommand = 41003;
constexpr unsigned kEditorRestoreCommand = 41032;
// The icons: 101 the editor's, 102 the program's (32 x 32, 0xAARRGGBB).
std::vector<std::uint32_t> disguise_icon(int id);
constexpr int kDisguiseIconSize = 32;

// The live editor dialog (null without one).
sys::Dialog* disguise_editor();

}  // namespace varune::sysmenu
