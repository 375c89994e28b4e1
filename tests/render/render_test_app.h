/*
 * Builds the global application on one back end per test parameter and takes it down again, so a
 * test body starts with a device set and the log lines so far in hand. SetUp hooks the debug
 * output first, which lets lines hold what creation and device setup wrote. TearDown destroys the
 * application before its window, and drops the hook, which captures this, before the fixture dies.
 */
#pragma once
// A D3DApplication with a device of a chosen back end, and the log lines
// written meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "sys/debug_output.h"
#include "sys/gfx/direct3d.h"
#include "sys/gfx/window.h"
#include "tests/support/present_params.h"

namespace rendertest {

class AppTest : public ::testing::TestWithParam<sys::gfx::Backend> {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    // Each wide character is narrowed to one char, so Logged can match ASCII lines only.
    sys::SetDebugOutputHook([this](std::wstring_view text) {
      std::string line(text.begin(), text.end());
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      lines.push_back(line);
    });
    sys::gfx::SelectBackend(GetParam());
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    if (Gl()) {
      window = sys::gfx::CreateRenderWindow("render test", 1280, 720, false);
      ASSERT_NE(window, nullptr);
    }
    // On the Null back end window stays null, and so does the global handle.
    MainWindowHandle = window;
    ASSERT_TRUE(D3DApplication::Create(false));
    present = testsupport::WindowedPresent(D3DFMT_D16, window);
    present.Flags = 3;
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
    ASSERT_EQ(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType), D3D_OK);
    device = g_d3dApp->device;
  }
  // Also runs after a fatal failure in SetUp, hence the tests for null.
  void TearDown() override {
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    MainWindowHandle = nullptr;
    if (window) sys::gfx::DestroyRenderWindow(window);
    sys::SetDebugOutputHook(nullptr);
    sys::gfx::TakeCallLog();
  }
  bool Gl() const { return GetParam() == sys::gfx::Backend::OpenGL; }
  bool Logged(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  std::string LinesText() const {
    std::string s;
    for (const auto& l : lines) s += "[" + l + "]\n";
    return s;
  }

  HWND window = nullptr;
  D3DPRESENT_PARAMETERS present{};
  IDirect3DDevice9Ex* device = nullptr;
  std::vector<std::string> lines;
};

inline std::string BackendName(const ::testing::TestParamInfo<sys::gfx::Backend>& info) {
  return info.param == sys::gfx::Backend::OpenGL ? "OpenGL" : "Null";
}

}  // namespace rendertest
