#pragma once
// Values the application shell owns and the rendering layer reads: the main
// window, the adapter it chose and the configured back-buffer size (that one
// lives with the shell's other settings). The shell sets them at start-up.
#include "platform/shell_settings.h"
#include "render/d3d.h"

extern HWND MainWindowHandle;      // the device's focus window (null: headless)
extern UINT AdapterSetting;        // adapter ordinal, 0 unless the launcher chose another
