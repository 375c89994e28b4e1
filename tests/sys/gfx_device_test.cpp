// The device contract, run on both back ends (copies, states, resets and
// failures) and, for rasterisation, on OpenGL with read-back.
#include <cstring>
#include <functional>
#include <fstream>

#include "sys/gfx/device_core.h"
#include "sys/gfx/format.h"
#include "sys/gfx/gl_context.h"
#include "tests/support/present_params.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/gfx_test_device.h"

namespace gfxtest {
namespace VARUNE_TEST_NS {

// Calls the device through its Direct3D 9 interface and checks result codes, stored state,
// reference counts and pixels read back. Tests based on the fixture start with a fresh device and
// a 64 x 48 back buffer; the headless-context test creates two devices of its own, and the
// call-log and format tests need none. Call recording, injected failures, simulated loss and the
// draw observer are switched through free functions outside the device, so a test that turns one
// on has to end or restore it. Bits supplies the raw DWORD form in which float-valued render
// states are passed.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// --- States ---

TEST_P(DeviceTest, StatesStartAtTheirDefaultsAndReadBackWhatWasSet) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD initial, value;
  };
  // Each row's new value differs from its default, so the second read cannot succeed on a write
  // that was ignored.
  const Case cases[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_FALSE},   {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS, D3DCMP_GREATER},  {D3DRS_LIGHTING, TRUE, FALSE},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF, 0x80FF0000},      {D3DRS_FOGEND, Bits(1.0f), Bits(250.0f)},
      {D3DRS_COLORWRITEENABLE, 0xF, 0x7},                 {D3DRS_STENCILMASK, 0xFFFFFFFF, 0x0F},
      {D3DRS_SEPARATEALPHABLENDENABLE, FALSE, TRUE},      {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD, D3DBLENDOP_MAX},
      {D3DRS_FOGVERTEXMODE, D3DFOG_NONE, D3DFOG_LINEAR},  {D3DRS_CLIPPLANEENABLE, 0, D3DCLIPPLANE0},
  };
  for (const Case& c : cases) {
    // The marker matches no default in the table, so a getter that leaves its output alone is
    // noticed.
    DWORD v = 0xDEAD;
    ASSERT_EQ(dev->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.initial) << "state " << c.state;
    ASSERT_EQ(dev->SetRenderState(c.state, c.value), D3D_OK);
    ASSERT_EQ(dev->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "state " << c.state;
  }
  DWORD v = 0;
  // By default the first stage modulates and the second is disabled, so a single texture stage is
  // active until a caller enables more.
  EXPECT_EQ(dev->GetTextureStageState(0, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
  EXPECT_EQ(dev->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_DISABLE));
  // The default coordinate set of a stage is its own number, so stage 2 is expected to report 2,
  // not 0.
  EXPECT_EQ(dev->GetTextureStageState(2, D3DTSS_TEXCOORDINDEX, &v), D3D_OK);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(dev->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_TEMP), D3D_OK);
  EXPECT_EQ(dev->GetTextureStageState(1, D3DTSS_RESULTARG, &v), D3D_OK);
  EXPECT_EQ(v, D3DTA_TEMP);
  EXPECT_EQ(dev->GetSamplerState(1, D3DSAMP_ADDRESSU, &v), D3D_OK);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_WRAP));
  EXPECT_EQ(dev->SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 8), D3D_OK);
  EXPECT_EQ(dev->GetSamplerState(1, D3DSAMP_MAXANISOTROPY, &v), D3D_OK);
  EXPECT_EQ(v, 8u);
  // Out of range indices are refused.
  EXPECT_EQ(dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(400), 1), D3DERR_INVALIDCALL);
  // Samplers here run from 0 to 15 and texture stages from 0 to 7, so 16 and 8 are the first
  // indices past the end.
  EXPECT_EQ(dev->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
  // A null output pointer is answered with an error code; nothing is written through it.
  EXPECT_EQ(dev->GetRenderState(D3DRS_ZENABLE, nullptr), D3DERR_INVALIDCALL);
}

