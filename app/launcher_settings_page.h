#pragma once
// The launcher's "環境設定" page (template 129): screen mode and size,
// display options, the network options and the pad choice. Every change is
// written to the settings at once.
#include "sys/dialog.h"

namespace varune::app {

constexpr int kConnectNetworkBox = 1287;
constexpr int kAutoUpdateBox = 1288;
constexpr int kNetworkGroup = 1355;
constexpr int kAccountUserLabel = 1289;
constexpr int kAccountUserEdit = 1290;
constexpr int kAccountPasswordLabel = 1291;
constexpr int kAccountPasswordEdit = 1292;
constexpr int kAccountClearButton = 1293;
constexpr int kLoginTestButton = 1294;
constexpr int kLauncherPageResetButton = 1295;

const sys::DialogModel& LauncherSettingsPageTemplate();
sys::INT_PTR SettingsPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// Sets the network box from the current values.
void RefreshNetworkBox(sys::Dialog& page);

}  // namespace varune::app
