// The legacy menus' frame textures are loaded again after a device reset:
// start-up registers the restore once however often it asks, shutdown
// removes it.
#include <gtest/gtest.h>

#include "app/services.h"
#include "render/d3d_app.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

class CountingWidgets : public WidgetService {
 public:
  void load_frame_textures() override { ++loads; }
  int loads = 0;
};

TEST(FrameTextureRestore, OneRegistrationReloadsAfterEachResetUntilRemoved) {
  sys::gfx::SelectBackend(sys::gfx::Backend::Null);
  ASSERT_TRUE(D3DApplication::Create(false));
  D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
  ASSERT_EQ(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL), D3D_OK);
  CountingWidgets widgets;
  services().widgets = &widgets;
  RenderService& render = *services().render;

  render.register_frame_texture_restore();
  render.register_frame_texture_restore();
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  EXPECT_EQ(widgets.loads, 1) << "registered once";
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  EXPECT_EQ(widgets.loads, 2);

  render.remove_frame_texture_restore();
  render.remove_frame_texture_restore();
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  EXPECT_EQ(widgets.loads, 2) << "removed at shutdown";
  // A later start registers it again.
  render.register_frame_texture_restore();
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  EXPECT_EQ(widgets.loads, 3);
  render.remove_frame_texture_restore();

  ResetServices();
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
}

}  // namespace VARUNE_TEST_NS