TEST_P(DeviceTest, TransformsLightsMaterialClipPlaneAndScissorAreStored) {
  D3DMATRIX m{};
  // The sixteen floats lie in a row from _11 on. Giving them the values 1 to 16 makes a transposed
  // or shifted element show up in the byte comparison.
  for (int i = 0; i < 16; ++i) (&m._11)[i] = static_cast<float>(i + 1);
  // Each transform is read before it is written, because its starting value must be the identity
  // matrix; two elements are sampled for that.
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE1}) {
    D3DMATRIX out{};
    ASSERT_EQ(dev->GetTransform(t, &out), D3D_OK);
    EXPECT_EQ(out._11, 1.0f);
    EXPECT_EQ(out._12, 0.0f);
    ASSERT_EQ(dev->SetTransform(t, &m), D3D_OK);
    ASSERT_EQ(dev->GetTransform(t, &out), D3D_OK);
    EXPECT_EQ(std::memcmp(&out, &m, sizeof(m)), 0);
  }
  // The value 5 falls in the gap between the projection and the first texture transform, so it
  // names no matrix.
  EXPECT_EQ(dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(5), &m), D3DERR_INVALIDCALL);

  D3DLIGHT9 light{};
  // A light has no readable value until it is set or enabled. Light 3 can then be set without
  // lights 0 to 2 existing.
  EXPECT_EQ(dev->GetLight(3, &light), D3DERR_INVALIDCALL);
  light.Type = D3DLIGHT_POINT;
  light.Range = 42.0f;
  ASSERT_EQ(dev->SetLight(3, &light), D3D_OK);
  D3DLIGHT9 back{};
  ASSERT_EQ(dev->GetLight(3, &back), D3D_OK);
  EXPECT_EQ(back.Range, 42.0f);
  BOOL on = TRUE;
  ASSERT_EQ(dev->GetLightEnable(3, &on), D3D_OK);
  // Setting a light's properties does not switch it on; that takes a separate LightEnable call.
  EXPECT_FALSE(on);
  // Enabling a light never set gives it the default directional light.
  ASSERT_EQ(dev->LightEnable(5, TRUE), D3D_OK);
  ASSERT_EQ(dev->GetLight(5, &back), D3D_OK);
  EXPECT_EQ(back.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(back.Direction.z, 1.0f);
  ASSERT_EQ(dev->GetLightEnable(5, &on), D3D_OK);
  EXPECT_TRUE(on);

  D3DMATERIAL9 mat{};
  mat.Power = 7.0f;
  ASSERT_EQ(dev->SetMaterial(&mat), D3D_OK);
  D3DMATERIAL9 mback{};
  ASSERT_EQ(dev->GetMaterial(&mback), D3D_OK);
  EXPECT_EQ(mback.Power, 7.0f);

  const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
  float pback[4] = {};
  ASSERT_EQ(dev->SetClipPlane(0, plane), D3D_OK);
  ASSERT_EQ(dev->GetClipPlane(0, pback), D3D_OK);
  EXPECT_EQ(pback[3], -2.0f);
  // There are six user clip planes, numbered 0 to 5, so 6 is refused.
  EXPECT_EQ(dev->SetClipPlane(6, plane), D3DERR_INVALIDCALL);

  RECT r{};
  // The scissor rectangle starts out covering the whole 64 x 48 back buffer.
  ASSERT_EQ(dev->GetScissorRect(&r), D3D_OK);
  EXPECT_EQ(r.right, 64);
  EXPECT_EQ(r.bottom, 48);
  const RECT s{1, 2, 3, 4};
  ASSERT_EQ(dev->SetScissorRect(&s), D3D_OK);
  ASSERT_EQ(dev->GetScissorRect(&r), D3D_OK);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.bottom, 4);
}

TEST_P(DeviceTest, ViewportFollowsTheRenderTargetAndRefusesToLeaveIt) {
  D3DVIEWPORT9 vp{};
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 64u);
  EXPECT_EQ(vp.Height, 48u);
  // The right edge would be 10 + 60 = 70, past the 64-pixel target; the height fits, so the
  // refusal comes from the width alone.
  const D3DVIEWPORT9 big{10, 10, 60, 10, 0.0f, 1.0f};
  EXPECT_EQ(dev->SetViewport(&big), D3DERR_INVALIDCALL);
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, rt), D3D_OK);
  // Binding a new target replaces the viewport with the target's full size, so a caller who wants
  // a smaller one has to set it after SetRenderTarget.
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 16u);
  EXPECT_EQ(vp.Height, 8u);
  // Slot 0 must hold a target. The way to stop using rt is to bind another surface, here the back
  // buffer.
  EXPECT_EQ(dev->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, bb), D3D_OK);
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 64u);
  bb->Release();
  rt->Release();
}

TEST_P(DeviceTest, BindingsHoldReferencesAndDrawingFromMemoryUnbindsStreamZero) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(TLVertex), 0, 0x144, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, vb, 0, sizeof(TLVertex)), D3D_OK);
  // Release returns the remaining count, so an AddRef followed by a Release reads it without
  // changing it.
  vb->AddRef();
  EXPECT_EQ(vb->Release(), 2u);  // ours and the device's
  IDirect3DVertexBuffer9* out = nullptr;
  UINT offset = 1, stride = 0;
  ASSERT_EQ(dev->GetStreamSource(0, &out, &offset, &stride), D3D_OK);
  EXPECT_EQ(out, vb);
  EXPECT_EQ(stride, sizeof(TLVertex));
  // GetStreamSource hands out a reference of its own. Unless it is given back here, the final
  // count of zero below is not reached.
  out->Release();
  TLVertex q[4];
  Quad(q, 0, 0, 4, 4, 0xFFFFFFFF);
  ASSERT_EQ(dev->SetFVF(0x144), D3D_OK);
  // Drawing from caller memory clears stream 0 and with it the device's reference to the buffer,
  // which leaves just the test's own.
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  ASSERT_EQ(dev->GetStreamSource(0, &out, &offset, &stride), D3D_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(vb->Release(), 0u);

  IDirect3DVertexDeclaration9* decl = nullptr;
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
  ASSERT_EQ(dev->SetVertexDeclaration(decl), D3D_OK);
  // A declaration takes the place of the FVF, which then reads as 0; the starting value of 1
  // proves that the getter wrote the zero.
  DWORD fvf = 1;
  ASSERT_EQ(dev->GetFVF(&fvf), D3D_OK);
  EXPECT_EQ(fvf, 0u);
  UINT count = 0;
  // With a null array the call only reports the number of elements. The end marker counts, so two
  // real elements give 3.
  ASSERT_EQ(decl->GetDeclaration(nullptr, &count), D3D_OK);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(dev->SetFVF(0x144), D3D_OK);
  // The pointer starts non-null so that the null answer has to come from the device: setting an
  // FVF has displaced the declaration.
  IDirect3DVertexDeclaration9* current = decl;
  ASSERT_EQ(dev->GetVertexDeclaration(&current), D3D_OK);
  EXPECT_EQ(current, nullptr);
  decl->Release();
}

