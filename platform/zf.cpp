/*
 * Wraps a zlib stream in a small class and builds on it two one-shot conversions between raw bytes
 * and a blob with a size header. A stream is started for one direction, given input and output,
 * and driven by flush, which adds up the bytes produced. Both conversions pass a work buffer size
 * of 0 and write straight into the block they return, finishing in a single flush call. Anything
 * but a clean end of stream is logged and gives an empty block.
 */
#include "platform/zf.h"

#include <cstring>

#include "platform/log.h"

namespace {

constexpr std::uint32_t kDefaultWorkBuffer = 32768;
// Deflate produces at most 258 bytes from two bits, so no stream of n bytes
// can inflate to more than about 1032 × n bytes.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Header fields are stored low byte first whatever the machine's own order: 0x12345678 is written
// as 78 56 34 12.
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void log_flush_error(const char* function, int result) {
  LogPrintf("%s:_CZip::flush: error. %s(%d)", function, ZipResultName(result), result);
}

}  // namespace

_CZip::_CZip(long buffer_size) {
  // A negative size selects the 32768-byte default; 0 means no work buffer, and the caller must
  // then supply one with set_output.
  std::uint32_t n = buffer_size < 0 ? kDefaultWorkBuffer : static_cast<std::uint32_t>(buffer_size);
  if (n > 0) {
    work_ = static_cast<std::uint8_t*>(sys::LocalAlloc(sys::LMEM_FIXED, n));
    // The size is recorded only when the allocation succeeded, so the stream is not offered room
    // that does not exist.
    if (work_) work_size_ = n;
  }
  reset();
}

_CZip::~_CZip() {
  // Ends any open zlib stream before the work buffer it may point to is freed.
  reset();
  sys::LocalFree(work_);
}

void _CZip::reset() {
  // The mode records which kind of zlib state is open, and each kind needs its own end call. The
  // stream can be cleared only afterwards, because clearing drops the pointer to that state.
  if (mode_ == kDeflate) deflateEnd(&stream_);
  if (mode_ == kInflate) inflateEnd(&stream_);
  stream_ = z_stream{};
  stream_.next_out = work_;
  stream_.avail_out = work_size_;
  produced_ = 0;
  last_flush_ = 0;
  mode_ = kNone;
}

int _CZip::start_deflate(int level) {
  reset();
  // The negative window size selects raw deflate with a 32 KB window and no zlib header or
  // checksum. start_inflate must use the same value to read the result.
  int r = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Set only on success, so reset does not end a stream that was not opened.
  if (r == Z_OK) mode_ = kDeflate;
  return r;
}

int _CZip::start_inflate() {
  reset();
  int r = inflateInit2(&stream_, -15);
  if (r == Z_OK) mode_ = kInflate;
  return r;
}

// Starts a new stream in the same direction while keeping zlib's allocated state. Output points at
// the work buffer again, so an earlier set_output is lost, but the input fields are left alone.
// Without a started stream it returns Z_STREAM_ERROR.
int _CZip::restart() {
  produced_ = 0;
  last_flush_ = 0;
  stream_.next_out = work_;
  stream_.avail_out = work_size_;
  if (mode_ == kDeflate) return deflateReset(&stream_);
  if (mode_ == kInflate) return inflateReset(&stream_);
  return Z_STREAM_ERROR;
}

void _CZip::set_input(const void* data, std::uint32_t size) {
  // Only the pointer is kept, so the data must stay alive until flush has consumed it. The cast is
  // there because zlib's input field may be declared non-const; the input is not written to.
  stream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  stream_.avail_in = size;
}

void _CZip::set_output(void* data, std::uint32_t size) {
  stream_.next_out = static_cast<Bytef*>(data);
  stream_.avail_out = size;
}

int _CZip::flush(int flush_value, std::uint32_t* step_produced) {
  std::uint32_t before = stream_.avail_out;
  int r = Z_STREAM_ERROR;
  if (mode_ == kDeflate) r = deflate(&stream_, flush_value);
  if (mode_ == kInflate) r = inflate(&stream_, flush_value);
  // The drop in free output space is the number of bytes written: 1000 before and 400 after means
  // 600. Without a started stream it is 0.
  std::uint32_t made = before - stream_.avail_out;
  produced_ += made;
  if (step_produced) *step_produced = made;
  last_flush_ = flush_value;
  return r;
}

const char* ZipResultName(int result) {
  switch (result) {
    case Z_OK: return "Ok";
    case Z_STREAM_END: return "Stream end";
    case Z_NEED_DICT: return "Need dict";
    case Z_ERRNO: return "Errno";
    case Z_STREAM_ERROR: return "Stream error";
    case Z_DATA_ERROR: return "Data error";
    case Z_MEM_ERROR: return "Mem error";
    case Z_BUF_ERROR: return "Buf error";
    case Z_VERSION_ERROR: return "Version error";
    default: return result < 0 ? "Unknown error" : "Unknown ok";
  }
}

