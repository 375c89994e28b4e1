#pragma once
// The game's window: its creation and procedure, the window menu with its
// commands and keys, activation, the close sequence, and the private
// messages that other parts post to the main thread.
#include <string>

#include "render/d3d.h"
#include "sys/accelerator.h"
#include "sys/display.h"
#include "sys/menu.h"
#include "sys/message_queue.h"

namespace varune::app {

// The shell's program-wide state that start-up establishes.
struct ShellState {
  D3DPRESENT_PARAMETERS present{};  // its Windowed member doubles as the window-mode setting
  double view_aspect = 1280.0 / 720.0;
  int message_font_size = 25;
  bool d3d9on12_entry = false;  // the 9-on-12 entry point exists (never here)
  int d3d9on12_setting = 0;     // "D3D9On12" as read, for the display settings
  bool window_ready = false;    // the view rectangle is known
  bool loop_running = false;
  bool closing = false;
  bool window_destroyed = false;
  sys::RECT monitor_rect{};     // the monitor that mode 2 covers
  sys::HMENU main_menu = nullptr;        // menu 134, for the life of the program
  sys::HMENU fullscreen_root = nullptr;  // the full-screen popup and its "Menu" popup
  sys::HMENU fullscreen_menu = nullptr;
  int swallow_click = 0;        // the click that activated the window is eaten
  bool fps_overlay = false;
};
ShellState& Shell();

// The window's class name and the lock that keeps a second copy out.
constexpr const char* kWindowClassName = "brevane_1";

// Makes the window with the back-buffer size of the presentation
// parameters and shows it; null when another copy runs or the window
// cannot be made (the reason is logged).
sys::HWND CreateGameWindow();
sys::LRESULT MainWndProc(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

// Activation (message 1042): the clock, "SafetyPause", the blocked flag,
// the music and the story's sounds, the input devices.
void OnActivation(sys::HWND window, bool active);

// Window-menu command ids.
enum : unsigned {
  kCmdQuickLoad = 41000, kCmdQuickSave = 41001, kCmdTitle = 41002, kCmdExit = 41003, kCmdScreenMode = 41004,
  kCmdScreenshot = 41005, kCmdScreenshotUpload = 41006, kCmdFormatJpeg = 41007, kCmdFormatPng = 41008,
  kCmdFormatBmp = 41009, kCmdScreenshotFolder = 41010, kCmdSettingsFirst = 41011, kCmdSettings = 41012,
  kCmdSettingsLast = 41015, kCmdFpsOverlay = 41016, kCmdSkipMode = 41017, kCmdAutoMode = 41018,
  kCmdBacklog = 41019, kCmdSystemMenu = 41020, kCmdMakerSite = 41021, kCmdProductPage = 41022,
  kCmdMailOrderStore = 41025, kCmdSupportMail = 41026, kCmdDisguise = 41027, kCmdAbout = 41029,
  kCmdUndoDisguise = 41032, kCmdRestartScripts = 41036, kCmdDownloadStoreA = 41038, kCmdDownloadStoreB = 41039,
  kCmdCreatorShop = 41040, kCmdFullScreenPopup = 41041, kCmdLeavePopup = 41042, kCmdTextVisible = 1337,
};

// Menu 134 (its items and captions) and accelerator table 103.
sys::HMENU LoadMainMenu();
const sys::AcceleratorTable& MainAccelerators();
// Fills the two link captions of a freshly loaded menu 134.
void PrepareMainMenu(sys::HMENU menu);
// The web commands: true when the command is one of them (*result set).
bool OpenWebPageCommand(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam,
                        sys::LRESULT* result);
// The fixed address of a web command ("" for none).
std::string WebTarget(unsigned command);
// WM_INITMENUPOPUP: captions, check marks and states of the opening popup.
void OnInitMenuPopup(sys::HWND window, sys::HMENU popup);
// WM_COMMAND.
sys::LRESULT OnCommand(sys::HWND window, sys::WPARAM wparam, sys::LPARAM lparam);
// A disguise exists or may be shown in the current mode.
bool IsDisguiseAvailable();
// Whether the story command (skip, auto, backlog) is enabled now: the
// menu greys it otherwise, and its key does nothing.
bool StoryCommandEnabled(unsigned id);
// The full-screen warning before leaving full screen: true to go on.
bool ConfirmLeaveFullScreen(sys::HWND window, bool in_dialog_mode);

}  // namespace varune::app
