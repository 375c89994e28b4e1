// Save thumbnails: the block inside the BMP, its checks, the caption and
// the picture round trip through a device.
#include <gtest/gtest.h>

#include <cstring>

#include "data/save_file.h"
#include "data/slot_ops.h"
#include "data/thumbnail.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "sys/codepage.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"
#include "tests/data/save_fakes.h"
#include "tests/support/present_params.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// Red steps by 16 per column and green by 28 per row while blue and alpha stay fixed, so a swapped
// axis or channel shows up as a wrong pixel. Pixel (2, 1), for example, is 0xFF201C40. A 16 x 9
// picture peaks at 240 and 224; from row 10 on, green would pass 255 and spill into red.
std::vector<std::uint32_t> gradient(unsigned w, unsigned h) {
  std::vector<std::uint32_t> px(w * h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) px[y * w + x] = 0xFF000000u | (x * 16) << 16 | (y * 28) << 8 | 0x40;
  return px;
}

std::vector<std::uint8_t> plain_bmp(unsigned w = 16, unsigned h = 9) {
  std::vector<std::uint8_t> bmp;
  const std::vector<std::uint32_t> px = gradient(w, h);
  EXPECT_TRUE(sys::EncodeBmp(px.data(), w, h, false, &bmp));
  return bmp;
}

// Opening the stream does not create directories, so they come first. The stream is a temporary,
// closed at the end of its statement, which means the bytes are on disk before a test reads the
// path. A file already there is replaced.
void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

using Thumbnail = testsupport::SaveFixture;

TEST_F(Thumbnail, BlockSitsBeforeThePixelsAndIsChecked) {
  const std::vector<std::uint8_t> bmp = plain_bmp();
  const std::vector<std::uint8_t> file = make_thumbnail_file(bmp, 4, true, "caption");
  // The block adds 132 bytes to the picture, here with a caption of 7 bytes.
  ASSERT_EQ(file.size(), bmp.size() + 132);
  // Still a picture: the pixels decode as before.
  std::vector<std::uint32_t> a, b;
  sys::ImageInfo ia, ib;
  ASSERT_TRUE(sys::DecodeImage(bmp.data(), bmp.size(), &a, &ia));
  ASSERT_TRUE(sys::DecodeImage(file.data(), file.size(), &b, &ib));
  EXPECT_EQ(a, b);
  const auto info = check_thumbnail(file.data(), file.size(), 4);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->flag);
  EXPECT_EQ(info->caption, "caption");
  EXPECT_FALSE(check_thumbnail(file.data(), file.size(), 5)) << "another slot's thumbnail";
  // Stripping undoes the insertion byte for byte, headers included, not merely the pixels.
  EXPECT_EQ(strip_thumbnail(file.data(), file.size(), 4), bmp);

  std::vector<std::uint8_t> caption_changed = file;
  // One flipped bit 21 bytes into the block is enough to fail the check. The last byte of the
  // file, changed further down, lies outside what the check covers, so that copy still passes.
  caption_changed[info->block + 21] ^= 1;
  EXPECT_FALSE(check_thumbnail(caption_changed.data(), caption_changed.size(), 4));
  std::vector<std::uint8_t> pixel_changed = file;
  pixel_changed.back() ^= 0xFF;
  EXPECT_TRUE(check_thumbnail(pixel_changed.data(), pixel_changed.size(), 4));
}

TEST_F(Thumbnail, PlacesOutsideTheFileAreRefused) {
  // Valid for slot 1, and every check below asks for slot 1, so a refusal comes from the damaged
  // field and not from a slot mismatch.
  const std::vector<std::uint8_t> file = make_thumbnail_file(plain_bmp(), 1, false, "");
  // Works on a fresh copy each time, so every case carries exactly one fault. The copy through
  // memcpy matters because offsets such as 10 and 14 are not aligned for a 32-bit store.
  auto with32 = [&](std::size_t at, std::uint32_t v) {
    std::vector<std::uint8_t> f = file;
    std::memcpy(f.data() + at, &v, 4);
    return f;
  };
  auto with16 = [&](std::size_t at, std::uint16_t v) {
    std::vector<std::uint8_t> f = file;
    std::memcpy(f.data() + at, &v, 2);
    return f;
  };
  // In a BMP, offset 10 holds the start of the pixels, 14 the size of the info header and 28 the
  // bits per pixel. The info header follows 14 bytes of file header, so with the common size of 40
  // the block begins at byte 54. That puts offset 60 inside it, and a cut at 120 ends the file in
  // the middle of it.
  const std::vector<std::vector<std::uint8_t>> bad = {
      with32(14, 0xFFFFFFF0u),                          // header size far past the end
      with32(14, static_cast<std::uint32_t>(file.size())),  // block starts at the end
      with16(28, 8),                                    // a palette that is not there
      with32(10, 0xFFFFFFFFu),                          // pixels past the end
      with32(10, 60),                                   // pixels inside the block
      std::vector<std::uint8_t>(file.begin(), file.begin() + 54),
      std::vector<std::uint8_t>(file.begin(), file.begin() + 120),
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(check_thumbnail(bad[i].data(), bad[i].size(), 1));
    // Stripping refuses the same inputs as the check and answers with an empty vector, never with
    // a partly stripped picture.
    EXPECT_TRUE(strip_thumbnail(bad[i].data(), bad[i].size(), 1).empty());
  }
  // 54 zero bytes have the length of the headers but are no bitmap, so no block is added and the
  // result is empty.
  EXPECT_TRUE(make_thumbnail_file(std::vector<std::uint8_t>(54, 0), 1, false, "").empty());
}

