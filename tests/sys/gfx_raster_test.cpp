// What the OpenGL back end draws, read back pixel by pixel: Direct3D's pixel
// centres, culling, blending, the texture stages and the fixed-function
// lighting, fog and clipping.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "sys/gfx/window.h"
#include "tests/sys/gfx_test_device.h"

namespace gfxtest {
namespace VARUNE_TEST_NS {

// Draws small shapes with known coordinates and colours through the Direct3D 9 interface, then
// compares pixels read back with values worked out by hand. The first fixture starts each test
// with lighting and depth testing off and with a cleared black target, so a test turns on just the
// state it is about. Its tests follow one path: set state, draw from memory, read the back buffer,
// check pixels inside and just outside the shape. The second fixture opens a real window and
// device and checks what a present puts into that window, which needs capturing switched on before
// the present.
class Raster : public DeviceTest {
 protected:
  // The base set-up must run first because it provides dev. Direct3D starts with lighting on,
  // which would replace the vertex colours the tests expect. Depth is cleared to 1.0 and stencil
  // to 0, values the depth and stencil tests build on.
  void SetUp() override {
    DeviceTest::SetUp();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
  }
  // The edges are in pixels, with left and top included and right and bottom excluded: 10 to 20
  // fills columns 10 to 19. The ASSERTs end only this helper, so a failed draw is recorded but the
  // calling test carries on. The vertex format is set on each call, which lets a test mix these
  // quads with draws in another format.
  void DrawQuad(float l, float t, float r, float b, D3DCOLOR c, float z = 0.0f) {
    TLVertex q[4];
    Quad(q, l, t, r, b, c, z);
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  }
  // A 2x2 texture: red, green / blue, white; the red texel has the alpha.
  IDirect3DTexture9* Checker(std::uint32_t redAlpha = 0xFF) {
    // The caller owns the returned reference and has to release it. EXPECT is used here because a
    // gtest ASSERT cannot return from a function that yields a value.
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    auto* row0 = static_cast<std::uint32_t*>(lr.pBits);
    // Pitch is a distance in bytes and may be more than the 8 bytes two texels take, so the second
    // row is found through a byte pointer and not by adding 2 to row0.
    auto* row1 = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + lr.Pitch);
    // The alpha sits in the top byte: 0xFF gives 0xFFFF0000, and 0 gives 0x00FF0000, a red texel
    // that an alpha test can throw away.
    row0[0] = 0x00FF0000 | (redAlpha << 24);
    row0[1] = 0xFF00FF00;
    row1[0] = 0xFF0000FF;
    row1[1] = 0xFFFFFFFF;
    tex->UnlockRect(0);
    return tex;
  }
};

TEST_P(Raster, APretransformedQuadAtHalfPixelEdgesCoversExactPixels) {
  DrawQuad(10, 5, 20, 10, 0xFFFF0000);
  auto px = BackBufferPixels();
  // The scan reaches two pixels past each edge of the quad, so a shape shifted or grown by one
  // pixel fails as surely as one with a hole. Inside are 10 columns by 5 rows.
  for (int y = 3; y < 12; ++y) {
    for (int x = 8; x < 22; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 5 && y < 10;
      ASSERT_EQ(At(px, x, y), inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
    }
  }
}

TEST_P(Raster, TexturesAreSampledTopRowFirstAndModulatedByDiffuse) {
  IDirect3DTexture9* tex = Checker();
  ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
  // Two texels across four pixels make each texel a 2x2 block: pixel (1,1) is still red, (2,1) is
  // green and (1,2) is blue. A picture flipped top to bottom would swap red with blue.
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
  // The same texture under a half-grey diffuse: the white texel becomes 0x808080 and the red one
  // 0x800000, which shows that the stage multiplies each channel.
  DrawQuad(8, 0, 12, 4, 0xFF808080);
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(At(px, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(At(px, 2, 1), 0xFF00FF00u);
  EXPECT_EQ(At(px, 1, 2), 0xFF0000FFu);
  EXPECT_EQ(At(px, 3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(At(px, 11, 3), 0xFF808080u);
  EXPECT_EQ(At(px, 8, 0), 0xFF800000u);
  tex->Release();
}

TEST_P(Raster, AStageWithoutTextureShowsTheVertexColour) {
  // Default stage states (MODULATE texture x diffuse, alpha from texture):
  // untextured fills keep their colour and their alpha.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // White makes the blend visible in green and blue. With alpha 0x80 over white, green is 0 + 255
  // * (1 - 128/255) = 127, or 0x7F, while red is 128 + 127 = 255. The tolerance of 1 below allows
  // for rounding.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  DrawQuad(0, 0, 4, 4, 0x80FF0000);
  // Alpha 0xFF replaces the white completely. Had the missing texture supplied an alpha of 0, the
  // white would still be there.
  DrawQuad(4, 0, 8, 4, 0xFF00FF00);
  auto px = BackBufferPixels();
  const std::uint32_t c = At(px, 1, 1);
  EXPECT_EQ((c >> 16) & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 0x7F, 1);
  EXPECT_EQ(At(px, 5, 1), 0xFF00FF00u);
}

TEST_P(Raster, AlphaTestDiscardsAndAlphaBlendMixes) {
  // Only the red texel has alpha 0. With GREATER and a reference of 0 its pixels fail the test and
  // keep the black of the clear, while the green texel next to it passes.
  IDirect3DTexture9* tex = Checker(0);
  dev->SetTexture(0, tex);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  dev->SetRenderState(D3DRS_ALPHAREF, 0);
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 0, 0), 0xFF000000u);  // alpha 0 is discarded
  EXPECT_EQ(At(px, 3, 0), 0xFF00FF00u);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // With no texture bound the source alpha comes from the vertex colour, which the additive part
  // below depends on.
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // Each draw adds 0xFF * 0x40/0xFF = 0x40 to the blue already there, so two of them give 0x80. A
  // single draw, or a blend that replaced the target, would leave 0x40.
  DrawQuad(10, 0, 14, 4, 0x400000FF);
  DrawQuad(10, 0, 14, 4, 0x400000FF);
  px = BackBufferPixels();
  EXPECT_NEAR(static_cast<int>(At(px, 11, 1) & 0xFF), 0x80, 1);
  tex->Release();
}

TEST_P(Raster, DepthTestUsesTheQuadDepth) {
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  // Only depth is cleared, so the black colour stays. Against 0.5 the quad at 0.6 fails and the
  // one at 0.4 passes; the third, at exactly 0.5, tells the default LESSEQUAL from LESS.
  dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
  DrawQuad(0, 0, 4, 4, 0xFFFF0000, 0.6f);
  DrawQuad(4, 0, 8, 4, 0xFF00FF00, 0.4f);
  DrawQuad(8, 0, 12, 4, 0xFF0000FF, 0.5f);  // LESSEQUAL passes at equal depth
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 1, 1), 0xFF000000u);
  EXPECT_EQ(At(px, 5, 1), 0xFF00FF00u);
  EXPECT_EQ(At(px, 9, 1), 0xFF0000FFu);
}

// Clears of depth made while only flat drawing happens hold for the first
// draw that tests depth: a whole clear, then a part cleared over it, and a
// depth surface set later with its own clear.
TEST_P(Raster, DepthClearsBeforeTheFirstDepthDrawHold) {
  // Depth testing is still off at this point, so a back end that puts off depth work has to
  // remember this clear, and the partial one after it, until the quad at 0.5 is drawn.
  dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.3f, 0);
  DrawQuad(0, 8, 4, 12, 0xFFFFFFFF, 0.9f);  // no depth test: drawn
  const RECT part{0, 0, 4, 4};
  dev->Clear(1, &part, D3DCLEAR_ZBUFFER, 0, 0.8f, 0);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  // One quad straddles both clears: columns 0 to 3 meet 0.8 and columns 4 to 7 meet 0.3, so a
  // single draw shows whether the two clears were applied in the right order and to the right
  // area.
  DrawQuad(0, 0, 8, 4, 0xFFFF0000, 0.5f);
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 1, 9), 0xFFFFFFFFu);
  EXPECT_EQ(At(px, 1, 1), 0xFFFF0000u);  // 0.5 <= 0.8
  EXPECT_EQ(At(px, 5, 1), 0xFF000000u);  // 0.5 > 0.3

  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(dev->CreateDepthStencilSurface(64, 48, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            D3D_OK);
  ASSERT_EQ(dev->SetDepthStencilSurface(depth), D3D_OK);
  // The clear belongs to the surface just set. Its 0.4 lies between the two quads that follow, so
  // the one at 0.5 is hidden and the one at 0.3 shows.
  dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.4f, 0);
  DrawQuad(8, 0, 12, 4, 0xFF00FF00, 0.5f);
  DrawQuad(12, 0, 16, 4, 0xFF0000FF, 0.3f);
  px = BackBufferPixels();
  EXPECT_EQ(At(px, 9, 1), 0xFF000000u);
  EXPECT_EQ(At(px, 13, 1), 0xFF0000FFu);
  depth->Release();
}

