/*
 * Decodes MPEG audio from a caller's memory image to 16-bit PCM with libmpg123. Open points the
 * library's reader at ReadImage and SeekImage, which move position_ over the image, then fixes the
 * output format and measures the stream. Read then pulls PCM until the buffer is full or decoding
 * stops. Once handle_ is set, a further Open is refused.
 */
#include "sys/mp3.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace sys {

namespace {

mpg123_handle* H(void* h) { return static_cast<mpg123_handle*>(h); }

// self is the decoder that Open passed to mpg123_open_handle.
ssize_t ReadCallback(void* self, void* out, size_t count) {
  return static_cast<MpegAudioDecoder*>(self)->ReadImage(out, count);
}

off_t SeekCallback(void* self, off_t offset, int whence) {
  return static_cast<off_t>(static_cast<MpegAudioDecoder*>(self)->SeekImage(offset, whence));
}

}  // namespace

MpegAudioDecoder::~MpegAudioDecoder() {
  // handle_ is also set when Open failed after mpg123_new, so that case is released here too.
  if (handle_) {
    mpg123_close(H(handle_));
    mpg123_delete(H(handle_));
  }
}

std::ptrdiff_t MpegAudioDecoder::ReadImage(void* out, std::size_t count) {
  // position_ never exceeds size_, so the subtraction cannot wrap. With 100 bytes, position 90 and
  // count 64, 10 are copied; at the end the answer is 0.
  const std::size_t n = std::min(count, size_ - position_);
  if (n) std::memcpy(out, data_ + position_, n);
  position_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

std::int64_t MpegAudioDecoder::SeekImage(std::int64_t offset, int whence) {
  std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(position_)
                                                                  : static_cast<std::int64_t>(size_);
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  const std::int64_t p = base + offset;
  // Seeking exactly to size_ is allowed, anything beyond is not; ReadImage relies on this bound.
  if (p < 0 || p > static_cast<std::int64_t>(size_)) return -1;
  position_ = static_cast<std::size_t>(p);
  return p;
}

unsigned MpegAudioDecoder::Open(const void* data, std::size_t size, long rate, int channels) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  if (handle_ || !data || (channels != 1 && channels != 2)) return MMSYSERR_INVALPARAM;
  data_ = static_cast<const std::uint8_t*>(data);
  size_ = size;
  position_ = 0;
  int error = MPG123_OK;
  handle_ = mpg123_new(nullptr, &error);
  if (!handle_) return MMSYSERR_NOMEM;
  mpg123_handle* mh = H(handle_);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // The reader must be replaced before the handle is opened. Clearing all formats first leaves the
  // one added next as the only output mpg123 may choose.
  if (mpg123_replace_reader_handle(mh, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
      mpg123_format_none(mh) != MPG123_OK ||
      mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
          MPG123_OK ||
      mpg123_open_handle(mh, this) != MPG123_OK || mpg123_scan(mh) != MPG123_OK) {
    return ACMERR_NOTPOSSIBLE;
  }
  const off_t samples = mpg123_length(mh);
  if (samples <= 0) return ACMERR_NOTPOSSIBLE;
  // The length counts samples per channel, each 2 bytes: 1000 samples in stereo make 4000 bytes.
  total_bytes_ = static_cast<std::uint64_t>(samples) * static_cast<unsigned>(channels) * 2;
  return MMSYSERR_NOERROR;
}

std::size_t MpegAudioDecoder::Read(void* out, std::size_t capacity) {
  if (!handle_) return 0;
  std::size_t total = 0;
  auto* p = static_cast<unsigned char*>(out);
  while (total < capacity) {
    size_t done = 0;
    const int r = mpg123_read(H(handle_), p + total, capacity - total, &done);
    total += done;
    // A format notice is not the end of the stream, so reading goes on.
    if (r == MPG123_NEW_FORMAT) continue;
    // Bytes delivered along with an end or error code are already in total. Stopping on an empty
    // success keeps the loop from spinning.
    if (r != MPG123_OK || (done == 0 && r == MPG123_OK)) break;
  }
  return total;
}

}  // namespace sys
