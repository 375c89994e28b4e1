/*
 * Creates a 64 by 32 windowed device on the OpenGL back end, clears it, draws one pre-transformed
 * quad from memory and reads the back buffer back, checking pixels just inside and just outside
 * the quad's edges.
 */
#include <gtest/gtest.h>

#include "sys/gfx/d3d9.h"
#include "sys/gfx/direct3d.h"

using namespace sys::d3d9;

TEST(GfxSmoke, ClearAndQuad) {
  sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  IDirect3D9Ex* d3d = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 32;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice9Ex* dev = nullptr;
  ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x46, &pp, nullptr, &dev), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
  struct V { float x, y, z, w; D3DCOLOR c; };
  V q[4] = {{9.5f, 4.5f, 0, 1, 0xFFFF0000}, {19.5f, 4.5f, 0, 1, 0xFFFF0000}, {9.5f, 9.5f, 0, 1, 0xFFFF0000},
            {19.5f, 9.5f, 0, 1, 0xFFFF0000}};
  ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  std::vector<std::uint32_t> px;
  UINT w, h;
  ASSERT_TRUE(sys::gfx::ReadSurfacePixels(dev, bb, &px, &w, &h));
  EXPECT_EQ(px[0], 0xFF102030u);
  // Direct3D 9 puts pixel centres on whole coordinates, so edges at 9.5 and 19.5 cover columns 10
  // to 19, and 4.5 to 9.5 covers rows 5 to 9. The first two probes are opposite inside corners;
  // the other four lie one pixel beyond each side, where an offset of half a pixel would show.
  EXPECT_EQ(px[5 * 64 + 10], 0xFFFF0000u);
  EXPECT_EQ(px[9 * 64 + 19], 0xFFFF0000u);
  EXPECT_EQ(px[4 * 64 + 10], 0xFF102030u);
  EXPECT_EQ(px[10 * 64 + 19], 0xFF102030u);
  EXPECT_EQ(px[5 * 64 + 20], 0xFF102030u);
  EXPECT_EQ(px[5 * 64 + 9], 0xFF102030u);
  bb->Release();
  dev->Release();
  d3d->Release();
}
