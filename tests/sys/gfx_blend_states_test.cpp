// The states the Rig renderer leans on: blend factors with a separate alpha
// blend into an A8R8G8B8 target, states read back as written, and scenes
// ended and begun again inside a frame.
#include <cmath>
#include <string>

#include "tests/sys/gfx_test_device.h"

namespace gfxtest {
namespace VARUNE_TEST_NS {

class BlendStatesTest : public DeviceTest {};

// One factor of the blend for a channel (colour channels read the colour,
// the alpha channel reads alphas).
float Factor(DWORD factor, float s, float sa, float d) {
  switch (factor) {
    case D3DBLEND_ZERO: return 0.0f;
    case D3DBLEND_ONE: return 1.0f;
    case D3DBLEND_SRCALPHA: return sa;
    case D3DBLEND_INVSRCALPHA: return 1.0f - sa;
    case D3DBLEND_INVSRCCOLOR: return 1.0f - s;
    case D3DBLEND_DESTCOLOR: return d;
    case D3DBLEND_INVDESTCOLOR: return 1.0f - d;
    default: return -1.0f;
  }
}

TEST_P(BlendStatesTest, BlendFactorsWithASeparateAlphaBlend) {
  if (!Gl()) GTEST_SKIP() << "pixels need the OpenGL device";
  struct Case {
    DWORD src, dst, srcAlpha, dstAlpha;
  };
  const Case cases[] = {
      {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE},
      {D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_ONE},
      {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO},
      {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
  };
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetFVF(0x144);
  const D3DCOLOR src = 0x80CC6633, dst = 0x60406080;
  auto channel = [](D3DCOLOR c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src << " " << c.dst << " / " << c.srcAlpha << " " << c.dstAlpha);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.0f, 0), D3D_OK);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    dev->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    dev->SetRenderState(D3DRS_SRCBLEND, c.src);
    dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
    dev->SetRenderState(D3DRS_SRCBLENDALPHA, c.srcAlpha);
    dev->SetRenderState(D3DRS_DESTBLENDALPHA, c.dstAlpha);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    TLVertex q[4];
    Quad(q, 0, 0, 8, 8, src);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    const std::uint32_t got = Pixels(surface)[27];
    const float sa = channel(src, 24), da = channel(dst, 24);
    for (int shift : {16, 8, 0, 24}) {
      const float s = channel(src, shift), d = channel(dst, shift);
      float expected = 0.0f;
      if (shift == 24) {
        expected = s * Factor(c.srcAlpha, sa, sa, da) + d * Factor(c.dstAlpha, sa, sa, da);
      } else {
        expected = s * Factor(c.src, s, sa, d) + d * Factor(c.dst, s, sa, d);
      }
      expected = std::fmin(1.0f, std::fmax(0.0f, expected));
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), expected * 255.0f, 2.0f) << "channel at bit " << shift;
    }
  }
  dev->SetRenderTarget(0, nullptr);
  surface->Release();
  target->Release();
}

TEST_P(BlendStatesTest, StatesReadBackAsWritten) {
  struct RenderCase {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const RenderCase render[] = {
      {D3DRS_ZENABLE, TRUE},        {D3DRS_ZFUNC, D3DCMP_LESS},
      {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_CULLMODE, D3DCULL_NONE},
      {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_INVDESTCOLOR},
      {D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO}, {D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA},
      {D3DRS_SEPARATEALPHABLENDENABLE, TRUE}, {D3DRS_COLORWRITEENABLE, 0x5},
  };
  for (const RenderCase& c : render) {
    ASSERT_EQ(dev->SetRenderState(c.state, c.value), D3D_OK);
    DWORD v = 0;
    ASSERT_EQ(dev->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "render state " << c.state;
  }
  struct SamplerCase {
    D3DSAMPLERSTATETYPE type;
    DWORD value;
  };
  const SamplerCase sampler[] = {
      {D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC}, {D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC},
      {D3DSAMP_MAXANISOTROPY, 4},               {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
      {D3DSAMP_MIPFILTER, D3DTEXF_LINEAR},      {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
      {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
  };
  for (DWORD stage : {0u, 1u}) {
    for (const SamplerCase& c : sampler) {
      ASSERT_EQ(dev->SetSamplerState(stage, c.type, c.value), D3D_OK);
      DWORD v = 0;
      ASSERT_EQ(dev->GetSamplerState(stage, c.type, &v), D3D_OK);
      EXPECT_EQ(v, c.value) << "stage " << stage << " sampler state " << c.type;
    }
  }
}

TEST_P(BlendStatesTest, AScenePairInsideAFrameIsFineAndAnUnbalancedOneIsRefused) {
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);  // an offscreen pass ends the scene ...
  ASSERT_EQ(dev->BeginScene(), D3D_OK);  // ... and begins it again
  EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  if (!Gl()) {
    const std::vector<std::string> expected = {"BeginScene()", "EndScene()", "BeginScene()",
                                               "BeginScene()", "EndScene()", "EndScene()"};
    EXPECT_EQ(sys::gfx::TakeCallLog(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, BlendStatesTest,
                         ::testing::Values(sys::gfx::Backend::Null, sys::gfx::Backend::OpenGL),
                         [](const ::testing::TestParamInfo<sys::gfx::Backend>& i) { return BackendName(i.param); });

}  // namespace VARUNE_TEST_NS
}  // namespace gfxtest
