// Offscreen frames: what they make, how drawing into one swaps the targets
// and puts them back, the clear colour, and a frame that failed.
#include "rig2d/framework/rig_offscreen_frame.h"

#include "tests/rig2d/rig_device_fixture.h"

namespace rigtest {
namespace VARUNE_TEST_NS {

using rig2d::RigOffscreenFrame_D3D9;

// Takes an offscreen frame through creation, drawing, destruction and failed creation on a device.
// The drawing tests ask the device which surfaces are bound and compare the pointers taken before
// BeginDraw, after it and after EndDraw. Where the backend is not OpenGL the recorded device calls
// are compared as well, while the swap test on OpenGL reads pixels back instead. The drawing tests
// begin the scene before BeginDraw and end it after EndDraw, so the frame has to hand back an open
// scene.
class RigOffscreenFrameTest : public RigDeviceTest {
 protected:
  // GetRenderTarget adds a reference, which is given back at once so that the tests need not. The
  // pointer is meant for comparing, and for a surface the device itself still holds.
  IDirect3DSurface9* Target() {
    IDirect3DSurface9* s = nullptr;
    dev->GetRenderTarget(0, &s);
    if (s) s->Release();
    return s;
  }
  IDirect3DSurface9* Depth() {
    IDirect3DSurface9* s = nullptr;
    dev->GetDepthStencilSurface(&s);
    if (s) s->Release();
    return s;
  }
};

TEST_P(RigOffscreenFrameTest, CreateMakesARenderTargetTextureAndADepthSurfaceOfItsSize) {
  RigOffscreenFrame_D3D9 frame;
  EXPECT_FALSE(frame.IsValid());
  ASSERT_TRUE(frame.CreateFrame(dev, 300, 200));
  EXPECT_TRUE(frame.IsValid());
  EXPECT_EQ(frame.GetBufferWidth(), 300u);
  EXPECT_EQ(frame.GetBufferHeight(), 200u);
  D3DSURFACE_DESC d{};
  ASSERT_EQ(frame.GetTexture()->GetLevelDesc(0, &d), D3D_OK);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  // Masked, because only this one usage bit matters here.
  EXPECT_EQ(d.Usage & D3DUSAGE_RENDERTARGET, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(d.Width, 300u);
  EXPECT_EQ(frame.GetTexture()->GetLevelCount(), 1u) << "a level count of 0 gives one level";
  if (!Gl()) {
    const auto calls = Calls(sys::gfx::TakeCallLog(), {"CreateTexture(", "CreateDepthStencilSurface("});
    ASSERT_EQ(calls.size(), 2u);
    // The 1 after the size is the level count; 0x1, 21 and 0 are the usage, format and pool
    // already checked on the level description.
    EXPECT_EQ(calls[0], "CreateTexture(300, 200, 1, 0x1, 21, 0)");
    EXPECT_EQ(calls[1], "CreateDepthStencilSurface(300, 200, 80, 0, 0, 1)");
  }
  // Made again at another size: the old objects go, the new size is kept.
  ASSERT_TRUE(frame.CreateFrame(dev, 64, 32));
  EXPECT_EQ(frame.GetBufferWidth(), 64u);
  frame.DestroyFrame();
  EXPECT_FALSE(frame.IsValid());
  EXPECT_EQ(frame.GetBufferWidth(), 64u) << "a destroyed frame keeps its size";
}

TEST_P(RigOffscreenFrameTest, DrawingSwapsTheTargetsAndPutsThePreviousOnesBack) {
  RigOffscreenFrame_D3D9 frame;
  ASSERT_TRUE(frame.CreateFrame(dev, 128, 128));
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  IDirect3DSurface9* target = Target();
  IDirect3DSurface9* depth = Depth();
  ASSERT_NE(target, nullptr);
  // A colour unlike the frame's own clear, so that a clear landing on the wrong target would show
  // in the back buffer.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
  // Empties the log, so that the BeginScene and Clear above are not among the calls compared
  // below.
  sys::gfx::TakeCallLog();

  frame.BeginDraw(dev);
  IDirect3DSurface9* level = nullptr;
  // Adds a reference that keeps the surface usable for the pixel read after EndDraw; the Release
  // near the end gives it back.
  ASSERT_EQ(frame.GetTexture()->GetSurfaceLevel(0, &level), D3D_OK);
  EXPECT_EQ(Target(), level);
  EXPECT_NE(Depth(), depth);
  frame.ClearFrame(dev, 1.0f, 0.5f, 0.0f, 1.0f);
  frame.EndDraw(dev);
  EXPECT_EQ(Target(), target);
  EXPECT_EQ(Depth(), depth);
  if (!Gl()) {
    const auto calls = Calls(sys::gfx::TakeCallLog(), {"EndScene(", "BeginScene(", "Clear("});
    // Each swap of targets ends the scene and begins another, hence one pair on either side of the
    // clear. The green of 0.5 becomes 0x7f: 0.5 * 255 = 127.5, cut to 127.
    const std::vector<std::string> expected = {"EndScene()", "BeginScene()", "Clear(0, 0x3, 0xffff7f00, 1, 0)",
                                               "EndScene()", "BeginScene()"};
    EXPECT_EQ(calls, expected);
  } else {
    std::vector<std::uint32_t> px;
    UINT w = 0, h = 0;
    ASSERT_TRUE(sys::gfx::ReadSurfacePixels(dev, level, &px, &w, &h));
    EXPECT_EQ(px[0], 0xFFFF7F00u);
    // First and last pixel together show that the clear reached both ends of the surface.
    EXPECT_EQ(px[w * h - 1], 0xFFFF7F00u);
    ASSERT_TRUE(sys::gfx::ReadSurfacePixels(dev, target, &px, &w, &h));
    EXPECT_EQ(px[0] & 0xFFFFFFu, 0x204060u) << "the back buffer is untouched";
  }
  level->Release();
  // The scene is still begun: the caller ends it.
  EXPECT_EQ(dev->EndScene(), D3D_OK);
}

TEST_P(RigOffscreenFrameTest, AFailedDepthSurfaceLeavesTheFrameInvalidAndDrawingGoesToTheCurrentTarget) {
  RigOffscreenFrame_D3D9 frame;
  // Fails the second of the two creations, so that CreateFrame already has a texture to give back.
  sys::gfx::FailCall("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY, 1);
  EXPECT_FALSE(frame.CreateFrame(dev, 256, 256));
  EXPECT_FALSE(frame.IsValid());
  EXPECT_EQ(frame.GetTexture(), nullptr) << "the texture is released";
  sys::gfx::FailCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
  EXPECT_FALSE(frame.CreateFrame(dev, 256, 256));
  EXPECT_FALSE(frame.IsValid());

  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  IDirect3DSurface9* target = Target();
  sys::gfx::TakeCallLog();
  frame.BeginDraw(dev);
  EXPECT_EQ(Target(), target);
  frame.EndDraw(dev);
  if (!Gl()) {
    // An invalid frame must leave the scene unbroken too, not just the target.
    EXPECT_TRUE(Calls(sys::gfx::TakeCallLog(), {"EndScene(", "BeginScene(", "SetRenderTarget("}).empty());
  }
  EXPECT_EQ(dev->EndScene(), D3D_OK);
}

INSTANTIATE_TEST_SUITE_P(Backends, RigOffscreenFrameTest,
                         ::testing::Values(sys::gfx::Backend::Null, sys::gfx::Backend::OpenGL), RigBackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace rigtest