// --- Resources and copies ---

TEST_P(DeviceTest, TextureLevelsShareTheTextureReferenceCount) {
  IDirect3DTexture9* tex = nullptr;
  // A level count of 0 asks for the full chain. The longer side halves through 64, 32, 16, 8, 4, 2
  // and 1, which makes seven levels, while the height stays at 1 once it gets there.
  ASSERT_EQ(dev->CreateTexture(64, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 7u);
  D3DSURFACE_DESC d{};
  ASSERT_EQ(tex->GetLevelDesc(2, &d), D3D_OK);
  EXPECT_EQ(d.Width, 16u);
  EXPECT_EQ(d.Height, 4u);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(6, &level), D3D_OK);
  EXPECT_EQ(tex->Release(), 1u);  // the level keeps the texture alive
  ASSERT_EQ(level->GetDesc(&d), D3D_OK);
  EXPECT_EQ(d.Width, 1u);
  // The level's release drops the last shared reference, so the texture and its level go together.
  EXPECT_EQ(level->Release(), 0u);
  // tex still holds the address of the texture just destroyed. The refused calls must overwrite it
  // with null, so that a caller cannot mistake it for a new texture.
  EXPECT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &tex, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &tex, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(tex, nullptr);
}

TEST_P(DeviceTest, LockedPixelsSurviveTheRoundTripThroughEveryPool) {
  for (D3DPOOL pool : {D3DPOOL_SYSTEMMEM, D3DPOOL_DEFAULT, D3DPOOL_MANAGED}) {
    // The formats span one to four bytes per pixel, and the odd size of 5 x 3 makes code that
    // confuses the row length with the pitch likely to fail.
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A8L8, D3DFMT_L8, D3DFMT_A8,
                        D3DFMT_R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_R16F}) {
      IDirect3DTexture9* tex = nullptr;
      // In the default pool the texture is created as dynamic so that it can be locked; the other
      // pools need no such flag.
      ASSERT_EQ(dev->CreateTexture(5, 3, 1, pool == D3DPOOL_DEFAULT ? D3DUSAGE_DYNAMIC : 0, f, pool, &tex, nullptr),
                D3D_OK)
          << f;
      const auto* info = sys::gfx::GetFormatInfo(f);
      D3DLOCKED_RECT lr{};
      ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
      for (int y = 0; y < 3; ++y) {
        auto* row = static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch;
        // The pattern changes along the row and from row to row, so data that comes back shifted
        // or with its rows swapped does not match.
        for (int i = 0; i < 5 * info->bytes; ++i) row[i] = static_cast<std::uint8_t>(y * 31 + i * 7 + 3);
      }
      ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
      // Only a sub-rectangle, read-only.
      const RECT r{1, 1, 4, 3};
      ASSERT_EQ(tex->LockRect(0, &lr, &r, D3DLOCK_READONLY), D3D_OK);
      const auto* p = static_cast<const std::uint8_t*>(lr.pBits);
      for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 3 * info->bytes; ++i) {
          // The locked pointer starts at the rectangle's corner (1, 1), one row down and one pixel
          // in. With four bytes per pixel its first byte is therefore 1 * 31 + 4 * 7 + 3 = 62.
          const int expected = (y + 1) * 31 + (i + info->bytes) * 7 + 3;
          // Half floats written as arbitrary bits may come back normalised.
          if (f == D3DFMT_R16F) continue;
          ASSERT_EQ(p[y * lr.Pitch + i], static_cast<std::uint8_t>(expected)) << "format " << f << " pool " << pool;
        }
      }
      EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
      ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
      // Lock and unlock must pair up: a second unlock is refused just as a second lock was.
      EXPECT_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);
      tex->Release();
    }
  }
}

// Large memory surfaces hand their storage on to the next one: it must start
// cleared again, whatever the last one held.
TEST_P(DeviceTest, ALargeSurfaceStartsClearedAfterOneOfItsSizeWasFilled) {
  // The first round sees new storage; the later two can receive the block that the previous round
  // filled with 0xAB.
  for (int round = 0; round < 3; ++round) {
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(lr.pBits);
    // Counting the non-zero bytes gives one failure per round in place of up to 1.2 million.
    std::size_t dirty = 0;
    for (UINT y = 0; y < 480; ++y)
      for (UINT x = 0; x < 640 * 4; ++x) dirty += bytes[static_cast<std::size_t>(y) * lr.Pitch + x] != 0;
    EXPECT_EQ(dirty, 0u) << "round " << round;
    // The 640 * 4 visible bytes of each row are dirtied, so a next surface that skipped its
    // clearing would show them.
    for (UINT y = 0; y < 480; ++y) std::memset(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, 0xAB, 640 * 4);
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
    s->Release();
  }
}

