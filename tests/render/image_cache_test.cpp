// The image cache: pictures kept as BMP files by lower-cased name, the
// least recently used dropped first, blocks that outlive their entries.
#include "render/image_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "sys/system_info.h"
#include "tests/render/render_files.h"
#include "tests/support/log_capture.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

// The cache, its capacity and WicState are shared by the whole process, so the fixture puts them
// back around each test; a leftover entry or a small capacity would change the counts the next
// test expects.
class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    ClearImageCache();
    // ClearImageCache keeps the capacity, so it has to be set on its own.
    SetImageCacheCapacity(DefaultImageCacheCapacity());
  }
  void TearDown() override {
    ClearImageCache();
    SetImageCacheCapacity(DefaultImageCacheCapacity());
    SimulateImageConverterFailure(false);
    // A failed converter start leaves -1 here and is not tried again; without this reset later
    // tests would get raw file bytes instead of BMP blocks.
    WicState = 0;
  }
  // The size of the BMP block a w x h picture with alpha becomes.
  static UINT BlockSize(std::uint32_t w, std::uint32_t h) { return 14 + 108 + w * h * 4; }
  testsupport::TempDir dir;
};

TEST_F(ImageCacheTest, NamesDifferingInCaseShareOneEntry) {
  const std::string path = WritePng(dir, "Faces/Smile.png", 8, 4, Solid(0x80102030));
  std::string other = path;
  // The last 9 characters are "Smile.png"; the folder part keeps its case, so only the file name
  // differs.
  other.replace(other.size() - 9, 9, "SMILE.PNG");
  ImageBytes a = GetImageBytes(path);
  ImageBytes b = GetImageBytes(other);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // Equal pointers, not just equal bytes: the second call was served from the block the first one
  // made.
  EXPECT_EQ(a.block, b.block);
  EXPECT_EQ(a.fileBuffer, nullptr);
  // 14 + 108 + 8 * 4 * 4 = 250 bytes.
  EXPECT_EQ(a.size, BlockSize(8, 4));
  EXPECT_EQ(std::memcmp(a.data, "BM", 2), 0);
  const ImageCacheStats s = GetImageCacheStats();
  EXPECT_EQ(s.entries, 1u);
  EXPECT_EQ(s.lookups, 2u);
  EXPECT_EQ(s.hits, 1u);
  EXPECT_EQ(s.total, BlockSize(8, 4));
  // The block decodes to the same picture.
  std::vector<std::uint32_t> px;
  sys::ImageInfo info;
  ASSERT_TRUE(sys::DecodeImage(a.data, a.size, &px, &info));
  // The alpha of 0x80 and the colours come back unchanged, so the conversion neither premultiplies
  // nor makes the pixel opaque.
  EXPECT_EQ(px[5], 0x80102030u);
  EXPECT_EQ(WicState, 1);
}

TEST_F(ImageCacheTest, AFileThatIsNoPictureComesBackRawAndIsReadAgain) {
  const std::string path = dir.write("notes.png", "first text").string();
  ImageBytes a = GetImageBytes(path);
  ASSERT_TRUE(a);
  EXPECT_NE(a.fileBuffer, nullptr);
  EXPECT_EQ(a.block, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(a.data), a.size), "first text");
  // The file changes under the same name between the two calls, so a kept copy of the first text
  // would show up below.
  dir.write("notes.png", "second text");
  ImageBytes b = GetImageBytes(path);
  EXPECT_EQ(std::string(static_cast<const char*>(b.data), b.size), "second text");
  const ImageCacheStats s = GetImageCacheStats();
  EXPECT_EQ(s.entries, 0u);
  EXPECT_EQ(s.hits, 0u);
  // A lookup counts even when its file could not be cached.
  EXPECT_EQ(s.lookups, 2u);
  // A missing file gives an empty record.
  EXPECT_FALSE(GetImageBytes((dir.path() / "none.png").string()));
  // Without the cache the file's bytes come straight back.
  const std::string pic = WritePng(dir, "raw.png", 2, 2, Solid(0xFFFFFFFF));
  ImageBytes raw;
  ASSERT_TRUE(LoadImageBytes(pic, false, &raw));
  // The hex escape ends at the P, which is no hex digit, so this compares the byte 89 and the
  // letters PNG.
  EXPECT_EQ(std::memcmp(raw.data, "\x89PNG", 4), 0);
  // Two lookups for notes.png and one for the missing file; the load that bypasses the cache adds
  // none.
  EXPECT_EQ(GetImageCacheStats().lookups, 3u);
}

