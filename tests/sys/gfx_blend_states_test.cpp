// The states the Rig renderer leans on: blend factors with a separate alpha
// blend into an A8R8G8B8 target, states read back as written, and scenes
// ended and begun again inside a frame.
#include <cmath>
#include <cstdint>
#include <string>

#include "tests/sys/gfx_test_device.h"

namespace gfxtest {
namespace VARUNE_TEST_NS {

// Draws small quads and a triangle in screen coordinates and compares the pixels read back with
// reference values, for blending, depth, culling and sampling; two further tests check state round
// trips and scene pairing. The pixel tests skip without the OpenGL device, while the others run on
// both back ends. The blend test renders into its own small texture and takes its expected values
// from Factor, whereas the sampling test draws its patches side by side in one scene and reads the
// back buffer once, after EndScene. Device state carries over from one draw to the next, so each
// draw relies on the states set before it.
class BlendStatesTest : public DeviceTest {};

// One factor of the blend for a channel (colour channels read the colour,
// the alpha channel reads alphas).
float Factor(DWORD factor, float s, float sa, float d) {
  // The caller passes alphas for both s and d when it works out the alpha channel, so INVSRCCOLOR
  // then yields 1 - source alpha and DESTCOLOR the target's alpha. The default lies outside 0..1,
  // where no real factor falls.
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
  // The first row uses one pair for colour and alpha; later rows separate them. In the second,
  // ZERO and ONE keep the target's alpha at 0x60, whereas applying the colour pair ONE and ONE to
  // it would give 0x80 + 0x60 = 0xE0.
  const Case cases[] = {
      {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE},
      {D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_ONE},
      {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO},
      {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
  };
  // The target needs a stored alpha channel, because the alpha result is read back along with the
  // colours.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
  // Binding the surface also sets the viewport to its 8 x 8 size, so the quad drawn below covers
  // the whole target.
  ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetTexture(0, nullptr);
  // Selecting the diffuse argument for both colour and alpha sends the vertex colour to the
  // blender unchanged; the reference calculation depends on the source being exactly that colour.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetFVF(0x144);
  // The source's four channels all differ, so a mixed-up channel order or an alpha taken from the
  // wrong place changes the result.
  const D3DCOLOR src = 0x80CC6633, dst = 0x60406080;
  auto channel = [](D3DCOLOR c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src << " " << c.dst << " / " << c.srcAlpha << " " << c.dstAlpha);
    // A clear is not blended, so each case starts from the same target colour whatever the
    // previous case left behind.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.0f, 0), D3D_OK);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Without this switch Direct3D 9 blends alpha with the colour factors and ignores the two
    // alpha factors set below.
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
    // Index 27 is x = 3, y = 3 in rows of 8 pixels, well inside the quad and away from its edges.
    const std::uint32_t got = Pixels(surface)[27];
    const float sa = channel(src, 24), da = channel(dst, 24);
    for (int shift : {16, 8, 0, 24}) {
      const float s = channel(src, shift), d = channel(dst, shift);
      float expected = 0.0f;
      if (shift == 24) {
        expected = s * Factor(c.srcAlpha, sa, sa, da) + d * Factor(c.dstAlpha, sa, sa, da);
      } else {
        // For the first case's red channel this gives 204 + 64 * (1 - 128/255), about 236 on the
        // 0..255 scale.
        expected = s * Factor(c.src, s, sa, d) + d * Factor(c.dst, s, sa, d);
      }
      // The target saturates: ONE plus ONE on red sums to 204 + 64 = 268, which is stored as 255.
      // The tolerance of 2 below leaves room for rounding in the driver.
      expected = std::fmin(1.0f, std::fmax(0.0f, expected));
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), expected * 255.0f, 2.0f) << "channel at bit " << shift;
    }
  }
  dev->SetRenderTarget(0, nullptr);
  surface->Release();
  target->Release();
}

