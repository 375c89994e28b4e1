/*
 * Sends transforms, camera, viewport, render targets and colour fills through the render wrappers,
 * then checks the device, the copies cached in g_d3dApp and the matrices derived from them. The
 * setters come first, then UpdateViewMatrices, and only then are the combined matrix and its
 * inverse read. The parameterised tests run once on OpenGL and once on the null back end, which
 * draws nothing, so there the fills are judged by the call log.
 */
#include <cmath>
#include <cstring>

#include "render/d3d_transform.h"
#include "tests/render/render_test_app.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

using TransformTest = AppTest;

// Fills the sixteen elements in memory order from _11. The bases 1, 20, 40 and 60 give ranges that
// do not overlap, so a matrix stored in the wrong slot differs in every element.
D3DXMATRIX Numbered(float base) {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) (&m._11)[i] = base + static_cast<float>(i);
  return m;
}

TEST_P(TransformTest, OnlyWorldViewAndProjectionAreCached) {
  const D3DXMATRIX w = Numbered(1), v = Numbered(20), p = Numbered(40), t = Numbered(60);
  ASSERT_EQ(SetDeviceTransform(D3DTS_WORLD, &w), D3D_OK);
  ASSERT_EQ(SetDeviceTransform(D3DTS_VIEW, &v), D3D_OK);
  ASSERT_EQ(SetDeviceTransform(D3DTS_PROJECTION, &p), D3D_OK);
  EXPECT_TRUE(g_d3dApp->world == w);
  EXPECT_TRUE(g_d3dApp->view == v);
  EXPECT_TRUE(g_d3dApp->projection == p);
  ASSERT_EQ(SetDeviceTransform(D3DTS_TEXTURE0, &t), D3D_OK);
  EXPECT_TRUE(g_d3dApp->world == w);
  EXPECT_TRUE(g_d3dApp->view == v);
  EXPECT_TRUE(g_d3dApp->projection == p);
  D3DMATRIX onDevice{};
  ASSERT_EQ(device->GetTransform(D3DTS_TEXTURE0, &onDevice), D3D_OK);
  EXPECT_EQ(std::memcmp(&onDevice, &t, sizeof(t)), 0);
  ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &onDevice), D3D_OK);
  EXPECT_EQ(std::memcmp(&onDevice, &v, sizeof(v)), 0);
}

TEST_P(TransformTest, CameraPerspectiveAndViewportFeedTheDerivedMatrices) {
  const float eye[3] = {0, 5, -20}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  ASSERT_EQ(SetLookAt(eye, at, up), D3D_OK);
  ASSERT_EQ(SetPerspectiveFov(0.7853982f, 1280.0f / 720.0f, 1.0f, 2000.0f), D3D_OK);
  const D3DVIEWPORT9 vp{0, 0, 1280, 720, 0.0f, 1.0f};
  ASSERT_EQ(SetDeviceViewport(&vp), D3D_OK);
  UpdateViewMatrices();
  D3DApplication& a = *g_d3dApp;
  D3DXMATRIX expectProj;
  D3DXMatrixPerspectiveFovLH(&expectProj, 0.7853982f, 1280.0f / 720.0f, 1.0f, 2000.0f);
  EXPECT_TRUE(a.projection == expectProj);
  EXPECT_EQ(a.fovY, 0.7853982f);
  EXPECT_NEAR(a.viewDir[1], -5 / std::sqrt(425.0), 1e-6);
  EXPECT_NEAR(a.viewDir[2], 20 / std::sqrt(425.0), 1e-6);
  // pixelsPerUnit: the screen offset of view-space (1, 1, 1/_34) = (1, 1, 1).
  const double expectPpu = 640.0 * (expectProj._11 + expectProj._21 + expectProj._31 + expectProj._41) /
                           (expectProj._14 + expectProj._24 + 1.0 + expectProj._44);
  // In this projection only _11 survives in the numerator and the denominator is 1, so the value
  // is 640 * 1.358, about 869.
  EXPECT_NEAR(a.pixelsPerUnit, expectPpu, 1e-3);
  // Half the size scales clip space to pixels, with y negated because screen y grows downward; the
  // fourth row moves the origin to the centre.
  EXPECT_EQ(a.viewportMatrix._11, 640.0f);
  EXPECT_EQ(a.viewportMatrix._22, -360.0f);
  EXPECT_EQ(a.viewportMatrix._41, 640.0f);
  EXPECT_EQ(a.viewportMatrix._42, 360.0f);
  ASSERT_EQ(a.inverseValid, &a.inverseViewProjViewport);
  // The look-at point lands in the middle of the screen and comes back.
  const D3DXVECTOR3 target(0, 0, 0);
  D3DXVECTOR3 screen, world;
  D3DXVec3TransformCoord(&screen, &target, &a.viewProjViewport);
  EXPECT_NEAR(screen.x, 640, 1e-3);
  EXPECT_NEAR(screen.y, 360, 1e-3);
  D3DXVec3TransformCoord(&world, &screen, a.inverseValid);
  EXPECT_NEAR(world.y, 0, 1e-3);
  // A viewport without size makes the product singular.
  const D3DVIEWPORT9 empty{0, 0, 0, 0, 0.0f, 1.0f};
  SetDeviceViewport(&empty);
  UpdateViewMatrices();
  // The pointer was set after the first update, so null here shows that a failed inversion clears
  // it and does not leave the old inverse in use.
  EXPECT_EQ(a.inverseValid, nullptr);
}

