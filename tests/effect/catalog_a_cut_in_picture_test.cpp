// The cut-in on the headless OpenGL device: a 256 × 512 picture made here
// (red left half, blue right half) drawn at 1280 × 720 and read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "effect/catalog/a/marks.h"
#include "effect/engine/effect_scene.h"
#include "render/d3d_transform.h"
#include "tests/render/render_files.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
const float kUnit[2] = {1.0f, 1.0f};

// The stage runs on a device that draws real pixels. SetUp swaps in this test's pictures and fixes
// the camera, Shot renders one frame, and Red and Blue take a channel out of a read-back pixel.
class CutInPicture : public testsupport::FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    // The stage's picture folder is the demo's: this test's own folder
    // replaces it, with the pictures the cut-in needs.
    namespace fs = std::filesystem;
    const fs::path folder = data.path() / "bmp" / "effect";
    // The link's target has to be read before the link is removed, as the demo path is found
    // nowhere else here. The remove then deletes the link itself and leaves the demo's folder
    // alone.
    const fs::path demo = fs::read_symlink(folder);
    fs::remove(folder);
    fs::create_directories(folder);
    for (const char* name : {"cutin.png", "effect06.png"}) fs::copy_file(demo / name, folder / name);
    // Each half has one nonzero channel, 0xC8 (200), so a single channel tells which half of the
    // picture a pixel came from.
    rendertest::WritePng(data, "bmp/effect/cutin07a.png", 256, 512,
                         [](std::uint32_t x, std::uint32_t) { return x < 128 ? 0xFFC80000u : 0xFF0000C8u; });
    const float eye[3] = {0.0f, 6.0f, -30.0f}, at[3] = {0.0f, 1.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.6f, 16.0f / 9.0f, 0.5f, 200.0f);
    UpdateViewMatrices();
    CEffectScene::Apply();
  }

  // The cut-in drawn alone over black; the picture read back.
  rendertest::Pixels Shot(fx::CCutIn& cut) {
    // Clearing colour and depth makes a shot independent of the one before, so a test can change a
    // field and shoot again.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    cut.Draw();
    device->EndScene();
    return rendertest::ReadBackBuffer(device);
  }
  static int Red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFFu); }
  static int Blue(std::uint32_t p) { return static_cast<int>(p & 0xFFu); }
};

TEST_P(CutInPicture, AStaticCutInIsCentredAtHalfTheWidthAndMirrorsItsPicture) {
  fx::CCutIn cut(7, 0, 0, 1.0f, kOrigin, kUnit, false, false);
  ASSERT_NE(cut.image, nullptr);
  EXPECT_EQ(cut.image->imageWidth, 256u);
  rendertest::Pixels shot = Shot(cut);
  // Centred: 640 ± 256 wide, the full height; red left, blue right.
  EXPECT_NEAR(Red(shot.at(400, 360)), 0xC8, 2) << "the newest sample at full opacity over its ghosts";
  EXPECT_EQ(Blue(shot.at(400, 360)), 0);
  EXPECT_NEAR(Blue(shot.at(880, 100)), 0xC8, 2);
  // The right and left edges are 640 ± 256, so 384 and 896; 370 and 910 lie 14 pixels outside
  // them. The mask drops alpha.
  EXPECT_EQ(shot.at(370, 360) & 0xFFFFFFu, 0u) << "outside the half width";
  EXPECT_EQ(shot.at(910, 360) & 0xFFFFFFu, 0u);
  cut.mirror = 1;
  shot = Shot(cut);
  EXPECT_NEAR(Blue(shot.at(400, 360)), 0xC8, 2) << "mirrored: blue on the left";
  EXPECT_NEAR(Red(shot.at(880, 360)), 0xC8, 2);
  cut.opacity = 0.0f;
  shot = Shot(cut);
  EXPECT_EQ(shot.at(400, 360) & 0xFFFFFFu, 0u) << "opacity 0 draws nothing";
}

TEST_P(CutInPicture, TheFlashPassBrightensAndEveryStateComesBack) {
  fx::CCutIn cut(7, 0, 0, 1.0f, kOrigin, kUnit, false, false);
  // The plain shot comes first, so the states read below are those left after an ordinary draw and
  // the flash draw is compared against them.
  const int plain = Red(Shot(cut).at(400, 360));
  DWORD dest = 0, src = 0, zTest = 0, colourOp = 0;
  device->GetRenderState(D3DRS_DESTBLEND, &dest);
  device->GetRenderState(D3DRS_SRCBLEND, &src);
  device->GetRenderState(D3DRS_ZENABLE, &zTest);
  device->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
  // A nonzero depth, so that a draw which resets the value to 0 instead of restoring it fails the
  // check below.
  QuadDepth = 0.25f;
  cut.flashLevel = 0.5f;
  const int flashed = Red(Shot(cut).at(400, 360));
  // Plain red is about 200, so the flashed pixel must pass 240 and still has room below the 255
  // limit.
  EXPECT_GT(flashed, plain + 40) << "a second pass, MODULATE4X, added";
  DWORD after = 0;
  device->GetRenderState(D3DRS_DESTBLEND, &after);
  EXPECT_EQ(after, dest);
  device->GetRenderState(D3DRS_SRCBLEND, &after);
  EXPECT_EQ(after, src);
  device->GetRenderState(D3DRS_ZENABLE, &after);
  EXPECT_EQ(after, zTest);
  device->GetTextureStageState(0, D3DTSS_COLOROP, &after);
  EXPECT_EQ(after, colourOp);
  EXPECT_FLOAT_EQ(QuadDepth, 0.25f) << "the screen-quad depth read back unchanged";
  // QuadDepth outlives the test, so it goes back to 0 for whatever runs next.
  QuadDepth = 0.0f;
}

INSTANTIATE_TEST_SUITE_P(OpenGL, CutInPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
