#pragma once
// The main window's state that the layers below the shell read. Plain
// values: set and read on the main thread.

// Set (1) when the main window is being destroyed; message boxes then fall
// back to the platform's own box.
extern int Quitting;
// The program runs in a window rather than full screen.
extern bool WindowMode;

// The window menu's screen-mode item, by the mode it switches to.
constexpr const char* kTextToWindowMode = "ウィンドウ表示にする";
constexpr const char* kTextToFullScreen = "フルスクリーンにする";
