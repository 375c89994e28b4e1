// The shared golden-image comparison, and one real picture of the OpenGL
// device compared through it.
#include "tests/support/golden_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/sys/gfx_test_device.h"
#include "tests/sys/scoped_env.h"

using testsupport::ScopedEnv;

namespace VARUNE_TEST_NS {

// Neighbouring pixels differ by 30 in red or green, so a shifted picture cannot pass for the same
// one. Each channel must stay within its byte: in the 8 by 6 picture the last pixel has red 7 * 30
// = 210 and green 5 * 30 = 150.
std::vector<std::uint32_t> Gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) px[y * w + x] = 0xFF000000u | (x * 30) << 16 | (y * 30) << 8 | 0x40;
  }
  return px;
}

TEST(GoldenImage, RefreshThenCompareWithinAndBeyondTheTolerance) {
  testsupport::TempDir dir;
  const std::string golden = (dir.path() / "pic").string();
  std::vector<std::uint32_t> px = Gradient(8, 6);
  {
    // The variable is set for this block only; the comparison after it must read the file that
    // this call wrote.
    ScopedEnv refresh("VARUNE_REFRESH_FIXTURES", "1");
    EXPECT_TRUE(testsupport::MatchesGolden(golden, px, 8, 6));
  }
  ASSERT_TRUE(std::filesystem::exists(golden + ".png"));
  EXPECT_TRUE(testsupport::MatchesGolden(golden, px, 8, 6));

  px[3] += 2;  // blue + 2: inside the default tolerance
  EXPECT_TRUE(testsupport::MatchesGolden(golden, px, 8, 6));
  px[9] += 0x000500;  // green + 5 at (1,1)
  // Index 20 is 2 * 8 + 4, so (4,2), where red goes from 120 to 129 without carrying into alpha.
  // The blue change at index 3 is still there but within tolerance, so 2 of the 48 pixels are
  // reported.
  px[20] += 0x090000;  // red + 9 at (4,2): the worst
  const ::testing::AssertionResult r = testsupport::MatchesGolden(golden, px, 8, 6);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("2 of 48 pixels"), std::string::npos) << r.message();
  EXPECT_NE(std::string(r.message()).find("worst 9 at (4,2)"), std::string::npos) << r.message();
  // The difference picture takes its name from the golden file but goes under the working
  // directory, not beside it.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::current_path() / "golden-out" / "pic.diff.png"));
  // The tolerance is inclusive: a difference of exactly 9 passes.
  EXPECT_TRUE(testsupport::MatchesGolden(golden, px, 8, 6, {.tolerance = 9}));

  // Alpha counts only when asked for.
  std::vector<std::uint32_t> clear = Gradient(8, 6);
  for (auto& p : clear) p &= 0x00FFFFFFu;
  EXPECT_TRUE(testsupport::MatchesGolden(golden, clear, 8, 6));
}

TEST(GoldenImage, MissingFileWrongSizeAndShortPixelsFail) {
  testsupport::TempDir dir;
  const std::string golden = (dir.path() / "none").string();
  const auto px = Gradient(4, 4);
  // Without the refresh variable a missing picture is a failure, and its message tells how to make
  // one.
  const ::testing::AssertionResult missing = testsupport::MatchesGolden(golden, px, 4, 4);
  EXPECT_FALSE(missing);
  EXPECT_NE(std::string(missing.message()).find("VARUNE_REFRESH_FIXTURES=1"), std::string::npos);
  {
    ScopedEnv refresh("VARUNE_REFRESH_FIXTURES", "1");
    ASSERT_TRUE(testsupport::MatchesGolden(golden, px, 4, 4));
  }
  // First a smaller picture against the 4 by 4 file, then 16 pixels passed off as 4 by 5, which
  // would need 20.
  EXPECT_FALSE(testsupport::MatchesGolden(golden, Gradient(4, 3), 4, 3));
  EXPECT_FALSE(testsupport::MatchesGolden(golden, px, 4, 5));
}

using gfxtest::DeviceTest;
using gfxtest::TLVertex;
using namespace sys::d3d9;

using GoldenDeviceTest = DeviceTest;

// Blended, overlapping quads on the real device: the picture the helper was
// made for.
TEST_P(GoldenDeviceTest, BlendedQuadsMatchTheirPicture) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  // Each quad is weighted by its own alpha over what is already there. The first, with alpha 192
  // of 255 over the clear colour, gives red of about 255 * 0.753 + 32 * 0.247 = 200.
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  TLVertex q[4];
  gfxtest::Quad(q, 4, 4, 40, 30, 0xC0FF4000);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  // The quads overlap in columns 20 to 39 and rows 16 to 29, where the second blends over the
  // first, so the draw order is part of the picture.
  gfxtest::Quad(q, 20, 16, 60, 44, 0x8000C0FF);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const auto px = BackBufferPixels();
  // The path is relative, so the test depends on the working directory.
  EXPECT_TRUE(testsupport::MatchesGolden("data/sys/golden/blended_quads", px, pp.BackBufferWidth,
                                         pp.BackBufferHeight));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, GoldenDeviceTest, ::testing::Values(sys::gfx::Backend::OpenGL),
                         [](const auto& info) { return std::string(gfxtest::BackendName(info.param)); });

}  // namespace
