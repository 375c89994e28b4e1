// The demo's rule transition effect on OpenGL headless: screen-position
// vertices land on the pixels the fixed-function stages give them, and
// the layer shows where the rule is below the vertex alpha.
#include "render/effect.h"

#include "render/texture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

// Checks after each test that no effect outlived the device. The count is taken once the base
// class has shut down, so effects must be released by the test or by that shutdown.
class TransitionEffect : public AppTest {
 protected:
  void TearDown() override {
    AppTest::TearDown();
    EXPECT_EQ(EffectCount(), 0u);
  }
};

// The order of the fields is fixed by the vertex format given to SetFVF: position with rhw, then
// the diffuse colour, then two texture coordinate pairs. sizeof(V2) is the stride, so no field can
// be added or moved alone.
struct V2 {
  float x, y, z, rhw;
  D3DCOLOR c;
  float u0, v0, u1, v1;
};

TEST_P(TransitionEffect, RevealsTheLayerBelowTheProgressOnDirect3DPixels) {
  const std::string path = testsupport::source_path("../demo/src/pak/shader/transition.fx").string();
  D3DEffect* e = nullptr;
  ASSERT_EQ(CreateEffect(&e, path.c_str()), D3D_OK) << LinesText();
  ID3DXEffect* fx = e->effect;
  const D3DXHANDLE technique = fx->GetTechniqueByName("universal");
  ASSERT_NE(technique, nullptr);
  ASSERT_NE(fx->GetParameterByName(nullptr, "Smooth"), nullptr);

  D3DTexture *layer = nullptr, *rule = nullptr;
  // White, so that multiplying by the layer leaves the vertex colour unchanged and the expected
  // pixels are exactly 0xFF8000.
  ASSERT_EQ(CreateBlankTexture(&layer, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_EQ(layer->ColorFill(nullptr, 0xFFFFFFFF), D3D_OK);
  // Rule 0 on the left half, 1 on the right.
  ASSERT_EQ(CreateBlankTexture(&rule, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
  const RECT left{0, 0, 1, 1}, right{1, 0, 2, 1};
  ASSERT_EQ(rule->ColorFill(&left, 0xFF000000), D3D_OK);
  ASSERT_EQ(rule->ColorFill(&right, 0xFFFFFFFF), D3D_OK);

  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ASSERT_EQ(fx->SetTechnique(technique), D3D_OK);
  ASSERT_EQ(e->Begin(), D3D_OK);
  ASSERT_EQ(fx->BeginPass(0), D3D_OK);
  // Set inside the pass, so CommitChanges must follow before the draw; otherwise the pass would
  // still run with the old value.
  fx->SetFloat(fx->GetParameterByName(nullptr, "Smooth"), 0.2f);
  fx->CommitChanges();
  device->SetTexture(0, layer->texture);
  device->SetTexture(1, rule->texture);
  // With linear filtering the two texels of the rule would blend across the middle and blur the
  // edge between shown and hidden.
  device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Pixels 10..19 by 5..9 at progress 0.5 (alpha 128): the rule's dark
  // half shows, the bright half does not.
  const D3DCOLOR c = 0x80FF8000;
  // Direct3D 9 puts pixel centres at whole coordinates, so edges at 9.5 and 19.5 take in columns
  // 10 to 19. The corners go in strip order: top left, top right, bottom left, bottom right.
  const V2 quad[4] = {{9.5f, 4.5f, 0.1f, 1, c, 0, 0, 0, 0},
                      {19.5f, 4.5f, 0.1f, 1, c, 1, 0, 1, 0},
                      {9.5f, 9.5f, 0.1f, 1, c, 0, 1, 0, 1},
                      {19.5f, 9.5f, 0.1f, 1, c, 1, 1, 1, 1}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V2)), D3D_OK);
  fx->EndPass();
  ASSERT_EQ(e->End(), D3D_OK);
  // A bound texture is still referenced by the device, so both stages are cleared before the
  // releases below.
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);

  const Pixels p = ReadBackBuffer(device);
  // The area reaches two columns to the left and right of the quad and two rows above it, so a
  // quad shifted by one pixel fails too.
  for (int y = 3; y < 11; ++y) {
    for (int x = 8; x < 22; ++x) {
      // Columns 10 to 14 are the half where the rule is 0. Alpha is masked off in the comparison,
      // which looks at colour alone.
      const bool shown = x >= 10 && x < 15 && y >= 5 && y < 10;
      ASSERT_EQ(p.at(x, y) & 0xFFFFFFu, shown ? 0xFF8000u : 0u) << x << "," << y;
    }
  }
  layer->Release();
  rule->Release();
  e->Release();
}

// Pixels are what this test is about, so it runs on OpenGL alone.
INSTANTIATE_TEST_SUITE_P(OpenGL, TransitionEffect, ::testing::Values(sys::gfx::Backend::OpenGL),
                         [](const ::testing::TestParamInfo<sys::gfx::Backend>&) { return std::string("OpenGL"); });

}  // namespace VARUNE_TEST_NS
}  // namespace rendertest