TEST_F(ImageCacheTest, AWhollyTransparentPictureKeepsItsOwnBytes) {
  // As a BMP its alpha of 0 everywhere would read back as opaque.
  const std::string clear = WritePng(dir, "clear.png", 4, 4, Solid(0x00FFFFFF));
  ImageBytes bytes = GetImageBytes(clear);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes.fileBuffer, nullptr);
  EXPECT_EQ(GetImageCacheStats().entries, 0u);
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(sys::DecodeImage(bytes.data, bytes.size, &px, nullptr));
  EXPECT_EQ(px[0], 0x00FFFFFFu);
  // One visible pixel is enough to cache it.
  const std::string faint = WritePng(dir, "faint.png", 4, 4, [](std::uint32_t x, std::uint32_t y) {
    // Only the corner pixel has an alpha, and it is the smallest one above 0.
    return x == 0 && y == 0 ? 0x01FFFFFFu : 0x00FFFFFFu;
  });
  ImageBytes cached = GetImageBytes(faint);
  ASSERT_TRUE(sys::DecodeImage(cached.data, cached.size, &px, nullptr));
  EXPECT_NE(cached.block, nullptr);
  EXPECT_EQ(px[0], 0x01FFFFFFu);
  EXPECT_EQ(px[1], 0x00FFFFFFu);
}

TEST_F(ImageCacheTest, TheLeastRecentlyUsedGoFirstAndAnOversizedPictureEmptiesTheCache) {
  const std::string a = WritePng(dir, "a.png", 16, 16, Solid(0xFF0000FF));
  const std::string b = WritePng(dir, "b.png", 16, 16, Solid(0xFF00FF00));
  const std::string c = WritePng(dir, "c.png", 16, 16, Solid(0xFFFF0000));
  const std::string big = WritePng(dir, "big.png", 64, 64, Solid(0xFFFFFFFF));
  // One 16 x 16 block is 122 + 1024 = 1146 bytes, so the capacity is 2302: two blocks fit, and a
  // third would make 3438.
  SetImageCacheCapacity(BlockSize(16, 16) * 2 + 10);
  GetImageBytes(a);
  GetImageBytes(b);
  GetImageBytes(a);  // a is now the more recent
  GetImageBytes(c);  // b goes
  ImageCacheStats s = GetImageCacheStats();
  EXPECT_EQ(s.entries, 2u);
  EXPECT_EQ(s.total, BlockSize(16, 16) * 2);
  GetImageBytes(a);
  // The two hits are the second and the third read of a; the first reads of a, b and c all missed.
  EXPECT_EQ(GetImageCacheStats().hits, 2u);
  GetImageBytes(b);
  EXPECT_EQ(GetImageCacheStats().hits, 2u);  // b was evicted
  // Larger than the whole capacity: everything else goes, it stays.
  ImageBytes bigBytes = GetImageBytes(big);
  s = GetImageCacheStats();
  EXPECT_EQ(s.entries, 1u);
  EXPECT_EQ(s.total, BlockSize(64, 64));
  // 122 + 64 * 64 * 4 = 16506 bytes against a capacity of 2302: the total may exceed the capacity
  // when a single entry is that large.
  EXPECT_GT(s.total, s.capacity);
  ClearImageCache();
  s = GetImageCacheStats();
  EXPECT_EQ(s.entries, 0u);
  EXPECT_EQ(s.total, 0u);
  EXPECT_EQ(s.lookups, 0u);
  // Clearing resets the entries and counters but leaves the capacity as it was set.
  EXPECT_EQ(s.capacity, BlockSize(16, 16) * 2 + 10);
}