TEST_P(Raster, CounterClockwiseTrianglesAreCulledByDefault) {
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // On screen (y down): clockwise, then counter-clockwise.
  const TLVertex cw[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0}, {8, 0, 0, 1, 0xFFFF0000, 0, 0},
                          {0, 8, 0, 1, 0xFFFF0000, 0, 0}};
  // The second and third points are in the opposite order to the first triangle: down the screen
  // first, then across. With y pointing down that runs counter-clockwise, which the default mode
  // D3DCULL_CCW removes.
  const TLVertex ccw[3] = {{20, 0, 0, 1, 0xFF00FF00, 0, 0}, {20, 8, 0, 1, 0xFF00FF00, 0, 0},
                           {28, 0, 0, 1, 0xFF00FF00, 0, 0}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TLVertex));
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TLVertex));
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(At(px, 21, 1), 0xFF000000u);
  // With the mode reversed, both triangles are sent again. The red pixels remain from the first
  // draw whatever happens now, so only the green triangle is worth checking.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TLVertex));
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TLVertex));
  px = BackBufferPixels();
  EXPECT_EQ(At(px, 21, 1), 0xFF00FF00u);
}

TEST_P(Raster, StencilMasksAndScissorClip) {
  dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  dev->SetRenderState(D3DRS_STENCILREF, 1);
  // Colour writes are off while the mask is made, so the white quad leaves no colour and only sets
  // the stencil to 1 in columns and rows 2 to 5. The stencil was 0 everywhere after the set-up
  // clear.
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  DrawQuad(2, 2, 6, 6, 0xFFFFFFFF);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // Now the stencil is read and no longer changed. The 16x16 red quad survives only where the
  // value equals 1, so (5,5) is red and its neighbour (6,5) stays black.
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  DrawQuad(0, 0, 16, 16, 0xFFFF0000);
  dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  // The right and bottom of the rectangle are excluded, as for a Windows RECT: columns 20 and 21
  // and rows 0 and 1 pass. That is why (21,1) is green while (19,1) and (21,2) stay black.
  const RECT sc{20, 0, 22, 2};
  dev->SetScissorRect(&sc);
  DrawQuad(16, 0, 32, 16, 0xFF00FF00);
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 1, 1), 0xFF000000u);
  EXPECT_EQ(At(px, 2, 2), 0xFFFF0000u);
  EXPECT_EQ(At(px, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(At(px, 6, 5), 0xFF000000u);
  EXPECT_EQ(At(px, 19, 1), 0xFF000000u);
  EXPECT_EQ(At(px, 21, 1), 0xFF00FF00u);
  EXPECT_EQ(At(px, 21, 2), 0xFF000000u);
}

TEST_P(Raster, TransformedGeometryMapsClipSpaceOntoTheViewportLikeDirect3D) {
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  // The top-left quarter of clip space.
  const V q[4] = {{-1, 1, 0.5f, 0xFFFFFF00}, {0, 1, 0.5f, 0xFFFFFF00}, {-1, 0, 0.5f, 0xFFFFFF00},
                  {0, 0, 0.5f, 0xFFFFFF00}};
  // No transform is set, so the identity matrices pass the positions on as clip space with w = 1.
  // On the 64x48 target, x from -1 to 0 becomes columns 0 to 31, and y from 1 to 0 becomes rows 0
  // to 23.
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 0, 0), 0xFFFFFF00u);
  EXPECT_EQ(At(px, 31, 23), 0xFFFFFF00u);
  EXPECT_EQ(At(px, 32, 23), 0xFF000000u);
  EXPECT_EQ(At(px, 31, 24), 0xFF000000u);
  // A viewport moves and scales the same picture.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // The target is cleared before this viewport is set because Clear is limited to the viewport;
  // the other way round, the first picture would remain outside it. The same quarter now fills
  // 16x12 pixels, columns 32 to 47 and rows 24 to 35.
  const D3DVIEWPORT9 vp{32, 24, 32, 24, 0.0f, 1.0f};
  dev->SetViewport(&vp);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  px = BackBufferPixels();
  EXPECT_EQ(At(px, 31, 23), 0xFF000000u);
  EXPECT_EQ(At(px, 32, 24), 0xFFFFFF00u);
  EXPECT_EQ(At(px, 47, 35), 0xFFFFFF00u);
  EXPECT_EQ(At(px, 48, 36), 0xFF000000u);
}

