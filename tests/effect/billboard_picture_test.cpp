// Billboards on the headless OpenGL device: the exact pixels of a screen
// plane, a billboard where the projection formula puts it, and a scene of
// every shape against its golden picture.
#include <cmath>

#include "render/render_state.h"
#include "tests/effect/billboard_fixture.h"
#include "tests/support/golden_image.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

// Runs real draws and hands back their pixels. Each test fills the per-kind managers through
// CVertexMgr::AddBillboard, then calls Render, which steps the effects by zero, draws the managers
// inside one scene and reads the back buffer. The camera from BillboardTest and the states set
// here stay on the device between those steps.
class BillboardPicture : public BillboardTest {
 protected:
  void SetUp() override {
    BillboardTest::SetUp();
    // World quads and triangles may turn either side to the camera, so culling must not drop them.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);  // as the effect layers draw
  }
  // Draws the managers of kinds kindFrom to kindTo in rising order. With depth writes off, later
  // kinds land over earlier ones. The zero step starts new billboards without ageing them, so a
  // test decides by its own updates how old the scene is.
  rendertest::Pixels Render(int kindFrom = 0, int kindTo = 15) {
    UpdateEffects(0.0);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EffectDrawMask = 0xFFFFFFFFu;
    for (int k = kindFrom; k <= kindTo; ++k) {
      // A kind without billboards has no manager, so its entry is null.
      if (EffectVertexMgrs[k]) EffectVertexMgrs[k]->Draw();
    }
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return rendertest::ReadBackBuffer(device);
  }
};