TEST_P(DeviceTest, CopiesMoveTheRightPixels) {
  // A system-memory picture: left half red, right half blue.
  IDirect3DSurface9* sys = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(sys->LockRect(&lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
    for (int x = 0; x < 8; ++x) row[x] = x < 4 ? 0xFFFF0000u : 0xFF0000FFu;
  }
  sys->UnlockRect();

  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
  // Columns 2 to 5 hold two red and two blue pixels. Placed at x = 1 they land in columns 1 to 4,
  // between the green that the fill below leaves at 0 and from 5 on.
  const RECT src{2, 0, 6, 4};
  const POINT at{1, 0};
  ASSERT_EQ(dev->ColorFill(level, nullptr, 0xFF00FF00), D3D_OK);
  ASSERT_EQ(dev->UpdateSurface(sys, &src, level, &at), D3D_OK);
  auto px = Pixels(level);
  const std::uint32_t expectRow[8] = {0xFF00FF00, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF,
                                      0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
  // The check reads row 1; its index starts at 8 because the surface is 8 pixels wide.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(px[8 + x], expectRow[x]) << x;

  // Stretch to a render target twice the size with point filtering.
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  ASSERT_EQ(dev->StretchRect(level, nullptr, rt, nullptr, D3DTEXF_POINT), D3D_OK);
  px = Pixels(rt);
  // Doubling with point filtering repeats each source pixel, so target column x shows source
  // column x / 2; columns 2 and 3, for example, both show source column 1.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(px[3 * 16 + x], expectRow[x / 2]) << x;
  // A partial colour fill and read-back through GetRenderTargetData.
  const RECT fill{4, 2, 6, 5};
  // Right and bottom edges are exclusive: columns 4 and 5 and rows 2 to 4 change. The checks below
  // probe two opposite corners inside and one pixel just beyond each of those edges.
  ASSERT_EQ(dev->ColorFill(rt, &fill, 0x80102030), D3D_OK);
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetRenderTargetData(rt, copy), D3D_OK);
  ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x];
  };
  EXPECT_EQ(pixel(4, 2), 0x80102030u);
  EXPECT_EQ(pixel(5, 4), 0x80102030u);
  EXPECT_EQ(pixel(6, 4), expectRow[3]);
  EXPECT_EQ(pixel(4, 5), expectRow[2]);
  copy->UnlockRect();

  // Rules: sources of UpdateSurface are system memory, rectangles stay inside.
  EXPECT_EQ(dev->UpdateSurface(level, nullptr, rt, nullptr), D3DERR_INVALIDCALL);
  // One column more than the 16-pixel target has. The rectangle is refused as a whole, not trimmed
  // to fit.
  const RECT outside{0, 0, 17, 8};
  EXPECT_EQ(dev->ColorFill(rt, &outside, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->StretchRect(rt, &outside, level, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetRenderTargetData(rt, sys), D3DERR_INVALIDCALL);  // sizes differ
  copy->Release();
  rt->Release();
  level->Release();
  tex->Release();
  sys->Release();
}

TEST_P(DeviceTest, UpdateTextureCopiesEveryLevelAndFaceFromSystemMemory) {
  IDirect3DCubeTexture9* src = nullptr;
  IDirect3DCubeTexture9* dst = nullptr;
  ASSERT_EQ(dev->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &src, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dst, nullptr), D3D_OK);
  for (int f = 0; f < 6; ++f) {
    for (UINT l = 0; l < 2; ++l) {
      D3DLOCKED_RECT lr{};
      // Each face and level gets its own number in its first pixel, for example 0x31 for face 3,
      // level 1, so a copy that lands on the wrong face or level is told apart.
      ASSERT_EQ(src->LockRect(static_cast<D3DCUBEMAP_FACES>(f), l, &lr, nullptr, 0), D3D_OK);
      *static_cast<std::uint32_t*>(lr.pBits) = 0xFF000000u | static_cast<std::uint32_t>(f * 16 + l);
      src->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), l);
    }
  }
  // One call carries over all twelve images, six faces with two levels each.
  ASSERT_EQ(dev->UpdateTexture(src, dst), D3D_OK);
  for (int f = 0; f < 6; ++f) {
    for (UINT l = 0; l < 2; ++l) {
      D3DLOCKED_RECT lr{};
      ASSERT_EQ(dst->LockRect(static_cast<D3DCUBEMAP_FACES>(f), l, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
      EXPECT_EQ(*static_cast<std::uint32_t*>(lr.pBits), 0xFF000000u | static_cast<std::uint32_t>(f * 16 + l));
      dst->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), l);
    }
  }
  // The copy runs from system memory to the default pool; the reverse direction is refused.
  EXPECT_EQ(dev->UpdateTexture(dst, src), D3DERR_INVALIDCALL);
  src->Release();
  dst->Release();
}