TEST_P(Raster, TextureStagesCombineLikeTheFixedFunctionPipeline) {
  IDirect3DTexture9* tex = Checker();
  dev->SetTexture(0, tex);
  // Stage 0: constant white minus texture (an inverted picture).
  dev->SetTextureStageState(0, D3DTSS_CONSTANT, 0xFFFFFFFF);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CONSTANT);
  // SUBTRACT computes argument 1 minus argument 2, so the order of the arguments matters. The red
  // texel gives white - red = 0x00FFFF and the white texel gives black. The alpha still comes from
  // the texture, 0xFF in all four texels.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
  // Stage 0 selects the texture factor; stage 1 blends current with the
  // texture factor by the current alpha.
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // The current alpha that stage 1 blends by is what stage 0 puts out, so stage 0 has to pass on
  // the diffuse alpha in place of the texture's.
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
  // The result is argument 1 * alpha + argument 2 * (1 - alpha). With alpha 0 only the red diffuse
  // remains, and with alpha 1 only the blue texture factor that stage 0 selected.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  DrawQuad(8, 0, 12, 4, 0x00FF0000);  // alpha 0: all diffuse
  DrawQuad(12, 0, 16, 4, 0xFFFF0000);  // alpha 1: all texture factor
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 0, 0), 0xFF00FFFFu);
  EXPECT_EQ(At(px, 3, 3), 0xFF000000u);
  // Alpha is masked off because the stages write the diffuse alpha to the target as well, so it
  // differs between these two quads and is not what is checked here.
  EXPECT_EQ(At(px, 9, 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(At(px, 13, 1) & 0xFFFFFF, 0x0000FFu);
  tex->Release();
}

TEST_P(Raster, TextureTransformsMoveCoordinates) {
  IDirect3DTexture9* tex = Checker();
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  // Matrices multiply row vectors, so for two coordinates the third row is the translation: u' = u
  // * 1 + v * 0 + 1 * 0.5. A shift placed in _41 would be multiplied by the 0 and lost.
  m._31 = 0.5f;  // u + 0.5 (2-D coordinates read as (u, v, 1, 0))
  dev->SetTransform(D3DTS_TEXTURE0, &m);
  struct V {
    float x, y, z;
    D3DCOLOR c;
    float u, v;
  };
  // Untransformed geometry (texture transforms apply to it only).
  const V q[4] = {{-1, 1, 0, 0xFFFFFFFF, 0, 0}, {-0.875f, 1, 0, 0xFFFFFFFF, 0.5f, 0},
                  {-1, 0.8333333f, 0, 0xFFFFFFFF, 0, 0.5f}, {-0.875f, 0.8333333f, 0, 0xFFFFFFFF, 0.5f, 0.5f}};
  // The quad is 0.125 * 32 = 4 pixels wide and about 0.1667 * 24 = 4 pixels high. Its own u and v
  // run from 0 to 0.5 and so stay within the red texel; moved by 0.5, u runs from 0.5 to 1, over
  // the green one.
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 1, 1), 0xFF00FF00u);  // the green texel instead of red
  tex->Release();
}

TEST_P(Raster, LightingFogAndClipPlaneZero) {
  struct V {
    float x, y, z;
    float nx, ny, nz;
  };
  // The normals point towards -z and the light below travels towards +z, so the surface faces the
  // light squarely and takes its full diffuse, the same at each corner.
  const V q[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1},
                  {1, -1, 0.5f, 0, 0, -1}};
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  D3DMATERIAL9 mat{};
  mat.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  mat.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  dev->SetMaterial(&mat);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  dev->SetLight(0, &light);
  dev->LightEnable(0, TRUE);
  // Ambient adds 0x20 to each channel. Red is already full and is clamped to 0xFF, green is 0x80 +
  // 0x20 = 0xA0 and blue is 0x40 + 0x20 = 0x60.
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  auto px = BackBufferPixels();
  const std::uint32_t lit = At(px, 10, 10);
  EXPECT_EQ((lit >> 16) & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<int>((lit >> 8) & 0xFF), 0x80 + 0x20, 2);
  EXPECT_NEAR(static_cast<int>(lit & 0xFF), 0x40 + 0x20, 2);

  // Linear vertex fog at distance 0.5 between 0 and 1: half fog colour.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // These vertices carry no colour, and with lighting off the diffuse then defaults to white. Half
  // white and half blue fog give about 0x80 in red and green, and a full 0xFF in blue.
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  struct P {
    float x, y, z;
  };
  const P p[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  // Fog distances are floats passed as raw bits in a DWORD. The bits of 0.0f are all zero, so a
  // plain 0 will do here, but the end value has to be copied bit by bit: an integer 1 would be
  // read as a tiny fraction.
  dev->SetRenderState(D3DRS_FOGSTART, 0);
  float end = 1.0f;
  DWORD endBits;
  std::memcpy(&endBits, &end, 4);
  dev->SetRenderState(D3DRS_FOGEND, endBits);
  // Clip plane 0 (world space): keep x <= 0.
  const float plane[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
  dev->SetClipPlane(0, plane);
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, p, sizeof(P)), D3D_OK);
  px = BackBufferPixels();
  const std::uint32_t fogged = At(px, 10, 10);
  EXPECT_NEAR(static_cast<int>((fogged >> 16) & 0xFF), 0x80, 2);
  EXPECT_NEAR(static_cast<int>((fogged >> 8) & 0xFF), 0x80, 2);
  EXPECT_EQ(fogged & 0xFF, 0xFFu);
  EXPECT_EQ(At(px, 40, 10), 0xFF000000u);  // clipped away
}

