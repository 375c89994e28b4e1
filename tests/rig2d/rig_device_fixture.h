#pragma once
// A device of a chosen back end for the renderer tests (OpenGL headless or
// the recording null device), with the Rig Framework started around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/d3d.h"
#include "sys/gfx/direct3d.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/support/present_params.h"

namespace rigtest {

inline const char* RigBackendName(const ::testing::TestParamInfo<sys::gfx::Backend>& info) {
  return info.param == sys::gfx::Backend::OpenGL ? "OpenGL" : "Null";
}

class RigDeviceTest : public ::testing::TestWithParam<sys::gfx::Backend> {
 protected:
  void SetUp() override { MakeDevice(400, 400); }
  void TearDown() override {
    sys::gfx::ClearFailures();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    dev = nullptr;
    d3d = nullptr;
    sys::gfx::TakeCallLog();
    sys::gfx::SetCallRecording(GetParam() == sys::gfx::Backend::Null);
  }
  void MakeDevice(UINT width, UINT height) {
    sys::gfx::SelectBackend(GetParam());
    sys::gfx::ClearFailures();
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedPresent(D3DFMT_D24S8);
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x46, &pp, nullptr, &dev), D3D_OK);
    // Both back ends record their calls here.
    sys::gfx::SetCallRecording(true);
    sys::gfx::TakeCallLog();
  }
  bool Gl() const { return GetParam() == sys::gfx::Backend::OpenGL; }

  // The recorded calls whose text starts with one of the prefixes.
  static std::vector<std::string> Calls(const std::vector<std::string>& log, const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
      for (const std::string& p : prefixes) {
        if (line.compare(0, p.size(), p) == 0) {
          out.push_back(line);
          break;
        }
      }
    }
    return out;
  }

  FrameworkScope framework{0};
  IDirect3D9Ex* d3d = nullptr;
  IDirect3DDevice9Ex* dev = nullptr;
};

}  // namespace rigtest