TEST_P(DeviceTest, ClearHonoursViewportScissorAndRects) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  // The viewport spans columns 8 to 39 and rows 8 to 23. Its right and bottom edges, 40 and 24,
  // are already outside.
  const D3DVIEWPORT9 vp{8, 8, 32, 16, 0.0f, 1.0f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  // Cut by the viewport, the first rectangle leaves columns and rows 8 to 11, and the second
  // columns 30 to 39 with rows 20 to 23.
  const RECT rects[2] = {{0, 0, 12, 12}, {30, 20, 64, 48}};
  ASSERT_EQ(dev->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  auto px = BackBufferPixels();
  EXPECT_EQ(At(px, 8, 8), 0xFFFFFFFFu);
  EXPECT_EQ(At(px, 11, 11), 0xFFFFFFFFu);
  EXPECT_EQ(At(px, 12, 11), 0xFF000000u);
  EXPECT_EQ(At(px, 7, 8), 0xFF000000u);
  EXPECT_EQ(At(px, 39, 23), 0xFFFFFFFFu);
  EXPECT_EQ(At(px, 40, 23), 0xFF000000u);  // outside the viewport
  EXPECT_EQ(At(px, 39, 24), 0xFF000000u);
  ASSERT_EQ(dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
  // The scissor test and the viewport apply together, so of this 10 x 10 rectangle only columns
  // and rows 8 and 9 are cleared.
  const RECT sc{0, 0, 10, 10};
  ASSERT_EQ(dev->SetScissorRect(&sc), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  px = BackBufferPixels();
  EXPECT_EQ(At(px, 9, 9), 0xFF0000FFu);
  EXPECT_EQ(At(px, 10, 9), 0xFFFFFFFFu);
  // A depth above 1 is refused even though this call clears no depth buffer.
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.5f, 0), D3DERR_INVALIDCALL);
  // A rectangle count without rectangles is contradictory and refused; a full clear passes 0 with
  // null.
  EXPECT_EQ(dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

// The call log writes its lines itself for the common conversions: the
// same text as printf, up to its 255 characters.
TEST(CallLog, LinesReadAsPrintfWritesThem) {
  const std::string wide(300, 'w');
  struct Case {
    unsigned u;
    int d;
    unsigned x;
    std::size_t z;
    const char* s;
  };
  // The rows take the conversions to their limits: the largest unsigned value, the smallest and
  // largest int, the largest size, a string longer than a line and a null string. The smallest int
  // is written as a subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {0u, 0, 0u, 0u, ""},
      {4294967295u, -2147483647 - 1, 0xDEADBEEFu, static_cast<std::size_t>(-1), "name"},
      {7u, 2147483647, 0x1Fu, 12u, wide.c_str()},
      {10u, -1, 0xAu, 100u, nullptr},
  };
  const bool was = sys::gfx::CallRecordingOn();
  sys::gfx::SetCallRecording(true);
  // Taking the log also empties it, so lines recorded earlier cannot get into the comparison.
  sys::gfx::TakeCallLog();
  std::vector<std::string> expected;
  char line[256];
  for (const Case& c : cases) {
    sys::gfx::RecordCall("Call(%u, %d, %x, %08x, %zu, 100%%, %ux)", c.u, c.d, c.x, c.x, c.z, c.u);
    // The C library formats the same arguments into a 256-byte buffer, which leaves 255 characters
    // and a terminator, so an overlong line is cut at the same place in both.
    std::snprintf(line, sizeof line, "Call(%u, %d, %x, %08x, %zu, 100%%, %ux)", c.u, c.d, c.x, c.x, c.z, c.u);
    expected.emplace_back(line);
    sys::gfx::RecordCall("Named(%s, %d, %p)", c.s, c.d, static_cast<const void*>(c.s));
    // Passing null for %s is undefined in standard printf, so the reference substitutes the text
    // that RecordCall is expected to write by itself.
    std::snprintf(line, sizeof line, "Named(%s, %d, %p)", c.s ? c.s : "(null)", c.d, static_cast<const void*>(c.s));
    expected.emplace_back(line);
  }
  // Conversions it does not write itself still go through printf.
  sys::gfx::RecordCall("Scale(%g, %5u)", 0.5, 3u);
  expected.emplace_back("Scale(0.5,     3)");
  EXPECT_EQ(sys::gfx::TakeCallLog(), expected);
  // Recording is a setting shared beyond this test, so the value found at the start is put back.
  sys::gfx::SetCallRecording(was);
}

// A clear to the colour the surface was last cleared to still rewrites
// pixels that a lock, a fill or a copy changed in between.
TEST_P(DeviceTest, ARepeatedClearRewritesPixelsChangedSinceTheLastOne) {
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  IDirect3DSurface9* patch = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &patch, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(patch->LockRect(&lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
    for (int x = 0; x < 4; ++x) row[x] = 0xFF00FF00u;
  }
  patch->UnlockRect();
  // This change touches the single pixel (2, 2), and the other two cover a 4 x 4 corner that
  // includes it, so one probe serves all three.
  const auto lock = [&] {
    D3DLOCKED_RECT l{};
    ASSERT_EQ(bb->LockRect(&l, nullptr, 0), D3D_OK);
    reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(l.pBits) + 2 * l.Pitch)[2] = 0xFF00FF00u;
    bb->UnlockRect();
  };
  const auto fill = [&] {
    const RECT r{0, 0, 4, 4};
    ASSERT_EQ(dev->ColorFill(bb, &r, 0xFF00FF00u), D3D_OK);
  };
  const auto copy = [&] {
    const POINT at{0, 0};
    ASSERT_EQ(dev->UpdateSurface(patch, nullptr, bb, &at), D3D_OK);
  };
  const std::pair<const char*, std::function<void()>> changes[] = {{"lock", lock}, {"fill", fill}, {"copy", copy}};
  for (const auto& [name, change] : changes) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0), D3D_OK);
    change();
    // Seeing the change first matters: if it had never reached the surface, the repeated clear
    // would appear to work with nothing to rewrite.
    EXPECT_EQ(At(BackBufferPixels(), 2, 2), 0xFF00FF00u) << name;
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(At(BackBufferPixels(), 2, 2), 0xFF204060u) << name;
  }
  // A part filled with another colour, then the whole cleared again.
  const RECT part{0, 0, 8, 8};
  // A clear of only part of the surface must not count as its last full colour. Pixel (5, 5) lies
  // in this part but outside the earlier 4 x 4 changes.
  ASSERT_EQ(dev->Clear(1, &part, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(At(BackBufferPixels(), 5, 5), 0xFF204060u);
  patch->Release();
  bb->Release();
}

TEST_P(DeviceTest, ThePngDumpWritesTheBackBuffer) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF80C0FF, 1.0f, 0), D3D_OK);
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "frame.png").string();
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_TRUE(sys::gfx::SaveSurfacePng(dev, bb, path));
  bb->Release();
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A PNG begins with an 8-byte signature and a 25-byte header chunk, 33 bytes together, so a file
  // with image data must be longer. This also keeps the byte indices below in range.
  ASSERT_GT(bytes.size(), 33u);
  // The signature's first byte is not a letter, so the name starts at index 1.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // IHDR: width and height, big-endian.
  EXPECT_EQ(static_cast<unsigned char>(bytes[19]), 64u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[23]), 48u);
}