// Vertex colours as the diffuse source: the program then reads no material
// diffuse, and the ambient, material and lights must still reach it.
TEST_P(Raster, LightingWithVertexColoursAsTheDiffuseSource) {
  struct V {
    float x, y, z;
    float nx, ny, nz;
    DWORD colour;
  };
  // The three colour channels are all different and leave room for the ambient to be added without
  // clamping, so swapped channels or a missing ambient show up as wrong numbers.
  const V q[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFF4080C0u}, {1, 1, 0.5f, 0, 0, -1, 0xFF4080C0u},
                  {-1, -1, 0.5f, 0, 0, -1, 0xFF4080C0u}, {1, -1, 0.5f, 0, 0, -1, 0xFF4080C0u}};
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  D3DMATERIAL9 mat{};
  mat.Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};  // not read
  mat.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  dev->SetMaterial(&mat);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  dev->SetLight(0, &light);
  dev->LightEnable(0, TRUE);
  // Only the ambient state changes between the two draws, so the second one shows that a new value
  // reaches a program already in use. Green, for example, goes from 0x80 + 0x20 = 0xA0 to 0x80 +
  // 0x10 = 0x90.
  for (const DWORD grey : {0x20u, 0x10u}) {
    SCOPED_TRACE(grey);
    // Multiplying by 0x010101 copies the grey level into red, green and blue: 0x20 becomes
    // 0x202020.
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF000000u | grey * 0x010101u);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    const std::uint32_t lit = At(BackBufferPixels(), 10, 10);
    EXPECT_NEAR(static_cast<int>((lit >> 16) & 0xFF), static_cast<int>(0x40 + grey), 2);
    EXPECT_NEAR(static_cast<int>((lit >> 8) & 0xFF), static_cast<int>(0x80 + grey), 2);
    EXPECT_NEAR(static_cast<int>(lit & 0xFF), static_cast<int>(0xC0 + grey), 2);
  }
}

// A darkness: a second directional light of negative diffuse (and ambient)
// subtracts from the first, and a lower ambient state darkens the rest;
// only the sum is clamped.
TEST_P(Raster, ANegativeDirectionalLightDarkens) {
  struct V {
    float x, y, z;
    float nx, ny, nz;
  };
  const V q[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1},
                  {1, -1, 0.5f, 0, 0, -1}};
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  const float diffuse[3] = {1.0f, 0.5f, 0.25f};
  D3DMATERIAL9 mat{};
  mat.Diffuse = {diffuse[0], diffuse[1], diffuse[2], 1.0f};
  mat.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  dev->SetMaterial(&mat);
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  sun.Direction = {0.0f, 0.0f, 1.0f};
  dev->SetLight(0, &sun);
  dev->LightEnable(0, TRUE);
  struct row_t {
    float d;           // the darkness light's diffuse is -d
    float ambient_d;   // and its ambient -ambient_d
    int ambient;       // the ambient state's grey level
  };
  // The fourth row is the one that tells a clamp of the sum from a clamp of each part. Its ambient
  // is 64/255 - 0.5 = -0.249 and its red diffuse is 1 - 0.5 = 0.5, which add up to 0.251, or 64.
  // If the ambient were clamped to 0 first, red would be 128. The last row cancels the sun
  // completely and ends in black.
  const row_t rows[] = {{0.0f, 0.0f, 0x40}, {0.5f, 0.0f, 0x40}, {0.5f, 0.0f, 0x20}, {0.5f, 0.5f, 0x40},
                        {1.0f, 1.0f, 0x40}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.d);
    SCOPED_TRACE(r.ambient);
    D3DLIGHT9 dark{};
    dark.Type = D3DLIGHT_DIRECTIONAL;
    dark.Diffuse = {-r.d, -r.d, -r.d, 0.0f};
    dark.Ambient = {-r.ambient_d, -r.ambient_d, -r.ambient_d, 0.0f};
    dark.Direction = {0.0f, 0.0f, 1.0f};
    dev->SetLight(1, &dark);
    // In the first row the darkness is 0 and the second light stays off, which gives the plain
    // picture of one light. The expected value below leaves out the light's ambient under the same
    // condition.
    dev->LightEnable(1, r.d > 0.0f ? TRUE : FALSE);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF000000u | static_cast<DWORD>(r.ambient) * 0x010101u);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    const std::uint32_t lit = At(BackBufferPixels(), 10, 10);
    for (int c = 0; c < 3; ++c) {
      const float ambient = static_cast<float>(r.ambient) / 255.0f - (r.d > 0.0f ? r.ambient_d : 0.0f);
      // This is the lighting sum done by hand for one channel. The sun and the dark light share a
      // direction and face the surface squarely, so their diffuse parts reduce to 1 - d. For d =
      // 0.5 and ambient 0x40, green is 0.251 + 0.5 * 0.5 = 0.501, or 128.
      const float v = std::clamp(ambient + diffuse[c] * (1.0f - r.d), 0.0f, 1.0f);
      EXPECT_NEAR(static_cast<int>((lit >> (16 - 8 * c)) & 0xFF), static_cast<int>(v * 255.0f + 0.5f), 2) << c;
    }
  }
  dev->LightEnable(1, FALSE);
}

