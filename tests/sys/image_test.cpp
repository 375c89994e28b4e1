#include "sys/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/support/peak_memory.h"

namespace VARUNE_TEST_NS {

// A picture whose every pixel differs: red = x, green = y, blue = x ^ y,
// alpha from 255 down.
std::vector<std::uint32_t> Pattern(std::uint32_t w, std::uint32_t h, bool alpha) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t a = alpha ? 255 - ((x + y) & 0x7F) : 255;
      px[y * w + x] = (a << 24) | ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
    }
  }
  return px;
}

// The block decoder's answer as a vector (empty when it refuses), to hold
// beside the vector decoder's: both must say the same of every file.
std::vector<std::uint32_t> DecodedAsBlock(const std::vector<std::uint8_t>& file, bool* ok) {
  sys::PixelBlock block;
  sys::ImageInfo info;
  *ok = sys::DecodeImage(file.data(), file.size(), &block, &info);
  if (!*ok) return {};
  EXPECT_NE(block, nullptr);
  return {block.get(), block.get() + static_cast<std::size_t>(info.width) * info.height};
}

TEST(Image, LosslessFormatsComeBackPixelForPixel) {
  const auto px = Pattern(37, 21, true);
  struct Case {
    const char* name;
    bool (*encode)(const std::uint32_t*, std::uint32_t, std::uint32_t, bool, std::vector<std::uint8_t>*);
    bool alpha;
    sys::ImageFileKind kind;
  };
  const Case cases[] = {
      {"png rgba", sys::EncodePng, true, sys::ImageFileKind::Png},
      {"png rgb", sys::EncodePng, false, sys::ImageFileKind::Png},
      {"bmp 32", sys::EncodeBmp, true, sys::ImageFileKind::Bmp},
      {"bmp 24", sys::EncodeBmp, false, sys::ImageFileKind::Bmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(c.encode(px.data(), 37, 21, c.alpha, &file));
    EXPECT_EQ(sys::DetectImageKind(file.data(), file.size()), c.kind);
    sys::ImageInfo info;
    ASSERT_TRUE(sys::ReadImageInfo(file.data(), file.size(), &info));
    EXPECT_EQ(info.width, 37u);
    EXPECT_EQ(info.height, 21u);
    EXPECT_EQ(info.HasAlpha(), c.alpha);
    std::vector<std::uint32_t> back;
    ASSERT_TRUE(sys::DecodeImage(file.data(), file.size(), &back, &info));
    ASSERT_EQ(back.size(), px.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
      const std::uint32_t want = c.alpha ? px[i] : (px[i] | 0xFF000000u);
      ASSERT_EQ(back[i], want) << "pixel " << i;
    }
    bool ok = false;
    EXPECT_EQ(DecodedAsBlock(file, &ok), back);
    EXPECT_TRUE(ok);
  }
}

// The BMP writer's bytes: the headers as written (a 108-byte one with the
// channel masks for 32 bits), rows from the bottom, 24-bit rows padded.
TEST(Image, BmpFileLayout) {
  const std::vector<std::uint32_t> px = {0x11223344, 0x55667788, 0x99AABBCC, 0x00DDEEFF};  // 2 x 2
  std::vector<std::uint8_t> bmp;
  auto u32 = [&bmp](std::size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | std::uint32_t{bmp[at + 3]} << 24; };
  ASSERT_TRUE(sys::EncodeBmp(px.data(), 2, 2, false, &bmp));
  ASSERT_EQ(bmp.size(), 54u + 2 * 8);
  EXPECT_EQ(u32(2), bmp.size());
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 2u);
  EXPECT_EQ(u32(22), 2u);
  EXPECT_EQ(bmp[28], 24);
  EXPECT_EQ(u32(30), 0u);
  const std::vector<std::uint8_t> rows(bmp.begin() + 54, bmp.end());
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0, 0, 0x44, 0x33, 0x22, 0x88, 0x77, 0x66, 0, 0}));
  ASSERT_TRUE(sys::EncodeBmp(px.data(), 2, 2, true, &bmp));
  ASSERT_EQ(bmp.size(), 122u + 16);
  EXPECT_EQ(u32(10), 122u);
  EXPECT_EQ(u32(14), 108u);
  EXPECT_EQ(bmp[28], 32);
  EXPECT_EQ(u32(30), 3u);
  EXPECT_EQ(u32(54), 0x00FF0000u);
  EXPECT_EQ(u32(58), 0x0000FF00u);
  EXPECT_EQ(u32(62), 0x000000FFu);
  EXPECT_EQ(u32(66), 0xFF000000u);
  EXPECT_EQ(u32(122), 0x99AABBCCu);
  EXPECT_EQ(u32(126), 0x00DDEEFFu);
  EXPECT_EQ(u32(130), 0x11223344u);
  // Given masks keep an alpha of 0 everywhere as it is.
  const std::vector<std::uint32_t> clear = {0x00102030, 0x00405060};
  ASSERT_TRUE(sys::EncodeBmp(clear.data(), 2, 1, true, &bmp));
  std::vector<std::uint32_t> back;
  sys::ImageInfo info;
  ASSERT_TRUE(sys::DecodeImage(bmp.data(), bmp.size(), &back, &info));
  EXPECT_EQ(back, clear);
}