// --- Failures, loss and reset ---

TEST_P(DeviceTest, InjectedFailuresHitTheNamedCallOnly) {
  // The count of 1 limits the failure to one call, after which the same call works again.
  sys::gfx::FailCall("CreateTexture", E_OUTOFMEMORY, 1);
  // A made-up non-null address shows that a failing creation sets its output to null. It is never
  // dereferenced.
  IDirect3DTexture9* tex = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(tex, nullptr);
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
  tex->Release();
  // Without a count the failure repeats until ClearFailures is called, and calls of other names
  // are not affected.
  sys::gfx::FailCall("GetRenderState", D3DERR_INVALIDCALL);
  DWORD v = 0;
  EXPECT_EQ(dev->GetRenderState(D3DRS_ZENABLE, &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetRenderState(D3DRS_ZENABLE, &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetRenderState(D3DRS_ZENABLE, 0), D3D_OK);
  sys::gfx::ClearFailures();
  EXPECT_EQ(dev->GetRenderState(D3DRS_ZENABLE, &v), D3D_OK);
  // Injection also reaches the Direct3D object, not just the device made from it.
  sys::gfx::FailCall("GetDeviceCaps", D3DERR_NOTAVAILABLE, 1);
  D3DCAPS9 caps{};
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
}

using NullDeviceTest = DeviceTest;

// The log prints states by number and values in hexadecimal. The second SetRenderState changes
// nothing but is still logged, so a caller's redundant calls can be counted.
TEST_P(NullDeviceTest, RecordsEveryCallEvenThoseThatChangeNothing) {
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetTexture(0, nullptr);
  const auto log = sys::gfx::TakeCallLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "SetRenderState(27, 0x1)");
  EXPECT_EQ(log[1], "SetRenderState(27, 0x1)");
  EXPECT_EQ(log[2], "SetTexture(0, (nil))");
}

TEST_P(DeviceTest, ASimulatedLossBlocksPresentAndResetUntilNotReset) {
  // In the lost state Reset fails as well; a caller has to keep polling TestCooperativeLevel until
  // it reports that a reset is possible.
  sys::gfx::SimulateDeviceState(D3DERR_DEVICELOST);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Present keeps answering DEVICELOST even while the level test says DEVICENOTRESET, so Present's
  // result alone does not tell when to reset.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // The successful Reset ends the simulated loss by itself, with no further call to
  // SimulateDeviceState.
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_P(DeviceTest, ResetResizesTheSwapChainAndRestoresDefaultState) {
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
  // The changes go into a copy, leaving the fixture's own parameters as they were.
  D3DPRESENT_PARAMETERS p = pp;
  p.BackBufferWidth = 32;
  p.BackBufferHeight = 16;
  p.AutoDepthStencilFormat = D3DFMT_D16;
  // The reset goes through although a default-pool texture is still alive and bound; the test
  // keeps its reference to see what becomes of the binding.
  ASSERT_EQ(dev->Reset(&p), D3D_OK);
  IDirect3DSurface9* s = nullptr;
  D3DSURFACE_DESC d{};
  ASSERT_EQ(dev->GetRenderTarget(0, &s), D3D_OK);
  s->GetDesc(&d);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Height, 16u);
  s->Release();
  ASSERT_EQ(dev->GetDepthStencilSurface(&s), D3D_OK);
  s->GetDesc(&d);
  EXPECT_EQ(d.Format, D3DFMT_D16);
  s->Release();
  DWORD v = 1;
  ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
  EXPECT_EQ(v, 0u);
  // The variable starts as the texture, so the null read back must have been written by the
  // device.
  IDirect3DBaseTexture9* bound = tex;
  ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
  EXPECT_EQ(tex->Release(), 0u);  // the device let go of it
  D3DVIEWPORT9 vp{};
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 32u);
}

// --- Hardening ---

TEST_P(DeviceTest, DrawsThatWouldReadOutsideTheirBuffersAreRefused) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(TLVertex), 0, 0x144, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
  std::uint16_t* idx = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
  const std::uint16_t values[6] = {0, 1, 2, 2, 1, 4};  // 4 is past the four vertices
  std::memcpy(idx, values, sizeof(values));
  ib->Unlock();
  ASSERT_EQ(dev->SetFVF(0x144), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, vb, 0, sizeof(TLVertex)), D3D_OK);
  ASSERT_EQ(dev->SetIndices(ib), D3D_OK);
  // A strip of two triangles reads four vertices, exactly what the buffer holds. Starting at
  // vertex 1 it would read a fifth.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
  // The first triangle uses indices 0, 1 and 2 and is accepted; adding the second brings in index
  // 4. The values in the index buffer are checked, not just the declared range of four vertices.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  // Two triangles from index 3 need indices 3 to 8, but the buffer ends after the sixth.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
  // The base vertex is added to each index: 2 + 2 = 4 is past the end although the indices
  // themselves are small enough.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 1), D3DERR_INVALIDCALL);
  TLVertex q[4];
  Quad(q, 0, 0, 4, 4, 0xFFFFFFFF);
  // Memory passed by the caller has no size of its own, so the limit is the vertex count given in
  // the call, here 4.
  EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, values, D3DFMT_INDEX16, q, sizeof(TLVertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, values, D3DFMT_INDEX16, q, sizeof(TLVertex)),
            D3D_OK);
  // No vertex format: nothing to draw with.
  IDirect3DVertexDeclaration9* none = nullptr;
  ASSERT_EQ(dev->SetVertexDeclaration(none), D3D_OK);
  ASSERT_EQ(dev->SetFVF(0), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3DERR_INVALIDCALL);
  ib->Release();
  vb->Release();
}