// Lights are kept in view space: a new view alone (no light or material
// set since) must light the next draw as if the lights had been set after
// it, and set again unchanged they change nothing.
TEST_P(Raster, AViewChangeAloneMovesTheLightsWithIt) {
  struct V {
    float x, y, z;
    float nx, ny, nz;
  };
  // A grid of quads, so the per-vertex lighting varies across the picture.
  std::vector<V> tris;
  for (int gy = 0; gy < 4; ++gy) {
    for (int gx = 0; gx < 4; ++gx) {
      const float l = -1.0f + 0.5f * gx, t = 1.0f - 0.5f * gy, r = l + 0.5f, b = t - 0.5f;
      // Each cell becomes two triangles, 32 in all. Writing the first point as a std::pair fixes
      // the element type, which the braced points after it could not supply by themselves.
      for (const auto& [x, y] : {std::pair{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}}) {
        tris.push_back({x, y, 0.5f, 0.0f, 0.0f, -1.0f});
      }
    }
  }
  const UINT count = static_cast<UINT>(tris.size() / 3);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  // With no ambient light the lamp alone lights the picture, so a lamp in the wrong place changes
  // the pixels instead of being partly covered up.
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF000000);
  D3DMATERIAL9 mat{};
  mat.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  dev->SetMaterial(&mat);
  D3DLIGHT9 lamp{};
  lamp.Type = D3DLIGHT_POINT;
  lamp.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  lamp.Position = {-0.6f, 0.2f, 0.1f};
  lamp.Range = 100.0f;
  // A constant attenuation of 1 takes distance out of the sum. What varies over the grid is the
  // angle between the normal and the direction to the lamp, which lies in front of the plane at z
  // = 0.1.
  lamp.Attenuation0 = 1.0f;
  dev->SetLight(0, &lamp);
  dev->LightEnable(0, TRUE);
  D3DMATRIX moved{};
  moved._11 = moved._22 = moved._33 = moved._44 = 1.0f;
  // With row vectors the fourth row holds the translation, so the view moves the scene by 0.4 to
  // the right and 0.2 down.
  moved._41 = 0.4f;
  moved._42 = -0.2f;
  // Each call clears first, so the returned pixels come from this draw alone and two calls can be
  // compared directly. EXPECT is needed because the lambda returns a value.
  auto draw = [&] {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, tris.data(), sizeof(V)), D3D_OK);
    return BackBufferPixels();
  };
  const auto before = draw();
  // Nothing but the view changes before this draw. If the lamp's view-space position were worked
  // out only when SetLight is called, the geometry would move and the lamp would stay behind.
  dev->SetTransform(D3DTS_VIEW, &moved);
  const auto after = draw();
  dev->SetLight(0, &lamp);
  dev->SetMaterial(&mat);
  EXPECT_EQ(draw(), after) << "setting the same light and material again";
  // A draw with a different lamp comes in between so that setting the first one back is a real
  // change, not one that could be skipped as redundant. The reference is therefore lit by a lamp
  // set after the view.
  D3DLIGHT9 other = lamp;
  other.Position.x += 1.0f;
  dev->SetLight(0, &other);
  draw();
  dev->SetLight(0, &lamp);
  const auto reference = draw();
  // This keeps the comparison below from passing for nothing: if the view had no effect on the
  // picture, the stale and the fresh lighting could look alike.
  EXPECT_NE(before, reference) << "the view should move the lit pixels";
  EXPECT_EQ(after, reference);
}

TEST_P(Raster, RenderTargetTexturesKeepTheirOrientationWhenDrawn) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  target->GetSurfaceLevel(0, &level);
  IDirect3DSurface9* bb = nullptr;
  // GetRenderTarget and GetSurfaceLevel both add a reference, so both surfaces are released at the
  // end. The back buffer is kept here so that it can be set again after drawing into the texture.
  dev->GetRenderTarget(0, &bb);
  ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  DrawQuad(0, 0, 8, 2, 0xFFFF0000);  // a red band at the top
  // The texture has to stop being the target before it is sampled, since reading from the surface
  // being drawn to has no defined result.
  ASSERT_EQ(dev->SetRenderTarget(0, bb), D3D_OK);
  dev->SetTexture(0, target);
  // Eight texels fall on eight pixels, so the band must show in rows 0 and 1 and end at row 2.
  // OpenGL counts framebuffer rows from the bottom; a missing flip would put the red in rows 6 and
  // 7.
  DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 3, 0), 0xFFFF0000u);
  EXPECT_EQ(At(px, 3, 1), 0xFFFF0000u);
  EXPECT_EQ(At(px, 3, 2), 0xFF0000FFu);
  EXPECT_EQ(At(px, 3, 7), 0xFF0000FFu);
  // Unbinding drops the device's hold on the texture before the test gives up its own references.
  dev->SetTexture(0, nullptr);
  bb->Release();
  level->Release();
  target->Release();
}

TEST_P(Raster, RedundantStateChangesLeaveTheDrawnPictureAlone) {
  // From the second round on, these calls set what is already set. The quads lie side by side over
  // columns 0 to 11, so a state wrongly taken as current would lose or alter a later one, and
  // column 13 shows that nothing runs past the end.
  for (int i = 0; i < 3; ++i) {
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetTexture(0, nullptr);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    DrawQuad(static_cast<float>(i * 4), 0, static_cast<float>(i * 4 + 4), 4, 0xFF00FF00);
  }
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(At(px, 9, 1), 0xFF00FF00u);
  EXPECT_EQ(At(px, 13, 1), 0xFF000000u);
}