TEST_F(Thumbnail, CaptionsAreCleanedAndCut) {
  const auto cp = [](const char* utf8) { return sys::Utf8ToCp932(utf8); };
  // A closed brace group keeps the part before the slash, a bracket group vanishes with its
  // content, and line breaks go without leaving a space.
  EXPECT_EQ(clean_caption(cp("{漢字/かんじ}の[ff8080]話\r\n[]")), cp("漢字の話"));
  // Unclosed groups: a lone brace loses just itself, a brace with a slash also loses everything
  // from the slash on, and an open bracket swallows the rest of the caption.
  EXPECT_EQ(clean_caption(cp("前{後")), cp("前後"));
  EXPECT_EQ(clean_caption(cp("前{後/ご")), cp("前後"));
  EXPECT_EQ(clean_caption(cp("前[色")), cp("前"));
  EXPECT_EQ(clean_caption(cp("a\nb\rc")), "abc");
  // The trail byte of "ー" is "[": double-byte characters stay whole.
  EXPECT_EQ(clean_caption(cp("ソー[x]")), cp("ソー"));
  EXPECT_EQ(clean_caption("\x83[x]"), "\x83[x]") << "a lead byte takes the bracket as its trail";

  const std::string long_caption(200, 'x');
  const std::vector<std::uint8_t> file = make_thumbnail_file(plain_bmp(), 2, false, long_caption);
  const auto info = check_thumbnail(file.data(), file.size(), 2);
  ASSERT_TRUE(info);
  // The caption is cut from 200 bytes to 106, and the block still passes its check.
  EXPECT_EQ(info->caption.size(), 106u);
}

