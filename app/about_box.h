#pragma once
// The about box "バージョン情報" (template 110): the program's description,
// version and copyright, and the nickname of the logged-in player.
#include <string>

#include "platform/program_info.h"
#include "sys/dialog.h"

namespace varune::app {

// "<description> Ver.<major>.<minor, two digits><build letter>\r\n
// Copyright <copyright>"; the build letter is 'a' + build - 1, none for 0.
std::string VersionText(const AboutInfo& about);
// The program's own text (its version resource).
std::string GetVersionText();

const sys::DialogModel& AboutBoxTemplate();
sys::INT_PTR AboutProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// Runs the box modally; 0.
sys::INT_PTR ShowAboutBox(sys::HWND owner);

constexpr int kAboutText = 1200;
constexpr int kAboutIcon = 1201;

}  // namespace varune::app
