// The rendering layer's side of the framework library's device port: the
// device, guards that restore what they change and recycle their storage,
// the world-transform reset and the shared identity.
#include "render/graphic_port_registration.h"

#include <cstring>

#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "tests/render/render_test_app.h"
#include "vlib/graphic_port.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

namespace graphic = varune::graphic;

// Checks that the registered port reads and changes the state of the live device. SetUp registers
// it after AppTest has made the device, and TearDown puts the default port back before the app
// goes, because graphic::port() is shared state that would otherwise carry over into the next
// test. Render and Sampler read the device itself, so an expectation sees what a guard did and not
// what it claims.
class GraphicPortTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RegisterGraphicPort();
  }
  void TearDown() override {
    graphic::port() = graphic::default_port();
    AppTest::TearDown();
  }
  DWORD Render(D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    device->GetRenderState(s, &v);
    return v;
  }
  DWORD Sampler(D3DSAMPLERSTATETYPE s) {
    DWORD v = 0;
    device->GetSamplerState(0, s, &v);
    return v;
  }
};

TEST_P(GraphicPortTest, ThePortAnswersWithTheDeviceAndTheSharedIdentity) {
  EXPECT_EQ(graphic::device(), device);
  EXPECT_EQ(graphic::identity_matrix().get(), identity_matrix_ptr().get());
  // The port has to look the device up through g_d3dApp on each call; a pointer kept from
  // registration would still be non-null here.
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  EXPECT_EQ(graphic::device(), nullptr);  // follows the wrapper
}

TEST_P(GraphicPortTest, GuardsPutBackWhatTheyChanged) {
  // Point filtering first, so that LINEAR inside the block is a real change and POINT after it
  // proves the restore.
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  {
    const graphic::guard_ptr g = graphic::filter_guard(D3DTEXF_LINEAR);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(Sampler(D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  }
  EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(Sampler(D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));

  // A blend that is no preset comes back as it was.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX);
  {
    const graphic::guard_ptr g = graphic::blend_guard(2);
    // The expected values come from the port's own preset 2, so the guard is held to raw_blend and
    // not to constants repeated here.
    const auto preset = graphic::raw_blend(2);
    EXPECT_EQ(Render(D3DRS_SRCBLEND), preset->src);
    EXPECT_EQ(Render(D3DRS_DESTBLEND), preset->dest);
    EXPECT_EQ(Render(D3DRS_BLENDOP), preset->op);
  }
  EXPECT_EQ(Render(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_DESTCOLOR));
  EXPECT_EQ(Render(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
  EXPECT_EQ(Render(D3DRS_BLENDOP), static_cast<DWORD>(D3DBLENDOP_MAX));

  // Both start values differ from what flat_draw_state sets, so neither the change nor the restore
  // can pass by accident.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  {
    const graphic::guard_ptr g = graphic::flat_draw_state();
    EXPECT_EQ(Render(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(Render(D3DRS_ZENABLE), 0u);
  }
  EXPECT_EQ(Render(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(Render(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
}

TEST_P(GraphicPortTest, GuardStorageIsReused) {
  const void* first = nullptr;
  {
    const graphic::guard_ptr g = graphic::flat_draw_state();
    // Only the address is kept; it is compared later and never followed once the guard has gone.
    first = g.get();
  }
  for (int frame = 0; frame < 3; ++frame) {
    const graphic::guard_ptr g = graphic::flat_draw_state();
    EXPECT_EQ(g.get(), first);
  }
  // Two alive at once take two blocks; both come back.
  const graphic::guard_ptr a = graphic::filter_guard(D3DTEXF_LINEAR);
  // While a lives its block must not be handed out again. The guards end in reverse order, b
  // before a, so each one undoes its own change.
  const graphic::guard_ptr b = graphic::filter_guard(D3DTEXF_POINT);
  EXPECT_NE(a.get(), b.get());
}

TEST_P(GraphicPortTest, TheWorldTransformGoesBackToTheIdentity) {
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 5.0f, 6.0f, 7.0f);
  ASSERT_EQ(SetDeviceTransform(D3DTS_WORLD, &moved), D3D_OK);
  graphic::reset_world_transform();
  D3DMATRIX world{};
  ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &world), D3D_OK);
  EXPECT_EQ(std::memcmp(&world, world_identity_ptr().get(), sizeof world), 0);
  // The reset has to reach the device and the wrapper's copy in g_d3dApp->world alike. The
  // comparison is by bytes, so even a negative zero would fail it.
  EXPECT_EQ(std::memcmp(&g_d3dApp->world, world_identity_ptr().get(), sizeof world), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, GraphicPortTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null), BackendName);

}  // namespace
}  // namespace rendertest
