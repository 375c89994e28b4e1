/*
 * Checks what the program concludes from the graphics device's capabilities and which sampler
 * states it sets. The cases run on the Null backend, so a device can be made without a window, and
 * its recorded calls are compared as text. The shader answers depend on two global switches and on
 * the device's caps, which the test changes directly.
 */
#include "app/capabilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "render/shell_values.h"
#include "sys/gfx/direct3d.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

class Capabilities : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    MainWindowHandle = nullptr;
  }
  // The switches go back to 1 for later tests. The Direct3D object is destroyed while the Null
  // backend that made it is still selected, and only then is OpenGL selected again.
  void TearDown() override {
    ShaderEnable = 1;
    varune::graphic::shader_path_flag = 1;
    sys::gfx::SetCallRecording(false);
    sys::gfx::TakeCallLog();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  }
  // Not part of SetUp, because the shader test must first ask while no Direct3D object exists.
  void MakeDevice() {
    ASSERT_TRUE(D3DApplication::Create(false));
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = TRUE;
    ASSERT_EQ(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL), D3D_OK);
  }
};

TEST_F(Capabilities, ShadersNeedTheSettingsTheSwitchAndADevice) {
  EXPECT_FALSE(HasVertexShader2()) << "no Direct3D object";
  MakeDevice();
  EXPECT_TRUE(HasVertexShader2());
  EXPECT_TRUE(HasPixelShader2());
  // Each switch is put back before the next one is cleared, so a false answer has a single cause.
  ShaderEnable = 0;
  EXPECT_FALSE(HasVertexShader2());
  ShaderEnable = 1;
  varune::graphic::shader_path_flag = 0;
  EXPECT_FALSE(HasPixelShader2());
  varune::graphic::shader_path_flag = 1;
  // The two versions are judged separately: vertex shader 1.1 is too low, while pixel shader 2.0
  // is enough.
  g_d3dApp->caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
  g_d3dApp->caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
  EXPECT_FALSE(HasVertexShader2());
  EXPECT_TRUE(HasPixelShader2());
}

TEST_F(Capabilities, TextureFiltersPerStage) {
  MakeDevice();
  sys::gfx::SetCallRecording(true);
  // Empties the log, so the comparison sees only the calls of SetTextureFilters.
  sys::gfx::TakeCallLog();
  // The first argument sets the minifying filter (state 6) and the second the magnifying one
  // (state 5) with its anisotropy (state 10). A last argument of 1 covers stages 0 and 1, and 0
  // covers stage 0 alone.
  SetTextureFilters(0, 3, 1);  // point; anisotropic x4
  const std::vector<std::string> calls = sys::gfx::TakeCallLog();
  const std::vector<std::string> expected = {
      "SetSamplerState(0, 6, 0x1)", "SetSamplerState(0, 5, 0x3)", "SetSamplerState(0, 10, 0x4)",
      "SetSamplerState(1, 6, 0x1)", "SetSamplerState(1, 5, 0x3)", "SetSamplerState(1, 10, 0x4)",
  };
  EXPECT_EQ(calls, expected);
  SetTextureFilters(1, 2, 0);  // linear; anisotropic x2
  EXPECT_EQ(sys::gfx::TakeCallLog(), (std::vector<std::string>{"SetSamplerState(0, 6, 0x2)",
                                                               "SetSamplerState(0, 5, 0x3)",
                                                               "SetSamplerState(0, 10, 0x2)"}));
}

TEST_F(Capabilities, CompositionIsNeverSwitchableHere) { EXPECT_FALSE(IsDwmCompositionSwitchable()); }

}  // namespace
