/*
 * Turns what a test draws into data it can compare: vertex bytes per draw call, or the pixels of
 * the back buffer. SetUp creates no device, so a test calls MakeDevice first, then Observe, then
 * draws and reads the list or BackBuffer. The draw observer, the simulated device state, g_d3dApp
 * and the graphic port are shared by the whole program, which is why TearDown resets them for the
 * next test.
 */
#pragma once
// Fixture of the game-namespace widget and skin tests: a device on the
// recording or the OpenGL back end, a program folder of its own, the draws
// seen by the draw observer, and the back buffer read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "render/d3d.h"
#include "render/d3d_app.h"
#include "render/graphic_port_registration.h"
#include "sys/gfx/direct3d.h"
#include "sys/gfx/window.h"
#include "tests/support/log_capture.h"
#include "tests/support/present_params.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "vlib/draw_context.h"
#include "vlib/graphic_port.h"
#include "widget/menu2/appearance.h"
#include "widget/menu2/widgets.h"

namespace widgettest {

// A copy of one draw call that stays readable after the call. The texture pointer holds no
// reference and serves for comparing identity.
struct Observed {
  D3DPRIMITIVETYPE type;
  UINT primitives;
  DWORD fvf;
  UINT stride;
  std::vector<std::uint8_t> bytes;
  IDirect3DBaseTexture9* texture;
  // Vertex i's float at word k (x 0, y 1, z 2, rhw 3, colour 4, u 5, v 6).
  float f(std::size_t i, std::size_t k) const {
    float v;
    std::memcpy(&v, bytes.data() + i * stride + k * 4, 4);
    return v;
  }
  // Word 4 taken as raw bits; read through f() it would come out as a float.
  std::uint32_t colour(std::size_t i) const {
    std::uint32_t c;
    std::memcpy(&c, bytes.data() + i * stride + 16, 4);
    return c;
  }
  std::size_t count() const { return stride ? bytes.size() / stride : 0; }
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root.path() / "program" / "bmp");
    std::filesystem::create_directories(root.path() / "program" / "data");
    InstallFilePathTables();
    menu2::ResetFrameSkinForTest();
    RegisterGraphicPort();
  }
  void TearDown() override {
    // Comes first, since the observer holds a pointer to this fixture and must not be called once
    // the fixture is gone.
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    menu2::ResetFrameSkinForTest();
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    // Null when a test made no device. The device goes before the window it presents to.
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    if (window) sys::gfx::DestroyRenderWindow(window);
    window = nullptr;
    sys::gfx::TakeCallLog();
    varune::graphic::port() = varune::graphic::default_port();
  }

  void MakeDevice(sys::gfx::Backend backend, UINT width = 1280, UINT height = 720) {
    sys::gfx::SelectBackend(backend);
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    if (backend == sys::gfx::Backend::OpenGL) {
      // The recording back end works without a window, which then stays null.
      window = sys::gfx::CreateRenderWindow("widget test", static_cast<int>(width), static_cast<int>(height), false);
      ASSERT_NE(window, nullptr);
    }
    ASSERT_TRUE(D3DApplication::Create(false));
    D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(D3DFMT_D24S8, window);
    present.BackBufferWidth = width;
    present.BackBufferHeight = height;
    present.Flags = 3;
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
    ASSERT_EQ(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType), D3D_OK);
    device = g_d3dApp->device;
    sys::gfx::TakeCallLog();
  }

  // Starts collecting draws.
  void Observe() {
    draws.clear();
    // The observer is a plain function pointer, so the lambda captures nothing and gets the
    // fixture back through self.
    sys::gfx::SetDrawObserverForTest(
        [](const sys::gfx::DrawObservation& d, void* self) {
          static_cast<DeviceTest*>(self)->draws.push_back(
              {d.type, d.primitives, d.fvf, d.stride, d.vertices, d.texture0});
        },
        this);
  }

  // A context with the identity object, no snapping, opacity 1.
  static std::unique_ptr<varune::draw_context_t> Context(bool round = false, double opacity = 1.0) {
    auto c = std::make_unique<varune::draw_context_t>();
    c->transform = varune::graphic::identity_matrix();
    c->point_filtering = round;
    c->opacity = opacity;
    return c;
  }

  std::string Program(const std::string& relative) const { return (root.path() / "program" / relative).string(); }
  void WriteProgramFile(const std::string& relative, const std::string& bytes) const {
    root.write("program/" + relative, bytes);
  }

  // The back buffer as 0xAARRGGBB pixels.
  std::vector<std::uint32_t> BackBuffer(UINT* w, UINT* h) {
    IDirect3DSurface9* bb = nullptr;
    std::vector<std::uint32_t> px;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(device, bb, &px, w, h));
    // GetBackBuffer added a reference, which would otherwise keep the surface alive past the read.
    if (bb) bb->Release();
    return px;
  }

  // Declared before the environment variable, which needs its path; members are destroyed in
  // reverse, so the variable is restored before the folder object goes.
  testsupport::TempDir root;
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()};
  HWND window = nullptr;
  IDirect3DDevice9Ex* device = nullptr;
  std::vector<Observed> draws;
};

}  // namespace widgettest
