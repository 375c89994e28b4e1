#pragma once
// "ZF" blobs: a 12-byte header (magic "ZF", version 1, size before and after
// compression) and one raw deflate stream. _CZip is the small zlib stream
// wrapper that blobs and archive entries are (de)compressed through.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "sys/local_alloc.h"

class _CZip {
 public:
  enum Mode : int { kNone = 0, kDeflate = 1, kInflate = 2 };

  // buffer_size: the work buffer; -1 means 32,768 bytes, 0 none.
  explicit _CZip(long buffer_size = -1);
  ~_CZip();
  _CZip(const _CZip&) = delete;
  _CZip& operator=(const _CZip&) = delete;

  // Ends the stream of the current mode, clears the counters and points the
  // output at the work buffer.
  void reset();
  // Raw deflate (window bits -15, memory level 8, default strategy).
  int start_deflate(int level);
  // Raw inflate (window bits -15).
  int start_inflate();
  // Starts a new stream of the same kind without giving up zlib's state.
  int restart();

  void set_input(const void* data, std::uint32_t size);
  void set_output(void* data, std::uint32_t size);
  // One deflate or inflate step with the flush value; the bytes it produced
  // go to *step_produced and are added to produced().
  int flush(int flush_value, std::uint32_t* step_produced = nullptr);

  z_stream& stream() { return stream_; }
  int mode() const { return mode_; }
  int last_flush() const { return last_flush_; }
  std::uint64_t produced() const { return produced_; }
  std::uint8_t* work_buffer() { return work_; }
  std::uint32_t work_size() const { return work_size_; }

 private:
  int mode_ = kNone;
  z_stream stream_{};
  int last_flush_ = 0;
  std::uint8_t* work_ = nullptr;
  std::uint32_t work_size_ = 0;
  std::uint64_t produced_ = 0;
};

// Log name of a zlib result ("Ok", "Stream end", "Data error", ...).
const char* ZipResultName(int result);

constexpr std::uint16_t kZipMagic = 0x465A;  // "ZF"
constexpr std::uint16_t kZipVersion = 1;
constexpr std::size_t kZipHeaderSize = 12;
// Largest size before compression that a blob may claim.
constexpr std::uint32_t kZipMaxRawSize = 1u << 30;

// Compresses `size` bytes at zlib level `level` (-1: default) into a blob;
// *blob_size gets the compressed size + 12. Empty block on failure (logged).
sys::LocalBlock ByteToZip(const void* data, int level, std::uint32_t size,
                          std::uint32_t* blob_size = nullptr);

// Inflates a blob of `blob_size` bytes. The block holds the bytes the stream
// produced, which may be fewer than the header states when the stream ends
// early; *size_out gets that count (0 on failure). A header that does not fit
// the blob, a corrupt stream or one longer than stated fails (logged).
sys::LocalBlock ZipToByte(const void* blob, std::size_t blob_size,
                          std::uint32_t* size_out = nullptr);