TEST_F(ImageCacheTest, AHeldBlockStaysValidAfterItsEntryIsEvicted) {
  const std::string a = WritePng(dir, "held.png", 32, 32, Solid(0xFF446688));
  const std::string big = WritePng(dir, "huge.png", 64, 64, Solid(0xFFFFFFFF));
  // Room for the 4218 bytes of held.png and 10 more, so the 16506 bytes of huge.png must push it
  // out.
  SetImageCacheCapacity(BlockSize(32, 32) + 10);
  ImageBytes held = GetImageBytes(a);
  ASSERT_TRUE(held);
  // The bytes are copied while the entry is still cached, to have something to compare with after
  // it is gone.
  const std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(held.data),
                                       static_cast<const std::uint8_t*>(held.data) + held.size);
  GetImageBytes(big);  // evicts held.png
  ClearImageCache();
  EXPECT_EQ(GetImageCacheStats().entries, 0u);
  // Every byte is still readable (AddressSanitizer checks the reads).
  EXPECT_EQ(std::memcmp(held.data, copy.data(), copy.size()), 0);
  // The move hands the block over: the source turns false, and the same bytes are read through the
  // new record.
  ImageBytes moved = std::move(held);
  EXPECT_FALSE(held);
  EXPECT_EQ(std::memcmp(moved.data, copy.data(), copy.size()), 0);
  moved.Release();
  EXPECT_FALSE(moved);
}

TEST_F(ImageCacheTest, AConverterThatFailsToStartIsNotTriedAgain) {
  testsupport::LogCapture log;
  SimulateImageConverterFailure(true);
  const std::string a = WritePng(dir, "w.png", 4, 4, Solid(0xFFFFFFFF));
  ImageBytes first = GetImageBytes(a);
  ASSERT_TRUE(first);
  EXPECT_NE(first.fileBuffer, nullptr);
  EXPECT_EQ(WicState, -1);
  EXPECT_TRUE(log.contains("Warning: WIC cannot initialized. ")) << log.utf8();
  // The converter could start now, but WicState is still -1, so the second call must neither try
  // it nor log the warning again.
  SimulateImageConverterFailure(false);
  log.clear();
  ImageBytes second = GetImageBytes(a);
  EXPECT_NE(second.fileBuffer, nullptr);
  EXPECT_EQ(GetImageCacheStats().entries, 0u);
  EXPECT_FALSE(log.contains("WIC"));
  // The direct conversion obeys the same state and gives null.
  EXPECT_EQ(ConvertImageToBmp(second.data, second.size), nullptr);
}

TEST_F(ImageCacheTest, CapacityFollowsTheMachinesMemory) {
  // Stands in for the machine: Memory reports the facts and the result that the case sets.
  struct Machine : sys::MachineInfo {
    sys::MemoryFacts facts;
    bool ok = true;
    bool Memory(sys::MemoryFacts* f) const override {
      *f = facts;
      return ok;
    }
  };
  struct Case {
    std::uint64_t physical, virt;
    bool ok;
    UINT capacity;
  };
  // An eighth of the physical memory, held between 128 and 512 MiB: 16 GiB / 8 = 2 GiB is cut to
  // 512 MiB, 2 GiB / 8 = 256 MiB stays, and 512 MiB / 8 = 64 MiB is raised to 128. A failed query
  // gets the lower bound.
  const Case cases[] = {
      {16ull << 30, 128ull << 40, true, 0x20000000u},  // 512 MiB
      {16ull << 30, 2ull << 30, true, 0x10000000u},    // small address space: 256 MiB
      {2ull << 30, 128ull << 40, true, 0x10000000u},   // physical / 8
      {512ull << 20, 128ull << 40, true, 0x8000000u},  // at least 128 MiB
      {0, 0, false, 0x8000000u},
  };
  for (const Case& c : cases) {
    Machine m;
    m.facts.total_physical = c.physical;
    m.facts.total_virtual = c.virt;
    m.ok = c.ok;
    const sys::MachineInfo* previous = sys::SetMachineInfo(&m);
    // EXPECT and not ASSERT: a failure must not return before the next line, or the process would
    // keep a pointer to the local m.
    EXPECT_EQ(DefaultImageCacheCapacity(), c.capacity) << c.physical;
    sys::SetMachineInfo(previous);
  }
}

}  // namespace
}  // namespace rendertest