TEST_P(DeviceTest, ResourcesOutlivingTheDeviceStayHarmless) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  // This drops the last reference and destroys the device. The pointer is cleared straight away
  // because it no longer refers to anything.
  dev->Release();
  dev = nullptr;
  D3DLOCKED_RECT lr{};
  // Surviving resources answer with an error once their device is gone, and their reference counts
  // still run down to zero below.
  EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  IDirect3DDevice9* owner = nullptr;
  EXPECT_EQ(rt->GetDevice(&owner), D3DERR_INVALIDCALL);
  EXPECT_EQ(tex->Release(), 0u);
  EXPECT_EQ(rt->Release(), 0u);
}

// The draw observer sees what each draw reads, and the copy log names its
// rectangles.
TEST_P(DeviceTest, TheDrawObserverSeesVerticesTextureAndStates) {
  // The fields match the FVF set below, a transformed position and a colour, so each vertex takes
  // 20 bytes and the observer should report 80 for the quad.
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const V quad[4] = {{0, 0, 0, 1, 0x80FF0000}, {8, 0, 0, 1, 0x80FF0000}, {0, 8, 0, 1, 0x80FF0000},
                     {8, 8, 0, 1, 0x80FF0000}};
  std::vector<sys::gfx::DrawObservation> seen;
  // The lambda captures nothing and so converts to a plain function pointer; the vector reaches it
  // through the context argument.
  sys::gfx::SetDrawObserverForTest(
      [](const sys::gfx::DrawObservation& d, void* context) {
        static_cast<std::vector<sys::gfx::DrawObservation>*>(context)->push_back(d);
      },
      &seen);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  dev->SetRenderState(D3DRS_STENCILREF, 7);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
  sys::gfx::FailCall("DrawPrimitiveUP", E_FAIL, 1);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));  // refused: not seen
  // The observer has to be removed before the vector it writes to goes out of scope. The draw that
  // follows shows that it no longer reports.
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  // Three draws were made: one observed, one failed by injection and one after the observer was
  // removed.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(seen[0].primitives, 2u);
  EXPECT_EQ(seen[0].fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
  ASSERT_EQ(seen[0].vertices.size(), sizeof(quad));
  EXPECT_EQ(std::memcmp(seen[0].vertices.data(), quad, sizeof(quad)), 0);
  EXPECT_EQ(seen[0].texture0, nullptr);
  EXPECT_EQ(seen[0].stencilEnable, 1u);
  EXPECT_EQ(seen[0].stencilRef, 7u);
  EXPECT_EQ(seen[0].alphaBlend, 1u);

  IDirect3DSurface9* a = nullptr;
  IDirect3DSurface9* b = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &a, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &b, nullptr), D3D_OK);
  // Recording is switched on here for both back ends, and the lines logged so far are thrown away.
  sys::gfx::SetCallRecording(true);
  sys::gfx::TakeCallLog();
  const RECT from{0, 0, 8, 4};
  dev->StretchRect(a, &from, b, nullptr, D3DTEXF_LINEAR);
  const std::vector<std::string> log = sys::gfx::TakeCallLog();
  // This returns recording to what the fixture's tests rely on: on for the Null device, off for
  // OpenGL.
  sys::gfx::SetCallRecording(!Gl());
  // A null rectangle is logged as the word full, and the filter by its number.
  EXPECT_EQ(log, std::vector<std::string>{"StretchRect(0,0,8,4, full, 2)"});
  a->Release();
  b->Release();
}

// The exact log text is checked on the Null device alone, while the general suite below runs on
// both back ends.
INSTANTIATE_TEST_SUITE_P(Null, NullDeviceTest, ::testing::Values(sys::gfx::Backend::Null),
                         [](const auto& info) { return std::string(BackendName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Backends, DeviceTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

// --- Headless contexts on one thread ---

// Each headless device makes its own context current before its calls; the
// one made current last is remembered rather than asked for. Another
// device's calls, and a context that comes and goes in between, must still
// leave every call in its own device's context.
TEST(HeadlessContexts, EachDeviceDrawsIntoItsOwnContext) {
  sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  IDirect3D9Ex* d3d = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedPresent(D3DFMT_D24S8);
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  IDirect3DDevice9Ex* devices[2] = {};
  for (IDirect3DDevice9Ex*& d : devices) {
    // Creation takes the parameters through a non-const pointer, so each device gets its own copy.
    D3DPRESENT_PARAMETERS p = pp;
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x46, &p, nullptr, &d), D3D_OK);
  }
  auto centre = [](IDirect3DDevice9Ex* d) {
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    std::vector<std::uint32_t> px;
    UINT w = 0, h = 0;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(d, bb, &px, &w, &h));
    bb->Release();
    // Pixel (8, 8) lies inside the part that each step clears. The mask drops the alpha byte so
    // that the value compares with the 24-bit colours below, and a read-back of the wrong size
    // returns a marker that matches none of them.
    return px.size() == 256 ? px[8 * 16 + 8] & 0xFFFFFFu : 0xDEADu;
  };
  // The order switches between the devices and also repeats one, both with and without a passing
  // context, so a wrongly remembered context shows up as a stale or misplaced colour.
  const struct {
    int device;
    D3DCOLOR colour;
    bool passing_context;  // a context made current and gone before the clear
  } steps[] = {{0, 0xFF0000, false}, {1, 0x0000FF, false}, {0, 0x00FF00, true},
               {1, 0xFFFF00, true},  {1, 0x00FFFF, false}, {0, 0xFF00FF, false}};
  // Device 1 is read in the first step before anything was drawn to it, so zero here also requires
  // a new back buffer to be black.
  D3DCOLOR expected[2] = {};
  for (const auto& step : steps) {
    if (step.passing_context) {
      // The context is destroyed at the end of this block, so by the time of the clear the
      // device's own context is no longer the one made current last.
      auto passing = sys::gfx::CreateGlContext(nullptr);
      ASSERT_TRUE(passing && passing->MakeCurrent());
    }
    // Part of the target, so that the clear reaches GL.
    const RECT middle{4, 4, 12, 12};
    ASSERT_EQ(devices[step.device]->Clear(1, &middle, D3DCLEAR_TARGET, 0xFF000000u | step.colour, 1.0f, 0), D3D_OK);
    expected[step.device] = step.colour;
    // Both devices are checked after each step: a clear in the wrong context would leave one with
    // its old colour and give the other a new one.
    EXPECT_EQ(centre(devices[0]), expected[0]) << std::hex << step.colour;
    EXPECT_EQ(centre(devices[1]), expected[1]) << std::hex << step.colour;
  }
  for (IDirect3DDevice9Ex* d : devices) d->Release();
  d3d->Release();
}

