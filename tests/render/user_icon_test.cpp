// Icon strips: cells by index, filters by size, the program's user icon as
// scripts load, query and release it, the user-icon map, and the scripts'
// port over them.
#include "render/user_icon.h"

#include <gtest/gtest.h>

#include "render/texture.h"
#include "tests/render/font_fixture.h"
#include "tests/render/render_files.h"
#include "tests/support/temp_dir.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

// A 256 x 128 strip whose 32-pixel cells differ: red = column x 30,
// green = row x 60.
std::uint32_t CellColour(std::uint32_t column, std::uint32_t row) {
  return 0xFF000000u | (column * 30u) << 16 | (row * 60u) << 8;
}

// Writes a new strip for each test into a temporary directory. At 32 pixels a cell it has 256 / 32
// = 8 columns and 128 / 32 = 4 rows.
class UserIconTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    strip = WritePng(dir, "bmp/icons.png", 256, 128,
                     [](std::uint32_t x, std::uint32_t y) { return CellColour(x / 32, y / 32); });
  }
  void TearDown() override {
    MipMapAllowed = 1;
    FontTest::TearDown();
  }
  // Reads the first stage's sampler state after a Draw, which shows the filters chosen even on a
  // backend without pixels.
  DWORD Sampler(D3DSAMPLERSTATETYPE type) {
    DWORD v = 0;
    device->GetSamplerState(0, type, &v);
    return v;
  }
  testsupport::TempDir dir;
  std::string strip;
};

