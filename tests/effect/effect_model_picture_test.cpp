// Effect models and ribbons on the headless OpenGL device against their
// golden pictures: a graded cone and a clipped dome; a lightning run at
// mid-life, a beam with its head sprite and a thunder ball after 0.3 s,
// from a fixed seed and fixed steps, with the demo's effect pictures.
#include <cmath>

#include "effect/engine/effect_model.h"
#include "effect/engine/lightning.h"
#include "render/render_state.h"
#include "tests/effect/billboard_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

// Draws the effects a test has created and reads the finished frame back. SetUp fixes the camera
// and Render the blend and light states, so both pictures are taken under the same conditions. The
// demo member is built with the fixture, before SetUp runs, so effect pictures are already looked
// up in the demo's folder.
class ModelPicture : public BillboardTest {
 protected:
  void SetUp() override {
    BillboardTest::SetUp();
    const float eye[3] = {0.0f, 3.0f, -12.0f}, at[3] = {0.0f, 0.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.9f, 1280.0f / 720.0f, 0.5f, 100.0f);
    CEffectScene::Apply();
  }
  rendertest::Pixels Render() {
    // The background is opaque black, which lets a test take a pixel with zero colour bits as one
    // that nothing was drawn on.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    {
      using namespace varune::graphic;
      // The guards sit in a block of their own so that their destructors run, in reverse order,
      // before EndScene.
      render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
      render_state_guard<D3DRS_LIGHTING> lighting;
      render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
      render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      // The 5 is the number the models and the head sprite are created with.
      DrawEffects(5, 0xFFFFFFFFu);
    }
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return rendertest::ReadBackBuffer(device);
  }

  // The demo's effect pictures.
  testsupport::ScopedEnv demo{"VARUNE_PROGRAM_DIR", testsupport::source_path("../demo/src/pak").string()};
};

TEST_P(ModelPicture, AGradedConeAndAClippedDome) {
  EffectModelParams p;
  p.position[0] = -2.8f;
  p.position[1] = -1.5f;
  p.scale[0] = p.scale[2] = 1.5f;
  p.scale[1] = 3.5f;
  // Not deleted here: the constructor registers the model, and its life of 10 s outlasts the test.
  auto* cone = new CEffectModel(p, 5, 10.0);
  ASSERT_TRUE(cone->model.BuildShape(32, 0.0f, 1.0f));
  // Ring 0 is the tip (radius 0), so the colour runs from opaque yellow there to half transparent
  // red at the base.
  ASSERT_TRUE(cone->model.SetRingColor(1.0f, 0.95f, 0.4f, 1.0f, 1.0f, 0.1f, 0.0f, 0.5f, EaseRoot2));
  cone->angle = 0.4f;
  p.position[0] = 2.5f;
  p.position[1] = -0.5f;
  p.scale[0] = p.scale[1] = p.scale[2] = 2.2f;
  auto* dome = new CEffectModel(p, 5, 10.0);
  // An arc from 0 to π is a whole sphere; the clip plane makes the dome out of it.
  ASSERT_TRUE(dome->model.BuildArc(32, 12, 0.0f, 3.14159265f));
  ASSERT_TRUE(dome->model.SetRingColor(0.3f, 0.8f, 1.0f, 0.9f, 0.1f, 0.2f, 1.0f, 0.3f, EaseLinear));
  D3DTexture* strands = nullptr;
  ASSERT_TRUE(LoadEffectTexture(strands, "thunder_00"));
  textures.push_back(strands);
  dome->SetTexture(strands);
  dome->textureWindow[2] = 2.0f;  // the strip twice around
  dome->clip = 1;
  dome->clipPlane[1] = 1.0f;
  dome->clipPlane[3] = 0.2f;  // y ≥ −0.2: a little more than the upper half
  // A step of zero runs the update once without ageing anything.
  UpdateEffects(0.0);
  const rendertest::Pixels shot = Render();
  // Below the plane the dome's side is empty; above it it is drawn.
  float sx, sy;
  // Both points lie 1.8 beside the dome's centre, one 1.0 below it and one 1.0 above. 1.8² + 1.0²
  // = 4.24 is less than 2.2² = 4.84, so the unclipped sphere would cover both.
  const float below[3] = {2.5f + 1.8f, -1.5f, 0.0f}, above[3] = {2.5f + 1.8f, 0.5f, 0.0f};
  Project(below, &sx, &sy);
  EXPECT_EQ(shot.at(static_cast<UINT>(sx), static_cast<UINT>(sy)) & 0xFFFFFFu, 0u);
  Project(above, &sx, &sy);
  EXPECT_NE(shot.at(static_cast<UINT>(sx), static_cast<UINT>(sy)) & 0xFFFFFFu, 0u);
  EXPECT_TRUE(testsupport::MatchesGolden("data/effect/golden/models", shot.px, shot.width, shot.height));
}

TEST_P(ModelPicture, ARunABeamAndAThunderBall) {
  // Seeded before the first effect is created, because a draw taken earlier would shift the whole
  // sequence and change the picture.
  varune::global_xorshift_seed(0x01234567u, 0x89ABCDEFu, 0x0F1E2D3Cu, 0x4B5A6978u);
  const float a[3] = {-6.0f, 3.5f, 0.0f}, b[3] = {-1.0f, 2.0f, -1.0f}, c[3] = {5.0f, 3.8f, 0.0f};
  CLightningRun::Create("thunder_00", a, b, c, 0.5f, 0.5f, 0.0f, 24, 0.6);
  auto* beam = new CEffectBeam(0xFFFFFFFFu, 1, 0.4f, 1.0, 0.5f);
  D3DTexture* strands = nullptr;
  ASSERT_TRUE(LoadEffectTexture(strands, "thunder_10"));
  textures.push_back(strands);
  beam->SetTexture(strands);
  beam->uMax = 0.25f;
  D3DTexture* ball = nullptr;
  ASSERT_TRUE(LoadEffectTexture(ball, "ball_02"));
  textures.push_back(ball);
  auto* head = new CBillboard(Param(0.0f, 0.0f, 0.0f, 0.8f, 0xFFC080FFu), 5, 100.0);
  head->SetTexture(ball);
  beam->heads.push_back(head);
  const float centre[3] = {2.5f, 0.0f, 0.0f};
  CThunderBall::Create(centre, 4.0f, 1.2f, 0, 1.0);
  UpdateEffects(0.0);
  // 20 steps of 0.015 s make 0.3 s, half of the run's 0.6. The point is added before each update,
  // so that step already sees it; the path winds about the x axis from x = −5 to 0.7.
  for (int i = 0; i < 20; ++i) {
    const float t = static_cast<float>(i) * 0.15f;
    const float p[3] = {-5.0f + 0.3f * static_cast<float>(i), -1.0f + 1.2f * std::sin(t), std::cos(t)};
    beam->AddPoint(p);
    UpdateEffects(0.015);
  }
  const rendertest::Pixels shot = Render();
  EXPECT_TRUE(testsupport::MatchesGolden("data/effect/golden/lightning", shot.px, shot.width, shot.height));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, ModelPicture, ::testing::Values(sys::gfx::Backend::OpenGL), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