TEST(Image, BmpPixelsAfterAGapDecode) {
  std::vector<std::uint32_t> px(4 * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x102030);
  std::vector<std::uint8_t> bmp;
  ASSERT_TRUE(sys::EncodeBmp(px.data(), 4, 3, false, &bmp));
  std::uint32_t offset = 0;
  std::memcpy(&offset, bmp.data() + 10, 4);
  std::vector<std::uint8_t> gap(bmp.begin(), bmp.begin() + offset);
  gap.insert(gap.end(), 132, 0xEE);
  gap.insert(gap.end(), bmp.begin() + offset, bmp.end());
  offset += 132;
  std::memcpy(gap.data() + 10, &offset, 4);
  std::vector<std::uint32_t> back;
  sys::ImageInfo info;
  ASSERT_TRUE(sys::DecodeImage(gap.data(), gap.size(), &back, &info));
  EXPECT_EQ(back, px);
  // Pixels said to start past the end stay refused.
  offset = static_cast<std::uint32_t>(gap.size()) + 1;
  std::memcpy(gap.data() + 10, &offset, 4);
  EXPECT_FALSE(sys::DecodeImage(gap.data(), gap.size(), &back, &info));
}

// A BMP file: the file header, a header of `header` bytes (12: OS/2), the
// colour masks and the palette (0x00RRGGBB) after it, then the pixel bytes,
// rows from the bottom, each padded to 4 bytes. Without an offset the pixels
// come right after the palette.
class Bmp {
 public:
  Bmp(std::int32_t width, std::int32_t height, std::uint16_t bits) : width_(width), height_(height), bits_(bits) {}
  Bmp& header(std::uint32_t v) { header_ = v; return *this; }
  Bmp& compression(std::uint32_t v) { compression_ = v; return *this; }
  Bmp& listed(std::uint32_t v) { listed_ = v; return *this; }  // palette entries named (0: as many as the bits)
  Bmp& masks(std::vector<std::uint32_t> v) { masks_ = std::move(v); return *this; }
  Bmp& palette(std::vector<std::uint32_t> v) { palette_ = std::move(v); return *this; }
  Bmp& pixels(std::vector<std::uint8_t> v) { pixels_ = std::move(v); return *this; }
  Bmp& offset(std::uint32_t v) { offset_ = v; return *this; }