sys::LocalBlock ByteToZip(const void* data, int level, std::uint32_t size, std::uint32_t* blob_size) {
  if (blob_size) *blob_size = 0;
  _CZip zip(0);
  int r = zip.start_deflate(level);
  if (r != Z_OK) {
    log_flush_error("ByteToZip", r);
    return {};
  }
  // The bound depends on the stream's settings, so it is asked for after start_deflate. Output
  // space of this size lets a single Z_FINISH call complete.
  std::uint64_t capacity = deflateBound(&zip.stream(), size);
  sys::LocalBlock blob;
  if (capacity + kZipHeaderSize <= 0xFFFFFFFFu) {
    blob = sys::LocalBlock::Allocate(static_cast<std::size_t>(capacity + kZipHeaderSize));
  } else {
    // Set by hand because no allocation was tried, and the log line below reads the last error.
    sys::SetLastError(sys::ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!blob) {
    LogPrintf("ByteToZip:LocalAlloc: error. %lu", static_cast<unsigned long>(sys::GetLastError()));
    return {};
  }
  std::uint8_t* out = blob.data();
  put16(out, kZipMagic);
  put16(out + 2, kZipVersion);
  // The raw size goes at offset 4. The packed size at offset 8 is known only after compression and
  // is filled in below.
  put32(out + 4, size);
  static const std::uint8_t kNothing = 0;
  // Empty input still gets a valid pointer and yields a proper empty stream with raw size 0.
  zip.set_input(size ? data : &kNothing, size);
  zip.set_output(out + kZipHeaderSize, static_cast<std::uint32_t>(capacity));
  r = zip.flush(Z_FINISH);
  if (r != Z_STREAM_END) {
    // Anything short of the stream's end would be a truncated blob.
    log_flush_error("ByteToZip", r < 0 ? r : Z_BUF_ERROR);
    return {};
  }
  std::uint32_t packed = static_cast<std::uint32_t>(zip.produced());
  put32(out + 8, packed);
  // The block was sized for the worst case and is cut down to the header plus the bytes really
  // produced.
  blob.Shrink(packed + kZipHeaderSize);
  if (blob_size) *blob_size = packed + static_cast<std::uint32_t>(kZipHeaderSize);
  return blob;
}

sys::LocalBlock ZipToByte(const void* blob, std::size_t blob_size, std::uint32_t* size_out) {
  if (size_out) *size_out = 0;
  const auto* in = static_cast<const std::uint8_t*>(blob);
  // The header must describe this blob: magic, version, and a stream that
  // lies within it.
  if (!in || blob_size < kZipHeaderSize || get16(in) != kZipMagic || get16(in + 2) != kZipVersion ||
      get32(in + 8) > blob_size - kZipHeaderSize) {
    log_flush_error("ZipToByte", Z_DATA_ERROR);
    return {};
  }
  std::uint32_t raw = get32(in + 4);
  std::uint32_t packed = get32(in + 8);
  // A size no stream of this length can reach is not allocated.
  if (raw > kZipMaxRawSize || raw > kMaxInflateRatio * (packed + 1ull)) {
    // A packed size of 10 allows at most 1032 x 11 = 11352 raw bytes, so a damaged size field
    // cannot cause a huge allocation. The 1ull in the test keeps the sum and product in 64 bits.
    sys::SetLastError(sys::ERROR_NOT_ENOUGH_MEMORY);
    LogPrintf("ZipToByte:LocalAlloc: error. %lu", static_cast<unsigned long>(sys::ERROR_NOT_ENOUGH_MEMORY));
    return {};
  }
  sys::LocalBlock block = sys::LocalBlock::Allocate(raw);
  if (!block) {
    LogPrintf("ZipToByte:LocalAlloc: error. %lu", static_cast<unsigned long>(sys::GetLastError()));
    return {};
  }
  _CZip zip(0);
  int r = zip.start_inflate();
  if (r == Z_OK) {
    zip.set_input(in + kZipHeaderSize, packed);
    // The output space is exactly the stated raw size, so inflate cannot write past the block.
    zip.set_output(block.data(), raw);
    r = zip.flush(Z_FINISH);
  }
  if (r != Z_STREAM_END) {
    // With Z_FINISH a stream that stops short of its end, or one longer than
    // the stated size, comes back as Z_BUF_ERROR.
    log_flush_error("ZipToByte", r < 0 ? r : Z_BUF_ERROR);
    return {};
  }
  std::uint32_t made = static_cast<std::uint32_t>(zip.produced());
  // A stream may end before the stated size is reached; the block and the reported size then
  // follow the real count.
  block.Shrink(made);
  if (size_out) *size_out = made;
  return block;
}
