/*
 * Gives device tests a fixture that builds a 64 by 48 device on the back end named by the test
 * parameter, and releases it afterwards. Tests draw with TLVertex quads, then read the result
 * through the pixel helpers, which return rows packed without padding. A derived fixture that
 * overrides SetUp or TearDown must call the base: first in SetUp, since it creates the device, and
 * last in TearDown, since it releases it.
 */
#pragma once
// A device of a chosen back end for the device tests, with pixel helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sys/gfx/d3d9.h"
#include "sys/gfx/direct3d.h"

namespace gfxtest {

using namespace sys::d3d9;

inline const char* BackendName(sys::gfx::Backend b) { return b == sys::gfx::Backend::OpenGL ? "OpenGL" : "Null"; }

class DeviceTest : public ::testing::TestWithParam<sys::gfx::Backend> {
 protected:
  void SetUp() override {
    // The back end is chosen before the device is created. Scripted failures and the simulated
    // state live outside the device, so they are reset here and again in TearDown.
    sys::gfx::SelectBackend(GetParam());
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x46, &pp, nullptr, &dev), D3D_OK);
    // The result is dropped so that a test's call log starts without the calls made by creation.
    sys::gfx::TakeCallLog();
  }
  void TearDown() override {
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    sys::gfx::TakeCallLog();
  }
  bool Gl() const { return GetParam() == sys::gfx::Backend::OpenGL; }

  std::vector<std::uint32_t> Pixels(IDirect3DSurface9* s, UINT* w = nullptr) {
    std::vector<std::uint32_t> px;
    UINT width = 0, height = 0;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(dev, s, &px, &width, &height));
    if (w) *w = width;
    return px;
  }
  std::vector<std::uint32_t> BackBufferPixels() {
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    auto px = Pixels(bb);
    bb->Release();
    return px;
  }
  std::uint32_t At(const std::vector<std::uint32_t>& px, int x, int y) const {
    // Valid for pictures as wide as the back buffer only: (10,5) is index 5 * 64 + 10 = 330.
    return px[static_cast<std::size_t>(y) * pp.BackBufferWidth + x];
  }

  IDirect3D9Ex* d3d = nullptr;
  IDirect3DDevice9Ex* dev = nullptr;
  D3DPRESENT_PARAMETERS pp{};
};

// Member order follows D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28 bytes in all, so
// sizeof(TLVertex) serves as the stride.
struct TLVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

// A pre-transformed quad over pixels [l, r) x [t, b) (edges at -0.5).
inline void Quad(TLVertex q[4], float l, float t, float r, float b, D3DCOLOR c, float z = 0.0f) {
  // Corners go in strip order: top left, top right, bottom left, bottom right.
  q[0] = {l - 0.5f, t - 0.5f, z, 1.0f, c, 0.0f, 0.0f};
  q[1] = {r - 0.5f, t - 0.5f, z, 1.0f, c, 1.0f, 0.0f};
  q[2] = {l - 0.5f, b - 0.5f, z, 1.0f, c, 0.0f, 1.0f};
  q[3] = {r - 0.5f, b - 0.5f, z, 1.0f, c, 1.0f, 1.0f};
}

// An effect program's vertex code for screen-space vertices (pixel
// coordinates, uScreen the screen's size), passing the first texture
// coordinate on as uv.
inline constexpr const char* kScreenVertexProgram = R"(uniform vec2 uScreen;
out vec2 uv;
void main() {
  vec4 clip = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, aPos.z, 1.0);
  gl_Position = DevicePosition(clip);
  uv = aTex0.xy;
}
)";

}  // namespace gfxtest
