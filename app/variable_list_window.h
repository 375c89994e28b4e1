#pragma once
// The variable list's window ("Value List", template 111): a modeless
// dialog with one report list (control 1202) of the script variables that
// "script\_variable.esc" names, opened when "checkvar" is typed in windowed
// mode and filled again each time the script resumes.
#include "sys/dialog.h"

namespace varune::app {

constexpr int kVariableListId = 1202;

const sys::DialogModel& VariableListTemplate();
// Installs the window as the variable list's display.
void InstallVariableListWindow();
// The live window, or null.
sys::Dialog* VariableListWindow();

}  // namespace varune::app
