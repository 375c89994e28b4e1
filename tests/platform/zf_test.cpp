/*
 * Checks the ZF blob functions, which put a 12-byte header before a deflate stream, and the stream
 * wrapper _CZip. Blocks packed by ByteToZip go back through ZipToByte and are compared with the
 * input, while blobs put together by hand carry headers that disagree with their streams and drive
 * the failure paths. Failures are judged by the false block, the size set to 0 and the exact log
 * text. The last test works _CZip directly in the order it needs: start, input, output, then flush
 * until the stream ends.
 */
#include "platform/zf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "sys/debug_output.h"
#include "sys/local_alloc.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using testsupport::LogCapture;

// The size is passed along, so zero bytes inside the block survive and a comparison covers the
// length as well as the content.
std::string Bytes(const sys::LocalBlock& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Builds a blob whose header need not agree with its stream. Magic, version, raw size and stream
// size go to offsets 0, 2, 4 and 8. A negative stated_stream means the true stream length; another
// value is written as given, such as 1000 over a far shorter stream.
std::string Blob(std::uint32_t raw, const std::string& stream, std::uint16_t magic = 0x465A,
                 std::uint16_t version = 1, std::int64_t stated_stream = -1) {
  std::string h(12, '\0');
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    // Lowest byte first, whatever the byte order of the host: 0x465A is stored as 0x5A, 0x46, the
    // letters ZF.
    for (int i = 0; i < n; ++i) h[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, magic, 2);
  put(2, version, 2);
  put(4, raw, 4);
  put(8, static_cast<std::uint32_t>(stated_stream < 0 ? stream.size() : stated_stream), 4);
  return h + stream;
}

// Cuts the header off a real blob so that Blob can put a different one before the stream. n
// receives the whole blob size, which leaves n - 12 bytes of stream.
std::string RawDeflate(const std::string& in) {
  std::uint32_t n = 0;
  sys::LocalBlock b = ByteToZip(in.data(), -1, static_cast<std::uint32_t>(in.size()), &n);
  return std::string(reinterpret_cast<const char*>(b.data()) + 12, n - 12);
}

sys::LocalBlock Unzip(const std::string& blob, std::uint32_t* size = nullptr) {
  return ZipToByte(blob.data(), blob.size(), size);
}

TEST(ZfBlob, ThreeLettersGiveTheDocumentedHeader) {
  std::uint32_t blob_size = 0;
  sys::LocalBlock blob = ByteToZip("abc", -1, 3, &blob_size);
  ASSERT_TRUE(blob);
  // Ends the test here when the blob is too short, since bytes 8 to 11 are read below.
  ASSERT_GT(blob_size, 12u);
  EXPECT_EQ(blob.size(), blob_size);
  // Magic 0x465A, version 1 and raw size 3, each stored lowest byte first.
  const std::uint8_t expected[8] = {0x5A, 0x46, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(blob.data(), expected, 8), 0);
  std::uint32_t packed = blob.data()[8] | (blob.data()[9] << 8) | (blob.data()[10] << 16) | (blob.data()[11] << 24);
  EXPECT_EQ(packed + 12, blob_size);

  // Starts at a wrong value, so the check below proves that ZipToByte wrote it.
  std::uint32_t size = 99;
  sys::LocalBlock back = ZipToByte(blob.data(), blob.size(), &size);
  ASSERT_TRUE(back);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(Bytes(back), "abc");
  // These zeros lie past the size of 3, so the block must own more memory than size() reports.
  EXPECT_EQ(std::memcmp(back.data() + 3, "\0\0\0\0", 4), 0);  // usable as text in place
}

TEST(ZfBlob, EmptyBlockIsHeaderAndEmptyStream) {
  std::uint32_t blob_size = 0;
  // A null pointer is accepted when the length is 0.
  sys::LocalBlock blob = ByteToZip(nullptr, -1, 0, &blob_size);
  ASSERT_TRUE(blob);
  EXPECT_GT(blob_size, 12u);  // an empty deflate stream still has its final block
  EXPECT_LE(blob_size, 12u + 8u);
  // The four raw size bytes are joined with OR, which gives 0 just when all of them are 0.
  EXPECT_EQ(blob.data()[4] | blob.data()[5] | blob.data()[6] | blob.data()[7], 0);
  std::uint32_t size = 99;
  sys::LocalBlock back = ZipToByte(blob.data(), blob.size(), &size);
  ASSERT_TRUE(back);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(back.size(), 0u);
}

TEST(ZfBlob, RoundTripsAtEveryLevelIncludingIncompressibleData) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string random(300000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string text;
  while (text.size() < 200000) text += "the party enters the third floor; ";
  for (const std::string* input : {&random, &text}) {
    // From a single byte up to the whole input, which is 300000 random bytes or 200022 of text
    // (5883 copies of 34 letters).
    for (std::size_t n : {std::size_t(1), std::size_t(13), std::size_t(65536), input->size()}) {
      // In zlib -1 is the default level, 0 stores without packing, and 1 and 9 are the fastest and
      // the tightest.
      for (int level : {-1, 0, 1, 9}) {
        std::uint32_t blob_size = 0;
        sys::LocalBlock blob = ByteToZip(input->data(), level, static_cast<std::uint32_t>(n), &blob_size);
        ASSERT_TRUE(blob) << n << " " << level;
        std::uint32_t size = 0;
        sys::LocalBlock back = ZipToByte(blob.data(), blob_size, &size);
        ASSERT_TRUE(back) << n << " " << level;
        ASSERT_EQ(size, n);
        EXPECT_EQ(Bytes(back), input->substr(0, n)) << n << " " << level;
      }
    }
  }
}

TEST(ZfBlob, StreamEndingBeforeTheStatedSizeGivesTheShorterBlock) {
  std::string fifty(50, 'x');
  for (std::size_t i = 0; i < fifty.size(); ++i) fifty[i] = static_cast<char>('a' + i % 26);
  std::uint32_t size = 0;
  // The header promises 100 bytes but the stream ends properly after 50. That counts as success,
  // and the reported size is the real one.
  sys::LocalBlock back = Unzip(Blob(100, RawDeflate(fifty)), &size);
  ASSERT_TRUE(back);
  EXPECT_EQ(size, 50u);
  EXPECT_EQ(Bytes(back), fifty);
  // The zeros must follow the 50 real bytes, not the 100 stated ones.
  EXPECT_EQ(std::memcmp(back.data() + 50, "\0\0\0\0", 4), 0);
}

TEST(ZfBlob, CorruptOrMismatchedBlobsFailWithTheirLogLine) {
  // 18 letters. Cases that state a raw size of 18 are therefore right in that field and fail for
  // the one field they change.
  std::string abc_stream = RawDeflate("abcabcabcabcabcabc");
  std::string long_text(5000, 'q');
  long_text += "tail";  // not `std::string(5000, 'q') + "tail"`: GCC 12 at -O1 warns of it wrongly
  std::string long_stream = RawDeflate(long_text);
  // One broken blob and the whole log text it must cause. In the first, the bits of 0x07 mark a
  // final block of type 3, which deflate reserves. In the third, 18 bytes have to fit into a
  // stated 3, so the output runs out.
  struct Case {
    const char* what;
    std::string blob;
    const wchar_t* line;
  } cases[] = {
      {"invalid block type", Blob(10, "\x07"), L"ZipToByte:_CZip::flush: error. Data error(-3)\r\n"},
      {"stream cut short", Blob(5004, long_stream.substr(0, long_stream.size() / 2)),
       L"ZipToByte:_CZip::flush: error. Buf error(-5)\r\n"},
      {"stream longer than stated", Blob(3, abc_stream), L"ZipToByte:_CZip::flush: error. Buf error(-5)\r\n"},
      // The header is checked against the blob before anything is inflated.
      {"stated stream past the blob", Blob(18, abc_stream, 0x465A, 1, 1000),
       L"ZipToByte:_CZip::flush: error. Data error(-3)\r\n"},
      {"wrong magic", Blob(18, abc_stream, 0x4B50), L"ZipToByte:_CZip::flush: error. Data error(-3)\r\n"},
      {"wrong version", Blob(18, abc_stream, 0x465A, 2), L"ZipToByte:_CZip::flush: error. Data error(-3)\r\n"},
      {"shorter than a header", std::string("ZF\x01\x00", 4), L"ZipToByte:_CZip::flush: error. Data error(-3)\r\n"},
      {"raw size no stream can reach", Blob(0xFFFFFFF0u, abc_stream), L"ZipToByte:LocalAlloc: error. 8\r\n"},
      {"raw size past the cap", Blob(kZipMaxRawSize + 1, std::string(2 * 1024 * 1024, '\0')),
       L"ZipToByte:LocalAlloc: error. 8\r\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // Not 0 beforehand, so the check shows that a failed call clears it.
    std::uint32_t size = 77;
    sys::LocalBlock back = Unzip(c.blob, &size);
    EXPECT_FALSE(back) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
    // Compares the complete text, so a second log line would fail the case too.
    EXPECT_EQ(log.text(), c.line) << c.what;
  }
}

TEST(ZfBlob, AllocationFailuresAreLogged) {
  sys::LocalBlock blob = ByteToZip("hello hello", -1, 11);
  ASSERT_TRUE(blob);
  // The blob above had to be made first: under this limit both packing and unpacking fail to
  // allocate.
  sys::SetLocalAllocLimit(8);
  {
    LogCapture log;
    EXPECT_FALSE(ByteToZip("hello hello", -1, 11));
    EXPECT_EQ(log.text(), L"ByteToZip:LocalAlloc: error. 8\r\n");
  }
  {
    LogCapture log;
    std::uint32_t size = 5;
    EXPECT_FALSE(ZipToByte(blob.data(), blob.size(), &size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(log.text(), L"ZipToByte:LocalAlloc: error. 8\r\n");
  }
  // The limit is not tied to this test's scope; left at 8 it would also fail allocations in later
  // tests.
  sys::SetLocalAllocLimit(0);
}

TEST(ZfBlob, InvalidLevelIsAStreamError) {
  LogCapture log;
  std::uint32_t blob_size = 5;
  // zlib takes levels from -1 to 9, so 12 is refused when the stream is started and no blob is
  // made.
  EXPECT_FALSE(ByteToZip("abc", 12, 3, &blob_size));
  EXPECT_EQ(blob_size, 0u);
  EXPECT_EQ(log.text(), L"ByteToZip:_CZip::flush: error. Stream error(-2)\r\n");
}

// The last two rows are codes without a name of their own. The sign picks the fallback: -7 is an
// unknown error, 3 an unknown ok.
TEST(ZfBlob, ResultNames) {
  struct {
    int result;
    const char* name;
  } cases[] = {{0, "Ok"},           {1, "Stream end"},    {2, "Need dict"},     {-1, "Errno"},
               {-2, "Stream error"}, {-3, "Data error"},  {-4, "Mem error"},    {-5, "Buf error"},
               {-6, "Version error"}, {-7, "Unknown error"}, {3, "Unknown ok"}};
  for (const auto& c : cases) EXPECT_STREQ(ZipResultName(c.result), c.name) << c.result;
}

TEST(ZipStream, StepsThroughTheWorkBufferAndCountsOutput) {
  std::string text;
  while (text.size() < 100000) text += "floor " + std::to_string(text.size() % 97) + ";";
  _CZip deflater(-1);
  EXPECT_EQ(deflater.work_size(), 32768u);
  ASSERT_EQ(deflater.start_deflate(6), Z_OK);
  deflater.set_input(text.data(), static_cast<std::uint32_t>(text.size()));
  std::string packed;
  int r = Z_OK;
  // With Z_FINISH, Z_OK means that the output filled up before the stream was done. The input
  // stays set and a fresh output is given for the next step.
  while (r == Z_OK) {
    deflater.set_output(deflater.work_buffer(), deflater.work_size());
    std::uint32_t step = 0;
    r = deflater.flush(Z_FINISH, &step);
    // step counts the bytes of this call alone. The buffer is reused from its start, so they must
    // be copied out before the next flush.
    packed.append(reinterpret_cast<char*>(deflater.work_buffer()), step);
  }
  ASSERT_EQ(r, Z_STREAM_END);
  // produced() adds up over the steps, unlike step.
  EXPECT_EQ(deflater.produced(), packed.size());
  EXPECT_EQ(deflater.last_flush(), Z_FINISH);

  _CZip inflater(0);
  EXPECT_EQ(inflater.work_size(), 0u);
  ASSERT_EQ(inflater.start_inflate(), Z_OK);
  std::string out(text.size(), '\0');
  for (int pass = 0; pass < 2; ++pass) {  // restart reuses the stream
    if (pass) {
      // Has to come before the new input and output: the stream stands at its end after the first
      // pass.
      ASSERT_EQ(inflater.restart(), Z_OK);
    }
    inflater.set_input(packed.data(), static_cast<std::uint32_t>(packed.size()));
    inflater.set_output(out.data(), static_cast<std::uint32_t>(out.size()));
    EXPECT_EQ(inflater.flush(Z_FINISH), Z_STREAM_END);
    // The same total in both passes, so restart() also sets the count back to 0.
    EXPECT_EQ(inflater.produced(), text.size());
    EXPECT_EQ(out, text);
  }
}

}  // namespace
