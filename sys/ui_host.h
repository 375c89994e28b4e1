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
// Shows the menu until the player picks a command (its id) or leaves (0).
UINT RunMenuWindow(MenuSession& session);

}  // namespace sys
