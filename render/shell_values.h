#pragma once
// Values the application shell owns and the rendering layer reads: the main
// window, the adapter it chose and the texture filter settings. The shell
// sets them at start-up.
#include "platform/shell_settings.h"
#include "render/d3d.h"

extern HWND MainWindowHandle;      // the device's focus window (null: headless)
extern UINT AdapterSetting;        // adapter ordinal, 0 unless the launcher chose another
// The configured back-buffer size, the screen scale and the other shell
// settings live in platform/shell_settings.h.

// "TextureFilterMin" and "TextureFilterMag": 0 point, 1 linear, n >= 2
// anisotropic with up to 2^(n - 1) samples (1 each).
extern int TextureFilterMin;
extern int TextureFilterMag;