// Draws far larger than the vertex and index rings start with: the rings
// grow, and what was written before a wrap is still drawn right.
TEST_P(Raster, LargeDrawsFromMemoryGrowTheVertexAndIndexRings) {
  ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
  TLVertex red[4], green[4], blue[4];
  Quad(red, 2, 2, 6, 6, 0xFFFF0000);
  Quad(green, 10, 2, 14, 6, 0xFF00FF00);
  Quad(blue, 18, 2, 22, 6, 0xFF0000FF);
  for (int round = 0; round < 3; ++round) {
    std::vector<TLVertex> list;
    for (int i = 0; i < 12000; ++i) {
      // This order turns the four strip corners into two list triangles of the same winding. With
      // 0, 1, 2, 1, 2, 3 the second triangle would face the other way and be culled.
      for (int k : {0, 1, 2, 2, 1, 3}) list.push_back(red[k]);
    }
    // One call sends 12000 * 6 = 72,000 vertices, drawn as 24,000 triangles that all cover the
    // same 4x4 square.
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.size() / 3), list.data(),
                                   sizeof(TLVertex)),
              D3D_OK);
    std::vector<WORD> indices;
    for (int i = 0; i < 30000; ++i) {
      for (WORD k : {0, 1, 2, 2, 1, 3}) indices.push_back(k);
    }
    // Here the load is on the indices: 180,000 of them, 360,000 bytes, for only four vertices. The
    // vertex and index storage therefore have to grow independently of each other.
    ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, static_cast<UINT>(indices.size() / 3),
                                          indices.data(), D3DFMT_INDEX16, green, sizeof(TLVertex)),
              D3D_OK);
    // A small draw after the large ones, written behind them in the ring.
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, blue, sizeof(TLVertex)), D3D_OK);
  }
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 3, 3), 0xFFFF0000u);
  EXPECT_EQ(At(px, 11, 3), 0xFF00FF00u);
  EXPECT_EQ(At(px, 19, 3), 0xFF0000FFu);
  // The gap between the red and green squares must stay black. A vertex read from the wrong place
  // in a ring would tend to stretch triangles across it.
  EXPECT_EQ(At(px, 8, 3), 0xFF000000u);
}

// More small quads one after another than one gathered draw indexes with
// 16 bits (16,384 quads): one a pixel, round after round over the back
// buffer in a colour of each round; every pixel shows the last round that
// reached it, the quads past the limit as well.
TEST_P(Raster, ManySmallQuadsInOneSceneEachLandWhereDrawn) {
  ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
  const int w = static_cast<int>(pp.BackBufferWidth), h = static_cast<int>(pp.BackBufferHeight);
  constexpr int kQuads = 20000;
  const D3DCOLOR colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int i = 0; i < kQuads; ++i) {
    // On the 64x48 back buffer a round is 3072 quads, so 20,000 quads make six full rounds and
    // 1568 quads of a seventh. Neighbouring rounds differ in colour, so a lost quad shows the
    // colour of the round before it.
    const int p = i % (w * h);
    const auto x = static_cast<float>(p % w), y = static_cast<float>(p / w);
    TLVertex q[4];
    Quad(q, x, y, x + 1, y + 1, colours[i / (w * h) % 3]);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  }
  const auto px = BackBufferPixels();
  int wrong = 0;
  for (int p = 0; p < w * h; ++p) {
    // Finds the highest quad index that landed on pixel p. For p = 0 that is 6 * 3072 = 18432,
    // round 6, red. For p = 1568 it is 5 * 3072 + 1568 = 16928, round 5, blue, because the last
    // round stopped one pixel earlier.
    const int last = p + (kQuads - 1 - p) / (w * h) * (w * h);
    if (At(px, p % w, p / w) != colours[last / (w * h) % 3]) ++wrong;
  }
  // Counting the wrong pixels gives one failure with a total in place of up to several thousand
  // messages.
  EXPECT_EQ(wrong, 0);
}

// TEST_P bodies run only for the values listed here, and the lambda puts the back end's name into
// the test name.
INSTANTIATE_TEST_SUITE_P(OpenGL, Raster, ::testing::Values(sys::gfx::Backend::OpenGL),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

// A render window and an OpenGL device presenting into it.
class RenderWindow : public ::testing::Test {
 protected:
  // Called by the tests themselves, not from SetUp, because each needs its own sizes. Its ASSERTs
  // return only from here, so callers wrap it in ASSERT_NO_FATAL_FAILURE to avoid going on with a
  // null device. The back buffer size is independent of the window size, which is what makes a
  // present scale.
  void Open(int window_w, int window_h, UINT back_w, UINT back_h) {
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
    window = sys::gfx::CreateRenderWindow("test", window_w, window_h, false);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = back_w;
    pp.BackBufferHeight = back_h;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, 0x46, &pp, nullptr, &dev), D3D_OK);
  }
  // Releases in the reverse order of creation, the window last because the device presents into
  // it. The null checks cover an Open that failed half way. The pointers are not reset, so a test
  // that calls this itself must null them before it goes on.
  void TearDown() override {
    sys::gfx::CapturePresentsForTest(false);
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    if (window) sys::gfx::DestroyRenderWindow(window);
  }
  HWND window = nullptr;
  IDirect3D9Ex* d3d = nullptr;
  IDirect3DDevice9Ex* dev = nullptr;
};

TEST_F(RenderWindow, PresentScalesTheBackBufferIntoAWindow) {
  ASSERT_NO_FATAL_FAILURE(Open(320, 180, 1280, 720));
  // Capturing has to be on before the present whose pixels are wanted.
  sys::gfx::CapturePresentsForTest(true);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(sys::gfx::TakePresentedPixels(&px, &w, &h));
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 180);
  // The alpha of the window is not part of the check, so it is forced to 0xFF on the captured
  // side. The first and last pixels together show that the picture reaches opposite corners.
  EXPECT_EQ(px[0] | 0xFF000000u, 0xFF336699u);
  EXPECT_EQ(px[static_cast<std::size_t>(179 * 320 + 319)] | 0xFF000000u, 0xFF336699u);
  // A quad over the left half of the back buffer fills the left half of the window.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  TLVertex q[4];
  // Half of the 1280 back buffer columns at a scale of 1/4 are window columns 0 to 159, so column
  // 40 is red and column 280 is not. Nothing is cleared before this draw: the right half must
  // still hold the colour from the frame already presented.
  Quad(q, 0, 0, 640, 720, 0xFFFF0000);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_TRUE(sys::gfx::TakePresentedPixels(&px, &w, &h));
  EXPECT_EQ(px[static_cast<std::size_t>(90 * 320 + 40)] | 0xFF000000u, 0xFFFF0000u);
  EXPECT_EQ(px[static_cast<std::size_t>(90 * 320 + 280)] | 0xFF000000u, 0xFF336699u);
  sys::gfx::CapturePresentsForTest(false);
  // ShowCursor returns the previous state: hidden at first, then shown.
  EXPECT_EQ(dev->ShowCursor(TRUE), FALSE);
  EXPECT_EQ(dev->ShowCursor(FALSE), TRUE);
}

