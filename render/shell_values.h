#pragma once
// Values the application shell owns and the rendering layer reads: the main
// window, the adapter it chose and the configured back-buffer size. The shell
// sets them at start-up.
#include "render/d3d.h"

extern HWND MainWindowHandle;      // the device's focus window (null: headless)
extern UINT AdapterSetting;        // adapter ordinal, 0 unless the launcher chose another
extern int ConfiguredScreenWidth;  // back-buffer width and height from the settings
extern int ConfiguredScreenHeight;