// --- Formats ---

TEST(PixelFormats, ConvertToAndFromArgbLikeTheHardware) {
  struct Case {
    D3DFORMAT format;
    std::uint32_t in, out;
  };
  // Each colour is stored and read back, so the result shows the precision lost. In R5G6B5 green
  // 0x80 keeps its top six bits, 32, which widen to 32 * 4 + 32 / 16 = 130, or 0x82. Formats
  // without alpha read back as opaque, and the one-bit alpha turns 0x7F into 0.
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 0x80112233, 0x80112233}, {D3DFMT_X8R8G8B8, 0x00112233, 0xFF112233},
      {D3DFMT_R5G6B5, 0x12FF8040, 0xFFFF8242},   {D3DFMT_A1R5G5B5, 0x7FFF0000, 0x00FF0000},
      {D3DFMT_X1R5G5B5, 0x00F80808, 0xFFFF0808}, {D3DFMT_A4R4G4B4, 0x8FF01020, 0x88FF1122},
      {D3DFMT_A8, 0x7F123456, 0x7F000000},       {D3DFMT_L8, 0x00FFFFFF, 0xFFFFFFFF},
      {D3DFMT_A8L8, 0x40000000, 0x40000000},     {D3DFMT_A4L4, 0xF0FFFFFF, 0xFFFFFFFF},
      {D3DFMT_R8G8B8, 0x00ABCDEF, 0xFFABCDEF},   {D3DFMT_R16F, 0x00FF0000, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::uint8_t buf[16] = {};
    std::uint32_t back = 0;
    sys::gfx::EncodePixels(c.format, &c.in, buf, 1);
    sys::gfx::DecodePixels(c.format, buf, &back, 1);
    EXPECT_EQ(back, c.out) << "format " << c.format;
  }
  // Rows of the 16-bit and 32-bit texture formats: the native words and back.
  const std::uint32_t row[3] = {0x11223344u, 0xFFEEDDCCu, 0x0F1F2F3Fu};
  // Four bits per channel keep the upper half of each byte, so 0x0F1F2F3F packs to 0x0123, and
  // reading doubles each digit to give 0x00112233.
  std::uint16_t words[3] = {};
  sys::gfx::EncodePixels(D3DFMT_A4R4G4B4, row, words, 3);
  EXPECT_EQ(words[0], 0x1234u);
  EXPECT_EQ(words[1], 0xFEDCu);
  EXPECT_EQ(words[2], 0x0123u);
  std::uint32_t back[3] = {};
  sys::gfx::DecodePixels(D3DFMT_A4R4G4B4, words, back, 3);
  EXPECT_EQ(back[0], 0x11223344u);
  EXPECT_EQ(back[1], 0xFFEEDDCCu);
  EXPECT_EQ(back[2], 0x00112233u);
  std::uint32_t copy[3] = {};
  // Storing as X8R8G8B8 leaves the top byte in place, as reading the same words as A8R8G8B8 shows.
  // It is the X8 read that forces alpha to 0xFF.
  sys::gfx::EncodePixels(D3DFMT_X8R8G8B8, row, copy, 3);
  sys::gfx::DecodePixels(D3DFMT_A8R8G8B8, copy, back, 3);
  EXPECT_EQ(back[2], 0x0F1F2F3Fu);
  sys::gfx::DecodePixels(D3DFMT_X8R8G8B8, copy, back, 3);
  EXPECT_EQ(back[2], 0xFF1F2F3Fu);
  // Both values are powers of two within the half-float range, so the round trip is exact and
  // needs no tolerance.
  EXPECT_EQ(sys::gfx::HalfToFloat(sys::gfx::FloatToHalf(0.5f)), 0.5f);
  EXPECT_EQ(sys::gfx::HalfToFloat(sys::gfx::FloatToHalf(-1024.0f)), -1024.0f);
  // Compressed formats have no entry in the table, so a caller must check for null before using
  // the format's size.
  EXPECT_EQ(sys::gfx::GetFormatInfo(D3DFMT_DXT5), nullptr);
}

}  // namespace
}  // namespace gfxtest