TEST_P(UserIconTest, CellsAreCountedRowByRowAndDrawnAtTheirSizeWithPointFiltering) {
  D3DFont_UserIcon icon(strip.c_str(), 32);
  ASSERT_NE(icon.texture, nullptr);
  EXPECT_EQ(icon.columns, 8);
  EXPECT_EQ(icon.rows, 4);
  EXPECT_EQ(icon.size, 32);
  EXPECT_EQ(icon.texture->Texture2D()->GetLevelCount(), 3u);  // mip levels while allowed
  PrepareTextDrawing();
  // 32 x 32 on the screen is the size of a cell, so texels map one to one and point filtering
  // keeps them exact.
  const float exact[4] = {100, 100, 132, 132};
  ASSERT_EQ(icon.Draw(exact, 9, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(Sampler(D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(Sampler(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
  if (Gl()) {
    const Pixels p = ReadBackBuffer(device);
    // 9 % 8 = 1 and 9 / 8 = 1. Both this pixel and the one near the far corner must have the
    // cell's colour, so no neighbouring cell shows at the edges.
    EXPECT_EQ(p.at(101, 101), CellColour(1, 1));  // index 9: column 1, row 1
    EXPECT_EQ(p.at(130, 130), CellColour(1, 1));
    EXPECT_EQ(p.at(99, 99), 0xFF000000u);
  }
  // 48 pixels for a cell of 32 means stretching, which switches to linear filters.
  const float wider[4] = {0, 0, 48, 48};
  ASSERT_EQ(icon.Draw(wider, 0, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(Sampler(D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(Sampler(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  // The flag is read on each Draw: the strip keeps its three levels, but the mip filter is turned
  // off.
  MipMapAllowed = 0;
  ASSERT_EQ(icon.Draw(wider, 0, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(Sampler(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
}

TEST_P(UserIconTest, StripsWithoutPictureCellsOrSizeDrawNothing) {
  const float dest[4] = {0, 0, 16, 16};
  D3DFont_UserIcon none("missing.png", 16);
  EXPECT_EQ(none.texture, nullptr);
  // Without a texture the counts stay at 1, so working out a cell from an index never divides by
  // zero.
  EXPECT_EQ(none.columns, 1);
  EXPECT_EQ(none.rows, 1);
  EXPECT_EQ(none.Draw(dest, 3, 0xFFFFFFFF), D3D_OK);
  // A size of 0, or more than the picture: no cells to divide by.
  D3DFont_UserIcon zero(strip.c_str(), 0);
  EXPECT_EQ(zero.columns, 1);
  EXPECT_EQ(zero.Draw(dest, 3, 0xFFFFFFFF), D3D_OK);
  // 256 / 512 gives 0 columns. Draw must stop before it divides the index by that, and still
  // reports success.
  D3DFont_UserIcon huge(strip.c_str(), 512);
  EXPECT_EQ(huge.columns, 0);
  sys::gfx::SetCallRecording(true);
  // Empties the log, so that the check below sees the calls of this one Draw.
  sys::gfx::TakeCallLog();
  EXPECT_EQ(huge.Draw(dest, 3, 0xFFFFFFFF), D3D_OK);
  EXPECT_TRUE(sys::gfx::TakeCallLog().empty());
  // Goes back to recording on the Null backend and not on OpenGL.
  sys::gfx::SetCallRecording(!Gl());
}

TEST_P(UserIconTest, TheProgramIconIsLoadedQueriedAndReleased) {
  std::int32_t c = 0, r = 0, s = 0;
  GetUserIconInfo(&c, &r, &s);
  // 16 columns, 16 rows and size 16 are the values reported while no icon is loaded.
  EXPECT_EQ((std::vector<int>{c, r, s}), (std::vector<int>{16, 16, 16}));
  EXPECT_EQ(GetUserIconPath(), "");
  const std::size_t textures = TextureCount();
  ASSERT_TRUE(do_LoadUserIcon(strip.c_str(), 4, 2, 64));  // counts as given, not from the picture
  GetUserIconInfo(&c, &r, &s);
  EXPECT_EQ((std::vector<int>{c, r, s}), (std::vector<int>{4, 2, 64}));
  EXPECT_EQ(GetUserIconPath(), "icons.png");
  EXPECT_EQ(TextureCount(), textures + 1);
  // Loading again replaces the texture and lets the old one go.
  ASSERT_TRUE(do_LoadUserIcon(strip.c_str(), 8, 4, 32));
  // Still one more than at the start; a second one would mean the first strip's texture was
  // leaked.
  EXPECT_EQ(TextureCount(), textures + 1);
  ReleaseUserIcon();
  GetUserIconInfo(&c, &r, &s);
  EXPECT_EQ((std::vector<int>{c, r, s}), (std::vector<int>{16, 16, 16}));
  EXPECT_EQ(GetUserIconPath(), "");
  EXPECT_EQ(TextureCount(), textures);
  // A missing file: no texture, the counts kept.
  EXPECT_FALSE(do_LoadUserIcon((dir.path() / "none.png").string().c_str(), 3, 3, 8));
  GetUserIconInfo(&c, &r, &s);
  EXPECT_EQ((std::vector<int>{c, r, s}), (std::vector<int>{3, 3, 8}));
  EXPECT_EQ(ProgramUserIcon().texture, nullptr);
  ReleaseUserIcon();
}

TEST_P(UserIconTest, TheMapKeepsTheFirstStripOfAKeyAndEverythingGoesWithTheFonts) {
  auto a = MakeUserIcon(strip.c_str(), 32);
  auto b = MakeUserIcon(strip.c_str(), 32);
  EXPECT_EQ(a->texture, b->texture);  // one texture by path
  EXPECT_EQ(RegisterUserIcon(32, a), a);
  // A key already taken keeps its strip, and the call returns that one; callers should go on with
  // the returned pointer, not the one they passed.
  EXPECT_EQ(RegisterUserIcon(32, b), a);
  EXPECT_EQ(FindUserIcon(32), a);
  EXPECT_EQ(FindUserIcon(16), nullptr);
  ASSERT_TRUE(do_LoadUserIcon(strip.c_str(), 8, 4, 32));
  // Clears the map and the program's icon together. The strips in a and b live on through the
  // test's own pointers.
  ReleaseAllFonts();
  EXPECT_EQ(FindUserIcon(32), nullptr);
  EXPECT_EQ(ProgramUserIcon().texture, nullptr);
  // The last holders let go here, while the device still exists; it is destroyed further down.
  a.reset();
  b.reset();
  // The device going takes the program's strip with it.
  ASSERT_TRUE(do_LoadUserIcon(strip.c_str(), 8, 4, 32));
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  EXPECT_EQ(ProgramUserIcon().texture, nullptr);
}

// The scripts' port, with stand-ins for the script layer's types.
struct FakeInfo {
  std::int32_t div_x = 0, div_y = 0, size = 0;
};
class FakePort {
 public:
  virtual ~FakePort() = default;
  virtual std::int32_t load_user_icon(const std::string&, std::int32_t, std::int32_t, std::int32_t) = 0;
  virtual void release_user_icon() = 0;
  virtual std::string user_icon_path() = 0;
  virtual FakeInfo user_icon_info() = 0;
};
struct FakePorts {
  // Starts as null, and the template has to set it. The other member stands for the rest of the
  // port table, which must pass through unchanged.
  FakePort* user_icon = nullptr;
  int other = 7;
};

TEST_P(UserIconTest, TheScriptPortIsTheProgramIcon) {
  const FakePorts ports = WithUserIconPort<FakePort, FakeInfo>(FakePorts{});
  ASSERT_NE(ports.user_icon, nullptr);
  EXPECT_EQ(ports.other, 7);
  FakePort& port = *ports.user_icon;
  // The port answers with 1 or 0 as an integer instead of a bool.
  EXPECT_EQ(port.load_user_icon(strip, 16, 8, 16), 1);
  EXPECT_EQ(port.user_icon_path(), "icons.png");
  EXPECT_EQ(port.user_icon_info().div_y, 8);
  port.release_user_icon();
  // Asked for after the release, so the values are the defaults again and not the 16, 8 and 16
  // loaded above.
  const FakeInfo info = port.user_icon_info();
  EXPECT_EQ((std::vector<int>{info.div_x, info.div_y, info.size}), (std::vector<int>{16, 16, 16}));
  EXPECT_EQ(port.user_icon_path(), "");
  // An empty path is refused, and the caller sees that from the result alone.
  EXPECT_EQ(port.load_user_icon("", 1, 1, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, UserIconTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null), BackendName);

}  // namespace
}  // namespace rendertest