TEST_P(BillboardPicture, AScreenPlaneLightsExactlyItsPixelsWhateverTheCamera) {
  for (float z : {-100.0f, -700.0f}) {
    SetCamera(30.0f, -40.0f, z);
    // Removes the plane of the previous pass, so each camera is judged by a single plane.
    ClearEffects();
    // For a C2DPlane these are pixels: centre 640, 360 with half sizes 64 and 32 gives edges at
    // 576 and 704, 328 and 392.
    BillboardParam p = Param(640.0f, 360.0f, 0.5f);
    p.size[0] = 64.0f;
    p.size[1] = 32.0f;
    CVertexMgr::AddBillboard(new C2DPlane(p, 5, 1.0));
    const rendertest::Pixels shot = Render();
    int wrong = 0;
    // The window reaches 36 pixels past the plane at the sides and 28 above and below, so a plane
    // that is too large or shifted is counted too.
    for (UINT y = 300; y < 420; ++y) {
      for (UINT x = 540; x < 740; ++x) {
        // The right and bottom edges, 704 and 392, lie outside: 128 × 64 pixels are lit.
        const bool inside = x >= 576 && x <= 703 && y >= 328 && y <= 391;
        const std::uint32_t want = inside ? 0xFFFFFFu : 0u;
        if ((shot.at(x, y) & 0xFFFFFFu) != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << z;
  }
}

TEST_P(BillboardPicture, ABillboardLandsWhereTheProjectionPutsIt) {
  const float at[3] = {-40.0f, 25.0f, 60.0f};
  BillboardParam p = Param(at[0], at[1], at[2], 0.8f, 0xFFFFFFFFu);
  CVertexMgr::AddBillboard(new CBillboard(p, 5, 1.0));
  const rendertest::Pixels shot = Render();
  double sx = 0, sy = 0, n = 0;
  for (UINT y = 0; y < shot.height; ++y) {
    for (UINT x = 0; x < shot.width; ++x) {
      // The target was cleared to black and the billboard is white, so the blue byte alone tells
      // them apart.
      if ((shot.at(x, y) & 0xFF) > 128) {
        // Adding 0.5 takes the pixel's centre; the mean of these centres is the billboard's middle
        // on screen.
        sx += x + 0.5;
        sy += y + 0.5;
        n += 1;
      }
    }
  }
  // Stops before the division below if next to nothing was drawn.
  ASSERT_GT(n, 4);
  float px, py;
  Project(at, &px, &py);
  EXPECT_NEAR(sx / n, px, 1.0);
  EXPECT_NEAR(sy / n, py, 1.0);
}

TEST_P(BillboardPicture, EveryShapeInOneSceneMatchesThePicture) {
  D3DTexture* ball = Picture("ball_02", 32, 32, BallPicture(32));
  D3DTexture* firefly = Picture("firefly", 32, 32, FireflyPicture(32));
  D3DTexture* sheet = Picture("sheet", 64, 64, SheetPicture(16));
  ASSERT_TRUE(ball && firefly && sheet);
  SetCamera(0.0f, 40.0f, -120.0f);
  // 300 balls on a turning ring, coloured by their index.
  for (int i = 0; i < 300; ++i) {
    // A step of 4.8° puts 75 balls on a turn, so 300 make four turns while the radius grows from
    // 20 to about 56.
    const float a = static_cast<float>(i) * 0.0837758f;
    const float r = 20.0f + static_cast<float>(i) * 0.12f;
    // For i = 10, red is 530 % 256 = 18 and green is 255 − 310 % 256 = 201.
    const std::uint32_t colour = 0xC0000000u | (static_cast<std::uint32_t>(i * 53 % 256) << 16) |
                                 (static_cast<std::uint32_t>(255 - i * 31 % 256) << 8) | 0x80u;
    auto* b = new CBillboard(Param(r * std::cos(a), -10.0f + static_cast<float>(i % 7), r * std::sin(a), 2.5f, colour),
                             5, 10.0);
    // Every fifth ball changes the texture, which also makes the manager split its batches.
    b->SetTexture(i % 5 == 0 ? firefly : ball);
    CVertexMgr::AddBillboard(b);
  }
  // Sprite-sheet billboards showing frames 0..3 of the sheet's first row.
  for (int i = 0; i < 4; ++i) {
    auto* s = new CBBSprite(Param(-30.0f + 20.0f * static_cast<float>(i), 30.0f, 0.0f, 7.0f), 2, 4.0);
    s->sheet.duration = 1.0;
    s->sheet.columns = 4;
    s->sheet.frameCount = 4;
    s->sheet.cellSize[0] = s->sheet.cellSize[1] = 0.25f;
    // Keeps the four a quarter second apart in the sheet's one-second run.
    s->elapsed = 0.25 * i;
    s->SetTexture(sheet);
    CVertexMgr::AddBillboard(s);
  }
  // A moving billboard that leaves three after-images.
  auto* trail = new CBBAfter(Param(-50.0f, 10.0f, -20.0f, 4.0f, 0xFFFF8040u), 8, 5.0);
  static const float velocity[3] = {40.0f, 0.0f, 0.0f};
  // Each 0.25 s of ageing moves it 10 units, which sets the spacing of the after-images.
  trail->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseLinear, velocity, nullptr, 3);
  trail->SetTexture(ball);
  CVertexMgr::AddBillboard(trail);
  // Two triangles and two flat quads (one turned upright onto x).
  const float up[3] = {0.0f, 1.0f, 0.0f}, side[3] = {1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 2; ++i) {
    auto* t = new CTriangle(Param(40.0f + 15.0f * static_cast<float>(i), -20.0f, 0.0f, 1.0f, 0xFFFFFFFFu), 0, 10.0, up);
    const float v[3][3] = {{-6.0f, 0.0f, 0.0f}, {6.0f, 0.0f, 0.0f}, {0.0f, 10.0f, 0.0f}};
    std::memcpy(t->vertices, v, sizeof v);
    t->colors[0] = 0xFFFF0000u;
    t->colors[1] = 0xFF00FF00u;
    t->colors[2] = 0xFF0000FFu;
    t->orient = static_cast<std::uint8_t>(i);
    // Replaces the axis given to the constructor; the two triangles differ only in x and orient.
    t->axis[0] = 0.0f, t->axis[1] = 0.0f, t->axis[2] = -1.0f;
    CVertexMgr::AddBillboard(t);
  }
  BillboardParam flat = Param(-20.0f, -25.0f, 10.0f, 1.0f, 0xFF40C0FFu);
  flat.size[0] = 12.0f;
  flat.size[1] = 8.0f;
  auto* q = new CPrimitive(flat, 6, 0, up, 0, 10.0);
  q->SetTexture(sheet);
  CVertexMgr::AddBillboard(q);
  flat.position[0] = 20.0f;
  // Orient 1 brings the quad's normal onto the x axis; it has no texture and shows its plain
  // colour.
  CVertexMgr::AddBillboard(new CPrimitive(flat, 6, 1, side, 0, 10.0));
  // Three frames of a quarter second.
  for (int i = 0; i < 3; ++i) UpdateEffects(0.25);
  // The managers' Draw does not set blending itself. Without these guards the balls' transparent
  // rims, which are white in RGB, would show as solid squares. They must live until Render
  // returns.
  varune::graphic::render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
  varune::graphic::render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  varune::graphic::render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const rendertest::Pixels shot = Render();
  EXPECT_TRUE(testsupport::MatchesGolden("data/effect/golden/billboards", shot.px, shot.width, shot.height));
}

// Needs a backend that rasterizes; the Null device only records calls.
INSTANTIATE_TEST_SUITE_P(OpenGL, BillboardPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