// Depth compare LESS, culling off, and the sampler states a mesh of the Rig
// renderer samples with, read back as pixels of the back buffer.
TEST_P(BlendStatesTest, DepthLessCullNoneAddressingMipAndAnisotropicFilters) {
  if (!Gl()) GTEST_SKIP() << "pixels need the OpenGL device";
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // The depth of 0.5 is the reference for the LESS draws: one quad repeats it and one lies in
  // front of it.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
  // The quad's texture coordinates are multiplied by uvMax, so 2 spans the texture twice. The
  // assertion inside leaves only this lambda on failure; the test itself carries on to its pixel
  // checks.
  auto draw = [&](float l, float t, float r, float b, float uvMax, D3DCOLOR c = 0xFFFFFFFF, float z = 0.0f) {
    TLVertex q[4];
    Quad(q, l, t, r, b, c, z);
    for (TLVertex& v : q) {
      v.u *= uvMax;
      v.v *= uvMax;
    }
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  };
  ASSERT_EQ(dev->BeginScene(), D3D_OK);

  // LESS: a depth equal to the cleared one fails, a nearer one passes.
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  draw(0, 40, 4, 44, 1, 0xFFFF0000, 0.5f);
  draw(4, 40, 8, 44, 1, 0xFF00FF00, 0.25f);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  // NONE: a triangle wound counter-clockwise on screen is drawn too.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The corners run from top left down to bottom left and then to top right, which is
  // counter-clockwise with y pointing down. The CCW cull mode would drop this triangle.
  const TLVertex ccw[3] = {{20, 40, 0, 1, 0xFF0000FF, 0, 0}, {20, 48, 0, 1, 0xFF0000FF, 0, 0},
                           {28, 40, 0, 1, 0xFF0000FF, 0, 0}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TLVertex));
  // Culling goes back on for the remaining quads, which therefore have to be wound clockwise on
  // screen to appear.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

  // A 2 x 2 checker: red, green / blue, white.
  IDirect3DTexture9* checker = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &checker, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(checker->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Rows are addressed through the pitch, since a locked row may be longer than its two texels.
  auto* rows = static_cast<std::uint8_t*>(lr.pBits);
  reinterpret_cast<std::uint32_t*>(rows)[0] = 0xFFFF0000;
  reinterpret_cast<std::uint32_t*>(rows)[1] = 0xFF00FF00;
  reinterpret_cast<std::uint32_t*>(rows + lr.Pitch)[0] = 0xFF0000FF;
  reinterpret_cast<std::uint32_t*>(rows + lr.Pitch)[1] = 0xFFFFFFFF;
  checker->UnlockRect(0);
  dev->SetTexture(0, checker);
  // Point sampling without mip levels returns unmixed texels, so the addressing checks can compare
  // exact colours.
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  // UVs 0..2 over 8 pixels: WRAP repeats the checker, CLAMP stretches its edge.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  draw(0, 0, 8, 8, 2);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  draw(10, 0, 18, 8, 2);
  // ANISOTROPIC magnifies like LINEAR: the centre of the checker mixes its
  // four texels.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
  dev->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4);
  draw(20, 0, 36, 16, 1);
  // The filters are chosen again for the mip draws, but the anisotropy limit is not, so it is put
  // back to 1 here.
  dev->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);

  // Levels of an 8 x 8 texture: red, green, then blue. A 1 x 1 quad of the
  // whole texture minifies by 8: MIPFILTER NONE samples level 0, LINEAR the
  // smallest levels.
  IDirect3DTexture9* levels = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &levels, nullptr), D3D_OK);
  ASSERT_EQ(levels->GetLevelCount(), 4u);
  // Minifying by 8 asks for level log2(8) = 3. Levels 2 and 3 are both blue, so a level of detail
  // slightly under 3 still gives a pure colour when LINEAR mixes the two.
  const D3DCOLOR levelColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF};
  for (UINT level = 0; level < 4; ++level) {
    const UINT side = 8u >> level;
    ASSERT_EQ(levels->LockRect(level, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < side; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
      for (UINT x = 0; x < side; ++x) row[x] = levelColours[level];
    }
    levels->UnlockRect(level);
  }
  dev->SetTexture(0, levels);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  draw(40, 0, 41, 1, 1);
  // The mip filter is the one state that differs between the two tiny quads, so a difference in
  // colour comes from it.
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  draw(42, 0, 43, 1, 1);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  dev->SetTexture(0, nullptr);

  const auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 1, 41), 0xFF000000u) << "equal depth fails LESS";
  EXPECT_EQ(At(px, 5, 41), 0xFF00FF00u) << "nearer depth passes LESS";
  EXPECT_EQ(At(px, 21, 41), 0xFF0000FFu) << "CULL NONE draws a counter-clockwise triangle";
  // Pixel 5 of 8 samples 1.375 (WRAP: texel 0, CLAMP: texel 1), pixel 3
  // samples 0.875 (texel 1).
  EXPECT_EQ(At(px, 5, 1), 0xFFFF0000u);
  EXPECT_EQ(At(px, 5, 3), 0xFF0000FFu);
  EXPECT_EQ(At(px, 15, 1), 0xFF00FF00u);
  EXPECT_EQ(At(px, 15, 5), 0xFFFFFFFFu);
  EXPECT_EQ(At(px, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(At(px, 11, 1), 0xFFFF0000u);
  // The quad spreads two texels over 16 pixels, so this pixel lies next to the point where the
  // four meet. Each colour is present in two of the four texels and lands near the middle of the
  // range; an unfiltered sample would give 0 or 255.
  const std::uint32_t mixed = At(px, 28, 8);
  for (int shift : {16, 8, 0}) {
    const int c = static_cast<int>((mixed >> shift) & 0xFF);
    EXPECT_GT(c, 40) << "channel at bit " << shift << " of " << std::hex << mixed;
    EXPECT_LT(c, 215) << "channel at bit " << shift << " of " << std::hex << mixed;
  }
  EXPECT_EQ(At(px, 40, 0), 0xFFFF0000u) << "MIPFILTER NONE";
  EXPECT_EQ(At(px, 42, 0), 0xFF0000FFu) << "MIPFILTER LINEAR";
  levels->Release();
  checker->Release();
}

// No pixels are read here, so the test applies to the Null device too.
TEST_P(BlendStatesTest, StatesReadBackAsWritten) {
  struct RenderCase {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  // Rows are written and read back one at a time. The two CULLMODE rows therefore also show that a
  // later write replaces an earlier one.
  const RenderCase render[] = {
      {D3DRS_ZENABLE, TRUE},        {D3DRS_ZFUNC, D3DCMP_LESS},
      {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_CULLMODE, D3DCULL_NONE},
      {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_INVDESTCOLOR},
      {D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO}, {D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA},
      {D3DRS_SEPARATEALPHABLENDENABLE, TRUE}, {D3DRS_COLORWRITEENABLE, 0x5},
  };
  for (const RenderCase& c : render) {
    ASSERT_EQ(dev->SetRenderState(c.state, c.value), D3D_OK);
    // No value in the table is zero, so a getter that returned success without writing would fail
    // the comparison.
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
  // The whole list runs on two stages, so that an index other than zero is exercised as well.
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
  // The refused second BeginScene leaves the open scene as it was, which is why the following
  // EndScene still succeeds and the one after it fails.
  EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  if (!Gl()) {
    // The log holds six entries for six calls: refused calls are recorded like accepted ones, in
    // the order they were made.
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