  std::vector<std::uint8_t> file() const {
    std::vector<std::uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto put = [&f](std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const int field = header_ == 12 ? 2 : 4;
    put(header_, 4);
    put(static_cast<std::uint32_t>(width_), field);
    put(static_cast<std::uint32_t>(height_), field);
    put(1, 2);
    put(bits_, 2);
    if (header_ != 12) {
      put(compression_, 4);
      f.resize(f.size() + 12);
      put(listed_, 4);
      f.resize(14 + header_);
    }
    for (std::uint32_t m : masks_) put(m, 4);
    for (std::uint32_t c : palette_) put(c, header_ == 12 ? 3 : 4);
    auto set = [&f](std::size_t at, std::size_t v) {
      for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const std::size_t offset = offset_ ? offset_ : f.size();
    set(10, offset);
    f.resize(offset);
    f.insert(f.end(), pixels_.begin(), pixels_.end());
    set(2, f.size());
    return f;
  }

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::uint16_t bits_;
  std::uint32_t header_ = 40;
  std::uint32_t compression_ = 0;
  std::uint32_t listed_ = 0;
  std::uint32_t offset_ = 0;
  std::vector<std::uint32_t> masks_;
  std::vector<std::uint32_t> palette_;
  std::vector<std::uint8_t> pixels_;
};

// The header reader and the decoder give one answer for each BMP: the same
// size and the pixels below, or a refusal from both.
TEST(Image, BmpHeaderReaderAndDecoderAgree) {
  const std::vector<std::uint32_t> sixteen = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x112233, 0x445566,
                                              0x778899, 0xAABBCC, 0xDDEEFF, 0x010203, 0x040506, 0x070809,
                                              0x0A0B0C, 0x0D0E0F, 0x102030, 0x405060};
  // Found by the fuzzer: 6 x 5, 4 bits, a 108-byte header and the pixels
  // said to start at byte 0; the decoder read its palette from nowhere.
  const char fuzzed[] =
      "\x42\x4D\xF2\x00\x00\x00\x00\x00\x7A\x00\x00\x00\x00\x00\x6C\x00\x00\x00\x06\x00\x00\x00\x05\x00"
      "\x00\x00\x01\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x0D\x49\x48\x44\x42\x4D\x9A\x00\x00\x00\x00\x00\x52\x00\x00\x00\x06\x00\x00"
      "\x00\x05\x08\x02\x00\x00\x00\xE9\x3A\x0A\xB1\x00\x00\x00\x00\x66\x58\x9D\xE6\x00\x00\x00\x1A\x49"
      "\x44\x41\x54\x78\x3A\x0A\xB1\x00\x00\x00\x19\x41\x49\x44\x41\x54\x78\x5E\x63\x64\x60\x60\x60\x64"
      "\x62\x31\x46\x62\x46\x41\x6C\x3C\x42\x68\x41\x6C\x3C\x09";
  const std::vector<std::uint8_t> pixels4 = {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0};  // 3 x 2, bottom row first
  auto cut = [](std::vector<std::uint8_t> f, std::size_t n) {
    f.resize(n);
    return f;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::uint32_t width;  // 0: refused
    std::uint32_t height;
    std::vector<std::uint32_t> pixels;  // rows from the top, 0xAARRGGBB
  };
  const Case cases[] = {
      {"4 bits, 16 colours", Bmp(3, 2, 4).palette(sixteen).pixels(pixels4).file(), 3,
       2, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
      {"4 bits, 2 colours listed: the others black",
       Bmp(3, 2, 4).listed(2).palette({0xFF0000, 0x00FF00}).pixels({0x01, 0x50, 0, 0, 0x10, 0xF0, 0, 0}).file(),
       3, 2, {0xFF00FF00, 0xFFFF0000, 0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF000000}},
      {"4 bits, a gap after the palette", Bmp(3, 2, 4).palette(sixteen).pixels(pixels4).offset(54 + 64 + 30).file(),
       3, 2, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
      {"8 bits, rows from the top", Bmp(2, -2, 8).listed(3).palette({0x0000FF, 0x00FF00, 0xFF0000}).pixels({2, 1, 0, 0, 0, 2, 0, 0}).file(),
       2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000}},
      {"1 bit, OS/2 header", Bmp(3, 1, 1).header(12).palette({0x000000, 0xFFFFFF}).pixels({0xA0, 0, 0, 0}).file(),
       3, 1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
      {"16 bits, 5-6-5 fields", Bmp(2, 1, 16).compression(3).masks({0xF800, 0x07E0, 0x001F}).pixels({0x00, 0xF8, 0x1F, 0x00}).file(),
       2, 1, {0xFFFF0000, 0xFF0000FF}},
      {"24 bits, rows padded to 4 bytes",
       Bmp(3, 2, 24).pixels({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}).file(),
       3, 2, {0xFF0C0B0A, 0xFF0F0E0D, 0xFF121110, 0xFF030201, 0xFF060504, 0xFF090807}},
      {"24 bits, the last row cut short: the rest reads black",
       Bmp(2, 2, 24).pixels({1, 2, 3, 4, 5, 6, 0, 0, 7, 8}).file(), 2, 2,
       {0xFF000807, 0xFF000000, 0xFF030201, 0xFF060504}},
      {"32 bits, rows from the top, alpha 0 everywhere: opaque",
       Bmp(2, -2, 32).pixels({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}).file(), 2, 2,
       {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}},
      {"32 bits, alpha kept where one pixel has some",
       Bmp(2, 1, 32).pixels({1, 2, 3, 0x80, 4, 5, 6, 0}).file(), 2, 1, {0x80030201, 0x00060504}},
      {"fuzzed: pixels start inside the headers",
       std::vector<std::uint8_t>(fuzzed, fuzzed + sizeof(fuzzed) - 1), 0, 0, {}},
      {"4 bits, no room for the palette",
       Bmp(3, 2, 4).pixels(pixels4).file(), 0, 0, {}},
      {"2 bits", Bmp(3, 2, 2).palette({0, 0, 0, 0}).pixels(pixels4).file(), 0, 0, {}},
      {"run-length 4 bits", Bmp(3, 2, 4).compression(2).palette(sixteen).pixels(pixels4).file(),
       0, 0, {}},
      {"16 bits, fields all alike", Bmp(2, 1, 16).compression(3).masks({0x001F, 0x001F, 0x001F}).pixels({0, 0, 0, 0}).file(),
       0, 0, {}},
      {"header cut short", cut(Bmp(2, 1, 24).pixels({0, 0, 0, 0, 0, 0, 0, 0}).file(), 40),
       0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::ImageInfo info;
    std::vector<std::uint32_t> px;
    sys::ImageInfo decoded;
    const bool read = sys::ReadImageInfo(c.file.data(), c.file.size(), &info);
    const bool ok = sys::DecodeImage(c.file.data(), c.file.size(), &px, &decoded);
    ASSERT_EQ(read, c.width != 0);
    ASSERT_EQ(ok, c.width != 0);
    bool block_ok = false;
    EXPECT_EQ(DecodedAsBlock(c.file, &block_ok), px);
    EXPECT_EQ(block_ok, ok);
    if (!ok) {
      EXPECT_TRUE(px.empty());
      continue;
    }
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(px, c.pixels);
  }
}

TEST(Image, JpegDecodesCloseToTheOriginal) {
  std::vector<std::uint32_t> px(64 * 64, 0xFF2080C0u);
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(sys::EncodeJpeg(px.data(), 64, 64, 95, &file));
  EXPECT_EQ(sys::DetectImageKind(file.data(), file.size()), sys::ImageFileKind::Jpeg);
  std::vector<std::uint32_t> back;
  sys::ImageInfo info;
  ASSERT_TRUE(sys::DecodeImage(file.data(), file.size(), &back, &info));
  EXPECT_FALSE(info.HasAlpha());
  ASSERT_EQ(back.size(), px.size());
  for (int shift : {0, 8, 16}) {
    EXPECT_NEAR(static_cast<int>((back[2080] >> shift) & 0xFF), static_cast<int>((px[2080] >> shift) & 0xFF), 4);
  }
  EXPECT_EQ(back[2080] >> 24, 0xFFu);
}

TEST(Image, BrokenOrForeignDataIsRefusedWithoutReadingPastTheEnd) {
  const auto px = Pattern(16, 16, true);
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(sys::EncodePng(px.data(), 16, 16, true, &png));
  std::vector<std::uint32_t> out;
  sys::ImageInfo info;
  // Truncated at every length: never a crash, and never a whole picture
  // from less than the whole file's data.
  // (The last 20 bytes are the Adler sum, the data chunk's CRC and the end
  // chunk, which the decoder does not need.)
  for (std::size_t n = 0; n + 24 < png.size(); ++n) {
    std::vector<std::uint8_t> part(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(sys::DecodeImage(part.data(), part.size(), &out, &info)) << n;
    EXPECT_TRUE(out.empty());
    bool block_ok = true;
    DecodedAsBlock(part, &block_ok);
    EXPECT_FALSE(block_ok) << n;
  }
  // A damaged data chunk (the checksum is not verified, the deflate stream is).
  std::vector<std::uint8_t> damaged = png;
  for (std::size_t i = 60; i < damaged.size() - 20; ++i) damaged[i] ^= 0x5A;
  EXPECT_FALSE(sys::DecodeImage(damaged.data(), damaged.size(), &out, &info));
  bool block_ok = true;
  DecodedAsBlock(damaged, &block_ok);
  EXPECT_FALSE(block_ok);
  const char text[] = "not a picture at all";
  EXPECT_EQ(sys::DetectImageKind(text, sizeof(text)), sys::ImageFileKind::Unknown);
  EXPECT_FALSE(sys::ReadImageInfo(text, sizeof(text), &info));
  EXPECT_FALSE(sys::DecodeImage(nullptr, 10, &out, &info));
}

// The chunk at `type` ("IDAT", "IEND") with its length set to `length`.
std::vector<std::uint8_t> WithChunkLength(std::vector<std::uint8_t> png, const char* type, std::uint32_t length) {
  for (std::size_t at = 8; at + 8 <= png.size();) {
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) {
      for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
      return png;
    }
    at += 12 + ((std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) | (std::size_t{png[at + 2]} << 8) |
                png[at + 3]);
  }
  ADD_FAILURE() << "no " << type << " chunk";
  return png;
}

// A small PNG whose data chunk states 1.8 GB is refused before the decoder
// makes room for it; a stated length the decoder never reads (the end
// chunk's) changes nothing.
TEST(Image, ADataChunkLongerThanTheFileIsRefusedWithoutItsMemory) {
  const auto px = Pattern(6, 5, true);
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(sys::EncodePng(px.data(), 6, 5, true, &png));
  std::vector<std::uint32_t> out;
  sys::ImageInfo info;
  const auto huge = WithChunkLength(png, "IDAT", 0x7000001Au);
  testsupport::PeakMemory peak;
  const bool measured = peak.Reset();
  EXPECT_FALSE(sys::DecodeImage(huge.data(), huge.size(), &out, &info));
  EXPECT_TRUE(out.empty());
  if (measured) {
    EXPECT_LT(peak.GrowthBytes(), 64ll << 20);
  }
  EXPECT_TRUE(sys::ReadImageInfo(huge.data(), huge.size(), &info));  // the header is sound

  const auto odd_end = WithChunkLength(png, "IEND", 0x7FFFFFFFu);
  ASSERT_TRUE(sys::DecodeImage(odd_end.data(), odd_end.size(), &out, &info));
  EXPECT_EQ(out, px);
}

// Empty data chunks carry nothing: one before the full chunk (the decoder
// had copied it to a buffer not yet made), one after it, and the two
// together decode to the same pixels.
TEST(Image, EmptyDataChunksAnywhereDecodeToTheSamePixels) {
  const auto px = Pattern(6, 5, true);
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(sys::EncodePng(px.data(), 6, 5, true, &png));
  std::size_t idat = 8;
  while (std::memcmp(png.data() + idat + 4, "IDAT", 4) != 0)
    idat += 12 + ((std::size_t{png[idat]} << 24) | (std::size_t{png[idat + 1]} << 16) |
                  (std::size_t{png[idat + 2]} << 8) | png[idat + 3]);
  const std::size_t after = idat + 12 + ((std::size_t{png[idat + 2]} << 8) | png[idat + 3]);
  const std::uint8_t empty[12] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
  const auto with = [&](std::initializer_list<std::size_t> places) {
    std::vector<std::uint8_t> file = png;
    for (auto it = std::rbegin(places); it != std::rend(places); ++it)
      file.insert(file.begin() + static_cast<std::ptrdiff_t>(*it), empty, empty + 12);
    return file;
  };
  for (const auto& file : {with({idat}), with({after}), with({idat, after})}) {
    std::vector<std::uint32_t> out;
    sys::ImageInfo info;
    ASSERT_TRUE(sys::DecodeImage(file.data(), file.size(), &out, &info));
    EXPECT_EQ(out, px);
    bool ok = false;
    EXPECT_EQ(DecodedAsBlock(file, &ok), px);
    EXPECT_TRUE(ok);
  }
  // Cut after the empty chunk's type: refused.
  std::vector<std::uint8_t> cut = with({idat});
  cut.resize(idat + 8);
  std::vector<std::uint32_t> out;
  sys::ImageInfo info;
  EXPECT_FALSE(sys::DecodeImage(cut.data(), cut.size(), &out, &info));
}

TEST(Image, JpegHuffmanTablesWithTooManyCodesAreRefusedBeforeDecoding) {
  std::vector<std::uint32_t> px(16 * 16, 0xFF808080u);
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(sys::EncodeJpeg(px.data(), 16, 16, 90, &jpeg));
  std::size_t dht = 0;
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      dht = i;
      break;
    }
  }
  ASSERT_NE(dht, 0u);
  sys::ImageInfo info;
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(sys::ReadImageInfo(jpeg.data(), jpeg.size(), &info));
  // Code counts of 16 x 17 = 272 codes in the first table.
  std::vector<std::uint8_t> many = jpeg;
  for (int k = 1; k <= 16; ++k) many[dht + 4 + k] = 17;
  EXPECT_FALSE(sys::ReadImageInfo(many.data(), many.size(), &info));
  EXPECT_FALSE(sys::DecodeImage(many.data(), many.size(), &out, &info));
  // A segment too short for its second table: the decoder reads that table
  // from the bytes after the segment, which count here.
  std::vector<std::uint8_t> spill(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(dht));
  const std::uint8_t head[] = {0xFF, 0xC4, 0x00, 0x23, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                               0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x01, 0xFF, 0xFE, 0x00};
  spill.insert(spill.end(), head, head + sizeof(head));
  spill.insert(spill.end(), 40, 0xF0);
  EXPECT_FALSE(sys::ReadImageInfo(spill.data(), spill.size(), &info));
}

TEST(Image, SizesAboveTheDeviceLimitAreRefused) {
  // A PNG header that claims 20000 x 1 pixels.
  std::vector<std::uint32_t> px(4, 0xFFFFFFFFu);
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(sys::EncodePng(px.data(), 4, 1, false, &png));
  const std::uint32_t w = 20000;
  png[16] = static_cast<std::uint8_t>(w >> 24);
  png[17] = static_cast<std::uint8_t>(w >> 16);
  png[18] = static_cast<std::uint8_t>(w >> 8);
  png[19] = static_cast<std::uint8_t>(w);
  sys::ImageInfo info;
  EXPECT_FALSE(sys::ReadImageInfo(png.data(), png.size(), &info));
  std::vector<std::uint8_t> file;
  EXPECT_FALSE(sys::EncodePng(px.data(), 20000, 1, false, &file));
}

TEST(Image, ResizingSamplesPixelCentres) {
  // 4 x 2 picture: columns 0/1 and 2/3 average when halved linearly.
  const std::uint32_t src[8] = {0xFF000000, 0xFF020202, 0xFF646464, 0xFF666666,
                                0xFF000000, 0xFF020202, 0xFF646464, 0xFF666666};
  std::uint32_t half[2] = {};
  sys::ResizePixels(src, 4, 2, half, 2, 1, true);
  EXPECT_EQ(half[0], 0xFF010101u);
  EXPECT_EQ(half[1], 0xFF656565u);
  std::uint32_t nearest[2] = {};
  sys::ResizePixels(src, 4, 2, nearest, 2, 1, false);
  // Centres at source x 0.5 and 2.5 round to columns 1 and 3.
  EXPECT_EQ(nearest[0], 0xFF020202u);
  EXPECT_EQ(nearest[1], 0xFF666666u);
  std::uint32_t same[8] = {};
  sys::ResizePixels(src, 4, 2, same, 4, 2, true);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(same[i], src[i]);
}

}  // namespace
