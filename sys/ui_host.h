#pragma once
// Internal to sys/: the window in which Dear ImGui draws a modal dialog or a
// menu for the player, and whether there is a display to draw on.
#include <cstdint>
#include <string>

#include "sys/wintypes.h"

namespace sys {

class Dialog;
class MenuSession;
struct DialogModel;

// Reports an answer that no player gave (SetDialogReport).
void ReportDialogAnswer(const DialogModel& model, std::intptr_t answer, const std::string& how);

// False with no video, or the offscreen or dummy driver (nobody could see
// or answer a window).
bool UiHostHasDisplay();
// Shows the live dialog until it ends (false when no window could be made).
bool RunDialogWindow(Dialog& dialog);
// A modeless dialog's window: opened (false when none could be made),
// drawn for one frame, and closed; events of such windows go to them.
bool OpenModelessWindow(Dialog& dialog);
void DrawModelessWindow(Dialog& dialog);
void CloseModelessWindow(Dialog& dialog);
// True when the SDL event (a `const SDL_Event*`) belonged to a modeless
// dialog's window and was handled.
bool RouteModelessEvent(const void* sdl_event);
// Shows the menu until the player picks a command (its id) or leaves (0).
UINT RunMenuWindow(MenuSession& session);

}  // namespace sys
