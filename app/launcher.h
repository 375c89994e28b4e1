#pragma once
// The launcher (template 127), shown by start-up before the main window:
// the tabs "お知らせ" (news_page.h) and "環境設定"
// (launcher_settings_page.h) and the start button, which waits for the
// archive loaders. It ends with 1 (start the game) or 2 (leave).
#include <functional>

#include "sys/dialog.h"

namespace varune::app {

constexpr int kLauncherTabControl = 1270;
constexpr int kLauncherStartButton = 1;
constexpr int kManualLink = 41028;
constexpr int kKeyConfigButton = 1271;
constexpr const char* kLoadingCaption = "データを読み込んでいます...";
constexpr const char* kStartCaption = "ゲームを開始します";
constexpr const char* kNoModeQuestion =
    "対応している解像度がありません。\r\nこのままでは動作しないと思われます。\r\n\r\n"
    "　「フルスクリーンで表示」\r\n　「D3D9On12を優先する」\r\n\r\n"
    "等を変更してみてください。\r\n\r\n\r\nこのままゲームを起動しますか？";
constexpr const char* kKeyConfigError = "キーカスタマイズを起動できませんでした。";
// The window's DPI changed (WM_DPICHANGED).
constexpr unsigned kLauncherDpiChanged = 0x02E0;

const sys::DialogModel& LauncherTemplate();
sys::INT_PTR LauncherDlgProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// Page 0 the news page, 1 the settings page; null for any other number.
sys::Dialog* CreateLauncherPage(sys::Dialog& launcher, int page, sys::LPARAM parameter);
// The launcher's current page and tab.
sys::Dialog* CurrentLauncherPage();
int CurrentLauncherTab();

// Shows the launcher modally; its result (1 or 2), logged.
int RunLauncher();

// Test seam: whether the archive loaders are done (empty: the archives').
void SetLoadersDoneForTest(std::function<bool()> done);

// The DirectX notice (template 114): kept, but never shown here, since the
// shader-compiler check always passes. Ends with the pressed button.
const sys::DialogModel& DirectXNoticeTemplate();
sys::INT_PTR DirectXNoticeDlgProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

}  // namespace varune::app