// A window of another shape shows the back buffer at the largest size that
// keeps its shape, centred between black bars, whether the back buffer
// holds one clear colour (presented without a copy) or a drawing.
TEST_F(RenderWindow, AWindowOfAnotherShapeShowsThePictureBetweenBlackBars) {
  constexpr UINT kW = 64, kH = 48;
  constexpr std::uint32_t kBlue = 0xFF2040C0, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlack = 0xFF000000;
  struct Case {
    const char* name;
    int window_w, window_h;
    int x, y, width, height;  // where the picture shows
  };
  // The scale is the smaller of the two ratios. For 160x90 it is 90/48 = 1.875, giving 64 * 1.875
  // = 120 columns and bars of (160 - 120) / 2 = 20. For 101x49 the width is 64 * 49/48 = 65.3, cut
  // to 65, with bars of 18.
  const Case cases[] = {
      {"wider: bars left and right", 128, 48, 32, 0, 64, 48},
      {"taller: bars top and bottom", 64, 96, 0, 24, 64, 48},
      {"wider and scaled up", 160, 90, 20, 0, 120, 90},
      {"odd sizes", 101, 49, 18, 0, 65, 49},
      {"the same size", 64, 48, 0, 0, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the window of the case before; in the first round the pointers are still null and
    // nothing is released. They are nulled by hand because gtest calls TearDown again at the end,
    // and a failed Open would otherwise leave pointers that get released twice.
    TearDown();
    dev = nullptr;
    d3d = nullptr;
    window = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(c.window_w, c.window_h, kW, kH));
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    sys::gfx::CapturePresentsForTest(true);
    for (const bool drawn : {false, true}) {
      SCOPED_TRACE(drawn ? "a red top-left and a green bottom-right corner" : "one clear colour");
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
      if (drawn) {
        TLVertex q[4];
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        // Different colours in two opposite corners reveal a picture that is flipped, mirrored or
        // cut off, which a single clear colour cannot. The other two corners stay blue.
        Quad(q, 0, 0, 8, 8, kRed);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        Quad(q, kW - 8, kH - 8, kW, kH, kGreen);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
      }
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      std::vector<std::uint32_t> px;
      int w = 0, h = 0;
      ASSERT_TRUE(sys::gfx::TakePresentedPixels(&px, &w, &h));
      ASSERT_EQ(w, c.window_w);
      ASSERT_EQ(h, c.window_h);
      const auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * w + x] | 0xFF000000u; };
      // These are the last column and row inside the picture, not one past them: for the 128x48
      // window, right is 32 + 64 - 1 = 95.
      const int right = c.x + c.width - 1, bottom = c.y + c.height - 1;
      EXPECT_EQ(at(c.x, c.y), drawn ? kRed : kBlue) << "the picture's top left";
      EXPECT_EQ(at(right, bottom), drawn ? kGreen : kBlue) << "the picture's bottom right";
      EXPECT_EQ(at(c.x + c.width / 2, c.y + c.height / 2), kBlue) << "the picture's middle";
      EXPECT_EQ(at(right, c.y), kBlue) << "the picture's top right";
      int bar = 0, lit = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Skips the picture, so what is counted is the bars alone. When the window has the same
          // size as the back buffer there are none, and both counts stay 0.
          if (x >= c.x && x <= right && y >= c.y && y <= bottom) continue;
          ++bar;
          lit += at(x, y) != kBlack;
        }
      }
      EXPECT_EQ(lit, 0) << "of " << bar << " pixels of the bars are not black";
    }
    sys::gfx::CapturePresentsForTest(false);
  }
}

// The window after Present shows what the back buffer holds, whether it
// holds one clear colour (presented without a copy) or anything else.
TEST_F(RenderWindow, PresentShowsWhatTheBackBufferHolds) {
  constexpr int kW = 64, kH = 48;
  ASSERT_NO_FATAL_FAILURE(Open(kW, kH, kW, kH));
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  IDirect3DSurface9* back = nullptr;
  // This reference is needed to set the back buffer as the target again and to fill or copy into
  // it. The lambdas below capture it and offscreen by reference, so both are released only after
  // the last case has run.
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  IDirect3DSurface9* offscreen = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(kW, kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &offscreen, nullptr),
            D3D_OK);
  const auto quad = [&](float l, float t, float r, float b, D3DCOLOR c) {
    TLVertex q[4];
    Quad(q, l, t, r, b, c);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
  };
  const auto clear = [&](D3DCOLOR c) { dev->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0); };
  struct Probe {
    int x, y;
    std::uint32_t argb;
  };
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<Probe> probes;
  };
  const std::uint32_t kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
  // The cases run in this order on one device, so each has to put back the viewport and the target
  // it changed. Most vary one question: after a clear of one colour, does the present notice that
  // the back buffer has been touched since?
  const std::vector<Case> cases = {
      {"a clear only", [&] { clear(0xFF336699); }, {{0, 0, 0xFF336699}, {63, 47, 0xFF336699}, {30, 20, 0xFF336699}}},
      {"a quad after the clear",
       [&] {
         clear(kBlack);
         quad(8, 4, 16, 12, kRed);
       },
       {{10, 6, kRed}, {2, 2, kBlack}, {10, 40, kBlack}}},
      {"a clear of one rectangle after a whole clear",
       [&] {
         clear(kBlack);
         const RECT r{0, 0, 8, 8};
         dev->Clear(1, &r, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
       },
       {{2, 2, kGreen}, {20, 20, kBlack}}},
      {"a clear inside a smaller viewport",
       [&] {
         clear(kBlack);
         // Clear without rectangles still stops at the viewport, so only 16x16 pixels turn red.
         // Taking it for a whole clear would present a red window.
         D3DVIEWPORT9 vp{0, 0, 16, 16, 0.0f, 1.0f};
         dev->SetViewport(&vp);
         clear(kRed);
         vp = {0, 0, kW, kH, 0.0f, 1.0f};
         dev->SetViewport(&vp);
       },
       {{2, 2, kRed}, {40, 30, kBlack}}},
      {"a colour fill of the back buffer",
       [&] {
         clear(kBlack);
         const RECT r{0, 0, 8, 8};
         // ColorFill changes the back buffer without a draw or a Clear, so it needs its own way of
         // ending the one-colour state. The copy in the next case is another such path.
         dev->ColorFill(back, &r, kBlue);
       },
       {{2, 2, kBlue}, {20, 20, kBlack}}},
      {"a copy into the back buffer",
       [&] {
         clear(kBlack);
         dev->SetRenderTarget(0, offscreen);
         clear(0xFFFFFFFF);
         dev->SetRenderTarget(0, back);
         const RECT r{0, 0, 8, 8};
         dev->StretchRect(offscreen, &r, back, &r, D3DTEXF_NONE);
       },
       {{2, 2, 0xFFFFFFFF}, {20, 20, kBlack}}},
      {"a clear of another target",
       [&] {
         clear(0xFF112233);
         // The opposite risk: clearing a different surface must not replace the colour that
         // belongs to the back buffer.
         dev->SetRenderTarget(0, offscreen);
         clear(0xFFFFFFFF);
         dev->SetRenderTarget(0, back);
       },
       {{2, 2, 0xFF112233}, {63, 47, 0xFF112233}}},
      {"a whole clear after a quad",
       [&] {
         quad(0, 0, 32, 32, kRed);
         clear(kGreen);
       },
       {{2, 2, kGreen}, {40, 40, kGreen}}},
  };
  sys::gfx::CapturePresentsForTest(true);
  for (const Case& c : cases) {
    c.draw();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << c.name;
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(sys::gfx::TakePresentedPixels(&px, &w, &h)) << c.name;
    ASSERT_EQ(w, kW) << c.name;
    ASSERT_EQ(h, kH) << c.name;
    for (const Probe& p : c.probes) {
      // The name and position go into the message because the cases share this one check.
      EXPECT_EQ(px[static_cast<std::size_t>(p.y * w + p.x)] | 0xFF000000u, p.argb) << c.name << " at " << p.x << ","
                                                                                   << p.y;
    }
  }
  sys::gfx::CapturePresentsForTest(false);
  offscreen->Release();
  back->Release();
}