TEST_P(TransformTest, SettingTheBackBufferReloadsTheFullViewport) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(256, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                  nullptr),
            D3D_OK);
  ASSERT_EQ(D3D_SetRenderTarget(target), D3D_OK);
  EXPECT_EQ(g_d3dApp->viewport.Width, 256u);
  EXPECT_EQ(g_d3dApp->viewport.Height, 128u);
  ASSERT_EQ(D3D_SetRenderTarget(nullptr), D3D_OK);
  EXPECT_EQ(g_d3dApp->viewport.Width, 1280u);
  EXPECT_EQ(g_d3dApp->viewport.Height, 720u);
  lines.clear();
  sys::gfx::FailCall("SetRenderTarget", D3DERR_INVALIDCALL, 1);
  EXPECT_EQ(D3D_SetRenderTarget(target), D3DERR_INVALIDCALL);
  EXPECT_TRUE(Logged("D3D_SetRenderTarget: D3DERR_INVALIDCALL")) << LinesText();
  target->Release();
}

TEST_P(TransformTest, PullTowardCameraStopsAtFiveAndPushesAwayWhenNegative) {
  const float eye[3] = {0, 0, 0}, at[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  SetLookAt(eye, at, up);
  struct Case {
    float z, size, distance;
    // The expected return value, which is not proof of movement: the third case wants true with
    // position and size unchanged.
    bool moved;
    float wantZ, wantSize;
  };
  // Size follows distance, so the point looks equally large on screen: going from 20 to 10 halves
  // 2 to 1, the floor of 5 gives 2 * 5 / 20 = 0.5, and a push from 10 to 20 doubles 1 to 2.
  const Case cases[] = {
      {20, 2, 10, true, 10, 1},     // plain pull
      {20, 2, 18, true, 5, 0.5f},   // floor of 5
      {3, 2, 1, true, 3, 2},        // already closer than 5: stays
      {10, 1, -10, true, 20, 2},    // negative: pushed away and enlarged
      {10, 1, 0, false, 10, 1},     // nothing to do
  };
  for (const Case& c : cases) {
    float p[3] = {0, 0, c.z};
    float size = c.size;
    EXPECT_EQ(PullTowardCamera(p, &size, c.distance), c.moved);
    EXPECT_NEAR(p[2], c.wantZ, 1e-5);
    EXPECT_NEAR(size, c.wantSize, 1e-5);
  }
  // At the eye there is no direction to pull along and no distance to scale the size by, so the
  // call must decline.
  float atEye[3] = {0, 0, 0};
  float size = 1;
  EXPECT_FALSE(PullTowardCamera(atEye, &size, 1));
}

TEST_P(TransformTest, ColorFillCoversExactlyItsPixelRectangleAtTheQuadDepth) {
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
  const RECT r{100, 50, 110, 54};
  ASSERT_EQ(D3D_ColorFill(&r, 0xFF00FF00), D3D_OK);
  QuadDepth = 0.75f;  // behind the cleared depth: hidden
  const float hidden[4] = {200, 50, 210, 54};
  ASSERT_EQ(D3D_ColorFill(hidden, 0xFFFF0000), D3D_OK);
  QuadDepth = 0.25f;
  const float shown[4] = {300, 50, 310, 54};
  ASSERT_EQ(D3D_ColorFill(shown, 0xFF0000FF), D3D_OK);
  QuadDepth = 0.0f;
  if (!Gl()) {
    // The null back end draws nothing but saw the draw calls.
    const auto log = sys::gfx::TakeCallLog();
    int draws = 0;
    for (const auto& l : log) draws += l == "DrawPrimitiveUP(5, 2, 20)";
    // The fill hidden by depth counts too, as the depth test takes place after the draw call is
    // issued.
    EXPECT_EQ(draws, 3);
    return;
  }
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  std::vector<std::uint32_t> px;
  UINT w = 0, h = 0;
  ASSERT_TRUE(sys::gfx::ReadSurfacePixels(device, bb, &px, &w, &h));
  bb->Release();
  // Captures by reference, so after the second read it indexes the new pixels with the new width.
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; };
  // Scans a border of two pixels around the rectangle: the left and top edges are filled, the
  // right and bottom ones are not, which makes 10 by 4 green pixels.
  for (int y = 48; y < 56; ++y) {
    for (int x = 98; x < 112; ++x) {
      const bool inside = x >= 100 && x < 110 && y >= 50 && y < 54;
      ASSERT_EQ(at(x, y), inside ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
    }
  }
  EXPECT_EQ(at(205, 52), 0xFF000000u);
  EXPECT_EQ(at(305, 52), 0xFF0000FFu);
  // Without a rectangle the whole back buffer is filled.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // The cast picks the overload; a bare nullptr would fit both the RECT and the float version.
  ASSERT_EQ(D3D_ColorFill(static_cast<const RECT*>(nullptr), 0xFF123456), D3D_OK);
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_TRUE(sys::gfx::ReadSurfacePixels(device, bb, &px, &w, &h));
  bb->Release();
  EXPECT_EQ(at(0, 0), 0xFF123456u);
  EXPECT_EQ(at(1279, 719), 0xFF123456u);
}

TEST_P(TransformTest, ColorFillFailuresAreLogged) {
  lines.clear();
  // One failed device call must produce two log lines, one from D3D_SetTexture and one from the
  // fill.
  sys::gfx::FailCall("SetTexture", D3DERR_INVALIDCALL, 1);
  EXPECT_EQ(D3D_ColorFill(static_cast<const float*>(nullptr), 0), D3DERR_INVALIDCALL);
  EXPECT_TRUE(Logged("D3D_SetTexture: D3DERR_INVALIDCALL")) << LinesText();
  EXPECT_TRUE(Logged("D3D_ColorFill: D3DERR_INVALIDCALL")) << LinesText();
  lines.clear();
  sys::gfx::FailCall("GetBackBuffer", D3DERR_NOTAVAILABLE, 1);
  EXPECT_EQ(D3D_ColorFill(static_cast<const float*>(nullptr), 0), D3DERR_NOTAVAILABLE);
  EXPECT_TRUE(Logged("D3D_ColorFill: D3DERR_NOTAVAILABLE")) << LinesText();
}

TEST(DefaultCamera, LookAtCameraOrbitsTheTargetAndTheProjectionIsShared) {
  const DefaultCameraRecord saved = DefaultCamera;
  // Target, yaw, pitch and distance: the eye should stand 10 * sin(0.25), about 2.47, above the
  // target's y of 2.
  DefaultCamera = {{1, 2, 3}, 0.5f, 0.25f, 10};
  std::shared_ptr<D3DXMATRIX> view = LookAtCamera();
  EXPECT_EQ(view, DefaultViewMatrix());
  EXPECT_NE(view.get(), identity_matrix_ptr().get());
  // The eye is at the given distance from the target.
  D3DXMATRIX inv;
  ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, view.get()), nullptr);
  // The fourth row of an inverted view matrix is the eye position in world space.
  const D3DXVECTOR3 eye(inv._41, inv._42, inv._43), target(1, 2, 3);
  const D3DXVECTOR3 d = eye - target;
  EXPECT_NEAR(D3DXVec3Length(&d), 10, 1e-4);
  // Pitch raises the eye above the target; yaw turns it about y.
  EXPECT_NEAR(eye.y - 2, 10 * std::sin(0.25), 1e-4);
  std::shared_ptr<D3DXMATRIX> proj = BuildDefaultProjection();
  D3DXMATRIX want;
  D3DXMatrixPerspectiveFovLH(&want, DefaultPerspective.fovY, 1.0f, 1.0f, 2000.0f);
  EXPECT_TRUE(*proj == want);
  // The identity constant never changes through a unique copy.
  std::shared_ptr<D3DXMATRIX> copy = make_unique_matrix(identity_matrix_ptr());
  copy->_11 = 5;
  EXPECT_EQ(identity_matrix_ptr()->_11, 1.0f);
  // The camera record is global, and LookAtCamera must run again so that the shared view matrix
  // matches the restored record.
  DefaultCamera = saved;
  LookAtCamera();
}

INSTANTIATE_TEST_SUITE_P(Backends, TransformTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null), BackendName);

}  // namespace
}  // namespace rendertest
