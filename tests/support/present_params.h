// The present parameters the tests and benchmarks make their devices with: a
// windowed 1280 x 720 X8R8G8B8 back buffer, one buffer, discard, with a
// depth-stencil surface of the given format. Callers add flags and the
// presentation interval where they want them.
#pragma once

#include "sys/gfx/d3d9.h"

namespace testsupport {

inline sys::d3d9::D3DPRESENT_PARAMETERS WindowedPresent(sys::d3d9::D3DFORMAT depth,
                                                        sys::d3d9::HWND window = nullptr) {
  sys::d3d9::D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 1280;
  p.BackBufferHeight = 720;
  p.BackBufferFormat = sys::d3d9::D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = sys::d3d9::D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = window;
  p.Windowed = 1;
  p.EnableAutoDepthStencil = 1;
  p.AutoDepthStencilFormat = depth;
  return p;
}

}  // namespace testsupport