// The window copy: every pixel of the back buffer reaches the window as it
// is, and the draws after a present meet the device's state as it was set
// (blending, culling, viewport, the stage's texture and filter).
TEST_F(RenderWindow, TheWindowGetsEveryPixelAndTheDrawStateStaysAsItWas) {
  constexpr int kW = 64, kH = 48;
  ASSERT_NO_FATAL_FAILURE(Open(kW, kH, kW, kH));
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // Reads the back buffer itself, not the window, with alpha forced to 0xFF so that it can be
  // compared with captured pixels.
  const auto read_back = [&] {
    std::vector<std::uint32_t> px;
    UINT w = 0, h = 0;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(dev, back, &px, &w, &h));
    for (auto& p : px) p |= 0xFF000000u;
    return px;
  };
  // A texture with a value of its own in nearly every texel.
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(kW, kH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
    for (int x = 0; x < kW; ++x) {
      // Red is at most 63 * 4 = 252 and green at most 47 * 5 = 235, so neither spills into the
      // next channel. Texel (1,2) becomes 0xFF040A21. A copy shifted by a single pixel therefore
      // changes the picture nearly everywhere.
      row[x] = 0xFF000000u | static_cast<std::uint32_t>(x * 4) << 16 | static_cast<std::uint32_t>(y * 5) << 8 |
               static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF);
    }
  }
  tex->UnlockRect(0);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetTexture(0, tex);
  // Point sampling with one texel to a pixel keeps the values unmixed.
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const auto quad = [&](float l, float t, float r, float b, D3DCOLOR c, bool reversed = false) {
    TLVertex q[4];
    Quad(q, l, t, r, b, c);
    // Swapping the two middle vertices of the strip reverses the winding of both triangles while
    // the same area is covered.
    if (reversed) std::swap(q[1], q[2]);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
  };

  sys::gfx::CapturePresentsForTest(true);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  quad(0, 0, kW, kH, 0xFFFFFFFF);
  const std::vector<std::uint32_t> drawn = read_back();
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<std::uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(sys::gfx::TakePresentedPixels(&shown, &w, &h));
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  for (auto& p : shown) p |= 0xFF000000u;
  // Sorting and dropping repeats counts the different colours. More than 1536 of them shows that
  // the texture was really drawn, since two blank pictures would also compare equal.
  std::vector<std::uint32_t> distinct = drawn;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), kW * kH / 2);
  int differing = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != shown[i];
  EXPECT_EQ(differing, 0);

  // The same frame with and without a present between its draws.
  const auto frame = [&](bool present_between) {
    D3DVIEWPORT9 vp{0, 0, kW, kH, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    quad(0, 0, kW, kH, 0xFF808080);
    vp = {8, 8, 40, 32, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // Draws once with the new state before the present, so the state has already been put to use
    // when the window copy comes. The quad is clockwise and D3DCULL_CW removes it, so it leaves no
    // pixels of its own.
    quad(0, 0, 4, 4, 0xFFFFFFFF);
    if (present_between) {
      EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    // No state is set again after the present. This clockwise quad must stay culled, and the
    // reversed one next to it must be drawn only from row 8 down, where the viewport begins. If
    // the present left culling or the viewport changed, the two frames would differ there.
    quad(0, 0, 20, 40, 0x80FFFFFF);
    quad(20, 0, 40, 40, 0x80FFFFFF, true);
    return read_back();
  };
  const std::vector<std::uint32_t> straight = frame(false);
  const std::vector<std::uint32_t> presented = frame(true);
  sys::gfx::CapturePresentsForTest(false);
  // The half-transparent quads drew something, one winding was culled.
  EXPECT_NE(straight[static_cast<std::size_t>(20 * kW + 16)], drawn[static_cast<std::size_t>(20 * kW + 16)]);
  EXPECT_NE(straight[static_cast<std::size_t>(20 * kW + 16)], straight[static_cast<std::size_t>(20 * kW + 36)]);
  differing = 0;
  for (std::size_t i = 0; i < straight.size(); ++i) differing += straight[i] != presented[i];
  EXPECT_EQ(differing, 0);
  tex->Release();
  back->Release();
}

}  // namespace
}  // namespace gfxtest