// The side that is too long for 16:9 is shortened and the other is kept. 1280 x 800 loses height,
// as 1280 * 9 / 16 = 720. 1280 x 600 loses width, as 600 * 16 / 9 = 1066.67, rounded down to 1066.
TEST_F(Thumbnail, CropsToSixteenByNine) {
  struct Case {
    unsigned w, h, want_w, want_h;
  } cases[] = {{1280, 800, 1280, 720}, {1280, 600, 1066, 600}, {1280, 720, 1280, 720}, {16, 9, 16, 9}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    unsigned w = 0, h = 0;
    crop_to_wide(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
}

TEST_F(Thumbnail, RenumberingRewritesOrDropsTheFile) {
  // snap_path counts from one where the slot number counts from zero: slot 3 lives in
  // snap_path(4).
  write_file(snap_path(4), make_thumbnail_file(plain_bmp(), 3, false, "c"));
  const std::wstring path = thumbnail_path(3, L".bmp");
  EXPECT_EQ(path, snap_path(4).wstring());
  EXPECT_EQ(thumbnail_path(112, L".body.bak"), (save_dir() / "save112.body.bak").wstring());
  // The arguments are the path, the new slot and the slot expected in the block. The file stays
  // where it is; the number inside it changes from 3 to 9.
  ASSERT_TRUE(renumber_thumbnail(path, 9, 3));
  std::vector<std::uint8_t> bytes = testsupport::ReadBytes(snap_path(4));
  EXPECT_TRUE(check_thumbnail(bytes.data(), bytes.size(), 9));
  // A bad check (here: the old slot is wrong) drops the file and succeeds.
  ASSERT_TRUE(renumber_thumbnail(path, 1, 3));
  EXPECT_FALSE(std::filesystem::exists(snap_path(4)));
  EXPECT_TRUE(renumber_thumbnail(path, 1, 3)) << "nothing to do";
  // An empty path is a failure, unlike a missing file. So is a file too short to hold the headers,
  // unlike a long enough file whose check fails.
  EXPECT_FALSE(renumber_thumbnail(L"", 1, 3));
  write_file(snap_path(4), std::vector<std::uint8_t>(20, 1));
  EXPECT_FALSE(renumber_thumbnail(path, 1, 3)) << "54 bytes or less";
}

// A 16 x 9 picture through a device: saved, read back, refused under
// another slot's name.
class ThumbnailDevice : public testsupport::SaveFixture {
 protected:
  // The backend has to be chosen before the application is created. If an assertion here fails,
  // the test body is skipped but TearDown still runs, which is why TearDown tests the global
  // pointer for null.
  void SetUp() override {
    SaveFixture::SetUp();
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    ASSERT_TRUE(D3DApplication::Create(false));
    present = testsupport::WindowedPresent(D3DFMT_D16);
    ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
    ASSERT_EQ(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType), D3D_OK);
  }
  // Runs in the reverse order of SetUp. The global is cleared after Destroy so that the next test
  // does not find a stale application.
  void TearDown() override {
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    sys::gfx::TakeCallLog();
    SaveFixture::TearDown();
  }
  D3DPRESENT_PARAMETERS present{};
};

TEST_F(ThumbnailDevice, SavesAndLoadsAPicture) {
  D3DTexture* t = nullptr;
  ASSERT_EQ(CreateBlankTexture(&t, 16, 9, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(t->Texture2D()->LockRect(0, &lr, nullptr, 0), D3D_OK);
  const std::vector<std::uint32_t> px = gradient(16, 9);
  // Rows are copied one at a time because Pitch may be larger than the 64 bytes that 16 four-byte
  // pixels take.
  for (int y = 0; y < 9; ++y)
    std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, px.data() + y * 16, 64);
  t->Texture2D()->UnlockRect(0);
  const std::string caption = sys::Utf8ToCp932("{漢字/かんじ}の話");
  ASSERT_EQ(save_thumbnail(5, t, true, caption.c_str()), 0);
  t->Release();
  const std::vector<std::uint8_t> file = testsupport::ReadBytes(snap_path(6));
  std::vector<std::uint32_t> decoded;
  sys::ImageInfo info;
  ASSERT_TRUE(sys::DecodeImage(file.data(), file.size(), &decoded, &info));
  EXPECT_EQ(info.width, 16u);
  EXPECT_EQ(decoded.size(), px.size());
  // The mask leaves alpha out of the comparison.
  for (std::size_t i = 0; i < px.size(); ++i) ASSERT_EQ(decoded[i] & 0xFFFFFF, px[i] & 0xFFFFFF) << i;

  D3DTexture* back = nullptr;
  bool flag = false;
  std::string text;
  ASSERT_EQ(load_thumbnail(5, &back, &flag, &text), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(flag);
  // The caption went in with its reading in braces and comes back without it, so saving or loading
  // runs it through the cleaning.
  EXPECT_EQ(text, sys::Utf8ToCp932("漢字の話"));
  EXPECT_EQ(back->imageWidth, 16u);
  EXPECT_EQ(back->imageHeight, 9u);
  back->Release();

  // Copied by hand to another slot's name: refused.
  std::filesystem::copy_file(snap_path(6), snap_path(8));
  // A non-empty start value, so the empty text below proves that a refused load clears it.
  // Likewise, back still holds the released pointer until the load resets it.
  text = "x";
  EXPECT_EQ(load_thumbnail(7, &back, &flag, &text), 1);
  EXPECT_EQ(back, nullptr);
  EXPECT_TRUE(text.empty());

  // Without a texture the file goes.
  EXPECT_EQ(save_thumbnail(5, nullptr, false, "x"), 2);
  EXPECT_FALSE(std::filesystem::exists(snap_path(6)));
  // Deleting succeeds although the save without a texture has already removed the file.
  EXPECT_TRUE(delete_thumbnail(5));
}

TEST_F(ThumbnailDevice, SixteenBitSnapshotsAreWidened) {
  D3DTexture* t = nullptr;
  ASSERT_EQ(CreateBlankTexture(&t, 4, 2, 0, D3DFMT_X1R5G5B5, D3DPOOL_MANAGED), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(t->Texture2D()->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Red, green, blue, white; the second row half grey (16 of 31).
  const std::uint16_t rows[2][4] = {{0x7C00, 0x03E0, 0x001F, 0x7FFF}, {0x4210, 0x4210, 0x4210, 0x0000}};
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, rows[y], 8);
  t->Texture2D()->UnlockRect(0);
  ASSERT_EQ(save_thumbnail(5, t, false, "x"), 0);
  t->Release();
  const std::vector<std::uint8_t> file = testsupport::ReadBytes(snap_path(6));
  std::vector<std::uint32_t> decoded;
  sys::ImageInfo info;
  ASSERT_TRUE(sys::DecodeImage(file.data(), file.size(), &decoded, &info));
  ASSERT_EQ(decoded.size(), 8u);
  // Each 5-bit channel widens to the full 8-bit range: 31 becomes 255, and 16 becomes 132 (0x84),
  // which is 16 << 3 | 16 >> 2. A plain shift would give 0x80 and leave white at 0xF8.
  const std::uint32_t expected[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x848484, 0x848484, 0x848484, 0x000000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(decoded[i] & 0xFFFFFF, expected[i]) << i;
  EXPECT_TRUE(delete_thumbnail(5));
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
