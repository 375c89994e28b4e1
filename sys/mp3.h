#pragma once
// MPEG audio (layer I, II and III) decoding over a memory image, standing in
// for the Audio Compression Manager's MP3 codec. Failures are reported as
// the Audio Compression Manager's result codes (MMRESULT).
#include <cstddef>
#include <cstdint>

namespace sys {

constexpr unsigned MMSYSERR_NOERROR = 0;
constexpr unsigned MMSYSERR_ERROR = 1;
constexpr unsigned MMSYSERR_NOMEM = 7;
constexpr unsigned MMSYSERR_INVALPARAM = 11;
constexpr unsigned ACMERR_NOTPOSSIBLE = 512;

class MpegAudioDecoder {
 public:
  MpegAudioDecoder() = default;
  ~MpegAudioDecoder();
  MpegAudioDecoder(const MpegAudioDecoder&) = delete;
  MpegAudioDecoder& operator=(const MpegAudioDecoder&) = delete;

  // Opens the frames in data (which must outlive the decoder) for output of
  // signed 16-bit little-endian samples at that rate and channel count (a
  // stereo stream is mixed down for one channel), and scans the whole
  // stream for its exact length. MMSYSERR_NOERROR, MMSYSERR_NOMEM, or
  // ACMERR_NOTPOSSIBLE when the data cannot be decoded that way or holds no
  // frame.
  unsigned Open(const void* data, std::size_t size, long rate, int channels);
  // Bytes of PCM the whole stream decodes to.
  std::uint64_t TotalBytes() const { return total_bytes_; }
  // Decodes the next samples into out; returns the bytes written (fewer
  // than capacity only at the end of the stream or on damaged data).
  std::size_t Read(void* out, std::size_t capacity);

  // Reader callbacks over the memory image.
  std::ptrdiff_t ReadImage(void* out, std::size_t count);
  std::int64_t SeekImage(std::int64_t offset, int whence);

 private:
  void* handle_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  std::uint64_t total_bytes_ = 0;
};

}  // namespace sys
