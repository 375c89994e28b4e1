#pragma once
// Factories of the two back ends (internal to sys/gfx).
#include <string>
#include <vector>

#include "sys/gfx/d3d9.h"

namespace sys::gfx {

d3d9::HRESULT CreateNullDevice(const d3d9::D3DCAPS9& caps, const d3d9::D3DDISPLAYMODE& desktop,
                               d3d9::D3DPRESENT_PARAMETERS* present, d3d9::IDirect3DDevice9** out);
d3d9::HRESULT CreateGlDevice(const d3d9::D3DCAPS9& caps, const d3d9::D3DDISPLAYMODE& desktop, d3d9::HWND window,
                             d3d9::D3DPRESENT_PARAMETERS* present, d3d9::IDirect3DDevice9** out);

// What the GL driver says of itself (a throw-away headless context is used
// when no device exists). False when no GL 3.3 core context can be made.
bool ProbeGlDriver(std::string* renderer, std::string* version, std::string* vendor);

// The desktop mode of the first display (SDL video); false without one
// and with a headless driver (offscreen, dummy), which has no monitor.
bool DesktopDisplayMode(d3d9::D3DDISPLAYMODE* mode);
// Display modes of the first display, sorted by size then refresh rate
// (false, as above, with a headless driver).
bool DisplayModes(std::vector<d3d9::D3DDISPLAYMODE>* modes);

}  // namespace sys::gfx
